// Panel Comentarios: lista con pestañas, búsqueda, filtros y orden, tarjetas con respuestas y
// estados, y el menú contextual de la ventana.
import { html } from '../comun/html.js';
import { useEffect, useRef, useState } from 'preact/hooks';
import { servicios } from '../comun/servicios.js';
import { usarEstado, fijarEstado } from '../comun/estado.js';
import { resolverAutor } from '../comun/prefs.js';
import { Icono } from '../comun/iconos.js';
import { ejecutarAccion } from '../marco/acciones.js';
import { textoError } from '../comun/errores.js';
import { irAPagina, visor } from '../visor/vista.js';
import { CabeceraPanel } from '../comun/panel.js';
import { seleccionados, alternarSeleccion, anotacionesDe } from './comentarios.js';
import {
  FILTROS_VACIOS, ESTADOS, aHex, nombreTipo, nombreEstado, sinEstado, inicialesAutor, fechaCorta, filtrarYOrdenar,
  filtrosPuestos, ordenarNombres, propiedadesAnotaciones, responder, fijarEstadoRevision, editarTexto, eliminar,
  notaRapida, nombreAutor, menuComentario, cerrarMenuContextual, plural,
} from './revision-comentarios.js';

function usarLista(info) {
  const [r, fijar] = useState({ items: null, error: null });
  useEffect(() => {
    let vivo = true;
    anotacionesDe(info).then((items) => { if (vivo) fijar({ items, error: null }); },
      (err) => { if (vivo) fijar((a) => ({ items: a.items, error: textoError(err) })); });
    return () => { vivo = false; };
  }, [info.id, info.revision]);
  return r;
}

function MenuFiltros({ lista, filtros, fijar, cerrar }) {
  const sel = (etiqueta, clave, opciones) => html`<label class="campo"><span>${etiqueta}</span>
    <select value=${filtros[clave]} onChange=${(ev) => fijar({ ...filtros, [clave]: ev.currentTarget.value })}>
      ${opciones.map(([v, t]) => html`<option value=${v}>${t}</option>`)}</select></label>`;
  const colores = ordenarNombres(lista.map((a) => aHex(a.color)));
  return html`<div class="menu-filtros" onMouseLeave=${cerrar}>
    ${sel('Ordenar por', 'orden', [['pagina', 'Página'], ['autor', 'Autor'], ['fecha', 'Fecha'], ['tipo', 'Tipo'], ['color', 'Color']])}
    ${sel('Tipo', 'tipo', [['', 'Todos'], ...ordenarNombres(lista.map(nombreTipo)).map((t) => [t, t])])}
    ${sel('Autor', 'autor', [['', 'Todos'], ...ordenarNombres(lista.map((a) => a.autor)).map((t) => [t, t])])}
    ${sel('Estado', 'estado', [['', 'Todos'], ['Ninguno', 'Sin estado'], ...ESTADOS])}
    <div class="fila-color"><span>Color</span>
      <button class=${'muestra-todos' + (filtros.color ? '' : ' on')} onClick=${() => fijar({ ...filtros, color: '' })}>Todos</button>
      ${colores.map((c) => html`<button key=${c} class=${'muestra' + (filtros.color === c ? ' on' : '')} title=${c} style=${{ background: c }}
        onClick=${() => fijar({ ...filtros, color: filtros.color === c ? '' : c })}></button>`)}</div>
    <a onClick=${() => fijar({ ...FILTROS_VACIOS, orden: filtros.orden })}>Quitar filtros</a>
  </div>`;
}

function MenuMas({ cerrar }) {
  const sel = seleccionados();
  const fila = (texto, f, apagado) => html`<button class="entrada" disabled=${apagado} onClick=${() => { cerrar(); f(); }}>${texto}</button>`;
  return html`<div class="menu-flot menu-mas" onMouseLeave=${cerrar}>
    ${fila('Propiedades' + (sel.length > 1 ? ` de ${sel.length} comentarios` : '') + '…', () => propiedadesAnotaciones(sel), !sel.length)}
    ${fila('Exportar comentarios (XFDF)…', () => ejecutarAccion('comentarios.exportar'))}
    ${fila('Importar comentarios…', () => ejecutarAccion('comentarios.importar'))}
    ${fila('Aplanar comentarios', () => ejecutarAccion('comentarios.aplanar'))}
    ${fila('Nombre de autor…', nombreAutor)}
  </div>`;
}

// El estado de revisión de un comentario o de una respuesta, como chip.
const chipEstado = (x) => {
  const estado = sinEstado(x) ? null : x.estado;
  const t = estado && nombreEstado(estado);
  return t && html`<span class=${'chip ' + (estado === 'Accepted' || estado === 'Completed' ? 'ok' : 'warn')}>${t}</span>`;
};

