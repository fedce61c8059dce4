// La interfaz en la aplicación entera: abrir (línea de órdenes, diálogo, segundo lanzamiento,
// soltar), contraseñas, zoom, desplazamiento de un documento largo, selección y copia, búsqueda,
// deshacer, guardar como, cerrar con cambios, paneles, temas y archivos que no se pueden abrir.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { binario, capturas, carpetaTemporal, pdfDe, flujo, pdfTexto, pdfPaginas, ayudanteVentana, iniciarControlador, abrirSesion,
  terminar, esperar, esperarA, apuntarAvisos, avisosVistos } from "./fixturas.mjs";

const tmp = carpetaTemporal("interfaz");
const ruta = (n) => path.join(tmp, n);

const rico = ruta("rico.pdf");
fs.writeFileSync(rico, pdfTexto());
const mil = ruta("dos mil.pdf");
fs.writeFileSync(mil, pdfPaginas(2000));
for (const n of ["protegido.pdf", "protegido2.pdf"])
  execFileSync("qpdf", ["--encrypt", "buena", "dueno", "256", "--", rico, ruta(n)]);
fs.writeFileSync(ruta("roto.pdf"), "%PDF-1.7\n1 0 obj\n<< /Type /Catalog /Pages 9 0 R\nbasura sin fin\n");
fs.writeFileSync(ruta("segundo.pdf"), pdfPaginas(2));
// Una página con 3000 «x»: más aciertos de los que da la búsqueda.
fs.writeFileSync(ruta("muchas.pdf"), pdfDe([
  "<< /Type /Catalog /Pages 2 0 R >>",
  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
  flujo(Array.from({ length: 30 }, (_, i) => `BT /F1 8 Tf 30 ${760 - i * 24} Td (${"x ".repeat(100)}) Tj ET`).join("\n")),
  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
]));
fs.writeFileSync(ruta("soltado.PDF"), pdfPaginas(1));

const { x, hayVentana, elegirRuta, guardarEn } = ayudanteVentana(tmp);

let controlador, driver, servidor;
const sesion = (args) => abrirSesion(servidor, binario, args);
const js = (codigo, ...args) => driver.executeScript(codigo, ...args);

// Atajo de teclado tal como lo recibe la ventana.
const tecla = (key, mods = {}) => js(`window.dispatchEvent(new KeyboardEvent('keydown', { key: arguments[0],
  ctrlKey: !!arguments[1].ctrl, shiftKey: !!arguments[1].shift, bubbles: true, cancelable: true }))`, key, mods);
const pulsarBoton = (selector, texto) => js(`const b = [...document.querySelectorAll(arguments[0])]
  .find((b) => arguments[1] === null || b.textContent.trim() === arguments[1] || b.title === arguments[1]);
  if (!b) return false; b.click(); return true;`, selector, texto ?? null);

const pestanas = () => js("return [...document.querySelectorAll('.pestana .nombre')].map((n) => n.textContent)");
const activa = () => js("return document.querySelector('.pestana.on .nombre')?.textContent ?? null");
const avisos = () => js("return [...document.querySelectorAll('.aviso')].map((a) => a.className.replace('aviso ', '') + ': ' + a.textContent.trim())");
const ocupado = () => js("return !!document.querySelector('.ocupado-capa')");
const dialogo = () => js(`const d = document.querySelector('.dialogo');
  return d ? { titulo: d.querySelector('h2').textContent, texto: d.querySelector('p')?.textContent ?? '' } : null`);
const zoom = () => js("return document.querySelector('.zoompct')?.textContent.replace(/\\s/g, '') ?? null");

// Contesta el diálogo de la página: escribe en su primer campo y pulsa el botón.
async function contestar(boton, valor) {
  await js(`const d = document.querySelector('.dialogo');
    const c = d.querySelector('input');
    if (c && arguments[1] !== null) {
      const fijar = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      fijar.call(c, arguments[1]); c.dispatchEvent(new Event('input', { bubbles: true }));
    }
    setTimeout(() => [...d.querySelectorAll('.botones button')].find((b) => b.textContent === arguments[0]).click(), 0);`,
  boton, valor ?? null);
}

function lanzar(args) {
  return new Promise((ok) => {
    const p = spawn(binario, args, { cwd: tmp, stdio: ["ignore", "ignore", "pipe"] });
    let err = "";
    p.stderr.on("data", (d) => (err += d));
    const t = setTimeout(() => p.kill("SIGKILL"), 20000);
    p.on("exit", (codigo) => { clearTimeout(t); ok({ codigo, err }); });
  });
}

