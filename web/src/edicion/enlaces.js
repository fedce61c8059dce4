// Enlaces en la capa de edición: recuadros, mover y cambiar el tamaño, el modo de colocación,
// el diálogo de destino, la barra del enlace seleccionado, su parte del panel y sus teclas.
import { html } from '../comun/html.js';
import { useEffect, useReducer, useRef, useState } from 'preact/hooks';
import { servicios } from '../comun/servicios.js';
import { leerEstado, fijarEstado, docActivo, avisar, avisarPista, preguntar } from '../comun/estado.js';
import { modificarDoc } from '../comun/modificar.js';
import { textoError, aFrase } from '../comun/errores.js';
import { leerEdicion, fijarEdicion, suscribirEdicion } from './edicion.js';
import { objetosPagina, cajaAVista, cajaAPdf, arrastrar, redimensionarRect, dibujarRecuadro, BarraObjeto } from './objetos-edicion.js';

function usarEd() {
  const [, forzar] = useReducer((n) => n + 1, 0);
  useEffect(() => suscribirEdicion(() => forzar()), []);
  return leerEdicion();
}

// --- Destinos ------------------------------------------------------------------------------
export function textoDestino(d) {
  if (!d) return '';
  if (typeof d.Url === 'string') return d.Url;
  if (d.Pagina) return `Página ${d.Pagina.pagina + 1}`;
  if (typeof d.Otro === 'string') return d.Otro;
  return '';
}

// Destino a partir de lo escrito en el diálogo: {destino} o {error}.
export function destinoDeDialogo(v, n) {
  if (v.tipo === 'pagina') {
    const p = Math.round(Number(String(v.pagina ?? '').replace(',', '.')));
    if (!Number.isFinite(p) || p < 1 || p > n) return { error: `La página debe estar entre 1 y ${n}.` };
    return { destino: { Pagina: { pagina: p - 1, arriba: null } } };
  }
  const url = String(v.url ?? '').trim();
  if (!url || url === 'https://') return { error: 'Escribe la dirección del enlace.' };
  return { destino: { Url: url } };
}

// El diálogo del destino. Con `enviar`, manda el destino con él y, si lo escrito no vale o el
// proceso lo rechaza (una dirección que no admite), vuelve a preguntar con lo escrito y el
// motivo; da lo que dé `enviar`, o undefined si se cancela. Sin `enviar`, da el destino o null.
export async function dialogoEnlace(actual, n, nuevo, enviar) {
  const esPagina = !!actual?.Pagina;
  let v = { tipo: esPagina ? 'pagina' : 'web', url: typeof actual?.Url === 'string' ? actual.Url : 'https://', pagina: esPagina ? actual.Pagina.pagina + 1 : 1 };
  let error = null;
  for (;;) {
    const r = await preguntar({
      titulo: nuevo ? 'Agregar enlace' : 'Editar enlace',
      texto: 'Elige qué hace el enlace al pulsarlo. El rectángulo del enlace no se imprime ni se ve en la página.',
      campos: [
        { id: 'tipo', etiqueta: 'Acción', tipo: 'select', valor: v.tipo, opciones: [
          { valor: 'web', etiqueta: 'Abrir una página web o correo' }, { valor: 'pagina', etiqueta: 'Ir a una página de este documento' }] },
        { id: 'url', etiqueta: 'Dirección (web o correo)', tipo: 'texto', valor: v.url, desactivado: (x) => x.tipo === 'pagina' },
        { id: 'pagina', etiqueta: `Página (1–${n})`, tipo: 'numero', valor: v.pagina, min: 1, max: n, desactivado: (x) => x.tipo !== 'pagina' },
      ],
      nota: (x) => (x.tipo === 'pagina' ? null : 'Por ejemplo: https://ejemplo.es o ana@ejemplo.es'),
      error,
      botones: [{ etiqueta: 'Cancelar', valor: null }, { etiqueta: 'Aceptar', valor: 'si', principal: true }],
    });
    if (r.boton !== 'si') return enviar ? undefined : null;
    v = { ...v, ...r.valores };
    const d = destinoDeDialogo(v, n);
    if (d.error) { error = d.error; continue; }
    if (!enviar) return d.destino;
    try {
      return await enviar(d.destino);
    } catch (e) {
      error = aFrase(textoError(e));
    }
  }
}

// --- Órdenes -----------------------------------------------------------------------------------
// `opciones` como en modificarDoc (con `lanzar`, el fallo vuelve a quien llama).
const modificarObjeto = async (etiqueta, cmd, args, opciones) => {
  fijarEdicion({ ocupado: true });
  try {
    return await modificarDoc(etiqueta, (d) => servicios.llamar(cmd, { id: d.info.id, ...args }), opciones);
  } finally {
    fijarEdicion({ ocupado: false });
  }
};

async function seleccionarUltimo(pagina) {
  const doc = docActivo();
  if (!doc) return;
  try {
    const o = await objetosPagina(doc.info, pagina);
    const l = o?.enlaces ?? [];
    if (l.length) fijarEdicion({ sel: { tipo: 'enlace', pagina, indice: l[l.length - 1].indice } });
  } catch { /* sin objetos: sin selección */ }
}

