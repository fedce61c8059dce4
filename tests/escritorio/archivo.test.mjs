// El menú Archivo en la ventana real: «Exportar a ›» abre el panel de exportar con el formato
// elegido; «Guardar como…» y «Guardar en el equipo» de un adjunto empiezan en la carpeta del
// documento con el nombre puesto, y «Abrir…» en la del documento activo; «Propiedades del
// documento» quita la propiedad que se vacía, conserva lo que no se tocó y no deja paso de
// deshacer si nada cambia; con LANG=C.UTF-8 el diálogo de abrir está entero en español.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { binario, capturas, carpetaTemporal, pdfTexto, pdfLibreOffice, ayudanteVentana, iniciarControlador, abrirSesion, invocador,
  terminar, esperar, esperarA, rellenarDialogo, capturador } from "./fixturas.mjs";

const tmp = carpetaTemporal("archivo");
// El documento en una carpeta propia, que no es aquella desde la que arranca el programa.
const carpeta = path.join(tmp, "informes");
fs.mkdirSync(carpeta);
const pdf = path.join(carpeta, "informe.pdf");
fs.writeFileSync(pdf, pdfTexto());

const { x, hayVentana, elegirRuta, guardarEn, pantalla } = ayudanteVentana(tmp);
let controlador, driver, docId;
const js = (codigo, ...args) => driver.executeScript(codigo, ...args);
const invocar = invocador(() => driver);
const info = async () => (await invocar("info_documento", { id: docId })).valor;
// Como el usuario, cuando la acción anterior ha acabado: con la capa de ocupado a la vista, las
// entradas que tocan el documento no corren (la exportación aún la tiene un momento tras escribir).
const menu = async (id) => {
  await esperarA(() => js("return !document.querySelector('.ocupado-capa')"), 30000, "fin de la acción anterior");
  return js("window.__BREVIAN_INTERNO__.__evento('menu-accion', { id: arguments[0] })", id);
};
const boton = (texto, donde = "button") => js(`const b = [...document.querySelectorAll(arguments[1])]
  .find((b) => b.textContent.trim() === arguments[0] || b.title === arguments[0]); if (!b || b.disabled) return false; b.click(); return true;`, texto, donde);
// En el diálogo de guardar con ese título, solo un nombre nuevo (sin carpeta) e Intro.
const guardarConNombre = (titulo, nombre) => guardarEn(titulo, nombre);

before(async () => {
  assert.ok(fs.existsSync(binario), `falta ${binario}`);
  let servidor;
  ({ proceso: controlador, servidor } = await iniciarControlador());
  driver = await abrirSesion(servidor, binario, [pdf]);
  docId = await esperarA(() => js(`const m = /[?&]doc=(\\d+)/.exec(document.querySelector('.hoja img')?.src ?? ''); return m ? Number(m[1]) : null`),
    20000, "id del documento");
});

after(() => terminar(driver, controlador, tmp));

test("«Exportar a ›» abre el panel con el formato elegido, también con el panel ya abierto", { timeout: 60000 }, async () => {
  const elegido = () => js(`const on = document.querySelector('.opcion-exportar.on');
    return on ? [on.querySelector('input').value, on.querySelector('select')?.value ?? null] : null`);
  const casos = [["exp-1", ["excel", null]], ["exp-4", ["otro", "1"]], ["exp-2", ["ppt", null]], ["exp-3", ["img", "0"]], ["exp-0", ["word", null]]];
  for (const [id, esperado] of casos) {
    await menu(id);
    await esperarA(async () => JSON.stringify(await elegido()) === JSON.stringify(esperado), 5000, `${id} → ${esperado}`);
  }
  // «Texto»: Exportar propone el .txt en la carpeta del documento.
  await menu("exp-4");
  await esperarA(async () => (await elegido())?.[1] === "1", 5000, "Texto elegido");
  await esperarA(() => boton("Exportar", ".panel-exportar button"), 5000, "Exportar");
  await guardarConNombre("Exportar texto", "informe-texto.txt");
  await esperarA(() => fs.existsSync(path.join(carpeta, "informe-texto.txt")), 10000, "texto exportado junto al documento");
  assert.match(fs.readFileSync(path.join(carpeta, "informe-texto.txt"), "utf8"), /Página uno de prueba/);
});

