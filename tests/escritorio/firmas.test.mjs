// Firma con certificado en la ventana real: un .p12 de una PKI hecha aquí con openssl, firma
// invisible, firma en un recuadro dibujado con sello de una TSA local, firma en un campo desde
// su botón; el panel Firmas, la barra y las insignias con y sin la raíz de confianza, y una
// copia con un byte cambiado. pdfsig mira los archivos guardados.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import readline from "node:readline";
import {
  ayudanteVentana, capturas, carpetaTemporal, pdfDe, flujo, pdfTexto, raiz, sesionDePrueba, invocador, terminar, esperarA, esperar, rellenarDialogo,
} from "./fixturas.mjs";

const tmp = carpetaTemporal("firmas");
const pki = path.join(tmp, "pki");
execFileSync("bash", [path.join(raiz, "tests/firma/pki.sh"), pki], { stdio: "ignore" });
const p12 = path.join(pki, "firmante-p256.p12"); // contraseña «clave»
const raizP256 = path.join(pki, "raiz-p256.pem");

const invisible = path.join(tmp, "invisible.pdf");
fs.writeFileSync(invisible, pdfTexto());
const recuadro = path.join(tmp, "recuadro.pdf");
fs.writeFileSync(recuadro, pdfTexto());
// Una página con un campo de firma sin firmar («Firma1»).
const conCampo = path.join(tmp, "campo.pdf");
fs.writeFileSync(conCampo, pdfDe([
  "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] /Contents 5 0 R /Resources << /Font << /F1 6 0 R >> >> >>",
  "<< /FT /Sig /T (Firma1) /Type /Annot /Subtype /Widget /Rect [72 560 288 632] /P 3 0 R /F 4 >>",
  flujo("BT /F1 18 Tf 72 700 Td (Contrato con campo de firma) Tj ET"),
  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
]));

// Cifrado con contraseña de permisos y sin la de apertura: se abre, pero está protegido.
const protegido = path.join(tmp, "protegido.pdf");
execFileSync("qpdf", ["--encrypt", "", "dueno", "256", "--", invisible, protegido]);

const { x, hayVentana, elegirRuta: elegirArchivo } = ayudanteVentana(tmp);
let controlador, driver, tsa, urlTsa;
const invocar = invocador(() => driver);
const js = (codigo, ...args) => driver.executeScript(codigo, ...args);
const cuadros = () => js("return new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(() => ok())))");
const pdfsig = (ruta) => { try { return execFileSync("pdfsig", [ruta], { encoding: "utf8" }); } catch (e) { return String(e.stdout ?? "") + String(e.stderr ?? ""); } };

before(async () => {
  // El intérprete del sistema: es el que tiene asn1crypto.
  tsa = spawn("/usr/bin/python3", [path.join(raiz, "tests/firma/tsa.py"), pki], { stdio: ["ignore", "pipe", "inherit"] });
  const puerto = await new Promise((ok, mal) => {
    readline.createInterface({ input: tsa.stdout }).once("line", ok);
    tsa.once("exit", (c) => mal(new Error(`la TSA de prueba terminó (${c})`)));
  });
  urlTsa = `http://127.0.0.1:${puerto}/ok`;
  ({ controlador, driver } = await sesionDePrueba([invisible, recuadro, conCampo, protegido]));
  // Las pestañas de los documentos (no las de Inicio y Crear).
  await esperarA(() => js("return document.querySelectorAll('.pestana:not(.inicio-p):not(.crear-p)').length === 4 && !!document.querySelector('.riel')"), 30000, "los cuatro documentos");
});

after(async () => {
  tsa?.kill();
  await terminar(driver, controlador, tmp);
});

async function capturar(nombre) {
  for (const tema of ["light", "dark"]) {
    await js("document.documentElement.setAttribute('data-theme', arguments[0])", tema);
    await cuadros();
    fs.writeFileSync(path.join(capturas, `firmas-${nombre}-${tema === "light" ? "claro" : "oscuro"}.png`), Buffer.from(await driver.takeScreenshot(), "base64"));
  }
  await js("document.documentElement.setAttribute('data-theme', 'light')");
}
const pulsar = (sel, texto) => js(`const b = [...document.querySelectorAll(arguments[0])].find((b) => b.textContent.trim() === arguments[1] && !b.disabled);
  if (b) b.click(); return !!b;`, sel, texto);