export async function crearEnlace(pagina, caja) {
  fijarEdicion({ modo: null });
  const doc = docActivo();
  if (!doc) return;
  const info = await dialogoEnlace(null, doc.info.paginas.length, true, (destino) =>
    modificarObjeto('Agregando enlace…', 'enlace_crear', { pagina, caja, destino }, { lanzar: true }));
  if (info) await seleccionarUltimo(pagina);
}

export async function editarEnlace(pagina, enlace) {
  const doc = docActivo();
  if (!doc) return;
  await dialogoEnlace(enlace.destino, doc.info.paginas.length, false, (destino) =>
    modificarObjeto('Modificando enlace…', 'enlace_modificar', { pagina, indice: enlace.indice, caja: null, destino }, { lanzar: true }));
}

export const moverEnlace = (pagina, indice, caja) =>
  modificarObjeto('Moviendo enlace…', 'enlace_modificar', { pagina, indice, caja, destino: null });

export async function borrarEnlace(pagina, indice) {
  const info = await modificarObjeto('Eliminando enlace…', 'enlace_borrar', { pagina, indice });
  if (info) fijarEdicion({ sel: null });
}

async function enlaceSeleccionado() {
  const sel = leerEdicion().sel;
  const doc = docActivo();
  if (sel?.tipo !== 'enlace' || !doc) return null;
  try {
    const o = await objetosPagina(doc.info, sel.pagina);
    const l = (o?.enlaces ?? []).find((x) => x.indice === sel.indice);
    return l ? { pagina: sel.pagina, enlace: l } : null;
  } catch {
    return null;
  }
}

// editar.enlace y editar.enlaceEditar.
export async function accionEnlace(palabra) {
  if (palabra === 'enlace') {
    const activar = leerEdicion().modo !== 'enlace';
    fijarEdicion({ modo: activar ? 'enlace' : null, sel: null, recorte: null, nuevo: null });
    if (activar) avisarPista('Arrastra un rectángulo sobre la zona que hará de enlace.', 4000, () => leerEdicion().modo === 'enlace');
    return;
  }
  const s = await enlaceSeleccionado();
  if (s) await editarEnlace(s.pagina, s.enlace);
  else avisar('Selecciona un enlace en la página (en Editar se ven con borde azul).', 'info', 5000);
}

// --- Teclas -----------------------------------------------------------------------------------
const escribiendo = () => {
  const a = document.activeElement;
  return !!a && (a.tagName === 'INPUT' || a.tagName === 'TEXTAREA' || a.tagName === 'SELECT' || a.isContentEditable);
};
function teclas(ev) {
  const ed = leerEdicion();
  const e = leerEstado();
  if (e.herramienta !== 'editar' || escribiendo() || e.editando || e.dialogo || e.modal) return;
  const sel = ed.sel?.tipo === 'enlace' ? ed.sel : null;
  if (ev.key === 'Escape' && (ed.modo === 'enlace' || sel)) {
    fijarEdicion({ modo: null, sel: null });
  } else if ((ev.key === 'Delete' || ev.key === 'Backspace') && sel && !ed.recorte && !ed.ocupado) {
    ev.preventDefault();
    borrarEnlace(sel.pagina, sel.indice);
  }
}
if (typeof window !== 'undefined' && typeof window.addEventListener === 'function') window.addEventListener('keydown', teclas);

// --- Capa -----------------------------------------------------------------------------------------
const ESQUINAS = ['si', 'sd', 'ii', 'id'];
const px = (c, s) => ({ left: c[0] * s + 'px', top: c[1] * s + 'px', width: (c[2] - c[0]) * s + 'px', height: (c[3] - c[1]) * s + 'px' });

