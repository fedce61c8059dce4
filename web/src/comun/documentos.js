// Vida de un documento en su pestaña: abrir, guardar, deshacer, cerrar, recientes y sesión.
import { servicios } from './servicios.js';
import { leerEstado, fijarEstado, docActivo, actualizarDoc, avisar, preguntar, olvidarDocumento, guardarLocal, leerLocal } from './estado.js';
import { preferencias } from './prefs.js';
import { textoError, claseError, mostrarError, conOcupado } from './errores.js';
import { basename, dirname, junto } from './path.js';
import { enviarPendientes, hayPendientes } from './pendientes.js';
import { AVISO_GUARDAR_PROTEGIDO, AVISO_QUITADO_FIRMADO, avisoCertificacion, avisoFirmas } from './avisos-firmas.js';
import { GUARDAR, GUARDAR_COMO, preguntarCambiadoEnDisco } from './confirmar-guardado.js';

// Los cambios que quitan o sustituyen algo del documento (en uno firmado, lo quitado sigue en
// la versión firmada): los demás solo añaden o mueven.
export const QUITAN = new Set(['Eliminar páginas', 'Reemplazar páginas', 'Eliminar comentario', 'Editar comentario', 'Borrar dibujo',
  'Borrar formulario', 'Eliminar campo', 'Eliminar enlace', 'Quitar adjunto', 'Quitar capas', 'Quitar información oculta',
  'Quitar texto reconocido', 'Censurar', 'Editar texto', 'Eliminar imagen', 'Reemplazar imagen', 'Recortar imagen']);

export function pestanaNueva(info, p = preferencias(), destacados = leerEstado().destacados) {
  const zi = String(p.presentacion?.zoomInicial ?? 'ancho');
  const num = zi.trim() !== '' && !isNaN(Number(zi));
  return {
    info,
    zoom: num ? Number(zi) / 100 : 1,
    ajuste: num ? null : zi,
    pagina: 0,
    rotacionVista: 0,
    seleccion: null,
    paginasSel: [0],
    destacado: !!info.ruta && destacados.includes(info.ruta),
    // Desde que se guardó, algún cambio quitó algo.
    quitado: QUITAN.has(info.deshacer),
  };
}

export function listaRecientes(recientes, ruta, nombre, ahora, max) {
  return [{ ruta, nombre, abierto: ahora }, ...recientes.filter((r) => r.ruta !== ruta)].slice(0, Math.max(1, max));
}

function anotarReciente(info) {
  if (!info.ruta) return;
  const max = Number(preferencias().documentos?.maxRecientes) || 30;
  const recientes = listaRecientes(leerEstado().recientes, info.ruta, info.nombre, Date.now(), max);
  fijarEstado({ recientes });
  guardarLocal('brevian.recientes', recientes);
}

export function quitarReciente(ruta) {
  const recientes = leerEstado().recientes.filter((r) => r.ruta !== ruta);
  fijarEstado({ recientes });
  guardarLocal('brevian.recientes', recientes);
}

function guardarSesion() {
  guardarLocal('brevian.sesion', leerEstado().docs.map((d) => d.info.ruta).filter(Boolean));
}

// Las páginas completas que no son de ningún documento; al activar una pestaña dejan paso a
// su contenido.
const PAGINAS_SIN_DOCUMENTO = new Set(['crear', 'combinar', 'comparar']);
const sinPaginaCompleta = (e) => (PAGINAS_SIN_DOCUMENTO.has(e.herramienta) ? { herramienta: null } : {});

export function activarPestana(id) {
  fijarEstado((e) => ({ activo: id, ...sinPaginaCompleta(e) }));
}

export const avisoRestringido = (nombre) =>
  `«${nombre}» tiene restricciones de seguridad: lo que no permita (imprimir, cambiarlo, copiar) pedirá la contraseña de permisos.`;

export function anadirPestana(info) {
  fijarEstado((e) => ({ docs: [...e.docs, pestanaNueva(info)], activo: info.id, editando: null, ...sinPaginaCompleta(e) }));
  anotarReciente(info);
  guardarSesion();
  if (!leerEstado().herramienta) fijarEstado({ panelIzq: true });
  if (info.restringido) avisar(avisoRestringido(info.nombre), 'info', 8000);
}

