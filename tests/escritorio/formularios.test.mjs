// Formularios en la ventana real: rellenar sobre la página (texto, casillas, opciones, listas),
// tabular deprisa, guardar con el foco en un campo, preparar un formulario dibujando campos,
// borrar, aplanar, exportar e importar sus datos. Los valores se miran en el archivo guardado
// con qpdf --json.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { By, Key } from "selenium-webdriver";
import { raiz, capturador, carpetaTemporal, pdfDe, pdfTexto, sesionDePrueba, invocador, terminar, esperar, esperarA,
  ayudanteVentana, rellenarDialogo, dibujoPdf } from "./fixturas.mjs";

const tmp = carpetaTemporal("formularios");
const { x, hayVentana, elegirRuta, guardarEn } = ayudanteVentana(tmp);

// Cinco campos de texto en una página de 400 × 300: tres seguidos, uno de 5 caracteres como
// máximo y uno de varias líneas.
function pdfFormulario() {
  const campos = [
    ["nombre", "[20 250 200 270]", ""], ["apellido", "[20 222 200 242]", ""], ["ciudad", "[20 194 200 214]", ""],
    ["codigo", "[20 166 120 186]", "/MaxLen 5"], ["notas", "[20 80 300 150]", "/Ff 4096"],
  ];
  const refs = campos.map((_, i) => `${6 + i} 0 R`).join(" ");
  return pdfDe([
    "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Annots [${refs}] >>`,
    `<< /Fields [${refs}] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >>`,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    ...campos.map(([t, r, extra]) => `<< /Type /Annot /Subtype /Widget /FT /Tx /T (${t}) /Rect ${r} /P 3 0 R /F 4 /DA (/Helv 10 Tf 0 g) ${extra} >>`),
  ]);
}
// Dos páginas en blanco de 300 × 400 para preparar un formulario.
function pdfBlanco() {
  return pdfDe([
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] >>",
  ]);
}

// Una lista de selección múltiple con pares valor/texto y dos elegidas, y un campo de contraseña.
function pdfListaYClave() {
  return pdfDe([
    "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Annots [6 0 R 7 0 R] >>",
    "<< /Fields [6 0 R 7 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 5 0 R >> >> >>",
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    "<< /Type /Annot /Subtype /Widget /FT /Ch /T (aficiones) /Ff 2097152 /Rect [20 120 200 220] /P 3 0 R /F 4 /DA (/Helv 10 Tf 0 g) " +
      "/Opt [[(mus) (M\\372sica)] [(dep) (Deporte)] [(lec) (Lectura)] [(via) (Viajes)]] /V [(mus) (lec)] >>",
    "<< /Type /Annot /Subtype /Widget /FT /Tx /T (clave) /Ff 8192 /Rect [20 250 200 270] /P 3 0 R /F 4 /DA (/Helv 10 Tf 0 g) >>",
  ]);
}

// Sin ninguna apariencia y con /NeedAppearances, como los formularios hechos a mano: una
// casilla marcada, tres botones de opción (el verde elegido, que lo dice su /AS) y una lista.
function pdfSinApariencias() {
  return pdfDe([
    "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Annots [5 0 R 7 0 R 8 0 R 9 0 R 10 0 R] >>",
    "<< /Fields [5 0 R 6 0 R 10 0 R] /NeedAppearances true /DA (/Helv 0 Tf 0 g) >>",
    "<< /Type /Annot /Subtype /Widget /FT /Btn /T (acepto) /V /Yes /AS /Yes /Rect [20 215 38 233] /P 3 0 R /F 4 >>",
    "<< /FT /Btn /Ff 49152 /T (color) /V /verde /Kids [7 0 R 8 0 R 9 0 R] >>",
    "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /AS /Off /Rect [20 180 36 196] /P 3 0 R /F 4 >>",
    "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /AS /verde /Rect [60 180 76 196] /P 3 0 R /F 4 >>",
    "<< /Type /Annot /Subtype /Widget /Parent 6 0 R /AS /Off /Rect [100 180 116 196] /P 3 0 R /F 4 >>",
    "<< /Type /Annot /Subtype /Widget /FT /Ch /T (idioma) /V (Espa\xf1ol) /Opt [(Ingl\xe9s) (Espa\xf1ol) (Franc\xe9s)] " +
      "/Rect [20 80 160 150] /P 3 0 R /F 4 /DA (/Helv 10 Tf 0 g) >>",
  ]);
}

