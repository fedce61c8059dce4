// Imágenes en la capa de edición: cajas, selección, arrastre con fantasma, tiradores, barra,
// marco de recorte, modo de colocar una imagen nueva, la parte de imagen del panel y sus teclas.
import { html } from '../comun/html.js';
import { useEffect, useState } from 'preact/hooks';
import { servicios } from '../comun/servicios.js';
import { usarEstado, leerEstado, fijarEstado, docActivo, avisar, avisarPista } from '../comun/estado.js';
import { mostrarError } from '../comun/errores.js';
import { modificarDoc } from '../comun/modificar.js';
import { aPagina } from '../visor/vista.js';
import { leerEdicion, fijarEdicion, suscribirEdicion, aPdf } from './edicion.js';
import { objetosPagina, cajaAVista, cajaAPdf, arrastrar, redimensionarRect, BarraObjeto } from './objetos-edicion.js';

export { objetosPagina, _objetosEnCache, cajaAVista, cajaAPdf, desplazamientoPagina, arrastrar, redimensionarRect } from './objetos-edicion.js';

export const TIRADORES = ['si', 'n', 'sd', 'e', 'id', 's', 'ii', 'o'];

// Marco de recorte tras un tirador: dentro de la caja de la imagen y de al menos 2 puntos.
export function recorteDentro(marco, t, dx, dy, limite) {
  const r = redimensionarRect(marco, t, dx, dy, false, 2);
  const x0 = Math.max(limite[0], r[0]), y0 = Math.max(limite[1], r[1]);
  const x1 = Math.min(limite[2], r[2]), y1 = Math.min(limite[3], r[3]);
  return [Math.min(x0, x1 - 2), Math.min(y0, y1 - 2), Math.max(x1, x0 + 2), Math.max(y1, y0 + 2)];
}

const decimalCorto = (v) => String(Number(v.toFixed(1))).replace('.', ',');
export function textoImagen(im) {
  const w = im.caja[2] - im.caja[0], h = im.caja[3] - im.caja[1];
  const ppp = Math.round((im.ancho_px / Math.max(Math.abs(w), 1)) * 72);
  let t = `${im.ancho_px} × ${im.alto_px} px · ${decimalCorto(Math.abs(w))} × ${decimalCorto(Math.abs(h))} pt · ${ppp} ppp`;
  if (im.filtro) t += ' · ' + String(im.filtro).replace('Decode', '');
  if (im.mascara) t += ' · con transparencia';
  return t;
}

// --- Órdenes ----------------------------------------------------------------------------------
async function modificarObjeto(etiqueta, cmd, args) {
  fijarEdicion({ ocupado: true });
  try {
    return await modificarDoc(etiqueta, (d) => servicios.modificar(cmd, { id: d.info.id, ...args }));
  } finally {
    fijarEdicion({ ocupado: false });
  }
}
const editarImagen = (etiqueta, pagina, indice, op) => modificarObjeto(etiqueta, 'imagen_editar', { pagina, indice, op });

async function elegirUnaImagen(titulo) {
  try {
    const l = await servicios.elegirImagenes(titulo);
    return l?.[0] ?? null;
  } catch (e) {
    mostrarError(e);
    return null;
  }
}

export async function elegirImagenNueva() {
  if (!docActivo()) { avisar('Abre un documento primero.', 'info', 5000); return; }
  if (leerEstado().herramienta !== 'editar') fijarEstado({ herramienta: 'editar', panelIzq: true });
  fijarEstado({ editando: null, anotar: null });
  const ruta = await elegirUnaImagen('Agregar imagen');
  if (!ruta) return;
  fijarEdicion({ modo: 'imagen', archivoImagen: ruta, sel: null, recorte: null, nuevo: null });
  avisarPista('Haz clic en la página para colocar la imagen a su tamaño, o arrastra para darle el tamaño.', 5000, () => leerEdicion().modo === 'imagen');
}

export async function colocarImagenNueva(info, pagina, vista) {
  const ruta = leerEdicion().archivoImagen;
  if (!ruta) return;
  fijarEdicion({ modo: null, archivoImagen: null });
  const afin = await afinDe(info, pagina);
  const grande = vista[2] - vista[0] > 4 && vista[3] - vista[1] > 4;
  const nueva = await modificarObjeto('Agregando imagen…', 'imagen_anadir', {
    pagina, ruta, caja: grande ? cajaAPdf(afin, vista) : null, punto: grande ? null : aPdf(afin, vista[0], vista[1]),
  });
  if (!nueva) return;
  try {
    const o = await objetosPagina(nueva, pagina);
    const ultima = o.imagenes?.[o.imagenes.length - 1];
    if (ultima) fijarEdicion({ sel: { tipo: 'imagen', id: nueva.id, pagina, indice: ultima.indice } });
  } catch { /* la capa no dibuja nada para la página */ }
}

