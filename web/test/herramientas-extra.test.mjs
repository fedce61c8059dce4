// Paneles de censura, OCR y exportación y la página de comparar, en la aplicación entera con
// un proceso falso detrás del puente.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { prepararDom, empaquetar, procesoFalso, hasta as hastaSinFallo } from '../apoyo/dom.mjs';

const { w } = prepararDom();
const pausa = (ms = 30) => new Promise((r) => setTimeout(r, ms));
// Como `hasta`, pero falla si la condición no llega.
async function hasta(f, ms = 3000) {
  await hastaSinFallo(f, ms);
  let v;
  try { v = f(); } catch { v = false; }
  assert.ok(v, 'no llegó: ' + f.toString());
}
const llamadas = [];
const paginas = Array.from({ length: 5 }, () => ({ ancho: 600, alto: 800 }));
let revision = 1;
const info = (id = 3, extra = {}) => ({ id, nombre: id === 3 ? 'b.pdf' : 'c.pdf', ruta: id === 3 ? '/t/b.pdf' : '/t/c.pdf', paginas, revision: ++revision, modificado: false, deshacer: null, rehacer: null, ...extra });
let marcadas = [];
let idiomas = ['eng', 'spa', 'cat', 'osd'];
let guardarEn = '/t/salida.docx';
const golpes = Array.from({ length: 600 }, (_, i) => ({ pagina: i % 5, cajas: [[10, 10 + i, 50, 20 + i]], texto: 'DNI ' + i }));
const ordenes = {
  archivos_iniciales: () => ['/t/b.pdf', '/t/c.pdf'],
  abrir_pdf: (a) => info(a.ruta === '/t/b.pdf' ? 3 : 4),
  marcadores_documento: () => [[], true],
  autor_sistema: () => 'ana',
  censura_marcadas: () => marcadas,
  censura_buscar: () => golpes,
  censura_marcar: (a) => { marcadas = [...marcadas, ...a.zonas]; return info(a.id, { deshacer: 'Marcar para censurar' }); },
  ocr_idiomas: () => idiomas,
  ocr_reconocer: (a) => ({ documento: info(a.id), paginas_procesadas: [0, 1], paginas_omitidas: [2], palabras: 40, confianza_media: 81.6,
    dudosas: Array.from({ length: 320 }, (_, i) => ({ pagina: 1, texto: 'p' + i, confianza: 40.4, caja: [1, 2, 3, 4] })) }),
  exportar_oficina: () => null,
  'plugin:dialog|save': () => guardarEn,
  'plugin:dialog|message': () => true,
  'plugin:event|listen': () => null,
};
procesoFalso(w, ordenes, llamadas);
await empaquetar('src/index.js');
await hasta(() => document.querySelectorAll('.pestana .nombre').length === 2, 5000);

const $ = (s) => document.querySelector(s);
const $$ = (s) => [...document.querySelectorAll(s)];
const boton = (texto, raiz = document) => [...raiz.querySelectorAll('button')].find((b) => b.textContent.trim() === texto);
const ultima = (cmd) => llamadas.filter(([c]) => c === cmd).at(-1)?.[1];
const cuantas = (cmd) => llamadas.filter(([c]) => c === cmd).length;
const enDialogo = async (titulo) => { await hasta(() => $('.dialogo h2')?.textContent === titulo); return $('.dialogo'); };
function rellenar(valores) {
  const cs = $$('.dialogo .campos input, .dialogo .campos select');
  valores.forEach((v, i) => {
    if (v === null) return;
    const c = cs[i];
    if (c.type === 'checkbox') { if (c.checked !== v) c.click(); return; }
    c.value = String(v);
    c.dispatchEvent(new w.Event(c.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));
  });
}
// Tras escribir, el diálogo se vuelve a pintar antes de pulsar (los botones leen lo pintado).
const pulsarEnDialogo = async (texto) => { await pausa(); boton(texto, $('.dialogo')).click(); };
const desplazar = (el, y) => { el.scrollTop = y; el.dispatchEvent(new w.Event('scroll')); };
const activar = async (nombre) => {
  [...$$('.pestana .nombre')].find((n) => n.textContent === nombre).click();
  await hasta(() => $('.pestana.on .nombre')?.textContent === nombre);
};
const abrir = async (herramienta) => {
  const atras = [...$$('.panel-izq button')].find((b) => b.title === 'Todas las herramientas');
  if (atras) atras.click();
  await hasta(() => $('.panel-izq a.mas'));
  if (!boton(herramienta) && $('.panel-izq a.mas').textContent === 'Ver más') $('.panel-izq a.mas').click();
  await hasta(() => boton(herramienta));
  boton(herramienta).click();
};