test("«Guardar como…» y el adjunto empiezan en la carpeta del documento", { timeout: 120000 }, async () => {
  await menu("guardar-como");
  await guardarConNombre("Guardar como", "copia.pdf");
  await esperarA(async () => (await info()).ruta === path.join(carpeta, "copia.pdf"), 10000, "guardado como copia.pdf");
  assert.ok(fs.existsSync(path.join(carpeta, "copia.pdf")));

  await menu("panel-adjuntos");
  await esperarA(() => boton("Guardar en el equipo", ".panel-der button"), 10000, "botón del adjunto");
  await guardarConNombre("Guardar adjunto", "nota-guardada.txt");
  await esperarA(() => fs.existsSync(path.join(carpeta, "nota-guardada.txt")), 10000, "adjunto junto al documento");
  assert.equal(fs.readFileSync(path.join(carpeta, "nota-guardada.txt"), "utf8"), "hola\n");

  // «Abrir…» también: un nombre sin carpeta se busca junto al documento activo (en «Recientes»
  // no se aceptaría).
  fs.writeFileSync(path.join(carpeta, "vecino.pdf"), pdfTexto());
  await menu("abrir");
  await elegirRuta("Abrir", "vecino.pdf");
  await esperarA(() => js("return document.querySelector('.pestana.on .nombre')?.textContent === 'vecino.pdf'"), 10000, "vecino.pdf abierto");
});

// Un PDF de LibreOffice con título, autor, asunto y palabras clave: vaciar el título en el
// diálogo lo quita del diccionario Info y del XMP del archivo guardado; aplicar sin cambios, o
// mandar lo que ya dice, no deja paso de deshacer.
test("propiedades de un PDF de LibreOffice: vaciar el título lo quita; sin cambios no hay paso", { timeout: 120000 }, async () => {
  const fodt = path.join(carpeta, "cuentas.fodt");
  fs.writeFileSync(fodt, `<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" xmlns:dc="http://purl.org/dc/elements/1.1/"
  office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:meta><dc:title>Informe anual</dc:title><dc:subject>Cuentas</dc:subject><meta:keyword>cuentas</meta:keyword>
  <meta:initial-creator>Ana Ruiz</meta:initial-creator><dc:creator>Ana Ruiz</dc:creator></office:meta>
 <office:body><office:text><text:p>Cuentas del año</text:p></office:text></office:body>
</office:document>
`);
  const cuentas = pdfLibreOffice(fodt);
  const infoArchivo = () => Object.fromEntries(execFileSync("pdfinfo", [cuentas], { encoding: "utf8" }).split("\n")
    .map((l) => /^(\w+):\s*(.*)$/.exec(l)).filter(Boolean).map((m) => [m[1], m[2]]));
  const original = infoArchivo();
  assert.equal(original.Title, "Informe anual");
  assert.ok(original.Creator && original.CreationDate, JSON.stringify(original));
  await menu("abrir");
  await elegirRuta("Abrir", cuentas);
  docId = await esperarA(() => js(`if (document.querySelector('.pestana.on .nombre')?.textContent !== 'cuentas.pdf') return null;
    const m = /[?&]doc=(\\d+)/.exec(document.querySelector('.hoja img')?.src ?? ''); return m && Number(m[1]) !== arguments[0] ? Number(m[1]) : null`, docId),
  20000, "pestaña cuentas.pdf");

  const dialogo = async () => {
    await menu("propiedades");
    await esperarA(() => js("return document.querySelector('.dialogo h2')?.textContent === 'Propiedades del documento'"), 10000, "diálogo");
    await esperar(200);
  };
  await dialogo();
  assert.equal(await js("return document.querySelector('.dialogo .campos input').value"), "Informe anual");
  const rev0 = (await info()).revision;
  await rellenarDialogo(js, ["", null, null, null]);
  await esperar(200);
  await boton("Aplicar", ".dialogo button");
  await esperarA(async () => (await info()).revision === rev0 + 1, 10000, "propiedades aplicadas");
  assert.equal((await info()).deshacer, "Propiedades del documento");
  const p = (await invocar("propiedades_documento", { id: docId })).valor;
  assert.deepEqual([p.titulo, p.autor, p.asunto, p.palabras_clave], [null, "Ana Ruiz", "Cuentas", "cuentas"]);

  // En el archivo guardado: ni en Info ni en el XMP.
  await js("window.dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true, bubbles: true, cancelable: true }))");
  await esperarA(async () => !(await info()).modificado, 10000, "guardado");
  const i = infoArchivo();
  assert.equal(i.Title, undefined, JSON.stringify(i));
  assert.equal(i.Author, "Ana Ruiz");
  const xmp = execFileSync("pdfinfo", ["-meta", cuentas], { encoding: "utf8" });
  assert.match(xmp, /<rdf:li>Ana Ruiz<\/rdf:li>/);
  assert.doesNotMatch(xmp, /dc:title|Informe anual/);
  // Lo que el usuario no tocó sigue: el programa que lo creó y la fecha de creación, en Info y
  // en el XMP.
  assert.deepEqual([i.Creator, i.CreationDate], [original.Creator, original.CreationDate]);
  assert.ok(xmp.includes(`<xmp:CreatorTool>${original.Creator}</xmp:CreatorTool>`), xmp);
  assert.match(xmp, /<xmp:CreateDate>\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)<\/xmp:CreateDate>/);
  assert.ok(!execFileSync("qpdf", ["--json", cuentas], { encoding: "utf8" }).includes("Informe anual"), "ningún objeto guarda el título quitado");

  // Aplicar sin cambios no manda nada; mandar lo que ya dice (o nada) no deja paso.
  const rev1 = (await info()).revision;
  await dialogo();
  assert.equal(await js("return document.querySelector('.dialogo .campos input').value"), "");
  await boton("Aplicar", ".dialogo button");
  await esperarA(() => js("return !document.querySelector('.dialogo')"), 5000, "diálogo cerrado");
  for (const args of [{ titulo: null, autor: null, asunto: null, palabras: null }, { titulo: "", autor: "Ana Ruiz", asunto: "Cuentas", palabras: null }]) {
    const r = await invocar("fijar_propiedades", { id: docId, ...args });
    assert.ok(r.ok, JSON.stringify(r));
    assert.equal(r.valor.revision, rev1, JSON.stringify(args));
  }
  await esperar(300);
  assert.equal((await info()).revision, rev1, "sin cambios no hay edición");
  assert.equal((await info()).modificado, false);
});