const pestana = async (nombre) => {
  // Mientras se abren los documentos del arranque, la pestaña activa aún puede cambiar.
  for (let i = 0; i < 3; i++) {
    await esperarA(() => js(`const p = [...document.querySelectorAll('.pestana')].find((p) => p.textContent.includes(arguments[0]));
      if (!p) return false; if (!p.classList.contains('on')) p.click(); return p.classList.contains('on');`, nombre), 15000, nombre);
    await esperar(500);
  }
  await esperarA(() => js("return document.querySelector('.pestana.on').textContent.includes(arguments[0]) && !!document.querySelector('.hoja[data-pagina=\"1\"] .capa')", nombre), 10000, nombre);
  await cuadros();
};
const aviso = (texto) => esperarA(() => js("return [...document.querySelectorAll('.aviso')].map((a) => a.textContent).find((t) => t.includes(arguments[0])) ?? null", texto), 30000, texto);
// Id del documento con ese nombre: con cambios sin guardar, salvo que se diga otra cosa. Los ids
// no se reutilizan, y el archivo abre unos quince documentos.
const idDe = (nombre, modificado = true) => esperarA(async () => {
  for (let id = 1; id < 40; id++) {
    const r = await invocar("info_documento", { id });
    if (r.ok && r.valor.nombre === nombre && r.valor.modificado === modificado) return id;
  }
  return null;
}, 15000, nombre);
// Espera a que el texto de selector contenga fragmento; si no llega, falla con el último texto.
async function textoHasta(selector, fragmento, ms = 15000) {
  const fin = Date.now() + ms;
  let t = null;
  while (Date.now() < fin) {
    t = await js("return document.querySelector(arguments[0])?.textContent ?? null", selector);
    if (t !== null && t.includes(fragmento)) return t;
    await esperar(100);
  }
  assert.fail(`${selector} no llegó a «${fragmento}»: ${t}`);
}
// Abre el archivo con Archivo › Abrir y espera su pestaña.
async function abrirArchivo(ruta) {
  await menu("abrir");
  await elegirArchivo("Abrir", ruta);
  await esperarA(() => js("return [...document.querySelectorAll('.pestana')].some((p) => p.textContent.includes(arguments[0]))", path.basename(ruta)), 15000, "pestaña");
}
// Lo abre con el panel Firmas, que da su (primera) firma por no válida.
async function abrirNoValida(ruta) {
  await abrirArchivo(ruta);
  await panelFirmas();
  assert.equal(await esperarA(() => js("return document.querySelector('.panel-firmas [data-firma] .chip')?.textContent"), 15000, "chip"), "No válida");
}
// El texto de la última definición del objeto n de un PDF (como latin1).
const ultimoObjeto = (b, n) => [...b.matchAll(new RegExp(`\\n${n} 0 obj\\s*([\\s\\S]*?)\\s*endobj`, "g"))].pop()[1];
// El PDF con una revisión más al final que define esos objetos (número → texto).
function conRevision(b, objetos) {
  const tamano = Number([...b.matchAll(/\/Size (\d+)/g)].pop()[1]);
  const previo = Number([...b.matchAll(/startxref\s+(\d+)/g)].pop()[1]);
  let cuerpo = "", xref = "xref\n0 1\n0000000000 65535 f \n";
  for (const [n, texto] of Object.entries(objetos)) {
    xref += `${n} 1\n${String(b.length + cuerpo.length + 1).padStart(10, "0")} 00000 n \n`;
    cuerpo += `\n${n} 0 obj\n${texto}\nendobj\n`;
  }
  return b + cuerpo + xref + `trailer\n<< /Size ${tamano} /Root 1 0 R /Prev ${previo} >>\nstartxref\n${b.length + cuerpo.length}\n%%EOF\n`;
}
// Cambia un control del diálogo de firma como lo haría el usuario.
const poner = (selector, valor) => js(`const i = document.querySelector(arguments[0]);
  if (i.type === 'checkbox') { if (i.checked !== arguments[1]) i.click(); return; }
  Object.getOwnPropertyDescriptor(Object.getPrototypeOf(i), 'value').set.call(i, arguments[1]);
  i.dispatchEvent(new Event(i.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));`, selector, valor);
// La casilla del sello de tiempo del diálogo, a este valor.
const sinSello = () => js(`const i = [...document.querySelectorAll('.dialogo-certificado .casilla')]
    .find((l) => l.textContent.startsWith('Añadir sello de tiempo')).querySelector('input');
  if (i.checked) i.click();`);
const panelFirmas = async () => {
  const abierto = await js("return !!document.querySelector('.panel-firmas')");
  if (!abierto) await js("document.querySelector('.riel button[title=\"Firmas\"]').click()");
  await esperarA(() => js("return !!document.querySelector('.panel-firmas')"), 5000, "panel Firmas");
};
// El diálogo de firma a la vista con la lista del sistema ya contestada.
async function abrirDialogo(desdePanel = true) {
  if (desdePanel) {
    await panelFirmas();
    assert.ok(await pulsar(".panel-firmas button", "Firmar con certificado"));
  }
  await esperarA(() => js("return !!document.querySelector('.dialogo-certificado')"), 5000, "diálogo de firma");
  await esperarA(() => js("return !!document.querySelector('[data-error-certificados]') || !!document.querySelector('.certificado-izq .nota-panel')"), 10000, "lista del sistema");
}
// Añade el .p12 con su contraseña desde el botón del diálogo.
async function anadirP12() {
  assert.ok(await pulsar(".dialogo-certificado button", "Usar un archivo .p12 / .pfx"));
  await elegirArchivo("Certificado (.p12 o .pfx)", p12);
  await esperarA(() => js("return [...document.querySelectorAll('.dialogo h2')].some((h) => h.textContent === 'Contraseña del certificado')"), 10000, "contraseña");
  assert.equal(await js("return document.querySelector('.velo-alto .dialogo .campos input').type"), "password");
  await rellenarDialogo(js, ["clave"]);
  await cuadros();
  assert.ok(await pulsar(".velo-alto .dialogo button", "Abrir"));
  await esperarA(() => js("return document.querySelector('.opcion-cert.sel')?.dataset.certificado ?? null"), 10000, "certificado añadido");
}
async function dialogoConP12() {
  await abrirDialogo();
  await anadirP12();
}
// Una entrada del menú de la aplicación, por su id: llega a la página como el evento que manda
// el menú nativo al elegirla.
const menu = (id) => js("window.__BREVIAN_INTERNO__.__evento('menu-accion', { id: arguments[0] })", id);

