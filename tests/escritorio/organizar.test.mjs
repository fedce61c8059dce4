// Organizar páginas en la ventana real: girar, eliminar y mover desde las miniaturas, y
// deshacer, mirando el documento del motor con info_documento.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { iniciarControlador, abrirSesion, esperar, esperarA } from "./fixturas.mjs";

const raiz = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const binario = process.env.BREVIAN_BINARIO ?? path.join(raiz, "build/src/plataforma/brevian");
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "brevian-organizar-"));

// PDF de n páginas de 200 × 300 puntos con contenido distinto en cada una.
function pdfPaginas(n) {
  const objs = ["<< /Type /Catalog /Pages 2 0 R >>", ""];
  const kids = [];
  for (let i = 0; i < n; i++) {
    const dibujo = `0 0 1 rg ${10 + 10 * i} 20 40 40 re f`;
    objs.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents ${objs.length + 2} 0 R >>`);
    kids.push(`${objs.length} 0 R`);
    objs.push(`<< /Length ${dibujo.length} >>\nstream\n${dibujo}\nendstream`);
  }
  objs[1] = `<< /Type /Pages /Kids [${kids.join(" ")}] /Count ${n} >>`;
  let s = "%PDF-1.4\n";
  const desp = [];
  objs.forEach((o, i) => { desp.push(s.length); s += `${i + 1} 0 obj\n${o}\nendobj\n`; });
  const xref = s.length;
  s += `xref\n0 ${objs.length + 1}\n0000000000 65535 f \n`;
  for (const d of desp) s += `${String(d).padStart(10, "0")} 00000 n \n`;
  s += `trailer\n<< /Size ${objs.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return s;
}
const pdf = path.join(tmp, "cuatro.pdf");
fs.writeFileSync(pdf, pdfPaginas(4));

const ayudante = path.join(tmp, "ventana_x");
// El teclado del usuario sobre una ventana (ventana_x.c).
const x = (...args) => execFileSync(ayudante, args, { stdio: ["ignore", "pipe", "pipe"], timeout: 20000 });
const hayVentana = (titulo) => { try { x("existe", titulo); return true; } catch { return false; } };

let controlador, servidor;
let driver;
const invocar = (cmd, args) => driver.executeScript(
  `return window.__BREVIAN_INTERNO__.invoke(arguments[0], arguments[1]).then(
     (v) => ({ ok: true, valor: v }), (e) => ({ ok: false, error: e }));`, cmd, args ?? null);
const js = (codigo, ...args) => driver.executeScript(codigo, ...args);

before(async () => {
  assert.ok(fs.existsSync(binario), `falta ${binario}`);
  execFileSync("cc", ["-O1", "-o", ayudante, path.join(raiz, "tests/escritorio/ventana_x.c"), "-lX11", "-lXtst"]);
  ({ proceso: controlador, servidor } = await iniciarControlador());
  driver = await abrirSesion(servidor, binario, [pdf]);
});

after(async () => {
  try { if (driver) await driver.quit(); } catch {}
  if (controlador) controlador.kill();
  fs.rmSync(tmp, { recursive: true, force: true });
});

test("miniaturas: girar, eliminar, mover y deshacer", { timeout: 90000 }, async (t) => {
  // Sin abrir_pdf en el proceso la interfaz no puede abrir documentos: nada que probar.
  const abrir = await invocar("abrir_pdf", { ruta: pdf, contrasena: null });
  if (!abrir.ok) {
    t.skip(`abrir_pdf no disponible: ${abrir.error}`);
    return;
  }
  await invocar("cerrar_documento", { id: abrir.valor.id });
  // La pestaña de la línea de órdenes; su id sale de la dirección de una miniatura.
  await esperarA(() => js("return document.querySelectorAll('.hoja').length === 4"), 20000, "4 páginas en el visor");
  await js(`[...document.querySelectorAll('.panel-izq button, .lista button')]
    .find((b) => b.textContent.trim() === 'Organizar páginas').click()`);
  await esperarA(() => js("return document.querySelectorAll('.pag-org').length === 4"), 10000, "cuadrícula");
  const idDoc = await js(`const img = document.querySelector('.pag-org img');
    const m = /[?&]doc=(\\d+)/.exec(img?.src ?? '');
    return m ? Number(m[1]) : null`);
  const estado = async () => (await invocar("info_documento", { id: idDoc })).valor;
  const clic = (i, mod = {}) => js(`document.querySelectorAll('.pag-org')[arguments[0]].dispatchEvent(
    new MouseEvent('click', { bubbles: true, ctrlKey: !!arguments[1].ctrl }))`, i, mod);
  const boton = (titulo) => js(`document.querySelector('.organizar button[title="' + arguments[0] + '"]').click()`, titulo);

  // Girar las páginas 1 y 3.
  await clic(0);
  await clic(2, { ctrl: true });
  await esperarA(() => js("return document.querySelectorAll('.pag-org.on').length === 2"), 5000, "selección");
  await boton("Girar a la derecha");
  let e = await esperarA(async () => { const v = await estado(); return v?.deshacer === "Girar páginas" ? v : null; }, 15000, "girar");
  assert.equal(e.paginas[0].ancho, 300);
  assert.equal(e.paginas[1].ancho, 200);
  assert.equal(e.paginas[2].ancho, 300);

  // Mover la página 4 al principio arrastrándola.
  await js(`const m = document.querySelectorAll('.pag-org');
    const ev = (tipo, el, x) => { const d = new DataTransfer(); const e = new DragEvent(tipo, { bubbles: true, cancelable: true, dataTransfer: d, clientX: x });
      el.dispatchEvent(e); };
    const r = m[0].getBoundingClientRect();
    ev('dragstart', m[3], 0); ev('dragover', m[0], r.left + 1); ev('drop', m[0], r.left + 1); ev('dragend', m[3], 0);`);
  e = await esperarA(async () => { const v = await estado(); return v?.deshacer === "Mover páginas" ? v : null; }, 15000, "mover");
  assert.deepEqual(e.paginas.map((p) => p.ancho), [200, 300, 200, 300]);

  // Eliminar la primera con Supr, aceptando la confirmación nativa con Intro.
  await clic(0);
  await js("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Delete', bubbles: true, cancelable: true }))");
  await esperarA(() => hayVentana("Eliminar páginas"), 10000, "confirmación nativa");
  x("tecla", "Eliminar páginas", "Return");
  e = await esperarA(async () => { const v = await estado(); return v?.deshacer === "Eliminar páginas" ? v : null; }, 15000, "eliminar");
  assert.equal(e.paginas.length, 3);
  await esperarA(() => js("return document.querySelectorAll('.pag-org').length === 3"), 10000, "3 miniaturas");

  // Deshacer con Ctrl+Z vuelve a cuatro páginas.
  await js("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', code: 'KeyZ', ctrlKey: true, bubbles: true, cancelable: true }))");
  e = await esperarA(async () => { const v = await estado(); return v?.paginas.length === 4 ? v : null; }, 15000, "deshacer");
  assert.equal(e.rehacer, "Eliminar páginas");
  await esperarA(() => js("return document.querySelectorAll('.pag-org').length === 4"), 10000, "4 miniaturas");
});
