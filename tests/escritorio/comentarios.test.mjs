// Comentarios en la ventana real: cada modo de la barra de Comentar crea su anotación con el
// gesto sobre la página (clic, arrastre, trazo, selección de texto), la goma parte un trazo y
// los comentarios se mueven arrastrándolos; lo creado se lee con `anotaciones` y con qpdf.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { capturador, carpetaTemporal, pdfTexto, sesionDePrueba, invocador, terminar, esperar, esperarA } from "./fixturas.mjs";

const tmp = carpetaTemporal("comentarios");
const pdf = path.join(tmp, "texto.pdf");
fs.writeFileSync(pdf, pdfTexto());

let controlador, driver;
const invocar = invocador(() => driver);
const js = (codigo, ...args) => driver.executeScript(codigo, ...args);
const { captura, enAmbosTemas } = capturador(() => driver);

before(async () => {
  ({ controlador, driver } = await sesionDePrueba([pdf]));
});
after(() => terminar(driver, controlador, tmp));

const avisos = () => js("return [...document.querySelectorAll('.aviso')].map((a) => a.textContent.trim())");
const pulsar = (selector, titulo) => js(`const b = [...document.querySelectorAll(arguments[0])]
  .find((b) => b.title === arguments[1] || b.textContent.trim() === arguments[1]);
  if (!b) return false; b.click(); return true;`, selector, titulo);
const modo = (titulo) => pulsar(".barra-comentar button", titulo);

// Punto de la página (puntos, arriba a la izquierda) en la ventana.
// Si no se ve, desplaza antes la vista para que quede en medio.
const enPantalla = (p, x, y, desplazar = true) => js(`const c = document.querySelector('.hoja[data-pagina="' + arguments[0] + '"] .capa');
  const h = c.closest('.hoja'); const e = Number(h.dataset.esc); const area = document.querySelector('.visor-area');
  const v = area.getBoundingClientRect();
  let r = c.getBoundingClientRect();
  const yy = r.top + arguments[2] * e;
  if (arguments[3] && (yy < v.top + 100 || yy > v.bottom - 200)) { area.scrollTop += yy - (v.top + v.bottom) / 2; r = c.getBoundingClientRect(); }
  return { x: Math.round(r.left + arguments[1] * e), y: Math.round(r.top + arguments[2] * e) };`, p, x, y, desplazar);
async function arrastrar(p, puntos) {
  const ps = [];
  for (const [x, y] of puntos) ps.push(await enPantalla(p, x, y, !ps.length));
  let a = driver.actions().move(ps[0]).press();
  for (const q of ps.slice(1)) a = a.move({ ...q, duration: 120 });
  await a.release().perform();
}
const clic = async (p, x, y) => driver.actions().move(await enPantalla(p, x, y)).press().release().perform();

// Contesta la pregunta de texto abierta.
async function responder(texto, boton = "Aceptar") {
  try {
    await esperarA(() => js("return !!document.querySelector('.dialogo textarea')"), 5000, "pregunta de texto");
  } catch (e) {
    await captura("comentar-fallo.png");
    throw e;
  }
  await js(`const t = document.querySelector('.dialogo textarea');
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(t, arguments[0]);
    t.dispatchEvent(new Event('input', { bubbles: true }));
    [...document.querySelectorAll('.dialogo .botones button')].find((b) => b.textContent.trim() === arguments[1]).click();`, texto, boton);
}

const TEXTO_LARGO = "Comprobar esta cifra con acentos: revisión del trimestre y de la campaña";
const cerca = (a, b, tol = 1.2) => a.length === b.length && a.every((v, i) => Math.abs(v - b[i]) <= tol);

