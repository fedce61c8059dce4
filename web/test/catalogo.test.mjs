import { test } from 'node:test';
import assert from 'node:assert/strict';
import '../apoyo/almacen-local.mjs';
const C = await import('../src/marco/catalogo.js');
const A = await import('../src/visor/arbol.js');
const D = await import('../src/comun/documentos.js');
const M = await import('../src/marco/menus.js');

test('catálogo: orden, vistas y sección «Agregar contenido»', () => {
  assert.equal(C.HERRAMIENTAS.length, 26);
  assert.equal(C.HERRAMIENTAS[0].id, 'exportar');
  assert.equal(C.HERRAMIENTAS.at(-1).id, 'personalizada');
  const s = C.buscarHerramienta('editar').secciones[1];
  assert.equal(s.titulo, 'Agregar contenido');
  assert.equal(s.visibles, 8);
  assert.equal(s.comandos.length, 14);
  assert.equal(C.buscarHerramienta('ocr').secciones[2].comandos[0].accion.texto, 'OCR: prevista para la V2 de Brevian.');
  assert.equal(C.buscarHerramienta('nada'), null);
});

test('búsqueda de herramientas sin acentos ni mayúsculas', () => {
  assert.deepEqual(C.herramientasQueCoinciden('CONTRASENA').map((h) => h.id), ['proteger']);
  assert.deepEqual(C.herramientasQueCoinciden('vídeo').map((h) => h.id), ['medios']);
  assert.equal(C.herramientasQueCoinciden('a').length, 6);
  assert.deepEqual(C.herramientasQueCoinciden('   '), []);
  assert.equal(C.plural(1, 'página'), '1 página');
  assert.equal(C.plural(3, 'página'), '3 páginas');
});

const doc = { info: { paginas: [{ alto: 800 }, { alto: 800 }, { alto: 800 }, { alto: 800 }] } };
test('marcador actual', () => {
  const arbol = [
    { titulo: 'A', pagina: 1, y: 700, hijos: [] },
    { titulo: 'B', pagina: 1, y: 700, hijos: [{ titulo: 'B1', pagina: 3, y: null, hijos: [] }] },
    { titulo: 'fuera', pagina: 9, y: null, hijos: [] },
  ];
  assert.deepEqual(A.marcadorActual(arbol, 1, 100, doc), [0]); // mismo sitio: gana el primero
  assert.equal(A.marcadorActual(arbol, 1, 50, doc), null);
  assert.equal(A.marcadorActual(arbol, 2, 797, doc)[0], 0);
  assert.deepEqual(A.marcadorActual(arbol, 2, 1000000 - 4, doc), [1, 0]); // página 3 a 4 puntos de su cima
  assert.deepEqual(A.marcadorActual(arbol, 3, 0, doc), [1, 0]);
});

test('editar el árbol de marcadores sin tocar el original', () => {
  const arbol = [{ titulo: 'A', hijos: [{ titulo: 'A1', hijos: [] }] }, { titulo: 'B', hijos: [] }];
  const n = { titulo: 'N', hijos: [] };
  assert.deepEqual(A.insertarMarcador(arbol, [0, 0], n)[0].hijos.map((x) => x.titulo), ['A1', 'N']);
  assert.deepEqual(A.insertarMarcador(arbol, null, n).map((x) => x.titulo), ['A', 'B', 'N']);
  assert.deepEqual(A.quitarMarcador(arbol, [0]).map((x) => x.titulo), ['B']);
  assert.equal(A.cambiarMarcador(arbol, [0, 0], { titulo: 'Z' })[0].hijos[0].titulo, 'Z');
  assert.equal(arbol[0].hijos.length, 1);
  assert.equal(arbol[0].hijos[0].titulo, 'A1');
});

test('tamaño de los adjuntos', () => {
  assert.equal(A.formatoTamano(500), '1 KB');
  assert.equal(A.formatoTamano(1048576), '1024 KB');
  assert.equal(A.formatoTamano(1572864), '1,5 MB');
  assert.equal(A.formatoTamano(0), '1 KB');
});

