// Una copia construida sin dirección ni clave de actualizaciones: ni comprobación de fondo ni
// búsqueda desde el menú; el menú y las preferencias lo dicen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { prepararDom, empaquetar, hasta, esperar } from '../apoyo/dom.mjs';
import { instalarPuente } from '../apoyo/puente.mjs';

const { w } = prepararDom();
const llamadas = [];
const { evento } = instalarPuente(w, (cmd) => {
  llamadas.push(cmd);
  if (cmd === 'archivos_iniciales') return [];
  if (cmd.startsWith('plugin:')) return null;
  if (cmd === 'actualizacion_buscar') return null;
  throw `Command ${cmd} not found`;
}, { actualizaciones: false });
await empaquetar('src/index.js');

test('sin configurar no se comprueba en segundo plano ni desde el menú, y se dice por qué', async () => {
  await hasta(() => document.querySelector('.inicio'));
  await esperar(4600);
  assert.ok(!llamadas.includes('actualizacion_buscar'), llamadas.join(' '));
  evento('menu-accion', { id: 'actualizaciones' });
  await hasta(() => document.querySelector('.dialogo'));
  assert.equal(document.querySelector('.dialogo h2').textContent, 'Buscar actualizaciones');
  assert.match(document.querySelector('.dialogo p').textContent, /^Las actualizaciones no están configuradas en esta copia de Brevian/);
  assert.ok(!llamadas.includes('actualizacion_buscar'));
  document.querySelector('.dialogo .botones button').click();
  evento('menu-accion', { id: 'preferencias' });
  await hasta(() => document.querySelector('.dialogo-prefs'));
  [...document.querySelectorAll('.dialogo-prefs button')].find((b) => b.textContent.trim() === 'Actualizaciones').click();
  await hasta(() => /no están configuradas/.test(document.querySelector('.dialogo-prefs').textContent));
  assert.match(document.querySelector('.dialogo-prefs').textContent, /Las actualizaciones no están configuradas en esta copia de Brevian/);
  assert.equal(document.querySelector('.dialogo-prefs input[type="checkbox"]'), null);
});
