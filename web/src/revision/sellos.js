// Sellos: categorías, línea dinámica, medidas al colocarlos, sellos de firma y sellos propios
// (guardados en IndexedDB, no en las preferencias).
import { servicios } from '../comun/servicios.js';
import { leerEstado, fijarEstado, avisar, preguntar } from '../comun/estado.js';
import { preferencias, colorRgb, resolverAutor } from '../comun/prefs.js';
import { modificarDoc } from '../comun/modificar.js';
import { mostrarError } from '../comun/errores.js';
import { empezarAnotacion, predeterminados } from './comentarios.js';
import * as almacen from '../comun/almacen-grande.js';
import { confirmar } from './revision-comentarios.js';

const VERDE = [0.13, 0.45, 0.24], ROJO = [0.72, 0.13, 0.11], AZUL = [0.14, 0.24, 0.55];
const t = (titulo, color, dinamico = false) => ({ tipo: 'texto', titulo, color, dinamico });

export const CATEGORIAS = [
  { id: 'estandar', nombre: 'Estándar', sellos: [t('APROBADO', VERDE), t('REVISADO', AZUL), t('CONFIDENCIAL', ROJO), t('BORRADOR', AZUL),
    t('FINAL', VERDE), t('RECIBIDO', AZUL), t('PAGADO', VERDE), t('NO APROBADO', ROJO), t('COPIA', AZUL), t('URGENTE', ROJO),
    t('ANULADO', ROJO), t('PARA COMENTARIOS', AZUL)] },
  { id: 'dinamicos', nombre: 'Dinámicos', sellos: [t('APROBADO', VERDE, true), t('REVISADO', AZUL, true), t('RECIBIDO', AZUL, true),
    t('CONFIDENCIAL', ROJO, true), t('PAGADO', VERDE, true), t('NO APROBADO', ROJO, true)] },
  { id: 'firma', nombre: 'Firma', sellos: [{ tipo: 'firma', cual: 'firma' }, { tipo: 'firma', cual: 'iniciales' }, t('FIRME AQUÍ', AZUL),
    t('INICIALES AQUÍ', AZUL), t('TESTIGO', AZUL)] },
];

export const leerCategoria = () => {
  try {
    const v = globalThis.localStorage?.getItem('brevian.sellos.categoria');
    return ['estandar', 'dinamicos', 'firma', 'propios'].includes(v) ? v : 'estandar';
  } catch {
    return 'estandar';
  }
};
export const fijarCategoria = (id) => { try { globalThis.localStorage?.setItem('brevian.sellos.categoria', id); } catch { /* sin almacenamiento */ } };

export const capitalInicial = (s) => (s ? s[0] + s.slice(1).toLowerCase() : s);
const dos = (n) => String(n).padStart(2, '0');

export function lineaDinamica(momento = new Date()) {
  const id = preferencias().identidad ?? {};
  let l = String(id.nombre ?? '').trim() || leerEstado().autor || 'Usuario';
  if (String(id.organizacion ?? '').trim()) l += ', ' + id.organizacion;
  const m = momento;
  return `${l} · ${dos(m.getDate())}/${dos(m.getMonth() + 1)}/${m.getFullYear()} ${dos(m.getHours())}:${dos(m.getMinutes())}`;
}

export function defDeGuardado(g) {
  if (g.tipo === 'texto') return { tipo: 'texto', titulo: String(g.texto || g.nombre || '').toUpperCase(), color: colorRgb(g.color || '#24418c'), dinamico: false };
  return { tipo: g.tipo, nombre: g.nombre, datos: g.datos ?? '', proporcion: g.proporcion ?? 2 };
}

// --- Medidas (cajas centradas en el clic) ---------------------------------------------
const centrada = (x, y, w, h) => [x - w / 2, y - h / 2, x + w / 2, y + h / 2];
export function cajaSelloTexto(x, y, titulo, linea) {
  const w = Math.max(90, 11 * titulo.length + 28, 5.4 * (linea ?? '').length + 24);
  return centrada(x, y, w, linea ? 52 : 40);
}
export function cajaSelloFirma(x, y, cual, proporcion) {
  const w = cual === 'iniciales' ? 80 : 170;
  return centrada(x, y, w, w / Math.max(0.5, proporcion) + 14);
}
export function cajaSelloArchivo(x, y, proporcion) {
  const w = Math.min(220, Math.max(90, 60 * proporcion));
  return centrada(x, y, w, w / Math.max(0.1, proporcion));
}

