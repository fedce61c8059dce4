// El menú Archivo en la ventana real: «Exportar a ›» abre el panel de exportar con el formato
// elegido; «Guardar como…» y «Guardar en el equipo» de un adjunto empiezan en la carpeta del
// documento con el nombre puesto; «Propiedades del documento» quita la propiedad que se vacía
// y no deja paso de deshacer si nada cambia.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { binario, carpetaTemporal, pdfTexto, ayudanteVentana, iniciarControlador, abrirSesion, invocador, terminar,
  esperar, esperarA, rellenarDialogo } from "./fixturas.mjs";

const tmp = carpetaTemporal("archivo");
// El documento en una carpeta propia, que no es aquella desde la que arranca el programa.
const carpeta = path.join(tmp, "informes");
fs.mkdirSync(carpeta);
const pdf = path.join(carpeta, "informe.pdf");
fs.writeFileSync(pdf, pdfTexto());

const { x, hayVentana } = ayudanteVentana(tmp);
let controlador, driver, docId;
const js = (codigo, ...args) => driver.executeScript(codigo, ...args);
const invocar = invocador(() => driver);
const info = async () => (await invocar("info_documento", { id: docId })).valor;
const menu = (id) => js("window.__BREVIAN_INTERNO__.__evento('menu-accion', { id: arguments[0] })", id);
const boton = (texto, donde = "button") => js(`const b = [...document.querySelectorAll(arguments[1])]
  .find((b) => b.textContent.trim() === arguments[0] || b.title === arguments[0]); if (!b || b.disabled) return false; b.click(); return true;`, texto, donde);
// En el diálogo de guardar con ese título, solo un nombre nuevo (sin carpeta) y Intro.
async function guardarConNombre(titulo, nombre) {
  await esperarA(() => hayVentana(titulo), 10000, `diálogo «${titulo}»`);
  await esperar(300);
  x("tecla", titulo, "ctrl+a");
  x("escribir", titulo, nombre);
  await esperar(150);
  x("tecla", titulo, "Return");
  await esperarA(() => !hayVentana(titulo), 10000, `diálogo «${titulo}» cerrado`);
}

before(async () => {
  assert.ok(fs.existsSync(binario), `falta ${binario}`);
  let servidor;
  ({ proceso: controlador, servidor } = await iniciarControlador());
  driver = await abrirSesion(servidor, binario, [pdf]);
  docId = await esperarA(() => js(`const m = /[?&]doc=(\\d+)/.exec(document.querySelector('.hoja img')?.src ?? ''); return m ? Number(m[1]) : null`),
    20000, "id del documento");
});

after(() => terminar(driver, controlador, tmp));

test("«Exportar a ›» abre el panel con el formato elegido, también con el panel ya abierto", { timeout: 60000 }, async () => {
  const elegido = () => js(`const on = document.querySelector('.opcion-exportar.on');
    return on ? [on.querySelector('input').value, on.querySelector('select')?.value ?? null] : null`);
  const casos = [["exp-1", ["excel", null]], ["exp-4", ["otro", "1"]], ["exp-2", ["ppt", null]], ["exp-3", ["img", "0"]], ["exp-0", ["word", null]]];
  for (const [id, esperado] of casos) {
    await menu(id);
    await esperarA(async () => JSON.stringify(await elegido()) === JSON.stringify(esperado), 5000, `${id} → ${esperado}`);
  }
  // «Texto»: Exportar propone el .txt en la carpeta del documento.
  await menu("exp-4");
  await esperarA(async () => (await elegido())?.[1] === "1", 5000, "Texto elegido");
  await esperarA(() => boton("Exportar", ".panel-exportar button"), 5000, "Exportar");
  await guardarConNombre("Exportar texto", "informe-texto.txt");
  await esperarA(() => fs.existsSync(path.join(carpeta, "informe-texto.txt")), 10000, "texto exportado junto al documento");
  assert.match(fs.readFileSync(path.join(carpeta, "informe-texto.txt"), "utf8"), /Página uno de prueba/);
});

test("«Guardar como…» y el adjunto empiezan en la carpeta del documento", { timeout: 60000 }, async () => {
  await menu("guardar-como");
  await guardarConNombre("Guardar como", "copia.pdf");
  await esperarA(async () => (await info()).ruta === path.join(carpeta, "copia.pdf"), 10000, "guardado como copia.pdf");
  assert.ok(fs.existsSync(path.join(carpeta, "copia.pdf")));

  await menu("panel-adjuntos");
  await esperarA(() => boton("Guardar en el equipo", ".panel-der button"), 10000, "botón del adjunto");
  await guardarConNombre("Guardar adjunto", "nota-guardada.txt");
  await esperarA(() => fs.existsSync(path.join(carpeta, "nota-guardada.txt")), 10000, "adjunto junto al documento");
  assert.equal(fs.readFileSync(path.join(carpeta, "nota-guardada.txt"), "utf8"), "hola\n");
});

test("propiedades: vaciar el título lo quita; aplicar sin cambios no deja paso", { timeout: 60000 }, async () => {
  assert.ok((await invocar("fijar_propiedades", { id: docId, titulo: "Informe anual", autor: "Ana", asunto: null, palabras: null })).ok);
  const dialogo = async () => {
    await menu("propiedades");
    await esperarA(() => js("return document.querySelector('.dialogo h2')?.textContent === 'Propiedades del documento'"), 10000, "diálogo");
    await esperar(200);
  };
  await dialogo();
  assert.equal(await js("return document.querySelector('.dialogo .campos input').value"), "Informe anual");
  const rev0 = (await info()).revision;
  await rellenarDialogo(js, ["", null, null, null]);
  await esperar(200);
  await boton("Aplicar", ".dialogo button");
  await esperarA(async () => (await info()).revision === rev0 + 1, 10000, "propiedades aplicadas");
  const p = (await invocar("propiedades_documento", { id: docId })).valor;
  assert.equal(p.titulo, null);
  assert.equal(p.autor, "Ana");
  assert.equal((await info()).deshacer, "Propiedades del documento");

  await dialogo();
  assert.equal(await js("return document.querySelector('.dialogo .campos input').value"), "");
  await boton("Aplicar", ".dialogo button");
  await esperarA(() => js("return !document.querySelector('.dialogo')"), 5000, "diálogo cerrado");
  await esperar(500);
  assert.equal((await info()).revision, rev0 + 1, "sin cambios no hay edición");
});
