// Puente de escritorio: cada método es una orden con nombre y un objeto de argumentos.
import { invoke, urlEsquema } from './core.js';
import * as dialogo from './dialog.js';
import { preferencias } from './prefs.js';

export const FILTRO_PDF = [{ name: 'Documentos PDF', extensions: ['pdf'] }];
export const FILTRO_IMAGENES = [{ name: 'Imágenes', extensions: ['png', 'jpg', 'jpeg', 'tif', 'tiff', 'gif', 'bmp', 'webp'] }];

const nulo = (v) => (v === undefined ? null : v);
const comoLista = (r) => (r === null || r === undefined ? [] : Array.isArray(r) ? r : [r]);

export function direccionPagina(doc, pagina, escala, revision, suavizar) {
  const c = encodeURIComponent;
  let q = `doc=${c(doc)}&p=${c(pagina)}&esc=${Number(escala).toFixed(3)}&rev=${c(revision)}`;
  if (!suavizar) q += '&suave=0';
  return urlEsquema('brevian', 'pagina') + '?' + q;
}

export function crearPuente(llamar = invoke, dlg = dialogo) {
  const o = (cmd, args) => llamar(cmd, args);
  return {
    modo: 'escritorio',
    abrir: (ruta, contrasena) => o('abrir_pdf', { ruta, contrasena: nulo(contrasena) }),
    cerrar: (id) => o('cerrar_documento', { id }),
    info: (id) => o('info_documento', { id }),
    guardar: (id, ruta, sobrescribir = false) => o('guardar', { id, ruta: nulo(ruta), sobrescribir }),
    deshacer: (id) => o('deshacer', { id }),
    rehacer: (id) => o('rehacer', { id }),
    propiedades: (id) => o('propiedades_documento', { id }),
    infoArchivos: (rutas) => o('info_archivos', { rutas }),
    archivosIniciales: () => o('archivos_iniciales'),
    textoPagina: (id, pagina) => o('texto_pagina', { id, pagina }),
    marcadores: (id) => o('marcadores_documento', { id }),
    buscar: (id, consulta, mayusculas) => o('buscar', { id, consulta, mayusculas: !!mayusculas }),
    adjuntos: (id) => o('adjuntos_documento', { id }),
    firmas: (id) => o('firmas', { id }),
    anotaciones: (id) => o('anotaciones', { id }),
    formulario: (id) => o('formulario', { id }),
    autorSistema: () => o('autor_sistema'),
    carpetaUsuario: (cual) => o('plugin:path|resolve_directory', { directory: cual }),
    parrafos: (id, pagina) => o('parrafos', { id, pagina }),
    editarParrafo: (id, pagina, indice, texto, op = {}) =>
      o('editar_parrafo', {
        id, pagina, indice, texto,
        caja: op.caja ? [op.caja.izq, op.caja.der, op.caja.base] : null,
        alineacion: nulo(op.alineacion),
      }),
    girar: (id, paginas, grados) => o('girar_paginas', { id, paginas, grados }),
    eliminar: (id, paginas) => o('eliminar_paginas', { id, paginas }),
    mover: (id, paginas, destino) => o('mover_paginas', { id, paginas, destino }),
    insertarDesdeArchivo: (id, ruta, posicion) => o('insertar_desde_archivo', { id, ruta, paginasOrigen: null, posicion }),
    insertarEnBlanco: (id, posicion, referencia) => o('insertar_en_blanco', { id, posicion, referencia }),
    extraer: (id, paginas, ruta, eliminar) => o('extraer_paginas', { id, paginas, ruta, eliminar: !!eliminar }),
    reemplazar: (id, paginas, ruta, paginasOrigen) => o('reemplazar_paginas', { id, paginas, ruta, paginasOrigen }),
    dividir: (id, modo, n, cortes, carpeta) => o('dividir', { id, modo, n, cortes, carpeta }),
    combinar: (rutas) => o('combinar_archivos', { rutas }),
    pendiente: (clave) => o('servicio_pendiente', { clave }),
    modificar: (cmd, args) => o(cmd, args),
    llamar: (cmd, args) => o(cmd, args),

    urlPagina: (doc, pagina, escala, revision) =>
      direccionPagina(doc, pagina, escala, revision, preferencias().presentacion?.suavizarTexto !== false),

    elegirPdf: async (varios, title, defaultPath) =>
      comoLista(await dlg.open({ multiple: !!varios, directory: false, filters: FILTRO_PDF, title: nulo(title), defaultPath: nulo(defaultPath) })),
    elegirImagenes: async (title) =>
      comoLista(await dlg.open({ multiple: true, directory: false, filters: FILTRO_IMAGENES, title: nulo(title) })),
    elegirArchivo: async (title) => {
      const r = comoLista(await dlg.open({ multiple: false, directory: false, title: nulo(title) }));
      return r.length ? [r[0]] : [];
    },
    elegirDestino: async (defaultPath, title, filtros) =>
      nulo(await dlg.save({ filters: filtros ?? FILTRO_PDF, title: nulo(title), defaultPath: nulo(defaultPath) })),
    elegirCarpeta: async (title, defaultPath) => {
      const r = await dlg.open({ multiple: false, directory: true, title: nulo(title), defaultPath: nulo(defaultPath) });
      return Array.isArray(r) ? (r[0] ?? null) : nulo(r);
    },
    confirmar: (texto, titulo) => dlg.confirm(texto, { title: titulo || 'Brevian', kind: 'warning' }),
  };
}
