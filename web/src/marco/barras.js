// Barra de pestañas, barra superior con buscador global y barra rápida.
import { html } from '../comun/html.js';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { usarEstado, fijarEstado, docActivo, avisar } from '../comun/estado.js';
import { esMac, enEscritorio } from '../comun/servicios.js';
import { Icono, Logo } from '../comun/iconos.js';
import { NAVEGACION_HERRAMIENTAS, abrirHerramienta, ejecutarAccion } from './acciones.js';
import { herramientasQueCoinciden } from './catalogo.js';
import { activarPestana, cerrarDocumento, destacar, guardarDocumento } from '../comun/documentos.js';
import { buscarEnDocumento } from '../visor/busqueda.js';
import { menuPrincipal, textoAtajo } from './menus.js';
import { menuEmergenteNativo } from './menu-nativo.js';
import { invoke } from '../comun/core.js';

// La barra de pestañas mueve la ventana: pulsar en su fondo la arrastra y la doble pulsación
// la maximiza o la restaura.
const fondoDeBarra = (ev) => ev.target === ev.currentTarget || ev.target.classList?.contains('hueco');
function moverVentana(ev) {
  if (ev.button !== 0 || !enEscritorio() || !fondoDeBarra(ev)) return;
  if (ev.detail > 1) return;
  invoke('plugin:window|start_dragging').catch(() => {});
}
function maximizarVentana(ev) {
  if (!enEscritorio() || !fondoDeBarra(ev)) return;
  invoke('plugin:window|internal_toggle_maximize').catch(() => {});
}
import { fijarTema } from '../comun/prefs.js';
import { abrirAyuda } from './abrir-ayuda.js';

// Con una página completa que no es de ningún documento a la vista, su pestaña es la activa:
// «Crear» para crear y combinar, ninguna para comparar.
const PAGINAS_DE_CREAR = new Set(['crear', 'combinar']);
const PAGINAS_SIN_PESTANA = new Set(['comparar']);

// Muchas pestañas no empujan fuera de la ventana lo demás: encogen hasta un mínimo y, si aún
// no caben, su tira se desplaza (rueda del ratón) con la activa siempre a la vista, y un botón
// las lista todas. «Inicio», «Crear» y la ayuda quedan fuera de la tira.
function usarDesborde(tira, activa, n) {
  // Lo que queda oculto a cada lado de la tira: [a la izquierda, a la derecha].
  const [ocultas, fijarOcultas] = useState([false, false]);
  const medir = () => {
    const el = tira.current;
    if (!el) return;
    const izq = el.scrollLeft > 1, der = el.scrollLeft + el.clientWidth < el.scrollWidth - 1;
    fijarOcultas((o) => (o[0] === izq && o[1] === der ? o : [izq, der]));
  };
  // Tras cada dibujo (un nombre más largo también desborda), al desplazarse y al cambiar de tamaño.
  useLayoutEffect(medir);
  useLayoutEffect(() => {
    const el = tira.current;
    if (!el) return undefined;
    const ro = typeof ResizeObserver === 'function' ? new ResizeObserver(medir) : null;
    ro?.observe(el);
    el.addEventListener('scroll', medir);
    return () => { ro?.disconnect(); el.removeEventListener('scroll', medir); };
  }, []);
  useEffect(() => {
    tira.current?.querySelector('.pestana.on')?.scrollIntoView?.({ block: 'nearest', inline: 'nearest' });
  }, [activa, n]);
  return ocultas;
}

function listaPestanas(e) {
  return e.docs.map((d, i) => ({ tipo: 'orden', id: 'ventana-doc-' + d.info.id, texto: `${i + 1}. ${d.info.nombre}`, doc: false,
    marcado: d.info.id === e.activo, accion: () => activarPestana(d.info.id) }));
}

// Un nombre de pestaña en dos trozos: el principio, que se recorta con «…» si no cabe, y el
// final, que siempre se ve (lo que distingue «informe-2024-a.pdf» de «informe-2024-b.pdf»).
export function partirNombre(nombre) {
  const letras = [...String(nombre ?? '')];
  const n = Math.min(10, Math.floor(letras.length / 2));
  return [letras.slice(0, letras.length - n).join(''), letras.slice(letras.length - n).join('')];
}