// Lo que dice el motor cuando la biblioteca de PDF no abre un archivo, y cómo se le cuenta al
// usuario (sin nombrar la biblioteca).
const NO_ABRE = 'PDFium no puede abrir el archivo: ';
const CAUSAS_APERTURA = {
  'el archivo no tiene formato PDF o está dañado': 'no es un PDF o está dañado',
  'el cifrado del documento no está admitido': 'su cifrado no está admitido',
  'no se encuentra o no se puede leer el archivo': 'no se encuentra o no se puede leer',
};

// El aviso de un archivo que no se abre lo nombra, si el texto del proceso no lo hace ya. Si
// la biblioteca no lo abre, una frase para el usuario; el texto del motor va a la consola.
export function falloAlAbrir(ruta, texto) {
  const nombre = basename(ruta);
  if (texto.startsWith(NO_ABRE)) {
    console.warn('[abrir]', ruta, texto);
    const causa = texto.slice(NO_ABRE.length);
    const frase = (CAUSAS_APERTURA[causa] ?? causa).replace(/\.$/, '');
    return `No se puede abrir «${nombre || 'el archivo'}»: ${frase}.`;
  }
  return !nombre || texto.includes(nombre) ? texto : `${nombre}: ${texto}`;
}

// Rutas que se están abriendo: la misma ruta pedida otra vez mientras tanto (un segundo
// lanzamiento, un doble clic) no abre otra pestaña ni da otro aviso.
const abriendo = new Set();

export async function abrirRuta(ruta) {
  const ya = leerEstado().docs.find((d) => d.info.ruta === ruta);
  if (ya) {
    activarPestana(ya.info.id);
    return;
  }
  if (abriendo.has(ruta)) return;
  abriendo.add(ruta);
  let contrasena = null;
  try {
    for (let intento = 0; ; intento++) {
      fijarEstado({ ocupado: 'Abriendo…' });
      try {
        const info = await servicios.abrir(ruta, contrasena);
        anadirPestana(info);
        return;
      } catch (err) {
        if (claseError(err) !== 'contrasena') {
          mostrarError(falloAlAbrir(ruta, textoError(err)));
          return;
        }
      }
      fijarEstado({ ocupado: null });
      if (intento >= 3) return;
      const r = await preguntar({
        titulo: 'Documento protegido',
        texto: basename(ruta) + ' está protegido con contraseña.' + (intento > 0 ? ' La contraseña no es correcta.' : ''),
        campos: [{ id: 'c', etiqueta: 'Contraseña', tipo: 'texto', valor: '' }],
        botones: [{ etiqueta: 'Cancelar', valor: 'no' }, { etiqueta: 'Abrir', valor: 'si', principal: true }],
      });
      if (r.boton !== 'si') return;
      contrasena = String(r.valores.c ?? '');
    }
  } finally {
    abriendo.delete(ruta);
    fijarEstado({ ocupado: null });
  }
}

// Sin carpeta dada, el diálogo empieza en la del documento activo (o, sin él, en la del
// último abierto).
export async function abrirArchivos(carpeta) {
  const e = leerEstado();
  const desde = docActivo(e)?.info.ruta ?? e.recientes?.[0]?.ruta ?? null;
  let rutas;
  try {
    rutas = await servicios.elegirPdf(true, 'Abrir', carpeta ?? (desde ? dirname(desde) || null : null));
  } catch (e) {
    mostrarError(e);
    return;
  }
  for (const r of rutas) await abrirRuta(r);
}

// La información nueva de un documento tras un cambio: página y selección dentro de sus
// páginas, y la búsqueda abierta otra vez sobre el texto nuevo.
export function aplicarInfo(info) {
  if (!info || info.id === undefined) return;
  olvidarDocumento(info.id);
  const n = Array.isArray(info.paginas) ? info.paginas.length : 0;
  fijarEstado((e) => ({
    docs: e.docs.map((d) =>
      d.info.id === info.id
        ? { ...d, info, pagina: Math.max(0, Math.min(d.pagina, n - 1)), paginasSel: d.paginasSel.filter((p) => p < n), seleccion: null,
          quitado: !!d.quitado || QUITAN.has(info.deshacer) }
        : d),
    editando: null,
  }));
  const b = leerEstado().busqueda;
  if (b.abierta && b.consulta.trim()) repetirBusqueda(b.consulta);
}

