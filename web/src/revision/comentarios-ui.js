// Barra de Comentar y zonas de los comentarios de la página (selección y arrastre).
import { html } from '../comun/html.js';
import { useEffect, useState } from 'preact/hooks';
import { servicios } from '../comun/servicios.js';
import { usarEstado, fijarEstado } from '../comun/estado.js';
import { modificarDoc } from '../comun/modificar.js';
import { Icono } from '../comun/iconos.js';
import {
  COLORES_RAPIDOS, anotacionesDe, seleccionados, alternarSeleccion, desplazamientoPagina, elegirComentario,
  empezarAnotacion, terminarAnotacion, elegirColorRapido,
} from './comentarios.js';

import { menuComentario, propiedadesAnotaciones } from './revision-comentarios.js';
import { BotonSellos } from './sellos-ui.js';

export { pulsarAnotar } from './gestos.js';

export function usarAnotaciones(info) {
  const [lista, fijarLista] = useState({ rev: null, items: [], error: null });
  useEffect(() => {
    let vivo = true;
    anotacionesDe(info).then((items) => { if (vivo) fijarLista({ rev: info.revision, items, error: null }); },
      (err) => { if (vivo) fijarLista({ rev: info.revision, items: [], error: err }); });
    return () => { vivo = false; };
  }, [info.id, info.revision]);
  return lista;
}

function ZonaComentario({ a, escala, rot, e }) {
  const activa = e.anotacionActiva === a.id || (e.anotacionesSel ?? []).includes(a.id);
  const c = a.caja;
  const pulsar = (ev) => {
    if (ev.button !== 0) return;
    ev.preventDefault();
    ev.stopPropagation();
    const x0 = ev.clientX, y0 = ev.clientY, mod = ev.ctrlKey || ev.metaKey || ev.shiftKey;
    let movido = false;
    const el = ev.currentTarget;
    const mover = (m) => {
      if (a.bloqueada) return;
      if (!movido && Math.hypot(m.clientX - x0, m.clientY - y0) < 3) return;
      movido = true;
      const [dx, dy] = desplazamientoPagina(m.clientX - x0, m.clientY - y0, rot, 1);
      el.style.transform = `translate(${dx}px, ${dy}px)`;
    };
    const soltar = (m) => {
      window.removeEventListener('mousemove', mover);
      window.removeEventListener('mouseup', soltar);
      if (!movido) {
        if (mod) alternarSeleccion(a.id);
        else elegirComentario(a.id);
        return;
      }
      fijarEstado({ anotacionActiva: a.id, anotacionesSel: null });
      const [dx, dy] = desplazamientoPagina(m.clientX - x0, m.clientY - y0, rot, escala);
      modificarDoc('Moviendo comentario…', (d) => servicios.modificar('mover_anotacion', { id: d.info.id, anotacion: a.id, dx, dy }))
        .finally(() => { el.style.transform = ''; });
    };
    window.addEventListener('mousemove', mover);
    window.addEventListener('mouseup', soltar);
  };
  const menu = (ev) => menuComentario(ev, a);
  const doble = () => propiedadesAnotaciones([a.id]);
  const titulo = (a.autor || '') + (a.contenido ? ': ' + a.contenido : '');
  return html`<div class=${'zona-com' + (activa ? ' activa' : '') + (a.bloqueada ? ' bloqueada' : '')} title=${titulo}
    data-anotacion=${a.id} onMouseDown=${pulsar} onContextMenu=${menu} onDblClick=${doble}
    style=${{ left: (c[0] * escala - 2) + 'px', top: (c[1] * escala - 2) + 'px', width: ((c[2] - c[0]) * escala + 4) + 'px', height: ((c[3] - c[1]) * escala + 4) + 'px' }}></div>`;
}

// Zonas de los comentarios de una página, en los modos de texto y mano.
export function ZonasComentarios({ info, pagina, escala, rot }) {
  const e = usarEstado();
  const { items } = usarAnotaciones(info);
  return items.filter((a) => a.pagina === pagina).map((a) => html`<${ZonaComentario} key=${a.id} a=${a} escala=${escala} rot=${rot} e=${e} />`);
}

// --- Barra de Comentar ------------------------------------------------------------------
const GRUPOS = [
  [['comment', 'Agregar nota', 'nota'], ['highlight', 'Resaltar texto', 'resaltar'], ['underline', 'Subrayar texto', 'subrayar'],
    ['strike', 'Tachar texto', 'tachar'], ['replace', 'Reemplazar texto', 'reemplazar'], ['caretins', 'Insertar texto', 'insertar']],
  [['textbox', 'Agregar cuadro de texto', 'cuadro'], ['callout', 'Llamada', 'llamada']],
  [['draw', 'Dibujar', 'dibujo'], ['inkerase', 'Goma de borrar (dibujo)', 'goma'], ['line', 'Línea', 'linea'], ['arrow', 'Flecha', 'flecha'],
    ['shapes', 'Rectángulo', 'rectangulo'], ['circle', 'Elipse', 'elipse']],
];
const mismoColor = (a, b) => !!a && !!b && a.every((v, i) => Math.abs(v - b[i]) < 0.005);

export function BarraComentar() {
  const e = usarEstado();
  const a = e.anotar && typeof e.anotar === 'object' ? e.anotar : null;
  const m = a?.modo ?? null;
  const sel = seleccionados(e);
  const boton = ([icono, titulo, modo]) => html`<button key=${modo} class=${'bc' + (m === modo ? ' on' : '')} title=${titulo}
    aria-pressed=${m === modo} onClick=${() => (m === modo ? terminarAnotacion() : empezarAnotacion(modo))}><${Icono} n=${icono} /></button>`;
  return html`<div class="barra-comentar" role="toolbar">
    ${GRUPOS.map((g, i) => html`${i ? html`<span class="regla"></span>` : null}${g.map(boton)}`)}
    <span class="regla"></span>
    <${BotonSellos} />
    <span class="regla"></span>
    ${COLORES_RAPIDOS.map(([hex, c]) => html`<button key=${hex} class=${'muestra' + (mismoColor(a?.color, c) ? ' on' : '')} title="Color"
      style=${{ background: hex }} onClick=${() => elegirColorRapido(c)}></button>`)}
    <span class="regla"></span>
    <button class=${'bc' + (a?.fijo ? ' on' : '')} title="Mantener la herramienta seleccionada" aria-pressed=${!!a?.fijo}
      onClick=${() => a && fijarEstado({ anotar: { ...a, fijo: !a.fijo } })}><${Icono} n="pin" /></button>
    <button class="bc" disabled=${!sel.length}
      title=${sel.length ? 'Propiedades del comentario seleccionado' : 'Selecciona un comentario para ver sus propiedades'}
      onClick=${() => propiedadesAnotaciones(sel)}><${Icono} n="gear" /></button>
  </div>`;
}