// Escribe un número de página en el campo del riel y pulsa Intro.
async function irA(n) {
  await js(`const c = document.querySelector('input.pg'); c.focus(); c.value = String(arguments[0]);
    c.dispatchEvent(new Event('input', { bubbles: true }));`, n);
  await esperar(50);
  await js(`document.querySelector('input.pg').dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))`);
}
const campoPagina = () => js("return document.querySelector('input.pg').value");

// Páginas con imagen cargada en el visor (números de página).
const conImagen = () => js(`return [...document.querySelectorAll('.hoja')].filter((h) => {
  const i = h.querySelector('img.img-pag'); return i && i.complete && i.naturalWidth > 0; }).map((h) => Number(h.dataset.pagina))`);

before(async () => {
  assert.ok(fs.existsSync(binario), `falta ${binario}`);
  fs.mkdirSync(capturas, { recursive: true });
  ({ proceso: controlador, servidor } = await iniciarControlador());
  driver = await sesion([rico]);
  // Cada dirección de imagen que pide la página, para contar las de brevian:.
  await js(`window.__pedidas = [];
    const d = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, 'src');
    Object.defineProperty(HTMLImageElement.prototype, 'src', { configurable: true, get: d.get,
      set(v) { if (String(v).startsWith('brevian:')) window.__pedidas.push(String(v)); d.set.call(this, v); } });`);
});

after(() => terminar(driver, controlador, tmp));

test("abrir desde la línea de órdenes y con el diálogo de abrir", { timeout: 60000 }, async () => {
  await esperarA(async () => (await conImagen()).includes(1), 15000, "primera página de rico.pdf");
  assert.deepEqual(await pestanas(), ["rico.pdf"]);
  await tecla("o", { ctrl: true });
  await elegirRuta("Abrir", mil);
  await esperarA(async () => (await activa()) === "dos mil.pdf", 15000, "pestaña del documento largo");
  await esperarA(async () => (await conImagen()).includes(1), 30000, "primera página del documento largo");
  assert.equal(await ocupado(), false);
});

test("2000 páginas: solo se piden las cercanas a la vista", { timeout: 30000 }, async () => {
  const paginasPedidas = () => js(`return window.__pedidas.filter((u) => u.includes('doc=' + arguments[0] + '&'))
    .map((u) => Number(/[?&]p=(\\d+)/.exec(u)[1]))`, idDoc);
  const idDoc = await js(`const i = document.querySelector('.hoja img.img-pag'); return Number(/[?&]doc=(\\d+)/.exec(i.src)[1])`);
  assert.ok((await paginasPedidas()).every((p) => p < 10), JSON.stringify(await paginasPedidas()));
  // Que acabe el primer ajuste al ancho (sin pedidas nuevas durante medio segundo) antes de contar.
  for (let n = -1, m = await js("return window.__pedidas.length"); n !== m; ) {
    await esperar(500);
    [n, m] = [m, await js("return window.__pedidas.length")];
  }
  await js("window.__pedidas.length = 0");
  // Hasta la mitad del documento de un salto y luego una pantalla más.
  await js(`const a = document.querySelector('.visor-area'); a.scrollTop = a.scrollHeight / 2;`);
  await esperarA(async () => (await conImagen()).some((p) => p > 900), 10000, "páginas de la mitad");
  await js(`const a = document.querySelector('.visor-area'); a.scrollTop += a.clientHeight;`);
  await esperar(400);
  const vistas = await js(`const a = document.querySelector('.visor-area').getBoundingClientRect();
    return [...document.querySelectorAll('.hoja')].filter((h) => { const r = h.getBoundingClientRect();
      return r.bottom > a.top && r.top < a.bottom; }).map((h) => Number(h.dataset.pagina) - 1)`);
  const pedidas = await paginasPedidas();
  const lo = Math.min(...vistas) - 12, hi = Math.max(...vistas) + 12;
  assert.ok(pedidas.length > 0 && pedidas.length < 40, `${pedidas.length} imágenes: ${pedidas}`);
  assert.ok(pedidas.every((p) => p >= Math.min(lo, 985) - 20 && p <= hi), `pedidas ${pedidas} vistas ${vistas}`);

  // A la última página escribiendo su número. Mientras llega su imagen, cada página a la vista
  // está cubierta por su marcador (número sobre papel apagado), no en blanco.
  await irA(2000);
  const marcadores = await js(`const a = document.querySelector('.visor-area').getBoundingClientRect();
    return [...document.querySelectorAll('.hoja')].filter((h) => { const r = h.getBoundingClientRect(); return r.bottom > a.top && r.top < a.bottom; })
      .map((h) => { const m = h.querySelector('.num-pag'), p = h.querySelector('.papel').getBoundingClientRect();
        if (!m) return h.dataset.pagina + ': sin marcador';
        const r = m.getBoundingClientRect(), fondo = getComputedStyle(m).backgroundColor;
        return Math.abs(r.width - p.width) < 1 && Math.abs(r.height - p.height) < 1 && fondo !== 'rgb(255, 255, 255)' && m.textContent === h.dataset.pagina
          ? 'ok' : h.dataset.pagina + ': ' + [r.width, r.height, p.width, p.height, fondo, m.textContent]; })`);
  assert.ok(marcadores.length && marcadores.every((m) => m === "ok"), JSON.stringify(marcadores));
  await esperarA(async () => (await conImagen()).includes(2000), 10000, "la última página");
  assert.equal(await campoPagina(), "2000");
});

