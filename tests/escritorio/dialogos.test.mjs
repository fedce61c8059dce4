// Los diálogos más altos en una ventana de 1280 × 720: Imprimir sin servicio de impresión (con
// su aviso largo) y con la impresora de más opciones del cupsd de prueba, Preferencias › Firmas
// y el editor de apariencias sobre el de firma. El título y los botones quedan a la vista, lo de
// en medio se desplaza dentro del diálogo y el botón principal se pulsa con el ratón donde está,
// sin desplazar nada.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { carpetaTemporal, pdfTexto, sesionDePrueba, terminar, cupsDePrueba, esperarA, capturador } from "./fixturas.mjs";

const tmp = carpetaTemporal("dialogos");
const cups = path.join(tmp, "cups");
const pdf = path.join(tmp, "tres.pdf");
fs.writeFileSync(pdf, pdfTexto());

let controlador;
let driver;
let pararCups = () => {};
const js = (codigo, ...args) => driver.executeScript(codigo, ...args);
const captura = capturador(() => driver);
const menu = (id) => js("window.__BREVIAN_INTERNO__.__evento('menu-accion', { id: arguments[0] })", id);
const pulsar = (selector, texto) => js(`const b = [...document.querySelectorAll(arguments[0])].find((b) => b.textContent.trim() === arguments[1] || b.title === arguments[1]);
  if (b) b.click(); return !!b;`, selector, texto);

// Una ventana nueva de 1280 × 720 con el documento.
async function ventana() {
  ({ controlador, driver } = await sesionDePrueba([pdf]));
  await driver.manage().window().setRect({ width: 1280, height: 720 });
  await esperarA(() => js("return document.querySelectorAll('.hoja').length === 3 && innerWidth === 1280"), 20000, "ventana de 1280 con el documento");
}

after(async () => {
  await terminar(driver, controlador, null);
  pararCups();
  fs.rmSync(tmp, { recursive: true, force: true });
});

// Del diálogo de más arriba: si su título, el botón con ese texto y el control que da
// `otro` (un selector) se ven enteros en la ventana y son lo que hay bajo su centro (nada los
// tapa ni los recorta), con el centro del botón; y cuánto están desplazadas la página y la
// caja del diálogo.
const aLaVista = (boton, otro = null) => js(`const ds = document.querySelectorAll('.dialogo'); const d = ds[ds.length - 1];
  const visto = (e) => {
    if (!e) return null;
    const r = e.getBoundingClientRect(); const x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    const encima = document.elementFromPoint(x, y);
    const dentro = r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth;
    return dentro && encima && (encima === e || e.contains(encima)) ? { x: Math.round(x), y: Math.round(y) } : null;
  };
  let pagina = 0;
  for (let e = d; e; e = e.parentElement) pagina += e === d ? 0 : e.scrollTop;
  return { titulo: !!visto(d.querySelector('h2')), boton: visto([...d.querySelectorAll('.botones button')].find((b) => b.textContent.trim() === arguments[0])),
    otro: arguments[1] ? !!visto(d.querySelector(arguments[1])) : null, pagina: pagina + document.scrollingElement.scrollTop, caja: d.scrollTop };`, boton, otro);

// Lleva al final la parte desplazable (un selector) del diálogo de más arriba: dice si se movió.
const alFinal = (selector) => js(`const ds = document.querySelectorAll('.dialogo'); const e = ds[ds.length - 1].querySelector(arguments[0]);
  const antes = e.scrollTop; e.scrollTop = e.scrollHeight; return e.scrollTop > antes;`, selector);

// Comprueba el diálogo de más arriba (con `otro`, también tras llevar su cuerpo al final) y
// pulsa su botón principal con el ratón donde se vio al abrirlo.
async function comprobar(nombre, principal, otro) {
  const v = await aLaVista(principal);
  assert.ok(v.titulo, `${nombre}: el título no se ve (${JSON.stringify(v)})`);
  assert.ok(v.boton, `${nombre}: «${principal}» no se ve o no se puede pulsar (${JSON.stringify(v)})`);
  assert.deepEqual([v.pagina, v.caja], [0, 0], `${nombre}: la ventana o el diálogo se desplazaron`);
  await captura.temas(`dialogo-${nombre}-1280`);
  if (otro) {
    // Lo último del cuerpo se alcanza desplazándolo, y el título y los botones siguen ahí.
    assert.ok(await alFinal(otro.desplaza), `${nombre}: el cuerpo no tiene nada que desplazar`);
    const w = await aLaVista(principal, otro.ultimo);
    assert.ok(w.titulo && w.boton && w.otro, `${nombre}: tras desplazar el cuerpo (${JSON.stringify(w)})`);
    assert.deepEqual([w.pagina, w.caja], [0, 0], `${nombre}: se desplazó la ventana o la caja, no el cuerpo`);
  }
  await driver.actions().move(v.boton).click().perform();
}

