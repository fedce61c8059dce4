// Un proceso simulado detrás del puente de escritorio: cada orden enviada queda en `llamadas`
// y `simulado.responder(orden, args)` da su respuesta (o lanza el texto de error).
import './almacen-local.mjs';

export { contestar } from './dialogos.mjs';

export const llamadas = [];
export const simulado = { responder: () => null };

globalThis.window = globalThis;
globalThis.CustomEvent ??= class extends Event { constructor(t, o) { super(t); this.detail = o?.detail; } };
window.__BREVIAN_INTERNO__ = {
  invoke: (cmd, args) => {
    llamadas.push([cmd, args]);
    return new Promise((ok, mal) => {
      try { ok(simulado.responder(cmd, args)); } catch (e) { mal(e); }
    });
  },
};
