// Edición de texto en la página: recuadros de párrafo, editor en el sitio, cuadros de texto
// nuevos y el panel «Formato de texto».
import { html } from '../comun/html.js';
import { useEffect, useLayoutEffect, useReducer, useRef, useState } from 'preact/hooks';
import { servicios, esMac } from '../comun/servicios.js';
import { usarEstado, leerEstado, fijarEstado, docActivo, avisar, cacheParrafos } from '../comun/estado.js';
import { mostrarError } from '../comun/errores.js';
import { aplicarInfo, conPermisos } from '../comun/documentos.js';
import { aPagina } from '../visor/vista.js';
import { Icono } from '../comun/iconos.js';
import { CajasImagenes, colocarConRaton } from './edicion-imagenes.js';
import { CapaEnlaces } from './enlaces.js';
import {
  ASCENSO, anchoMinimo, leerEdicion, fijarEdicion, suscribirEdicion, aPdf, aVista, transformacionCss, redimensionarCaja,
  cuartosVisuales, cursorTirador, normalizar, interlineadoPropio, cajaCambiada, unirTramos, textoTramos, aplicarEstiloTramos,
  estiloEn, familiaCss, familiaEditor, estilosDistintos, tramosAHtml, interlineadoRico, avisoEdicion, avisoTextoNuevo,
  cajaTextoNuevo, mismoEstilo, accionEditar, salirEdicion, espaciadoLetras, lugarBarra,
} from './edicion.js';
export { accionEditar, salirEdicion };

const mod = () => (esMac() ? '⌘' : 'Ctrl+');

export function usarEdicion() {
  const [, forzar] = useReducer((n) => n + 1, 0);
  useEffect(() => suscribirEdicion(() => forzar()), []);
  return leerEdicion();
}

export const claveParrafo = (info, pagina, indice) => `${info.id}:${info.revision}:${pagina}:${indice}`;

// Orden de edición con la contraseña de permisos si hace falta; los demás fallos, como aviso.
async function ordenEdicion(doc, trabajo) {
  try {
    return await conPermisos(doc, trabajo);
  } catch (err) {
    mostrarError(err);
    return undefined;
  }
}

// --- Lectura de los tramos desde el editor ----------------------------------------------------
export function leerTramos(raiz, estilos) {
  const r = [];
  let previo = estilos[0];
  const visitar = (n) => {
    if (n.nodeType === 3) {
      let sp = n.parentNode;
      while (sp && sp !== raiz && !sp.dataset?.estilo) sp = sp.parentNode;
      const i = sp && sp !== raiz ? Number(sp.dataset.estilo) : -1;
      const estilo = estilos[i] ?? previo;
      previo = estilo;
      r.push({ texto: n.nodeValue.replace(/\u00a0/g, ' '), estilo });
    } else if (n.nodeName === 'BR') {
      r.push({ texto: '\n', estilo: previo });
    } else {
      if (n !== raiz && (n.nodeName === 'DIV' || n.nodeName === 'P') && r.length && !textoTramos(r).endsWith('\n')) r.push({ texto: '\n', estilo: previo });
      for (const h of n.childNodes) visitar(h);
    }
  };
  visitar(raiz);
  return unirTramos(r);
}

function desplazamiento(raiz, nodo, off) {
  let n = 0, hallado = -1;
  const visitar = (x) => {
    if (hallado >= 0) return;
    if (x === nodo && x.nodeType !== 3) {
      for (let k = 0; k < off && k < x.childNodes.length; k++) n += longitud(x.childNodes[k]);
      hallado = n;
      return;
    }
    if (x.nodeType === 3) {
      if (x === nodo) { hallado = n + off; return; }
      n += x.nodeValue.length;
    } else if (x.nodeName === 'BR') n += 1;
    else for (const h of x.childNodes) visitar(h);
  };
  const longitud = (x) => (x.nodeType === 3 ? x.nodeValue.length : x.nodeName === 'BR' ? 1 : [...x.childNodes].reduce((s, h) => s + longitud(h), 0));
  visitar(raiz);
  return hallado < 0 ? n : hallado;
}
function seleccionEn(raiz) {
  const s = window.getSelection();
  if (!s || !s.rangeCount || !raiz.contains(s.anchorNode)) return null;
  const a = desplazamiento(raiz, s.anchorNode, s.anchorOffset), b = desplazamiento(raiz, s.focusNode, s.focusOffset);
  return [Math.min(a, b), Math.max(a, b)];
}
function fijarSeleccion(raiz, a, b) {
  const puntos = [];
  let n = 0;
  const recorrer = (x) => {
    if (x.nodeType === 3) { puntos.push([x, n]); n += x.nodeValue.length; } else for (const h of x.childNodes) recorrer(h);
  };
  recorrer(raiz);
  const buscar = (d) => {
    for (const [t, ini] of puntos) if (d <= ini + t.nodeValue.length) return [t, d - ini];
    return puntos.length ? [puntos[puntos.length - 1][0], puntos[puntos.length - 1][0].nodeValue.length] : [raiz, 0];
  };
  const r = document.createRange();
  const [na, oa] = buscar(a), [nb, ob] = buscar(b);
  r.setStart(na, oa);
  r.setEnd(nb, ob);
  const s = window.getSelection();
  s.removeAllRanges();
  s.addRange(r);
}

// Editor vivo (uno a la vez): lo usan el panel de formato y «Aplicar».
const vivo = { area: null, escala: 1 };

function pegarPlano(ev) {
  ev.preventDefault();
  document.execCommand('insertText', false, ev.clipboardData?.getData('text/plain') ?? '');
}

