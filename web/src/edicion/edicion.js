// Edición de texto: cálculos puros (geometría, tramos con estilo, textos de aviso) y el
// almacén propio de la edición.
import { leerEstado, fijarEstado, docActivo, avisar, avisarPista, comprobarPista, suscribir } from '../comun/estado.js';

export const ASCENSO = 0.8;
export const anchoMinimo = (tam) => Math.max(2 * tam, 12);

// --- Almacén de la edición ----------------------------------------------------------------
function inicial() {
  return {
    modo: null,
    archivoImagen: null,
    sel: null,
    recorte: null,
    nuevo: null,
    formato: { familia: 'Source Sans 3', tam: 12, color: [22, 24, 29, 255], negrita: false, cursiva: false, subrayado: false, alineacion: 'izquierda', interlineado: 1.2 },
    rico: null,
    fuentes: null,
    ocupado: false,
  };
}
let edicion = inicial();
const oyentes = new Set();
export const leerEdicion = () => edicion;
export function fijarEdicion(cambio) {
  const c = typeof cambio === 'function' ? cambio(edicion) : cambio;
  if (!c) return;
  edicion = { ...edicion, ...c };
  for (const f of [...oyentes]) f(edicion);
}
export function suscribirEdicion(f) {
  oyentes.add(f);
  return () => oyentes.delete(f);
}
// Las pistas de colocar texto, imágenes o enlaces dependen del modo de este almacén.
suscribirEdicion(comprobarPista);

// La imagen o el enlace seleccionados, el recorte, el cuadro nuevo y el modo de colocar son
// del documento a la vista: al cambiar de pestaña se dejan.
let activoEdicion = leerEstado().activo;
suscribir((e) => {
  if (e.activo === activoEdicion) return;
  activoEdicion = e.activo;
  const d = edicion;
  if (d.sel || d.recorte || d.nuevo || d.modo || d.rico) fijarEdicion({ sel: null, recorte: null, nuevo: null, modo: null, archivoImagen: null, rico: null });
});
export function _reiniciarEdicion() {
  edicion = inicial();
}

// --- Geometría -------------------------------------------------------------------------
// afin lleva el espacio PDF de la página al espacio mostrado (puntos, y hacia abajo).
export function aVista(afin, x, y) {
  const [a0, a1, a2, a3, a4, a5] = afin;
  return [a4 + a0 * x + a2 * y, a5 + a1 * x + a3 * y];
}
export function aPdf(afin, X, Y, vector = false) {
  const [a0, a1, a2, a3, a4, a5] = afin;
  const dx = vector ? X : X - a4, dy = vector ? Y : Y - a5;
  return [(dx * a0 + dy * a1) / (a0 * a0 + a1 * a1), (dx * a2 + dy * a3) / (a2 * a2 + a3 * a3)];
}
export const transformacionCss = (afin, s) =>
  `matrix(${afin[0]}, ${afin[1]}, ${-afin[2]}, ${-afin[3]}, ${afin[4] * s}, ${afin[5] * s})`;

export function redimensionarCaja(caja, tirador, dx, dy, tam) {
  const m = anchoMinimo(tam);
  let { izq, der, base } = caja;
  if (tirador === 'mover') return { izq: izq + dx, der: der + dx, base: base + dy };
  if (tirador === 'izq' || tirador === 'si' || tirador === 'ii') izq = Math.min(izq + dx, der - m);
  if (tirador === 'der' || tirador === 'sd' || tirador === 'id') der = Math.max(der + dx, izq + m);
  if (tirador === 'si' || tirador === 'sd') base += dy;
  return { izq, der, base };
}

// Giro visual en cuartos de vuelta: el de la vista más el ángulo de afin.
export function cuartosVisuales(rotVista, afin) {
  const ang = afin ? (Math.atan2(afin[1], afin[0]) * 180) / Math.PI : 0;
  return ((Math.round((rotVista + ang) / 90) % 4) + 4) % 4;
}
export function cursorTirador(t, cuartos) {
  if (t === 'mover') return 'move';
  const impar = cuartos % 2 === 1;
  if (t === 'izq' || t === 'der') return impar ? 'ns-resize' : 'ew-resize';
  return (t === 'si' || t === 'id') === impar ? 'nesw-resize' : 'nwse-resize';
}

