// Acciones sobre el documento entero: encabezado y pie, Bates, marca de agua y fondo (y su
// retirada), propiedades, adjuntos, protección con contraseña, informe de seguridad, quitar
// la seguridad e información oculta.
import { servicios } from '../comun/servicios.js';
import { avisar, fijarEstado, preguntar } from '../comun/estado.js';
import { mostrarError } from '../comun/errores.js';
import { colorRgb, preferencias } from '../comun/prefs.js';
import { avisoFirmas } from '../comun/avisos-firmas.js';

const CANCELAR = { etiqueta: 'Cancelar', valor: null };
const primario = (etiqueta) => ({ etiqueta, valor: 'si', principal: true });
const num = (v, defecto = 0) => (Number.isFinite(Number(v)) ? Number(v) : defecto);

export const CAMBIOS = [
  ['Todos', 'Cualquiera excepto extraer páginas'],
  ['Comentarios', 'Comentar, rellenar formularios y firmar'],
  ['Formularios', 'Rellenar formularios y firmar'],
  ['Paginas', 'Insertar, eliminar y girar páginas'],
  ['Ninguno', 'Ninguno'],
];
export const IMPRESION = [
  ['AltaResolucion', 'Alta resolución'],
  ['BajaResolucion', 'Baja resolución (150 ppp)'],
  ['No', 'Ninguna'],
];
const etiqueta = (tabla, v) => (tabla.find((x) => x[0] === v) ?? [v, v])[1];
const opciones = (tabla) => tabla.map(([valor, etiqueta]) => ({ valor, etiqueta }));

// Márgenes de encabezado y pie desde milímetros: m, m, 1,5 m, 1,5 m en puntos.
export function margenesDe(mm) {
  const m = (Math.max(0, num(mm, 12)) * 72) / 25.4;
  return [m, m, 1.5 * m, 1.5 * m];
}

const TAMANO = { id: 'tamano', etiqueta: 'Tamaño (pt)', tipo: 'numero', valor: 9, min: 4, max: 72, ancho: 'medio' };
const MARGEN = { id: 'margen', etiqueta: 'Margen (mm)', tipo: 'numero', valor: 12, min: 0, ancho: 'medio' };

function cfgEncabezado(arriba, abajo, v, bates = null) {
  return {
    arriba, abajo, tamano: num(v.tamano, 9), color: [0.2, 0.2, 0.2], negrita: false,
    margenes: margenesDe(v.margen), paginas: null, bates,
  };
}

// Las casillas de una posición de Bates: la que nombra `pos` lleva el marcador.
export function posicionesBates(pos) {
  const arriba = ['', '', ''];
  const abajo = ['', '', ''];
  const fila = String(pos).startsWith('arriba') ? arriba : abajo;
  fila[Number(String(pos).slice(-1)) || 0] = '<<bates>>';
  return { arriba, abajo };
}

export async function encabezadoPie(modificarDoc) {
  const tercio = (id, etiqueta, valor = '') => ({ id, etiqueta, tipo: 'texto', valor, ancho: 'tercio' });
  const r = await preguntar({
    titulo: 'Agregar encabezado y pie de página',
    texto: 'Marcadores disponibles: <<n>> página, <<N>> total de páginas, <<fecha>> fecha de hoy. Sustituye el encabezado y pie existentes.',
    campos: [tercio('a0', 'Encabezado izquierdo'), tercio('a1', 'Centro'), tercio('a2', 'Derecho'),
      tercio('b0', 'Pie izquierdo'), tercio('b1', 'Centro', 'Página <<n>> de <<N>>'), tercio('b2', 'Derecho'), TAMANO, MARGEN],
    botones: [CANCELAR, primario('Aplicar')],
  });
  if (r.boton !== 'si') return;
  const v = r.valores;
  const cfg = cfgEncabezado([v.a0, v.a1, v.a2].map(String), [v.b0, v.b1, v.b2].map(String), v);
  return modificarDoc('Aplicando…', (d) => servicios.modificar('encabezado_pie', { id: d.info.id, cfg }));
}

