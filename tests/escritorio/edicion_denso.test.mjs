// Editor de párrafos en una página llena de texto: la barra «Cancelar / Aplicar» y los tiradores
// no tapan texto de la página cuando hay sitio libre (encima del primer párrafo, al lado de una
// columna estrecha).

import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { capturas, carpetaTemporal, pdfDe, flujo, sesionDePrueba, terminar, esperarA } from "./fixturas.mjs";

const tmp = carpetaTemporal("edicion-denso");

// Una columna de 8 párrafos de tres líneas, 18 puntos entre párrafos, a la izquierda de una
// página A4: a la derecha de la columna queda sitio.
function pdfDenso() {
  const lineas = [];
  let y = 770;
  for (let p = 0; p < 8; p++) {
    for (let l = 0; l < 3; l++) {
      lineas.push(`BT /F1 11 Tf 72 ${y} Td (Parrafo ${p + 1} linea ${l + 1} con texto de relleno hasta el borde) Tj ET`);
      y -= 13.5;
    }
    y -= 18;
  }
  return pdfDe([
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
    flujo(lineas.join("\n")),
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  ]);
}
const pdf = path.join(tmp, "denso.pdf");
fs.writeFileSync(pdf, pdfDenso());

let controlador, driver;
const js = (codigo, ...args) => driver.executeScript(codigo, ...args);

before(async () => {
  ({ controlador, driver } = await sesionDePrueba([pdf]));
});

after(() => terminar(driver, controlador, tmp));

// Pendiente: con el WebKitGTK actual de Debian 12 el editor parte en cuatro renglones un
// párrafo que la página da en tres (también con versiones anteriores del programa).
test("página densa: la barra del editor y los tiradores no tapan texto", {
  timeout: 60000, todo: "el editor parte el párrafo en un renglón más que la página" }, async () => {
  await esperarA(() => js("return !!document.querySelector('.hoja img.img-pag')"), 20000, "la página en el visor");
  await js(`[...document.querySelectorAll('.panel-izq button, .lista button')].find((b) => b.textContent.trim() === 'Editar un PDF').click()`);
  await esperarA(() => js("return document.querySelectorAll('.parrafo').length === 8"), 15000, "ocho recuadros de párrafo");

  // Cajas en pantalla del editor, su barra, sus tiradores, los demás párrafos y la página.
  const medir = () => js(`const caja = (el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
    return { barra: caja(document.querySelector('.barra-editor')), texto: caja(document.querySelector('.editor-parrafo')),
      tiradores: [...document.querySelectorAll('.marco-editor .tirador, .marco-editor .esquina')].map(caja),
      parrafos: [...document.querySelectorAll('.parrafo')].map(caja), pagina: caja(document.querySelector('.papel')) };`);
  const cruzan = (a, b) => a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
  const dentro = (a, b) => b[0] >= a[0] - 0.5 && b[1] >= a[1] - 0.5 && b[2] <= a[2] + 0.5 && b[3] <= a[3] + 0.5;

  // [párrafo, dónde queda la barra respecto del texto que se edita]
  for (const [i, lugar] of [[0, "encima"], [3, "a la derecha"]]) {
    await js("document.querySelectorAll('.parrafo')[arguments[0]].dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }))", i);
    await esperarA(() => js("return !!document.querySelector('.editor-parrafo span[data-estilo]') && !!document.querySelector('.barra-editor')"),
      10000, `editor del párrafo ${i + 1}`);
    // La barra se coloca tras medirse: se espera a que no se mueva.
    let m = await medir(), antes;
    do { antes = m; await new Promise((r) => setTimeout(r, 150)); m = await medir(); } while (JSON.stringify(m.barra) !== JSON.stringify(antes.barra));
    assert.equal(m.parrafos.length, 7, "el párrafo editado no tiene recuadro");
    for (const p of m.parrafos) assert.ok(!cruzan(m.barra, p), `párrafo ${i + 1}: la barra ${m.barra} tapa el párrafo ${p}`);
    assert.ok(dentro(m.pagina, m.barra), `párrafo ${i + 1}: la barra ${m.barra} sale de la página ${m.pagina}`);
    if (lugar === "encima") assert.ok(m.barra[3] <= m.texto[1], `párrafo ${i + 1}: barra ${m.barra}, texto ${m.texto}`);
    else assert.ok(m.barra[0] >= m.texto[2], `párrafo ${i + 1}: barra ${m.barra}, texto ${m.texto}`);
    assert.ok(m.tiradores.length >= 4);
    for (const t of m.tiradores) assert.ok(!cruzan(t, m.texto), `párrafo ${i + 1}: un tirador ${t} tapa el texto ${m.texto}`);
    if (i === 3) {
      for (const tema of ["light", "dark"]) {
        await js("document.documentElement.setAttribute('data-theme', arguments[0])", tema);
        await js("return new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(() => ok())))");
        fs.writeFileSync(path.join(capturas, `editor-denso-${tema === "light" ? "claro" : "oscuro"}.png`), Buffer.from(await driver.takeScreenshot(), "base64"));
      }
      await js("document.documentElement.setAttribute('data-theme', 'light')");
    }
    // El editor parte el párrafo como la página: tres líneas.
    assert.match(await js("return document.querySelector('.barra-editor span').textContent"), /^3 líneas · /, `párrafo ${i + 1}`);
    await js(`[...document.querySelectorAll('.barra-editor button')].find((b) => b.textContent === 'Cancelar').click()`);
    await esperarA(() => js("return !document.querySelector('.editor-parrafo') && document.querySelectorAll('.parrafo').length === 8"), 5000, "editor cerrado");
  }
});

