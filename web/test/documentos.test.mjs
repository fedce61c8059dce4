// Vida de los documentos con un proceso simulado detrás del puente de escritorio.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { llamadas, simulado, contestar as contestarCon } from '../apoyo/puente-simulado.mjs';

const S = await import('../src/comun/servicios.js');
await S.elegirServicios();
const E = await import('../src/comun/estado.js');
const D = await import('../src/comun/documentos.js');
const A = await import('../src/marco/acciones.js');
const Mo = await import('../src/comun/modificar.js');
const Er = await import('../src/comun/errores.js');
const P = await import('../src/comun/path.js');

const contestar = (respuestas) => contestarCon(E, respuestas);
const info = (id, n = 3, extra = {}) => ({ id, nombre: `d${id}.pdf`, ruta: `/t/d${id}.pdf`, revision: 1, modificado: false,
  paginas: Array.from({ length: n }, () => ({ ancho: 600, alto: 800 })), deshacer: null, rehacer: null, ...extra });

test('el puente de escritorio queda elegido', () => {
  assert.equal(S.servicios.modo, 'escritorio');
});

test('documento protegido: tres contraseñas como mucho, sin cuarta pregunta', async () => {
  simulado.responder = (cmd) => { if (cmd === 'abrir_pdf') throw 'CONTRASENA'; return null; };
  const d = contestar([{ boton: 'si', valores: { c: '1' } }, { boton: 'si', valores: { c: '2' } }, { boton: 'si', valores: { c: '3' } }, { boton: 'si', valores: { c: '4' } }]);
  llamadas.length = 0;
  await D.abrirRuta('/t/secreto.pdf');
  d.quitar();
  assert.equal(d.vistos.length, 3);
  assert.equal(d.vistos[0].texto, 'secreto.pdf está protegido con contraseña.');
  assert.equal(d.vistos[1].texto, 'secreto.pdf está protegido con contraseña. La contraseña no es correcta.');
  assert.deepEqual(llamadas.map((l) => l[1].contrasena), [null, '1', '2', '3']);
  assert.equal(E.leerEstado().docs.length, 0);
  assert.equal(E.leerEstado().ocupado, null);
});

test('cancelar la contraseña no deja pestaña ni capa de ocupado', async () => {
  const d = contestar([{ boton: 'no' }]);
  await D.abrirRuta('/t/secreto.pdf');
  d.quitar();
  assert.equal(E.leerEstado().docs.length, 0);
  assert.equal(E.leerEstado().ocupado, null);
});

test('abrir, no duplicar, y cerrar activa la pestaña que ocupa su sitio', async () => {
  let id = 10;
  simulado.responder = (cmd, a) => (cmd === 'abrir_pdf' ? { ...info(++id), ruta: a.ruta, nombre: a.ruta.slice(3) } : null);
  for (const r of ['/t/a.pdf', '/t/b.pdf', '/t/c.pdf', '/t/b.pdf']) await D.abrirRuta(r);
  let e = E.leerEstado();
  assert.deepEqual(e.docs.map((x) => x.info.ruta), ['/t/a.pdf', '/t/b.pdf', '/t/c.pdf']);
  assert.equal(e.activo, 12);
  assert.deepEqual(e.recientes.map((r) => r.ruta).slice(0, 3), ['/t/c.pdf', '/t/b.pdf', '/t/a.pdf']);
  await D.cerrarDocumento(12);
  assert.equal(E.leerEstado().activo, 13);
  await D.cerrarDocumento(13);
  assert.equal(E.leerEstado().activo, 11);
  await D.cerrarDocumento(11);
  assert.equal(E.leerEstado().activo, null);
  assert.deepEqual(JSON.parse(globalThis.localStorage.getItem('brevian.sesion')), []);
});

