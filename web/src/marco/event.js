// Eventos del proceso de escritorio: el proceso llama a __BREVIAN_INTERNO__.__evento(nombre, carga).
import { invoke } from './core.js';

const oyentes = new Map();
const registrados = new Set();

function despachar(nombre, carga) {
  const lista = oyentes.get(nombre);
  if (!lista) return;
  for (const f of [...lista]) {
    try {
      f({ event: nombre, payload: carga });
    } catch (e) {
      console.error('[eventos]', nombre, e);
    }
  }
}

function instalar() {
  if (typeof window === 'undefined' || !window.__BREVIAN_INTERNO__) return false;
  if (window.__BREVIAN_INTERNO__.__evento !== despachar) window.__BREVIAN_INTERNO__.__evento = despachar;
  return true;
}

// Escucha un evento; devuelve una promesa con la función que deja de escucharlo.
export async function listen(nombre, f) {
  const i = typeof window !== 'undefined' ? window.__BREVIAN_INTERNO__ : undefined;
  if (i && typeof i.escuchar === 'function') {
    const quitar = await i.escuchar(nombre, f);
    return () => { Promise.resolve(quitar()).catch(() => {}); };
  }
  if (!instalar()) return () => {};
  if (!oyentes.has(nombre)) oyentes.set(nombre, new Set());
  oyentes.get(nombre).add(f);
  if (!registrados.has(nombre)) {
    registrados.add(nombre);
    try {
      await invoke('plugin:event|listen', { event: nombre });
    } catch (e) {
      registrados.delete(nombre);
      throw e;
    }
  }
  return () => oyentes.get(nombre)?.delete(f);
}

export const _despachar = despachar;
