// Piezas de todos los paneles laterales: la carga de sus datos y su cabecera.
import { html } from './html.js';
import { useEffect, useState } from 'preact/hooks';
import { fijarEstado } from './estado.js';
import { Icono } from './iconos.js';
import { textoError } from './errores.js';

export function usarCarga(cargar, deps) {
  const [r, fijar] = useState({ datos: null, error: null });
  useEffect(() => {
    let vivo = true;
    fijar((a) => ({ datos: a.datos, error: null }));
    Promise.resolve().then(cargar).then(
      (datos) => { if (vivo) fijar({ datos, error: null }); },
      (err) => { if (vivo) fijar((a) => ({ datos: a.datos, error: textoError(err) })); },
    );
    return () => { vivo = false; };
  }, deps);
  return r;
}

export function CabeceraPanel({ titulo, cuenta, children }) {
  return html`<div class="cab-panel"><h3>${titulo}</h3>
    ${cuenta !== undefined && cuenta !== null && html`<span class="count">${cuenta}</span>`}
    <span class="hueco"></span>${children}
    <button class="bi" title="Cerrar" onClick=${() => fijarEstado({ panelDer: null })}><${Icono} n="close" /></button></div>`;
}
