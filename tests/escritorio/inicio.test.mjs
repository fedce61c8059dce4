// Inicio, página «Crear», «Acerca de», preferencias, buscador global y el menú nativo de la
// ventana (barra de menús, menú emergente del botón «Menú» y atajos con teclas de verdad).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { capturas, carpetaTemporal, pdfPaginas, ayudanteVentana, sesionDePrueba, invocador, terminar, esperar, esperarA } from "./fixturas.mjs";

const tmp = carpetaTemporal("inicio");
const existe = path.join(tmp, "existe.pdf");
fs.writeFileSync(existe, pdfPaginas(5));
const borrado = path.join(tmp, "borrado.pdf");

const { x, hayVentana, pantalla, elegirRuta } = ayudanteVentana(tmp);
let controlador, driver;
const js = (codigo, ...args) => driver.executeScript(codigo, ...args);
const invocar = invocador(() => driver);
const teclas = (...t) => x("tecla", "Brevian", ...t);

const pestanas = () => js("return [...document.querySelectorAll('.pestana .nombre')].map((n) => n.textContent)");
const avisos = () => js("return [...document.querySelectorAll('.aviso')].map((a) => a.className.replace('aviso ', '') + ': ' + a.textContent.trim())");
const pulsar = (selector, texto) => js(`const b = [...document.querySelectorAll(arguments[0])]
  .find((b) => arguments[1] === null || b.textContent.trim() === arguments[1] || b.title === arguments[1]);
  if (!b) return false; b.click(); return true;`, selector, texto ?? null);
const pagina = () => js("return document.querySelector('input.pg')?.value ?? null");
const menu = async () => (await invocar("plugin:menu|items")).valor;
const tema = () => js("return document.documentElement.getAttribute('data-theme')");
// Captura de la pantalla entera: la barra de menús y los menús nativos no salen en las de la página.
const captura = async (nombre) => {
  await esperar(500);
  pantalla(`inicio-${nombre}.png`);
  fs.writeFileSync(path.join(capturas, `inicio-${nombre}-pagina.png`), Buffer.from(await driver.takeScreenshot(), "base64"));
};
// Pone el valor de un desplegable o campo como si lo eligiera el usuario.
const elegir = (selector, valor) => js(`const c = document.querySelector(arguments[0]);
  const proto = c.tagName === 'SELECT' ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, 'value').set.call(c, arguments[1]);
  c.dispatchEvent(new Event('input', { bubbles: true })); c.dispatchEvent(new Event('change', { bubbles: true }));`, selector, valor);

before(async () => {
  ({ controlador, driver } = await sesionDePrueba([]));
  await esperarA(() => js("return !!document.querySelector('.inicio')"), 15000, "pantalla de inicio");
});

after(() => terminar(driver, controlador, tmp));

test("inicio: un reciente borrado dice «No encontrado», no se abre y se puede quitar", { timeout: 30000 }, async () => {
  // La página vieja lleva una marca: lo que se lee mientras se recarga (o se descarga, y la
  // orden falla) no cuenta.
  await js(`window.__sinRecargar = true; localStorage.setItem('brevian.recientes', JSON.stringify([
    { ruta: arguments[0], nombre: 'existe.pdf', abierto: Date.now() - 30000 },
    { ruta: arguments[1], nombre: 'borrado.pdf', abierto: Date.now() - 3 * 86400000 }])); setTimeout(() => location.reload(), 0);`, existe, borrado);
  const filas = () => js("return [...document.querySelectorAll('.recientes tbody tr')].map((f) => [...f.cells].map((c) => c.textContent.trim()))");
  const recargada = async () => { try { return await js("return !window.__sinRecargar && !!document.querySelector('.inicio')"); } catch { return false; } };
  await esperarA(recargada, 15000, "inicio recargado");
  const f = await esperarA(async () => { const r = await filas(); return r.length === 2 && r[1][4] && r; }, 15000, "estado de los recientes");
  assert.match(f[0][2], /^\d+ KB$/);
  assert.deepEqual(f[0].slice(3, 5), ["Ahora", ""]);
  assert.deepEqual(f[1].slice(2, 5), ["—", f[1][3], "No encontrado"]);
  await captura("claro");
  await js("document.querySelectorAll('.recientes tbody tr')[1].click()");
  await js("document.querySelectorAll('.recientes tbody tr')[1].dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))");
  await esperar(800);
  assert.deepEqual(await pestanas(), []);
  await js("document.querySelectorAll('.recientes tbody tr')[1].querySelector('button[title=\"Quitar de la lista\"]').click()");
  await esperarA(async () => (await filas()).length === 1, 3000, "fila quitada");
  assert.deepEqual(await pestanas(), []);
  assert.deepEqual(JSON.parse(await js("return localStorage.getItem('brevian.recientes')")).map((r) => r.nombre), ["existe.pdf"]);
});

