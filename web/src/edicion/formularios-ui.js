// Formularios en la página: controles sobre las cajas de los campos, marcos de preparación,
// el arrastre del modo campo, el panel de campos, el resumen y el aviso de firma.
import { html } from '../comun/html.js';
import { useEffect, useRef, useState } from 'preact/hooks';
import { usarEstado, fijarEstado, docActivo } from '../comun/estado.js';
import { rechazarPequena } from '../revision/comentarios.js';
import { preferencias } from '../comun/prefs.js';
import { visor } from '../visor/vista.js';
import { dibujarRecuadro } from './objetos-edicion.js';
import { Icono } from '../comun/iconos.js';
import { anotarPendiente, quitarPendiente } from '../comun/pendientes.js';
import {
  ETIQUETAS_TIPO, usarFormulario, usarCamposFirma, tamFuenteCampo, filasLista, estadoOn, valorAlPulsar, textoResumen,
  rellenarCampo, dialogoCampoNuevo, eliminarUnCampo, firmarCampo, textoAvisoFirma,
} from './formularios.js';

const parar = (ev) => ev.stopPropagation();

// Campo de texto: lo escrito es local hasta salir (o hasta que alguien pide los pendientes);
// un valor nuevo del documento solo se pone si no hay nada escrito sin enviar.
function ControlTexto({ campo, clave, estilo, titulo }) {
  const ref = useRef(null);
  const L = useRef({ sucio: false, base: campo.valor ?? '' }).current;
  const valor = campo.valor ?? '';
  useEffect(() => {
    L.base = valor;
    if (!L.sucio && ref.current && ref.current.value !== valor) ref.current.value = valor;
  }, [valor]);
  const enviar = () => {
    quitarPendiente(clave);
    const el = ref.current;
    if (!L.sucio || !el) return undefined;
    L.sucio = false;
    const v = el.value;
    if (v === L.base) return undefined;
    L.base = v;
    return rellenarCampo(campo.nombre, v);
  };
  L.enviar = enviar;
  useEffect(() => () => { if (L.sucio) L.enviar(); }, []);
  const escribir = () => { L.sucio = true; anotarPendiente(clave, () => L.enviar()); };
  const comun = {
    ref, class: 'control-campo', style: estilo, title: titulo, disabled: campo.solo_lectura, defaultValue: valor,
    maxLength: campo.max_len ? campo.max_len : undefined, spellcheck: false, 'data-campo': campo.nombre,
    onInput: escribir, onBlur: enviar, onMouseDown: parar,
  };
  if (campo.multilinea) return html`<textarea ...${comun}></textarea>`;
  return html`<input type=${campo.contrasena ? 'password' : 'text'} autocomplete="off" ...${comun} onKeyDown=${(ev) => { if (ev.key === 'Enter') { ev.preventDefault(); ev.currentTarget.blur(); } }} />`;
}

function ControlCampo({ campo, caja, clave, escala }) {
  const c = caja.caja;
  const alto = (c[3] - c[1]) * escala;
  const p = preferencias().formularios ?? {};
  const estilo = {
    left: c[0] * escala + 'px', top: c[1] * escala + 'px', width: (c[2] - c[0]) * escala + 'px', height: alto + 'px',
    fontSize: tamFuenteCampo(alto, escala) + 'px', background: p.resaltarCampos !== false ? (p.colorCampos || '#ecf1fc') : '#fff',
  };
  const titulo = campo.info || campo.nombre;
  const t = campo.tipo;
  if (t === 'Texto') return html`<${ControlTexto} campo=${campo} clave=${clave} estilo=${estilo} titulo=${titulo} />`;
  if (t === 'Casilla' || t === 'Opcion') {
    const on = estadoOn(caja);
    const marcado = campo.valor === on;
    // Con el ratón cuenta la pulsación: si otro campo se envía al perder el foco, el indicador
    // de ocupado no se queda con el clic.
    const pulsar = () => { if (!campo.solo_lectura) rellenarCampo(campo.nombre, valorAlPulsar(t, campo.valor, on)); };
    return html`<button class=${'control-campo conmutador ' + (t === 'Opcion' ? 'opcion' : 'casilla') + (marcado ? ' on' : '')}
      style=${estilo} title=${titulo} disabled=${campo.solo_lectura} aria-pressed=${marcado} data-campo=${campo.nombre} data-on=${on}
      onMouseDown=${(ev) => { parar(ev); if (ev.button === 0) pulsar(); }} onClick=${(ev) => { if (ev.detail === 0) pulsar(); }}>${marcado ? (t === 'Opcion' ? '●' : '✓') : ''}</button>`;
  }
  if (t === 'Combo' || t === 'Lista') {
    const lista = t === 'Lista';
    const varias = lista && campo.seleccion_multiple;
    // El valor es el de exportación; se muestra su texto. Con varias, una por línea.
    const elegidas = varias ? new Set((campo.valor ?? '').split('\n')) : null;
    const cambiar = (ev) => {
      const s = ev.currentTarget;
      rellenarCampo(campo.nombre, varias ? [...s.selectedOptions].map((o) => o.value).join('\n') : s.value);
    };
    return html`<select class="control-campo" style=${estilo} title=${titulo} disabled=${campo.solo_lectura} data-campo=${campo.nombre}
      size=${lista ? filasLista(c[3] - c[1]) : undefined} multiple=${varias} value=${varias ? undefined : campo.valor ?? ''}
      onMouseDown=${parar} onChange=${cambiar}>
      ${lista ? null : html`<option value=""></option>`}
      ${campo.opciones.map((o, i) => html`<option key=${o} value=${o} selected=${varias ? elegidas.has(o) : undefined}>${campo.etiquetas?.[i] ?? o}</option>`)}</select>`;
  }
  return null;
}

