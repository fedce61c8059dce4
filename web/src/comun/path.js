// Rutas: lo que la interfaz necesita, sin llamar al proceso.
export const basename = (ruta) => String(ruta ?? '').split(/[\\/]/).pop();
export function dirname(ruta) {
  const s = String(ruta ?? '');
  const i = Math.max(s.lastIndexOf('/'), s.lastIndexOf('\\'));
  return i <= 0 ? (i === 0 ? s.slice(0, 1) : '') : s.slice(0, i);
}
export const join = (...partes) => partes.filter(Boolean).join('/').replace(/\/+/g, '/');
// El nombre (sin sus carpetas) dentro de la carpeta de `ruta`: donde empieza un diálogo de
// guardar junto al documento. Solo el nombre si la ruta no tiene carpeta.
export function junto(ruta, nombre) {
  const carpeta = dirname(ruta);
  return carpeta ? join(carpeta, basename(nombre)) : basename(nombre);
}