test("zoom: pasos y ajustes", { timeout: 20000 }, async () => {
  const anchoPagina = () => js(`const h = document.querySelector('.hoja'); const a = document.querySelector('.visor-area');
    return { pagina: h.getBoundingClientRect().width, area: a.clientWidth, alto: h.getBoundingClientRect().height, altoArea: a.clientHeight }`);
  await tecla("1", { ctrl: true });
  await esperarA(async () => (await zoom()) === "100%", 5000, "tamaño real");
  // 200 × 300 puntos a 96/72 px por punto.
  assert.ok(Math.abs((await anchoPagina()).pagina - 200 * 96 / 72) < 1);
  // Ctrl+rueda: una muesca de ratón (en píxeles o en líneas) acerca entre un 10 y un 20 %; un
  // evento enorme no pasa de ahí; los pasos pequeños de un panel táctil apenas mueven el zoom.
  const rueda = async (deltaY, deltaMode = 0, veces = 1) => {
    await js(`const a = document.querySelector('.visor-area'), r = a.getBoundingClientRect();
      for (let i = 0; i < arguments[2]; i++) a.dispatchEvent(new WheelEvent('wheel', { deltaY: arguments[0], deltaMode: arguments[1],
        ctrlKey: true, clientX: r.left + r.width / 2, clientY: r.top + r.height / 2, bubbles: true, cancelable: true }))`,
    deltaY, deltaMode, veces);
    await esperar(300);
    return Number((await zoom()).replace("%", ""));
  };
  const tras = [];
  for (const [d, m, n] of [[-100, 0, 1], [-3, 1, 1], [-5000, 0, 1], [-2, 0, 10]]) {
    await tecla("1", { ctrl: true });
    await esperarA(async () => (await zoom()) === "100%", 5000, "tamaño real");
    tras.push(await rueda(d, m, n));
  }
  assert.ok(tras.slice(0, 3).every((z) => z >= 110 && z <= 120), JSON.stringify(tras));
  assert.ok(tras[3] > 100 && tras[3] <= 105, JSON.stringify(tras));
  await tecla("1", { ctrl: true });
  await esperarA(async () => (await zoom()) === "100%", 5000, "tamaño real");
  const pasos = [];
  for (let i = 0; i < 3; i++) { await tecla("=", { ctrl: true }); pasos.push(await esperarA(zoom, 2000, "zoom")); await esperar(50); }
  for (let i = 0; i < 5; i++) { await tecla("-", { ctrl: true }); await esperar(50); }
  pasos.push(await zoom());
  assert.deepEqual(pasos, ["125%", "150%", "200%", "66%"]);
  // Con varias páginas a la vista, la última también se puede alcanzar y el contador la dice.
  await irA(2000);
  await esperarA(async () => (await conImagen()).includes(2000), 10000, "la última página a 66 %");
  await esperar(200);
  assert.equal(await campoPagina(), "2000");
  await pulsarBoton(".riel button", "Página anterior");
  await esperar(200);
  assert.equal(await campoPagina(), "1999");
  await pulsarBoton(".riel button", "Página siguiente");
  await esperar(200);
  assert.equal(await campoPagina(), "2000");
  await tecla("2", { ctrl: true });
  await esperarA(async () => { const m = await anchoPagina(); return m.pagina > m.area * 0.85 && m.pagina <= m.area; }, 5000, "ajustar al ancho");
  await tecla("0", { ctrl: true });
  await esperarA(async () => { const m = await anchoPagina(); return m.alto <= m.altoArea && m.alto > m.altoArea * 0.85; }, 5000, "ajustar página");

  // Vista girada: la imagen ocupa la hoja tumbada, sin salirse de ella.
  await tecla("+", { ctrl: true, shift: true });
  const caja = await esperarA(() => js(`const h = document.querySelector('.hoja[data-pagina="' + document.querySelector('input.pg').value + '"]');
    const i = h?.querySelector('img.img-pag');
    if (!i || h.dataset.rot !== '90') return null;
    const a = h.getBoundingClientRect(), b = i.getBoundingClientRect();
    return [a.left, a.top, a.width, a.height, b.left, b.top, b.width, b.height].map(Math.round)`), 5000, "vista girada");
  assert.ok(caja[2] > caja[3], JSON.stringify(caja));
  for (let k = 0; k < 4; k++) assert.ok(Math.abs(caja[k] - caja[k + 4]) <= 1, JSON.stringify(caja));
  await tecla("_", { ctrl: true, shift: true });
  await esperarA(() => js("return document.querySelector('.hoja').dataset.rot === '0'"), 5000, "vista sin girar");
});

