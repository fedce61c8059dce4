// Edición de texto en la ventana real: cambiar un párrafo en el sitio, deshacer, dar estilo a
// una palabra y agregar un cuadro de texto, mirando el documento con texto_pagina.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { By, Key } from "selenium-webdriver";
import { capturas, carpetaTemporal, pdfDe, flujo, sesionDePrueba, invocador, terminar,
  esperar, esperarA } from "./fixturas.mjs";

const tmp = carpetaTemporal("edicion");

// Una página de 400 × 300 puntos con dos párrafos en Helvetica.
function pdfTexto() {
  const dibujo = "BT /F1 14 Tf 40 240 Td (Hola mundo desde Brevian) Tj ET\nBT /F1 11 Tf 40 180 Td (Segunda linea de prueba) Tj ET";
  const objs = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
    flujo(dibujo),
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
  ];
  return pdfDe(objs);
}
const pdf = path.join(tmp, "texto.pdf");
fs.writeFileSync(pdf, pdfTexto());

let controlador;
let driver;
const invocar = invocador(() => driver);
const js = (codigo, ...args) => driver.executeScript(codigo, ...args);
async function captura(nombre) {
  await js("return new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(() => ok())))");
  fs.writeFileSync(path.join(capturas, nombre), Buffer.from(await driver.takeScreenshot(), "base64"));
}

before(async () => {
  ({ controlador, driver } = await sesionDePrueba([pdf]));
});

after(() => terminar(driver, controlador, tmp));

const noDisponible = (r) => !r.ok && /Aún no disponible|not found|desconocid/i.test(String(r.error));

