// Avisos, diálogo genérico y capa de ocupado.
import { html } from '../comun/html.js';
import { useEffect, useRef, useState } from 'preact/hooks';
import { usarEstado, responderDialogo } from '../comun/estado.js';
import { Icono, Logotipo } from '../comun/iconos.js';

export function Avisos() {
  const e = usarEstado();
  return html`<div class="avisos" role="status" aria-live="polite">
    ${e.avisos.map((a) => html`<div key=${a.id} class=${'aviso ' + a.tipo}>
      <${Icono} n=${a.tipo === 'error' ? 'warn' : a.tipo === 'ok' ? 'check' : 'info'} clase="aviso-i" />
      <span>${a.texto}</span></div>`)}
  </div>`;
}

// `ocupado` es la etiqueta, o { texto, detalle, cancelar } para un trabajo largo con su
// progreso y el botón «Cancelar» (conProgreso).
export function Ocupado() {
  const e = usarEstado();
  if (!e.ocupado) return null;
  if (typeof e.ocupado === 'string')
    return html`<div class="ocupado-capa"><div class="ocupado"><span class="giro"></span>${e.ocupado}</div></div>`;
  const { texto, detalle, cancelar, cancelando } = e.ocupado;
  return html`<div class="ocupado-capa"><div class="ocupado con-progreso" role="status"><span class="giro"></span>
    <span class="ocupado-texto">${texto}${detalle ? html`<span class="ocupado-detalle">${detalle}</span>` : null}</span>
    ${cancelar ? html`<button class="btn sec" disabled=${!!cancelando} onClick=${cancelar}>Cancelar</button>` : null}</div></div>`;
}

const principal = (d) => d.botones.find((b) => b.principal) ?? d.botones[d.botones.length - 1];

// `c.desactivado(valores)`, si se da, deja el control sin usar según lo demás escrito.
function Control({ c, valor, cambiar, valores }) {
  const apagado = typeof c.desactivado === 'function' ? !!c.desactivado(valores) : !!c.desactivado;
  if (c.tipo === 'casilla')
    return html`<label class=${'casilla' + (apagado ? ' apagado' : '')}><input type="checkbox" checked=${!!valor} disabled=${apagado}
      onChange=${(ev) => cambiar(ev.currentTarget.checked)} /> ${c.etiqueta}</label>`;
  let control;
  if (c.tipo === 'select')
    control = html`<select value=${valor} disabled=${apagado} onChange=${(ev) => cambiar(ev.currentTarget.value)}>
      ${(c.opciones ?? []).map((o) => html`<option value=${o.valor}>${o.etiqueta}</option>`)}</select>`;
  else if (c.tipo === 'area')
    control = html`<textarea value=${valor} onInput=${(ev) => cambiar(ev.currentTarget.value)}></textarea>`;
  else {
    const tipo = c.tipo === 'numero' ? 'number' : c.tipo === 'color' ? 'color'
      : c.tipo === 'contrasena' || String(c.etiqueta).toLowerCase().includes('contraseña') ? 'password' : 'text';
    control = html`<input type=${tipo} value=${valor} min=${c.min} max=${c.max} disabled=${apagado}
      autocomplete=${tipo === 'password' ? 'new-password' : undefined}
      step=${c.paso ?? (c.tipo === 'numero' ? 'any' : undefined)} onInput=${(ev) => cambiar(ev.currentTarget.value)} />`;
  }
  return html`<label class=${'campo ' + (c.ancho ?? '') + (apagado ? ' apagado' : '')}><span>${c.etiqueta}</span>${control}</label>`;
}

// Cada pregunta es un cuerpo nuevo (clave propia): sus valores nacen de sus campos, nunca
// de los de la pregunta anterior, y lo escrito antes de que se pinte no se pierde.
let claves = 0;
const claveDe = new WeakMap();

export function Dialogo() {
  const d = usarEstado().dialogo;
  if (!d) return null;
  if (!claveDe.has(d)) claveDe.set(d, ++claves);
  return html`<${CuerpoDialogo} key=${claveDe.get(d)} d=${d} />`;
}

function CuerpoDialogo({ d }) {
  const [valores, fijarValores] = useState(() => {
    const v = {};
    for (const c of d.campos ?? []) v[c.id] = c.valor;
    return v;
  });
  // Con `validar`, el botón principal espera su respuesta: un texto deja el diálogo abierto
  // con ese aviso.
  const [aviso, fijarAviso] = useState(null);
  const [esperando, fijarEsperando] = useState(false);
  const caja = useRef(null);
  useEffect(() => {
    setTimeout(() => {
      const el = caja.current;
      if (!el) return;
      const primero = el.querySelector('input, select, textarea');
      if (primero) {
        primero.focus();
        if (primero.select && primero.tagName === 'INPUT') primero.select();
      } else el.querySelector('.botones .pri')?.focus();
    }, 0);
  }, []);
  const leer = () => ({ ...valores });
  const responder = async (boton) => {
    if (esperando) return;
    if (d.validar && boton === principal(d).valor) {
      fijarEsperando(true);
      let texto = null;
      try { texto = await d.validar(leer()); } finally { fijarEsperando(false); }
      if (texto) {
        fijarAviso(texto);
        caja.current?.querySelector('input')?.select?.();
        return;
      }
    }
    responderDialogo(boton, leer());
  };
  const tecla = (ev) => {
    if (ev.key === 'Escape') { ev.preventDefault(); ev.stopPropagation(); responderDialogo(null, leer()); }
    else if (ev.key === 'Enter' && ev.target.tagName !== 'TEXTAREA') {
      ev.preventDefault(); responder(principal(d).valor);
    }
  };
  // El texto, los campos y la nota se desplazan; el aviso de error queda junto a los botones.
  const nota = typeof d.nota === 'function' ? d.nota(leer()) : null;
  const hayCuerpo = !!(d.texto || d.campos?.length || nota);
  return html`<div class="velo velo-alto" onMouseDown=${(ev) => ev.target === ev.currentTarget && responderDialogo(null, leer())}>
    <div class="dialogo" ref=${caja} role="dialog" aria-modal="true" onKeyDown=${tecla}>
      ${d.logotipo && html`<${Logotipo} alto=${40} />`}
      <h2>${d.titulo}</h2>
      ${hayCuerpo ? html`<div class="dialogo-cuerpo pila">
        ${d.texto && html`<p>${d.texto}</p>`}
        ${d.campos?.length ? html`<div class="campos">${d.campos.map((c) => html`<${Control} key=${c.id} c=${c}
            valor=${valores[c.id]} valores=${leer()} cambiar=${(v) => fijarValores((o) => ({ ...o, [c.id]: v }))} />`)}</div>` : null}
        ${nota ? html`<p class="nota-dialogo">${nota}</p>` : null}
      </div>` : null}
      ${d.error && !aviso ? html`<p class="error-dialogo" role="alert">${d.error}</p>` : null}
      ${aviso && html`<p class="nota-panel error" role="alert" data-aviso-dialogo>${aviso}</p>`}
      <div class="botones">${d.botones.map((b) => html`<button class=${'btn ' + (b.principal ? 'pri' : 'sec')} disabled=${esperando && b.principal}
          onClick=${() => responder(b.valor)}>${b.etiqueta}</button>`)}</div>
    </div></div>`;
}
