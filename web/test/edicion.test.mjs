// Cálculos de la edición de texto: geometría de la caja, tramos con estilo y avisos.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  aPdf, aVista, redimensionarCaja, anchoMinimo, cursorTirador, cuartosVisuales, aplicarEstiloTramos, estiloEn, mismoEstilo,
  tramosAHtml, estilosDistintos, interlineadoRico, avisoEdicion, avisoTextoNuevo, cajaTextoNuevo, familiaCss, familiaCssSimple,
  familiaDeFuente, familiaEditor,
  nombreFuenteVisible, lugarBarra,
  normalizar, cajaCambiada,
} from '../src/edicion/edicion.js';

const cerca = (a, b) => a.forEach((v, i) => assert.ok(Math.abs(v - b[i]) < 1e-9, `${a} ≠ ${b}`));
const N = { negrita: false, cursiva: false, subrayado: false, color: [0, 0, 0, 255], tam: 10, modelo: 1, familia: null, fuente: 'F' };

test('la inversa de afin deshace la ida, también en páginas giradas', () => {
  for (const afin of [[1, 0, 0, -1, 0, 842], [0, 1, 1, 0, 0, 0], [2, 0, 0, -2, 10, 500], [-1, 0, 0, 1, 595, 0]]) {
    const [X, Y] = aVista(afin, 123, 456);
    cerca(aPdf(afin, X, Y), [123, 456]);
    cerca(aPdf(afin, afin[0] * 3 + afin[2] * 4, afin[1] * 3 + afin[3] * 4, true), [3, 4]);
  }
});

test('redimensionar la caja respeta el ancho mínimo y solo las esquinas de arriba mueven la base', () => {
  const c = { izq: 100, der: 200, base: 500 };
  assert.deepEqual(redimensionarCaja(c, 'mover', 5, -3, 10), { izq: 105, der: 205, base: 497 });
  assert.deepEqual(redimensionarCaja(c, 'izq', 500, 7, 10), { izq: 180, der: 200, base: 500 });
  assert.deepEqual(redimensionarCaja(c, 'der', -500, 0, 4), { izq: 100, der: 112, base: 500 });
  assert.deepEqual(redimensionarCaja(c, 'si', 10, 7, 10), { izq: 110, der: 200, base: 507 });
  assert.deepEqual(redimensionarCaja(c, 'id', 10, 7, 10), { izq: 100, der: 210, base: 500 });
  assert.equal(anchoMinimo(200), 400);
});

test('cursores de los tiradores según el giro visual', () => {
  const casos = [['mover', 0, 'move'], ['izq', 0, 'ew-resize'], ['der', 1, 'ns-resize'], ['si', 0, 'nwse-resize'], ['sd', 0, 'nesw-resize'], ['si', 1, 'nesw-resize'], ['id', 3, 'nesw-resize']];
  for (const [t, q, c] of casos) assert.equal(cursorTirador(t, q), c, t + q);
  assert.equal(cuartosVisuales(0, [0, 1, 1, 0, 0, 0]), 1);
  assert.equal(cuartosVisuales(270, [0, 1, 1, 0, 0, 0]), 0);
});

test('dar estilo a una palabra corta el tramo en tres; sin selección, uno', () => {
  const tramos = [{ texto: 'uno dos tres', estilo: N }];
  const neg = (e) => ({ ...e, negrita: true });
  const r = aplicarEstiloTramos(tramos, 4, 7, neg);
  assert.deepEqual(r.map((t) => [t.texto, t.estilo.negrita]), [['uno ', false], ['dos', true], [' tres', false]]);
  const todo = aplicarEstiloTramos(tramos, 5, 5, neg);
  assert.equal(todo.length, 1);
  assert.equal(todo[0].estilo.negrita, true);
  // Quitar el estilo vuelve a unir los vecinos iguales.
  assert.equal(aplicarEstiloTramos(r, 0, 12, (e) => ({ ...e, negrita: false })).length, 1);
  // Un corte que cruza dos tramos.
  const rojo = aplicarEstiloTramos(r, 2, 5, (e) => ({ ...e, color: [180, 35, 24, 255] }));
  assert.deepEqual(rojo.map((t) => t.texto), ['un', 'o ', 'd', 'os', ' tres']);
  assert.equal(estiloEn(r, 5).negrita, true);
  assert.equal(estiloEn(r, 99).negrita, false);
});

