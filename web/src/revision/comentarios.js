// Herramientas de comentario: modo de anotación, textos pedidos, marcas sobre la selección de
// texto y selección de comentarios (los gestos sobre la página están en gestos.js).
import { servicios } from '../comun/servicios.js';
import { leerEstado, fijarEstado, docActivo, actualizarDoc, avisar, avisarPista, preguntar, cacheAnotaciones } from '../comun/estado.js';
import { preferencias, colorRgb, resolverAutor } from '../comun/prefs.js';
import { modificarDoc } from '../comun/modificar.js';
import { textoDePagina, rangoEnPagina, unirLineas } from '../visor/busqueda.js';

export const PISTAS_ANOTAR = {
  nota: 'Haz clic donde quieras poner la nota.',
  resaltar: 'Selecciona el texto que quieres resaltar.',
  subrayar: 'Selecciona el texto que quieres subrayar.',
  tachar: 'Selecciona el texto que quieres tachar.',
  reemplazar: 'Selecciona el texto que quieres sustituir.',
  insertar: 'Haz clic donde quieres indicar el texto que falta.',
  cuadro: 'Haz clic donde quieres el cuadro de texto.',
  maquina: 'Haz clic donde quieres escribir.',
  dibujo: 'Dibuja con el ratón sobre la página.',
  rectangulo: 'Arrastra para dibujar el rectángulo.',
  elipse: 'Arrastra para dibujar la elipse.',
  linea: 'Arrastra para trazar la línea.',
  flecha: 'Arrastra para trazar la flecha.',
  llamada: 'Arrastra desde el punto señalado hasta donde quieres el cuadro de la llamada.',
  goma: 'Pasa la goma por encima del dibujo que quieres borrar.',
  sello: 'Haz clic donde quieres poner el sello.',
  cruz: 'Haz clic donde quieres la marca.',
  check: 'Haz clic donde quieres la marca.',
  punto: 'Haz clic donde quieres el punto.',
  circulo: 'Haz clic donde quieres el círculo.',
  campo: 'Arrastra sobre la página para dibujar el campo.',
};

export const COLORES_RAPIDOS = [
  ['#f2d98b', [0.95, 0.82, 0.35]], ['#a59e8c', [0.65, 0.62, 0.55]],
  ['#73a6f2', [0.45, 0.65, 0.95]], ['#ed8c80', [0.93, 0.55, 0.5]],
];
export const COLOR_MAQUINA = [0.08, 0.08, 0.1];

export const MODOS = ['nota', 'resaltar', 'subrayar', 'tachar', 'reemplazar', 'insertar', 'cuadro', 'maquina', 'llamada',
  'dibujo', 'goma', 'linea', 'flecha', 'rectangulo', 'elipse', 'sello', 'cruz', 'check', 'punto', 'circulo', 'firma', 'campo',
  'certificado', 'censura'];
export const MARCAR_TEXTO = new Set(['resaltar', 'subrayar', 'tachar', 'reemplazar']);
const CLIC = new Set(['nota', 'insertar', 'cuadro', 'maquina', 'sello', 'cruz', 'check', 'punto', 'circulo', 'firma']);
const ARRASTRE = new Set(['rectangulo', 'elipse', 'linea', 'flecha', 'dibujo', 'goma', 'llamada', 'campo', 'certificado', 'censura']);
const TIPO_MARCA = { resaltar: 'Resaltado', subrayar: 'Subrayado', tachar: 'Tachado' };

export const modoActual = (e = leerEstado()) => (typeof e.anotar === 'string' ? e.anotar : e.anotar?.modo ?? null);
export const marcaTexto = (modo) => MARCAR_TEXTO.has(modo);

// Cómo se crea el modo: 'texto' (selección), 'clic' o 'arrastre'.
export function claseGesto(modo, herramienta) {
  if (MARCAR_TEXTO.has(modo)) return 'texto';
  if (modo === 'linea' && herramienta === 'rellenar') return 'clic';
  if (CLIC.has(modo)) return 'clic';
  if (ARRASTRE.has(modo)) return 'arrastre';
  return null;
}

// --- Geometría (puntos de la página mostrada) ------------------------------------------
export function cajaDe(puntos) {
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  for (const [x, y] of puntos) {
    x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y);
  }
  return [x0, y0, x1, y1];
}
const crecer = (c, d) => [c[0] - d, c[1] - d, c[2] + d, c[3] + d];

