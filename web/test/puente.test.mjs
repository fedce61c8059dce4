import { test } from 'node:test';
import assert from 'node:assert/strict';
import '../apoyo/almacen-local.mjs';
const { crearPuente, direccionPagina } = await import('../src/comun/puente.js');
const P = await import('../src/comun/prefs.js');
const S = await import('../src/comun/servicios.js');

function conRegistro(respuestas = {}) {
  const hechas = [];
  const llamar = (cmd, args) => { hechas.push([cmd, args]); return Promise.resolve(respuestas[cmd] ?? null); };
  return { hechas, llamar };
}

test('argumentos de las órdenes: opcionales ausentes como null', async () => {
  const { hechas, llamar } = conRegistro();
  const s = crearPuente(llamar, {});
  await s.abrir('/a.pdf');
  await s.guardar(3);
  await s.editarParrafo(1, 2, 3, 'hola');
  await s.editarParrafo(1, 2, 3, 'hola', { caja: { izq: 10, der: 200, base: 700 }, alineacion: 'Centro' });
  await s.insertarDesdeArchivo(1, '/b.pdf', 4);
  await s.archivosIniciales();
  assert.deepEqual(hechas, [
    ['abrir_pdf', { ruta: '/a.pdf', contrasena: null }],
    ['guardar', { id: 3, ruta: null, sobrescribir: false }],
    ['editar_parrafo', { id: 1, pagina: 2, indice: 3, texto: 'hola', caja: null, alineacion: null }],
    ['editar_parrafo', { id: 1, pagina: 2, indice: 3, texto: 'hola', caja: [10, 200, 700], alineacion: 'Centro' }],
    ['insertar_desde_archivo', { id: 1, ruta: '/b.pdf', paginasOrigen: null, posicion: 4 }],
    ['archivos_iniciales', undefined],
  ]);
});

test('dirección de la imagen de página', () => {
  assert.equal(direccionPagina(3, 0, 1.5, 7, true), 'brevian://localhost/pagina?doc=3&p=0&esc=1.500&rev=7');
  assert.equal(direccionPagina(3, 0, 1.5, 7, false), 'brevian://localhost/pagina?doc=3&p=0&esc=1.500&rev=7&suave=0');
  const s = crearPuente(() => null, {});
  assert.ok(!s.urlPagina(1, 2, 1, 1).includes('suave'));
  P.cambiarPreferencias('presentacion', { suavizarTexto: false });
  assert.ok(s.urlPagina(1, 2, 1, 1).endsWith('&suave=0'));
  P.cambiarPreferencias('presentacion', { suavizarTexto: true });
});

test('diálogos: listas aunque se elija una sola ruta, vacío o null al cancelar', async () => {
  const pedidos = [];
  let respuesta = '/x.pdf';
  const dlg = {
    open: async (op) => { pedidos.push(op); return respuesta; },
    save: async () => null,
    confirm: async () => true,
  };
  const s = crearPuente(() => null, dlg);
  assert.deepEqual(await s.elegirPdf(false, 'Abrir'), ['/x.pdf']);
  assert.deepEqual(pedidos[0].filters, [{ name: 'Documentos PDF', extensions: ['pdf'] }]);
  assert.equal(pedidos[0].multiple, false);
  respuesta = null;
  assert.deepEqual(await s.elegirPdf(true, 'Abrir'), []);
  assert.deepEqual(await s.elegirImagenes('t'), []);
  assert.equal(await s.elegirCarpeta('t'), null);
  assert.equal(await s.elegirDestino('a.pdf', 'Guardar como'), null);
  respuesta = ['/c'];
  assert.equal(await s.elegirCarpeta('t', '/docs'), '/c');
  // La carpeta de destino empieza en la del documento.
  assert.equal(pedidos.at(-1).defaultPath, '/docs');
  assert.equal(pedidos.at(-1).directory, true);
});

test('en el navegador: urlPagina vacía y el resto rechaza con el aviso', async () => {
  assert.equal(S.servicios.modo, 'sin-motor');
  assert.equal(S.servicios.urlPagina(1, 0, 1, 1), '');
  await assert.rejects(S.servicios.buscar(1, 'x', false), (e) => e === S.MENSAJE_SIN_MOTOR);
  await assert.rejects(S.servicios.elegirPdf(true), (e) => e === S.MENSAJE_SIN_MOTOR);
});
