// Firma con certificado y validación: veredictos, fechas, caducidad, apariencias, archivos de
// imagen, la caché de validación (respuestas viejas descartadas) y la firma pendiente.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { prepararDom, empaquetar } from '../apoyo/dom.mjs';

const { w } = prepararDom();
const pendientes = [];
const llamadas = [];
w.__BREVIAN_INTERNO__ = {
  invoke: (cmd, args) => {
    llamadas.push([cmd, args]);
    if (cmd === 'validar_firmas') return new Promise((ok, mal) => pendientes.push({ args, ok, mal }));
    return Promise.reject('Command ' + cmd + ' not found');
  },
};
const { certificado: C, validacion: V, estado: E, prefs: P, elegirServicios } = await empaquetar('apoyo/entrada-firmas.js');
await elegirServicios();

test('veredicto de la lista, chip y clase de cada informe', () => {
  const f = (estado) => ({ campo: estado, estado });
  const casos = [
    [[], null],
    [[f('Valida'), f('ValidaConAvisos')], ['ok', 'Firmado y todas las firmas son válidas.']],
    [[f('Valida'), f('Desconocida')], ['warn', 'Validez desconocida: al menos una firma necesita validación (su certificado no es de confianza).']],
    [[f('Desconocida'), f('NoValida'), f('Valida')], ['err', 'Al menos una firma tiene problemas.']],
  ];
  for (const [lista, esperado] of casos) {
    const r = V.resumenFirmas(lista);
    assert.deepEqual(r && [r.clase, r.texto], esperado, JSON.stringify(lista));
  }
  assert.deepEqual(['Valida', 'ValidaConAvisos', 'Desconocida', 'NoValida', 'Rara'].map((e) => [V.chipFirma(e), V.claseFirma({ estado: e })]), [
    [['Válida', 'ok'], 'ok'], [['Válida con avisos', 'ok'], 'ok'], [['Identidad desconocida', 'warn'], 'warn'],
    [['No válida', 'err'], 'err'], [['Rara', 'n'], 'ok'],
  ]);
});

test('fecha de firma: D: con doce cifras se muestra corta; lo demás sin cambios', () => {
  const casos = [
    ['D:20260314093000Z', '14/03/2026 09:30'], ["D:202603140930+01'00'", '14/03/2026 09:30'],
    ['D:2026031409', 'D:2026031409'], ['2026-03-14 09:30', '2026-03-14 09:30'],
  ];
  for (const [t, r] of casos) assert.equal(V.fechaFirma(t), r, t);
});

test('caducidad: 29 días avisa, 30 no, sin fecha no hay nota, caducado se dice', () => {
  const ahora = Date.UTC(2026, 0, 1);
  const en = (dias) => ({ caduca: (ahora + dias * 86400000) / 1000 });
  assert.deepEqual(C.caducidad(en(29.5), ahora), { nota: ' · caduca en 29 días', pronto: true });
  assert.deepEqual(C.caducidad(en(30), ahora), { nota: ' · caduca en 30 días', pronto: false });
  assert.deepEqual(C.caducidad({ caduca: null }, ahora), { nota: '', pronto: false });
  assert.equal(C.caducidad(en(-2), ahora).nota, ' · caducado');
});

test('apariencias: copias con el primer nombre libre, la elegida al abrir y las comprobaciones al guardar', () => {
  const est = C.nuevaApariencia('Estándar');
  let lista = [est, C.nuevaApariencia('Firma manuscrita')];
  lista = [...lista, C.duplicarApariencia(est, lista)];
  lista = [...lista, C.duplicarApariencia(est, lista)];
  assert.deepEqual(lista.map((a) => a.nombre), ['Estándar', 'Firma manuscrita', 'Estándar (copia)', 'Estándar (copia 2)']);
  assert.equal(new Set(lista.map((a) => a.id)).size, 4);
  assert.match(lista[2].id, /^ap-[0-9a-z]+$/);
  lista[2].mostrar.dn = true;
  assert.equal(est.mostrar.dn, false, 'la copia no comparte el registro mostrar');

  assert.equal(C.aparienciaInicial(lista, 'borrada'), est.id);
  assert.equal(C.aparienciaInicial(lista, 'invisible'), 'invisible');
  assert.equal(C.aparienciaInicial(lista, lista[1].id), lista[1].id);
  assert.equal(C.aparienciaInicial([], 'borrada'), 'invisible');

  assert.deepEqual(C.validarApariencia({ nombre: '  ' }, []), { error: 'Escribe un nombre para la apariencia.' });
  assert.deepEqual(C.validarApariencia({ nombre: ' Estándar ' }, ['Estándar']), { error: 'Ya hay una apariencia llamada «Estándar».' });
  assert.deepEqual(C.validarApariencia({ nombre: 'Logo', grafico: 'imagen' }, []), { error: 'Elige el archivo del gráfico (PNG, JPEG o PDF).' });
  assert.equal(C.validarApariencia({ nombre: ' Nueva ', grafico: 'nombre' }, ['Estándar']).apariencia.nombre, 'Nueva');
});

