// Visor de páginas: columna desplazable que solo pide las páginas cercanas a la vista.
import { html } from '../comun/html.js';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { servicios } from '../comun/servicios.js';
import { usarEstado, leerEstado, fijarEstado, actualizarDoc, docActivo, avisar } from '../comun/estado.js';
import { preferencias } from '../comun/prefs.js';
import { mostrarError } from '../comun/errores.js';
import { Icono } from '../comun/iconos.js';
import { CapaEdicion } from '../edicion/edicion-ui.js';
import { BarraComentar, ZonasComentarios, pulsarAnotar } from '../revision/comentarios-ui.js';
import { MARCAR_TEXTO } from '../revision/comentarios.js';
import { MenuContextual } from '../revision/panel-comentarios.js';
import { BarraFirmas, CamposFirmaPagina } from '../firma/validacion.js';
import { gestoRecuadroFirma, modoRecuadroFirma } from '../firma/certificado.js';
import { arrastrarZonaCensura, MarcasCensura } from '../conversion/herramientas-extra.js';
import { CapaFormulario, AvisoFirma } from '../edicion/formularios-ui.js';
import {
  PX_POR_PUNTO, visor, geometria, paginaEn, ventanaRender, escalaRender, aPantalla, aPagina, fijarZoom, zoomAjuste, factorRueda,
} from './vista.js';
import {
  textoDePagina, textoResuelto, rangoEnPagina, caracterMasCercano, unirLineas, extender, buscarEnDocumento,
  pasoBusqueda, cerrarBusqueda, textoContador, TOPE_RESULTADOS,
} from './busqueda.js';

const MARGEN_DOM = 12; // páginas sin imagen que se mantienen en el DOM a cada lado

function ImagenPagina({ url, numero }) {
  const [mostrada, fijarMostrada] = useState(null);
  const [fallo, fijarFallo] = useState(false);
  useEffect(() => {
    if (!url) return undefined;
    let vivo = true;
    const im = new Image();
    const lista = () => { if (vivo) { fijarMostrada(url); fijarFallo(false); } };
    // Ya descodificada, la imagen se pinta en cuanto se pone en la página.
    im.onload = () => { if (vivo) (im.decode ? im.decode() : Promise.resolve()).then(lista, lista); };
    im.onerror = () => { if (vivo) fijarFallo(true); };
    im.src = url;
    return () => { vivo = false; im.onload = im.onerror = null; };
  }, [url]);
  if (fallo && mostrada !== url) return html`<div class="num-pag">No se pudo dibujar la página</div>`;
  // El número queda debajo de la imagen: se ve hasta que la imagen está pintada.
  return html`<div class="num-pag">${numero}</div>
    ${mostrada && html`<img class="img-pag" src=${mostrada} alt=${'Página ' + numero} draggable=${false} />`}`;
}

function Marcas({ cajas, escala, clase }) {
  return cajas.map((c, i) => html`<div key=${i} class=${clase}
    style=${{ left: c[0] * escala + 'px', top: c[1] * escala + 'px', width: (c[2] - c[0]) * escala + 'px', height: (c[3] - c[1]) * escala + 'px' }}></div>`);
}

function modoInteraccion(e) {
  if (e.anotar) return 'anotar';
  if (e.herramienta === 'editar') return 'editar';
  if (e.rapida === 'mano') return 'mano';
  return 'texto';
}