// Con la búsqueda abierta, un documento que cambia se vuelve a buscar: lo hace la búsqueda,
// que se registra aquí (comun no importa las herramientas).
let repetirBusqueda = () => {};
export function alCambiarConBusqueda(f) {
  repetirBusqueda = f;
}

// `que` es lo que las restricciones no permiten («este cambio», «imprimirlo»).
export async function pedirPermisos(doc, que = 'este cambio') {
  for (let i = 0; i < 3; i++) {
    const r = await preguntar({
      titulo: 'Contraseña de permisos',
      texto: '«' + doc.info.nombre + '» tiene restricciones de seguridad que no permiten ' + que + '.' +
        (i > 0 ? ' La contraseña no es correcta.' : '') + ' Escribe la contraseña de permisos para continuar.',
      campos: [{ id: 'c', etiqueta: 'Contraseña de permisos', tipo: 'texto', valor: '' }],
      botones: [{ etiqueta: 'Cancelar', valor: 'no' }, { etiqueta: 'Aceptar', valor: 'si', principal: true }],
    });
    if (r.boton !== 'si') return false;
    try {
      const info = await servicios.modificar('desbloquear_permisos', { id: doc.info.id, contrasena: String(r.valores.c ?? '') });
      actualizarDoc(doc.info.id, { info });
      return true;
    } catch (err) {
      const t = textoError(err);
      if (!t.includes('no es correcta')) {
        mostrarError(t);
        return false;
      }
    }
  }
  return false;
}

// La primera edición que la certificación del documento no admite: si el usuario sigue, el
// proceso deja de rechazar las que vengan (no se vuelve a preguntar).
export async function aceptarFinCertificacion(doc) {
  const r = await preguntar({
    titulo: 'Documento certificado',
    texto: avisoCertificacion(doc.info.nombre),
    botones: [{ etiqueta: 'Cancelar', valor: 'no' }, { etiqueta: 'Hacer el cambio', valor: 'si', principal: true }],
  });
  if (r.boton !== 'si') return false;
  try {
    await servicios.llamar('aceptar_fin_certificacion', { id: doc.info.id });
    return true;
  } catch (err) {
    mostrarError(err);
    return false;
  }
}

// Trabajo que el proceso rechaza con "PERMISOS" mientras el documento tenga restricciones:
// pide la contraseña de permisos y lo repite; con "CERTIFICACION", confirma que la
// certificación deje de valer. Da su resultado, o undefined si el usuario no desbloquea o no
// sigue; cualquier otro fallo se lanza.
export async function conPermisos(doc, trabajo) {
  let certificacion = false;
  for (;;) {
    try {
      return await trabajo();
    } catch (err) {
      const clase = claseError(err);
      if (clase === 'certificacion' && !certificacion) {
        if (!(await aceptarFinCertificacion(doc))) return undefined;
        certificacion = true;
        continue;
      }
      if (clase !== 'permisos') throw err;
      if (!(await pedirPermisos(doc))) return undefined;
    }
  }
}

// Un documento firmado se guarda con sus bytes firmados tal cual y una sección con los
// cambios: lo que se quitó sigue en la versión firmada. Se dice una vez por documento, al
// guardar cambios que quitaron algo (añadir una nota no quita nada); no si lo último fue
// firmarlo o sellarlo (la firma de un documento sin firmas parte de un archivo entero y limpio).
const FIRMAR = new Set(['Firmar con certificado', 'Marca de hora']);
const avisadosFirmados = new Set();
async function avisarQuitadoFirmado(antes) {
  const { id, modificado, protegido, deshacer } = antes.info;
  if (!modificado || !antes.quitado || protegido || FIRMAR.has(deshacer) || avisadosFirmados.has(id)) return;
  if (!(await avisoFirmas(id))) return;
  avisadosFirmados.add(id);
  avisar(AVISO_QUITADO_FIRMADO, 'info', 10000);
}