async function borrarSeleccion() {
  const s = leerEdicion().sel;
  if (!s || s.tipo !== 'imagen' || s.id !== docActivo()?.info.id) return;
  if (await editarImagen('Eliminando imagen…', s.pagina, s.indice, { tipo: 'borrar' })) fijarEdicion({ sel: null, recorte: null });
}

async function aplicarRecorte() {
  const ed = leerEdicion(), doc = docActivo();
  if (!ed.recorte || !ed.sel || !doc || ed.sel.id !== doc.info.id) return;
  const { pagina, indice } = ed.sel;
  let o;
  try { o = await objetosPagina(doc.info, pagina); } catch (e) { mostrarError(e); return; }
  const caja = cajaAPdf(o.afin, ed.recorte);
  if (await editarImagen('Recortando imagen…', pagina, indice, { tipo: 'recortar', caja })) fijarEdicion({ recorte: null });
}

// --- Teclas ------------------------------------------------------------------------------------
const enCampo = () => {
  const a = document.activeElement;
  return !!a && (a.tagName === 'INPUT' || a.tagName === 'TEXTAREA' || a.tagName === 'SELECT' || a.isContentEditable);
};
export function teclasImagen(ev) {
  const e = leerEstado(), ed = leerEdicion();
  if (e.herramienta !== 'editar' || e.dialogo || e.editando || enCampo()) return;
  // La selección es de un documento: en otra pestaña no cuenta.
  const imagen = ed.sel?.tipo === 'imagen' && ed.sel.id === e.activo;
  if (ev.key === 'Escape' && (ed.modo === 'imagen' || imagen || ed.recorte)) {
    ev.preventDefault();
    ev.stopImmediatePropagation();
    fijarEdicion(ed.recorte ? { recorte: null, modo: null, archivoImagen: null } : { sel: null, modo: null, archivoImagen: null });
  } else if (ev.key === 'Enter' && ed.recorte && !ev.ctrlKey && !ev.metaKey) {
    ev.preventDefault();
    aplicarRecorte();
  } else if ((ev.key === 'Delete' || ev.key === 'Backspace') && imagen && !ed.recorte) {
    ev.preventDefault();
    borrarSeleccion();
  }
}
if (typeof window !== 'undefined' && window.addEventListener) window.addEventListener('keydown', teclasImagen);

export function usarEdicionImagenes() {
  const [, fijar] = useState(0);
  useEffect(() => suscribirEdicion(() => fijar((n) => n + 1)), []);
  return leerEdicion();
}

// --- Capa ------------------------------------------------------------------------------------------
const px = (c, s) => ({ left: c[0] * s + 'px', top: c[1] * s + 'px', width: (c[2] - c[0]) * s + 'px', height: (c[3] - c[1]) * s + 'px' });

function Fantasma({ g, escala, url, ancho, alto }) {
  const o = g.orig, c = g.caja;
  const sx = (c[2] - c[0]) / Math.max(o[2] - o[0], 1e-6), sy = (c[3] - c[1]) / Math.max(o[3] - o[1], 1e-6);
  return html`<div class="fantasma-imagen" style=${px(c, escala)}>
    ${url && html`<img src=${url} draggable=${false} style=${{ position: 'absolute', left: -o[0] * sx * escala + 'px', top: -o[1] * sy * escala + 'px',
      width: ancho * sx * escala + 'px', height: alto * sy * escala + 'px' }} />`}
    <span class="medida-fantasma">${Math.round(c[2] - c[0])} × ${Math.round(c[3] - c[1])} pt</span></div>`;
}

function BarraImagen({ im, vista, escala, pagina, recorte, entorno }) {
  const barra = (hijos) => html`<${BarraObjeto} clase="barra-imagen" caja=${vista} escala=${escala} entorno=${entorno}>${hijos}<//>`;
  const b = (titulo, texto, accion, extra = {}) => html`<button class="bi" title=${titulo} aria-label=${titulo} disabled=${extra.disabled}
    onMouseDown=${(ev) => ev.stopPropagation()} onClick=${accion}>${texto}</button>`;
  if (recorte)
    return barra(html`<span class="pista-barra">Arrastra los tiradores para recortar</span>
      <button class="btn sec" onClick=${() => fijarEdicion({ recorte: null })}>Cancelar</button>
      <button class="btn pri" onClick=${aplicarRecorte}>Recortar</button>`);
  const op = (etiqueta, o) => () => editarImagen(etiqueta, pagina, im.indice, o);
  return barra(html`
    ${b('Girar a la izquierda', '⟲', op('Girando imagen…', { tipo: 'girar', grados: 90 }))}
    ${b('Girar a la derecha', '⟳', op('Girando imagen…', { tipo: 'girar', grados: -90 }))}
    ${b('Voltear en horizontal', '⇋', op('Volteando imagen…', { tipo: 'voltear', horizontal: true }))}
    ${b('Voltear en vertical', '⇵', op('Volteando imagen…', { tipo: 'voltear', horizontal: false }))}
    ${im.en_linea
      ? b('Las imágenes en línea no se pueden recortar', '✂', null, { disabled: true })
      : b('Recortar imagen', '✂', () => fijarEdicion({ recorte: vista }))}
    ${b('Reemplazar imagen…', '⇄', async () => {
      const ruta = await elegirUnaImagen('Reemplazar imagen');
      if (ruta) await editarImagen('Reemplazando imagen…', pagina, im.indice, { tipo: 'reemplazar', ruta });
    })}
    ${b('Eliminar imagen (Supr)', '🗑', borrarSeleccion)}`);
}

