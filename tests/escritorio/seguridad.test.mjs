// Seguridad en la ventana real: guardar un documento restringido pide la contraseña de
// permisos y la desbloquea; proteger con las dos contraseñas y restricciones desde el diálogo,
// guardar y volver a abrir con cada una; el informe y quitar la seguridad. qpdf y pdfinfo
// miran lo que quedó en el archivo.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { ayudanteVentana, capturas, carpetaTemporal, dibujoPdf, pdfTexto, sesionDePrueba, invocador, terminar, esperarA } from "./fixturas.mjs";

const tmp = carpetaTemporal("seguridad");
const claro = path.join(tmp, "claro.pdf");
fs.writeFileSync(claro, pdfTexto());
const restringido = path.join(tmp, "restringido.pdf");
execFileSync("qpdf", ["--encrypt", "", "dueno", "256", "--modify=assembly", "--print=none", "--", claro, restringido]);
const proteger = path.join(tmp, "proteger.pdf");
fs.copyFileSync(claro, proteger);

const { x, hayVentana } = ayudanteVentana(tmp);

let controlador;
let driver;
const invocar = invocador(() => driver);
const js = (codigo, ...args) => driver.executeScript(codigo, ...args);
const qpdf = (...args) => { try { return execFileSync("qpdf", args, { encoding: "utf8" }); } catch (e) { return String(e.stdout ?? "") + String(e.stderr ?? ""); } };
const abre = (...args) => { try { execFileSync("pdfinfo", args, { stdio: "ignore" }); return true; } catch { return false; } };

before(async () => {
  ({ controlador, driver } = await sesionDePrueba([restringido, proteger]));
  // Los dos abiertos: cada documento que se abre pasa a ser la pestaña activa.
  await esperarA(() => js(`const n = [...document.querySelectorAll('.pestana')].map((p) => p.textContent);
    return n.some((t) => t.includes('restringido.pdf')) && n.some((t) => t.includes('proteger.pdf'))`), 30000, "los dos documentos");
});

after(() => terminar(driver, controlador, tmp));

// Escribe en un campo del diálogo como lo haría el teclado (Preact escucha «input»).
const escribir = (etiqueta, valor) => js(`const l = [...document.querySelectorAll('.dialogo label')]
    .find((x) => x.querySelector('span')?.textContent === arguments[0]);
  const i = l.querySelector('input, select');
  const set = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(i), 'value').set;
  set.call(i, arguments[1]);
  i.dispatchEvent(new Event(i.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
  return new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(() => ok())));`, etiqueta, valor);
// Capturas con el tema claro y el oscuro; vuelve al claro.
async function capturar(nombre) {
  for (const tema of ["light", "dark"]) {
    await js("document.documentElement.setAttribute('data-theme', arguments[0])", tema);
    await js("return new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(() => ok())))");
    fs.writeFileSync(path.join(capturas, `${nombre}-${tema === "light" ? "claro" : "oscuro"}.png`), Buffer.from(await driver.takeScreenshot(), "base64"));
  }
  await js("document.documentElement.setAttribute('data-theme', 'light')");
}
const pulsar = (texto) => js(`[...document.querySelectorAll('.dialogo button')].find((b) => b.textContent.trim() === arguments[0]).click()`, texto);
// El diálogo a la vista y ya con sus valores de partida puestos (tras dos cuadros).
const dialogo = async (titulo) => {
  await esperarA(() => js(`return document.querySelector('.dialogo h2')?.textContent === arguments[0]`, titulo), 10000, titulo);
  await js("return new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(ok, 50))))");
};
const idDe = (nombre) => esperarA(async () => {
  for (let id = 1; id < 10; id++) {
    const r = await invocar("info_documento", { id });
    if (r.ok && r.valor.nombre === nombre) return id;
  }
  return null;
}, 15000, nombre);
// Activa la pestaña del documento y espera a que lo esté (Guardar guarda el de la activa).
const pestana = (nombre) => esperarA(() => js(`const p = [...document.querySelectorAll('.pestana')].find((p) => p.textContent.includes(arguments[0]));
  if (p && !p.classList.contains('on')) p.click(); return !!p?.classList.contains('on');`, nombre), 10000, `pestaña ${nombre}`);
