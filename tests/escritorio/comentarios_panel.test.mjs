// Panel Comentarios en la ventana real: notas rápidas con dos autores, pestañas y sus cuentas,
// estados, «Sin estado», orden, búsqueda, respuestas, edición, selección múltiple y menú
// contextual, propiedades (varios, bloqueado, predeterminados), borrar, XFDF y aplanar.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { capturador, carpetaTemporal, pdfDe, flujo, pdfTexto, sesionDePrueba, invocador, ayudanteVentana, terminar, esperar, esperarA, apuntarAvisos, avisosVistos } from "./fixturas.mjs";

const tmp = carpetaTemporal("comentarios-panel");
const pdf = path.join(tmp, "revision.pdf");
fs.writeFileSync(pdf, pdfTexto());
const limpio = path.join(tmp, "limpio.pdf");
fs.writeFileSync(limpio, pdfTexto());
// Una nota con una respuesta que tiene su propio estado de revisión (una respuesta de estado a
// la respuesta).
const conEstado = path.join(tmp, "estado-respuesta.pdf");
fs.writeFileSync(conEstado, pdfDe([
  "<< /Type /Catalog /Pages 2 0 R >>",
  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 6 0 R] /Contents 7 0 R >>",
  "<< /Type /Annot /Subtype /Text /Rect [100 600 120 620] /P 3 0 R /NM (nota-1) /T (Ana) /Contents (Revisar la cifra) >>",
  "<< /Type /Annot /Subtype /Text /Rect [100 600 120 620] /P 3 0 R /NM (resp-1) /T (Beto) /Contents (No cuadra) /IRT 4 0 R /F 30 >>",
  "<< /Type /Annot /Subtype /Text /Rect [100 600 120 620] /P 3 0 R /NM (estado-1) /T (Ana) /Contents (Ana ha cambiado el estado a Rechazado) " +
    "/IRT 5 0 R /State (Rejected) /StateModel (Review) /F 30 >>",
  flujo(""),
]));
const { x, hayVentana, elegirRuta, guardarEn } = ayudanteVentana(tmp);

let controlador, driver;
const invocar = invocador(() => driver);
const js = (codigo, ...args) => driver.executeScript(codigo, ...args);
const { captura, enAmbosTemas } = capturador(() => driver);

before(async () => {
  ({ controlador, driver } = await sesionDePrueba([pdf]));
});
after(() => terminar(driver, controlador, tmp));

const avisos = () => js("return [...document.querySelectorAll('.aviso')].map((a) => a.textContent.trim())");
const pulsar = (selector, texto) => js(`const b = [...document.querySelectorAll(arguments[0])]
  .find((b) => b.title === arguments[1] || b.textContent.trim() === arguments[1]);
  if (!b) return false; b.click(); return true;`, selector, texto);
const tarjetas = () => js("return [...document.querySelectorAll('.tarjeta-com')].map((t) => t.querySelector('.texto-com')?.textContent ?? '')");
const pestanas = () => js("return [...document.querySelectorAll('.pestanas-com .pest')].map((p) => p.textContent.replace(/\\s+/g, ' ').trim())");
const tarjeta = (texto) => `[...document.querySelectorAll('.tarjeta-com')].find((t) => (t.querySelector('.texto-com')?.textContent ?? '').includes(${JSON.stringify(texto)}))`;
const clicTarjeta = (texto, mod) => js(`const t = ${tarjeta(texto)};
  t.dispatchEvent(new MouseEvent('click', { bubbles: true, ctrlKey: !!arguments[0] }));`, mod ?? false);
const botonTarjeta = (texto, boton) => js(`const t = ${tarjeta(texto)};
  [...t.querySelectorAll('.acciones-tarjeta button')].find((b) => b.textContent.trim() === arguments[0]).click();`, boton);
const escribir = (selector, valor) => js(`const c = document.querySelector(arguments[0]);
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(c, arguments[1]);
  c.dispatchEvent(new Event('input', { bubbles: true }));`, selector, valor);
