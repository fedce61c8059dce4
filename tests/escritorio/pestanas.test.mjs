// Pestañas en la ventana real: cerrar al momento la de un archivo recién soltado, y muchas
// pestañas en una ventana de 1440 px (capturas en los dos temas), que encogen dejando ver el
// final de su nombre, con la activa marcada en su lista y cada una con su zoom desde el primer
// cuadro.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { binario, capturas, carpetaTemporal, pdfPaginas, ayudanteVentana, iniciarControlador, abrirSesion,
  terminar, esperar, esperarA } from "./fixturas.mjs";

const tmp = carpetaTemporal("pestanas");
const ruta = (n) => path.join(tmp, n);
const uno = ruta("uno.pdf");
fs.writeFileSync(uno, pdfPaginas(1));
fs.writeFileSync(ruta("soltado.PDF"), pdfPaginas(1));
fs.writeFileSync(ruta("segundo.pdf"), pdfPaginas(2));

const { x, hayVentana, pantalla } = ayudanteVentana(tmp);
let controlador, driver, servidor;
const sesion = (args) => abrirSesion(servidor, binario, args);
const js = (codigo, ...args) => driver.executeScript(codigo, ...args);
const pestanas = () => js("return [...document.querySelectorAll('.pestana .nombre')].map((n) => n.textContent)");
const activa = () => js("return document.querySelector('.pestana.on .nombre')?.textContent ?? null");
const ocupado = () => js("return !!document.querySelector('.ocupado-capa')");

before(async () => {
  assert.ok(fs.existsSync(binario), `falta ${binario}`);
  fs.mkdirSync(capturas, { recursive: true });
  ({ proceso: controlador, servidor } = await iniciarControlador());
});

after(() => terminar(driver, controlador, tmp));

// Tras soltar un archivo, cerrar su pestaña al momento (Ctrl+W) no deja la ventana sin arrastres
// ni sin botón de cerrar; un cambio deshecho no cuenta como cambio al cerrar.
test("soltar un PDF y cerrar su pestaña al momento: soltar y cerrar la ventana siguen funcionando", { timeout: 40000 }, async () => {
  driver = await sesion([uno]);
  await esperarA(async () => (await activa()) === "uno.pdf", 15000, "uno.pdf abierto");
  // Con sitio, una pestaña mide lo que pide su nombre, no un ancho fijo.
  const ancho = await js("return document.querySelector('.tira-pestanas .pestana').getBoundingClientRect().width");
  assert.ok(ancho < 200, `pestaña de «uno.pdf» de ${ancho} px`);
  x("soltar", "Brevian", pathToFileURL(ruta("soltado.PDF")).href);
  x("tecla", "Brevian", "ctrl+w");
  await esperarA(async () => JSON.stringify(await pestanas()) === JSON.stringify(["uno.pdf"]) && !(await ocupado()), 10000,
    "la pestaña soltada, cerrada");
  await esperar(300);
  x("soltar", "Brevian", pathToFileURL(ruta("segundo.pdf")).href);
  await esperarA(async () => (await activa()) === "segundo.pdf", 10000, "pestaña del segundo archivo soltado");
  assert.equal(await js("return !!document.querySelector('.soltar-velo')"), false);
  // Girada y deshecha, la pestaña vuelve a tener lo que hay en disco: cerrar no pregunta.
  await js(`[...document.querySelectorAll('.panel-izq button')].find((b) => b.textContent.trim() === 'Editar un PDF').click()`);
  await esperarA(() => js(`const b = document.querySelector('button.bb[title="Girar página"]'); if (b) b.click(); return !!b`),
    5000, "Girar página");
  await esperarA(() => js("return !!document.querySelector('.pestana.on .punto')"), 10000, "girada");
  x("tecla", "Brevian", "ctrl+z");
  await esperarA(async () => !(await js("return !!document.querySelector('.pestana.on .punto')")), 10000, "deshecha");
  x("cerrar", "Brevian");
  await esperarA(() => !hayVentana("Brevian"), 10000, "ventana cerrada sin cambios que guardar");
  try { await driver.quit(); } catch {}
  driver = null;
});

