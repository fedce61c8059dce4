import { test } from 'node:test';
import assert from 'node:assert/strict';
import { almacen } from '../apoyo/almacen-local.mjs';
const R = await import('../src/revision/revision-comentarios.js');
const E = await import('../src/comun/estado.js');
const P = await import('../src/comun/prefs.js');

const c = (id, o) => ({ id, pagina: 0, tipo: 'Nota', caja: [0, 0, 20, 20], color: [1, 0.82, 0.35], autor: 'Ana', contenido: '', respuestas: [], ...o });
const lista = [
  c('a', { pagina: 1, caja: [0, 300, 20, 320], autor: 'Zoe', estado: 'None', contenido: 'Revisar cifra' }),
  c('b', { pagina: 1, caja: [0, 100, 20, 120], autor: 'Álvaro', estado: 'Accepted' }),
  c('c', { pagina: 0, caja: [0, 500, 20, 520], autor: 'beatriz', tipo: 'Tachado', intencion: 'Replace',
    respuestas: [{ id: 'r', autor: 'Zoe', contenido: 'De acuerdo con el cambio' }] }),
  c('d', { pagina: 0, caja: [0, 50, 20, 70], autor: 'Ana', tipo: 'Rectangulo', color: [2, -1, 0.5] }),
];
const ids = (xs) => xs.map((a) => a.id);

test('filtrar y ordenar: página y altura, autores en español, estados ausentes y None, búsqueda en respuestas', () => {
  const casos = [
    [{}, '', ['d', 'c', 'b', 'a']],
    [{ orden: 'autor' }, '', ['b', 'd', 'c', 'a']],
    [{ orden: 'tipo' }, '', ['b', 'a', 'd', 'c']],
    [{ estado: 'Ninguno' }, '', ['d', 'c', 'a']],
    [{ estado: 'Accepted' }, '', ['b']],
    [{ tipo: 'Reemplazar texto' }, '', ['c']],
    [{ color: '#ff0080' }, '', ['d']],
    [{ autor: 'Zoe' }, '', ['a']],
    [{}, '  DE ACUERDO ', ['c']],
    [{}, 'cifra', ['a']],
    [{}, 'rectángulo', ['d']],
  ];
  for (const [f, q, esperado] of casos) assert.deepEqual(ids(R.filtrarYOrdenar(lista, f, q)), esperado, JSON.stringify([f, q]));
  assert.equal(R.filtrosPuestos({ ...R.FILTROS_VACIOS, tipo: 'Nota', estado: 'Ninguno' }), 2);
  assert.deepEqual(R.ordenarNombres(['Zoe', 'Álvaro', 'beatriz', 'Zoe', '']), ['Álvaro', 'beatriz', 'Zoe']);
});

test('nombres, colores, iniciales y fechas de las tarjetas', () => {
  assert.equal(R.aHex([2, -1, 0.5]), '#ff0080');
  assert.equal(R.nombreTipo({ tipo: 'Tachado', intencion: 'Replace' }), 'Reemplazar texto');
  assert.equal(R.nombreTipo({ tipo: 'Maquina' }), 'Texto');
  assert.equal(R.nombreTipo({ tipo: 'Raro' }), 'Raro');
  for (const [a, i] of [['ana maría lópez', 'AM'], ['  ', '?'], [null, '?'], ['Óscar', 'Ó']]) assert.equal(R.inicialesAutor(a), i);
  assert.equal(R.fechaCorta("D:20261216131500+01'00'"), '16/12/2026 13:15');
  assert.equal(R.fechaCorta('D:20260301'), '1/3/2026');
  assert.equal(R.fechaCorta(null), '');
  assert.equal(R.nombreXfdf('Informe final.PDF'), 'Informe final.xfdf');
});

test('el aviso de importar comentarios dice cuántos entraron y cuántos se dejaron', () => {
  const casos = [
    [{ nuevos: 3, actualizados: 0, respuestas: 2, omitidos: 0 }, '5 comentarios importados: 3 nuevos y 2 respuestas.'],
    [{ nuevos: 1, actualizados: 1, respuestas: 1, omitidos: 0 }, '3 comentarios importados: 1 nuevo, 1 actualizado y 1 respuesta.'],
    [{ nuevos: 0, actualizados: 1, respuestas: 0, omitidos: 2 },
      '1 comentario importado: 1 actualizado; 2 se dejaron como estaban (bloqueados, ya presentes o sin comentario al que responder).'],
    [{ nuevos: 0, actualizados: 0, respuestas: 0, omitidos: 1 }, 'No se importó ningún comentario: el del archivo ya estaba, está bloqueado o no tiene a qué responder.'],
    [{ nuevos: 0, actualizados: 0, respuestas: 0, omitidos: 0 }, 'El archivo no trae comentarios.'],
  ];
  for (const [r, texto] of casos) assert.equal(R.textoImportados(r), texto);
});

