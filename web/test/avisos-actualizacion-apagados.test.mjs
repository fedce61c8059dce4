// Con "Comprobar si hay actualizaciones automáticamente" apagada no hay comprobación de fondo.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { prepararDom, empaquetar, hasta, esperar } from '../apoyo/dom.mjs';
import { instalarPuente } from '../apoyo/puente.mjs';

const { w } = prepararDom();
globalThis.localStorage.setItem('brevian.prefs', JSON.stringify({ actualizaciones: { comprobar: false } }));
const llamadas = [];
instalarPuente(w, (cmd) => {
  llamadas.push(cmd);
  if (cmd === 'archivos_iniciales') return [];
  if (cmd === 'plugin:event|listen') return null;
  if (cmd === 'actualizacion_buscar') return null;
  throw `Command ${cmd} not found`;
});
await empaquetar('src/index.js');

test('la preferencia apagada evita la comprobación de fondo', async () => {
  await hasta(() => document.querySelector('.barra-sup') || document.querySelector('.inicio'));
  await esperar(4600);
  assert.ok(!llamadas.includes('actualizacion_buscar'), llamadas.join(' '));
});