test("un .p12 con su contraseña firma de forma invisible; el panel la lista y pdfsig la da por válida", { timeout: 120000 }, async () => {
  await pestana("invisible.pdf");
  await dialogoConP12();
  const texto = await js("return document.querySelector('.opcion-cert.sel').textContent");
  assert.match(texto, /Ana Garcia p256/);
  assert.match(texto, /Emisor: Intermedia p256 · archivo \.p12 · caduca en \d+ días/);
  assert.equal(await js("return document.querySelector('.nota-pie').textContent"), "La contraseña del certificado no se guarda");
  await esperarA(() => js("return document.querySelector('[data-vista-apariencia]')?.dataset.vistaApariencia === 'lista'"), 15000, "vista previa");
  await capturar("dialogo");
  await poner('select[aria-label="Aspecto de la firma"]', "invisible");
  await sinSello();
  await cuadros();
  assert.equal(await js("return document.querySelector('.dialogo-certificado .botones .pri').textContent"), "Firmar");
  assert.ok(await js("return document.querySelector('.certificado-der').textContent.includes('La firma no se verá en la página')"));
  assert.ok(await js("return document.querySelector('.formato-firma').textContent.startsWith('Formato PAdES B-B')"));
  await pulsar(".dialogo-certificado .botones button", "Firmar");
  await aviso("Documento firmado. Guárdalo para conservar la firma.");
  // Sin la raíz de confianza: identidad desconocida en el panel y en la barra.
  const item = await esperarA(() => js("return document.querySelector('.panel-firmas [data-firma]')?.textContent ?? null"), 20000, "firma en el panel");
  assert.match(item, /^Identidad desconocida/);
  assert.match(item, /Ana Garcia p256/);
  assert.equal(await esperarA(() => js("return document.querySelector('[data-barra-firmas]')?.dataset.barraFirmas"), 10000, "barra"), "warn");
  await js("document.querySelector('.panel-firmas [data-firma]').click()");
  await cuadros();
  const detalle = await js("return document.querySelector('.detalle-firma').textContent");
  assert.match(detalle, /Integridad: correcta · firma criptográfica: correcta · cubre todo el documento/);
  assert.match(detalle, /sin raíz de confianza/);
  await capturar("panel-desconocida");
  const id = await idDe("invisible.pdf");
  const salida = path.join(tmp, "invisible-firmado.pdf");
  assert.ok((await invocar("guardar", { id, ruta: salida })).ok);
  assert.match(pdfsig(salida), /Signature is Valid/);
});

test("con la raíz y la TSA en las preferencias, la firma pasa a válida con avisos", { timeout: 90000 }, async () => {
  await menu("preferencias");
  await esperarA(() => pulsar(".dialogo button", "Firmas"), 5000, "categoría Firmas");
  await esperarA(() => js("return document.querySelector('.lista-apariencias [data-vista-apariencia]')?.dataset.vistaApariencia === 'lista'"), 15000, "vista de la lista");
  // Duplicar dos veces da «(copia)» y «(copia 2)».
  await pulsar(".lista-apariencias button", "Duplicar");
  await js("document.querySelector('.lista-apariencias .item-lista').click()");
  await pulsar(".lista-apariencias button", "Duplicar");
  await cuadros();
  assert.deepEqual(await js("return [...document.querySelectorAll('.lista-apariencias .item-lista')].map((b) => b.textContent)"),
    ["Estándar", "Firma manuscrita", "Estándar (copia)", "Estándar (copia 2)"]);
  // El editor de la apariencia elegida; Escape dentro cierra solo el editor.
  await pulsar(".lista-apariencias button", "Editar…");
  await esperarA(() => js("return document.querySelector('.editor-apariencia [data-vista-apariencia]')?.dataset.vistaApariencia === 'lista'"), 15000, "vista del editor");
  assert.equal(await js("return document.querySelector('.editor-apariencia h2').textContent"), "Editar apariencia");
  await js("document.querySelector('.editor-apariencia input').value = ''; document.querySelector('.editor-apariencia input').dispatchEvent(new Event('input', { bubbles: true }))");
  await cuadros();
  await pulsar(".editor-apariencia button", "Guardar");
  await aviso("Escribe un nombre para la apariencia.");
  assert.ok(await js("return !!document.querySelector('.editor-apariencia')"), "el editor sigue abierto");
  await capturar("editor");
  await js("document.querySelector('.editor-apariencia input').dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))");
  await cuadros();
  assert.deepEqual(await js("return [!!document.querySelector('.editor-apariencia'), !!document.querySelector('.lista-apariencias')]"), [false, true]);
  await js(`const l = [...document.querySelectorAll('.dialogo label.campo')].find((l) => l.textContent.startsWith('Servidor de sellos de tiempo'));
    const i = l.querySelector('input'); Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, arguments[0]);
    i.dispatchEvent(new Event('input', { bubbles: true }));`, urlTsa);
  assert.ok(await pulsar(".dialogo button", "Añadir certificado raíz…"));
  await elegirArchivo("Certificado raíz (.crt, .cer, .pem)", raizP256);
  await esperarA(() => js("return document.querySelector('.dialogo').textContent.includes(arguments[0])", path.basename(raizP256)), 10000, "raíz añadida");
  await capturar("preferencias");
  assert.ok(await pulsar(".dialogo .botones button", "Aceptar"));
  // La raíz cambia la clave de la validación: se valida otra vez sin pedirlo.
  // Sin sello ni revocación comprobada: válida con avisos, que cuenta como válida.
  await textoHasta(".panel-firmas [data-firma] .chip", "Válida con avisos", 20000);
  await textoHasta(".detalle-firma", "(de confianza)");
  assert.match(await js("return document.querySelector('.detalle-firma .aviso-texto').textContent"), /^sin sello de tiempo/);
  assert.equal(await js("return document.querySelector('[data-barra-firmas]').dataset.barraFirmas"), "ok");
  assert.match(await js("return document.querySelector('.resumen-firmas').textContent"), /Firmado y todas las firmas son válidas1 firma · documento sin cambios desde la firma/);
  await capturar("panel-valida");
});

