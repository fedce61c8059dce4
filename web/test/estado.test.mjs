import { test } from 'node:test';
import assert from 'node:assert/strict';
import { almacen } from '../apoyo/almacen-local.mjs';
almacen.set('brevian.recientes', '[no es json');
const E = await import('../src/comun/estado.js');

test('un valor corrupto en recientes arranca con la lista vacía', () => {
  assert.deepEqual(E.leerEstado().recientes, []);
  assert.equal(E.leerLocal('brevian.recientes', 7), 7);
});

test('avisos: como mucho cuatro; cada uno caduca a su tiempo', async () => {
  for (let i = 1; i <= 5; i++) E.avisar('a' + i, 'info', i === 5 ? 30 : 600);
  assert.deepEqual(E.leerEstado().avisos.map((a) => a.texto), ['a2', 'a3', 'a4', 'a5']);
  const hasta = async (f) => { for (let n = 0; n < 300 && !f(); n++) await new Promise((r) => setTimeout(r, 10)); };
  await hasta(() => E.leerEstado().avisos.length === 3);
  assert.deepEqual(E.leerEstado().avisos.map((a) => a.texto), ['a2', 'a3', 'a4']);
  await hasta(() => E.leerEstado().avisos.length === 0);
  assert.deepEqual(E.leerEstado().avisos, []);
});

test('caché por revisión: comparte la promesa, reintenta tras un fallo y olvida por documento', async () => {
  const info = { id: 4, revision: 12 };
  let llamadas = 0;
  const producir = () => { llamadas++; return Promise.resolve('t' + llamadas); };
  const [a, b] = await Promise.all([E.cacheTexto(info, 0, producir), E.cacheTexto(info, 0, producir)]);
  assert.equal(a, 't1'); assert.equal(b, 't1'); assert.equal(llamadas, 1);
  assert.ok(E.cacheTexto.mapa.has('4:12:0'));
  await E.cacheTexto({ id: 4, revision: 13 }, 0, producir);
  assert.equal(llamadas, 2);

  let fallar = true;
  const quizas = () => (fallar ? Promise.reject('mal') : Promise.resolve('bien'));
  await assert.rejects(E.cacheTexto(info, 1, quizas));
  fallar = false;
  assert.equal(await E.cacheTexto(info, 1, quizas), 'bien');

  await E.cacheParrafos({ id: 44, revision: 1 }, 0, producir);
  E.olvidarDocumento(4);
  assert.equal([...E.cacheTexto.mapa.keys()].filter((k) => k.startsWith('4:')).length, 0);
  assert.ok(E.cacheParrafos.mapa.has('44:1:0'));
});

test('preguntar resuelve con el botón y los valores', async () => {
  const p = E.preguntar({ titulo: 't', campos: [{ id: 'c', tipo: 'texto', valor: '' }], botones: [{ etiqueta: 'A', valor: 'si' }] });
  assert.equal(E.leerEstado().dialogo.titulo, 't');
  E.responderDialogo('si', { c: 'x' });
  assert.deepEqual(await p, { boton: 'si', valores: { c: 'x' } });
  assert.equal(E.leerEstado().dialogo, null);
});
