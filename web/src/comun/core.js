// Sustituto mínimo de las interfaces del marco de escritorio sobre el global que inyecta
// la aplicación: window.__BREVIAN_INTERNO__ = { invoke(cmd, args) → Promise }.
const interno = () => (typeof window !== 'undefined' ? window.__BREVIAN_INTERNO__ : undefined);

export const enEscritorio = () => !!interno();

export function invoke(cmd, args) {
  const i = interno();
  if (!i) return Promise.reject('no hay aplicación de escritorio');
  try {
    return Promise.resolve(i.invoke(cmd, args === undefined ? {} : args));
  } catch (e) {
    return Promise.reject(e);
  }
}

// Dirección de un recurso del esquema propio de las páginas («brevian://localhost/» salvo que
// la aplicación diga otra base).
export function urlEsquema(esquema, ruta) {
  const base = interno()?.paginas;
  const raiz = esquema === 'brevian' && typeof base === 'string' && base ? base : `${esquema}://localhost/`;
  return raiz.replace(/\/?$/, '/') + ruta.replace(/^\//, '');
}
