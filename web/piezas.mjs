// Piezas comunes de la construcción: tabla de iconos, contornos del logotipo y módulos virtuales.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import opentype from 'opentype.js';
import { MAPA_ICONOS, ICONOS_PROPIOS } from './src/comun/iconos-mapa.mjs';

export const raiz = path.dirname(fileURLToPath(import.meta.url));
const nm = path.join(raiz, 'node_modules');

// --- Iconos: contenido interior de cada SVG de 24×24 ---------------------------------
export function iconosDatos() {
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
export function logoDatos() {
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

export function svgMarca(logo, pequeno = false) {
  const contorno = pequeno
    ? '<rect x="1.3" y="1.3" width="97.4" height="97.4" rx="22.7" fill="none" stroke="#c2bdb1" stroke-width="2.6"/>'
    : '<rect x="0.9" y="0.9" width="98.2" height="98.2" rx="23.1" fill="none" stroke="#d6d3cb" stroke-width="1.6"/>';
  const barra = pequeno
    ? '<rect x="16" y="60" width="68" height="18" rx="5" fill="#cdb787"/>'
    : '<rect x="20" y="58" width="60" height="17" rx="5" fill="#d9c9a3"/>';
  return `<rect width="100" height="100" rx="24" fill="#f1f0ec"/>${contorno}${barra}<path d="${pequeno ? logo.inicialPeq : logo.inicial}" fill="#1d1e22"/>`;
}
export function svgLogotipo(logo, color) {
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 279 100"><g transform="translate(0 4) scale(0.92)">${svgMarca(logo)}</g><path d="${logo.nombre}" fill="${color}"/></svg>\n`;
}
export const SVG_ASTREL = fs.readFileSync(path.join(raiz, 'estatico/astrel.svg'), 'utf8');

// Los subconjuntos de letra más pequeños van dentro de la hoja de estilos.
const LIMITE_EN_LINEA = 2048;
export const fuentesPequenas = {
  name: 'fuentes-pequenas',
  setup(b) {
    b.onLoad({ filter: /\.woff2?$/ }, (a) => {
      const bytes = fs.readFileSync(a.path);
      return { contents: bytes, loader: bytes.length <= LIMITE_EN_LINEA ? 'dataurl' : 'file' };
    });
  },
};

export function modulosVirtuales(logo) {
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