const formulario = path.join(tmp, "formulario.pdf");
const tipos = path.join(tmp, "tipos.pdf");
const blanco = path.join(tmp, "blanco.pdf");
fs.writeFileSync(formulario, pdfFormulario());
// El de tipos de campo es del corpus de PDF dañados, como en las pruebas del motor; sin el
// corpus, su prueba se salta y la pestaña es otro documento de tamaño carta.
const deCorpus = path.join(raiz, "../shared/corpus/qpdf/qpdf_qpdf_field-types.pdf");
const hayCorpus = fs.existsSync(deCorpus);
if (hayCorpus) fs.copyFileSync(deCorpus, tipos);
else fs.writeFileSync(tipos, pdfTexto());
fs.writeFileSync(blanco, pdfBlanco());
const sinAp = path.join(tmp, "sinap.pdf");
fs.writeFileSync(sinAp, pdfSinApariencias());

let controlador;
let driver;
const invocar = invocador(() => driver);
const js = (codigo, ...args) => driver.executeScript(codigo, ...args);
const captura = capturador(() => driver);

// Valores de los campos de un archivo según qpdf: {nombre: valor}.
function valoresArchivo(ruta) {
  const j = JSON.parse(execFileSync("qpdf", ["--json", "--json-key=acroform", ruta]).toString());
  const v = {};
  for (const f of j.acroform.fields) v[f.fullname] = String(f.value).replace(/^u:/, "");
  return v;
}
const tieneAcroForm = (ruta) => {
  const j = JSON.parse(execFileSync("qpdf", ["--json", "--json-key=qpdf", ruta]).toString());
  const objs = j.qpdf[1];
  const raizObj = Object.values(objs).find((o) => o.value?.["/Type"] === "/Catalog");
  return !!raizObj?.value?.["/AcroForm"];
};

before(async () => {
  ({ controlador, driver } = await sesionDePrueba([formulario, tipos, blanco, sinAp]));
  await esperarA(async () => (await js("return [...document.querySelectorAll('.pestana .nombre')].map((n) => n.textContent).join(' ')")).split(' ').filter((n) => n.endsWith('.pdf')).length === 4, 20000, "cuatro pestañas");
});

after(() => terminar(driver, controlador, tmp));

async function idDe(nombre) {
  const hecho = await js(`const p = [...document.querySelectorAll('.pestana')].find((p) => p.textContent.includes(arguments[0])); p?.click(); return !!p`, nombre);
  assert.ok(hecho, "pestaña " + nombre);
  for (let id = 1; id < 10; id++) if ((await invocar("info_documento", { id })).valor?.nombre === nombre) return id;
  assert.fail("sin documento " + nombre);
}
const info = async (id) => (await invocar("info_documento", { id })).valor;
const valores = async (id) => {
  const f = (await invocar("formulario", { id })).valor;
  return Object.fromEntries(f.campos.map((c) => [c.nombre, c.valor]));
};
const herramienta = (nombre) => js(`const b = [...document.querySelectorAll('.panel-izq button')].find((b) => b.textContent.trim() === arguments[0]);
  if (b) b.click(); return !!b`, nombre);
const volverHerramientas = () => js(`document.querySelector('.panel-izq .cab-panel button[title="Todas las herramientas"]')?.click()`);
const avisos = () => js("return [...document.querySelectorAll('.aviso')].map((a) => a.textContent.trim()).join(' | ')");
const control = (nombre, k = 0) => driver.findElements(By.css(`.control-campo[data-campo="${nombre}"]`)).then((l) => l[k]);
const sinOcupado = () => esperarA(() => js("return !document.querySelector('.ocupado-capa')"), 15000, "fin de la orden");
const guardar = async (id) => {
  await js(`document.querySelector('.bi[title^="Guardar"]').click()`);
  await esperarA(async () => { const v = await info(id); return v && !v.modificado ? v : null; }, 20000, "guardado");
};

