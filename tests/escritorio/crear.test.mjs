// Crear y comprimir en la ventana real: una página en blanco A4 horizontal, un PDF desde tres
// imágenes con el diálogo nativo y la compresión a tamaño mínimo con su resumen; capturas de
// los diálogos en los dos temas.
import { test, before, after } from "node:test";
import { Key } from "selenium-webdriver";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { binario, capturas, carpetaTemporal, pdfPaginas, ayudanteVentana, iniciarControlador, abrirSesion, invocador,
  terminar, esperar, esperarA, capturarTemas, rellenarDialogo } from "./fixturas.mjs";

const tmp = carpetaTemporal("crear");
const ruta = (n) => path.join(tmp, n);
fs.writeFileSync(ruta("dos.pdf"), pdfPaginas(2));
const imagenes = ruta("imagenes");
fs.mkdirSync(imagenes);
// Tres PNG grises de 300 × 200, 200 × 300 y 150 × 150 píxeles, hechos con pdftoppm.
for (const [n, w, h] of [["a", 300, 200], ["b", 200, 300], ["c", 150, 150]]) {
  execFileSync("pdftoppm", ["-png", "-gray", "-r", "72", "-scale-to-x", String(w), "-scale-to-y", String(h),
    "-singlefile", ruta("dos.pdf"), path.join(imagenes, n)]);
}

const { elegirTodos } = ayudanteVentana(tmp);
let controlador, driver;
const js = (codigo, ...args) => driver.executeScript(codigo, ...args);
const invocar = invocador(() => driver);
const boton = (texto, donde) => js(`const b = [...document.querySelectorAll(arguments[1])]
  .find((b) => b.textContent.trim() === arguments[0]); if (!b) return false; b.click(); return true;`, texto, donde);
const dialogo = () => js("return document.querySelector('.dialogo h2')?.textContent ?? null");
const textoDialogo = () => js("return document.querySelector('.dialogo')?.textContent ?? ''");
const captura = (nombre) => capturarTemas(driver, nombre);
// Elige valores en los controles del diálogo por orden (null deja el valor) y pulsa el botón.
async function responder(titulo, valores, texto) {
  await esperarA(async () => (await dialogo()) === titulo, 10000, `diálogo «${titulo}»`);
  await rellenarDialogo(js, valores);
  await esperar(100);
  await captura(`crear-${titulo.replace(/\s+/g, "-").toLowerCase()}`);
  await js(`setTimeout(() => [...document.querySelectorAll('.dialogo .botones button')]
    .find((b) => b.textContent.trim() === arguments[0]).click(), 0)`, texto);
  await esperarA(async () => (await dialogo()) !== titulo, 5000, `diálogo «${titulo}» cerrado`);
}
const pestanaActiva = () => js("return document.querySelector('.pestana.on .nombre')?.textContent ?? null");
// Descriptor del documento de la pestaña activa, buscado por su nombre entre los abiertos.
async function infoActiva() {
  const nombre = await pestanaActiva();
  for (let id = 1; id <= 10; id++) {
    const r = await invocar("info_documento", { id });
    if (r.ok && r.valor.nombre === nombre) return r.valor;
  }
  return null;
}

before(async () => {
  assert.ok(fs.existsSync(binario), `falta ${binario}`);
  let servidor;
  ({ proceso: controlador, servidor } = await iniciarControlador());
  driver = await abrirSesion(servidor, binario, [ruta("dos.pdf")]);
  await esperarA(() => js("return document.querySelectorAll('.hoja').length === 2"), 20000, "2 páginas en el visor");
});

after(() => terminar(driver, controlador, tmp));

test("página en blanco A4 horizontal desde Crear", { timeout: 40000 }, async () => {
  await js("document.querySelector('.crear-p').click()");
  await esperarA(() => boton("Página en blanco", ".opciones-lista button"), 5000, "opción Página en blanco");
  await esperarA(() => boton("Crear", ".fila-botones button"), 5000, "botón Crear");
  await responder("Página en blanco", ["A4", "h"], "Crear");
  await esperarA(async () => (await pestanaActiva()) === "Sin título.pdf", 10000, "pestaña nueva");
  await esperarA(() => js("return document.querySelectorAll('.hoja').length === 1"), 10000, "una página");
  const info = await infoActiva();
  assert.equal(info.nombre, "Sin título.pdf");
  assert.ok(Math.abs(info.paginas[0].ancho - 841.89) < 0.02 && Math.abs(info.paginas[0].alto - 595.28) < 0.02,
    JSON.stringify(info.paginas));
});

test("PDF desde tres imágenes con el diálogo nativo", { timeout: 120000 }, async () => {
  await js("document.querySelector('.crear-p').click()");
  await esperarA(() => boton("Desde imágenes…", ".fila-botones button"), 5000, "Desde imágenes…");
  const titulo = "Imágenes para el PDF";
  await elegirTodos(titulo, imagenes);
  await esperarA(async () => (await pestanaActiva()) === "Imágenes.pdf", 15000, "pestaña Imágenes.pdf");
  await esperarA(() => js("return document.querySelectorAll('.hoja').length === 3"), 10000, "tres páginas");
  const aviso = await js("return document.querySelector('.avisos')?.textContent ?? ''");
  assert.match(aviso, /PDF creado con 3 imagen\(es\)/);
});

test("comprimir a tamaño mínimo con resumen", { timeout: 40000 }, async () => {
  await js(`[...document.querySelectorAll('.pestana .nombre')].find((n) => n.textContent === 'dos.pdf').click()`);
  await esperarA(async () => (await pestanaActiva()) === "dos.pdf", 5000, "pestaña dos.pdf");
  await boton("Todas las herramientas", ".panel-izq button");
  await esperarA(() => boton("Comprimir un PDF", ".panel-izq button"), 5000, "herramienta Comprimir");
  await esperarA(() => boton("Archivo individual", ".panel-izq button"), 5000, "Archivo individual");
  await responder("Comprimir un PDF", ["2"], "Comprimir");
  await esperarA(async () => (await dialogo()) === "Compresión terminada", 15000, "resumen");
  const t = await textoDialogo();
  assert.match(t, /Antes: .* · Después: .* \([−+]\d+ %\) · Imágenes reducidas: 0\. Guarda el documento/);
  await captura("crear-compresion-terminada");
  await boton("Cerrar", ".dialogo .botones button");
  assert.equal((await infoActiva()).deshacer, "Comprimir");
  // Ctrl+S escribe lo que anunció el resumen: el tamaño de «Después» y sus flujos de objetos.
  const antes = fs.statSync(ruta("dos.pdf")).mtimeMs;
  await js("document.activeElement?.blur?.()");
  await driver.actions().keyDown(Key.CONTROL).sendKeys("s").keyUp(Key.CONTROL).perform();
  await esperarA(async () => !(await infoActiva())?.modificado && fs.statSync(ruta("dos.pdf")).mtimeMs !== antes, 15000, "guardado");
  const guardado = fs.readFileSync(ruta("dos.pdf"));
  const legible = (n) => n >= 1048576 ? (n / 1048576).toFixed(2).replace(".", ",") + " MB" : Math.max(1, Math.round(n / 1024)) + " KB";
  assert.equal(/Después: ([^(]+) \(/.exec(t)?.[1].trim(), legible(guardado.length), t);
  assert.ok(guardado.includes("/ObjStm"), "el archivo guardado lleva los flujos de objetos de la compresión");
});