// Guardar sobre un archivo que otro programa ha cambiado desde que se abrió pregunta antes:
// «Cancelar» no escribe, «Guardar de todos modos» sí y «Guardar como…» lleva al diálogo de
// guardar; «Guardar como» sobre el archivo de otra pestaña se rechaza sin tocarlo.
test("guardar sobre un archivo cambiado en el disco pregunta; sobre el de otra pestaña, no se guarda", { timeout: 120000 }, async () => {
  const { captura } = capturador(() => driver);
  await menu("abrir");
  await elegirRuta("Abrir", pdf);
  docId = await esperarA(() => js(`if (document.querySelector('.pestana.on .nombre')?.textContent !== 'informe.pdf') return null;
    const m = /[?&]doc=(\\d+)/.exec(document.querySelector('.hoja img')?.src ?? ''); return m ? Number(m[1]) : null`), 20000, "pestaña informe.pdf");
  const titulo = async (t) => {
    const rev = (await info()).revision;
    const r = await invocar("fijar_propiedades", { id: docId, titulo: t, autor: null, asunto: null, palabras: null });
    assert.ok(r.ok, JSON.stringify(r));
    await esperarA(async () => (await info()).revision !== rev, 10000, "propiedades cambiadas");
  };
  const dialogo = () => js("return document.querySelector('.dialogo h2')?.textContent ?? null");
  const ctrlS = () => js("window.dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true, bubbles: true, cancelable: true }))");
  const tituloEn = (ruta) => /^Title:\s*(.*)$/m.exec(execFileSync("pdfinfo", [ruta], { encoding: "utf8" }))?.[1];

  // Otro programa añade algo al archivo después de abrirlo.
  await titulo("Uno");
  fs.appendFileSync(pdf, "% cambio de otro programa\n");
  const ajeno = fs.readFileSync(pdf);
  await ctrlS();
  await esperarA(async () => (await dialogo()) === "El archivo ha cambiado", 10000, "pregunta");
  assert.match(await js("return document.querySelector('.dialogo').textContent"), /«informe\.pdf» ha cambiado en el disco/);
  await captura.temas("archivo-cambiado-en-disco");
  await boton("Cancelar", ".dialogo button");
  await esperarA(async () => (await dialogo()) === null, 5000, "cancelado");
  await esperar(300);
  assert.ok(fs.readFileSync(pdf).equals(ajeno), "cancelar no escribe");
  assert.equal((await info()).modificado, true);

  await ctrlS();
  await esperarA(async () => (await dialogo()) === "El archivo ha cambiado", 10000, "pregunta otra vez");
  await boton("Guardar de todos modos", ".dialogo button");
  await esperarA(async () => !(await info()).modificado, 10000, "guardado encima");
  assert.equal(tituloEn(pdf), "Uno");
  // Lo guardado es lo visto: el siguiente guardado no pregunta.
  await titulo("Dos");
  await ctrlS();
  await esperarA(async () => !(await info()).modificado, 10000, "guardado sin preguntar");
  assert.equal(tituloEn(pdf), "Dos");

  // Sustituido por otro archivo: «Guardar como…» lleva al diálogo y deja el de fuera como está.
  await titulo("Tres");
  fs.writeFileSync(pdf + ".n", pdfTexto());
  fs.renameSync(pdf + ".n", pdf);
  await ctrlS();
  await esperarA(async () => (await dialogo()) === "El archivo ha cambiado", 10000, "pregunta tras sustituir");
  await boton("Guardar como…", ".dialogo button");
  await guardarConNombre("Guardar como", "informe-tres.pdf");
  await esperarA(async () => (await info()).ruta === path.join(carpeta, "informe-tres.pdf"), 10000, "guardado como informe-tres.pdf");
  assert.equal(tituloEn(path.join(carpeta, "informe-tres.pdf")), "Tres");
  assert.ok(fs.readFileSync(pdf).equals(Buffer.from(pdfTexto())), "el archivo sustituido queda como está");

  // «Guardar como» sobre copia.pdf, abierto en la primera pestaña: se rechaza y lo dice.
  const copia = path.join(carpeta, "copia.pdf");
  const antes = fs.readFileSync(copia);
  await menu("guardar-como");
  // El diálogo pide confirmar que se reemplace el archivo que ya existe.
  await guardarEn("Guardar como", "copia.pdf", { reemplazo: "aceptar", enPregunta: () => pantalla("archivo-confirmar-reemplazo.png") });
  const aviso = "«copia.pdf» está abierto en otra pestaña: ciérralo antes de guardar encima o elige otro nombre";
  await esperarA(() => js("return document.body.textContent.includes(arguments[0])", aviso), 10000, "aviso de otra pestaña");
  await captura.temas("archivo-guardar-como-otra-pestana");
  assert.ok(fs.readFileSync(copia).equals(antes), "el archivo de la otra pestaña no cambia");
  assert.equal((await info()).ruta, path.join(carpeta, "informe-tres.pdf"));
});

