// Capturas de la ayuda hechas en la aplicación: una sesión nueva por captura, con un documento
// de ejemplo, la vista llevada al estado que muestra cada artículo, y la imagen del área de la
// ventana pasada a WebP con cwebp. Uso (bajo Xvfb): node capturas-ayuda.mjs [SOLO…]
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { By, Key } from "selenium-webdriver";
import { raiz, binario, carpetaTemporal, pdfDe, flujo, iniciarControlador, abrirSesion, esperar, esperarA, cupsDePrueba } from "./fixturas.mjs";

const ayudaImg = path.join(raiz, "web/ayuda/img");
const sitioImg = path.join(raiz, "web/estatico/img");
const tmp = carpetaTemporal("capturas");

// Una carta de dos páginas con título, párrafos, una imagen y un enlace.
function pdfEjemplo() {
  const px = [];
  for (let y = 0; y < 24; y++) for (let x = 0; x < 40; x++) px.push(120 + x * 3, 150 + y * 3, 200 - x * 2);
  const imagen = Buffer.from(px).toString("latin1");
  const parrafo = (y, lineas) => lineas.map((l, i) => `BT /F1 11 Tf 72 ${y - i * 15} Td (${l}) Tj ET`).join("\n");
  const texto1 = [
    "BT /F2 22 Tf 72 720 Td (Informe trimestral de ventas) Tj ET",
    parrafo(690, ["Este documento resume las ventas del tercer trimestre en las cuatro", "regiones y compara los resultados con los del trimestre anterior."]),
    "q 200 0 0 120 72 520 cm /Im1 Do Q",
    parrafo(490, ["Las ventas crecieron un 12 % respecto al trimestre anterior. La regi\xf3n", "norte lidera el crecimiento y la regi\xf3n sur mantiene sus cifras."]),
    parrafo(440, ["M\xe1s informaci\xf3n en la web de la empresa y en el anexo de la p\xe1gina 2."]),
  ].join("\n");
  const texto2 = ["BT /F2 18 Tf 72 720 Td (Anexo: detalle por regiones) Tj ET",
    parrafo(690, ["Norte: 4.120 unidades. Sur: 3.310 unidades.", "Este: 2.980 unidades. Oeste: 2.640 unidades."])].join("\n");
  return pdfDe([
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R 8 0 R] /Count 2 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 7 0 R /Contents 4 0 R /Annots [10 0 R] >>",
    flujo(texto1),
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>",
    "<< /Font << /F1 5 0 R /F2 6 0 R >> /XObject << /Im1 11 0 R >> >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 7 0 R /Contents 9 0 R >>",
    flujo(texto2),
    "<< /Type /Annot /Subtype /Link /Rect [72 436 430 452] /Border [0 0 0] /A << /S /URI /URI (https://ejemplo.org/) >> >>",
    `<< /Type /XObject /Subtype /Image /Width 40 /Height 24 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length ${imagen.length} >>\nstream\n${imagen}\nendstream`,
  ]);
}
const ejemplo = path.join(tmp, "Informe trimestral.pdf");
fs.writeFileSync(ejemplo, pdfEjemplo());

let driver;
const js = (c, ...a) => driver.executeScript(c, ...a);
const atajo = (tecla) => driver.actions().keyDown(Key.CONTROL).sendKeys(tecla).keyUp(Key.CONTROL).perform();
const hayDoc = () => esperarA(() => js("return !!document.querySelector('.visor img, .pagina img, canvas')"), 20000, "documento abierto");
async function herramienta(nombre) {
  const campo = await driver.findElement(By.id("buscador-global"));
  await campo.click();
  await campo.sendKeys(nombre);
  const b = await esperarA(async () => (await driver.findElements(By.xpath(`//div[@class='desplegable']/button[normalize-space(.)='${nombre}']`)))[0], 5000, nombre);
  await b.click();
  await esperar(900);
}
const clicTexto = async (texto, sel = "button, a, li") => {
  const el = await esperarA(() => js(`return [...document.querySelectorAll(arguments[1])].find((e) => e.textContent.trim() === arguments[0] && e.offsetParent)`, texto, sel), 5000, texto);
  await el.click();
  await esperar(700);
};

