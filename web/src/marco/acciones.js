// Capa de acciones: selección de herramientas, el despachador de acciones del catálogo y las
// acciones de página.
import { servicios } from '../comun/servicios.js';
import { leerEstado, fijarEstado, docActivo, actualizarDoc, avisar } from '../comun/estado.js';
import { buscarHerramienta } from './catalogo.js';
import { abrirArchivos } from '../comun/documentos.js';
import { modificarDoc } from '../comun/modificar.js';
import { conOcupado, mostrarError } from '../comun/errores.js';
import { accionEditar, salirEdicion } from '../edicion/edicion.js';
import { elegirImagenNueva } from '../edicion/edicion-imagenes.js';
import { accionFormulario } from '../edicion/formularios.js';
import { accionEnlace } from '../edicion/enlaces.js';
import { enviarPendientes } from '../comun/pendientes.js';
import { aPuntos, formatoLongitud, preferencias } from '../comun/prefs.js';
import { preguntar } from '../comun/estado.js';
import { comprimirDocumento, comprimirVarios, crearEnBlanco, crearDesdeImagenes } from '../conversion/crear.js';
import * as documento from '../edicion/documento-acciones.js';
import { empezarAnotacion } from '../revision/comentarios.js';
import { accionComentarios } from '../revision/revision-comentarios.js';
import { accionFirma } from '../firma/rellenar.js';
import { nPaginas, numerosPaginas, origenReemplazo, rangosEtiquetas, bytesDeMB, nombreExtraido } from '../edicion/organizacion.js';
import { junto, dirname } from '../comun/path.js';

export { HERRAMIENTAS, buscarHerramienta, plural, NAVEGACION_HERRAMIENTAS, TARJETAS_INICIO } from './catalogo.js';

export function paginasObjetivo(doc) {
  const e = leerEstado();
  if (e.herramienta === 'organizar' && doc.paginasSel.length) return [...doc.paginasSel].sort((a, b) => a - b);
  return [doc.pagina];
}

// --- Herramientas -----------------------------------------------------------------------
export function abrirHerramienta(id) {
  enviarPendientes();
  fijarEstado({ editando: null });
  if (id !== 'editar') salirEdicion();
  const h = id ? buscarHerramienta(id) : null;
  if (!h) {
    fijarEstado({ herramienta: null, panelIzq: true });
    return;
  }
  if (h.vista === 'directa') {
    ejecutarDirecta(h.id);
    return;
  }
  const cambio = { herramienta: h.id, panelIzq: true };
  if (h.id === 'comentar') cambio.panelDer = 'comentarios';
  const e = leerEstado();
  if (h.vista === 'completa' || h.id === 'comentar' || docActivo(e)) {
    fijarEstado(cambio);
    return;
  }
  fijarEstado(cambio);
  if (e.docs.length) fijarEstado({ activo: e.docs[0].info.id });
  else avisar('Abre un documento para usar esta herramienta.', 'info');
}

function abrirHerramientaEditar() {
  if (leerEstado().herramienta !== 'editar') fijarEstado({ herramienta: 'editar', panelIzq: true });
  fijarEstado({ editando: null, anotar: null });
}

function ejecutarDirecta(id) {
  if (id === 'convertir') abrirArchivos();
  else if (id === 'medios') {
    fijarEstado({ herramienta: 'editar', panelIzq: true });
    setTimeout(() => window.dispatchEvent(new CustomEvent('brevian:mas-contenido')), 0);
  } else if (id === 'correo') avisar('Enviar por correo: prevista para la V2 de Brevian.', 'pendiente', 5000);
}

export function ejecutarEntrada(accion) {
  if (!accion) return;
  switch (accion.t) {
    case 'herramienta': abrirHerramienta(accion.id); break;
    case 'plan': avisar('Aún no disponible: ' + accion.texto, 'pendiente', 5000); break;
    case 'pendiente': servicios.pendiente(accion.clave).catch(mostrarError); break;
    case 'app': ejecutarAccion(accion.id); break;
  }
}

// Acciones cuya interfaz aún no está en esta versión.
const noDisponible = (id) => avisar(`Aún no disponible en esta versión (${id}).`, 'pendiente', 5000);

