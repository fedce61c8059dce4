// Texto de página, selección de texto y búsqueda en el documento.
import { servicios } from '../comun/servicios.js';
import { leerEstado, fijarEstado, docActivo, avisar, cacheTexto } from '../comun/estado.js';
import { mostrarError } from '../comun/errores.js';
import { alCambiarConBusqueda } from '../comun/documentos.js';
import { visor } from './vista.js';

// Textos ya resueltos, para lectores síncronos (copiar, arrastrar, dibujar).
export const textosResueltos = new Map();

export function textoDePagina(info, pagina) {
  const k = `${info.id}:${info.revision}:${pagina}`;
  return cacheTexto(info, pagina, () => servicios.textoPagina(info.id, pagina)).then((t) => {
    textosResueltos.set(k, t);
    return t;
  });
}

export const textoResuelto = (info, pagina) => textosResueltos.get(`${info.id}:${info.revision}:${pagina}`) ?? null;

export function rangoEnPagina(sel, pagina, n) {
  if (!sel || n <= 0) return null;
  const fin = sel.paginaB ?? sel.pagina;
  const adelante = sel.pagina < fin || (sel.pagina === fin && sel.a <= sel.b);
  const [p0, i0, p1, i1] = adelante ? [sel.pagina, sel.a, fin, sel.b] : [fin, sel.b, sel.pagina, sel.a];
  if (pagina < p0 || pagina > p1) return null;
  const a = pagina === p0 ? i0 : 0;
  const b = pagina === p1 ? i1 : n - 1;
  return [Math.max(0, a), Math.min(n - 1, b)];
}

const conAncho = (c) => c && c[2] > c[0];

// Carácter más cercano a un punto de la página (en puntos), o −1.
export function caracterMasCercano(cajas, x, y) {
  let mejor = -1, puntos = Infinity;
  for (let i = 0; i < cajas.length; i++) {
    const c = cajas[i];
    if (!conAncho(c)) continue;
    const dy = y < c[1] ? c[1] - y : y > c[3] ? y - c[3] : 0;
    const dx = x < c[0] ? c[0] - x : x > c[2] ? x - c[2] : 0;
    const s = 4 * dy + dx;
    if (s < puntos) { puntos = s; mejor = i; }
  }
  return mejor;
}

export function unirLineas(cajas) {
  const r = [];
  for (const c of cajas) {
    if (!conAncho(c)) continue;
    const h = c[3] - c[1];
    const u = r[r.length - 1];
    if (u && Math.abs(c[1] - u[1]) < h / 2 && c[0] >= u[0] - h && c[0] - u[2] < 1.5 * h) {
      u[0] = Math.min(u[0], c[0]); u[1] = Math.min(u[1], c[1]);
      u[2] = Math.max(u[2], c[2]); u[3] = Math.max(u[3], c[3]);
    } else r.push([c[0], c[1], c[2], c[3]]);
  }
  return r;
}

const SEPARADORES = new Set([' ', '\t', '\u00a0', '.', ',', ';', ':', '!', '?', '(', ')', '«', '»', '"', "'", '\r', '\n']);

// Palabra (doble clic) o línea (triple clic) alrededor de un carácter.
export function extender(chars, i, linea) {
  const corta = linea ? (c) => c === '\r' || c === '\n' : (c) => SEPARADORES.has(c) || /\s/.test(c);
  let a = i, b = i;
  while (a > 0 && !corta(chars[a - 1])) a--;
  while (b < chars.length - 1 && !corta(chars[b + 1])) b++;
  return [a, b];
}

export function textoDeSeleccion(sel, textoDe) {
  if (!sel) return null;
  const fin = sel.paginaB ?? sel.pagina;
  const partes = [];
  for (let p = Math.min(sel.pagina, fin); p <= Math.max(sel.pagina, fin); p++) {
    const t = textoDe(p);
    if (!t) return null;
    const r = rangoEnPagina(sel, p, t.chars.length);
    partes.push(r ? t.chars.slice(r[0], r[1] + 1).join('') : '');
  }
  // El texto de la página separa sus líneas con \r\n (y algún \r suelto): se copia con \n.
  return partes.join('\n').replace(/\r\n?/g, '\n');
}

export function textoSeleccionado() {
  const doc = docActivo();
  if (!doc || !doc.seleccion) return null;
  return textoDeSeleccion(doc.seleccion, (p) => textoResuelto(doc.info, p));
}

// --- Búsqueda ---------------------------------------------------------------------------
let secuencia = 0;

export function primeraDesde(resultados, pagina) {
  const i = resultados.findIndex((r) => r.pagina >= pagina);
  return i < 0 ? 0 : i;
}

// El proceso deja de buscar al llegar a este número de resultados: el total puede ser mayor.
export const TOPE_RESULTADOS = 2000;

export function textoContador(b) {
  if (b.buscando) return '…';
  if (!b.consulta.trim() || !b.resultados) return '';
  if (!b.resultados.length) return 'Sin resultados';
  const n = b.resultados.length;
  return `${b.actual + 1} de ${n}${n >= TOPE_RESULTADOS ? '+' : ''}`;
}

const cambiarBusqueda = (c) => fijarEstado((e) => ({ busqueda: { ...e.busqueda, ...c } }));

function centrarEn(r) {
  if (r) visor.centrar(r.pagina, r.cajas?.[0] ?? [0, 0, 0, 0]);
}

export async function buscarEnDocumento(consulta) {
  cambiarBusqueda({ consulta, abierta: true });
  const doc = docActivo();
  if (!doc || !consulta.trim()) {
    cambiarBusqueda({ resultados: null, actual: 0, buscando: false });
    return;
  }
  const n = ++secuencia;
  cambiarBusqueda({ buscando: true });
  try {
    const r = await servicios.buscar(doc.info.id, consulta, leerEstado().busqueda.mayusculas);
    if (n !== secuencia) return;
    const resultados = Array.isArray(r) ? r : [];
    const actual = primeraDesde(resultados, docActivo()?.pagina ?? 0);
    cambiarBusqueda({ resultados, actual, buscando: false });
    if (resultados.length) centrarEn(resultados[actual]);
  } catch (e) {
    if (n !== secuencia) return;
    cambiarBusqueda({ buscando: false });
    mostrarError(e);
  }
}

alCambiarConBusqueda(buscarEnDocumento);

export const pasoIndice = (actual, n, dir) => (((actual + dir) % n) + n) % n;

export function pasoBusqueda(dir) {
  const b = leerEstado().busqueda;
  if (!b.resultados?.length) return;
  const actual = pasoIndice(b.actual, b.resultados.length, dir);
  cambiarBusqueda({ actual });
  centrarEn(b.resultados[actual]);
}

export function abrirBusqueda() {
  if (!docActivo()) {
    avisar('Abre un documento para buscar en él.', 'info');
    return;
  }
  cambiarBusqueda({ abierta: true });
  setTimeout(() => document.getElementById('buscar-doc')?.select(), 30);
}

export function cerrarBusqueda() {
  secuencia++;
  cambiarBusqueda({ abierta: false, resultados: null, actual: 0, buscando: false });
}
