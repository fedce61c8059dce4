// Iconos de línea (24×24) y el logotipo.
import { html } from './html.js';
import TABLA from 'virtual:iconos';
import LOGO from 'virtual:logo';

export const ICONOS = TABLA;

export function Icono({ n, clase = '', titulo }) {
  const interior = TABLA[n] ?? TABLA.more;
  const t = titulo ? `<title>${titulo.replace(/[<&]/g, (c) => (c === '<' ? '&lt;' : '&amp;'))}</title>` : '';
  return titulo
    ? html`<svg class=${'i ' + clase} viewBox="0 0 24 24" role="img" dangerouslySetInnerHTML=${{ __html: t + interior }}></svg>`
    : html`<svg class=${'i ' + clase} viewBox="0 0 24 24" aria-hidden="true" dangerouslySetInnerHTML=${{ __html: interior }}></svg>`;
}

function marca(pequeno) {
  return pequeno
    ? html`<rect width="100" height="100" rx="24" fill="#f1f0ec" /><rect x="1.3" y="1.3" width="97.4" height="97.4" rx="22.7" fill="none" stroke="#c2bdb1" stroke-width="2.6" /><rect x="16" y="60" width="68" height="18" rx="5" fill="#cdb787" /><path d=${LOGO.inicialPeq} fill="#1d1e22" />`
    : html`<rect width="100" height="100" rx="24" fill="#f1f0ec" /><rect x="0.9" y="0.9" width="98.2" height="98.2" rx="23.1" fill="none" stroke="#d6d3cb" stroke-width="1.6" /><rect x="20" y="58" width="60" height="17" rx="5" fill="#d9c9a3" /><path d=${LOGO.inicial} fill="#1d1e22" />`;
}

export function Logo({ pequeno = false, clase = 'logo' }) {
  return html`<svg class=${clase} viewBox="0 0 100 100" role="img" aria-label="Brevian">${marca(pequeno)}</svg>`;
}

export function Logotipo({ alto = 34 }) {
  const arte = (clase, color) => html`<svg class=${clase} viewBox="0 0 279 100" style=${{ height: alto + 'px' }} aria-hidden="true">
    <g transform="translate(0 4) scale(0.92)">${marca(false)}</g><path d=${LOGO.nombre} fill=${color} /></svg>`;
  return html`<span class="logotipo" role="img" aria-label="Brevian">${arte('lt-claro', '#1d1e22')}${arte('lt-oscuro', '#ececea')}</span>`;
}