test("con «Crear» o «Combinar» a la vista, pulsar una pestaña muestra su documento", { timeout: 20000 }, async () => {
  const completa = () => js("return document.querySelector('.barra-completa h2')?.textContent ?? null");
  const visor = () => js("return !!document.querySelector('.visor-area')");
  for (const abrir of [
    () => pulsarBoton(".pestanas button", "Crear"),
    () => pulsarBoton(".panel-izq button", "Combinar archivos"),
  ]) {
    assert.ok(await abrir());
    const titulo = await esperarA(completa, 5000, "página completa");
    assert.ok(["Crear un PDF", "Combinar archivos"].includes(titulo), titulo);
    assert.equal(await visor(), false);
    // La pestaña que se ve activa es «Crear», no la del documento ni «Inicio».
    assert.deepEqual(await js("return [...document.querySelectorAll('.pestanas .pestana.on')].map((p) => p.textContent.trim())"), ["Crear"], titulo);
    await js(`[...document.querySelectorAll('.pestana')].find((p) => p.textContent.includes('rico.pdf')).click()`);
    await esperarA(async () => (await activa()) === "rico.pdf" && (await visor()) && (await completa()) === null, 5000,
      `rico.pdf a la vista tras «${titulo}»`);
  }
  await js(`[...document.querySelectorAll('.pestana')].find((p) => p.textContent.includes('dos mil.pdf')).click()`);
  await esperarA(async () => (await activa()) === "dos mil.pdf", 5000, "vuelta a dos mil.pdf");
});

test("segundo lanzamiento y archivos que no se pueden abrir", { timeout: 40000 }, async () => {
  let r = await lanzar([ruta("segundo.pdf")]);
  assert.equal(r.codigo, 0, r.err);
  await esperarA(async () => (await activa()) === "segundo.pdf", 10000, "pestaña del segundo lanzamiento");


  const antes = (await pestanas()).length;
  // Dos veces seguidas el mismo archivo dañado: un solo aviso, que lo nombra y dice qué le pasa
  // sin nombrar la biblioteca que lo lee.
  for (let i = 0; i < 2; i++) {
    r = await lanzar([ruta("roto.pdf")]);
    assert.equal(r.codigo, 0, r.err);
  }
  await esperarA(async () => (await avisos()).some((a) => a.startsWith("error")), 10000, "aviso del PDF dañado");
  await esperar(1000);
  const errores = (await avisos()).filter((a) => a.startsWith("error"));
  assert.deepEqual(errores, ["error: No se puede abrir «roto.pdf»: no es un PDF o está dañado."]);
  // Listado y luego borrado antes de abrirlo.
  const efimero = ruta("efimero.pdf");
  fs.writeFileSync(efimero, pdfPaginas(1));
  fs.rmSync(efimero);
  r = await lanzar([efimero]);
  assert.equal(r.codigo, 0, r.err);
  await esperarA(async () => (await avisos()).filter((a) => a.startsWith("error")).length >= 2, 10000, "aviso del archivo borrado");
  assert.match((await avisos()).filter((a) => a.startsWith("error")).at(-1), /efimero\.pdf/);
  assert.equal((await pestanas()).length, antes);
  assert.equal(await ocupado(), false);
});

