// Fallos de las órdenes como avisos, y trabajos con el indicador de ocupado.
import { fijarEstado, avisar } from './estado.js';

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
