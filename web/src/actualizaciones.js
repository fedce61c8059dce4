// Avisos de actualización: comprobación en segundo plano y a petición, aviso e instalación.
import { html } from './html.js';
import { useEffect } from 'preact/hooks';
import { servicios, enEscritorio } from './servicios.js';
import { usarEstado, leerEstado, fijarEstado, avisar, preguntar } from './estado.js';
import { Icono } from './iconos.js';
import { listen } from './marco/event.js';
import { versionActual, textoVersion, textoInstalar } from './version.js';

export async function comprobarActualizacion() {
  const r = await servicios.llamar('actualizacion_buscar', {});
  if (r) {
    const previa = leerEstado().actualizacion;
    fijarEstado({ actualizacion: { tienda: !!r.tienda, version: String(r.version ?? ''), build: r.build ?? null, notas: r.notas ?? '', progreso: previa?.progreso ?? null, oculta: false } });
  } else fijarEstado({ actualizacion: null });
  return r;
}

export const comprobarEnSegundoPlano = () => comprobarActualizacion().catch(() => undefined);

export async function buscarActualizacionesManual() {
  if (!enEscritorio()) {
    avisar('Las actualizaciones solo se comprueban en la aplicación de escritorio.', 'pendiente');
    return;
  }
  fijarEstado({ ocupado: 'Buscando actualizaciones…' });
  let r;
  try {
    r = await comprobarActualizacion();
  } catch {
    fijarEstado({ ocupado: null });
    await preguntar({ titulo: 'Buscar actualizaciones', texto: 'No se ha podido comprobar si hay una versión nueva. Revisa la conexión a Internet e inténtalo más tarde.',
      botones: [{ etiqueta: 'Aceptar', valor: 'ok', principal: true }] });
    return;
  }
  fijarEstado({ ocupado: null });
  if (r) {
    fijarEstado((e) => ({ actualizacion: e.actualizacion && { ...e.actualizacion, oculta: false } }));
    await instalarActualizacion();
  } else {
    await preguntar({ titulo: 'Brevian está al día', logotipo: true, texto: 'Tienes la última versión, ' + versionActual + '.',
      botones: [{ etiqueta: 'Aceptar', valor: 'ok', principal: true }] });
  }
}

const fijarProgreso = (progreso) => fijarEstado((e) => (e.actualizacion ? { actualizacion: { ...e.actualizacion, progreso } } : null));

export async function instalarActualizacion() {
  const o = leerEstado().actualizacion;
  if (!o || o.progreso !== null) return;
  const n = leerEstado().docs.filter((d) => d.info.modificado).length;
  const r = await preguntar({
    titulo: 'Actualizar Brevian', logotipo: true, texto: textoInstalar(o, n),
    botones: [
      { etiqueta: 'Más tarde', valor: 'no' },
      { etiqueta: n > 0 ? 'Actualizar sin guardar' : o.tienda ? 'Actualizar' : 'Actualizar y reiniciar', valor: 'si', principal: n === 0 },
    ],
  });
  if (r.boton !== 'si') return;
  let quitar = () => {};
  try {
    quitar = await listen('actualizacion-progreso', (ev) => {
      const p = ev.payload ?? {};
      fijarProgreso(p.total ? Math.min(1, p.descargado / p.total) : 0);
    });
  } catch { /* sin progreso */ }
  fijarProgreso(0);
  try {
    await servicios.llamar('actualizacion_instalar', {});
    fijarProgreso(null);
  } catch (e) {
    fijarProgreso(null);
    avisar(typeof e === 'string' ? e : 'No se ha podido instalar la actualización.', 'error', 8000);
    comprobarEnSegundoPlano();
  } finally {
    quitar();
  }
}

export function usarComprobacionPeriodica() {
  useEffect(() => {
    if (!enEscritorio()) return undefined;
    let intervalo = null;
    const primera = setTimeout(() => {
      comprobarEnSegundoPlano();
      intervalo = setInterval(comprobarEnSegundoPlano, 86400000);
      intervalo?.unref?.();
    }, 4000);
    primera?.unref?.();
    return () => { clearTimeout(primera); if (intervalo) clearInterval(intervalo); };
  }, []);
}

export function AvisoActualizacion() {
  const e = usarEstado();
  const o = e.actualizacion;
  if (!o || o.oculta) return null;
  const pct = o.progreso !== null ? Math.round(o.progreso * 100) : 0;
  let texto;
  if (o.progreso === null) texto = 'Hay una versión nueva de Brevian' + (o.tienda ? ' en Microsoft Store' : '') + ': ' + textoVersion(o);
  else if (o.tienda) texto = 'Microsoft Store está instalando Brevian ' + textoVersion(o) + '…';
  else texto = 'Descargando Brevian ' + textoVersion(o) + '… ' + (o.progreso > 0 ? pct + ' %' : '');
  return html`<div class="aviso-actualizacion" role="status"><${Icono} n="info" /><span>${texto}</span><span class="hueco"></span>
    ${o.progreso === null
      ? html`<button class="btn pri" onClick=${instalarActualizacion}>Actualizar</button>
        <button class="bi" title="Ocultar" onClick=${() => fijarEstado((s) => ({ actualizacion: { ...s.actualizacion, oculta: true } }))}><${Icono} n="close" /></button>`
      : html`<div class="progreso"><div style=${{ width: pct + '%' }}></div></div>`}
  </div>`;
}