test('archivo de imagen: tipo por nombre o por tipo y tope de 3 MB', () => {
  const casos = [
    ['logo.PNG', '', 3145728, null], ['firma.jpeg', '', 10, null], ['sin-extension', 'image/jpeg', 10, null], ['doc.pdf', '', 10, null],
    ['grande.png', 'image/png', 3145729, 'El archivo es demasiado grande (máximo 3 MB).'],
    ['dibujo.gif', 'image/gif', 10, 'Elige un archivo PNG, JPEG o PDF.'],
  ];
  for (const [n, t, b, r] of casos) assert.equal(C.problemaImagen(n, t, b), r, n);
});

test('petición de la apariencia: firma sin guardar va como nombre, imagen sin archivo como ninguno', async () => {
  const a = { ...C.nuevaApariencia('x'), grafico: 'firma', etiquetas: false, direccion: 'rtl' };
  const r = await C.peticionApariencia(a, null);
  assert.equal(r.grafico, 'nombre');
  assert.equal(r.imagen, null);
  assert.equal(r.etiquetas, false);
  assert.equal(r.direccion, 'rtl');
  assert.equal(r.zona_minutos, -new Date().getTimezoneOffset());
  assert.deepEqual([r.mostrar_nombre, r.mostrar_fecha, r.mostrar_motivo, r.mostrar_ubicacion, r.mostrar_dn, r.mostrar_version],
    [true, true, true, true, false, false]);
  assert.equal((await C.peticionApariencia({ ...a, grafico: 'imagen' }, null)).grafico, 'ninguno');
  const png = 'data:image/png;base64,' + Buffer.from([137, 80, 78, 71, 0, 255]).toString('base64');
  const conImagen = await C.peticionApariencia({ ...a, grafico: 'imagen', imagen: png, logotipo: png }, null);
  assert.deepEqual([conImagen.grafico, conImagen.imagen, conImagen.logotipo], ['imagen', [137, 80, 78, 71, 0, 255], [137, 80, 78, 71, 0, 255]]);
  const guardada = await C.peticionApariencia(a, { tipo: 'imagen', imagen: png });
  assert.deepEqual([guardada.grafico, guardada.imagen], ['imagen', [137, 80, 78, 71, 0, 255]]);
});

test('validación: la respuesta de una revisión vieja se descarta; un fallo se vuelve a pedir', async () => {
  P.cambiarPreferencias('firmas', { raices: ['/r/raiz.pem'], validarEnLinea: false });
  V.validarDocumento(9, 1);
  assert.deepEqual(pendientes.at(-1).args, { id: 9, raices: ['/r/raiz.pem'], enLinea: false });
  V.validarDocumento(9, 1);
  assert.equal(pendientes.length, 1, 'la misma clave en curso no se pide dos veces');
  V.validarDocumento(9, 2);
  const [vieja, nueva] = pendientes.splice(0);
  nueva.ok([{ campo: 'B', estado: 'Valida' }]);
  await new Promise((r) => setTimeout(r, 0));
  vieja.ok([{ campo: 'A', estado: 'NoValida' }]);
  await new Promise((r) => setTimeout(r, 0));
  const e = V.entradaValidacion(9);
  assert.deepEqual([e.clave, e.lista.map((f) => f.campo), e.validando], ['2|/r/raiz.pem', ['B'], false]);

  // Otra raíz cambia la clave; el fallo queda como texto y la siguiente petición reintenta.
  P.cambiarPreferencias('firmas', { raices: [] });
  V.validarDocumento(9, 2);
  pendientes.shift().mal('certificado de confianza ilegible: /r/raiz.pem');
  await new Promise((r) => setTimeout(r, 0));
  assert.deepEqual([V.entradaValidacion(9).lista, V.entradaValidacion(9).err], [null, 'certificado de confianza ilegible: /r/raiz.pem']);
  V.validarDocumento(9, 2);
  assert.equal(pendientes.length, 1);
  V.validarDocumento(9, 2, true, true);
  assert.equal(pendientes.at(-1).args.enLinea, true, 'forzada, en línea');
  assert.equal(llamadas.filter(([c, a]) => c === 'validar_firmas' && 'sistema' in a).length, 0);
  pendientes.splice(0);
});

test('la firma pendiente, contraseña incluida, se olvida al terminar el modo de dibujar el recuadro', () => {
  const peticion = { origen: 'archivo', id: '/c/yo.p12', contrasena: 'secreta' };
  C.esperarRecuadro(peticion);
  E.fijarEstado({ anotar: { modo: 'certificado', fijo: false, color: null } });
  assert.equal(C.firmaPendiente, peticion);
  E.fijarEstado({ anotar: null });
  assert.equal(C.firmaPendiente, null);
  // Pasar a otra herramienta de anotar también la olvida.
  C.esperarRecuadro(peticion);
  E.fijarEstado({ anotar: { modo: 'certificado' } });
  E.fijarEstado({ anotar: { tipo: 'nota' } });
  assert.equal(C.firmaPendiente, null);
});