test("rellenar sobre la página: sin cambio no se envía, tabular deprisa, máximo de caracteres y Ctrl+S en un campo", { timeout: 120000 }, async () => {
  const id = await idDe("formulario.pdf");
  await volverHerramientas();
  assert.ok(await herramienta("Rellenar y firmar"));
  await esperarA(() => js("return document.querySelectorAll('.control-campo').length === 5"), 15000, "cinco controles");
  assert.equal(await js("return document.querySelector('.control-campo[data-campo=\"notas\"]').tagName"), "TEXTAREA");
  assert.equal(await js("return document.querySelector('.control-campo[data-campo=\"codigo\"]').maxLength"), 5);
  await esperarA(async () => (await js("return document.querySelector('.resumen-formulario')?.textContent")) === "5 campos detectados · 0 rellenados", 10000, "resumen");
  await captura.temas("formulario-rellenar");

  // Entrar y salir sin cambiar nada no envía nada.
  const rev0 = (await info(id)).revision;
  await (await control("nombre")).click();
  await (await control("nombre")).sendKeys(Key.TAB);
  await esperar(700);
  assert.equal((await info(id)).revision, rev0, "salir sin cambios no modifica el documento");

  // Tres campos seguidos con el tabulador, sin esperar: cada valor llega y ninguno se pierde.
  await (await control("nombre")).click();
  await driver.actions().sendKeys("Ana", Key.TAB, "López", Key.TAB, "Sevilla", Key.TAB, "1234567").perform();
  await esperarA(async () => { const v = await valores(id); return v.nombre === "Ana" && v.apellido === "López" && v.ciudad === "Sevilla" ? v : null; }, 15000, "tres valores");
  await sinOcupado();
  assert.deepEqual(await js(`return ['nombre', 'apellido', 'ciudad', 'codigo'].map((n) => document.querySelector('.control-campo[data-campo="' + n + '"]').value)`),
    ["Ana", "López", "Sevilla", "12345"], "los controles conservan lo escrito");

  // Varias líneas y Ctrl+S sin salir del campo: lo escrito llega al archivo guardado.
  await (await control("notas")).click();
  await driver.actions().sendKeys("Primera", Key.ENTER, "Segunda").perform();
  await driver.actions().keyDown(Key.CONTROL).sendKeys("s").keyUp(Key.CONTROL).perform();
  await esperarA(async () => { const v = await info(id); return v && !v.modificado && v.revision !== rev0 ? v : null; }, 20000, "guardado con Ctrl+S");
  const enArchivo = valoresArchivo(formulario);
  assert.deepEqual([enArchivo.nombre, enArchivo.apellido, enArchivo.ciudad, enArchivo.codigo, enArchivo.notas],
    ["Ana", "López", "Sevilla", "12345", "Primera\nSegunda"]);
  assert.equal(await js("return document.activeElement?.dataset?.campo"), "notas", "el foco sigue en el campo");
  await esperarA(async () => (await js("return document.querySelector('.resumen-formulario')?.textContent")) === "5 campos detectados · 5 rellenados", 10000, "resumen relleno");
  await captura.temas("formulario-relleno");
});

