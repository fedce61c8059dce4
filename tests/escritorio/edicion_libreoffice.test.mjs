// Edición de texto en la ventana real sobre un PDF hecho por LibreOffice (fuente incrustada en
// subconjunto): cambiar un párrafo, deshacer, negrita y rojo en una palabra, tamaño desde el
// panel, aviso de fuente sustituida y un cuadro de texto con una fuente del catálogo. Cada paso
// mira el archivo guardado con pdftotext, pdffonts y pdftoppm, y deja capturas en los dos temas.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { By, Key } from "selenium-webdriver";
import { binario, capturas, carpetaTemporal, iniciarControlador, abrirSesion, invocador, terminar, esperarA, pdfLibreOffice } from "./fixturas.mjs";

const tmp = carpetaTemporal("edicion-lo");

const FODT = `<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
  xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
  office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:font-face-decls><style:font-face style:name="Liberation Sans" svg:font-family="'Liberation Sans'"/></office:font-face-decls>
 <office:styles>
  <style:default-style style:family="paragraph"><style:text-properties fo:language="es" fo:country="ES"/></style:default-style>
  <style:style style:name="Standard" style:family="paragraph">
   <style:paragraph-properties fo:margin-bottom="0.8cm"/>
   <style:text-properties style:font-name="Liberation Sans" fo:font-size="14pt"/>
  </style:style>
 </office:styles>
 <office:automatic-styles>
  <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="15cm" fo:page-height="10cm"
    fo:margin-top="1.5cm" fo:margin-bottom="1.5cm" fo:margin-left="1.5cm" fo:margin-right="1.5cm"/></style:page-layout>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>
 <office:body><office:text>
  <text:p text:style-name="Standard">Informe trimestral de ventas</text:p>
  <text:p text:style-name="Standard">El equipo revisa las cifras cada lunes.</text:p>
 </office:text></office:body>
</office:document>
`;

// Párrafos seguidos sin espacio entre ellos, como los escribe LibreOffice por omisión; el
// tercero con sangría de primera línea.
const FODT_SEGUIDOS = FODT.replace('fo:margin-bottom="0.8cm"', 'fo:margin-bottom="0cm"')
  .replace('fo:font-size="14pt"', 'fo:font-size="11pt"')
  .replace(/<text:p text:style-name="Standard">Informe[\s\S]*<\/office:text>/, `<text:p text:style-name="Standard">La junta directiva se reunió el martes para revisar el presupuesto y las fechas de otoño.</text:p>
  <text:p text:style-name="Standard">Este párrafo recoge las decisiones de la sesión, con los votos y las tareas pendientes.</text:p>
  <text:p text:style-name="Sangrado">Otro párrafo, sangrado, que cierra el acta con la fecha de la próxima convocatoria.</text:p>
 </office:text>`)
  .replace("</office:styles>", `<style:style style:name="Sangrado" style:family="paragraph" style:parent-style-name="Standard">
   <style:paragraph-properties fo:text-indent="0.6cm"/></style:style>
 </office:styles>`);

function hacerPdf() {
  const fodt = path.join(tmp, "informe.fodt");
  fs.writeFileSync(fodt, FODT);
  const casa = path.join(tmp, "casa");
  fs.mkdirSync(casa);
  execFileSync("soffice", ["--headless", `-env:UserInstallation=file://${path.join(tmp, "perfil-lo")}`,
    "--convert-to", "pdf", "--outdir", tmp, fodt], { env: { ...process.env, HOME: casa }, stdio: "ignore", timeout: 120000 });
  return path.join(tmp, "informe.pdf");
}

function hacerPdfSeguidos() {
  const carpeta = path.join(tmp, "seguidos");
  fs.mkdirSync(carpeta);
  fs.writeFileSync(path.join(carpeta, "acta.fodt"), FODT_SEGUIDOS);
  return pdfLibreOffice(path.join(carpeta, "acta.fodt"));
}

