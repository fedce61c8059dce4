// Paneles de censura, OCR y exportación en la ventana real: buscar DNI e IBAN, marcar páginas,
// texto seleccionado y un recuadro dibujado, censurar, deshacer y guardar (el archivo ya no
// tiene el texto); OCR de una página que solo es imagen; exportar a Word con el diálogo nativo;
// comparar dos archivos.
// Capturas en los dos temas.
import { test, before, after } from "node:test";
import { Origin, Key } from "selenium-webdriver";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { binario, carpetaTemporal, pdfDe, flujo, pdfTexto, ayudanteVentana, iniciarControlador, abrirSesion,
  invocador, terminar, esperar, esperarA, capturarTemas, rellenarDialogo } from "./fixturas.mjs";

const tmp = carpetaTemporal("paneles");
const ruta = (n) => path.join(tmp, n);
const DNI = "12345678Z", IBAN = "ES9121000418450200051332";

// Cinco páginas carta, una operación de texto por renglón: la 1 con un nombre, un DNI y un
// IBAN, la 3 con una frase que se selecciona.
function pdfSecretos() {
  const textos = [
    ["Cliente: Ana Ruiz", `DNI ${DNI}`, `IBAN ${IBAN}`],
    ["Pagina dos sin datos", "Otra linea"],
    ["Frase secreta de la tercera", "Nada mas"],
    ["Pagina cuatro sin datos", "Otra linea"],
    ["Pagina cinco sin datos", "Otra linea"],
  ];
  const objs = ["<< /Type /Catalog /Pages 2 0 R >>", "",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>", "<< /Font << /F1 3 0 R >> >>"];
  const kids = [];
  for (const lineas of textos) {
    kids.push(`${objs.length + 1} 0 R`);
    objs.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 4 0 R /Contents ${objs.length + 2} 0 R >>`);
    objs.push(flujo(lineas.map((t, i) => `BT /F1 18 Tf 72 ${700 - 40 * i} Td (${t}) Tj ET`).join(" ")));
  }
  objs[1] = `<< /Type /Pages /Kids [${kids.join(" ")}] /Count ${textos.length} >>`;
  return pdfDe(objs);
}

// Una página que es solo la imagen JPEG de la primera página de pdfTexto().
function pdfEscaneado() {
  fs.writeFileSync(ruta("texto.pdf"), pdfTexto());
  execFileSync("pdftoppm", ["-jpeg", "-r", "150", "-f", "1", "-l", "1", "-singlefile", ruta("texto.pdf"), ruta("escaneo")]);
  const jpeg = fs.readFileSync(ruta("escaneo.jpg"));
  const w = 1275, h = 1650;
  return pdfDe([
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>",
    `<< /Type /XObject /Subtype /Image /Width ${w} /Height ${h} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${jpeg.length} >>\nstream\n${jpeg.toString("latin1")}\nendstream`,
    flujo("q 612 0 0 792 0 0 cm /Im0 Do Q"),
  ]);
}

// Un documento largo de palabras al azar (la semilla cambia todas) para comparar a lo grande.
function pdfLargo(paginas, semilla) {
  const vocab = ["alfa", "beta", "casa", "perro", "gato", "mesa", "silla", "libro", "agua", "fuego", "tierra", "luna", "mar", "monte"];
  let s = semilla;
  const azar = () => ((s = (s * 1103515245 + 12345) % 2147483648) >>> 8) % vocab.length;
  const objs = ["<< /Type /Catalog /Pages 2 0 R >>", "", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"];
  const kids = [];
  for (let p = 0; p < paginas; p++) {
    const lineas = Array.from({ length: 40 }, () => `(${Array.from({ length: 8 }, () => vocab[azar()]).join(" ")}) '`);
    kids.push(`${objs.length + 1} 0 R`);
    objs.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> /Contents ${objs.length + 2} 0 R >>`);
    objs.push(flujo(`BT /F1 9 Tf 40 800 Td 12 TL ${lineas.join(" ")} ET`));
  }
  objs[1] = `<< /Type /Pages /Kids [${kids.join(" ")}] /Count ${paginas} >>`;
  return pdfDe(objs);
}

fs.writeFileSync(ruta("secretos.pdf"), pdfSecretos());
fs.writeFileSync(ruta("escaneo.pdf"), pdfEscaneado());
fs.writeFileSync(ruta("largo-a.pdf"), pdfLargo(400, 7));
fs.writeFileSync(ruta("largo-b.pdf"), pdfLargo(400, 11));

const { x, hayVentana, elegirRuta, guardarEn } = ayudanteVentana(tmp);
let controlador, driver;
const js = (codigo, ...args) => driver.executeScript(codigo, ...args);
const invocar = invocador(() => driver);
const boton = (texto, donde) => js(`const b = [...document.querySelectorAll(arguments[1])]
  .find((b) => b.textContent.trim() === arguments[0]); if (!b || b.disabled) return false; b.click(); return true;`, texto, donde);
const dialogo = () => js("return document.querySelector('.dialogo h2')?.textContent ?? null");
const textoDialogo = () => js("return document.querySelector('.dialogo p')?.textContent ?? ''");
const textoPanel = () => js("return document.querySelector('.panel-izq')?.textContent ?? ''");
const avisos = () => js("return document.querySelector('.avisos')?.textContent ?? ''");
const captura = (nombre) => capturarTemas(driver, nombre);
// Rellena el diálogo por orden (null deja el valor; las casillas se pulsan si han de cambiar) y pulsa el botón.
async function responder(titulo, valores, texto, foto) {
  await esperarA(async () => (await dialogo()) === titulo, 15000, `diálogo «${titulo}»`);
  const casillas = valores.map((v) => (typeof v === "boolean" ? v : null));
  await rellenarDialogo(js, valores.map((v) => (typeof v === "boolean" ? null : v)));
  await js(`const cs = document.querySelectorAll('.dialogo .campos input, .dialogo .campos select');
    arguments[0].forEach((v, i) => { if (v !== null && cs[i].checked !== v) cs[i].click(); });`, casillas);
  await esperar(150);
  if (foto) await captura(foto);
  await js(`setTimeout(() => [...document.querySelectorAll('.dialogo .botones button')]
    .find((b) => b.textContent.trim() === arguments[0]).click(), 0)`, texto);
  await esperarA(async () => (await dialogo()) !== titulo, 5000, `diálogo «${titulo}» cerrado`);
}
const pestanaActiva = () => js("return document.querySelector('.pestana.on .nombre')?.textContent ?? null");
async function activar(nombre) {
  await js(`[...document.querySelectorAll('.pestana .nombre')].find((n) => n.textContent === arguments[0]).click()`, nombre);
  await esperarA(async () => (await pestanaActiva()) === nombre, 5000, `pestaña ${nombre}`);
}
async function infoDe(nombre) {
  for (let id = 1; id <= 10; id++) {
    const r = await invocar("info_documento", { id });
    if (r.ok && r.valor.nombre === nombre) return r.valor;
  }
  return null;
}
async function herramienta(nombre) {
  await js(`const b = [...document.querySelectorAll('.panel-izq button')].find((b) => b.title === 'Todas las herramientas'); if (b) b.click();`);
  await esperarA(() => js(`const m = document.querySelector('.panel-izq a.mas'); if (m && m.textContent === 'Ver más') m.click(); return !!m;`), 5000, "lista de herramientas");
  await esperarA(() => boton(nombre, ".panel-izq button"), 5000, `herramienta ${nombre}`);
}
const atajo = (key, shift = false) => js(`window.dispatchEvent(new KeyboardEvent('keydown', { key: arguments[0], ctrlKey: true, shiftKey: arguments[1], bubbles: true, cancelable: true }))`, key, shift);
const marcadas = async () => Number((/Marcado para censurar \((\d+)\)/.exec(await textoPanel()) ?? [])[1] ?? -1);
const sinBuscar = async () => !(await js("return !!document.querySelector('.resultados-censura')"));

before(async () => {
  assert.ok(fs.existsSync(binario), `falta ${binario}`);
  let servidor;
  ({ proceso: controlador, servidor } = await iniciarControlador());
  driver = await abrirSesion(servidor, binario, [ruta("secretos.pdf"), ruta("escaneo.pdf")]);
  await esperarA(async () => (await js("return document.querySelectorAll('.pestana .nombre').length")) === 2, 20000, "dos pestañas");
});

after(() => terminar(driver, controlador, tmp));

test("censura: DNI e IBAN buscados, páginas 2, 4-5, texto seleccionado y un recuadro; censurar, deshacer, guardar", { timeout: 90000 }, async () => {
  await activar("secretos.pdf");
  await esperarA(() => js("return document.querySelectorAll('.hoja').length === 5"), 15000, "5 páginas");
  await herramienta("Censurar un PDF");
  await esperarA(async () => (await marcadas()) === 0, 5000, "lista de marcas vacía");
  await captura("paneles-censura");

  await boton("Buscar texto y censurar", ".panel-izq button");
  await responder("Buscar texto y censurar", ["", null, null, true, true], "Buscar", "paneles-censura-buscar");
  await esperarA(async () => /Resultados \(2 de 2\)/.test(await textoPanel()), 10000, "dos resultados");
  const filas = await js("return [...document.querySelectorAll('.fila-censura .texto-fila')].map((a) => a.textContent)");
  assert.ok(filas.some((t) => t.includes(DNI)) && filas.some((t) => t.includes(IBAN)), JSON.stringify(filas));
  await captura("paneles-censura-resultados");
  await boton("Marcar seleccionados", ".panel-izq button");
  await esperarA(async () => (await marcadas()) === 2 && (await sinBuscar()), 10000, "dos marcas");

  await boton("Censurar páginas", ".panel-izq button");
  await responder("Censurar páginas", ["2, 4-5"], "Marcar");
  await esperarA(async () => (await marcadas()) === 5, 10000, "cinco marcas");
  const textos = await js("return [...document.querySelectorAll('.fila-marca .texto-fila')].map((s) => s.textContent)");
  for (const t of ["Página 2", "Página 4", "Página 5"]) assert.ok(textos.includes(t), JSON.stringify(textos));

  // Texto seleccionado en la página 3.
  await js(`const i = document.querySelector('input.pg'); i.focus(); Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(i, '3');
    i.dispatchEvent(new Event('input', { bubbles: true }));`);
  await esperar(100);
  await js(`document.querySelector('input.pg').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))`);
  await esperarA(async () => (await js("return document.querySelector('input.pg').value")) === "3", 5000, "página 3");
  await js("window.dispatchEvent(new CustomEvent('brevian:seleccionar-todo', { detail: true }))");
  await esperarA(() => js("return document.querySelectorAll('.marca-sel').length > 0"), 5000, "texto seleccionado");
  await boton("Censurar texto e imágenes", ".panel-izq button");
  await esperarA(async () => (await marcadas()) === 6, 10000, "seis marcas");
  assert.ok((await js("return [...document.querySelectorAll('.fila-marca .texto-fila')].map((s) => s.textContent)")).some((t) => t.startsWith("Frase secreta")));
  assert.ok(await js("return document.querySelectorAll('.hoja[data-pagina=\"3\"] .marca-censura').length > 0"), "la marca se ve en la página");
  // Sin selección, el botón deja el modo de dibujo: un recuadro arrastrado es otra marca.
  await boton("Censurar texto e imágenes", ".panel-izq button");
  await esperarA(() => js("return !!document.querySelector('.panel-censura .lista button.on')"), 5000, "modo de dibujo");
  const r = await js("const r = document.querySelector('.hoja[data-pagina=\"3\"]').getBoundingClientRect(); return [r.left, r.top]");
  await driver.actions().move({ origin: Origin.VIEWPORT, x: Math.round(r[0] + 100), y: Math.round(r[1] + 400) }).press()
    .move({ origin: Origin.VIEWPORT, x: Math.round(r[0] + 200), y: Math.round(r[1] + 440), duration: 100 })
    .move({ origin: Origin.VIEWPORT, x: Math.round(r[0] + 300), y: Math.round(r[1] + 460), duration: 100 }).release().perform();
  await esperarA(async () => (await marcadas()) === 7, 10000, "siete marcas");
  assert.ok((await js("return [...document.querySelectorAll('.fila-marca .texto-fila')].map((s) => s.textContent)")).includes("1 zona(s)"));
  assert.ok(await js("return !!document.querySelector('.panel-censura .lista button.on')"), "el modo sigue tras marcar");
  // Un arrastre de 3 × 3 píxeles (un clic que tiembla) no marca y lo dice; una tira fina sí marca.
  const arrastrar = (x0, y0, x1, y1) => driver.actions().move({ origin: Origin.VIEWPORT, x: Math.round(r[0] + x0), y: Math.round(r[1] + y0) }).press()
    .move({ origin: Origin.VIEWPORT, x: Math.round(r[0] + x1), y: Math.round(r[1] + y1), duration: 100 }).release().perform();
  await arrastrar(100, 500, 103, 503);
  await esperarA(async () => (await avisos()).includes("Arrastra para dibujar (el trazo es demasiado pequeño)."), 5000, "aviso de trazo pequeño");
  await esperar(500);
  assert.equal(await marcadas(), 7);
  await arrastrar(100, 520, 400, 522);
  await esperarA(async () => (await marcadas()) === 8, 10000, "la tira fina, marcada");
  await captura("paneles-censura-marcas");
  await js("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }))");
  await esperarA(() => js("return !document.querySelector('.panel-censura .lista button.on')"), 5000, "modo de dibujo apagado");

  await boton("Censurar todo", ".panel-izq button");
  await esperarA(async () => (await dialogo()) === "Censurar todo", 5000, "confirmación");
  assert.match(await textoDialogo(), /contenido de 8 zona\(s\) marcada\(s\)/);
  await responder("Censurar todo", [], "Censurar definitivamente", "paneles-censura-confirmar");
  await esperarA(async () => (await dialogo()) === "Contenido censurado", 20000, "informe");
  const informe = await textoDialogo();
  const [, glifos, ops] = /^Caracteres eliminados: (\d+) · operaciones de texto quitadas: (\d+) · .* Guarda el documento para que sea definitivo\.$/.exec(informe) ?? [];
  assert.ok(Number(glifos) + Number(ops) > 0, informe);
  await captura("paneles-censura-informe");
  await boton("Cerrar", ".dialogo .botones button");
  await esperarA(async () => (await marcadas()) === 0, 10000, "marcas aplicadas");
  assert.equal((await infoDe("secretos.pdf")).deshacer, "Censurar");

  // Deshacer devuelve las marcas; rehacer las aplica otra vez.
  await atajo("z");
  await esperarA(async () => (await marcadas()) === 8, 10000, "marcas de vuelta");
  await atajo("z", true);
  await esperarA(async () => (await marcadas()) === 0, 10000, "censura rehecha");
  await atajo("s");
  await esperarA(async () => !(await infoDe("secretos.pdf")).modificado, 10000, "guardado");

  const texto = execFileSync("pdftotext", [ruta("secretos.pdf"), "-"]).toString();
  for (const s of [DNI, IBAN, "Frase secreta", "Pagina dos", "Pagina cuatro", "Pagina cinco"]) assert.ok(!texto.includes(s), `queda «${s}»`);
  assert.match(texto, /Cliente: Ana Ruiz/);
  const qdf = execFileSync("qpdf", ["--qdf", "--object-streams=disable", ruta("secretos.pdf"), "-"]).toString("latin1");
  for (const s of [DNI, IBAN, "Frase secreta"]) assert.ok(!qdf.includes(s), `qpdf --qdf aún tiene «${s}»`);
});

test("OCR de una página que solo es imagen: informe, texto buscable y quitar el texto reconocido", { timeout: 120000 }, async () => {
  await activar("escaneo.pdf");
  await herramienta("Digitalización y OCR");
  await esperarA(() => boton("En este archivo", ".panel-izq button"), 5000, "En este archivo");
  await esperarA(async () => (await dialogo()) === "Reconocer texto", 10000, "diálogo Reconocer texto");
  const idiomas = await js("return [...document.querySelector('.dialogo select').options].map((o) => o.textContent)");
  assert.deepEqual(idiomas, ["Castellano + inglés", "Inglés", "Castellano"]);
  await responder("Reconocer texto", ["spa"], "Reconocer", "paneles-ocr-dialogo");
  await esperarA(async () => (await dialogo()) === "Texto reconocido", 90000, "informe del OCR");
  assert.match(await textoDialogo(), /^1 página\(s\) reconocida\(s\) · \d+ palabras · confianza media \d+ % · \d+ palabra\(s\) dudosa\(s\)\.$/);
  await captura("paneles-ocr-informe");
  const hayDudosas = await js("return [...document.querySelectorAll('.dialogo .botones button')].some((b) => b.textContent === 'Revisar dudosas')");
  await boton(hayDudosas ? "Revisar dudosas" : "Cerrar", ".dialogo .botones button");
  const info = await infoDe("escaneo.pdf");
  assert.equal(info.deshacer, "Reconocer texto");
  const t = await invocar("texto_pagina", { id: info.id, pagina: 0 });
  assert.match(t.valor.chars.join(""), /Página uno|Otra línea con texto/);
  if (hayDudosas) {
    await esperarA(() => js("return !!document.querySelector('.fila-dudosa')"), 5000, "lista de dudosas");
    await js("document.querySelector('.fila-dudosa').click()");
    await esperarA(() => js("return !!document.querySelector('.marca-busq.actual')"), 5000, "palabra resaltada");
  }
  await captura("paneles-ocr");

  await boton("Quitar texto reconocido", ".panel-izq button");
  await esperarA(() => hayVentana("Quitar texto reconocido"), 10000, "confirmación nativa");
  x("tecla", "Quitar texto reconocido", "Return");
  await esperarA(async () => (await infoDe("escaneo.pdf")).deshacer === "Quitar texto reconocido", 15000, "capa quitada");
  const t2 = await invocar("texto_pagina", { id: info.id, pagina: 0 });
  assert.equal(t2.valor.chars.join("").trim(), "");
});

test("exportar a Word con el diálogo nativo; LibreOffice abre el archivo", { timeout: 90000 }, async () => {
  await activar("secretos.pdf");
  await herramienta("Exportar un PDF");
  await esperarA(() => js("return !!document.querySelector('.panel-exportar')"), 5000, "panel Exportar");
  await captura("paneles-exportar");
  const titulo = "Exportar a Documento de Word";
  const destino = ruta("secretos.docx");
  await boton("Exportar", ".panel-izq button");
  await guardarEn(titulo, destino);
  await esperarA(async () => /Exportado: secretos\.docx/.test(await avisos()), 15000, "aviso de exportado");
  assert.ok(fs.statSync(destino).size > 0);
  const perfil = `-env:UserInstallation=file://${path.join(tmp, "perfil-lo")}`;
  execFileSync("soffice", ["--headless", perfil, "--convert-to", "txt:Text", "--outdir", tmp, destino], { stdio: "ignore", timeout: 60000 });
  assert.match(fs.readFileSync(ruta("secretos.txt"), "utf8"), /Cliente: Ana Ruiz/);

  // Sobre un archivo que ya existe el diálogo pide confirmación: sin aceptarla no se escribe.
  const antes = fs.readFileSync(destino);
  fs.writeFileSync(destino, "previo");
  await boton("Exportar", ".panel-izq button");
  await guardarEn(titulo, destino, { reemplazo: "rechazar", enPregunta: async () => {
    assert.equal(fs.readFileSync(destino, "utf8"), "previo");
    await captura("paneles-exportar-sobrescribir");
  } });
  await esperar(300);
  assert.equal(fs.readFileSync(destino, "utf8"), "previo");
  assert.ok(antes.length > 0);
});