// Recuadro del modo campo: al soltar, el diálogo de campo nuevo con la caja en puntos.
function ArrastreCampo({ pagina, escala, tipo }) {
  const yo = useRef(null);
  const [boceto, fijarBoceto] = useState(null);
  const pulsar = (ev) => {
    if (ev.button !== 0) return;
    dibujarRecuadro(ev, yo.current, escala, fijarBoceto, (k) => {
      fijarBoceto(null);
      if (rechazarPequena(k)) return;
      dialogoCampoNuevo(tipo, pagina, k);
    });
  };
  return html`<div ref=${yo} class="arrastre-campo" onMouseDown=${pulsar}>
    ${boceto && html`<div class="boceto-campo" style=${{ left: boceto[0] * escala + 'px', top: boceto[1] * escala + 'px',
      width: (boceto[2] - boceto[0]) * escala + 'px', height: (boceto[3] - boceto[1]) * escala + 'px' }}></div>`}</div>`;
}

// Capa de formulario de una página visible.
export function CapaFormulario({ doc, pagina, escala }) {
  const e = usarEstado();
  const preparar = e.herramienta === 'formulario';
  const ver = preparar || e.herramienta === 'rellenar' || !!preferencias().formularios?.mostrarSiempre;
  const f = usarFormulario(doc.info, ver);
  const modoCampo = e.anotar?.modo === 'campo' ? e.anotar.campo : null;
  const piezas = [];
  if (ver && f) {
    for (const campo of f.campos) {
      (campo.cajas ?? []).forEach((caja, k) => {
        if (caja.pagina !== pagina) return;
        const clave = `${doc.info.id}:${campo.nombre}:${k}`;
        if (preparar) {
          const c = caja.caja;
          // El nombre va en una pestaña sobre el marco (debajo si no cabe encima de la página),
          // fuera del valor que la página dibuja dentro.
          piezas.push(html`<div key=${clave} class=${'marco-campo' + (c[1] * escala < 16 ? ' nombre-debajo' : '')}
            title=${`${campo.nombre} (${ETIQUETAS_TIPO[campo.tipo] ?? campo.tipo})`}
            style=${{ left: c[0] * escala + 'px', top: c[1] * escala + 'px', width: (c[2] - c[0]) * escala + 'px', height: (c[3] - c[1]) * escala + 'px' }}>
            <span class="nombre-campo">${campo.nombre}</span></div>`);
        } else if (campo.tipo !== 'Firma' && campo.tipo !== 'Boton') {
          piezas.push(html`<${ControlCampo} key=${clave} campo=${campo} caja=${caja} clave=${clave} escala=${escala} />`);
        }
      });
    }
  }
  if (!piezas.length && !modoCampo) return null;
  return html`<div class="capa-formulario">${piezas}
    ${modoCampo && html`<${ArrastreCampo} pagina=${pagina} escala=${escala} tipo=${modoCampo} />`}</div>`;
}

const ICONO_TIPO = { Casilla: 'check', Opcion: 'circle', Firma: 'sign' };
const corto = (t, n = 28) => (t.length > n ? t.slice(0, n - 1) + '…' : t);

export function PanelCampos() {
  const e = usarEstado();
  const doc = docActivo(e);
  const f = usarFormulario(doc?.info, !!doc);
  const campos = f?.campos ?? [];
  const modo = e.anotar?.modo === 'campo';
  return html`<section class="seccion panel-campos"><h4>Campos ${f ? `(${campos.length})` : ''}</h4>
    ${modo && html`<p class="nota-panel">Arrastra sobre la página para dibujar el campo. <a class="enlace-accion" onClick=${() => fijarEstado({ anotar: null })}>Cancelar</a></p>`}
    ${f && !campos.length && html`<p class="nota-panel">El documento no tiene campos. Elige un tipo arriba y dibújalo en la página.</p>`}
    ${campos.length ? html`<ul class="lista lista-campos">${campos.map((c) => {
      const caja = c.cajas?.[0];
      return html`<li key=${c.nombre}><button title=${c.nombre + (caja ? ' · página ' + (caja.pagina + 1) : '')}
        onClick=${() => { if (caja) visor.centrar?.(caja.pagina, caja.caja); }}>
        <${Icono} n=${ICONO_TIPO[c.tipo] ?? 'textbox'} /><span>${corto(c.nombre)}</span><small>${ETIQUETAS_TIPO[c.tipo] ?? c.tipo}</small></button></li>`;
    })}</ul>
    <a class="mas" onClick=${() => eliminarUnCampo(campos)}>Eliminar un campo…</a>` : null}
  </section>`;
}

export function ResumenFormulario() {
  const doc = docActivo(usarEstado());
  const f = usarFormulario(doc?.info, !!doc);
  if (!f) return null;
  return html`<p class="nota-panel resumen-formulario">${textoResumen(f.campos)}</p>`;
}

// Documentos cuyo aviso de firma se ha ocultado (por id de documento).
const ocultos = new Set();

export function AvisoFirma() {
  const e = usarEstado();
  const doc = docActivo(e);
  const campos = usarCamposFirma(doc?.info);
  const [, forzar] = useState(0);
  if (!doc || ocultos.has(doc.info.id)) return null;
  const t = textoAvisoFirma(campos);
  if (!t) return null;
  return html`<div class="aviso-firma" role="status"><${Icono} n="sign" />
    <span><b>Este documento pide tu firma.</b> ${t.detalle}</span><span class="hueco"></span>
    <button class="btn pri" onClick=${() => firmarCampo(t.campo)}>Firmar</button>
    <button class="bi" title="Ocultar" onClick=${() => { ocultos.add(doc.info.id); forzar((n) => n + 1); }}><${Icono} n="close" /></button></div>`;
}

