import { test } from 'node:test';
import assert from 'node:assert/strict';
import { almacen } from '../apoyo/almacen-local.mjs';
almacen.set('brevian.prefs', JSON.stringify({ comentarios: { predeterminados: { Rectangulo: { color: [1, 0, 0], grosor: 3, opacidad: 0.5 } } } }));
const C = await import('../src/revision/comentarios.js');
const E = await import('../src/comun/estado.js');

test('llamada: el cuadro junto al punto soltado, del lado contrario al señalado, con el codo 12 puntos fuera', () => {
  const casos = [
    // P, Q, caja esperada, codo y punto de enganche
    [[100, 100], [200, 150], [200, 150 - 11, 270, 150 + 11], [188, 150], [200, 150]],
    [[300, 100], [200, 150], [130, 150 - 11, 200, 150 + 11], [212, 150], [200, 150]],
  ];
  for (const [P, Q, caja, codo, A] of casos) {
    const g = C.geometriaLlamada(P, Q, 'Hola');
    assert.deepEqual(g.caja, caja);
    assert.deepEqual(g.llamada, [P, codo, A]);
  }
  // Un texto largo con un salto: ancho tope 240 y tantas líneas como da partirlo por palabras.
  const largo = 'palabra '.repeat(20) + '\nfin';
  const g = C.geometriaLlamada([0, 0], [10, 100], largo);
  assert.equal(g.caja[2] - g.caja[0], 240);
  assert.equal(g.caja[3] - g.caja[1], 16 * C.lineasTexto(largo, 11, 234).length + 6);
  assert.ok(C.lineasTexto(largo, 11, 234).length >= 3);
});

test('llamada junto al borde: el cuadro se queda en la página y el texto gana líneas', () => {
  const texto = 'Revisar esta cifra con acentos y eñes';
  const pagina = [612, 792];
  // A la derecha, a 40 puntos del borde: más estrecho, más alto y dentro.
  const g = C.geometriaLlamada([500, 300], [572, 300], texto, pagina);
  assert.ok(g.caja[2] <= 612 && g.caja[0] >= 0, JSON.stringify(g.caja));
  const n = C.lineasTexto(texto, 11, g.caja[2] - g.caja[0] - 6).length;
  assert.ok(n >= 2);
  assert.equal(g.caja[3] - g.caja[1], 16 * n + 6);
  assert.deepEqual(g.llamada[2], [g.caja[0], (g.caja[1] + g.caja[3]) / 2]);
  // Pegado arriba y a la izquierda: ni negativo ni fuera por abajo.
  const h = C.geometriaLlamada([100, 5], [2, 2], texto, pagina);
  assert.ok(h.caja[0] >= 0 && h.caja[1] >= 0, JSON.stringify(h.caja));
  const b = C.geometriaLlamada([100, 780], [300, 790], texto, pagina);
  assert.ok(b.caja[3] <= 792, JSON.stringify(b.caja));
  // Las líneas, como en el motor: una palabra más ancha que la caja va sola.
  assert.deepEqual(C.lineasTexto('uno dos\n\nsupercalifragilístico tres', 10, 30, (t) => t.length * 5), ['uno', 'dos', '', 'supercalifragilístico', 'tres']);
});

test('cuadro de texto: ancho entre 60 y 360 por caracteres, 16 por línea', () => {
  assert.deepEqual(C.cajaCuadro(10, 20, 'ab'), [10, 20, 70, 36]);
  assert.deepEqual(C.cajaCuadro(10, 20, 'x'.repeat(20)), [10, 20, 10 + 132, 36]);
  assert.deepEqual(C.cajaCuadro(0, 0, 'x'.repeat(100) + '\n2\n3'), [0, 0, 360, 48]);
});

