// Avisos de actualización en la aplicación entera: aviso, diálogo con documentos sin guardar,
// barra de progreso e instalación que espera al reinicio.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { prepararDom, empaquetar, hasta } from '../apoyo/dom.mjs';
import { instalarPuente } from '../apoyo/puente.mjs';

const { w } = prepararDom();
const llamadas = [];
let terminarInstalacion = null;
const paginas = [{ ancho: 600, alto: 800 }];
const doc = (id, ruta) => ({ id, nombre: ruta.split('/').pop(), ruta, paginas, revision: 1, modificado: true, deshacer: 'Girar páginas', rehacer: null });
let siguiente = 1;
const ordenes = {
  archivos_iniciales: () => ['/t/a.pdf', '/t/b.pdf'],
  abrir_pdf: (a) => doc(siguiente++, a.ruta),
  marcadores_documento: () => [[], false],
  actualizacion_buscar: () => ({ tienda: false, version: '1.27.0', build: '2400', notas: '<img src=x onerror=alert(1)>', actual: '1.26.1128', build_actual: '2339' }),
  actualizacion_instalar: (a) => (a.reiniciar ? null : new Promise((ok) => { terminarInstalacion = ok; })),
  'plugin:event|listen': () => null,
  'plugin:event|unlisten': () => null,
};
const { evento } = instalarPuente(w, (cmd, args) => {
  llamadas.push([cmd, args]);
  const f = ordenes[cmd];
  if (!f) throw `Command ${cmd} not found`;
  return f(args);
});
await empaquetar('src/index.js');

const $ = (s) => document.querySelector(s);
const boton = (texto, raiz = document) => [...raiz.querySelectorAll('button')].find((b) => b.textContent.trim() === texto || b.title === texto);
const aviso = () => $('.aviso-actualizacion')?.textContent.replace(/\s+/g, ' ').trim() ?? '';

test('la comprobación de fondo muestra el aviso y la instalación avisa de los documentos sin guardar', async () => {
  await hasta(() => $('.aviso-actualizacion'), 6000);
  assert.match(aviso(), /Hay una versión nueva de Brevian: 1\.27\.0 \(build 2400\)/);
  boton('Actualizar', $('.aviso-actualizacion')).click();
  await hasta(() => $('.dialogo'));
  const dialogo = $('.dialogo');
  assert.match(dialogo.textContent, /Antes guarda los 2 documentos con cambios: si no, los cambios se perderán\./);
  // Las notas llegan de la red: se ven como texto.
  assert.match(dialogo.textContent, /<img src=x onerror=alert\(1\)>/);
  assert.equal(dialogo.querySelector('img[src="x"]'), null);
  const si = boton('Actualizar sin guardar', dialogo);
  assert.ok(si && !si.classList.contains('pri'));
  si.click();
  await hasta(() => terminarInstalacion);
  evento('actualizacion-progreso', { descargado: 500, total: 1000 });
  await hasta(() => /50 %/.test(aviso()));
  assert.equal($('.aviso-actualizacion .progreso div').style.width, '50%');
  evento('actualizacion-progreso', { descargado: 700, total: 0 });
  await hasta(() => !/%/.test(aviso()));
  assert.match(aviso(), /Descargando Brevian 1\.27\.0 \(build 2400\)…/);
  // Con documentos con cambios el proceso instala y no reinicia.
  terminarInstalacion('Actualización instalada: guarda tus documentos y reinicia Brevian');
  await hasta(() => boton('Reiniciar ahora'));
  assert.match(aviso(), /Actualización instalada: guarda tus documentos y reinicia Brevian/);
  boton('Reiniciar ahora').click();
  await hasta(() => $('.dialogo'));
  assert.match($('.dialogo').textContent, /Hay 2 documentos con cambios sin guardar/);
  boton('Reiniciar sin guardar', $('.dialogo')).click();
  await hasta(() => llamadas.some(([c, a]) => c === 'actualizacion_instalar' && a.reiniciar === true));
  assert.equal(llamadas.filter(([c]) => c === 'actualizacion_instalar').length, 2);
});