// --- Formato -------------------------------------------------------------------------------
export function aplicarFormato(cambio, campos) {
  const e = leerEstado();
  const ed = e.editando;
  if (ed) {
    const doc = docActivo(e);
    const rico = leerEdicion().rico;
    if (!rico || !doc || rico.clave !== claveParrafo(doc.info, ed.pagina, ed.indice) || !vivo.area) {
      avisar('Espera a que se carguen los estilos del párrafo.', 'info', 2500);
      return;
    }
    const area = vivo.area;
    const tramos = leerTramos(area, rico.estilos);
    const [a, b] = seleccionEn(area) ?? rico.sel ?? [0, 0];
    const nuevos = aplicarEstiloTramos(tramos, a, b, cambio);
    const estilos = estilosDistintos(nuevos);
    area.innerHTML = tramosAHtml(nuevos, estilos, vivo.escala);
    fijarEdicion({ rico: { ...rico, estilos, tramos: nuevos, cambiado: true, sel: [a, b] } });
    area.focus();
    fijarSeleccion(area, a, b);
    fijarEstado({ editando: { ...ed, texto: textoTramos(nuevos) } });
    return;
  }
  fijarEdicion((s) => ({ formato: { ...s.formato, ...campos } }));
}

// --- Aplicar un párrafo ---------------------------------------------------------------------
export async function aplicarEdicionParrafo() {
  const e = leerEstado();
  const ed = e.editando;
  const doc = docActivo(e);
  if (!ed || !doc || ed.guardando) return;
  const p = ed.parrafo;
  const texto = normalizar(ed.texto);
  const marco = p.marco;
  const caja = cajaCambiada(ed.caja, marco) ? ed.caja : null;
  const alineacion = ed.alineacion && ed.alineacion !== marco?.alineacion ? ed.alineacion : null;
  const rico = leerEdicion().rico;
  const estilos = !!rico && rico.clave === claveParrafo(doc.info, ed.pagina, ed.indice) && (rico.cambiado || rico.interlineado != null);
  if (texto === normalizar(p.texto) && !caja && !alineacion && !estilos) { fijarEstado({ editando: null }); return; }
  if (!texto) { avisar('El párrafo no puede quedar vacío. Para quitarlo, usa la censura o elimina el contenido.', 'error', 7000); return; }
  let tramos = null, interlineado = null;
  if (estilos) {
    tramos = vivo.area ? leerTramos(vivo.area, rico.estilos) : rico.tramos;
    if (!tramos.some((t) => t.texto.trim())) { avisar('El párrafo no puede quedar vacío.', 'error', 7000); return; }
    interlineado = interlineadoRico(p, tramos, rico.interlineado);
  }
  fijarEstado({ editando: { ...ed, guardando: true } });
  const cajaT = caja ? [caja.izq, caja.der, caja.base] : null;
  const r = await ordenEdicion(doc, () => (estilos
    ? servicios.llamar('editar_parrafo_rico', { id: doc.info.id, pagina: ed.pagina, indice: ed.indice, tramos, caja: cajaT, alineacion, interlineado })
    : servicios.editarParrafo(doc.info.id, ed.pagina, ed.indice, texto, { caja, alineacion })));
  if (!r) {
    const ahora = leerEstado().editando;
    if (ahora) fijarEstado({ editando: { ...ahora, guardando: false } });
    return;
  }
  aplicarInfo(r.documento);
  fijarEstado((s) => ({ version: s.version + 1 }));
  fijarEdicion({ rico: null });
  const a = avisoEdicion(r);
  avisar(a.texto, a.tipo, a.ms);
}

// --- Texto nuevo --------------------------------------------------------------------------
export function empezarTextoNuevo(pagina, afin, punto, anchoVista) {
  const f = leerEdicion().formato;
  const c = cajaTextoNuevo(afin, punto, anchoVista, f.tam);
  fijarEdicion({ nuevo: { pagina, ...c, texto: '', guardando: false, afin }, modo: null });
}

export async function guardarTextoNuevo() {
  const n = leerEdicion().nuevo;
  const doc = docActivo();
  if (!n || n.guardando || !doc) return;
  if (!n.texto.trim()) { fijarEdicion({ nuevo: null }); return; }
  const f = leerEdicion().formato;
  fijarEdicion({ nuevo: { ...n, guardando: true } });
  fijarEstado({ ocupado: 'Agregando texto…' });
  let r;
  try {
    r = await ordenEdicion(doc, () => servicios.llamar('texto_anadir', {
      id: doc.info.id, pagina: n.pagina, x: n.x, base: n.base, ancho: n.ancho, texto: n.texto,
      estilo: { familia: f.familia, tam: f.tam, negrita: f.negrita, cursiva: f.cursiva, subrayado: f.subrayado, color: f.color },
      alineacion: f.alineacion, interlineado: f.interlineado * f.tam,
    }));
  } finally {
    fijarEstado({ ocupado: null });
  }
  if (!r) { const m = leerEdicion().nuevo; if (m) fijarEdicion({ nuevo: { ...m, guardando: false } }); return; }
  aplicarInfo(r.documento);
  fijarEstado((s) => ({ version: s.version + 1 }));
  fijarEdicion({ nuevo: null });
  const a = avisoTextoNuevo(r, f.familia);
  avisar(a.texto, a.tipo, a.ms);
}

// --- Arrastre de tiradores -------------------------------------------------------------------
function arrastrar(ev, hoja, afin, escala, alMover) {
  ev.preventDefault();
  ev.stopPropagation();
  const ws = Number(hoja.dataset.ws), hs = Number(hoja.dataset.hs), rr = Number(hoja.dataset.rot);
  const [x0, y0] = aPagina(ev.clientX, ev.clientY, ws, hs, rr);
  const mover = (m) => {
    const [x1, y1] = aPagina(m.clientX, m.clientY, ws, hs, rr);
    const [dx, dy] = aPdf(afin, (x1 - x0) / escala, (y1 - y0) / escala, true);
    alMover(dx, dy);
  };
  const soltar = () => { window.removeEventListener('mousemove', mover); window.removeEventListener('mouseup', soltar); };
  window.addEventListener('mousemove', mover);
  window.addEventListener('mouseup', soltar);
}