test("un cambio después de la firma nombra la página como la cuenta el usuario", { timeout: 60000 }, async () => {
  // La copia firmada con una revisión más que gira la segunda página (el objeto 12).
  const b = fs.readFileSync(path.join(tmp, "invisible-firmado.pdf")).toString("latin1");
  const ruta = path.join(tmp, "girada.pdf");
  fs.writeFileSync(ruta, Buffer.from(conRevision(b, { 12: ultimoObjeto(b, 12).replace("<<", "<< /Rotate 90") }), "latin1"));
  await abrirArchivo(ruta);
  await panelFirmas();
  await esperarA(() => js("return !!document.querySelector('.panel-firmas [data-firma]')"), 15000, "firma en el panel");
  await js("document.querySelector('.panel-firmas [data-firma]').click()");
  const detalle = await textoHasta(".detalle-firma", "Cambio: página 2 (objeto 12): /Rotate", 20000);
  assert.match(detalle, /hay revisiones posteriores/);
  assert.doesNotMatch(await js("return document.querySelector('.resumen-firmas').textContent"), /sin cambios/);
  await capturar("cambio-pagina");
});

test("borrar una página de un documento firmado y guardar: la firma sigue y el aviso dice que lo quitado sigue en la versión firmada", { timeout: 90000 }, async () => {
  const original = fs.readFileSync(path.join(tmp, "invisible-firmado.pdf"));
  const ruta = path.join(tmp, "firmado-borrar.pdf");
  fs.writeFileSync(ruta, original);
  await menu("abrir");
  await elegirArchivo("Abrir", ruta);
  await pestana("firmado-borrar.pdf");
  // La primera página, con el botón de la herramienta Editar y la confirmación nativa; luego
  // se deja la herramienta como estaba.
  const sinEditar = !(await js("return !!document.querySelector('button.bb[title=\"Eliminar página\"]')"));
  try {
    if (sinEditar) await esperarA(() => pulsar(".panel-izq button", "Editar un PDF"), 5000, "herramienta Editar");
    await esperarA(() => js("const b = document.querySelector('button.bb[title=\"Eliminar página\"]'); b?.click(); return !!b;"),
      5000, "Eliminar página");
    await esperarA(() => hayVentana("Eliminar páginas"), 10000, "confirmación nativa");
    x("tecla", "Eliminar páginas", "Return");
  } finally {
    if (sinEditar) await js("document.querySelector('button.bi[title=\"Todas las herramientas\"]')?.click()");
  }
  const id = await idDe("firmado-borrar.pdf");
  assert.equal((await invocar("info_documento", { id })).valor.deshacer, "Eliminar páginas");
  await menu("guardar");
  await aviso("Guardado: firmado-borrar.pdf");
  assert.equal(await aviso("lo que hayas quitado"), "El documento está firmado: lo que hayas quitado sigue en la versión firmada del archivo. " +
    "Para quitarlo del todo, usa «Quitar información oculta» (las firmas dejarán de ser válidas).");
  await capturar("aviso-quitado");
  // Los bytes firmados van delante tal cual (con la página borrada) y la firma sigue valiendo.
  const escrito = fs.readFileSync(ruta);
  assert.ok(escrito.length > original.length && escrito.subarray(0, original.length).equals(original));
  assert.match(execFileSync("pdfinfo", [ruta], { encoding: "utf8" }), /Pages:\s+2/);
  assert.match(pdfsig(ruta), /Signature is Valid/);
});

test("añadir una nota a un documento firmado y guardar: no hay aviso de lo quitado", { timeout: 90000 }, async () => {
  const ruta = path.join(tmp, "firmado-nota.pdf");
  fs.writeFileSync(ruta, fs.readFileSync(path.join(tmp, "invisible-firmado.pdf")));
  await menu("abrir");
  await elegirArchivo("Abrir", ruta);
  await pestana("firmado-nota.pdf");
  const comentar = () => js(`const b = [...document.querySelectorAll('.lista button')].find((b) => b.textContent.trim() === 'Agregar comentarios');
    if (b) b.click(); return !!b;`);
  if (!(await comentar())) {
    await js("[...document.querySelectorAll('a.mas')].find((a) => a.textContent === 'Ver más')?.click()");
    assert.ok(await comentar(), "herramienta Comentar");
  }
  await esperarA(() => js(`const b = [...document.querySelectorAll('.barra-comentar button')].find((b) => b.title === 'Agregar nota');
    b?.click(); return !!b;`), 5000, "modo nota");
  const capa = await driver.findElement({ css: '.hoja[data-pagina="1"] .capa' });
  await driver.actions().move({ origin: capa, x: 0, y: 0 }).press().release().perform();
  await esperarA(() => js("return !!document.querySelector('.dialogo textarea')"), 5000, "texto de la nota");
  await js(`const t = document.querySelector('.dialogo textarea');
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(t, 'Revisado');
    t.dispatchEvent(new Event('input', { bubbles: true }));
    [...document.querySelectorAll('.dialogo .botones button')].find((b) => b.textContent.trim() === 'Aceptar').click();`);
  const id = await idDe("firmado-nota.pdf");
  await esperarA(async () => (await invocar("info_documento", { id })).valor.deshacer === "Agregar comentario", 10000, "nota añadida");
  await js("document.querySelector('button.bi[title=\"Todas las herramientas\"]')?.click()");
  const quitados = () => js("return [...document.querySelectorAll('.aviso')].map((a) => a.textContent).filter((t) => t.includes('lo que hayas quitado'))");
  // Que no quede a la vista el aviso de una prueba anterior.
  await esperarA(async () => (await quitados()).length === 0, 20000, "sin avisos anteriores");
  await menu("guardar");
  await aviso("Guardado: firmado-nota.pdf");
  await esperar(1500);
  assert.deepEqual(await quitados(), []);
  assert.match(pdfsig(ruta), /Signature is Valid/);
});

