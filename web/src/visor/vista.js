// Geometría del visor, zoom, navegación y el asa `visor` por la que otras partes lo mueven.
import { servicios } from '../comun/servicios.js';
import { leerEstado, docActivo, actualizarDoc, preguntar } from '../comun/estado.js';

export const PX_POR_PUNTO = 96 / 72;
export const ZOOM_MIN = 0.1;
export const ZOOM_MAX = 8;
export const PASOS_ZOOM = [0.1, 0.25, 0.33, 0.5, 0.66, 0.75, 1, 1.25, 1.5, 2, 3, 4, 6, 8];
export const MARGEN_SUP = 24;
export const HUECO = 16;

const nada = () => {};
export const visor = {
  irA: nada,
  centrar: nada,
  alinearX: nada,
  tamano: () => ({ ancho: 1000, alto: 800 }),
  posicion: () => ({ pagina: 0, y: 0 }),
};

export function escalaRender(s) {
  const q = Math.ceil(Math.log2(s) * 4 - 1e-9) / 4;
  return Math.min(12, Math.max(0.1, Math.pow(2, q)));
}

// Tamaño mostrado de una página en píxeles CSS.
export function cajaMostrada(pag, escala, rot) {
  const w = pag.ancho * escala, h = pag.alto * escala;
  return rot === 90 || rot === 270 ? [h, w] : [w, h];
}

// Cimas de las páginas y altura total de la columna.
export function geometria(paginas, escala, rot) {
  const n = paginas.length;
  const cimas = new Float64Array(n), altos = new Float64Array(n), anchos = new Float64Array(n);
  let y = MARGEN_SUP, maxAncho = 0;
  for (let i = 0; i < n; i++) {
    const [w, h] = cajaMostrada(paginas[i], escala, rot);
    cimas[i] = y; altos[i] = h; anchos[i] = w;
    if (w > maxAncho) maxAncho = w;
    y += h + HUECO;
  }
  return { cimas, altos, anchos, alto: n ? y - HUECO + 48 : 0, ancho: maxAncho + 64 };
}

// Primera página cuyo borde inferior (más el hueco) pasa de y; la última si ninguna.
export function paginaEn(g, y, hueco = HUECO) {
  const n = g.cimas.length;
  let lo = 0, hi = n - 1;
  if (n === 0) return 0;
  while (lo < hi) {
    const m = (lo + hi) >> 1;
    if (g.cimas[m] + g.altos[m] + hueco > y) hi = m;
    else lo = m + 1;
  }
  return lo;
}

export function ventanaRender(g, T, V) {
  const n = g.cimas.length;
  if (!n) return [0, -1];
  const ini = paginaEn(g, T - V, 0);
  let fin = ini;
  while (fin + 1 < n && g.cimas[fin + 1] <= T + 2 * V) fin++;
  return [ini, fin];
}

// Conversiones entre la página sin girar (W×H) y su caja mostrada.
export function aPantalla(x, y, W, H, rot) {
  switch (rot) {
    case 90: return [H - y, x];
    case 180: return [W - x, H - y];
    case 270: return [y, W - x];
    default: return [x, y];
  }
}
export function aPagina(X, Y, W, H, rot) {
  switch (rot) {
    case 90: return [Y, H - X];
    case 180: return [W - X, H - Y];
    case 270: return [W - Y, X];
    default: return [X, Y];
  }
}

// --- Zoom -------------------------------------------------------------------------------
const cajasContenido = new Map();

export async function cajaContenidoPagina(doc) {
  const p = doc.pagina, pag = doc.info.paginas[p];
  const k = `${doc.info.id}:${doc.info.revision}:${p}`;
  if (cajasContenido.has(k)) return cajasContenido.get(k);
  let c;
  try {
    const r = await servicios.llamar('caja_contenido', { id: doc.info.id, pagina: p });
    c = [Math.max(0, r[0]), Math.max(0, r[1]), Math.min(pag.ancho, r[2]), Math.min(pag.alto, r[3])];
  } catch {
    c = [0, 0, pag.ancho, pag.alto];
  }
  cajasContenido.set(k, c);
  return c;
}