const intro = (selector) => js(`document.querySelector(arguments[0]).dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }))`, selector);
const menuMas = async (entrada) => {
  await pulsar(".cab-panel button", "Más opciones");
  assert.ok(await pulsar(".menu-mas button", entrada), entrada);
};
// Pone valores en el diálogo abierto por el id del control (en el orden de sus campos) y pulsa un botón.
const dialogo = () => js("const d = document.querySelector('.dialogo'); return d ? { titulo: d.querySelector('h2').textContent, texto: d.querySelector('p')?.textContent ?? '' } : null");
async function contestar(valores, boton) {
  await esperarA(dialogo, 5000, "diálogo");
  await js(`const d = document.querySelector('.dialogo');
    for (const [etiqueta, v] of Object.entries(arguments[0])) {
      const l = [...d.querySelectorAll('label')].find((l) => l.textContent.trim().startsWith(etiqueta));
      const c = l.querySelector('input, textarea, select');
      if (c.type === 'checkbox') { if (c.checked !== v) c.click(); continue; }
      const proto = c.tagName === 'SELECT' ? HTMLSelectElement.prototype : c.tagName === 'TEXTAREA' ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
      Object.getOwnPropertyDescriptor(proto, 'value').set.call(c, String(v));
      c.dispatchEvent(new Event('input', { bubbles: true }));
      c.dispatchEvent(new Event('change', { bubbles: true }));
    }
    [...d.querySelectorAll('.botones button')].find((b) => b.textContent.trim() === arguments[1]).click();`, valores, boton);
}