test('un archivo que no se abre: un aviso que lo nombra, aunque se intente dos veces', async () => {
  simulado.responder = (cmd, a) => {
    if (a.ruta === '/t/roto.pdf') throw 'PDFium no puede abrir el archivo: el archivo no tiene formato PDF o está dañado';
    throw `no se pudo leer ${a.ruta}: No such file or directory`;
  };
  E.fijarEstado({ avisos: [] });
  await Promise.all([D.abrirRuta('/t/roto.pdf'), D.abrirRuta('/t/roto.pdf')]); // pedido dos veces a la vez
  await D.abrirRuta('/t/roto.pdf');
  await D.abrirRuta('/t/falta.pdf');
  assert.deepEqual(E.leerEstado().avisos.map((a) => a.tipo + ': ' + a.texto), [
    'error: No se puede abrir «roto.pdf»: no es un PDF o está dañado.',
    'error: No se pudo leer /t/falta.pdf: No such file or directory', // ya lo nombra; con mayúscula
  ]);
  // Un archivo bueno pedido dos veces a la vez: una pestaña.
  simulado.responder = (cmd, a) => ({ ...info(77), ruta: a.ruta, nombre: 'bien.pdf' });
  await Promise.all([D.abrirRuta('/t/bien.pdf'), D.abrirRuta('/t/bien.pdf')]);
  assert.deepEqual(E.leerEstado().docs.map((d) => d.info.ruta), ['/t/bien.pdf']);
  E.fijarEstado({ avisos: [], docs: [], activo: null });
});

test('una pestaña pulsada se ve aunque esté abierta una página completa de otra cosa', () => {
  E.fijarEstado({ docs: [{ info: info(1) }, { info: info(2) }], activo: null });
  for (const [herramienta, queda] of [['crear', null], ['combinar', null], ['comparar', null], ['organizar', 'organizar'], ['editar', 'editar']]) {
    E.fijarEstado({ herramienta, activo: 1 });
    D.activarPestana(2);
    assert.deepEqual([E.leerEstado().activo, E.leerEstado().herramienta], [2, queda], herramienta);
  }
  E.fijarEstado({ docs: [], activo: null, herramienta: null });
});

test('modificarDoc: sin documento avisa y no llama; con PERMISOS desbloquea y repite', async () => {
  llamadas.length = 0;
  assert.equal(await Mo.modificarDoc('Girando…', () => S.servicios.girar(1, [0], 90)), undefined);
  assert.equal(llamadas.length, 0);
  assert.equal(E.leerEstado().avisos.at(-1).texto, 'Abre un documento primero.');

  simulado.responder = () => info(20);
  await D.abrirRuta('/t/d20.pdf');
  let bloqueado = true;
  simulado.responder = (cmd, a) => {
    if (cmd === 'girar_paginas') { if (bloqueado) throw 'PERMISOS'; return info(20, 2, { revision: 3 }); }
    if (cmd === 'desbloquear_permisos') { if (a.contrasena !== 'bien') throw 'la contraseña de permisos no es correcta'; bloqueado = false; return info(20, 3, { revision: 2 }); }
    return null;
  };
  E.actualizarDoc(20, { pagina: 2, paginasSel: [0, 2] });
  const d = contestar([{ boton: 'si', valores: { c: 'mal' } }, { boton: 'si', valores: { c: 'bien' } }]);
  const r = await Mo.modificarDoc('Girando…', (t) => S.servicios.girar(t.info.id, [t.pagina], 90));
  d.quitar();
  assert.equal(r.revision, 3);
  assert.ok(d.vistos[1].texto.includes(' La contraseña no es correcta. Escribe'));
  const t = E.docActivo();
  assert.equal(t.pagina, 1); // la página actual baja a la última que queda
  assert.deepEqual(t.paginasSel, [0]);
  assert.equal(E.leerEstado().ocupado, null);
  assert.deepEqual(llamadas.filter((l) => l[0] === 'girar_paginas').length, 2);
});