export function zoomAjuste(doc, modo, medida = visor.tamano()) {
  const pag = doc.info.paginas[doc.pagina] ?? doc.info.paginas[0];
  if (!pag) return 1;
  const w = medida.ancho, h = medida.alto;
  const [pw, ph] = cajaMostrada(pag, PX_POR_PUNTO, doc.rotacionVista);
  switch (modo) {
    case 'real': return 1;
    case 'pagina': return Math.min((w - 48) / pw, (h - 32) / ph);
    case 'ancho': return (w - 64) / pw;
    case 'visible': {
      const c = cajasContenido.get(`${doc.info.id}:${doc.info.revision}:${doc.pagina}`);
      const rot = doc.rotacionVista === 90 || doc.rotacionVista === 270;
      const cw = c ? (rot ? c[3] - c[1] : c[2] - c[0]) * PX_POR_PUNTO : 0.84 * pw;
      return Math.min(ZOOM_MAX, (w - 24) / Math.max(20, cw));
    }
    default: return doc.zoom;
  }
}

export async function fijarZoom(v) {
  const doc = docActivo();
  if (!doc) return;
  if (typeof v === 'number') {
    actualizarDoc(doc.info.id, { zoom: Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, v)), ajuste: null });
    return;
  }
  if (v === 'visible') {
    const caja = await cajaContenidoPagina(doc);
    const d = docActivo();
    if (!d) return;
    actualizarDoc(d.info.id, { ajuste: 'visible', zoom: zoomAjuste(d, 'visible') });
    setTimeout(() => visor.alinearX(d.pagina, caja[0]), 30);
    return;
  }
  actualizarDoc(doc.info.id, { ajuste: v, zoom: zoomAjuste(doc, v) });
}

// Zoom de un evento de rueda con Ctrl: su desplazamiento en píxeles (líneas y páginas pasadas a
// píxeles), con un tope por evento, da e^(−k·d). Una muesca de ratón (unos 100 px) acerca un
// 15 % y ningún evento pasa del 20 %; los pasos pequeños de un panel táctil van suaves.
const K_RUEDA = Math.log(1.15) / 100;
const TOPE_RUEDA_PX = 120;
export function factorRueda(deltaY, deltaMode = 0) {
  const px = deltaMode === 1 ? deltaY * 33 : deltaMode === 2 ? deltaY * 800 : deltaY;
  if (!Number.isFinite(px)) return 1;
  return Math.exp(-K_RUEDA * Math.max(-TOPE_RUEDA_PX, Math.min(TOPE_RUEDA_PX, px)));
}

export function siguientePaso(zoom, dir) {
  if (dir > 0) return PASOS_ZOOM.find((p) => p > zoom + 0.001) ?? ZOOM_MAX;
  const menores = PASOS_ZOOM.filter((p) => p < zoom - 0.001);
  return menores.length ? menores[menores.length - 1] : ZOOM_MIN;
}

export function pasoZoom(dir) {
  const doc = docActivo();
  if (doc) fijarZoom(siguientePaso(doc.zoom, dir));
}

export function irAPagina(p, y) {
  const doc = docActivo();
  if (!doc) return;
  const n = doc.info.paginas.length;
  const q = Math.max(0, Math.min(n - 1, Math.trunc(p)));
  actualizarDoc(doc.info.id, { pagina: q });
  visor.irA(q, y);
}

export async function dialogoIrA() {
  const doc = docActivo();
  if (!doc) return;
  const n = doc.info.paginas.length;
  const r = await preguntar({
    titulo: 'Ir a la página',
    campos: [{ id: 'p', etiqueta: `Página (1–${n})`, tipo: 'numero', valor: doc.pagina + 1, min: 1, max: n }],
    botones: [{ etiqueta: 'Cancelar', valor: 'no' }, { etiqueta: 'Ir', valor: 'si', principal: true }],
  });
  if (r.boton === 'si' && !isNaN(Number(r.valores.p))) irAPagina(Number(r.valores.p) - 1);
}

export async function dialogoZoom() {
  const doc = docActivo();
  if (!doc) return;
  const r = await preguntar({
    titulo: 'Ampliar o reducir a',
    campos: [{ id: 'z', etiqueta: 'Ampliación (%)', tipo: 'numero', valor: Math.round(doc.zoom * 100), min: 10, max: 800 }],
    botones: [{ etiqueta: 'Cancelar', valor: 'no' }, { etiqueta: 'Aceptar', valor: 'si', principal: true }],
  });
  const z = Number(r.valores?.z);
  if (r.boton === 'si' && isFinite(z) && String(r.valores.z).trim() !== '') fijarZoom(z / 100);
}

export function rotarVista(grados) {
  const doc = docActivo();
  if (doc) actualizarDoc(doc.info.id, { rotacionVista: (doc.rotacionVista + grados + 360) % 360 });
}

export const _leer = leerEstado;
