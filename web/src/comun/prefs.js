// Preferencias del usuario (almacenamiento local), longitudes, colores, autor y tema.
import { fijarEstado, leerEstado, leerLocal, guardarLocal } from './estado.js';

const TSA_DEFECTO = 'https://freetsa.org/tsr';

const apariencia = (id, nombre, grafico) => ({
  id, nombre, grafico,
  mostrar: { nombre: true, fecha: true, motivo: true, ubicacion: true, dn: false, version: false },
  etiquetas: true,
  direccion: 'auto',
});

export const PREFERENCIAS_DEFECTO = {
  general: { tema: 'sistema', teclasUnaTecla: false },
  documentos: { restaurarSesion: false, maxRecientes: 30, avisarCambiosSinGuardar: true },
  presentacion: { zoomInicial: 'ancho', suavizarTexto: true },
  comentarios: { colorResaltado: '#f2d98b', abrirPanelAlComentar: true, mantenerHerramienta: false, predeterminados: {} },
  sellos: { personalizados: [] },
  formularios: { resaltarCampos: true, colorCampos: '#ecf1fc', mostrarSiempre: false },
  firmas: {
    firma: null, iniciales: null, colorTinta: '#1d2a5c', raices: [], tsa: TSA_DEFECTO, validarEnLinea: false,
    apariencias: [apariencia('estandar', 'Estándar', 'nombre'), apariencia('manuscrita', 'Firma manuscrita', 'firma')],
    aparienciaUltima: 'estandar',
  },
  censura: { relleno: '#000000', texto: '', tamano: 9 },
  seguridad: { confirmarQuitarSeguridad: true },
  identidad: { nombre: '', iniciales: '', organizacion: '', correo: '' },
  idioma: { interfaz: 'es' },
  unidades: { unidad: 'mm' },
  actualizaciones: { comprobar: true },
};

const copia = (o) => JSON.parse(JSON.stringify(o));
const esObjeto = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// Mezcla por secciones: lo guardado gana, lo que falta viene de los valores por defecto.
export function mezclarPreferencias(guardadas, tema, autor) {
  const p = copia(PREFERENCIAS_DEFECTO);
  if (esObjeto(guardadas)) {
    for (const s of Object.keys(p)) if (esObjeto(guardadas[s])) p[s] = { ...p[s], ...copia(guardadas[s]) };
  }
  if (tema !== null && tema !== undefined && !esObjeto(guardadas)) p.general.tema = tema;
  if (autor !== null && autor !== undefined && autor !== '' && !String(p.identidad.nombre ?? '')) p.identidad.nombre = autor;
  return p;
}

function cargar() {
  try {
    const t = globalThis.localStorage?.getItem('brevian.prefs') ?? null;
    const guardadas = t === null ? null : JSON.parse(t);
    const tt = globalThis.localStorage?.getItem('brevian.tema') ?? null;
    const ta = globalThis.localStorage?.getItem('brevian.autor') ?? null;
    return mezclarPreferencias(guardadas, tt === null ? null : JSON.parse(tt), ta === null ? null : JSON.parse(ta));
  } catch {
    return copia(PREFERENCIAS_DEFECTO);
  }
}

let actuales = cargar();
const oyentes = new Set();

export const preferencias = () => actuales;

export const ERROR_GUARDAR_PREFERENCIAS = 'No se han podido guardar las preferencias (almacenamiento lleno o desactivado).';

// Un cambio que no cabe en el almacenamiento no se queda a medias: se descarta y se responde
// false, para que lo que se guarde después siga llegando al disco.
export function guardarPreferencias(p) {
  const nuevas = copia(p);
  if (!guardarLocal('brevian.prefs', nuevas)) return false;
  actuales = nuevas;
  for (const f of [...oyentes]) f(actuales);
  return true;
}

export function cambiarPreferencias(seccion, claves) {
  return guardarPreferencias({ ...actuales, [seccion]: { ...(actuales[seccion] ?? {}), ...claves } });
}

export function suscribirPreferencias(f) {
  oyentes.add(f);
  return () => oyentes.delete(f);
}

// --- Longitudes y colores ---------------------------------------------------------------
const DECIMALES = { pt: 0, in: 2, mm: 1, cm: 1 };

export function formatoLongitud(puntos, unidad = actuales.unidades?.unidad ?? 'mm') {
  let v;
  switch (unidad) {
    case 'mm': v = (puntos * 25.4) / 72; break;
    case 'cm': v = (puntos * 2.54) / 72; break;
    case 'in': v = puntos / 72; break;
    default: v = puntos; unidad = 'pt';
  }
  return v.toFixed(DECIMALES[unidad]).replace('.', ',') + ' ' + unidad;
}

export function aPuntos(valor, unidad = actuales.unidades?.unidad ?? 'mm') {
  switch (unidad) {
    case 'mm': return (valor * 72) / 25.4;
    case 'cm': return (valor * 72) / 2.54;
    case 'in': return valor * 72;
    default: return valor;
  }
}

export function colorRgb(texto) {
  const s = String(texto ?? '').replace('#', '');
  const n = /^[0-9a-fA-F]+$/.test(s) ? parseInt(s, 16) : 0;
  return [((n >> 16) & 255) / 255, ((n >> 8) & 255) / 255, (n & 255) / 255];
}

// --- Autor ------------------------------------------------------------------------------
export async function resolverAutor(servicios) {
  let nombre = String(actuales.identidad?.nombre ?? '').trim();
  if (!nombre) {
    let sistema = '';
    try {
      sistema = String((await servicios.autorSistema()) ?? '').trim();
    } catch {
      sistema = '';
    }
    nombre = sistema || 'Usuario';
    cambiarPreferencias('identidad', { nombre });
  }
  if (leerEstado().autor !== nombre) fijarEstado({ autor: nombre });
  return nombre;
}

// --- Tema -------------------------------------------------------------------------------
export function fijarTema(tema) {
  fijarEstado({ tema });
  guardarLocal('brevian.tema', tema);
  cambiarPreferencias('general', { tema });
  aplicarTema();
}

export function atributoTema(tema) {
  if (tema === 'sistema') return null;
  return tema === 'oscuro' ? 'dark' : 'light';
}

export function aplicarTema() {
  const tema = actuales.general?.tema ?? 'sistema';
  if (leerEstado().tema !== tema) fijarEstado({ tema });
  const raiz = globalThis.document?.documentElement;
  if (!raiz) return;
  const a = atributoTema(tema);
  if (a === null) raiz.removeAttribute('data-theme');
  else raiz.setAttribute('data-theme', a);
}

export function _recargarPreferencias() {
  actuales = cargar();
}
