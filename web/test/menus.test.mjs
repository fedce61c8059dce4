import { test } from 'node:test';
import assert from 'node:assert/strict';
import '../apoyo/almacen-local.mjs';
const E = await import('../src/comun/estado.js');
const M = await import('../src/marco/menus.js');
const N = await import('../src/marco/menu-nativo.js');
const I = await import('../src/marco/formatos.js');

const doc = (id, nombre) => ({ info: { id, nombre, ruta: '/d/' + nombre, paginas: [{}, {}], revision: 1 }, pagina: 0 });
const estado = (cambio) => ({ ...E.leerEstado(), ...cambio });
const sub = (arbol, texto) => arbol.find((x) => x.texto === texto).entradas;
const ids = (entradas) => entradas.filter((x) => x.id).map((x) => x.id);

test('árbol del menú: arriba, recientes y Ventana sin documento, con uno y con varios', () => {
  const vacio = M.menuPrincipal(estado({ docs: [], activo: null, recientes: [] }));
  assert.deepEqual(vacio.map((x) => x.texto), ['Archivo', 'Edición', 'Ver', 'Ventana', 'Ayuda']);
  assert.deepEqual(ids(sub(sub(vacio, 'Archivo'), 'Abrir archivos recientes')), ['sin-recientes']);
  assert.deepEqual(ids(sub(vacio, 'Ventana')), ['nueva-ventana', 'cascada', 'mosaico-h', 'mosaico-v', 'dividir']);
  assert.equal(sub(vacio, 'Archivo').at(-1).id, 'salir');
  assert.equal(sub(vacio, 'Ayuda').at(-1).id, 'acerca');

  const recientes = Array.from({ length: 12 }, (_, i) => ({ ruta: `/r/${i}.pdf`, nombre: `${i}.pdf`, abierto: 0 }));
  const docs = [doc(4, 'uno.pdf'), doc(9, 'dos.pdf')];
  const lleno = M.menuPrincipal(estado({ docs, activo: 9, recientes }));
  const rec = sub(sub(lleno, 'Archivo'), 'Abrir archivos recientes');
  assert.equal(rec.length, 10);
  assert.deepEqual([rec[0].id, rec[0].texto, rec[9].id], ['reciente-0', '0.pdf', 'reciente-9']);
  const ventana = sub(lleno, 'Ventana');
  assert.deepEqual(ventana.slice(-2).map((x) => [x.id, x.texto, x.doc]), [['ventana-doc-4', '1. uno.pdf', false], ['ventana-doc-9', '2. dos.pdf', false]]);
});

test('menú nativo: entradas con documento apagadas sin él, tema marcado y aceleradores de GTK', () => {
  const e = estado({ docs: [], activo: null, recientes: [], tema: 'oscuro' });
  const plano = [];
  const recorrer = (l) => l.forEach((x) => (x.tipo === 'sub' ? recorrer(x.entradas) : plano.push(x)));
  recorrer(N.serializarMenu(M.menuPrincipal(e), e));
  const por = Object.fromEntries(plano.filter((x) => x.id).map((x) => [x.id, x]));
  for (const id of ['guardar', 'buscar', 'rotar-der', 'pag-primera', 'zoom-mas', 'panel-paginas']) assert.equal(por[id].activo, false, id);
  for (const id of ['abrir', 'cerrar', 'deshacer', 'panel-reset', 'preferencias']) assert.equal(por[id].activo, true, id);
  assert.deepEqual(['tema-sistema', 'tema-claro', 'tema-oscuro'].map((t) => por[t].marcado), [false, false, true]);
  assert.deepEqual(plano.filter((x) => x.tipo === 'nativo').map((x) => x.papel), ['cut', 'copy', 'paste', 'minimize', 'maximize']);
  // Ninguna entrada lleva la acción: solo datos que la ventana entiende.
  assert.ok(plano.every((x) => !('accion' in x)));
  const con = estado({ docs: [doc(1, 'a.pdf')], activo: 1 });
  assert.equal(N.serializarMenu([M.menuPrincipal(con)[0]], con)[0].entradas.find((x) => x.id === 'guardar').activo, true);
  for (const [atajo, gtk] of [
    ['CmdOrCtrl+O', '<Control>o'], ['CmdOrCtrl+Shift+S', '<Control><Shift>s'], ['CmdOrCtrl+Shift+=', '<Control><Shift>equal'],
    ['CmdOrCtrl+-', '<Control>minus'], ['CmdOrCtrl++', '<Control>plus'], ['CmdOrCtrl+Control+H', '<Control>h'],
    ['CmdOrCtrl+Left', '<Control>Left'], ['Home', 'Home'], ['CmdOrCtrl+1', '<Control>1'], [null, null],
  ]) assert.equal(N.aceleradorGtk(atajo), gtk, atajo);
});

test('entradas del menú: sin documento no corren las que lo piden; con la capa de ocupado, las que lo tocan', () => {
  const corridas = [];
  const o = (id, doc) => ({ tipo: 'orden', id, doc, accion: () => corridas.push(id) });
  const libre = estado({ docs: [doc(1, 'a.pdf')], activo: 1, ocupado: null });
  const ocupado = { ...libre, ocupado: 'Girando…' };
  const sinDoc = estado({ docs: [], activo: null, ocupado: null });
  for (const [entrada, e, corre] of [
    [o('guardar', true), libre, true], [o('guardar', true), sinDoc, false], [o('guardar', true), ocupado, false],
    [o('deshacer', false), ocupado, false], [o('cerrar', false), ocupado, false], [o('abrir', false), ocupado, true],
    [o('acerca', false), sinDoc, true],
  ]) assert.equal(M.ejecutarEntrada(entrada, e), corre, `${entrada.id} ${e.ocupado ?? ''}`);
  assert.deepEqual(corridas, ['guardar', 'abrir', 'acerca']);
});

test('«Acerca de»: Tesseract solo cuando va con el programa', () => {
  assert.doesNotMatch(I.textoComponentes({}), /Tesseract/);
  assert.match(I.textoComponentes({ tesseract: true }), /Tesseract OCR \(Apache 2\.0\) con Leptonica \(licencia BSD de dos cláusulas\);/);
  assert.match(I.textoComponentes({ tesseract: true, tessdata: true }), /y los modelos de idioma tessdata \(Apache 2\.0\)/);
  assert.match(I.textoComponentes({}), /^Brevian incluye componentes de código abierto: PDFium \(licencia BSD de tres cláusulas\); .*Manrope, Space Grotesk y JetBrains Mono.*\(SIL Open Font License 1\.1\)\.$/);
});

test('el resumen de atajos no lleva nombres de teclas en inglés', () => {
  E.fijarEstado({ dialogo: null });
  M.mostrarAtajos();
  const t = E.leerEstado().dialogo.texto;
  assert.ok(t.startsWith('Abrir: Ctrl+O · '), t);
  assert.doesNotMatch(t, /Shift|Home|End|Left|Right/);
  E.responderDialogo('ok', {});
});
