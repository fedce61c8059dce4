import { test } from 'node:test';
import assert from 'node:assert/strict';
import { almacen } from '../apoyo/almacen-local.mjs';
const P = await import('../src/comun/prefs.js');
const E = await import('../src/comun/estado.js');

test('mezcla por secciones con los valores por defecto', () => {
  const p = P.mezclarPreferencias({ documentos: { maxRecientes: 10 }, ajena: { x: 1 } }, null, null);
  assert.equal(p.documentos.maxRecientes, 10);
  assert.equal(p.documentos.avisarCambiosSinGuardar, true);
  assert.equal(p.presentacion.zoomInicial, 'ancho');
  assert.equal(p.ajena, undefined);
  const q = P.mezclarPreferencias({ firmas: { extra: 1, apariencias: [] } }, null, null);
  assert.equal(q.firmas.extra, 1);
  assert.deepEqual(q.firmas.apariencias, []);
  assert.equal(q.firmas.colorTinta, '#1d2a5c');
  // La mezcla no comparte objetos con los valores por defecto.
  q.general.tema = 'oscuro';
  assert.equal(P.PREFERENCIAS_DEFECTO.general.tema, 'sistema');
});

test('el tema guardado aparte solo cuenta sin preferencias guardadas; el autor solo con nombre vacío', () => {
  assert.equal(P.mezclarPreferencias(null, 'oscuro', null).general.tema, 'oscuro');
  assert.equal(P.mezclarPreferencias({ general: {} }, 'oscuro', null).general.tema, 'sistema');
  assert.equal(P.mezclarPreferencias(null, null, 'Ana').identidad.nombre, 'Ana');
  assert.equal(P.mezclarPreferencias({ identidad: { nombre: 'Luis' } }, null, 'Ana').identidad.nombre, 'Luis');
});

test('preferencias ilegibles dan los valores por defecto', () => {
  almacen.set('brevian.prefs', '{roto');
  P._recargarPreferencias();
  assert.deepEqual(P.preferencias(), P.PREFERENCIAS_DEFECTO);
  almacen.clear();
  P._recargarPreferencias();
});

test('cambiarPreferencias reemplaza solo la sección y guarda el objeto entero', () => {
  let visto = null;
  const quitar = P.suscribirPreferencias((p) => { visto = p; });
  const antes = P.preferencias();
  P.cambiarPreferencias('unidades', { unidad: 'cm' });
  quitar();
  assert.equal(visto.unidades.unidad, 'cm');
  assert.notEqual(P.preferencias(), antes);
  assert.equal(antes.unidades.unidad, 'mm');
  assert.equal(JSON.parse(almacen.get('brevian.prefs')).unidades.unidad, 'cm');
  P.cambiarPreferencias('unidades', { unidad: 'mm' });
});

test('formatoLongitud', () => {
  for (const [pt, u, texto] of [
    [595.28, 'mm', '210,0 mm'], [72, 'in', '1,00 in'], [0, 'pt', '0 pt'], [36, 'cm', '1,3 cm'], [841.89, 'pt', '842 pt'],
  ]) assert.equal(P.formatoLongitud(pt, u), texto);
  assert.equal(P.formatoLongitud(72), '25,4 mm');
});

test('aPuntos', () => {
  assert.ok(Math.abs(P.aPuntos(10, 'mm') - 28.3465) < 1e-3);
  assert.equal(P.aPuntos(1, 'in'), 72);
  assert.ok(Math.abs(P.aPuntos(2.54, 'cm') - 72) < 1e-9);
  assert.equal(P.aPuntos(5, 'pt'), 5);
  assert.equal(P.aPuntos(5, 'px'), 5);
});

test('colorRgb', () => {
  assert.deepEqual(P.colorRgb('#1d2a5c'), [29 / 255, 42 / 255, 92 / 255]);
  assert.deepEqual(P.colorRgb('#ffffff'), [1, 1, 1]);
  assert.deepEqual(P.colorRgb('rojo'), [0, 0, 0]);
  assert.deepEqual(P.colorRgb(''), [0, 0, 0]);
});

test('atributo del tema', () => {
  assert.equal(P.atributoTema('sistema'), null);
  assert.equal(P.atributoTema('oscuro'), 'dark');
  assert.equal(P.atributoTema('claro'), 'light');
  assert.equal(P.atributoTema('morado'), 'light');
});

test('resolverAutor: sin nombre ni usuario del sistema da «Usuario» y lo guarda', async () => {
  P.cambiarPreferencias('identidad', { nombre: '  ' });
  assert.equal(await P.resolverAutor({ autorSistema: () => Promise.reject('x') }), 'Usuario');
  assert.equal(P.preferencias().identidad.nombre, 'Usuario');
  P.cambiarPreferencias('identidad', { nombre: '' });
  assert.equal(await P.resolverAutor({ autorSistema: async () => 'ana ' }), 'ana');
});

test('guardar con almacenamiento que falla: responde false, no cambia nada y deja el motivo', () => {
  const antes = JSON.stringify(P.preferencias());
  const guardar = globalThis.localStorage.setItem;
  globalThis.localStorage.setItem = () => { throw new Error('lleno'); };
  try {
    const nuevas = { ...P.preferencias(), general: { ...P.preferencias().general, tema: 'oscuro' } };
    assert.equal(P.guardarPreferencias(nuevas), false);
    assert.equal(JSON.stringify(P.preferencias()), antes);
    assert.match(String(E.ultimoFalloLocal()?.message), /lleno/);
  } finally {
    globalThis.localStorage.setItem = guardar;
  }
  assert.equal(P.cambiarPreferencias('general', { tema: 'oscuro' }), true);
  assert.equal(P.preferencias().general.tema, 'oscuro');
});