// Con el entorno en C.UTF-8 (sin idioma), el diálogo nativo de abrir no mezcla idiomas: lo de
// GTK (lugares, columnas) está en español, como el título y los botones que pone la aplicación,
// y empieza en la carpeta del documento. Se lee con OCR de la pantalla.
test("con LANG=C.UTF-8 el diálogo de abrir está en español y empieza junto al documento", { timeout: 90000 }, async () => {
  await terminar(driver, controlador, null);
  driver = null;
  const guardado = { LANG: process.env.LANG, LC_ALL: process.env.LC_ALL, LANGUAGE: process.env.LANGUAGE };
  Object.assign(process.env, { LANG: "C.UTF-8" });
  delete process.env.LC_ALL;
  delete process.env.LANGUAGE;
  let servidor;
  try {
    ({ proceso: controlador, servidor } = await iniciarControlador());
    driver = await abrirSesion(servidor, binario, [pdf]);
  } finally {
    for (const [k, v] of Object.entries(guardado)) if (v === undefined) delete process.env[k]; else process.env[k] = v;
  }
  await esperarA(() => js("return document.querySelectorAll('.hoja').length === 3"), 20000, "documento abierto");
  await menu("abrir");
  await esperarA(() => hayVentana("Abrir"), 10000, "diálogo «Abrir»");
  await esperar(1500);
  pantalla("abrir-c-utf8.png");
  const texto = execFileSync("tesseract", [path.join(capturas, "abrir-c-utf8.png"), "-", "-l", "spa+eng"],
    { encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] });
  // El OCR de letra pequeña falla alguna letra: basta con reconocer la mayoría de los lugares.
  const lugares = [/Recientes/i, /Carpeta personal/i, /Escritorio/i, /Otras ubicaciones/i].filter((r) => r.test(texto));
  assert.ok(lugares.length >= 3, texto);
  assert.doesNotMatch(texto, /\b(Recent|Home|Name|Size|Modified|Other Locations|Desktop)\b/i, texto);
  // Empieza en la carpeta del documento: su nombre en la barra de la ruta y sus archivos.
  assert.match(texto, /informes/, texto);
  assert.match(texto, /vecino\.pdf/, texto);
  x("tecla", "Abrir", "Escape");
  await esperarA(() => !hayVentana("Abrir"), 10000, "diálogo cerrado");
});