test('mismoEstilo tolera diferencias de tamaño pequeñas y trata ausente como nulo', () => {
  assert.ok(mismoEstilo(N, { ...N, tam: 10.04, familia: undefined }));
  assert.ok(!mismoEstilo(N, { ...N, tam: 10.06 }));
  assert.ok(!mismoEstilo(N, { ...N, modelo: null, familia: 'Source Sans 3' }));
});

test('el marcado de los tramos escapa el texto y enlaza cada tramo con su estilo', () => {
  const tramos = [{ texto: 'a<b>&', estilo: N }, { texto: 'c', estilo: { ...N, cursiva: true, color: [1, 2, 3, 255], familia: 'Georgia' } }];
  const h = tramosAHtml(tramos, estilosDistintos(tramos), 1.5);
  assert.match(h, /^<span data-estilo="0"[^>]*>a&lt;b&gt;&amp;<\/span><span data-estilo="1"/);
  assert.match(h, /font-style:italic;.*color:rgb\(1,2,3\);font-size:15\.00px;font-family:Georgia, serif/);
});

test('interlineado enviado con los tramos', () => {
  const p = { tam: 10, lineas: 1, interlineado: 0 };
  const a12 = [{ texto: 'x', estilo: { ...N, tam: 12 } }];
  assert.ok(Math.abs(interlineadoRico(p, a12, null) - 14.4) < 1e-9);
  assert.equal(interlineadoRico(p, [{ texto: 'x', estilo: N }], null), null);
  assert.ok(Math.abs(interlineadoRico({ tam: 10, lineas: 3, interlineado: 13 }, a12, null) - 15.6) < 1e-9);
  assert.equal(interlineadoRico(p, [{ texto: 'x', estilo: N }], 1.5), 15);
});

test('avisos del resultado de la edición', () => {
  const base = { fuente_original: 'Arial', fuente_usada: 'Liberation Sans', lineas_antes: 2, lineas_despues: 3, avisos: [] };
  assert.deepEqual(avisoEdicion({ ...base, sustituida: true, motivo: 'sin glifos', avisos: ['a', 'b'] }),
    { texto: 'Texto cambiado. La fuente «Arial» no servía (sin glifos); se ha usado Liberation Sans. Aviso: a; b.', tipo: 'info', ms: 9000 });
  assert.deepEqual(avisoEdicion({ ...base, avisos: ['x'] }), { texto: 'Texto cambiado (2 → 3 líneas). Aviso: x.', tipo: 'info', ms: 7000 });
  assert.deepEqual(avisoEdicion(base), { texto: 'Texto cambiado con la fuente original (2 → 3 líneas).', tipo: 'ok', ms: 3500 });
  assert.equal(avisoTextoNuevo({ fuente: 'F', lineas: 1 }, 'G').texto, 'Texto agregado (1 línea, F).');
  assert.equal(avisoTextoNuevo({ fuente: 'F', lineas: 2 }, 'G').texto, 'Texto agregado (2 líneas, F).');
  assert.equal(avisoTextoNuevo({ fuente: 'F', sustituida: true }, 'G').texto, 'Texto agregado con F (no se encontró «G»).');
});