export async function guardarDocumento(como = false) {
  await enviarPendientes();
  const doc = docActivo();
  if (!doc) return;
  // Guardar cambios de un documento protegido lo cifra de nuevo entero: sus firmas se pierden.
  if (doc.info.protegido && doc.info.modificado && (await avisoFirmas(doc.info.id))) {
    let si = false;
    try {
      si = await servicios.confirmar(AVISO_GUARDAR_PROTEGIDO, 'Guardar');
    } catch {
      si = false;
    }
    if (!si) return;
  }
  const elegirDestino = async () => {
    try {
      return await servicios.elegirDestino(junto(doc.info.ruta, doc.info.nombre), 'Guardar como');
    } catch (e) {
      mostrarError(e);
      return null;
    }
  };
  let destino = null;
  if (como || !doc.info.ruta) {
    destino = await elegirDestino();
    if (!destino) return;
  }
  let guardado;
  // Sobre su archivo, si otro lo ha cambiado desde que se leyó, se pregunta antes.
  let sobrescribir = false;
  for (;;) {
    try {
      guardado = await conPermisos(doc, async () => {
        fijarEstado({ ocupado: 'Guardando…' });
        try {
          const info = await servicios.guardar(doc.info.id, destino, sobrescribir);
          actualizarDoc(info.id, { info });
          anotarReciente(info);
          avisar('Guardado: ' + info.nombre, 'ok', 2500);
          return info;
        } finally {
          fijarEstado({ ocupado: null });
        }
      });
    } catch (err) {
      if (claseError(err) === 'cambiado_en_disco' && !sobrescribir) {
        const r = await preguntarCambiadoEnDisco(doc.info.nombre);
        if (r === GUARDAR) sobrescribir = true;
        else if (r === GUARDAR_COMO) destino = await elegirDestino();
        if (r === null || (r === GUARDAR_COMO && !destino)) return;
        continue;
      }
      mostrarError(err);
    }
    break;
  }
  if (!guardado) return;
  actualizarDoc(guardado.id, { quitado: false });
  await avisarQuitadoFirmado(doc);
}

const enEdicionDeTexto = () => {
  const a = globalThis.document?.activeElement;
  return !!a && (a.tagName === 'INPUT' || a.tagName === 'TEXTAREA' || a.isContentEditable);
};

export async function deshacerRehacer(deshacer) {
  if (enEdicionDeTexto()) {
    document.execCommand(deshacer ? 'undo' : 'redo');
    return;
  }
  const doc = docActivo();
  if (!doc) return;
  const etiqueta = deshacer ? doc.info.deshacer : doc.info.rehacer;
  if (!etiqueta) {
    avisar(deshacer ? 'No hay nada que deshacer.' : 'No hay nada que rehacer.', 'info');
    return;
  }
  const info = await conOcupado(deshacer ? 'Deshaciendo…' : 'Rehaciendo…', () =>
    deshacer ? servicios.deshacer(doc.info.id) : servicios.rehacer(doc.info.id));
  if (info) {
    aplicarInfo(info);
    avisar((deshacer ? 'Deshecho' : 'Rehecho') + ': ' + etiqueta, 'info', 2500);
  }
}

export async function cerrarDocumento(id = leerEstado().activo) {
  await enviarPendientes();
  const doc = leerEstado().docs.find((d) => d.info.id === id);
  if (!doc) return;
  if (doc.info.modificado && preferencias().documentos?.avisarCambiosSinGuardar !== false) {
    activarPestana(id);
    const r = await preguntar({
      titulo: 'Cambios sin guardar',
      texto: '¿Quieres guardar los cambios de «' + doc.info.nombre + '» antes de cerrarlo?',
      botones: [
        { etiqueta: 'Cancelar', valor: 'cancelar' },
        { etiqueta: 'No guardar', valor: 'no' },
        { etiqueta: 'Guardar', valor: 'si', principal: true },
      ],
    });
    if (r.boton !== 'si' && r.boton !== 'no') return;
    if (r.boton === 'si') {
      await guardarDocumento(false);
      if (docActivo()?.info.modificado) return;
    }
  }
  try {
    await servicios.cerrar(id);
  } catch {
    /* la pestaña se cierra igualmente */
  }
  olvidarDocumento(id);
  fijarEstado((e) => {
    const i = e.docs.findIndex((d) => d.info.id === id);
    if (i < 0) return null;
    const docs = e.docs.filter((d) => d.info.id !== id);
    let activo = e.activo;
    if (activo === id) activo = docs.length ? docs[Math.min(i, docs.length - 1)].info.id : null;
    return { docs, activo, editando: null };
  });
  guardarSesion();
}

