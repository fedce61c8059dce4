import { test } from 'node:test';
import assert from 'node:assert/strict';
import { tamanoArchivo, haceCuanto, ubicacionCorta, saludo, recientesValidos, inicialesValidas } from '../src/marco/formatos.js';

test('tamaño de archivo', () => {
  for (const [b, t] of [[500, '1 KB'], [0, '1 KB'], [1048575, '1024 KB'], [1048576, '1,0 MB'], [1572864, '1,5 MB']]) assert.equal(tamanoArchivo(b), t);
});

test('ubicación corta', () => {
  for (const [r, t] of [
    ['C:\\Users\\ana\\Documentos\\Trabajo\\f.pdf', 'ana › Documentos › Trabajo'],
    ['C:\\Users\\ana\\Uno\\Dos\\Tres\\Cuatro\\f.pdf', 'Dos › Tres › Cuatro'],
    ['C:\\f.pdf', 'C:'],
    ['/f.pdf', '/'],
    ['/home/ana/Documentos/f.pdf', 'Documentos'],
    ['/srv/datos/a/b/f.pdf', 'datos › a › b'],
  ]) assert.equal(ubicacionCorta(r), t, r);
});

test('saludo según la hora local', () => {
  const a = (h, m) => saludo(new Date(2026, 0, 5, h, m));
  assert.equal(a(5, 59), 'Buenas noches');
  assert.equal(a(6, 0), 'Buenos días');
  assert.equal(a(13, 59), 'Buenos días');
  assert.equal(a(14, 0), 'Buenas tardes');
  assert.equal(a(21, 0), 'Buenas noches');
});

test('hace cuánto', () => {
  const ahora = new Date(2026, 11, 15, 18, 30).getTime();
  assert.equal(haceCuanto(ahora - 30e3, ahora), 'Ahora');
  assert.equal(haceCuanto(ahora - 5 * 60e3, ahora), 'Hace 5 min');
  assert.equal(haceCuanto(ahora - 90 * 60e3, ahora), 'Hoy, 17:00');
  assert.equal(haceCuanto(new Date(2026, 11, 14, 9, 5).getTime(), ahora), 'Ayer, 09:05');
  assert.match(haceCuanto(new Date(2026, 10, 3, 9, 5).getTime(), ahora), /^3 nov/);
});

test('preferencias: recientes entre 1 y 100 (vacío o 0 dan 30) e iniciales en mayúsculas', () => {
  for (const [v, n] of [['250', 100], ['0', 30], ['', 30], ['7', 7], ['-3', 1]]) assert.equal(recientesValidos(v), n, v);
  assert.equal(inicialesValidas('abcde'), 'ABCD');
});
