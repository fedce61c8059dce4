// La aplicación entera en un DOM simulado, con un proceso falso detrás del puente.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { prepararDom, empaquetar, esperar, hasta } from '../apoyo/dom.mjs';
import { instalarPuente } from '../apoyo/puente.mjs';

const { w } = prepararDom();
const llamadas = [];
const paginas = Array.from({ length: 3 }, () => ({ ancho: 600, alto: 800 }));
let revision = 1;
const ordenes = {
  archivos_iniciales: () => ['/t/a.pdf'],
  abrir_pdf: (a) => ({ id: 7, nombre: 'a.pdf', ruta: a.ruta, paginas, revision, modificado: true, deshacer: 'Girar páginas', rehacer: null }),
  marcadores_documento: () => [[{ titulo: 'Capítulo uno', pagina: 0, y: null, abierto: true, hijos: [] }], true],
  deshacer: () => ({ id: 7, nombre: 'a.pdf', ruta: '/t/a.pdf', paginas, revision: ++revision, modificado: true, deshacer: null, rehacer: 'Girar páginas' }),
  cerrar_documento: () => null,
  'plugin:event|listen': () => null,
  'plugin:menu|set_as_app_menu': (a) => { menus.barra.push(a.items); },
  'plugin:menu|set_enabled': (a) => { menus.activas.push(a.estados); },
  'plugin:menu|set_checked': () => null,
  'plugin:menu|popup': (a) => { menus.emergentes.push(a); },
};
const menus = { barra: [], activas: [], emergentes: [] };
const { evento } = instalarPuente(w, (cmd, args) => {
  llamadas.push(cmd);
  const f = ordenes[cmd];
  if (!f) throw `Command ${cmd} not found`;
  return f(args);
});
await empaquetar('src/index.js');
await hasta(() => document.querySelectorAll('.hoja').length === 3 && document.querySelector('.arbol'));

const $ = (s) => document.querySelector(s);
const $$ = (s) => [...document.querySelectorAll(s)];
const boton = (texto, raiz = document) => [...raiz.querySelectorAll('button')].find((b) => b.textContent.trim() === texto || b.title === texto);
const tecla = (key, o = {}) => window.dispatchEvent(new w.KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...o }));
const avisos = () => $$('.aviso').map((a) => a.textContent.trim());

test('arranca con el archivo de la línea de órdenes en una pestaña', () => {
  assert.deepEqual($$('.pestana .nombre').map((n) => n.textContent), ['a.pdf']);
  assert.ok($('.visor-area'));
  assert.ok($('.barra-sup'));
  assert.equal($$('.hoja').length, 3);
  assert.match($('.arbol').textContent, /Capítulo uno/);
  assert.equal($('.pg').value, '1');
  assert.equal($('.riel .total').textContent, '/ 3');
});