// Elige `archivo` en el diálogo nativo que abre la ranura `i` de Comparar.
async function elegirParaComparar(i, archivo) {
  await js("document.querySelectorAll('.ranura-comparar button')[arguments[0]].click()", i);
  await elegirRuta("Elegir archivo", ruta(archivo));
  await esperarA(async () => (await js("return document.querySelectorAll('.ranura-nombre')[arguments[0]].textContent", i)) === archivo, 5000, archivo);
}

test("comparar dos archivos largos: una comparación a la vez, «página n de 400» y «Cancelar»", { timeout: 90000 }, async () => {
  await activar("secretos.pdf");
  const antes = await js("return document.querySelectorAll('.pestana .nombre').length");
  await herramienta("Comparar archivos");
  await esperarA(() => js("return !!document.querySelector('.pagina-comparar')"), 5000, "página Comparar");
  await elegirParaComparar(0, "largo-a.pdf");
  await elegirParaComparar(1, "largo-b.pdf");
  const botonComparar = "return [...document.querySelectorAll('.pagina-comparar button')].find((b) => b.textContent.trim() === 'Comparar')";
  assert.equal(await boton("Comparar", ".pagina-comparar button"), true);
  await esperarA(async () => /^Archivo (antiguo|nuevo): página \d+ de 400$/.test(await js("return document.querySelector('.ocupado-detalle')?.textContent ?? ''")),
    10000, "progreso por página");
  assert.equal(await js(botonComparar + ".disabled"), true, "Comparar espera a la comparación en curso");
  // Ni el teclado (el botón tenía el foco) ni otra petición empiezan una segunda.
  await driver.actions().sendKeys(Key.ENTER).perform();
  await esperar(300);
  assert.doesNotMatch(await avisos(), /en curso/);
  const otra = await invocar("comparar_archivos", { antes: ruta("largo-a.pdf"), despues: ruta("largo-b.pdf"), soloTexto: true, anotar: true });
  assert.equal(otra.ok, false);
  assert.match(String(otra.error), /ya hay una comparación en curso/);
  await captura("paneles-comparar-progreso");
  const pagina = (t) => Number(/página (\d+)/.exec(t)?.[1] ?? 0);
  const primera = await js("return document.querySelector('.ocupado-detalle').textContent");
  await esperarA(async () => (await js("return document.querySelector('.ocupado-detalle')?.textContent ?? ''")) !== primera, 10000, "el progreso avanza");
  assert.ok(pagina(primera) >= 1 && pagina(primera) <= 400, primera);

  assert.equal(await boton("Cancelar", ".ocupado button"), true);
  await esperarA(async () => (await avisos()).includes("Comparación cancelada."), 15000, "aviso de cancelada");
  assert.equal(await js("return !!document.querySelector('.ocupado')"), false);
  assert.equal(await js(botonComparar + ".disabled"), false);
  assert.equal(await js("return document.querySelectorAll('.pestana .nombre').length"), antes, "sin pestañas nuevas");
  assert.equal(await js("return !!document.querySelector('.pagina-comparar')"), true, "la página Comparar sigue abierta");
  await boton("Cerrar", ".pagina-comparar button");
  await esperarA(async () => !(await js("return !!document.querySelector('.pagina-comparar')")), 5000, "Comparar cerrado");
});

