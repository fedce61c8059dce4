// Edición de texto sobre el visor en un DOM simulado: qué orden sale (y cuál no) al aplicar.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { prepararDom, empaquetar, hasta, esperar } from '../apoyo/dom.mjs';

const { w } = prepararDom();
const info = { id: 1, nombre: 'a.pdf', ruta: '/t/a.pdf', revision: 1, modificado: false, deshacer: null, rehacer: null, paginas: [{ ancho: 600, alto: 800 }] };
const N = { negrita: false, cursiva: false, subrayado: false, color: [0, 0, 0, 255], tam: 10, modelo: 3, familia: null, fuente: 'Helvetica' };
const parrafo = {
  indice: 0, texto: 'uno dos tres', caja: [100, 90, 200, 102], tam: 10, fuente: 'Helvetica', negrita: false, lineas: 1, interlineado: 12,
  marco: { izq: 100, der: 200, base: 700, fondo: 700, alineacion: 'izquierda', sangria: 0, renglones: [['uno dos tres', 60]] },
  afin: [1, 0, 0, -1, 0, 800],
};
const ordenes = [];
let estiloRico = N;
let bloqueado = false;
const respuesta = { documento: { ...info, revision: 2 }, fuente_original: 'Helvetica', fuente_usada: 'Helvetica', sustituida: false, lineas_antes: 1, lineas_despues: 1, avisos: [] };
w.__BREVIAN_INTERNO__ = {
  invoke: (cmd, a) => {
    ordenes.push([cmd, a]);
    if (cmd === 'parrafos') return Promise.resolve([parrafo]);
    if (cmd === 'parrafo_rico') return Promise.resolve([{ texto: 'uno dos tres', estilo: estiloRico }]);
    if (cmd === 'fuentes_edicion') return Promise.resolve({ documento: [{ nombre: 'Helvetica', modelo: 3, negrita: false, cursiva: false }], libres: ['Source Sans 3'] });
    if ((cmd === 'editar_parrafo' || cmd === 'editar_parrafo_rico') && bloqueado) return Promise.reject('PERMISOS');
    if (cmd === 'editar_parrafo' || cmd === 'editar_parrafo_rico') return Promise.resolve(respuesta);
    if (cmd === 'desbloquear_permisos') { bloqueado = false; return Promise.resolve(info); }
    if (cmd === 'texto_anadir') return Promise.resolve({ documento: { ...info, revision: 3 }, fuente: 'Source Sans 3', sustituida: false, lineas: 1 });
    return Promise.reject('Command ' + cmd + ' not found');
  },
};
const M = await empaquetar('apoyo/entrada-edicion.js');
await M.elegirServicios();
M.anadirPestana(info);
M.estado.actualizarDoc(1, { zoom: 1, ajuste: null });
M.estado.fijarEstado({ herramienta: 'editar' });
M.render(M.html`<div><${M.PanelFormato} /><${M.PanelImagen} /><${M.Visor} id=${1} /></div>`, document.getElementById('app'));

const editoras = () => ordenes.filter(([c]) => /^(editar_parrafo|editar_parrafo_rico|texto_anadir)$/.test(c));
const pulsar = (el, tipo = 'mousedown') => el.dispatchEvent(new w.MouseEvent(tipo, { bubbles: true, button: 0, clientX: 10, clientY: 10 }));
async function abrirParrafo() {
  await hasta(() => document.querySelector('.parrafo'));
  pulsar(document.querySelector('.parrafo'));
  await hasta(() => document.querySelector('.editor-parrafo span[data-estilo]'));
  return document.querySelector('.editor-parrafo');
}
function escribir(area, texto) {
  area.textContent = texto;
  area.dispatchEvent(new w.Event('input', { bubbles: true }));
}
const boton = (t) => [...document.querySelectorAll('.barra-editor button')].find((b) => b.textContent === t);

test('aplicar sin cambios, o con solo espacios de más, cierra el editor sin orden', async () => {
  let area = await abrirParrafo();
  assert.ok(!document.querySelector('.parrafo'), 'el recuadro del párrafo editado se oculta');
  boton('Aplicar').click();
  await esperar(20);
  assert.equal(M.estado.leerEstado().editando, null);
  area = await abrirParrafo();
  escribir(area, '  uno   dos tres ');
  boton('Aplicar').click();
  await esperar(20);
  assert.equal(M.estado.leerEstado().editando, null);
  assert.deepEqual(editoras(), []);
});