export function BarraPestanas() {
  const e = usarEstado();
  const tira = useRef(null);
  const [lista, fijarLista] = useState(false);
  const crear = PAGINAS_DE_CREAR.has(e.herramienta);
  const completa = crear || PAGINAS_SIN_PESTANA.has(e.herramienta);
  const inicio = e.activo === null && !completa;
  const [ocultaIzq, ocultaDer] = usarDesborde(tira, completa ? null : e.activo, e.docs.length);
  const desborda = ocultaIzq || ocultaDer;
  const rueda = (ev) => {
    const el = tira.current;
    if (!el || el.scrollWidth <= el.clientWidth || !ev.deltaY) return;
    el.scrollLeft += ev.deltaY;
    ev.preventDefault();
  };
  const todas = (ev) => {
    if (!enEscritorio()) return fijarLista(!lista);
    return menuEmergenteNativo(listaPestanas, ev.currentTarget).catch((err) => console.error('menús', err));
  };
  return html`<div class=${'pestanas' + (esMac() && enEscritorio() ? ' mac' : '')} onMouseDown=${moverVentana} onDblClick=${maximizarVentana}>
    <${Logo} pequeno=${true} clase="logo-peq" />
    <button class=${'pestana inicio-p' + (inicio ? ' on' : '')} aria-pressed=${inicio}
      onClick=${() => fijarEstado({ activo: null, herramienta: null })}><${Icono} n="home" />Inicio</button>
    <div ref=${tira} class=${'tira-pestanas' + (ocultaIzq ? ' mas-izq' : '') + (ocultaDer ? ' mas-der' : '')} onWheel=${rueda}>
    ${e.docs.map((d) => html`<div key=${d.info.id} class=${'pestana' + (d.info.id === e.activo && !completa ? ' on' : '')} title=${d.info.ruta ?? d.info.nombre}
        onMouseDown=${(ev) => { if (ev.button === 1) { ev.preventDefault(); cerrarDocumento(d.info.id); } }}
        onClick=${() => activarPestana(d.info.id)}>
      <button class=${'estrella' + (d.destacado ? ' on' : '')} title=${d.destacado ? 'Quitar de destacados' : 'Destacar'}
        onClick=${(ev) => { ev.stopPropagation(); destacar(d.info.id); }}><${Icono} n="star" /></button>
      <span class="nombre">${partirNombre(d.info.nombre).map((t, k) => html`<span class=${k ? 'fin' : 'ini'}>${t}</span>`)}</span>
      ${d.info.restringido && html`<span class="candado" title="Con restricciones de seguridad"><${Icono} n="lock" /></span>`}
      ${d.info.modificado && html`<span class="punto" title="Cambios sin guardar"></span>`}
      <button class="cerrar" title="Cerrar" onClick=${(ev) => { ev.stopPropagation(); cerrarDocumento(d.info.id); }}><${Icono} n="close" /></button>
    </div>`)}
    </div>
    ${desborda && html`<span class="ancla-menu"><button class="bi todas-pestanas" title="Todas las pestañas" onClick=${todas}><${Icono} n="down" /></button>
      ${lista && html`<div class="menu-capa" onClick=${() => fijarLista(false)}></div><${MenuEmergente} entradas=${listaPestanas(e)} cerrar=${() => fijarLista(false)} />`}</span>`}
    <button class=${'pestana crear-p' + (crear ? ' on' : '')} aria-pressed=${crear} onClick=${() => abrirHerramienta('crear')}><${Icono} n="plus" />Crear</button>
    <span class="hueco"></span>
    <button class="bi" title="Ayuda" onClick=${() => abrirAyuda()}><${Icono} n="help" /></button>
  </div>`;
}