export async function bates(modificarDoc) {
  const medio = (id, etiqueta, tipo, valor, extra = {}) => ({ id, etiqueta, tipo, valor, ancho: 'medio', ...extra });
  const r = await preguntar({
    titulo: 'Agregar numeración Bates',
    campos: [medio('prefijo', 'Prefijo', 'texto', ''), medio('sufijo', 'Sufijo', 'texto', ''),
      medio('inicio', 'Número inicial', 'numero', 1, { min: 0 }), medio('digitos', 'Dígitos', 'numero', 6, { min: 1, max: 15 }),
      { id: 'pos', etiqueta: 'Posición', tipo: 'select', valor: 'abajo2', opciones: [
        { valor: 'abajo2', etiqueta: 'Abajo a la derecha' }, { valor: 'abajo1', etiqueta: 'Abajo en el centro' },
        { valor: 'abajo0', etiqueta: 'Abajo a la izquierda' }, { valor: 'arriba2', etiqueta: 'Arriba a la derecha' }] },
      TAMANO, MARGEN],
    botones: [CANCELAR, primario('Aplicar')],
  });
  if (r.boton !== 'si') return;
  const v = r.valores;
  const { arriba, abajo } = posicionesBates(v.pos);
  const cfg = cfgEncabezado(arriba, abajo, v, {
    prefijo: String(v.prefijo ?? ''), sufijo: String(v.sufijo ?? ''),
    inicio: Math.max(0, Math.floor(num(v.inicio, 1))), digitos: Math.floor(num(v.digitos, 6)),
  });
  return modificarDoc('Aplicando…', (d) => servicios.modificar('encabezado_pie', { id: d.info.id, cfg }));
}

export async function marcaAgua(modificarDoc) {
  const r = await preguntar({
    titulo: 'Agregar marca de agua',
    campos: [
      { id: 'texto', etiqueta: 'Texto', tipo: 'texto', valor: 'BORRADOR' },
      { id: 'tamano', etiqueta: 'Tamaño (pt, 0 = ajustar)', tipo: 'numero', valor: 0, min: 0 },
      { id: 'rotacion', etiqueta: 'Rotación (°)', tipo: 'numero', valor: 45 },
      { id: 'opacidad', etiqueta: 'Opacidad (%)', tipo: 'numero', valor: 25, min: 0, max: 100 },
      { id: 'color', etiqueta: 'Color', tipo: 'color', valor: '#808080' },
      { id: 'negrita', etiqueta: 'Negrita', tipo: 'casilla', valor: true },
      { id: 'delante', etiqueta: 'Delante del contenido', tipo: 'casilla', valor: false },
    ],
    botones: [CANCELAR, primario('Aplicar')],
  });
  if (r.boton !== 'si') return;
  const v = r.valores;
  const cfg = {
    texto: String(v.texto ?? ''), tamano: num(v.tamano), color: colorRgb(v.color), opacidad: num(v.opacidad, 25) / 100,
    rotacion: num(v.rotacion, 45), delante: !!v.delante, negrita: !!v.negrita, paginas: null,
  };
  return modificarDoc('Aplicando marca de agua…', (d) => servicios.modificar('marca_agua', { id: d.info.id, cfg }));
}

export async function fondo(modificarDoc) {
  const r = await preguntar({
    titulo: 'Agregar fondo',
    campos: [{ id: 'color', etiqueta: 'Color', tipo: 'color', valor: '#f5f1e6' },
      { id: 'opacidad', etiqueta: 'Opacidad (%)', tipo: 'numero', valor: 100, min: 0, max: 100 }],
    botones: [CANCELAR, primario('Aplicar')],
  });
  if (r.boton !== 'si') return;
  const color = colorRgb(r.valores.color);
  const opacidad = num(r.valores.opacidad, 100) / 100;
  return modificarDoc('Aplicando fondo…', (d) => servicios.modificar('fondo', { id: d.info.id, color, opacidad, paginas: null }));
}

export const quitarCapas = (modificarDoc, tipos) =>
  modificarDoc('Quitando…', (d) => servicios.modificar('quitar_capas', { id: d.info.id, tipos }));

