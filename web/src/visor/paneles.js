// Riel derecho y paneles laterales: marcadores, páginas, adjuntos y asistente.
import { html } from '../comun/html.js';
import { Component } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { servicios } from '../comun/servicios.js';
import { usarEstado, fijarEstado, docActivo, avisar, preguntar } from '../comun/estado.js';
import { Icono } from '../comun/iconos.js';
import { modificarDoc } from '../comun/modificar.js';
import { ejecutarAccion, abrirHerramienta } from '../marco/acciones.js';
import { mostrarError } from '../comun/errores.js';
import { irAPagina, pasoZoom, dialogoZoom, visor } from './vista.js';
import { PanelComentarios } from '../revision/panel-comentarios.js';
import { PanelFirmas } from '../firma/panel-firmas.js';
import { CabeceraPanel, usarCarga } from '../comun/panel.js';
import { marcadorActual, mismoCamino, nodoEn, insertarMarcador, quitarMarcador, cambiarMarcador, formatoTamano } from './arbol.js';
import { junto } from '../comun/path.js';

export const PANELES = [
  ['asistente', 'Asistente', 'spark'],
  ['comentarios', 'Comentarios', 'comment'],
  ['marcadores', 'Marcadores', 'bookmark'],
  ['paginas', 'Páginas', 'pages'],
  ['adjuntos', 'Archivos adjuntos', 'attach'],
  ['firmas', 'Firmas', 'lock'],
];

function CampoPagina({ doc }) {
  const [texto, fijarTexto] = useState(String(doc.pagina + 1));
  const foco = useRef(false);
  useEffect(() => { if (!foco.current) fijarTexto(String(doc.pagina + 1)); }, [doc.pagina]);
  return html`<input class="pg" aria-label="Página" value=${texto}
    onFocus=${() => { foco.current = true; }}
    onInput=${(ev) => fijarTexto(ev.currentTarget.value)}
    onKeyDown=${(ev) => { if (ev.key === 'Enter') { const n = parseInt(texto, 10); if (!isNaN(n)) irAPagina(n - 1); ev.currentTarget.blur(); } }}
    onBlur=${() => { foco.current = false; fijarTexto(String(docActivo()?.pagina + 1)); }} />`;
}

export function RielDerecho() {
  const e = usarEstado();
  const doc = docActivo(e);
  // La vista de organizar no muestra paneles ni tiene zoom: ningún panel está activo y pedir
  // uno vuelve a las páginas con él abierto.
  const organizando = !!doc && e.herramienta === 'organizar';
  const pulsar = (id) => fijarEstado(organizando ? { herramienta: null, panelDer: id } : { panelDer: e.panelDer === id ? null : id });
  return html`<div class="riel">
    ${PANELES.map(([id, titulo, icono]) => {
      const on = !organizando && e.panelDer === id;
      return html`<button key=${id} class=${'bi' + (on ? ' on' : '')} title=${titulo} aria-pressed=${on}
        onClick=${() => pulsar(id)}><${Icono} n=${icono} /></button>`;
    })}
    <span class="hueco"></span>
    ${doc && html`<div class="riel-nav">
      <${CampoPagina} doc=${doc} />
      <span class="num total">/ ${doc.info.paginas.length}</span>
      <button class="bi" title="Página anterior" onClick=${() => irAPagina(doc.pagina - 1)}><${Icono} n="up" /></button>
      <button class="bi" title="Página siguiente" onClick=${() => irAPagina(doc.pagina + 1)}><${Icono} n="down" /></button>
      ${!organizando && html`<button class="bi" title="Acercar" onClick=${() => pasoZoom(1)}><${Icono} n="zoomin" /></button>
      <button class="zoompct" title="Ampliar o reducir a…" onClick=${dialogoZoom}>${Math.round(doc.zoom * 100)} %</button>
      <button class="bi" title="Alejar" onClick=${() => pasoZoom(-1)}><${Icono} n="zoomout" /></button>`}
    </div>`}
  </div>`;
}

