import { test } from 'node:test';
import assert from 'node:assert/strict';
import '../apoyo/almacen-local.mjs';
const C = await import('../src/conversion/crear.js');

test('informe de compresión: tamaños, cambio y omitidas', () => {
  assert.equal(C.textoInforme({ tamano_antes: 2000000, tamano_despues: 1000000, imagenes_reducidas: 3, imagenes_omitidas: 0 }),
    'Antes: 1,91 MB · Después: 977 KB (\u221250 %) · Imágenes reducidas: 3');
  assert.equal(C.textoInforme({ tamano_antes: 10240, tamano_despues: 11264, imagenes_reducidas: 0, imagenes_omitidas: 2 }),
    'Antes: 10 KB · Después: 11 KB (+10 %) · Imágenes reducidas: 0 · sin tocar: 2');
  assert.equal(C.textoInforme({ tamano_antes: 0, tamano_despues: 0, imagenes_reducidas: 0, imagenes_omitidas: 0 }),
    'Antes: 1 KB · Después: 1 KB (\u22120 %) · Imágenes reducidas: 0');
});

test('página en blanco: los cinco papeles, horizontal gira', () => {
  assert.deepEqual(C.tamanoPapel('A4', 'h'), { ancho: 841.89, alto: 595.28 });
  assert.deepEqual(C.tamanoPapel('A4', 'v'), { ancho: 595.28, alto: 841.89 });
  assert.deepEqual(C.tamanoPapel('Legal', 'v'), { ancho: 612, alto: 1008 });
  assert.deepEqual(Object.keys(C.PAPELES), ['A4', 'A3', 'A5', 'Carta', 'Legal']);
  assert.deepEqual(C.NIVELES.map((n) => n.valor), [0, 1, 2]);
});
