// Cuentas de la organización de páginas, sin interfaz: selección, arrastre y argumentos de
// las órdenes. Los índices son desde 0; lo que se muestra, desde 1.

export const nPaginas = (n) => `${n} ${n === 1 ? 'página' : 'páginas'}`;
export const numerosPaginas = (pags) => pags.map((p) => p + 1).join(', ');

// Páginas de origen de un reemplazo: tantas consecutivas como destino, desde `desde` (1…).
export function origenReemplazo(desde, cuantas) {
  const d = Math.max(1, Math.floor(Number(desde) || 1));
  return Array.from({ length: cuantas }, (_, i) => d - 1 + i);
}

// Rangos de etiquetas desde la página `desde` (1…); las anteriores quedan arábigas desde 1.
export function rangosEtiquetas({ desde, inicio, estilo, prefijo }) {
  const d = Math.max(1, Math.floor(Number(desde) || 1));
  const r = [];
  if (d > 1) r.push({ desde: 0, estilo: 'D', prefijo: '', inicio: 1 });
  r.push({ desde: d - 1, estilo: estilo ? String(estilo) : null, prefijo: String(prefijo ?? ''), inicio: Math.floor(Number(inicio) || 1) });
  return r;
}

export const bytesDeMB = (mb) => Math.round(Number(mb) * 1024 * 1024);

// Destino de mover_paginas al soltar `arrastradas` (ordenadas) en el índice `indice` (0…n):
// las páginas no arrastradas que quedan delante; null si ya estaban ahí seguidas.
export function destinoSoltar(arrastradas, indice) {
  const set = new Set(arrastradas);
  let destino = 0;
  for (let i = 0; i < indice; i++) if (!set.has(i)) destino++;
  const seguidas = arrastradas.every((p, k) => p === arrastradas[0] + k);
  if (seguidas && arrastradas[0] === destino) return null;
  return destino;
}

// Dónde quedan las páginas movidas: a partir del destino, seguidas.
export const movidasEn = (destino, cuantas) => Array.from({ length: cuantas }, (_, i) => destino + i);

// Selección tras un clic en la página i: sola, alternada (Ctrl/Cmd) o rango desde el ancla (Mayús).
export function seleccionarClic(sel, ancla, i, { ctrl = false, shift = false } = {}) {
  let nueva;
  let nuevaAncla = ancla;
  if (shift) {
    const [a, b] = ancla <= i ? [ancla, i] : [i, ancla];
    nueva = Array.from({ length: b - a + 1 }, (_, k) => a + k);
  } else if (ctrl) {
    nueva = sel.includes(i) ? sel.filter((p) => p !== i) : [...sel, i].sort((a, b) => a - b);
    nuevaAncla = i;
  } else {
    nueva = [i];
    nuevaAncla = i;
  }
  if (!nueva.length) nueva = [i];
  return { sel: nueva, ancla: nuevaAncla };
}

// Primera opción del selector de páginas.
export function describirSeleccion(sel, total) {
  const s = [...sel].sort((a, b) => a - b);
  let t;
  if (s.length === 1) t = `Página ${s[0] + 1}`;
  else if (s.length > 1 && s.every((p, k) => p === s[0] + k)) t = `Páginas ${s[0] + 1}–${s[s.length - 1] + 1}`;
  else t = `${s.length} páginas`;
  return `${t} (${s.length} de ${total})`;
}

export function seleccionPorTipo(tipo, total) {
  const todas = Array.from({ length: total }, (_, i) => i);
  if (tipo === 'impares') return todas.filter((i) => i % 2 === 0);
  if (tipo === 'pares') return todas.filter((i) => i % 2 === 1);
  return todas;
}

// Tamaño dibujado de una miniatura: el lado mayor mide `lado`.
export function tamanoMiniatura(ancho, alto, lado) {
  if (ancho >= alto) return { ancho: lado, alto: (lado * alto) / ancho };
  return { ancho: (lado * ancho) / alto, alto: lado };
}

// "informe.pdf" -> "informe_paginas.pdf".
export const nombreExtraido = (nombre) => String(nombre).replace(/\.pdf$/i, '') + '_paginas.pdf';
