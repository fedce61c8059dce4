// Construye la interfaz: node construir.mjs DESTINO
// Escribe index.html, assets/ (módulos, hoja de estilos, fuentes, logotipo),
// web/css/brevian.css, web/fuentes/ y web/img/ dentro de DESTINO.
import { build } from 'esbuild';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import opentype from 'opentype.js';
import { MAPA_ICONOS, ICONOS_PROPIOS } from './src/iconos-mapa.mjs';

const raiz = path.dirname(fileURLToPath(import.meta.url));
const destino = path.resolve(process.argv[2] || path.join(raiz, 'dist'));
const nm = path.join(raiz, 'node_modules');

// --- Iconos: contenido interior de cada SVG de 24×24 ---------------------------------
function iconosDatos() {
  const tabla = {};
  for (const [nombre, origen] of Object.entries(MAPA_ICONOS)) {
    if (ICONOS_PROPIOS[nombre]) { tabla[nombre] = ICONOS_PROPIOS[nombre]; continue; }
    const svg = fs.readFileSync(path.join(nm, 'lucide-static/icons', origen + '.svg'), 'utf8');
    const interior = svg.replace(/<!--[\s\S]*?-->/g, '').replace(/^[\s\S]*?<svg[^>]*>/, '').replace(/<\/svg>\s*$/, '');
    tabla[nombre] = interior.split('\n').map((l) => l.trim()).filter(Boolean).join('');
  }
  return tabla;
}

// --- Logotipo: contornos de letras a partir de la fuente de títulos -----------------
function fuente(archivo) {
  const b = fs.readFileSync(path.join(nm, archivo));
  return opentype.parse(b.buffer.slice(b.byteOffset, b.byteOffset + b.length));
}
function logoDatos() {
  const f = fuente('@fontsource/space-grotesk/files/space-grotesk-latin-700-normal.woff');
  // Nombre: desde x 112, línea base 70, ajustado para caber en 279 de ancho.
  const prueba = f.getPath('brevian', 0, 0, 100).getBoundingBox();
  const tam = (160 / (prueba.x2 - prueba.x1)) * 100;
  const nombre = f.getPath('brevian', 112 - (prueba.x1 * tam) / 100, 70, tam).toPathData(2);
  const inicial = (tam0, base) => {
    const c = f.getPath('b', 0, 0, tam0).getBoundingBox();
    return f.getPath('b', 50 - (c.x1 + c.x2) / 2, base, tam0).toPathData(2);
  };
  return { nombre, inicial: inicial(66, 75), inicialPeq: inicial(73, 77) };
}

function svgMarca(logo, pequeno = false) {
  const contorno = pequeno
    ? '<rect x="1.3" y="1.3" width="97.4" height="97.4" rx="22.7" fill="none" stroke="#c2bdb1" stroke-width="2.6"/>'
    : '<rect x="0.9" y="0.9" width="98.2" height="98.2" rx="23.1" fill="none" stroke="#d6d3cb" stroke-width="1.6"/>';
  const barra = pequeno
    ? '<rect x="16" y="60" width="68" height="18" rx="5" fill="#cdb787"/>'
    : '<rect x="20" y="58" width="60" height="17" rx="5" fill="#d9c9a3"/>';
  return `<rect width="100" height="100" rx="24" fill="#f1f0ec"/>${contorno}${barra}<path d="${pequeno ? logo.inicialPeq : logo.inicial}" fill="#1d1e22"/>`;
}
function svgLogotipo(logo, color) {
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 279 100"><g transform="translate(4 8) scale(0.92)">${svgMarca(logo)}</g><path d="${logo.nombre}" fill="${color}"/></svg>\n`;
}
const SVG_ASTREL = fs.readFileSync(path.join(raiz, 'estatico/astrel.svg'), 'utf8');

// Los subconjuntos de letra más pequeños van dentro de la hoja de estilos.
const LIMITE_EN_LINEA = 2048;
const fuentesPequenas = {
  name: 'fuentes-pequenas',
  setup(b) {
    b.onLoad({ filter: /\.woff2?$/ }, (a) => {
      const bytes = fs.readFileSync(a.path);
      return { contents: bytes, loader: bytes.length <= LIMITE_EN_LINEA ? 'dataurl' : 'file' };
    });
  },
};

