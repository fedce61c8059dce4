// Lo común de las pruebas en la ventana real: rutas, carpeta temporal, PDF pequeños escritos
// a mano, el controlador WebKitWebDriver, las sesiones, el ayudante de X y las órdenes desde
// la página.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Builder } from "selenium-webdriver";

export const raiz = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const binario = process.env.BREVIAN_BINARIO ?? path.join(raiz, "build/src/plataforma/brevian");
export const capturas = process.env.BREVIAN_CAPTURAS ?? path.join(raiz, "build/pruebas-escritorio");

// Carpeta temporal nueva de una prueba (la borra terminar()).
export const carpetaTemporal = (nombre) => fs.mkdtempSync(path.join(os.tmpdir(), `brevian-${nombre}-`));

// PDF con estos objetos (el i + 1 es objs[i]) y su tabla de referencias. Texto en latin1
// (WinAnsi): los desplazamientos de la tabla xref son los de cada carácter.
export function pdfDe(objs) {
  let s = "%PDF-1.4\n";
  const desp = [];
  objs.forEach((o, i) => { desp.push(s.length); s += `${i + 1} 0 obj\n${o}\nendobj\n`; });
  const xref = s.length;
  s += `xref\n0 ${objs.length + 1}\n0000000000 65535 f \n`;
  for (const d of desp) s += `${String(d).padStart(10, "0")} 00000 n \n`;
  s += `trailer\n<< /Size ${objs.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(s, "latin1");
}
export const flujo = (t) => `<< /Length ${Buffer.byteLength(t, "latin1")} >>\nstream\n${t}\nendstream`;

// n páginas de 200 × 300 puntos, cada una con un rectángulo en otro sitio.
export function pdfPaginas(n) {
  const objs = ["<< /Type /Catalog /Pages 2 0 R >>", ""];
  const kids = [];
  for (let i = 0; i < n; i++) {
    objs.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 300] /Contents ${objs.length + 2} 0 R >>`);
    kids.push(`${objs.length} 0 R`);
    objs.push(flujo(`0 0 1 rg ${10 + (i % 15) * 10} 20 40 40 re f`));
  }
  objs[1] = `<< /Type /Pages /Kids [${kids.join(" ")}] /Count ${n} >>`;
  return pdfDe(objs);
}