test("colocar la firma: un recuadro de 3 × 3 no vale; el dibujado firma con sello de tiempo y lleva su insignia", { timeout: 120000 }, async () => {
  await pestana("recuadro.pdf");
  await dialogoConP12();
  await poner('select[aria-label="Aspecto de la firma"]', "estandar");
  await poner(".dialogo-certificado input[placeholder='Ciudad']", "Segovia");
  await cuadros();
  assert.ok(await js("return document.querySelector('.certificado-izq i').textContent === arguments[0]", urlTsa));
  assert.ok(await js("return document.querySelector('.formato-firma').textContent.startsWith('Formato PAdES B-T')"));
  assert.ok(await pulsar(".dialogo-certificado .botones button", "Colocar firma…"));
  await aviso("Arrastra en la página para dibujar el recuadro de la firma.");
  const capa = await driver.findElement({ css: '.hoja[data-pagina="1"] .capa' });
  await driver.actions().move({ origin: capa, x: 0, y: 0 }).press().move({ origin: capa, x: 3, y: 3 }).release().perform();
  await aviso("Arrastra para dibujar (el trazo es demasiado pequeño).");
  assert.equal(await js("return document.querySelector('.hoja').classList.contains('cruz')"), true);
  await driver.actions().move({ origin: capa, x: -150, y: 0 }).press().move({ origin: capa, x: 60, y: 70, duration: 150 }).release().perform();
  await aviso("Documento firmado.");
  const insignia = await esperarA(() => js("return document.querySelector('.hoja[data-pagina=\"1\"] [data-insignia]')?.dataset.insignia ?? null"), 20000, "insignia");
  assert.equal(insignia, "ok");
  assert.equal(await js("return document.querySelector('.hoja[data-pagina=\"1\"] .campo-firma').title.endsWith('firmado: ver la validación')"), true);
  await capturar("recuadro");
  const id = await idDe("recuadro.pdf");
  const salida = path.join(tmp, "recuadro-firmado.pdf");
  assert.ok((await invocar("guardar", { id, ruta: salida })).ok);
  assert.match(pdfsig(salida), /Signature is Valid/);
  const item = await esperarA(() => js("return document.querySelector('.panel-firmas [data-firma]')?.textContent ?? null"), 15000, "firma en el panel");
  // La TSA de prueba no es de confianza: válida con avisos, que cuenta como válida.
  assert.match(item, /^Válida con avisosAna Garcia p256/);
  assert.match(item, /sello de tiempo /);
});

test("un campo sin firmar se firma desde su botón: sin «Invisible», con la apariencia y su insignia", { timeout: 120000 }, async () => {
  await pestana("campo.pdf");
  const boton = await esperarA(() => js("return document.querySelector('[data-campo-firma=\"Firma1\"]')?.textContent ?? null"), 15000, "botón del campo");
  assert.equal(boton.trim(), "Firmar aquí");
  await panelFirmas();
  await textoHasta(".panel-firmas", "Este documento no tiene firmas digitales.");
  assert.match(await js("return document.querySelector('.campo-sin-firmar').textContent"), /Firma1página 1/);
  assert.equal(await js("return document.querySelector('[data-barra-firmas]')"), null);
  await js("document.querySelector('[data-campo-firma=\"Firma1\"]').click()");
  await abrirDialogo(false);
  assert.match(await js("return document.querySelector('.dialogo-certificado .sub').textContent"), /campo\.pdf · campo «Firma1»/);
  assert.equal(await js("return [...document.querySelectorAll('select[aria-label=\"Aspecto de la firma\"] option')].some((o) => o.value === 'invisible')"), false);
  await anadirP12();
  await sinSello();
  await js(`[...document.querySelectorAll('.dialogo-certificado .casilla')].find((l) => l.textContent.startsWith('Incluir información de validación')).querySelector('input').click()`);
  await cuadros();
  assert.ok(await js("return document.querySelector('.formato-firma').textContent.startsWith('Formato PAdES B-LT')"));
  await esperarA(() => js("return document.querySelector('[data-vista-apariencia]')?.dataset.vistaApariencia === 'lista'"), 15000, "vista previa");
  assert.equal(await js("return document.querySelector('.dialogo-certificado .botones .pri').textContent"), "Firmar");
  await capturar("dialogo-campo");
  await pulsar(".dialogo-certificado .botones button", "Firmar");
  assert.equal(await aviso("Documento firmado."), "Documento firmado. Guárdalo para conservar la firma.");
  assert.equal(await esperarA(() => js("return document.querySelector('[data-campo-firma=\"Firma1\"] [data-insignia]')?.dataset.insignia ?? null"), 20000, "insignia"), "ok");
  // El botón de un campo firmado abre su firma en el panel.
  await js("document.querySelector('[data-campo-firma=\"Firma1\"]').click()");
  // La información de validación va en una revisión posterior a la firma.
  const detalle = await textoHasta(".detalle-firma", "Cambio: 1 revisión(es) posteriores");
  assert.match(detalle, /Cadena: Ana Garcia p256 → Intermedia p256 → Raiz p256 \(de confianza\)/);
  assert.match(detalle, /hay revisiones posteriores/);
  assert.doesNotMatch(await js("return document.querySelector('.resumen-firmas').textContent"), /sin cambios desde la firma/);
  assert.equal((await js("return document.querySelector('[data-campo-firma=\"Firma1\"]').textContent")).trim(), "Firmado");
  const id = await idDe("campo.pdf");
  const salida = path.join(tmp, "campo-firmado.pdf");
  assert.ok((await invocar("guardar", { id, ruta: salida })).ok);
  assert.match(pdfsig(salida), /Signature is Valid/);
});