test('un párrafo vaciado no se envía; un texto cambiado va por editar_parrafo', async () => {
  const area = await abrirParrafo();
  escribir(area, '   ');
  await M.aplicarEdicionParrafo();
  assert.ok(M.estado.leerEstado().editando, 'el editor sigue abierto');
  assert.match(M.estado.leerEstado().avisos.at(-1).texto, /no puede quedar vacío/);
  escribir(area, 'uno cuatro');
  await M.aplicarEdicionParrafo();
  const [cmd, a] = editoras().at(-1);
  assert.equal(cmd, 'editar_parrafo');
  assert.deepEqual([a.texto, a.caja, a.alineacion], ['uno cuatro', null, null]);
  assert.equal(M.estado.leerEstado().editando, null);
  assert.equal(M.estado.docActivo().info.revision, 2);
  assert.equal(M.estado.leerEstado().avisos.at(-1).texto, 'Texto cambiado con la fuente original (1 → 1 líneas).');
});

test('negrita en una palabra envía tres tramos; el tamaño de todo el párrafo, uno con su interlineado', async () => {
  ordenes.length = 0;
  let area = await abrirParrafo();
  const t = area.querySelector('span').firstChild;
  const r = document.createRange();
  r.setStart(t, 4); r.setEnd(t, 7);
  w.getSelection().removeAllRanges(); w.getSelection().addRange(r);
  M.aplicarFormato((e) => ({ ...e, negrita: true }), { negrita: true });
  M.aplicarFormato((e) => ({ ...e, color: [180, 35, 24, 255] }), {});
  await M.aplicarEdicionParrafo();
  let [cmd, a] = editoras().at(-1);
  assert.equal(cmd, 'editar_parrafo_rico');
  assert.deepEqual(a.tramos.map((x) => [x.texto, x.estilo.negrita, x.estilo.color[0]]), [['uno ', false, 0], ['dos', true, 180], [' tres', false, 0]]);
  assert.equal(a.interlineado, null);

  area = await abrirParrafo();
  w.getSelection().removeAllRanges();
  M.estado.fijarEstado({}); // sin selección: todo el párrafo
  M.aplicarFormato((e) => ({ ...e, tam: 12 }), { tam: 12 });
  await M.aplicarEdicionParrafo();
  [cmd, a] = editoras().at(-1);
  assert.equal(a.tramos.length, 1);
  assert.ok(Math.abs(a.interlineado - 14.4) < 1e-6);
});

test('cuadro de texto nuevo: vacío se descarta, con texto va texto_anadir con el formato', async () => {
  ordenes.length = 0;
  M.accionEditar('texto');
  assert.equal(M.edicion.leerEdicion().modo, 'texto');
  const capa = document.querySelector('.capa-edicion');
  pulsar(capa);
  w.dispatchEvent(new w.MouseEvent('mouseup', { clientX: 10, clientY: 10 }));
  await hasta(() => document.querySelector('.marco-editor.nuevo'));
  const n = M.edicion.leerEdicion().nuevo;
  assert.equal(n.ancho, 220);
  await M.guardarTextoNuevo();
  assert.equal(M.edicion.leerEdicion().nuevo, null);
  assert.deepEqual(editoras(), []);

  M.accionEditar('texto');
  pulsar(document.querySelector('.capa-edicion'));
  w.dispatchEvent(new w.MouseEvent('mouseup', { clientX: 10, clientY: 10 }));
  await hasta(() => document.querySelector('.editor-texto'));
  escribir(document.querySelector('.editor-texto'), 'Hola');
  await M.guardarTextoNuevo();
  const [cmd, a] = editoras().at(-1);
  assert.equal(cmd, 'texto_anadir');
  assert.deepEqual([a.texto, a.ancho, a.estilo.familia, a.estilo.tam, a.alineacion], ['Hola', 220, 'Source Sans 3', 12, 'izquierda']);
  assert.ok(Math.abs(a.interlineado - 14.4) < 1e-9);
  assert.equal(M.estado.leerEstado().avisos.at(-1).texto, 'Texto agregado (1 línea, Source Sans 3).');
});

test('los campos X y Ancho mueven y ensanchan la caja por la inversa de afin', async () => {
  ordenes.length = 0;
  await abrirParrafo();
  const campos = () => [...document.querySelectorAll('.num-caja')];
  await hasta(() => campos().length === 3);
  assert.deepEqual(campos().map((c) => c.value), ['100,0', '92,0', '100,0']);
  const fijar = (c, v) => { c.value = v; c.dispatchEvent(new w.Event('blur')); };
  fijar(campos()[0], '120,5');
  await hasta(() => M.estado.leerEstado().editando.caja);
  assert.deepEqual(M.estado.leerEstado().editando.caja, { izq: 120.5, der: 220.5, base: 700 });
  await hasta(() => campos()[2]);
  fijar(campos()[2], '3');
  assert.equal(M.estado.leerEstado().editando.caja.der, 140.5);
  await M.aplicarEdicionParrafo();
  const [cmd, a] = editoras().at(-1);
  assert.equal(cmd, 'editar_parrafo');
  assert.deepEqual(a.caja, [120.5, 140.5, 700]);
});