test("casillas, botones de opción, desplegable y lista del archivo de tipos de campo", { skip: !hayCorpus && "sin el corpus de PDF", timeout: 120000 }, async () => {
  const id = await idDe("tipos.pdf");
  await volverHerramientas();
  await herramienta("Rellenar y firmar");
  await esperarA(() => js("return document.querySelectorAll('.control-campo').length >= 14"), 15000, "controles");
  const pulsar = async (nombre, k = 0) => { await (await control(nombre, k)).click(); await sinOcupado(); };
  const cambios = async () => (await info(id)).revision;

  await pulsar("checkbox1");
  await pulsar("checkbox2");
  let r = await cambios();
  // El botón de opción ya elegido vuelve a enviar su estado: hay cambio y el valor sigue.
  assert.equal(await js("return document.querySelector('.control-campo[data-campo=\"r1\"]').getAttribute('aria-pressed')"), "true");
  await pulsar("r1", 0);
  await esperarA(async () => (await cambios()) !== r, 10000, "r1 enviado otra vez");
  await pulsar("r2", 2);
  const elegir = (nombre, v) => js(`const s = document.querySelector('.control-campo[data-campo="' + arguments[0] + '"]');
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set.call(s, arguments[1]);
    s.dispatchEvent(new Event('change', { bubbles: true }));`, nombre, v);
  assert.equal(await js("return document.querySelector('.control-campo[data-campo=\"drop1\"]').options[0].value"), "", "el desplegable empieza vacío");
  const alto = (await invocar("formulario", { id })).valor.campos.find((c) => c.nombre === "list1").cajas[0].caja;
  assert.equal(await js("return document.querySelector('.control-campo[data-campo=\"list1\"]').size"), Math.max(2, Math.floor((alto[3] - alto[1]) / 16)));
  await elegir("drop1", "elephant");
  await sinOcupado();
  await elegir("list1", "six");
  await sinOcupado();
  await (await control("text")).click();
  await driver.actions().sendKeys("Hola", Key.TAB).perform();
  await esperarA(async () => (await valores(id)).text === "Hola", 10000, "texto");
  await sinOcupado();
  await captura.temas("formulario-tipos");
  await guardar(id);
  const v = valoresArchivo(tipos);
  assert.deepEqual([v.checkbox1, v.checkbox2, v.r1, v.r2, v.drop1, v.list1, v.text, v.text2],
    ["/Yes", "/Off", "/1", "/3", "elephant", "six", "Hola", "salad πʬ"]);
});

test("una lista de selección múltiple muestra sus textos y las dos elegidas; una contraseña no se ve", { timeout: 120000 }, async () => {
  const ruta = path.join(tmp, "lista-clave.pdf");
  fs.writeFileSync(ruta, pdfListaYClave());
  await js("window.__BREVIAN_INTERNO__.__evento('menu-accion', { id: 'abrir' })");
  await elegirRuta("Abrir", ruta);
  await esperarA(() => js("return document.querySelector('.pestana.on .nombre')?.textContent === 'lista-clave.pdf'"), 15000, "pestaña");
  const id = await idDe("lista-clave.pdf");
  await volverHerramientas();
  await herramienta("Rellenar y firmar");
  await esperarA(() => js("return document.querySelectorAll('.control-campo').length === 2"), 15000, "dos controles");
  const lista = () => js(`const s = document.querySelector('.control-campo[data-campo="aficiones"]');
    return { etiqueta: s.tagName, multiple: s.multiple, textos: [...s.options].map((o) => o.textContent),
      elegidas: [...s.selectedOptions].map((o) => o.value) }`);
  assert.deepEqual(await lista(), { etiqueta: "SELECT", multiple: true, textos: ["Música", "Deporte", "Lectura", "Viajes"], elegidas: ["mus", "lec"] });
  // Con Ctrl, una tercera se añade a las dos.
  const viajes = await driver.findElement(By.css('.control-campo[data-campo="aficiones"] option[value="via"]'));
  await driver.actions().keyDown(Key.CONTROL).click(viajes).keyUp(Key.CONTROL).perform();
  await esperarA(async () => (await valores(id)).aficiones === "mus\nlec\nvia", 10000, "tres elegidas");
  await sinOcupado();
  assert.deepEqual((await lista()).elegidas, ["mus", "lec", "via"]);

  // La contraseña se escribe sin verse; el archivo no guarda su valor, solo asteriscos en su
  // apariencia.
  const clave = await control("clave");
  assert.equal(await clave.getAttribute("type"), "password");
  const rev = (await info(id)).revision;
  await clave.click();
  await driver.actions().sendKeys("secreto", Key.TAB).perform();
  await esperarA(async () => (await info(id)).revision !== rev, 10000, "contraseña escrita");
  await sinOcupado();
  assert.equal(await js("return document.querySelector('.control-campo[data-campo=\"clave\"]').value"), "secreto");
  await captura("formulario-lista-clave.png");
  await guardar(id);
  const j = JSON.parse(execFileSync("qpdf", ["--json", "--json-key=acroform", ruta]).toString());
  const v = Object.fromEntries(j.acroform.fields.map((f) => [f.fullname, f.value]));
  assert.deepEqual(v.aficiones, ["u:mus", "u:lec", "u:via"]);
  assert.ok(!String(v.clave ?? "").includes("secreto"), JSON.stringify(v));
  const qdf = execFileSync("qpdf", ["--qdf", "--object-streams=disable", ruta, "-"], { encoding: "latin1", maxBuffer: 1 << 26 });
  assert.ok(!qdf.includes("secreto"));
  assert.match(qdf, /\(\*{7}\) Tj/);
});