export function PanelDerecho() {
  const e = usarEstado();
  const doc = docActivo(e);
  if (!e.panelDer || !doc) return null;
  const P = { asistente: PanelAsistente, comentarios: PanelComentarios, marcadores: PanelMarcadores, paginas: PanelPaginas, adjuntos: PanelAdjuntos, firmas: PanelFirmas }[e.panelDer];
  if (!P) return null;
  return html`<aside class=${'panel-der' + (e.panelDer === 'comentarios' ? ' ancho' : '')}><${P} key=${doc.info.id} doc=${doc} /></aside>`;
}

// --- Marcadores ------------------------------------------------------------------------
export function guardarMarcadores(arbol, etiqueta = 'Marcadores') {
  return modificarDoc(etiqueta, (d) => servicios.modificar('fijar_marcadores', { id: d.info.id, marcadores: arbol }));
}

function FilaMarcador({ m, camino, sel, actual, elegir }) {
  const [abierto, fijarAbierto] = useState(!!m.abierto);
  const hijos = m.hijos ?? [];
  const on = mismoCamino(camino, sel) || mismoCamino(camino, actual);
  return html`<li>
    <div class=${'fila' + (on ? ' on' : '')} style=${{ paddingLeft: (camino.length - 1) * 16 + 'px' }} onClick=${() => elegir(camino, m)}>
      ${hijos.length ? html`<button class=${'flecha' + (abierto ? ' abierta' : '')} onClick=${(ev) => { ev.stopPropagation(); fijarAbierto(!abierto); }}><${Icono} n="chev" /></button>`
        : html`<span class="flecha"></span>`}
      <span class="titulo-m">${m.titulo || '(sin título)'}</span>
      ${m.pagina !== null && m.pagina !== undefined && html`<span class="num">${m.pagina + 1}</span>`}
    </div>
    ${abierto && hijos.length ? html`<ul>${hijos.map((h, i) => html`<${FilaMarcador} key=${i} m=${h} camino=${[...camino, i]} sel=${sel} actual=${actual} elegir=${elegir} />`)}</ul>` : null}
  </li>`;
}