function TarjetaComentario({ a, activa, marcada }) {
  const [respuesta, fijarRespuesta] = useState('');
  const caja = useRef(null);
  useEffect(() => { if (activa) caja.current?.scrollIntoView?.({ block: 'nearest' }); }, [activa]);
  const estado = sinEstado(a) ? null : a.estado;
  const meta = [fechaCorta(a.fecha), nombreTipo(a), 'pág. ' + (a.pagina + 1)].filter(Boolean).join(' · ');
  const pulsar = (ev) => {
    if (ev.target.closest('.acciones-tarjeta, .responder')) return;
    if (ev.ctrlKey || ev.metaKey || ev.shiftKey) { alternarSeleccion(a.id); return; }
    fijarEstado({ anotacionActiva: a.id, anotacionesSel: null });
    irAPagina(a.pagina);
    setTimeout(() => visor.centrar?.(a.pagina, a.caja), 30);
  };
  const tecla = (ev) => {
    if (ev.key !== 'Enter' || !respuesta.trim()) return;
    ev.preventDefault();
    const t = respuesta.trim();
    fijarRespuesta('');
    responder(a, t);
  };
  const reemplazo = a.intencion === 'Replace';
  return html`<div ref=${caja} class=${'tarjeta-com' + (activa ? ' activa' : '') + (marcada ? ' marcada' : '')} data-anotacion=${a.id}
      onClick=${pulsar} onContextMenu=${(ev) => menuComentario(ev, a)}>
    <div class="cab-tarjeta">
      <span class="avatar" style=${{ boxShadow: `inset 0 -3px 0 ${aHex(a.color) || 'transparent'}` }}>${inicialesAutor(a.autor)}</span>
      <div class="quien"><b>${a.autor || 'Sin autor'}</b><small>${meta}</small></div>
      ${a.bloqueada && html`<${Icono} n="lock" titulo="Bloqueado" />`}
      ${chipEstado(a)}
    </div>
    ${reemplazo ? html`<p class="texto-com">Sustituir por: ${a.contenido || '(vacío)'}</p>` : a.contenido ? html`<p class="texto-com">${a.contenido}</p>` : null}
    ${(a.respuestas ?? []).map((r) => html`<p key=${r.id} class="respuesta"><b>${r.autor}</b> ${r.contenido}${chipEstado(r)}</p>`)}
    ${(activa || marcada) && html`<input class="responder" placeholder="Responder…" value=${respuesta}
        onInput=${(ev) => fijarRespuesta(ev.currentTarget.value)} onKeyDown=${tecla} />
      <div class="acciones-tarjeta">
        ${[...ESTADOS, ['None', 'Ninguno']].map(([v, t]) => html`<button key=${v} class=${'chip-btn' + ((v === 'None' ? !estado : estado === v) ? ' on' : '')}
          onClick=${() => fijarEstadoRevision(a, v)}>${t}</button>`)}
        <span class="hueco"></span>
        <button class="chip-btn" disabled=${a.bloqueada} onClick=${() => editarTexto(a)}>Editar</button>
        <button class="chip-btn" onClick=${() => propiedadesAnotaciones([a.id])}>Propiedades…</button>
        <button class="chip-btn" disabled=${a.bloqueada} onClick=${() => eliminar(a)}>Eliminar</button>
      </div>`}
  </div>`;
}