export async function agregarAdjunto(modificarDoc, doc) {
  let rutas;
  try {
    rutas = await servicios.elegirArchivo('Adjuntar archivo');
  } catch (e) {
    mostrarError(e);
    return;
  }
  if (!rutas?.length) return;
  const info = await modificarDoc('Adjuntando…', (d) => servicios.modificar('agregar_adjunto', { id: d.info.id, ruta: rutas[0], descripcion: null }));
  if (info) fijarEstado((e) => ({ panelDer: 'adjuntos', version: e.version + 1 }));
  return info;
}

// "D:AAAAMMDDHHmm…" como día/mes/año y hora:minutos; "—" si no tiene esa forma.
export function fechaPdf(f) {
  const m = /^D:(\d{4})(\d{2})?(\d{2})?(\d{2})?(\d{2})?/.exec(String(f ?? ''));
  if (!m || !m[2] || !m[3]) return '—';
  let s = `${m[3]}/${m[2]}/${m[1]}`;
  if (m[4]) s += ` ${m[4]}:${m[5] ?? '00'}`;
  return s;
}

// Lo que manda «Aplicar» del diálogo de propiedades: null para lo que no cambia, "" para quitar
// una propiedad (un campo vaciado, o solo con espacios) y lo escrito tal cual para lo demás.
// Nada (null) si ningún campo cambia.
export function cambiosPropiedades(actual, valores) {
  const nuevo = {};
  let cambia = false;
  for (const k of Object.keys(actual)) {
    const t = String(valores[k] ?? '');
    const escrito = t.trim() ? t : null;
    nuevo[k] = escrito === actual[k] ? null : escrito ?? '';
    cambia ||= nuevo[k] !== null;
  }
  return cambia ? nuevo : null;
}

export async function propiedades(modificarDoc, doc) {
  let p;
  try {
    p = await servicios.propiedades(doc.info.id);
  } catch (e) {
    mostrarError(e);
    return;
  }
  const actual = { titulo: p.titulo ?? null, autor: p.autor ?? null, asunto: p.asunto ?? null, palabras: p.palabras_clave ?? null };
  const texto = 'PDF ' + (p.version_pdf ?? '') + ' · ' + (p.paginas ?? doc.info.paginas?.length ?? 0) + ' páginas · ' +
    (p.cifrado ? 'cifrado' : 'sin cifrar') + ' · Creado: ' + fechaPdf(p.creacion) + ' · Modificado: ' +
    fechaPdf(p.modificacion) + ' · Aplicación: ' + (p.creador || '—') + ' · Productor: ' + (p.productor || '—');
  const campo = (id, etiqueta) => ({ id, etiqueta, tipo: 'texto', valor: actual[id] ?? '' });
  const r = await preguntar({
    titulo: 'Propiedades del documento', texto,
    campos: [campo('titulo', 'Título'), campo('autor', 'Autor'), campo('asunto', 'Asunto'), campo('palabras', 'Palabras clave')],
    botones: [CANCELAR, primario('Aplicar')],
  });
  if (r.boton !== 'si') return;
  const nuevo = cambiosPropiedades(actual, r.valores);
  if (!nuevo) return;
  return modificarDoc('Guardando propiedades…', (d) => servicios.modificar('fijar_propiedades', { id: d.info.id, ...nuevo }));
}

// Comprueba lo escrito en el diálogo de proteger: cada contraseña igual a su repetición.
export function comprobarContrasenas(v) {
  if (String(v.apertura ?? '') !== String(v.apertura2 ?? '')) return 'Las dos contraseñas para abrir no coinciden.';
  if (String(v.permisos ?? '') !== String(v.permisos2 ?? '')) return 'Las dos contraseñas de permisos no coinciden.';
  return null;
}

// Argumentos de proteger_documento desde los valores del diálogo. Sin contraseña de permisos
// no hay restricciones que guardar: se piden todos los permisos.
export function argumentosProteger(id, v) {
  const dePermisos = String(v.permisos ?? '');
  const permisos = dePermisos
    ? { impresion: v.impresion, cambios: v.cambios, copiar: !!v.copiar, accesibilidad: !!v.accesibilidad }
    : { impresion: 'AltaResolucion', cambios: 'Todos', copiar: true, accesibilidad: true };
  return { id, apertura: String(v.apertura ?? ''), permisosContrasena: dePermisos, permisos };
}