// Tres páginas carta con «Página uno/dos/tres de prueba» (Helvetica 24 en 72, 700), dos
// marcadores (primera y tercera página) y un adjunto nota.txt.
export function pdfTexto() {
  const nums = ["uno", "dos", "tres"];
  const objs = [
    "<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R /Names << /EmbeddedFiles << /Names [(nota.txt) 6 0 R] >> >> >>",
    "<< /Type /Pages /Kids [10 0 R 12 0 R 14 0 R] /Count 3 >>",
    "<< /Type /Outlines /First 4 0 R /Last 5 0 R /Count 2 >>",
    "<< /Title (Primera) /Parent 3 0 R /Next 5 0 R /Dest [10 0 R /XYZ 0 792 null] >>",
    "<< /Title (Tercera) /Parent 3 0 R /Prev 4 0 R /Dest [14 0 R /XYZ 0 792 null] >>",
    "<< /Type /Filespec /F (nota.txt) /UF (nota.txt) /EF << /F 7 0 R >> >>",
    "<< /Type /EmbeddedFile /Length 5 >>\nstream\nhola\n\nendstream",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    "<< /Font << /F1 8 0 R >> >>",
  ];
  nums.forEach((n) => {
    const p = objs.length + 1;
    objs.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources 9 0 R /Contents ${p + 1} 0 R >>`);
    objs.push(flujo(`BT /F1 24 Tf 72 700 Td (P\xe1gina ${n} de prueba) Tj ET BT /F1 12 Tf 72 640 Td (Otra l\xednea con texto) Tj ET`));
  });
  return pdfDe(objs);
}

// Página `pagina` (desde 1) de un PDF dibujada por poppler a `ppp` puntos por pulgada:
// {ancho, alto, rgb(x, y) → [r, g, b]}.
export function dibujoPdf(ruta, pagina, ppp) {
  const ppm = execFileSync("pdftoppm", ["-f", String(pagina), "-l", String(pagina), "-r", String(ppp), ruta], { maxBuffer: 1 << 28 });
  // Cabecera P6: «P6 ancho alto 255» separados por blancos, luego los bytes RGB.
  const campos = [];
  let i = 0;
  while (campos.length < 4) {
    while (/\s/.test(String.fromCharCode(ppm[i]))) i++;
    const ini = i;
    while (!/\s/.test(String.fromCharCode(ppm[i]))) i++;
    campos.push(ppm.toString("latin1", ini, i));
  }
  const [ancho, alto] = [Number(campos[1]), Number(campos[2])];
  const datos = ppm.subarray(i + 1);
  return { ancho, alto, rgb: (x, y) => [...datos.subarray((y * ancho + x) * 3, (y * ancho + x) * 3 + 3)] };
}

export function puertoLibre() {
  return new Promise((ok, mal) => {
    const s = net.createServer();
    s.listen(0, "127.0.0.1", () => { const p = s.address().port; s.close(() => ok(p)); });
    s.on("error", mal);
  });
}

export async function esperarPuerto(puerto, ms) {
  const fin = Date.now() + ms;
  while (Date.now() < fin) {
    const listo = await new Promise((ok) => {
      const c = net.connect(puerto, "127.0.0.1", () => { c.end(); ok(true); });
      c.on("error", () => ok(false));
    });
    if (listo) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("WebKitWebDriver no escucha");
}

// Pone valores en los controles del diálogo abierto, por orden (null deja el valor), como
// si se escribieran: `js` ejecuta un guion en la ventana.
export const rellenarDialogo = (js, valores) => js(`const cs = document.querySelectorAll('.dialogo .campos input, .dialogo .campos select');
  arguments[0].forEach((v, i) => {
    if (v === null) return;
    const c = cs[i];
    const proto = c.tagName === 'SELECT' ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(c, String(v));
    c.dispatchEvent(new Event('input', { bubbles: true }));
    c.dispatchEvent(new Event('change', { bubbles: true }));
  });`, valores);

export const esperar = (ms) => new Promise((r) => setTimeout(r, ms));

// Los avisos se van a los 5 s, y con la máquina cargada pueden irse antes de que una espera
// los lea: apuntarAvisos(js) apunta desde ese momento cada aviso que sale («clase: texto»,
// también los que ya están) y avisosVistos(js) da los apuntados. Una recarga de la página
// empieza de cero.
export const apuntarAvisos = (js) => js(`const vistos = window.__avisosVistos = new Set();
  const apuntar = () => document.querySelectorAll('.aviso').forEach((a) =>
    vistos.add(a.className.replace('aviso ', '') + ': ' + a.textContent.trim()));
  apuntar();
  new MutationObserver(apuntar).observe(document.body, { childList: true, subtree: true, characterData: true });`);
export const avisosVistos = (js) => js("return [...(window.__avisosVistos ?? [])]");

// Repite fn hasta que dé algo verdadero y lo devuelve; falla pasados ms con el último valor.
export async function esperarA(fn, ms, que) {
  const fin = Date.now() + ms;
  let ultimo;
  while (Date.now() < fin) {
    ultimo = await fn();
    if (ultimo) return ultimo;
    await esperar(100);
  }
  assert.fail(`no llegó a tiempo: ${que} (último: ${JSON.stringify(ultimo)})`);
}

// WebKitWebDriver en un puerto libre, listo para abrir sesiones.
export async function iniciarControlador() {
  const puerto = await puertoLibre();
  const proceso = spawn("WebKitWebDriver", [`--port=${puerto}`], { stdio: "ignore" });
  await esperarPuerto(puerto, 15000);
  return { proceso, servidor: `http://127.0.0.1:${puerto}` };
}

// Una ventana de Brevian (el binario con estos argumentos) bajo el controlador.
export async function abrirSesion(servidor, binario, args) {
  const d = await new Builder()
    .usingServer(servidor)
    .withCapabilities({
      browserName: "brevian",
      "webkitgtk:browserOptions": { binary: binario, args: ["--automation", ...args] },
    })
    .build();
  await d.manage().setTimeouts({ script: 20000 });
  return d;
}

// Controlador y sesión de una prueba con la carpeta de capturas lista: { controlador, servidor, driver }.
export async function sesionDePrueba(args) {
  if (!fs.existsSync(binario)) throw new Error(`falta ${binario}`);
  fs.mkdirSync(capturas, { recursive: true });
  const { proceso: controlador, servidor } = await iniciarControlador();
  return { controlador, servidor, driver: await abrirSesion(servidor, binario, args) };
}

// Lo que haría el usuario con el teclado, el ratón y el botón de cerrar (ventana_x.c),
// compilado en la carpeta de la prueba; pantalla(nombre) guarda en las capturas la pantalla
// entera, con la barra de menús, los menús y los diálogos nativos.
export function ayudanteVentana(carpeta) {
  const ayudante = path.join(carpeta, "ventana_x");
  execFileSync("cc", ["-O1", "-o", ayudante, path.join(raiz, "tests/escritorio/ventana_x.c"), "-lX11", "-lXtst", "-lpng"]);
  const x = (...args) => execFileSync(ayudante, args, { stdio: ["ignore", "pipe", "pipe"], timeout: 20000 });
  const hayVentana = (titulo) => { try { x("existe", titulo); return true; } catch { return false; } };
  const pantalla = (nombre) => {
    fs.mkdirSync(capturas, { recursive: true });
    x("captura", path.join(capturas, nombre));
  };
  const hayPregunta = () => { try { x("sin-titulo"); return true; } catch { return false; } };
  const hayEmergente = () => { try { x("emergente"); return true; } catch { return false; } };
  // Una orden a la ventana con ese título; si la ventana ya se ha ido (el diálogo se cerró
  // mientras tanto), da false en vez de fallar.
  const a = (orden, titulo, ...resto) => {
    if (!hayVentana(titulo)) return false;
    try { x(orden, titulo, ...resto); return true; } catch (e) { if (hayVentana(titulo)) throw e; return false; }
  };
  // El texto del campo con el foco (null si no hay ninguno con texto).
  const leer = (titulo) => { try { return x("leer", titulo).toString(); } catch { return null; } };
  const sinBarra = (t) => t.replace(/\/+$/, "");
  // La ruta en el campo de ubicación del diálogo de archivos de GTK con ese título, e Intro,
  // solo si el campo dice eso: con la máquina cargada, la lista del autocompletado de rutas
  // puede aparecer a media escritura y llevarse las teclas que llegan mientras tanto (en el de
  // guardar, Intro guardaría con otro nombre). Ctrl+L da el foco al campo y Ctrl+A elige todo
  // su texto, que lo escrito sustituye; en el de abrir, si el campo ya tenía el foco, Ctrl+L lo
  // cierra, pero la «/» del principio de la ruta lo vuelve a abrir. Da false si no pulsó Intro.
  const rellenar = async (titulo, ruta, abrir) => {
    if (abrir && !path.isAbsolute(ruta)) {
      // Un nombre sin carpeta (junto a la que muestra el diálogo) no empieza por «/»: se
      // teclea una sola para tener el campo con el foco, y se espera a que se asiente.
      if (!a("escribir", titulo, "/")) return false;
      await esperar(1000);
    } else {
      if (!a("tecla", titulo, "ctrl+l")) return false;
      await esperar(200);
    }
    if (!a("tecla", titulo, "ctrl+a") || !a("escribir", titulo, ruta)) return false;
    await esperar(300);
    const bien = (t) => t !== null && sinBarra(t) === sinBarra(ruta);
    let escrito = leer(titulo);
    ultimo.set(titulo, escrito);
    if (!bien(escrito)) return false;
    // Con la lista del autocompletado abierta, Intro es para ella: la cierra (o, con nada
    // elegido en ella, ya acepta). Se lee otra vez: vacío, Intro ya actuó (aceptó o entró en
    // la carpeta); otra cosa, eligió algo de la lista.
    for (let i = 0; i < 3 && hayEmergente(); i++) {
      if (!a("tecla", titulo, "Return")) return true;
      await esperar(500);
      if (!hayVentana(titulo)) return true;
      escrito = leer(titulo);
      if (!escrito) return true;
      ultimo.set(titulo, escrito);
      if (!bien(escrito)) return false;
    }
    return !hayEmergente() && a("tecla", titulo, "Return");
  };
  const ultimo = new Map();
  const captura = (titulo) => { try { pantalla(`dialogo-sin-cerrar-${titulo.replace(/[^\p{L}\p{N}]+/gu, "_")}.png`); } catch {} };
  // Hasta que el diálogo se cierre, cada intento con la ruta entera y más espera (el campo o
  // la carpeta pueden llegar tarde). `acabar` hace lo que falte tras Intro.
  const elegir = async (titulo, ruta, { abrir = false, acabar } = {}) => {
    await esperarA(() => hayVentana(titulo), 30000, `diálogo «${titulo}»`);
    for (let intento = 1; ; intento++) {
      const pulsado = await rellenar(titulo, ruta, abrir);
      if (pulsado && acabar) await acabar(intento);
      const espera = pulsado ? 4000 + 2000 * intento : 500 * intento;
      try {
        await esperarA(() => !hayVentana(titulo), intento < 6 ? espera : 15000, `diálogo «${titulo}» cerrado`);
        return;
      } catch (e) {
        if (intento >= 6) {
          captura(titulo);
          throw new Error(`${e.message}; el campo decía ${JSON.stringify(ultimo.get(titulo) ?? null)} para ${JSON.stringify(ruta)}`);
        }
      }
    }
  };
  // Diálogo de abrir (o de elegir carpeta): la ruta del archivo o de la carpeta (sin carpeta,
  // en la que muestra el diálogo).
  const elegirRuta = (titulo, ruta) => elegir(titulo, ruta, { abrir: true });
  // Diálogo de abrir varios: todos los archivos de la carpeta; se entra en ella y Ctrl+A, con
  // más espera en cada intento por si la carpeta tarda en cargarse.
  const elegirTodos = (titulo, carpeta) => elegir(titulo, carpeta.endsWith("/") ? carpeta : carpeta + "/", {
    abrir: true,
    acabar: async (intento) => {
      await esperar(600 * intento);
      if (a("tecla", titulo, "ctrl+a")) { await esperar(150); a("tecla", titulo, "Return"); }
    },
  });
  // Diálogo de guardar: `ruta` es un nombre (en la carpeta en que está el diálogo) o una ruta
  // absoluta. Si el archivo ya existe, GTK pregunta antes de reemplazarlo: con
  // reemplazo: "aceptar" se espera la pregunta y se acepta; con "rechazar" se rechaza y se
  // cancela el diálogo (no se escribe nada). `enPregunta` se llama con la pregunta a la vista.
  const guardarEn = async (titulo, ruta, { reemplazo, enPregunta } = {}) => {
    if (!reemplazo) return elegir(titulo, ruta);
    await esperarA(() => hayVentana(titulo), 30000, `diálogo «${titulo}»`);
    for (let intento = 1; !hayPregunta(); intento++) {
      const pulsado = await rellenar(titulo, ruta);
      const fin = Date.now() + (intento >= 6 ? 15000 : pulsado ? 4000 + 2000 * intento : 500 * intento);
      while (!hayPregunta() && hayVentana(titulo) && Date.now() < fin) await esperar(100);
      assert.ok(hayVentana(titulo), `el diálogo «${titulo}» se cerró sin preguntar antes de reemplazar ${ruta}`);
      if (!hayPregunta() && intento >= 6) { captura(titulo); assert.fail(`el diálogo «${titulo}» no pregunta antes de reemplazar ${ruta}`); }
    }
    await esperar(300);
    if (enPregunta) await enPregunta();
    // La pregunta es modal: lo pulsado en el diálogo va a ella.
    for (let intento = 1; hayPregunta(); intento++) {
      a("tecla", titulo, reemplazo === "aceptar" ? "Return" : "Escape");
      const fin = Date.now() + 3000 * intento;
      while (hayPregunta() && Date.now() < fin) await esperar(100);
      if (intento >= 4 && hayPregunta()) { captura(titulo); assert.fail(`la pregunta de «${titulo}» no se cierra`); }
    }
    if (reemplazo !== "aceptar") {
      await esperar(300);
      for (let intento = 1; hayVentana(titulo); intento++) {
        a("tecla", titulo, "Escape");
        try { await esperarA(() => !hayVentana(titulo), 3000 * intento, `diálogo «${titulo}» cancelado`); } catch (e) { if (intento >= 4) throw e; }
      }
      return;
    }
    await esperarA(() => !hayVentana(titulo), 15000, `diálogo «${titulo}» cerrado`);
  };
  return { x, hayVentana, pantalla, elegirRuta, elegirTodos, guardarEn };
}

// El PDF que hace LibreOffice de un documento (.fodt, .docx…), en la carpeta del documento, con
// un perfil y una carpeta personal propios; da su ruta.
export function pdfLibreOffice(documento) {
  const carpeta = path.dirname(documento);
  const casa = path.join(carpeta, "casa-lo");
  fs.mkdirSync(casa, { recursive: true });
  execFileSync("soffice", ["--headless", `-env:UserInstallation=file://${path.join(carpeta, "perfil-lo")}`, "--convert-to", "pdf",
    "--outdir", carpeta, documento], { env: { ...process.env, HOME: casa }, stdio: "ignore", timeout: 120000 });
  return path.join(carpeta, path.basename(documento).replace(/\.[^.]+$/, "") + ".pdf");
}

// El cupsd de prueba (scripts/cups.sh) en esa carpeta, con CUPS_SERVER apuntando a él para lo
// que se lance después (la aplicación lo hereda); da la función que lo para. Escribe
// /etc/cups/cups-pdf-brevian.conf: no se arrancan dos a la vez.
export function cupsDePrueba(carpeta) {
  const cups = (accion) => execFileSync("bash", [path.join(raiz, "scripts/cups.sh"), accion, carpeta], { stdio: "ignore" });
  cups("arrancar");
  process.env.CUPS_SERVER = path.join(carpeta, "cups.sock");
  return () => { try { cups("parar"); } catch {} };
}

// invoke desde la página de la sesión que da sesion(): {ok, valor} o {ok: false, error, tipo}.
export const invocador = (sesion) => (cmd, args) => sesion().executeScript(
  `return window.__BREVIAN_INTERNO__.invoke(arguments[0], arguments[1]).then(
     (v) => ({ ok: true, valor: v }), (e) => ({ ok: false, error: e, tipo: typeof e }));`, cmd, args ?? null);

// Capturas de la ventana de la sesión que da sesion(), tras dos cuadros pintados: captura(nombre)
// y enAmbosTemas(base), que guarda base-claro.png y base-oscuro.png y deja el tema claro.
export function capturador(sesion) {
  const js = (c, ...a) => sesion().executeScript(c, ...a);
  const captura = async (nombre) => {
    await js("return new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(() => ok())))");
    fs.mkdirSync(capturas, { recursive: true });
    fs.writeFileSync(path.join(capturas, nombre), Buffer.from(await sesion().takeScreenshot(), "base64"));
  };
  const enAmbosTemas = async (base) => {
    for (const [t, n] of [["light", "claro"], ["dark", "oscuro"]]) {
      await js("document.documentElement.setAttribute('data-theme', arguments[0])", t);
      await captura(`${base}-${n}.png`);
    }
    await js("document.documentElement.setAttribute('data-theme', 'light')");
  };
  // Vale como función (captura(nombre), captura.temas(base)) y como objeto.
  return Object.assign(captura, { captura, enAmbosTemas, temas: enAmbosTemas });
}

// Captura de la ventana en los dos temas: NOMBRE-claro.png y NOMBRE-oscuro.png.
export const capturarTemas = (driver, nombre) => capturador(() => driver).enAmbosTemas(nombre);

// Cierra la sesión y el controlador y borra la carpeta de la prueba. La sesión tiene 20 s
// para cerrarse: con un diálogo modal abierto (el del PIN, el de propiedades) la aplicación
// no contesta y quit() no volvería nunca.
export async function terminar(driver, controlador, carpeta) {
  if (driver) {
    let reloj;
    await Promise.race([driver.quit().catch(() => {}), new Promise((ok) => { reloj = setTimeout(ok, 20000); })]);
    clearTimeout(reloj);
  }
  if (controlador) controlador.kill();
  await esperarFinDeBrevian();
  if (carpeta) fs.rmSync(carpeta, { recursive: true, force: true });
}

// Todo lo que lanza un archivo de pruebas (el controlador, la aplicación y sus hijos, los
// servidores de prueba) hereda esta marca en su entorno: la limpieza mata solo esos procesos,
// nunca otra copia de Brevian del usuario ni la de otra ejecución de las pruebas.
const marcaPropia = `${process.pid}-${Date.now()}-${Math.random().toString(36).slice(2)}`;
process.env.BREVIAN_PRUEBA_ESCRITORIO = marcaPropia;

// Preferencias, firmas guardadas y datos de la vista web propios de cada archivo: lo que
// guarda uno (una apariencia, una preferencia) no cambia lo que ve el siguiente.
const casaPropia = fs.mkdtempSync(path.join(os.tmpdir(), "brevian-casa-"));
for (const [variable, carpeta] of [["XDG_CONFIG_HOME", "config"], ["XDG_DATA_HOME", "datos"], ["XDG_CACHE_HOME", "cache"]]) {
  process.env[variable] = path.join(casaPropia, carpeta);
}

// Procesos vivos con esa marca (la de este archivo si no se da otra) y sus descendientes
// (por si alguno vació su entorno), leídos de /proc.
export function procesosPropios(marca = marcaPropia) {
  const marcaEnEntorno = Buffer.from(`\0BREVIAN_PRUEBA_ESCRITORIO=${marca}\0`);
  const hijos = new Map();
  const marcados = [];
  for (const e of fs.readdirSync("/proc")) {
    const pid = Number(e);
    if (!Number.isInteger(pid) || pid === process.pid) continue;
    let stat;
    try { stat = fs.readFileSync(`/proc/${e}/stat`, "latin1"); } catch { continue; }
    const [estado, padre] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    if (estado === "Z" || estado === "X") continue;
    if (!hijos.has(Number(padre))) hijos.set(Number(padre), []);
    hijos.get(Number(padre)).push(pid);
    try {
      if (Buffer.concat([Buffer.from([0]), fs.readFileSync(`/proc/${e}/environ`)]).includes(marcaEnEntorno)) marcados.push(pid);
    } catch {}
  }
  const todos = new Set();
  while (marcados.length) {
    const pid = marcados.pop();
    if (todos.has(pid)) continue;
    todos.add(pid);
    marcados.push(...(hijos.get(pid) ?? []));
  }
  return [...todos];
}

// Los mata y espera (hasta 5 s) a que no quede ninguno vivo: un proceso que uno de ellos
// arranque mientras tanto (la aplicación que lanza otro suyo) también cae, y lo matado que
// aún se está cerrando no sigue ahí cuando el archivo ya ha acabado.
const matarPropios = () => {
  const fin = Date.now() + 5000;
  const pausa = new Int32Array(new SharedArrayBuffer(4));
  for (let pids = procesosPropios(); pids.length && Date.now() < fin; pids = procesosPropios()) {
    for (const pid of pids) { try { process.kill(pid, "SIGKILL"); } catch {} }
    Atomics.wait(pausa, 0, 0, 50);
  }
};

// Acabe como acabe el archivo (bien, con un fallo, por su límite de tiempo o con una señal),
// no deja nada suyo en marcha.
process.on("exit", () => { matarPropios(); fs.rmSync(casaPropia, { recursive: true, force: true }); });
for (const senal of ["SIGTERM", "SIGINT", "SIGHUP"]) {
  process.once(senal, () => {
    console.error(`[escritorio] ${senal}: se paran la aplicación y lo demás que lanzó la prueba`);
    process.exit(128 + os.constants.signals[senal]);
  });
}

// Bajo node --test, un archivo entero, con sus before y after, tiene un límite (cada prueba
// tiene además el suyo): pasado, acaba con fallo y sin dejar nada en marcha.
const limiteArchivo = 10 * 60000;
if (process.env.NODE_TEST_CONTEXT) {
  setTimeout(() => {
    console.error(`[escritorio] ${path.basename(process.argv[1] ?? "")}: pasó de ${limiteArchivo / 60000} min, se corta`);
    process.exit(1);
  }, limiteArchivo).unref();
}

// Espera a que la aplicación de la sesión haya salido del todo (a los 10 s, la mata, con
// lo demás que lanzó el archivo): si siguiera abierta (su página se cayó, o pregunta por
// cambios sin guardar), el lanzamiento de la prueba siguiente le pasaría sus PDF a ella en
// vez de abrir su ventana.
async function esperarFinDeBrevian() {
  let programa = binario;
  try { programa = fs.realpathSync(binario); } catch {}
  const deLaAplicacion = (pid) => {
    try { return fs.readlinkSync(`/proc/${pid}/exe`).replace(/ \(deleted\)$/, "") === programa; } catch { return false; }
  };
  for (let t = 0; t < 100 && procesosPropios().some(deLaAplicacion); t++) await esperar(100);
  matarPropios();
}
