// Sellos y Rellenar y firmar en la ventana real: medidas de los sellos de texto y dinámicos,
// «Mi firma» sin firma, sellos propios de texto, PNG y PDF (guardados, quitados y tras
// reiniciar), un sello grande que no llena el almacenamiento, la firma dibujada, escrita e
// iniciales, las marcas y las banderas del archivo guardado.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";
import { binario, capturas, capturador, carpetaTemporal, pdfTexto, pdfPaginas, iniciarControlador, abrirSesion, invocador, ayudanteVentana,
  terminar, esperar, esperarA } from "./fixturas.mjs";

const tmp = carpetaTemporal("sellos");
const pdf = path.join(tmp, "sellos.pdf");
fs.writeFileSync(pdf, pdfTexto());
const selloPdf = path.join(tmp, "empresa.pdf");
fs.writeFileSync(selloPdf, pdfPaginas(1));

// PNG RGB de w × h con estos bytes por píxel (sin comprimir apenas si son aleatorios).
function png(w, h, pixel) {
  const tabla = Array.from({ length: 256 }, (_, n) => { let c = n; for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1; return c >>> 0; });
  const crc = (b) => { let c = 0xffffffff; for (const x of b) c = tabla[(c ^ x) & 255] ^ (c >>> 8); return (c ^ 0xffffffff) >>> 0; };
  const trozo = (tipo, datos) => {
    const t = Buffer.concat([Buffer.from(tipo, "latin1"), datos]);
    const n = Buffer.alloc(4); n.writeUInt32BE(datos.length);
    const c = Buffer.alloc(4); c.writeUInt32BE(crc(t));
    return Buffer.concat([n, t, c]);
  };
  const ihdr = Buffer.alloc(13); ihdr.writeUInt32BE(w, 0); ihdr.writeUInt32BE(h, 4); ihdr[8] = 8; ihdr[9] = 2;
  const filas = Buffer.alloc((w * 3 + 1) * h);
  for (let y = 0; y < h; y++) for (let x = 0; x < w; x++) pixel(x, y).forEach((v, i) => { filas[y * (w * 3 + 1) + 1 + x * 3 + i] = v; });
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), trozo("IHDR", ihdr), trozo("IDAT", zlib.deflateSync(filas, { level: 0 })), trozo("IEND", Buffer.alloc(0))]);
}
const selloPng = path.join(tmp, "logo.png");
fs.writeFileSync(selloPng, png(120, 60, (x, y) => [x * 2, y * 4, 90]));
// Unos 3 MB: más de lo que cabe en el almacenamiento local junto a lo demás.
const selloGrande = path.join(tmp, "grande.png");
let semilla = 7;
fs.writeFileSync(selloGrande, png(1000, 1000, () => { semilla = (semilla * 1103515245 + 12345) >>> 0; return [semilla & 255, (semilla >> 8) & 255, (semilla >> 16) & 255]; }));

const { x, hayVentana, elegirRuta: elegirArchivo } = ayudanteVentana(tmp);
let controlador, servidor, driver;
const invocar = invocador(() => driver);
const js = (codigo, ...args) => driver.executeScript(codigo, ...args);
const { captura, enAmbosTemas } = capturador(() => driver);

before(async () => {
  ({ proceso: controlador, servidor } = await iniciarControlador());
  fs.mkdirSync(capturas, { recursive: true });
  driver = await abrirSesion(servidor, binario, [pdf]);
});
after(() => terminar(driver, controlador, tmp));

const avisos = () => js("return [...document.querySelectorAll('.aviso')].map((a) => a.textContent.trim())");
const pulsar = (selector, texto) => js(`const b = [...document.querySelectorAll(arguments[0])]
  .find((b) => b.title === arguments[1] || b.textContent.trim() === arguments[1]);
  if (!b) return false; b.click(); return true;`, selector, texto);
const herramienta = async (nombre) => {
  await js("document.querySelector('.cab-panel button[title=\"Todas las herramientas\"]')?.click()");
  if (!(await pulsar(".lista button", nombre))) {
    await js("[...document.querySelectorAll('a.mas')].find((a) => a.textContent === 'Ver más')?.click()");
    assert.ok(await pulsar(".lista button", nombre), nombre);
  }
};
const enPantalla = (p, px, py) => js(`const c = document.querySelector('.hoja[data-pagina="' + arguments[0] + '"] .capa');
  const e = Number(c.closest('.hoja').dataset.esc); const area = document.querySelector('.visor-area'); const v = area.getBoundingClientRect();
  let r = c.getBoundingClientRect(); const yy = r.top + arguments[2] * e;
  if (yy < v.top + 100 || yy > v.bottom - 200) { area.scrollTop += yy - (v.top + v.bottom) / 2; r = c.getBoundingClientRect(); }
  return { x: Math.round(r.left + arguments[1] * e), y: Math.round(r.top + arguments[2] * e) };`, p, px, py);
