// Avisos de un documento firmado o certificado: los da el guardado y los dan las herramientas
// que reescriben el documento.
import { servicios } from './servicios.js';

// Lo que reescribe el documento entero invalida sus firmas: la confirmación lo dice.
export const AVISO_FIRMAS = 'El documento está firmado: sus firmas dejarán de ser válidas.';
// Un documento certificado admite solo los cambios de su nivel: el primero que no admite se
// confirma una vez, con el nombre del documento.
export const avisoCertificacion = (nombre) =>
  '«' + nombre + '» está certificado y su certificación no admite este cambio: si lo haces, ' +
  'la certificación dejará de ser válida.';
// Un documento protegido se vuelve a cifrar entero al guardar sus cambios.
export const AVISO_GUARDAR_PROTEGIDO =
  'El documento está protegido y firmado: al guardar los cambios se vuelve a cifrar entero y sus firmas dejarán de ser válidas.';
// Un guardado con firmas añade una sección a los bytes firmados: lo quitado sigue en ellos.
export const AVISO_QUITADO_FIRMADO =
  'El documento está firmado: lo que hayas quitado sigue en la versión firmada del archivo. ' +
  'Para quitarlo del todo, usa «Quitar información oculta» (las firmas dejarán de ser válidas).';
export async function avisoFirmas(id) {
  try {
    const f = await servicios.llamar('firmas', { id });
    return Array.isArray(f) && f.length ? ' ' + AVISO_FIRMAS : '';
  } catch {
    return '';
  }
}