test("preparar un formulario: cada tipo dibujado, panel, eliminar, rellenar, exportar e importar, borrar y aplanar", { timeout: 240000 }, async () => {
  const id = await idDe("blanco.pdf");
  await volverHerramientas();
  await herramienta("Preparar formulario");
  await esperarA(() => js("return document.querySelector('.panel-campos')?.textContent.includes('El documento no tiene campos')"), 10000, "panel vacío");
  // Arrastre de (x, y) a (x + w, y + h) en puntos de la página (el zoom de ajuste puede cambiar).
  const arrastrar = async (x0, y0, w, h) => {
    await esperarA(() => js("return !!document.querySelector('.hoja[data-pagina=\"1\"] .arrastre-campo')"), 5000, "modo campo");
    const medir = () => js(`const h = document.querySelector('.hoja[data-pagina="1"]'); const r = h.querySelector('.rotador').getBoundingClientRect();
      return [Number(h.dataset.esc), r.width, r.height, r.left, r.top].join(' ')`);
    await js(`const h = document.querySelector('.hoja[data-pagina="1"]'); const a = document.querySelector('.visor-area');
      a.scrollTop = h.offsetTop + arguments[0] * Number(h.dataset.esc) - 250;`, y0);
    let antes = await medir();
    await esperarA(async () => { await esperar(150); const m = await medir(); const igual = m === antes; antes = m; return igual; }, 5000, "página quieta");
    const [escala, , , izq, arriba] = antes.split(' ').map(Number);
    // Coordenadas de la ventana: el centro de un elemento más alto que la vista no es el suyo.
    const px = (x, y) => ({ origin: "viewport", x: Math.round(izq + x * escala), y: Math.round(arriba + y * escala) });
    await driver.actions().move(px(x0, y0)).press().move(px(x0 + w / 2, y0 + h / 2)).move(px(x0 + w, y0 + h)).release().perform();
  };
  const dialogo = () => esperarA(() => js("return document.querySelector('.dialogo h2')?.textContent"), 10000, "diálogo");
  const valoresDialogo = () => js(`return [...document.querySelectorAll('.dialogo .campos input, .dialogo .campos select, .dialogo .campos textarea')]
    .map((c) => c.type === 'checkbox' ? c.checked : c.value)`);
  const boton = (t) => js(`[...document.querySelectorAll('.dialogo .botones button')].find((b) => b.textContent === arguments[0]).click()`, t);
  const tipo = (etiqueta) => js(`[...document.querySelectorAll('.panel-izq button')].find((b) => b.textContent.trim() === arguments[0]).click()`, etiqueta);
  const campos = async () => (await invocar("formulario", { id })).valor.campos;
  const crear = async (etiqueta, caja, nombre, fijar) => {
    await tipo(etiqueta);
    const antes = (await campos()).length;
    await arrastrar(...caja);
    assert.equal(await dialogo(), "Nuevo campo");
    const v = await valoresDialogo();
    await js(`const c = document.querySelector('.dialogo .campos input'); Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(c, arguments[0]);
      c.dispatchEvent(new Event('input', { bubbles: true }));`, nombre);
    if (fijar) await fijar();
    await boton("Crear");
    await esperarA(async () => (await campos()).length === antes + 1, 10000, "campo " + nombre);
    await sinOcupado();
    return v;
  };

  // Un arrastre pequeño no abre el diálogo.
  await tipo("Campo de texto");
  await arrastrar(40, 40, 2, 2);
  await esperarA(async () => (await avisos()).includes("Arrastra para dibujar (el trazo es demasiado pequeño)."), 5000, "aviso de trazo pequeño");
  assert.equal(await js("return !!document.querySelector('.dialogo')"), false);
  await js("window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))");

  // Texto de 31 puntos: empieza con «Varias líneas»; el nombre se propone con el tipo.
  let v = await crear("Campo de texto", [30, 30, 150, 31], "nota");
  assert.match(v[0], /^texto\d{1,4}$/);
  assert.equal(v[1], true, "más de 30 puntos: varias líneas");
  await captura.temas("formulario-nuevo-campo");
  v = await crear("Campo de texto", [30, 75, 150, 20], "correo");
  assert.equal(v[1], false);
  await crear("Casilla de verificación", [30, 105, 14, 14], "acepto");
  v = await crear("Botón de opción", [30, 130, 14, 14], "grupo");
  assert.equal(v[1], "Opción 1");
  await crear("Lista desplegable", [30, 155, 120, 18], "menu", () => rellenarDialogo(js, [null, null]).then(() =>
    js(`const t = document.querySelector('.dialogo textarea'); Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(t, 'A\\n\\n B ');
      t.dispatchEvent(new Event('input', { bubbles: true }));`)));
  await crear("Cuadro de lista", [30, 185, 120, 40], "lista", () =>
    js(`const t = document.querySelector('.dialogo textarea'); Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(t, 'uno\\ndos');
      t.dispatchEvent(new Event('input', { bubbles: true }));`));
  await crear("Campo de firma", [30, 240, 120, 40], "firma");
  v = await crear("Botón", [30, 300, 100, 24], "web", () => rellenarDialogo(js, [null, null, "uri", "  https://ejemplo.es/ayuda  "]));
  assert.deepEqual(v.slice(1), ["Borrar formulario", "restablecer", "https://"]);

  const lista = await campos();
  const de = (n) => lista.find((c) => c.nombre === n);
  assert.deepEqual(lista.map((c) => [c.nombre, c.tipo]).sort(), [["acepto", "Casilla"], ["correo", "Texto"], ["firma", "Firma"], ["grupo", "Opcion"],
    ["lista", "Lista"], ["menu", "Combo"], ["nota", "Texto"], ["web", "Boton"]]);
  assert.equal(de("nota").multilinea, true);
  assert.equal(de("correo").multilinea, false);
  assert.deepEqual(de("menu").opciones, ["A", "B"]);
  await esperarA(() => js("return document.querySelectorAll('.marco-campo').length === 8"), 10000, "marcos de preparación");
  assert.equal(await js("return document.querySelector('.panel-campos h4').textContent.trim()"), "Campos (8)");
  assert.equal(await js("return [...document.querySelectorAll('.marco-campo')].find((m) => m.textContent === 'menu').title"), "menu (Desplegable)");
  // El nombre de cada campo queda fuera de su caja: no tapa el valor que dibuja la página.
  const tapados = await js(`return [...document.querySelectorAll('.marco-campo')].filter((m) => {
    const a = m.getBoundingClientRect(), n = m.querySelector('.nombre-campo'), b = n ? n.getBoundingClientRect() : a;
    return b.left < a.right - 2 && a.left + 2 < b.right && b.top < a.bottom - 2 && a.top + 2 < b.bottom; }).map((m) => m.title)`);
  assert.deepEqual(tapados, []);
  await captura.temas("formulario-preparar");

  // El aviso de firma: su texto, «Firmar» (el diálogo de firma para ese campo) y «Ocultar» solo
  // para este documento.
  const aviso = () => js("return document.querySelector('.aviso-firma > span')?.textContent.replace(/\\s+/g, ' ').trim() ?? null");
  assert.equal(await esperarA(aviso, 10000, "aviso de firma"), "Este documento pide tu firma. Campo «firma» · página 1.");
  // El aviso va encima de la zona de las páginas, sin tapar ninguna.
  assert.ok(await js(`const a = document.querySelector('.aviso-firma').getBoundingClientRect();
    return a.bottom <= document.querySelector('.visor-area').getBoundingClientRect().top + 0.5;`), "el aviso tapa las páginas");
  await captura.temas("formulario-aviso-firma");
  await js(`[...document.querySelectorAll('.aviso-firma button')].find((b) => b.textContent === 'Firmar').click()`);
  const sub = await esperarA(() => js("return document.querySelector('.dialogo-certificado .sub')?.textContent ?? null"), 5000, "diálogo de firma");
  assert.match(sub, /campo «firma»/);
  await js(`[...document.querySelectorAll('.dialogo-certificado button')].find((b) => b.textContent.trim() === 'Cancelar').click()`);
  await esperarA(() => js("return !document.querySelector('.dialogo-certificado')"), 5000, "diálogo cerrado");
  await js(`document.querySelector('.aviso-firma button[title="Ocultar"]').click()`);
  await esperarA(async () => (await aviso()) === null, 5000, "aviso oculto");
  await idDe("tipos.pdf");
  await esperar(500);
  await tipo("Campo de firma");
  await arrastrar(300, 40, 120, 40);
  assert.equal(await dialogo(), "Nuevo campo");
  await rellenarDialogo(js, ["firmante"]);
  await boton("Crear");
  await sinOcupado();
  assert.match(await esperarA(aviso, 10000, "aviso en el otro documento"), /^Este documento pide tu firma\. Campo «firmante» · página 1\./);
  await idDe("blanco.pdf");
  await esperar(500);
  assert.equal(await aviso(), null, "sigue oculto en el documento donde se ocultó");

  // Eliminar un campo desde el panel.
  await js(`[...document.querySelectorAll('.panel-campos a')].find((a) => a.textContent === 'Eliminar un campo…').click()`);
  assert.equal(await dialogo(), "Eliminar campo");
  await rellenarDialogo(js, ["lista"]);
  await boton("Eliminar");
  await esperarA(async () => (await campos()).length === 7, 10000, "campo eliminado");
  await sinOcupado();
  await esperarA(() => js("return document.querySelector('.panel-campos h4').textContent.trim() === 'Campos (7)'"), 10000, "panel con 7");

  // Guardar y mirar el botón y las opciones en el archivo.
  await guardar(id);
  const q = JSON.parse(execFileSync("qpdf", ["--json", "--json-key=qpdf", blanco]).toString()).qpdf[1];
  const objetos = Object.values(q).map((o) => o.value).filter(Boolean);
  const boton_ = objetos.find((o) => o["/T"] === "u:web");
  const accion = boton_?.["/A"] && (typeof boton_["/A"] === "string" ? q["obj:" + boton_["/A"]]?.value : boton_["/A"]);
  assert.equal(accion?.["/URI"], "u:https://ejemplo.es/ayuda", JSON.stringify(boton_));
  const opciones = objetos.find((o) => o["/T"] === "u:menu")?.["/Opt"];
  assert.deepEqual(opciones, ["u:A", "u:B"]);

  // Rellenar el formulario recién hecho y comprobarlo en el archivo.
  await volverHerramientas();
  await herramienta("Rellenar y firmar");
  await esperarA(() => control("correo"), 10000, "control del campo creado");
  await (await control("correo")).click();
  await driver.actions().sendKeys("ana@ejemplo.es").perform();
  await (await control("acepto")).click();
  await sinOcupado();
  await esperarA(async () => (await valores(id)).correo === "ana@ejemplo.es", 10000, "correo");
  await guardar(id);
  let va = valoresArchivo(blanco);
  assert.equal(va.correo, "ana@ejemplo.es");
  assert.equal(va.acepto, "/Sí", "la casilla creada se marca con su estado propio");

  // Exportar los datos a XFDF y comprobarlos con xmllint.
  const xfdf = path.join(tmp, "datos.xfdf");
  await js("document.activeElement?.blur?.()");
  await volverHerramientas();
  await herramienta("Preparar formulario");
  const otras = (t) => js(`[...document.querySelectorAll('.panel-izq button')].find((b) => b.textContent.trim() === arguments[0]).click()`, t);
  await otras("Exportar datos…");
  await guardarEn("Exportar datos del formulario", xfdf);
  await esperarA(async () => (await avisos()).includes("Datos del formulario exportados."), 15000, "exportado");
  execFileSync("xmllint", ["--noout", xfdf]);
  assert.match(fs.readFileSync(xfdf, "utf8"), /ana@ejemplo\.es/);

  // Borrar el formulario tras la confirmación.
  await otras("Borrar formulario");
  await esperarA(() => hayVentana("Borrar formulario"), 10000, "confirmación de borrar");
  x("tecla", "Borrar formulario", "Return");
  await esperarA(async () => (await valores(id)).correo === "" || (await valores(id)).correo === null, 10000, "borrado");
  await sinOcupado();

  // Importar el XFDF devuelve los valores.
  await otras("Importar datos…");
  await elegirRuta("Importar datos (XFDF o JSON)", xfdf);
  await esperarA(async () => (await valores(id)).correo === "ana@ejemplo.es", 15000, "importado");
  await sinOcupado();

  // Y como JSON.
  const datosJson = path.join(tmp, "datos.json");
  fs.writeFileSync(datosJson, JSON.stringify({ correo: "luis@ejemplo.es" }));
  await otras("Importar datos…");
  await elegirRuta("Importar datos (XFDF o JSON)", datosJson);
  await esperarA(async () => (await valores(id)).correo === "luis@ejemplo.es", 15000, "importado de JSON");
  await sinOcupado();

  // Aplanar tras la confirmación: el archivo guardado ya no tiene /AcroForm.
  await otras("Aplanar formulario");
  await esperarA(() => hayVentana("Aplanar formulario"), 10000, "confirmación de aplanar");
  x("tecla", "Aplanar formulario", "Return");
  await esperarA(async () => (await campos()).length === 0, 15000, "aplanado");
  await sinOcupado();
  await guardar(id);
  assert.equal(tieneAcroForm(blanco), false);
  va = execFileSync("pdftotext", [blanco, "-"]).toString();
  assert.match(va, /luis@ejemplo\.es/, "el valor queda como contenido de la página");
});

