// Vista de organizar páginas (cuadrícula con selección, arrastre y acciones), su panel de
// selección y la página de combinar archivos.
import { html } from '../comun/html.js';
import { useEffect, useRef, useState } from 'preact/hooks';
import { servicios } from '../comun/servicios.js';
import { usarEstado, leerEstado, fijarEstado, docActivo, actualizarDoc, avisar } from '../comun/estado.js';
import { Icono } from '../comun/iconos.js';
import { modificarDoc } from '../comun/modificar.js';
import { ejecutarAccion, abrirHerramienta } from '../marco/acciones.js';
import { conOcupado, mostrarError } from '../comun/errores.js';
import { anadirPestana } from '../comun/documentos.js';
import { irAPagina } from '../visor/vista.js';
import {
  destinoSoltar, movidasEn, seleccionarClic, describirSeleccion, seleccionPorTipo, tamanoMiniatura,
} from './organizacion.js';

const BOTONES = [
  ['Girar a la izquierda', 'rotl', 'pagina.girarIzq'], ['Girar a la derecha', 'rotate', 'pagina.girarDer'],
  ['Eliminar', 'trash', 'pagina.eliminar'], ['Extraer', 'extract', 'pagina.extraer'],
];

const enCampo = (el) => el && (el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT' || el.isContentEditable);

export function VistaOrganizar({ doc }) {
  const info = doc.info;
  const [lado, fijarLado] = useState(150);
  const ancla = useRef(doc.paginasSel[0] ?? 0);
  const arrastre = useRef(null);
  const [soltar, fijarSoltarEstado] = useState(null);
  const indiceSoltar = useRef(null);
  const fijarSoltar = (i) => { indiceSoltar.current = i; fijarSoltarEstado(i); };
  const sel = doc.paginasSel;

  useEffect(() => {
    const tecla = (ev) => {
      if (enCampo(ev.target) || leerEstado().dialogo) return;
      if (ev.key === 'Delete' || ev.key === 'Backspace') {
        ev.preventDefault();
        ejecutarAccion('pagina.eliminar');
      } else if ((ev.ctrlKey || ev.metaKey) && ev.key.toLowerCase() === 'a') {
        ev.preventDefault();
        const d = docActivo();
        if (d) actualizarDoc(d.info.id, { paginasSel: d.info.paginas.map((_, i) => i) });
      }
    };
    window.addEventListener('keydown', tecla);
    return () => window.removeEventListener('keydown', tecla);
  }, []);

  // La página actual (el campo de página del riel) queda a la vista en la cuadrícula.
  useEffect(() => {
    document.querySelector(`.pag-org[data-i="${doc.pagina}"]`)?.scrollIntoView?.({ block: 'nearest' });
  }, [doc.pagina]);

  // La selección se lee del estado al momento: dos clics seguidos no ven una copia vieja.
  const selActual = () => docActivo()?.paginasSel ?? sel;
  const clic = (ev, i) => {
    const r = seleccionarClic(selActual(), ancla.current, i, { ctrl: ev.ctrlKey || ev.metaKey, shift: ev.shiftKey });
    ancla.current = r.ancla;
    actualizarDoc(info.id, { paginasSel: r.sel, pagina: i });
  };
  const doble = (i) => {
    fijarEstado({ herramienta: null });
    setTimeout(() => irAPagina(i), 50);
  };
  const empezar = (ev, i) => {
    const s = selActual();
    const paginas = s.includes(i) ? [...s].sort((a, b) => a - b) : [i];
    arrastre.current = paginas;
    try { ev.dataTransfer.setData('text/plain', paginas.join(',')); ev.dataTransfer.effectAllowed = 'move'; } catch { /* sin datos */ }
  };
  const sobre = (ev, i) => {
    if (!arrastre.current) return;
    ev.preventDefault();
    const caja = ev.currentTarget.getBoundingClientRect();
    fijarSoltar(i === info.paginas.length ? i : ev.clientX > caja.left + caja.width / 2 ? i + 1 : i);
  };
  const alSoltar = (ev) => {
    ev.preventDefault();
    const paginas = arrastre.current;
    const indice = indiceSoltar.current;
    arrastre.current = null;
    fijarSoltar(null);
    if (!paginas || indice === null) return;
    const destino = destinoSoltar(paginas, indice);
    if (destino === null) return;
    modificarDoc('Moviendo páginas…', (d) => servicios.mover(d.info.id, paginas, destino)).then((r) => {
      if (r) actualizarDoc(info.id, { paginasSel: movidasEn(destino, paginas.length), pagina: destino });
    });
  };
  const fin = () => { arrastre.current = null; fijarSoltar(null); };

  return html`<div class="completa organizar">
    <div class="barra-completa"><h2>Organizar páginas</h2>
      <span class="cuenta-sel">${sel.length} ${sel.length === 1 ? 'página seleccionada' : 'páginas seleccionadas'}</span>
      ${[...BOTONES, ['Insertar desde archivo', 'insert', 'pagina.insertar'], ['Dividir', 'split', 'pagina.dividir']].map(([t, n, a]) =>
        html`<button class="bi" title=${t} aria-label=${t} onClick=${() => ejecutarAccion(a)}><${Icono} n=${n} /></button>`)}
      <span class="hueco"></span>
      <input type="range" min="80" max="320" value=${lado} aria-label="Tamaño de las miniaturas"
        onInput=${(ev) => fijarLado(Number(ev.currentTarget.value))} />
      <button class="btn sec" onClick=${() => abrirHerramienta(null)}>Cerrar</button></div>
    <div class="cuerpo-completa rejilla-paginas" onDrop=${alSoltar} onDragEnd=${fin}>
      ${info.paginas.map((p, i) => {
        const t = tamanoMiniatura(p.ancho, p.alto, lado);
        const url = servicios.urlPagina(info.id, i, (2 * t.ancho) / p.ancho, info.revision);
        const clase = 'pag-org' + (sel.includes(i) ? ' on' : '') + (soltar === i ? ' soltar-antes' : '') +
          (soltar === i + 1 && i === info.paginas.length - 1 ? ' soltar-despues' : '');
        return html`<div key=${i} class=${clase} data-i=${i} draggable=${true} onClick=${(ev) => clic(ev, i)}
            onDblClick=${() => doble(i)} onDragStart=${(ev) => empezar(ev, i)} onDragOver=${(ev) => sobre(ev, i)}>
          <div class="celda-org" style=${{ height: lado + 'px' }}>
            <div class="mini-hoja" style=${{ width: t.ancho + 'px', height: t.alto + 'px' }}>
              <img src=${url} loading="lazy" alt=${'Página ' + (i + 1)} draggable=${false} /></div></div>
          <span class="num">${i + 1}${p.etiqueta && p.etiqueta !== String(i + 1) ? ' · ' + p.etiqueta : ''}</span>
        </div>`;
      })}
      <div class="pag-org-fin" style=${{ width: '40px' }} onDragOver=${(ev) => sobre(ev, info.paginas.length)}></div>
    </div>
  </div>`;
}

export function PanelOrganizarPaginas({ doc }) {
  const total = doc.info.paginas.length;
  const elegir = (v) => {
    if (v) actualizarDoc(doc.info.id, { paginasSel: seleccionPorTipo(v, total) });
  };
  return html`<section class="seccion">
      <h4>Páginas seleccionadas</h4>
      <select value="" onChange=${(ev) => elegir(ev.currentTarget.value)}>
        <option value="">${describirSeleccion(doc.paginasSel.length ? doc.paginasSel : [doc.pagina], total)}</option>
        <option value="todas">Todas las páginas</option><option value="impares">Páginas impares</option>
        <option value="pares">Páginas pares</option>
      </select>
    </section>
    <section class="seccion"><h4>Opciones de página</h4>
      <div class="fila-botones">${BOTONES.map(([t, n, a]) =>
        html`<button class="bi" title=${t} aria-label=${t} onClick=${() => ejecutarAccion(a)}><${Icono} n=${n} /></button>`)}</div>
    </section>`;
}

// --- Combinar archivos ------------------------------------------------------------------
const nombreDe = (ruta) => String(ruta).split(/[\\/]/).pop();
export function tamanoCombinar(bytes) {
  if (bytes >= 1048576) return (bytes / 1048576).toFixed(1).replace('.', ',') + ' MB';
  return Math.max(1, Math.round(bytes / 1024)) + ' KB';
}

export function PaginaCombinar() {
  const e = usarEstado();
  const [rutas, fijarRutas] = useState([]);
  const [datos, fijarDatos] = useState({});
  useEffect(() => {
    if (!rutas.length) return;
    let vivo = true;
    servicios.infoArchivos(rutas).then((l) => {
      if (!vivo || !Array.isArray(l)) return;
      const m = {};
      for (const x of l) m[x.ruta] = x;
      fijarDatos(m);
    }).catch(() => {});
    return () => { vivo = false; };
  }, [rutas]);
  const agregar = async () => {
    let nuevas = [];
    try { nuevas = await servicios.elegirPdf(true, 'Agregar archivos'); } catch { return; }
    fijarRutas((r) => [...r, ...nuevas.filter((x) => !r.includes(x))]);
  };
  const mover = (i, d) => fijarRutas((r) => {
    const j = i + d;
    if (j < 0 || j >= r.length) return r;
    const c = [...r];
    [c[i], c[j]] = [c[j], c[i]];
    return c;
  });
  const abiertas = e.docs.filter((d) => d.info.ruta).map((d) => d.info.ruta);
  const combinar = async () => {
    if (rutas.length < 2) {
      avisar('Añade al menos dos archivos.', 'info');
      return;
    }
    if (e.docs.some((d) => d.info.modificado && rutas.includes(d.info.ruta)))
      avisar('Se usa la versión guardada en disco de los documentos con cambios sin guardar.', 'info', 6000);
    const info = await conOcupado('Combinando…', () => servicios.combinar(rutas));
    if (!info) return;
    abrirHerramienta(null);
    anadirPestana(info);
    avisar(`Combinados ${rutas.length} archivos en «${info.nombre}» (sin guardar).`, 'ok', 5000);
  };
  return html`<div class="completa">
    <div class="barra-completa"><h2>Combinar archivos</h2><span class="hueco"></span>
      <button class="btn sec" onClick=${agregar}>Agregar archivos</button>
      <button class="btn sec" onClick=${() => abrirHerramienta(null)}>Cerrar</button>
      <button class="btn pri" disabled=${rutas.length < 2} onClick=${combinar}>Combinar</button></div>
    ${!rutas.length
      ? html`<div class="cuerpo-completa centro"><h1 class="titulo-grande">Combina archivos PDF en uno</h1>
          <p>Añade los archivos en el orden en que quieres que aparezcan.</p>
          ${abiertas.length ? html`<button class="btn sec" onClick=${() => fijarRutas(abiertas)}>Incluir archivos abiertos</button>` : null}
          <button class="btn pri" onClick=${agregar}>Agregar</button></div>`
      : html`<div class="cuerpo-completa"><ol class="lista-combinar">
          ${rutas.map((r, i) => {
            const d = datos[r];
            return html`<li key=${r}><span class="orden">${i + 1}</span><span class="insignia">PDF</span>
              <span class="nombre">${nombreDe(r)}</span><span class="ruta">${r}${d?.existe ? ' · ' + tamanoCombinar(d.bytes) : ''}</span>
              <button class="bi" title="Subir" onClick=${() => mover(i, -1)}><${Icono} n="up" /></button>
              <button class="bi" title="Bajar" onClick=${() => mover(i, 1)}><${Icono} n="down" /></button>
              <button class="bi" title="Quitar" onClick=${() => fijarRutas((x) => x.filter((y) => y !== r))}><${Icono} n="x" /></button></li>`;
          })}</ol><a class="mas" onClick=${agregar}>Agregar más archivos</a></div>`}
  </div>`;
}

export { mostrarError };
