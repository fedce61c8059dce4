// Objetos de una página para la capa de edición (imágenes y enlaces), el arrastre con el giro
// de la vista y el cambio de tamaño de un rectángulo por sus tiradores.
import { html } from '../comun/html.js';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { servicios } from '../comun/servicios.js';
import { aPdf, aVista, lugarBarra } from './edicion.js';
import { aPagina } from '../visor/vista.js';

const objetos = new Map();

// Una petición, pendiente o hecha, por documento, revisión y página; un fallo se olvida para
// que la siguiente llamada lo intente otra vez.
export function objetosPagina(info, pagina) {
  const k = `${info.id}:${info.revision}:${pagina}`;
  if (objetos.has(k)) return objetos.get(k);
  if (objetos.size > 60) objetos.clear();
  const p = Promise.resolve().then(() => servicios.llamar('objetos_edicion', { id: info.id, pagina }));
  p.catch(() => { if (objetos.get(k) === p) objetos.delete(k); });
  objetos.set(k, p);
  return p;
}
export const _objetosEnCache = () => objetos.size;

// Caja PDF [x0, y0, x1, y1] en el espacio mostrado, y al revés.
export function cajaAVista(afin, c) {
  const [a, b] = [aVista(afin, c[0], c[1]), aVista(afin, c[2], c[3])];
  return [Math.min(a[0], b[0]), Math.min(a[1], b[1]), Math.max(a[0], b[0]), Math.max(a[1], b[1])];
}
export function cajaAPdf(afin, c) {
  const [a, b] = [aPdf(afin, c[0], c[1]), aPdf(afin, c[2], c[3])];
  return [Math.min(a[0], b[0]), Math.min(a[1], b[1]), Math.max(a[0], b[0]), Math.max(a[1], b[1])];
}

// Desplazamiento de pantalla (píxeles) a puntos de la página sin el giro de la vista.
export function desplazamientoPagina(dx, dy, rot, escala) {
  const r = ((rot % 360) + 360) % 360;
  const [u, v] = r === 90 ? [dy, -dx] : r === 180 ? [-dx, -dy] : r === 270 ? [-dy, dx] : [dx, dy];
  return [u / escala, v / escala];
}

// Sigue el puntero desde una pulsación: ignora lo que no sale de 3 píxeles, da cada
// desplazamiento en puntos y, al soltar, si se movió.
export function arrastrar(ev, escala, rot, alMover, alTerminar) {
  const x0 = ev.clientX, y0 = ev.clientY;
  let movido = false;
  const mover = (m) => {
    if (!movido && Math.hypot(m.clientX - x0, m.clientY - y0) <= 3) return;
    movido = true;
    const [dx, dy] = desplazamientoPagina(m.clientX - x0, m.clientY - y0, rot, escala);
    alMover(dx, dy, m);
  };
  const soltar = () => {
    window.removeEventListener('mousemove', mover);
    window.removeEventListener('mouseup', soltar);
    alTerminar?.(movido);
  };
  window.addEventListener('mousemove', mover);
  window.addEventListener('mouseup', soltar);
}

// Nueva caja [x0, y0, x1, y1] (y hacia abajo) al mover un tirador: esquinas si, sd, ii, id y
// lados n, e, s, o. Con proporción en una esquina, manda la dimensión que más cambia y la
// esquina opuesta queda fija.
export function redimensionarRect(caja, tirador, dx, dy, proporcion = false, minimo = 4) {
  let [x0, y0, x1, y1] = caja;
  if (['o', 'si', 'ii'].includes(tirador)) x0 = Math.min(x0 + dx, x1 - minimo);
  if (['e', 'sd', 'id'].includes(tirador)) x1 = Math.max(x1 + dx, x0 + minimo);
  if (['n', 'si', 'sd'].includes(tirador)) y0 = Math.min(y0 + dy, y1 - minimo);
  if (['s', 'ii', 'id'].includes(tirador)) y1 = Math.max(y1 + dy, y0 + minimo);
  const w0 = caja[2] - caja[0], h0 = caja[3] - caja[1];
  if (proporcion && ['si', 'sd', 'ii', 'id'].includes(tirador) && w0 > 0 && h0 > 0) {
    const fw = (x1 - x0) / w0, fh = (y1 - y0) / h0;
    const f = Math.abs(fw - 1) >= Math.abs(fh - 1) ? fw : fh;
    const w = w0 * f, h = h0 * f;
    if (tirador === 'si' || tirador === 'ii') x0 = x1 - w; else x1 = x0 + w;
    if (tirador === 'si' || tirador === 'sd') y0 = y1 - h; else y1 = y0 + h;
  }
  return [x0, y0, x1, y1];
}

// Recuadro dibujado arrastrando sobre la página del elemento `el`, en puntos mostrados:
// alMover(caja) mientras se arrastra y alSoltar(caja) al soltar.
export function dibujarRecuadro(ev, el, escala, alMover, alSoltar) {
  ev.preventDefault();
  ev.stopPropagation();
  const hoja = el.closest('.hoja');
  const rotador = el.closest('.rotador');
  const ws = Number(hoja.dataset.ws), hs = Number(hoja.dataset.hs), rr = Number(hoja.dataset.rot);
  const punto = (m) => {
    const r = rotador.getBoundingClientRect();
    const [x, y] = aPagina(m.clientX - r.left, m.clientY - r.top, ws, hs, rr);
    return [x / escala, y / escala];
  };
  const p0 = punto(ev);
  const caja = (p1) => [Math.min(p0[0], p1[0]), Math.min(p0[1], p1[1]), Math.max(p0[0], p1[0]), Math.max(p0[1], p1[1])];
  const mover = (m) => alMover(caja(punto(m)));
  const soltar = (m) => {
    window.removeEventListener('mousemove', mover);
    window.removeEventListener('mouseup', soltar);
    alSoltar(caja(punto(m)));
  };
  window.addEventListener('mousemove', mover);
  window.addEventListener('mouseup', soltar);
}

// Barra de la imagen o el enlace elegidos: encima del objeto, salvo que ahí tape texto de la
// página; entonces donde `lugarBarra` encuentre sitio libre (debajo, a un lado, entre párrafos
// o en el margen). `caja` va en puntos; `entorno` trae la caja de la página y las de sus
// párrafos, en píxeles de la capa.
const IDENTIDAD = [1, 0, 0, 1, 0, 0];
export function BarraObjeto({ caja, escala, entorno, clase, children }) {
  const yo = useRef(null);
  const [lugar, fijarLugar] = useState(null);
  useLayoutEffect(() => {
    const b = yo.current;
    if (!b || !entorno) return;
    const r = lugarBarra(caja.map((v) => v * escala), [b.offsetWidth, b.offsetHeight], IDENTIDAD, entorno.limites, entorno.ocupadas, 6, 8, true);
    if (!lugar || Math.abs(lugar[0] - r[0]) > 0.5 || Math.abs(lugar[1] - r[1]) > 0.5) fijarLugar(r);
  });
  const [x, y] = lugar ?? [caja[0] * escala, caja[1] * escala - 40];
  return html`<div ref=${yo} class=${clase} style=${{ left: x + 'px', top: y + 'px' }} onMouseDown=${(ev) => ev.stopPropagation()}>${children}</div>`;
}