test('modificarDoc con CERTIFICACION: pregunta una vez; «Cancelar» no cambia nada y «Hacer el cambio» lo acepta y repite', async () => {
  simulado.responder = () => info(21);
  await D.abrirRuta('/t/d21.pdf');
  let aceptado = false;
  simulado.responder = (cmd) => {
    if (cmd === 'agregar_anotacion') { if (!aceptado) throw 'CERTIFICACION'; return info(21, 3, { revision: 2 }); }
    if (cmd === 'aceptar_fin_certificacion') { aceptado = true; return null; }
    return null;
  };
  const comentar = () => Mo.modificarDoc('Agregando comentario…', (t) => S.servicios.modificar('agregar_anotacion', { id: t.info.id, nueva: {} }));
  llamadas.length = 0;
  let d = contestar([{ boton: 'no' }]);
  assert.equal(await comentar(), undefined);
  d.quitar();
  assert.equal(d.vistos.length, 1);
  assert.equal(d.vistos[0].titulo, 'Documento certificado');
  assert.equal(d.vistos[0].texto, '«d21.pdf» está certificado y su certificación no admite este cambio: si lo haces, ' +
    'la certificación dejará de ser válida.');
  assert.deepEqual(d.vistos[0].botones.map((b) => b.etiqueta), ['Cancelar', 'Hacer el cambio']);
  assert.equal(llamadas.filter((l) => l[0] === 'aceptar_fin_certificacion').length, 0);
  assert.notEqual(E.leerEstado().avisos.at(-1)?.texto, 'CERTIFICACION');

  d = contestar([{ boton: 'si' }]);
  assert.equal((await comentar()).revision, 2);
  // Aceptado, la siguiente no pregunta.
  assert.equal((await comentar()).revision, 2);
  d.quitar();
  assert.equal(d.vistos.length, 1);
  assert.deepEqual(llamadas.map((l) => l[0]).filter((c) => c !== 'info_documento'),
    ['agregar_anotacion', 'agregar_anotacion', 'aceptar_fin_certificacion', 'agregar_anotacion', 'agregar_anotacion']);

  // Si el proceso siguiera rechazándola, el fallo se ve y no se pregunta en bucle.
  aceptado = false;
  simulado.responder = (cmd) => { if (cmd === 'agregar_anotacion') throw 'CERTIFICACION'; return null; };
  d = contestar([{ boton: 'si' }, { boton: 'si' }]);
  assert.equal(await comentar(), undefined);
  d.quitar();
  assert.equal(d.vistos.length, 1);
  assert.equal(E.leerEstado().avisos.at(-1).texto, 'CERTIFICACION');
});

test('guardar con restricciones cuando el desbloqueo aún no existe: aviso pendiente y ningún reintento', async () => {
  simulado.responder = () => info(21);
  await D.abrirRuta('/t/d21.pdf');
  const pendiente = 'Aún no disponible en esta versión (desbloquear_permisos).';
  simulado.responder = (cmd) => {
    if (cmd === 'guardar') throw 'PERMISOS';
    if (cmd === 'desbloquear_permisos') throw pendiente;
    return null;
  };
  llamadas.length = 0;
  const d = contestar([{ boton: 'si', valores: { c: 'x' } }]);
  await D.guardarDocumento(false);
  d.quitar();
  assert.deepEqual(llamadas.map((l) => l[0]), ['guardar', 'desbloquear_permisos']);
  assert.deepEqual(E.leerEstado().avisos.at(-1), { ...E.leerEstado().avisos.at(-1), texto: pendiente, tipo: 'pendiente' });
  assert.equal(E.leerEstado().ocupado, null);
});

