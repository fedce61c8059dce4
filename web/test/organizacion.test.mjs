import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  nPaginas, numerosPaginas, origenReemplazo, rangosEtiquetas, bytesDeMB, destinoSoltar, seleccionarClic,
  describirSeleccion, seleccionPorTipo, tamanoMiniatura, nombreExtraido,
} from '../src/edicion/organizacion.js';

test('textos y argumentos de las acciones de página', () => {
  assert.equal(nPaginas(1), '1 página');
  assert.equal(nPaginas(3) + ' (' + numerosPaginas([2, 3, 5]) + ')', '3 páginas (3, 4, 6)');
  assert.deepEqual(origenReemplazo(4, 3), [3, 4, 5]);
  assert.deepEqual(origenReemplazo(0, 1), [0]);
  assert.deepEqual(rangosEtiquetas({ desde: 1, inicio: 1, estilo: 'r', prefijo: '' }), [{ desde: 0, estilo: 'r', prefijo: '', inicio: 1 }]);
  assert.deepEqual(rangosEtiquetas({ desde: 4, inicio: '2', estilo: '', prefijo: 'A-' }), [
    { desde: 0, estilo: 'D', prefijo: '', inicio: 1 }, { desde: 3, estilo: null, prefijo: 'A-', inicio: 2 }]);
  assert.equal(bytesDeMB(10), 10485760);
  assert.equal(bytesDeMB('0.5'), 524288);
  assert.equal(nombreExtraido('Informe.PDF'), 'Informe_paginas.pdf');
});

test('soltar páginas arrastradas', () => {
  const casos = [
    // arrastradas, índice de soltar, destino (null: nada cambia)
    [[2, 3], 4, null], // sobre la mitad izquierda de la página 4: ya están ahí
    [[2, 3], 2, null],
    [[2, 3], 0, 0],
    [[2, 3], 6, 4], // al final de 6 páginas
    [[0], 5, 4],
    [[1, 4], 2, 1], // no seguidas: se juntan
    [[1, 4], 1, 1],
  ];
  for (const [arr, i, d] of casos) assert.equal(destinoSoltar(arr, i), d, `${arr} en ${i}`);
});

test('selección con clic, Ctrl y Mayús', () => {
  let s = seleccionarClic([0], 0, 3);
  assert.deepEqual(s, { sel: [3], ancla: 3 });
  s = seleccionarClic(s.sel, s.ancla, 1, { ctrl: true });
  assert.deepEqual(s, { sel: [1, 3], ancla: 1 });
  s = seleccionarClic(s.sel, s.ancla, 4, { shift: true });
  assert.deepEqual(s, { sel: [1, 2, 3, 4], ancla: 1 });
  assert.deepEqual(seleccionarClic([2], 2, 2, { ctrl: true }).sel, [2]); // nunca vacía
  assert.equal(describirSeleccion([4], 9), 'Página 5 (1 de 9)');
  assert.equal(describirSeleccion([3, 1, 2], 9), 'Páginas 2–4 (3 de 9)');
  assert.equal(describirSeleccion([0, 5], 9), '2 páginas (2 de 9)');
  assert.deepEqual(seleccionPorTipo('impares', 5), [0, 2, 4]);
  assert.deepEqual(seleccionPorTipo('pares', 5), [1, 3]);
  assert.deepEqual(tamanoMiniatura(800, 600, 150), { ancho: 150, alto: 112.5 });
  assert.deepEqual(tamanoMiniatura(600, 800, 160), { ancho: 120, alto: 160 });
});