export const normalizar = (t) => String(t ?? '').replace(/\s+/g, ' ').trim();

export function interlineadoPropio(p) {
  return (p.lineas > 1 && p.interlineado > 0 ? p.interlineado : 1.2 * p.tam) / p.tam;
}

export function cajaCambiada(caja, marco) {
  if (!caja || !marco) return false;
  return ['izq', 'der', 'base'].some((k) => Math.abs(caja[k] - marco[k]) > 0.05);
}

// --- Tramos con estilo -------------------------------------------------------------------
const nulo = (v) => (v === undefined ? null : v);
export function mismoEstilo(a, b) {
  return !!a.negrita === !!b.negrita && !!a.cursiva === !!b.cursiva && !!a.subrayado === !!b.subrayado &&
    (a.color ?? []).join() === (b.color ?? []).join() && nulo(a.modelo) === nulo(b.modelo) &&
    nulo(a.familia) === nulo(b.familia) && Math.abs((a.tam ?? 0) - (b.tam ?? 0)) < 0.05;
}
export function unirTramos(tramos) {
  const r = [];
  for (const t of tramos) {
    if (!t.texto) continue;
    const u = r[r.length - 1];
    if (u && mismoEstilo(u.estilo, t.estilo)) u.texto += t.texto;
    else r.push({ texto: t.texto, estilo: t.estilo });
  }
  return r;
}
export const textoTramos = (tramos) => tramos.map((t) => t.texto).join('');

export function aplicarEstiloTramos(tramos, a, b, cambio) {
  const total = textoTramos(tramos).length;
  if (!(a < b)) { a = 0; b = total; }
  const r = [];
  let pos = 0;
  for (const t of tramos) {
    const ini = pos, fin = pos + t.texto.length;
    pos = fin;
    const cortes = [ini, Math.max(ini, Math.min(fin, a)), Math.max(ini, Math.min(fin, b)), fin];
    for (let k = 0; k < 3; k++) {
      const texto = t.texto.slice(cortes[k] - ini, cortes[k + 1] - ini);
      if (texto) r.push({ texto, estilo: k === 1 ? cambio(t.estilo) : t.estilo });
    }
  }
  return unirTramos(r);
}
export function estiloEn(tramos, desp) {
  let pos = 0;
  for (const t of tramos) {
    if (desp >= pos && desp < pos + t.texto.length) return t.estilo;
    pos += t.texto.length;
  }
  return tramos.length ? tramos[tramos.length - 1].estilo : null;
}

export function familiaCss(n) {
  const s = String(n ?? '').toLowerCase();
  if (s.includes('georgia')) return 'Georgia, serif';
  if (s.includes('mono') || s.includes('courier')) return '"Courier New", Courier, monospace';
  if (/times|serif|roman|garamond|minion|cambria|book/.test(s) && !s.includes('sans')) return '"Times New Roman", Times, serif';
  return 'Arial, Helvetica, sans-serif';
}
export function familiaCssSimple(n) {
  const s = String(n ?? '').toLowerCase();
  if (s.includes('georgia')) return 'Georgia, serif';
  if (/times|serif|roman|garamond|minion|cambria|book/.test(s)) return '"Times New Roman", Times, serif';
  if (s.includes('courier') || s.includes('mono')) return 'Courier, monospace';
  return 'Arial, Helvetica, sans-serif';
}

