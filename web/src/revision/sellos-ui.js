// Paleta de sellos (panel de la herramienta Sello y desplegable de la barra de Comentar).
import { html } from '../comun/html.js';
import { useEffect, useState } from 'preact/hooks';
import { usarEstado } from '../comun/estado.js';
import { preferencias, suscribirPreferencias } from '../comun/prefs.js';
import { Icono } from '../comun/iconos.js';
import { aHex } from './revision-comentarios.js';
import { terminarAnotacion } from './comentarios.js';
import {
  CATEGORIAS, leerCategoria, fijarCategoria, capitalInicial, lineaDinamica, defDeGuardado, elegirSello, sellosPropios,
  suscribirPropios, quitarPropio, crearSelloDeTexto, crearSelloDesdeArchivo,
} from './sellos.js';

export function usarPreferencias() {
  const [p, fijar] = useState(preferencias);
  useEffect(() => suscribirPreferencias((n) => fijar(n)), []);
  return p;
}

// Firma guardada: imagen o trazos de esa altura.
export function VistaFirma({ valor, alto, color, grosor = 1.8, ancho }) {
  if (!valor) return null;
  if (valor.tipo === 'imagen')
    return html`<img class="vista-firma" src=${valor.imagen} alt="Firma" style=${{ height: alto + 'px', maxWidth: '160px', objectFit: 'contain' }} />`;
  const prop = valor.proporcion || 3;
  const w = ancho ?? alto * prop;
  const tinta = color ?? preferencias().firmas?.colorTinta ?? '#1d2a5c';
  return html`<svg class="vista-firma" width=${w} height=${alto} viewBox=${`0 0 ${w} ${alto}`}>
    ${(valor.trazos ?? []).map((s, i) => html`<polyline key=${i} fill="none" stroke=${tinta} stroke-width=${grosor} stroke-linecap="round" stroke-linejoin="round"
      points=${s.map(([u, v]) => `${(u * (w - 4) + 2).toFixed(1)},${(v * (alto - 4) + 2).toFixed(1)}`).join(' ')} />`)}</svg>`;
}

const fechaDeLinea = () => lineaDinamica().split(' · ').slice(1).join(' · ');

export function MuestraSello({ def, guardado }) {
  const p = usarPreferencias();
  if (def.tipo === 'texto')
    return html`<span class="muestra-sello"><b style=${{ color: aHex(def.color) }}>${def.titulo}</b>
      ${def.dinamico && html`<i>${lineaDinamica()}</i>`}</span>`;
  if (def.tipo === 'firma') {
    const v = p.firmas?.[def.cual];
    const ini = def.cual === 'iniciales';
    return html`<span class="muestra-sello">
      ${v ? html`<${VistaFirma} valor=${v} alto=${26} ancho=${30 * (v.proporcion || 3)} grosor=${1.5} />`
        : html`<span class="crear-firma"><${Icono} n="plus" />${ini ? 'Crear iniciales' : 'Crear firma'}</span>`}
      <i>${ini ? 'Mis iniciales' : 'Mi firma'} · ${fechaDeLinea()}</i></span>`;
  }
  return html`<span class="muestra-sello">${guardado?.vista ? html`<img src=${guardado.vista} alt=${def.nombre} />` : html`<b>${def.nombre}</b>`}</span>`;
}

const tituloDe = (def) => (def.tipo === 'firma' ? 'Tu firma guardada con nombre y fecha'
  : capitalInicial(def.titulo) + (def.dinamico ? ' con tu nombre y la fecha' : ''));

export function PaletaSellos({ alElegir }) {
  const [cat, fijarCat] = useState(leerCategoria);
  const [propios, fijarPropios] = useState([]);
  useEffect(() => {
    let vivo = true;
    sellosPropios().then((l) => { if (vivo) fijarPropios(l); });
    const quitar = suscribirPropios((l) => fijarPropios(l));
    return () => { vivo = false; quitar(); };
  }, []);
  const elegir = (def) => { elegirSello(def); alElegir?.(); };
  const pestana = (id, nombre) => html`<button key=${id} role="tab" aria-selected=${cat === id} class=${'pest' + (cat === id ? ' on' : '')}
    onClick=${() => { fijarCat(id); fijarCategoria(id); }}>${nombre}</button>`;
  const categoria = CATEGORIAS.find((c) => c.id === cat);
  const crear = async (f) => { const def = await f(); if (def) elegir(def); };
  return html`<div class="paleta-sellos">
    <div class="pestanas-com" role="tablist">${CATEGORIAS.map((c) => pestana(c.id, c.nombre))}${pestana('propios', 'Personalizados')}</div>
    ${cat === 'dinamicos' && html`<p class="nota-panel">Llevan tu nombre de Preferencias › Identidad y la fecha y hora en que los estampas.</p>`}
    ${categoria ? html`<div class="rejilla-sellos">${categoria.sellos.map((def, i) => html`<button key=${i} class="sello-btn" title=${tituloDe(def)}
        onClick=${() => elegir(def)}><${MuestraSello} def=${def} /></button>`)}</div>`
      : html`<div class="rejilla-sellos">
        ${propios.length ? propios.map((g) => html`<div key=${g.id} class="sello-propio">
          <button class="sello-btn" title=${g.nombre} onClick=${() => elegir(defDeGuardado(g))}><${MuestraSello} def=${defDeGuardado(g)} guardado=${g} /></button>
          <button class="bi quitar" title="Quitar de Personalizados" onClick=${() => quitarPropio(g)}><${Icono} n="close" /></button></div>`)
          : html`<p class="nota-panel">Aún no tienes sellos propios. Crea uno con tu texto, o desde una imagen o un PDF (por ejemplo, el sello de la empresa).</p>`}
        </div>
        <div class="fila-botones"><button class="btn sec" onClick=${() => crear(crearSelloDesdeArchivo)}>Crear desde imagen o PDF…</button>
          <button class="btn sec" onClick=${() => crear(crearSelloDeTexto)}>Crear con texto…</button></div>`}
  </div>`;
}

export function BotonSellos() {
  const e = usarEstado();
  const [abierto, fijarAbierto] = useState(false);
  const activo = e.anotar?.modo === 'sello';
  return html`<span class="ancla-menu"><button class=${'bc' + (activo ? ' on' : '')} title="Sello"
      onClick=${() => (activo ? terminarAnotacion() : fijarAbierto(!abierto))}><${Icono} n="stamp" /></button>
    ${abierto && html`<div class="desplegable-sellos" onMouseLeave=${() => fijarAbierto(false)}><${PaletaSellos} alElegir=${() => fijarAbierto(false)} /></div>`}</span>`;
}
