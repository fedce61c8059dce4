// Pruebas en la ventana real: arranca Brevian con WebKitWebDriver (--automation) y habla
// con la página y con el proceso a través del puente.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { binario, capturas, carpetaTemporal, pdfDe, flujo, ayudanteVentana, iniciarControlador, abrirSesion, invocador,
  terminar, esperar, esperarA } from "./fixturas.mjs";

const tmp = carpetaTemporal("ventana");

// PDF de una página de 200 × 100 puntos.
function pdfMinimo() {
  const objs = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
    flujo("0 0 1 rg 20 20 160 60 re f"),
  ];
  return pdfDe(objs);
}

const pdfA = path.join(tmp, "a.pdf");
fs.writeFileSync(pdfA, pdfMinimo());
fs.mkdirSync(path.join(tmp, "sub"));
fs.writeFileSync(path.join(tmp, "sub", "b.pdf"), pdfMinimo());

let controlador;
let servidor;
let driver;
const { x, hayVentana, elegirRuta } = ayudanteVentana(tmp);

// Deja una orden en marcha en la página; su resultado queda en window.__r[clave].
async function empezar(clave, cmd, args) {
  await driver.executeScript(`
    window.__r = window.__r || {};
    delete window.__r[arguments[0]];
    window.__BREVIAN_INTERNO__.invoke(arguments[1], arguments[2]).then(
      (v) => (window.__r[arguments[0]] = { ok: true, valor: v }),
      (e) => (window.__r[arguments[0]] = { ok: false, error: e }));`, clave, cmd, args);
}
const resultado = (clave) =>
  esperarA(() => driver.executeScript("return (window.__r || {})[arguments[0]] ?? null", clave), 15000, clave);

const invocar = invocador(() => driver);

function lanzar(args, cwd) {
  return new Promise((ok) => {
    const p = spawn(binario, args, { cwd, stdio: ["ignore", "ignore", "pipe"] });
    let err = "";
    p.stderr.on("data", (d) => (err += d));
    const t = setTimeout(() => p.kill("SIGKILL"), 20000);
    p.on("exit", (codigo, senal) => { clearTimeout(t); ok({ codigo, senal, err }); });
  });
}

const sesion = (args) => abrirSesion(servidor, binario, args);

before(async () => {
  assert.ok(fs.existsSync(binario), `falta ${binario}`);
  fs.mkdirSync(capturas, { recursive: true });
  ({ proceso: controlador, servidor } = await iniciarControlador());
  driver = await sesion([pdfA]);
});

after(() => terminar(driver, controlador, tmp));

test("arranca con el PDF de la línea de órdenes y lo muestra", { timeout: 30000 }, async () => {
  assert.equal(await driver.getTitle(), "Brevian");
  // Recién abierta, la barra de menús puede no tener aún su sitio: el tamaño se asienta después.
  let tam;
  await esperarA(async () => {
    tam = await invocar("plugin:window|inner_size");
    return tam.ok && tam.valor.width === 1440 && tam.valor.height === 900;
  }, 5000, "tamaño inicial de la ventana").catch(() => {});
  assert.deepEqual(tam, { ok: true, valor: { width: 1440, height: 900 } });
  // No se deja encoger por debajo del mínimo.
  try { await driver.manage().window().setRect({ width: 700, height: 400 }); } catch {}
  const menor = await esperarA(async () => {
    const t = (await invocar("plugin:window|inner_size")).valor;
    return t.width !== 1440 ? t : null;
  }, 15000, "cambio de tamaño");
  assert.deepEqual(menor, { width: 1024, height: 640 });
  await driver.manage().window().setRect({ width: 1440, height: 900 });
  await esperarA(async () => (await invocar("plugin:window|inner_size")).valor.width === 1440, 15000, "tamaño inicial");

  // La página pide archivos_iniciales al empezar y abre el PDF. Con el motor y la orden
  // abrir_pdf muestra la primera página; sin ellos la página mínima enseña el error.
  const abrir = await invocar("abrir_pdf", { ruta: pdfA, contrasena: null });
  const minima = await driver.executeScript("return document.body.dataset.ruta !== undefined || !!document.getElementById('estado')");
  let r = null;
  if (abrir.ok || minima) {
    r = await esperarA(() => driver.executeScript(`
        const img = [...document.images].find((i) => i.src.startsWith("brevian:"));
        if (img && img.complete && img.naturalWidth > 0)
          return { imagen: [img.naturalWidth, img.naturalHeight], ruta: document.body.dataset.ruta ?? null };
        const e = document.getElementById("estado");
        if (e && e.dataset.tipo === "error") return { error: e.textContent, ruta: document.body.dataset.ruta ?? null };
        return null;`), 15000, "la primera página o el error");
  }
  await driver.executeScript("return new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(() => ok())))");
  const png = await driver.takeScreenshot();
  fs.writeFileSync(path.join(capturas, "inicio.png"), Buffer.from(png, "base64"));
  if (!r) return;
  if (r.ruta !== null) assert.equal(r.ruta, pdfA);
  if (abrir.ok) {
    assert.ok(r.imagen, JSON.stringify(r));
    // El visor pide escalas cuantizadas: la imagen guarda la proporción de la página (200×100).
    const [w, h] = r.imagen;
    assert.ok(w >= 200 && Math.abs(w / h - 2) < 0.03, JSON.stringify(r.imagen));
  } else {
    assert.equal(r.error, abrir.error);
  }
});