test("1280 × 720 sin servicio de impresión: Imprimir con su aviso, sin desbordar de lado", { timeout: 60000 }, async () => {
  process.env.CUPS_SERVER = path.join(tmp, "sin-cupsd.sock");
  await ventana();
  try {
    assert.ok(await pulsar("button", "Imprimir (Ctrl+P)"));
    await esperarA(() => js("return !!document.querySelector('.dialogo-imprimir .nota-panel.error')"), 20000, "aviso de que no hay servicio");
    await captura.temas("dialogo-imprimir-sin-servicio-1280");
    const v = await aLaVista("Cancelar");
    assert.ok(v.titulo && v.boton, JSON.stringify(v));
    // La opción del aviso es larga: ni ella ni nada desplaza de lado los ajustes o el diálogo.
    const lado = await js(`return [...document.querySelectorAll('.dialogo-imprimir, .imprimir-ajustes')].map((e) => e.scrollWidth - e.clientWidth)`);
    assert.deepEqual(lado, [0, 0]);
  } finally {
    // La ventana siguiente es otra sesión, con el servicio de impresión de prueba.
    await terminar(driver, controlador, null);
    driver = controlador = null;
  }
});

test("1280 × 720: Imprimir, Preferencias › Firmas y el editor de apariencias, con título y botones a la vista", { timeout: 150000 }, async () => {
  pararCups = cupsDePrueba(cups);
  await ventana();
  // Imprimir, con Brevian_IPP (doble cara, color, bandejas y propiedades: el más alto).
  assert.ok(await pulsar("button", "Imprimir (Ctrl+P)"));
  await esperarA(() => js("return document.querySelector('.dialogo-imprimir select')?.options.length === 2"), 20000, "impresoras");
  await js(`const s = document.querySelector('.dialogo-imprimir select');
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, 'Brevian_IPP');
    s.dispatchEvent(new Event('change', { bubbles: true }));`);
  await esperarA(() => js(`return [...document.querySelectorAll('.dialogo-imprimir label.campo span')].some((s) => s.textContent === 'Bandeja')
    && !document.querySelector('.imprimir-estado') && ![...document.querySelectorAll('.dialogo-imprimir .botones button')].find((b) => b.textContent.trim() === 'Imprimir').disabled`),
  20000, "opciones de Brevian_IPP y vista previa");
  await esperarA(() => js("const i = document.querySelector('.imprimir-hoja img'); return i && i.complete && i.naturalWidth > 0"), 10000, "imagen de la hoja");
  await comprobar("imprimir", "Imprimir", { desplaza: ".imprimir-ajustes", ultimo: ".imprimir-ajustes > .casilla:last-child input" });
  await esperarA(() => js("return [...document.querySelectorAll('.aviso')].some((a) => /Enviado a Brevian_IPP/.test(a.textContent))"), 20000, "envío a Brevian_IPP");
  assert.equal(await js("return !!document.querySelector('.dialogo-imprimir')"), false);

  // Preferencias › Firmas: la categoría más alta; «Aceptar» cierra.
  await menu("preferencias");
  await esperarA(() => pulsar(".dialogo-prefs .prefs-cat button", "Firmas"), 5000, "categoría Firmas");
  await esperarA(() => js("return document.querySelector('.prefs-cuerpo h3')?.textContent === 'Firmas'"), 5000, "Firmas");
  // Las muestras de la firma y las iniciales, con su «Sin firma» entero dentro.
  assert.deepEqual(await js(`return [...document.querySelectorAll('.dialogo-prefs .tarjeta-firma > :first-child')]
    .map((m) => m.scrollWidth <= m.clientWidth && m.clientWidth > 120)`), [true, true]);
  await comprobar("preferencias-firmas", "Aceptar", { desplaza: ".prefs-cuerpo", ultimo: ".prefs-cuerpo > :last-child" });
  await esperarA(() => js("return !document.querySelector('.dialogo-prefs')"), 5000, "preferencias cerradas");

  // El editor de apariencias, sobre el diálogo de firma; «Guardar» vuelve a este.
  if (!(await js("return !!document.querySelector('.panel-firmas')"))) await pulsar(".riel button", "Firmas");
  await esperarA(() => pulsar(".panel-firmas button", "Firmar con certificado"), 5000, "Firmar con certificado");
  await esperarA(() => js("return !!document.querySelector('.dialogo-certificado')"), 5000, "diálogo de firma");
  const firma = await aLaVista("Cancelar");
  assert.ok(firma.titulo && firma.boton, `firma: ${JSON.stringify(firma)}`);
  assert.ok(await pulsar(".dialogo-certificado button", "Crear apariencia…"));
  await esperarA(() => js("return !!document.querySelector('.editor-apariencia')"), 5000, "editor de apariencias");
  // Con «Firma guardada» y sin firma guardada lleva además su nota: su forma más alta.
  assert.ok(await pulsar(".editor-apariencia .segmentos button", "Firma guardada"));
  await js(`const i = document.querySelector('.editor-apariencia input[type=text]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, 'Oficina');
    i.dispatchEvent(new Event('input', { bubbles: true }));`);
  await comprobar("apariencia", "Guardar");
  await esperarA(() => js(`return !document.querySelector('.editor-apariencia')
    && document.querySelector('.certificado-der > select').selectedOptions[0]?.textContent === 'Oficina'`), 5000, "apariencia guardada en el diálogo de firma");
  await pulsar(".dialogo-certificado .botones button", "Cancelar");
});