export async function proteger(modificarDoc, doc) {
  if (doc.info.protegido) {
    avisar('El documento ya está protegido. Quita antes la seguridad actual (Proteger un PDF › Quitar seguridad).', 'info', 6000);
    return;
  }
  const sinPermisos = (v) => !String(v.permisos ?? '');
  // Cifrar reescribe el archivo entero al guardar.
  const firmas = await avisoFirmas(doc.info.id);
  let valores = {};
  for (;;) {
    const r = await preguntar({
      titulo: 'Proteger con contraseña',
      texto: 'Cifrado AES de 256 bits. La protección se aplica al guardar.' + firmas,
      campos: [
        { id: 'apertura', etiqueta: 'Contraseña para abrir el documento (opcional)', tipo: 'contrasena', valor: valores.apertura ?? '', ancho: 'medio' },
        { id: 'apertura2', etiqueta: 'Repite la contraseña para abrir', tipo: 'contrasena', valor: valores.apertura2 ?? '', ancho: 'medio' },
        { id: 'permisos', etiqueta: 'Contraseña de permisos (opcional)', tipo: 'contrasena', valor: valores.permisos ?? '', ancho: 'medio' },
        { id: 'permisos2', etiqueta: 'Repite la contraseña de permisos', tipo: 'contrasena', valor: valores.permisos2 ?? '', ancho: 'medio' },
        { id: 'impresion', etiqueta: 'Impresión permitida', tipo: 'select', valor: valores.impresion ?? 'AltaResolucion', opciones: opciones(IMPRESION), desactivado: sinPermisos },
        { id: 'cambios', etiqueta: 'Cambios permitidos', tipo: 'select', valor: valores.cambios ?? 'Todos', opciones: opciones(CAMBIOS), desactivado: sinPermisos },
        { id: 'copiar', etiqueta: 'Permitir copiar texto, imágenes y otro contenido', tipo: 'casilla', valor: valores.copiar ?? true, desactivado: sinPermisos },
        { id: 'accesibilidad', etiqueta: 'Permitir el acceso de lectores de pantalla', tipo: 'casilla', valor: valores.accesibilidad ?? true, desactivado: sinPermisos },
      ],
      nota: (v) => (sinPermisos(v) ? 'Los permisos solo se pueden restringir con una contraseña de permisos.' : null),
      botones: [CANCELAR, primario('Proteger')],
    });
    if (r.boton !== 'si') return;
    valores = r.valores;
    const fallo = comprobarContrasenas(valores);
    if (!fallo) break;
    avisar(fallo, 'error', 6000);
    // Se vuelve a pedir solo la repetición que no coincide.
    const repetir = String(valores.apertura ?? '') !== String(valores.apertura2 ?? '') ? 'apertura2' : 'permisos2';
    valores = { ...valores, [repetir]: '' };
  }
  const info = await modificarDoc('Protegiendo…', (d) => servicios.modificar('proteger_documento', argumentosProteger(d.info.id, valores)));
  if (info) avisar('Protección preparada: se aplicará al guardar el documento.', 'ok', 6000);
  return info;
}

export function textoSeguridad(s) {
  if (!s?.protegido) return 'Sin seguridad: cualquiera puede abrir, imprimir, copiar y modificar el documento.';
  const p = s.permisos ?? {};
  const partes = [
    'Método: ' + (s.metodo || 'desconocido'),
    'Contraseña de apertura: ' + (s.requiere_apertura ? 'sí' : 'no'),
    'Impresión: ' + etiqueta(IMPRESION, p.impresion),
    'Cambios permitidos: ' + etiqueta(CAMBIOS, p.cambios),
    'Copiar contenido: ' + (p.copiar ? 'permitido' : 'no permitido'),
    'Lectores de pantalla: ' + (p.accesibilidad ? 'permitido' : 'no permitido'),
  ];
  if (s.restringe)
    partes.push(s.permisos_desbloqueados ? 'Permisos desbloqueados con la contraseña de permisos.'
      : 'Para cambiar algo restringido se pedirá la contraseña de permisos.');
  return partes.join(' · ');
}