export function cajaCuadro(x, y, texto) {
  const lineas = Math.max(1, texto.split('\n').length);
  const ancho = Math.min(360, Math.max(60, 6 * texto.length + 12));
  return [x, y, x + ancho, y + 16 * lineas];
}

// Ancho de un texto en Helvetica (la letra del cuadro en el archivo; Liberation Sans y Nimbus
// Sans tienen sus medidas) a ese tamaño; sin lienzo (pruebas), 0,55 del tamaño por carácter.
let lienzoTexto;
export function anchoHelvetica(t, tam) {
  if (lienzoTexto === undefined) {
    try { lienzoTexto = typeof document === 'undefined' ? null : document.createElement('canvas').getContext('2d'); } catch { lienzoTexto = null; }
  }
  if (!lienzoTexto) return 0.55 * tam * [...t].length;
  lienzoTexto.font = `${tam}px "Liberation Sans", "Nimbus Sans", Helvetica, Arial, sans-serif`;
  return lienzoTexto.measureText(t).width;
}

// Líneas de un texto en ese ancho, como las parte el motor al dibujar el cuadro: por palabras,
// cada salto empieza línea y una palabra más ancha que la caja va sola, sin partir.
export function lineasTexto(texto, tam, ancho, medir = anchoHelvetica) {
  const lineas = [];
  for (const parrafo of texto.split('\n')) {
    let actual = '';
    for (const palabra of parrafo.split(/\s+/).filter(Boolean)) {
      const candidata = actual ? actual + ' ' + palabra : palabra;
      if (actual && medir(candidata, tam) > ancho) { lineas.push(actual); actual = palabra; } else actual = candidata;
    }
    lineas.push(actual);
  }
  return lineas;
}

const TAM_LLAMADA = 11, MARGEN_LLAMADA = 3;
// Caja y línea de una llamada que señala P con el cuadro junto a Q. Con `pagina` ([ancho,
// alto] en puntos), el cuadro no sale de ella: se estrecha (y gana líneas) si al lado elegido
// no cabe, y se mete dentro si aun así sobra.
export function geometriaLlamada(P, Q, texto, pagina = null) {
  const [anchoPag, altoPag] = pagina ?? [Infinity, Infinity];
  const derecha = Q[0] >= P[0];
  const medir = (t) => anchoHelvetica(t, TAM_LLAMADA);
  const palabras = texto.split(/\s+/).filter(Boolean);
  const natural = Math.max(0, ...texto.split('\n').map((l) => medir(l.trim().replace(/\s+/g, ' '))));
  const palabraMayor = Math.max(0, ...palabras.map(medir));
  const sitio = derecha ? anchoPag - Q[0] : Q[0];
  let w = Math.min(240, Math.max(70, Math.ceil(natural) + 14));
  w = Math.min(w, Math.max(sitio, 70));
  w = Math.min(Math.max(w, Math.ceil(palabraMayor) + 2 * MARGEN_LLAMADA + 4), anchoPag);
  const n = lineasTexto(texto, TAM_LLAMADA, Math.max(w - 2 * MARGEN_LLAMADA, 10)).length;
  const h = Math.min(16 * n + 6, altoPag);
  const x0 = Math.min(Math.max(derecha ? Q[0] : Q[0] - w, 0), anchoPag - w);
  const y0 = Math.min(Math.max(Q[1] - h / 2, 0), altoPag - h);
  const caja = [x0, y0, x0 + w, y0 + h];
  const A = [derecha ? caja[0] : caja[2], (caja[1] + caja[3]) / 2];
  const codo = [derecha ? A[0] - 12 : A[0] + 12, A[1]];
  return { caja, llamada: [P, codo, A] };
}

// La anotación que crea un arrastre, o null si el modo no crea una por sí mismo.
export function nuevaDeArrastre(pagina, modo, puntos, texto, tamPagina = null) {
  const caja = cajaDe(puntos);
  const base = { pagina, color: null, contenido: '' };
  const P = puntos[0], Q = puntos[puntos.length - 1];
  switch (modo) {
    case 'dibujo':
      return { ...base, tipo: 'Dibujo', caja: crecer(caja, 2), geometria: { Trazos: [puntos.map(([x, y]) => [x, y])] } };
    case 'linea':
    case 'flecha':
      return { ...base, tipo: modo === 'linea' ? 'Linea' : 'Flecha', caja: crecer(caja, 6), geometria: { Segmento: { inicio: P, fin: Q } } };
    case 'rectangulo':
    case 'elipse':
      return { ...base, tipo: modo === 'rectangulo' ? 'Rectangulo' : 'Elipse', caja, geometria: 'Rectangulo' };
    case 'llamada': {
      const g = geometriaLlamada(P, Q, texto, tamPagina);
      return { ...base, tipo: 'Llamada', caja: g.caja, contenido: texto, geometria: { Texto: { texto, tamano: 11, llamada: g.llamada } } };
    }
    default:
      return null;
  }
}