const SIN_DOC = new Set(['comprimir.varios', 'crear.blanco', 'crear.imagenes', 'comentarios.propiedades', 'firma.crear', 'firma.crearIniciales']);
const CONOCIDAS = /^(pagina|capas|adjunto|documento|seguridad|comprimir|crear|formulario|campo|comentarios|anotar|editar|firma|firmas|certificado)\.|^(ocultos|imprimir)$/;

export function ejecutarAccion(id) {
  const doc = docActivo();
  if (!CONOCIDAS.test(id)) {
    avisar('Acción desconocida: ' + id, 'error', 5000);
    return;
  }
  if (!doc && !SIN_DOC.has(id)) {
    avisar(id === 'imprimir' ? 'Abre un documento para imprimirlo.' : 'Abre un documento primero.', 'info', 5000);
    return;
  }
  if (id === 'editar.imagen') return elegirImagenNueva();
  if (id === 'editar.enlace' || id === 'editar.enlaceEditar') { abrirHerramientaEditar(); return accionEnlace(id.slice(7)); }
  if (id.startsWith('editar.')) return accionEditar(id.slice(7));
  if (id.startsWith('anotar.')) return empezarAnotacion(id.slice(7));
  if (id.startsWith('comentarios.')) return accionComentarios(id);
  if (id.startsWith('firma.')) return accionFirma(id);
  if (id.startsWith('formulario.') || id.startsWith('campo.')) return accionFormulario(id);
  if (id === 'comprimir.varios') return comprimirVarios();
  if (id.startsWith('comprimir.')) return comprimirDocumento(modificarDoc, id === 'comprimir.avanzada');
  switch (id) {
    case 'crear.blanco':
      return crearEnBlanco();
    case 'crear.imagenes':
      return crearDesdeImagenes();
    case 'pagina.girar':
    case 'pagina.girarDer':
    case 'pagina.girarIzq': {
      const grados = id === 'pagina.girarIzq' ? -90 : 90;
      return modificarDoc('Girando…', (d) => servicios.girar(d.info.id, paginasObjetivo(d), grados));
    }
    case 'pagina.insertarBlanco': {
      const pags = paginasObjetivo(doc);
      return modificarDoc('Insertando…', (d) => servicios.insertarEnBlanco(d.info.id, pags[pags.length - 1] + 1, d.pagina));
    }
    case 'pagina.insertar':
      return (async () => {
        let rutas;
        try {
          rutas = await servicios.elegirPdf(false, 'Insertar páginas de…');
        } catch (e) {
          mostrarError(e);
          return;
        }
        if (!rutas.length) return;
        const pags = paginasObjetivo(doc);
        return modificarDoc('Insertando…', (d) => servicios.insertarDesdeArchivo(d.info.id, rutas[0], pags[pags.length - 1] + 1));
      })();
    case 'pagina.eliminar':
      return eliminarPaginas(doc);
    case 'pagina.extraer':
      return extraerPaginas(doc);
    case 'pagina.reemplazar':
      return reemplazarPaginas(doc);
    case 'pagina.dividir':
      return dividirDocumento(doc, 'cada');
    case 'pagina.dividirTamano':
      return dividirDocumento(doc, 'tamano');
    case 'pagina.dividirMarcadores':
      return dividirDocumento(doc, 'marcadores');
    case 'pagina.recortar':
      return recortarPaginas(doc);
    case 'pagina.etiquetas':
      return etiquetasPagina(doc);
    case 'pagina.propiedades':
      return propiedadesPagina(doc);
    case 'certificado.firmar':
      return fijarEstado({ modal: 'certificado', modalDatos: null });
    case 'firmas.sellar':
      return import('../firma/certificado.js').then((m) => m.sellarDocumento());
    case 'firmas.validar':
      fijarEstado((e) => ({ panelDer: 'firmas', version: e.version + 1 }));
      return;
    case 'capas.encabezado':
      return documento.encabezadoPie(modificarDoc);
    case 'capas.bates':
      return documento.bates(modificarDoc);
    case 'capas.marca':
      return documento.marcaAgua(modificarDoc);
    case 'capas.fondo':
      return documento.fondo(modificarDoc);
    case 'capas.quitarEncabezado':
      return documento.quitarCapas(modificarDoc, ['Encabezado', 'Pie']);
    case 'capas.quitarMarca':
      return documento.quitarCapas(modificarDoc, ['MarcaAgua']);
    case 'capas.quitarFondo':
      return documento.quitarCapas(modificarDoc, ['Fondo']);
    case 'adjunto.agregar':
      return documento.agregarAdjunto(modificarDoc, doc);
    case 'documento.propiedades':
      return documento.propiedades(modificarDoc, doc);
    case 'seguridad.proteger':
      return documento.proteger(modificarDoc, doc);
    case 'seguridad.estado':
      return documento.informeSeguridad(doc);
    case 'seguridad.quitar':
      return documento.quitarSeguridad(modificarDoc, doc);
    case 'ocultos':
      return documento.quitarOculto(modificarDoc, doc);
    case 'imprimir':
      return enviarPendientes().then(() => fijarEstado({ modal: 'imprimir', modalDatos: null }));
    default:
      return noDisponible(id);
  }
}

