// Medidas de formularios y enlaces desde fuera (WebKitWebDriver) con un formulario de 200
// campos de texto en una página: abrir la página con sus 200 controles, de salir de un campo
// a la imagen de la página con el valor nuevo, y de aceptar un enlace a su recuadro dibujado.
// Uso: xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- node bench/formularios_ventana.mjs
// (con tests/escritorio/node_modules instalado).
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { createRequire } from "node:module";

const raiz = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const requerir = createRequire(path.join(raiz, "tests/escritorio/package.json"));
const { Builder } = requerir("selenium-webdriver");
const { puertoLibre, esperarPuerto, pdfDe } = await import(path.join(raiz, "tests/escritorio/fixturas.mjs"));
const binario = process.env.BREVIAN_BINARIO ?? path.join(raiz, "build/src/plataforma/brevian");
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "brevian-bench-"));
const pdf = path.join(tmp, "formulario.pdf");
// 200 campos de texto (10 columnas × 20 filas) en una página carta.
const campos = Array.from({ length: 200 }, (_, k) => {
  const x = 20 + (k % 10) * 58, y = 740 - Math.floor(k / 10) * 36;
  return `<< /Type /Annot /Subtype /Widget /FT /Tx /T (c${k + 1}) /Rect [${x} ${y} ${x + 54} ${y + 18}] /P 3 0 R /F 4 /DA (/Helv 9 Tf 0 g) >>`;
});
const refs = campos.map((_, k) => `${6 + k} 0 R`).join(" ");
fs.writeFileSync(pdf, pdfDe([
  "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
  `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [${refs}] >>`,
  `<< /Fields [${refs}] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >>`,
  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>", ...campos,
]));
const esperar = (ms) => new Promise((r) => setTimeout(r, ms));
const mediana = (l) => [...l].sort((a, b) => a - b)[Math.floor(l.length / 2)];
const num = (v) => Number(v);

const puerto = await puertoLibre();
const controlador = spawn("WebKitWebDriver", [`--port=${puerto}`], { stdio: "ignore" });
await esperarPuerto(puerto, 15000);
let driver;
try {
  driver = await new Builder().usingServer(`http://127.0.0.1:${puerto}`).withCapabilities({
    browserName: "brevian", "webkitgtk:browserOptions": { binary: binario, args: ["--automation", pdf] },
  }).build();
  await driver.manage().setTimeouts({ script: 30000 });
  const js = (c, ...a) => driver.executeScript(c, ...a);
  // El reloj es el de la página; se consulta desde fuera cada pocos milisegundos.
  const medir = async (preparar, hecho) => {
    await js(`window.__t0 = performance.now(); ${preparar};`);
    const fin = Date.now() + 20000;
    while (Date.now() < fin) {
      const t = await js(`if ((() => { ${hecho} })()) return performance.now() - window.__t0; return null;`);
      if (t !== null) return t;
      await esperar(2);
    }
    throw new Error("tiempo agotado: " + await js("return [...document.querySelectorAll('.aviso')].map((a) => a.textContent).join('|') + ' ' + document.querySelectorAll('.control-campo').length + ' ' + document.querySelector('.hoja img.img-pag')?.src + ' ' + window.__rev"));
  };
  const herramienta = (t) => `[...document.querySelectorAll('.panel-izq button')].find((b) => b.textContent.trim() === ${JSON.stringify(t)})?.click()`;
  const cerrarHerramienta = `document.querySelector('.panel-izq .cab-panel button[title="Todas las herramientas"]')?.click()`;
  while (!(await js("return !!document.querySelector('.hoja img.img-pag')?.complete"))) await esperar(50);

  const abrir = [];
  for (let i = 0; i < 5; i++) {
    abrir.push(await medir(herramienta("Rellenar y firmar"), "return document.querySelectorAll('.control-campo').length === 200"));
    await js(cerrarHerramienta);
    await esperar(500);
  }
  await js(herramienta("Rellenar y firmar"));
  await medir("", "return document.querySelectorAll('.control-campo').length === 200");
  await esperar(1000);
  const salir = [];
  for (let i = 0; i < 10; i++) {
    await js(`window.__rev = document.querySelector('.hoja img.img-pag').src;`);
    salir.push(num(await medir(`const c = document.querySelectorAll('.control-campo')[${i * 7}]; c.focus(); c.value = 'valor ${i}';
      c.dispatchEvent(new Event('input', { bubbles: true })); c.dispatchEvent(new FocusEvent('blur'));`,
    "const i = document.querySelector('.hoja img.img-pag'); return !!i && i.src !== window.__rev && i.complete && i.naturalWidth > 0")));
    await esperar(200);
  }

  await js(cerrarHerramienta);
  await esperar(300);
  await js(herramienta("Editar un PDF"));
  await esperar(1000);
  const enlace = [];
  for (let i = 0; i < 10; i++) {
    const agregar = `const b = [...document.querySelectorAll('.panel-izq button')].find((b) => b.textContent.trim() === 'Agregar enlace'); b?.click(); return !!b`;
    if (!(await js(agregar))) {
      await js(`[...document.querySelectorAll('.panel-izq button')].find((b) => b.textContent.trim().startsWith('Enlace'))?.click()`);
      await esperar(300);
      await js(agregar);
    }
    await esperar(200);
    // El arrastre se simula con eventos del ratón sobre la capa de colocación.
    await js(`const c = document.querySelector('.colocar-enlace'); const r = c.getBoundingClientRect();
      const ev = (t, x, y) => (t === 'mousedown' ? c : window).dispatchEvent(new MouseEvent(t, { bubbles: true, button: 0, clientX: r.left + x, clientY: r.top + y }));
      ev('mousedown', 20, 20 + ${i * 30}); ev('mousemove', 120, 40 + ${i * 30}); ev('mouseup', 120, 40 + ${i * 30});`);
    await esperar(200);
    const antes = await js("return document.querySelectorAll('.caja-enlace').length");
    enlace.push(num(await medir(`const d = document.querySelector('.dialogo input[type=text]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(d, 'https://ejemplo.es/${i}'); d.dispatchEvent(new Event('input', { bubbles: true }));
      setTimeout(() => [...document.querySelectorAll('.dialogo .botones button')].find((b) => b.textContent === 'Aceptar').click(), 0);`,
    `return document.querySelectorAll('.caja-enlace').length > ${antes}`)));
    await esperar(200);
  }
  const ms = (l) => `mediana ${mediana(l).toFixed(0)} ms (mín ${Math.min(...l).toFixed(0)}, máx ${Math.max(...l).toFixed(0)})`;
  console.log(`página con 200 campos, hasta los 200 controles: ${ms(abrir)}`);
  console.log(`salir de un campo hasta la página dibujada con el valor: ${ms(salir)}`);
  console.log(`aceptar un enlace hasta su recuadro: ${ms(enlace)}`);
} finally {
  try { if (driver) await driver.quit(); } catch {}
  controlador.kill();
  fs.rmSync(tmp, { recursive: true, force: true });
}
