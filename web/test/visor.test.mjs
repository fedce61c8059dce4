// El visor en un DOM simulado: solo pide las páginas de su ventana, sigue la página actual
// y conserva el punto de lectura al cambiar el zoom.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { prepararDom, empaquetar, hasta } from '../apoyo/dom.mjs';

const { w, pedidas } = prepararDom();

const N = 2000;
// Texto de cada página: «uno «dos» tres» en una línea, caracteres de 10 puntos.
function textoFalso(p) {
  const chars = [...`uno «dos» tres${p}\n`];
  return { chars, cajas: chars.map((c, i) => (c === '\n' ? [10 * i, 100, 10 * i, 110] : [10 * i, 100, 10 * i + 8, 110])) };
}
const info = { id: 1, nombre: 'largo.pdf', ruta: '/t/largo.pdf', revision: 5, modificado: false, deshacer: null, rehacer: null,
  paginas: Array.from({ length: N }, () => ({ ancho: 600, alto: 800 })) };
w.__BREVIAN_INTERNO__ = {
  invoke: (cmd, a) => (cmd === 'texto_pagina' ? Promise.resolve(textoFalso(a.pagina)) : cmd === 'buscar'
    ? Promise.resolve([{ pagina: 3, cajas: [[0, 0, 10, 10]] }, { pagina: 1500, cajas: [[0, 400, 10, 410]] }, { pagina: 1800, cajas: [[0, 0, 10, 10]] }])
    : Promise.reject('Command ' + cmd + ' not found')),
};

const M = await empaquetar('apoyo/entrada-visor.js');
await M.elegirServicios();
const esperar = (ms = 80) => new Promise((ok) => setTimeout(ok, ms));
const area = () => document.querySelector('.visor-area');
const paginasPedidas = () => [...new Set(pedidas.map((u) => Number(/[?&]p=(\d+)/.exec(u)[1])))].sort((a, b) => a - b);

M.anadirPestana(info);
M.estado.actualizarDoc(1, { zoom: 1, ajuste: null });
M.render(M.html`<${M.Visor} id=${1} />`, document.getElementById('app'));
await hasta(() => pedidas.length >= 2);
await esperar();

test('al abrir solo se piden las primeras páginas, a escala cuantizada', () => {
  assert.deepEqual(paginasPedidas(), [0, 1]); // ventana: de una altura de vista arriba a dos abajo
  assert.ok(pedidas[0].startsWith('brevian://localhost/pagina?doc=1&p=0&esc=1.414&rev=5'), pedidas[0]);
  assert.ok(document.querySelectorAll('.hoja').length < 20);
});

test('desplazarse a mitad del documento pide solo la ventana y actualiza la página actual', async () => {
  pedidas.length = 0;
  const g = M.vista.geometria(info.paginas, 96 / 72, 0);
  const posiciones = [];
  window.addEventListener('brevian:posicion', (e) => posiciones.push(e.detail));
  area().scrollTop = g.cimas[1000];
  area().dispatchEvent(new window.Event('scroll'));
  await hasta(() => paginasPedidas().length === 3 && document.querySelectorAll('.img-pag').length === 3);
  assert.deepEqual(paginasPedidas(), [999, 1000, 1001]);
  assert.equal(M.estado.docActivo().pagina, 1000);
  assert.deepEqual(posiciones.at(-1), { pagina: 1000, y: 80 * 72 / 96 });
  const hojas = [...document.querySelectorAll('.hoja')].map((h) => Number(h.dataset.pagina));
  assert.ok(hojas.length < 40 && hojas.includes(1001), String(hojas.length));
  assert.equal(document.querySelectorAll('.img-pag').length, 3);
});

test('el zoom conserva el punto de lectura y cambia la escala pedida', async () => {
  pedidas.length = 0;
  await M.vista.fijarZoom(2);
  await hasta(() => pedidas.length > 0);
  assert.equal(M.estado.docActivo().pagina, 1000);
  assert.ok(pedidas.every((u) => u.includes('esc=2.828')), pedidas[0]);
  assert.ok(paginasPedidas().includes(1000));
  M.vista.irAPagina(1999);
  await esperar();
  assert.equal(M.estado.docActivo().pagina, 1999);
  await M.vista.fijarZoom(1);
  await esperar();
});

