// Almacén único de la interfaz, avisos, diálogo genérico, cachés por revisión y almacenamiento local.
import { useEffect, useReducer } from 'preact/hooks';

export function leerLocal(clave, defecto) {
  try {
    const t = globalThis.localStorage?.getItem(clave);
    if (t === null || t === undefined) return defecto;
    return JSON.parse(t);
  } catch {
    return defecto;
  }
}

// false si no se pudo escribir (almacenamiento lleno o desactivado).
let falloLocal = null;
// El error del último guardado que falló, para explicar el motivo.
export const ultimoFalloLocal = () => falloLocal;

export function guardarLocal(clave, valor) {
  try {
    globalThis.localStorage?.setItem(clave, JSON.stringify(valor));
    return true;
  } catch (err) {
    falloLocal = err;
    return false;
  }
}

const lista = (v) => (Array.isArray(v) ? v : []);

function estadoInicial() {
  return {
    tema: leerLocal('brevian.tema', null) ?? 'sistema',
    docs: [],
    activo: null,
    herramienta: null,
    panelIzq: true,
    verTodas: false,
    panelDer: 'marcadores',
    rapida: 'seleccionar',
    busqueda: { abierta: false, consulta: '', mayusculas: false, resultados: null, actual: 0, buscando: false },
    editando: null,
    avisos: [],
    dialogo: null,
    recientes: lista(leerLocal('brevian.recientes', [])),
    destacados: lista(leerLocal('brevian.destacados', [])),
    ocupado: null,
    arrastrando: false,
    anotar: null,
    autor: leerLocal('brevian.autor', null) ?? '',
    version: 0,
    modal: null,
    modalDatos: null,
    actualizacion: null,
    anotacionActiva: null,
    anotacionesSel: null,
    firmaPedida: null,
    // Hasta abrir los archivos del arranque: sin documento aún, no se enseña el inicio.
    arrancando: true,
  };
}

let estado = estadoInicial();
const suscriptores = new Set();

export const leerEstado = () => estado;

export function fijarEstado(cambio) {
  const c = typeof cambio === 'function' ? cambio(estado) : cambio;
  if (!c) return;
  estado = { ...estado, ...c };
  for (const f of [...suscriptores]) f(estado);
}

export function suscribir(f) {
  suscriptores.add(f);
  return () => suscriptores.delete(f);
}

export function usarEstado() {
  const [, forzar] = useReducer((n) => n + 1, 0);
  useEffect(() => suscribir(() => forzar()), []);
  return estado;
}

export function docActivo(e = estado) {
  return e.docs.find((d) => d.info.id === e.activo) ?? null;
}

export function actualizarDoc(id, cambio) {
  fijarEstado((e) => ({
    docs: e.docs.map((d) => (d.info.id === id ? { ...d, ...(typeof cambio === 'function' ? cambio(d) : cambio) } : d)),
  }));
}

// --- Avisos ---------------------------------------------------------------------------
let siguienteAviso = 1;
export function avisar(texto, tipo = 'info', duracion = 5000) {
  const id = siguienteAviso++;
  // El mismo aviso dos veces se muestra una sola: el nuevo sustituye al que ya estaba.
  fijarEstado((e) => ({ avisos: [...e.avisos.filter((a) => a.texto !== texto || a.tipo !== tipo).slice(-3), { id, texto, tipo }] }));
  const t = setTimeout(() => fijarEstado((e) => (e.avisos.some((a) => a.id === id) ? { avisos: e.avisos.filter((a) => a.id !== id) } : null)), duracion);
  t?.unref?.(); // en Node (pruebas) no retiene el proceso
  return id;
}

// Lo elegido en un documento (el párrafo que se edita, los comentarios seleccionados) no
// pasa a otro: al cambiar de pestaña se deja.
let activoVisto = estado.activo;
suscribir((e) => {
  if (e.activo === activoVisto) return;
  activoVisto = e.activo;
  if (e.editando || e.anotacionActiva !== null || e.anotacionesSel !== null)
    fijarEstado({ editando: null, anotacionActiva: null, anotacionesSel: null });
});

// --- Pistas ---------------------------------------------------------------------------
// Las pistas de una herramienta («Haz clic…», «Arrastra…») son avisos que se van cuando ya no
// sirven: al hacerse la acción (`quitarPista`, también tras cada cambio del documento), al
// dar otra pista, o cuando `sigue` deja de cumplirse (por omisión: la herramienta y el modo
// de anotación con que se dio siguen siendo los mismos).
let pista = null;
const modoDe = (e) => `${e.herramienta ?? ''}|${typeof e.anotar === 'string' ? e.anotar : e.anotar?.modo ?? ''}`;

export function avisarPista(texto, duracion, sigue) {
  quitarPista();
  const modo = modoDe(estado);
  const id = avisar(texto, 'info', duracion);
  pista = { id, sigue: sigue ?? (() => modoDe(estado) === modo) };
  return id;
}

export function quitarPista() {
  const p = pista;
  if (!p) return;
  pista = null;
  fijarEstado((e) => (e.avisos.some((a) => a.id === p.id) ? { avisos: e.avisos.filter((a) => a.id !== p.id) } : null));
}

// Quita la pista si ya no se cumple su condición; la llaman los cambios de los almacenes.
export function comprobarPista() {
  if (pista && !pista.sigue()) quitarPista();
}
suscribir(comprobarPista);

// --- Diálogo genérico -----------------------------------------------------------------
export function preguntar(dialogo) {
  return new Promise((resolver) => {
    fijarEstado({ dialogo: { ...dialogo, resolver } });
  });
}

export function responderDialogo(boton, valores) {
  const d = estado.dialogo;
  if (!d) return;
  fijarEstado({ dialogo: null });
  d.resolver({ boton, valores });
}

// --- Cachés por revisión --------------------------------------------------------------
function crearCache() {
  const mapa = new Map();
  const f = (info, clave, producir) => {
    const k = `${info.id}:${info.revision}:${clave}`;
    if (mapa.has(k)) return mapa.get(k);
    const p = Promise.resolve()
      .then(producir)
      .catch((err) => {
        if (mapa.get(k) === p) mapa.delete(k);
        throw err;
      });
    mapa.set(k, p);
    return p;
  };
  f.olvidar = (id) => {
    for (const k of [...mapa.keys()]) if (k.startsWith(id + ':')) mapa.delete(k);
  };
  f.mapa = mapa;
  return f;
}

export const cacheTexto = crearCache();
export const cacheParrafos = crearCache();
export const cacheAnotaciones = crearCache();

export function olvidarDocumento(id) {
  cacheTexto.olvidar(id);
  cacheParrafos.olvidar(id);
  cacheAnotaciones.olvidar(id);
}

// Solo para pruebas.
export function _reiniciarEstado() {
  estado = estadoInicial();
  activoVisto = estado.activo;
  pista = null;
}