function Tiradores({ hoja, afin, escala, caja, tam, lados, alCambiar, rot }) {
  const cuartos = cuartosVisuales(rot, afin);
  const bordes = ['arriba', 'abajo', 'bizq', 'bder'].map((b) => html`<div key=${b} class=${'borde-caja ' + b} title="Arrastra para mover la caja"
    style=${{ cursor: cursorTirador('mover', cuartos) }}
    onMouseDown=${(ev) => arrastrar(ev, hoja(), afin, escala, (dx, dy) => alCambiar(redimensionarCaja(caja, 'mover', dx, dy, tam)))}></div>`);
  const tir = lados.map((t) => html`<div key=${t} class=${'tirador ' + t} title="Arrastra para cambiar el ancho de la caja"
    style=${{ cursor: cursorTirador(t, cuartos) }}
    onMouseDown=${(ev) => arrastrar(ev, hoja(), afin, escala, (dx, dy) => alCambiar(redimensionarCaja(caja, t, dx, dy, tam)))}></div>`);
  return html`${bordes}${tir}`;
}

function teclasEditor(ev, aplicar, cancelar) {
  if (ev.key === 'Escape') { ev.preventDefault(); ev.stopPropagation(); cancelar(); return true; }
  if (ev.key === 'Enter' && (ev.ctrlKey || ev.metaKey)) { ev.preventDefault(); ev.stopPropagation(); aplicar(); return true; }
  return false;
}

// Mide textos con la fuente del editor; sin lienzo (pruebas) no corrige nada.
let lienzo = null;
function medidor(fuente) {
  if (lienzo === null && !String(navigator.userAgent).includes('jsdom')) {
    try { lienzo = document.createElement('canvas').getContext('2d'); } catch { lienzo = null; }
  }
  if (!lienzo) return () => Number.NaN;
  lienzo.font = fuente;
  return (t) => lienzo.measureText(t).width;
}

// Lo que se ve de la página del elemento (la vista del visor recortada a la hoja), en
// píxeles de la página sin girar; nada fuera del visor.
function vistaDePagina(el) {
  const hoja = el.closest('.hoja'), v = el.closest('.visor-area');
  if (!hoja || !v) return null;
  const rh = hoja.getBoundingClientRect(), rv = v.getBoundingClientRect();
  const ws = Number(hoja.dataset.ws), hs = Number(hoja.dataset.hs), rot = Number(hoja.dataset.rot) || 0;
  if (!(ws > 0 && hs > 0)) return null;
  const ps = [[rv.left, rv.top], [rv.right, rv.bottom]].map(([X, Y]) => aPagina(X - rh.left, Y - rh.top, ws, hs, rot));
  return [Math.min(ps[0][0], ps[1][0]), Math.min(ps[0][1], ps[1][1]), Math.max(ps[0][0], ps[1][0]), Math.max(ps[0][1], ps[1][1])];
}

// Barra «Cancelar / Aplicar» de un editor: tras cada dibujo mide el editor y la barra y la
// pone donde no tape texto de la página (`lugarBarra`). `m` lleva el marco del editor a la
// página; `limites` (la página) y `ocupadas`, en sus píxeles.
function BarraEditor({ area, marco, m, limites, ocupadas, children }) {
  const yo = useRef(null);
  const [lugar, fijarLugar] = useState(null);
  const [, redibujar] = useReducer((n) => n + 1, 0);
  // Al desplazar la vista la barra se vuelve a colocar: siempre a la vista.
  useEffect(() => {
    const v = yo.current?.closest('.visor-area');
    if (!v) return undefined;
    v.addEventListener('scroll', redibujar, { passive: true });
    window.addEventListener('resize', redibujar);
    return () => { v.removeEventListener('scroll', redibujar); window.removeEventListener('resize', redibujar); };
  }, []);
  useLayoutEffect(() => {
    const b = yo.current, el = area.current, mc = marco.current;
    if (!b || !el || !mc) return;
    const [a, bb, c, d, e, f] = m, x = mc.offsetLeft, y = mc.offsetTop;
    const enPagina = [a, bb, c, d, a * x + c * y + e, bb * x + d * y + f];
    const r = lugarBarra([0, 0, el.offsetWidth, el.offsetHeight], [b.offsetWidth, b.offsetHeight], enPagina, limites, ocupadas, 14, 16,
      false, vistaDePagina(b));
    if (!lugar || Math.abs(lugar[0] - r[0]) > 0.5 || Math.abs(lugar[1] - r[1]) > 0.5) fijarLugar(r);
  });
  return html`<div ref=${yo} class="barra-editor" style=${lugar ? { left: lugar[0] + 'px', top: lugar[1] + 'px', right: 'auto' } : null}
    onMouseDown=${(ev) => ev.stopPropagation()}>${children}</div>`;
}

// Un renglón que llena justo la caja cabe en ella: sin este píxel de más, el redondeo del
// navegador lo parte antes que la página.
const HOLGURA_PX = 1;
const IDENTIDAD = [1, 0, 0, 1, 0, 0];
const matrizAfin = (afin, s) => [afin[0], afin[1], -afin[2], -afin[3], afin[4] * s, afin[5] * s];