// Un recuadro arrastrado vale si uno de sus lados llega a 4 puntos; si no, se avisa y se
// rechaza (un clic o un temblor del ratón no crea nada, una tira fina sí).
export const cajaDemasiadoPequena = (c) => c[2] - c[0] < 4 && c[3] - c[1] < 4;
export const demasiadoPequeno = (puntos) => cajaDemasiadoPequena(cajaDe(puntos));
export function rechazarPequena(caja) {
  if (!cajaDemasiadoPequena(caja)) return false;
  avisar('Arrastra para dibujar (el trazo es demasiado pequeño).', 'info', 2500);
  return true;
}

// --- Textos pedidos -------------------------------------------------------------------
export async function pedirTexto(titulo, etiqueta, requerido = true) {
  const r = await preguntar({
    titulo,
    campos: [{ id: 'texto', etiqueta, tipo: 'area', valor: '' }],
    botones: [{ etiqueta: 'Cancelar', valor: null }, { etiqueta: 'Aceptar', valor: 'si', principal: true }],
  });
  if (r.boton !== 'si') return null;
  const t = String(r.valores?.texto ?? '').trim();
  if (t) return t;
  return requerido ? null : '';
}

// --- Modo ---------------------------------------------------------------------------
// `color`, si se da, es el de la marca o del modo nuevo (una muestra de la barra).
export function empezarAnotacion(modo, campo, def, color) {
  if (!docActivo()) {
    avisar('Abre un documento primero.', 'info', 5000);
    return;
  }
  const e = leerEstado();
  if (modo === 'sello' && !def) {
    if (e.herramienta !== 'sello') fijarEstado({ herramienta: 'sello', panelIzq: true });
    avisarPista('Elige un sello en la paleta.', 3000);
    return;
  }
  const sello = def ? (def.titulo ?? def.cual ?? def.nombre ?? null) : null;
  const doc = docActivo();
  if (MARCAR_TEXTO.has(modo) && doc.seleccion) {
    window.dispatchEvent(new CustomEvent('brevian:marcar-seleccion', { detail: { modo, color: color ?? null } }));
    return;
  }
  const previo = e.anotar && typeof e.anotar === 'object' ? e.anotar : null;
  const prefs = preferencias().comentarios ?? {};
  const elegido = color ?? (previo ? previo.color ?? null : modo === 'resaltar' ? colorRgb(prefs.colorResaltado) : null);
  fijarEstado({
    anotar: { modo, fijo: previo ? !!previo.fijo : !!prefs.mantenerHerramienta, color: elegido, sello, selloDef: def ?? null, campo: campo ?? null },
    rapida: 'seleccionar',
  });
  if (PISTAS_ANOTAR[modo]) avisarPista(PISTAS_ANOTAR[modo], 3500);
}

export const terminarAnotacion = () => fijarEstado({ anotar: null });

// Una muestra de color de la barra: el color del modo en curso; sin modo, resalta con ese color
// la selección de texto, si la hay, o empieza a resaltar con él (sin mantener la herramienta).
export function elegirColorRapido(c) {
  const a = leerEstado().anotar;
  if (a && typeof a === 'object') {
    fijarEstado({ anotar: { ...a, color: c } });
    return;
  }
  empezarAnotacion('resaltar', undefined, undefined, c);
  const n = leerEstado().anotar;
  if (n && typeof n === 'object') fijarEstado({ anotar: { ...n, fijo: false } });
}

export function alCrear() {
  const a = leerEstado().anotar;
  if (a && !a.fijo) fijarEstado({ anotar: null });
  if (!leerEstado().panelDer) fijarEstado({ panelDer: 'comentarios' });
}

// Valores guardados para un tipo (con o sin color).
export function predeterminados(tipo, sinColor = false) {
  const m = preferencias().comentarios?.predeterminados?.[tipo];
  if (!m || typeof m !== 'object') return {};
  const r = { ...m };
  if (sinColor) delete r.color;
  return r;
}