test("los modos de Comentar crean sus anotaciones, la goma parte un trazo y los comentarios se mueven", { timeout: 240000 }, async () => {
  await esperarA(() => js("return document.querySelectorAll('.hoja').length === 3"), 20000, "páginas en el visor");
  const id = await esperarA(() => js(`const img = document.querySelector('.hoja img');
    const m = /[?&]doc=(\\d+)/.exec(img?.src ?? ''); return m ? Number(m[1]) : null`), 15000, "id del documento");
  const lista = async () => (await invocar("anotaciones", { id })).valor;
  let antes = [];
  // Espera a la anotación nueva de la lista y la devuelve.
  const nueva = async (que, n = 1) => {
    const l = await esperarA(async () => { const l = await lista(); return l.length >= antes.length + n ? l : null; }, 10000, que);
    const viejas = new Set(antes.map((a) => a.id));
    antes = l;
    await esperarA(() => js("return !document.querySelector('.ocupado-capa')"), 5000, "fin de la orden");
    return l.filter((a) => !viejas.has(a.id));
  };
  const sinCambio = async () => { await esperar(700); assert.equal((await lista()).length, antes.length); };

  // La herramienta Comentar muestra su barra sobre las páginas.
  if (!(await pulsar(".lista button", "Agregar comentarios"))) {
    await js("[...document.querySelectorAll('a.mas')].find((a) => a.textContent === 'Ver más')?.click()");
    assert.ok(await pulsar(".lista button", "Agregar comentarios"), "herramienta Comentar");
  }
  await esperarA(() => js("return !!document.querySelector('.barra-comentar')"), 5000, "barra de Comentar");
  await enAmbosTemas("comentar-barra");

  // Nota con un clic; vacía no se crea.
  assert.ok(await modo("Agregar nota"));
  assert.ok((await avisos()).includes("Haz clic donde quieras poner la nota."));
  await clic(1, 300, 300);
  await esperarA(() => js("return document.querySelector('.dialogo h2')?.textContent === 'Agregar nota'"), 5000, "diálogo de nota");
  await enAmbosTemas("comentar-nota");
  await responder("Primera nota");
  const [nota] = await nueva("nota");
  assert.equal(nota.tipo, "Nota");
  assert.equal(nota.contenido, "Primera nota");
  assert.ok(cerca(nota.caja, [300, 300, 320, 320]), JSON.stringify(nota.caja));
  assert.equal(await js("return document.querySelector('.barra-comentar button.on')"), null, "el modo termina tras crear");
  await modo("Agregar nota");
  await clic(1, 300, 360);
  await responder("   ");
  await sinCambio();

  // Rectángulo: 3 × 3 puntos es poco; 3 × 10 vale.
  await modo("Rectángulo");
  await arrastrar(1, [[100, 400], [103, 403]]);
  await esperarA(async () => (await avisos()).includes("Arrastra para dibujar (el trazo es demasiado pequeño)."), 3000, "aviso de trazo pequeño");
  await sinCambio();
  await arrastrar(1, [[100, 400], [103, 410]]);
  const [rect] = await nueva("rectángulo");
  assert.equal(rect.tipo, "Rectangulo");
  assert.ok(cerca(rect.caja, [100, 400, 103, 410], 0.8), JSON.stringify(rect.caja));

  // Llamada hacia la izquierda: el cuadro a la izquierda del punto soltado.
  await modo("Llamada");
  await arrastrar(1, [[400, 500], [350, 510], [300, 520]]);
  await responder("Hola");
  const [llamada] = await nueva("llamada");
  assert.equal(llamada.tipo, "Llamada");
  assert.ok(cerca(llamada.caja, [230, 509, 300, 531]), JSON.stringify(llamada.caja));
  // Junto al borde derecho y con un texto largo: el cuadro no sale de la página y el texto se
  // parte en líneas (en el archivo se mira que se dibuja entero).
  await modo("Llamada");
  await arrastrar(1, [[450, 470], [570, 480]]);
  await responder(TEXTO_LARGO);
  const [larga] = await nueva("llamada larga");
  assert.ok(larga.caja[0] >= 0 && larga.caja[1] >= 0 && larga.caja[2] <= 612 && larga.caja[3] <= 792, JSON.stringify(larga.caja));
  assert.ok(larga.caja[3] - larga.caja[1] >= 16 * 3 + 6, JSON.stringify(larga.caja));
  await captura("comentar-llamada-borde.png");

  // Línea, trazo a mano y cuadro de texto.
  await modo("Línea");
  await arrastrar(1, [[100, 600], [200, 650]]);
  const [linea] = await nueva("línea");
  assert.equal(linea.tipo, "Linea");
  const seg = linea.geometria?.Segmento;
  assert.ok(seg && cerca([...seg.inicio, ...seg.fin], [100, 792 - 600, 200, 792 - 650]), JSON.stringify(linea.geometria));
  assert.ok(linea.caja[0] <= 94.5 && linea.caja[2] >= 205.5, JSON.stringify(linea.caja));
  await modo("Dibujar");
  await arrastrar(1, [[100, 700], [125, 705], [150, 710], [175, 705], [200, 700]]);
  const [trazo] = await nueva("dibujo");
  assert.equal(trazo.tipo, "Dibujo");
  assert.ok(cerca(trazo.caja, [98, 698, 202, 712]), JSON.stringify(trazo.caja));
  await modo("Agregar cuadro de texto");
  await clic(1, 350, 640);
  await responder("Cuadro");
  const [cuadro] = await nueva("cuadro de texto");
  assert.equal(cuadro.tipo, "CuadroTexto");
  assert.ok(cerca(cuadro.caja, [350, 640, 410, 656]), JSON.stringify(cuadro.caja));

  // Un sello desde el botón de la barra.
  await modo("Sello");
  await esperarA(() => js("return !!document.querySelector('.desplegable-sellos .sello-btn')"), 3000, "desplegable de sellos");
  await enAmbosTemas("comentar-sellos");
  await pulsar(".desplegable-sellos .sello-btn", "Aprobado");
  assert.equal(await js("return !!document.querySelector('.desplegable-sellos')"), false, "el desplegable se cierra al elegir");
  await clic(1, 450, 560);
  const [sello] = await nueva("sello");
  assert.ok(cerca(sello.caja, [392, 540, 508, 580]), JSON.stringify(sello.caja));

  // La goma cruza el trazo por la mitad: queda un dibujo de dos trazos; sobre un sello, el aviso.
  await modo("Goma de borrar (dibujo)");
  await arrastrar(1, [[150, 690], [150, 700], [150, 725]]);
  await esperarA(async () => ((await lista()).find((a) => a.id === trazo.id)?.geometria?.Trazos?.length ?? 0) === 2
    || (await lista()).filter((a) => a.tipo === "Dibujo").length === 2, 10000, "trazo partido");
  antes = await lista();
  await arrastrar(1, [[420, 555], [480, 565]]);
  await esperarA(async () => (await avisos()).includes("La goma solo borra dibujos a mano alzada (no los bloqueados ni las firmas)."), 5000, "aviso de la goma");
  assert.equal((await lista()).length, antes.length);
  assert.ok(await js("return !!document.querySelector('.barra-comentar button.on')"), "la goma sigue activa");
  await modo("Goma de borrar (dibujo)");

  // Resaltar la primera línea con el color elegido; sustituir la segunda por nada.
  await modo("Resaltar texto");
  await js("[...document.querySelectorAll('.barra-comentar .muestra')][2].click()");
  await arrastrar(1, [[74, 84], [200, 84], [330, 84]]);
  const [resaltado] = await nueva("resaltado");
  assert.equal(resaltado.tipo, "Resaltado");
  assert.match(resaltado.contenido, /^Página uno de prueba/);
  assert.ok(cerca(resaltado.color, [0.45, 0.65, 0.95], 0.01), JSON.stringify(resaltado.color));
  await modo("Reemplazar texto");
  await arrastrar(1, [[73, 148], [150, 148], [185, 148]]);
  await esperarA(() => js("return document.querySelector('.dialogo h2')?.textContent === 'Reemplazar texto'"), 5000, "diálogo de reemplazo");
  await responder("");
  const reemplazo = await nueva("reemplazo");
  assert.ok(reemplazo.some((a) => a.intencion === "Replace"), JSON.stringify(reemplazo));

  // Con la chincheta, dos clics hacen dos notas.
  await modo("Agregar nota");
  await modo("Mantener la herramienta seleccionada");
  for (const [y, t] of [[420, "Una"], [460, "Otra"]]) {
    await clic(1, 500, y);
    await responder(t);
    await nueva("nota " + t);
  }
  assert.ok(await js("return !!document.querySelector('.barra-comentar button.on[title=\"Agregar nota\"]')"));
  await modo("Agregar nota");

  // Mover la primera nota arrastrándola; la bloqueada no se mueve, pero se selecciona.
  await driver.actions().sendKeys("\uE00C").perform();
  const zona = async (a) => esperarA(() => js(`const z = document.querySelector('.zona-com[data-anotacion="' + arguments[0] + '"]');
    if (!z) return null; const r = z.getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`, a.id), 5000, "zona del comentario");
  const esc = await js("return Number(document.querySelector('.hoja').dataset.esc)");
  let z = await zona(nota);
  await driver.actions().move(z).press().move({ x: z.x + 40, y: z.y + 20, duration: 200 }).release().perform();
  const movida = await esperarA(async () => {
    const a = (await lista()).find((b) => b.id === nota.id);
    return a && Math.abs(a.caja[0] - 300) > 5 ? a : null;
  }, 10000, "nota movida");
  assert.ok(cerca(movida.caja, [300 + 40 / esc, 300 + 20 / esc, 320 + 40 / esc, 320 + 20 / esc]), JSON.stringify(movida.caja));
  const bloqueo = await invocar("propiedades_anotaciones", { id, anotaciones: [rect.id], cambios: { bloqueada: true } });
  assert.ok(bloqueo.ok, JSON.stringify(bloqueo));
  await esperar(500);
  z = await zona(rect);
  await driver.actions().move(z).press().move({ x: z.x + 30, y: z.y + 30, duration: 200 }).release().perform();
  await esperar(700);
  assert.ok(cerca((await lista()).find((b) => b.id === rect.id).caja, rect.caja, 0.01));
  z = await zona(rect);
  await driver.actions().move(z).press().release().perform();
  await esperarA(() => js(`return !!document.querySelector('.zona-com.activa[data-anotacion="' + arguments[0] + '"]')`, rect.id), 3000, "bloqueado seleccionado");
  await enAmbosTemas("comentar-pagina");

  // Un resaltado de la primera página a la segunda da uno por página, los dos del color elegido.
  for (let i = 0; i < 4 && await js("return Number(document.querySelector('.hoja').dataset.esc) > 0.6"); i++) {
    await js("document.querySelector('.riel button[title=\"Alejar\"]').click()");
    await esperar(400);
  }
  await js("document.querySelector('.visor-area').scrollTop = 0");
  await esperar(500);
  await modo("Resaltar texto");
  await js("[...document.querySelectorAll('.barra-comentar .muestra')][3].click()");
  const desde = await enPantalla(1, 74, 84, false), hasta = await enPantalla(2, 200, 84, false);
  // El texto de la segunda página llega al pasar por ella: una pausa antes del último tramo.
  await driver.actions().move(desde).press().move({ ...hasta, duration: 300 }).pause(600)
    .move({ x: hasta.x + 20, y: hasta.y, duration: 100 }).release().perform();
  const dos = await nueva("resaltado de dos páginas", 2);
  assert.deepEqual(dos.map((a) => [a.tipo, a.pagina]).sort(), [["Resaltado", 0], ["Resaltado", 1]]);
  for (const a of dos) assert.ok(cerca(a.color, [0.93, 0.55, 0.5], 0.01), JSON.stringify(a.color));

  // El archivo guardado: tipos y cajas en el espacio del PDF, y el codo de la llamada a la derecha del cuadro.
  const destino = path.join(tmp, "comentado.pdf");
  const g = await invocar("guardar", { id, ruta: destino });
  assert.ok(g.ok, JSON.stringify(g));
  const json = JSON.parse(execFileSync("qpdf", ["--json", "--json-key=qpdf", destino]).toString());
  const anots = Object.values(json.qpdf[1]).map((o) => o.value).filter((o) => o && o["/Subtype"] && Array.isArray(o["/Rect"]));
  const subtipos = new Set(anots.map((o) => o["/Subtype"]));
  for (const s of ["/Text", "/Square", "/FreeText", "/Line", "/Ink", "/Highlight", "/StrikeOut", "/Stamp"]) assert.ok(subtipos.has(s), `${s} en ${[...subtipos]}`);
  const cuadrado = anots.find((o) => o["/Subtype"] === "/Square");
  assert.ok(cerca(cuadrado["/Rect"], [100, 792 - 410, 103, 792 - 400], 1.5), JSON.stringify(cuadrado["/Rect"]));
  const cl = anots.find((o) => Array.isArray(o["/CL"]) && String(o["/Contents"]).includes("Hola"))?.["/CL"];
  assert.ok(cl && Math.abs(cl[2] - 312) < 1.5, JSON.stringify(cl));
  // La llamada larga: dentro de la página, y su apariencia dibuja todo el texto, línea a línea.
  // (/Rect abarca también la línea y su flecha; el cuadro es /Rect menos /RD.)
  const ol = anots.find((o) => String(o["/Contents"]).includes("Comprobar"));
  const [R, RD] = [ol?.["/Rect"], ol?.["/RD"]];
  const interior = R && RD ? [R[0] + RD[0], R[1] + RD[1], R[2] - RD[2], R[3] - RD[3]] : null;
  assert.ok(interior && interior[0] >= 0 && interior[1] >= 0 && interior[2] <= 612 && interior[3] <= 792, JSON.stringify([R, RD]));
  const qdf = execFileSync("qpdf", ["--qdf", "--object-streams=disable", destino, "-"], { encoding: "latin1", maxBuffer: 1 << 26 });
  const lineasAp = [...qdf.matchAll(/BT \/Helv 11 Tf[^\n]*\n((?:1 0 0 1 [^\n]* Tj\n)+)ET/g)]
    .map((m) => [...m[1].matchAll(/\(((?:[^()\\]|\\.)*)\) Tj/g)].map((t) => t[1].replace(/\\([0-7]{3}|.)/g,
      (_, e) => (/^[0-7]{3}$/.test(e) ? String.fromCharCode(parseInt(e, 8)) : e))))
    .find((ls) => ls.join(" ").includes("Comprobar"));
  assert.ok(lineasAp && lineasAp.length >= 3, JSON.stringify(lineasAp));
  assert.equal(lineasAp.join(" "), TEXTO_LARGO);
});