test('nombres de fuente en los avisos: sin subconjunto ni archivo', () => {
  const casos = [
    ['CAAAAA+DejaVuSerif', 'DejaVuSerif'],
    ['DejaVu Serif Book [DejaVuSerif.ttf]', 'DejaVu Serif'],
    ['Liberation Sans Bold [LiberationSans-Bold.ttf]', 'Liberation Sans Bold'],
    [' [DejaVuSerif-Bold.ttf]', 'DejaVuSerif Bold'], // sustituta sin familia: la del archivo
    ['ABCDEF+Arial,Bold', 'Arial Bold'],
    ['Helvetica + Liberation Sans Regular [LiberationSans-Regular.ttf] + Helvetica', 'Helvetica + Liberation Sans'],
    ['Times-Roman', 'Times Roman'],
    ['Abcdef+Fuente', 'Abcdef+Fuente'], // no es una etiqueta de subconjunto
  ];
  for (const [dado, visto] of casos) assert.equal(nombreFuenteVisible(dado), visto, dado);
  const r = avisoEdicion({ fuente_original: 'CAAAAA+DejaVuSerif', fuente_usada: 'DejaVu Serif Book [DejaVuSerif.ttf]', sustituida: true,
    motivo: 'la fuente incrustada (subconjunto) no contiene: ñ', lineas_antes: 1, lineas_despues: 1, avisos: [] });
  assert.equal(r.texto, 'Texto cambiado. La fuente «DejaVuSerif» no servía (la fuente incrustada (subconjunto) no contiene: ñ); se ha usado DejaVu Serif.');
  assert.equal(avisoTextoNuevo({ fuente: 'Noto Sans Regular [NotoSans-Regular.ttf]', sustituida: true }, 'Source Sans 3').texto,
    'Texto agregado con Noto Sans (no se encontró «Source Sans 3»).');
});

test('barra del editor: debajo si cabe; si no, donde no tape texto ni salga de la página', () => {
  const pagina = [0, 0, 1000, 1000];
  const id = [1, 0, 0, 1, 0, 0];
  const caja = [300, 300, 600, 340]; // editor de 300 × 40 px en (300, 300)
  const barra = [200, 36];
  const casos = [
    ['hueco libre debajo', [], [400, 354]],
    ['párrafo justo debajo: encima', [[300, 350, 600, 400]], [400, 250]],
    ['debajo y encima ocupados: a la derecha', [[300, 350, 600, 400], [300, 240, 600, 295]], [616, 300]],
    ['tampoco a la derecha: a la izquierda', [[300, 350, 600, 400], [300, 240, 600, 295], [610, 290, 1000, 400]], [84, 300]],
  ];
  for (const [que, ocupadas, lugar] of casos) assert.deepEqual(lugarBarra(caja, barra, id, pagina, ocupadas, 14, 16), lugar, que);
  // Párrafos anchos y juntos (ni encima, ni debajo, ni a los lados): el hueco libre más
  // cercano, entre párrafos o en el margen.
  const ancho = [[50, 0, 950, 290], [50, 350, 950, 390], [50, 400, 950, 460], [50, 520, 950, 1000]];
  assert.deepEqual(lugarBarra([50, 300, 950, 340], barra, id, pagina, ancho, 14, 16), [750, 462]);
  // El hueco más cercano queda lejos (600 px): no se va hasta él; junto al editor, la que
  // menos tapa (debajo, a igualdad).
  const hastaAbajo = [[50, 0, 950, 290], [50, 350, 950, 960]];
  assert.deepEqual(lugarBarra([50, 300, 950, 340], barra, id, pagina, hastaAbajo, 14, 16), [750, 354]);
  const pocoArriba = [[50, 0, 950, 280], [50, 350, 950, 960]];
  assert.deepEqual(lugarBarra([50, 300, 950, 340], barra, id, pagina, pocoArriba, 14, 16), [750, 250], 'encima tapa menos');
  // Lo que se ve de la página manda: con el borde de la vista justo debajo del editor, encima;
  // con el editor fuera de la vista por arriba, la barra baja hasta verse.
  assert.deepEqual(lugarBarra(caja, barra, id, pagina, [], 14, 16, false, [0, 0, 1000, 380]), [400, 250]);
  assert.deepEqual(lugarBarra(caja, barra, id, pagina, [], 14, 16, false, [0, 600, 1000, 1000]), [400, 600]);
  // Barra de una imagen o un enlace (encima primero): encima si no tapa texto; con texto
  // encima, debajo; con texto encima y debajo, a un lado o donde haya sitio.
  const im = [300, 300, 500, 400];
  assert.deepEqual(lugarBarra(im, barra, id, pagina, [], 6, 8, true), [300, 258]);
  assert.deepEqual(lugarBarra(im, barra, id, pagina, [[0, 250, 1000, 290]], 6, 8, true), [300, 406]);
  assert.deepEqual(lugarBarra(im, barra, id, pagina, [[0, 250, 1000, 290], [0, 410, 1000, 460]], 6, 8, true), [508, 300]);
  // Todo ocupado o fuera de la página: debajo, como siempre.
  assert.deepEqual(lugarBarra([0, 300, 1000, 340], barra, id, pagina, [[0, 0, 1000, 295], [0, 345, 1000, 1000]], 14, 16), [800, 354]);
  // El marco del editor puede estar desplazado o girado: se mira en la página.
  assert.deepEqual(lugarBarra([0, 0, 400, 40], barra, [1, 0, 0, 1, 100, 300], pagina, [[100, 350, 500, 400]], 14, 16), [200, -50]);
  const girado = [0, 1, -1, 0, 600, 100]; // un cuarto de vuelta: lo que es «debajo» en el marco va a la izquierda
  assert.deepEqual(lugarBarra([0, 0, 400, 40], barra, girado, pagina, [], 14, 16), [200, 54]);
  assert.deepEqual(lugarBarra([0, 0, 400, 40], barra, girado, pagina, [[500, 100, 550, 600]], 14, 16), [200, -50]);
});