test("comparar archivos: el antiguo es el activo, el nuevo se elige; dos pestañas nuevas y el resumen", { timeout: 120000 }, async () => {
  await activar("secretos.pdf");
  const antes = await js("return document.querySelectorAll('.pestana .nombre').length");
  await herramienta("Comparar archivos");
  await esperarA(() => js("return !!document.querySelector('.pagina-comparar')"), 5000, "página Comparar");
  assert.deepEqual(await js("return [...document.querySelectorAll('.ranura-nombre')].map((n) => n.textContent)"), ["secretos.pdf", "Ningún archivo"]);
  await boton("Seleccionar archivo", ".ranura-comparar button");
  await elegirRuta("Elegir archivo", ruta("texto.pdf"));
  await esperarA(async () => (await js("return document.querySelectorAll('.ranura-nombre')[1].textContent")) === "texto.pdf", 5000, "archivo nuevo");
  await captura("paneles-comparar");
  await boton("Comparar", ".pagina-comparar button");
  await esperarA(async () => (await dialogo()) === "Comparación terminada", 30000, "resumen");
  assert.match(await textoDialogo(), /^\d+ inserción\(es\), \d+ eliminación\(es\), \d+ sustitución\(es\), \d+ diferencia\(s\) visual\(es\) · 5 → 3 páginas\. Se han abierto los dos documentos con los cambios anotados\.$/);
  await captura("paneles-comparar-resumen");
  await boton("Cerrar", ".dialogo .botones button");
  assert.equal(await js("return document.querySelectorAll('.pestana .nombre').length"), antes + 2);
  assert.equal(await pestanaActiva(), "texto (después, comparado).pdf");
});