test("inicio: una tarjeta sin documento pide un archivo; cancelar deja el inicio", { timeout: 30000 }, async () => {
  await js("[...document.querySelectorAll('.tarjeta')].find((t) => t.textContent.includes('Editar un PDF')).click()");
  await esperarA(() => hayVentana("Abrir"), 10000, "diálogo de abrir");
  x("tecla", "Abrir", "Escape");
  await esperarA(() => !hayVentana("Abrir"), 10000, "diálogo cerrado");
  await esperar(300);
  assert.deepEqual(await pestanas(), []);
  assert.ok(await js("return !!document.querySelector('.inicio')"));
});

test("página «Crear»: las fuentes que faltan avisan", { timeout: 20000 }, async () => {
  assert.ok(await pulsar(".pestana.crear-p", "Crear"));
  await esperarA(() => js("return !!document.querySelector('.opciones-lista')"), 5000, "página Crear");
  assert.ok(await pulsar(".opciones-lista button", "Escáner"));
  assert.equal(await js("return document.querySelector('.zona h3').textContent"), "Crea un PDF a partir de escáner");
  assert.ok(await pulsar(".zona button", "Crear"));
  await esperarA(async () => (await avisos()).includes("pendiente: Aún no disponible: Digitalizar desde un escáner: prevista para la V2."), 3000, "aviso del escáner");
  assert.ok(await pulsar(".barra-completa button", "Cerrar"));
  await esperarA(() => js("return !!document.querySelector('.inicio')"), 5000, "vuelta al inicio");
});

test("barra de menús sin documento; «Acerca de» desde el menú con el teclado", { timeout: 30000 }, async () => {
  const m = await menu();
  for (const id of ["guardar", "buscar", "rotar-der", "pag-primera", "zoom-mas", "imprimir"]) assert.equal(m[id].activo, false, id);
  for (const id of ["abrir", "cerrar", "deshacer", "panel-reset", "tema-claro", "acerca"]) assert.equal(m[id].activo, true, id);
  assert.equal(m["sin-recientes"]?.texto ?? m["reciente-0"].texto, m["reciente-0"] ? "existe.pdf" : "Ningún archivo reciente");
  assert.equal(m["tema-sistema"].marcado, true);
  // F10 abre la barra; a la izquierda de «Archivo» está «Ayuda», y su última entrada es «Acerca de Brevian».
  teclas("F10");
  await esperar(400);
  teclas("Left");
  await esperar(300);
  await captura("menu-ayuda");
  teclas("Up", "Return");
  await esperarA(() => js("return !!document.querySelector('.acerca')"), 5000, "ventana Acerca de");
  assert.match(await js("return document.querySelector('.acerca').textContent"), /Versión 1\.26\.1128 \(build 2339\) \| Linux/);
  await captura("acerca-claro");
  teclas("Return");
  await esperarA(() => js("return !document.querySelector('.acerca')"), 5000, "Acerca de cerrada");
});

test("Ctrl+O abre un documento: el menú lo apunta en Ventana y activa sus entradas", { timeout: 60000 }, async () => {
  teclas("ctrl+o");
  await elegirRuta("Abrir", existe);
  await esperarA(async () => (await pestanas()).includes("existe.pdf"), 15000, "pestaña nueva");
  const m = await esperarA(async () => { const r = await menu(); return Object.keys(r).some((k) => k.startsWith("ventana-doc-")) && r; }, 5000, "menú rehecho");
  const entrada = Object.entries(m).find(([k]) => k.startsWith("ventana-doc-"))[1];
  assert.equal(entrada.texto, "1. existe.pdf");
  assert.equal(m["reciente-0"].texto, "existe.pdf");
  for (const id of ["guardar", "imprimir", "pag-ultima"]) assert.equal(m[id].activo, true, id);
});

