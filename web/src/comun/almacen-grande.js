// Datos grandes de este equipo (sellos propios con su imagen) en IndexedDB, fuera del
// almacenamiento local de las preferencias, que tiene poco sitio.
const BASE = 'brevian';
const TABLAS = ['sellos'];

let abierta = null;

function abrir() {
  if (abierta) return abierta;
  abierta = new Promise((ok, mal) => {
    const idb = globalThis.indexedDB;
    if (!idb) { mal(new Error('sin IndexedDB')); return; }
    const r = idb.open(BASE, 1);
    r.onupgradeneeded = () => { for (const t of TABLAS) if (!r.result.objectStoreNames.contains(t)) r.result.createObjectStore(t, { keyPath: 'id' }); };
    r.onsuccess = () => ok(r.result);
    r.onerror = () => mal(r.error);
  });
  abierta.catch(() => { abierta = null; });
  return abierta;
}

function operar(tabla, modo, f) {
  return abrir().then((db) => new Promise((ok, mal) => {
    const tx = db.transaction(tabla, modo);
    const r = f(tx.objectStore(tabla));
    tx.oncomplete = () => ok(r?.result);
    tx.onerror = () => mal(tx.error ?? r?.error);
    tx.onabort = () => mal(tx.error ?? new Error('operación anulada'));
  }));
}

export const leerTodos = (tabla) => operar(tabla, 'readonly', (t) => t.getAll()).then((v) => (Array.isArray(v) ? v : []));
export const poner = (tabla, valor) => operar(tabla, 'readwrite', (t) => t.put(valor));
export const quitar = (tabla, id) => operar(tabla, 'readwrite', (t) => t.delete(id));
