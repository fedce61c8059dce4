// Construye la interfaz: node construir.mjs DESTINO
// Escribe index.html, assets/ (módulos, hoja de estilos, fuentes, logotipo),
// web/css/brevian.css, web/fuentes/ y web/img/ dentro de DESTINO.
import { build } from 'esbuild';
import fs from 'node:fs';
import path from 'node:path';
import { generarIndice } from './indice-ayuda.mjs';
import { raiz, logoDatos, svgMarca, svgLogotipo, SVG_ASTREL, fuentesPequenas, modulosVirtuales } from './piezas.mjs';

const destino = path.resolve(process.argv[2] || path.join(raiz, 'dist'));
const nm = path.join(raiz, 'node_modules');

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

  // Ayuda: las páginas tal cual, las capturas del sitio y el índice de búsqueda.
  const dirAyuda = path.join(destino, 'web/ayuda');
  fs.cpSync(path.join(raiz, 'ayuda'), dirAyuda, { recursive: true });
  const capturas = path.join(raiz, 'estatico/img');
  if (fs.existsSync(capturas)) fs.cpSync(capturas, dirImg, { recursive: true });
  fs.writeFileSync(path.join(dirAyuda, 'indice.json'), JSON.stringify(generarIndice(dirAyuda)));
  console.log(`[web] interfaz construida en ${destino}`);
}

main().catch((e) => { console.error(e); process.exit(1); });
