// Rutas: lo que la interfaz necesita, sin llamar al proceso.
export const basename = (ruta) => String(ruta ?? '').split(/[\\/]/).pop();
export function dirname(ruta) {
  const s = String(ruta ?? '');
  const i = Math.max(s.lastIndexOf('/'), s.lastIndexOf('\\'));
  return i <= 0 ? (i === 0 ? s.slice(0, 1) : '') : s.slice(0, i);
}
export const join = (...partes) => partes.filter(Boolean).join('/').replace(/\/+/g, '/');