// Recuadros de los enlaces de una página y, en el modo enlace, el recuadro que se dibuja.
export function CapaEnlaces({ doc, pagina, escala, rot, entorno }) {
  const ed = usarEd();
  const [obj, fijarObj] = useState(null);
  const [fantasma, fijarFantasma] = useState(null);
  const [boceto, fijarBoceto] = useState(null);
  const yo = useRef(null);
  const info = doc.info;
  useEffect(() => {
    let sigue = true;
    objetosPagina(info, pagina).then((o) => { if (sigue) fijarObj(o ?? null); }, () => { if (sigue) fijarObj(null); });
    return () => { sigue = false; };
  }, [info.id, info.revision, pagina]);
  if (!obj && ed.modo !== 'enlace') return null;
  const afin = obj?.afin ?? [1, 0, 0, -1, 0, info.paginas[pagina]?.alto ?? 0];
  const sel = ed.sel?.tipo === 'enlace' && ed.sel.pagina === pagina ? ed.sel.indice : null;

  const empezar = (ev, l, tirador) => {
    if (ev.button !== 0 || ed.modo) return;
    ev.preventDefault();
    ev.stopPropagation();
    fijarEstadoSeleccion(pagina, l.indice);
    const orig = cajaAVista(afin, l.caja);
    let caja = orig;
    arrastrar(ev, escala, rot, (dx, dy) => {
      caja = tirador ? redimensionarRect(orig, tirador, dx, dy, false) : [orig[0] + dx, orig[1] + dy, orig[2] + dx, orig[3] + dy];
      fijarFantasma({ tipo: 'enlace', indice: l.indice, orig, caja });
    }, (movido) => {
      if (!movido) { fijarFantasma(null); return; }
      moverEnlace(pagina, l.indice, cajaAPdf(afin, caja)).finally(() => fijarFantasma(null));
    });
  };

  const colocar = (ev) => {
    if (ev.button !== 0) return;
    dibujarRecuadro(ev, yo.current, escala, fijarBoceto, (k) => {
      fijarBoceto(null);
      if (k[2] - k[0] > 4 && k[3] - k[1] > 4) crearEnlace(pagina, cajaAPdf(afin, k));
      else avisar('Arrastra para dibujar el rectángulo del enlace.', 'info', 3000);
    });
  };

  const enlaces = obj?.enlaces ?? [];
  const elegido = enlaces.find((l) => l.indice === sel);
  const cajaSel = elegido ? (fantasma?.indice === elegido.indice ? fantasma.caja : cajaAVista(afin, elegido.caja)) : null;
  return html`<div ref=${yo} class="capa-enlaces">
    ${enlaces.map((l) => {
      const c = fantasma?.indice === l.indice ? fantasma.caja : cajaAVista(afin, l.caja);
      return html`<div key=${l.indice} class=${'caja-enlace' + (l.indice === sel ? ' sel' : '') + (fantasma?.indice === l.indice ? ' fantasma' : '')}
        data-indice=${l.indice} title=${`Enlace: ${textoDestino(l.destino)} · doble clic para editarlo`} style=${px(c, escala)}
        onMouseDown=${(ev) => empezar(ev, l, null)} onDblClick=${(ev) => { ev.stopPropagation(); editarEnlace(pagina, l); }}>
        ${l.indice === sel ? ESQUINAS.map((t) => html`<i key=${t} class=${'tirador-enlace ' + t} onMouseDown=${(ev) => empezar(ev, l, t)}></i>`) : null}
      </div>`;
    })}
    ${elegido && cajaSel && html`<${BarraObjeto} clase="barra-enlace" caja=${cajaSel} escala=${escala} entorno=${entorno}>
      <span>${textoDestino(elegido.destino)}</span>
      <button class="btn sec" onClick=${() => editarEnlace(pagina, elegido)}>Cambiar destino</button>
      <button class="btn sec" onClick=${() => borrarEnlace(pagina, elegido.indice)}>Eliminar enlace (Supr)</button><//>`}
    ${ed.modo === 'enlace' && html`<div class="colocar-enlace" onMouseDown=${colocar}>
      ${boceto && html`<div class="boceto-enlace" style=${px(boceto, escala)}></div>`}</div>`}
  </div>`;
}

function fijarEstadoSeleccion(pagina, indice) {
  // Seleccionar un objeto termina la edición de párrafo y deja el foco en el visor.
  fijarEdicion({ sel: { tipo: 'enlace', pagina, indice }, recorte: null, nuevo: null });
  if (leerEstado().editando) fijarEstado({ editando: null });
  document.querySelector('.visor-area')?.focus({ preventScroll: true });
}

// Parte del panel de Editar para los enlaces.
export function PanelEnlace() {
  const ed = usarEd();
  const doc = docActivo();
  const [s, fijarS] = useState(null);
  const clave = doc && ed.sel?.tipo === 'enlace' ? `${doc.info.id}:${doc.info.revision}:${ed.sel.pagina}:${ed.sel.indice}` : null;
  useEffect(() => {
    let sigue = true;
    fijarS(null);
    if (clave) enlaceSeleccionado().then((r) => { if (sigue) fijarS(r && { ...r, clave }); });
    return () => { sigue = false; };
  }, [clave]);
  if (ed.modo === 'enlace')
    return html`<section class="seccion"><h4>Agregar enlace</h4><p class="nota-panel">Arrastra un rectángulo sobre la zona del enlace.
      <a class="enlace-accion" onClick=${() => fijarEdicion({ modo: null })}>Cancelar</a></p></section>`;
  if (!s || s.clave !== clave) return null;
  const d = s.enlace.destino;
  return html`<section class="seccion panel-enlace"><h4>Enlace seleccionado</h4>
    <p class="nota-panel">${(typeof d?.Url === 'string' ? 'Abre ' : 'Va a ') + textoDestino(d)}</p>
    <div class="fila-botones"><button class="btn sec" onClick=${() => editarEnlace(s.pagina, s.enlace)}>Cambiar destino…</button>
      <button class="btn sec" onClick=${() => borrarEnlace(s.pagina, s.enlace.indice)}>Eliminar</button></div></section>`;
}
