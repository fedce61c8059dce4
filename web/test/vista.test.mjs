import { test } from 'node:test';
import assert from 'node:assert/strict';
import '../apoyo/almacen-local.mjs';
const V = await import('../src/visor/vista.js');

test('escalas de petición cuantizadas a cuartos de potencia de dos', () => {
  for (const [s, e] of [[1, 1], [1.1, 2 ** 0.25], [1.5, 2 ** 0.75], [2, 2], [0.01, 0.1], [100, 12]]) {
    assert.ok(Math.abs(V.escalaRender(s) - e) < 1e-9, `${s} → ${V.escalaRender(s)}`);
  }
  assert.equal(V.escalaRender(1.2), V.escalaRender(1.25));
});

test('pasos de zoom', () => {
  for (const [z, d, r] of [[1, 1, 1.25], [8, 1, 8], [0.3, -1, 0.25], [0.1, -1, 0.1], [1.2, -1, 1], [0.66, 1, 0.75]]) {
    assert.equal(V.siguientePaso(z, d), r, `${z} ${d}`);
  }
});

test('geometría, ventana de dibujo y página actual', () => {
  const pags = Array.from({ length: 2000 }, () => ({ ancho: 600, alto: 800 }));
  const g = V.geometria(pags, 1, 0);
  assert.equal(g.cimas[0], 24);
  assert.equal(g.cimas[1], 24 + 800 + 16);
  const [ini, fin] = V.ventanaRender(g, 816 * 1000, 800);
  assert.ok(ini < 1000 && fin > 1000 && fin - ini < 6, `${ini}..${fin}`);
  assert.deepEqual(V.ventanaRender(V.geometria([{ ancho: 600, alto: 800 }], 1, 0), 0, 800), [0, 0]);
  assert.equal(V.paginaEn(g, 0), 0);
  assert.equal(V.paginaEn(g, 24 + 800 + 15), 0);
  assert.equal(V.paginaEn(g, 24 + 800 + 17), 1);
  assert.equal(V.paginaEn(g, 1e12), 1999);
  const gr = V.geometria([{ ancho: 600, alto: 800 }], 1, 90);
  assert.equal(gr.anchos[0], 800);
  assert.equal(gr.altos[0], 600);
});

test('conversión página ↔ pantalla en los cuatro giros', () => {
  const W = 100, H = 200;
  for (const rot of [0, 90, 180, 270]) {
    for (const [x, y] of [[0, 0], [10, 20], [100, 200], [33, 150]]) {
      const [X, Y] = V.aPantalla(x, y, W, H, rot);
      assert.deepEqual(V.aPagina(X, Y, W, H, rot), [x, y]);
    }
  }
  assert.deepEqual(V.aPantalla(10, 20, W, H, 90), [180, 10]);
});

test('zoom de ajuste', () => {
  const doc = { info: { id: 1, revision: 1, paginas: [{ ancho: 600, alto: 800 }] }, pagina: 0, rotacionVista: 0, zoom: 1 };
  const m = { ancho: 864, alto: 1099 };
  assert.ok(Math.abs(V.zoomAjuste(doc, 'ancho', m) - 1) < 1e-9);
  assert.ok(Math.abs(V.zoomAjuste(doc, 'pagina', m) - Math.min(816 / 800, 1067 / (800 * 96 / 72))) < 1e-9);
  assert.equal(V.zoomAjuste(doc, 'real', m), 1);
});
