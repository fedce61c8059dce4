// Imágenes de un PDF de LibreOffice en Editar, en la ventana real: LibreOffice pone cada imagen
// en un grupo con su propio recorte. Moverla y cambiarle el tamaño con el ratón, en una página
// derecha y en otras giradas 90°, 180° y 270°, la deja entera donde queda: lo comprueba pdftoppm en el archivo
// guardado, y deshacer dice lo que se hizo.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { Origin } from "selenium-webdriver";
import { binario, carpetaTemporal, pdfLibreOffice, iniciarControlador, abrirSesion, invocador, terminar, esperar, esperarA } from "./fixturas.mjs";

const tmp = carpetaTemporal("imagenes-lo");
const ruta = (n) => path.join(tmp, n);

// Una imagen negra de 40 × 20 píxeles, de 6 × 3 cm en la página, entre dos párrafos.
function hacerPdfs() {
  const negro = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAACgAAAAUCAAAAADaLSBnAAAAEElEQVR42mNgGAWjYBSQAgADNAABhnQi4wAAAABJRU5ErkJggg==", "base64");
  const fodt = `<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
  office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.text">
 <office:body><office:text>
  <text:p>Informe con una imagen</text:p>
  <text:p><draw:frame draw:name="foto" text:anchor-type="as-char" svg:width="6cm" svg:height="3cm"><draw:image>
   <office:binary-data>${negro.toString("base64")}</office:binary-data></draw:image></draw:frame></text:p>
  <text:p>Texto de después</text:p>
 </office:text></office:body>
</office:document>
`;
  fs.writeFileSync(ruta("informe.fodt"), fodt);
  pdfLibreOffice(ruta("informe.fodt"));
  for (const giro of [90, 180, 270]) execFileSync("qpdf", [ruta("informe.pdf"), `--rotate=+${giro}:1`, ruta(`girada${giro}.pdf`)]);
}

let controlador, driver;
const js = (codigo, ...args) => driver.executeScript(codigo, ...args);
const invocar = invocador(() => driver);
const boton = (texto, donde) => js(`const b = [...document.querySelectorAll(arguments[1])]
  .find((b) => b.textContent.trim() === arguments[0] || b.title === arguments[0]); if (!b || b.disabled) return false; b.click(); return true;`, texto, donde);
const elemento = (css) => driver.findElement({ css });
let docId = 1;
const info = async () => (await invocar("info_documento", { id: docId })).valor;
// Caja de la imagen en el espacio mostrado (puntos, origen arriba a la izquierda).
async function cajaVista() {
  const o = (await invocar("objetos_edicion", { id: docId, pagina: 0 })).valor;
  const [a, b, c, d, e, f] = o.afin, k = o.imagenes[0].caja;
  const p = [[k[0], k[1]], [k[2], k[3]]].map(([x, y]) => [e + a * x + c * y, f + b * x + d * y]);
  return [Math.min(p[0][0], p[1][0]), Math.min(p[0][1], p[1][1]), Math.max(p[0][0], p[1][0]), Math.max(p[0][1], p[1][1])];
}
// Gris de pdftoppm a 72 ppp en el punto mostrado (x, y) de la primera página del archivo.
function grises(archivo) {
  const base = ruta("vista");
  execFileSync("pdftoppm", ["-gray", "-r", "72", "-f", "1", "-l", "1", "-singlefile", archivo, base]);
  const pgm = fs.readFileSync(base + ".pgm");
  const cab = /^P5\s+(\d+)\s+(\d+)\s+255\s/.exec(pgm.subarray(0, 40).toString("latin1"));
  const ancho = Number(cab[1]), inicio = cab[0].length;
  return (x, y) => pgm[inicio + Math.round(y) * ancho + Math.round(x)];
}
// Lo negro de la imagen llena la caja (puntos cerca de sus cuatro esquinas y el centro).
function entera(gris, k, que) {
  const w = k[2] - k[0], h = k[3] - k[1];
  for (const [fx, fy] of [[0.1, 0.1], [0.9, 0.1], [0.1, 0.9], [0.9, 0.9], [0.5, 0.5]]) {
    const v = gris(k[0] + fx * w, k[1] + fy * h);
    assert.ok(v < 60, `${que}: gris ${v} en ${fx}, ${fy} de ${JSON.stringify(k)}`);
  }
}
async function activar(nombre, conImagen = true) {
  await js(`[...document.querySelectorAll('.pestana .nombre')].find((n) => n.textContent === arguments[0]).click()`, nombre);
  await esperarA(() => js("return document.querySelector('.pestana.on .nombre')?.textContent === arguments[0]", nombre), 5000, `pestaña ${nombre}`);
  for (let id = 1; id <= 10; id++) { const r = await invocar("info_documento", { id }); if (r.ok && r.valor.nombre === nombre) docId = id; }
  if (!conImagen) return;
  await esperarA(() => js("return !!document.querySelector('.hoja .caja-imagen')"), 10000, "caja de la imagen");
  // El zoom de la pestaña ya no cambia.
  let e0 = -1;
  await esperarA(async () => { const e1 = await js("return Number(document.querySelector('.hoja').dataset.esc)"); const quieto = e1 === e0; e0 = e1; await esperar(300); return quieto; }, 10000, "zoom quieto");
}
async function guardar(archivo) {
  await js("window.dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true, bubbles: true, cancelable: true }))");
  await esperarA(async () => !(await info()).modificado, 10000, "guardado");
  execFileSync("qpdf", ["--check", archivo]);
}