function MenuEmergente({ entradas, cerrar }) {
  const [abierto, fijarAbierto] = useState(null);
  const e = usarEstado();
  const hayDoc = !!docActivo(e);
  return html`<div class="menu-flot menu-app">
    ${entradas.map((x, i) => {
      if (x.tipo === 'sep') return html`<hr key=${i} />`;
      if (x.tipo === 'nativo') return html`<button key=${i} onClick=${() => { cerrar(); if (['cut', 'copy', 'paste'].includes(x.papel)) document.execCommand(x.papel); }}>${x.texto}</button>`;
      if (x.tipo === 'tema') return html`<button key=${i} class=${e.tema === x.tema ? 'marcado' : ''} onClick=${() => { cerrar(); fijarTema(x.tema); }}>
        <span class="tic">${e.tema === x.tema ? '✓' : ''}</span>${x.texto}</button>`;
      if (x.tipo === 'sub') return html`<div key=${i} class="sub-ancla" onMouseEnter=${() => fijarAbierto(i)}>
        <button class="con-sub" onClick=${() => fijarAbierto(abierto === i ? null : i)}>${x.texto}<span class="hueco"></span>›</button>
        ${abierto === i && html`<${MenuEmergente} entradas=${x.entradas} cerrar=${cerrar} />`}</div>`;
      return html`<button key=${i} disabled=${x.doc && !hayDoc} onMouseEnter=${() => fijarAbierto(null)}
        onClick=${() => { cerrar(); x.accion(); }}>${x.marcado !== undefined ? html`<span class="tic">${x.marcado ? '✓' : ''}</span>` : null}${x.texto}<span class="hueco"></span><span class="num">${textoAtajo(x.atajo)}</span></button>`;
    })}
  </div>`;
}

function BuscadorGlobal() {
  const e = usarEstado();
  const [q, fijarQ] = useState('');
  const [foco, fijarFoco] = useState(false);
  const [marca, fijarMarca] = useState(0);
  const campo = useRef(null);
  const doc = docActivo(e);
  const entradas = [];
  if (q.trim() && doc) entradas.push({ tipo: 'doc', texto: 'Buscar «' + q + '» en el documento', correr: () => buscarEnDocumento(q.trim()) });
  for (const h of herramientasQueCoinciden(q)) entradas.push({ tipo: 'herr', h, texto: h.nombre, correr: () => abrirHerramienta(h.id) });
  const correr = (x) => { fijarQ(''); fijarFoco(false); campo.current?.blur(); x.correr(); };
  const tecla = (ev) => {
    if (ev.key === 'ArrowDown') { ev.preventDefault(); fijarMarca((m) => Math.min(entradas.length - 1, m + 1)); }
    else if (ev.key === 'ArrowUp') { ev.preventDefault(); fijarMarca((m) => Math.max(0, m - 1)); }
    else if (ev.key === 'Enter' && entradas[marca]) { ev.preventDefault(); correr(entradas[marca]); }
    else if (ev.key === 'Escape') { ev.preventDefault(); ev.stopPropagation(); fijarQ(''); campo.current?.blur(); }
  };
  const primeraHerr = entradas.findIndex((x) => x.tipo === 'herr');
  return html`<div class="buscador">
    <${Icono} n="search" />
    <input id="buscador-global" ref=${campo} placeholder="Buscar texto o herramientas" value=${q}
      onInput=${(ev) => { fijarQ(ev.currentTarget.value); fijarMarca(0); }} onKeyDown=${tecla}
      onFocus=${() => fijarFoco(true)} onBlur=${() => setTimeout(() => fijarFoco(false), 150)} />
    ${esMac() && html`<span class="tecla num">⌘K</span>`}
    ${foco && entradas.length ? html`<div class="desplegable">
      ${entradas.map((x, i) => html`
        ${x.tipo === 'doc' && primeraHerr > 0 ? html`<h5>Documento</h5>` : null}
        ${i === primeraHerr ? html`<h5>Herramientas</h5>` : null}
        <button class=${i === marca ? 'on' : ''} onMouseDown=${(ev) => { ev.preventDefault(); correr(x); }}>
          <${Icono} n=${x.tipo === 'doc' ? 'search' : x.h.icono} />${x.texto}</button>`)}
    </div>` : null}
  </div>`;
}

