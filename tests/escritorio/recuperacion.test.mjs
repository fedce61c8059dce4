// Recuperación tras un cierre de golpe, en la ventana real: dos documentos con cambios sin
// guardar y uno sin cambios, la aplicación matada; al arrancar otra vez se ofrecen los dos,
// se recuperan con sus cambios y guardar o cerrar sin guardar quita sus copias.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { binario, carpetaTemporal, pdfPaginas, iniciarControlador, abrirSesion, invocador, terminar, esperar, esperarA,
  capturarTemas, procesosPropios } from "./fixturas.mjs";

const tmp = carpetaTemporal("recuperacion");
const ruta = (n) => path.join(tmp, n);
for (const n of ["informe.pdf", "otro.pdf", "intacto.pdf"]) fs.writeFileSync(ruta(n), pdfPaginas(2));
const copias = path.join(process.env.XDG_DATA_HOME, "brevian", "recuperacion");
const jsonDeCopias = () => (fs.existsSync(copias) ? fs.readdirSync(copias).filter((n) => n.endsWith(".json")) : []);

let controlador, servidor, driver;
const js = (codigo, ...args) => driver.executeScript(codigo, ...args);
const invocar = invocador(() => driver);
const pestanas = () => js("return [...document.querySelectorAll('.pestana .nombre')].map((n) => n.textContent)");
const pulsar = (selector, texto) => js(`const b = [...document.querySelectorAll(arguments[0])]
  .find((b) => b.textContent.trim() === arguments[1] || b.title === arguments[1]); if (!b) return false; b.click(); return true;`, selector, texto);
const dialogo = () => js("const d = document.querySelector('.dialogo'); return d ? { titulo: d.querySelector('h2')?.textContent, texto: d.querySelector('p')?.textContent } : null");
const contestar = (texto) => js(`setTimeout(() => [...document.querySelectorAll('.dialogo .botones button')]
  .find((b) => b.textContent.trim() === arguments[0]).click(), 0)`, texto);
const activar = (n) => js(`[...document.querySelectorAll('.pestana')].find((p) => p.querySelector('.nombre')?.textContent === arguments[0]).click()`, n);
const tecla = (key) => js(`window.dispatchEvent(new KeyboardEvent('keydown', { key: arguments[0], ctrlKey: true, bubbles: true, cancelable: true }))`, key);
const rotacion = (archivo) => Number(/Page\s+1 rot:\s+(\d+)/.exec(execFileSync("pdfinfo", ["-f", "1", "-l", "1", archivo]).toString())?.[1]);

// El proceso de la aplicación de esta prueba (no el del controlador ni los de WebKit).
function pidDeBrevian() {
  const propio = fs.realpathSync(binario);
  return procesosPropios().find((pid) => { try { return fs.realpathSync(`/proc/${pid}/exe`) === propio; } catch { return false; } });
}

before(async () => {
  assert.ok(fs.existsSync(binario), `falta ${binario}`);
  ({ proceso: controlador, servidor } = await iniciarControlador());
});

after(() => terminar(driver, controlador, tmp));

test("matada con cambios sin guardar: al volver se recuperan; guardar y cerrar quitan las copias", { timeout: 120000 }, async () => {
  driver = await abrirSesion(servidor, binario, ["informe.pdf", "otro.pdf", "intacto.pdf"].map(ruta));
  await esperarA(async () => (await pestanas()).length === 3, 20000, "tres pestañas");
  for (const n of ["informe.pdf", "otro.pdf"]) {
    await activar(n);
    await esperar(300);
    if (!(await js("return !!document.querySelector('button.bb[title=\"Girar página\"]')")))
      assert.ok(await pulsar(".panel-izq button", "Editar un PDF"));
    await esperarA(() => js("return !!document.querySelector('button.bb[title=\"Girar página\"]')"), 5000, "panel de editar");
    await pulsar("button.bb", "Girar página");
    await esperarA(() => js("return !!document.querySelector('.pestana.on .punto')"), 10000, `${n} modificado`);
  }
  // Las copias se escriben al rato sin órdenes, junto a los datos del usuario y no junto al archivo.
  await esperarA(() => jsonDeCopias().length === 2, 15000, "dos copias de recuperación");
  assert.deepEqual(fs.readdirSync(tmp).sort(), ["informe.pdf", "intacto.pdf", "otro.pdf"]);
  const pid = pidDeBrevian();
  assert.ok(pid, "el proceso de la aplicación");
  const viejas = jsonDeCopias();
  assert.ok(viejas.every((n) => n.startsWith(`${pid}-`)), viejas.join());
  process.kill(pid, "SIGKILL");
  await esperarA(() => !fs.existsSync(`/proc/${pid}`) || /\) [ZX] /.test(fs.readFileSync(`/proc/${pid}/stat`, "latin1")), 10000, "aplicación muerta");
  await Promise.race([driver.quit().catch(() => {}), esperar(5000)]);

  driver = await abrirSesion(servidor, binario, []);
  const d = await esperarA(dialogo, 20000, "pregunta de recuperar");
  assert.equal(d.titulo, "Recuperar cambios sin guardar");
  assert.match(d.texto, /^Brevian se cerró sin guardar los cambios de 2 documentos: «(informe|otro)\.pdf» y «(informe|otro)\.pdf»\. ¿Quieres recuperarlos\? Si los descartas, se pierden\.$/);
  assert.ok(d.texto.includes("informe.pdf") && d.texto.includes("otro.pdf"));
  await capturarTemas(driver, "recuperacion-pregunta");
  await contestar("Recuperar");
  await esperarA(async () => (await pestanas()).length === 2, 15000, "dos pestañas recuperadas");
  assert.deepEqual((await pestanas()).sort(), ["informe.pdf", "otro.pdf"]);
  assert.equal(await js("return document.querySelectorAll('.pestana .punto').length"), 2, "las dos con cambios sin guardar");
  assert.ok(!jsonDeCopias().some((n) => viejas.includes(n)), "las copias recuperadas ya no se ofrecen");
  const infos = [];
  for (let id = 1; id <= 4; id++) {
    const r = await invocar("info_documento", { id });
    if (r.ok) infos.push(r.valor);
  }
  assert.deepEqual(infos.map((i) => [i.nombre, i.ruta, i.modificado]).sort(), [["informe.pdf", ruta("informe.pdf"), true], ["otro.pdf", ruta("otro.pdf"), true]]);
  await capturarTemas(driver, "recuperacion-recuperados");

  // Guardar escribe lo recuperado encima de su archivo; cerrar sin guardar lo deja como estaba.
  await activar("informe.pdf");
  await tecla("s");
  await esperarA(async () => !(await js("return !!document.querySelector('.pestana.on .punto')")), 15000, "informe guardado");
  assert.equal(rotacion(ruta("informe.pdf")), 90);
  await activar("otro.pdf");
  await tecla("w");
  await esperarA(dialogo, 5000, "pregunta de cambios");
  await contestar("No guardar");
  await esperarA(async () => !(await pestanas()).includes("otro.pdf"), 5000, "otro cerrado");
  assert.equal(rotacion(ruta("otro.pdf")), 0);
  await esperar(4000);
  assert.deepEqual(jsonDeCopias(), [], "sin cambios sin guardar no queda ninguna copia");
});
