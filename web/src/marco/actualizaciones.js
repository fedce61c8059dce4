// Avisos de actualización: comprobación en segundo plano y a petición, aviso e instalación.
import { html } from '../comun/html.js';
import { useEffect } from 'preact/hooks';
import { servicios, enEscritorio } from '../comun/servicios.js';
import { usarEstado, leerEstado, fijarEstado, avisar, preguntar } from '../comun/estado.js';
import { Icono } from '../comun/iconos.js';
import { listen } from '../comun/event.js';
import { versionActual, textoVersion, textoInstalar } from './version.js';
import { preferencias } from '../comun/prefs.js';

export const TEXTO_INSTALADA = 'Actualización instalada: guarda tus documentos y reinicia Brevian';

// La preferencia solo apaga las comprobaciones en segundo plano; la del menú siempre se hace.
export const comprobacionAutomatica = () => preferencias().actualizaciones?.comprobar !== false;

// Una copia construida sin dirección ni clave de actualizaciones no busca versiones nuevas.
export const actualizacionesConfiguradas = () => globalThis.window?.__BREVIAN_INTERNO__?.actualizaciones === true;
export const TEXTO_SIN_CONFIGURAR = 'Las actualizaciones no están configuradas en esta copia de Brevian (se construyó sin la dirección '
  + 'de actualizaciones o sin su clave de firma): no se buscan versiones nuevas. Actualízala con el gestor de paquetes del sistema '
  + 'o construyendo una versión nueva.';

export async function comprobarActualizacion() {
  const r = await servicios.llamar('actualizacion_buscar', {});
  if (r) {
    const previa = leerEstado().actualizacion;
    const version = String(r.version ?? '');
    // Una versión ya instalada que espera al reinicio sigue ofreciendo reiniciar.
    const instalada = !!previa?.instalada && previa.version === version;
    fijarEstado({ actualizacion: { tienda: !!r.tienda, version, build: r.build ?? null, notas: r.notas ?? '', progreso: previa?.progreso ?? null, oculta: false, instalada } });
  } else fijarEstado({ actualizacion: null });
  return r;
}

export const comprobarEnSegundoPlano = () => comprobarActualizacion().catch(() => undefined);

export async function buscarActualizacionesManual() {
  if (!enEscritorio()) {
    avisar('Las actualizaciones solo se comprueban en la aplicación de escritorio.', 'pendiente');
    return;
  }
  if (!actualizacionesConfiguradas()) {
    await preguntar({ titulo: 'Buscar actualizaciones', texto: TEXTO_SIN_CONFIGURAR, botones: [{ etiqueta: 'Aceptar', valor: 'ok', principal: true }] });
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

const sinGuardar = () => leerEstado().docs.filter((d) => d.info.modificado).length;

// Arranca la versión que se instaló sin reiniciar porque había documentos con cambios.
export async function reiniciarAhora() {
  const n = sinGuardar();
  if (n > 0) {
    const r = await preguntar({
      titulo: 'Reiniciar Brevian', texto: (n === 1 ? 'Hay un documento con cambios sin guardar' : 'Hay ' + n + ' documentos con cambios sin guardar') + ': si reinicias ahora, los cambios se perderán.',
      botones: [{ etiqueta: 'Cancelar', valor: 'no', principal: true }, { etiqueta: 'Reiniciar sin guardar', valor: 'si' }],
    });
    if (r.boton !== 'si') return;
  }
  try {
    await servicios.llamar('actualizacion_instalar', { reiniciar: true });
  } catch (e) {
    avisar(typeof e === 'string' ? e : 'No se ha podido reiniciar Brevian.', 'error', 8000);
  }
}

export async function instalarActualizacion() {
  const o = leerEstado().actualizacion;
  if (!o || o.progreso !== null) return;
  if (o.instalada) return reiniciarAhora();
  const n = sinGuardar();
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
    const r = await servicios.llamar('actualizacion_instalar', {});
    fijarProgreso(null);
    // Instalada sin reiniciar porque quedaban documentos con cambios: lo dice el aviso.
    if (typeof r === 'string') fijarEstado((e) => (e.actualizacion ? { actualizacion: { ...e.actualizacion, instalada: true, oculta: false } } : null));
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
    if (!enEscritorio() || !actualizacionesConfiguradas()) return undefined;
    let intervalo = null;
    const tanda = () => { if (comprobacionAutomatica()) comprobarEnSegundoPlano(); };
    const primera = setTimeout(() => {
      tanda();
      intervalo = setInterval(tanda, 86400000);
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
  if (o.instalada && o.progreso === null) {
    return html`<div class="aviso-actualizacion" role="status"><${Icono} n="info" /><span>${TEXTO_INSTALADA}</span><span class="hueco"></span>
      <button class="btn pri" onClick=${reiniciarAhora}>Reiniciar ahora</button>
      <button class="bi" title="Ocultar" onClick=${() => fijarEstado((s) => ({ actualizacion: { ...s.actualizacion, oculta: true } }))}><${Icono} n="close" /></button>
    </div>`;
  }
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
