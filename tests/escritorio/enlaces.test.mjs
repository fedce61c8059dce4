// Enlaces en la ventana real: dibujarlos con el diálogo (web y página), sus negativas, moverlos,
// cambiarles el tamaño por una esquina, cambiar el destino con doble clic y borrarlos con Supr;
// en páginas giradas 90 y 270 el enlace queda donde se dibujó. El archivo se mira con qpdf --json.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { By, Key } from "selenium-webdriver";
import { capturador, carpetaTemporal, pdfDe, sesionDePrueba, abrirSesion, binario, pdfLibreOffice, invocador, terminar, esperar, esperarA,
  rellenarDialogo } from "./fixturas.mjs";

const tmp = carpetaTemporal("enlaces");
// Tres páginas de 400 × 300: la segunda con /Rotate 90 y la tercera con /Rotate 270.
const pdf = path.join(tmp, "enlaces.pdf");
fs.writeFileSync(pdf, pdfDe([
  "<< /Type /Catalog /Pages 2 0 R >>",
  "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] >>",
  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Rotate 90 >>",
  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Rotate 270 >>",
]));

let controlador, servidor;
let driver;
const invocar = invocador(() => driver);
const js = (codigo, ...args) => driver.executeScript(codigo, ...args);
const captura = capturador(() => driver);

before(async () => {
  ({ controlador, servidor, driver } = await sesionDePrueba([pdf]));
});
after(() => terminar(driver, controlador, tmp));

// Enlaces de cada página del archivo según qpdf: [{pagina, rect, accion}].
function enlacesArchivo() {
  const j = JSON.parse(execFileSync("qpdf", ["--json", "--json-key=pages", "--json-key=qpdf", pdf]).toString());
  const objs = j.qpdf[1];
  const valor = (r) => (typeof r === "string" && /^\d+ \d+ R$/.test(r) ? objs["obj:" + r]?.value : r);
  const r = [];
  j.pages.forEach((p, i) => {
    const pag = objs["obj:" + p.object].value;
    for (const a of valor(pag["/Annots"]) ?? []) {
      const an = valor(a);
      if (an["/Subtype"] !== "/Link") continue;
      r.push({ pagina: i, rect: an["/Rect"], accion: valor(an["/A"]) ?? null, dest: an["/Dest"] ?? null, objetoPagina: (n) => j.pages[n].object });
    }
  });
  return { enlaces: r, paginas: j.pages.map((p) => p.object) };
}
const cerca = (a, b, tol = 1.5) => a.length === b.length && a.every((v, i) => Math.abs(v - b[i]) <= tol);