test("la copia con un byte cambiado dice que al menos una firma tiene problemas", { timeout: 90000 }, async () => {
  const b = fs.readFileSync(path.join(tmp, "invisible-firmado.pdf"));
  const i = b.indexOf("Otra l");
  assert.ok(i > 0, "el texto de la página sigue sin comprimir");
  b[i] = "P".charCodeAt(0);
  const cambiado = path.join(tmp, "cambiado.pdf");
  fs.writeFileSync(cambiado, b);
  assert.doesNotMatch(pdfsig(cambiado), /Signature is Valid/);
  await abrirArchivo(cambiado);
  await textoHasta("[data-barra-firmas]", "Al menos una firma tiene problemas.", 20000);
  assert.equal(await js("return document.querySelector('[data-barra-firmas]').dataset.barraFirmas"), "err");
  await panelFirmas();
  assert.equal(await esperarA(() => js("return document.querySelector('.panel-firmas [data-firma] .chip')?.textContent"), 15000, "chip"), "No válida");
  await js("document.querySelector('.panel-firmas [data-firma]').click()");
  await cuadros();
  assert.match(await js("return document.querySelector('.detalle-firma').textContent"), /Integridad: ALTERADA/);
  assert.doesNotMatch(await js("return document.querySelector('.resumen-firmas').textContent"), /sin cambios/);
  await capturar("alterada");
});

test("una firma cuyo CMS no se puede leer no está alterada: su integridad no se ha podido comprobar", { timeout: 90000 }, async () => {
  // El hueco de /Contents lleno de ceros: los bytes firmados están intactos, pero no hay firma que leer.
  const b = fs.readFileSync(path.join(tmp, "invisible-firmado.pdf"));
  const m = /\/ByteRange \[0 (\d+) (\d+) (\d+)\]/.exec(b.toString("latin1"));
  b.fill("0".charCodeAt(0), Number(m[1]) + 1, Number(m[2]) - 1);
  const ruta = path.join(tmp, "sin-cms.pdf");
  fs.writeFileSync(ruta, b);
  assert.doesNotMatch(pdfsig(ruta), /Signature is Valid/);
  await abrirNoValida(ruta);
  await js("document.querySelector('.panel-firmas [data-firma]').click()");
  const detalle = await textoHasta(".detalle-firma", "Integridad: no se ha podido comprobar (");
  assert.doesNotMatch(detalle, /ALTERADA/);
  assert.doesNotMatch(await js("return document.querySelector('.resumen-firmas').textContent"), /sin cambios/);
  await capturar("sin-cms");
});

test("una firma que una revisión posterior quita del formulario y de la página sigue en el panel, como quitada", { timeout: 90000 }, async () => {
  const b = fs.readFileSync(path.join(tmp, "invisible-firmado.pdf")).toString("latin1");
  const formulario = Number(/\/AcroForm (\d+) 0 R/.exec(ultimoObjeto(b, 1))[1]);
  const ruta = path.join(tmp, "quitada.pdf");
  fs.writeFileSync(ruta, Buffer.from(conRevision(b, {
    10: ultimoObjeto(b, 10).replace(/\/Annots\s*\[[^\]]*\]/, ""),
    [formulario]: ultimoObjeto(b, formulario).replace(/\/Fields\s*\[[^\]]*\]/, "/Fields []"),
  }), "latin1"));
  await abrirArchivo(ruta);
  await panelFirmas();
  const item = await textoHasta(".panel-firmas [data-firma][data-quitada]", "ya no está en el documento", 20000);
  assert.match(item, /^No válida/);
  assert.match(item, /Ana Garcia p256/);
  await js("document.querySelector('.panel-firmas [data-firma]').click()");
  const detalle = await textoHasta(".detalle-firma", "una revisión posterior ha quitado esta firma del documento");
  assert.match(detalle, /Integridad: correcta/);
  assert.match(detalle, /Cambio: campo «[^»]+»: firma quitada/);
  assert.match(await js("return document.querySelector('.resumen-firmas').textContent"), /Al menos una firma tiene problemas1 firma$/);
  await capturar("quitada");
});

test("una firma sin atributos firmados está íntegra pero no cumple PAdES, y lo dice", { timeout: 90000 }, async () => {
  // El CMS de openssl sin atributos sobre los mismos bytes del /ByteRange, en el hueco.
  const b = fs.readFileSync(path.join(tmp, "invisible-firmado.pdf"));
  const m = /\/ByteRange \[0 (\d+) (\d+) (\d+)\]/.exec(b.toString("latin1"));
  const [inicio, fin] = [Number(m[1]), Number(m[2])];
  const datos = path.join(tmp, "rango.bin"), cms = path.join(tmp, "sin-atributos.der");
  fs.writeFileSync(datos, Buffer.concat([b.subarray(0, inicio), b.subarray(fin)]));
  execFileSync("openssl", ["cms", "-sign", "-binary", "-noattr", "-signer", path.join(pki, "firmante-p256.pem"), "-inkey",
    path.join(pki, "firmante-p256.key"), "-md", "sha256", "-outform", "DER", "-in", datos, "-out", cms]);
  const hex = fs.readFileSync(cms).toString("hex").toUpperCase();
  b.write(hex.padEnd(fin - inicio - 2, "0"), inicio + 1, "latin1");
  const ruta = path.join(tmp, "sin-atributos.pdf");
  fs.writeFileSync(ruta, b);
  assert.match(pdfsig(ruta), /Signature is Valid/);
  await abrirNoValida(ruta);
  await js("document.querySelector('.panel-firmas [data-firma]').click()");
  const detalle = await textoHasta(".detalle-firma", "no cumple PAdES");
  assert.match(detalle, /Integridad: correcta · firma criptográfica: correcta/);
  assert.match(await js("return document.querySelector('.detalle-firma .error').textContent"),
    /^no cumple PAdES: la firma no lleva atributos firmados \(CAdES los exige\)$/);
  assert.doesNotMatch(detalle, /ALTERADA/);
  await capturar("sin-atributos");
});