test('recientes y pestaña nueva', () => {
  const r = [{ ruta: '/a', nombre: 'a', abierto: 1 }, { ruta: '/b', nombre: 'b', abierto: 2 }];
  assert.deepEqual(D.listaRecientes(r, '/b', 'b', 9, 30).map((x) => x.ruta), ['/b', '/a']);
  assert.equal(D.listaRecientes(r, '/c', 'c', 9, 2).length, 2);
  const p = { presentacion: { zoomInicial: '125' } };
  const t = D.pestanaNueva({ id: 1, ruta: '/a', paginas: [] }, p, ['/a']);
  assert.equal(t.zoom, 1.25); assert.equal(t.ajuste, null); assert.equal(t.destacado, true);
  assert.deepEqual(t.paginasSel, [0]);
  const u = D.pestanaNueva({ id: 2, ruta: null, paginas: [] }, { presentacion: { zoomInicial: 'pagina' } }, []);
  assert.equal(u.zoom, 1); assert.equal(u.ajuste, 'pagina'); assert.equal(u.destacado, false);
  assert.ok(D.esPdf('/x/INFORME.PDF'));
  assert.ok(!D.esPdf('/x/carpeta'));
});

test('texto de los atajos en Linux y en macOS', () => {
  // [atajo, fuera de macOS (las teclas con su nombre español), en macOS]
  const casos = [
    ['CmdOrCtrl+O', 'Ctrl+O', '⌘O'],
    ['CmdOrCtrl+Shift+S', 'Ctrl+Mayús+S', '⇧⌘S'],
    ['CmdOrCtrl+Control+H', 'Ctrl+H', '⌃⌘H'], // la misma tecla dos veces fuera de macOS
    ['Control+CmdOrCtrl+H', 'Ctrl+H', '⌃⌘H'],
    ['CmdOrCtrl+=', 'Ctrl+=', '⌘+'],
    ['CmdOrCtrl+Shift+=', 'Ctrl+Mayús+=', '⇧⌘+'],
    ['CmdOrCtrl+Shift+-', 'Ctrl+Mayús+-', '⇧⌘-'],
    ['CmdOrCtrl++', 'Ctrl++', '⌘+'],
    ['CmdOrCtrl+Left', 'Ctrl+←', '⌘←'],
    ['CmdOrCtrl+Right', 'Ctrl+→', '⌘→'],
    ['Home', 'Inicio', 'Home'],
    ['End', 'Fin', 'End'],
    ['', '', ''],
  ];
  for (const [atajo, fuera, mac] of casos) {
    assert.equal(M.textoAtajo(atajo, false), fuera, atajo);
    assert.equal(M.textoAtajo(atajo, true), mac, atajo);
  }
  // Ningún atajo del menú nombra un modificador dos veces.
  for (const o of M.ordenes(M.menuPrincipal())) {
    if (!o.atajo) continue;
    const mods = M.textoAtajo(o.atajo, false).split('+').slice(0, -1);
    assert.equal(new Set(mods).size, mods.length, o.atajo);
  }
});

test('atajos: coincidencia y texto', () => {
  const ev = (key, o = {}) => ({ key, code: o.code ?? '', ctrlKey: !!o.ctrl, metaKey: !!o.meta, shiftKey: !!o.shift });
  assert.ok(M.atajoCoincide('CmdOrCtrl+=', ev('+', { ctrl: true }), false));
  assert.ok(!M.atajoCoincide('CmdOrCtrl+=', ev('+', { ctrl: true, shift: true }), false));
  assert.ok(M.atajoCoincide('CmdOrCtrl+Shift+=', ev('+', { ctrl: true, shift: true }), false));
  assert.ok(M.atajoCoincide('CmdOrCtrl+O', ev('o', { ctrl: true }), false));
  assert.ok(M.atajoCoincide('CmdOrCtrl+1', ev('&', { ctrl: true, code: 'Digit1' }), false)); // teclado con otra letra en el 1
  assert.ok(M.atajoCoincide('CmdOrCtrl+Shift+N', ev('Ñ', { ctrl: true, shift: true, code: 'KeyN' }), false));
  assert.ok(M.atajoCoincide('CmdOrCtrl+Left', ev('ArrowLeft', { ctrl: true }), false));
  assert.ok(M.atajoCoincide('CmdOrCtrl+S', ev('s', { meta: true }), true));
  assert.ok(!M.atajoCoincide('CmdOrCtrl+S', ev('s', { ctrl: true }), true));
  const primero = [...M.ordenes(M.menuPrincipal())].find((o) => o.atajo);
  assert.equal(primero.texto.replace('…', '') + ': ' + M.textoAtajo(primero.atajo, false), 'Abrir: Ctrl+O');
});