test("Ctrl+P abre el diálogo de imprimir", { timeout: 20000 }, async () => {
  teclas("ctrl+p");
  await esperarA(() => js("return !!document.querySelector('.dialogo-imprimir')"), 10000, "diálogo de imprimir");
  await esperar(300);
  teclas("Escape");
  await esperarA(() => js("return !document.querySelector('.dialogo-imprimir')"), 5000, "diálogo cerrado");
});

test("en el buscador, Ctrl+Z, Ctrl+A e Inicio son del campo: ni deshacen el documento ni cambian de página", { timeout: 30000 }, async () => {
  await js(`const c = document.querySelector('input.pg'); c.focus(); c.value = '3';
    c.dispatchEvent(new Event('input', { bubbles: true }));
    c.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true })); c.blur();`);
  await esperarA(async () => (await pagina()) === "3", 5000, "página 3");
  // Lo que la página hace con cada tecla, visto después de todos sus manejadores.
  await js(`window.__teclas = []; window.addEventListener('keydown', (e) => window.__teclas.push(e.key + (e.defaultPrevented ? ':tomada' : '')));
    document.getElementById('buscador-global').focus()`);
  x("escribir", "Brevian", "abc");
  await esperarA(() => js("return document.getElementById('buscador-global').value === 'abc'"), 3000, "texto escrito");
  teclas("ctrl+z", "ctrl+shift+z", "ctrl+a");
  teclas("Home");
  teclas("End");
  await esperar(400);
  assert.equal(await pagina(), "3");
  assert.ok(!(await avisos()).some((a) => a.includes("deshacer")), (await avisos()).join(" | "));
  assert.deepEqual((await js("return window.__teclas")).filter((t) => t !== "Control" && t !== "Shift").slice(3), ["z", "Z", "a", "Home", "End"]);
  // Fuera del campo, Inicio y Fin cambian de página.
  teclas("Escape");
  await esperarA(() => js("return document.activeElement?.id !== 'buscador-global'"), 3000, "campo dejado");
  teclas("End");
  await esperarA(async () => (await pagina()) === "5", 5000, "última página");
  teclas("Home");
  await esperarA(async () => (await pagina()) === "1", 5000, "primera página");
});

test("buscador global: sin acentos, a lo sumo seis herramientas, teclas", { timeout: 20000 }, async () => {
  await js("document.getElementById('buscador-global').focus()");
  x("escribir", "Brevian", "contrasena");
  // Las teclas llegan a la página después de que vuelva x(): la lista se lee con el campo entero.
  await esperarA(() => js("return document.getElementById('buscador-global').value === 'contrasena'"), 5000, "texto escrito");
  const lista = () => js("return [...document.querySelectorAll('.buscador .desplegable button')].map((b) => b.textContent.trim())");
  const l = await esperarA(async () => { const r = await lista(); return r.length > 1 && r; }, 3000, "desplegable");
  assert.equal(l[0], "Buscar «contrasena» en el documento");
  assert.ok(l.length <= 7, l.join(" | "));
  assert.deepEqual(await js("return [...document.querySelectorAll('.buscador .desplegable h5')].map((h) => h.textContent)"), ["Documento", "Herramientas"]);
  teclas("Down", "Return");
  await esperarA(() => js("return document.getElementById('buscador-global').value === '' && document.activeElement?.id !== 'buscador-global'"), 3000, "buscador vacío");
  const herramienta = await js("return document.querySelector('.nav-herr a.on')?.textContent ?? null");
  assert.equal(herramienta, "Todas las herramientas");
  await esperar(300);
  assert.equal(await js("return !!document.querySelector('.buscador .desplegable')"), false);
});

