// Medidas de la búsqueda de la ayuda en su ventana (WebKitWebDriver): tamaño del índice, tiempo
// de carga del índice (petición, lectura y preparación) y, para 20 consultas, el tiempo desde la
// pulsación hasta la lista pintada, sin contar la espera fija de 60 ms tras la última tecla.
// Uso: xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- node bench/ayuda.mjs
import { spawn } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { createRequire } from "node:module";

const raiz = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const requerir = createRequire(path.join(raiz, "tests/escritorio/package.json"));
const { Builder, By } = requerir("selenium-webdriver");
const { puertoLibre, esperarPuerto } = await import(path.join(raiz, "tests/escritorio/fixturas.mjs"));
const binario = process.env.BREVIAN_BINARIO ?? path.join(raiz, "build/src/plataforma/brevian");
const esperar = (ms) => new Promise((r) => setTimeout(r, ms));

const CONSULTAS = ["firma electrónica", "juntar pdf", "contraseña", "censurar", "ocr", "girar páginas", "marca de agua",
  "imprimir doble cara", "quitar contraseña", "comprimir", "atajos", "formulario", "exportar a word", "sello",
  "preferencias", "buscar texto", "certificado fnmt", "numerar paginas", "editar texto", "error al guardar"];

// La búsqueda sola, en node, sobre el índice construido (funciones de ayuda.js).
{
  const fs = await import("node:fs");
  const vm = await import("node:vm");
  const dir = path.join(raiz, "build/src/plataforma/interfaz/web/ayuda");
  const modulo = { exports: {} };
  vm.runInNewContext(fs.readFileSync(path.join(dir, "ayuda.js"), "utf8"), { module: modulo, URL });
  const A = modulo.exports;
  const indice = A.preparar(JSON.parse(fs.readFileSync(path.join(dir, "indice.json"), "utf8")));
  const t = performance.now();
  for (let i = 0; i < 100; i++) for (const q of CONSULTAS) for (const e of A.buscar(q, indice)) A.fragmento(e.x, A.terminos(q));
  console.log(`búsqueda y fragmentos en node: ${((performance.now() - t) / (100 * CONSULTAS.length)).toFixed(3)} ms por consulta`);
}

const puerto = await puertoLibre();
const controlador = spawn("WebKitWebDriver", [`--port=${puerto}`], { stdio: "ignore" });
await esperarPuerto(puerto, 15000);
let driver;
try {
  driver = await new Builder().usingServer(`http://127.0.0.1:${puerto}`).withCapabilities({
    browserName: "brevian", "webkitgtk:browserOptions": { binary: binario, args: ["--automation"] },
  }).build();
  const principal = await driver.getWindowHandle();
  for (let i = 0; i < 200 && !(await driver.findElements(By.css('button[title="Ayuda"]'))).length; i++) await esperar(100);
  await driver.findElement(By.css('button[title="Ayuda"]')).click();
  let otra;
  for (let i = 0; i < 100 && !otra; i++) { otra = (await driver.getAllWindowHandles()).find((h) => h !== principal); await esperar(100); }
  await driver.switchTo().window(otra);
  for (let i = 0; i < 100 && !(await driver.executeScript("return document.readyState === 'complete'")); i++) await esperar(100);
  await driver.manage().setTimeouts({ script: 30000 });

  const carga = await driver.executeAsyncScript(`const fin = arguments[arguments.length - 1];
    const veces = [];
    (async () => {
      let bytes = 0, n = 0;
      for (let i = 0; i < 10; i++) {
        const t = performance.now();
        const r = await fetch('indice.json', { cache: 'no-store' });
        const texto = await r.text();
        const d = JSON.parse(texto);
        for (const e of d.entradas) { const f = (s) => ' ' + String(s ?? '').normalize('NFD').replace(/[\\u0300-\\u036f]/g, '').toLowerCase().replace(/[^a-z0-9]+/g, ' ') + ' '; e._t = f(e.t); e._h = f(e.h); e._c = f(e.c); e._x = f(e.x); }
        veces.push(performance.now() - t);
        bytes = texto.length; n = d.entradas.length;
      }
      veces.sort((a, b) => a - b);
      fin({ bytes: new Blob([JSON.stringify(await (await fetch('indice.json')).json())]).size, n, mejor: veces[0], mediana: veces[5] });
    })();`);

  // Cada consulta tres veces (la mejor cuenta): tiempo hasta la lista cambiada en el documento y
  // hasta el fotograma siguiente, los dos sin los 60 ms de espera.
  const tiempos = await driver.executeAsyncScript(`const fin = arguments[arguments.length - 1];
    const consultas = arguments[0];
    const input = document.querySelector('form.grande input');
    const lista = document.querySelector('form.grande .resultados');
    input.focus();
    const r = [];
    const una = (q) => new Promise((ok) => {
      let t0, tDom;
      const obs = new MutationObserver(() => {
        obs.disconnect();
        tDom = performance.now();
        requestAnimationFrame(() => ok({ dom: tDom - t0 - 60, fotograma: performance.now() - t0 - 60 }));
      });
      obs.observe(lista, { childList: true });
      input.value = q;
      t0 = performance.now();
      input.dispatchEvent(new Event('input'));
    });
    (async () => {
      await new Promise((ok) => setTimeout(ok, 500));
      for (const q of consultas) {
        let mejor = null;
        for (let k = 0; k < 3; k++) {
          input.value = '';
          input.dispatchEvent(new Event('input'));
          await new Promise((ok) => setTimeout(ok, 150));
          const t = await una(q);
          if (!mejor || t.fotograma < mejor.fotograma) mejor = t;
        }
        r.push({ q, ...mejor, n: lista.querySelectorAll('[role=option]').length });
      }
      fin(r);
    })();`, CONSULTAS);

  console.log(`índice: ${carga.n} entradas, ${(carga.bytes / 1024).toFixed(1)} KiB; carga (petición + lectura + preparación): mejor ${carga.mejor.toFixed(1)} ms, mediana ${carga.mediana.toFixed(1)} ms`);
  const orden = (k) => tiempos.map((t) => t[k]).sort((a, b) => a - b);
  for (const t of tiempos) console.log(`  ${t.q.padEnd(22)} lista ${t.dom.toFixed(1).padStart(6)} ms  fotograma ${t.fotograma.toFixed(1).padStart(6)} ms  ${t.n} resultados`);
  const [d, f] = [orden("dom"), orden("fotograma")];
  console.log(`pulsación → lista (sin los 60 ms): mediana ${d[10].toFixed(1)} ms, peor ${d[19].toFixed(1)} ms; → fotograma pintado: mediana ${f[10].toFixed(1)} ms, peor ${f[19].toFixed(1)} ms`);
} finally {
  if (driver) await driver.quit().catch(() => {});
  controlador.kill();
}