function PanelMarcadores({ doc }) {
  const { datos, error } = usarCarga(() => servicios.marcadores(doc.info.id), [doc.info.id, doc.info.revision]);
  const [pos, fijarPos] = useState(visor.posicion());
  const [sel, fijarSel] = useState(null);
  const [menu, fijarMenu] = useState(false);
  useEffect(() => {
    const f = (ev) => fijarPos(ev.detail);
    window.addEventListener('brevian:posicion', f);
    return () => window.removeEventListener('brevian:posicion', f);
  }, []);
  const arbol = Array.isArray(datos) ? (datos[0] ?? []) : [];
  const editable = Array.isArray(datos) ? !!datos[1] : false;
  const actual = datos ? marcadorActual(arbol, pos.pagina, pos.y, doc) : null;
  const nuevo = async () => {
    const d = docActivo();
    const r = await preguntar({
      titulo: 'Nuevo marcador', texto: 'Apuntará a la página ' + (d.pagina + 1) + '.',
      campos: [{ id: 't', etiqueta: 'Título', tipo: 'texto', valor: '' }],
      botones: [{ etiqueta: 'Cancelar', valor: 'no' }, { etiqueta: 'Crear', valor: 'si', principal: true }],
    });
    const t = String(r.valores?.t ?? '').trim();
    if (r.boton !== 'si' || !t) return;
    guardarMarcadores(insertarMarcador(arbol, sel, { titulo: t, pagina: d.pagina, y: null, abierto: true, hijos: [] }), 'Agregar marcador');
  };
  const renombrar = async () => {
    const m = nodoEn(arbol, sel);
    const r = await preguntar({
      titulo: 'Cambiar nombre del marcador', campos: [{ id: 't', etiqueta: 'Título', tipo: 'texto', valor: m.titulo }],
      botones: [{ etiqueta: 'Cancelar', valor: 'no' }, { etiqueta: 'Aceptar', valor: 'si', principal: true }],
    });
    if (r.boton !== 'si') return;
    const t = String(r.valores.t ?? '').trim() || m.titulo;
    guardarMarcadores(cambiarMarcador(arbol, sel, { titulo: t }), 'Cambiar nombre del marcador');
  };
  const destino = () => guardarMarcadores(cambiarMarcador(arbol, sel, { pagina: docActivo().pagina, y: null }), 'Definir destino del marcador');
  const eliminar = () => { const t = quitarMarcador(arbol, sel); fijarSel(null); guardarMarcadores(t, 'Eliminar marcador'); };
  const activo = !!sel && editable && !!nodoEn(arbol, sel);
  let cuerpo;
  if (error) cuerpo = html`<div class="vacio">${error}</div>`;
  else if (!datos) cuerpo = null;
  else if (!arbol.length) cuerpo = html`<div class="vacio">Este documento no tiene marcadores.
    ${editable && html`<a onClick=${nuevo}>Crear uno en la página actual</a>`}</div>`;
  else cuerpo = html`<ul class="arbol">${arbol.map((m, i) => html`<${FilaMarcador} key=${i} m=${m} camino=${[i]} sel=${sel} actual=${actual}
      elegir=${(c, n) => { fijarSel(c); if (n.pagina !== null && n.pagina !== undefined) irAPagina(n.pagina, n.y ?? undefined); }} />`)}</ul>`;
  return html`<${CabeceraPanel} titulo="Marcadores">
      <button class="bi" disabled=${!editable} title=${editable ? 'Nuevo marcador en la página actual' : 'Este documento no admite editar marcadores'} onClick=${nuevo}><${Icono} n="plus" /></button>
      <span class="ancla-menu">
        <button class="bi" title="Más opciones" onClick=${() => fijarMenu(!menu)}><${Icono} n="more" /></button>
        ${menu && html`<div class="menu-flot" onMouseLeave=${() => fijarMenu(false)}>
          <button disabled=${!activo} onClick=${() => { fijarMenu(false); renombrar(); }}>Cambiar nombre</button>
          <button disabled=${!activo} onClick=${() => { fijarMenu(false); destino(); }}>Definir destino (página actual)</button>
          <button disabled=${!activo} onClick=${() => { fijarMenu(false); eliminar(); }}>Eliminar</button>
        </div>`}
      </span>
    <//>
    <div class="cuerpo-panel">${cuerpo}</div>`;
}

// --- Miniaturas -------------------------------------------------------------------------
// Solo se vuelve a dibujar la miniatura cuyos datos cambian (documentos de miles de páginas).
class Miniatura extends Component {
  shouldComponentUpdate(n) {
    const a = this.props;
    return a.on !== n.on || a.vista !== n.vista || a.rev !== n.rev || a.id !== n.id || a.ancho !== n.ancho || a.alto !== n.alto || a.etiqueta !== n.etiqueta;
  }
  render({ i, id, rev, ancho, alto, etiqueta, on, vista }) {
    const url = vista ? servicios.urlPagina(id, i, 240 / ancho, rev) : '';
    return html`<div class=${'mini' + (on ? ' on' : '')} data-i=${i} onClick=${() => irAPagina(i)}>
      <div class="mini-hoja" style=${{ width: '120px', height: (120 * alto) / ancho + 'px' }}>
        ${url ? html`<img src=${url} alt=${'Página ' + (i + 1)} draggable=${false} />` : null}
      </div>
      <span class="num">${etiqueta ?? i + 1}</span>
    </div>`;
  }
}