test("enlaces: dibujar, negativas del diálogo, mover, esquina, cambiar destino, Supr y páginas giradas", { timeout: 180000 }, async () => {
  await esperarA(() => js("return document.querySelectorAll('.hoja').length === 3"), 20000, "páginas");
  const id = await esperarA(async () => {
    for (let i = 1; i < 6; i++) if ((await invocar("info_documento", { id: i })).valor?.nombre === "enlaces.pdf") return i;
    return null;
  }, 10000, "id");
  const info = async () => (await invocar("info_documento", { id })).valor;
  const objetos = async (p) => (await invocar("objetos_edicion", { id, pagina: p })).valor;
  const sinOcupado = () => esperarA(() => js("return !document.querySelector('.ocupado-capa')"), 15000, "fin de la orden");
  const avisos = () => js("return [...document.querySelectorAll('.aviso')].map((a) => a.textContent.trim()).join(' | ')");
  const dialogo = () => esperarA(() => js("return document.querySelector('.dialogo h2')?.textContent"), 10000, "diálogo");
  const boton = (t) => js(`[...document.querySelectorAll('.dialogo .botones button')].find((b) => b.textContent === arguments[0]).click()`, t);
  const panel = (t) => js(`const b = [...document.querySelectorAll('.panel-izq button')].find((b) => b.textContent.trim().replace(/▾$/, '') === arguments[0]); b?.click(); return !!b`, t);
  const modoEnlace = async () => {
    if (!(await panel("Agregar enlace"))) {
      await panel("Enlace");
      await esperarA(() => panel("Agregar enlace"), 5000, "submenú de Enlace");
    }
    await esperarA(() => js("return !!document.querySelector('.colocar-enlace')"), 5000, "modo enlace");
  };
  // Pulsación en (x, y), puntos mostrados de la página n (1…), y desplazamiento (dx, dy) en puntos.
  const arrastrar = async (n, x0, y0, dx, dy) => {
    await js(`document.querySelector('.hoja[data-pagina="${n}"]').scrollIntoView({ block: 'center' })`);
    // La página quieta: el zoom de ajuste al ancho cambia un momento después de abrirse el
    // panel de Editar; un segundo sin cambios.
    const medir = () => js(`const e = document.querySelector('.hoja[data-pagina="${n}"]'); const r = e.querySelector('.rotador').getBoundingClientRect();
      return [Number(e.dataset.esc), r.left, r.top, Number(e.dataset.rot)]`);
    let antes = await medir(), iguales = 0;
    await esperarA(async () => { await esperar(250); const m = await medir(); iguales = JSON.stringify(m) === JSON.stringify(antes) ? iguales + 1 : 0; antes = m; return iguales >= 4; },
      10000, "página quieta");
    const [esc, izq, arriba, rot] = antes;
    assert.equal(rot, 0);
    const px = (x, y) => ({ origin: "viewport", x: Math.round(izq + x * esc), y: Math.round(arriba + y * esc) });
    let a = driver.actions().move(px(x0, y0)).press();
    for (const f of [0.3, 0.7, 1]) a = a.move(px(x0 + dx * f, y0 + dy * f));
    await a.release().perform();
  };
  const revision = async () => (await info()).revision;

  assert.ok(await panel("Editar un PDF"));
  await esperarA(() => js("return document.querySelectorAll('.capa-edicion').length > 0"), 10000, "capa de edición");

  // Un enlace web: «https://» solo, y una dirección que el proceso no admite, dejan el diálogo
  // abierto con el motivo y lo escrito, sin enviar nada; luego la dirección de verdad.
  await modoEnlace();
  await esperarA(async () => (await avisos()).includes("Arrastra un rectángulo sobre la zona que hará de enlace."), 5000, "pista del modo");
  let r0 = await revision();
  await arrastrar(1, 50, 50, 100, 30);
  assert.equal(await dialogo(), "Agregar enlace");
  assert.match(await js("return document.querySelector('.dialogo .nota-dialogo')?.textContent"), /https:\/\/ejemplo\.es.*ana@ejemplo\.es/);
  await captura.temas("enlace-dialogo");
  const errorDialogo = () => esperarA(() => js("return document.querySelector('.dialogo .error-dialogo')?.textContent ?? null"), 5000, "error en el diálogo");
  const escrito = () => js("return document.querySelectorAll('.dialogo .campos input')[0]?.value");
  await boton("Aceptar");
  assert.equal(await errorDialogo(), "Escribe la dirección del enlace.");
  assert.equal(await dialogo(), "Agregar enlace");
  await rellenarDialogo(js, [null, "javascript:alert(1)"]);
  await boton("Aceptar");
  await esperarA(async () => /^Solo se admiten direcciones http, https o mailto/.test(await js("return document.querySelector('.dialogo .error-dialogo')?.textContent ?? ''")),
    10000, "negativa del proceso en el diálogo");
  assert.equal(await escrito(), "javascript:alert(1)", "lo escrito sigue en el diálogo");
  await captura.temas("enlace-dialogo-error");
  assert.equal(await revision(), r0);
  await rellenarDialogo(js, [null, "  https://ejemplo.es  "]);
  await boton("Aceptar");
  await esperarA(async () => (await objetos(0)).enlaces.length === 1, 10000, "enlace web");
  await sinOcupado();
  await esperarA(() => js("return !!document.querySelector('.caja-enlace.sel')"), 5000, "el enlace nuevo queda seleccionado");
  assert.match(await js("return document.querySelector('.barra-enlace').textContent"), /ejemplo\.es.*Cambiar destino.*Eliminar enlace \(Supr\)/);
  await esperarA(async () => /Enlace seleccionado.*Abre .*ejemplo\.es/.test(await js("return document.querySelector('.panel-enlace')?.textContent ?? ''")),
    5000, "panel del enlace seleccionado");
  await captura.temas("enlace-seleccionado");
  // Las entradas de la lista del panel que ocupan dos renglones («Editar enlace seleccionado…»)
  // crecen: ni se montan en la siguiente ni se salen de su botón.
  const solapes = await js(`const bs = [...document.querySelectorAll('.panel-izq .lista button')].filter((b) => b.offsetParent);
    const r = bs.map((b) => b.getBoundingClientRect());
    return bs.flatMap((b, i) => [b.scrollHeight > b.clientHeight + 1 ? 'se sale: ' + b.textContent.trim() : null,
      ...r.slice(i + 1).filter((o) => o.top < r[i].bottom - 0.5 && r[i].top < o.bottom - 0.5 && o.left < r[i].right && r[i].left < o.right)
        .map(() => 'se monta: ' + b.textContent.trim())]).filter(Boolean);`);
  assert.deepEqual(solapes, []);

  // Un enlace a página: 0 y 4 se rechazan con el rango; 3 va a la tercera página. Esc sale del modo.
  for (const mala of [0, 4]) {
    await modoEnlace();
    r0 = await revision();
    await arrastrar(1, 200, 150, 100, 50);
    await dialogo();
    await rellenarDialogo(js, ["pagina", null, mala]);
    await boton("Aceptar");
    assert.equal(await errorDialogo(), "La página debe estar entre 1 y 3.");
    assert.equal(await revision(), r0);
    await boton("Cancelar");
  }
  await modoEnlace();
  await js("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))");
  assert.equal(await js("return !!document.querySelector('.colocar-enlace')"), false, "Esc termina el modo");
  await modoEnlace();
  await arrastrar(1, 200, 150, 100, 50);
  await dialogo();
  await rellenarDialogo(js, ["pagina", null, 3]);
  await boton("Aceptar");
  await esperarA(async () => (await objetos(0)).enlaces.length === 2, 10000, "enlace a página");
  await sinOcupado();

  // Mover el primero 20 × 10 puntos y agrandarlo 30 × 20 por la esquina inferior derecha.
  await arrastrar(1, 100, 65, 20, 10);
  await esperarA(async () => cerca((await objetos(0)).enlaces[0].caja, [70, 210, 170, 240]), 10000, "enlace movido");
  await sinOcupado();
  await arrastrar(1, 170, 90, 30, 20);
  await esperarA(async () => cerca((await objetos(0)).enlaces[0].caja, [70, 190, 200, 240]), 10000, "enlace agrandado");
  await sinOcupado();

  // Doble clic: cambiar el destino.
  const caja = await driver.findElement(By.css('.caja-enlace[data-indice="0"]'));
  await driver.actions().doubleClick(caja).perform();
  assert.equal(await dialogo(), "Editar enlace");
  await rellenarDialogo(js, [null, "https://otro.es"]);
  await boton("Aceptar");
  await esperarA(async () => /otro\.es/.test(JSON.stringify((await objetos(0)).enlaces[0].destino)), 10000, "destino cambiado");
  await sinOcupado();

  // Supr con el foco en un campo del panel no borra; fuera de él, sí.
  await driver.findElement(By.css('.caja-enlace[data-indice="1"]')).click();
  await esperarA(() => js("return !!document.querySelector('.caja-enlace.sel[data-indice=\"1\"]')"), 5000, "segundo seleccionado");
  const campo = await driver.findElement(By.css(".formato-texto input.tam-formato"));
  await campo.click();
  await campo.sendKeys(Key.DELETE);
  await esperar(600);
  assert.equal((await objetos(0)).enlaces.length, 2, "Supr en un campo no borra el enlace");
  await js("document.activeElement.blur()");
  await js("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Delete', bubbles: true, cancelable: true }))");
  await esperarA(async () => (await objetos(0)).enlaces.length === 1, 10000, "enlace borrado");
  await sinOcupado();

  // Páginas giradas: el enlace cae donde se dibujó (su caja, vuelta a la vista, es la dibujada).
  for (const n of [2, 3]) {
    await modoEnlace();
    await arrastrar(n, 40, 60, 120, 50);
    await dialogo();
    await rellenarDialogo(js, [null, "https://ejemplo.es/girada"]);
    await boton("Aceptar");
    const o = await esperarA(async () => { const v = await objetos(n - 1); return v.enlaces.length === 1 ? v : null; }, 10000, "enlace en página " + n);
    await sinOcupado();
    const [a0, a1, a2, a3, a4, a5] = o.afin;
    const c = o.enlaces[0].caja;
    const p = [[c[0], c[1]], [c[2], c[3]]].map(([x, y]) => [a4 + a0 * x + a2 * y, a5 + a1 * x + a3 * y]);
    const vista = [Math.min(p[0][0], p[1][0]), Math.min(p[0][1], p[1][1]), Math.max(p[0][0], p[1][0]), Math.max(p[0][1], p[1][1])];
    assert.ok(cerca(vista, [40, 60, 160, 110]), `página ${n}: ${JSON.stringify(vista)}`);
  }
  await captura.temas("enlace-girada");

  // El archivo guardado tiene los /Rect y las acciones.
  await js(`document.querySelector('.bi[title^="Guardar"]').click()`);
  await esperarA(async () => { const v = await info(); return v && !v.modificado ? v : null; }, 20000, "guardado");
  const { enlaces, paginas } = enlacesArchivo();
  assert.equal(enlaces.length, 3);
  const web = enlaces.find((e) => e.pagina === 0);
  assert.ok(cerca(web.rect, [70, 190, 200, 240]), JSON.stringify(web.rect));
  assert.equal(web.accion["/S"], "/URI");
  assert.match(web.accion["/URI"], /otro\.es/);
  const giradas = enlaces.filter((e) => e.pagina > 0);
  assert.ok(giradas.every((e) => e.accion["/S"] === "/URI"));
  assert.ok(paginas.length === 3);
});