test("un segundo lanzamiento llega al mismo proceso", { timeout: 60000 }, async () => {
  await driver.executeScript(`
    window.__llegados = [];
    return window.__BREVIAN_INTERNO__.escuchar("abrir-archivos", (e) => window.__llegados.push(e.payload));`);

  const r = await lanzar(["sub/b.pdf", "nota.txt", "/no/existe/c.PDF", "--otra"], tmp);
  assert.equal(r.codigo, 0, r.err);
  const llegados = await esperarA(() => driver.executeScript("return window.__llegados.length ? window.__llegados : null"),
    10000, "abrir-archivos");
  assert.deepEqual(llegados, [[path.join(tmp, "sub/b.pdf"), "/no/existe/c.PDF"]]);

  // Sin PDF solo trae la ventana al frente: no hay evento y el proceso sigue sano.
  const r2 = await lanzar(["leeme.txt", "carpeta"], tmp);
  assert.equal(r2.codigo, 0, r2.err);
  await esperar(800);
  assert.equal(await driver.executeScript("return window.__llegados.length"), 1);
  assert.deepEqual(await invocar("plugin:app|name"), { ok: true, valor: "Brevian" });
});

test("las órdenes desconocidas y las del marco no concedidas se rechazan con su texto", { timeout: 20000 }, async () => {
  const desconocida = await invocar("orden_que_no_existe", { x: 1 });
  assert.equal(desconocida.ok, false);
  assert.equal(desconocida.tipo, "string");
  assert.match(desconocida.error, /orden_que_no_existe/);

  for (const cmd of ["plugin:window|maximize", "plugin:window|set_size", "plugin:updater|check", "plugin:nada", "plugin:"]) {
    assert.deepEqual(await invocar(cmd, {}), { ok: false, error: `orden no permitida: ${cmd}`, tipo: "string" }, cmd);
  }
  assert.deepEqual(await invocar("plugin:window|title"), { ok: true, valor: "Brevian" });
  assert.deepEqual(await invocar("plugin:app|version"), { ok: true, valor: "1.26.1128" });

  // Argumentos de cualquier forma: se contesta siempre y el proceso sigue.
  const casos = [
    ["plugin:event|emit_to", null, { ok: true, valor: null }],
    ["plugin:event|emit_to", { target: 5, event: "x" }, { ok: true, valor: null }],
    ["plugin:event|listen", {}, { ok: false, error: "falta el nombre del evento", tipo: "string" }],
    ["plugin:event|unlisten", { event: "x", eventId: "1" }, { ok: true, valor: null }],
    ["plugin:webview|create_webview_window", { options: { label: 'a"b', url: "/index.html" } },
      { ok: false, error: "etiqueta de ventana no válida", tipo: "string" }],
    ["plugin:webview|create_webview_window", { options: { label: "main" } },
      { ok: false, error: "etiqueta de ventana no válida", tipo: "string" }],
    ["plugin:path|join", { paths: [1, "a", null, "b.pdf"] }, { ok: true, valor: "a/b.pdf" }],
    ["plugin:path|basename", 7, { ok: true, valor: "" }],
  ];
  for (const [cmd, args, esperado] of casos) assert.deepEqual(await invocar(cmd, args), esperado, `${cmd} ${JSON.stringify(args)}`);
  const crudos = await driver.executeScript(`
    const canal = window.webkit.messageHandlers.brevian;
    return Promise.all([42, "{", '{"cmd":5}', "[]", '{"args":{}}'].map((m) =>
      canal.postMessage(m).then(() => "cumplida", (e) => String(e && e.message !== undefined ? e.message : e))));`);
  assert.deepEqual(crudos, Array(5).fill("mensaje no válido"));

  // El puente también rechaza con texto lo que no puede enviar.
  const ciclo = await driver.executeScript(`
    const a = {}; a.a = a;
    return window.__BREVIAN_INTERNO__.invoke("x", a).then(() => "cumplida", (e) => typeof e);`);
  assert.equal(ciclo, "string");

  const web = await invocar("abrir_web", { url: "https://otro.example/brevian" });
  assert.deepEqual(web, { ok: false, error: "dirección no permitida", tipo: "string" });
  const web2 = await invocar("abrir_web", { url: "https://brevian.es/a&b" });
  assert.equal(web2.error, "dirección no permitida");
});