test("el panel Comentarios lista, filtra, ordena, responde, cambia y exporta los comentarios", { timeout: 240000 }, async () => {
  await esperarA(() => js("return document.querySelectorAll('.hoja').length === 3"), 20000, "páginas en el visor");
  const id = await esperarA(() => js(`const m = /[?&]doc=(\\d+)/.exec(document.querySelector('.hoja img')?.src ?? ''); return m ? Number(m[1]) : null`), 15000, "id");
  const lista = async () => (await invocar("anotaciones", { id })).valor;
  const esperarLista = (f, que) => esperarA(async () => { const l = await lista(); return f(l) ? l : null; }, 10000, que);
  const sinOcupado = () => esperarA(() => js("return !document.querySelector('.ocupado-capa')"), 8000, "fin de la orden");

  await pulsar(".riel button", "Comentarios");
  await esperarA(() => js("return document.querySelector('.panel-com .vacio')?.textContent.includes('Iniciar una conversación')"), 5000, "panel vacío");

  // Dos autores: el nombre puesto en el panel firma las notas siguientes.
  const nota = async (texto) => {
    const n = (await lista()).length;
    await escribir(".nota-rapida", texto);
    await intro(".nota-rapida");
    await esperarLista((l) => l.length === n + 1, "nota " + texto);
    await sinOcupado();
  };
  await menuMas("Nombre de autor…");
  await contestar({ "Nombre que firma los comentarios": "Ana Ruiz" }, "Aceptar");
  await nota("Primera revisión");
  await menuMas("Nombre de autor…");
  await contestar({ "Nombre que firma los comentarios": "Beto" }, "Aceptar");
  await nota("Cifra dudosa");
  await js(`const c = document.querySelector('.riel .pg'); Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(c, '3');
    c.dispatchEvent(new Event('input', { bubbles: true })); c.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`);
  await esperar(400);
  await nota("Última página");
  let l = await lista();
  assert.deepEqual(l.map((a) => [a.autor, a.pagina, a.caja]), [["Ana Ruiz", 0, [24, 24, 44, 44]], ["Beto", 0, [24, 24, 44, 44]], ["Beto", 2, [24, 24, 44, 44]]]);
  // Una nota de la página 1 más abajo, hecha en la página: el orden va por página y altura.
  await pulsar(".rapida button", "Agregar nota");
  await js("document.querySelector('.visor-area').scrollTop = 0");
  await esperar(300);
  const p = await js(`const c = document.querySelector('.hoja[data-pagina="1"] .capa'); const r = c.getBoundingClientRect();
    const e = Number(c.closest('.hoja').dataset.esc); return { x: Math.round(r.left + 300 * e), y: Math.round(r.top + 300 * e) };`);
  await driver.actions().move(p).press().release().perform();
  await esperarA(() => js("return !!document.querySelector('.dialogo textarea')"), 5000, "pregunta de la nota");
  await js(`const t = document.querySelector('.dialogo textarea'); Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(t, 'Abajo');
    t.dispatchEvent(new Event('input', { bubbles: true }));`);
  await pulsar(".dialogo .botones button", "Aceptar");
  await esperarLista((x) => x.length === 4, "nota en la página");
  await sinOcupado();
  await esperarA(async () => (await tarjetas()).length === 4, 5000, "cuatro tarjetas");
  assert.deepEqual(await tarjetas(), ["Primera revisión", "Cifra dudosa", "Abajo", "Última página"]);
  assert.deepEqual(await pestanas(), ["Todos", "Pendientes 4", "Míos 3"]);

  // Estados: aceptado con su chip; rechazado y vuelta a Ninguno cuenta como sin estado.
  await clicTarjeta("Primera revisión");
  await esperarA(() => js(`return !!${tarjeta("Primera revisión")}.querySelector('.acciones-tarjeta')`), 5000, "acciones de la tarjeta");
  await botonTarjeta("Primera revisión", "Aceptado");
  await esperarLista((x) => x[0].estado === "Accepted", "estado aceptado");
  await esperarA(() => js(`return ${tarjeta("Primera revisión")}.querySelector('.chip')?.textContent === 'Aceptado'`), 5000, "chip Aceptado");
  await clicTarjeta("Cifra dudosa");
  await esperarA(() => js(`return !!${tarjeta("Cifra dudosa")}.querySelector('.acciones-tarjeta')`), 5000, "acciones");
  await botonTarjeta("Cifra dudosa", "Rechazado");
  await esperarLista((x) => x[1].estado === "Rejected", "rechazado");
  await sinOcupado();
  await botonTarjeta("Cifra dudosa", "Ninguno");
  await esperarLista((x) => x[1].estado === "None", "estado None");
  await sinOcupado();
  await esperarA(async () => (await pestanas())[1] === "Pendientes 3", 5000, "pendientes 3");
  await pulsar(".cab-panel button", "Filtrar y ordenar");
  await js(`const s = [...document.querySelectorAll('.menu-filtros label')].find((l) => l.textContent.startsWith('Estado')).querySelector('select');
    s.value = 'Ninguno'; s.dispatchEvent(new Event('change', { bubbles: true }));`);
  await esperarA(async () => (await tarjetas()).length === 3, 5000, "filtro Sin estado");
  assert.deepEqual(await tarjetas(), ["Cifra dudosa", "Abajo", "Última página"]);
  await enAmbosTemas("comentarios-filtros");
  await pulsar(".menu-filtros a", "Quitar filtros");
  await esperarA(async () => (await tarjetas()).length === 4, 5000, "sin filtros");
  await pulsar(".cab-panel button", "Filtrar y ordenar");

  // Búsqueda, también en las respuestas.
  await clicTarjeta("Abajo");
  await esperarA(() => js(`return !!${tarjeta("Abajo")}.querySelector('.responder')`), 5000, "campo de respuesta");
  await js(`const c = ${tarjeta("Abajo")}.querySelector('.responder'); Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(c, 'Conforme con el dato');
    c.dispatchEvent(new Event('input', { bubbles: true })); c.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));`);
  l = await esperarLista((x) => x.find((a) => a.contenido === "Abajo")?.respuestas?.length === 1, "respuesta");
  assert.deepEqual(l.find((a) => a.contenido === "Abajo").respuestas.map((r) => [r.autor, r.contenido]), [["Beto", "Conforme con el dato"]]);
  await sinOcupado();
  await pulsar(".cab-panel button", "Buscar en los comentarios");
  await esperarA(() => js("return document.activeElement?.classList.contains('buscar-com')"), 3000, "buscador con el foco");
  await escribir(".buscar-com", "CONFORME");
  await esperarA(async () => JSON.stringify(await tarjetas()) === JSON.stringify(["Abajo"]), 5000, "búsqueda en respuestas");
  assert.match(await js("return document.querySelector('.estado-lista').textContent"), /^1 de 4/);
  await enAmbosTemas("comentarios-panel");
  await pulsar(".cab-panel button", "Buscar en los comentarios");

  // Editar el texto.
  await botonTarjeta("Abajo", "Editar");
  await contestar({ Texto: "Abajo corregido" }, "Guardar");
  await esperarLista((x) => x.some((a) => a.contenido === "Abajo corregido"), "texto editado");
  await sinOcupado();

  // Dos seleccionados y un clic derecho en un tercero: el objetivo es solo el tercero.
  await clicTarjeta("Primera revisión");
  await clicTarjeta("Cifra dudosa", true);
  await esperarA(() => js("return document.querySelector('.estado-lista')?.textContent.includes('2 seleccionados')"), 5000, "dos seleccionados");
  await js(`const t = ${tarjeta("Última página")}; const r = t.getBoundingClientRect();
    t.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: r.left + 20, clientY: r.top + 10 }));`);
  await esperarA(() => js("return !!document.querySelector('.menu-contextual')"), 3000, "menú contextual");
  const entradas = await js("return [...document.querySelectorAll('.menu-contextual button')].map((b) => b.textContent.trim())");
  assert.deepEqual(entradas, ["Propiedades…", "Responder", "Estado: Aceptado", "Estado: Rechazado", "Estado: Completado", "Estado: Sin estado", "Bloquear", "Eliminar"]);
  await enAmbosTemas("comentarios-menu");
  // Bloquear desde el menú; el cambio de asunto de un bloqueado se rechaza en el diálogo.
  await pulsar(".menu-contextual button", "Bloquear");
  await esperarLista((x) => x.find((a) => a.contenido === "Última página").bloqueada, "bloqueado");
  await sinOcupado();
  await botonTarjeta("Última página", "Propiedades…");
  await esperarA(async () => (await dialogo())?.texto === "Bloqueado: desmarca «Bloqueado» para aplicar los demás cambios.", 5000, "diálogo bloqueado");
  await contestar({ Asunto: "Otro" }, "Aplicar");
  await esperarA(async () => (await avisos()).includes("El comentario está bloqueado: desmarca «Bloqueado» para cambiarlo."), 5000, "aviso de bloqueado");
  await botonTarjeta("Última página", "Propiedades…");
  await contestar({ Asunto: "Otro", Bloqueado: false }, "Aplicar");
  l = await esperarLista((x) => { const a = x.find((b) => b.contenido === "Última página"); return !a.bloqueada && a.asunto === "Otro"; }, "desbloqueado con asunto");
  await sinOcupado();

  // Propiedades de dos: el color va a los dos.
  await clicTarjeta("Primera revisión");
  await clicTarjeta("Cifra dudosa", true);
  await pulsar(".estado-lista a", "Propiedades…");
  await esperarA(async () => (await dialogo())?.titulo === "Propiedades · 2 comentarios", 5000, "propiedades de dos");
  await enAmbosTemas("comentarios-propiedades");
  await contestar({ Color: "#00ff00" }, "Aplicar");
  l = await esperarLista((x) => x.filter((a) => JSON.stringify(a.color) === "[0,1,0]").length === 2, "dos en verde");
  await sinOcupado();

  // «Usar como predeterminado» y una nota nueva que lo toma.
  await clicTarjeta("Abajo corregido");
  await botonTarjeta("Abajo corregido", "Propiedades…");
  await contestar({ Color: "#ff0000", "Usar como predeterminado": true }, "Aplicar");
  await esperarA(async () => (await avisos()).includes("Los nuevos comentarios de tipo «Nota» usarán estas propiedades."), 5000, "aviso de predeterminados");
  await sinOcupado();
  await pulsar(".rapida button", "Agregar nota");
  await driver.actions().move(await js(`const c = document.querySelector('.hoja[data-pagina="1"] .capa'); const r = c.getBoundingClientRect();
    const e = Number(c.closest('.hoja').dataset.esc); document.querySelector('.visor-area').scrollTop = 0; return { x: Math.round(r.left + 400 * e), y: Math.round(r.top + 200 * e) };`)).press().release().perform();
  await esperarA(() => js("return !!document.querySelector('.dialogo textarea')"), 5000, "pregunta de la nota");
  await contestar({ "Texto de la nota": "Con predeterminados" }, "Aceptar");
  l = await esperarLista((x) => x.some((a) => a.contenido === "Con predeterminados"), "nota con predeterminados");
  assert.deepEqual(l.find((a) => a.contenido === "Con predeterminados").color, [1, 0, 0]);
  await sinOcupado();

  // Eliminar tras la confirmación nativa.
  await clicTarjeta("Con predeterminados");
  await botonTarjeta("Con predeterminados", "Eliminar");
  await esperarA(() => hayVentana("Eliminar comentario"), 10000, "confirmación de eliminar");
  x("tecla", "Eliminar comentario", "Return");
  await esperarLista((x) => x.length === 4, "eliminado");
  await sinOcupado();

  // XFDF: bien formado, y en una copia limpia da los mismos comentarios.
  const xfdf = path.join(tmp, "revision.xfdf");
  await menuMas("Exportar comentarios (XFDF)…");
  await guardarEn("Exportar comentarios", xfdf);
  await esperarA(async () => (await avisos()).includes("Comentarios exportados en XFDF."), 10000, "aviso de exportado");
  execFileSync("xmllint", ["--noout", xfdf]);
  // Los estados van como respuestas con state y statemodel: aceptado, rechazado y vuelta a Ninguno.
  const exportado = fs.readFileSync(xfdf, "utf8");
  assert.deepEqual([...exportado.matchAll(/ state="(\w+)" statemodel="Review"/g)].map((m) => m[1]), ["Accepted", "Rejected", "None"]);
  // El texto de esas respuestas nombra el estado en español (el valor de state sigue en inglés).
  assert.deepEqual([...exportado.matchAll(/ha cambiado el estado a ([^<]+)</g)].map((m) => m[1]), ["Aceptado", "Rechazado", "Ninguno"]);
  // En una copia limpia abierta en la ventana, «Importar comentarios…» da los mismos
  // comentarios, con sus estados, y dice cuántos entraron.
  await js("window.__BREVIAN_INTERNO__.__evento('menu-accion', { id: 'abrir' })");
  await elegirRuta("Abrir", limpio);
  const otro = await esperarA(() => js(`if (document.querySelector('.pestana.on .nombre')?.textContent !== 'limpio.pdf') return null;
    const m = /[?&]doc=(\\d+)/.exec(document.querySelector('.hoja img')?.src ?? ''); return m && Number(m[1]) !== arguments[0] ? Number(m[1]) : null`, id), 15000, "pestaña limpio.pdf");
  if (!(await js("return !!document.querySelector('.panel-com')"))) await pulsar(".riel button", "Comentarios");
  await esperarA(() => js("return !!document.querySelector('.panel-com') && [...document.querySelectorAll('.cab-panel button')].some((b) => b.title === 'Más opciones')"), 5000, "panel Comentarios");
  await apuntarAvisos(js);
  await menuMas("Importar comentarios…");
  await elegirRuta("Importar comentarios (XFDF)", xfdf);
  await esperarA(async () => (await avisosVistos(js)).some((t) => t.endsWith(": 8 comentarios importados: 4 nuevos y 4 respuestas.")), 20000, "aviso de importados");
  const importados = (await invocar("anotaciones", { id: otro })).valor;
  const resumen = (xs) => xs.map((a) => JSON.stringify([a.tipo, a.pagina, a.autor, a.contenido, a.estado ?? null,
    a.respuestas.map((r) => [r.autor, r.contenido])])).sort();
  assert.deepEqual(resumen(importados), resumen(await lista()));
  assert.equal((await invocar("info_documento", { id: otro })).valor.deshacer, "Importar comentarios");
  await js(`[...document.querySelectorAll('.pestana .nombre')].find((n) => n.textContent === 'revision.pdf').click()`);
  await esperarA(() => js("return document.querySelector('.pestana.on .nombre')?.textContent === 'revision.pdf'"), 5000, "pestaña revision.pdf");

  // Aplanar tras la confirmación: la lista queda vacía.
  await menuMas("Aplanar comentarios");
  await esperarA(() => hayVentana("Aplanar comentarios"), 10000, "confirmación de aplanar");
  x("tecla", "Aplanar comentarios", "Return");
  await esperarLista((x) => x.length === 0, "aplanado");
  await esperarA(() => js("return document.querySelector('.panel-com .vacio')?.textContent.includes('Iniciar una conversación')"), 8000, "panel vacío tras aplanar");
});