test("enlace a una página en el archivo", { timeout: 90000 }, async () => {
  const info = async (id) => (await invocar("info_documento", { id })).valor;
  let id = null;
  for (let i = 1; i < 6 && !id; i++) if ((await info(i))?.nombre === "enlaces.pdf") id = i;
  const sinOcupado = () => esperarA(() => js("return !document.querySelector('.ocupado-capa')"), 15000, "fin de la orden");
  // Con la orden directa del panel: seleccionar el enlace de la página 1 y cambiarlo a la página 2.
  await driver.findElement(By.css('.hoja[data-pagina="1"] .caja-enlace')).click();
  await esperarA(() => js("return document.querySelector('.panel-enlace')?.textContent.includes('otro.es')"), 5000, "panel del enlace elegido");
  await js(`[...document.querySelectorAll('.panel-enlace button')].find((b) => b.textContent === 'Cambiar destino…').click()`);
  await esperarA(() => js("return document.querySelector('.dialogo h2')?.textContent === 'Editar enlace'"), 10000, "diálogo");
  await rellenarDialogo(js, ["pagina", null, 2]);
  await js(`[...document.querySelectorAll('.dialogo .botones button')].find((b) => b.textContent === 'Aceptar').click()`);
  await esperarA(async () => (await invocar("objetos_edicion", { id, pagina: 0 })).valor.enlaces[0].destino?.Pagina?.pagina === 1, 10000, "destino de página");
  await sinOcupado();
  assert.match(await js("return document.querySelector('.panel-enlace')?.textContent"), /Va a Página 2/);
  await js(`document.querySelector('.bi[title^="Guardar"]').click()`);
  await esperarA(async () => { const v = await info(id); return v && !v.modificado ? v : null; }, 20000, "guardado");
  const { enlaces, paginas } = enlacesArchivo();
  const e = enlaces.find((x) => x.pagina === 0);
  const destino = e.accion?.["/D"] ?? e.dest;
  if (e.accion) assert.equal(e.accion["/S"], "/GoTo");
  assert.equal(destino[0], paginas[1], JSON.stringify(e));
});