export async function informeSeguridad(doc) {
  let s;
  try {
    s = await servicios.llamar('estado_seguridad', { id: doc.info.id });
  } catch (e) {
    mostrarError(e);
    return;
  }
  await preguntar({ titulo: 'Seguridad del documento', texto: textoSeguridad(s), botones: [{ etiqueta: 'Cerrar', valor: null, principal: true }] });
}

export async function quitarSeguridad(modificarDoc, doc) {
  if (!doc.info.protegido) {
    avisar('Este documento no está protegido.', 'info');
    return;
  }
  // Con firmas se pregunta siempre: descifrarlo las invalida.
  const firmas = await avisoFirmas(doc.info.id);
  if (firmas || preferencias().seguridad?.confirmarQuitarSeguridad !== false) {
    let si = false;
    try {
      si = await servicios.confirmar('¿Quitar la seguridad? El documento se guardará sin contraseña ni restricciones.' + firmas, 'Quitar seguridad');
    } catch {
      si = false;
    }
    if (!si) return;
  }
  const info = await modificarDoc('Quitando seguridad…', (d) => servicios.modificar('quitar_seguridad', { id: d.info.id }));
  if (info) avisar('Seguridad quitada. Se aplicará al guardar.', 'ok');
  return info;
}

// Información oculta: clave de la opción y su casilla, en este orden.
export const OPCIONES_OCULTO = [
  ['metadatos', 'Metadatos (autor, programa, XMP)'],
  ['adjuntos', 'Archivos adjuntos'],
  ['marcadores', 'Marcadores'],
  ['comentarios', 'Comentarios'],
  ['formularios', 'Campos de formulario (se aplanan)'],
  ['javascript_y_acciones', 'JavaScript y acciones'],
  ['enlaces', 'Enlaces'],
  ['capas_ocultas', 'Contenido de capas ocultas'],
  ['datos_privados', 'Datos privados de otras aplicaciones'],
  ['miniaturas', 'Miniaturas de página'],
];

// Los avisos de firmas y certificación están en comun (también los da el guardado).
export { AVISO_FIRMAS, avisoCertificacion, AVISO_GUARDAR_PROTEGIDO, AVISO_QUITADO_FIRMADO, avisoFirmas } from '../comun/avisos-firmas.js';
export async function quitarOculto(modificarDoc, doc) {
  let hallado;
  try {
    hallado = await servicios.llamar('examinar_oculto', { id: doc.info.id });
  } catch (e) {
    mostrarError(e);
    return;
  }
  const lista = Array.isArray(hallado) ? hallado : [];
  const firmas = await avisoFirmas(doc.info.id);
  const r = await preguntar({
    titulo: 'Quitar información oculta',
    texto: (lista.length ? 'Encontrado: ' + lista.join(' · ') : 'No se ha encontrado información oculta.') + firmas,
    campos: OPCIONES_OCULTO.map(([id, etiqueta]) => ({ id, etiqueta, tipo: 'casilla', valor: true })),
    botones: [CANCELAR, primario('Quitar')],
  });
  if (r.boton !== 'si') return;
  const opciones = Object.fromEntries(OPCIONES_OCULTO.map(([id]) => [id, !!r.valores[id]]));
  let eliminado = null;
  const info = await modificarDoc('Quitando información oculta…', async (d) => {
    const res = await servicios.modificar('quitar_oculto', { id: d.info.id, opciones });
    eliminado = Array.isArray(res?.eliminado) ? res.eliminado : [];
    return res.documento;
  });
  if (!info || eliminado === null) return info;
  await preguntar({
    titulo: 'Información oculta quitada',
    texto: eliminado.length ? eliminado.join(' · ') : 'No había nada que quitar.',
    botones: [{ etiqueta: 'Cerrar', valor: null, principal: true }],
  });
  return info;
}
