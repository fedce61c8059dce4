// Comprobaciones del sitio de ayuda ya construido: secciones, enlaces, capturas, índice y HTML.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { execFileSync, spawnSync } from 'node:child_process';
import { JSDOM } from 'jsdom';

const web = new URL('..', import.meta.url).pathname;
let dist, ayuda;

const SECCIONES = {
  empezar: 'inicio abrir ventana herramientas guardar propiedades',
  'ver-y-navegar': 'zoom paginas rotar paneles seleccionar mano lectura tema',
  buscar: 'buscar barra-superior sin-resultados',
  'marcadores-y-adjuntos': 'marcadores crear-marcador adjuntos',
  'editar-texto': 'editar fuente formato caja nuevo limites panel',
  'editar-imagenes': 'seleccionar acciones recortar agregar enlaces limites',
  'organizar-paginas': 'abrir seleccionar mover girar eliminar extraer insertar reemplazar dividir recortar etiquetas mas',
  'combinar-archivos': 'pasos despues notas',
  comentar: 'abrir herramientas propiedades panel responder mover autor xfdf aplanar',
  sellos: 'pasos categorias personalizado cambiar',
  'rellenar-y-firmar': 'abrir campos marcas firma colocar campo-firma validez',
  'firma-digital': 'antes firmar aspecto campo tipos niveles marca-hora al-abrir validar confianza limites',
  formularios: 'abrir crear campos datos borrar rellenar',
  proteger: 'proteger abrir-protegido quitar oculta',
  censurar: 'como marcar paginas buscar propiedades aplicar despues',
  ocr: 'reconocer dudosas quitar consejos',
  comparar: 'pasos resultado limites',
  exportar: 'pasos formatos escaneados limites',
  'crear-pdf': 'abrir imagenes blanco varios office',
  comprimir: 'uno varios avanzada consejos',
  'encabezados-marcas-bates': 'encabezado marca fondo bates',
  imprimir: 'pasos modos opciones windows problemas',
  preferencias: 'abrir general documentos presentacion comentarios formularios firmas seguridad identidad idioma unidades',
  atajos: 'archivo edicion ver una-tecla herramientas ayuda-web',
  problemas: 'contrasena guardar sin-texto editar certificados no-firma identidad sello combinar xfa impresora no-disponible reloj contacto',
  tutoriales: 'firmar-contrato combinar-ordenar censurar-datos escaneado-ocr convertir-word preparar-envio',
};

const CAPTURAS = {
  buscar: ['img/buscar.webp'], censurar: ['ayuda/img/censurar.webp'], comentar: ['img/comentar.webp'],
  comprimir: ['img/p-comprimir.webp'], 'crear-pdf': ['ayuda/img/crear.webp'],
  'editar-imagenes': ['ayuda/img/editar-imagen.webp', 'ayuda/img/editar-recorte.webp', 'ayuda/img/editar-enlace.webp'],
  'editar-texto': ['img/editar.webp', 'ayuda/img/editar-formato.webp', 'ayuda/img/editar-texto-nuevo.webp'],
  empezar: ['ayuda/img/inicio.webp'], exportar: ['img/p-exportar.webp'], formularios: ['img/p-formulario.webp'],
  imprimir: ['img/imprimir.webp'], ocr: ['img/p-ocr.webp'], 'organizar-paginas': ['img/organizar.webp'],
  preferencias: ['ayuda/img/preferencias.webp'], proteger: ['ayuda/img/proteger.webp'], 'rellenar-y-firmar': ['img/p-rellenar.webp'],
};

const paginas = () => ['index.html', ...Object.keys(SECCIONES).map((s) => s + '/index.html')];
const cache = new Map();
const leer = (rel) => {
  if (!cache.has(rel)) cache.set(rel, new JSDOM(fs.readFileSync(path.join(ayuda, rel), 'utf8')).window.document);
  return cache.get(rel);
};

before(() => {
  dist = fs.mkdtempSync(path.join(os.tmpdir(), 'ayuda-'));
  execFileSync(process.execPath, [path.join(web, 'construir.mjs'), dist], { cwd: web, stdio: 'ignore' });
  ayuda = path.join(dist, 'web/ayuda');
});
after(() => fs.rmSync(dist, { recursive: true, force: true }));