// --- Base64 en trozos -----------------------------------------------------------------
export function bytesABase64(bytes) {
  const b = bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes);
  let s = '';
  for (let i = 0; i < b.length; i += 32768) s += String.fromCharCode.apply(null, b.subarray(i, i + 32768));
  return btoa(s);
}
export function base64ABytes(texto) {
  const s = atob(String(texto ?? ''));
  const r = new Array(s.length);
  for (let i = 0; i < s.length; i++) r[i] = s.charCodeAt(i);
  return r;
}
export const bytesDeDataUrl = (url) => base64ABytes(String(url).slice(String(url).indexOf(',') + 1));

function tamanoNatural(url) {
  return new Promise((ok) => {
    const im = new Image();
    im.onload = () => ok([im.naturalWidth || 3, im.naturalHeight || 1]);
    im.onerror = () => ok([3, 1]);
    im.src = url;
  });
}

// Trazos normalizados de una firma como PNG (bytes).
export async function trazosAPng(trazos, proporcion) {
  const W = Math.round(120 * proporcion);
  const c = document.createElement('canvas');
  c.width = W + 16; c.height = 136;
  const g = c.getContext('2d');
  g.strokeStyle = preferencias().firmas?.colorTinta ?? '#1d2a5c';
  g.lineWidth = 4; g.lineCap = 'round'; g.lineJoin = 'round';
  for (const s of trazos) {
    g.beginPath();
    s.forEach(([u, v], i) => (i ? g.lineTo(8 + u * W, 8 + v * 120) : g.moveTo(8 + u * W, 8 + v * 120)));
    g.stroke();
  }
  return bytesDeDataUrl(c.toDataURL('image/png'));
}

// --- Colocar ----------------------------------------------------------------------------
export async function colocarSello(pagina, def, x, y) {
  const autor = await resolverAutor(servicios);
  if (def.tipo === 'firma') {
    const v = preferencias().firmas?.[def.cual];
    if (!v) return undefined;
    let datos, prop;
    if (v.tipo === 'imagen') {
      datos = bytesDeDataUrl(v.imagen);
      const [w, h] = await tamanoNatural(v.imagen);
      prop = w / h;
    } else {
      prop = v.proporcion || 3;
      datos = await trazosAPng(v.trazos ?? [], prop);
    }
    const leyenda = lineaDinamica();
    const nombre = def.cual === 'iniciales' ? 'Iniciales' : 'Firma';
    return modificarDoc('Agregando sello de firma…', (d) => servicios.modificar('agregar_sello_imagen', {
      id: d.info.id, pagina, caja: cajaSelloFirma(x, y, def.cual, prop), tipo: 'imagen', datos, leyenda,
      color: colorRgb(preferencias().firmas?.colorTinta ?? '#1d2a5c'), autor, asunto: nombre, contenido: nombre + ' · ' + leyenda,
    }));
  }
  if (def.tipo === 'imagen' || def.tipo === 'pdf') {
    const prop = def.proporcion ?? 2;
    return modificarDoc('Agregando sello…', (d) => servicios.modificar('agregar_sello_imagen', {
      id: d.info.id, pagina, caja: cajaSelloArchivo(x, y, prop), tipo: def.tipo, datos: base64ABytes(def.datos),
      leyenda: null, color: null, autor, asunto: 'Sello', contenido: def.nombre ?? '',
    }));
  }
  const titulo = def.titulo ?? 'APROBADO';
  const L = def.dinamico ? lineaDinamica() : '';
  const nueva = {
    ...predeterminados('Sello', true),
    pagina, tipo: 'Sello', caja: cajaSelloTexto(x, y, titulo, L),
    geometria: { Sello: { texto: L ? titulo + '\n' + L : titulo } },
    color: def.color ?? VERDE, contenido: capitalInicial(titulo) + (L ? ' · ' + L : ''), autor,
    asunto: def.dinamico ? 'Sello dinámico' : 'Sello',
  };
  return modificarDoc('Agregando sello…', (d) => servicios.modificar('agregar_anotacion', { id: d.info.id, nueva }));
}

export function elegirSello(def) {
  if (def.tipo === 'firma' && !preferencias().firmas?.[def.cual]) {
    avisar('Primero crea tu ' + (def.cual === 'iniciales' ? 'inicial' : 'firma') + ' (se guarda en Preferencias › Firmas).', 'info', 5000);
    fijarEstado({ modal: 'firma', modalDatos: { cual: def.cual } });
    return;
  }
  empezarAnotacion('sello', null, def);
}