const clic = async (px, py) => driver.actions().move(await enPantalla(1, px, py)).press().release().perform();
// Un trazo sobre el lienzo del diálogo de firma, en sus coordenadas.
const trazar = async (puntos) => {
  const r = await js("const r = document.querySelector('.lienzo-firma').getBoundingClientRect(); return { x: r.left, y: r.top, k: r.width / 520 };");
  const p = ([a, b]) => ({ x: Math.round(r.x + a * r.k), y: Math.round(r.y + b * r.k) });
  let act = driver.actions().move(p(puntos[0])).press();
  for (const q of puntos.slice(1)) act = act.move({ ...p(q), duration: 80 });
  await act.release().perform();
};
const escribirEn = (selector, valor) => js(`const c = document.querySelector(arguments[0]);
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(c, arguments[1]);
  c.dispatchEvent(new Event('input', { bubbles: true }));`, selector, valor);
const propios = () => js("return [...document.querySelectorAll('.sello-propio .sello-btn')].map((b) => b.title)");
const cerca = (a, b, tol = 1.2) => a.every((v, i) => Math.abs(v - b[i]) <= tol);

test("sellos, firma y marcas", { timeout: 300000 }, async () => {
  await esperarA(() => js("return document.querySelectorAll('.hoja').length === 3"), 20000, "páginas");
  let id = await esperarA(() => js(`const m = /[?&]doc=(\\d+)/.exec(document.querySelector('.hoja img')?.src ?? ''); return m ? Number(m[1]) : null`), 15000, "id");
  const lista = async () => (await invocar("anotaciones", { id })).valor;
  let antes = [];
  const nueva = async (que) => {
    const l = await esperarA(async () => { const l = await lista(); return l.length > antes.length ? l : null; }, 10000, que);
    const viejas = new Set(antes.map((a) => a.id));
    antes = l;
    await esperarA(() => js("return !document.querySelector('.ocupado-capa')"), 5000, "fin de la orden");
    return l.find((a) => !viejas.has(a.id));
  };

  // Cuánto deja guardar WebKit en el almacenamiento local de la página.
  const cuota = await js(`let n = 0; const trozo = 'x'.repeat(256 * 1024);
    try { for (; n < 80; n++) localStorage.setItem('brevian.prueba.' + n, trozo); } catch {}
    for (let i = 0; i <= n; i++) localStorage.removeItem('brevian.prueba.' + i); return n * 256 * 1024 * 2;`);
  console.log(`# almacenamiento local: cabe hasta unos ${(cuota / 1e6).toFixed(1)} MB (UTF-16)`);

  // Sello estándar y dinámico: medidas.
  await herramienta("Agregar un sello");
  await esperarA(() => js("return !!document.querySelector('.paleta-sellos')"), 5000, "paleta");
  await enAmbosTemas("sellos-paleta");
  assert.deepEqual(await js("return [...document.querySelectorAll('.paleta-sellos [role=tab]')].map((b) => b.textContent)"), ["Estándar", "Dinámicos", "Firma", "Personalizados"]);
  await pulsar(".sello-btn", "Aprobado");
  await clic(300, 400);
  const aprobado = await nueva("APROBADO");
  assert.equal(aprobado.tipo, "Sello");
  assert.ok(cerca(aprobado.caja, [242, 380, 358, 420]), JSON.stringify(aprobado.caja));
  assert.equal(aprobado.contenido, "Aprobado");
  await pulsar(".paleta-sellos [role=tab]", "Dinámicos");
  await pulsar(".sello-btn", "Revisado con tu nombre y la fecha");
  await clic(300, 500);
  const dinamico = await nueva("dinámico");
  assert.ok(Math.abs(dinamico.caja[3] - dinamico.caja[1] - 52) < 1.2, JSON.stringify(dinamico.caja));
  assert.match(dinamico.contenido, /^Revisado · .+ · \d\d\/\d\d\/\d{4} \d\d:\d\d$/);

  // «Mi firma» sin firma abre el diálogo; un punto no vale, un trazo sí.
  await pulsar(".paleta-sellos [role=tab]", "Firma");
  await js("[...document.querySelectorAll('.sello-btn')].find((b) => b.title === 'Tu firma guardada con nombre y fecha').click()");
  await esperarA(() => js("return document.querySelector('.dialogo-firma h2')?.textContent === 'Crear firma'"), 5000, "diálogo de firma");
  assert.ok((await avisos()).includes("Primero crea tu firma (se guarda en Preferencias › Firmas)."));
  await trazar([[100, 80]]);
  await pulsar(".dialogo-firma button", "Guardar");
  await esperarA(async () => (await avisos()).includes("Dibuja la firma en el recuadro."), 3000, "un punto no vale");
  await pulsar(".dialogo-firma button", "Borrar");
  await trazar([[60, 120], [120, 60], [180, 120], [240, 70], [300, 125], [420, 90]]);
  await enAmbosTemas("firma-dialogo");
  await pulsar(".dialogo-firma button", "Guardar");
  await esperarA(async () => (await avisos()).includes("Firma guardada en este equipo."), 3000, "firma guardada");
  await js("[...document.querySelectorAll('.sello-btn')].find((b) => b.title === 'Tu firma guardada con nombre y fecha').click()");
  await clic(300, 600);
  const selloFirma = await nueva("sello de firma");
  assert.equal(selloFirma.tipo, "Sello");
  assert.match(selloFirma.contenido, /^Firma · /);

  // Propios: de texto, de PNG y de PDF; se quita uno y los demás siguen en su orden.
  await pulsar(".paleta-sellos [role=tab]", "Personalizados");
  assert.match(await js("return document.querySelector('.paleta-sellos .nota-panel').textContent"), /^Aún no tienes sellos propios/);
  await pulsar(".paleta-sellos button", "Crear con texto…");
  await esperarA(() => js("return document.querySelector('.dialogo h2')?.textContent === 'Sello personalizado'"), 5000, "sello de texto");
  await escribirEn(".dialogo .campos input", "Visto bueno");
  await pulsar(".dialogo .botones button", "Usar sello");
  await esperar(300);
  await clic(450, 300);
  const visto = await nueva("sello propio");
  assert.equal(visto.contenido, "Visto bueno");
  for (const [ruta, nombre] of [[selloPng, "logo"], [selloPdf, "empresa"]]) {
    await pulsar(".paleta-sellos button", "Crear desde imagen o PDF…");
    await elegirArchivo("Imagen (PNG, JPEG, TIFF) o PDF para el sello", ruta);
    await esperarA(() => js("return document.querySelector('.dialogo h2')?.textContent === 'Sello personalizado'"), 10000, "sello de archivo");
    await pulsar(".dialogo .botones button", "Usar sello");
    // La herramienta queda lista con el sello cuando este ya está guardado en Personalizados.
    await esperarA(async () => (await propios()).includes(nombre), 10000, "guardado " + nombre);
    await esperar(300);
    await clic(450, 650);
    const s = await nueva("sello " + nombre);
    assert.equal(s.contenido, nombre);
  }
  assert.deepEqual(await propios(), ["Visto bueno", "logo", "empresa"]);
  await enAmbosTemas("sellos-propios");
  await js("[...document.querySelectorAll('.sello-propio')].find((p) => p.querySelector('.sello-btn').title === 'logo').querySelector('.quitar').click()");
  await esperarA(() => hayVentana("Sellos personalizados"), 10000, "confirmación de quitar");
  x("tecla", "Sellos personalizados", "Return");
  await esperarA(async () => JSON.stringify(await propios()) === JSON.stringify(["Visto bueno", "empresa"]), 5000, "quitado");

  // Un sello de 3 MB se guarda sin llenar las preferencias: un cambio posterior sobrevive al reinicio.
  await pulsar(".paleta-sellos button", "Crear desde imagen o PDF…");
  await elegirArchivo("Imagen (PNG, JPEG, TIFF) o PDF para el sello", selloGrande);
  await esperarA(() => js("return document.querySelector('.dialogo h2')?.textContent === 'Sello personalizado'"), 15000, "sello grande");
  await pulsar(".dialogo .botones button", "Usar sello");
  await esperarA(async () => (await propios()).includes("grande"), 10000, "sello grande guardado");
  assert.ok(!(await avisos()).some((a) => a.startsWith("No se ha podido guardar")), JSON.stringify(await avisos()));
  await driver.actions().sendKeys("\uE00C").perform();

  // Rellenar y firmar: tarjeta de la firma, iniciales 4:1, marcas.
  await herramienta("Rellenar y firmar");
  await esperarA(() => js("return document.querySelectorAll('.tarjeta-firma').length === 2"), 5000, "tarjetas de firma");
  await js("document.querySelector('.tarjeta-firma .area-firma').click()");
  await esperarA(() => js("return document.querySelector('.tarjeta-firma.on') && [...document.querySelectorAll('.panel-izq .nota-panel')].some((n) => n.textContent.startsWith('Haz clic en la página donde quieres firmar.'))"), 5000, "modo firma");
  await enAmbosTemas("firma-tarjetas");
  await clic(150, 700);
  await nueva("firma");
  await js("document.querySelectorAll('.tarjeta-firma .area-firma')[1].click()");
  await esperarA(() => js("return document.querySelector('.dialogo-firma h2')?.textContent === 'Crear iniciales'"), 5000, "diálogo de iniciales");
  await trazar([[60, 20], [380, 100]]);
  await pulsar(".dialogo-firma button", "Guardar");
  await esperarA(async () => (await avisos()).includes("Iniciales guardadas en este equipo."), 3000, "iniciales guardadas");
  await js("document.querySelectorAll('.tarjeta-firma .area-firma')[1].click()");
  await clic(400, 700);
  const iniciales = await nueva("iniciales");
  assert.ok(cerca(iniciales.caja, [372, 693, 428, 707], 3), JSON.stringify(iniciales.caja));
  // Firma escrita: imagen recortada a la tinta.
  await pulsar(".tarjeta-firma button", "Cambiar");
  await esperarA(() => js("return !!document.querySelector('.dialogo-firma')"), 5000, "cambiar firma");
  await pulsar(".dialogo-firma [role=tab]", "Escribir");
  await escribirEn(".dialogo-firma input", "");
  await pulsar(".dialogo-firma button", "Guardar");
  await esperarA(async () => (await avisos()).includes("Escribe tu nombre."), 3000, "sin nombre");
  await escribirEn(".dialogo-firma input", "Ana Ruiz");
  await esperar(300);
  await captura("firma-escrita-claro.png");
  await pulsar(".dialogo-firma button", "Guardar");
  await esperarA(async () => (await avisos()).includes("Firma guardada en este equipo."), 3000, "firma escrita");
  await js("document.querySelector('.tarjeta-firma .area-firma').click()");
  await clic(150, 740);
  const escrita = await nueva("firma escrita");
  assert.ok(Math.abs(escrita.caja[2] - escrita.caja[0] - 150) < 3, JSON.stringify(escrita.caja));
  for (const [titulo, y] of [["Agregar marca de cruz", 240], ["Agregar marca de verificación", 270], ["Agregar punto", 300], ["Agregar círculo", 330], ["Agregar línea", 360]]) {
    await pulsar(".iconos-rellenar button", titulo);
    await clic(100, y);
    await nueva(titulo);
  }

  // El archivo: firmas bloqueadas (F 644), marcas imprimibles (F 4).
  const destino = path.join(tmp, "firmado.pdf");
  assert.ok((await invocar("guardar", { id, ruta: destino })).ok);
  const json = JSON.parse(execFileSync("qpdf", ["--json", "--json-key=qpdf", destino]).toString());
  const anots = Object.values(json.qpdf[1]).map((o) => o.value).filter((o) => o && o["/Subtype"] && Array.isArray(o["/Rect"]));
  const banderas = anots.map((o) => o["/F"]);
  assert.equal(banderas.filter((f) => f === 644).length >= 3, true, JSON.stringify(banderas));
  assert.equal(banderas.filter((f) => f === 4).length >= 5, true, JSON.stringify(banderas));

  // Tras reiniciar: los sellos propios y las preferencias siguen.
  await invocar("cerrar_documento", { id });
  await driver.quit();
  driver = await abrirSesion(servidor, binario, [pdf]);
  await esperarA(() => js("return document.querySelectorAll('.hoja').length === 3"), 20000, "páginas tras reiniciar");
  await herramienta("Agregar un sello");
  await pulsar(".paleta-sellos [role=tab]", "Personalizados");
  await esperarA(async () => JSON.stringify(await propios()) === JSON.stringify(["Visto bueno", "empresa", "grande"]), 8000, "propios tras reiniciar");
  assert.equal(await js("return JSON.parse(localStorage.getItem('brevian.prefs')).firmas.iniciales?.tipo"), "trazos");
});
