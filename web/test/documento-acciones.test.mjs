// Acciones sobre el documento entero con un proceso simulado detrás del puente: lo que cada
// diálogo envía, y cuándo no envía nada.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { llamadas, simulado, contestar as contestarCon } from '../apoyo/puente-simulado.mjs';

const S = await import('../src/comun/servicios.js');
await S.elegirServicios();
const E = await import('../src/comun/estado.js');
const A = await import('../src/marco/acciones.js');
const X = await import('../src/edicion/documento-acciones.js');

const contestar = (respuestas) => contestarCon(E, respuestas);
const info = (extra = {}) => ({ id: 4, nombre: 'd.pdf', ruta: '/t/d.pdf', revision: 2, modificado: true,
  paginas: [{ ancho: 600, alto: 800 }], deshacer: null, rehacer: null, protegido: false, restringido: false, ...extra });
function conDocumento(extra = {}) {
  E.fijarEstado({ docs: [{ info: info(extra), pagina: 0, paginasSel: [], seleccion: null }], activo: 4, avisos: [], dialogo: null });
}
const ordenes = () => llamadas.map((l) => l[0]).filter((c) => !c.startsWith('plugin:'));
const ultima = (cmd) => llamadas.filter(([c]) => c === cmd).at(-1)?.[1];
const hecho = () => new Promise((r) => setTimeout(r, 0));

test('Bates arriba a la derecha y márgenes de 12 mm', async () => {
  assert.deepEqual(X.posicionesBates('arriba2'), { arriba: ['', '', '<<bates>>'], abajo: ['', '', ''] });
  assert.deepEqual(X.posicionesBates('abajo0'), { arriba: ['', '', ''], abajo: ['<<bates>>', '', ''] });
  conDocumento();
  simulado.responder = () => info();
  llamadas.length = 0;
  const d = contestar([{ boton: 'si', valores: { prefijo: 'EXP-', sufijo: '', inicio: '7', digitos: '6', pos: 'arriba2', tamano: 9, margen: 12 } }]);
  await A.ejecutarAccion('capas.bates');
  d.quitar();
  const cfg = ultima('encabezado_pie').cfg;
  assert.deepEqual(cfg.arriba, ['', '', '<<bates>>']);
  assert.deepEqual(cfg.abajo, ['', '', '']);
  assert.deepEqual(cfg.bates, { prefijo: 'EXP-', sufijo: '', inicio: 7, digitos: 6 });
  cfg.margenes.forEach((m, i) => assert.ok(Math.abs(m - [34.02, 34.02, 51.02, 51.02][i]) < 0.01, String(cfg.margenes)));
});

test('marca de agua con sus valores de partida', async () => {
  conDocumento();
  llamadas.length = 0;
  const d = contestar([{ boton: 'si', valores: {} }]);
  await A.ejecutarAccion('capas.marca');
  d.quitar();
  const v = d.vistos[0];
  const valores = Object.fromEntries(v.campos.map((c) => [c.id, c.valor]));
  E.fijarEstado({ dialogo: null });
  // Con los valores de partida que el diálogo propone.
  simulado.responder = () => info();
  llamadas.length = 0;
  const d2 = contestar([{ boton: 'si', valores }]);
  await A.ejecutarAccion('capas.marca');
  d2.quitar();
  const cfg = ultima('marca_agua').cfg;
  assert.equal(cfg.opacidad, 0.25);
  cfg.color.forEach((c) => assert.ok(Math.abs(c - 0.502) < 0.001));
  assert.equal(cfg.rotacion, 45);
  assert.equal(cfg.negrita, true);
  assert.equal(cfg.delante, false);
});

