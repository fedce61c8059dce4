// Actualizaciones en la ventana real contra un servidor HTTPS de prueba en 127.0.0.1: aviso,
// diálogo con dos documentos sin guardar, barra de progreso, instalación en el árbol del
// usuario sin reiniciar, «Brevian está al día» y la preferencia apagada sin peticiones.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import readline from "node:readline";
import { raiz, binario, capturas, carpetaTemporal, pdfPaginas, iniciarControlador, abrirSesion, terminar, esperar,
  esperarA } from "./fixturas.mjs";

const tmp = carpetaTemporal("actualizaciones");
const ruta = (...n) => path.join(tmp, ...n);
const sh = (orden, cwd = tmp) => execFileSync("bash", ["-c", orden], { cwd, stdio: ["ignore", "pipe", "pipe"] });

// Autoridad TLS, claves minisign y un paquete de 30 KB (se sirve en trozos de 1000 bytes).
for (const d of ["tls", "www", "arbol/bin", "instalacion"]) fs.mkdirSync(ruta(d), { recursive: true });
sh(`bash ${JSON.stringify(path.join(raiz, "tests/actualizar/tls.sh"))} tls`);
sh("minisign -G -W -p pk -s sk >/dev/null");
fs.writeFileSync(ruta("arbol/bin/brevian"), "#!/bin/sh\nexit 0\n", { mode: 0o755 });
fs.writeFileSync(ruta("arbol/datos.bin"), crypto.randomBytes(30000));
sh("tar cf - -C arbol . | gzip -1 > www/paquete.tgz && minisign -S -s sk -m www/paquete.tgz -t version:1.27.0+2400 >/dev/null");
const b64 = (f) => fs.readFileSync(ruta(f)).toString("base64");
const manifiesto = (version) => fs.writeFileSync(ruta("www/latest.json"), JSON.stringify({
  version, notes: "Arreglos de impresión",
  platforms: { "linux-x86_64-tgz": { url: `${base}/trozos/paquete.tgz`, signature: b64("www/paquete.tgz.minisig") } },
}));
const registro = () => (fs.existsSync(ruta("www/registro.txt")) ? fs.readFileSync(ruta("www/registro.txt"), "utf8") : "");
const peticiones = () => registro().split("\n").filter((l) => l.includes("latest.json")).length;

for (const n of ["uno.pdf", "dos.pdf"]) fs.writeFileSync(ruta(n), pdfPaginas(1));

let servidorHttps, base, controlador, servidor, driver;
const js = (codigo, ...args) => driver.executeScript(codigo, ...args);
const pulsarBoton = (selector, texto) => js(`const b = [...document.querySelectorAll(arguments[0])]
  .find((b) => b.textContent.trim() === arguments[1] || b.title === arguments[1]);
  if (!b) return false; b.click(); return true;`, selector, texto);
const aviso = () => js("return document.querySelector('.aviso-actualizacion')?.textContent.replace(/\\s+/g, ' ').trim() ?? ''");
const dialogo = () => js(`const d = document.querySelector('.dialogo');
  return d ? { titulo: d.querySelector('h2').textContent, texto: d.textContent,
    botones: [...d.querySelectorAll('.botones button')].map((b) => [b.textContent, b.classList.contains('pri')]) } : null`);
const captura = async (nombre) =>
  fs.writeFileSync(path.join(capturas, `actualizaciones-${nombre}.png`), Buffer.from(await driver.takeScreenshot(), "base64"));

before(async () => {
  fs.mkdirSync(capturas, { recursive: true });
  servidorHttps = spawn("/usr/bin/python3", [path.join(raiz, "tests/actualizar/servidor.py"), ruta("www"),
    ruta("tls/servidor.pem"), ruta("tls/servidor.key")], { stdio: ["ignore", "pipe", "inherit"] });
  // La primera línea entera, «pid puerto»: sin búfer (PYTHONUNBUFFERED), print la escribe a
  // trozos y el primero que llega puede ser solo el pid.
  const linea = await new Promise((ok, mal) => {
    readline.createInterface({ input: servidorHttps.stdout }).once("line", ok);
    servidorHttps.once("exit", (c) => mal(new Error(`el servidor HTTPS de prueba terminó (${c})`)));
  });
  base = `https://127.0.0.1:${linea.trim().split(/\s+/)[1]}`;
  manifiesto("1.27.0+2400");
  fs.writeFileSync(ruta("ajustes.json"), JSON.stringify({
    puntos: [`${base}/latest.json?v={{current_version}}&t={{target}}`], clave_publica: b64("pk"),
    ca: ruta("tls/ca.pem"), raiz: ruta("instalacion"), exigir_arbol: false,
  }));
  process.env.BREVIAN_PRUEBA_ACTUALIZADOR = ruta("ajustes.json");
  ({ proceso: controlador, servidor } = await iniciarControlador());
  driver = await abrirSesion(servidor, binario, [ruta("uno.pdf"), ruta("dos.pdf")]);
});