// Un PDF de LibreOffice con un enlace sobre «web» en un párrafo: editarlo lleva el enlace a
// donde queda la palabra, y quitarla lo deja donde estaba con un aviso.
test("el enlace de un párrafo editado sigue a su palabra; sin ella, se avisa", { timeout: 180000 }, async () => {
  const carpeta = path.join(tmp, "lo");
  fs.mkdirSync(carpeta);
  const fodt = path.join(carpeta, "web.fodt");
  fs.writeFileSync(fodt, `<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
  xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:xlink="http://www.w3.org/1999/xlink"
  office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:styles><style:style style:name="Standard" style:family="paragraph">
  <style:text-properties fo:font-size="14pt" fo:language="es" fo:country="ES"/></style:style></office:styles>
 <office:automatic-styles><style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="15cm"
  fo:page-height="10cm" fo:margin-top="1.5cm" fo:margin-bottom="1.5cm" fo:margin-left="1.5cm" fo:margin-right="1.5cm"/>
 </style:page-layout></office:automatic-styles>
 <office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>
 <office:body><office:text>
  <text:p text:style-name="Standard">Visita nuestra <text:a xlink:type="simple" xlink:href="https://ejemplo.es/">web</text:a> para más datos.</text:p>
 </office:text></office:body>
</office:document>
`);
  const web = pdfLibreOffice(fodt);
  await driver.quit();
  driver = await abrirSesion(servidor, binario, [web]);
  await esperarA(() => js("return document.querySelectorAll('.hoja img').length === 1"), 20000, "la página en el visor");
  const id = await esperarA(() => js(`const m = /[?&]doc=(\\d+)/.exec(document.querySelector('.hoja img')?.src ?? ''); return m ? Number(m[1]) : null`),
    15000, "id del documento");
  const info = async () => (await invocar("info_documento", { id })).valor;
  const enlaces = async () => (await invocar("objetos_edicion", { id, pagina: 0 })).valor.enlaces;
  let n = 0;
  // La caja de cada palabra en una copia guardada, según pdftotext (espacio PDF).
  const palabras = async () => {
    const copia = path.join(carpeta, `copia-${++n}.pdf`);
    const r = await invocar("guardar", { id, ruta: copia });
    assert.ok(r.ok, r.error);
    const html = execFileSync("pdftotext", ["-bbox", copia, "-"], { encoding: "utf8" });
    const alto = Number(/<page width="[\d.]+" height="([\d.]+)"/.exec(html)[1]);
    return [...html.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)]
      .map((m) => ({ texto: m[5], x: (Number(m[1]) + Number(m[3])) / 2, y: alto - (Number(m[2]) + Number(m[4])) / 2 }));
  };
  const dentro = (c, p) => p.x >= c[0] && p.x <= c[2] && p.y >= c[1] && p.y <= c[3];
  const cubiertas = (c, ps) => ps.filter((p) => dentro(c, p)).map((p) => p.texto).join(" ");
  const antes = await enlaces();
  assert.equal(antes.length, 1, JSON.stringify(antes));
  assert.equal(cubiertas(antes[0].caja, await palabras()), "web");

  const editar = async (texto) => {
    const rev = (await info()).revision;
    await esperarA(() => js("return document.querySelectorAll('.parrafo').length === 1"), 15000, "recuadro del párrafo");
    // Cerca del borde izquierdo: el recuadro del enlace, encima de «web», no se toca.
    const parrafo = await driver.findElement(By.css(".parrafo"));
    const { width } = await parrafo.getRect();
    await driver.actions().move({ origin: parrafo, x: Math.round(-width / 2) + 8, y: 0 }).click().perform();
    await esperarA(() => js("return !!document.querySelector('.editor-parrafo span[data-estilo]')"), 10000, "editor con estilos");
    await js(`const el = document.querySelector('.editor-parrafo'); el.focus();
      const r = document.createRange(); r.selectNodeContents(el); getSelection().removeAllRanges(); getSelection().addRange(r);`);
    await driver.findElement(By.css(".editor-parrafo")).sendKeys(texto, Key.chord(Key.CONTROL, Key.ENTER));
    await esperarA(async () => (await info()).revision !== rev, 20000, "párrafo cambiado");
  };
  await js(`[...document.querySelectorAll('.panel-izq button, .lista button')].find((b) => b.textContent.trim() === 'Editar un PDF').click()`);
  await editar("Visita cuando quieras nuestra web para más datos.");
  const movido = await enlaces();
  assert.equal(cubiertas(movido[0].caja, await palabras()), "web", JSON.stringify(movido));
  assert.ok(movido[0].caja[0] > antes[0].caja[0] + 20, "el enlace se ha corrido con la palabra");
  // En la página, el recuadro del enlace cae sobre la palabra.
  await esperarA(() => js("return document.querySelectorAll('.parrafo').length === 1"), 15000, "recuadro tras editar");
  await captura.temas("enlaces-siguen-a-su-palabra");

  await editar("Visita cuando quieras nuestra tienda para más datos.");
  const aviso = await esperarA(() => js("return [...document.querySelectorAll('.aviso')].map((a) => a.textContent).find((t) => t.includes('ya no tiene sus palabras')) ?? null"),
    10000, "aviso del enlace sin palabras");
  assert.match(aviso, /el enlace a https:\/\/ejemplo\.es\/ ya no tiene sus palabras \(«web»\): sigue donde estaban/);
  assert.deepEqual((await enlaces())[0].caja, movido[0].caja);
  await captura.temas("enlaces-sin-su-palabra");
});