test('«Guardar como» con restricciones: tras desbloquear repite en el mismo destino sin volver a preguntarlo', async () => {
  simulado.responder = () => info(22);
  await D.abrirRuta('/t/d22.pdf');
  let bloqueado = true;
  simulado.responder = (cmd, a) => {
    if (cmd === 'plugin:dialog|save') return '/t/copia.pdf';
    if (cmd === 'guardar') { if (bloqueado) throw 'PERMISOS'; return info(22, 3, { ruta: a.ruta }); }
    if (cmd === 'desbloquear_permisos') { bloqueado = false; return info(22); }
    return null;
  };
  llamadas.length = 0;
  const d = contestar([{ boton: 'si', valores: { c: 'bien' } }]);
  await D.guardarDocumento(true);
  d.quitar();
  assert.deepEqual(llamadas.map((l) => l[0]), ['plugin:dialog|save', 'guardar', 'desbloquear_permisos', 'guardar']);
  // El diálogo empieza en la carpeta del documento, con su nombre.
  assert.equal(llamadas[0][1].defaultPath, '/t/d22.pdf');
  assert.deepEqual(llamadas.filter((l) => l[0] === 'guardar').map((l) => l[1].ruta), ['/t/copia.pdf', '/t/copia.pdf']);
  assert.equal(E.leerEstado().avisos.at(-1).texto, 'Guardado: d22.pdf');
});

test('guardar los cambios de un documento protegido y firmado avisa de que las firmas dejarán de valer', async () => {
  const X = await import('../src/edicion/documento-acciones.js');
  for (const [firmado, si] of [[true, false], [true, true], [false, true]]) {
    simulado.responder = () => info(23, 3, { protegido: true, modificado: true });
    await D.abrirRuta('/t/d23.pdf');
    simulado.responder = (cmd) => {
      if (cmd === 'firmas') return firmado ? [{ nombre: 'Firma1' }] : [];
      if (cmd === 'plugin:dialog|message') return si;
      return info(23, 3, { protegido: true });
    };
    llamadas.length = 0;
    await D.guardarDocumento(false);
    const pregunta = llamadas.find(([c]) => c === 'plugin:dialog|message')?.[1];
    assert.equal(pregunta?.message, firmado ? X.AVISO_GUARDAR_PROTEGIDO : undefined);
    assert.deepEqual(llamadas.map((l) => l[0]).filter((c) => c === 'guardar'), si ? ['guardar'] : []);
  }
  // Sin cambios se escribe el archivo tal como se abrió: no hay nada que preguntar.
  simulado.responder = () => info(24, 3, { protegido: true });
  await D.abrirRuta('/t/d24.pdf');
  llamadas.length = 0;
  await D.guardarDocumento(false);
  assert.deepEqual(llamadas.map((l) => l[0]), ['guardar']);
});

