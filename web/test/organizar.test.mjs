// La vista de organizar páginas en la aplicación entera, con un proceso falso detrás del puente.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { prepararDom, empaquetar, procesoFalso, hasta } from '../apoyo/dom.mjs';

const { w } = prepararDom();
const llamadas = [];
let paginas = Array.from({ length: 6 }, () => ({ ancho: 600, alto: 800 }));
let revision = 1;
const info = (extra = {}) => ({ id: 3, nombre: 'b.pdf', ruta: '/t/b.pdf', paginas, revision: ++revision, modificado: true, deshacer: null, rehacer: null, ...extra });
let confirmar = true;
const ordenes = {
  archivos_iniciales: () => ['/t/b.pdf'],
  abrir_pdf: () => info(),
  marcadores_documento: () => [[], true],
  girar_paginas: () => info({ deshacer: 'Girar páginas' }),
  eliminar_paginas: (a) => { paginas = paginas.slice(0, paginas.length - a.paginas.length); return info({ deshacer: 'Eliminar páginas' }); },
  mover_paginas: () => info({ deshacer: 'Mover páginas' }),
  deshacer: () => info({ rehacer: 'Mover páginas' }),
  'plugin:dialog|message': () => confirmar,
  'plugin:event|listen': () => null,
};
procesoFalso(w, ordenes, llamadas);
await empaquetar('src/index.js');
await hasta(() => document.querySelectorAll('.hoja').length === 6);

const $ = (s) => document.querySelector(s);
const $$ = (s) => [...document.querySelectorAll(s)];
const boton = (texto, raiz = document) => [...raiz.querySelectorAll('button')].find((b) => b.textContent.trim() === texto || b.title === texto);
const tecla = (key, o = {}) => window.dispatchEvent(new w.KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...o }));
const ultima = (cmd) => llamadas.filter(([c]) => c === cmd).at(-1)?.[1];
const clic = (i, o = {}) => $$('.pag-org')[i].dispatchEvent(new w.MouseEvent('click', { bubbles: true, ...o }));
function soltar(desde, sobre, derecha) {
  const ev = (tipo, el, x = 0) => {
    const e = new w.Event(tipo, { bubbles: true, cancelable: true });
    e.dataTransfer = { setData() {}, effectAllowed: '' };
    e.clientX = x;
    el.dispatchEvent(e);
  };
  const origen = $$('.pag-org')[desde];
  const destino = sobre === null ? $('.pag-org-fin') : $$('.pag-org')[sobre];
  ev('dragstart', origen);
  // jsdom no mide: la caja tiene ancho 0, así que x > 0 cae en la mitad derecha.
  ev('dragover', destino, derecha ? 1 : -1);
  ev('drop', destino);
}

test('organizar: cuadrícula, selección con Ctrl y Mayús, girar la selección', async () => {
  boton('Organizar páginas').click();
  await hasta(() => $$('.pag-org').length === 6);
  assert.equal($('.organizar h2').textContent, 'Organizar páginas');
  clic(1);
  clic(3, { ctrlKey: true });
  await hasta(() => /2 páginas seleccionadas/.test($('.cuenta-sel').textContent));
  clic(5, { shiftKey: true });
  await hasta(() => /3 páginas seleccionadas/.test($('.cuenta-sel').textContent));
  assert.deepEqual($$('.pag-org.on').map((e) => Number(e.dataset.i)), [3, 4, 5]);
  boton('Girar a la derecha', $('.organizar')).click();
  await hasta(() => ultima('girar_paginas'));
  assert.deepEqual(ultima('girar_paginas'), { id: 3, paginas: [3, 4, 5], grados: 90 });
});

test('organizar: Supr pregunta y elimina las seleccionadas', async () => {
  clic(0);
  clic(2, { ctrlKey: true });
  await hasta(() => $$('.pag-org.on').length === 2);
  tecla('Delete');
  await hasta(() => ultima('eliminar_paginas'));
  assert.equal(ultima('plugin:dialog|message').message, '¿Eliminar 2 páginas (1, 3)?');
  assert.deepEqual(ultima('eliminar_paginas'), { id: 3, paginas: [0, 2] });
  await hasta(() => $$('.pag-org').length === 4);
  confirmar = false;
  const antes = llamadas.filter(([c]) => c === 'eliminar_paginas').length;
  tecla('Backspace');
  await hasta(() => llamadas.filter(([c]) => c === 'plugin:dialog|message').length === 2);
  assert.equal(llamadas.filter(([c]) => c === 'eliminar_paginas').length, antes);
});

test('organizar: arrastrar mueve, soltar en su sitio no hace nada', async () => {
  clic(0);
  await hasta(() => $$('.pag-org.on').length === 1);
  soltar(0, null, false);
  await hasta(() => ultima('mover_paginas'));
  assert.deepEqual(ultima('mover_paginas'), { id: 3, paginas: [0], destino: 3 });
  await hasta(() => $$('.pag-org.on').map((e) => Number(e.dataset.i)).join() === '3');
  const n = llamadas.filter(([c]) => c === 'mover_paginas').length;
  soltar(1, 1, false);
  soltar(1, 1, true);
  await new Promise((r) => setTimeout(r, 50));
  assert.equal(llamadas.filter(([c]) => c === 'mover_paginas').length, n);
  soltar(1, 2, true);
  await hasta(() => llamadas.filter(([c]) => c === 'mover_paginas').length === n + 1);
  assert.deepEqual(ultima('mover_paginas'), { id: 3, paginas: [1], destino: 2 });
});
