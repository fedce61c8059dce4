// Eventos del proceso de escritorio: los reparte el puente (__BREVIAN_INTERNO__.escuchar),
// que es quien los recibe del proceso.
// Escucha un evento; devuelve una promesa con la función que deja de escucharlo. Sin puente
// (el navegador), no llega ninguno.
export async function listen(nombre, f) {
  const i = typeof window !== 'undefined' ? window.__BREVIAN_INTERNO__ : undefined;
  if (!i || typeof i.escuchar !== 'function') return () => {};
  const quitar = await i.escuchar(nombre, f);
  return () => { Promise.resolve(quitar()).catch(() => {}); };
}