test('búsqueda: el resultado actual es el primero desde la página actual y el visor lo centra', async () => {
  M.vista.irAPagina(1200);
  await esperar();
  await M.busqueda.buscarEnDocumento('hola');
  await hasta(() => document.querySelector('.marca-busq.actual'));
  const b = M.estado.leerEstado().busqueda;
  assert.equal(b.actual, 1);
  assert.equal(M.estado.docActivo().pagina, 1500);
  assert.equal(document.querySelector('.contador').textContent, '2 de 3');
  assert.ok(document.querySelector('.marca-busq.actual'));
  M.busqueda.pasoBusqueda(1);
  M.busqueda.pasoBusqueda(1);
  await esperar();
  assert.equal(M.estado.leerEstado().busqueda.actual, 0);
  // El centro de la caja queda a un tercio de la vista.
  const g = M.vista.geometria(info.paginas, 96 / 72, 0);
  assert.ok(Math.abs(area().scrollTop - (g.cimas[3] + 5 * 96 / 72 - 800 / 3)) < 1e-6);
});

test('selección con el ratón: palabra, arrastre entre páginas y clic que la quita', async () => {
  const ESC = 96 / 72;
  // jsdom no coloca nada: cada hoja está a la izquierda del todo, a su altura en la columna.
  w.HTMLElement.prototype.getBoundingClientRect = function () {
    if (!this.classList.contains('hoja')) return { left: 0, top: 0, width: 0, height: 0, right: 0, bottom: 0 };
    const top = parseFloat(this.style.top) - area().scrollTop;
    return { left: 0, top, width: parseFloat(this.style.width), height: parseFloat(this.style.height), right: parseFloat(this.style.width), bottom: top + parseFloat(this.style.height) };
  };
  document.elementFromPoint = (x, y) => [...document.querySelectorAll('.hoja')].find((h) => {
    const r = h.getBoundingClientRect();
    return y >= r.top && y < r.bottom;
  }) ?? null;
  M.vista.irAPagina(0);
  await esperar();
  const hoja = (p) => document.querySelector(`.hoja[data-pagina="${p + 1}"]`);
  const punto = (p, x, y) => { const r = hoja(p).getBoundingClientRect(); return { clientX: r.left + x * ESC, clientY: r.top + y * ESC }; };
  const raton = (tipo, destino, p, x, y, detail = 1) => destino.dispatchEvent(new w.MouseEvent(tipo, { bubbles: true, button: 0, detail, ...punto(p, x, y) }));

  raton('mousedown', hoja(0).querySelector('.capa'), 0, 65, 105, 2);
  raton('mouseup', window, 0, 65, 105, 2);
  await hasta(() => M.estado.docActivo().seleccion && hoja(0).querySelector('.marca-sel'));
  assert.deepEqual(M.estado.docActivo().seleccion, { pagina: 0, a: 5, b: 7 }); // «dos» sin las comillas
  assert.equal(M.busqueda.textoSeleccionado(), 'dos');
  assert.ok(hoja(0).querySelector('.marca-sel'));

  raton('mousedown', hoja(1).querySelector('.capa'), 1, 25, 105);
  await hasta(() => M.busqueda.textoResuelto(info, 1));
  await esperar(20);
  raton('mousemove', window, 0, 2, 105);
  raton('mouseup', window, 0, 2, 105);
  await esperar();
  assert.deepEqual(M.estado.docActivo().seleccion, { pagina: 1, a: 2, b: 0, paginaB: 0 });
  assert.equal(M.busqueda.textoSeleccionado(), 'uno «dos» tres0\n\nuno');

  raton('mousedown', hoja(0).querySelector('.capa'), 0, 40, 105);
  await esperar(20);
  raton('mousemove', window, 0, 41, 106); // menos de 3 px
  raton('mouseup', window, 0, 41, 106);
  await esperar();
  assert.equal(M.estado.docActivo().seleccion, null);
});