export function BarraSuperior() {
  const e = usarEstado();
  const [menu, fijarMenu] = useState(false);
  const doc = docActivo(e);
  const navActiva = NAVEGACION_HERRAMIENTAS.some((n) => n.herramienta === e.herramienta) ? e.herramienta : null;
  const mac = esMac();
  return html`<div class="barra-sup">
    ${!mac && html`<span class="ancla-menu"><button class="bi" title="Menú" onClick=${(ev) => {
      if (!enEscritorio()) return fijarMenu(!menu);
      return menuEmergenteNativo(menuPrincipal, ev.currentTarget).catch((err) => console.error('menús', err));
    }}><${Icono} n="menu" /></button>
      ${menu && html`<div class="menu-capa" onClick=${() => fijarMenu(false)}></div><${MenuEmergente} entradas=${menuPrincipal(e)} cerrar=${() => fijarMenu(false)} />`}</span>`}
    <nav class="nav-herr">${NAVEGACION_HERRAMIENTAS.map((n) => html`<a key=${n.etiqueta} class=${navActiva === n.herramienta ? 'on' : ''}
      onClick=${() => abrirHerramienta(n.herramienta)}>${n.etiqueta}</a>`)}</nav>
    <span class="hueco"></span>
    <${BuscadorGlobal} />
    <button class="bi" disabled=${!doc} title=${'Guardar (' + (mac ? '⌘S' : 'Ctrl+S') + ')'} onClick=${() => guardarDocumento(false)}><${Icono} n="save" /></button>
    <button class="bi" disabled=${!doc} title=${'Imprimir (' + (mac ? '⌘P' : 'Ctrl+P') + ')'} onClick=${() => ejecutarAccion('imprimir')}><${Icono} n="print" /></button>
    <button class="bi" title="Enviar por correo" onClick=${() => abrirHerramienta('correo')}><${Icono} n="mail" /></button>
    <button class=${'bi' + (e.panelDer === 'asistente' ? ' on' : '')} title="Asistente"
      onClick=${() => fijarEstado((s) => ({ panelDer: s.panelDer === 'asistente' ? null : 'asistente' }))}><${Icono} n="spark" /></button>
  </div>`;
}

const modoAnotar = (e) => (typeof e.anotar === 'string' ? e.anotar : e.anotar?.modo ?? null);

export function BarraRapida() {
  const e = usarEstado();
  const m = modoAnotar(e);
  const alternar = (modo) => (m === modo ? fijarEstado({ anotar: null }) : ejecutarAccion('anotar.' + modo));
  const b = (titulo, icono, on, f) => html`<button class=${'rb' + (on ? ' on' : '')} title=${titulo} aria-pressed=${on} onClick=${f}><${Icono} n=${icono} /></button>`;
  return html`<div class="rapida">
    ${b('Seleccionar texto', 'select', !m && e.rapida === 'seleccionar' && e.herramienta !== 'editar', () => {
      fijarEstado({ rapida: 'seleccionar', anotar: null });
      if (e.herramienta === 'editar') abrirHerramienta(null);
    })}
    ${b('Mano', 'hand', !m && e.rapida === 'mano', () => fijarEstado({ rapida: 'mano', anotar: null }))}
    ${b('Agregar nota', 'comment', m === 'nota', () => alternar('nota'))}
    ${b('Resaltar texto', 'highlight', m === 'resaltar', () => alternar('resaltar'))}
    ${b('Dibujar', 'draw', m === 'dibujo', () => alternar('dibujo'))}
    ${b('Editar texto', 'text', e.herramienta === 'editar', () => abrirHerramienta(e.herramienta === 'editar' ? null : 'editar'))}
    ${b('Firmar', 'sign', m === 'firma', () => (e.herramienta === 'rellenar' ? ejecutarAccion('firma.colocar') : abrirHerramienta('rellenar')))}
    ${b('Realizar instantánea', 'snapshot', false, () => avisar('Aún no disponible: Realizar instantánea, prevista para la V2 de Brevian.', 'pendiente', 5000))}
    ${b('Todas las herramientas', 'grid', false, () => fijarEstado({ herramienta: null, panelIzq: true }))}
  </div>`;
}