// --- Sellos propios ---------------------------------------------------------------------
const nuevoId = () => 's' + Date.now().toString(36);
let propios = null;
const oyentes = new Set();
const avisarPropios = () => { for (const f of [...oyentes]) f(propios ?? []); };
export const suscribirPropios = (f) => { oyentes.add(f); return () => oyentes.delete(f); };

export async function sellosPropios() {
  if (propios) return propios;
  try {
    propios = (await almacen.leerTodos('sellos')).sort((a, b) => String(a.orden ?? a.id).localeCompare(String(b.orden ?? b.id)));
  } catch {
    propios = [];
  }
  return propios;
}

// Guarda un sello propio; false (y el aviso) si no se pudo.
export async function guardarPropio(g) {
  const lista = await sellosPropios();
  const valor = { ...g, orden: g.orden ?? String(Date.now()).padStart(15, '0') };
  try {
    await almacen.poner('sellos', valor);
  } catch {
    avisar('No se ha podido guardar el sello (almacenamiento lleno): se usa solo esta vez.', 'error', 7000);
    return false;
  }
  propios = [...lista, valor];
  avisarPropios();
  return true;
}

export async function quitarPropio(g) {
  if (!(await confirmar(`¿Quitar el sello «${g.nombre}» de Personalizados?`, 'Sellos personalizados'))) return false;
  try {
    await almacen.quitar('sellos', g.id);
  } catch (e) {
    mostrarError('No se ha podido quitar el sello: ' + (e?.message ?? e));
    return false;
  }
  propios = (await sellosPropios()).filter((x) => x.id !== g.id);
  avisarPropios();
  return true;
}

export async function crearSelloDeTexto() {
  const r = await preguntar({
    titulo: 'Sello personalizado',
    campos: [
      { id: 't', etiqueta: 'Texto del sello', tipo: 'texto', valor: '' },
      { id: 'c', etiqueta: 'Color', tipo: 'color', valor: '#24418c', ancho: 'medio' },
      { id: 'g', etiqueta: 'Guardar en Sellos personalizados', tipo: 'casilla', valor: true },
    ],
    botones: [{ etiqueta: 'Cancelar', valor: null }, { etiqueta: 'Usar sello', valor: 'si', principal: true }],
  });
  const texto = String(r.valores?.t ?? '').trim();
  if (r.boton !== 'si' || !texto) return null;
  if (r.valores.g) await guardarPropio({ id: nuevoId(), nombre: texto, texto, tipo: 'texto', color: r.valores.c || '#24418c' });
  return { tipo: 'texto', titulo: texto.toUpperCase(), color: colorRgb(r.valores.c || '#24418c'), dinamico: false };
}

export async function crearSelloDesdeArchivo() {
  let rutas;
  try {
    rutas = await servicios.elegirArchivo('Imagen (PNG, JPEG, TIFF) o PDF para el sello');
  } catch (e) {
    mostrarError(e);
    return null;
  }
  const ruta = rutas?.[0];
  if (!ruta) return null;
  let s;
  try {
    s = await servicios.llamar('sello_desde_archivo', { ruta });
  } catch (e) {
    mostrarError(e);
    return null;
  }
  const archivo = String(ruta).split(/[\\/]/).pop();
  const base = archivo.replace(/\.[^.]*$/, '');
  const r = await preguntar({
    titulo: 'Sello personalizado',
    texto: s.tipo === 'pdf' ? 'Se usará la primera página del PDF, conservando el vector.' : 'La transparencia de la imagen se conserva.',
    campos: [
      { id: 'n', etiqueta: 'Nombre del sello', tipo: 'texto', valor: base },
      { id: 'g', etiqueta: 'Guardar en Sellos personalizados', tipo: 'casilla', valor: true },
    ],
    botones: [{ etiqueta: 'Cancelar', valor: null }, { etiqueta: 'Usar sello', valor: 'si', principal: true }],
  });
  if (r.boton !== 'si') return null;
  const nombre = String(r.valores.n ?? '').trim() || archivo;
  const datos = bytesABase64(s.datos);
  if (r.valores.g) {
    await guardarPropio({ id: nuevoId(), nombre, tipo: s.tipo, datos, vista: 'data:image/png;base64,' + bytesABase64(s.vista ?? []), proporcion: s.proporcion });
  }
  return { tipo: s.tipo, nombre, datos, proporcion: s.proporcion };
}