test('propiedades: solo lo cambiado, el relleno y el color de varios', () => {
  const rect = c('r', { tipo: 'Rectangulo', color: [1, 0, 0], opacidad: 1, grosor: 1, estilo: 'Continuo', relleno: null, asunto: null });
  const base = { color: '#ff0000', opacidad: '100', grosor: '1', estilo: 'Continuo', relleno: '#ffffff', sinRelleno: true, autor: 'Ana', asunto: '', bloqueada: false };
  const m = R.camposPropiedades([rect]);
  assert.deepEqual([m.grosor, m.estilo, m.nube, m.relleno, m.lineas, m.tamano], [true, true, true, true, false, false]);
  assert.deepEqual(R.cambiosPropiedades([rect], base, m), {}, 'Sin relleno en uno sin relleno no envía nada');
  assert.deepEqual(R.cambiosPropiedades([rect], { ...base, opacidad: '62,4', grosor: '2,5', sinRelleno: false, relleno: '#00ff00' }, m),
    { opacidad: 0.624, grosor: 2.5, relleno: [0, 1, 0] });
  // La opacidad como se escribió, sin redondear al entero; la del motor (un float) no cuenta
  // como cambio cuando se deja como estaba.
  assert.deepEqual(R.cambiosPropiedades([rect], { ...base, opacidad: '37,5' }, m), { opacidad: 0.375 });
  const op38 = { ...rect, opacidad: 0.3799999952316284 };
  assert.deepEqual(R.cambiosPropiedades([op38], { ...base, opacidad: '38' }, m), {});
  assert.deepEqual(R.cambiosPropiedades([op38], { ...base, opacidad: '120' }, m), { opacidad: 1 });
  const otro = { ...rect, id: 's', color: [0, 0, 1] };
  assert.deepEqual(R.cambiosPropiedades([rect, otro], base, R.camposPropiedades([rect, otro])), { color: [1, 0, 0] });
  const linea = c('l', { tipo: 'Flecha', color: [1, 0, 0], opacidad: 1, grosor: 1, estilo: 'Continuo', extremos: ['Ninguno', 'FlechaAbierta'] });
  const ml = R.camposPropiedades([linea]);
  assert.equal(ml.nube, false);
  assert.deepEqual(R.cambiosPropiedades([linea], { ...base, sinRelleno: true, inicio: 'Circulo', fin: 'FlechaAbierta' }, ml), { extremos: ['Circulo', 'FlechaAbierta'] });
  const dibujo = R.camposPropiedades([c('x', { tipo: 'Dibujo' })]);
  assert.deepEqual([dibujo.grosor, dibujo.estilo, dibujo.relleno], [true, true, false]);
  assert.deepEqual(R.valoresPredeterminados({ ...base, opacidad: '50' }, m),
    { color: [1, 0, 0], opacidad: 0.5, grosor: 1, estilo: 'Continuo', relleno: null });
});

test('«Nombre de autor…» firma los comentarios nuevos: va a la identidad y a brevian.autor', async () => {
  const p = R.nombreAutor();
  assert.equal(E.leerEstado().dialogo.titulo, 'Nombre de autor');
  E.responderDialogo('si', { nombre: '  Marta Ruiz ' });
  await p;
  assert.equal(E.leerEstado().autor, 'Marta Ruiz');
  assert.equal(JSON.parse(almacen.get('brevian.autor')), 'Marta Ruiz');
  assert.equal(P.preferencias().identidad.nombre, 'Marta Ruiz');
  assert.equal(await P.resolverAutor({ autorSistema: async () => 'otro' }), 'Marta Ruiz');
  // En blanco no cambia nada.
  const q = R.nombreAutor();
  E.responderDialogo('si', { nombre: '   ' });
  await q;
  assert.equal(P.preferencias().identidad.nombre, 'Marta Ruiz');
});
