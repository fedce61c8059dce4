// Un documento certificado en la ventana real: la primera edición que su nivel no admite (una
// nota en uno que solo deja rellenar formularios) pregunta una vez si seguir, porque la
// certificación dejará de ser válida; «Cancelar» no cambia nada y «Hacer el cambio» la hace y
// las siguientes ya no preguntan. La validación lo cuenta como un cambio no permitido.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { capturador, carpetaTemporal, pdfTexto, raiz, sesionDePrueba, invocador, terminar, esperar, esperarA } from "./fixturas.mjs";

const tmp = carpetaTemporal("certificacion");
const pki = path.join(tmp, "pki");
execFileSync("bash", [path.join(raiz, "tests/firma/pki.sh"), pki], { stdio: "ignore" });
const pdf = path.join(tmp, "certificado.pdf");
fs.writeFileSync(pdf, pdfTexto());

let controlador, driver, id;
const invocar = invocador(() => driver);
const js = (codigo, ...args) => driver.executeScript(codigo, ...args);
const { enAmbosTemas } = capturador(() => driver);

before(async () => {
  ({ controlador, driver } = await sesionDePrueba([pdf]));
  await esperarA(() => js("return document.querySelectorAll('.hoja').length === 3"), 20000, "páginas en el visor");
  id = await esperarA(() => js(`const img = document.querySelector('.hoja img');
    const m = /[?&]doc=(\\d+)/.exec(img?.src ?? ''); return m ? Number(m[1]) : null`), 15000, "id del documento");
  // Certificado con P 2: solo admite rellenar formularios y firmar.
  const peticion = { origen: "archivo", id: path.join(pki, "firmante-p256.p12"), contrasena: "clave", pagina: 0, ltv: false,
    aspecto: "invisible", certificar: 2 };
  const r = await invocar("firmar_certificado", { id, peticion });
  assert.ok(r.ok, JSON.stringify(r));
});
after(() => terminar(driver, controlador, tmp));

const pulsar = (selector, titulo) => js(`const b = [...document.querySelectorAll(arguments[0])]
  .find((b) => b.title === arguments[1] || b.textContent.trim() === arguments[1]);
  if (!b) return false; b.click(); return true;`, selector, titulo);
const enPantalla = (p, x, y) => js(`const c = document.querySelector('.hoja[data-pagina="' + arguments[0] + '"] .capa');
  const e = Number(c.closest('.hoja').dataset.esc); const r = c.getBoundingClientRect();
  return { x: Math.round(r.left + arguments[1] * e), y: Math.round(r.top + arguments[2] * e) };`, p, x, y);
const clic = async (p, x, y) => driver.actions().move(await enPantalla(p, x, y)).press().release().perform();
const dialogo = () => js("return document.querySelector('.dialogo h2')?.textContent ?? null");
const anotaciones = async () => (await invocar("anotaciones", { id })).valor.length;

// Una nota con ese texto en la página 1, por la barra de Comentar.
async function nota(texto, y) {
  // El modo sigue puesto si la nota anterior no llegó a crearse.
  if (!(await js("return document.querySelector('.barra-comentar button.on')?.title === 'Agregar nota'")))
    assert.ok(await pulsar(".barra-comentar button", "Agregar nota"));
  await clic(1, 300, y);
  await esperarA(async () => (await dialogo()) === "Agregar nota", 5000, "diálogo de nota");
  await js(`const t = document.querySelector('.dialogo textarea');
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(t, arguments[0]);
    t.dispatchEvent(new Event('input', { bubbles: true }));
    [...document.querySelectorAll('.dialogo .botones button')].find((b) => b.textContent.trim() === 'Aceptar').click();`, texto);
}
const fin = () => esperarA(() => js("return !document.querySelector('.ocupado-capa') && !document.querySelector('.dialogo')"), 10000, "fin de la orden");

test("una nota en un documento certificado para rellenar formularios pregunta una vez si seguir", { timeout: 120000 }, async () => {
  if (!(await pulsar(".lista button", "Agregar comentarios"))) {
    await js("[...document.querySelectorAll('a.mas')].find((a) => a.textContent === 'Ver más')?.click()");
    assert.ok(await pulsar(".lista button", "Agregar comentarios"), "herramienta Comentar");
  }
  await esperarA(() => js("return !!document.querySelector('.barra-comentar')"), 5000, "barra de Comentar");
  const revision = (await invocar("info_documento", { id })).valor.revision;

  // Primero «Cancelar»: ni nota ni paso nuevo.
  await nota("No", 300);
  await esperarA(async () => (await dialogo()) === "Documento certificado", 10000, "confirmación de la certificación");
  assert.equal(await js("return document.querySelector('.dialogo p').textContent"),
    "«certificado.pdf» está certificado y su certificación no admite este cambio: si lo haces, la certificación dejará de ser válida.");
  assert.deepEqual(await js("return [...document.querySelectorAll('.dialogo .botones button')].map((b) => b.textContent.trim())"),
    ["Cancelar", "Hacer el cambio"]);
  await enAmbosTemas("certificacion-confirmar");
  assert.ok(await pulsar(".dialogo .botones button", "Cancelar"));
  await fin();
  assert.equal(await anotaciones(), 0);
  assert.equal((await invocar("info_documento", { id })).valor.revision, revision);
  assert.equal(await js("return [...document.querySelectorAll('.aviso')].some((a) => a.textContent.includes('CERTIFICACION'))"), false);

  // Otra vez, ahora «Hacer el cambio»: la nota entra.
  await nota("Sí", 300);
  await esperarA(async () => (await dialogo()) === "Documento certificado", 10000, "confirmación de la certificación");
  assert.ok(await pulsar(".dialogo .botones button", "Hacer el cambio"));
  await fin();
  await esperarA(async () => (await anotaciones()) === 1, 10000, "la nota");

  // La siguiente ya no pregunta.
  await nota("Otra", 400);
  await esperarA(async () => (await anotaciones()) === 2, 10000, "la segunda nota");
  await esperar(300);
  assert.equal(await dialogo(), null);

  // La validación lo dice: cambios que la certificación no permite.
  const v = await invocar("validar_firmas", { id, raices: [path.join(pki, "raiz-p256.pem")], enLinea: false, sistema: false });
  assert.ok(v.ok, JSON.stringify(v));
  assert.match(v.valor[0].errores.join(" | "), /NO permitidos por la certificación \(P 2\): anotaciones \(/);
});