test("contraseña: acierta al segundo intento; tres fallos terminan sin más preguntas", { timeout: 40000 }, async () => {
  await lanzar([ruta("protegido.pdf")]);
  let d = await esperarA(dialogo, 10000, "pregunta de contraseña");
  assert.deepEqual(d, { titulo: "Documento protegido", texto: "protegido.pdf está protegido con contraseña." });
  assert.equal(await js("return document.querySelector('.dialogo input').type"), "password");
  assert.equal(await ocupado(), false);
  await contestar("Abrir", "mala");
  d = await esperarA(async () => { const v = await dialogo(); return v?.texto.includes("no es correcta") ? v : null; }, 10000, "segunda pregunta");
  assert.equal(d.texto, "protegido.pdf está protegido con contraseña. La contraseña no es correcta.");
  await contestar("Abrir", "buena");
  await esperarA(async () => (await activa()) === "protegido.pdf", 10000, "pestaña del protegido");
  await esperarA(async () => (await conImagen()).includes(1), 10000, "página del protegido");

  const antes = await pestanas();
  await lanzar([ruta("protegido2.pdf")]);
  for (let i = 0; i < 3; i++) {
    await esperarA(dialogo, 10000, `pregunta ${i + 1}`);
    await contestar("Abrir", "mala" + i);
    // La pregunta siguiente puede llegar antes de ver la pantalla sin diálogo: su campo está vacío.
    await esperarA(() => js("const c = document.querySelector('.dialogo input'); return !c || c.value === ''"), 5000, "diálogo contestado");
  }
  await esperar(800);
  assert.equal(await dialogo(), null, "una cuarta pregunta");
  assert.equal(await ocupado(), false);
  assert.deepEqual(await pestanas(), antes);
  assert.ok(!(await avisos()).some((a) => a.includes("CONTRASENA")), JSON.stringify(await avisos()));

  // Cancelar tampoco deja nada.
  await lanzar([ruta("protegido2.pdf")]);
  await esperarA(dialogo, 10000, "pregunta");
  await contestar("Cancelar");
  await esperarA(async () => (await dialogo()) === null, 5000, "cancelado");
  assert.equal(await ocupado(), false);
  assert.deepEqual(await pestanas(), antes);
});

test("seleccionar texto arrastrando, con doble y triple clic, y copiarlo", { timeout: 30000 }, async () => {
  await js(`[...document.querySelectorAll('.pestana')].find((p) => p.textContent.includes('rico.pdf')).click()`);
  await esperarA(async () => (await activa()) === "rico.pdf", 5000, "pestaña rico.pdf");
  await tecla("1", { ctrl: true });
  await esperarA(async () => (await conImagen()).includes(1), 10000, "página 1");
  const copiado = () => js(`const dt = new DataTransfer();
    document.dispatchEvent(new ClipboardEvent('copy', { clipboardData: dt, bubbles: true, cancelable: true }));
    return dt.getData('text/plain')`);
  // La línea «Página uno de prueba» empieza en (72, 700) con Helvetica de 24 puntos: a
  // 100 % (96/72) cada punto es 4/3 de píxel desde la esquina de la hoja.
  const capa = await driver.findElement({ css: ".hoja[data-pagina='1'] .capa" });
  const rect = await js("const r = arguments[0].getBoundingClientRect(); return { x: r.left, y: r.top }", capa);
  const enPunto = (px, py) => ({ x: Math.round(rect.x + px * 4 / 3), y: Math.round(rect.y + (792 - py) * 4 / 3) });
  const a = enPunto(75, 708), b = enPunto(160, 708);
  await driver.actions().move(a).press().move({ ...b, duration: 150 }).release().perform();
  await esperarA(() => js("return document.querySelectorAll('.marca-sel').length > 0"), 5000, "marca de selección");
  const arrastre = await copiado();
  assert.equal(arrastre, "Página u");
  assert.ok(!arrastre.includes("prueba"), arrastre);

  const p = enPunto(250, 708); // dentro de «prueba»
  await driver.actions().move(p).doubleClick().perform();
  await esperarA(async () => { const t = await copiado(); return t === "prueba" || JSON.stringify(t); }, 5000, "palabra del doble clic");
  assert.equal(await copiado(), "prueba");
  await js(`const c = arguments[0]; const r = c.getBoundingClientRect();
    for (let i = 1; i <= 3; i++) {
      const o = { bubbles: true, cancelable: true, button: 0, detail: i, clientX: r.left + arguments[1], clientY: r.top + arguments[2] };
      c.dispatchEvent(new MouseEvent('mousedown', o)); window.dispatchEvent(new MouseEvent('mouseup', o));
    }`, capa, 250 * 4 / 3, (792 - 708) * 4 / 3);
  await esperar(100);
  await esperarA(async () => { const t = await copiado(); return t === "Página uno de prueba" || JSON.stringify(t); }, 5000, "línea del triple clic");
  assert.equal(await copiado(), "Página uno de prueba");

  // De una línea a la siguiente: se copian separadas por \n, sin \r.
  const c = enPunto(75, 708), d = enPunto(110, 643);
  await driver.actions().move(c).press().move({ ...d, duration: 150 }).release().perform();
  await esperarA(async () => (await copiado()).includes("Otra"), 5000, "selección de dos líneas");
  const dos = await copiado();
  assert.match(dos, /^Página uno de prueba\nOtra l/);
  assert.ok(!dos.includes("\r"), JSON.stringify(dos));
});

