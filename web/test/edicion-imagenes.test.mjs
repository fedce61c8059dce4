// Geometría de las imágenes en Editar y la caché de objetos de página.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { llamadas, simulado } from '../apoyo/puente-simulado.mjs';
const S = await import('../src/comun/servicios.js');
const I = await import('../src/edicion/edicion-imagenes.js');

const cerca = (a, b) => a.forEach((v, i) => assert.ok(Math.abs(v - b[i]) < 1e-9, `${JSON.stringify(a)} ≠ ${JSON.stringify(b)}`));

test('redimensionar: esquinas con y sin proporción, lados, mínimo', () => {
  const c = [100, 100, 300, 200]; // 200 × 100
  const casos = [
    // tirador, dx, dy, proporción, caja esperada
    ['id', 40, 5, true, [100, 100, 340, 220]], // el ancho cambia más: manda él
    ['id', 40, 5, false, [100, 100, 340, 205]],
    ['si', -10, -30, true, [40, 70, 300, 200]], // el alto cambia más; la esquina opuesta queda
    ['e', 50, 99, true, [100, 100, 350, 200]], // un lado cambia una sola medida
    ['n', 0, -20, true, [100, 80, 300, 200]],
    ['o', 500, 0, false, [296, 100, 300, 200]], // nunca más cerca que el mínimo
    ['s', 0, -500, false, [100, 100, 300, 104]],
  ];
  for (const [t, dx, dy, p, esperada] of casos) cerca(I.redimensionarRect(c, t, dx, dy, p), esperada);
  const r = I.redimensionarRect(c, 'ii', -100, 0, true);
  assert.equal((r[2] - r[0]) / (r[3] - r[1]), 2);
});

test('desplazamiento de pantalla a página con el giro de la vista', () => {
  const casos = [[0, [10, 20]], [90, [20, -10]], [180, [-10, -20]], [270, [-20, 10]], [-90, [-20, 10]]];
  for (const [rot, esperado] of casos) cerca(I.desplazamientoPagina(20, 40, rot, 2), esperado);
});

test('el marco de recorte no sale de la imagen ni baja de 2 puntos', () => {
  const im = [100, 100, 300, 200];
  cerca(I.recorteDentro(im, 'sd', 80, -80, im), im);
  cerca(I.recorteDentro(im, 'e', -500, 0, im), [100, 100, 102, 200]);
  cerca(I.recorteDentro([120, 120, 280, 180], 'si', -50, -50, im), [100, 100, 280, 180]);
});

test('cajas entre el espacio PDF y el mostrado, también en una página girada', () => {
  const afin = [0, 1, 1, 0, -20, -10]; // página girada 90° con CropBox desplazada
  const pdf = [50, 60, 150, 100];
  const vista = I.cajaAVista(afin, pdf);
  cerca(vista, [40, 40, 80, 140]);
  cerca(I.cajaAPdf(afin, vista), pdf);
});

test('texto de la imagen del panel', () => {
  assert.equal(I.textoImagen({ ancho_px: 40, alto_px: 20, caja: [0, 0, 200, 100], filtro: null, mascara: false }), '40 × 20 px · 200 × 100 pt · 14 ppp');
  assert.equal(I.textoImagen({ ancho_px: 600, alto_px: 300, caja: [0, 0, 72.25, 36.04], filtro: 'DCTDecode', mascara: true }),
    '600 × 300 px · 72,3 × 36 pt · 598 ppp · DCT · con transparencia');
});

test('objetos de página: una petición por clave, la fallida se repite, más de 60 vacía la caché', async () => {
  await S.elegirServicios();
  let falla = true;
  simulado.responder = (cmd, a) => {
    if (falla && a.pagina === 0) throw 'no se puede leer';
    return { afin: [1, 0, 0, -1, 0, 800], imagenes: [], enlaces: [], pagina: a.pagina };
  };
  const info = { id: 9, revision: 1, paginas: [] };
  const pedidas = () => llamadas.filter(([c]) => c === 'objetos_edicion').length;
  const n0 = pedidas();
  await assert.rejects(I.objetosPagina(info, 0));
  falla = false;
  assert.equal((await I.objetosPagina(info, 0)).pagina, 0, 'la fallida se pide otra vez');
  await I.objetosPagina(info, 0);
  assert.equal(pedidas() - n0, 2, 'la lograda no se repite');
  await I.objetosPagina({ ...info, revision: 2 }, 0);
  assert.equal(pedidas() - n0, 3, 'otra revisión es otra clave');
  for (let p = 1; p <= 59; p++) await I.objetosPagina(info, p);
  assert.equal(I._objetosEnCache(), 61);
  await I.objetosPagina(info, 60);
  assert.equal(I._objetosEnCache(), 1, 'vaciada antes de añadir la nueva');
});