// --- Editor de un párrafo ----------------------------------------------------------------------
function EditorParrafo({ doc, ed, escala, hojaDe, rot, limites, ocupadas }) {
  const p = ed.parrafo;
  const area = useRef(null);
  const marco = useRef(null);
  const [lineasVistas, fijarLineas] = useState(p.lineas || 1);
  const s = escala;
  const fuentePx = p.tam * s;
  const alto = (p.lineas > 1 && p.interlineado > 0 ? p.interlineado : 1.2 * p.tam) * s;
  const posicionada = !!(p.marco && p.marco.der > p.marco.izq && p.afin);
  const caja = ed.caja ?? (posicionada ? { izq: p.marco.izq, der: p.marco.der, base: p.marco.base } : null);
  const clave = claveParrafo(doc.info, ed.pagina, ed.indice);

  useEffect(() => {
    const el = area.current;
    vivo.area = el;
    vivo.escala = s;
    el.textContent = ed.texto;
    el.focus();
    fijarEdicion({ rico: null });
    let sigue = true;
    servicios.llamar('parrafo_rico', { id: doc.info.id, pagina: ed.pagina, indice: ed.indice }).then((tramos) => {
      const ahora = leerEstado().editando;
      if (!sigue || !Array.isArray(tramos) || !tramos.length || !ahora || ahora.indice !== ed.indice || ahora.pagina !== ed.pagina) return;
      const estilos = estilosDistintos(tramos);
      fijarEdicion({ rico: { clave, estilos, tramos, cambiado: false, sel: null, interlineado: null } });
      if (normalizar(ahora.texto) === normalizar(textoTramos(tramos))) {
        el.innerHTML = tramosAHtml(tramos, estilos, s);
        const r = document.createRange();
        r.selectNodeContents(el);
        r.collapse(false);
        const sel = window.getSelection();
        sel.removeAllRanges();
        sel.addRange(r);
      }
    }, () => {});
    const alSel = () => {
      const r = seleccionEn(el);
      const rico = leerEdicion().rico;
      if (r && rico) fijarEdicion({ rico: { ...rico, sel: r } });
    };
    document.addEventListener('selectionchange', alSel);
    return () => { sigue = false; document.removeEventListener('selectionchange', alSel); if (vivo.area === el) vivo.area = null; };
  }, [clave]);

  useLayoutEffect(() => {
    const el = area.current;
    if (el) fijarLineas(Math.max(1, Math.round(el.scrollHeight / alto)));
  });

  const cancelar = () => fijarEstado({ editando: null });
  const escribir = () => {
    const el = area.current;
    const rico = leerEdicion().rico;
    const t = textoTramos(leerTramos(el, rico ? rico.estilos : [{}]));
    fijarEstado((st) => (st.editando ? { editando: { ...st.editando, texto: t } } : null));
  };
  const tecla = (ev) => {
    if (teclasEditor(ev, aplicarEdicionParrafo, cancelar)) return;
    if (ev.key === 'Enter') { ev.preventDefault(); document.execCommand('insertLineBreak'); escribir(); return; }
    const k = String(ev.key).toLowerCase();
    if ((ev.ctrlKey || ev.metaKey) && ['b', 'i', 'u'].includes(k)) {
      ev.preventDefault();
      const rico = leerEdicion().rico;
      const campo = { b: 'negrita', i: 'cursiva', u: 'subrayado' }[k];
      const base = rico ? estiloEn(leerTramos(area.current, rico.estilos), (seleccionEn(area.current) ?? [0])[0]) : null;
      const v = !(base?.[campo]);
      aplicarFormato((e) => ({ ...e, [campo]: v }), { [campo]: v });
    }
  };
  const alineacion = ed.alineacion ?? p.marco?.alineacion ?? 'izquierda';
  const css = { left: 'left', centrada: 'center', derecha: 'right', justificada: 'justify', izquierda: 'left' }[alineacion];
  const comun = {
    fontSize: fuentePx + 'px', lineHeight: alto + 'px', fontFamily: familiaEditor(p.fuente), fontWeight: p.negrita ? 700 : 400,
  };
  const barra = (m) => html`<${BarraEditor} area=${area} marco=${marco} m=${m} limites=${limites} ocupadas=${ocupadas}>
    <span>${ed.guardando ? 'Aplicando…' : caja ? `${lineasVistas} ${lineasVistas === 1 ? 'línea' : 'líneas'} · ${Math.round(caja.der - caja.izq)} pt` : `${ed.texto.length} caracteres`}</span>
    <button class="btn sec" onClick=${cancelar}>Cancelar</button>
    <button class="btn pri" disabled=${!!ed.guardando} onClick=${aplicarEdicionParrafo}>Aplicar</button><//>`;
  const editable = (estilo) => html`<div ref=${area} class=${'editor-parrafo' + (posicionada ? ' con-caja' : '')} contentEditable="true" spellcheck=${false}
    style=${{ ...comun, ...estilo }} onInput=${escribir} onKeyDown=${tecla} onPaste=${(ev) => { pegarPlano(ev); escribir(); }}
    onMouseDown=${(ev) => ev.stopPropagation()}></div>`;
  const c = p.caja;
  const mascara = html`<div class="editor-tapa" style=${{ left: c[0] * s - 2 + 'px', top: c[1] * s - 2 + 'px', width: (c[2] - c[0]) * s + 4 + 'px', height: (c[3] - c[1]) * s + 4 + 'px' }}></div>`;
  if (!posicionada) {
    const medio = (alto - fuentePx) / 2;
    return html`<div class="edicion-sitio">${mascara}
      <div ref=${marco} class="marco-editor libre" style=${{ left: c[0] * s + 'px', top: c[1] * s - medio + 'px', width: (c[2] - c[0]) * s + 4 + 'px' }}>
        ${editable({ minHeight: (c[3] - c[1]) * s + 'px', textAlign: css })}
        ${['si', 'sd', 'ii', 'id'].map((t) => html`<i key=${t} class=${'esquina ' + t}></i>`)}
        ${barra(IDENTIDAD)}</div></div>`;
  }
  const top = -(caja.base + ASCENSO * p.tam) * s - (alto - fuentePx) / 2;
  const sangria = alineacion === 'izquierda' || alineacion === 'justificada' ? (p.marco.sangria ?? 0) * s : 0;
  const espaciado = espaciadoLetras(p.marco.renglones, alineacion, s, p.tam, medidor(`${p.negrita ? 700 : 400} ${fuentePx}px ${familiaEditor(p.fuente)}`));
  return html`<div class="edicion-sitio">${mascara}
    <div class="marco-afin" style=${{ transform: transformacionCss(p.afin, s) }}>
      <div ref=${marco} class="marco-editor" style=${{ left: caja.izq * s + 'px', top: top + 'px', width: (caja.der - caja.izq) * s + HOLGURA_PX + 'px' }}>
        ${editable({ minHeight: alto + 'px', textAlign: css, textIndent: sangria + 'px', letterSpacing: espaciado.toFixed(3) + 'px' })}
        <${Tiradores} hoja=${hojaDe} afin=${p.afin} escala=${s} caja=${caja} tam=${p.tam} rot=${rot} lados=${['si', 'sd', 'ii', 'id', 'izq', 'der']}
          alCambiar=${(k) => fijarEstado((st) => (st.editando ? { editando: { ...st.editando, caja: k } } : null))} />
        ${barra(matrizAfin(p.afin, s))}
      </div></div></div>`;
}

