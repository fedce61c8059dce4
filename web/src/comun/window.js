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
    // Arrastre de archivos desde fuera: { type: 'enter' | 'leave' | 'drop', paths }.
    onDragDropEvent: async (manejador) => {
      const quitar = await Promise.all([
        listen('marco://arrastre-entra', () => manejador({ payload: { type: 'enter', paths: [] } })),
        listen('marco://arrastre-sale', () => manejador({ payload: { type: 'leave', paths: [] } })),
        listen('marco://soltar-archivos', (e) =>
          manejador({ payload: { type: 'drop', paths: Array.isArray(e.payload?.paths) ? e.payload.paths : [] } })),
      ]);
      return () => quitar.forEach((f) => f());
    },
  };
  return v;
}