test('Intro con Ctrl aplica desde cualquier campo numérico y Esc termina sin orden ni fugas al formato', async () => {
  const casos = [
    ['Tamaño', '12,5', (cmd, a) => cmd === 'editar_parrafo_rico' && a.tramos.length === 1 && a.tramos[0].estilo.tam === 12.5],
    ['Interlineado', '1,5', (cmd, a) => cmd === 'editar_parrafo_rico' && Math.abs(a.interlineado - 15) < 1e-9],
    ['X', '110', (cmd, a) => cmd === 'editar_parrafo' && a.caja.join() === '110,210,700'],
  ];
  const campo = (t) => document.querySelector(`.formato-texto input[title="${t}"]`);
  const tecla = (el, key, ctrlKey = false) => el.dispatchEvent(new w.KeyboardEvent('keydown', { key, ctrlKey, bubbles: true, cancelable: true }));
  for (const [titulo, valor, esperado] of casos) {
    ordenes.length = 0;
    await abrirParrafo();
    await hasta(() => campo(titulo) && !campo(titulo).disabled);
    let el = campo(titulo);
    el.focus();
    el.value = valor;
    tecla(el, 'Escape');
    el.dispatchEvent(new w.Event('blur'));
    assert.equal(M.estado.leerEstado().editando, null, titulo + ': Esc termina');
    assert.deepEqual(editoras(), [], titulo);

    await abrirParrafo();
    await hasta(() => campo(titulo) && !campo(titulo).disabled);
    el = campo(titulo);
    el.focus();
    el.value = valor;
    tecla(el, 'Enter', true);
    el.dispatchEvent(new w.Event('blur'));
    await hasta(() => editoras().length);
    const [cmd, a] = editoras().at(-1) ?? [];
    assert.ok(esperado(cmd, a), `${titulo}: ${cmd} ${JSON.stringify(a)}`);
    await hasta(() => !M.estado.leerEstado().editando);
  }
  const f = M.edicion.leerEdicion().formato;
  assert.deepEqual([f.tam, f.interlineado], [12, 1.2], 'el formato del texto nuevo no cambia');
});

test('la fuente del documento que falta en la lista sale como primera entrada', async () => {
  estiloRico = { ...N, modelo: 9, fuente: 'ABCDEF+Calibri' };
  await abrirParrafo();
  const sel = () => document.querySelector('.formato-texto select');
  await hasta(() => !sel().disabled && sel().options.length > 2);
  assert.equal(sel().options[0].textContent, 'ABCDEF+Calibri');
  assert.equal(sel().value, 'm:9');
  assert.deepEqual([...sel().querySelectorAll('optgroup')].map((g) => g.label), ['Fuentes del documento', 'Fuentes incluidas con Brevian']);
  M.estado.fijarEstado({ editando: null });
  // Otro objeto con la misma fuente que la lista: se elige la de la lista, sin entrada de más.
  estiloRico = { ...N, modelo: 5 };
  await abrirParrafo();
  await hasta(() => !sel().disabled && sel().options.length > 1);
  assert.equal(sel().value, 'm:3');
  assert.deepEqual([...sel().options].map((o) => o.textContent), ['Helvetica', 'Source Sans 3']);
  M.estado.fijarEstado({ editando: null });
  estiloRico = N;
  await hasta(() => sel().options.length === 1);
  assert.equal(sel().value, 'l:Source Sans 3', 'sin edición: el formato del texto nuevo, sin entrada de más');
});