before(async () => {
  assert.ok(fs.existsSync(binario), `falta ${binario}`);
  hacerPdfs();
  let servidor;
  ({ proceso: controlador, servidor } = await iniciarControlador());
  driver = await abrirSesion(servidor, binario, [ruta("informe.pdf"), ruta("girada90.pdf"), ruta("girada180.pdf"), ruta("girada270.pdf")]);
  await esperarA(() => js("return document.querySelectorAll('.pestana .nombre').length === 4"), 20000, "cuatro pestañas");
  await activar("informe.pdf", false);
  await esperarA(() => js("return document.querySelectorAll('.hoja').length === 1"), 20000, "la página");
  await esperarA(() => boton("Editar un PDF", ".panel-izq button"), 5000, "herramienta Editar");
});

after(() => terminar(driver, controlador, tmp));

// La imagen se mueve hacia dentro de la página: girada 90° está junto al borde derecho, 180°
// abajo a la derecha y 270° abajo a la izquierda.
for (const [nombre, dx, dy] of [["informe.pdf", 45, 30], ["girada90.pdf", -45, 30], ["girada180.pdf", -45, -30], ["girada270.pdf", 45, -30]]) {
  test(`${nombre}: la imagen movida y agrandada se ve entera donde queda`, { timeout: 90000 }, async () => {
    await activar(nombre);
    const s = await js("return Number(document.querySelector('.hoja').dataset.esc)");
    const v0 = await cajaVista();
    entera(grises(ruta(nombre)), v0, "antes");
    // La imagen a la vista, con sitio alrededor para arrastrarla.
    await js("document.querySelector('.hoja .caja-imagen').scrollIntoView({ block: 'center', inline: 'center' })");
    await esperar(300);

    // Mover 90 × 60 píxeles: sale casi entera de su sitio de antes.
    await driver.actions().move({ origin: await elemento(".caja-imagen") }).press()
      .move({ origin: Origin.POINTER, x: dx, y: dy, duration: 100 }).move({ origin: Origin.POINTER, x: dx, y: dy, duration: 100 }).release().perform();
    await esperarA(async () => (await info()).deshacer === "Mover imagen", 10000, "imagen movida");
    const v1 = await cajaVista();
    assert.ok(Math.abs(v1[0] - v0[0] - 2 * dx / s) < 2 && Math.abs(v1[1] - v0[1] - 2 * dy / s) < 2, JSON.stringify([s, v0, v1]));
    await guardar(ruta(nombre));
    entera(grises(ruta(nombre)), v1, "movida");

    // Agrandar desde la esquina de abajo a la derecha.
    await esperarA(() => js("return !!document.querySelector('.caja-imagen.on .tirador-imagen.id')"), 5000, "tiradores");
    await driver.actions().move({ origin: await elemento(".caja-imagen.on .tirador-imagen.id") }).press()
      .move({ origin: Origin.POINTER, x: 30, y: 15, duration: 100 }).move({ origin: Origin.POINTER, x: 30, y: 15, duration: 100 }).release().perform();
    await esperarA(async () => (await info()).deshacer === "Cambiar tamaño de imagen", 10000, "tamaño cambiado");
    const v2 = await cajaVista();
    assert.ok(v2[2] - v2[0] > v1[2] - v1[0] + 30 / s, JSON.stringify([v1, v2]));
    await guardar(ruta(nombre));
    const gris = grises(ruta(nombre));
    entera(gris, v2, "agrandada");
    // Donde estaba al principio (y ya no llega) queda la página en blanco.
    const fuera = [[v0[0] + 3, v0[1] + 3], [v0[2] - 3, v0[1] + 3], [v0[0] + 3, v0[3] - 3], [v0[2] - 3, v0[3] - 3]]
      .find(([x, y]) => x < v2[0] || x > v2[2] || y < v2[1] || y > v2[3]);
    assert.ok(fuera && gris(...fuera) > 200, "sitio de antes en blanco");
  });
}