export function abrirPreferencias(categoria) {
  fijarEstado({ modal: 'preferencias', modalDatos: { categoria: categoria ?? 'General' } });
}

export { actualizarDoc };

// --- Acciones de página -------------------------------------------------------------------
const CANCELAR = { etiqueta: 'Cancelar', valor: null };
const primario = (etiqueta) => ({ etiqueta, valor: 'si', principal: true });
const nombreDe = (ruta) => String(ruta).split(/[\\/]/).pop();

async function elegir(f) {
  try {
    return await f();
  } catch {
    return null;
  }
}

async function eliminarPaginas(doc) {
  const pags = paginasObjetivo(doc);
  let si = false;
  try {
    si = await servicios.confirmar(`¿Eliminar ${nPaginas(pags.length)} (${numerosPaginas(pags)})?`, 'Eliminar páginas');
  } catch {
    si = false;
  }
  if (!si) return;
  return modificarDoc('Eliminando…', (d) => servicios.eliminar(d.info.id, pags));
}

async function extraerPaginas(doc) {
  const pags = paginasObjetivo(doc);
  const r = await preguntar({
    titulo: 'Extraer páginas',
    texto: `Se extraerán ${nPaginas(pags.length)} (${numerosPaginas(pags)}) a un PDF nuevo.`,
    campos: [{ id: 'eliminar', etiqueta: 'Eliminar las páginas del documento después de extraerlas', tipo: 'casilla', valor: false }],
    botones: [CANCELAR, primario('Extraer…')],
  });
  if (r.boton !== 'si') return;
  const ruta = await elegir(() => servicios.elegirDestino(junto(doc.info.ruta, nombreExtraido(doc.info.nombre)), 'Guardar páginas extraídas'));
  if (!ruta) return;
  const info = await modificarDoc('Extrayendo…', (d) => servicios.extraer(d.info.id, pags, ruta, !!r.valores.eliminar));
  if (info) avisar('Páginas extraídas en ' + nombreDe(ruta), 'ok', 4000);
}

async function reemplazarPaginas(doc) {
  const pags = paginasObjetivo(doc);
  const rutas = await elegir(() => servicios.elegirPdf(false, 'Reemplazar con páginas de…'));
  if (!rutas?.length) return;
  const r = await preguntar({
    titulo: 'Reemplazar páginas',
    texto: `Se sustituirán ${nPaginas(pags.length)} (${numerosPaginas(pags)}) por páginas de «${nombreDe(rutas[0])}».`,
    campos: [{ id: 'desde', etiqueta: 'Desde la página del archivo de origen', tipo: 'numero', valor: 1, min: 1 }],
    botones: [CANCELAR, primario('Reemplazar')],
  });
  if (r.boton !== 'si') return;
  const origen = origenReemplazo(r.valores.desde, pags.length);
  return modificarDoc('Reemplazando…', (d) => servicios.reemplazar(d.info.id, pags, rutas[0], origen));
}