// --- Editor de un cuadro nuevo -------------------------------------------------------------------
function EditorTextoNuevo({ n, escala, hojaDe, rot, limites, ocupadas }) {
  const area = useRef(null);
  const marco = useRef(null);
  const f = usarEdicion().formato;
  const s = escala;
  useEffect(() => { area.current?.focus(); }, []);
  const alto = f.tam * f.interlineado * s;
  const top = -(n.base + ASCENSO * f.tam) * s - (alto - f.tam * s) / 2;
  const c = f.color;
  const cambiar = (k) => {
    const m = leerEdicion().nuevo;
    if (!m) return;
    const izq = k.izq, der = Math.max(k.der, izq + anchoMinimo(f.tam));
    fijarEdicion({ nuevo: { ...m, x: izq, base: k.base, ancho: der - izq } });
  };
  const caja = { izq: n.x, der: n.x + n.ancho, base: n.base };
  return html`<div class="marco-afin" style=${{ transform: transformacionCss(n.afin, s) }}>
    <div ref=${marco} class="marco-editor nuevo" style=${{ left: n.x * s + 'px', top: top + 'px', width: n.ancho * s + 'px' }}>
      <div ref=${area} class="editor-texto" contentEditable="true" data-vacio="Escribe el texto" spellcheck=${false}
        style=${{ fontFamily: familiaCss(f.familia), fontSize: f.tam * s + 'px', lineHeight: alto + 'px', minHeight: alto + 'px', fontWeight: f.negrita ? 700 : 400,
          fontStyle: f.cursiva ? 'italic' : 'normal', textDecoration: f.subrayado ? 'underline' : 'none', color: `rgb(${c[0]},${c[1]},${c[2]})`,
          textAlign: { izquierda: 'left', centrada: 'center', derecha: 'right', justificada: 'justify' }[f.alineacion] }}
        onMouseDown=${(ev) => ev.stopPropagation()}
        onInput=${(ev) => { const m = leerEdicion().nuevo; if (m) fijarEdicion({ nuevo: { ...m, texto: textoTramos(leerTramos(ev.currentTarget, [{}])) } }); }}
        onPaste=${(ev) => { pegarPlano(ev); ev.currentTarget.dispatchEvent(new Event('input', { bubbles: true })); }}
        onKeyDown=${(ev) => { if (!teclasEditor(ev, guardarTextoNuevo, () => fijarEdicion({ nuevo: null })) && ev.key === 'Enter') { ev.preventDefault(); document.execCommand('insertLineBreak'); } }}></div>
      <${Tiradores} hoja=${hojaDe} afin=${n.afin} escala=${s} caja=${caja} tam=${f.tam} rot=${rot} lados=${['izq', 'der']} alCambiar=${cambiar} />
      <${BarraEditor} area=${area} marco=${marco} m=${matrizAfin(n.afin, s)} limites=${limites} ocupadas=${ocupadas}>
        <span>${n.guardando ? 'Agregando…' : `${Math.round(n.ancho)} pt · ${f.familia} ${String(f.tam).replace('.', ',')} pt`}</span>
        <button class="btn sec" onClick=${() => fijarEdicion({ nuevo: null })}>Cancelar</button>
        <button class="btn pri" disabled=${!!n.guardando} onClick=${guardarTextoNuevo}>Aplicar</button><//>
    </div></div>`;
}

// --- Capa de edición de una página -----------------------------------------------------------------
const AFIN_ID = [1, 0, 0, -1, 0, 0];

