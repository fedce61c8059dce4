// La clase del error de una orden viaja por el puente de verdad junto al texto, y quien llama
// decide por ella: el texto, aunque no sea el marcador solo, no cuenta.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import '../apoyo/almacen-local.mjs';
import { instalarPuente } from '../apoyo/puente.mjs';
import { contestar } from '../apoyo/dialogos.mjs';

globalThis.window = globalThis;
globalThis.CustomEvent ??= class extends Event { constructor(t, o) { super(t); this.detail = o?.detail; } };
const llamadas = [];
let responder = () => null;
instalarPuente(globalThis, (cmd, args) => { llamadas.push([cmd, args]); return responder(cmd, args); });

const S = await import('../src/comun/servicios.js');
await S.elegirServicios();
const E = await import('../src/comun/estado.js');
const D = await import('../src/comun/documentos.js');
const Er = await import('../src/comun/errores.js');

const info = (id, extra = {}) => ({ id, nombre: `d${id}.pdf`, ruta: `/t/d${id}.pdf`, revision: 1, modificado: false,
  paginas: [{ ancho: 600, alto: 800 }], deshacer: null, rehacer: null, ...extra });

test('el rechazo trae texto y clase; uno de clase general es el texto solo', async () => {
  responder = (cmd) => {
    if (cmd === 'a') throw { message: 'PERMISOS', clase: 'permisos' };
    throw 'documento cerrado';
  };
  const con = await S.servicios.llamar('a', {}).catch((e) => e);
  assert.equal(Er.textoError(con), 'PERMISOS');
  assert.equal(Er.claseError(con), 'permisos');
  const sin = await S.servicios.llamar('b', {}).catch((e) => e);
  assert.equal(sin, 'documento cerrado');
  assert.equal(Er.claseError(sin), 'general');
  // Un texto solo se clasifica por su marcador, y si no es uno, es general.
  assert.deepEqual(['CONTRASENA', 'SIN_RUTA', 'CANCELADO', 'otro: PERMISOS', null].map(Er.claseError),
    ['contrasena', 'sin_ruta', 'cancelado', 'general', 'general']);
});

test('conPermisos y abrirRuta deciden por la clase, no por el texto', async () => {
  // Un fallo de permisos con contexto delante: pide la contraseña y repite.
  E.fijarEstado({ docs: [{ info: info(5) }], activo: 5 });
  let bloqueado = true;
  responder = (cmd) => {
    if (cmd === 'desbloquear_permisos') { bloqueado = false; return info(5, { revision: 2 }); }
    return null;
  };
  const d = contestar(E, [{ boton: 'si', valores: { c: 'bien' } }]);
  const r = await D.conPermisos(E.leerEstado().docs[0], async () => {
    if (bloqueado) throw { message: 'girar: PERMISOS', clase: 'permisos' };
    return 'hecho';
  });
  d.quitar();
  assert.equal(r, 'hecho');
  assert.equal(d.vistos.length, 1);
  assert.equal(d.vistos[0].titulo, 'Contraseña de permisos');
  // El texto del marcador con otra clase no pide nada: se lanza tal cual.
  const otro = { message: 'PERMISOS', clase: 'cancelado' };
  await assert.rejects(D.conPermisos(E.leerEstado().docs[0], async () => { throw otro; }), (e) => e === otro);

  // Abrir: la clase de la contraseña pregunta por ella aunque el texto lleve contexto.
  responder = (cmd) => { if (cmd === 'abrir_pdf') throw { message: 'secreto.pdf: CONTRASENA', clase: 'contrasena' }; return null; };
  const p = contestar(E, [{ boton: 'no' }]);
  await D.abrirRuta('/t/secreto.pdf');
  p.quitar();
  assert.equal(p.vistos.length, 1);
  assert.equal(p.vistos[0].texto, 'secreto.pdf está protegido con contraseña.');
  E.fijarEstado({ docs: [], activo: null });
});
