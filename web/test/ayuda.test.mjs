import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import vm from 'node:vm';

// ayuda.js es un guion clásico: se ejecuta sin documento y se toman sus funciones puras.
function cargarAyuda() {
  const modulo = { exports: {} };
  vm.runInNewContext(fs.readFileSync(new URL('../ayuda/ayuda.js', import.meta.url), 'utf8'), { module: modulo, URL });
  return modulo.exports;
}
const A = cargarAyuda();
// Los valores vienen de otro contexto: se comparan como JSON.
const plano = (x) => JSON.parse(JSON.stringify(x));

const ent = (u, a, t, h, s, x, c = '') => ({ u, a, t, h, s, x, ...(a ? {} : { c }) });
const INDICE = {
  generado: '2026-01-01T00:00:00Z',
  entradas: [
    ent('firma-digital/', '', 'Firmar con certificado digital', '', 'Firma digital y certificados',
      'Firma un PDF con tu certificado.', 'firma electrónica certificado pades'),
    ent('firma-digital/', 'firmar', 'Firmar con certificado digital', 'Firmar el documento', 'Firma digital y certificados',
      'Elige el certificado y firma.'),
    ent('firma-digital/', 'validar', 'Firmar con certificado digital', 'Validar las firmas', 'Firma digital y certificados',
      'El panel Firmas muestra si cada firma es válida.'),
    ent('rellenar-y-firmar/', '', 'Rellenar y firmar', '', 'Rellenar y firmar', 'Dibuja tu firma y colócala.', 'firma manuscrita'),
    ent('combinar-archivos/', '', 'Combinar archivos en un PDF', '', 'Organizar páginas', 'Une varios documentos en uno.', 'unir'),
    ent('proteger/', '', 'Proteger un PDF con contraseña', '', 'Proteger y censurar', 'Pon una contraseña de apertura.', 'contraseña'),
    ent('proteger/', 'quitar', 'Proteger un PDF con contraseña', 'Quitar la seguridad', 'Proteger y censurar', 'Quita la contraseña.'),
    ent('ver-y-navegar/', 'paginas', 'Ver y navegar por un documento', 'Páginas', 'Ver y navegar', 'Ir de una página a otra de la lista.'),
  ],
};
// Muchos artículos con la misma palabra, para los límites por artículo y en total.
for (let i = 0; i < 6; i++)
  for (const a of ['', 'uno', 'dos', 'tres'])
    INDICE.entradas.push(ent(`lote-${i}/`, a, `Lote ${i}`, a ? `Sección ${a}` : '', 'Lote', 'Palabra repetida zafiro.'));
A.preparar(INDICE);

const urls = (q) => A.buscar(q, INDICE).map((e) => e.u + (e.a ? '#' + e.a : ''));

test('normalización, palabras vacías y raíces', () => {
  assert.equal(A.normal('Contraseña ÁRBOL'), 'contrasena arbol');
  for (const [p, r] of [['firmar', 'firm'], ['firma', 'firma'], ['firmas', 'firma'], ['leer', 'leer'], ['pdfes', 'pdf'],
    ['redes', 'red'], ['mes', 'mes'], ['mas', 'mas'], ['casas', 'casa'], ['ir', 'ir']])
    assert.equal(A.raiz(p), r, p);
  assert.ok(A.VACIAS.has('de') && A.VACIAS.has('donde') && !A.VACIAS.has('pdf'));
});

test('términos: frases, sinónimos y palabras vacías', () => {
  const t = A.terminos('Firma Electrónica rápida');
  assert.deepEqual(plano(t.map((x) => [x.frase, x.orig])), [[true, 'firma electronica'], [false, 'rapida']]);
  assert.equal(t[0].alternativas[0], 'firma electronica');
  assert.deepEqual(plano(A.terminos('juntar')[0].alternativas), ['junt', 'junt', 'combin', 'unir', 'fusion', 'agrup', 'merge'].filter((x, i, l) => l.indexOf(x) === i));
  // Sin sinónimos para la palabra, se miran los de su raíz.
  assert.ok(A.terminos('firmas')[0].alternativas.includes('rubrica'));
  // Una palabra en varios grupos recibe la unión.
  const quitar = A.terminos('quitar')[0].alternativas;
  assert.ok(quitar.includes('elimin') && quitar.includes('quit'));
  assert.deepEqual(plano(A.terminos('de').map((x) => x.orig)), ['de']);
  assert.equal(A.terminos('de la').length, 0);
  assert.equal(A.terminos('¿¡ — !?').length, 0);
  // Una frase encontrada hace que la palabra vacía sobrante se salte.
  assert.deepEqual(plano(A.terminos('marca de agua de').map((x) => x.orig)), ['marca de agua']);
});

