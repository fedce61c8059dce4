// Medidas de los comentarios desde fuera (WebKitWebDriver): del «Aceptar» de una nota nueva a
// su dibujo en la imagen de la página de un PDF de 2000 páginas; abrir el panel Comentarios
// con 1000 comentarios; escribir una búsqueda sobre ellos. Para comparar, lo mismo con una
// página y con 10 comentarios.
// Uso: xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- node bench/comentarios.mjs
// (con tests/escritorio/node_modules instalado: npm ci en tests/escritorio).
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { createRequire } from "node:module";

const raiz = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const requerir = createRequire(path.join(raiz, "tests/escritorio/package.json"));
const { Builder } = requerir("selenium-webdriver");
const { pdfDe, flujo, pdfPaginas, puertoLibre, esperarPuerto } = await import(path.join(raiz, "tests/escritorio/fixturas.mjs"));
const binario = process.env.BREVIAN_BINARIO ?? path.join(raiz, "build/src/plataforma/brevian");
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "brevian-bench-com-"));
const esperar = (ms) => new Promise((r) => setTimeout(r, ms));

// n comentarios de nota repartidos en páginas de diez.
function pdfComentado(n) {
  const paginas = Math.ceil(n / 10);
  const objs = ["<< /Type /Catalog /Pages 2 0 R >>", ""];
  const kids = [];
  let k = 0;
  for (let p = 0; p < paginas; p++) {
    const pag = objs.length + 1;
    const anots = [];
    for (let i = 0; i < 10 && k < n; i++, k++) anots.push(pag + 2 + i);
    objs.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents ${pag + 1} 0 R /Annots [${anots.map((a) => a + " 0 R").join(" ")}] >>`);
    kids.push(`${pag} 0 R`);
    objs.push(flujo("0 0 1 rg 20 20 40 40 re f"));
    anots.forEach((_, i) => objs.push(`<< /Type /Annot /Subtype /Text /Rect [20 ${260 - i * 24} 40 ${280 - i * 24}] /P ${pag} 0 R ` +
      `/Contents (Nota ${p * 10 + i} de la revision ${i % 3 ? "trimestral" : "anual"}) /T (Autor ${i % 4}) /C [1 0.8 0.3] /Name /Comment >>`));
  }
  objs[1] = `<< /Type /Pages /Kids [${kids.join(" ")}] /Count ${paginas} >>`;
  return pdfDe(objs);
}

const puerto = await puertoLibre();
const controlador = spawn("WebKitWebDriver", [`--port=${puerto}`], { stdio: "ignore" });
await esperarPuerto(puerto, 15000);

async function sesion(pdf, trabajo) {
  const driver = await new Builder().usingServer(`http://127.0.0.1:${puerto}`).withCapabilities({
    browserName: "brevian", "webkitgtk:browserOptions": { binary: binario, args: ["--automation", pdf] },
  }).build();
  await driver.manage().setTimeouts({ script: 60000 });
  try {
    const js = (c, ...a) => driver.executeScript(c, ...a);
    const hasta = async (f, ms = 60000) => {
      const fin = Date.now() + ms;
      while (Date.now() < fin) { if (await f()) return; await esperar(2); }
      throw new Error("tiempo agotado");
    };
    await hasta(() => js("const i = document.querySelector('.hoja img.img-pag'); return !!i && i.complete && i.naturalWidth > 0"));
    await esperar(800);
    return await trabajo({ driver, js, hasta });
  } finally {
    await driver.quit();
  }
}