test('guardar los cambios de un documento firmado dice una vez que lo quitado sigue en la versión firmada', async () => {
  const X = await import('../src/edicion/documento-acciones.js');
  const avisado = () => E.leerEstado().avisos.some((a) => a.texto === X.AVISO_QUITADO_FIRMADO && a.tipo === 'info');
  const casos = [
    // [documento abierto, firmas, órdenes, avisa]
    [{ modificado: true, deshacer: 'Eliminar páginas' }, true, ['guardar', 'firmas'], true],
    [{ modificado: true, deshacer: 'Eliminar comentario' }, false, ['guardar', 'firmas'], false],
    // Solo añadir (una nota) no quita nada: ni se pregunta por las firmas.
    [{ modificado: true, deshacer: 'Agregar comentario' }, true, ['guardar'], false],
    // Sin cambios se copia el archivo; recién firmado, se guarda lo que se firmó.
    [{}, true, ['guardar'], false],
    [{ modificado: true, deshacer: 'Firmar con certificado' }, true, ['guardar'], false],
    [{ modificado: true, deshacer: 'Marca de hora' }, true, ['guardar'], false],
  ];
  let id = 30;
  for (const [extra, firmado, ordenes, avisa] of casos) {
    id++;
    E.fijarEstado({ avisos: [] });
    simulado.responder = () => info(id, 3, extra);
    await D.abrirRuta(`/t/d${id}.pdf`);
    simulado.responder = (cmd) => (cmd === 'firmas' ? (firmado ? [{ nombre: 'Firma1' }] : []) : info(id));
    llamadas.length = 0;
    await D.guardarDocumento(false);
    assert.deepEqual(llamadas.map((l) => l[0]), ordenes, JSON.stringify(extra));
    assert.equal(avisado(), avisa, JSON.stringify(extra));
    assert.ok(E.leerEstado().avisos.some((a) => a.texto === `Guardado: d${id}.pdf`));
  }
  // Una sola vez por documento: el segundo guardado con cambios ya no pregunta ni avisa.
  id = 31;
  E.fijarEstado({ avisos: [] });
  E.actualizarDoc(id, (d) => ({ info: { ...d.info, modificado: true, deshacer: 'Eliminar enlace' } }));
  E.fijarEstado({ activo: id });
  simulado.responder = (cmd) => (cmd === 'firmas' ? [{ nombre: 'Firma1' }] : info(id));
  llamadas.length = 0;
  await D.guardarDocumento(false);
  assert.deepEqual(llamadas.map((l) => l[0]), ['guardar']);
  assert.equal(avisado(), false);
  // Un guardado que falla no avisa.
  simulado.responder = (cmd) => (cmd === 'abrir_pdf' ? info(40, 3, { modificado: true, deshacer: 'Eliminar páginas' }) : null);
  await D.abrirRuta('/t/d40.pdf');
  simulado.responder = (cmd) => { if (cmd === 'guardar') throw 'disco lleno'; return [{ nombre: 'Firma1' }]; };
  llamadas.length = 0;
  await D.guardarDocumento(false);
  assert.deepEqual(llamadas.map((l) => l[0]), ['guardar']);
  assert.equal(avisado(), false);
});

test('guardar sobre un archivo cambiado en el disco pregunta: de todos modos, como o cancelar', async () => {
  const casos = [
    // [respuesta, órdenes guardar (ruta, sobrescribir), guardado]
    ['guardar', [[null, false], [null, true]], true],
    ['como', [[null, false], ['/t/otra.pdf', false]], true],
    [null, [[null, false]], false],
  ];
  let id = 50;
  for (const [boton, esperadas, guardado] of casos) {
    id++;
    simulado.responder = () => info(id, 3, { modificado: true });
    await D.abrirRuta(`/t/d${id}.pdf`);
    simulado.responder = (cmd, a) => {
      if (cmd === 'plugin:dialog|save') return '/t/otra.pdf';
      if (cmd === 'guardar') { if (!a.ruta && !a.sobrescribir) throw 'CAMBIADO_EN_DISCO'; return info(id, 3, { ruta: a.ruta ?? `/t/d${id}.pdf` }); }
      return [];
    };
    llamadas.length = 0;
    E.fijarEstado({ avisos: [] });
    const d = contestar([{ boton }]);
    await D.guardarDocumento(false);
    d.quitar();
    assert.equal(d.vistos.length, 1);
    assert.equal(d.vistos[0].titulo, 'El archivo ha cambiado');
    assert.match(d.vistos[0].texto, new RegExp(`«d${id}\\.pdf» ha cambiado en el disco`));
    assert.deepEqual(d.vistos[0].botones.map((b) => b.etiqueta), ['Cancelar', 'Guardar como…', 'Guardar de todos modos']);
    assert.deepEqual(llamadas.filter((l) => l[0] === 'guardar').map((l) => [l[1].ruta, l[1].sobrescribir]), esperadas, String(boton));
    assert.equal(E.leerEstado().avisos.some((a) => a.texto.startsWith('Guardado: ')), guardado);
    assert.equal(E.leerEstado().docs.find((x) => x.info.id === id).info.modificado, !guardado);
    assert.equal(E.leerEstado().ocupado, null);
  }
});