// Barra de búsqueda: abrirla y escribir, leer el contador, Intro (⇧ para atrás) y Esc.
async function buscar(consulta) {
  await tecla("f", { ctrl: true });
  await esperarA(() => js("return document.activeElement?.id === 'buscar-doc'"), 5000, "campo de búsqueda");
  await js(`const c = document.getElementById('buscar-doc');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(c, arguments[0]);
    c.dispatchEvent(new Event('input', { bubbles: true }));`, consulta);
}
const contador = () => js("return document.querySelector('.barra-busq .contador').textContent.trim()");
const teclaBusqueda = (key, shift = false) => js(`document.getElementById('buscar-doc').dispatchEvent(new KeyboardEvent('keydown',
  { key: arguments[0], shiftKey: arguments[1], bubbles: true, cancelable: true }))`, key, shift);

test("buscar sin acentos, contador y vuelta al principio", { timeout: 20000 }, async () => {
  await buscar("pagina");
  await esperarA(async () => (await contador()) === "1 de 3", 10000, "primer resultado");
  const vistos = [];
  for (const shift of [false, false, false, true, true]) { await teclaBusqueda("Enter", shift); vistos.push(await contador()); }
  assert.deepEqual(vistos, ["2 de 3", "3 de 3", "1 de 3", "3 de 3", "2 de 3"]);
  assert.equal(await js("return document.querySelectorAll('.marca-busq.actual').length > 0"), true);
  await teclaBusqueda("Escape");
  await esperarA(() => js("return !document.querySelector('.barra-busq')"), 3000, "barra cerrada");
});

test("con más de 2000 aciertos el contador dice que hay más", { timeout: 30000 }, async () => {
  await lanzar([ruta("muchas.pdf")]);
  await esperarA(async () => (await activa()) === "muchas.pdf", 10000, "pestaña de muchas.pdf");
  await buscar("x");
  await esperarA(async () => (await contador()) === "1 de 2000+", 15000, "contador con tope");
  assert.equal(await js("return document.querySelector('.barra-busq .contador').title"), "La búsqueda se detiene en 2000 resultados");
  await teclaBusqueda("Enter", true);
  assert.equal(await contador(), "2000 de 2000+");
  fs.writeFileSync(path.join(capturas, "busqueda-tope.png"), Buffer.from(await driver.takeScreenshot(), "base64"));
  await teclaBusqueda("Escape");
  await tecla("w", { ctrl: true });
  await esperarA(async () => !(await pestanas()).includes("muchas.pdf"), 5000, "muchas.pdf cerrado");
  await js(`[...document.querySelectorAll('.pestana')].find((p) => p.textContent.includes('rico.pdf')).click()`);
  await esperarA(async () => (await activa()) === "rico.pdf", 5000, "vuelta a rico.pdf");
});

test("paneles de marcadores, miniaturas y adjuntos", { timeout: 20000 }, async () => {
  const riel = async (titulo) => (await js(`return !!document.querySelector('.riel button.on[title="' + arguments[0] + '"]')`, titulo))
    || pulsarBoton(".riel button", titulo);
  assert.ok(await riel("Marcadores"));
  const marcas = await esperarA(() => js("const t = [...document.querySelectorAll('.titulo-m')].map((t) => t.textContent); return t.length ? t : null"),
    5000, "marcadores");
  assert.deepEqual(marcas, ["Primera", "Tercera"]);
  await js("document.querySelectorAll('.arbol .fila')[1].click()");
  await esperarA(async () => (await js("return document.querySelector('input.pg').value")) === "3", 5000, "ir a la tercera");

  assert.ok(await riel("Páginas"));
  await esperarA(() => js("return document.querySelectorAll('.mini').length === 3"), 5000, "tres miniaturas");
  await esperarA(() => js("return [...document.querySelectorAll('.mini img')].some((i) => i.complete && i.naturalWidth > 0)"), 10000, "imagen de miniatura");

  assert.ok(await riel("Archivos adjuntos"));
  const adj = await esperarA(() => js("const t = [...document.querySelectorAll('.item-nombre')].map((t) => t.textContent); return t.length ? t : null"),
    5000, "adjuntos");
  assert.deepEqual(adj, ["nota.txt"]);
});