export function CapaEdicion({ doc, pagina, escala, rot }) {
  const e = usarEstado();
  const ed = usarEdicion();
  const yo = useRef(null);
  const [parrafos, fijarParrafos] = useState(null);
  const info = doc.info;
  useEffect(() => {
    let sigue = true;
    fijarParrafos(null);
    cacheParrafos(info, pagina, () => servicios.parrafos(info.id, pagina)).then(
      (l) => { if (sigue) fijarParrafos(Array.isArray(l) ? l : []); },
      (err) => { if (sigue) { fijarParrafos([]); mostrarError(err); } });
    return () => { sigue = false; };
  }, [info.id, info.revision, pagina]);
  const hojaDe = () => yo.current?.closest('.hoja');
  const editando = e.editando && e.editando.pagina === pagina ? e.editando : null;
  // Para la barra del editor: la página y el texto de los demás párrafos, en píxeles.
  const dim = info.paginas[pagina];
  const limites = [0, 0, (dim?.ancho ?? 0) * escala, (dim?.alto ?? 0) * escala];
  const ocupadas = (salvo) => (parrafos ?? []).filter((p) => p.indice !== salvo).map((p) => p.caja.map((v) => v * escala));
  // Para las barras de la imagen o el enlace elegidos: todo el texto de la página.
  const entorno = { limites, ocupadas: ocupadas(null) };
  const afinPagina = () => {
    const p = parrafos?.find((q) => q.afin);
    if (p) return p.afin;
    const pag = info.paginas[pagina];
    return [1, 0, 0, -1, 0, pag?.alto ?? 0];
  };
  const colocar = (ev) => {
    if (colocarConRaton(ev, yo.current, info, pagina, escala)) return;
    if (leerEdicion().modo !== 'texto' || ev.button !== 0) return;
    ev.preventDefault();
    ev.stopPropagation();
    const hoja = hojaDe();
    const ws = Number(hoja.dataset.ws), hs = Number(hoja.dataset.hs), rr = Number(hoja.dataset.rot);
    const r = hoja.getBoundingClientRect();
    const p0 = aPagina(ev.clientX - r.left, ev.clientY - r.top, ws, hs, rr);
    const soltar = (m) => {
      window.removeEventListener('mouseup', soltar);
      const p1 = aPagina(m.clientX - r.left, m.clientY - r.top, ws, hs, rr);
      const izq = [Math.min(p0[0], p1[0]) / escala, Math.min(p0[1], p1[1]) / escala];
      empezarTextoNuevo(pagina, afinPagina(), izq, Math.abs(p1[0] - p0[0]) / escala);
    };
    window.addEventListener('mouseup', soltar);
  };
  return html`<div ref=${yo} class=${'capa-edicion' + (ed.modo === 'texto' || ed.modo === 'imagen' ? ' colocando' : '')} onMouseDown=${colocar}>
    ${(parrafos ?? []).map((p, i) => (editando && editando.indice === p.indice ? null : html`<div key=${i} class="parrafo" title=${p.fuente}
      style=${{ left: p.caja[0] * escala - 2 + 'px', top: p.caja[1] * escala - 2 + 'px', width: (p.caja[2] - p.caja[0]) * escala + 4 + 'px', height: (p.caja[3] - p.caja[1]) * escala + 4 + 'px' }}
      onMouseDown=${(ev) => {
        if (leerEdicion().modo === 'texto' || ev.button !== 0) return;
        ev.preventDefault();
        ev.stopPropagation();
        fijarEdicion({ sel: null, rico: null });
        fijarEstado({ editando: { pagina, indice: p.indice, texto: p.texto, guardando: false, parrafo: p } });
      }}></div>`))}
    <${CajasImagenes} doc=${doc} pagina=${pagina} escala=${escala} rot=${rot} hojaDe=${hojaDe} entorno=${entorno} />
    ${editando && html`<${EditorParrafo} key=${editando.indice} doc=${doc} ed=${editando} escala=${escala} hojaDe=${hojaDe} rot=${rot}
      limites=${limites} ocupadas=${ocupadas(editando.indice)} />`}
    ${ed.nuevo && ed.nuevo.pagina === pagina && html`<${EditorTextoNuevo} n=${ed.nuevo} escala=${escala} hojaDe=${hojaDe} rot=${rot}
      limites=${limites} ocupadas=${ocupadas(null)} />`}
    <${CapaEnlaces} doc=${doc} pagina=${pagina} escala=${escala} rot=${rot} entorno=${entorno} />
  </div>`;
}
export { AFIN_ID, aVista, mismoEstilo };

// --- Panel «Formato de texto» --------------------------------------------------------------------
const COLORES = ['#16181d', '#3b82f6', '#b42318', '#027a48'];
const aHex = (c) => '#' + c.slice(0, 3).map((v) => v.toString(16).padStart(2, '0')).join('');
const deHex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16)).concat(255);
const numero = (t) => { const x = String(t).trim(); return x === '' ? Number.NaN : Number(x.replace(',', '.')); };
const decimal = (v, n) => (Number.isFinite(v) ? v.toFixed(n).replace('.', ',') : '');
const decimalCorto = (v, n) => (Number.isFinite(v) ? String(Number(v.toFixed(n))).replace('.', ',') : '');

// A qué edición pertenecen los campos numéricos: un valor confirmado tarde (al perder el foco
// tras aplicar o cancelar) no pasa a otra edición ni al formato del texto nuevo.
function contextoCampos(e, ed) {
  if (e.editando) return `p:${e.editando.pagina}:${e.editando.indice}`;
  if (ed.nuevo) return `n:${ed.nuevo.pagina}:${ed.nuevo.x}:${ed.nuevo.base}`;
  return 'formato';
}
function aplicarEdicionActual() {
  if (leerEstado().editando) aplicarEdicionParrafo();
  else if (leerEdicion().nuevo) guardarTextoNuevo();
}
function terminarEdicionActual() {
  if (leerEstado().editando) fijarEstado({ editando: null });
  else if (leerEdicion().nuevo) fijarEdicion({ nuevo: null });
}

