// Imprimir en la ventana real contra un cupsd de prueba (scripts/cups.sh): las impresoras
// como las lista lpstat, la vista previa de un folleto, el error de intervalo, el envío que
// acaba en lpstat y el diálogo de propiedades de GTK; un documento que no deja imprimir lo dice
// al abrirse y ofrece su contraseña de permisos.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { capturas, carpetaTemporal, pdfTexto, ayudanteVentana, sesionDePrueba, terminar, cupsDePrueba,
  esperar, esperarA, capturador, apuntarAvisos, avisosVistos } from "./fixturas.mjs";

const tmp = carpetaTemporal("imprimir");
const cups = path.join(tmp, "cups");
const pdf = path.join(tmp, "tres.pdf");
fs.writeFileSync(pdf, pdfTexto());
// Sin contraseña para abrirlo; imprimir pide la de permisos («dueno»).
const restringido = path.join(tmp, "restringido.pdf");
execFileSync("qpdf", ["--encrypt", "", "dueno", "256", "--print=none", "--", pdf, restringido]);
const { x, hayVentana, pantalla, elegirRuta } = ayudanteVentana(tmp);

let controlador;
let driver;
let pararCups = () => {};
const js = (codigo, ...args) => driver.executeScript(codigo, ...args);
const captura = capturador(() => driver);
// Las órdenes de CUPS, en C: lo que se lee de ellas no cambia con la lengua del escritorio.
const sh = (orden, ...args) => execFileSync(orden, args, { encoding: "utf8", env: { ...process.env, LC_ALL: "C" } });

before(async () => {
  pararCups = cupsDePrueba(cups);
  ({ controlador, driver } = await sesionDePrueba([pdf]));
});

after(async () => {
  await terminar(driver, controlador, null);
  pararCups();
  fs.rmSync(tmp, { recursive: true, force: true });
});

const pulsar = (texto) => js(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0] || b.title === arguments[0]).click()`, texto);

test("imprimir: impresoras, folleto, intervalo, envío y propiedades", { timeout: 120000 }, async () => {
  await esperarA(() => js("return document.querySelectorAll('.hoja').length === 3"), 20000, "3 páginas en el visor");
  await pulsar("Imprimir (Ctrl+P)");
  await esperarA(() => js("return document.querySelectorAll('.dialogo-imprimir label.campo select')[0]?.options.length === 2"), 20000, "impresoras");
  const opciones = await js("return [...document.querySelector('.dialogo-imprimir select').options].map((o) => o.textContent)");
  const lpstat = sh("lpstat", "-p").split("\n").filter(Boolean).map((l) => l.split(" ")[1]).sort();
  assert.deepEqual(opciones.map((o) => o.split(" ")[0]).sort(), lpstat);
  assert.ok(opciones.includes("Brevian_PDF (predeterminada)"), opciones.join(" | "));

  await pulsar("Folleto");
  await esperarA(() => js("return /Hoja 1 de 2/.test(document.querySelector('.imprimir-contador').textContent) && !document.querySelector('.imprimir-estado')"), 20000, "folleto");
  await esperarA(() => js("const i = document.querySelector('.imprimir-hoja img'); return i && i.complete && i.naturalWidth > 0"), 10000, "imagen de la hoja");
  for (const tema of ["light", "dark"]) {
    await js("document.documentElement.setAttribute('data-theme', arguments[0])", tema);
    await js("return new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(() => ok())))");
    fs.writeFileSync(path.join(capturas, `imprimir-${tema === "light" ? "claro" : "oscuro"}.png`), Buffer.from(await driver.takeScreenshot(), "base64"));
  }
  await js("document.documentElement.setAttribute('data-theme', 'light')");

  await js(`[...document.querySelectorAll('.imprimir-rango label')].find((l) => l.textContent === 'Páginas').querySelector('input').click()`);
  await js(`const i = document.querySelector('.imprimir-intervalo'); i.value = '9'; i.dispatchEvent(new Event('input', { bubbles: true }))`);
  await esperarA(() => js("return /Intervalo no válido/.test(document.querySelector('.imprimir-hoja').textContent)"), 10000, "error de intervalo");
  // Sin hojas que mostrar: ni la vista previa, ni el contador ni las flechas del intervalo anterior.
  assert.deepEqual(await js(`const n = document.querySelector('.imprimir-nav');
    return { imagen: !!document.querySelector('.imprimir-hoja img'), contador: n.querySelector('.imprimir-contador').textContent.trim(),
      visible: getComputedStyle(n).visibility !== 'hidden', flechas: [...n.querySelectorAll('button')].filter((b) => !b.disabled).length }`),
  { imagen: false, contador: "", visible: false, flechas: 0 });
  await captura("imprimir-intervalo-no-valido.png");
  await js(`const i = document.querySelector('.imprimir-intervalo'); i.value = '2-'; i.dispatchEvent(new Event('input', { bubbles: true }))`);
  await esperarA(() => js("return !document.querySelector('.imprimir-estado') && ![...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Imprimir').disabled"), 20000, "composición");

  // El diálogo de propiedades de GTK, encima de la ventana; se cancela con Escape.
  const titulo = "Propiedades de «Brevian_PDF»";
  await js(`setTimeout(() => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Propiedades de la impresora…')?.click(), 0)`);
  const hayBoton = await js("return !![...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Propiedades de la impresora…')");
  if (hayBoton) {
    await esperarA(() => hayVentana(titulo), 10000, "diálogo de propiedades");
    pantalla("imprimir-propiedades.png");
    x("tecla", titulo, "Escape");
    await esperarA(() => !hayVentana(titulo), 10000, "diálogo cerrado");
  }

  await pulsar("Imprimir");
  const aviso = await esperarA(() => js("return [...document.querySelectorAll('.aviso')].map((a) => a.textContent).find((t) => t.includes('Enviado a'))"), 20000, "aviso de envío");
  const m = /Enviado a Brevian_PDF \(trabajo (\d+)\)\./.exec(aviso);
  assert.ok(m, aviso);
  await esperarA(() => sh("lpstat", "-W", "all", "-o", "Brevian_PDF").includes(`Brevian_PDF-${m[1]} `), 20000, "trabajo en lpstat");
});