test('ruta de partida de los diálogos de guardar: el nombre en la carpeta del documento', () => {
  const casos = [
    ['/t/a/informe.pdf', 'informe.xfdf', '/t/a/informe.xfdf'],
    ['/informe.pdf', 'x.pdf', '/x.pdf'],
    ['/t/a/informe.pdf', '../../etc/adjunto.txt', '/t/a/adjunto.txt'],
    [null, 'Combinado.pdf', 'Combinado.pdf'],
    [undefined, 'sub/nombre.pdf', 'nombre.pdf'],
  ];
  for (const [ruta, nombre, esperada] of casos) assert.equal(P.junto(ruta, nombre), esperada, `${ruta} + ${nombre}`);
});

test('errores «Aún no disponible» como aviso pendiente; los demás como error', () => {
  Er.mostrarError('Aún no disponible en esta versión (x).');
  assert.equal(E.leerEstado().avisos.at(-1).tipo, 'pendiente');
  Er.mostrarError(new Error('fallo'));
  assert.deepEqual(E.leerEstado().avisos.at(-1), { ...E.leerEstado().avisos.at(-1), texto: 'Fallo', tipo: 'error' });
  Er.mostrarError({ a: 1 });
  assert.equal(E.leerEstado().avisos.at(-1).texto, '{"a":1}');
  // Con mayúscula inicial, salvo si empieza por un nombre de archivo o una ruta.
  const casos = [['el documento está protegido: ábrelo', 'El documento está protegido: ábrelo'], ['roto.pdf: dañado', 'roto.pdf: dañado'],
    ['/t/x.pdf: no existe', '/t/x.pdf: no existe'], ['ya existe un campo llamado «a»', 'Ya existe un campo llamado «a»'], ['', '']];
  for (const [dado, visto] of casos) assert.equal(Er.aFrase(dado), visto, dado);
  // Los avisos no nombran la biblioteca de PDF.
  const biblioteca = [['PDFium no pudo escribir el documento', 'no se pudo escribir el documento'],
    ['página 2: PDFium no pudo dibujar la página 2', 'página 2: no se pudo dibujar la página 2'],
    ['el motor devolvió un PDF que PDFium no puede abrir', 'el motor devolvió un PDF que no se puede abrir'], ['nada que ver', 'nada que ver']];
  for (const [dado, visto] of biblioteca) assert.equal(Er.sinBiblioteca(dado), visto, dado);
  assert.equal(D.falloAlAbrir('/t/c.pdf', 'PDFium no puede abrir el archivo: el cifrado del documento no está admitido'),
    'No se puede abrir «c.pdf»: su cifrado no está admitido.');
  assert.equal(D.falloAlAbrir('/t/c.pdf', 'PDFium no puede abrir el archivo: error desconocido (9)'), 'No se puede abrir «c.pdf»: error desconocido (9).');
  A.ejecutarAccion('nada.de.nada');
  assert.equal(E.leerEstado().avisos.at(-1).texto, 'Acción desconocida: nada.de.nada');
});

test('cerrar con cambios: «Guardar» seguido de un «Guardar como» cancelado deja la pestaña', async () => {
  simulado.responder = (cmd) => (cmd === 'abrir_pdf' ? info(30, 1, { ruta: null, modificado: true }) : cmd === 'plugin:dialog|save' ? null : null);
  await D.abrirRuta('/t/nuevo.pdf');
  const d = contestar([{ boton: 'si' }]);
  await D.cerrarDocumento(30);
  d.quitar();
  assert.equal(d.vistos[0].titulo, 'Cambios sin guardar');
  assert.ok(E.leerEstado().docs.some((x) => x.info.id === 30));
  assert.ok(llamadas.some((l) => l[0] === 'plugin:dialog|save' && l[1].title === 'Guardar como'));
});