// El último párrafo con su final justo en el borde de abajo de la vista: la barra queda junto a
// él y a la vista (antes se ponía debajo, fuera de la vista); el editor escribe con la cara de
// la fuente del párrafo.
test("párrafo al borde de la vista: la barra del editor junto a él y a la vista, con la letra de la página", { timeout: 60000 }, async () => {
  await esperarA(() => js("return !!document.querySelector('.hoja img.img-pag')"), 20000, "la página en el visor");
  if (!(await js("return document.querySelectorAll('.parrafo').length === 8"))) {
    await js(`[...document.querySelectorAll('.panel-izq button, .lista button')].find((b) => b.textContent.trim() === 'Editar un PDF').click()`);
    await esperarA(() => js("return document.querySelectorAll('.parrafo').length === 8"), 15000, "ocho recuadros de párrafo");
  }
  // Al 200 % la página es mucho más alta que la vista; el octavo párrafo, abajo del todo.
  const tecla = (k) => js("window.dispatchEvent(new KeyboardEvent('keydown', { key: arguments[0], ctrlKey: true, bubbles: true, cancelable: true }))", k);
  await tecla("1");
  for (let i = 0; i < 3; i++) { await tecla("="); await new Promise((r) => setTimeout(r, 100)); }
  await esperarA(() => js("return document.querySelector('.zoompct')?.textContent.replace(/\\s/g, '') === '200%'"), 5000, "200 %");
  await new Promise((r) => setTimeout(r, 300));
  await js(`const a = document.querySelector('.visor-area'), p = document.querySelectorAll('.parrafo')[7];
    a.scrollTop += p.getBoundingClientRect().bottom - a.getBoundingClientRect().bottom + 4;`);
  await new Promise((r) => setTimeout(r, 300));
  await js("document.querySelectorAll('.parrafo')[7].dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0 }))");
  await esperarA(() => js("return !!document.querySelector('.editor-parrafo span[data-estilo]') && !!document.querySelector('.barra-editor')"),
    10000, "editor del párrafo 8");
  const medir = () => js(`const caja = (el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
    return { barra: caja(document.querySelector('.barra-editor')), texto: caja(document.querySelector('.editor-parrafo')),
      vista: caja(document.querySelector('.visor-area')) };`);
  let m = await medir(), antes;
  do { antes = m; await new Promise((r) => setTimeout(r, 150)); m = await medir(); } while (JSON.stringify(m.barra) !== JSON.stringify(antes.barra));
  const dentro = (a, b) => b[0] >= a[0] - 0.5 && b[1] >= a[1] - 0.5 && b[2] <= a[2] + 0.5 && b[3] <= a[3] + 0.5;
  assert.ok(dentro(m.vista, m.barra), `la barra ${m.barra} fuera de la vista ${m.vista}`);
  // Junto al texto: a no más de tres alturas de la barra de él, en vertical y en horizontal.
  const alto = m.barra[3] - m.barra[1];
  const dy = Math.max(0, m.barra[1] - m.texto[3], m.texto[1] - m.barra[3]), dx = Math.max(0, m.barra[0] - m.texto[2], m.texto[0] - m.barra[2]);
  assert.ok(dy <= 3 * alto && dx <= 3 * alto, `la barra ${m.barra} lejos del texto ${m.texto}`);
  // La cara con que se escribirá (Helvetica), no otra parecida.
  assert.match(await js("return getComputedStyle(document.querySelector('.editor-parrafo')).fontFamily"), /^"?Helvetica"?,/);
  fs.writeFileSync(path.join(capturas, "editor-borde-vista.png"), Buffer.from(await driver.takeScreenshot(), "base64"));
  await js(`[...document.querySelectorAll('.barra-editor button')].find((b) => b.textContent === 'Cancelar').click()`);
});
