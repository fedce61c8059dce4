// Versión del programa que muestra la interfaz.
export const VERSION = '1.26.1128';
export const BUILD = '2339';

export const versionActual = `${VERSION} (build ${BUILD})`;
export const textoVersion = (o) => o.version + (o.build !== undefined && o.build !== null && o.build !== '' ? ' (build ' + o.build + ')' : '');

export function textoInstalar(o, n) {
  let t = 'Hay una versión nueva de Brevian: ' + textoVersion(o) + '. Tienes la ' + versionActual + '.';
  if (o.notas) t += '\n\n' + o.notas;
  t += '\n\n' + (o.tienda ? 'Microsoft Store la descargará e instalará. Brevian se cerrará para instalarla.' : 'Se descargará e instalará, y Brevian se volverá a abrir.');
  if (n > 0) t += ' Antes guarda ' + (n === 1 ? 'el documento con cambios' : 'los ' + n + ' documentos con cambios') + ': si no, los cambios se perderán.';
  return t;
}