test("la política de contenidos bloquea guiones ajenos y en línea", { timeout: 20000 }, async () => {
  const r = await driver.executeScript(`
    const bloqueos = [];
    document.addEventListener("securitypolicyviolation", (e) =>
      bloqueos.push(e.effectiveDirective + " " + e.blockedURI));
    const en_linea = document.createElement("script");
    en_linea.textContent = "window.__en_linea = 1";
    document.head.append(en_linea);
    const ajeno = document.createElement("script");
    ajeno.src = "https://ejemplo.invalid/x.js";
    document.head.append(ajeno);
    const datos = document.createElement("script");
    datos.src = "data:text/javascript,window.__datos=1";
    document.head.append(datos);
    return new Promise((ok) => setTimeout(() =>
      ok({ bloqueos, en_linea: window.__en_linea ?? null, datos: window.__datos ?? null }), 800));`);
  assert.equal(r.en_linea, null);
  assert.equal(r.datos, null);
  assert.ok(r.bloqueos.some((b) => b.startsWith("script-src") && b.includes("inline")), JSON.stringify(r.bloqueos));
  assert.ok(r.bloqueos.some((b) => b.includes("ejemplo.invalid")), JSON.stringify(r.bloqueos));
  assert.ok(r.bloqueos.some((b) => b.includes("data")), JSON.stringify(r.bloqueos));

  const cabecera = await driver.executeScript(
    `return fetch("/index.html").then((r) => r.headers.get("Content-Security-Policy"));`);
  assert.match(cabecera, /^default-src 'self'; img-src 'self' data: blob: brevian:;/);
  assert.match(cabecera, /script-src 'self'( 'sha256-[A-Za-z0-9+/=]+')+/);
});

test("un guion en línea sin su resumen en la política no corre", { timeout: 20000 }, async () => {
  const r = await driver.executeScript(`
    const s = document.createElement("script");
    s.textContent = "document.body.dataset.otro = '1'";
    document.body.append(s);
    return new Promise((ok) => setTimeout(() => ok(document.body.dataset.otro ?? null), 300));`);
  assert.equal(r, null);
});

test("el esquema de páginas contesta sin bloquear la ventana", { timeout: 20000 }, async () => {
  const pedir = (u) => driver.executeScript(
    `return fetch(arguments[0]).then(async (r) => [r.status, r.headers.get("Content-Type"), await r.text()]);`, u);
  assert.deepEqual(await pedir("brevian://localhost/otra?doc=1&p=0"), [404, "text/plain; charset=utf-8", "ruta desconocida"]);
  assert.deepEqual(await pedir("brevian://localhost/pagina"), [400, "text/plain; charset=utf-8", "faltan doc o p"]);
  assert.deepEqual(await pedir("brevian://localhost/pagina?doc=-3&p=0"), [400, "text/plain; charset=utf-8", "faltan doc o p"]);
  const [estado, , cuerpo] = await pedir("brevian://localhost/pagina?doc=4000000000&p=0");
  assert.equal(estado, 500);
  assert.match(cuerpo, /4000000000/);
});

