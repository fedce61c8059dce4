// Cambios del documento activo: cada orden que lo modifica pasa por aquí (permisos, indicador
// de ocupado, la información nueva y el aviso de fallo). No importa ninguna herramienta.
import { fijarEstado, docActivo, avisar, quitarPista } from './estado.js';
import { aplicarInfo, conPermisos } from './documentos.js';
import { mostrarError } from './errores.js';

// Con `lanzar`, un fallo (salvo "PERMISOS", que pide la contraseña) vuelve a quien llama en
// vez de mostrarse: un diálogo que se queda abierto con el motivo.
export async function modificarDoc(etiqueta, trabajo, { lanzar = false } = {}) {
  const doc = docActivo();
  if (!doc) {
    avisar('Abre un documento primero.', 'info', 5000);
    return undefined;
  }
  try {
    return await conPermisos(doc, async () => {
      fijarEstado({ ocupado: etiqueta });
      try {
        const info = await trabajo(docActivo() ?? doc);
        aplicarInfo(info);
        // Lo hecho ya se ve: la pista de cómo hacerlo sobra.
        quitarPista();
        fijarEstado((e) => ({ version: e.version + 1 }));
        return info;
      } finally {
        fijarEstado({ ocupado: null });
      }
    });
  } catch (err) {
    if (lanzar) throw err;
    mostrarError(err);
    return undefined;
  }
}
