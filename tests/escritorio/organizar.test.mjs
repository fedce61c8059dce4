// Organizar páginas en la ventana real: la cuadrícula a todo el ancho; girar, eliminar y mover
// desde las miniaturas, y deshacer, mirando el documento del motor con info_documento.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { capturas, capturador, carpetaTemporal, pdfPaginas, ayudanteVentana, sesionDePrueba, invocador, terminar,
  esperar, esperarA } from "./fixturas.mjs";

const tmp = carpetaTemporal("organizar");

const pdf = path.join(tmp, "cuatro.pdf");
fs.writeFileSync(pdf, pdfPaginas(4));

const { x, hayVentana } = ayudanteVentana(tmp);

let controlador;
let driver;
const invocar = invocador(() => driver);
const js = (codigo, ...args) => driver.executeScript(codigo, ...args);

before(async () => {
  ({ controlador, driver } = await sesionDePrueba([pdf]));
});

after(() => terminar(driver, controlador, tmp));

test("miniaturas: girar, eliminar, mover y deshacer", { timeout: 90000 }, async (t) => {
  // Sin abrir_pdf en el proceso la interfaz no puede abrir documentos: nada que probar.
  const abrir = await invocar("abrir_pdf", { ruta: pdf, contrasena: null });
  if (!abrir.ok) {
    t.skip(`abrir_pdf no disponible: ${abrir.error}`);
    return;
  }
  await invocar("cerrar_documento", { id: abrir.valor.id });
  // La pestaña de la línea de órdenes; su id sale de la dirección de una miniatura.
  await esperarA(() => js("return document.querySelectorAll('.hoja').length === 4"), 20000, "4 páginas en el visor");
  await js(`[...document.querySelectorAll('.panel-izq button, .lista button')]
    .find((b) => b.textContent.trim() === 'Organizar páginas').click()`);
  await esperarA(() => js("return document.querySelectorAll('.pag-org').length === 4"), 10000, "cuadrícula");
  // La cuadrícula ocupa todo el ancho entre el panel y el riel, y el riel queda pegado al borde
  // derecho de la ventana: ninguna columna vacía a su derecha.
  const anchos = await js(`const r = (s) => document.querySelector(s).getBoundingClientRect();
    return { riel: [r('.riel').left, r('.riel').right], cuadricula: [r('.organizar').left, r('.organizar').right],
      cuerpo: r('.cuerpo-doc').right, ventana: document.documentElement.clientWidth };`);
  assert.ok(Math.abs(anchos.riel[1] - anchos.ventana) <= 1 && Math.abs(anchos.cuerpo - anchos.ventana) <= 1, JSON.stringify(anchos));
  assert.ok(Math.abs(anchos.cuadricula[1] - anchos.riel[0]) <= 1, JSON.stringify(anchos));
  await esperar(300);
  await capturador(() => driver)("organizar-ancho.png");
  const idDoc = await js(`const img = document.querySelector('.pag-org img');
    const m = /[?&]doc=(\\d+)/.exec(img?.src ?? '');
    return m ? Number(m[1]) : null`);
  const estado = async () => (await invocar("info_documento", { id: idDoc })).valor;
  const clic = (i, mod = {}) => js(`document.querySelectorAll('.pag-org')[arguments[0]].dispatchEvent(
    new MouseEvent('click', { bubbles: true, ctrlKey: !!arguments[1].ctrl }))`, i, mod);
  const boton = (titulo) => js(`document.querySelector('.organizar button[title="' + arguments[0] + '"]').click()`, titulo);

  // Girar las páginas 1 y 3.
  await clic(0);
  await clic(2, { ctrl: true });
  await esperarA(() => js("return document.querySelectorAll('.pag-org.on').length === 2"), 5000, "selección");
  await boton("Girar a la derecha");
  let e = await esperarA(async () => { const v = await estado(); return v?.deshacer === "Girar páginas" ? v : null; }, 15000, "girar");
  assert.equal(e.paginas[0].ancho, 300);
  assert.equal(e.paginas[1].ancho, 200);
  assert.equal(e.paginas[2].ancho, 300);
  // Con páginas tumbadas y derechas en la misma fila, los pies quedan a la misma altura.
  await esperarA(() => js(`const m = [...document.querySelectorAll('.pag-org')];
    return m[0].querySelector('.mini-hoja').offsetWidth > m[1].querySelector('.mini-hoja').offsetWidth`), 5000, "miniatura tumbada");
  const pies = await js(`return [...document.querySelectorAll('.pag-org')].map((m) =>
    [Math.round(m.getBoundingClientRect().top), Math.round(m.querySelector('.num').getBoundingClientRect().top)])`);
  const fila = pies.filter((p) => p[0] === pies[0][0]);
  assert.ok(fila.length >= 3, JSON.stringify(pies));
  assert.ok(fila.every((p) => Math.abs(p[1] - fila[0][1]) <= 1), JSON.stringify(pies));
  // El riel no da por activo un panel que aquí no se ve ni ofrece zoom; pedir un panel vuelve
  // a las páginas con él.
  assert.deepEqual(await js(`return [document.querySelectorAll('.riel button.on').length,
    !!document.querySelector('.riel button[title="Acercar"]'), !!document.querySelector('.riel .zoompct')]`), [0, false, false]);
  for (const tema of ["light", "dark"]) {
    await js("document.documentElement.setAttribute('data-theme', arguments[0])", tema);
    await js("return new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(() => ok())))");
    fs.writeFileSync(path.join(capturas, `organizar-${tema === "light" ? "claro" : "oscuro"}.png`), Buffer.from(await driver.takeScreenshot(), "base64"));
  }
  await js("document.documentElement.setAttribute('data-theme', 'light')");
  await js(`document.querySelector('.riel button[title="Páginas"]').click()`);
  await esperarA(() => js("return !!document.querySelector('.riel button.on[title=\"Páginas\"]') && !!document.querySelector('.visor-area')"),
    5000, "panel de páginas junto al visor");
  await js(`[...document.querySelectorAll('.panel-izq button, .lista button')]
    .find((b) => b.textContent.trim() === 'Organizar páginas').click()`);
  await esperarA(() => js("return document.querySelectorAll('.pag-org').length === 4"), 10000, "cuadrícula otra vez");

  // Mover la página 4 al principio arrastrándola.
  await js(`const m = document.querySelectorAll('.pag-org');
    const ev = (tipo, el, x) => { const d = new DataTransfer(); const e = new DragEvent(tipo, { bubbles: true, cancelable: true, dataTransfer: d, clientX: x });
      el.dispatchEvent(e); };
    const r = m[0].getBoundingClientRect();
    ev('dragstart', m[3], 0); ev('dragover', m[0], r.left + 1); ev('drop', m[0], r.left + 1); ev('dragend', m[3], 0);`);
  e = await esperarA(async () => { const v = await estado(); return v?.deshacer === "Mover páginas" ? v : null; }, 15000, "mover");
  assert.deepEqual(e.paginas.map((p) => p.ancho), [200, 300, 200, 300]);

  // Eliminar la primera con Supr, aceptando la confirmación nativa con Intro.
  await clic(0);
  await js("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Delete', bubbles: true, cancelable: true }))");
  await esperarA(() => hayVentana("Eliminar páginas"), 10000, "confirmación nativa");
  x("tecla", "Eliminar páginas", "Return");
  e = await esperarA(async () => { const v = await estado(); return v?.deshacer === "Eliminar páginas" ? v : null; }, 15000, "eliminar");
  assert.equal(e.paginas.length, 3);
  await esperarA(() => js("return document.querySelectorAll('.pag-org').length === 3"), 10000, "3 miniaturas");

  // Deshacer con Ctrl+Z vuelve a cuatro páginas.
  await js("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', code: 'KeyZ', ctrlKey: true, bubbles: true, cancelable: true }))");
  e = await esperarA(async () => { const v = await estado(); return v?.paginas.length === 4 ? v : null; }, 15000, "deshacer");
  assert.equal(e.rehacer, "Eliminar páginas");
  await esperarA(() => js("return document.querySelectorAll('.pag-org').length === 4"), 10000, "4 miniaturas");
});