test('arrastres: tamaño mínimo y la anotación de cada modo', () => {
  assert.equal(C.demasiadoPequeno([[10, 10], [13, 13]]), true);
  assert.equal(C.demasiadoPequeno([[10, 10], [13, 20]]), false);
  const r = C.nuevaDeArrastre(2, 'rectangulo', [[50, 60], [10, 20]], '');
  assert.deepEqual([r.pagina, r.tipo, r.caja, r.geometria], [2, 'Rectangulo', [10, 20, 50, 60], 'Rectangulo']);
  const f = C.nuevaDeArrastre(0, 'flecha', [[10, 20], [40, 5]], '');
  assert.deepEqual([f.tipo, f.caja, f.geometria], ['Flecha', [4, -1, 46, 26], { Segmento: { inicio: [10, 20], fin: [40, 5] } }]);
  const d = C.nuevaDeArrastre(0, 'dibujo', [[1, 1], [5, 9], [3, 4]], '');
  assert.deepEqual([d.tipo, d.caja, d.geometria], ['Dibujo', [-1, -1, 7, 11], { Trazos: [[[1, 1], [5, 9], [3, 4]]] }]);
  const l = C.nuevaDeArrastre(0, 'llamada', [[300, 100], [200, 150]], 'Hola');
  assert.equal(l.tipo, 'Llamada');
  assert.deepEqual(l.geometria.Texto.llamada[1], [212, 150]);
  const borde = C.nuevaDeArrastre(0, 'llamada', [[300, 100], [590, 150]], 'Hola, una llamada larga', [612, 792]);
  assert.ok(borde.caja[2] <= 612);
  assert.equal(C.nuevaDeArrastre(0, 'goma', [[0, 0], [9, 9]], ''), null);
});

test('gesto de cada modo: texto, clic o arrastre (la línea de Rellenar y firmar es de clic)', () => {
  const casos = [['resaltar', null, 'texto'], ['nota', null, 'clic'], ['sello', null, 'clic'], ['linea', null, 'arrastre'],
    ['linea', 'rellenar', 'clic'], ['goma', null, 'arrastre'], ['censura', null, 'arrastre'], ['nada', null, null]];
  for (const [modo, h, esperado] of casos) assert.equal(C.claseGesto(modo, h), esperado, modo);
});

test('desplazamiento del puntero devuelto a la página sin girar', () => {
  const casos = [[0, [10, 4]], [90, [4, -10]], [180, [-10, -4]], [270, [-4, 10]], [-90, [-4, 10]]];
  for (const [rot, esperado] of casos) assert.deepEqual(C.desplazamientoPagina(20, 8, rot, 2), esperado, String(rot));
});

test('pedirTexto: cancelado, vacío obligatorio y vacío opcional, texto recortado', async () => {
  const casos = [[null, 'algo', true, null], ['si', '   ', true, null], ['si', '  ', false, ''], ['si', '  hola \n', true, 'hola']];
  for (const [boton, texto, requerido, esperado] of casos) {
    const p = C.pedirTexto('T', 'E', requerido);
    const d = E.leerEstado().dialogo;
    assert.deepEqual(d.botones.map((b) => b.etiqueta), ['Cancelar', 'Aceptar']);
    assert.equal(d.campos[0].tipo, 'area');
    E.responderDialogo(boton, { texto });
    assert.equal(await p, esperado);
  }
});

test('lo enviado lleva los predeterminados del tipo bajo lo propio, y el autor', () => {
  const n = C.completarNueva({ tipo: 'Rectangulo', color: null, grosor: 1, caja: [0, 0, 1, 1] }, 'Ana');
  assert.deepEqual([n.color, n.grosor, n.opacidad, n.autor], [[1, 0, 0], 1, 0.5, 'Ana']);
  assert.deepEqual(C.completarNueva({ tipo: 'Rectangulo', color: [0, 0, 1] }, 'Ana').color, [0, 0, 1]);
  assert.equal(C.completarNueva({ tipo: 'Nota', color: null }, 'Ana').color, null);
  assert.deepEqual(C.predeterminados('Rectangulo', true), { grosor: 3, opacidad: 0.5 });
});

test('alternar la selección parte de la activa y deja activa la última', () => {
  E.fijarEstado({ anotacionActiva: 'a', anotacionesSel: null });
  C.alternarSeleccion('b');
  assert.deepEqual([E.leerEstado().anotacionesSel, E.leerEstado().anotacionActiva], [['a', 'b'], 'b']);
  C.alternarSeleccion('b');
  assert.deepEqual([E.leerEstado().anotacionesSel, E.leerEstado().anotacionActiva], [['a'], 'a']);
  C.alternarSeleccion('a');
  assert.deepEqual([E.leerEstado().anotacionesSel, E.leerEstado().anotacionActiva], [[], null]);
});