export function Visor({ id }) {
  const e = usarEstado();
  const doc = e.docs.find((d) => d.info.id === id);
  const area = useRef(null);
  const L = useRef({ ancla: null, anunciada: null, pos: { pagina: 0, y: 0 } }).current;
  const [rango, fijarRango] = useState([0, 2]);
  const [, fijarTextos] = useState(0);
  const info = doc.info;
  const escala = doc.zoom * PX_POR_PUNTO;
  const rot = doc.rotacionVista;
  const g = useMemo(() => geometria(info.paginas, escala, rot), [info.paginas, escala, rot]);
  L.g = g; L.doc = doc; L.escala = escala; L.rot = rot;

  const izquierdaPagina = (el, p) => (Math.max(el.clientWidth, L.g.ancho) - L.g.anchos[p]) / 2;

  const pasos = () => {
    const el = area.current;
    const G = L.g;
    if (!el || !G.cimas.length) return;
    const T = el.scrollTop, V = el.clientHeight;
    const [ini, fin] = ventanaRender(G, T, V);
    fijarRango((r) => (r[0] === ini && r[1] === fin ? r : [ini, fin]));
    let actual = paginaEn(G, T + 0.3 * V);
    // La página pedida con irA sigue siendo la actual mientras la vista no se mueva y se vea:
    // al final del documento el desplazamiento no llega a subirla hasta arriba.
    const pedida = L.pedida;
    if (pedida) {
      if (Math.abs(T - pedida.T) < 1 && G.cimas[pedida.pagina] < T + V && G.cimas[pedida.pagina] + G.altos[pedida.pagina] > T) actual = pedida.pagina;
      else L.pedida = null;
    }
    const d = L.doc;
    if (d && actual !== d.pagina && leerEstado().activo === d.info.id) actualizarDoc(d.info.id, { pagina: actual });
    L.ancla = {
      arriba: T === 0, // al principio del documento se sigue al principio
      pagina: actual,
      frac: (T + V / 2 - G.cimas[actual]) / (G.altos[actual] || 1),
      desp: V / 2,
      fx: el.scrollWidth > el.clientWidth ? (el.scrollLeft + el.clientWidth / 2) / el.scrollWidth : 0.5,
    };
    const yl = T + 0.1 * V;
    const pl = paginaEn(G, yl);
    const pos = { pagina: pl, y: Math.max(0, (yl - G.cimas[pl]) / L.escala) };
    L.pos = pos;
    const a = L.anunciada;
    if (!a || a.pagina !== pos.pagina || Math.abs(a.y - pos.y) > 12) {
      L.anunciada = pos;
      window.dispatchEvent(new CustomEvent('brevian:posicion', { detail: pos }));
    }
  };
  L.pasos = pasos;

  // Asa del visor.
  useEffect(() => {
    visor.irA = (p, y) => {
      const el = area.current;
      if (!el || !L.g.cimas.length) return;
      p = Math.max(0, Math.min(L.g.cimas.length - 1, p));
      let top = L.g.cimas[p] - 12;
      const pag = L.doc.info.paginas[p];
      if (y !== undefined && y !== null && L.rot === 0) {
        const extra = (pag.alto - y) * L.escala - 12;
        if (extra > 0) top = L.g.cimas[p] + extra;
      }
      el.scrollTop = top;
      L.pedida = p < L.g.cimas.length ? { pagina: p, T: el.scrollTop } : null;
      pasos();
    };
    visor.centrar = (p, caja) => {
      const el = area.current;
      if (!el) return;
      const pag = L.doc.info.paginas[p];
      if (!pag) return;
      const [X, Y] = aPantalla((caja[0] + caja[2]) / 2, (caja[1] + caja[3]) / 2, pag.ancho, pag.alto, L.rot);
      el.scrollTop = L.g.cimas[p] + Y * L.escala - el.clientHeight / 3;
      if (el.scrollWidth > el.clientWidth) el.scrollLeft = izquierdaPagina(el, p) + X * L.escala - el.clientWidth / 2;
      pasos();
    };
    visor.alinearX = (p, x) => {
      const el = area.current;
      if (el) el.scrollLeft = izquierdaPagina(el, p) + x * L.escala - 12;
    };
    visor.tamano = () => {
      const el = area.current;
      return el ? { ancho: el.clientWidth, alto: el.clientHeight } : { ancho: 1000, alto: 800 };
    };
    visor.posicion = () => L.pos;
    return undefined;
  }, []);

  // Tamaño del área: recalcula los ajustes. Al montarse (otra pestaña, otra herramienta) el
  // ajuste se aplica antes de pintar: la página no se ve un momento con otro zoom y luego
  // salta bajo el puntero.
  const ajustar = () => {
    const el = area.current, d = L.doc;
    if (!el || !d?.ajuste) return;
    const z = zoomAjuste(d, d.ajuste, { ancho: el.clientWidth, alto: el.clientHeight });
    if (Math.abs(z - d.zoom) > 1e-6) actualizarDoc(d.info.id, { zoom: z });
  };
  useLayoutEffect(ajustar, []);
  useEffect(() => {
    const el = area.current;
    const ro = new ResizeObserver(() => requestAnimationFrame(() => {
      ajustar();
      pasos();
    }));
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  // Recolocación tras zoom, giro o cambio de documento.
  useLayoutEffect(() => {
    const el = area.current;
    const a = L.ancla;
    if (el && a && g.cimas.length) {
      const p = Math.min(a.pagina, g.cimas.length - 1);
      el.scrollTop = a.arriba ? 0 : g.cimas[p] + a.frac * g.altos[p] - a.desp;
      if (el.scrollWidth > el.clientWidth) el.scrollLeft = a.fx * el.scrollWidth - el.clientWidth / 2;
    }
    pasos();
  }, [g, info.revision]);

  // Ctrl + rueda: zoom con el punto del puntero fijo.
  useEffect(() => {
    const el = area.current;
    const rueda = (ev) => {
      if (!(ev.ctrlKey || ev.metaKey)) return;
      ev.preventDefault();
      const r = el.getBoundingClientRect();
      const py = ev.clientY - r.top;
      const G = L.g;
      const p = paginaEn(G, el.scrollTop + py, 0);
      L.ancla = {
        pagina: p,
        frac: (el.scrollTop + py - G.cimas[p]) / (G.altos[p] || 1),
        desp: py,
        fx: el.scrollWidth > el.clientWidth ? (el.scrollLeft + ev.clientX - r.left) / el.scrollWidth : 0.5,
      };
      // El zoom del estado, no el del último dibujo: varios eventos seguidos se acumulan.
      const actual = docActivo()?.info.id === L.doc.info.id ? docActivo().zoom : L.doc.zoom;
      fijarZoom(actual * factorRueda(ev.deltaY, ev.deltaMode));
    };
    el.addEventListener('wheel', rueda, { passive: false });
    return () => el.removeEventListener('wheel', rueda);
  }, []);

  // Seleccionar todo / deseleccionar.
  useEffect(() => {
    const f = async (ev) => {
      const d = L.doc;
      if (!ev.detail) { actualizarDoc(d.info.id, { seleccion: null }); return; }
      try {
        const t = await textoDePagina(d.info, d.pagina);
        if (t.chars.length) actualizarDoc(d.info.id, { seleccion: { pagina: d.pagina, a: 0, b: t.chars.length - 1 } });
      } catch { /* sin texto */ }
    };
    window.addEventListener('brevian:seleccionar-todo', f);
    return () => window.removeEventListener('brevian:seleccionar-todo', f);
  }, []);

  // Formulario (aviso de XFA) y comentarios de cada revisión, para las capas de otras partes.
  const conFormulario = e.herramienta === 'rellenar' || e.herramienta === 'formulario' || !!preferencias().formularios?.mostrarSiempre;
  useEffect(() => {
    if (!conFormulario) return undefined;
    let vivo = true;
    servicios.formulario(info.id).then((f) => {
      if (!vivo || !f?.tiene_xfa) return;
      avisar(f.xfa_dinamico ? 'Formulario XFA dinámico: Brevian solo puede mostrar y rellenar la parte AcroForm.'
        : 'El formulario incluye datos XFA; se rellenan los campos AcroForm equivalentes.', 'info', 7000);
    }, (err) => { if (vivo) mostrarError(err); });
    return () => { vivo = false; };
  }, [info.id, info.revision, conFormulario]);
  useEffect(() => {
    let vivo = true;
    servicios.anotaciones(info.id).then((a) => { if (vivo) L.anotaciones = Array.isArray(a) ? a : []; }, () => { if (vivo) L.anotaciones = []; });
    return () => { vivo = false; };
  }, [info.id, info.revision]);

  const modo = modoInteraccion(e);

  // Punto de la página (en puntos) bajo el puntero.
  const puntoEn = (hoja, cx, cy) => {
    const r = hoja.getBoundingClientRect();
    const ws = Number(hoja.dataset.ws), hs = Number(hoja.dataset.hs), esc = Number(hoja.dataset.esc), rr = Number(hoja.dataset.rot);
    const [x, y] = aPagina(cx - r.left, cy - r.top, ws, hs, rr);
    return [x / esc, y / esc];
  };

  const textoCargado = (p) => {
    const t = textoResuelto(L.doc.info, p);
    if (!t) textoDePagina(L.doc.info, p).then(() => fijarTextos((n) => n + 1), () => {});
    return t;
  };

  const pulsar = async (ev, p) => {
    if (ev.button !== 0) return;
    const el = area.current;
    if (modo === 'mano') {
      ev.preventDefault();
      const x0 = ev.clientX, y0 = ev.clientY, l0 = el.scrollLeft, t0 = el.scrollTop;
      el.classList.add('arrastrando');
      const mover = (m) => { el.scrollLeft = l0 - (m.clientX - x0); el.scrollTop = t0 - (m.clientY - y0); };
      const soltar = () => { el.classList.remove('arrastrando'); window.removeEventListener('mousemove', mover); window.removeEventListener('mouseup', soltar); };
      window.addEventListener('mousemove', mover);
      window.addEventListener('mouseup', soltar);
      return;
    }
    if (modo === 'anotar' && modoRecuadroFirma()) {
      const hoja = ev.currentTarget.closest('.hoja');
      gestoRecuadroFirma(ev, p, (cx, cy) => puntoEn(hoja, cx, cy));
      return;
    }
    if (modo === 'anotar' && leerEstado().anotar?.modo === 'censura') {
      const hoja = ev.currentTarget.closest('.hoja');
      arrastrarZonaCensura(ev, ev.currentTarget, p, (cx, cy) => puntoEn(hoja, cx, cy), L.escala);
      return;
    }
    if (modo === 'anotar') {
      const hojaA = ev.currentTarget.closest('.hoja');
      if (pulsarAnotar(ev, p, ev.currentTarget, L.escala, (x, y) => puntoEn(hojaA, x, y))) return;
    }
    const marcarTexto = modo === 'texto' || (modo === 'anotar' && MARCAR_TEXTO.has(leerEstado().anotar?.modo ?? leerEstado().anotar));
    if (!marcarTexto) return;
    ev.preventDefault();
    el.focus({ preventScroll: true });
    const hoja = ev.currentTarget.closest('.hoja');
    const clics = ev.detail, cx = ev.clientX, cy = ev.clientY;
    const d = L.doc;
    const id = d.info.id;
    // Seguir el puntero desde ya; si el texto de la página de partida llega después de
    // moverlo (o de soltarlo), se aplica la última posición.
    let movido = false, soltado = false, ultimo = null, t = null, inicio = -1;
    const extenderHasta = (m) => {
      const bajo = document.elementFromPoint(m.clientX, m.clientY)?.closest?.('.hoja');
      if (!bajo || !area.current.contains(bajo)) return;
      const q = Number(bajo.dataset.pagina) - 1;
      const tq = q === p ? t : textoCargado(q);
      if (!tq) return;
      const [x, y] = puntoEn(bajo, m.clientX, m.clientY);
      const j = caracterMasCercano(tq.cajas, x, y);
      if (j < 0) return;
      const sel = { pagina: p, a: inicio, b: j };
      if (q !== p) sel.paginaB = q;
      actualizarDoc(id, { seleccion: sel });
    };
    const mover = (m) => {
      if (!movido && Math.hypot(m.clientX - cx, m.clientY - cy) <= 3) return;
      movido = true;
      ultimo = { clientX: m.clientX, clientY: m.clientY };
      if (inicio >= 0) extenderHasta(ultimo);
    };
    const marcado = () => {
      if (leerEstado().anotar) window.dispatchEvent(new CustomEvent('brevian:texto-marcado', { detail: docActivo()?.seleccion }));
    };
    const soltar = () => {
      window.removeEventListener('mousemove', mover);
      window.removeEventListener('mouseup', soltar);
      soltado = true;
      if (clics >= 2) return;
      if (!movido) actualizarDoc(id, { seleccion: null });
      else if (inicio >= 0) marcado();
    };
    window.addEventListener('mousemove', mover);
    window.addEventListener('mouseup', soltar);
    try {
      t = await textoDePagina(d.info, p);
    } catch {
      actualizarDoc(id, { seleccion: null });
      return;
    }
    const [x, y] = puntoEn(hoja, cx, cy);
    const i = caracterMasCercano(t.cajas, x, y);
    if (i < 0) { actualizarDoc(id, { seleccion: null }); return; }
    if (clics >= 2) {
      const [a, b] = extender(t.chars, i, clics >= 3);
      actualizarDoc(id, { seleccion: { pagina: p, a, b } });
      return;
    }
    inicio = i;
    if (movido && ultimo) {
      extenderHasta(ultimo);
      if (soltado) marcado();
    }
  };

  const n = info.paginas.length;
  const dIni = Math.max(0, rango[0] - MARGEN_DOM), dFin = Math.min(n - 1, rango[1] + MARGEN_DOM);
  const sel = doc.seleccion;
  const busq = e.busqueda;
  const golpes = busq.abierta && busq.resultados ? busq.resultados : null;
  const dpr = globalThis.devicePixelRatio || 1;
  const hojas = [];
  for (let i = dIni; i <= dFin; i++) {
    const pag = info.paginas[i];
    const ws = pag.ancho * escala, hs = pag.alto * escala;
    const render = i >= rango[0] && i <= rango[1];
    let marcasSel = null, marcasBusq = null;
    if (render && sel) {
      const fin = sel.paginaB ?? sel.pagina;
      if (i >= Math.min(sel.pagina, fin) && i <= Math.max(sel.pagina, fin)) {
        const t = textoCargado(i);
        const r = t && rangoEnPagina(sel, i, t.chars.length);
        if (r) marcasSel = html`<${Marcas} cajas=${unirLineas(t.cajas.slice(r[0], r[1] + 1))} escala=${escala} clase="marca-sel" />`;
      }
    }
    if (render && golpes) {
      const aqui = [];
      golpes.forEach((h, k) => {
        if (h.pagina !== i) return;
        const clase = 'marca-busq' + (k === busq.actual ? ' actual' : '');
        for (const c of unirLineas(h.cajas ?? [])) aqui.push(html`<div key=${k + ':' + c[0]} class=${clase} style=${{
          left: c[0] * escala - 1 + 'px', top: c[1] * escala - 1 + 'px', width: (c[2] - c[0]) * escala + 2 + 'px', height: (c[3] - c[1]) * escala + 2 + 'px',
        }}></div>`);
      });
      marcasBusq = aqui;
    }
    const url = render ? servicios.urlPagina(info.id, i, escalaRender(escala * dpr), info.revision) : '';
    hojas.push(html`<div key=${i} class=${'hoja' + (modo === 'texto' ? ' texto' : '') + (modo === 'anotar' ? (MARCAR_TEXTO.has(e.anotar?.modo) ? ' texto' : ' cruz') : '')}
        data-pagina=${i + 1} data-ws=${ws} data-hs=${hs} data-esc=${escala} data-rot=${rot}
        style=${{ top: g.cimas[i] + 'px', left: `calc(50% - ${g.anchos[i] / 2}px)`, width: g.anchos[i] + 'px', height: g.altos[i] + 'px' }}>
      <div class="rotador" style=${{ width: ws + 'px', height: hs + 'px', left: (g.anchos[i] - ws) / 2 + 'px', top: (g.altos[i] - hs) / 2 + 'px', transform: rot ? `rotate(${rot}deg)` : '' }}>
        <div class="papel">${render ? html`<${ImagenPagina} url=${url} numero=${i + 1} />` : html`<div class="num-pag">${i + 1}</div>`}</div>
        <div class="capa" onMouseDown=${(ev) => pulsar(ev, i)}>${render && e.herramienta === 'censurar' ? html`<${MarcasCensura} id=${info.id} pagina=${i} escala=${escala} />` : null}${marcasBusq}${marcasSel}
          ${render && (modo === 'texto' || modo === 'mano') ? html`<${ZonasComentarios} info=${info} pagina=${i} escala=${escala} rot=${rot} />` : null}
          ${render && modo !== 'editar' && e.herramienta !== 'formulario' ? html`<${CamposFirmaPagina} doc=${doc} pagina=${i} escala=${escala} />` : null}</div>
        ${render && modo === 'editar' ? html`<${CapaEdicion} doc=${doc} pagina=${i} escala=${escala} rot=${rot} />` : null}
        ${render ? html`<${CapaFormulario} doc=${doc} pagina=${i} escala=${escala} />` : null}
      </div>
    </div>`);
  }

  // Las franjas de firma van encima de las páginas, sin taparlas; las barras flotantes (buscar,
  // comentar), sobre la zona de las páginas, debajo de ellas.
  return html`<div class="visor">
    <${BarraFirmas} doc=${doc} />
    <${AvisoFirma} />
    <div class="visor-cuerpo">
      ${busq.abierta && html`<${BarraBusqueda} />`}
      ${e.herramienta === 'comentar' && html`<${BarraComentar} />`}
      <${MenuContextual} />
      <div class=${'visor-area' + (modo === 'mano' ? ' mano' : '')} ref=${area} tabIndex="0" onScroll=${pasos}>
        <div class="columna" style=${{ height: g.alto + 'px', width: `max(100%, ${g.ancho}px)` }}>${hojas}</div>
      </div>
    </div>
  </div>`;
}

export function BarraBusqueda() {
  const e = usarEstado();
  const b = e.busqueda;
  const [texto, fijarTexto] = useState(b.consulta);
  const campo = useRef(null);
  const reloj = useRef(null);
  useEffect(() => { fijarTexto(b.consulta); }, [b.consulta]);
  useEffect(() => { campo.current?.focus(); return () => clearTimeout(reloj.current); }, []);
  const escribir = (ev) => {
    const v = ev.currentTarget.value;
    fijarTexto(v);
    clearTimeout(reloj.current);
    reloj.current = setTimeout(() => buscarEnDocumento(v), 250);
  };
  const tecla = (ev) => {
    if (ev.key === 'Enter') {
      ev.preventDefault();
      clearTimeout(reloj.current);
      if (texto === leerEstado().busqueda.consulta) pasoBusqueda(ev.shiftKey ? -1 : 1);
      else buscarEnDocumento(texto);
    } else if (ev.key === 'Escape') {
      ev.preventDefault();
      ev.stopPropagation();
      cerrarBusqueda();
    }
  };
  return html`<div class="barra-busq">
    <${Icono} n="search" />
    <input id="buscar-doc" ref=${campo} placeholder="Buscar en el documento" value=${texto} onInput=${escribir} onKeyDown=${tecla} />
    <span class="contador" title=${b.resultados?.length >= TOPE_RESULTADOS ? `La búsqueda se detiene en ${TOPE_RESULTADOS} resultados` : null}>${textoContador(b)}</span>
    <button class=${'aa' + (b.mayusculas ? ' on' : '')} title="Distinguir mayúsculas y minúsculas" aria-pressed=${b.mayusculas}
      onClick=${() => { fijarEstado((s) => ({ busqueda: { ...s.busqueda, mayusculas: !s.busqueda.mayusculas } })); buscarEnDocumento(texto); }}>Aa</button>
    <button title="Anterior (⇧↵)" onClick=${() => pasoBusqueda(-1)}><${Icono} n="up" /></button>
    <button title="Siguiente (↵)" onClick=${() => pasoBusqueda(1)}><${Icono} n="down" /></button>
    <button title="Cerrar (Esc)" onClick=${cerrarBusqueda}><${Icono} n="close" /></button>
  </div>`;
}
