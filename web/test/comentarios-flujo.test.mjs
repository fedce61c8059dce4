// Modos de comentario con un proceso simulado: las pistas que da cada modo y las marcas sobre la
// selección de texto (el color que se pide es el que llega).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { llamadas, simulado } from '../apoyo/puente-simulado.mjs';

// Los eventos de la ventana (la marca directa de la selección va por uno).
const eventos = new EventTarget();
for (const f of ['addEventListener', 'removeEventListener', 'dispatchEvent']) globalThis[f] ??= eventos[f].bind(eventos);

const S = await import('../src/comun/servicios.js');
await S.elegirServicios();
const E = await import('../src/comun/estado.js');
const C = await import('../src/revision/comentarios.js');
const Pr = await import('../src/comun/prefs.js');

const info = { id: 3, nombre: 'c.pdf', ruta: '/t/c.pdf', revision: 1, modificado: false, paginas: [{ ancho: 600, alto: 800 }], deshacer: null, rehacer: null };
const texto = { chars: [...'Hola'], cajas: [[10, 10, 15, 20], [15, 10, 20, 20], [20, 10, 25, 20], [25, 10, 30, 20]] };
simulado.responder = (cmd) => {
  if (cmd === 'texto_pagina') return texto;
  if (cmd === 'agregar_anotacion') return { ...info, revision: info.revision + 1 };
  return null;
};
Pr.cambiarPreferencias('identidad', { nombre: 'Ana' });
Pr.cambiarPreferencias('comentarios', { colorResaltado: '#ff0000' });

const resaltados = () => llamadas.filter(([c]) => c === 'agregar_anotacion').map(([, a]) => a.nueva);
async function conSeleccion(hacer) {
  llamadas.length = 0;
  E.fijarEstado({ anotar: null, docs: [{ info, pagina: 0, zoom: 1, paginasSel: [0], seleccion: { pagina: 0, a: 0, b: 3 } }], activo: 3 });
  hacer();
  for (let i = 0; i < 100 && !resaltados().length; i++) await new Promise((r) => setTimeout(r, 5));
  return resaltados();
}

test('muestra de color con texto seleccionado: el resaltado lleva ese color; sin muestra, el de las preferencias', async () => {
  const azul = C.COLORES_RAPIDOS[2][1];
  const [r] = await conSeleccion(() => C.elegirColorRapido(azul));
  assert.deepEqual([r.tipo, r.color, r.contenido], ['Resaltado', azul, 'Hola']);
  assert.equal(E.leerEstado().anotar, null, 'la marca directa no deja modo');
  const [p] = await conSeleccion(() => C.empezarAnotacion('resaltar'));
  assert.deepEqual(p.color, [1, 0, 0]);
});

test('muestra sin selección: empieza a resaltar con ese color sin mantener la herramienta', () => {
  E.fijarEstado({ anotar: null, docs: [{ info, pagina: 0, zoom: 1, paginasSel: [0], seleccion: null }], activo: 3 });
  const gris = C.COLORES_RAPIDOS[1][1];
  C.elegirColorRapido(gris);
  assert.deepEqual([E.leerEstado().anotar.modo, E.leerEstado().anotar.color, E.leerEstado().anotar.fijo], ['resaltar', gris, false]);
  C.terminarAnotacion();
});

test('pistas: una a la vez; se van al hacerse la acción y al cambiar de herramienta; los demás avisos se quedan', async () => {
  E.fijarEstado({ anotar: null, avisos: [], herramienta: 'comentar', docs: [{ info, pagina: 0, zoom: 1, paginasSel: [0], seleccion: null }], activo: 3 });
  const avisos = () => E.leerEstado().avisos.map((a) => a.texto);
  C.empezarAnotacion('nota');
  C.empezarAnotacion('rectangulo');
  C.empezarAnotacion('elipse');
  assert.deepEqual(avisos(), ['Arrastra para dibujar la elipse.']);
  // Con la herramienta mantenida el modo sigue, pero la pista se va en cuanto hay comentario.
  E.fijarEstado((e) => ({ anotar: { ...e.anotar, fijo: true } }));
  assert.deepEqual(avisos(), ['Arrastra para dibujar la elipse.']);
  await C.agregarComentario({ pagina: 0, tipo: 'Elipse', caja: [10, 10, 50, 40], geometria: 'Rectangulo', color: null, contenido: '' });
  assert.deepEqual([avisos(), E.leerEstado().anotar?.modo], [[], 'elipse']);
  C.empezarAnotacion('nota');
  E.avisar('No se ha podido guardar.', 'error');
  E.fijarEstado({ herramienta: 'editar', anotar: null });
  assert.deepEqual(avisos(), ['No se ha podido guardar.']);
});
