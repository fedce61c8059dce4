// Organizar páginas en la ventana real, desde la interfaz y con los diálogos nativos: insertar
// desde un archivo, extraer, dividir en una carpeta, recortar, etiquetas y combinar, con
// deshacer/rehacer donde la acción cambia el documento; el resultado se mira con qpdf/pdfinfo.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { binario, carpetaTemporal, pdfPaginas, pdfTexto, ayudanteVentana, iniciarControlador, abrirSesion, invocador,
  terminar, esperar, esperarA, rellenarDialogo } from "./fixturas.mjs";

const tmp = carpetaTemporal("organizar2");
const ruta = (n) => path.join(tmp, n);
fs.writeFileSync(ruta("cuatro.pdf"), pdfPaginas(4));
fs.writeFileSync(ruta("dos.pdf"), pdfPaginas(2));
fs.writeFileSync(ruta("texto.pdf"), pdfTexto());

const { hayVentana, elegirRuta, guardarEn } = ayudanteVentana(tmp);
const paginasDe = (f) => Number(execFileSync("qpdf", ["--show-npages", f]).toString().trim());

let controlador, driver;
const js = (codigo, ...args) => driver.executeScript(codigo, ...args);
const invocar = invocador(() => driver);
const tecla = (key, mods = {}) => js(`window.dispatchEvent(new KeyboardEvent('keydown', { key: arguments[0],
  ctrlKey: !!arguments[1].ctrl, shiftKey: !!arguments[1].shift, bubbles: true, cancelable: true }))`, key, mods);
// Pulsa el primer botón visible con ese texto o título.
const pulsar = (texto, donde = "button") => js(`const b = [...document.querySelectorAll(arguments[1])]
  .find((b) => b.textContent.trim() === arguments[0] || b.title === arguments[0]);
  if (!b) return false; b.click(); return true;`, texto, donde);
const clic = (i, ctrl = false) => js(`document.querySelectorAll('.pag-org')[arguments[0]].dispatchEvent(
  new MouseEvent('click', { bubbles: true, ctrlKey: arguments[1] }))`, i, ctrl);
const dialogo = () => js("return document.querySelector('.dialogo h2')?.textContent ?? null");
// Rellena los controles del diálogo de la página por orden (null deja el valor) y pulsa el botón.
async function contestar(titulo, valores, boton) {
  await esperarA(async () => (await dialogo()) === titulo, 10000, `diálogo «${titulo}»`);
  await esperar(200);
  await rellenarDialogo(js, valores);
  await esperar(50);
  await js(`setTimeout(() => [...document.querySelectorAll('.dialogo .botones button')]
    .find((b) => b.textContent.trim() === arguments[0]).click(), 0)`, boton);
  await esperarA(async () => (await dialogo()) !== titulo, 5000, `diálogo «${titulo}» cerrado`);
}
// Diálogo nativo de archivos: escribe la ruta y acepta.
const nativo = (titulo, destino, guardar = false) => (guardar ? guardarEn : elegirRuta)(titulo, destino);

let idDoc;
const estado = async () => (await invocar("info_documento", { id: idDoc })).valor;
let visto;
const esperarEstado = (pred, que) => esperarA(async () => {
  const v = await estado();
  visto = v?.paginas.map((p) => `${p.ancho}x${p.alto}:${p.etiqueta ?? ""}`).join(" ");
  return v && pred(v) ? v : null;
}, 15000, que).catch((e) => { throw new Error(`${e.message}; documento: ${visto}`); });
const deshacer = () => tecla("z", { ctrl: true });
const rehacer = () => tecla("Z", { ctrl: true, shift: true });

before(async () => {
  assert.ok(fs.existsSync(binario), `falta ${binario}`);
  let servidor;
  ({ proceso: controlador, servidor } = await iniciarControlador());
  driver = await abrirSesion(servidor, binario, [ruta("cuatro.pdf")]);
  await esperarA(() => js("return document.querySelectorAll('.hoja').length === 4"), 20000, "4 páginas en el visor");
  await js(`[...document.querySelectorAll('.panel-izq button, .lista button')]
    .find((b) => b.textContent.trim() === 'Organizar páginas').click()`);
  await esperarA(() => js("return document.querySelectorAll('.pag-org').length === 4"), 10000, "cuadrícula");
  idDoc = await js(`const m = /[?&]doc=(\\d+)/.exec(document.querySelector('.pag-org img')?.src ?? '');
    return m ? Number(m[1]) : null`);
});

after(() => terminar(driver, controlador, tmp));

test("insertar desde un archivo tras la selección, deshacer y rehacer", { timeout: 60000 }, async () => {
  await clic(0);
  assert.ok(await pulsar("Insertar desde archivo"));
  await nativo("Insertar páginas de…", ruta("dos.pdf"));
  let e = await esperarEstado((v) => v.paginas.length === 6, "6 páginas");
  assert.ok(e.deshacer, "sin paso que deshacer");
  await esperarA(() => js("return document.querySelectorAll('.pag-org').length === 6"), 10000, "6 miniaturas");
  await deshacer();
  e = await esperarEstado((v) => v.paginas.length === 4, "deshacer: 4 páginas");
  assert.ok(e.rehacer);
  await rehacer();
  await esperarEstado((v) => v.paginas.length === 6, "rehacer: 6 páginas");
});