test("los diálogos nativos contestan lo que elige el usuario", { timeout: 60000 }, async () => {
  const confirmar = { message: "¿Seguro?", title: "Confirmar prueba", kind: "warning",
    buttons: { ok: "Aceptar", cancel: "Cancelar" } };
  await empezar("si", "plugin:dialog|message", confirmar);
  x("tecla", "Confirmar prueba", "Return");
  assert.deepEqual(await resultado("si"), { ok: true, valor: true });
  await empezar("no", "plugin:dialog|message", confirmar);
  x("tecla", "Confirmar prueba", "Escape");
  assert.deepEqual(await resultado("no"), { ok: true, valor: false });

  const filtros = [{ name: "Documentos PDF", extensions: ["pdf"] }];
  await empezar("abrir", "plugin:dialog|open",
    { multiple: true, directory: false, filters: filtros, title: "Abrir prueba", defaultPath: tmp });
  await elegirRuta("Abrir prueba", pdfA);
  assert.deepEqual(await resultado("abrir"), { ok: true, valor: [pdfA] });

  await empezar("cancelar", "plugin:dialog|open", { multiple: false, title: "Abrir otra prueba", filters: filtros });
  x("tecla", "Abrir otra prueba", "Escape");
  assert.deepEqual(await resultado("cancelar"), { ok: true, valor: null });

  await empezar("guardar", "plugin:dialog|save",
    { filters: filtros, title: "Guardar prueba", defaultPath: path.join(tmp, "nuevo.pdf") });
  x("tecla", "Guardar prueba", "Return");
  assert.deepEqual(await resultado("guardar"), { ok: true, valor: path.join(tmp, "nuevo.pdf") });
});

test("los archivos soltados en la ventana llegan a la página y no se abren en ella", { timeout: 30000 }, async () => {
  await driver.executeScript(`
    window.__soltados = [];
    window.__arrastre = [];
    const i = window.__BREVIAN_INTERNO__;
    return Promise.all([
      i.escuchar("marco://soltar-archivos", (e) => window.__soltados.push(e.payload)),
      i.escuchar("marco://arrastre-entra", () => window.__arrastre.push("entra")),
      i.escuchar("marco://arrastre-sale", () => window.__arrastre.push("sale")),
    ]);`);
  const antes = await driver.getCurrentUrl();
  const raro = path.join(tmp, "con espacio ñ.pdf");
  fs.writeFileSync(raro, pdfMinimo());
  x("soltar", "Brevian", pathToFileURL(pdfA).href, pathToFileURL(raro).href, pathToFileURL(path.join(tmp, "sub")).href);
  const soltados = await esperarA(() => driver.executeScript("return window.__soltados.length ? window.__soltados : null"),
    10000, "marco://soltar-archivos");
  assert.deepEqual(soltados, [{ paths: [pdfA, raro, path.join(tmp, "sub")] }]);
  await esperar(500);
  assert.equal(await driver.getCurrentUrl(), antes);
  assert.deepEqual(await driver.executeScript("return window.__arrastre"), ["entra"]);

  // Pasar por encima sin soltar: entra y sale, y no llega nada.
  x("pasar", "Brevian", pathToFileURL(pdfA).href);
  await esperarA(() => driver.executeScript("return window.__arrastre.length === 3"), 15000, "arrastre-sale");
  assert.deepEqual(await driver.executeScript("return [window.__arrastre, window.__soltados.length]"),
    [["entra", "entra", "sale"], 1]);
  // GTK pierde a veces la salida de un arrastre: cada pasada acaba igual en «sale».
  for (let i = 1; i <= 5; i++) {
    x("pasar", "Brevian", pathToFileURL(pdfA).href);
    await esperarA(() => driver.executeScript("return window.__arrastre.length === arguments[0]", 3 + 2 * i), 5000, `salida de la pasada ${i}`);
  }
  assert.deepEqual(await driver.executeScript("return window.__arrastre.slice(3)"), Array(5).fill(["entra", "sale"]).flat());
});

