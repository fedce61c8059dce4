// El diálogo Imprimir en un DOM simulado, con un proceso falso detrás del puente.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { prepararDom, empaquetar, hasta, esperar } from '../apoyo/dom.mjs';
import { instalarPuente } from '../apoyo/puente.mjs';

const { w } = prepararDom();
const llamadas = [];
const paginas = Array.from({ length: 10 }, () => ({ ancho: 612, alto: 792 }));
let siguiente = 100;
const cerrados = [];
const ordenes = {
  archivos_iniciales: () => ['/t/informe.pdf'],
  abrir_pdf: (a) => ({ id: 7, nombre: 'informe.pdf', ruta: a.ruta, paginas, revision: 1, modificado: false, deshacer: null, rehacer: null }),
  marcadores_documento: () => [[], false],
  impresoras: () => [{ nombre: 'Oficina', predeterminada: false, estado: 'detenida' }, { nombre: 'Sala', predeterminada: true, estado: 'lista' }],
  capacidades_impresora: (a) => a.nombre === 'Sala'
    ? { doble_cara: true, color: true, bandejas: [{ id: 'tray-1', nombre: 'Bandeja 1' }], propiedades: true }
    : { doble_cara: false, color: false, bandejas: [], propiedades: false },
  componer_impresion: (a) => {
    const n = a.opciones.modo === 'folleto' ? 3 : 10;
    return { id: ++siguiente, nombre: 'Impresión', ruta: null, revision: 1, modificado: true,
      paginas: Array.from({ length: n }, () => (a.opciones.modo === 'folleto' ? { ancho: 841.89, alto: 595.28 } : { ancho: 595.28, alto: 841.89 })) };
  },
  enviar_impresion: () => '12',
  cerrar_documento: (a) => { cerrados.push(a.id); return null; },
  'plugin:event|listen': () => null,
};
instalarPuente(w, (cmd, args) => {
  llamadas.push([cmd, args]);
  const f = ordenes[cmd];
  if (!f) throw `Command ${cmd} not found`;
  return f(args);
});
await empaquetar('src/index.js');
await hasta(() => document.querySelectorAll('.pestana').length === 1);

const $ = (s) => document.querySelector(s);
const $$ = (s) => [...document.querySelectorAll(s)];
const boton = (texto) => $$('button').find((b) => b.textContent.trim() === texto || b.title === texto);
const campo = (texto) => $$('.dialogo-imprimir label.campo').find((l) => l.querySelector('span').textContent === texto);
const elegir = (texto, valor) => {
  const s = campo(texto).querySelector('select');
  s.value = valor;
  s.dispatchEvent(new w.Event('change', { bubbles: true }));
};
const ultima = (cmd) => llamadas.filter(([c]) => c === cmd).at(-1)?.[1];

test('abre con las impresoras como las da el proceso, la predeterminada elegida', async () => {
  boton('Imprimir (Ctrl+P)').click();
  await hasta(() => $('.dialogo-imprimir') && campo('Impresora')?.querySelectorAll('option').length === 2);
  const opciones = [...campo('Impresora').querySelectorAll('option')].map((o) => o.textContent);
  assert.deepEqual(opciones, ['Oficina · detenida', 'Sala (predeterminada)']);
  assert.equal(campo('Impresora').querySelector('select').value, 'Sala');
  await hasta(() => campo('Bandeja'));
  assert.ok(boton('Propiedades de la impresora…'));
  await hasta(() => ultima('componer_impresion'));
  assert.equal(ultima('componer_impresion').opciones.modo, 'ajustar');
  assert.deepEqual(ultima('componer_impresion').opciones.papel, [595.28, 841.89]);
});

test('folleto: vista previa de las hojas apaisadas y la composición anterior cerrada', async () => {
  const antes = ultima('componer_impresion') && siguiente;
  await hasta(() => /Hoja 1 de 10/.test($('.imprimir-contador').textContent));
  boton('Folleto').click();
  await hasta(() => /Hoja 1 de 3/.test($('.imprimir-contador')?.textContent ?? ''));
  assert.ok(cerrados.includes(antes));
  assert.match($('.imprimir-hoja').getAttribute('style'), /width: 300px; height: 212\.1/);
  assert.equal($('.imprimir-hoja img').alt, 'Vista previa');
  boton('Hoja siguiente').click();
  await hasta(() => /Hoja 2 de 3/.test($('.imprimir-contador').textContent));
  assert.match($('.dialogo-imprimir').textContent, /Cuadernillo/);
});

test('un intervalo mal escrito no compone y lo dice', async () => {
  const n = llamadas.filter(([c]) => c === 'componer_impresion').length;
  $$('.imprimir-rango label').find((l) => l.textContent === 'Páginas').querySelector('input').click();
  await hasta(() => $('.imprimir-intervalo'));
  const i = $('.imprimir-intervalo');
  i.value = '11';
  i.dispatchEvent(new w.Event('input', { bubbles: true }));
  await hasta(() => /Intervalo no válido\. Ejemplo: 1-3, 5, 8-/.test($('.imprimir-hoja').textContent));
  // Sin hojas: ni contador ni flechas de la composición anterior, ni su vista previa.
  assert.equal($('.imprimir-contador').textContent, '');
  assert.ok(boton('Hoja anterior').disabled && boton('Hoja siguiente').disabled);
  assert.equal($('.imprimir-hoja img'), null);
  await esperar(400);
  assert.equal(llamadas.filter(([c]) => c === 'componer_impresion').length, n);
  i.value = '8-';
  i.dispatchEvent(new w.Event('input', { bubbles: true }));
  await hasta(() => llamadas.filter(([c]) => c === 'componer_impresion').length === n + 1);
  assert.deepEqual(ultima('componer_impresion').opciones.paginas, [7, 8, 9]);
});