function PanelPaginas({ doc }) {
  const info = doc.info;
  const caja = useRef(null);
  const [vistas, fijarVistas] = useState(() => new Set([0, 1, 2, 3, 4, 5]));
  useEffect(() => {
    const raiz = caja.current;
    const io = new IntersectionObserver((entradas) => {
      const nuevas = entradas.filter((x) => x.isIntersecting).map((x) => Number(x.target.dataset.i));
      if (nuevas.length) fijarVistas((s) => { const t = new Set(s); nuevas.forEach((i) => t.add(i)); return t.size === s.size ? s : t; });
    }, { root: raiz, rootMargin: '300px 0px' });
    raiz.querySelectorAll('.mini').forEach((el) => io.observe(el));
    return () => io.disconnect();
  }, [info.id, info.paginas.length]);
  useEffect(() => {
    caja.current?.querySelector(`.mini[data-i="${doc.pagina}"]`)?.scrollIntoView({ block: 'nearest' });
  }, [doc.pagina]);
  return html`<${CabeceraPanel} titulo="Páginas" cuenta=${info.paginas.length}>
      <button class="bi" title="Organizar páginas" onClick=${() => abrirHerramienta('organizar')}><${Icono} n="organize" /></button>
    <//>
    <div class="cuerpo-panel miniaturas" ref=${caja}>
      ${info.paginas.map((p, i) => html`<${Miniatura} key=${i} i=${i} id=${info.id} rev=${info.revision} ancho=${p.ancho} alto=${p.alto}
        etiqueta=${p.etiqueta} on=${i === doc.pagina} vista=${vistas.has(i)} />`)}
    </div>`;
}

// --- Adjuntos ---------------------------------------------------------------------------
function PanelAdjuntos({ doc }) {
  const { datos, error } = usarCarga(() => servicios.adjuntos(doc.info.id), [doc.info.id, doc.info.revision]);
  const lista = Array.isArray(datos) ? datos : [];
  const guardar = async (a) => {
    let ruta = null;
    try { ruta = await servicios.elegirDestino(junto(doc.info.ruta, a.nombre), 'Guardar adjunto'); } catch { ruta = null; }
    if (!ruta) return;
    try {
      await servicios.llamar('exportar_adjunto', { id: doc.info.id, nombre: a.nombre, ruta });
      avisar('Guardado: ' + a.nombre, 'ok', 2500);
    } catch (e) { mostrarError(e); }
  };
  const quitar = async (a) => {
    let si = false;
    try { si = await servicios.confirmar('¿Quitar «' + a.nombre + '» del documento?', 'Quitar adjunto'); } catch (e) { mostrarError(e); }
    if (si) modificarDoc('Quitando…', (d) => servicios.modificar('quitar_adjunto', { id: d.info.id, nombre: a.nombre }));
  };
  let cuerpo;
  if (error) cuerpo = html`<div class="vacio">${error}</div>`;
  else if (!datos) cuerpo = null;
  else if (!lista.length) cuerpo = html`<div class="vacio">Este documento no tiene archivos adjuntos.
    <a onClick=${() => ejecutarAccion('adjunto.agregar')}>Adjuntar un archivo</a></div>`;
  else cuerpo = lista.map((a) => html`<div class="item-lista" key=${a.nombre}>
      <div class="item-texto"><div class="item-nombre" title=${a.nombre}>${a.nombre}</div>
        <div class="item-sub">${[formatoTamano(a.tamano), a.descripcion].filter(Boolean).join(' · ')}</div></div>
      <button class="bi" title="Guardar en el equipo" onClick=${() => guardar(a)}><${Icono} n="download" /></button>
      <button class="bi" title="Quitar del documento" onClick=${() => quitar(a)}><${Icono} n="trash" /></button>
    </div>`);
  return html`<${CabeceraPanel} titulo="Archivos adjuntos" cuenta=${datos ? lista.length : null}>
      <button class="bi" title="Adjuntar archivo" onClick=${() => ejecutarAccion('adjunto.agregar')}><${Icono} n="plus" /></button>
    <//>
    <div class="cuerpo-panel">${cuerpo}</div>`;
}

function PanelAsistente() {
  return html`<${CabeceraPanel} titulo="Asistente" />
    <div class="cuerpo-panel"><div class="vacio"><${Icono} n="spark" />
      El Asistente de Brevian (preguntas sobre el documento, resúmenes) está previsto para la V2.</div></div>`;
}