test("extraer las páginas elegidas a un archivo sin tocar el documento", { timeout: 60000 }, async () => {
  await clic(1);
  await clic(2, true);
  await esperarA(() => js("return document.querySelectorAll('.pag-org.on').length === 2"), 5000, "selección");
  assert.ok(await pulsar("Extraer"));
  await contestar("Extraer páginas", [], "Extraer…");
  await nativo("Guardar páginas extraídas", ruta("extraidas.pdf"), true);
  await esperarA(() => fs.existsSync(ruta("extraidas.pdf")), 10000, "extraidas.pdf");
  assert.equal(paginasDe(ruta("extraidas.pdf")), 2);
  assert.equal((await estado()).paginas.length, 6);
});

// El diálogo nativo de carpetas, como lo usaría alguien con el teclado: la ruta escrita e Intro.
test("dividir cada 4 páginas en una carpeta", { timeout: 60000 }, async () => {
  const carpeta = ruta("partes");
  fs.mkdirSync(carpeta);
  assert.ok(await pulsar("Dividir", ".organizar button"));
  await contestar("Dividir documento", [4], "Elegir carpeta…");
  await elegirRuta("Carpeta de destino", carpeta);
  const total = (await estado()).paginas.length;
  const esperadas = [];
  for (let i = 0; i < total; i += 4) esperadas.push(Math.min(4, total - i));
  const partes = await esperarA(() => {
    const l = fs.readdirSync(carpeta).filter((n) => n.endsWith(".pdf")).sort();
    return l.length === esperadas.length ? l : null;
  }, 10000, `${esperadas.length} archivos`);
  await esperar(300);
  assert.deepEqual(partes.map((n) => paginasDe(path.join(carpeta, n))).sort(), esperadas.sort());
});

test("recortar márgenes y etiquetas romanas y luego arábigas; guardar y mirar el archivo", { timeout: 60000 }, async () => {
  // Recortar la primera página 10 mm por cada lado (28,35 pt).
  await clic(0);
  assert.ok(await pulsar("Cerrar", ".barra-completa button"));
  await esperarA(() => pulsar("Editar un PDF", ".panel-izq button"), 5000, "herramienta Editar");
  await esperarA(() => pulsar("Más", ".panel-izq a.mas").then(() => pulsar("Recortar páginas", ".panel-izq button")), 5000, "Recortar páginas");
  await contestar("Recortar páginas", [10, 10, 10, 10, null], "Recortar");
  let e = await esperarEstado((v) => Math.abs(v.paginas[0].ancho - 143.3) < 0.5, "recorte");
  assert.ok(Math.abs(e.paginas[0].alto - 243.3) < 0.5);
  assert.equal(e.paginas[1].ancho, 200);
  await deshacer();
  await esperarEstado((v) => v.paginas[0].ancho === 200, "deshacer recorte");
  await rehacer();
  await esperarEstado((v) => Math.abs(v.paginas[0].ancho - 143.3) < 0.5, "rehacer recorte");

  // Etiquetas: romanas desde la primera; luego arábigas desde la tercera (lo anterior queda 1, 2).
  const etiquetas = (v) => v.paginas.map((p) => p.etiqueta ?? "");
  assert.ok(await pulsar("Todas las herramientas", ".panel-izq button"));
  await esperarA(() => pulsar("Organizar páginas", ".panel-izq button"), 5000, "herramienta Organizar");
  await esperarA(() => pulsar("Etiquetas de página", ".panel-izq button"), 5000, "Etiquetas de página");
  await contestar("Etiquetas de página", [1, 1, "r", null], "Aplicar");
  await esperarEstado((v) => etiquetas(v).join() === "i,ii,iii,iv,v,vi", "romanas");
  await esperarA(() => js("return !document.querySelector('.ocupado-capa')"), 5000, "fin de la acción");
  await esperar(200);
  assert.ok(await pulsar("Etiquetas de página", ".panel-izq button"));
  await contestar("Etiquetas de página", [3, 1, "D", null], "Aplicar");
  await esperarEstado((v) => etiquetas(v).join() === "1,2,1,2,3,4", "arábigas");
  await deshacer();
  await esperarEstado((v) => etiquetas(v).join() === "i,ii,iii,iv,v,vi", "deshacer: romanas");
  await rehacer();
  await esperarEstado((v) => etiquetas(v).join() === "1,2,1,2,3,4", "rehacer: arábigas");

  const destino = ruta("organizado.pdf");
  await tecla("S", { ctrl: true, shift: true });
  await nativo("Guardar como", destino, true);
  await esperarA(() => fs.existsSync(destino) && fs.statSync(destino).size > 0, 10000, "organizado.pdf");
  await esperar(300);
  assert.equal(paginasDe(destino), 6);
  const caja = execFileSync("pdfinfo", ["-box", "-f", "1", "-l", "1", destino]).toString();
  assert.match(caja, /CropBox:\s+28\.3\d+\s+28\.3\d+\s+171\.6\d+\s+271\.6\d+/);
  const json = JSON.parse(execFileSync("qpdf", ["--json", "--json-key=pagelabels", destino]).toString());
  assert.deepEqual(json.pagelabels.map((l) => [l.index, l.label["/S"], l.label["/St"] ?? 1]),
    [[0, "/D", 1], [2, "/D", 1]]);
});