after(async () => {
  servidorHttps?.kill();
  await terminar(driver, controlador, tmp);
});

test("aviso, dos documentos sin guardar, progreso e instalación sin reiniciar", { timeout: 60000 }, async () => {
  const nombres = () => js("return [...document.querySelectorAll('.pestana .nombre')].map((n) => n.textContent)");
  await esperarA(async () => (await nombres()).includes("uno.pdf") && (await nombres()).includes("dos.pdf"), 15000, "dos pestañas");
  // Un cambio sin guardar en cada documento.
  for (const n of ["uno.pdf", "dos.pdf"]) {
    await js(`[...document.querySelectorAll('.pestana')].find((p) => p.querySelector('.nombre')?.textContent === arguments[0]).click()`, n);
    await esperar(300);
    if (!(await js("return !!document.querySelector('button.bb[title=\"Girar página\"]')")))
      assert.ok(await pulsarBoton(".panel-izq button", "Editar un PDF"));
    await esperarA(() => js("return !!document.querySelector('button.bb[title=\"Girar página\"]')"), 5000, "panel de editar");
    await pulsarBoton("button.bb", "Girar página");
    await esperarA(() => js("return !!document.querySelector('.pestana.on .punto')"), 10000, `${n} modificado`);
  }
  await esperarA(async () => /Hay una versión nueva de Brevian: 1\.27\.0 \(build 2400\)/.test(await aviso()), 15000, "aviso");
  assert.match(registro(), /latest\.json\?v=1\.26\.1128&t=linux/);
  await captura("aviso");

  assert.ok(await pulsarBoton(".aviso-actualizacion button", "Actualizar"));
  const d = await esperarA(dialogo, 5000, "diálogo de actualizar");
  assert.equal(d.titulo, "Actualizar Brevian");
  assert.match(d.texto, /Arreglos de impresión/);
  assert.match(d.texto, /Antes guarda los 2 documentos con cambios: si no, los cambios se perderán\./);
  assert.deepEqual(d.botones, [["Más tarde", false], ["Actualizar sin guardar", false]]);
  await captura("dialogo");

  await js(`setTimeout(() => [...document.querySelectorAll('.dialogo .botones button')].find((b) => b.textContent === 'Actualizar sin guardar').click(), 0)`);
  await esperarA(async () => / \d+ %$/.test(await aviso()), 15000, "porcentaje de la descarga");
  assert.ok(await js("return !!document.querySelector('.aviso-actualizacion .progreso div')"));
  await captura("progreso");

  await esperarA(async () => /guarda tus documentos y reinicia Brevian/.test(await aviso()), 30000, "instalada sin reiniciar");
  assert.ok(await js("return [...document.querySelectorAll('.aviso-actualizacion button')].some((b) => b.textContent === 'Reiniciar ahora')"));
  assert.ok(fs.existsSync(ruta("instalacion/actual/bin/brevian")));
  assert.ok(fs.readFileSync(ruta("instalacion/actual/datos.bin")).equals(fs.readFileSync(ruta("arbol/datos.bin"))));
  await captura("instalada");
});

test("sin versión nueva la búsqueda manual dice que está al día", { timeout: 30000 }, async () => {
  manifiesto("1.26.1128+2339");
  // Lo que manda la ventana al elegir Ayuda > Buscar actualizaciones en su menú.
  await js(`window.__BREVIAN_INTERNO__.__evento('menu-accion', { id: 'actualizaciones' })`);
  const d = await esperarA(dialogo, 10000, "diálogo al día");
  assert.equal(d.titulo, "Brevian está al día");
  assert.match(d.texto, /Tienes la última versión, 1\.26\.1128 \(build 2339\)\./);
  await captura("al-dia");
  await pulsarBoton(".dialogo .botones button", "Aceptar");
});

test("con la preferencia apagada no se comprueba en segundo plano", { timeout: 30000 }, async () => {
  await js("localStorage.setItem('brevian.prefs', JSON.stringify({ ...JSON.parse(localStorage.getItem('brevian.prefs') || '{}'), actualizaciones: { comprobar: false } }))");
  const antes = peticiones();
  await js("location.reload()");
  await esperar(6500);
  assert.equal(peticiones(), antes, registro());
});