test("un sello de tiempo que no se comprueba se muestra como no válido, no como ausente", { timeout: 90000 }, async () => {
  // El último byte del CMS es el de la firma del sello: cambiado, el sello deja de valer.
  const b = fs.readFileSync(path.join(tmp, "recuadro-firmado.pdf"));
  const m = /\/ByteRange \[0 (\d+) (\d+) (\d+)\]/.exec(b.toString("latin1"));
  const hueco = Number(m[1]) + 1;
  const cabecera = b.subarray(hueco, hueco + 8).toString("latin1");
  assert.equal(cabecera.slice(0, 4), "3082", "CMS con largo de dos bytes");
  const ultimo = hueco + 2 * (4 + parseInt(cabecera.slice(4), 16) - 1);
  const viejo = b.subarray(ultimo, ultimo + 2).toString("latin1");
  b.write((parseInt(viejo, 16) ^ 1).toString(16).padStart(2, "0").toUpperCase(), ultimo, "latin1");
  const ruta = path.join(tmp, "sello-roto.pdf");
  fs.writeFileSync(ruta, b);
  await abrirNoValida(ruta);
  assert.match(await js("return document.querySelector('.panel-firmas [data-firma]').textContent"), /sello de tiempo \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC \(no válido\)/);
  await js("document.querySelector('.panel-firmas [data-firma]').click()");
  const detalle = await textoHasta(".detalle-firma", "sello de tiempo de la firma: ");
  assert.match(detalle, /Integridad: correcta/);
  assert.doesNotMatch(detalle, /sin sello de tiempo/);
  await capturar("sello-no-valido");
});

