// Valores escritos que aún no han llegado al documento (un campo con el foco, por ejemplo).
// Quien guarda, cierra, imprime, exporta o cambia de herramienta los envía antes.
const pendientes = new Map();

export function anotarPendiente(clave, enviar) {
  pendientes.set(clave, enviar);
}

export function quitarPendiente(clave) {
  pendientes.delete(clave);
}

// Envía todo lo pendiente y espera a que termine; los fallos ya se han mostrado.
export async function enviarPendientes() {
  const lista = [...pendientes.values()];
  pendientes.clear();
  await Promise.all(lista.map((f) => Promise.resolve().then(f).catch(() => {})));
}

export const hayPendientes = () => pendientes.size > 0;
