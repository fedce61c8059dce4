// Preguntas antes de escribir un documento: guardar igualmente, guardarlo con otro nombre o no
// guardar. La usa cualquier aviso previo al guardado.
import { preguntar } from './estado.js';

export const GUARDAR = 'guardar';
export const GUARDAR_COMO = 'como';

// Diálogo con «Cancelar», «Guardar como…» (si `como`) y `guardar` (el texto del botón de
// seguir). Da GUARDAR, GUARDAR_COMO o null (cancelado o cerrado).
export async function preguntarAntesDeGuardar({ titulo, texto, guardar = 'Guardar de todos modos', como = true }) {
  const botones = [{ etiqueta: 'Cancelar', valor: null }];
  if (como) botones.push({ etiqueta: 'Guardar como…', valor: GUARDAR_COMO });
  botones.push({ etiqueta: guardar, valor: GUARDAR, principal: true });
  const r = await preguntar({ titulo, texto, botones });
  return r.boton === GUARDAR || r.boton === GUARDAR_COMO ? r.boton : null;
}

// El archivo del documento ha cambiado en el disco desde que se abrió o se guardó.
export const preguntarCambiadoEnDisco = (nombre) => preguntarAntesDeGuardar({
  titulo: 'El archivo ha cambiado',
  texto: `«${nombre}» ha cambiado en el disco desde que se abrió o se guardó por última vez: otro programa lo ha ` +
    'modificado o sustituido. Si lo guardas encima, se pierde lo que tenga ahora el archivo.',
});