test('censura: 600 resultados, todos alcanzables y marcados; páginas «2, 4-5»; lista de marcas completa', async () => {
  await activar('b.pdf');
  await abrir('Censurar un PDF');
  await hasta(() => boton('Buscar texto y censurar'));
  boton('Buscar texto y censurar').click();
  await enDialogo('Buscar texto y censurar');
  await pulsarEnDialogo('Buscar');
  await hasta(() => /Escribe un texto o elige algún patrón/.test($('.avisos').textContent));

  boton('Buscar texto y censurar').click();
  await enDialogo('Buscar texto y censurar');
  rellenar(['', null, null, true, true]);
  await pulsarEnDialogo('Buscar');
  await hasta(() => /Resultados \(600 de 600\)/.test($('.panel-censura').textContent));
  assert.deepEqual(ultima('censura_buscar'), { id: 3, texto: '', patrones: ['DniNie', 'Iban'], mayusculas: false, palabrasCompletas: false });
  const lista = $('.resultados-censura .lista-virtual');
  assert.ok($$('.resultados-censura .fila-censura').length < 60, 'solo las filas visibles en el DOM');
  desplazar(lista, 599 * 30);
  await hasta(() => /DNI 599/.test(lista.textContent));
  // Quitar uno de los del final: el recuento y lo marcado lo siguen.
  [...lista.querySelectorAll('.fila-censura')].find((f) => /DNI 598/.test(f.textContent)).querySelector('input').click();
  await hasta(() => /Resultados \(599 de 600\)/.test($('.panel-censura').textContent));
  boton('Marcar seleccionados').click();
  await hasta(() => !$('.resultados-censura'));
  const m = ultima('censura_marcar');
  assert.equal(m.zonas.length, 599);
  assert.ok(!m.zonas.some((z) => z.texto === 'DNI 598'));
  assert.deepEqual(m.zonas[0], { pagina: 0, cajas: [[10, 10, 50, 20]], texto: 'DNI 0' });
  assert.deepEqual(m.apariencia, { relleno: [0, 0, 0], texto: null, tamano: 9 });
  assert.equal(m.autor, 'ana');
  await hasta(() => /Marcado para censurar \(599\)/.test($('.panel-censura').textContent));
  const marcasLista = $('.marcadas-censura .lista-virtual');
  desplazar(marcasLista, 598 * 30);
  await hasta(() => /DNI 599/.test(marcasLista.textContent));

  boton('Censurar páginas').click();
  await enDialogo('Censurar páginas');
  rellenar(['2, 9']);
  await pulsarEnDialogo('Marcar');
  await hasta(() => /Intervalo de páginas no válido/.test($('.avisos').textContent));
  const antes = cuantas('censura_marcar');
  boton('Censurar páginas').click();
  await enDialogo('Censurar páginas');
  rellenar(['2, 4-5']);
  await pulsarEnDialogo('Marcar');
  await hasta(() => cuantas('censura_marcar') === antes + 1);
  assert.deepEqual(ultima('censura_marcar').zonas, [2, 4, 5].map((n) => ({ pagina: n - 1, cajas: [[0, 0, 600, 800]], texto: 'Página ' + n })));
});

