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

export function mostrarError(e) {
  const t = textoError(e);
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