// Campo numérico del panel: admite coma decimal; confirma al salir o con Intro; Ctrl/⌘+Intro
// confirma y aplica la edición en curso; Esc la termina; las flechas suben y bajan un paso.
export function CampoNumero({ clase, titulo, contexto, valor, decimales, corto, paso, min, max, desactivado, confirmar }) {
  const mostrar = (v) => (corto ? decimalCorto(v, decimales) : decimal(v, decimales));
  const texto = valor === '' ? '' : mostrar(Number(valor));
  // Clave del valor ya confirmado (o descartado con Esc): el «blur» que sigue no lo repite.
  const clave = contexto + '|' + texto;
  const hecho = useRef(null);
  useEffect(() => { hecho.current = null; }, [clave]);
  const enviar = (el) => {
    if (hecho.current === clave || el.value.trim() === texto || contextoCampos(leerEstado(), leerEdicion()) !== contexto) return;
    const v = numero(el.value);
    if (!Number.isFinite(v)) { el.value = texto; return; }
    hecho.current = clave;
    confirmar(v);
  };
  const tecla = (ev) => {
    const el = ev.currentTarget;
    if (ev.key === 'Enter') {
      ev.preventDefault();
      ev.stopPropagation();
      enviar(el);
      if (ev.ctrlKey || ev.metaKey) aplicarEdicionActual();
    } else if (ev.key === 'Escape') {
      ev.preventDefault();
      ev.stopPropagation();
      hecho.current = clave;
      terminarEdicionActual();
    } else if (paso && (ev.key === 'ArrowUp' || ev.key === 'ArrowDown')) {
      ev.preventDefault();
      const v = numero(el.value);
      const base = Number.isFinite(v) ? v : Number(valor) || 0;
      const n = Math.round((base + (ev.key === 'ArrowUp' ? paso : -paso)) / paso) * paso;
      el.value = mostrar(Math.min(max ?? Infinity, Math.max(min ?? -Infinity, n)));
      hecho.current = null;
    }
  };
  return html`<input key=${clave} class=${clase} inputmode="decimal" title=${titulo} aria-label=${titulo} disabled=${desactivado}
    defaultValue=${texto} onBlur=${(ev) => enviar(ev.currentTarget)} onKeyDown=${tecla} onInput=${() => { hecho.current = null; }} onFocus=${() => { hecho.current = null; }} />`;
}