test('censura: propiedades con texto en blanco se envían como null; sin selección entra el modo de dibujo fijo', async () => {
  boton('Establecer propiedades').click();
  await enDialogo('Propiedades de censura');
  rellenar(['#ff0000', '12', '   ']);
  await pulsarEnDialogo('Aceptar');
  await hasta(() => !$('.dialogo'));
  boton('Censurar texto e imágenes').click();
  await hasta(() => boton('Censurar texto e imágenes').classList.contains('on'));
  assert.ok($('.hoja.cruz'));
  boton('Censurar páginas').click();
  await enDialogo('Censurar páginas');
  await pulsarEnDialogo('Marcar');
  await hasta(() => ultima('censura_marcar').zonas.length === 1 && ultima('censura_marcar').apariencia.tamano === 12);
  assert.deepEqual(ultima('censura_marcar').apariencia, { relleno: [1, 0, 0], texto: null, tamano: 12 });
  assert.ok(boton('Censurar texto e imágenes').classList.contains('on'), 'el modo fijo sigue tras marcar');
  window.dispatchEvent(new w.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
  await hasta(() => !boton('Censurar texto e imágenes').classList.contains('on'));
});

test('censura: «Censurar todo» en un documento firmado dice que las firmas dejarán de valer', async () => {
  ordenes.firmas = () => [{ nombre: 'Firma1' }];
  boton('Censurar todo').click();
  const d = await enDialogo('Censurar todo');
  assert.ok(d.textContent.includes('Puedes deshacerlo antes de guardar. El documento está firmado: sus firmas dejarán de ser válidas.'),
    d.textContent);
  await pulsarEnDialogo('Cancelar');
  await hasta(() => !$('.dialogo'));
  assert.equal(cuantas('censura_aplicar'), 0);
  delete ordenes.firmas;
});

test('OCR: idiomas, informe, 320 dudosas todas alcanzables y solo en su documento y revisión', async () => {
  await abrir('Digitalización y OCR');
  await hasta(() => boton('En este archivo'));
  boton('En este archivo').click();
  const d = await enDialogo('Reconocer texto');
  assert.deepEqual([...d.querySelector('select').options].map((o) => o.textContent), ['Castellano + inglés', 'Inglés', 'Castellano', 'Catalán']);
  rellenar([null, 'intervalo', '2-3', '200', true]);
  await pulsarEnDialogo('Reconocer');
  const inf = await enDialogo('Texto reconocido');
  assert.deepEqual(ultima('ocr_reconocer'), { id: 3, idiomas: 'spa+eng', paginas: [1, 2], forzar: true, ppp: 200 });
  assert.equal(inf.querySelector('p').textContent,
    '2 página(s) reconocida(s), 1 omitida(s) porque ya tenían texto · 40 palabras · confianza media 82 % · 320 palabra(s) dudosa(s).');
  await pulsarEnDialogo('Revisar dudosas');
  await hasta(() => $('.dudosas .lista-virtual'));
  assert.ok(boton('Corregir texto reconocido320'), 'la etiqueta cuenta todas las dudosas');
  const l = $('.dudosas .lista-virtual');
  desplazar(l, 319 * 30);
  await hasta(() => /«p319»/.test(l.textContent));
  [...l.querySelectorAll('button')].find((b) => /«p319»/.test(b.textContent)).click();
  await hasta(() => $('#buscar-doc')?.value === 'p319');
  await hasta(() => document.querySelector('.hoja[data-pagina="2"] .marca-busq.actual'));
  assert.equal($('.barra-busq .contador').textContent.trim() !== '', true);
  // Otro documento no ve las palabras ni sus cajas.
  await activar('c.pdf');
  await hasta(() => /No hay palabras dudosas/.test($('.panel-ocr').textContent));

  idiomas = ['osd'];
  boton('En este archivo').click();
  await hasta(() => /No se encuentran los modelos de idioma/.test($('.avisos').textContent));
  idiomas = ['spa', 'osd'];
  boton('En este archivo').click();
  const d2 = await enDialogo('Reconocer texto');
  assert.deepEqual([...d2.querySelector('select').options].map((o) => o.textContent), ['Castellano']);
  await pulsarEnDialogo('Cancelar');
});

test('exportar: Word por omisión con el filtro de su formato; cancelar no exporta', async () => {
  await abrir('Exportar un PDF');
  await hasta(() => boton('Exportar'));
  boton('Exportar').click();
  await hasta(() => cuantas('exportar_oficina') === 1);
  const dlg = ultima('plugin:dialog|save');
  assert.deepEqual(dlg.filters, [{ name: 'Documento de Word (*.docx)', extensions: ['docx'] }]);
  assert.equal(dlg.defaultPath, '/t/c.docx');
  assert.deepEqual(ultima('exportar_oficina'), { id: 4, formato: 'docx', ruta: '/t/salida.docx', paginas: null, imagenes: true });
  await hasta(() => /Exportado: salida\.docx/.test($('.avisos').textContent));
  // Otro formato → HTML; el diálogo cancelado termina sin orden.
  [...$$('.opcion-exportar input')].find((r) => r.value === 'otro').click();
  await hasta(() => $('.opcion-exportar.on select'));
  const s = $('.opcion-exportar.on select');
  s.value = '2';
  s.dispatchEvent(new w.Event('change', { bubbles: true }));
  guardarEn = null;
  await pausa();
  boton('Exportar').click();
  await hasta(() => ultima('plugin:dialog|save').filters[0].extensions[0] === 'html');
  await pausa(50);
  assert.equal(cuantas('exportar_oficina'), 1);
});

test('comparar: ranuras, solo texto y el resumen sin diferencias visuales', async () => {
  ordenes['plugin:dialog|open'] = () => '/t/nuevo.pdf';
  ordenes.comparar_archivos = () => ({ antes: info(7, { nombre: 'b (antes, comparado).pdf' }), despues: info(8, { nombre: 'nuevo (después, comparado).pdf' }),
    resultado: { cambios: [], paginas_antes: 5, paginas_despues: 6, insertados: 2, eliminados: 1, sustituidos: 0, visuales: 4 } });
  await abrir('Comparar archivos');
  await hasta(() => $('.pagina-comparar'));
  assert.deepEqual($$('.ranura-nombre').map((n) => n.textContent), ['c.pdf', 'Ningún archivo']);
  assert.ok(boton('Comparar').disabled);
  boton('Seleccionar archivo').click();
  await hasta(() => !boton('Comparar').disabled);
  $('.pagina-comparar .casilla input').click();
  await pausa();
  boton('Comparar').click();
  const d = await enDialogo('Comparación terminada');
  assert.deepEqual(ultima('comparar_archivos'), { antes: '/t/c.pdf', despues: '/t/nuevo.pdf', soloTexto: true, anotar: true });
  assert.equal(d.querySelector('p').textContent,
    '2 inserción(es), 1 eliminación(es), 0 sustitución(es) · 5 → 6 páginas. Se han abierto los dos documentos con los cambios anotados.');
  assert.equal($$('.pestana .nombre').length, 4);
  assert.ok(!$('.pagina-comparar'));
});

test('comparar: una a la vez, progreso por página y «Cancelar»', async () => {
  const oyentes = {};
  w.__BREVIAN_INTERNO__.escuchar = async (n, f) => { oyentes[n] = f; return () => { delete oyentes[n]; }; };
  let acabar;
  ordenes.comparar_archivos = () => new Promise((ok, mal) => { acabar = { ok, mal }; });
  ordenes.comparacion_cancelar = () => { acabar.mal('CANCELADO'); return null; };
  await abrir('Comparar archivos');
  await hasta(() => $('.pagina-comparar'));
  boton('Seleccionar archivo').click();
  await hasta(() => !boton('Comparar').disabled);
  const antes = cuantas('comparar_archivos');
  boton('Comparar').click();
  await hasta(() => boton('Comparar').disabled && oyentes['comparacion-progreso']);
  // Otra pulsación (con el teclado, que la capa no para) no manda otra comparación.
  boton('Comparar').click();
  await pausa();
  assert.equal(cuantas('comparar_archivos'), antes + 1);
  oyentes['comparacion-progreso']({ payload: { fase: 'texto_despues', pagina: 12, paginas: 2000 } });
  await hasta(() => $('.ocupado-detalle')?.textContent === 'Archivo nuevo: página 12 de 2000');
  assert.match($('.ocupado').textContent, /Comparando…/);
  boton('Cancelar', $('.ocupado')).click();
  await hasta(() => !$('.ocupado-capa'));
  assert.equal(cuantas('comparacion_cancelar'), 1);
  await hasta(() => $$('.aviso').some((a) => a.textContent === 'Comparación cancelada.'));
  assert.ok(!boton('Comparar').disabled, 'se puede volver a comparar');
  assert.ok(!oyentes['comparacion-progreso'], 'deja de escuchar el progreso');
  delete w.__BREVIAN_INTERNO__.escuchar;
});