// Un PDF de LibreOffice con acentos: el resaltado lleva el texto tal cual y el reemplazo su texto.
const FODT = `<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
  xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
  office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:font-face-decls><style:font-face style:name="Liberation Sans" svg:font-family="'Liberation Sans'"/></office:font-face-decls>
 <office:styles>
  <style:style style:name="Standard" style:family="paragraph">
   <style:paragraph-properties fo:margin-bottom="0.8cm"/><style:text-properties style:font-name="Liberation Sans" fo:font-size="16pt"/>
  </style:style>
 </office:styles>
 <office:automatic-styles>
  <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width="15cm" fo:page-height="10cm"
    fo:margin-top="1.5cm" fo:margin-bottom="1.5cm" fo:margin-left="1.5cm" fo:margin-right="1.5cm"/></style:page-layout>
 </office:automatic-styles>
 <office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>
 <office:body><office:text>
  <text:p text:style-name="Standard">Acción rápida del camión</text:p>
  <text:p text:style-name="Standard">Señal pequeña número dos</text:p>
 </office:text></office:body>
</office:document>
`;

test("resaltar y reemplazar texto con acentos en un PDF de LibreOffice", { timeout: 180000 }, async () => {
  const fodt = path.join(tmp, "acentos.fodt");
  fs.writeFileSync(fodt, FODT);
  const casa = path.join(tmp, "casa");
  fs.mkdirSync(casa, { recursive: true });
  execFileSync("soffice", ["--headless", `-env:UserInstallation=file://${path.join(tmp, "perfil-lo")}`,
    "--convert-to", "pdf", "--outdir", tmp, fodt], { env: { ...process.env, HOME: casa }, stdio: "ignore", timeout: 120000 });
  await driver.quit();
  controlador.kill();
  ({ controlador, driver } = await sesionDePrueba([path.join(tmp, "acentos.pdf")]));
  await esperarA(() => js("return document.querySelectorAll('.hoja img').length === 1"), 20000, "página");
  const id = await esperarA(() => js(`const m = /[?&]doc=(\\d+)/.exec(document.querySelector('.hoja img')?.src ?? ''); return m ? Number(m[1]) : null`), 15000, "id");
  const t = (await invocar("texto_pagina", { id, pagina: 0 })).valor;
  const texto = t.chars.join("");
  // Del primer al último carácter de cada línea, por el medio de su caja.
  const linea = (frase) => {
    const i = texto.indexOf(frase), j = i + frase.length - 1;
    const a = t.cajas[i], b = t.cajas[j];
    return [[a[0] + 0.5, (a[1] + a[3]) / 2], [b[2] - 0.5, (b[1] + b[3]) / 2]];
  };
  assert.ok(texto.includes("Acción rápida del camión"), texto);
  const lista = async () => (await invocar("anotaciones", { id })).valor;
  if (!(await pulsar(".lista button", "Agregar comentarios"))) {
    await js("[...document.querySelectorAll('a.mas')].find((a) => a.textContent === 'Ver más')?.click()");
    await pulsar(".lista button", "Agregar comentarios");
  }
  await esperarA(() => js("return !!document.querySelector('.barra-comentar')"), 5000, "barra");
  await esperar(1000); // el panel de comentarios abierto cambia el zoom de ajuste al ancho
  await modo("Resaltar texto");
  await arrastrar(1, linea("Acción rápida del camión"));
  const [resaltado] = await esperarA(async () => { const l = await lista(); return l.length === 1 ? l : null; }, 10000, "resaltado");
  assert.equal(resaltado.contenido, "Acción rápida del camión");
  await esperarA(() => js("return !document.querySelector('.ocupado-capa')"), 5000, "fin");
  await modo("Reemplazar texto");
  await arrastrar(1, linea("pequeña"));
  await responder("grande");
  const l = await esperarA(async () => { const l = await lista(); return l.length >= 2 ? l : null; }, 10000, "reemplazo");
  const r = l.find((a) => a.intencion === "Replace");
  assert.ok(r, JSON.stringify(l));
  assert.equal(r.contenido, "grande");
  await captura("comentar-libreoffice.png");
});