test('caja de un texto nuevo: clic de 220 puntos, arrastre con su ancho, nunca menos del mínimo', () => {
  const afin = [1, 0, 0, -1, 0, 800];
  assert.deepEqual(cajaTextoNuevo(afin, [100, 200], 0, 12), { x: 100, base: 600 - 9.6, ancho: 220 });
  assert.equal(cajaTextoNuevo(afin, [100, 200], 0, 200).ancho, 400);
  assert.equal(cajaTextoNuevo(afin, [100, 200], 90, 12).ancho, 90);
  assert.equal(cajaTextoNuevo([2, 0, 0, -2, 0, 800], [100, 200], 90, 12).ancho, 45);
});

test('familias CSS y normalización', () => {
  const casos = [['Georgia-Bold', 'Georgia, serif', 'Georgia, serif'], ['CourierNew', '"Courier New", Courier, monospace', 'Courier, monospace'],
    ['TimesNewRoman', '"Times New Roman", Times, serif', '"Times New Roman", Times, serif'],
    ['PT Sans Serif', 'Arial, Helvetica, sans-serif', '"Times New Roman", Times, serif'], ['Helvetica', 'Arial, Helvetica, sans-serif', 'Arial, Helvetica, sans-serif']];
  for (const [n, a, b] of casos) { assert.equal(familiaCss(n), a, n); assert.equal(familiaCssSimple(n), b, n); }
  // La cara misma de la fuente del párrafo, delante de la genérica.
  const familias = [['BAAAAA+LiberationSerif-Bold', 'Liberation Serif'], ['TimesNewRomanPSMT', 'Times New Roman'], ['ArialMT', 'Arial'],
    ['CAAAAA+DejaVuSans-Oblique', 'DejaVu Sans'], ['SourceSans3 Bold', 'Source Sans 3'], ['NimbusRoman-Regular', 'Nimbus Roman'],
    ['Helvetica,Bold', 'Helvetica'], ['', null]];
  for (const [n, f] of familias) assert.equal(familiaDeFuente(n), f, n);
  assert.equal(familiaEditor('BAAAAA+LiberationSerif'), '"Liberation Serif", "Times New Roman", Times, serif');
  assert.equal(normalizar('  uno \n  dos\t'), 'uno dos');
  assert.ok(!cajaCambiada({ izq: 1.04, der: 2, base: 3 }, { izq: 1, der: 2, base: 3 }));
  assert.ok(cajaCambiada({ izq: 1.06, der: 2, base: 3 }, { izq: 1, der: 2, base: 3 }));
});