test("editar un párrafo, deshacer, dar estilo a una palabra y agregar un cuadro de texto", { timeout: 150000 }, async (t) => {
  const abrir = await invocar("abrir_pdf", { ruta: pdf, contrasena: null });
  if (!abrir.ok) { t.skip(`abrir_pdf no disponible: ${abrir.error}`); return; }
  for (const [cmd, args] of [["parrafos", { id: abrir.valor.id, pagina: 0 }], ["parrafo_rico", { id: abrir.valor.id, pagina: 0, indice: 0 }],
    ["fuentes_edicion", { id: abrir.valor.id, pagina: 0 }]]) {
    const r = await invocar(cmd, args);
    if (noDisponible(r)) { t.skip(`${cmd} no disponible: ${r.error}`); return; }
  }
  await invocar("cerrar_documento", { id: abrir.valor.id });
  await esperarA(() => js("return document.querySelectorAll('.hoja').length === 1"), 20000, "la página en el visor");
  const idDoc = await esperarA(() => js(`const img = document.querySelector('.hoja img');
    const m = /[?&]doc=(\\d+)/.exec(img?.src ?? ''); return m ? Number(m[1]) : null`), 15000, "id del documento");
  const texto = async () => ((await invocar("texto_pagina", { id: idDoc, pagina: 0 })).valor?.chars ?? []).join("").replace(/\s+/g, " ");
  const info = async () => (await invocar("info_documento", { id: idDoc })).valor;
  const paginaDibujada = (rev) => esperarA(() => js(`const img = document.querySelector('.hoja img');
    return !!img && img.src.includes('rev=' + arguments[0]) && img.complete && img.naturalWidth > 0`, rev), 15000, "página dibujada rev " + rev);
  const rev0 = (await info()).revision;

  await js(`[...document.querySelectorAll('.panel-izq button, .lista button')].find((b) => b.textContent.trim() === 'Editar un PDF').click()`);
  await esperarA(() => js("return document.querySelectorAll('.parrafo').length >= 2"), 15000, "recuadros de párrafo");
  await captura("edicion-recuadros.png");

  // 1. Cambiar el primer párrafo en el sitio y aplicar.
  const abrirParrafo = async () => {
    await driver.findElement(By.css(".parrafo")).click();
    await esperarA(() => js("return !!document.querySelector('.editor-parrafo span[data-estilo]')"), 10000, "editor con estilos");
    return driver.findElement(By.css(".editor-parrafo"));
  };
  let editor = await abrirParrafo();
  await js(`const el = document.querySelector('.editor-parrafo'); el.focus();
    const r = document.createRange(); r.selectNodeContents(el); const s = getSelection(); s.removeAllRanges(); s.addRange(r);`);
  await editor.sendKeys("Hola mundo editado");
  await captura("edicion-editor-claro.png");
  await js("document.documentElement.setAttribute('data-theme', 'dark')");
  await captura("edicion-editor-oscuro.png");
  await js("document.documentElement.setAttribute('data-theme', 'light')");
  await driver.findElement(By.xpath("//div[contains(@class,'barra-editor')]/button[text()='Aplicar']")).click();
  let e = await esperarA(async () => { const v = await info(); return v?.revision !== rev0 ? v : null; }, 15000, "edición aplicada");
  assert.ok(e.deshacer, "la edición se puede deshacer");
  assert.match(await texto(), /Hola mundo editado/);
  await paginaDibujada(e.revision);
  assert.equal(await js("return !!document.querySelector('.editor-parrafo')"), false, "el editor se cierra");
  const aviso = await js("return [...document.querySelectorAll('.aviso, [class*=aviso]')].map((a) => a.textContent).join(' | ')");
  assert.match(aviso, /Texto cambiado/);
  await captura("edicion-aplicada.png");

  // 2. Deshacer con Ctrl+Z devuelve el texto original.
  await js("document.activeElement?.blur?.(); window.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', code: 'KeyZ', ctrlKey: true, bubbles: true, cancelable: true }))");
  await esperarA(async () => /Hola mundo desde Brevian/.test(await texto()), 15000, "deshacer");
  e = await info();
  assert.ok(e.rehacer, "se puede rehacer");
  await paginaDibujada(e.revision);
  await esperarA(() => js("return document.querySelectorAll('.parrafo').length >= 2"), 15000, "recuadros tras deshacer");

  // 3. «mundo» en negrita y rojo.
  editor = await abrirParrafo();
  await js(`const el = document.querySelector('.editor-parrafo');
    const w = document.createTreeWalker(el, NodeFilter.SHOW_TEXT); const t = w.nextNode();
    const i = t.nodeValue.indexOf('mundo'); el.focus();
    const r = document.createRange(); r.setStart(t, i); r.setEnd(t, i + 5); const s = getSelection(); s.removeAllRanges(); s.addRange(r);`);
  await esperarA(() => js("return !document.querySelector('.formato-texto button[title^=\"Negrita\"]').disabled"), 5000, "panel de formato activo");
  await driver.findElement(By.css('.formato-texto button[title^="Negrita"]')).click();
  await driver.findElement(By.css('.formato-texto button.muestra[style*="180, 35, 24"], .formato-texto button.muestra[style*="b42318"]')).click();
  await captura("edicion-estilo.png");
  const revAntes = (await info()).revision;
  await driver.findElement(By.xpath("//div[contains(@class,'barra-editor')]/button[text()='Aplicar']")).click();
  e = await esperarA(async () => { const v = await info(); return v?.revision !== revAntes ? v : null; }, 15000, "estilo aplicado");
  assert.equal(e.deshacer, "Formato de texto");
  const tramos = (await invocar("parrafo_rico", { id: idDoc, pagina: 0, indice: 0 })).valor;
  const mundo = tramos.find((x) => x.texto.includes("mundo"));
  assert.ok(mundo && mundo.estilo.negrita && mundo.estilo.color[0] > 150 && mundo.estilo.color[1] < 80, JSON.stringify(tramos));
  assert.ok(tramos.some((x) => !x.estilo.negrita && x.texto.includes("Hola")), JSON.stringify(tramos));
  assert.match(await texto(), /Hola mundo desde Brevian/);
  await paginaDibujada(e.revision);
  await captura("edicion-estilo-aplicado.png");

  // 4. Un cuadro de texto nuevo con un clic en la parte vacía de la página.
  await js(`[...document.querySelectorAll('.panel-izq button')].find((b) => b.textContent.trim() === 'Texto').click()`);
  const capa = await driver.findElement(By.css(".capa-edicion"));
  const r = await js("const r = document.querySelector('.capa-edicion').getBoundingClientRect(); return [r.width, r.height]");
  await driver.actions().move({ origin: capa, x: Math.round(-r[0] / 2 + r[0] * 0.1), y: Math.round(r[1] * 0.3) }).press().release().perform();
  const nuevo = await esperarA(() => js("return document.querySelector('.editor-texto')"), 10000, "cuadro nuevo");
  await nuevo.sendKeys("Caja nueva");
  await captura("edicion-nuevo.png");
  await driver.findElement(By.xpath("//div[contains(@class,'barra-editor')]/button[text()='Aplicar']")).click();
  await esperarA(async () => /Caja nueva/.test(await texto()), 15000, "texto agregado");
  e = await info();
  assert.equal(e.deshacer, "Agregar texto");
  await paginaDibujada(e.revision);
  await captura("edicion-nuevo-claro.png");
  await js("document.documentElement.setAttribute('data-theme', 'dark')");
  await captura("edicion-nuevo-oscuro.png");
});
