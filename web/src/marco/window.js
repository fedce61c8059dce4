// La ventana actual: cerrar, título, foco, petición de cierre y archivos soltados.
import { invoke } from './core.js';
import { listen } from './event.js';

export function getCurrentWindow() {
  const v = {
    close: () => invoke('plugin:window|close'),
    destroy: () => invoke('plugin:window|close'),
    setTitle: (value) => invoke('plugin:window|set_title', { value }),
    setFocus: () => invoke('plugin:window|set_focus'),
    // El manejador recibe un evento con preventDefault(); sin él, la ventana se cierra.
    onCloseRequested: (manejador) =>
      listen('marco://cerrar-solicitado', async () => {
        let impedido = false;
        const ev = { preventDefault: () => { impedido = true; } };
        await manejador(ev);
        if (!impedido) await v.close();
      }),
    // Archivos soltados sobre la ventana: { type: 'drop', paths }.
    onDragDropEvent: (manejador) =>
      listen('marco://soltar-archivos', (e) =>
        manejador({ payload: { type: 'drop', paths: Array.isArray(e.payload?.paths) ? e.payload.paths : [] } })),
  };
  return v;
}