// Lo que se envía: los predeterminados del tipo bajo lo de `nueva`, el color y el autor.
export function completarNueva(nueva, autor) {
  const pre = predeterminados(nueva.tipo);
  const r = { ...pre, ...nueva };
  r.color = nueva.color ?? pre.color ?? null;
  r.autor = autor;
  return r;
}

export async function agregarComentario(nueva) {
  const autor = await resolverAutor(servicios);
  const info = await modificarDoc('Agregando comentario…', (d) =>
    servicios.modificar('agregar_anotacion', { id: d.info.id, nueva: completarNueva(nueva, autor) }));
  if (info) alCrear();
  return info;
}

// --- Marcas sobre la selección de texto -------------------------------------------
// Marca la selección de texto del documento con el modo (resaltar, subrayar, tachar o reemplazar).
export async function marcarSeleccion(doc, anotar, sel) {
  const modo = anotar.modo;
  const color = anotar.color ?? (modo === 'resaltar' ? colorRgb(preferencias().comentarios?.colorResaltado) : null);
  actualizarDoc(doc.info.id, { seleccion: null });
  const fin = sel.paginaB ?? sel.pagina;
  const paginas = [];
  for (let p = Math.min(sel.pagina, fin); p <= Math.max(sel.pagina, fin); p++) {
    let t;
    try {
      t = await textoDePagina(doc.info, p);
    } catch {
      continue;
    }
    const r = rangoEnPagina(sel, p, t.chars.length);
    if (!r) continue;
    const lineas = unirLineas(t.cajas.slice(r[0], r[1] + 1));
    if (!lineas.length) continue;
    paginas.push({ pagina: p, lineas, texto: t.chars.slice(r[0], r[1] + 1).join('').replace(/[\r\n]+/g, ' ').trim() });
  }
  if (modo === 'reemplazar') {
    const texto = await pedirTexto('Reemplazar texto', 'Texto que sustituye al tachado', false);
    if (texto === null) return;
    const autor = await resolverAutor(servicios);
    for (const p of paginas) {
      const info = await modificarDoc('Reemplazando texto…', (d) => servicios.modificar('reemplazar_texto',
        { id: d.info.id, pagina: p.pagina, lineas: p.lineas, texto, color, autor }));
      if (!info) return;
    }
    alCrear();
    return;
  }
  for (const p of paginas) {
    const info = await agregarComentario({
      pagina: p.pagina, tipo: TIPO_MARCA[modo], caja: cajaDe(p.lineas.flatMap((c) => [[c[0], c[1]], [c[2], c[3]]])),
      geometria: { Lineas: p.lineas }, color, contenido: p.texto,
    });
    if (!info) return;
  }
}

// La selección de texto hecha en un modo de marcar, y la marca directa desde un modo nuevo.
if (typeof window !== 'undefined' && window.addEventListener) {
  window.addEventListener('brevian:texto-marcado', (ev) => {
    const a = leerEstado().anotar;
    const doc = docActivo();
    if (!a || !MARCAR_TEXTO.has(a.modo) || !doc || !ev.detail) return;
    marcarSeleccion(doc, a, ev.detail);
  });
  window.addEventListener('brevian:marcar-seleccion', (ev) => {
    const doc = docActivo();
    if (!doc?.seleccion) return;
    const { modo, color } = typeof ev.detail === 'string' ? { modo: ev.detail, color: null } : ev.detail ?? {};
    const previo = leerEstado().anotar;
    marcarSeleccion(doc, { modo, color: color ?? previo?.color ?? null, fijo: false }, doc.seleccion);
  });
}

// --- Comentarios de la página: selección y arrastre ------------------------------------
export function anotacionesDe(info) {
  return cacheAnotaciones(info, 'lista', () => servicios.anotaciones(info.id)).then((a) => (Array.isArray(a) ? a : []));
}

export function seleccionados(e = leerEstado()) {
  if (e.anotacionesSel?.length) return e.anotacionesSel;
  return e.anotacionActiva ? [e.anotacionActiva] : [];
}

export function alternarSeleccion(id) {
  const s = [...seleccionados()];
  const i = s.indexOf(id);
  if (i >= 0) s.splice(i, 1);
  else s.push(id);
  fijarEstado({ anotacionesSel: s, anotacionActiva: s.length ? s[s.length - 1] : null });
}

export { desplazamientoPagina } from '../edicion/objetos-edicion.js';

export function elegirComentario(id) {
  fijarEstado({ anotacionActiva: id, anotacionesSel: null });
  if (preferencias().comentarios?.abrirPanelAlComentar) fijarEstado({ panelDer: 'comentarios' });
}