test('búsqueda: casos de uso', () => {
  const casos = [
    ['firma electrónica', (r) => r[0] === 'firma-digital/'],
    ['juntar pdf', (r) => r[0] === 'combinar-archivos/'],
    ['contraseña', (r) => r[0] === 'proteger/'],
    ['x', (r) => r.length === 0],
    ['de la', (r) => r.length === 0],
    // «de» sola sí se busca (aparece en títulos).
    ['de', (r) => r.length > 0],
  ];
  for (const [q, ok] of casos) assert.ok(ok(urls(q)), `${q}: ${urls(q).join(' ')}`);
  assert.deepEqual(plano(urls('contraseña')), plano(urls('Contrasena')));
  // Ningún artículo da más de 2 resultados ni la búsqueda más de 8.
  const r = urls('zafiro');
  assert.equal(r.length, 8);
  const porArt = {};
  for (const u of r) porArt[u.split('#')[0]] = (porArt[u.split('#')[0]] || 0) + 1;
  assert.ok(Object.values(porArt).every((n) => n <= 2));
  assert.equal(A.buscar('firma', null).length, 0);
});

test('puntuación: título de artículo, encabezado, claves y texto', () => {
  const [art, sec] = INDICE.entradas;
  const t = A.terminos('certificado');
  // Artículo: título 14 + claves 5 + texto 0,8 × 1.
  assert.equal(A.puntuar(art, t).total.toFixed(2), (14 + 5 + 0.8).toFixed(2));
  // Sección: título 9 + texto 0,8.
  assert.equal(A.puntuar(sec, t).total.toFixed(2), (9 + 0.8).toFixed(2));
  // Un sinónimo vale 0,8 de la palabra escrita: «rubrica» solo llega por el grupo de firmar.
  const r = A.puntuar(INDICE.entradas[3], A.terminos('rubrica'));
  assert.ok(r.hallados === 1 && Math.abs(r.total - 0.8 * (14 + 5 + 0.8)) < 1e-9, String(r.total));
  assert.equal(A.cuenta(' a a a a a a a a ', 'a'), 6);
  // Si ninguna entrada tiene todos los términos, bastan la mitad.
  assert.ok(urls('contraseña zzzz').includes('proteger/'));
});

test('resaltar escapa todo lo que no es una palabra marcada', () => {
  const t = A.terminos('firma');
  assert.equal(A.resaltar('<b>Firma</b> & "firmas"', t), '&lt;b&gt;<mark>Firma</mark>&lt;/b&gt; &amp; &quot;<mark>firmas</mark>&quot;');
  assert.equal(A.resaltar('<img src=x onerror=alert(1)>', A.terminos('img')), '&lt;<mark>img</mark> src=x onerror=alert(1)&gt;');
  // En una frase cuentan sus palabras de más de 3 letras.
  assert.equal(A.resaltar('una firma electrónica de ley', A.terminos('firma electronica')),
    'una <mark>firma</mark> <mark>electrónica</mark> de ley');
});

test('fragmentos', () => {
  const largo = 'palabra '.repeat(40).trim();
  const sin = A.fragmento(largo, A.terminos('zzz'));
  assert.ok(sin.endsWith('palabra…') && sin.length <= 151, sin);
  assert.equal(A.fragmento('corto', A.terminos('zzz')), 'corto');
  const texto = 'uno '.repeat(30) + 'OBJETIVO ' + 'dos '.repeat(60);
  const f = A.fragmento(texto, A.terminos('objetivo'));
  assert.ok(f.startsWith('…uno ') && f.endsWith('dos…'), f);
  assert.ok(f.includes('<mark>OBJETIVO</mark>'));
  assert.ok(!/uno\S/.test(f.slice(1, 5)), 'empieza en una palabra entera');
  // Al principio y al final del texto no hay puntos suspensivos.
  assert.equal(A.fragmento('OBJETIVO al final', A.terminos('objetivo')), '<mark>OBJETIVO</mark> al final');
  assert.equal(A.fragmento('<x> objetivo', A.terminos('objetivo')), '&lt;x&gt; <mark>objetivo</mark>');
});