// Muchas pestañas: la barra no se sale de la ventana; la activa, «Crear» y la ayuda se ven.
test("con diez pestañas la barra cabe en la ventana y la pestaña activa se ve", { timeout: 60000 }, async () => {
  const nombres = Array.from({ length: 10 }, (_, i) => `informe trimestral de resultados ${i + 1}.pdf`);
  for (const n of nombres) fs.copyFileSync(ruta("segundo.pdf"), ruta(n));
  driver = await sesion(nombres.map(ruta));
  await esperarA(async () => (await pestanas()).length === 10 && !(await ocupado()), 30000, "diez pestañas");
  const medir = () => js(`const caja = (el) => { const r = el.getBoundingClientRect(); return [r.left, r.right]; };
    const b = document.querySelector('.pestanas');
    return { barra: [b.scrollWidth, b.clientWidth], ancho: window.innerWidth, activa: caja(document.querySelector('.pestana.on')),
      tira: caja(document.querySelector('.tira-pestanas')), crear: caja(document.querySelector('.crear-p')),
      ayuda: caja(document.querySelector('.pestanas button[title="Ayuda"]')) };`);
  const comprobar = async (que) => {
    const m = await medir();
    assert.ok(m.barra[0] <= m.barra[1], `${que}: la barra se sale (${m.barra})`);
    for (const k of ["crear", "ayuda"]) assert.ok(m[k][0] >= 0 && m[k][1] <= m.ancho, `${que}: ${k} fuera (${m[k]})`);
    assert.ok(m.activa[0] >= m.tira[0] - 1 && m.activa[1] <= m.tira[1] + 1, `${que}: la activa ${m.activa} fuera de la tira ${m.tira}`);
  };
  await esperarA(async () => (await activa()) === nombres[9], 5000, "la última, activa");
  await comprobar("la última activa");
  for (const [t, n] of [["light", "claro"], ["dark", "oscuro"]]) {
    await js("document.documentElement.setAttribute('data-theme', arguments[0])", t);
    await js("return new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(() => ok())))");
    fs.writeFileSync(path.join(capturas, `pestanas-muchas-${n}.png`), Buffer.from(await driver.takeScreenshot(), "base64"));
  }
  await js("document.documentElement.setAttribute('data-theme', 'light')");
  // Activar la primera (fuera de la vista) la trae a la vista.
  await js("document.querySelector('.tira-pestanas .pestana').click()");
  await esperarA(async () => (await activa()) === nombres[0], 5000, "la primera, activa");
  await esperar(200);
  await comprobar("la primera activa");
  assert.equal(await js("return !!document.querySelector('.todas-pestanas')"), true, "botón de todas las pestañas");

  // Encogidas, cada una deja ver entero el final de su nombre, que las distingue; el principio
  // se recorta con «…».
  const finales = await js(`return [...document.querySelectorAll('.tira-pestanas .pestana')].map((p) => {
    const n = p.querySelector('.nombre'), f = n.querySelector('.fin'), i = n.querySelector('.ini');
    if (!f) return null;
    const rn = n.getBoundingClientRect(), rf = f.getBoundingClientRect();
    return rf.left >= rn.left - 0.5 && rf.right <= rn.right + 0.5 && i.scrollWidth > i.clientWidth ? f.textContent : null; })`);
  assert.ok(finales.every((f, i) => f && nombres[i].endsWith(f)), JSON.stringify(finales));
  assert.equal(new Set(finales).size, nombres.length, JSON.stringify(finales));

  // La lista de todas las pestañas (menú nativo) marca la activa.
  await js(`const i = window.__BREVIAN_INTERNO__, original = i.invoke; window.__menus = [];
    i.invoke = function (c, a) { if (c === 'plugin:menu|popup') window.__menus.push(a); return original.call(this, c, a); };`);
  await js("document.querySelector('.todas-pestanas').click()");
  const entradas = await esperarA(() => js("return window.__menus[0]?.items.map((x) => [x.texto, x.marcado ?? null]) ?? null"), 5000, "menú de pestañas");
  assert.deepEqual(entradas, nombres.map((n, i) => [`${i + 1}. ${n}`, i === 0]));
  await esperar(500);
  pantalla("pestanas-lista.png");
  x("tecla", "Brevian", "Escape");

  // Una pestaña aún no vista se pinta ya con su zoom de ajuste: la página no sale un momento
  // con otro y salta luego bajo el puntero.
  const zooms = await js(`[...document.querySelectorAll('.pestana')].find((p) => p.textContent.includes(arguments[0])).click();
    return new Promise((ok) => { const l = [];
      const f = () => { l.push(document.querySelector('.hoja')?.dataset.esc ?? null); if (l.length < 10) requestAnimationFrame(f); else ok(l); };
      requestAnimationFrame(f); });`, nombres[4]);
  assert.equal(await activa(), nombres[4]);
  assert.ok(zooms[0] !== null && zooms.every((z) => z === zooms[0]), `zoom en los primeros cuadros: ${zooms}`);

  // Con tres, hay sitio: cada nombre se lee entero, sin recortes.
  for (let i = 0; i < 7; i++) {
    const n = (await pestanas()).length;
    x("tecla", "Brevian", "ctrl+w");
    await esperarA(async () => (await pestanas()).length === n - 1, 5000, `pestaña cerrada (${n - 1})`);
  }
  await esperar(300);
  const recortadas = await js(`return [...document.querySelectorAll('.tira-pestanas .pestana .nombre')]
    .filter((n) => n.scrollWidth > n.clientWidth + 0.5 || [...n.children].some((c) => c.scrollWidth > c.clientWidth + 0.5)).map((n) => n.textContent)`);
  assert.deepEqual(recortadas, []);
  assert.equal((await pestanas()).length, 3);
  fs.writeFileSync(path.join(capturas, "pestanas-tres.png"), Buffer.from(await driver.takeScreenshot(), "base64"));
});