let controlador, servidor;
let driver;
let pdf;
const invocar = invocador(() => driver);
const js = (codigo, ...args) => driver.executeScript(codigo, ...args);
const marco = () => js("return new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(() => ok())))");
async function capturar(nombre) {
  for (const tema of ["light", "dark"]) {
    await js("document.documentElement.setAttribute('data-theme', arguments[0])", tema);
    await marco();
    fs.writeFileSync(path.join(capturas, `lo-${nombre}-${tema === "light" ? "claro" : "oscuro"}.png`), Buffer.from(await driver.takeScreenshot(), "base64"));
  }
  await js("document.documentElement.setAttribute('data-theme', 'light')");
}

before(async () => {
  assert.ok(fs.existsSync(binario), `falta ${binario}`);
  fs.mkdirSync(capturas, { recursive: true });
  pdf = hacerPdf();
  ({ proceso: controlador, servidor } = await iniciarControlador());
  driver = await abrirSesion(servidor, binario, [pdf]);
});

after(() => terminar(driver, controlador, tmp));

test("párrafos de un PDF de LibreOffice: editar, deshacer, estilo, tamaño, sustitución y cuadro nuevo", { timeout: 180000 }, async () => {
  await esperarA(() => js("return document.querySelectorAll('.hoja img').length === 1"), 20000, "la página en el visor");
  const id = await esperarA(() => js(`const m = /[?&]doc=(\\d+)/.exec(document.querySelector('.hoja img')?.src ?? ''); return m ? Number(m[1]) : null`),
    15000, "id del documento");
  const info = async () => (await invocar("info_documento", { id })).valor;
  let n = 0;
  // Guarda una copia y devuelve su ruta; guardar no cambia los bytes del documento abierto.
  const guardar = async () => {
    const ruta = path.join(tmp, `copia-${++n}.pdf`);
    const r = await invocar("guardar", { id, ruta });
    assert.ok(r.ok, r.error);
    return ruta;
  };
  const texto = (ruta) => execFileSync("pdftotext", [ruta, "-"], { encoding: "utf8" }).replace(/\s+/g, " ");
  const recorte = (ruta, c, nombre) => {
    const base = path.join(tmp, nombre);
    execFileSync("pdftoppm", ["-r", "72", "-png", "-singlefile", "-x", String(Math.floor(c[0]) - 2), "-y", String(Math.floor(c[1]) - 2),
      "-W", String(Math.ceil(c[2] - c[0]) + 4), "-H", String(Math.ceil(c[3] - c[1]) + 4), ruta, base]);
    return fs.readFileSync(base + ".png");
  };
  const paginaDibujada = (rev) => esperarA(() => js(`const img = document.querySelector('.hoja img');
    return !!img && img.src.includes('rev=' + arguments[0]) && img.complete && img.naturalWidth > 0`, rev), 15000, "página dibujada rev " + rev);
  const nuevaRevision = async (antes, que) => {
    const v = await esperarA(async () => { const i = await info(); return i?.revision !== antes ? i : null; }, 20000, que);
    await paginaDibujada(v.revision);
    return v;
  };
  const ultimoAviso = () => js("return [...document.querySelectorAll('.aviso')].map((a) => a.textContent).at(-1) ?? ''");
  const parrafos = async () => (await invocar("parrafos", { id, pagina: 0 })).valor;

  const original = await guardar();
  const p0 = await parrafos();
  assert.equal(p0.length, 2, JSON.stringify(p0.map((p) => p.texto)));
  const [cajaTitulo, cajaFrase] = p0.map((p) => p.caja);

  await js(`[...document.querySelectorAll('.panel-izq button, .lista button')].find((b) => b.textContent.trim() === 'Editar un PDF').click()`);
  await esperarA(() => js("return document.querySelectorAll('.parrafo').length === 2"), 15000, "recuadros de párrafo");
  await capturar("1-recuadros");

  // Abre el párrafo i (orden de «parrafos») y espera a sus estilos.
  const abrir = async (i) => {
    await driver.findElements(By.css(".parrafo")).then((l) => l[i].click());
    await esperarA(() => js("return !!document.querySelector('.editor-parrafo span[data-estilo]')"), 10000, "editor con estilos");
    return driver.findElement(By.css(".editor-parrafo"));
  };
  const reescribir = async (editor, t) => {
    await js(`const el = document.querySelector('.editor-parrafo'); el.focus();
      const r = document.createRange(); r.selectNodeContents(el); getSelection().removeAllRanges(); getSelection().addRange(r);`);
    await editor.sendKeys(t);
  };

  // 1. Cambiar el título con letras que tiene el subconjunto y confirmar con Ctrl+Intro.
  let rev = (await info()).revision;
  let editor = await abrir(0);
  await reescribir(editor, "Informe semestral de ventas");
  await capturar("2-editor");
  await editor.sendKeys(Key.chord(Key.CONTROL, Key.ENTER));
  let e = await nuevaRevision(rev, "párrafo cambiado");
  assert.equal(e.deshacer, "Editar texto");
  assert.equal(await ultimoAviso(), "Texto cambiado con la fuente original (1 → 1 líneas).");
  await capturar("3-aplicado");
  const editado = await guardar();
  assert.match(texto(editado), /Informe semestral de ventas El equipo revisa las cifras cada lunes\./);
  assert.notDeepEqual(recorte(editado, cajaTitulo, "t1"), recorte(original, cajaTitulo, "t0"), "la página muestra el título nuevo");
  assert.deepEqual(recorte(editado, cajaFrase, "f1"), recorte(original, cajaFrase, "f0"), "la otra frase queda igual");

  // 2. Ctrl+Z devuelve el documento byte a byte.
  await js("document.activeElement?.blur?.()");
  await driver.actions().keyDown(Key.CONTROL).sendKeys("z").keyUp(Key.CONTROL).perform();
  e = await nuevaRevision(e.revision, "deshacer");
  assert.ok(e.rehacer);
  assert.ok(fs.readFileSync(await guardar()).equals(fs.readFileSync(original)), "deshacer restaura los bytes");
  await esperarA(() => js("return document.querySelectorAll('.parrafo').length === 2"), 15000, "recuadros tras deshacer");

  // 3. «trimestral» en negrita y rojo desde el panel.
  editor = await abrir(0);
  await js(`const el = document.querySelector('.editor-parrafo');
    const t = document.createTreeWalker(el, NodeFilter.SHOW_TEXT).nextNode(); const i = t.nodeValue.indexOf('trimestral'); el.focus();
    const r = document.createRange(); r.setStart(t, i); r.setEnd(t, i + 10); getSelection().removeAllRanges(); getSelection().addRange(r);`);
  await esperarA(() => js("return !document.querySelector('.formato-texto button[title^=\"Negrita\"]').disabled"), 5000, "panel activo");
  await driver.findElement(By.css('.formato-texto button[title^="Negrita"]')).click();
  await driver.findElement(By.css('.formato-texto button.muestra[style*="180, 35, 24"], .formato-texto button.muestra[style*="b42318"]')).click();
  await capturar("4-estilo");
  rev = e.revision;
  await driver.findElement(By.xpath("//div[contains(@class,'barra-editor')]/button[text()='Aplicar']")).click();
  e = await nuevaRevision(rev, "estilo aplicado");
  assert.equal(e.deshacer, "Formato de texto");
  let tramos = (await invocar("parrafo_rico", { id, pagina: 0, indice: 0 })).valor;
  const rojo = tramos.find((t) => t.texto.includes("trimestral"));
  assert.ok(rojo && rojo.texto.trim() === "trimestral" && rojo.estilo.negrita && rojo.estilo.color[0] > 150 && rojo.estilo.color[1] < 80, JSON.stringify(tramos));
  assert.ok(tramos.every((t) => t === rojo || (!t.estilo.negrita && t.estilo.color[0] < 80)), JSON.stringify(tramos));
  assert.match(texto(await guardar()), /Informe trimestral de ventas El equipo revisa las cifras cada lunes\./);
  await capturar("5-estilo-aplicado");

  // 4. Tamaño desde el campo del panel, con coma, y Ctrl+Intro en el mismo campo.
  await abrir(1);
  const tam = await driver.findElement(By.css('.formato-texto input[title="Tamaño"]'));
  await esperarA(async () => !(await tam.getAttribute("disabled")), 5000, "campo de tamaño activo");
  // La fuente del párrafo sale una vez, elegida en «Fuentes del documento».
  const lista = await js(`const s = document.querySelector('.formato-texto select');
    return { valor: s.value, textos: [...s.options].map((o) => o.textContent) }`);
  assert.ok(lista.valor.startsWith("m:") && lista.textos.filter((t) => t === "LiberationSans").length === 1, JSON.stringify(lista));
  await tam.click();
  await js("arguments[0].select()", tam);
  await tam.sendKeys("16,5", Key.chord(Key.CONTROL, Key.ENTER));
  e = await nuevaRevision(e.revision, "tamaño aplicado");
  tramos = (await invocar("parrafo_rico", { id, pagina: 0, indice: 1 })).valor;
  assert.ok(tramos.length && tramos.every((t) => Math.abs(t.estilo.tam - 16.5) < 0.05), JSON.stringify(tramos));
  await esperarA(() => js("return document.querySelectorAll('.parrafo').length === 2"), 15000, "recuadros tras el tamaño");
  // Esc en el mismo campo termina la edición sin orden.
  await abrir(1);
  const tam2 = await driver.findElement(By.css('.formato-texto input[title="Tamaño"]'));
  await esperarA(async () => !(await tam2.getAttribute("disabled")), 5000, "campo de tamaño activo");
  await tam2.click();
  await tam2.sendKeys("30", Key.ESCAPE);
  await esperarA(() => js("return !document.querySelector('.editor-parrafo')"), 5000, "Esc cierra el editor");
  assert.equal((await info()).revision, e.revision);

  // 5. Una letra que el subconjunto no tiene: aviso de fuente sustituida.
  editor = await abrir(1);
  await reescribir(editor, "El equipo revisa las cifras cada jueves.");
  rev = e.revision;
  await driver.findElement(By.xpath("//div[contains(@class,'barra-editor')]/button[text()='Aplicar']")).click();
  e = await nuevaRevision(rev, "párrafo con sustitución");
  const aviso = await ultimoAviso();
  // Nombres de familia: sin la etiqueta del subconjunto ni el archivo de la sustituta.
  const nombres = /^Texto cambiado\. La fuente «([^»]+)» no servía \(la fuente incrustada \(subconjunto\) no contiene: j\); se ha usado ([^.]+)\./.exec(aviso);
  assert.ok(nombres, aviso);
  assert.match(nombres[1], /^Liberation ?Sans$/, aviso);
  assert.ok(!/[A-Z]{6}\+|\[|\.(ttf|otf|pfb)/i.test(nombres[2]) && nombres[2].trim().length > 2, aviso);
  await capturar("6-sustitucion");
  assert.match(texto(await guardar()), /Informe trimestral de ventas El equipo revisa las cifras cada jueves\./);

  // 6. Cuadro de texto nuevo con una fuente del catálogo.
  const libres = (await invocar("fuentes_edicion", { id, pagina: 0 })).valor.libres;
  const familia = libres.find((f) => /serif/i.test(f) && !/sans/i.test(f)) ?? libres[0];
  await js(`const s = document.querySelector('.formato-texto select'); s.value = 'l:' + arguments[0];
    s.dispatchEvent(new Event('change', { bubbles: true }))`, familia);
  await esperarA(() => js("return document.querySelector('.formato-texto select').value === 'l:' + arguments[0]", familia), 5000, "familia elegida");
  await js(`[...document.querySelectorAll('.panel-izq button')].find((b) => b.textContent.trim() === 'Texto').click()`);
  const capa = await driver.findElement(By.css(".capa-edicion"));
  const r = await js("const r = document.querySelector('.capa-edicion').getBoundingClientRect(); return [r.width, r.height]");
  // Arrastre de 180 píxeles: el cuadro toma ese ancho en puntos.
  const x0 = Math.round(-r[0] * 0.35), y0 = Math.round(r[1] * 0.3);
  await driver.actions().move({ origin: capa, x: x0, y: y0 }).press().move({ origin: capa, x: x0 + 180, y: y0 + 10 }).release().perform();
  const nuevo = await esperarA(() => js("return document.querySelector('.editor-texto')"), 10000, "cuadro nuevo");
  const barra = await js("return document.querySelector('.marco-editor.nuevo .barra-editor span').textContent");
  const anchoPt = 180 / (r[0] / (await info()).paginas[0].ancho);
  const m = /^(\d+) pt · (.+) 12 pt$/.exec(barra);
  assert.ok(m && Math.abs(Number(m[1]) - anchoPt) <= 1.5 && m[2] === familia, `${barra} (≈ ${anchoPt.toFixed(1)} pt)`);
  await nuevo.sendKeys("Nota al margen");
  await capturar("7-nuevo");
  rev = e.revision;
  await driver.findElement(By.xpath("//div[contains(@class,'barra-editor')]/button[text()='Aplicar']")).click();
  e = await nuevaRevision(rev, "texto agregado");
  assert.equal(e.deshacer, "Agregar texto");
  const agregado = await ultimoAviso();
  assert.ok(agregado.startsWith(`Texto agregado (1 línea, ${familia}`) && agregado.endsWith(").") && !agregado.includes("no se encontró"), agregado);
  await capturar("8-nuevo-aplicado");
  const final = await guardar();
  assert.match(texto(final), /Nota al margen/);
  const fuentes = execFileSync("pdffonts", [final], { encoding: "utf8" });
  assert.ok(fuentes.includes(familia.replace(/\s+/g, "")), fuentes);
});

// Párrafos seguidos sin espacio: la ventana muestra uno por párrafo y editar el del medio no
// lo une a los de al lado.
test("párrafos seguidos de LibreOffice: cada uno aparte, antes y después de editar uno", { timeout: 120000 }, async () => {
  const seguidos = hacerPdfSeguidos();
  await driver.quit();
  driver = await abrirSesion(servidor, binario, [seguidos]);
  await esperarA(() => js("return document.querySelectorAll('.hoja img').length === 1"), 20000, "la página en el visor");
  const id = await esperarA(() => js(`const m = /[?&]doc=(\\d+)/.exec(document.querySelector('.hoja img')?.src ?? ''); return m ? Number(m[1]) : null`),
    15000, "id del documento");
  const textos = async () => (await invocar("parrafos", { id, pagina: 0 })).valor.map((p) => p.texto);
  const antes = await textos();
  assert.deepEqual(antes, [
    "La junta directiva se reunió el martes para revisar el presupuesto y las fechas de otoño.",
    "Este párrafo recoge las decisiones de la sesión, con los votos y las tareas pendientes.",
    "Otro párrafo, sangrado, que cierra el acta con la fecha de la próxima convocatoria.",
  ]);
  await js(`[...document.querySelectorAll('.panel-izq button, .lista button')].find((b) => b.textContent.trim() === 'Editar un PDF').click()`);
  await esperarA(() => js("return document.querySelectorAll('.parrafo').length === 3"), 15000, "un recuadro por párrafo");
  await capturar("seguidos-1-recuadros");

  const rev = (await invocar("info_documento", { id })).valor.revision;
  await driver.findElements(By.css(".parrafo")).then((l) => l[1].click());
  await esperarA(() => js("return !!document.querySelector('.editor-parrafo span[data-estilo]')"), 10000, "editor con estilos");
  const nuevo = antes[1].replace("las tareas pendientes", "las tareas que quedan");
  await js(`const el = document.querySelector('.editor-parrafo'); el.focus();
    const r = document.createRange(); r.selectNodeContents(el); getSelection().removeAllRanges(); getSelection().addRange(r);`);
  await driver.findElement(By.css(".editor-parrafo")).sendKeys(nuevo, Key.chord(Key.CONTROL, Key.ENTER));
  await esperarA(async () => (await invocar("info_documento", { id })).valor.revision !== rev, 20000, "párrafo cambiado");
  await esperarA(() => js("return document.querySelectorAll('.parrafo').length === 3"), 15000, "recuadros tras editar");
  assert.deepEqual(await textos(), [antes[0], nuevo, antes[2]]);
  await capturar("seguidos-2-editado");
});
