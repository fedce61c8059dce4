// Abrir la ventana de ayuda con un proceso simulado: reutilizar, sustituir y el aviso de fallo.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { llamadas, simulado } from '../apoyo/puente-simulado.mjs';

const E = await import('../src/comun/estado.js');
const { abrirAyuda } = await import('../src/marco/abrir-ayuda.js');
const sinEspera = { espera: async () => {} };

// Ventanas abiertas simuladas; close quita la de la etiqueta al cabo de dos consultas.
function marco(abiertas, { minimizada = false, fallo = null } = {}) {
  let pendiente = null;
  simulado.responder = (cmd, args) => {
    if (cmd === 'plugin:window|get_all_windows') {
      if (pendiente && --pendiente.n === 0) abiertas.splice(abiertas.indexOf(pendiente.e), 1);
      return [...abiertas];
    }
    if (cmd === 'plugin:window|is_minimized') return minimizada;
    if (cmd === 'plugin:window|close') { pendiente = { e: args.label, n: 2 }; return null; }
    if (cmd === 'plugin:webview|create_webview_window') {
      if (fallo) throw fallo;
      abiertas.push(args.options.label);
    }
    return null;
  };
  llamadas.length = 0;
}
const ordenes = () => llamadas.map(([c, a]) => c.replace('plugin:', '') + (a?.label ? '@' + a.label : ''));

test('sin ventana de ayuda se crea con su tamaño, su mínimo y centrada', async () => {
  marco(['main']);
  await abrirAyuda(undefined, sinEspera);
  const [, opciones] = llamadas.find(([c]) => c === 'plugin:webview|create_webview_window');
  assert.deepEqual(opciones.options, { label: 'ayuda', url: '/web/ayuda/index.html', title: 'Ayuda de Brevian',
    width: 1180, height: 820, minWidth: 720, minHeight: 520, center: true });
});

test('abierta: sin artículo se restaura y se enfoca; con artículo se cierra y se abre otra', async () => {
  marco(['main', 'ayuda'], { minimizada: true });
  await abrirAyuda(undefined, sinEspera);
  assert.deepEqual(ordenes(), ['window|get_all_windows', 'window|is_minimized@ayuda', 'window|unminimize@ayuda', 'window|set_focus@ayuda']);

  marco(['main', 'ayuda']);
  await abrirAyuda('tutoriales', sinEspera);
  const o = ordenes();
  assert.equal(o[1], 'window|close@ayuda');
  // No se crea la nueva hasta que la anterior ya no está.
  const crear = o.indexOf('webview|create_webview_window');
  assert.ok(crear > o.lastIndexOf('window|get_all_windows'), o.join(' '));
  assert.equal(llamadas[crear][1].options.url, '/web/ayuda/tutoriales/index.html');
});

test('si no se puede crear la ventana, aviso de error', async () => {
  marco(['main'], { fallo: 'sin pantalla' });
  await abrirAyuda(undefined, sinEspera);
  const aviso = E.leerEstado().avisos.at(-1);
  assert.deepEqual([aviso.texto, aviso.tipo], ['No se ha podido abrir la ayuda: sin pantalla', 'error']);
});