test('PERMISOS pide la contraseña y repite la orden; si se cancela, el editor sigue con su texto', async () => {
  ordenes.length = 0;
  bloqueado = true;
  const area = await abrirParrafo();
  escribir(area, 'uno cinco');
  let envio = M.aplicarEdicionParrafo();
  await hasta(() => M.estado.leerEstado().dialogo);
  assert.equal(M.estado.leerEstado().dialogo.titulo, 'Contraseña de permisos');
  M.estado.responderDialogo('no', {});
  await envio;
  const ed = M.estado.leerEstado().editando;
  assert.deepEqual([ed?.texto, ed?.guardando], ['uno cinco', false]);
  assert.ok(!M.estado.leerEstado().avisos.some((a) => a.texto.includes('PERMISOS')));

  envio = M.aplicarEdicionParrafo();
  await hasta(() => M.estado.leerEstado().dialogo);
  M.estado.responderDialogo('si', { c: 'secreta' });
  await envio;
  assert.deepEqual(ordenes.filter(([c]) => c === 'desbloquear_permisos').map(([, a]) => a.contrasena), ['secreta']);
  assert.deepEqual(editoras().map(([c, a]) => [c, a.texto]), [['editar_parrafo', 'uno cinco'], ['editar_parrafo', 'uno cinco'], ['editar_parrafo', 'uno cinco']]);
  assert.equal(M.estado.leerEstado().editando, null);
});

test('con un cuadro nuevo, Ctrl+Intro en el tamaño lo guarda con ese tamaño y Esc lo descarta', async () => {
  ordenes.length = 0;
  const campo = () => document.querySelector('.formato-texto input[title="Tamaño"]');
  const tecla = (el, key, ctrlKey = false) => el.dispatchEvent(new w.KeyboardEvent('keydown', { key, ctrlKey, bubbles: true, cancelable: true }));
  const abrirNuevo = async () => {
    M.accionEditar('texto');
    pulsar(document.querySelector('.capa-edicion'));
    w.dispatchEvent(new w.MouseEvent('mouseup', { clientX: 10, clientY: 10 }));
    await hasta(() => document.querySelector('.editor-texto'));
    escribir(document.querySelector('.editor-texto'), 'Hola');
  };
  await abrirNuevo();
  campo().value = '20';
  tecla(campo(), 'Escape');
  assert.equal(M.edicion.leerEdicion().nuevo, null);
  assert.equal(M.edicion.leerEdicion().formato.tam, 12);

  await abrirNuevo();
  campo().value = '14,5';
  campo().dispatchEvent(new w.Event('input', { bubbles: true }));
  tecla(campo(), 'Enter', true);
  await hasta(() => editoras().length);
  const [cmd, a] = editoras().at(-1);
  assert.deepEqual([cmd, a.estilo.tam], ['texto_anadir', 14.5]);
  M.edicion.fijarEdicion((s) => ({ formato: { ...s.formato, tam: 12 } }));
});

test('tamaño: coma decimal, flechas de medio punto e Intro que confirma sin cerrar', async () => {
  ordenes.length = 0;
  await abrirParrafo();
  const campo = () => document.querySelector('.formato-texto input[title="Tamaño"]');
  await hasta(() => !campo().disabled);
  assert.equal(campo().value, '10');
  const tecla = (key) => campo().dispatchEvent(new w.KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));
  tecla('ArrowUp');
  assert.equal(campo().value, '10,5');
  tecla('Enter');
  await hasta(() => campo().value === '10,5' && M.edicion.leerEdicion().rico?.cambiado);
  assert.deepEqual(M.edicion.leerEdicion().rico.tramos.map((t) => t.estilo.tam), [10.5]);
  assert.ok(M.estado.leerEstado().editando, 'Intro solo confirma el campo');
  campo().value = '500';
  campo().dispatchEvent(new w.Event('input', { bubbles: true }));
  tecla('Enter');
  assert.deepEqual(M.edicion.leerEdicion().rico.tramos.map((t) => t.estilo.tam), [10.5], 'fuera de 1 a 400 no se aplica');
  tecla('Escape');
  assert.equal(M.estado.leerEstado().editando, null);
  assert.deepEqual(editoras(), []);
});

test('colocar texto nuevo: el panel lo dice con su Cancelar, que acaba el modo y quita la pista', async () => {
  const seccion = () => document.querySelector('.panel-objeto');
  const pista = () => M.estado.leerEstado().avisos.some((a) => a.texto.startsWith('Haz clic en la página donde quieres el texto'));
  M.accionEditar('texto');
  assert.ok(pista());
  await hasta(() => seccion());
  assert.equal(seccion()?.querySelector('h4').textContent, 'Agregar texto');
  assert.equal(seccion().querySelector('p').textContent, 'Haz clic en la página donde quieres el texto, o arrastra para fijar el ancho del cuadro.');
  [...seccion().querySelectorAll('a')].find((a) => a.textContent === 'Cancelar').click();
  await hasta(() => !seccion());
  assert.equal(M.edicion.leerEdicion().modo, null);
  assert.equal(seccion(), null);
  assert.ok(!pista());
});