test("aplanar un formulario sin apariencias: la casilla, el botón elegido y la lista se quedan en la página", { timeout: 120000 }, async () => {
  const id = await idDe("sinap.pdf");
  await volverHerramientas();
  assert.ok(await herramienta("Rellenar y firmar"));
  await esperarA(() => js("return document.querySelectorAll('.control-campo').length === 5"), 15000, "cinco controles");
  // La ventana muestra elegido el botón del valor, y solo ese.
  assert.deepEqual(await js(`return [...document.querySelectorAll('.control-campo[data-campo="color"]')].map((b) => b.getAttribute('aria-pressed'))`),
    ["false", "true", "false"]);
  assert.equal(await js(`return document.querySelector('.control-campo[data-campo="acepto"]').getAttribute('aria-pressed')`), "true");
  await captura.temas("formulario-sin-apariencias");

  await volverHerramientas();
  await herramienta("Preparar formulario");
  await esperarA(() => js("return !!document.querySelector('.panel-campos')"), 10000, "panel de campos");
  await js(`[...document.querySelectorAll('.panel-izq button')].find((b) => b.textContent.trim() === 'Aplanar formulario').click()`);
  await esperarA(() => hayVentana("Aplanar formulario"), 10000, "confirmación de aplanar");
  x("tecla", "Aplanar formulario", "Return");
  await esperarA(async () => ((await invocar("formulario", { id })).valor?.campos ?? [1]).length === 0, 15000, "aplanado");
  await sinOcupado();
  await volverHerramientas();
  await captura.temas("formulario-sin-apariencias-aplanado");
  await guardar(id);
  assert.equal(tieneAcroForm(sinAp), false);
  // En el archivo (poppler a 72 ppp, un píxel por punto; y de la página hacia abajo).
  const d = dibujoPdf(sinAp, 1, 72);
  const oscuros = (x0, y0, x1, y1) => {
    let n = 0;
    for (let y = 300 - y1; y < 300 - y0; y++) for (let x = x0; x < x1; x++) if (d.rgb(x, y).every((c) => c < 128)) n++;
    return n;
  };
  assert.ok(oscuros(23, 218, 35, 230) > 8, "la marca de la casilla");
  assert.ok(oscuros(65, 185, 71, 191) > 10, "el punto del botón verde");
  assert.equal(oscuros(25, 185, 31, 191) + oscuros(105, 185, 111, 191), 0, "los otros dos sin punto");
  const [r, , b] = d.rgb(120, Math.round(300 - (150 - 1 - 11.5 * 1.5)));
  assert.ok(b > r + 40, "Español resaltado en la lista");
  const texto = execFileSync("pdftotext", [sinAp, "-"]).toString();
  for (const t of ["Inglés", "Español", "Francés"]) assert.ok(texto.includes(t), t);
});