test('arranque: sin pantalla de inicio hasta abrir los archivos dados, también si falla la petición', async () => {
  for (const [archivos, pestanas] of [[['/t/inicial.pdf'], ['/t/inicial.pdf']], [null, []]]) {
    E.fijarEstado({ arrancando: true, docs: [], activo: null, avisos: [] });
    const vistos = [];
    const quitar = E.suscribir((e) => vistos.push([e.arrancando, e.docs.length]));
    simulado.responder = (cmd, a) => {
      if (cmd === 'archivos_iniciales') { if (!archivos) throw 'sin cola'; return archivos; }
      return { ...info(90), ruta: a.ruta, nombre: 'inicial.pdf' };
    };
    await D.abrirArchivosIniciales();
    quitar();
    assert.equal(E.leerEstado().arrancando, false);
    assert.deepEqual(E.leerEstado().docs.map((d) => d.info.ruta), pestanas);
    // Mientras se abría, nunca «sin documento y ya arrancada» (lo que enseña el inicio).
    if (pestanas.length) assert.ok(!vistos.some(([arr, n]) => !arr && n === 0), JSON.stringify(vistos));
  }
  E.fijarEstado({ docs: [], activo: null, avisos: [] });
});

test('arranque tras un cierre de golpe: se ofrecen las copias antes de abrir nada; recuperar o descartar', async () => {
  const copias = [{ clave: '7-1', nombre: 'a.pdf', ruta: '/t/a.pdf', fecha_ms: 2 }, { clave: '7-2', nombre: 'sin título.pdf', fecha_ms: 1 }];
  assert.equal(D.textoRecuperacion(copias.slice(0, 1)),
    'Brevian se cerró sin guardar los cambios de «a.pdf». ¿Quieres recuperarlos? Si los descartas, se pierden.');
  assert.equal(D.textoRecuperacion([...copias, { nombre: 'c.pdf' }]),
    'Brevian se cerró sin guardar los cambios de 3 documentos: «a.pdf», «sin título.pdf» y «c.pdf». ¿Quieres recuperarlos? Si los descartas, se pierden.');
  for (const boton of ['recuperar', 'descartar', null]) {
    E.fijarEstado({ arrancando: true, docs: [], activo: null, avisos: [] });
    simulado.responder = (cmd, a) => {
      if (cmd === 'archivos_iniciales') return ['/t/a.pdf'];
      if (cmd === 'recuperaciones') return copias;
      if (cmd === 'restaurar_recuperacion') {
        if (a.clave === '7-2') throw 'la copia está dañada';
        return info(95, 2, { ruta: '/t/a.pdf', nombre: 'a.pdf', modificado: true });
      }
      if (cmd === 'abrir_pdf') return { ...info(96), ruta: a.ruta, nombre: 'a.pdf' };
      return null;
    };
    llamadas.length = 0;
    const d = contestar([{ boton }]);
    await D.abrirArchivosIniciales();
    d.quitar();
    assert.equal(d.vistos[0].titulo, 'Recuperar cambios sin guardar');
    const ordenes = llamadas.map((l) => l[0]).filter((c) => c !== 'archivos_iniciales');
    const e = E.leerEstado();
    if (boton === 'recuperar') {
      // La recuperada ocupa su ruta: el mismo archivo pedido al arrancar no se abre otra vez.
      assert.deepEqual(ordenes, ['recuperaciones', 'restaurar_recuperacion', 'restaurar_recuperacion']);
      assert.deepEqual(e.docs.map((x) => [x.info.id, x.info.modificado]), [[95, true]]);
      assert.match(e.avisos.at(-1).texto, /dañada/);
    } else {
      assert.deepEqual(ordenes, boton ? ['recuperaciones', 'descartar_recuperacion', 'descartar_recuperacion', 'abrir_pdf']
        : ['recuperaciones', 'abrir_pdf']);
      if (boton) assert.deepEqual(llamadas.filter((l) => l[0] === 'descartar_recuperacion').map((l) => l[1].clave), ['7-1', '7-2']);
      assert.deepEqual(e.docs.map((x) => x.info.id), [96]);
    }
    E.fijarEstado({ docs: [], activo: null });
  }
  E.fijarEstado({ docs: [], activo: null, avisos: [] });
});
