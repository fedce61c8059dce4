// Formularios y enlaces con un proceso simulado: cálculos de los controles y de los diálogos,
// lo pendiente antes de guardar y el aviso de las firmas al aplanar.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { llamadas, simulado, contestar } from '../apoyo/puente-simulado.mjs';

const S = await import('../src/comun/servicios.js');
await S.elegirServicios();
const E = await import('../src/comun/estado.js');
const D = await import('../src/comun/documentos.js');
const F = await import('../src/edicion/formularios.js');
const P = await import('../src/comun/pendientes.js');
const L = await import('../src/edicion/enlaces.js');
const O = await import('../src/edicion/objetos-edicion.js');

const info = { id: 7, nombre: 'f.pdf', ruta: '/t/f.pdf', revision: 1, modificado: true, paginas: [{ ancho: 600, alto: 800 }], deshacer: null, rehacer: null };
E.fijarEstado({ docs: [{ info, pagina: 0, zoom: 1, seleccion: null }], activo: 7 });

test('opciones de crear_campo según el tipo', () => {
  const casos = [
    ['Combo', { opciones: 'A\n\n B ' }, ['A', 'B']],
    ['Lista', { opciones: '\n' }, []],
    ['Opcion', { valor: 'Sí' }, ['Sí']],
    ['Boton', { rotulo: '', accion: 'uri', uri: '  https://ejemplo.es/x  ' }, ['Botón', 'uri:https://ejemplo.es/x']],
    ['Boton', { rotulo: 'Limpiar', accion: 'restablecer' }, ['Limpiar', 'restablecer']],
    ['Boton', { rotulo: 'Nada', accion: '' }, ['Nada', '']],
    ['Texto', { opciones: 'x' }, []],
  ];
  for (const [tipo, v, esperado] of casos) assert.deepEqual(F.opcionesCampo(tipo, v), esperado, tipo + JSON.stringify(v));
});

test('diálogo de campo nuevo: nombre propuesto, varias líneas por encima de 30 puntos y campos por tipo', () => {
  const ids = (t, alto = 20) => F.camposDialogoCampo(t, alto, 123456).map((c) => c.id);
  assert.equal(F.camposDialogoCampo('Texto', 20, 123456)[0].valor, 'texto3456');
  assert.equal(F.camposDialogoCampo('Opcion', 20, 7)[0].etiqueta, 'Nombre del grupo');
  assert.equal(F.camposDialogoCampo('Texto', 31).find((c) => c.id === 'multilinea').valor, true);
  assert.equal(F.camposDialogoCampo('Texto', 30).find((c) => c.id === 'multilinea').valor, false);
  assert.deepEqual(ids('Boton'), ['nombre', 'rotulo', 'accion', 'uri']);
  assert.deepEqual(ids('Combo'), ['nombre', 'opciones', 'obligatorio']);
  assert.deepEqual(ids('Firma'), ['nombre', 'obligatorio']);
});

test('controles: valor al pulsar, tamaño de letra y filas de una lista', () => {
  for (const [tipo, valor, on, esperado] of [['Casilla', 'Yes', 'Yes', 'Off'], ['Casilla', null, 'Yes', 'Yes'], ['Casilla', 'Off', 'Sí', 'Sí'],
    ['Opcion', '2', '2', '2'], ['Opcion', '1', '2', '2']]) assert.equal(F.valorAlPulsar(tipo, valor, on), esperado);
  assert.equal(F.tamFuenteCampo(5, 1), 8);
  assert.equal(F.tamFuenteCampo(100, 1.5), 18);
  assert.equal(F.tamFuenteCampo(20, 2), 12.4);
  assert.deepEqual([10, 40, 70].map(F.filasLista), [2, 2, 4]);
  assert.equal(F.estadoOn({ estado_on: null }), 'Yes');
});

test('resumen y aviso de firma', () => {
  const c = (tipo, valor) => ({ tipo, valor });
  assert.equal(F.textoResumen([c('Texto', 'a'), c('Casilla', 'Off'), c('Boton', null), c('Firma', null), c('Combo', '')]), '3 campos detectados · 1 rellenado');
  assert.equal(F.textoResumen([c('Texto', 'a')]), '1 campo detectado · 1 rellenado');
  assert.match(F.textoResumen([]), /^Este documento no tiene campos de formulario/);
  const caja = (pagina) => ({ pagina, caja: [0, 0, 1, 1] });
  assert.equal(F.textoAvisoFirma([{ nombre: 'a', firmado: true, cajas: [caja(0)] }, { nombre: 'b', firmado: false, cajas: [] }]), null);
  assert.equal(F.textoAvisoFirma([{ nombre: 'b', firmado: false, cajas: [] }, { nombre: 'c', firmado: false, cajas: [caja(2)] }]).detalle, 'Campo «c» · página 3.');
  assert.equal(F.textoAvisoFirma([{ nombre: 'c', firmado: false, cajas: [caja(1)] }, { nombre: 'd', firmado: false, cajas: [caja(0)] }]).detalle, '2 campos de firma · página 2.');
});

test('campo nuevo: el modo sigue tras crear si se mantiene la herramienta, y acaba si no', async () => {
  const Pr = await import('../src/comun/prefs.js');
  for (const mantener of [true, false]) {
    Pr.cambiarPreferencias('comentarios', { mantenerHerramienta: mantener });
    E.fijarEstado({ anotar: null, docs: [{ info: { ...info }, pagina: 0, zoom: 1, seleccion: null, paginasSel: [0] }], activo: 7 });
    await F.accionFormulario('campo.Texto');
    assert.deepEqual([E.leerEstado().anotar.modo, E.leerEstado().anotar.campo, E.leerEstado().anotar.fijo], ['campo', 'Texto', mantener]);
    simulado.responder = () => ({ ...info, revision: info.revision + 1 });
    const { quitar } = contestar(E, [{ boton: 'si', valores: { nombre: 'n' + mantener } }]);
    await F.dialogoCampoNuevo('Texto', 0, [10, 10, 100, 30]);
    quitar();
    assert.equal(E.leerEstado().anotar?.modo ?? null, mantener ? 'campo' : null);
  }
  Pr.cambiarPreferencias('comentarios', { mantenerHerramienta: false });
  E.fijarEstado({ anotar: null });
});

