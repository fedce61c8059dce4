// Capa de acciones: errores, llamadas que modifican el documento, selección de herramientas
// y el despachador de acciones del catálogo.
import { servicios } from './servicios.js';
import { leerEstado, fijarEstado, docActivo, actualizarDoc, avisar, olvidarDocumento } from './estado.js';
import { buscarHerramienta } from './catalogo.js';
import { abrirArchivos, pedirPermisos } from './documentos.js';
import { buscarEnDocumento } from './busqueda.js';

export { HERRAMIENTAS, buscarHerramienta, plural, NAVEGACION_HERRAMIENTAS, TARJETAS_INICIO } from './catalogo.js';

export function textoError(e) {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  if (e && typeof e === 'object' && typeof e.message === 'string') return e.message;
  try {
    return JSON.stringify(e);
  } catch {
    return String(e);
  }
}

export function mostrarError(e) {
  const t = textoError(e);
  avisar(t, t.startsWith('Aún no disponible') ? 'pendiente' : 'error', 7000);
}

export async function conOcupado(etiqueta, trabajo) {
  fijarEstado({ ocupado: etiqueta });
  try {
    return await trabajo();
  } catch (e) {
    mostrarError(e);
    return undefined;
  } finally {
    fijarEstado({ ocupado: null });
  }
}

export function aplicarInfo(info) {
  if (!info || info.id === undefined) return;
  olvidarDocumento(info.id);
  const n = Array.isArray(info.paginas) ? info.paginas.length : 0;
  fijarEstado((e) => ({
    docs: e.docs.map((d) =>
      d.info.id === info.id
        ? { ...d, info, pagina: Math.max(0, Math.min(d.pagina, n - 1)), paginasSel: d.paginasSel.filter((p) => p < n), seleccion: null }
        : d),
    editando: null,
  }));
  const b = leerEstado().busqueda;
  if (b.abierta && b.consulta.trim()) buscarEnDocumento(b.consulta);
}

export async function modificarDoc(etiqueta, trabajo) {
  const doc = docActivo();
  if (!doc) {
    avisar('Abre un documento primero.', 'info', 5000);
    return undefined;
  }
  fijarEstado({ ocupado: etiqueta });
  let repetir = false;
  try {
    const info = await trabajo(doc);
    aplicarInfo(info);
    fijarEstado((e) => ({ version: e.version + 1 }));
    return info;
  } catch (err) {
    if (textoError(err) === 'PERMISOS') {
      fijarEstado({ ocupado: null });
      repetir = await pedirPermisos(doc);
    } else {
      mostrarError(err);
    }
  } finally {
    fijarEstado({ ocupado: null });
  }
  return repetir ? modificarDoc(etiqueta, trabajo) : undefined;
}

export function paginasObjetivo(doc) {
  const e = leerEstado();
  if (e.herramienta === 'organizar' && doc.paginasSel.length) return [...doc.paginasSel].sort((a, b) => a - b);
  return [doc.pagina];
}

// --- Herramientas -----------------------------------------------------------------------
export function abrirHerramienta(id) {
  fijarEstado({ editando: null });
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
  switch (id) {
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
          rutas = await servicios.elegirPdf(false, 'Insertar páginas desde un archivo');
        } catch (e) {
          mostrarError(e);
          return;
        }
        if (!rutas.length) return;
        const pags = paginasObjetivo(doc);
        return modificarDoc('Insertando…', (d) => servicios.insertarDesdeArchivo(d.info.id, rutas[0], pags[pags.length - 1] + 1));
      })();
    case 'firmas.validar':
      fijarEstado((e) => ({ panelDer: 'firmas', version: e.version + 1 }));
      return;
    case 'comentarios.propiedades':
      if (!leerEstado().anotacionesSel?.length && !leerEstado().anotacionActiva) {
        avisar('Selecciona un comentario (clic en la página o en el panel Comentarios).', 'info');
        return;
      }
      return noDisponible(id);
    default:
      return noDisponible(id);
  }
}

export function abrirPreferencias(categoria) {
  fijarEstado({ modal: 'preferencias', modalDatos: { categoria: categoria ?? 'General' } });
}

export { actualizarDoc };