test("el botón «Menú» abre el mismo menú como menú emergente", { timeout: 20000 }, async () => {
  await js("document.querySelector('button[title=\"Menú\"]').click()");
  await esperar(500);
  await captura("menu-emergente");
  // Última entrada de arriba («Ayuda»), su submenú y su última entrada («Acerca de Brevian»).
  teclas("Up", "Right", "Up", "Return");
  await esperarA(() => js("return !!document.querySelector('.acerca')"), 5000, "Acerca de desde el menú emergente");
  teclas("Escape");
  await esperarA(() => js("return !document.querySelector('.acerca')"), 5000, "Acerca de cerrada");
});

test("preferencias: «Cancelar» no toca el tema, «Aceptar» lo aplica; un fallo al guardar deja el diálogo", { timeout: 30000 }, async () => {
  const antes = await tema();
  const abrir = async () => {
    teclas("ctrl+k");
    await esperarA(() => js("return !!document.querySelector('.dialogo-prefs select')"), 5000, "preferencias");
    await elegir(".dialogo-prefs select", "oscuro");
  };
  await abrir();
  await captura("prefs-claro");
  assert.ok(await pulsar(".dialogo-prefs .botones button", "Cancelar"));
  await esperarA(() => js("return !document.querySelector('.dialogo-prefs')"), 3000, "cerrado");
  assert.equal(await tema(), antes);
  await abrir();
  assert.ok(await pulsar(".dialogo-prefs .botones button", "Aceptar"));
  await esperarA(async () => (await tema()) === "dark", 3000, "tema oscuro");
  assert.ok((await avisos()).includes("ok: Preferencias guardadas."));
  assert.equal((await menu())["tema-oscuro"].marcado, true);
  teclas("F10");
  await captura("menu-oscuro");
  teclas("Escape");
  await captura("oscuro");
  await js("window.__BREVIAN_INTERNO__.__evento('menu-accion', { id: 'acerca' })");
  await esperarA(() => js("return !!document.querySelector('.acerca')"), 5000, "Acerca de");
  await captura("acerca-oscuro");
  teclas("Escape");
  await esperarA(() => js("return !document.querySelector('.acerca')"), 5000, "Acerca de cerrada");
  // Almacenamiento que falla: el diálogo sigue abierto con lo cambiado y dice por qué.
  await js(`window.__guardar = Storage.prototype.setItem;
    Storage.prototype.setItem = function () { throw new DOMException('lleno', 'QuotaExceededError'); };`);
  teclas("ctrl+k");
  await esperarA(() => js("return !!document.querySelector('.dialogo-prefs select')"), 5000, "preferencias");
  await elegir(".dialogo-prefs select", "claro");
  assert.ok(await pulsar(".dialogo-prefs .botones button", "Aceptar"));
  const fallo = await esperarA(() => js("return document.querySelector('.error-prefs')?.textContent ?? null"), 3000, "error al guardar");
  assert.equal(fallo, "No se han podido guardar las preferencias: el almacenamiento está lleno.");
  assert.equal(await js("return document.querySelector('.dialogo-prefs select').value"), "claro");
  assert.equal(await tema(), "dark");
  await captura("prefs-fallo-oscuro");
  await js("Storage.prototype.setItem = window.__guardar");
  assert.ok(await pulsar(".dialogo-prefs .botones button", "Cancelar"));
});

test("una copia construida sin dirección ni clave de actualizaciones no las busca y lo dice", { timeout: 30000 }, async () => {
  assert.equal(await js("return window.__BREVIAN_INTERNO__.actualizaciones"), false);
  const r = await invocar("actualizacion_buscar", {});
  assert.equal(r.ok, false);
  assert.match(r.error, /^Las actualizaciones no están configuradas en esta copia de Brevian/);
  teclas("ctrl+k");
  await esperarA(() => js("return !!document.querySelector('.dialogo-prefs')"), 5000, "preferencias");
  assert.ok(await pulsar(".dialogo-prefs button", "Actualizaciones"));
  await esperarA(() => js("return /no están configuradas en esta copia/.test(document.querySelector('.dialogo-prefs').textContent)"), 3000, "nota");
  await captura("prefs-actualizaciones-sin-configurar");
  assert.ok(await pulsar(".dialogo-prefs .botones button", "Cancelar"));
});