test('propiedades: quitar el título envía la cadena vacía; no cambiar nada no envía nada', async () => {
  conDocumento();
  simulado.responder = (cmd) => (cmd === 'propiedades_documento'
    ? { titulo: 'Viejo', autor: 'Ana', asunto: null, palabras_clave: null, creador: null, productor: 'P', creacion: 'D:20240102030405', modificacion: null, version_pdf: '1.7', paginas: 1, cifrado: false }
    : info());
  llamadas.length = 0;
  let d = contestar([{ boton: 'si', valores: { titulo: 'Viejo', autor: 'Ana', asunto: '', palabras: ' ' } }]);
  await A.ejecutarAccion('documento.propiedades');
  d.quitar();
  assert.deepEqual(ordenes(), ['propiedades_documento']);
  assert.match(d.vistos[0].texto, /^PDF 1\.7 · 1 páginas · sin cifrar · Creado: 02\/01\/2024 03:04 · Modificado: — · Aplicación: — · Productor: P$/);
  d = contestar([{ boton: 'si', valores: { titulo: '  ', autor: 'Ana', asunto: '', palabras: '' } }]);
  await A.ejecutarAccion('documento.propiedades');
  d.quitar();
  assert.deepEqual(ultima('fijar_propiedades'), { id: 4, titulo: '', autor: null, asunto: null, palabras: null });
  // Vaciar lo que ya faltaba no cambia nada; lo escrito va tal cual, espacios incluidos.
  assert.equal(X.cambiosPropiedades({ titulo: null, autor: 'Ana' }, { titulo: ' ', autor: 'Ana' }), null);
  assert.deepEqual(X.cambiosPropiedades({ titulo: null, autor: 'Ana' }, { titulo: ' Informe ', autor: '' }), { titulo: ' Informe ', autor: '' });
});

test('proteger: cada contraseña dos veces; sin la de permisos no hay restricciones', async () => {
  assert.equal(X.comprobarContrasenas({ apertura: 'a', apertura2: 'b' }), 'Las dos contraseñas para abrir no coinciden.');
  assert.equal(X.comprobarContrasenas({ apertura: 'a', apertura2: 'a', permisos: 'p', permisos2: 'q' }), 'Las dos contraseñas de permisos no coinciden.');
  conDocumento();
  simulado.responder = () => info({ protegido: true });
  llamadas.length = 0;
  // Una repetición que no coincide vuelve al diálogo sin llamar a nada.
  const d = contestar([
    { boton: 'si', valores: { apertura: 'abre', apertura2: 'abrE', permisos: '', permisos2: '', impresion: 'No', cambios: 'Ninguno', copiar: false, accesibilidad: false } },
    { boton: 'si', valores: { apertura: 'abre', apertura2: 'abre', permisos: '', permisos2: '', impresion: 'No', cambios: 'Ninguno', copiar: false, accesibilidad: false } },
  ]);
  await A.ejecutarAccion('seguridad.proteger');
  d.quitar();
  assert.equal(d.vistos.length, 2);
  assert.equal(d.vistos[1].campos.find((c) => c.id === 'apertura2').valor, '');
  assert.equal(d.vistos[1].campos.find((c) => c.id === 'apertura').valor, 'abre');
  assert.deepEqual(ordenes(), ['firmas', 'proteger_documento']);
  assert.equal(d.vistos[0].texto, 'Cifrado AES de 256 bits. La protección se aplica al guardar.');
  assert.deepEqual(ultima('proteger_documento'), { id: 4, apertura: 'abre', permisosContrasena: '',
    permisos: { impresion: 'AltaResolucion', cambios: 'Todos', copiar: true, accesibilidad: true } });
  // Los permisos se apagan sin contraseña de permisos y se encienden con ella.
  const imp = d.vistos[0].campos.find((c) => c.id === 'impresion');
  assert.equal(imp.desactivado({ permisos: '' }), true);
  assert.equal(imp.desactivado({ permisos: 'x' }), false);
  for (const c of d.vistos[0].campos.filter((c) => c.id.startsWith('apertura') || c.id.startsWith('permisos')))
    assert.equal(c.tipo, 'contrasena', c.id);
  assert.ok(E.leerEstado().avisos.some((a) => a.texto === 'Protección preparada: se aplicará al guardar el documento.'));
  assert.ok(E.leerEstado().avisos.some((a) => a.texto === 'Las dos contraseñas para abrir no coinciden.'));
  // Con las dos vacías se llama igual y se muestra la negativa del proceso.
  conDocumento();
  simulado.responder = () => { throw 'indica una contraseña de apertura, de permisos o ambas'; };
  const d2 = contestar([{ boton: 'si', valores: { apertura: '', apertura2: '', permisos: '', permisos2: '', impresion: 'AltaResolucion', cambios: 'Todos', copiar: true, accesibilidad: true } }]);
  await A.ejecutarAccion('seguridad.proteger');
  d2.quitar();
  assert.ok(E.leerEstado().avisos.some((a) => a.texto === 'Indica una contraseña de apertura, de permisos o ambas'));
  // Firmado: cifrarlo al guardar invalida las firmas, y el diálogo lo dice.
  conDocumento();
  simulado.responder = (c) => (c === 'firmas' ? [{ nombre: 'Firma1' }] : info({ protegido: true }));
  const d3 = contestar([{ boton: null, valores: {} }]);
  await A.ejecutarAccion('seguridad.proteger');
  d3.quitar();
  assert.equal(d3.vistos[0].texto, 'Cifrado AES de 256 bits. La protección se aplica al guardar. ' + X.AVISO_FIRMAS);
  // Ya protegido: un aviso en lugar del diálogo.
  conDocumento({ protegido: true });
  llamadas.length = 0;
  await A.ejecutarAccion('seguridad.proteger');
  assert.deepEqual(ordenes(), []);
  assert.ok(E.leerEstado().avisos.some((a) => a.texto.startsWith('El documento ya está protegido.')));
});