// La familia de la cara de una fuente del PDF, por su nombre: sin etiqueta de subconjunto, ni
// estilo, ni sufijo PostScript, con espacios entre palabras («ABCDEF+LiberationSerif-Bold» es
// «Liberation Serif»; «TimesNewRomanPSMT», «Times New Roman»; «DejaVuSans», «DejaVu Sans»).
export function familiaDeFuente(n) {
  let s = String(n ?? '').trim().replace(/^[A-Z]{6}\+/, '').split(/[\s,-]/)[0].replace(/(PSMT|PS|MT)$/, '');
  s = s.replace(/([a-z])([A-Z])/g, '$1 $2').replace(/([A-Za-z])(\d)/g, '$1 $2').replace(/\bDeja Vu\b/, 'DejaVu');
  return s.trim() || null;
}
// Lo que muestra el editor de un párrafo: la familia misma de su fuente, si el sistema la
// tiene (la cara con que se escribirá), y si no, la genérica parecida.
export function familiaEditor(n) {
  const f = familiaDeFuente(n);
  return f ? `"${f}", ${familiaCssSimple(n)}` : familiaCssSimple(n);
}

const escapar = (t) => t.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
export function estilosDistintos(tramos) {
  const lista = [];
  for (const t of tramos) if (!lista.some((e) => mismoEstilo(e, t.estilo))) lista.push(t.estilo);
  return lista;
}
export function cssEstilo(e, s) {
  const c = e.color ?? [0, 0, 0, 255];
  return `font-weight:${e.negrita ? 700 : 400};font-style:${e.cursiva ? 'italic' : 'normal'};` +
    `text-decoration:${e.subrayado ? 'underline' : 'none'};color:rgb(${c[0]},${c[1]},${c[2]});` +
    `font-size:${((e.tam ?? 12) * s).toFixed(2)}px;font-family:${(e.familia ? familiaCss(e.familia) : familiaEditor(e.fuente)).replace(/"/g, "'")}`;
}
export function tramosAHtml(tramos, estilos, s) {
  return tramos.map((t) => {
    const i = estilos.findIndex((e) => mismoEstilo(e, t.estilo));
    return `<span data-estilo="${i}" style="${cssEstilo(t.estilo, s)}">${escapar(t.texto)}</span>`;
  }).join('');
}

// El factor de interlineado que se envía con los tramos, en puntos, o null.
export function interlineadoRico(parrafo, tramos, factorUsuario) {
  const d = Math.max(...tramos.map((t) => t.estilo.tam ?? 0));
  const f = factorUsuario ?? (Math.abs(d - parrafo.tam) > 0.05 ? interlineadoPropio(parrafo) : null);
  return f === null || f === undefined ? null : f * d;
}

// --- Avisos de resultado -----------------------------------------------------------------
// Nombre de fuente para el usuario: sin la etiqueta de subconjunto («ABCDEF+»), con espacios
// en lugar de «-» y «,», y de una sustituta («Familia Estilo [archivo.ttf]») la familia sin el
// archivo ni el estilo normal. Una lista «a + b» queda sin repeticiones.
export function nombreFuenteVisible(nombre) {
  const partes = String(nombre ?? '').split(' + ').map((p) => {
    let n = p.trim();
    const archivo = /\s*\[([^\]]*)\]$/.exec(n);
    if (archivo) {
      n = n.slice(0, archivo.index).trim().replace(/\s+(Regular|Book|Normal)$/i, '');
      if (!n) n = archivo[1].replace(/\.[^.]*$/, '');
    }
    return n.replace(/^[A-Z]{6}\+/, '').replace(/[,-]/g, ' ').replace(/\s+/g, ' ').trim();
  }).filter(Boolean);
  return [...new Set(partes)].join(' + ');
}

const textoAvisos = (a) => (a?.length ? ' Aviso: ' + a.join('; ') + '.' : '');
export function avisoEdicion(r) {
  const av = textoAvisos(r.avisos);
  if (r.sustituida) {
    const original = nombreFuenteVisible(r.fuente_original), usada = nombreFuenteVisible(r.fuente_usada);
    return { texto: `Texto cambiado. La fuente «${original}» no servía (${r.motivo ?? ''}); se ha usado ${usada}.${av}`, tipo: 'info', ms: 9000 };
  }
  if (av) return { texto: `Texto cambiado (${r.lineas_antes} → ${r.lineas_despues} líneas).${av}`, tipo: 'info', ms: 7000 };
  return { texto: `Texto cambiado con la fuente original (${r.lineas_antes} → ${r.lineas_despues} líneas).`, tipo: 'ok', ms: 3500 };
}
export function avisoTextoNuevo(r, familia) {
  const fuente = nombreFuenteVisible(r.fuente);
  if (r.sustituida) return { texto: `Texto agregado con ${fuente} (no se encontró «${familia}»).`, tipo: 'info', ms: 3500 };
  return { texto: `Texto agregado (${r.lineas} ${r.lineas === 1 ? 'línea' : 'líneas'}, ${fuente}).`, tipo: 'ok', ms: 3500 };
}