// Del «Aceptar» de la nota a la imagen de la página con la nota dibujada (mejor de 5).
async function medirNota(pdf) {
  return sesion(pdf, async ({ driver, js, hasta }) => {
    const veces = [];
    for (let i = 0; i < 5; i++) {
      if (!(await js("return !!document.querySelector('.hoja.cruz')"))) await js("document.querySelector('.rapida button[title=\"Agregar nota\"]').click()");
      const p = await js(`const c = document.querySelector('.hoja[data-pagina="1"] .capa'); const r = c.getBoundingClientRect();
        const e = Number(c.closest('.hoja').dataset.esc); return { x: Math.round(r.left + (30 + 25 * arguments[0]) * e), y: Math.round(r.top + 150 * e) };`, i);
      await driver.actions().move(p).press().release().perform();
      await hasta(() => js("return !!document.querySelector('.dialogo textarea')"));
      await js(`const t = document.querySelector('.dialogo textarea'); Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(t, 'Medida');
        t.dispatchEvent(new Event('input', { bubbles: true }));`);
      const rev = await js("return /[?&]rev=(\\d+)/.exec(document.querySelector('.hoja[data-pagina=\"1\"] img.img-pag').src)[1]");
      const t0 = await js(`const b = [...document.querySelectorAll('.dialogo .botones button')].find((b) => b.textContent.trim() === 'Aceptar');
        const t = performance.now(); b.click(); return t;`);
      await hasta(() => js(`const i = document.querySelector('.hoja[data-pagina="1"] img.img-pag');
        return !!i && !i.src.includes('rev=' + arguments[0] + '&') && !i.src.endsWith('rev=' + arguments[0]) && i.complete && i.naturalWidth > 0`, rev));
      veces.push((await js("return performance.now()")) - t0);
      await esperar(300);
    }
    return Math.min(...veces);
  });
}

// Abrir el panel hasta ver todas las tarjetas, y escribir una búsqueda letra a letra hasta
// ver el resultado filtrado (mejor de 3 cada una).
async function medirPanel(pdf, n) {
  return sesion(pdf, async ({ js, hasta }) => {
    const abrir = [], buscar = [];
    for (let i = 0; i < 3; i++) {
      await js("document.querySelector('.riel button[title=\"Marcadores\"]').click()");
      await esperar(300);
      const t0 = await js("const t = performance.now(); document.querySelector('.riel button[title=\"Comentarios\"]').click(); return t;");
      await hasta(() => js("return document.querySelectorAll('.tarjeta-com').length === arguments[0]", n));
      abrir.push((await js("return performance.now()")) - t0);
      await js("document.querySelector('.cab-panel button[title=\"Buscar en los comentarios\"]').click()");
      await hasta(() => js("return !!document.querySelector('.buscar-com')"));
      const consulta = "nota 1";
      const esperados = await js("return [...document.querySelectorAll('.tarjeta-com')].filter((t) => t.textContent.toLowerCase().includes(arguments[0])).length", consulta);
      const t1 = await js(`const c = document.querySelector('.buscar-com'); const f = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
        const t = performance.now();
        for (let k = 1; k <= arguments[0].length; k++) { f.call(c, arguments[0].slice(0, k)); c.dispatchEvent(new Event('input', { bubbles: true })); }
        return t;`, consulta);
      await hasta(() => js("return document.querySelectorAll('.tarjeta-com').length === arguments[0]", esperados));
      buscar.push((await js("return performance.now()")) - t1);
      await js("document.querySelector('.cab-panel button[title=\"Buscar en los comentarios\"]').click()");
    }
    return [Math.min(...abrir), Math.min(...buscar)];
  });
}

try {
  const largo = path.join(tmp, "largo.pdf"), corto = path.join(tmp, "corto.pdf");
  fs.writeFileSync(largo, pdfPaginas(2000));
  fs.writeFileSync(corto, pdfPaginas(1));
  const mil = path.join(tmp, "mil.pdf"), diez = path.join(tmp, "diez.pdf");
  fs.writeFileSync(mil, pdfComentado(1000));
  fs.writeFileSync(diez, pdfComentado(10));
  const f = (v) => v.toFixed(0).padStart(6) + " ms";
  console.log(`nota hasta su dibujo, 2000 páginas   ${f(await medirNota(largo))}`);
  console.log(`nota hasta su dibujo, 1 página       ${f(await medirNota(corto))}`);
  const [a1000, b1000] = await medirPanel(mil, 1000);
  const [a10, b10] = await medirPanel(diez, 10);
  console.log(`abrir el panel, 1000 comentarios     ${f(a1000)}`);
  console.log(`abrir el panel, 10 comentarios       ${f(a10)}`);
  console.log(`buscar «nota 1», 1000 comentarios    ${f(b1000)}`);
  console.log(`buscar «nota 1», 10 comentarios      ${f(b10)}`);
} finally {
  controlador.kill();
  fs.rmSync(tmp, { recursive: true, force: true });
}