test('informe de seguridad y quitar la seguridad', async () => {
  assert.equal(X.textoSeguridad({ protegido: false }), 'Sin seguridad: cualquiera puede abrir, imprimir, copiar y modificar el documento.');
  assert.equal(X.textoSeguridad({ protegido: true, metodo: null, requiere_apertura: false, restringe: true, permisos_desbloqueados: false,
    permisos: { impresion: 'BajaResolucion', cambios: 'Formularios', copiar: false, accesibilidad: true } }),
  'Método: desconocido · Contraseña de apertura: no · Impresión: Baja resolución (150 ppp) · Cambios permitidos: Rellenar formularios y firmar · ' +
    'Copiar contenido: no permitido · Lectores de pantalla: permitido · Para cambiar algo restringido se pedirá la contraseña de permisos.');
  // Sin proteger: nada que quitar, ninguna llamada.
  conDocumento();
  llamadas.length = 0;
  await A.ejecutarAccion('seguridad.quitar');
  assert.deepEqual(ordenes(), []);
  // Con la confirmación encendida, decir que no deja todo como estaba; que sí, quita.
  const P = await import('../src/comun/prefs.js');
  for (const si of [false, true]) {
    conDocumento({ protegido: true });
    simulado.responder = (cmd) => (cmd === 'plugin:dialog|message' ? si : info({ protegido: false }));
    llamadas.length = 0;
    await A.ejecutarAccion('seguridad.quitar');
    const pregunta = llamadas.find(([c]) => c === 'plugin:dialog|message')?.[1];
    assert.equal(pregunta?.message, '¿Quitar la seguridad? El documento se guardará sin contraseña ni restricciones.');
    assert.equal(pregunta?.title, 'Quitar seguridad');
    assert.deepEqual(ordenes(), si ? ['firmas', 'quitar_seguridad'] : ['firmas']);
  }
  // Con la confirmación apagada se llama directamente.
  P.cambiarPreferencias('seguridad', { confirmarQuitarSeguridad: false });
  conDocumento({ protegido: true });
  simulado.responder = () => info({ protegido: false });
  llamadas.length = 0;
  await A.ejecutarAccion('seguridad.quitar');
  await hecho();
  assert.equal(llamadas.some(([c]) => c === 'plugin:dialog|message'), false);
  assert.deepEqual(ordenes(), ['firmas', 'quitar_seguridad']);
  assert.ok(E.leerEstado().avisos.some((a) => a.texto === 'Seguridad quitada. Se aplicará al guardar.'));
  // Firmado: se pregunta igual, y la pregunta dice que las firmas dejarán de valer.
  conDocumento({ protegido: true });
  simulado.responder = (cmd) => (cmd === 'firmas' ? [{ nombre: 'Firma1' }] : cmd === 'plugin:dialog|message' ? false : info());
  llamadas.length = 0;
  await A.ejecutarAccion('seguridad.quitar');
  assert.equal(llamadas.find(([c]) => c === 'plugin:dialog|message')?.[1].message,
    '¿Quitar la seguridad? El documento se guardará sin contraseña ni restricciones. ' + X.AVISO_FIRMAS);
  assert.deepEqual(ordenes(), ['firmas']);
  P.cambiarPreferencias('seguridad', { confirmarQuitarSeguridad: true });
});