// --- Barra de acciones del editor ---------------------------------------------------------
// Caja [x0, y0, x1, y1] que ocupa el rectángulo r tras la matriz CSS m = [a, b, c, d, e, f].
export function cajaTrasMatriz(m, r) {
  const [a, b, c, d, e, f] = m;
  const xs = [], ys = [];
  for (const [x, y] of [[r[0], r[1]], [r[2], r[1]], [r[0], r[3]], [r[2], r[3]]]) {
    xs.push(a * x + c * y + e);
    ys.push(b * x + d * y + f);
  }
  return [Math.min(...xs), Math.min(...ys), Math.max(...xs), Math.max(...ys)];
}
const cruzan = (a, b) => a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
const contiene = (a, b) => b[0] >= a[0] && b[1] >= a[1] && b[2] <= a[2] && b[3] <= a[3];

const solape = (a, b) => Math.max(0, Math.min(a[2], b[2]) - Math.max(a[0], b[0])) * Math.max(0, Math.min(a[3], b[3]) - Math.max(a[1], b[1]));

// Dónde poner la barra de acciones (ancho × alto) de un editor cuya caja, en píxeles de su
// marco, es `caja`; `m` lleva el marco a la página, `pagina` es la caja de la página,
// `ocupadas` las de los demás párrafos y `vista` (si se da) lo que se ve de la página, todo ya
// en la página. Siempre junto al editor y a la vista: debajo y a la derecha, como siempre; si
// ahí tapa texto, la primera otra posición libre (encima, a un lado, debajo o encima a la
// izquierda); si no hay ninguna, el hueco libre más cercano más abajo o más arriba, a no más
// de tres alturas de la barra; si tampoco, la posición junto al editor que menos texto tape. Con
// `encima`, lo primero es encima a la izquierda (la barra de una imagen o un enlace). Da la
// esquina en el marco.
export function lugarBarra(caja, [ancho, alto], m, pagina, ocupadas, hueco = 10, lado = 14, encima = false, vista = null) {
  const [x0, y0, x1, y1] = caja;
  const zona = vista
    ? [Math.max(pagina[0], vista[0]), Math.max(pagina[1], vista[1]), Math.min(pagina[2], vista[2]), Math.min(pagina[3], vista[3])]
    : pagina;
  const enPagina = ([x, y]) => cajaTrasMatriz(m, [x, y, x + ancho, y + alto]);
  const libre = (p) => {
    const r = enPagina(p);
    return contiene(zona, r) && !ocupadas.some((o) => cruzan(o, r));
  };
  const posiciones = encima
    ? [[x0, y0 - hueco - alto], [x0, y1 + hueco], [x1 - ancho, y0 - hueco - alto], [x1 - ancho, y1 + hueco],
      [x1 + lado, y0], [x0 - lado - ancho, y0]]
    : [[x1 - ancho, y1 + hueco], [x1 - ancho, y0 - hueco - alto], [x1 + lado, y0], [x0 - lado - ancho, y0],
      [x0, y1 + hueco], [x0, y0 - hueco - alto]];
  const cerca = posiciones.find(libre);
  if (cerca) return cerca;
  // Alejándose del editor paso a paso por los dos lados, con la barra alineada a su derecha o
  // a su izquierda, hasta tres alturas de la barra.
  const paso = 4;
  for (let d = paso; d <= 3 * alto; d += paso) {
    const hallada = [[x1 - ancho, y1 + hueco + d], [x0, y1 + hueco + d], [x1 - ancho, y0 - hueco - alto - d], [x0, y0 - hueco - alto - d]].find(libre);
    if (hallada) return hallada;
  }
  // Junto al editor y a la vista, la que menos tape; si ninguna se ve, la primera metida en la vista.
  const tapado = (p) => ocupadas.reduce((t, o) => t + solape(o, enPagina(p)), 0);
  const vistas = posiciones.filter((p) => contiene(zona, enPagina(p)));
  if (vistas.length) return vistas.reduce((a, b) => (tapado(b) < tapado(a) ? b : a));
  const [p0] = posiciones;
  const r = enPagina(p0);
  const dx = r[0] < zona[0] ? zona[0] - r[0] : r[2] > zona[2] ? Math.max(zona[2] - r[2], zona[0] - r[0]) : 0;
  const dy = r[1] < zona[1] ? zona[1] - r[1] : r[3] > zona[3] ? Math.max(zona[3] - r[3], zona[1] - r[1]) : 0;
  // El desplazamiento es de la página: de vuelta al marco con la inversa de la parte lineal.
  const [a, b, c, d] = m, det = a * d - b * c || 1;
  return [p0[0] + (d * dx - c * dy) / det, p0[1] + (-b * dx + a * dy) / det];
}

