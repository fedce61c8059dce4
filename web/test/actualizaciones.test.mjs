import { test } from 'node:test';
import assert from 'node:assert/strict';
import { versionActual, textoVersion, textoInstalar } from '../src/marco/version.js';

test('textos de la actualización', () => {
  assert.equal(versionActual, '1.26.1128 (build 2339)');
  assert.equal(textoVersion({ version: '1.27.0', build: 2400 }), '1.27.0 (build 2400)');
  assert.equal(textoVersion({ version: '1.27.0', build: null }), '1.27.0');
  const o = { version: '1.27.0', build: null, notas: '', tienda: false };
  assert.equal(textoInstalar(o, 0), 'Hay una versión nueva de Brevian: 1.27.0. Tienes la 1.26.1128 (build 2339).\n\nSe descargará e instalará, y Brevian se volverá a abrir.');
  assert.ok(textoInstalar(o, 2).endsWith(' Antes guarda los 2 documentos con cambios: si no, los cambios se perderán.'));
  assert.ok(textoInstalar({ ...o, notas: 'Arreglos' }, 1).includes('.\n\nArreglos\n\n'));
  assert.ok(textoInstalar(o, 1).includes('Antes guarda el documento con cambios:'));
});
