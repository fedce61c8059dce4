// Responde a los diálogos genéricos con la lista dada, en orden.
export function contestar(E, respuestas) {
  const vistos = [];
  const quitar = E.suscribir((e) => {
    if (!e.dialogo || vistos.includes(e.dialogo)) return;
    vistos.push(e.dialogo);
    const r = respuestas.shift();
    queueMicrotask(() => E.responderDialogo(r?.boton ?? null, r?.valores ?? {}));
  });
  return { vistos, quitar };
}