test('accionEditar: sin documento avisa; «texto» alterna el modo de colocar; palabras desconocidas son error', async () => {
  const { accionEditar, leerEdicion } = await import('../src/edicion/edicion.js');
  const estado = await import('../src/comun/estado.js');
  accionEditar('texto');
  assert.equal(estado.leerEstado().avisos.at(-1).texto, 'Abre un documento primero.');
  estado.fijarEstado({ docs: [{ info: { id: 1, paginas: [] } }], activo: 1, editando: { pagina: 0 } });
  accionEditar('texto');
  assert.equal(leerEdicion().modo, 'texto');
  assert.equal(estado.leerEstado().herramienta, 'editar');
  assert.equal(estado.leerEstado().editando, null);
  accionEditar('texto');
  assert.equal(leerEdicion().modo, null);
  accionEditar('otra');
  assert.deepEqual(estado.leerEstado().avisos.at(-1), { ...estado.leerEstado().avisos.at(-1), texto: 'Acción desconocida: editar.otra', tipo: 'error' });
});

test('espaciado entre letras: solo líneas que cuentan, con tope', async () => {
  const { espaciadoLetras } = await import('../src/edicion/edicion.js');
  const medir = (t) => t.length * 5; // 5 px por carácter
  // 10 caracteres, PDF 60 pt a escala 1: (60 − 50) / 10 = 1.
  assert.equal(espaciadoLetras([['abcdefghij', 60], ['ab', 100]], 'izquierda', 1, 12, medir), 1);
  // Justificado: solo cuenta la última línea.
  assert.equal(espaciadoLetras([['abcdefghij', 999], ['abcdefghij', 40]], 'justificada', 1, 12, medir), -1);
  assert.equal(espaciadoLetras([{ texto: 'abcdefghij', ancho: 500 }], 'izquierda', 1, 10, medir), 1.2);
  assert.equal(espaciadoLetras([['ab', 10]], 'izquierda', 1, 10, medir), 0);
  assert.equal(espaciadoLetras([['abcdefghij', 60]], 'izquierda', 1, 10, () => Number.NaN), 0);
});

test('al cambiar de pestaña no queda nada elegido en la otra: enlace, párrafo, comentarios, modo de colocar', async () => {
  const { fijarEdicion, leerEdicion } = await import('../src/edicion/edicion.js');
  const estado = await import('../src/comun/estado.js');
  const doc = (id) => ({ info: { id, paginas: [{ ancho: 100, alto: 100 }] }, pagina: 0, paginasSel: [0], seleccion: null });
  estado.fijarEstado({ docs: [doc(1), doc(2)], activo: 1 });
  fijarEdicion({ sel: { tipo: 'enlace', pagina: 0, indice: 0 }, modo: 'enlace' });
  estado.fijarEstado({ editando: { pagina: 0, indice: 3, texto: 'x' }, anotacionActiva: 'a7', anotacionesSel: ['a7'] });
  estado.fijarEstado({ herramienta: 'editar' });
  assert.ok(leerEdicion().sel && estado.leerEstado().editando, 'sin cambiar de pestaña se conserva');
  estado.fijarEstado({ activo: 2 });
  assert.deepEqual([leerEdicion().sel, leerEdicion().modo], [null, null]);
  const e = estado.leerEstado();
  assert.deepEqual([e.editando, e.anotacionActiva, e.anotacionesSel], [null, null, null]);
});