test('Ctrl+F abre la barra de búsqueda y Escape la cierra', async () => {
  tecla('f', { code: 'KeyF', ctrlKey: true });
  await hasta(() => $('#buscar-doc'));
  assert.ok($('#buscar-doc'));
  $('#buscar-doc').dispatchEvent(new w.KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
  await hasta(() => !$('#buscar-doc'));
  assert.equal($('#buscar-doc'), null);
});

test('una acción sin orden en el proceso acaba en un aviso de error', async () => {
  [...document.querySelectorAll('.nav-herr a')].find((a) => a.textContent === 'Editar').click();
  await hasta(() => /Modificar página/.test($('.panel-izq').textContent));
  assert.match($('.panel-izq').textContent, /Modificar página/);
  boton('Girar página').click();
  await hasta(() => avisos().includes('Command girar_paginas not found') && !$('.ocupado'));
  assert.ok(avisos().includes('Command girar_paginas not found'), avisos().join(' | '));
  assert.equal($('.ocupado'), null);
});

test('deshacer avisa con la etiqueta de lo deshecho', async () => {
  tecla('z', { code: 'KeyZ', ctrlKey: true });
  await hasta(() => avisos().includes('Deshecho: Girar páginas'));
  assert.ok(avisos().includes('Deshecho: Girar páginas'), avisos().join(' | '));
  tecla('z', { code: 'KeyZ', ctrlKey: true });
  await hasta(() => avisos().includes('No hay nada que deshacer.'));
  assert.ok(avisos().includes('No hay nada que deshacer.'));
});

test('cerrar con cambios pregunta; Escape cancela y «No guardar» cierra y vuelve al inicio', async () => {
  boton('Cerrar', $('.pestana.on')).click();
  await hasta(() => $('.dialogo h2'));
  assert.equal($('.dialogo h2').textContent, 'Cambios sin guardar');
  $('.dialogo').dispatchEvent(new w.KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
  await hasta(() => !$('.dialogo'));
  assert.equal($('.dialogo'), null);
  assert.equal($$('.pestana .nombre').length, 1);
  boton('Cerrar', $('.pestana.on')).click();
  await hasta(() => $('.dialogo'));
  boton('No guardar', $('.dialogo')).click();
  await hasta(() => $('.inicio') && $('.recientes'));
  assert.equal($$('.pestana .nombre').length, 0);
  assert.ok($('.inicio'));
  assert.match($('.recientes').textContent, /a\.pdf/);
  assert.ok(llamadas.includes('cerrar_documento'));
});

test('el menú de la barra y la ventana «Acerca de»', async () => {
  tecla('Escape');
  // Sin documento no hay barra superior: el menú se prueba abriendo un documento de nuevo.
  $('.recientes tbody tr').click();
  await hasta(() => boton('Menú'));
  boton('Menú').click();
  await hasta(() => menus.emergentes.length);
  const arbol = menus.emergentes.at(-1).items;
  assert.deepEqual(arbol.map((x) => x.texto), ['Archivo', 'Edición', 'Ver', 'Ventana', 'Ayuda']);
  const ayuda = arbol.at(-1).entradas;
  assert.ok(ayuda.some((x) => x.id === 'acerca' && x.texto === 'Acerca de Brevian'));
  evento('menu-accion', { id: 'acerca' });
  await hasta(() => $('.acerca'));
  assert.match($('.acerca').textContent, /Versión 1\.26\.1128 \(build 2339\) \| Linux/);
  assert.match($('.acerca').textContent, /PDFium \(licencia BSD de tres cláusulas\); los tipos de letra/);
  boton('Cerrar', $('.acerca')).click();
  await hasta(() => !$('.acerca'));
  assert.equal($('.acerca'), null);
});

test('barra de menús: se rehace al abrir una pestaña y activa las entradas con documento', () => {
  const ultima = menus.barra.at(-1);
  const ventana = ultima.find((x) => x.texto === 'Ventana').entradas;
  assert.equal(ventana.at(-1).id, 'ventana-doc-7');
  assert.equal(ventana.at(-1).texto, '1. a.pdf');
  const archivo = ultima.find((x) => x.texto === 'Archivo').entradas;
  assert.equal(archivo.find((x) => x.id === 'guardar').atajo, '<Control>s');
  assert.equal(archivo.find((x) => x.id === 'recientes').entradas[0].texto, 'a.pdf');
  // Al volver al inicio se apagan las entradas con documento sin rehacer el menú.
  const antes = menus.barra.length;
  boton('Inicio').click();
  assert.equal(menus.activas.at(-1).guardar, false);
  assert.equal(menus.barra.length, antes);
  $$('.pestana .nombre')[0].click();
  assert.equal(menus.activas.at(-1).guardar, true);
});

test('en un campo de texto Ctrl+Z, Ctrl+A e Inicio son del campo', async () => {
  const campo = $('#buscador-global');
  campo.focus();
  const antes = llamadas.filter((c) => c === 'deshacer').length;
  for (const [key, o] of [['z', { code: 'KeyZ', ctrlKey: true }], ['z', { code: 'KeyZ', ctrlKey: true, shiftKey: true }], ['a', { code: 'KeyA', ctrlKey: true }], ['Home', {}], ['End', {}]]) {
    const ev = new w.KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...o });
    campo.dispatchEvent(ev);
    assert.equal(ev.defaultPrevented, false, key);
  }
  await esperar(30);
  assert.equal(llamadas.filter((c) => c === 'deshacer').length, antes);
  campo.blur();
  // Fuera del campo, Fin va a la última página.
  tecla('End');
  await hasta(() => $('.pg').value === '3');
  assert.equal($('.pg').value, '3');
});

