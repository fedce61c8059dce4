// `servicios`: el único objeto por el que la interfaz llega al proceso. Empieza siendo el
// sustituto del navegador y se cambia por el puente de escritorio al arrancar.
import { enEscritorio as hayEscritorio } from './core.js';

export const MENSAJE_SIN_MOTOR = 'Esta interfaz necesita la aplicación Brevian (motor no disponible en el navegador).';

export const sustituto = new Proxy(
  {},
  {
    get(_, clave) {
      if (clave === 'modo') return 'sin-motor';
      if (clave === 'urlPagina') return () => '';
      if (clave === 'then' || typeof clave === 'symbol') return undefined;
      return () => Promise.reject(MENSAJE_SIN_MOTOR);
    },
  },
);

export let servicios = sustituto;

export const enEscritorio = () => hayEscritorio();

export const esMac = () =>
  typeof navigator !== 'undefined' && (String(navigator.platform ?? '').includes('Mac') || String(navigator.userAgent ?? '').includes('Mac OS X'));

export async function elegirServicios() {
  if (hayEscritorio()) {
    const m = await import('./puente.js');
    servicios = m.crearPuente();
  }
  return servicios;
}