export function PanelFormato() {
  const e = usarEstado();
  const ed = usarEdicion();
  const doc = docActivo(e);
  const editando = e.editando;
  const rico = editando && doc && ed.rico?.clave === claveParrafo(doc.info, editando.pagina, editando.indice) ? ed.rico : null;
  const pagina = editando?.pagina ?? ed.nuevo?.pagina ?? doc?.pagina ?? 0;
  const claveF = doc ? `${doc.info.id}:${doc.info.revision}:${pagina}` : null;
  useEffect(() => {
    if (!claveF || ed.fuentes?.clave === claveF) return;
    servicios.llamar('fuentes_edicion', { id: doc.info.id, pagina }).then((f) => fijarEdicion({ fuentes: { ...f, clave: claveF } }), () => {});
  }, [claveF]);
  const contexto = contextoCampos(e, ed);
  const estilo = editando ? (rico ? estiloEn(rico.tramos, rico.sel?.[0] ?? 0) : null) : null;
  const actual = editando ? (estilo ?? {}) : ed.formato;
  const activo = !editando || !!rico;
  const fuentes = ed.fuentes?.clave === claveF ? ed.fuentes : { documento: [], libres: [] };
  const sinMarco = editando && !(editando.parrafo.marco?.der > editando.parrafo.marco?.izq);
  const nombreActual = editando ? (estilo?.familia ?? estilo?.fuente ?? '') : ed.formato.familia;
  // La fuente del documento del tramo: por su objeto modelo o, si la lista trae otro objeto con
  // la misma fuente, por su nombre; si no está, una entrada de más con su nombre.
  const deDocumento = editando && estilo && !estilo.familia && estilo.modelo != null;
  const entradaDoc = deDocumento
    ? (fuentes.documento.find((f) => f.modelo === estilo.modelo) ?? fuentes.documento.find((f) => f.nombre === estilo.fuente)) : null;
  const valorFuente = entradaDoc ? 'm:' + entradaDoc.modelo : deDocumento ? 'm:' + estilo.modelo : 'l:' + nombreActual;
  const elegirFuente = (v) => {
    if (v.startsWith('m:')) {
      const f = fuentes.documento.find((x) => 'm:' + x.modelo === v);
      if (f) aplicarFormato((s) => ({ ...s, modelo: f.modelo, fuente: f.nombre, familia: null, negrita: f.negrita, cursiva: f.cursiva }), {});
    } else {
      const fam = v.slice(2);
      aplicarFormato((s) => ({ ...s, familia: fam, fuente: fam, modelo: null }), { familia: fam });
    }
  };
  const conmutar = (campo) => { const v = !actual[campo]; aplicarFormato((s) => ({ ...s, [campo]: v }), { [campo]: v }); };
  const color = (c) => aplicarFormato((s) => ({ ...s, color: c }), { color: c });
  const alinear = (a) => {
    if (editando) fijarEstado((s) => ({ editando: { ...s.editando, alineacion: a } }));
    else fijarEdicion((s) => ({ formato: { ...s.formato, alineacion: a } }));
  };
  const alineacion = editando ? (editando.alineacion ?? editando.parrafo.marco?.alineacion ?? 'izquierda') : ed.formato.alineacion;
  const sinFoco = (ev) => ev.preventDefault();
  const tam = actual.tam ?? '';
  const factor = editando ? (rico?.interlineado ?? interlineadoPropio(editando.parrafo)) : ed.formato.interlineado;
  const hayEnLista = fuentes.documento.some((f) => 'm:' + f.modelo === valorFuente) || fuentes.libres.some((f) => 'l:' + f === valorFuente);
  let pista = 'Abre un documento para editarlo.';
  if (editando) pista = `Escribe en el recuadro; selecciona una parte para darle formato (sin selección se aplica a todo el párrafo). Aplicar (${mod()}↵) guarda, Esc cancela. Arrastra los tiradores o el borde para cambiar la caja.`;
  else if (ed.nuevo) pista = `Escribe el texto nuevo y pulsa Aplicar (${mod()}↵). El formato de arriba se aplica al cuadro.`;
  else if (doc) pista = 'Haz clic en un párrafo para editarlo, en una imagen o un enlace para seleccionarlo, o usa Texto, Imagen y Enlace de «Agregar contenido».';
  return html`<section class="seccion formato-texto"><h4>Formato de texto</h4>
    <label class="campo-formato">Fuente
      <select disabled=${!activo} value=${valorFuente} onChange=${(ev) => elegirFuente(ev.currentTarget.value)}>
        ${!hayEnLista && nombreActual ? html`<option value=${valorFuente}>${nombreActual}</option>` : null}
        ${editando && fuentes.documento.length ? html`<optgroup label="Fuentes del documento">${fuentes.documento.map((f) => html`<option key=${f.modelo} value=${'m:' + f.modelo}>${f.nombre}</option>`)}</optgroup>` : null}
        <optgroup label="Fuentes incluidas con Brevian">${fuentes.libres.map((f) => html`<option key=${f} value=${'l:' + f}>${f}</option>`)}</optgroup>
      </select></label>
    <div class="fila-formato">
      <${CampoNumero} clase="tam-formato" titulo="Tamaño" contexto=${contexto} valor=${tam} decimales=${2} corto
        paso=${0.5} min=${1} max=${400} desactivado=${!activo}
        confirmar=${(v) => { if (v >= 1 && v <= 400 && Math.abs(v - (actual.tam ?? 0)) > 0.01) aplicarFormato((s) => ({ ...s, tam: v }), { tam: v }); }} />
      ${COLORES.map((c) => html`<button key=${c} class="muestra" title="Color del texto" disabled=${!activo} style=${{ background: c }} onMouseDown=${sinFoco} onClick=${() => color(deHex(c))}></button>`)}
      <input type="color" title="Otro color" disabled=${!activo} value=${aHex(actual.color ?? [0, 0, 0])} onChange=${(ev) => color(deHex(ev.currentTarget.value))} />
    </div>
    <div class="fila-formato">
      ${[['negrita', 'B', `Negrita (${mod()}B)`], ['cursiva', 'I', `Cursiva (${mod()}I)`], ['subrayado', 'U', `Subrayado (${mod()}U)`]].map(([k, l, t]) => html`<button key=${k}
        class=${'bf' + (actual[k] ? ' on' : '')} title=${t} aria-pressed=${!!actual[k]} disabled=${!activo} onMouseDown=${sinFoco} onClick=${() => conmutar(k)}>${l}</button>`)}
      ${[['izquierda', 'Alinear a la izquierda', 'alignl'], ['centrada', 'Centrar', 'alignc'], ['derecha', 'Alinear a la derecha', 'alignl'], ['justificada', 'Justificar', 'alignj']].map(([a, t, l]) => html`<button key=${a}
        class=${'bf' + (alineacion === a ? ' on' : '')} title=${t} disabled=${sinMarco} onMouseDown=${sinFoco} onClick=${() => alinear(a)}><${Icono} n=${l} clase=${a === 'derecha' ? 'espejo' : ''} /></button>`)}
    </div>
    <div class="fila-formato">
      <label>Interlineado <${CampoNumero} titulo="Interlineado" contexto=${contexto} valor=${Number(factor)} decimales=${2} paso=${0.05} min=${1} max=${1.7}
        desactivado=${!!editando && !rico}
        confirmar=${(x) => {
          const v = Math.min(1.7, Math.max(1, x || 1));
          if (Math.abs(v - factor) <= 0.004) return;
          if (editando) fijarEdicion((s) => (s.rico ? { rico: { ...s.rico, interlineado: v } } : null));
          else fijarEdicion((s) => ({ formato: { ...s.formato, interlineado: v } }));
        }} /></label>
      <span>Líneas ${editando ? editando.parrafo.lineas : '—'}</span>
    </div>
    ${editando && editando.parrafo.afin && !sinMarco ? html`<${CamposCaja} ed=${editando} />` : null}
    <p class="nota-panel">${pista}</p>
  </section>`;
}

// X, Y (esquina superior izquierda en la vista) y ancho de la caja del párrafo editado.
function CamposCaja({ ed }) {
  const p = ed.parrafo;
  const caja = ed.caja ?? { izq: p.marco.izq, der: p.marco.der, base: p.marco.base };
  const [X, Y] = aVista(p.afin, caja.izq, caja.base + ASCENSO * p.tam);
  const ancho = caja.der - caja.izq;
  const fijar = (k) => fijarEstado((s) => (s.editando ? { editando: { ...s.editando, caja: k } } : null));
  const cambiar = (campo, v) => {
    if (!Number.isFinite(v)) return;
    if (campo === 'ancho') {
      if (Math.abs(v - ancho) > 0.004) fijar({ ...caja, der: caja.izq + Math.max(v, anchoMinimo(p.tam)) });
      return;
    }
    const nx = campo === 'x' ? v : X, ny = campo === 'y' ? v : Y;
    if (Math.abs(nx - X) <= 0.004 && Math.abs(ny - Y) <= 0.004) return;
    const [x, y] = aPdf(p.afin, nx, ny);
    fijar({ izq: x, der: x + ancho, base: y - ASCENSO * p.tam });
  };
  const contexto = contextoCampos(leerEstado(), leerEdicion());
  const campo = (nombre, clave, valor) => html`<label>${nombre} <${CampoNumero} clase="num-caja" titulo=${nombre} contexto=${contexto} valor=${valor}
    decimales=${1} confirmar=${(v) => cambiar(clave, v)} /></label>`;
  return html`<div class="fila-formato">${campo('X', 'x', X)}${campo('Y', 'y', Y)}${campo('Ancho', 'ancho', ancho)}</div>`;
}