test('un intervalo que deja de valer con una composición en camino: la tardía se cierra y el error sigue', async () => {
  const original = ordenes.componer_impresion;
  let soltar = null;
  ordenes.componer_impresion = (a) => new Promise((ok) => { soltar = () => ok(original(a)); });
  const escribir = (v) => {
    const i = $('.imprimir-intervalo');
    i.value = v;
    i.dispatchEvent(new w.Event('input', { bubbles: true }));
  };
  // «2» sale hacia el proceso; antes de que conteste, «22» (el documento tiene 10 páginas).
  escribir('2');
  await hasta(() => soltar && ultima('componer_impresion').opciones.paginas?.join() === '1');
  escribir('22');
  await hasta(() => /Intervalo no válido/.test($('.imprimir-hoja').textContent));
  ordenes.componer_impresion = original;
  soltar();
  const tardia = siguiente;
  await esperar(100);
  assert.ok(cerrados.includes(tardia), 'la composición tardía se cierra');
  assert.match($('.imprimir-hoja').textContent, /Intervalo no válido\. Ejemplo: 1-3, 5, 8-/);
  assert.ok(boton('Imprimir').disabled, 'no se imprime lo de antes');
  escribir('8-');
  await hasta(() => !boton('Imprimir').disabled);
  assert.deepEqual(ultima('componer_impresion').opciones.paginas, [7, 8, 9]);
  assert.doesNotMatch($('.imprimir-hoja').textContent, /Intervalo no válido/);
});

test('una impresora sin doble cara ni color vuelve a una cara y manda color null', async () => {
  elegir('Doble cara', 'larga');
  elegir('Impresora', 'Oficina');
  await hasta(() => campo('Doble cara').querySelector('select').disabled);
  assert.equal(campo('Doble cara').querySelector('select').value, 'una');
  assert.equal(campo('Color'), undefined);
  await hasta(() => !boton('Imprimir').disabled);
  boton('Imprimir').click();
  await hasta(() => !$('.dialogo-imprimir'));
  const envio = ultima('enviar_impresion').envio;
  assert.equal(envio.impresora, 'Oficina');
  assert.equal(envio.caras, 'una');
  assert.equal(envio.color, null);
  assert.equal(envio.titulo, 'informe.pdf');
  assert.ok($$('.aviso').some((a) => a.textContent.includes('Enviado a Oficina (trabajo 12).')));
  // La composición que tenía el diálogo se cierra con él.
  await hasta(() => cerrados.includes(siguiente));
});

test('un documento que no permite imprimir lo dice y ofrece la contraseña de permisos', async () => {
  await hasta(() => !$('.dialogo-imprimir'));
  const original = ordenes.componer_impresion;
  let desbloqueado = false;
  ordenes.componer_impresion = (a) => { if (!desbloqueado) throw 'PERMISOS'; return original(a); };
  ordenes.desbloquear_permisos = (a) => {
    if (a.contrasena !== 'dueno') throw 'la contraseña de permisos no es correcta';
    desbloqueado = true;
    return { id: 7, nombre: 'informe.pdf', ruta: '/t/informe.pdf', paginas, revision: 2, modificado: false, deshacer: null, rehacer: null };
  };
  try {
    boton('Imprimir (Ctrl+P)').click();
    await hasta(() => /no permite imprimirlo/.test($('.imprimir-hoja')?.textContent ?? ''));
    assert.doesNotMatch($('.dialogo-imprimir').textContent, /PERMISOS/);
    assert.equal($('.imprimir-contador').textContent, '');
    assert.ok(boton('Imprimir').disabled);
    boton('Contraseña de permisos…').click();
    await hasta(() => $('.dialogo h2')?.textContent === 'Contraseña de permisos');
    assert.match($('.dialogo p').textContent, /no permiten imprimirlo/);
    const c = $('.dialogo input');
    c.value = 'dueno';
    c.dispatchEvent(new w.Event('input', { bubbles: true }));
    $$('.dialogo .botones button').find((b) => b.textContent === 'Aceptar').click();
    await hasta(() => /Hoja 1 de 10/.test($('.imprimir-contador').textContent));
    await hasta(() => !boton('Imprimir').disabled);
  } finally {
    ordenes.componer_impresion = original;
    delete ordenes.desbloquear_permisos;
    boton('Cancelar').click();
  }
});

// Sin servicio de impresión, el motivo entero se lee bajo la lista de impresoras (en la
// opción de la lista no cabe) y no se puede imprimir.
test('sin lista de impresoras el diálogo dice por qué y qué hacer', async () => {
  await hasta(() => !$('.dialogo-imprimir'));
  const original = ordenes.impresoras;
  const motivo = 'No hay impresoras disponibles: el servicio de impresión del sistema no responde. Ponlo en marcha o añade una impresora en la configuración de impresoras del sistema.';
  ordenes.impresoras = () => { throw motivo; };
  try {
    boton('Imprimir (Ctrl+P)').click();
    await hasta(() => $('.dialogo-imprimir .nota-panel.error'));
    assert.equal($('.dialogo-imprimir .nota-panel.error').textContent, motivo);
    assert.ok(campo('Impresora').querySelector('select').disabled);
    assert.ok(boton('Imprimir').disabled);
  } finally {
    ordenes.impresoras = original;
    boton('Cancelar').click();
  }
});
