// Medidas de la interfaz desde fuera (WebKitWebDriver) con un PDF de 2000 páginas:
// primera página, salto a la última, imágenes pedidas al bajar una pantalla, y del proceso
// el tiempo hasta la primera imagen pintada y la memoria en reposo.
// Uso: xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- node bench/interfaz.mjs
// (con tests/escritorio/node_modules instalado: npm ci en tests/escritorio).
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { createRequire } from "node:module";

const raiz = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const requerir = createRequire(path.join(raiz, "tests/escritorio/package.json"));
const { Builder } = requerir("selenium-webdriver");
const { pdfPaginas, puertoLibre, esperarPuerto } = await import(path.join(raiz, "tests/escritorio/fixturas.mjs"));
const binario = process.env.BREVIAN_BINARIO ?? path.join(raiz, "build/src/plataforma/brevian");
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "brevian-bench-"));
const pdf = path.join(tmp, "largo.pdf");
const n = Number(process.env.BREVIAN_PAGINAS ?? 2000); // para comparar: BREVIAN_PAGINAS=1
fs.writeFileSync(pdf, pdfPaginas(n));
const esperar = (ms) => new Promise((r) => setTimeout(r, ms));

const puerto = await puertoLibre();
const controlador = spawn("WebKitWebDriver", [`--port=${puerto}`], { stdio: "ignore" });
await esperarPuerto(puerto, 15000);
let driver;
try {
  const t0 = performance.now();
  driver = await new Builder().usingServer(`http://127.0.0.1:${puerto}`).withCapabilities({
    browserName: "brevian", "webkitgtk:browserOptions": { binary: binario, args: ["--automation", pdf] },
  }).build();
  const tSesion = performance.now() - t0;
  const js = (c, ...a) => driver.executeScript(c, ...a);
  const cargada = (n) => js(`const i = document.querySelector(".hoja[data-pagina='" + arguments[0] + "'] img.img-pag");
    return !!i && i.complete && i.naturalWidth > 0`, n);
  async function hasta(f, ms = 20000) {
    const fin = Date.now() + ms;
    while (Date.now() < fin) { if (await f()) return; await esperar(5); }
    throw new Error("tiempo agotado");
  }
  await hasta(() => cargada(1));
  const tPrimera = performance.now() - t0;
  await js(`window.__pedidas = [];
    const d = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, 'src');
    Object.defineProperty(HTMLImageElement.prototype, 'src', { configurable: true, get: d.get,
      set(v) { if (String(v).startsWith('brevian:')) window.__pedidas.push(String(v)); d.set.call(this, v); } });`);
  await esperar(1500);

  // Memoria en reposo: el proceso de Brevian (hijo de WebKitWebDriver) y los de WebKit.
  const hijos = (pid) => { try { return execFileSync("pgrep", ["-P", String(pid)]).toString().trim().split("\n").filter(Boolean).map(Number); } catch { return []; } };
  const rss = (pid) => Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0);
  const app = hijos(controlador.pid)[0];
  const todos = [app];
  for (let i = 0; i < todos.length; i++) todos.push(...hijos(todos[i]));
  const rssApp = rss(app), rssTodo = todos.reduce((s, p) => s + rss(p), 0);

  const t1 = performance.now();
  await js(`const c = document.querySelector('input.pg'); c.focus(); c.value = String(arguments[0]);
    c.dispatchEvent(new Event('input', { bubbles: true }));`, n);
  await esperar(20);
  await js(`document.querySelector('input.pg').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))`);
  await hasta(() => cargada(n));
  const tUltima = performance.now() - t1;

  await js(`const a = document.querySelector('.visor-area'); a.scrollTop = a.scrollHeight / 2;`);
  await esperar(1500);
  await js("window.__pedidas.length = 0");
  await js(`const a = document.querySelector('.visor-area'); a.scrollTop += a.clientHeight;`);
  await esperar(1500);
  const pedidas = await js("return window.__pedidas.length");
  const pantalla = await js(`const a = document.querySelector('.visor-area'); const h = document.querySelector('.hoja');
    return [a.clientHeight, Math.round(h.getBoundingClientRect().height)]`);
  console.log(JSON.stringify({
    sesion_ms: Math.round(tSesion), primera_pagina_ms: Math.round(tPrimera), ultima_pagina_ms: Math.round(tUltima),
    imagenes_al_bajar_una_pantalla: pedidas, alto_pantalla_px: pantalla[0], alto_pagina_px: pantalla[1],
    rss_brevian_kib: rssApp, rss_con_procesos_webkit_kib: rssTodo, procesos: todos.length,
  }, null, 1));
} finally {
  try { if (driver) await driver.quit(); } catch {}
  controlador.kill();
  fs.rmSync(tmp, { recursive: true, force: true });
}