async function dividirDocumento(doc, modo) {
  let n = null;
  if (modo !== 'marcadores') {
    const cada = modo === 'cada';
    const r = await preguntar({
      titulo: 'Dividir documento',
      campos: [cada
        ? { id: 'n', etiqueta: 'Número máximo de páginas por archivo', tipo: 'numero', valor: 1, min: 1 }
        : { id: 'n', etiqueta: 'Tamaño máximo por archivo (MB)', tipo: 'numero', valor: 10, min: 0.1, paso: 0.5 }],
      botones: [CANCELAR, primario('Elegir carpeta…')],
    });
    if (r.boton !== 'si') return;
    n = cada ? Math.max(1, Math.floor(Number(r.valores.n) || 1)) : bytesDeMB(r.valores.n);
  }
  const carpeta = await elegir(() => servicios.elegirCarpeta('Carpeta de destino', dirname(doc.info.ruta)));
  if (!carpeta) return;
  const archivos = await conOcupado('Dividiendo…', () => servicios.dividir(doc.info.id, modo, n, null, carpeta));
  if (Array.isArray(archivos))
    avisar(`Documento dividido en ${archivos.length} ${archivos.length === 1 ? 'archivo' : 'archivos'}.`, 'ok', 5000);
}

async function recortarPaginas(doc) {
  const u = preferencias().unidades?.unidad ?? 'mm';
  const m = (id, etiqueta) => ({ id, etiqueta: `${etiqueta} (${u})`, tipo: 'numero', valor: 0, min: 0, paso: 0.1, ancho: 'medio' });
  const r = await preguntar({
    titulo: 'Recortar páginas',
    texto: 'Márgenes que se quitan, medidos desde el borde del soporte (MediaBox).',
    campos: [m('sup', 'Superior'), m('inf', 'Inferior'), m('izq', 'Izquierdo'), m('der', 'Derecho'),
      { id: 'rango', etiqueta: 'Aplicar a', tipo: 'select', valor: 'actual',
        opciones: [{ valor: 'actual', etiqueta: 'Página actual o seleccionadas' }, { valor: 'todas', etiqueta: 'Todas las páginas' }] }],
    botones: [CANCELAR, primario('Recortar')],
  });
  if (r.boton !== 'si') return;
  const v = r.valores;
  const pags = v.rango === 'todas' ? doc.info.paginas.map((_, i) => i) : paginasObjetivo(doc);
  const margenes = [v.izq, v.inf, v.der, v.sup].map((x) => aPuntos(Number(x) || 0, u));
  return modificarDoc('Recortando…', (d) => servicios.modificar('recortar_margenes', { id: d.info.id, paginas: pags, margenes }));
}

async function etiquetasPagina(doc) {
  const pags = paginasObjetivo(doc);
  const r = await preguntar({
    titulo: 'Etiquetas de página',
    texto: 'Numera las páginas desde la indicada. Las anteriores quedan con números arábigos desde 1. Sustituye las etiquetas existentes.',
    campos: [
      { id: 'desde', etiqueta: 'Desde la página', tipo: 'numero', valor: pags[0] + 1, min: 1, max: doc.info.paginas.length, ancho: 'medio' },
      { id: 'inicio', etiqueta: 'Empezar en', tipo: 'numero', valor: 1, min: 1, ancho: 'medio' },
      { id: 'estilo', etiqueta: 'Estilo', tipo: 'select', valor: 'D', opciones: [
        { valor: 'D', etiqueta: '1, 2, 3' }, { valor: 'r', etiqueta: 'i, ii, iii' }, { valor: 'R', etiqueta: 'I, II, III' },
        { valor: 'a', etiqueta: 'a, b, c' }, { valor: 'A', etiqueta: 'A, B, C' }, { valor: '', etiqueta: 'Sin número (solo prefijo)' }] },
      { id: 'prefijo', etiqueta: 'Prefijo', tipo: 'texto', valor: '' },
    ],
    botones: [CANCELAR, primario('Aplicar')],
  });
  if (r.boton !== 'si') return;
  const rangos = rangosEtiquetas(r.valores);
  return modificarDoc('Aplicando etiquetas…', (d) => servicios.modificar('etiquetar_paginas', { id: d.info.id, rangos }));
}

async function propiedadesPagina(doc) {
  const i = paginasObjetivo(doc)[0];
  const p = doc.info.paginas[i];
  if (!p) return;
  await preguntar({
    titulo: `Propiedades de página ${i + 1}`,
    texto: `Tamaño visible: ${formatoLongitud(p.ancho)} × ${formatoLongitud(p.alto)}` + (p.etiqueta ? ` · Etiqueta: ${p.etiqueta}` : ''),
    botones: [{ etiqueta: 'Cerrar', valor: null, principal: true }],
  });
}