test('con la capa de ocupado, los atajos y el menú no tocan el documento', async () => {
  let liberar;
  ordenes.girar_paginas = () => new Promise((r) => { liberar = r; });
  [...document.querySelectorAll('.nav-herr a')].find((a) => a.textContent === 'Editar').click();
  await hasta(() => boton('Girar página'));
  boton('Girar página').click();
  await hasta(() => $('.ocupado') && liberar);
  const antes = llamadas.filter((c) => c === 'deshacer').length;
  tecla('z', { code: 'KeyZ', ctrlKey: true });
  evento('menu-accion', { id: 'deshacer' });
  evento('menu-accion', { id: 'pag-primera' });
  await esperar(50);
  assert.equal(llamadas.filter((c) => c === 'deshacer').length, antes);
  assert.equal($('.pg').value, '3');
  liberar({ id: 7, nombre: 'a.pdf', ruta: '/t/a.pdf', paginas, revision: ++revision, modificado: true, deshacer: 'Girar páginas', rehacer: null });
  await hasta(() => !$('.ocupado'));
  evento('menu-accion', { id: 'pag-primera' });
  await hasta(() => $('.pg').value === '1');
  assert.equal($('.pg').value, '1');
});

test('eventos del proceso: arrastre, archivos soltados, segundo lanzamiento y cierre de la ventana', async () => {
  assert.ok(llamadas.includes('plugin:event|listen'));
  evento('marco://arrastre-entra', null);
  await hasta(() => $('.soltar-velo'));
  assert.equal($('.soltar-velo').textContent, 'Suelta para abrir');
  const abiertas = [];
  ordenes.abrir_pdf = (a) => { abiertas.push(a.ruta); return { id: 20 + abiertas.length, nombre: a.ruta.split('/').pop(), ruta: a.ruta, paginas, revision: 1, modificado: false }; };
  evento('marco://soltar-archivos', { paths: ['/t/b.PDF', '/t/nota.txt', '/t/carpeta'] });
  await hasta(() => !$('.soltar-velo') && abiertas.length === 1);
  assert.equal($('.soltar-velo'), null);
  assert.deepEqual(abiertas, ['/t/b.PDF']);
  const antes = llamadas.filter((c) => c === 'archivos_iniciales').length;
  evento('abrir-archivos', ['/t/c.pdf', '/t/d.doc']);
  await hasta(() => abiertas.length === 2 && llamadas.filter((c) => c === 'archivos_iniciales').length === antes + 1);
  assert.deepEqual(abiertas, ['/t/b.PDF', '/t/c.pdf']);
  assert.equal(llamadas.filter((c) => c === 'archivos_iniciales').length, antes + 1);
  // Con un documento sin guardar, cerrar la ventana pregunta y «Cancelar» la deja abierta.
  assert.ok($$('.pestana .nombre').some((n) => n.textContent === 'a.pdf'));
  evento('marco://cerrar-solicitado', null);
  await hasta(() => $('.dialogo h2'));
  assert.equal($('.dialogo h2').textContent, 'Cambios sin guardar');
  boton('Cancelar', $('.dialogo')).click();
  await hasta(() => !$('.dialogo'));
  await esperar(50);
  assert.ok(!llamadas.includes('plugin:window|close'));
});

after(() => w.close());