// Caja nueva a partir de un clic (ancho nulo) o de un arrastre, en espacio PDF.
export function cajaTextoNuevo(afin, punto, anchoVista, tam) {
  const [x, y] = aPdf(afin, punto[0], punto[1]);
  let ancho = 220;
  if (anchoVista > 4) ancho = Math.abs(aPdf(afin, anchoVista, 0, true)[0]) || Math.abs(aPdf(afin, 0, anchoVista, true)[1]);
  return { x, base: y - ASCENSO * tam, ancho: Math.max(ancho, anchoMinimo(tam)) };
}

// --- Acción del despachador ----------------------------------------------------------------
export function accionEditar(palabra) {
  if (!docActivo()) { avisar('Abre un documento primero.', 'info', 5000); return; }
  if (leerEstado().herramienta !== 'editar') fijarEstado({ herramienta: 'editar', panelIzq: true });
  fijarEstado({ editando: null, anotar: null });
  if (palabra === 'texto') {
    const activar = leerEdicion().modo !== 'texto';
    fijarEdicion({ modo: activar ? 'texto' : null, sel: null, recorte: null, nuevo: null });
    if (activar) avisarPista('Haz clic en la página donde quieres el texto, o arrastra para darle el ancho.', 4000, () => leerEdicion().modo === 'texto');
    return;
  }
  if (palabra === 'imagen' || palabra === 'enlace' || palabra === 'enlaceEditar') {
    avisar(`Aún no disponible en esta versión (editar.${palabra}).`, 'pendiente', 5000);
    return;
  }
  avisar('Acción desconocida: editar.' + palabra, 'error', 5000);
}

export function salirEdicion() {
  fijarEdicion({ modo: null, archivoImagen: null, sel: null, recorte: null, nuevo: null, rico: null });
}


// Espaciado entre letras que acerca el ancho del editor al de las líneas del PDF.
// medir(texto) da el ancho en píxeles con la fuente del editor.
export function espaciadoLetras(renglones, alineacion, s, tam, medir) {
  const lista = Array.isArray(renglones) ? renglones : [];
  let pdf = 0, medido = 0, caracteres = 0;
  lista.forEach((r, i) => {
    const texto = String(Array.isArray(r) ? r[0] : r?.texto ?? '');
    const ancho = Number(Array.isArray(r) ? r[1] : r?.ancho ?? 0);
    if (alineacion === 'justificada' && i < lista.length - 1) return;
    if (texto.trim().length < 4) return;
    pdf += ancho * s;
    medido += medir(texto);
    caracteres += [...texto].length;
  });
  if (!caracteres) return 0;
  const tope = 0.12 * tam * s;
  const v = (pdf - medido) / caracteres;
  return Number.isFinite(v) ? Math.max(-tope, Math.min(tope, v)) : 0;
}
