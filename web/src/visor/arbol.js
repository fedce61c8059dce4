// Árbol de marcadores y tamaños de archivo: funciones puras de los paneles.
export function marcadorActual(arbol, pagina, y, doc) {
  const n = doc.info.paginas.length;
  const objetivo = pagina * 1e6 + y + 4;
  let mejor = null, clave = -Infinity;
  const visitar = (nodos, camino) => nodos.forEach((m, i) => {
    const c = [...camino, i];
    if (m.pagina !== null && m.pagina !== undefined && m.pagina >= 0 && m.pagina < n) {
      const alto = doc.info.paginas[m.pagina].alto;
      const k = m.pagina * 1e6 + (m.y === null || m.y === undefined ? 0 : Math.max(0, alto - m.y));
      if (k <= objetivo && k > clave) { clave = k; mejor = c; }
    }
    visitar(m.hijos ?? [], c);
  });
  visitar(arbol, []);
  return mejor;
}

export const mismoCamino = (a, b) => !!a && !!b && a.length === b.length && a.every((x, i) => x === b[i]);
const copiaArbol = (a) => JSON.parse(JSON.stringify(a));
export function nodoEn(arbol, camino) {
  let lista = arbol, nodo = null;
  for (const i of camino) { nodo = lista[i]; lista = nodo?.hijos ?? []; }
  return nodo;
}
function hermanosDe(arbol, camino) {
  let lista = arbol;
  for (const i of camino.slice(0, -1)) lista = lista[i].hijos;
  return lista;
}

export function insertarMarcador(arbol, sel, nodo) {
  const t = copiaArbol(arbol);
  if (sel && nodoEn(t, sel)) hermanosDe(t, sel).splice(sel[sel.length - 1] + 1, 0, nodo);
  else t.push(nodo);
  return t;
}
export function quitarMarcador(arbol, sel) {
  const t = copiaArbol(arbol);
  hermanosDe(t, sel).splice(sel[sel.length - 1], 1);
  return t;
}
export function cambiarMarcador(arbol, sel, cambio) {
  const t = copiaArbol(arbol);
  Object.assign(nodoEn(t, sel), cambio);
  return t;
}

export function formatoTamano(bytes) {
  if (bytes > 1048576) return (bytes / 1048576).toFixed(1).replace('.', ',') + ' MB';
  return Math.max(1, Math.round(bytes / 1024)) + ' KB';
}

