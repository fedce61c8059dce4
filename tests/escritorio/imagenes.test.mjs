// Imágenes en Editar, en la ventana real: seleccionar sin mover, mover, girar, recortar con el
// marco y Enter, eliminar con Supr y agregar una imagen nueva con un clic; el archivo guardado
// se comprueba con qpdf y pdfimages. Capturas en los dos temas.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { Key, Origin } from "selenium-webdriver";
import { binario, carpetaTemporal, pdfDe, flujo, pdfPaginas, ayudanteVentana, iniciarControlador, abrirSesion,
  invocador, terminar, esperar, esperarA, capturarTemas } from "./fixturas.mjs";

const tmp = carpetaTemporal("imagenes");
const ruta = (n) => path.join(tmp, n);

// Una página carta con una imagen gris de 40 × 20 píxeles dibujada en [100 500 300 600].
function pdfConImagen(extra = "", texto = "") {
  let datos = "";
  for (let y = 0; y < 20; y++) for (let x = 0; x < 40; x++) datos += String.fromCharCode((x * 6 + y * 3) % 256);
  return pdfDe([
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]${extra} /Resources << /XObject << /Im0 4 0 R >> /Font << /F1 6 0 R >> >> /Contents 5 0 R >>`,
    `<< /Type /XObject /Subtype /Image /Width 40 /Height 20 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length ${datos.length} >>\nstream\n${datos}\nendstream`,
    flujo("q 200 0 0 100 100 500 cm /Im0 Do Q" + texto),
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  ]);
}
fs.writeFileSync(ruta("foto.pdf"), pdfConImagen());
// La misma, en una página girada 90° con la CropBox desplazada.
fs.writeFileSync(ruta("girada.pdf"), pdfConImagen(" /Rotate 90 /CropBox [20 10 612 792]"));
// La misma con un renglón de texto justo encima y otro justo debajo de la imagen.
fs.writeFileSync(ruta("con texto.pdf"), pdfConImagen("",
  "\nBT /F1 12 Tf 100 606 Td (Texto justo encima de la imagen, que su barra no tapa) Tj ET" +
  "\nBT /F1 12 Tf 100 486 Td (Texto justo debajo de la imagen) Tj ET"));
// La imagen que se agrega: un PNG gris de 120 × 80 píxeles.
fs.writeFileSync(ruta("base.pdf"), pdfPaginas(1));
execFileSync("pdftoppm", ["-png", "-gray", "-r", "72", "-scale-to-x", "120", "-scale-to-y", "80", "-singlefile", ruta("base.pdf"), ruta("nueva")]);

const { elegirRuta: elegirArchivo } = ayudanteVentana(tmp);
let controlador, driver;
const js = (codigo, ...args) => driver.executeScript(codigo, ...args);
const invocar = invocador(() => driver);
const boton = (texto, donde) => js(`const b = [...document.querySelectorAll(arguments[1])]
  .find((b) => b.textContent.trim() === arguments[0] || b.title === arguments[0]); if (!b || b.disabled) return false; b.click(); return true;`, texto, donde);
const captura = (nombre) => capturarTemas(driver, nombre);
let docId = 1;
const info = async () => (await invocar("info_documento", { id: docId })).valor;
const objetos = async () => (await invocar("objetos_edicion", { id: docId, pagina: 0 })).valor;
const caja = async () => (await objetos()).imagenes[0]?.caja;
// Caja de la imagen en el espacio mostrado (como la dibuja la capa).
async function cajaVista(i = 0) {
  const o = await objetos();
  const [a, b, c, d, e, f] = o.afin, k = o.imagenes[i].caja;
  const p = [[k[0], k[1]], [k[2], k[3]]].map(([x, y]) => [e + a * x + c * y, f + b * x + d * y]);
  return [Math.min(p[0][0], p[1][0]), Math.min(p[0][1], p[1][1]), Math.max(p[0][0], p[1][0]), Math.max(p[0][1], p[1][1])];
}
const escala = () => js("return Number(document.querySelector('.hoja').dataset.esc)");
// Tras cada cambio la capa pide otra vez las imágenes de la página y, mientras, no las dibuja o
// las dibuja donde estaban: antes de tirar de la imagen elegida o de partir de su caja, la capa
// la dibuja, con sus tiradores, donde la tiene el documento.
const elegidaAlDia = () => esperarA(async () => {
  const [v, s] = [await cajaVista(), await escala()];
  const r = await js(`const c = document.querySelector('.caja-imagen.on');
    return c && c.querySelector('.tirador-imagen') ? ['left', 'top', 'width', 'height'].map((k) => parseFloat(c.style[k])) : null`);
  return r && [v[0] * s, v[1] * s, (v[2] - v[0]) * s, (v[3] - v[1]) * s].every((x, i) => Math.abs(x - r[i]) < 0.5);
}, 10000, "la imagen elegida dibujada donde la tiene el documento");
const elemento = (css) => driver.findElement({ css });
const cerca = (a, b, tol, que) => a.forEach((v, i) => assert.ok(Math.abs(v - b[i]) <= tol, `${que}: ${JSON.stringify(a)} frente a ${JSON.stringify(b)}`));
async function activar(nombre) {
  await js(`[...document.querySelectorAll('.pestana .nombre')].find((n) => n.textContent === arguments[0]).click()`, nombre);
  await esperarA(() => js("return document.querySelector('.pestana.on .nombre')?.textContent === arguments[0]", nombre), 5000, `pestaña ${nombre}`);
}
const tecla = (key) => js(`document.querySelector('.visor-area').focus(); window.dispatchEvent(new KeyboardEvent('keydown', { key: arguments[0], bubbles: true, cancelable: true }))`, key);

before(async () => {
  assert.ok(fs.existsSync(binario), `falta ${binario}`);
  let servidor;
  ({ proceso: controlador, servidor } = await iniciarControlador());
  driver = await abrirSesion(servidor, binario, [ruta("foto.pdf"), ruta("girada.pdf"), ruta("con texto.pdf")]);
  await esperarA(() => js("return document.querySelectorAll('.pestana .nombre').length === 3"), 20000, "tres pestañas");
  await activar("foto.pdf");
  for (let id = 1; id <= 10; id++) { const r = await invocar("info_documento", { id }); if (r.ok && r.valor.nombre === "foto.pdf") docId = id; }
  await esperarA(() => js("return document.querySelectorAll('.hoja').length === 1"), 20000, "la página");
  await esperarA(() => boton("Editar un PDF", ".panel-izq button"), 5000, "herramienta Editar");
  await esperarA(() => js("return !!document.querySelector('.caja-imagen')"), 10000, "caja de la imagen");
});

after(() => terminar(driver, controlador, tmp));

test("seleccionar sin mover no envía nada; mover, girar, recortar y eliminar", { timeout: 90000 }, async () => {
  const rev0 = (await info()).revision;
  await driver.actions().move({ origin: await elemento(".caja-imagen") }).press().release().perform();
  await esperarA(() => js("return !!document.querySelector('.caja-imagen.on')"), 5000, "imagen seleccionada");
  assert.equal((await info()).revision, rev0, "un clic solo selecciona");
  assert.equal(await js("return document.querySelectorAll('.caja-imagen.on .tirador-imagen').length"), 8);
  assert.match(await js("return document.querySelector('.panel-objeto')?.textContent ?? ''"),
    /Imagen seleccionada40 × 20 px · 200 × 100 pt · 14 ppp/);
  await captura("imagenes-seleccion");

  // Mover 60 × 40 píxeles: la caja baja y va a la derecha lo mismo en puntos.
  const s = await escala();
  const antes = await caja();
  await driver.actions().move({ origin: await elemento(".caja-imagen") }).press()
    .move({ origin: Origin.POINTER, x: 20, y: 10, duration: 100 }).move({ origin: Origin.POINTER, x: 40, y: 30, duration: 100 }).release().perform();
  await esperarA(async () => (await info()).deshacer === "Mover imagen", 10000, "imagen movida");
  cerca(await caja(), [antes[0] + 60 / s, antes[1] - 40 / s, antes[2] + 60 / s, antes[3] - 40 / s], 1.5, "caja movida");

  // Tirador de esquina: la proporción se mantiene.
  const movida = await caja();
  await elegidaAlDia();
  await driver.actions().move({ origin: await elemento(".caja-imagen.on .tirador-imagen.id") }).press()
    .move({ origin: Origin.POINTER, x: 30, y: 5, duration: 100 }).move({ origin: Origin.POINTER, x: 30, y: 5, duration: 100 }).release().perform();
  await esperarA(async () => (await info()).revision > rev0 + 1, 10000, "tamaño cambiado");
  assert.equal((await info()).deshacer, "Cambiar tamaño de imagen");
  const grande = await caja();
  const ancho = grande[2] - grande[0], alto = grande[3] - grande[1];
  cerca([ancho / alto], [(movida[2] - movida[0]) / (movida[3] - movida[1])], 0.02, "proporción");
  cerca([ancho], [movida[2] - movida[0] + 60 / s], 1.5, "ancho nuevo");

  await esperarA(() => boton("Girar a la derecha", ".barra-imagen button"), 5000, "barra de la imagen");
  await esperarA(async () => (await info()).deshacer === "Girar imagen", 10000, "imagen girada");
  const girada = await caja();
  cerca([girada[2] - girada[0], girada[3] - girada[1]], [alto, ancho], 1, "ancho y alto cambiados al girar");

  // El marco de recorte parte de la caja dibujada.
  await elegidaAlDia();
  await esperarA(() => boton("Recortar imagen", ".barra-imagen button"), 5000, "recortar");
  await esperarA(() => js("return !!document.querySelector('.marco-recorte')"), 5000, "marco de recorte");
  assert.match(await js("return document.querySelector('.barra-imagen').textContent"), /Arrastra los tiradores para recortar/);
  // El marco no sale de la imagen: un tirón hacia fuera no lo agranda.
  const marco0 = await js("const r = document.querySelector('.marco-recorte').getBoundingClientRect(); return [r.width, r.height]");
  await driver.actions().move({ origin: await elemento(".marco-recorte .tirador-imagen.sd") }).press()
    .move({ origin: Origin.POINTER, x: 80, y: -80, duration: 100 }).release().perform();
  const marco1 = await js("const r = document.querySelector('.marco-recorte').getBoundingClientRect(); return [r.width, r.height]");
  cerca(marco1, marco0, 1, "marco dentro de la imagen");
  await driver.actions().move({ origin: await elemento(".marco-recorte .tirador-imagen.e") }).press()
    .move({ origin: Origin.POINTER, x: -20, y: 0, duration: 100 }).move({ origin: Origin.POINTER, x: -20, y: 0, duration: 100 }).release().perform();
  await captura("imagenes-recorte");
  await tecla("Enter");
  await esperarA(async () => (await info()).deshacer === "Recortar imagen", 10000, "imagen recortada");
  const recortada = await caja();
  // El recorte va a píxeles enteros de la imagen (girada, 20 de ancho): la tolerancia es uno.
  cerca([recortada[2] - recortada[0]], [girada[2] - girada[0] - 40 / s], (girada[2] - girada[0]) / 20 + 0.5, "ancho recortado");
  assert.ok(recortada[2] - recortada[0] < girada[2] - girada[0] - 20 / s, "más estrecha");

  await esperarA(() => js("return !!document.querySelector('.caja-imagen.on')"), 5000, "sigue seleccionada");
  await tecla("Delete");
  await esperarA(async () => (await info()).deshacer === "Eliminar imagen", 10000, "imagen eliminada");
  assert.equal((await objetos()).imagenes.length, 0);
  assert.ok(!(await js("return !!document.querySelector('.caja-imagen')")));
});

test("agregar una imagen con un clic a su tamaño natural; el archivo guardado la tiene", { timeout: 90000 }, async () => {
  await esperarA(() => js("const b = [...document.querySelectorAll('.panel-izq button')].find((b) => b.textContent.replace('▾', '').trim() === 'Imagen'); if (!b) return false; b.click(); return true;"), 5000, "Imagen");
  await esperarA(() => boton("Agregar imagen…", ".panel-izq button"), 5000, "Agregar imagen…");
  await elegirArchivo("Agregar imagen", ruta("nueva.png"));
  await esperarA(() => js("return /Agregar imagen/.test(document.querySelector('.panel-objeto')?.textContent ?? '')"), 5000, "modo de colocar");
  await captura("imagenes-colocar");
  // Clic a 100 × 100 píxeles de la esquina superior izquierda de la página.
  const r = await js("const r = document.querySelector('.hoja .capa-edicion').getBoundingClientRect(); return [r.left, r.top]");
  await driver.actions().move({ origin: Origin.VIEWPORT, x: Math.round(r[0] + 100), y: Math.round(r[1] + 100) }).press().release().perform();
  await esperarA(async () => (await info()).deshacer === "Agregar imagen", 10000, "imagen agregada");
  const s = await escala();
  const im = (await objetos()).imagenes;
  assert.equal(im.length, 1);
  assert.equal(im[0].ancho_px, 120);
  // 120 × 80 px a 0,75 pt por píxel, con la esquina superior izquierda en el clic.
  cerca(im[0].caja, [100 / s, 792 - 100 / s - 60, 100 / s + 90, 792 - 100 / s], 2, "caja natural");
  await esperarA(() => js("return !!document.querySelector('.caja-imagen.on')"), 5000, "la nueva queda seleccionada");
  await captura("imagenes-nueva");

  await js("window.dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true, bubbles: true, cancelable: true }))");
  await esperarA(async () => !(await info()).modificado, 10000, "guardado");
  execFileSync("qpdf", ["--check", ruta("foto.pdf")]);
  const lista = execFileSync("pdfimages", ["-list", ruta("foto.pdf")]).toString().trim().split("\n").slice(2);
  assert.equal(lista.length, 1, lista.join("\n"));
  const [, , , ancho, alto] = lista[0].trim().split(/\s+/);
  assert.deepEqual([Number(ancho), Number(alto)], [120, 80]);
  const json = JSON.parse(execFileSync("qpdf", ["--json", ruta("foto.pdf")]).toString());
  assert.ok(JSON.stringify(json).includes("/Image"));
});

test("página girada 90°: mover, tamaño libre con Mayús, voltear, reemplazar y agregar con un recuadro", { timeout: 90000 }, async () => {
  await activar("girada.pdf");
  for (let id = 1; id <= 10; id++) { const r = await invocar("info_documento", { id }); if (r.ok && r.valor.nombre === "girada.pdf") docId = id; }
  // La página apaisada (girada) con su imagen, ya sin la capa del otro documento.
  await esperarA(() => js(`const h = document.querySelector('.hoja');
    return !!h && Number(h.dataset.ws) > Number(h.dataset.hs) && !!h.querySelector('.caja-imagen')`), 10000, "caja de la imagen en la página girada");
  // La selección de la otra pestaña no pasa a esta.
  assert.ok(!(await js("return !!document.querySelector('.caja-imagen.on')")));
  // El zoom de la pestaña nueva ya no cambia.
  let e0 = -1;
  await esperarA(async () => { const e1 = await escala(); const quieto = e1 === e0; e0 = e1; await esperar(300); return quieto; }, 10000, "zoom quieto");
  const s = await escala();

  const v0 = await cajaVista();
  await driver.actions().move({ origin: await elemento(".caja-imagen") }).press()
    .move({ origin: Origin.POINTER, x: 30, y: 20, duration: 100 }).move({ origin: Origin.POINTER, x: 30, y: 20, duration: 100 }).release().perform();
  await esperarA(async () => (await info()).deshacer === "Mover imagen", 10000, "imagen movida");
  cerca(await cajaVista(), [v0[0] + 60 / s, v0[1] + 40 / s, v0[2] + 60 / s, v0[3] + 40 / s], 1.5, "movida en la vista girada");

  const v1 = await cajaVista();
  await elegidaAlDia();
  await driver.actions().keyDown(Key.SHIFT).move({ origin: await elemento(".caja-imagen.on .tirador-imagen.id") }).press()
    .move({ origin: Origin.POINTER, x: 30, y: 2, duration: 100 }).move({ origin: Origin.POINTER, x: 30, y: 2, duration: 100 }).release().keyUp(Key.SHIFT).perform();
  await esperarA(async () => (await info()).deshacer === "Cambiar tamaño de imagen" && (await cajaVista())[2] > v1[2] + 20 / s, 10000, "tamaño libre");
  const v2 = await cajaVista();
  cerca([v2[2] - v2[0], v2[3] - v2[1]], [v1[2] - v1[0] + 60 / s, v1[3] - v1[1] + 4 / s], 1.5, "sin mantener la proporción");

  await esperarA(() => boton("Voltear en horizontal", ".barra-imagen button"), 5000, "voltear");
  await esperarA(async () => (await info()).deshacer === "Voltear imagen", 10000, "imagen volteada");
  await captura("imagenes-girada");

  await esperarA(() => boton("Reemplazar imagen…", ".barra-imagen button"), 5000, "reemplazar");
  await elegirArchivo("Reemplazar imagen", ruta("nueva.png"));
  await esperarA(async () => (await info()).deshacer === "Reemplazar imagen", 10000, "imagen reemplazada");
  assert.equal((await objetos()).imagenes[0].ancho_px, 120);

  // Agregar con un recuadro: la imagen encaja en él (el submenú sigue abierto de antes).
  await esperarA(() => boton("Agregar imagen…", ".panel-izq button"), 5000, "Agregar imagen…");
  await elegirArchivo("Agregar imagen", ruta("nueva.png"));
  const r = await js("const r = document.querySelector('.hoja .capa-edicion').getBoundingClientRect(); return [r.left, r.top]");
  await driver.actions().move({ origin: Origin.VIEWPORT, x: Math.round(r[0] + 300), y: Math.round(r[1] + 150) }).press()
    .move({ origin: Origin.VIEWPORT, x: Math.round(r[0] + 360), y: Math.round(r[1] + 200), duration: 100 })
    .move({ origin: Origin.VIEWPORT, x: Math.round(r[0] + 420), y: Math.round(r[1] + 230), duration: 100 }).release().perform();
  await esperarA(async () => (await info()).deshacer === "Agregar imagen", 10000, "imagen agregada");
  const v = await cajaVista(1);
  // Encaja dentro del recuadro, llenándolo a lo alto o a lo ancho. (El motor la pone derecha
  // en el espacio PDF: en esta página girada se ve tumbada.)
  const rec = [300 / s, 150 / s, 420 / s, 230 / s];
  assert.ok(v[0] >= rec[0] - 2 && v[1] >= rec[1] - 2 && v[2] <= rec[2] + 2 && v[3] <= rec[3] + 2, `${JSON.stringify(v)} dentro de ${JSON.stringify(rec)}`);
  assert.ok(Math.abs(v[2] - v[0] - (rec[2] - rec[0])) < 2 || Math.abs(v[3] - v[1] - (rec[3] - rec[1])) < 2, "llena una medida");
  await js("window.dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true, bubbles: true, cancelable: true }))");
  await esperarA(async () => !(await info()).modificado, 10000, "guardado");
  execFileSync("qpdf", ["--check", ruta("girada.pdf")]);
  const lista = execFileSync("pdfimages", ["-list", ruta("girada.pdf")]).toString().trim().split("\n").slice(2);
  assert.equal(lista.length, 2, lista.join("\n"));
});

test("la barra de la imagen elegida no tapa el texto de encima ni el de debajo", { timeout: 30000 }, async () => {
  await activar("con texto.pdf");
  await esperarA(() => js("return document.querySelectorAll('.parrafo').length === 2 && !!document.querySelector('.caja-imagen')"), 10000,
    "los dos renglones y la imagen");
  await driver.actions().move({ origin: await elemento(".caja-imagen") }).press().release().perform();
  await esperarA(() => js("return !!document.querySelector('.barra-imagen')"), 5000, "barra de la imagen");
  await esperar(300);
  const m = await js(`const caja = (el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
    return { barra: caja(document.querySelector('.barra-imagen')), imagen: caja(document.querySelector('.caja-imagen.on')),
      texto: [...document.querySelectorAll('.parrafo')].map(caja) };`);
  const cruzan = (a, b) => a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
  for (const t of m.texto) assert.ok(!cruzan(m.barra, t), `la barra ${m.barra} tapa el renglón ${t}`);
  assert.ok(!cruzan(m.barra, m.imagen), `la barra ${m.barra} tapa la imagen ${m.imagen}`);
  await captura("imagenes-barra-con-texto");
});