// Elige en el menú de la barra (los submenús con clic de la página: el puntero los cerraría).
async function menu(...camino) {
  await driver.findElement(By.css('.barra-sup button[title="Menú"]')).click();
  for (const [i, t] of camino.entries()) {
    const b = await esperarA(() => js(`return [...document.querySelectorAll('.menu-app button')].find((b) => b.textContent.replace(/[›✓]/g, '').trim() === arguments[0])`, t), 5000, t);
    if (i < camino.length - 1) await js("arguments[0].click()", b);
    else await b.click();
  }
  await esperar(800);
}

// nombre → [carpeta, preparar, recorte opcional {x, y, w, h} en píxeles de la captura]
const CAPTURAS = {
  inicio: [ayudaImg, async () => { await clicTexto("Inicio"); }],
  buscar: [sitioImg, async () => { await atajo("f"); await esperar(400); await driver.switchTo().activeElement().then((e) => e.sendKeys("ventas", Key.ENTER)); await esperar(900); }],
  comentar: [sitioImg, () => herramienta("Agregar comentarios")],
  "p-comprimir": [sitioImg, () => herramienta("Comprimir un PDF")],
  crear: [ayudaImg, () => herramienta("Crear un PDF")],
  editar: [sitioImg, () => herramienta("Editar un PDF")],
  "editar-formato": [ayudaImg, () => herramienta("Editar un PDF"), { x: 0, y: 40, w: 1152, h: 720 }],
  "editar-texto-nuevo": [ayudaImg, async () => { await herramienta("Editar un PDF"); await clicTexto("Texto"); }],
  "editar-imagen": [ayudaImg, () => herramienta("Editar un PDF")],
  "editar-recorte": [ayudaImg, async () => { await herramienta("Editar un PDF"); await clicTexto("Más", "a.mas"); await clicTexto("Recortar páginas"); }],
  "editar-enlace": [ayudaImg, async () => { await herramienta("Editar un PDF"); }],
  "p-exportar": [sitioImg, () => herramienta("Exportar un PDF")],
  "p-formulario": [sitioImg, () => herramienta("Preparar formulario")],
  imprimir: [sitioImg, async () => { await atajo("p"); await esperar(1500); }],
  "p-ocr": [sitioImg, () => herramienta("Digitalización y OCR")],
  organizar: [sitioImg, () => herramienta("Organizar páginas")],
  preferencias: [ayudaImg, async () => { await atajo("k"); await esperar(900); }],
  proteger: [ayudaImg, async () => { await herramienta("Proteger un PDF"); await clicTexto("Proteger con contraseña"); }],
  "p-rellenar": [sitioImg, () => herramienta("Rellenar y firmar")],
  censurar: [ayudaImg, () => herramienta("Censurar un PDF")],
  claro: [sitioImg, () => menu("Ver", "Tema", "Claro")],
  oscuro: [sitioImg, () => menu("Ver", "Tema", "Oscuro")],
};

const solo = process.argv.slice(2);
// Impresoras de prueba para el diálogo Imprimir (las hereda la aplicación por CUPS_SERVER).
const cups = path.join(tmp, "cups");
const pararCups = cupsDePrueba(cups);
const { proceso, servidor } = await iniciarControlador();
let fallos = 0;
try {
  fs.mkdirSync(ayudaImg, { recursive: true });
  fs.mkdirSync(sitioImg, { recursive: true });
  for (const [nombre, [carpeta, preparar, recorte]] of Object.entries(CAPTURAS)) {
    if (solo.length && !solo.includes(nombre)) continue;
    driver = await abrirSesion(servidor, binario, [ejemplo]);
    try {
      await driver.manage().window().setRect({ width: 1440, height: 900 });
      await hayDoc();
      await esperar(800);
      await preparar();
      const png = path.join(tmp, nombre + ".png");
      fs.writeFileSync(png, await driver.takeScreenshot(), "base64");
      const args = ["-quiet", "-q", "82", "-m", "6"];
      if (recorte) args.push("-crop", String(recorte.x), String(recorte.y), String(recorte.w), String(recorte.h));
      args.push("-resize", "1280", "800");
      execFileSync("cwebp", [...args, png, "-o", path.join(carpeta, nombre + ".webp")]);
      console.log(`[capturas] ${nombre}.webp`);
    } catch (e) {
      fallos++;
      console.error(`[capturas] ${nombre}: ${e.message}`);
    } finally {
      await driver.quit().catch(() => {});
    }
  }
} finally {
  proceso.kill();
  pararCups();
  fs.rmSync(tmp, { recursive: true, force: true });
}
process.exit(fallos ? 1 : 0);