test("girar, deshacer y rehacer con sus avisos; guardar como; cerrar con cambios", { timeout: 60000 }, async () => {
  // «Girar página» del panel de la herramienta de editar.
  assert.ok(await pulsarBoton(".panel-izq button", "Editar un PDF"));
  await esperarA(() => js("return !!document.querySelector('button.bb[title=\"Girar página\"]')"), 5000, "panel de editar");
  await pulsarBoton("button.bb", "Girar página");
  await esperarA(() => js("return !!document.querySelector('.pestana.on .punto')"), 10000, "documento modificado");
  await tecla("z", { ctrl: true });
  await esperarA(async () => (await avisos()).includes("info: Deshecho: Girar páginas"), 10000, "aviso de deshacer");
  // Deshecho todo, la pestaña tiene lo que hay en disco: sin cambios que guardar.
  await esperarA(async () => !(await js("return !!document.querySelector('.pestana.on .punto')")), 5000, "sin cambios tras deshacer");
  await tecla("Z", { ctrl: true, shift: true });
  await esperarA(async () => (await avisos()).includes("info: Rehecho: Girar páginas"), 10000, "aviso de rehacer");
  await esperarA(() => js("return !!document.querySelector('.pestana.on .punto')"), 5000, "modificado tras rehacer");

  const destino = ruta("copia girada.pdf");
  await apuntarAvisos(js);
  await tecla("S", { ctrl: true, shift: true });
  await guardarEn("Guardar como", destino);
  await esperarA(async () => (await avisosVistos(js)).includes("ok: Guardado: copia girada.pdf"), 30000, "aviso de guardado");
  assert.equal(await activa(), "copia girada.pdf");
  assert.match(execFileSync("qpdf", ["--show-pages", destino]).toString(), /page 1/);
  assert.ok(execFileSync("pdfinfo", [destino]).toString().match(/Pages:\s+3/));
  assert.equal(await js("return !!document.querySelector('.pestana.on .punto')"), false);

  // Otro cambio y cerrar: Cancelar deja la pestaña; No guardar la cierra sin tocar el archivo.
  await pulsarBoton("button.bb", "Girar página");
  await esperarA(() => js("return !!document.querySelector('.pestana.on .punto')"), 10000, "modificado otra vez");
  await tecla("w", { ctrl: true });
  let d = await esperarA(dialogo, 5000, "pregunta de cambios");
  assert.deepEqual(d, { titulo: "Cambios sin guardar", texto: "¿Quieres guardar los cambios de «copia girada.pdf» antes de cerrarlo?" });
  await contestar("Cancelar");
  await esperarA(async () => (await dialogo()) === null, 5000, "cancelado");
  assert.equal(await activa(), "copia girada.pdf");
  const bytes = fs.readFileSync(destino);
  await tecla("w", { ctrl: true });
  await esperarA(dialogo, 5000, "pregunta de cambios");
  await contestar("No guardar");
  await esperarA(async () => !(await pestanas()).includes("copia girada.pdf"), 5000, "pestaña cerrada");
  assert.ok(fs.readFileSync(destino).equals(bytes));
});

test("temas claro y oscuro", { timeout: 20000 }, async () => {
  await js(`[...document.querySelectorAll('.pestana')].find((p) => p.textContent.includes('dos mil.pdf'))?.click()`);
  const tema = async (cual) => {
    // Lo que manda la ventana al elegir Ver > Tema en su menú.
    await js(`window.__BREVIAN_INTERNO__.__evento('menu-accion', { id: arguments[0] })`, "tema-" + cual);
    await esperar(300);
    const fondo = await js("return getComputedStyle(document.body).backgroundColor");
    fs.writeFileSync(path.join(capturas, `tema-${cual}.png`), Buffer.from(await driver.takeScreenshot(), "base64"));
    return fondo;
  };
  const luz = (c) => { const [r, g, b] = c.match(/\d+/g).map(Number); return (r + g + b) / 3; };
  const claro = await tema("claro");
  const oscuro = await tema("oscuro");
  assert.ok(luz(claro) > 180 && luz(oscuro) < 80, `${claro} ${oscuro}`);
  // En el oscuro, la banda del enlace activo de la barra superior va bajo las letras (a media
  // altura se lee como un tachado).
  const banda = await js("return getComputedStyle(document.querySelector('.nav-herr a.on')).backgroundImage");
  const desde = Number((/(\d+(?:\.\d+)?)%/.exec(banda) ?? [])[1]);
  assert.ok(desde >= 80, banda);
  assert.equal(await js("return localStorage.getItem('brevian.tema')"), '"oscuro"');
});