const herramienta = async (entrada, nombre = "Proteger un PDF", sub = null) => {
  await js(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Todas las herramientas' || b.title === 'Todas las herramientas').click()`);
  await esperarA(() => js(`const b = [...document.querySelectorAll('.panel-izq .lista button')].find((b) => b.textContent.trim() === arguments[0]);
    if (!b) { document.querySelector('.panel-izq a.mas')?.click(); return false; } b.click(); return true;`, nombre), 10000, nombre);
  await esperarA(() => js(`const b = [...document.querySelectorAll('.panel-izq .lista button')].find((b) => b.querySelector('span')?.textContent === arguments[0]);
    if (b) b.click(); else document.querySelectorAll('.panel-izq .seccion a.mas').forEach((a) => a.textContent === 'Más' && a.click());
    return !!b;`, entrada), 10000, entrada);
  if (sub) await esperarA(() => js(`const b = [...document.querySelectorAll('.panel-izq .submenu button')].find((b) => b.textContent.trim() === arguments[0]);
    if (b) b.click(); return !!b;`, sub), 10000, sub);
};

test("guardar un documento restringido pide la contraseña de permisos", { timeout: 90000 }, async (t) => {
  const prueba = await invocar("estado_seguridad", { id: 1 });
  if (!prueba.ok && !String(prueba.error).includes("no hay ningún documento")) {
    t.skip(`estado_seguridad no disponible: ${prueba.error}`);
    return;
  }
  const id = await idDe("restringido.pdf");
  await pestana("restringido.pdf");
  // Girar se permite (montaje); guardar no, por la impresión restringida.
  const girado = await invocar("girar_paginas", { id, paginas: [0], grados: 90 });
  assert.ok(girado.ok, JSON.stringify(girado));
  await js(`document.querySelector('.bi[title^="Guardar"]').click()`);
  await dialogo("Contraseña de permisos");
  // Primero una equivocada: se pregunta otra vez.
  await escribir("Contraseña de permisos", "mala");
  await pulsar("Aceptar");
  await esperarA(() => js(`return document.querySelector('.dialogo p')?.textContent.includes('La contraseña no es correcta')`), 10000, "otra vez");
  await capturar("permisos");
  assert.equal(await js(`return document.querySelector('.dialogo input').type`), "password");
  await escribir("Contraseña de permisos", "dueno");
  await pulsar("Aceptar");
  const e = await esperarA(async () => { const v = (await invocar("info_documento", { id })).valor; return v && !v.modificado ? v : null; }, 20000, "guardado");
  assert.equal(e.restringido, false);
  assert.equal(e.protegido, true);
  // El archivo sigue cifrado, sin contraseña de apertura y sin impresión, y con la página girada.
  const enc = qpdf("--show-encryption", restringido);
  assert.match(enc, /R = 6/);
  assert.match(enc, /print low resolution: not allowed/);
  assert.ok(abre(restringido));
  assert.match(qpdf("--show-pages", "--password=dueno", restringido), /page 1/);
  assert.match(execFileSync("pdfinfo", ["-f", "1", "-l", "1", restringido], { encoding: "utf8" }), /rot:\s+90/);
});

test("proteger con las dos contraseñas, informe y quitar la seguridad", { timeout: 120000 }, async (t) => {
  const prueba = await invocar("estado_seguridad", { id: 1 });
  if (!prueba.ok && !String(prueba.error).includes("no hay ningún documento")) {
    t.skip(`estado_seguridad no disponible: ${prueba.error}`);
    return;
  }
  const id = await idDe("proteger.pdf");
  await pestana("proteger.pdf");
  await esperarA(() => js(`return document.querySelector('.pestana.on, .pestana.activa')?.textContent.includes('proteger.pdf') ?? true`), 5000, "pestaña");
  await herramienta("Proteger con contraseña");
  await dialogo("Proteger con contraseña");
  // Sin contraseña de permisos, los permisos no se pueden tocar.
  assert.equal(await js(`return [...document.querySelectorAll('.dialogo select')].every((s) => s.disabled)`), true);
  await escribir("Contraseña para abrir el documento (opcional)", "abre");
  await escribir("Repite la contraseña para abrir", "abre");
  await escribir("Contraseña de permisos (opcional)", "Dueno");
  await esperarA(() => js(`return [...document.querySelectorAll('.dialogo select')].every((s) => !s.disabled)`), 5000, "permisos activos");
  await escribir("Repite la contraseña de permisos", "Dueño");
  await escribir("Impresión permitida", "BajaResolucion");
  await escribir("Cambios permitidos", "Formularios");
  await capturar("proteger");
  // La repetición no coincide: nada se prepara y el diálogo vuelve.
  await pulsar("Proteger");
  await esperarA(() => js(`return [...document.querySelectorAll('.aviso')].some((a) => a.textContent.includes('Las dos contraseñas de permisos no coinciden.'))`), 10000, "aviso");
  await dialogo("Proteger con contraseña");
  assert.equal((await invocar("info_documento", { id })).valor.protegido, false);
  await escribir("Repite la contraseña de permisos", "Dueno");
  await pulsar("Proteger");
  await esperarA(() => js(`return [...document.querySelectorAll('.aviso')].some((a) => a.textContent.includes('Protección preparada'))`), 10000, "preparada");
  await js(`document.querySelector('.bi[title^="Guardar"]').click()`);
  await esperarA(async () => { const v = (await invocar("info_documento", { id })).valor; return v && !v.modificado ? v : null; }, 20000, "guardado");
  const enc = qpdf("--show-encryption", "--password=abre", proteger);
  assert.match(enc, /print low resolution: allowed/);
  assert.match(enc, /print high resolution: not allowed/);
  assert.match(enc, /modify forms: allowed/);
  assert.match(enc, /modify annotations: not allowed/);
  assert.match(enc, /extract for any purpose: allowed/);
  assert.ok(abre("-upw", "abre", proteger));
  assert.ok(abre("-opw", "Dueno", proteger));
  assert.ok(!abre(proteger));
  // Volver a abrir con cada contraseña.
  for (const [clave, restr] of [["abre", true], ["Dueno", false]]) {
    const r = await invocar("abrir_pdf", { ruta: proteger, contrasena: clave });
    assert.ok(r.ok, JSON.stringify(r));
    assert.equal(r.valor.restringido, restr, clave);
    await invocar("cerrar_documento", { id: r.valor.id });
  }

  // El informe.
  await herramienta("Seguridad de documento");
  await dialogo("Seguridad del documento");
  const texto = await js(`return document.querySelector('.dialogo p').textContent`);
  assert.equal(texto, "Método: AES de 256 bits · Contraseña de apertura: sí · Impresión: Baja resolución (150 ppp) · " +
    "Cambios permitidos: Rellenar formularios y firmar · Copiar contenido: permitido · Lectores de pantalla: permitido · " +
    "Permisos desbloqueados con la contraseña de permisos.");
  await pulsar("Cerrar");

  // Quitar la seguridad, aceptando la confirmación nativa, y guardar: sin cifrar.
  await herramienta("Quitar seguridad");
  await esperarA(() => hayVentana("Quitar seguridad"), 10000, "confirmación nativa");
  x("tecla", "Quitar seguridad", "Return");
  await esperarA(() => js(`return [...document.querySelectorAll('.aviso')].some((a) => a.textContent.includes('Seguridad quitada'))`), 10000, "quitada");
  assert.equal((await invocar("info_documento", { id })).valor.protegido, false);
  await js(`document.querySelector('.bi[title^="Guardar"]').click()`);
  await esperarA(async () => { const v = (await invocar("info_documento", { id })).valor; return v && !v.modificado ? v : null; }, 20000, "guardado");
  assert.match(qpdf("--show-encryption", proteger), /File is not encrypted/);
});

test("encabezado y pie, marca de agua y fondo desde el panel, y su retirada", { timeout: 120000 }, async (t) => {
  const id = await idDe("proteger.pdf");
  const capas = async () => (await invocar("capas_presentes", { id })).valor;
  const paso = (etiqueta) => esperarA(async () => { const v = (await invocar("info_documento", { id })).valor; return v?.deshacer === etiqueta ? v : null; }, 20000, etiqueta);
  await pestana("proteger.pdf");
  const antes = (await invocar("info_documento", { id })).valor.revision;
  await herramienta("Encabezado y pie de página", "Editar un PDF", "Agregar…");
  await dialogo("Agregar encabezado y pie de página");
  await escribir("Encabezado izquierdo", "Informe");
  await capturar("encabezado");
  await pulsar("Aplicar");
  await esperarA(async () => (await invocar("info_documento", { id })).valor.revision > antes, 20000, "encabezado");
  await herramienta("Marca de agua", "Editar un PDF", "Agregar…");
  await dialogo("Agregar marca de agua");
  await pulsar("Aplicar");
  await esperarA(async () => (await capas())?.includes("MarcaAgua"), 20000, "marca de agua");
  await herramienta("Fondo", "Editar un PDF", "Agregar…");
  await dialogo("Agregar fondo");
  await pulsar("Aplicar");
  await esperarA(async () => (await capas())?.includes("Fondo"), 20000, "fondo");
  assert.deepEqual([...(await capas())].sort(), ["Encabezado", "Fondo", "MarcaAgua", "Pie"]);
  await js(`document.querySelector('.bi[title^="Guardar"]').click()`);
  await esperarA(async () => !(await invocar("info_documento", { id })).valor.modificado, 20000, "guardado");
  const texto = execFileSync("pdftotext", ["-f", "1", "-l", "1", proteger, "-"], { encoding: "utf8" });
  assert.match(texto, /Informe/);
  assert.match(texto, /Página 1 de 3/);
  assert.match(texto.replace(/\s+/g, ""), /BORRADOR/);  // girada: sale letra a letra
  // También con coma decimal en el entorno (LANG=es_ES.UTF-8): el archivo vale y poppler dibuja
  // el fondo #f5f1e6 en las esquinas y la marca gris al 25 % sobre él en el centro.
  execFileSync("qpdf", ["--check", proteger], { stdio: "ignore" });
  const d = dibujoPdf(proteger, 1, 36);
  const cerca = (c, e, tol) => c.every((v, k) => Math.abs(v - e[k]) <= tol);
  assert.ok(cerca(d.rgb(2, 2), [245, 241, 230], 3), `esquina ${d.rgb(2, 2)}`);
  assert.ok(cerca(d.rgb(d.ancho - 3, d.alto - 3), [245, 241, 230], 3), `esquina ${d.rgb(d.ancho - 3, d.alto - 3)}`);
  let marca = 0;
  for (let y = Math.floor(d.alto / 3); y < (2 * d.alto) / 3; y++)
    for (let x = Math.floor(d.ancho / 4); x < (3 * d.ancho) / 4; x++) if (cerca(d.rgb(x, y), [216, 213, 205], 8)) marca++;
  assert.ok(marca > 100, `píxeles de la marca de agua en el centro: ${marca}`);
  // Los números de la C quedan en C, pero la vista web sigue la lengua del escritorio.
  if ((process.env.LANG ?? "").startsWith("es_ES")) {
    assert.deepEqual(await js("return [navigator.language, (1.5).toLocaleString()]"), ["es-ES", "1,5"]);
  }
  for (const [entrada, queda] of [["Marca de agua", ["Encabezado", "Fondo", "Pie"]], ["Fondo", ["Encabezado", "Pie"]], ["Encabezado y pie de página", []]]) {
    await herramienta(entrada, "Editar un PDF", "Quitar");
    await esperarA(async () => JSON.stringify([...(await capas())].sort()) === JSON.stringify(queda), 20000, "quitar " + entrada);
  }
});
