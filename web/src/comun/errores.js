// Fallos de las órdenes como avisos, y trabajos con el indicador de ocupado.
import { fijarEstado, avisar } from './estado.js';
import { listen } from './event.js';

export function textoError(e) {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  if (e && typeof e === 'object' && typeof e.message === 'string') return e.message;
  try {
    return JSON.stringify(e);
  } catch {
    return String(e);
  }
}

// Clase del error de una orden: la que da el proceso ("permisos", "contrasena", "sin_ruta",
// "cambiado_en_disco", "certificacion", "cancelado"), o "general". Un rechazo que trae solo
// el texto (de un puente que no da la clase) tiene la clase de su marcador, si es uno.
const MARCADORES = new Map([
  ['PERMISOS', 'permisos'], ['CONTRASENA', 'contrasena'], ['SIN_RUTA', 'sin_ruta'],
  ['CAMBIADO_EN_DISCO', 'cambiado_en_disco'], ['CERTIFICACION', 'certificacion'], ['CANCELADO', 'cancelado'],
]);
export function claseError(e) {
  if (e && typeof e === 'object' && typeof e.clase === 'string') return e.clase;
  return MARCADORES.get(textoError(e)) ?? 'general';
}

// Un texto de error del proceso empieza en minúscula (es una cadena de contextos): se muestra
// con mayúscula inicial, salvo que empiece por un nombre de archivo o una ruta.
export function aFrase(t) {
  const m = /^(\p{Ll})(\p{L}*)(?=[\s:,]|$)/u.exec(t);
  return m ? m[1].toUpperCase() + t.slice(1) : t;
}

// Un aviso no nombra la biblioteca de PDF: «PDFium no pudo escribir…» es «no se pudo
// escribir…». El texto del motor, tal cual, va a la consola.
export function sinBiblioteca(t) {
  const r = t.replace(/(^|[\s:(«])PDFium no (pudo|puede) /g, '$1no se $2 ');
  if (r !== t) console.warn('[error]', t);
  return r;
}

export function mostrarError(e) {
  const t = aFrase(sinBiblioteca(textoError(e)));
  avisar(t, t.startsWith('Aún no disponible') ? 'pendiente' : 'error', 7000);
}

export async function conOcupado(etiqueta, trabajo) {
  fijarEstado({ ocupado: etiqueta });
  try {
    return await trabajo();
  } catch (e) {
    mostrarError(e);
    return undefined;
  } finally {
    fijarEstado({ ocupado: null });
  }
}

// Un trabajo largo con la capa de ocupado, el progreso que llega con el evento `evento` (el
// texto lo da `detalle(carga)`) y «Cancelar», que llama a `cancelar` (el trabajo termina
// entonces con su error). Da lo que dé el trabajo; sus errores se lanzan.
export async function conProgreso(etiqueta, { evento, detalle, cancelar }, trabajo) {
  let actual = { texto: etiqueta, detalle: null, cancelar: null, cancelando: false };
  const poner = (cambios) => {
    actual = { ...actual, ...cambios };
    fijarEstado({ ocupado: actual });
  };
  const pedirCancelar = cancelar
    ? async () => {
      poner({ cancelando: true, detalle: 'Cancelando…' });
      try {
        await cancelar();
      } catch { /* el trabajo termina igual */ }
    }
    : null;
  poner({ cancelar: pedirCancelar });
  let quitar = () => {};
  try {
    quitar = await listen(evento, (ev) => {
      if (!actual.cancelando) poner({ detalle: detalle(ev.payload ?? {}) });
    });
  } catch { /* sin progreso */ }
  try {
    return await trabajo();
  } finally {
    quitar();
    fijarEstado({ ocupado: null });
  }
}