test("cerrar la ventana con cambios sin guardar pregunta antes", { timeout: 30000 }, async () => {
  if (!(await js("return !!document.querySelector('button.bb[title=\"Girar página\"]')"))) await pulsarBoton(".panel-izq button", "Editar un PDF");
  await esperarA(() => js("return !!document.querySelector('button.bb[title=\"Girar página\"]')"), 5000, "panel de editar");
  await pulsarBoton("button.bb", "Girar página");
  await esperarA(() => js("return !!document.querySelector('.pestana.on .punto')"), 10000, "documento modificado");
  const nombre = await activa();
  x("cerrar", "Brevian");
  let d = await esperarA(dialogo, 10000, "pregunta al cerrar la ventana");
  assert.equal(d.titulo, "Cambios sin guardar");
  assert.match(d.texto, new RegExp("«" + nombre + "»"));
  await contestar("Cancelar");
  await esperar(500);
  assert.ok(hayVentana("Brevian"), "la ventana se cerró tras Cancelar");
  assert.equal(await activa(), nombre);
  x("cerrar", "Brevian");
  await esperarA(dialogo, 10000, "pregunta al cerrar otra vez");
  await contestar("No guardar");
  await esperarA(() => !hayVentana("Brevian"), 10000, "ventana cerrada");
  try { await driver.quit(); } catch {}
  driver = null;
});

test("soltar un PDF en la ventana lo abre en una pestaña", { timeout: 30000 }, async () => {
  driver = await sesion([rico]);
  await esperarA(async () => (await activa()) === "rico.pdf", 15000, "rico.pdf abierto");
  x("soltar", "Brevian", pathToFileURL(ruta("soltado.PDF")).href, pathToFileURL(ruta("nota.txt")).href);
  await esperarA(async () => (await activa()) === "soltado.PDF", 10000, "pestaña del archivo soltado");
  assert.deepEqual(await pestanas(), ["rico.pdf", "soltado.PDF"]);
  assert.equal(await js("return !!document.querySelector('.soltar-velo')"), false);
});

// Justo tras soltar, sin otra acción en la ventana por medio, la petición de cierre llega a la
// página. Sin cambios la ventana se cierra sin más (y la página ya no se puede consultar): por
// eso el documento tiene cambios, y la pregunta demuestra que el cierre llegó.
test("tras soltar un PDF, cerrar la ventana sigue llegando a la página", { timeout: 30000 }, async () => {
  assert.equal(await activa(), "soltado.PDF");
  await pulsarBoton(".panel-izq button", "Editar un PDF");
  await esperarA(() => pulsarBoton("button.bb", "Girar página"), 5000, "Girar página");
  await esperarA(() => js("return !!document.querySelector('.pestana.on .punto')"), 10000, "documento modificado");
  await js(`window.__cierres = 0; return window.__BREVIAN_INTERNO__.escuchar('marco://cerrar-solicitado', () => window.__cierres++)`);
  x("soltar", "Brevian", pathToFileURL(ruta("segundo.pdf")).href);
  await esperarA(async () => (await activa()) === "segundo.pdf", 10000, "pestaña del segundo archivo soltado");
  x("cerrar", "Brevian");
  const d = await esperarA(dialogo, 10000, "pregunta al cerrar tras soltar");
  assert.deepEqual(d, { titulo: "Cambios sin guardar", texto: "¿Quieres guardar los cambios de «soltado.PDF» antes de cerrarlo?" });
  assert.equal(await js("return window.__cierres"), 1);
  await contestar("Cancelar");
  await esperar(500);
  assert.ok(hayVentana("Brevian"), "la ventana se cerró tras Cancelar");
  x("cerrar", "Brevian");
  await esperarA(dialogo, 10000, "pregunta al cerrar otra vez");
  await contestar("No guardar");
  await esperarA(() => !hayVentana("Brevian"), 10000, "ventana cerrada");
  try { await driver.quit(); } catch {}
  driver = null;
});
