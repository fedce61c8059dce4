import { test } from 'node:test';
import assert from 'node:assert/strict';
import '../apoyo/almacen-local.mjs';
const F = await import('../src/firma/rellenar.js');

const caja = (trazos) => {
  const p = trazos.flat();
  return [Math.min(...p.map((q) => q[0])), Math.min(...p.map((q) => q[1])), Math.max(...p.map((q) => q[0])), Math.max(...p.map((q) => q[1]))];
};

test('firma dibujada: un punto no vale, dos sí; una raya horizontal no divide por cero', () => {
  assert.equal(F.firmaDeTrazos([[[10, 10]]]), null);
  assert.equal(F.firmaDeTrazos([[], [[10, 10]]]), null);
  const dos = F.firmaDeTrazos([[[10, 10]], [], [[30, 20]]]);
  assert.deepEqual(dos, { tipo: 'trazos', proporcion: 2, trazos: [[[0, 0]], [[1, 1]]] });
  const raya = F.firmaDeTrazos([[[20, 50], [420, 50]]]);
  assert.equal(raya.proporcion, 400);
  assert.deepEqual(raya.trazos, [[[0, 0], [1, 0]]]);
});

test('colocar: iniciales 4 veces más anchas que altas ocupan 56 × 14 centradas; la proporción mínima es 0,5', () => {
  const ini = { tipo: 'trazos', proporcion: 4, trazos: [[[0, 0], [1, 1]]] };
  assert.deepEqual(caja(F.trazosEnPagina(ini, 'iniciales', 100, 200)), [72, 193, 128, 207]);
  const estrecha = { tipo: 'trazos', proporcion: 0.2, trazos: [[[0, 0], [1, 1]]] };
  assert.deepEqual(caja(F.trazosEnPagina(estrecha, 'firma', 0, 0)), [-75, -150, 75, 150]);
  assert.deepEqual(F.cajaFirmaImagen('firma', 100, 100, [300, 100]), [25, 75, 175, 125]);
  assert.deepEqual(F.cajaFirmaImagen('iniciales', 0, 0, null), [-28, -28 / 3, 28, 28 / 3]);
  assert.deepEqual(Object.values(F.MARCAS), ['Cruz', 'Verificacion', 'Punto', 'Circulo', 'Linea']);
});
