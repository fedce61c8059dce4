import { test } from 'node:test';
import assert from 'node:assert/strict';
import { almacen } from '../apoyo/almacen-local.mjs';
almacen.set('brevian.prefs', JSON.stringify({ identidad: { nombre: ' Ana Ruiz ', organizacion: 'Obras SA' } }));
const S = await import('../src/revision/sellos.js');
const P = await import('../src/comun/prefs.js');

test('cajas de los sellos, centradas en el clic', () => {
  assert.deepEqual(S.cajaSelloTexto(300, 400, 'APROBADO', ''), [242, 380, 358, 420]);
  const L = 'Ana Ruiz, Obras SA · 01/02/2026 09:05';
  const d = S.cajaSelloTexto(300, 400, 'APROBADO', L);
  assert.equal(d[3] - d[1], 52);
  assert.ok(Math.abs(d[2] - d[0] - (5.4 * L.length + 24)) < 1e-9);
  assert.deepEqual(S.cajaSelloTexto(100, 100, 'OK', ''), [55, 80, 145, 120]);
  assert.deepEqual(S.cajaSelloArchivo(0, 0, 0.05), [-45, -450, 45, 450]);
  assert.deepEqual(S.cajaSelloArchivo(0, 0, 10), [-110, -11, 110, 11]);
  assert.deepEqual(S.cajaSelloFirma(0, 0, 'iniciales', 4), [-40, -17, 40, 17]);
  assert.deepEqual(S.cajaSelloFirma(0, 0, 'firma', 0.1), [-85, -177, 85, 177]);
});

test('línea dinámica: nombre, organización y fecha con dos cifras', () => {
  assert.equal(S.lineaDinamica(new Date(2026, 1, 1, 9, 5)), 'Ana Ruiz, Obras SA · 01/02/2026 09:05');
  P.cambiarPreferencias('identidad', { nombre: '', organizacion: '  ' });
  assert.equal(S.lineaDinamica(new Date(2026, 11, 31, 23, 59)), 'Usuario · 31/12/2026 23:59');
});

test('sellos guardados como definiciones, y Base64 en trozos', () => {
  assert.deepEqual(S.defDeGuardado({ tipo: 'texto', nombre: 'visto', texto: '' }), { tipo: 'texto', titulo: 'VISTO', color: [36 / 255, 65 / 255, 140 / 255], dinamico: false });
  assert.deepEqual(S.defDeGuardado({ tipo: 'pdf', nombre: 'Empresa' }), { tipo: 'pdf', nombre: 'Empresa', datos: '', proporcion: 2 });
  const bytes = Array.from({ length: 70000 }, (_, i) => (i * 7) % 256);
  const b64 = S.bytesABase64(bytes);
  assert.equal(b64, Buffer.from(bytes).toString('base64'));
  assert.deepEqual(S.base64ABytes(b64), bytes);
  assert.deepEqual(S.bytesDeDataUrl('data:image/png;base64,AAEC'), [0, 1, 2]);
  assert.equal(S.capitalInicial('NO APROBADO'), 'No aprobado');
});

test('una preferencia que no cabe no se queda en memoria y no impide las siguientes', () => {
  const setItem = globalThis.localStorage.setItem;
  globalThis.localStorage.setItem = (k, v) => { if (String(v).length > 5000) throw new Error('QuotaExceededError'); setItem(k, v); };
  try {
    assert.equal(P.cambiarPreferencias('firmas', { firma: { tipo: 'imagen', imagen: 'data:image/png;base64,' + 'A'.repeat(6000) } }), false);
    assert.equal(P.preferencias().firmas.firma, null);
    assert.equal(P.cambiarPreferencias('general', { teclasUnaTecla: true }), true);
    P._recargarPreferencias();
    assert.equal(P.preferencias().general.teclasUnaTecla, true);
    assert.equal(P.preferencias().firmas.firma, null);
  } finally {
    globalThis.localStorage.setItem = setItem;
  }
});