function modulosVirtuales(logo) {
  return {
    name: 'virtuales',
    setup(b) {
      b.onResolve({ filter: /^virtual:/ }, (a) => ({ path: a.path, namespace: 'virtual' }));
      b.onLoad({ filter: /.*/, namespace: 'virtual' }, (a) => {
        if (a.path === 'virtual:iconos') return { contents: 'export default ' + JSON.stringify(iconosDatos()), loader: 'js' };
        if (a.path === 'virtual:logo') return { contents: 'export default ' + JSON.stringify(logo), loader: 'js' };
        return null;
      });
    },
  };
}

async function main() {
  fs.rmSync(destino, { recursive: true, force: true });
  const assets = path.join(destino, 'assets');
  fs.mkdirSync(assets, { recursive: true });
  const logo = logoDatos();

  const r = await build({
    absWorkingDir: raiz,
    entryPoints: { index: 'src/index.js' },
    bundle: true,
    splitting: true,
    format: 'esm',
    target: ['es2020'],
    minify: true,
    sourcemap: false,
    outdir: assets,
    entryNames: '[name]-[hash]',
    chunkNames: '[name]-[hash]',
    assetNames: '[name]-[hash]',
    publicPath: '/assets',
    loader: { '.woff2': 'file', '.woff': 'file', '.svg': 'file' },
    metafile: true,
    legalComments: 'none',
    logLevel: 'warning',
    plugins: [modulosVirtuales(logo), fuentesPequenas],
  });
  let js = null, css = null;
  for (const [archivo, info] of Object.entries(r.metafile.outputs)) {
    if (info.entryPoint === 'src/index.js') js = archivo;
    if (archivo.endsWith('.css') && path.basename(archivo).startsWith('index-')) css = archivo;
  }
  const url = (a) => '/assets/' + path.basename(a);
  fs.writeFileSync(path.join(destino, 'index.html'),
    `<!doctype html>\n<html lang="es">\n<head>\n<meta charset="utf-8">\n<meta name="viewport" content="width=device-width, initial-scale=1">\n<title>Brevian</title>\n` +
    (css ? `<link rel="stylesheet" href="${url(css)}">\n` : '') +
    `<script type="module" src="${url(js)}"></script>\n</head>\n<body>\n<div id="app"></div>\n</body>\n</html>\n`);

  // Hoja del sitio, fuentes de la ayuda e imágenes.
  const dirCss = path.join(destino, 'web/css'), dirF = path.join(destino, 'web/fuentes'), dirImg = path.join(destino, 'web/img');
  for (const d of [dirCss, dirF, dirImg]) fs.mkdirSync(d, { recursive: true });
  fs.copyFileSync(path.join(raiz, 'estatico/brevian.css'), path.join(dirCss, 'brevian.css'));
  const ayuda = [
    ['manrope', [400, 500, 600, 700, 800]], ['jetbrains-mono', [400, 500]], ['space-grotesk', [500, 700]],
  ];
  for (const [fam, pesos] of ayuda) {
    for (const p of pesos) {
      const n = `${fam}-latin-${p}-normal.woff2`;
      fs.copyFileSync(path.join(nm, '@fontsource', fam, 'files', n), path.join(dirF, n));
    }
  }
  for (const [fam, txt] of [['manrope', 'Manrope'], ['jetbrains-mono', 'JetBrainsMono'], ['space-grotesk', 'SpaceGrotesk']]) {
    fs.copyFileSync(path.join(nm, '@fontsource', fam, 'LICENSE'), path.join(dirF, `OFL-${txt}.txt`));
  }
  fs.writeFileSync(path.join(dirImg, 'logotipo-claro.svg'), svgLogotipo(logo, '#1d1e22'));
  fs.writeFileSync(path.join(dirImg, 'logotipo-oscuro.svg'), svgLogotipo(logo, '#ececea'));
  fs.writeFileSync(path.join(dirImg, 'icono.svg'), `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100">${svgMarca(logo)}</svg>\n`);
  fs.writeFileSync(path.join(dirImg, 'astrel.svg'), SVG_ASTREL);
  console.log(`[web] interfaz construida en ${destino}`);
}

main().catch((e) => { console.error(e); process.exit(1); });