test("una ventana secundaria no puede llamar órdenes del marco", { timeout: 30000 }, async () => {
  const principal = await driver.getWindowHandle();
  const r = await invocar("plugin:webview|create_webview_window",
    { options: { label: "ayuda", url: "/index.html", title: "Ayuda prueba", width: 700, height: 500 } });
  assert.deepEqual(r, { ok: true, valor: null });
  assert.ok(hayVentana("Ayuda prueba") || (await esperarA(() => hayVentana("Ayuda prueba"), 5000, "ventana de ayuda")));
  const fuera = await invocar("plugin:webview|create_webview_window",
    { options: { label: "mala", url: "https://ejemplo.invalid/", title: "Mala" } });
  assert.deepEqual(fuera, { ok: false, error: "dirección no permitida", tipo: "string" });

  const otra = await esperarA(async () => (await driver.getAllWindowHandles()).find((h) => h !== principal),
    10000, "la ventana secundaria en la sesión");
  await driver.switchTo().window(otra);
  try {
    await esperarA(() => driver.executeScript("return !!window.__BREVIAN_INTERNO__ && document.readyState === 'complete'"),
      10000, "página de la ventana secundaria");
    assert.equal(await driver.executeScript("return window.__BREVIAN_INTERNO__.ventana"), "ayuda");
    for (const cmd of ["plugin:window|close", "plugin:dialog|open", "plugin:event|listen"]) {
      assert.deepEqual(await invocar(cmd, { event: "x" }), { ok: false, error: `orden no permitida: ${cmd}`, tipo: "string" });
    }
    // Las órdenes del programa solo se aceptan de la ventana principal.
    assert.deepEqual(await invocar("autor_sistema"), { ok: false, error: "orden no permitida: autor_sistema", tipo: "string" });
  } finally {
    await driver.switchTo().window(principal);
  }
});

test("cerrar la ventana: la página decide si escucha; si no, se cierra", { timeout: 60000 }, async () => {
  // La página de la aplicación puede cerrar por sí misma al recibir el evento; aquí el
  // evento se cuenta y no se le pasa.
  const quitar = await driver.executeScript(`
    window.__cierres = 0;
    const interno = window.__BREVIAN_INTERNO__;
    const original = interno.__evento;
    interno.__evento = function (nombre, carga) {
      if (nombre === "marco://cerrar-solicitado") { window.__cierres++; return; }
      return original.call(this, nombre, carga);
    };
    return interno.invoke("plugin:event|listen", { event: "marco://cerrar-solicitado" }).then(() => true);`);
  assert.equal(quitar, true);
  x("cerrar", "Brevian");
  await esperarA(() => driver.executeScript("return window.__cierres"), 10000, "cerrar-solicitado");
  await esperar(300);
  assert.ok(hayVentana("Brevian"), "la ventana se cerró aunque la página escuchaba");

  // Los oyentes son del documento: uno nuevo (en blanco, sin oyentes) no detiene el cierre,
  // que cierra la ventana principal y con ella la secundaria y el proceso.
  await driver.get("about:blank");
  x("cerrar", "Brevian");
  await esperarA(() => !hayVentana("Brevian") && !hayVentana("Ayuda prueba"), 10000, "ventanas cerradas");
  try { await driver.quit(); } catch {}
  driver = null;
});

test("plugin:window|close cierra de verdad aunque la página escuche", { timeout: 60000 }, async () => {
  driver = await sesion([]);
  await driver.executeScript(`return window.__BREVIAN_INTERNO__.escuchar("marco://cerrar-solicitado", () => {})`);
  // La respuesta puede no llegar al controlador si la ventana desaparece antes.
  try {
    assert.deepEqual(await invocar("plugin:window|close"), { ok: true, valor: null });
  } catch (e) {
    if (e.name !== "WebDriverError" && e.name !== "NoSuchWindowError") throw e;
  }
  await esperarA(() => !hayVentana("Brevian"), 10000, "ventana cerrada");
});