test("un documento que no deja imprimir: lo dice al abrirse y ofrece la contraseña de permisos", { timeout: 60000 }, async () => {
  await apuntarAvisos(js);
  await js("window.__BREVIAN_INTERNO__.__evento('menu-accion', { id: 'abrir' })");
  await elegirRuta("Abrir", restringido);
  await esperarA(() => js("return document.querySelector('.pestana.on .nombre')?.textContent === 'restringido.pdf' && document.querySelectorAll('.hoja').length === 3"),
    20000, "restringido.pdf abierto");
  // Al abrirlo: un aviso y el candado en su pestaña.
  const aviso = await esperarA(async () => (await avisosVistos(js)).find((t) => t.includes("restricciones")), 20000, "aviso de restricciones");
  assert.match(aviso, /«restringido\.pdf» tiene restricciones de seguridad/);
  assert.ok(await js("return !!document.querySelector('.pestana.on .candado')"), "candado en la pestaña");

  await pulsar("Imprimir (Ctrl+P)");
  await esperarA(() => js("return /no permite imprimirlo/.test(document.querySelector('.imprimir-hoja')?.textContent ?? '')"), 20000, "aviso de permisos");
  const hoja = await js("return document.querySelector('.imprimir-hoja').textContent");
  assert.doesNotMatch(hoja, /PERMISOS/);
  assert.equal(await js("return [...document.querySelectorAll('.dialogo-imprimir button')].find((b) => b.textContent.trim() === 'Imprimir').disabled"), true);
  await captura("imprimir-sin-permiso.png");
  await pulsar("Contraseña de permisos…");
  const pregunta = "const ds = document.querySelectorAll('.dialogo'); const d = ds[ds.length - 1];";
  await esperarA(() => js(pregunta + "return d.querySelector('h2')?.textContent === 'Contraseña de permisos'"), 10000, "pregunta de la contraseña");
  assert.match(await js(pregunta + "return d.querySelector('p').textContent"), /no permiten imprimirlo/);
  await js(pregunta + `const c = d.querySelector('input');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(c, 'dueno');
    c.dispatchEvent(new Event('input', { bubbles: true }));
    setTimeout(() => [...d.querySelectorAll('.botones button')].find((b) => b.textContent === 'Aceptar').click(), 0);`);
  // Con la contraseña, la vista previa y el botón de imprimir.
  await esperarA(() => js(`const i = document.querySelector('.imprimir-hoja img');
    return i && i.complete && i.naturalWidth > 0 && /Hoja 1 de 3/.test(document.querySelector('.imprimir-contador').textContent)
      && ![...document.querySelectorAll('.dialogo-imprimir button')].find((b) => b.textContent.trim() === 'Imprimir').disabled`), 20000, "vista previa con permiso");
  await esperar(100);
  await pulsar("Cancelar");
});