test('información oculta: lo encontrado, las diez casillas, lo que se envía y el resultado', async () => {
  conDocumento();
  simulado.responder = (c) => (c === 'examinar_oculto' ? ['Metadatos', 'JavaScript o acciones'] :
    { eliminado: ['Metadatos', 'JavaScript y acciones'], documento: info({ revision: 3 }) });
  llamadas.length = 0;
  const d = contestar([{ boton: 'si', valores: { ...Object.fromEntries(X.OPCIONES_OCULTO.map(([k]) => [k, true])), enlaces: false } }, { boton: null, valores: {} }]);
  await A.ejecutarAccion('ocultos');
  d.quitar();
  assert.equal(d.vistos[0].texto, 'Encontrado: Metadatos · JavaScript o acciones');
  assert.equal(d.vistos[0].campos.length, 10);
  assert.ok(d.vistos[0].campos.every((c) => c.tipo === 'casilla' && c.valor === true));
  const op = ultima('quitar_oculto').opciones;
  assert.equal(op.enlaces, false);
  assert.equal(op.metadatos, true);
  assert.equal(Object.keys(op).length, 10);
  assert.equal(d.vistos[1].titulo, 'Información oculta quitada');
  assert.equal(d.vistos[1].texto, 'Metadatos · JavaScript y acciones');
  assert.equal(E.leerEstado().docs[0].info.revision, 3);
  // Nada que quitar (el informe viene vacío): el diálogo lo dice.
  simulado.responder = (c) => (c === 'examinar_oculto' ? [] : c === 'firmas' ? [] : { eliminado: [], documento: info({ revision: 4 }) });
  const dv = contestar([{ boton: 'si', valores: Object.fromEntries(X.OPCIONES_OCULTO.map(([k]) => [k, true])) }, { boton: null, valores: {} }]);
  await A.ejecutarAccion('ocultos');
  dv.quitar();
  assert.equal(dv.vistos[1].titulo, 'Información oculta quitada');
  assert.equal(dv.vistos[1].texto, 'No había nada que quitar.');
  assert.equal(E.leerEstado().docs[0].info.revision, 4);
  // Sin nada encontrado, y «Cancelar»: no se quita nada.
  simulado.responder = () => [];
  llamadas.length = 0;
  const d2 = contestar([{ boton: null, valores: {} }]);
  await A.ejecutarAccion('ocultos');
  d2.quitar();
  assert.equal(d2.vistos[0].texto, 'No se ha encontrado información oculta.');
  assert.deepEqual(ordenes(), ['examinar_oculto', 'firmas']);
  // Con firmas, la confirmación dice que dejarán de valer.
  simulado.responder = (c) => (c === 'firmas' ? [{ nombre: 'Firma1' }] : []);
  const d3 = contestar([{ boton: null, valores: {} }]);
  await A.ejecutarAccion('ocultos');
  d3.quitar();
  assert.equal(d3.vistos[0].texto, 'No se ha encontrado información oculta. ' + X.AVISO_FIRMAS);
});
