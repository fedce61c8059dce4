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

test('zoom con Ctrl + rueda: una muesca es un 10–20 %, cada evento con tope, las líneas y páginas en píxeles', () => {
  const pct = (f) => Math.round((1 / f - 1) * 100);
  assert.ok(pct(V.factorRueda(93)) >= 10 && pct(V.factorRueda(93)) <= 20, String(V.factorRueda(93)));
  assert.ok(V.factorRueda(-93) > 1.1 && V.factorRueda(-93) < 1.2);
  assert.equal(V.factorRueda(-5000), V.factorRueda(-120), 'tope por evento');
  assert.equal(V.factorRueda(-1, 2), V.factorRueda(-120), 'una página es el tope');
  assert.ok(Math.abs(V.factorRueda(-3, 1) - V.factorRueda(-99)) < 1e-12, 'tres líneas, unos 100 px');
  // Un panel táctil: muchos pasos pequeños suman lo mismo que uno grande, sin saltos.
  let z = 1;
  for (let i = 0; i < 30; i++) z *= V.factorRueda(-3);
  assert.ok(Math.abs(z - 1 / V.factorRueda(90) ) < 1e-9 && V.factorRueda(-3) < 1.01);
  assert.equal(V.factorRueda(NaN), 1);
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