export function destacar(id) {
  const doc = leerEstado().docs.find((d) => d.info.id === id);
  if (!doc) return;
  if (!doc.info.ruta) {
    avisar('Guarda el documento para poder destacarlo.', 'info');
    return;
  }
  const e = leerEstado();
  const destacados = doc.destacado ? e.destacados.filter((r) => r !== doc.info.ruta) : [...e.destacados, doc.info.ruta];
  fijarEstado({ destacados });
  guardarLocal('brevian.destacados', destacados);
  actualizarDoc(id, { destacado: !doc.destacado });
}

export const esPdf = (ruta) => String(ruta).toLowerCase().endsWith('.pdf');

// Archivos del arranque: la sesión anterior (si se pide) y los de la línea de órdenes.
// Lo que quedó sin guardar cuando Brevian se cerró de golpe: se ofrece antes de abrir nada,
// para que un archivo recuperado no se abra además tal como está en el disco.
export function textoRecuperacion(copias) {
  const nombres = copias.map((c) => `«${c.nombre}»`);
  const lista = nombres.length > 1 ? `${nombres.slice(0, -1).join(', ')} y ${nombres[nombres.length - 1]}` : nombres[0];
  return `Brevian se cerró sin guardar los cambios de ${copias.length > 1 ? `${copias.length} documentos: ` : ''}${lista}. ` +
    '¿Quieres recuperarlos? Si los descartas, se pierden.';
}

export async function ofrecerRecuperacion() {
  let copias;
  try {
    copias = await servicios.llamar('recuperaciones');
  } catch {
    return;
  }
  if (!Array.isArray(copias) || !copias.length) return;
  const r = await preguntar({
    titulo: 'Recuperar cambios sin guardar',
    texto: textoRecuperacion(copias),
    botones: [{ etiqueta: 'Descartar', valor: 'descartar' }, { etiqueta: 'Ahora no', valor: null },
      { etiqueta: 'Recuperar', valor: 'recuperar', principal: true }],
  });
  if (r.boton === 'descartar') {
    for (const c of copias) await servicios.llamar('descartar_recuperacion', { clave: c.clave }).catch(() => {});
    return;
  }
  if (r.boton !== 'recuperar') return;
  for (const c of copias) {
    const info = await conOcupado('Recuperando…', () => servicios.llamar('restaurar_recuperacion', { clave: c.clave }));
    if (info) anadirPestana(info);
  }
}

export async function abrirArchivosIniciales() {
  try {
    let iniciales;
    try {
      iniciales = await servicios.archivosIniciales();
    } catch {
      return;
    }
    await ofrecerRecuperacion();
    let sesion = [];
    if (preferencias().documentos?.restaurarSesion) {
      const s = leerLocal('brevian.sesion', []);
      sesion = Array.isArray(s) ? s.filter((x) => typeof x === 'string') : [];
    }
    const vistas = new Set();
    for (const r of [...sesion, ...(Array.isArray(iniciales) ? iniciales : [])]) {
      if (vistas.has(r)) continue;
      vistas.add(r);
      await abrirRuta(r);
    }
  } finally {
    fijarEstado({ arrancando: false });
  }
}

// Cierre de la ventana con documentos sin guardar.
export async function alCerrarVentana(ev) {
  // Un valor escrito sin enviar también es un cambio: se envía antes de mirar qué falta guardar.
  const pendiente = hayPendientes();
  if (pendiente) {
    ev.preventDefault();
    await enviarPendientes();
  }
  const sinGuardar = leerEstado().docs.filter((d) => d.info.modificado);
  if (!sinGuardar.length && !pendiente) return;
  ev.preventDefault();
  for (const d of sinGuardar) {
    await cerrarDocumento(d.info.id);
    if (leerEstado().docs.some((x) => x.info.id === d.info.id)) return;
  }
  const { getCurrentWindow } = await import('./window.js');
  await getCurrentWindow().destroy();
}
