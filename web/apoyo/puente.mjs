// El puente de escritorio de verdad (src/plataforma/puente.js) en una ventana simulada, con un
// proceso falso detrás: responder(cmd, args) da el valor (o una promesa) o lanza el texto del
// error (o {message, clase}, un error con clase). Los oyentes de eventos reciben ids propios; evento(nombre, carga) los entrega como lo
// hace el proceso.
import fs from 'node:fs';
import path from 'node:path';
import { raiz } from '../piezas.mjs';

const codigo = fs.readFileSync(path.join(raiz, '..', 'src', 'plataforma', 'puente.js'), 'utf8');

// Como una copia con las actualizaciones configuradas, salvo que se diga otra cosa.
export function instalarPuente(w, responder, { actualizaciones = true } = {}) {
  let id = 0;
  w.webkit = {
    messageHandlers: {
      brevian: {
        postMessage: async (mensaje) => {
          const { cmd, args } = JSON.parse(mensaje);
          try {
            const valor = cmd === 'plugin:event|listen' ? (await responder(cmd, args), ++id) : await responder(cmd, args);
            return JSON.stringify({ ok: true, valor: valor ?? null });
          } catch (e) {
            const error = typeof e === 'string' ? e : String(e?.message ?? e);
            return JSON.stringify({ ok: false, error, clase: typeof e?.clase === 'string' ? e.clase : 'general' });
          }
        },
      },
    },
  };
  new Function('window', codigo.replace('"__ACTUALIZACIONES__"', actualizaciones ? '"si"' : '"no"'))(w);
  return { evento: (nombre, carga) => w.__BREVIAN_INTERNO__.__evento(nombre, carga) };
}