test('lo escrito sin enviar llega antes de guardar', async () => {
  simulado.responder = (cmd) => (cmd === 'guardar' || cmd === 'rellenar_campos' ? { ...info, modificado: false } : null);
  llamadas.length = 0;
  P.anotarPendiente('campo', () => S.servicios.llamar('rellenar_campos', { id: 7, valores: [['a', 'b']] }));
  await D.guardarDocumento(false);
  // Rellenar no quita nada: tras guardar no hay aviso de lo quitado que mirar.
  assert.deepEqual(llamadas.map((l) => l[0]), ['rellenar_campos', 'guardar']);
  assert.equal(P.hayPendientes(), false);
});

test('cerrar la ventana con un valor sin enviar lo envía antes', async () => {
  E.fijarEstado({ docs: [{ info: { ...info, modificado: false }, pagina: 0, zoom: 1, seleccion: null }] });
  simulado.responder = () => null;
  llamadas.length = 0;
  let parada = false;
  P.anotarPendiente('campo', () => S.servicios.llamar('rellenar_campos', { id: 7, valores: [['a', 'b']] }));
  await D.alCerrarVentana({ preventDefault: () => { parada = true; } });
  assert.ok(parada, 'la ventana espera al envío');
  assert.equal(llamadas[0][0], 'rellenar_campos');
  assert.ok(llamadas.length > 1, 'después se cierra la ventana');
});

test('aplanar avisa de las firmas solo si hay un campo firmado; sin confirmar no se envía', async () => {
  for (const [firmado, acepta] of [[true, false], [false, true]]) {
    llamadas.length = 0;
    simulado.responder = (cmd) => {
      if (cmd === 'campos_firma') return [{ nombre: 's', firmado, obligatorio: false, cajas: [] }];
      if (cmd === 'plugin:dialog|message') return acepta;
      return { ...info, revision: info.revision + 1 };
    };
    info.revision += 1;
    E.fijarEstado({ docs: [{ info: { ...info }, pagina: 0, zoom: 1, seleccion: null }] });
    await F.accionFormulario('formulario.aplanar');
    const m = llamadas.find((l) => l[0] === 'plugin:dialog|message')[1];
    assert.equal(m.title, 'Aplanar formulario');
    assert.equal(/firmas/.test(m.message), firmado, m.message);
    assert.ok(m.message.startsWith('Aplanar convierte los campos en contenido fijo de la página: ya no se podrán rellenar.'));
    assert.equal(llamadas.some((l) => l[0] === 'aplanar_formulario'), acepta);
  }
});

test('diálogo de enlace: rango de páginas y dirección vacía', () => {
  const casos = [
    [{ tipo: 'pagina', pagina: 0 }, 3, { error: 'La página debe estar entre 1 y 3.' }],
    [{ tipo: 'pagina', pagina: 4 }, 3, { error: 'La página debe estar entre 1 y 3.' }],
    [{ tipo: 'pagina', pagina: '2,6' }, 3, { destino: { Pagina: { pagina: 2, arriba: null } } }],
    [{ tipo: 'web', url: ' https:// ' }, 3, { error: 'Escribe la dirección del enlace.' }],
    [{ tipo: 'web', url: '' }, 3, { error: 'Escribe la dirección del enlace.' }],
    [{ tipo: 'web', url: ' ana@ejemplo.es ' }, 3, { destino: { Url: 'ana@ejemplo.es' } }],
  ];
  for (const [v, n, esperado] of casos) assert.deepEqual(L.destinoDeDialogo(v, n), esperado, JSON.stringify(v));
  assert.deepEqual([{ Url: 'x' }, { Pagina: { pagina: 0 } }, { Otro: 'Nombrado' }].map(L.textoDestino), ['x', 'Página 1', 'Nombrado']);
});

test('arrastre con la vista girada y tiradores de un rectángulo', () => {
  for (const [rot, esperado] of [[0, [10, 20]], [90, [20, -10]], [180, [-10, -20]], [270, [-20, 10]]])
    assert.deepEqual(O.desplazamientoPagina(20, 40, rot, 2), esperado, 'giro ' + rot);
  const c = [10, 10, 110, 60];
  assert.deepEqual(O.redimensionarRect(c, 'id', 20, 5), [10, 10, 130, 65]);
  assert.deepEqual(O.redimensionarRect(c, 'si', 200, 200), [106, 56, 110, 60], 'nunca menos que el mínimo');
  assert.deepEqual(O.redimensionarRect(c, 'e', 10, 99), [10, 10, 120, 60], 'un lado cambia una dimensión');
  assert.deepEqual(O.redimensionarRect(c, 'id', 100, 5, true), [10, 10, 210, 110], 'con proporción manda el mayor cambio');
  assert.deepEqual(O.redimensionarRect(c, 'si', -100, 0, true), [-90, -40, 110, 60], 'la esquina opuesta queda fija');
  const afin = [0, 1, 1, 0, 0, 0];
  assert.deepEqual(O.cajaAPdf(afin, O.cajaAVista(afin, [1, 2, 3, 5])), [1, 2, 3, 5]);
});