// Cajas de las imágenes de una página, con la imagen seleccionada, su barra y el recorte.
export function CajasImagenes({ doc, pagina, escala, rot, hojaDe, entorno }) {
  const ed = usarEdicionImagenes();
  const [o, fijarO] = useState(null);
  const [g, fijarG] = useState(null);
  const info = doc.info;
  useEffect(() => {
    let sigue = true;
    fijarO(null);
    objetosPagina(info, pagina).then((r) => { if (sigue) fijarO(r); }, () => { if (sigue) fijarO(null); });
    return () => { sigue = false; };
  }, [info.id, info.revision, pagina]);
  if (!o || !Array.isArray(o.imagenes)) return null;
  const dim = info.paginas[pagina] ?? { ancho: 0, alto: 0 };
  const url = () => hojaDe()?.querySelector('.img-pag')?.getAttribute('src') ?? null;
  const sel = ed.sel?.tipo === 'imagen' && ed.sel.id === info.id && ed.sel.pagina === pagina ? ed.sel : null;
  const pulsar = (ev, im, vista) => {
    if (ev.button !== 0 || leerEdicion().modo) return;
    ev.preventDefault();
    ev.stopPropagation();
    hojaDe()?.closest('.visor-area')?.focus({ preventScroll: true });
    fijarEstado({ editando: null });
    fijarEdicion({ sel: { tipo: 'imagen', id: info.id, pagina, indice: im.indice }, recorte: null, nuevo: null });
    let caja = vista;
    const u = url();
    arrastrar(ev, escala, rot, (dx, dy) => {
      caja = [vista[0] + dx, vista[1] + dy, vista[2] + dx, vista[3] + dy];
      fijarG({ indice: im.indice, orig: vista, caja, url: u });
    }, (movido) => {
      fijarG(null);
      if (movido) editarImagen('Moviendo imagen…', pagina, im.indice, { tipo: 'colocar', caja: cajaAPdf(o.afin, caja) });
    });
  };
  const tirar = (ev, im, vista, t) => {
    if (ev.button !== 0) return;
    ev.preventDefault();
    ev.stopPropagation();
    let caja = vista;
    const u = url();
    arrastrar(ev, escala, rot, (dx, dy, m) => {
      caja = redimensionarRect(vista, t, dx, dy, !m.shiftKey);
      fijarG({ indice: im.indice, orig: vista, caja, url: u });
    }, (movido) => {
      fijarG(null);
      if (movido) editarImagen('Cambiando el tamaño de la imagen…', pagina, im.indice, { tipo: 'colocar', caja: cajaAPdf(o.afin, caja) });
    });
  };
  const tirarRecorte = (ev, limite, t) => {
    if (ev.button !== 0) return;
    ev.preventDefault();
    ev.stopPropagation();
    const inicio = leerEdicion().recorte;
    arrastrar(ev, escala, rot, (dx, dy) => fijarEdicion({ recorte: recorteDentro(inicio, t, dx, dy, limite) }), () => {});
  };
  return html`${o.imagenes.map((im) => {
    const vista = cajaAVista(o.afin, im.caja);
    const es = sel && sel.indice === im.indice;
    const arrastrada = g && g.indice === im.indice;
    const recorte = es && ed.recorte;
    return html`<div key=${'im' + im.indice} class=${'caja-imagen' + (es ? ' on' : '') + (arrastrada ? ' tapada' : '')} data-indice=${im.indice}
        title=${`Imagen ${im.ancho_px}×${im.alto_px} px · arrastra para moverla`} style=${px(vista, escala)}
        onMouseDown=${(ev) => pulsar(ev, im, vista)}>
        ${es && !recorte && TIRADORES.map((t) => html`<div key=${t} class=${'tirador-imagen ' + t} data-tirador=${t} onMouseDown=${(ev) => tirar(ev, im, vista, t)}></div>`)}
      </div>
      ${recorte && html`<div key=${'rc' + im.indice} class="marco-recorte" style=${px(ed.recorte, escala)} onMouseDown=${(ev) => { ev.preventDefault(); ev.stopPropagation(); }}>
        ${TIRADORES.map((t) => html`<div key=${t} class=${'tirador-imagen ' + t} data-tirador=${t} onMouseDown=${(ev) => tirarRecorte(ev, vista, t)}></div>`)}</div>`}
      ${es && html`<${BarraImagen} key=${'b' + im.indice} im=${im} vista=${vista} escala=${escala} pagina=${pagina} recorte=${!!recorte} entorno=${entorno} />`}`;
  })}
  ${g && html`<${Fantasma} g=${g} escala=${escala} url=${g.url} ancho=${dim.ancho} alto=${dim.alto} />`}`;
}

