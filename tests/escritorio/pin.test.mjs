// El PIN de un token del almacén de certificados en la ventana real: un token de softhsm2
// (tests/comandos/almacen.sh) en BREVIAN_NSSDB; firmar abre el diálogo de GTK encima de la
// ventana, Cancelar no cambia el documento, el PIN bueno firma y cerrar con el diálogo
// abierto no deja la aplicación colgada.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { carpetaTemporal, pdfTexto, ayudanteVentana, sesionDePrueba, terminar, procesosPropios, raiz, esperarA,
  invocador } from "./fixturas.mjs";

const tmp = carpetaTemporal("pin");
const pdf = path.join(tmp, "tres.pdf");
fs.writeFileSync(pdf, pdfTexto());
const { x, hayVentana, pantalla } = ayudanteVentana(tmp);
const hsm = fs.existsSync("/usr/bin/softhsm2-util");

let controlador;
let driver;
const js = (codigo, ...args) => driver.executeScript(codigo, ...args);
const invocar = invocador(() => driver);
const titulo = "PIN del certificado";

before(async () => {
  if (!hsm) return;
  execFileSync("bash", [path.join(raiz, "tests/firma/pki.sh"), path.join(tmp, "pki")], { stdio: "ignore" });
  execFileSync("bash", [path.join(raiz, "tests/comandos/almacen.sh"), path.join(tmp, "bases"), path.join(tmp, "pki")],
    { stdio: "ignore" });
  process.env.BREVIAN_NSSDB = path.join(tmp, "bases/hsm");
  process.env.SOFTHSM2_CONF = path.join(tmp, "bases/softhsm2.conf");
  ({ controlador, driver } = await sesionDePrueba([pdf]));
});

after(async () => {
  await terminar(driver, controlador, tmp);
});

// Lanza la firma sin esperarla; su resultado queda en window.__firma.
const lanzarFirma = (id) => js(`window.__firma = undefined;
  window.__BREVIAN_INTERNO__.invoke('firmar_certificado', { id: 1, peticion: { origen: 'almacen', id: arguments[0],
    contrasena: null, pagina: 0, ltv: false, aspecto: 'invisible' } }).then(
    (v) => { window.__firma = { ok: true, valor: v }; }, (e) => { window.__firma = { ok: false, error: String(e) }; });`, id);
const resultado = () => esperarA(() => js("return window.__firma"), 30000, "respuesta de la firma");

test("PIN de un token: el diálogo, Cancelar y el PIN bueno", { skip: !hsm && "softhsm2 no está instalado", timeout: 120000 }, async () => {
  await esperarA(() => js("return document.querySelectorAll('.hoja').length === 3"), 20000, "3 páginas en el visor");
  const lista = await invocar("certificados_sistema");
  assert.ok(lista.ok, JSON.stringify(lista));
  assert.equal(lista.valor.length, 1);
  assert.equal(lista.valor[0].nombre, "Ana Garcia p384");
  const id = lista.valor[0].id;
  const antes = (await invocar("info_documento", { id: 1 })).valor;

  await lanzarFirma(id);
  await esperarA(() => hayVentana(titulo), 15000, "diálogo del PIN");
  pantalla("pin-dialogo.png");
  x("tecla", titulo, "Escape");
  const cancelada = await resultado();
  assert.equal(cancelada.ok, false);
  assert.match(cancelada.error, /se ha cancelado la petición del PIN/);
  await esperarA(() => !hayVentana(titulo), 10000, "diálogo cerrado");
  assert.equal((await invocar("info_documento", { id: 1 })).valor.deshacer, antes.deshacer);

  await lanzarFirma(id);
  await esperarA(() => hayVentana(titulo), 15000, "diálogo del PIN otra vez");
  x("escribir", titulo, "1234");
  x("tecla", titulo, "Return");
  const firmada = await resultado();
  assert.ok(firmada.ok, JSON.stringify(firmada));
  assert.equal(firmada.valor.documento.deshacer, "Firmar con certificado");
});

// Cerrar con el diálogo abierto cuenta como cancelar: la aplicación sale sola (antes se
// quedaba colgada esperando el PIN, y la prueba con ella).
test("con el diálogo del PIN abierto, la aplicación se cierra", { skip: !hsm && "softhsm2 no está instalado", timeout: 90000 }, async () => {
  const lista = await invocar("certificados_sistema");
  await lanzarFirma(lista.valor[0].id);
  await esperarA(() => hayVentana(titulo), 15000, "diálogo del PIN");
  const t0 = Date.now();
  await terminar(driver, controlador, null);
  assert.deepEqual(procesosPropios(), []);
  assert.ok(Date.now() - t0 < 10000, `la aplicación tardó ${Date.now() - t0} ms en salir`);
});