test("la marca de hora pide confirmación y añade un sello de tiempo de documento", { timeout: 90000 }, async () => {
  // Guardado con la orden y no desde la interfaz: la pestaña conserva el nombre de antes.
  await pestana("recuadro.pdf");
  const id = await idDe("recuadro-firmado.pdf", false);
  const antes = (await invocar("info_documento", { id })).valor.revision;
  const abrirMarca = async () => {
    await js(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Todas las herramientas' || b.title === 'Todas las herramientas').click()`);
    await esperarA(() => js(`const b = [...document.querySelectorAll('.panel-izq .lista button')].find((b) => b.textContent.trim() === 'Utilizar un certificado');
      if (!b) { document.querySelector('.panel-izq a.mas')?.click(); return false; } b.click(); return true;`), 10000, "Utilizar un certificado");
    await esperarA(() => js(`const b = [...document.querySelectorAll('.panel-izq .lista button')].find((b) => b.querySelector('span')?.textContent === 'Marca de hora');
      if (b) b.click(); return !!b;`), 10000, "Marca de hora");
    await esperarA(() => hayVentana("Marca de hora"), 10000, "confirmación");
  };
  await abrirMarca();
  x("tecla", "Marca de hora", "Escape");
  await esperarA(() => !hayVentana("Marca de hora"), 10000, "confirmación cerrada");
  await esperar(300);
  assert.equal((await invocar("info_documento", { id })).valor.revision, antes, "sin confirmar no se pide nada");
  await abrirMarca();
  x("tecla", "Marca de hora", "Return");
  await panelFirmas();
  await textoHasta(".panel-firmas", "Sello de tiempo de documento", 20000);
  assert.equal(await js("return document.querySelectorAll('.panel-firmas [data-firma]').length"), 2);
  assert.equal((await invocar("info_documento", { id })).valor.deshacer, "Marca de hora");
  await capturar("marca-de-hora");
  const salida = path.join(tmp, "sellado.pdf");
  assert.ok((await invocar("guardar", { id, ruta: salida })).ok);
  const s = pdfsig(salida);
  assert.match(s, /Signature #2/);
  assert.doesNotMatch(s, /Signature is Invalid|Digest Mismatch/);
});

test("un documento protegido lo dice en la cabecera y no deja firmar", { timeout: 60000 }, async () => {
  await pestana("protegido.pdf");
  await dialogoConP12();
  assert.match(await js("return document.querySelector('.dialogo-certificado .sub').textContent"), /protegido\.pdf · página 1 · documento protegido: no se puede firmar/);
  assert.equal(await js("return document.querySelector('.dialogo-certificado .botones .pri').disabled"), true);
  await pulsar(".dialogo-certificado .botones button", "Cancelar");
  await cuadros();
  assert.equal(await js("return document.querySelector('.dialogo-certificado')"), null);
});

test("sin conexión con la TSA el diálogo vuelve con lo elegido; una contraseña mala deja abierta su caja", { timeout: 120000 }, async () => {
  // Un servidor de sellos de tiempo en un puerto en el que nadie escucha.
  await menu("preferencias");
  await esperarA(() => pulsar(".dialogo button", "Firmas"), 5000, "categoría Firmas");
  await js(`const l = [...document.querySelectorAll('.dialogo label.campo')].find((l) => l.textContent.startsWith('Servidor de sellos de tiempo'));
    const i = l.querySelector('input'); Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, arguments[0]);
    i.dispatchEvent(new Event('input', { bubbles: true }));`, "http://127.0.0.1:1/");
  assert.ok(await pulsar(".dialogo .botones button", "Aceptar"));
  const ruta = path.join(tmp, "sin-red.pdf");
  fs.writeFileSync(ruta, pdfTexto());
  await abrirArchivo(ruta);
  await pestana("sin-red.pdf");
  await abrirDialogo();
  // La contraseña mala: la caja sigue abierta con el aviso, y la buena abre el archivo.
  assert.ok(await pulsar(".dialogo-certificado button", "Usar un archivo .p12 / .pfx"));
  await elegirArchivo("Certificado (.p12 o .pfx)", p12);
  await esperarA(() => js("return [...document.querySelectorAll('.dialogo h2')].some((h) => h.textContent === 'Contraseña del certificado')"), 10000, "contraseña");
  await rellenarDialogo(js, ["mala"]);
  await cuadros();
  assert.ok(await pulsar(".velo-alto .dialogo button", "Abrir"));
  const avisoClave = await esperarA(() => js("return document.querySelector('[data-aviso-dialogo]')?.textContent ?? null"), 10000, "aviso de la contraseña");
  assert.equal(avisoClave, "La contraseña no es la de este certificado: escríbela de nuevo.");
  assert.equal(await js("return document.querySelector('.velo-alto .dialogo h2').textContent"), "Contraseña del certificado");
  await capturar("contrasena-mala");
  await rellenarDialogo(js, ["clave"]);
  await cuadros();
  assert.ok(await pulsar(".velo-alto .dialogo button", "Abrir"));
  await esperarA(() => js("return document.querySelector('.opcion-cert.sel')?.dataset.certificado ?? null"), 10000, "certificado añadido");
  // Con el sello de tiempo por omisión y sin red: el diálogo vuelve con todo y dice qué hacer.
  await poner('select[aria-label="Aspecto de la firma"]', "invisible");
  await poner(".dialogo-certificado input[placeholder='Ciudad']", "Segovia");
  await poner(".certificado-izq select", "He revisado este documento");
  await cuadros();
  // Mientras se prueba el servidor de sellos, el diálogo no desaparece: sigue a la vista, ocupado.
  await js(`window.__firma = { desaparecido: false, ocupado: false };
    window.__vigia = new MutationObserver(() => {
      const d = document.querySelector('.dialogo-certificado');
      if (!d) window.__firma.desaparecido = true;
      else if (d.querySelector('.botones button[aria-busy="true"]')?.disabled) window.__firma.ocupado = true;
    });
    window.__vigia.observe(document.body, { childList: true, subtree: true, attributes: true, characterData: true });`);
  await pulsar(".dialogo-certificado .botones button", "Firmar");
  const error = await esperarA(() => js("return document.querySelector('[data-error-firma]')?.textContent ?? null"), 30000, "error de la firma");
  assert.deepEqual(await js("window.__vigia.disconnect(); return window.__firma"), { desaparecido: false, ocupado: true });
  assert.equal(error, "No se ha firmado: No hay conexión con el servidor de sellos de tiempo: firma sin sello o inténtalo más tarde");
  assert.deepEqual(await js(`return [document.querySelector('.opcion-cert.sel')?.dataset.certificado,
    document.querySelector(".dialogo-certificado input[placeholder='Ciudad']").value, document.querySelector('.certificado-izq select').value,
    document.querySelector('select[aria-label="Aspecto de la firma"]').value,
    [...document.querySelectorAll('.dialogo-certificado .casilla')].find((l) => l.textContent.startsWith('Añadir sello de tiempo')).querySelector('input').checked]`),
  ["Ana Garcia p256", "Segovia", "He revisado este documento", "invisible", true]);
  await capturar("sin-red");
  const id = await idDe("sin-red.pdf", false);
  assert.equal((await invocar("info_documento", { id })).valor.deshacer ?? null, null, "el documento sigue sin firmar");
  // En un recuadro dibujado: el diálogo vuelve con el recuadro, y «Firmar» firma en él.
  await poner('select[aria-label="Aspecto de la firma"]', "estandar");
  await cuadros();
  assert.ok(await pulsar(".dialogo-certificado .botones button", "Colocar firma…"));
  await aviso("Arrastra en la página para dibujar el recuadro de la firma.");
  const capa = await driver.findElement({ css: '.hoja[data-pagina="1"] .capa' });
  await driver.actions().move({ origin: capa, x: -150, y: 0 }).press().move({ origin: capa, x: 60, y: 70, duration: 150 }).release().perform();
  await esperarA(() => js("return document.querySelector('[data-error-firma]')?.textContent ?? null"), 30000, "error de la firma en el recuadro");
  assert.equal(await js("return document.querySelector('[data-recuadro-firma]')?.textContent ?? null"),
    "Se firmará en el recuadro ya dibujado en la página 1.");
  assert.deepEqual(await js(`return [document.querySelector('.opcion-cert.sel')?.dataset.certificado,
    document.querySelector(".dialogo-certificado input[placeholder='Ciudad']").value, document.querySelector('.certificado-izq select').value,
    [...document.querySelectorAll('.dialogo-certificado .botones button')].map((b) => b.textContent)]`),
  ["Ana Garcia p256", "Segovia", "He revisado este documento", ["Cancelar", "Dibujar otro recuadro…", "Firmar"]]);
  await capturar("sin-red-recuadro");
  // Sin el sello firma, con lo elegido y en el recuadro de antes.
  await sinSello();
  await cuadros();
  await pulsar(".dialogo-certificado .botones button", "Firmar");
  await aviso("Documento firmado.");
  const item = await esperarA(() => js("return document.querySelector('.panel-firmas [data-firma]')?.textContent ?? null"), 20000, "firma en el panel");
  assert.match(item, /Ana Garcia p256/);
  assert.equal(await esperarA(() => js("return document.querySelector('.hoja[data-pagina=\"1\"] .campo-firma.firmado') ? true : null"), 15000, "firma en la página"), true);
  const firmado = path.join(tmp, "sin-red-firmado.pdf");
  assert.ok((await invocar("guardar", { id: await idDe("sin-red.pdf"), ruta: firmado })).ok);
  assert.match(pdfsig(firmado), /Signature is Valid/);
  assert.ok(fs.readFileSync(firmado, "latin1").includes("/Location (Segovia)"), "la ubicación elegida");
});
