import { test } from 'node:test';
import assert from 'node:assert/strict';
import '../apoyo/almacen-local.mjs';
const B = await import('../src/visor/busqueda.js');

// Dos páginas de texto: «abc\n» y «de».
const textos = {
  0: { chars: ['a', 'b', 'c', '\n'], cajas: [[0, 0, 5, 10], [5, 0, 10, 10], [10, 0, 15, 10], [15, 0, 15, 10]] },
  1: { chars: ['d', 'e'], cajas: [[0, 0, 5, 10], [5, 0, 10, 10]] },
};

test('rango de una selección por página, en los dos sentidos', () => {
  const atras = { pagina: 1, a: 1, b: 1, paginaB: 0 }; // de la página 2 hacia la 1
  assert.deepEqual(B.rangoEnPagina(atras, 0, 4), [1, 3]);
  assert.deepEqual(B.rangoEnPagina(atras, 1, 2), [0, 1]);
  assert.equal(B.rangoEnPagina(atras, 2, 5), null);
  assert.deepEqual(B.rangoEnPagina({ pagina: 0, a: 3, b: 1 }, 0, 4), [1, 3]);
  assert.deepEqual(B.textoDeSeleccion(atras, (p) => textos[p]), 'bc\n\nde');
  assert.equal(B.textoDeSeleccion(atras, (p) => (p === 0 ? textos[0] : null)), null);
  // Las líneas de la página (\r\n, o un \r suelto) se copian con \n.
  const lineas = { chars: [...'uno\r\ndos\rtres'] };
  assert.equal(B.textoDeSeleccion({ pagina: 0, a: 0, b: lineas.chars.length - 1 }, () => lineas), 'uno\ndos\ntres');
});

test('carácter más cercano: puntuación 4·dy + dx, ignora cajas sin anchura', () => {
  const cajas = [[0, 0, 10, 10], [20, 0, 20, 10], [20, 30, 30, 40]];
  assert.equal(B.caracterMasCercano(cajas, 5, 5), 0);
  assert.equal(B.caracterMasCercano(cajas, 20, 5), 0); // la caja 1 no cuenta
  assert.equal(B.caracterMasCercano(cajas, 25, 22), 2); // dy 8·4 = 32 frente a dx 15 + dy 12·4
  assert.equal(B.caracterMasCercano([[1, 1, 1, 2]], 0, 0), -1);
});

test('unirLineas junta cajas de una misma línea y separa las demás', () => {
  const r = B.unirLineas([[0, 0, 5, 10], [5, 1, 10, 11], [30, 0, 35, 10], [0, 20, 5, 30], [9, 9, 9, 9]]);
  assert.deepEqual(r, [[0, 0, 10, 11], [30, 0, 35, 10], [0, 20, 5, 30]]);
});

test('doble clic selecciona la palabra sin comillas latinas; triple clic la línea', () => {
  const chars = [...'dijo «hola» y\nadiós'];
  assert.deepEqual(B.extender(chars, 7, false), [6, 9]);
  assert.deepEqual(B.extender(chars, 2, true), [0, 12]);
  assert.deepEqual(B.extender(chars, 15, true), [14, 18]);
});

test('contador y pasos de la búsqueda', () => {
  const b = { consulta: 'x', buscando: false, resultados: [{}, {}, {}], actual: 1 };
  assert.equal(B.textoContador(b), '2 de 3');
  assert.equal(B.textoContador({ ...b, buscando: true }), '…');
  assert.equal(B.textoContador({ ...b, resultados: [] }), 'Sin resultados');
  assert.equal(B.textoContador({ ...b, consulta: '  ', resultados: null }), '');
  // Con el tope del proceso el total puede ser mayor: se dice.
  const tope = Array.from({ length: B.TOPE_RESULTADOS }, () => ({ pagina: 0 }));
  assert.equal(B.textoContador({ ...b, resultados: tope, actual: 0 }), '1 de 2000+');
  assert.equal(B.textoContador({ ...b, resultados: tope.slice(1), actual: 1998 }), '1999 de 1999');
  assert.equal(B.pasoIndice(0, 3, -1), 2);
  assert.equal(B.pasoIndice(2, 3, 1), 0);
  const hits = [{ pagina: 1 }, { pagina: 4 }, { pagina: 6 }];
  assert.equal(B.primeraDesde(hits, 4), 1);
  assert.equal(B.primeraDesde(hits, 9), 0);
});

test('solo cuenta la última búsqueda; una consulta en blanco no llama a nada', async () => {
  const E = await import('../src/comun/estado.js');
  const S = await import('../src/comun/servicios.js');
  assert.equal(S.servicios.modo, 'sin-motor');
  E.fijarEstado({ docs: [{ info: { id: 1, revision: 1, paginas: [{ ancho: 1, alto: 1 }] }, pagina: 0, paginasSel: [] }], activo: 1 });
  await B.buscarEnDocumento('   ');
  assert.equal(E.leerEstado().busqueda.resultados, null);
  assert.equal(E.leerEstado().busqueda.abierta, true);
  assert.equal(E.leerEstado().avisos.length, 0);
});