test("combinar tres archivos en un documento nuevo", { timeout: 90000 }, async () => {
  assert.ok(await pulsar("Cerrar", ".barra-completa button"));
  await esperarA(() => pulsar("Combinar archivos", ".panel-izq button"), 5000, "Combinar archivos");
  for (const n of ["dos.pdf", "texto.pdf", "cuatro.pdf"]) {
    await esperarA(() => pulsar("Agregar archivos", ".barra-completa button"), 5000, "Agregar");
    await nativo("Agregar archivos", ruta(n));
    await esperarA(() => js("return document.querySelectorAll('.lista-combinar li').length"), 5000, "lista");
  }
  assert.equal(await js("return document.querySelectorAll('.lista-combinar li').length"), 3);
  assert.ok(await pulsar("Combinar", ".barra-completa button"));
  await esperarA(() => js("return document.querySelector('.pestana.on .nombre')?.textContent !== 'organizado.pdf'"), 10000, "pestaña nueva");
  const destino = ruta("combinado.pdf");
  await tecla("S", { ctrl: true, shift: true });
  await nativo("Guardar como", destino, true);
  await esperarA(() => fs.existsSync(destino) && fs.statSync(destino).size > 0, 10000, "combinado.pdf");
  await esperar(300);
  assert.equal(paginasDe(destino), 2 + 3 + 4);
  const texto = execFileSync("pdftotext", ["-f", "3", "-l", "3", destino, "-"]).toString();
  assert.match(texto, /Página uno de prueba/);
});

// Un archivo con contraseña de apertura: sin abrirlo, el error dice cuál es; abierto con su
// contraseña en la ventana, se combina (descifrado) sin pedir nada más.
test("combinar un archivo protegido: el error lo nombra; abierto con su contraseña, se combina", { timeout: 150000 }, async () => {
  const protegido = ruta("protegido.pdf");
  execFileSync("qpdf", ["--encrypt", "clave", "dueno", "256", "--", ruta("texto.pdf"), protegido]);
  const avisos = () => js("return [...document.querySelectorAll('.aviso')].map((a) => a.textContent.trim())");
  const combinar = async () => {
    await esperarA(() => pulsar("Combinar archivos", ".panel-izq button"), 5000, "Combinar archivos");
    for (const f of [ruta("dos.pdf"), protegido]) {
      await esperarA(() => pulsar("Agregar archivos", ".barra-completa button"), 5000, "Agregar");
      await nativo("Agregar archivos", f);
    }
    await esperarA(() => js("return document.querySelectorAll('.lista-combinar li').length === 2"), 5000, "dos en la lista");
    assert.ok(await pulsar("Combinar", ".barra-completa button"));
  };
  await combinar();
  const error = `No se puede combinar ${protegido}: el documento está protegido: ábrelo con su contraseña antes de modificarlo`;
  let vistos;
  await esperarA(async () => (vistos = await avisos()).some((a) => a.includes(error)), 10000, "error con el nombre del archivo")
    .catch((e) => { throw new Error(`${e.message}: ${JSON.stringify(vistos)}`); });

  await js("window.__BREVIAN_INTERNO__.__evento('menu-accion', { id: 'abrir' })");
  await nativo("Abrir", protegido);
  await contestar("Documento protegido", ["clave"], "Abrir");
  await esperarA(() => js("return document.querySelector('.pestana.on .nombre')?.textContent === 'protegido.pdf'"), 15000, "protegido.pdf abierto");
  if (await js("return document.querySelectorAll('.lista-combinar li').length === 2")) assert.ok(await pulsar("Combinar", ".barra-completa button"));
  else await combinar();
  await esperarA(async () => (await avisos()).includes("Combinados 2 archivos en «Combinado.pdf» (sin guardar)."), 10000, "combinados");
  const destino = ruta("combinado-protegido.pdf");
  await tecla("S", { ctrl: true, shift: true });
  await nativo("Guardar como", destino, true);
  await esperarA(() => fs.existsSync(destino) && fs.statSync(destino).size > 0, 10000, "combinado-protegido.pdf");
  await esperar(300);
  assert.equal(paginasDe(destino), 2 + paginasDe(ruta("texto.pdf")));
  assert.match(execFileSync("pdftotext", ["-f", "3", "-l", "3", destino, "-"]).toString(), /Página uno de prueba/);
  assert.match(execFileSync("qpdf", ["--show-encryption", destino]).toString(), /not encrypted/);
});