// Pulsación en la capa en el modo de colocar imagen: clic (tamaño natural) o recuadro, con
// el boceto pintado en la capa mientras se arrastra. Da true si la pulsación era suya.
export function colocarConRaton(ev, capa, info, pagina, escala) {
  if (leerEdicion().modo !== 'imagen' || ev.button !== 0) return false;
  ev.preventDefault();
  ev.stopPropagation();
  const hoja = capa.closest('.hoja');
  const ws = Number(hoja.dataset.ws), hs = Number(hoja.dataset.hs), rr = Number(hoja.dataset.rot);
  const r = hoja.getBoundingClientRect();
  const punto = (m) => { const p = aPagina(m.clientX - r.left, m.clientY - r.top, ws, hs, rr); return [p[0] / escala, p[1] / escala]; };
  const a = punto(ev);
  let b = a;
  const boceto = document.createElement('div');
  boceto.className = 'boceto-imagen';
  capa.appendChild(boceto);
  const caja = () => [Math.min(a[0], b[0]), Math.min(a[1], b[1]), Math.max(a[0], b[0]), Math.max(a[1], b[1])];
  const mover = (m) => { b = punto(m); Object.assign(boceto.style, px(caja(), escala)); };
  const soltar = () => {
    window.removeEventListener('mousemove', mover);
    window.removeEventListener('mouseup', soltar);
    boceto.remove();
    const c = caja();
    colocarImagenNueva(info, pagina, c[2] - c[0] > 4 && c[3] - c[1] > 4 ? c : [a[0], a[1], a[0], a[1]]);
  };
  window.addEventListener('mousemove', mover);
  window.addEventListener('mouseup', soltar);
  return true;
}

// Afin de una página según sus objetos (ya pedidos), o el de una página sin giro.
export async function afinDe(info, pagina) {
  try { return (await objetosPagina(info, pagina)).afin; } catch { return [1, 0, 0, -1, 0, info.paginas[pagina]?.alto ?? 0]; }
}

// --- Panel ---------------------------------------------------------------------------------------
// Lo que se está agregando (texto o imagen) o la imagen seleccionada.
export function PanelImagen() {
  const e = usarEstado();
  const ed = usarEdicionImagenes();
  const doc = docActivo(e);
  const [im, fijarIm] = useState(null);
  const sel = ed.sel?.tipo === 'imagen' && doc && ed.sel.id === doc.info.id ? ed.sel : null;
  useEffect(() => {
    fijarIm(null);
    if (!doc || !sel) return undefined;
    let sigue = true;
    objetosPagina(doc.info, sel.pagina).then((o) => { if (sigue) fijarIm(o.imagenes?.find((x) => x.indice === sel.indice) ?? null); }, () => {});
    return () => { sigue = false; };
  }, [doc?.info.id, doc?.info.revision, sel?.pagina, sel?.indice]);
  if (ed.modo === 'texto')
    return html`<section class="seccion panel-objeto"><h4>Agregar texto</h4>
      <p class="nota-panel">Haz clic en la página donde quieres el texto, o arrastra para fijar el ancho del cuadro.</p>
      <a onClick=${() => fijarEdicion({ modo: null })}>Cancelar</a></section>`;
  if (ed.modo === 'imagen')
    return html`<section class="seccion panel-objeto"><h4>Agregar imagen</h4>
      <p class="nota-panel">Haz clic para colocar la imagen a su tamaño o arrastra un recuadro para encajarla.</p>
      <a onClick=${() => fijarEdicion({ modo: null, archivoImagen: null })}>Cancelar</a></section>`;
  if (!sel || !im) return null;
  return html`<section class="seccion panel-objeto"><h4>Imagen seleccionada</h4>
    <p class="datos-imagen">${textoImagen(im)}</p>
    <p class="nota-panel">Arrastra para moverla; las esquinas cambian el tamaño sin deformarla (con Mayús, libre). Supr la elimina.</p></section>`;
}