export function PanelComentarios({ doc }) {
  const e = usarEstado();
  const { items, error } = usarLista(doc.info);
  const [pestana, fijarPestana] = useState('todos');
  const [buscando, fijarBuscando] = useState(false);
  const [consulta, fijarConsulta] = useState('');
  const [filtros, fijarFiltros] = useState(FILTROS_VACIOS);
  const [menu, fijarMenu] = useState(null);
  const [nota, fijarNota] = useState('');
  const campoBuscar = useRef(null);
  useEffect(() => { resolverAutor(servicios); }, []);
  useEffect(() => { if (buscando) campoBuscar.current?.focus(); }, [buscando]);
  const lista = items ?? [];
  const autor = e.autor;
  const pendientes = lista.filter(sinEstado).length;
  const mios = lista.filter((a) => a.autor === autor).length;
  const dePestana = pestana === 'pendientes' ? lista.filter(sinEstado) : pestana === 'mios' ? lista.filter((a) => a.autor === autor) : lista;
  const vistos = filtrarYOrdenar(dePestana, filtros, buscando ? consulta : '');
  const nf = filtrosPuestos(filtros);
  const sel = seleccionados(e);
  const multiple = (e.anotacionesSel ?? []).length > 1;
  const conEstado = nf || (buscando && consulta.trim()) || multiple;
  let estadoLinea = null;
  if (conEstado) {
    let t = `${vistos.length} de ${lista.length}`;
    if (nf) t += ' · ' + plural(nf, 'filtro', 'filtros');
    if (multiple) t += ` · ${sel.length} seleccionados`;
    estadoLinea = html`<div class="estado-lista">${t}
      ${nf ? html` <a onClick=${() => fijarFiltros({ ...FILTROS_VACIOS, orden: filtros.orden })}>Quitar filtros</a>` : null}
      ${multiple ? html` <a onClick=${() => propiedadesAnotaciones(sel)}>Propiedades…</a>` : null}</div>`;
  }
  const verTodos = () => { fijarFiltros(FILTROS_VACIOS); fijarPestana('todos'); fijarBuscando(false); fijarConsulta(''); };
  const teclaNota = (ev) => {
    if (ev.key !== 'Enter' || !nota.trim()) return;
    ev.preventDefault();
    const t = nota.trim();
    fijarNota('');
    notaRapida(t);
  };
  let cuerpo;
  if (error && !items) cuerpo = html`<div class="vacio">${error}</div>`;
  else if (!lista.length) cuerpo = html`<div class="vacio"><${Icono} n="comment" /><b>Iniciar una conversación</b>
    Usa las herramientas de Comentar o escribe arriba una nota para la página actual.</div>`;
  else if (!vistos.length) cuerpo = html`<div class="vacio">Ningún comentario coincide. <a onClick=${verTodos}>Ver todos</a></div>`;
  else cuerpo = vistos.map((a) => html`<${TarjetaComentario} key=${a.id} a=${a} activa=${e.anotacionActiva === a.id}
    marcada=${multiple && sel.includes(a.id)} />`);
  const pest = (id, texto, n) => html`<button class=${'pest' + (pestana === id ? ' on' : '')} onClick=${() => fijarPestana(id)}>
    ${texto}${n !== undefined ? html` <span class="count">${n}</span>` : null}</button>`;
  return html`<${CabeceraPanel} titulo="Comentarios" cuenta=${lista.length}>
      <button class=${'bi' + (buscando ? ' on' : '')} title="Buscar en los comentarios" onClick=${() => fijarBuscando(!buscando)}><${Icono} n="search" /></button>
      <span class="ancla-menu"><button class=${'bi' + (nf || filtros.orden !== 'pagina' ? ' on' : '')} title="Filtrar y ordenar"
        onClick=${() => fijarMenu(menu === 'filtros' ? null : 'filtros')}><${Icono} n="filter" /></button>
        ${menu === 'filtros' && html`<${MenuFiltros} lista=${lista} filtros=${filtros} fijar=${fijarFiltros} cerrar=${() => fijarMenu(null)} />`}</span>
      <span class="ancla-menu"><button class="bi" title="Más opciones" onClick=${() => fijarMenu(menu === 'mas' ? null : 'mas')}><${Icono} n="more" /></button>
        ${menu === 'mas' && html`<${MenuMas} cerrar=${() => fijarMenu(null)} />`}</span>
    <//>
    <div class="cuerpo-panel panel-com">
      ${buscando && html`<input ref=${campoBuscar} class="buscar-com" placeholder="Buscar en los comentarios" value=${consulta}
        onInput=${(ev) => fijarConsulta(ev.currentTarget.value)} />`}
      <div class="pestanas-com">${pest('todos', 'Todos')}${pest('pendientes', 'Pendientes', pendientes)}${pest('mios', 'Míos', mios)}</div>
      ${estadoLinea}
      <input class="nota-rapida" placeholder="Agregar un comentario" value=${nota} onInput=${(ev) => fijarNota(ev.currentTarget.value)} onKeyDown=${teclaNota} />
      <div class="lista-com">${cuerpo}</div>
    </div>`;
}

// Menú contextual de la ventana, dibujado en el puntero.
export function MenuContextual() {
  const m = usarEstado().menuContextual;
  useEffect(() => {
    if (!m) return undefined;
    const fuera = (ev) => { if (!ev.target.closest?.('.menu-contextual')) cerrarMenuContextual(); };
    const tecla = (ev) => { if (ev.key === 'Escape') { ev.stopPropagation(); cerrarMenuContextual(); } };
    window.addEventListener('mousedown', fuera, true);
    window.addEventListener('keydown', tecla, true);
    return () => { window.removeEventListener('mousedown', fuera, true); window.removeEventListener('keydown', tecla, true); };
  }, [m]);
  if (!m) return null;
  const left = Math.max(0, Math.min(m.x, window.innerWidth - 240));
  const top = Math.max(0, Math.min(m.y, window.innerHeight - (30 * m.entradas.length + 16)));
  return html`<div class="menu-flot menu-contextual" style=${{ left: left + 'px', top: top + 'px' }} onContextMenu=${(ev) => ev.preventDefault()}>
    ${m.entradas.map((x, i) => (x === null ? html`<hr key=${i} />` : html`<button key=${i} class="entrada" disabled=${!!x.desactivado}
      onClick=${() => { cerrarMenuContextual(); x.accion(); }}>${x.icono ? html`<${Icono} n=${x.icono} />` : html`<span class="i"></span>`}${x.etiqueta}</button>`))}
  </div>`;
}

