// Imprimir en la ventana real contra un cupsd de prueba (scripts/cups.sh): las impresoras
// como las lista lpstat, la vista previa de un folleto, el error de intervalo, el envío que
// acaba en lpstat y el diálogo de propiedades de GTK.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { capturas, carpetaTemporal, pdfTexto, ayudanteVentana, sesionDePrueba, terminar, raiz,
  esperarA } from "./fixturas.mjs";

const tmp = carpetaTemporal("imprimir");
const cups = path.join(tmp, "cups");
const pdf = path.join(tmp, "tres.pdf");
fs.writeFileSync(pdf, pdfTexto());
const { x, hayVentana, pantalla } = ayudanteVentana(tmp);

let controlador;
let driver;
const js = (codigo, ...args) => driver.executeScript(codigo, ...args);
// Las órdenes de CUPS, en C: lo que se lee de ellas no cambia con la lengua del escritorio.
const sh = (orden, ...args) => execFileSync(orden, args, { encoding: "utf8", env: { ...process.env, LC_ALL: "C" } });

before(async () => {
  execFileSync("bash", [path.join(raiz, "scripts/cups.sh"), "arrancar", cups], { stdio: "ignore" });
  process.env.CUPS_SERVER = path.join(cups, "cups.sock");
  ({ controlador, driver } = await sesionDePrueba([pdf]));
});

after(async () => {
  await terminar(driver, controlador, null);
  try { execFileSync("bash", [path.join(raiz, "scripts/cups.sh"), "parar", cups], { stdio: "ignore" }); } catch {}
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