test('cada artículo tiene sus secciones en orden, su tema y sus metadatos', () => {
  const temas = new Set();
  for (const [slug, ids] of Object.entries(SECCIONES)) {
    const d = leer(slug + '/index.html');
    assert.deepEqual([...d.querySelectorAll('article.articulo section[id]')].map((s) => s.id), ids.split(' '), slug);
    assert.ok(d.querySelector('meta[name="ayuda:seccion"]')?.content, slug);
    assert.ok(d.querySelector('meta[name="ayuda:claves"]')?.content, slug);
    assert.ok(d.title.endsWith(' · Ayuda de Brevian'), slug);
    assert.ok(d.querySelector('h1 .mk.anima'), slug + ': palabra marcada');
    assert.equal(d.querySelectorAll('form[data-buscador]').length, 2, slug);
    temas.add(d.querySelector('meta[name="ayuda:seccion"]').content);
  }
  const portada = leer('index.html');
  const tarjetas = [...portada.querySelectorAll('.tarjeta-tema h3')].map((h) => h.textContent);
  assert.equal(tarjetas.length, 19);
  for (const t of tarjetas) assert.ok(temas.has(t), t);
  assert.equal(portada.querySelectorAll('form[data-buscador].grande').length, 1);
});

test('los enlaces internos llevan a páginas y anclas que existen', () => {
  const fallos = [];
  for (const rel of paginas()) {
    const d = leer(rel);
    const base = new URL('file://' + path.join(ayuda, rel));
    for (const n of d.querySelectorAll('a[href], img[src], link[href], script[src]')) {
      const v = n.getAttribute('href') ?? n.getAttribute('src');
      if (/^[a-z]+:/.test(v)) continue;
      const u = new URL(v, base);
      let f = decodeURIComponent(u.pathname);
      if (f.endsWith('/')) f += 'index.html';
      if (!f.startsWith(dist + '/')) { fallos.push(`${rel}: ${v} sale de la interfaz`); continue; }
      if (!fs.existsSync(f)) { fallos.push(`${rel}: ${v} no existe`); continue; }
      if (u.hash && f.endsWith('.html')) {
        const destino = f === base.pathname ? d : leer(path.relative(ayuda, f));
        if (!destino.getElementById(u.hash.slice(1))) fallos.push(`${rel}: ${v} sin ancla`);
      }
    }
  }
  assert.deepEqual(fallos, []);
});

test('las capturas de cada artículo existen', () => {
  const falta = [];
  for (const [slug, lista] of Object.entries(CAPTURAS)) {
    const srcs = [...leer(slug + '/index.html').querySelectorAll('figure.captura img')].map((i) => i.getAttribute('src'));
    for (const c of lista) {
      if (!fs.existsSync(path.join(dist, 'web', c))) falta.push(c);
      if (!srcs.some((s) => s.endsWith(path.basename(c)))) falta.push(`${slug} no muestra ${c}`);
    }
    for (const i of leer(slug + '/index.html').querySelectorAll('figure.captura img'))
      assert.ok(i.getAttribute('loading') === 'lazy' && i.getAttribute('width') && i.getAttribute('height'), slug);
  }
  assert.deepEqual(falta, []);
});

test('el índice tiene una entrada por artículo y por sección', () => {
  const j = JSON.parse(fs.readFileSync(path.join(ayuda, 'indice.json'), 'utf8'));
  assert.match(j.generado, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
  const esperadas = Object.entries(SECCIONES).flatMap(([s, ids]) => [s + '/#', ...ids.split(' ').map((i) => s + '/#' + i)]);
  assert.deepEqual(j.entradas.map((e) => e.u + '#' + e.a), esperadas);
  for (const e of j.entradas) {
    assert.ok(e.t && e.s && e.x, e.u + e.a);
    assert.equal(!e.a, !e.h, e.u + e.a);
    assert.equal('c' in e, !e.a, e.u + e.a);
  }
});

test('xmllint no encuentra errores en el HTML', { skip: spawnSync('xmllint', ['--version']).error ? 'sin xmllint' : false }, () => {
  // El analizador de xmllint es de HTML 4: no conoce los elementos de sección de HTML 5.
  const html5 = /Tag (header|nav|main|section|article|aside|footer|figure|figcaption|details|summary) invalid/;
  const fallos = [];
  for (const rel of paginas()) {
    const r = spawnSync('xmllint', ['--html', '--noout', path.join(ayuda, rel)], { encoding: 'utf8' });
    const errores = r.stderr.split('\n').filter((l) => /error/.test(l) && !html5.test(l));
    if (errores.length) fallos.push(rel + ': ' + errores[0]);
  }
  assert.deepEqual(fallos, []);
});