test("el estado de revisión de una respuesta se ve en su tarjeta y sale en el XFDF; la opacidad se guarda como se escribió", { timeout: 120000 }, async () => {
  await esperarA(() => js("return document.querySelectorAll('.hoja').length > 0"), 20000, "visor");
  await js("window.__BREVIAN_INTERNO__.__evento('menu-accion', { id: 'abrir' })");
  await elegirRuta("Abrir", conEstado);
  await esperarA(() => js("return document.querySelector('.pestana.on .nombre')?.textContent === 'estado-respuesta.pdf'"), 15000, "pestaña");
  if (!(await js("return !!document.querySelector('.panel-com')"))) await pulsar(".riel button", "Comentarios");
  await esperarA(async () => JSON.stringify(await tarjetas()) === JSON.stringify(["Revisar la cifra"]), 10000, "la nota en el panel");
  // La respuesta lleva su chip; la nota, que no tiene estado, ninguno.
  const vista = await js(`const t = ${tarjeta("Revisar la cifra")};
    return { nota: t.querySelector('.cab-tarjeta .chip')?.textContent ?? null,
      respuestas: [...t.querySelectorAll('.respuesta')].map((r) => [r.textContent.replace(r.querySelector('.chip')?.textContent ?? '', '').trim(), r.querySelector('.chip')?.textContent ?? null]) }`);
  assert.deepEqual(vista.respuestas, [["Beto No cuadra", "Rechazado"]]);
  assert.equal(vista.nota, null);
  await captura("comentarios-estado-respuesta.png");

  const xfdf = path.join(tmp, "estado-respuesta.xfdf");
  await menuMas("Exportar comentarios (XFDF)…");
  await guardarEn("Exportar comentarios", xfdf);
  await esperarA(() => fs.existsSync(xfdf) && fs.statSync(xfdf).size > 0, 10000, "XFDF exportado");
  execFileSync("xmllint", ["--noout", xfdf]);
  const exportado = fs.readFileSync(xfdf, "utf8");
  // La respuesta de estado responde a la respuesta, no a la nota.
  const estado = /<text [^>]*state="Rejected"[^>]*>/.exec(exportado)?.[0] ?? "";
  assert.match(estado, /inreplyto="resp-1"/, exportado);
  assert.match(estado, /statemodel="Review"/, exportado);
  assert.match(exportado, /<text [^>]*name="resp-1"[^>]*inreplyto="nota-1"|<text [^>]*inreplyto="nota-1"[^>]*name="resp-1"/, exportado);

  // Opacidad 37,5 % escrita en el diálogo: se guarda tal cual, /CA 0.375, sin redondear ni ruido.
  await clicTarjeta("Revisar la cifra");
  await esperarA(() => js(`return !!${tarjeta("Revisar la cifra")}.querySelector('.acciones-tarjeta')`), 5000, "acciones de la tarjeta");
  await botonTarjeta("Revisar la cifra", "Propiedades…");
  await esperarA(dialogo, 5000, "propiedades");
  const opacidad = await driver.findElement({ xpath: "//div[contains(@class,'dialogo')]//label[starts-with(normalize-space(.),'Opacidad')]//input" });
  await opacidad.clear();
  await opacidad.sendKeys("37,5");
  await pulsar(".dialogo .botones button", "Aplicar");
  const id = await esperarA(() => js(`const m = /[?&]doc=(\\d+)/.exec(document.querySelector('.hoja img')?.src ?? ''); return m ? Number(m[1]) : null`), 5000, "id");
  await esperarA(async () => (await invocar("anotaciones", { id })).valor.find((a) => a.contenido === "Revisar la cifra")?.opacidad === 0.375, 10000, "opacidad 0,375");
  await esperarA(() => js("return !document.querySelector('.ocupado-capa')"), 8000, "fin de la orden");
  await botonTarjeta("Revisar la cifra", "Propiedades…");
  await esperarA(dialogo, 5000, "propiedades otra vez");
  assert.equal(await js("return [...document.querySelectorAll('.dialogo label')].find((l) => l.textContent.trim().startsWith('Opacidad')).querySelector('input').value"), "37.5");
  await pulsar(".dialogo .botones button", "Cancelar");
  await js("window.dispatchEvent(new KeyboardEvent('keydown', { key: 's', ctrlKey: true, bubbles: true, cancelable: true }))");
  await esperarA(async () => !(await invocar("info_documento", { id })).valor.modificado, 10000, "guardado");
  const abierto = execFileSync("qpdf", ["--qdf", "--object-streams=disable", conEstado, "-"], { encoding: "latin1", maxBuffer: 1 << 26 });
  // En la anotación y en el estado gráfico de su apariencia.
  const escritas = [...abierto.matchAll(/\/CA ([\d.]+)/g)].map((m) => m[1]);
  assert.ok(escritas.length >= 1 && escritas.every((v) => v === "0.375"), JSON.stringify(escritas));
});
