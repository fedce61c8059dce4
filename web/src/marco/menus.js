// Árbol de menús, atajos de teclado y teclas de una sola pulsación.
import { leerEstado, fijarEstado, docActivo, avisar, preguntar } from '../comun/estado.js';
import { preferencias, fijarTema } from '../comun/prefs.js';
import { esMac, enEscritorio } from '../comun/servicios.js';
import { instalarMenuNativo } from './menu-nativo.js';
import { abrirHerramienta, ejecutarAccion, abrirPreferencias } from './acciones.js';
import { abrirArchivos, abrirRuta, activarPestana, guardarDocumento, cerrarDocumento, deshacerRehacer } from '../comun/documentos.js';
import { abrirBusqueda } from '../visor/busqueda.js';
import { abrirAyuda } from './abrir-ayuda.js';
import { rotarVista, irAPagina, dialogoIrA, fijarZoom, pasoZoom, dialogoZoom } from '../visor/vista.js';

const v2 = (nombre) => () => avisar('Aún no disponible: ' + nombre + ', prevista para la V2 de Brevian.', 'pendiente', 5000);
const c = (id, texto, accion, atajo, doc = true) => ({ tipo: 'orden', id, texto, accion, atajo, doc });
const sub = (texto, entradas, id) => ({ tipo: 'sub', id, texto, entradas });
const sep = { tipo: 'sep' };
// «Archivo › Exportar a»: cada entrada abre el panel de exportar con su opción y subopción
// (las de OPCIONES_EXPORTAR) elegidas, también si el panel ya estaba abierto.
export const EXPORTAR_MENU = [
  ['Microsoft Word', 'word', 0], ['Hoja de cálculo', 'excel', 0], ['Microsoft PowerPoint', 'ppt', 0],
  ['Imagen', 'img', 0], ['Texto', 'otro', 1],
];
const abrirExportar = (opcion, sub) => () => {
  fijarEstado({ exportarPedido: { opcion, sub } });
  abrirHerramienta('exportar');
};
const nativo = (texto, papel) => ({ tipo: 'nativo', texto, papel });
const panel = (p) => () => fijarEstado((e) => ({ panelDer: e.panelDer === p ? null : p }));
const enCampo = () => {
  const a = document.activeElement;
  return !!a && (a.tagName === 'INPUT' || a.tagName === 'TEXTAREA' || a.tagName === 'SELECT' || !!a.isContentEditable);
};

// Teclas que dentro de un campo de texto son del campo (deshacer lo escrito, seleccionarlo,
// ir al principio o al final, saltar palabras).
const TECLAS_DE_CAMPO = new Set(['deshacer', 'rehacer', 'sel-todo', 'pag-primera', 'pag-ultima', 'vista-anterior', 'vista-siguiente']);
// Entradas que cambian o cierran un documento: con la capa de ocupado a la vista no corren,
// para que un segundo cambio no se cruce con el que está en marcha.
const tocaDocumento = (o) => o.doc || o.id === 'deshacer' || o.id === 'rehacer' || o.id === 'cerrar';

// Corre una entrada del árbol (desde el menú nativo o un atajo); false si no se corre.
export function ejecutarEntrada(o, e = leerEstado()) {
  if (!o) return false;
  if (o.tipo === 'tema') { fijarTema(o.tema); return true; }
  if (o.tipo !== 'orden') return false;
  if (o.doc && !docActivo(e)) return false;
  if (e.ocupado && tocaDocumento(o)) return false;
  o.accion();
  return true;
}

function buscarEntrada(entradas, id) {
  for (const x of entradas) {
    if ((x.tipo === 'orden' || x.tipo === 'tema') && x.id === id) return x;
    if (x.tipo === 'sub') {
      const r = buscarEntrada(x.entradas, id);
      if (r) return r;
    }
  }
  return null;
}

export const ejecutarPorId = (id) => ejecutarEntrada(buscarEntrada(menuPrincipal(), id));

export function seleccionarTodo(si) {
  const a = document.activeElement;
  if (enCampo()) {
    if (si) a.select?.();
    return;
  }
  window.dispatchEvent(new CustomEvent('brevian:seleccionar-todo', { detail: si }));
}

export function menuPrincipal(e = leerEstado()) {
  const mac = esMac();
  const doc = docActivo(e);
  const recientes = e.recientes.slice(0, 10).map((r, i) => c('reciente-' + i, r.nombre, () => abrirRuta(r.ruta), null, false));
  const archivo = [
    c('abrir', 'Abrir…', () => abrirArchivos(), 'CmdOrCtrl+O', false),
    sub('Abrir archivos recientes', recientes.length ? recientes : [c('sin-recientes', 'Ningún archivo reciente', () => {}, null, false)], 'recientes'),
    sub('Crear', [
      c('crear-archivo', 'PDF desde archivo…', () => abrirHerramienta('crear'), 'CmdOrCtrl+N', false),
      c('crear-web', 'PDF desde página web…', v2('Crear PDF desde página web'), 'CmdOrCtrl+Shift+O', false),
      c('crear-combinar', 'Combinar archivos en un único PDF…', () => abrirHerramienta('combinar'), null, false),
      c('crear-formulario', 'Crear formulario…', () => abrirHerramienta('formulario'), null, false),
    ]),
    sep,
    c('guardar', 'Guardar', () => guardarDocumento(false), 'CmdOrCtrl+S'),
    c('guardar-como', 'Guardar como…', () => guardarDocumento(true), 'CmdOrCtrl+Shift+S'),
    sub('Guardar como otro', [
      c('otro-reducido', 'PDF de tamaño reducido…', () => abrirHerramienta('comprimir')),
      c('otro-pdfa', 'PDF/A…', () => abrirHerramienta('estandares')),
    ]),
    sub('Exportar a', EXPORTAR_MENU.map(([t, opcion, s], i) => c('exp-' + i, t, abrirExportar(opcion, s)))),
    c('comprimir', 'Comprimir PDF…', () => abrirHerramienta('comprimir')),
    c('proteger', 'Proteger con contraseña…', () => abrirHerramienta('proteger')),
    sep, c('cerrar', 'Cerrar archivo', () => cerrarDocumento(), 'CmdOrCtrl+W', false),
    sep, c('propiedades', 'Propiedades del documento…', () => ejecutarAccion('documento.propiedades'), 'CmdOrCtrl+D'),
    sep, c('imprimir', 'Imprimir…', () => ejecutarAccion('imprimir'), 'CmdOrCtrl+P'),
  ];
  if (!mac) archivo.push(sep, c('salir', 'Salir', () => window.dispatchEvent(new CustomEvent('brevian:salir')), 'CmdOrCtrl+Q', false));
  const edicion = [
    c('deshacer', 'Deshacer', () => deshacerRehacer(true), 'CmdOrCtrl+Z', false),
    c('rehacer', 'Rehacer', () => deshacerRehacer(false), 'CmdOrCtrl+Shift+Z', false),
    sep, nativo('Cortar', 'cut'), nativo('Copiar', 'copy'), nativo('Pegar', 'paste'),
    c('sel-todo', 'Seleccionar todo', () => seleccionarTodo(true), 'CmdOrCtrl+A', false),
    c('desel-todo', 'Deseleccionar todo', () => seleccionarTodo(false), 'CmdOrCtrl+Shift+A', false),
    sep, c('instantanea', 'Realizar instantánea', v2('Realizar instantánea')),
    c('ortografia', 'Revisar ortografía', v2('Revisar ortografía')),
    sep, c('buscar', 'Buscar', abrirBusqueda, 'CmdOrCtrl+F'),
  ];
  if (mac) edicion.push(c('buscar-herr', 'Buscar texto o herramientas', () => document.getElementById('buscador-global')?.focus(), 'CmdOrCtrl+K', false));
  edicion.push(
    c('buscar-avanzada', 'Búsqueda avanzada', v2('Búsqueda avanzada'), 'CmdOrCtrl+Shift+F', false),
    sep, sub('Protección', [
      c('prot-props', 'Propiedades de seguridad…', () => ejecutarAccion('documento.propiedades')),
      c('prot-herr', 'Proteger un PDF', () => abrirHerramienta('proteger')),
    ]),
  );
  if (!mac) edicion.push(sep, c('preferencias', 'Preferencias…', () => abrirPreferencias('General'), 'CmdOrCtrl+K', false));
  const n = doc ? doc.info.paginas.length : 0;
  const ver = [
    sub('Rotar vista', [c('rotar-der', 'Derecha', () => rotarVista(90), 'CmdOrCtrl+Shift+='), c('rotar-izq', 'Izquierda', () => rotarVista(-90), 'CmdOrCtrl+Shift+-')]),
    sub('Navegación de página', [
      c('pag-primera', 'Primera página', () => irAPagina(0), 'Home'),
      c('pag-anterior', 'Página anterior', () => irAPagina((docActivo()?.pagina ?? 0) - 1)),
      c('pag-siguiente', 'Página siguiente', () => irAPagina((docActivo()?.pagina ?? 0) + 1)),
      c('pag-ultima', 'Última página', () => irAPagina(n - 1), 'End'),
      sep, c('pag-ir', 'Ir a la página…', dialogoIrA, 'CmdOrCtrl+Shift+N'),
    ]),
    sep, c('vista-anterior', 'Vista anterior', v2('Vista anterior'), 'CmdOrCtrl+Left'),
    c('vista-siguiente', 'Vista siguiente', v2('Vista siguiente'), 'CmdOrCtrl+Right'),
    sub('Ampliación', [
      c('zoom-real', 'Tamaño real', () => fijarZoom('real'), 'CmdOrCtrl+1'),
      c('zoom-pagina', 'Ajustar página', () => fijarZoom('pagina'), 'CmdOrCtrl+0'),
      c('zoom-ancho', 'Ajustar al ancho', () => fijarZoom('ancho'), 'CmdOrCtrl+2'),
      c('zoom-visible', 'Ajustar contenido visible', () => fijarZoom('visible'), 'CmdOrCtrl+3'),
      sep, c('zoom-mas', 'Acercar', () => pasoZoom(1), 'CmdOrCtrl+='),
      c('zoom-menos', 'Alejar', () => pasoZoom(-1), 'CmdOrCtrl+-'),
      c('zoom-a', 'Ampliar o reducir a…', dialogoZoom, 'CmdOrCtrl+Y'),
    ]),
    sub('Paneles laterales', [['marcadores', 'Marcadores'], ['paginas', 'Páginas'], ['comentarios', 'Comentarios'], ['adjuntos', 'Archivos adjuntos'], ['firmas', 'Firmas']]
      .map(([p, t]) => c('panel-' + p, t, panel(p)))),
    sep, c('panel-reset', 'Restablecer paneles', () => fijarEstado({ panelDer: 'marcadores', panelIzq: true }), null, false),
    sub('Mostrar u ocultar', [c('ver-herr', 'Panel de herramientas', () => fijarEstado((s) => ({ panelIzq: !s.panelIzq })), null, false)]),
    sep, c('lectura', 'Modo lectura', () => fijarEstado({ panelIzq: false, panelDer: null }), 'CmdOrCtrl+Control+H'),
    c('pantalla-completa', 'Pantalla completa', v2('Pantalla completa'), 'CmdOrCtrl+L'),
    sep, sub('Tema', [['sistema', 'Según el sistema'], ['claro', 'Claro'], ['oscuro', 'Oscuro']].map(([t, x]) => ({ tipo: 'tema', tema: t, texto: x, id: 'tema-' + t }))),
  ];
  const ventana = [
    nativo('Minimizar', 'minimize'),
    ...(mac ? [] : [nativo('Maximizar', 'maximize')]),
    sep, c('nueva-ventana', 'Nueva ventana', v2('Nueva ventana')),
    c('cascada', 'Cascada', v2('Cascada'), 'CmdOrCtrl+Shift+J', false),
    c('mosaico-h', 'Mosaico horizontal', v2('Mosaico'), 'CmdOrCtrl+Shift+K', false),
    c('mosaico-v', 'Mosaico vertical', v2('Mosaico'), 'CmdOrCtrl+Shift+L', false),
    c('dividir', 'Dividir', v2('Vista dividida')),
  ];
  if (e.docs.length) ventana.push(sep, ...e.docs.map((d, i) => c('ventana-doc-' + d.info.id, `${i + 1}. ${d.info.nombre}`, () => activarPestana(d.info.id), null, false)));
  const ayuda = [
    c('ayuda-web', 'Ayuda de Brevian', () => abrirAyuda(), null, false),
    c('tutoriales', 'Tutoriales de Brevian', () => abrirAyuda('tutoriales'), null, false),
    c('atajos', 'Atajos de teclado', mostrarAtajos, null, false),
    sep, c('actualizaciones', 'Buscar actualizaciones', () => import('./actualizaciones.js').then((m) => m.buscarActualizacionesManual()), null, false),
  ];
  if (!mac) ayuda.push(sep, c('acerca', 'Acerca de Brevian', () => fijarEstado({ modal: 'acerca' }), null, false));
  const raiz = [sub('Archivo', archivo), sub('Edición', edicion), sub('Ver', ver), sub('Ventana', ventana), sub('Ayuda', ayuda, 'ayuda')];
  if (mac) raiz.unshift(sub('Brevian', [
    c('acerca-app', 'Acerca de Brevian', () => fijarEstado({ modal: 'acerca' }), null, false), sep,
    c('preferencias', 'Preferencias…', () => abrirPreferencias('General'), 'CmdOrCtrl+,', false),
  ]));
  return raiz;
}

export function* ordenes(entradas) {
  for (const x of entradas) {
    if (x.tipo === 'orden') yield x;
    else if (x.tipo === 'sub') yield* ordenes(x.entradas);
  }
}

export function atajoCoincide(atajo, ev, mac = esMac()) {
  if (!atajo) return false;
  const partes = partesAtajo(atajo);
  const tecla = partes[partes.length - 1];
  const mods = new Set(partes.slice(0, -1));
  const cmd = mac ? ev.metaKey : ev.ctrlKey;
  if (cmd !== mods.has('CmdOrCtrl')) return false;
  if (!!ev.shiftKey !== mods.has('Shift')) return false;
  if (mac && !!ev.ctrlKey !== mods.has('Control')) return false;
  const k = String(ev.key ?? '');
  const K = k.length === 1 ? k.toUpperCase() : k;
  const T = tecla.length === 1 ? tecla.toUpperCase() : tecla;
  if (K === T) return true;
  if (T === '=' && K === '+') return true;
  if (T === '-' && K === '_') return true;
  if (T === 'Left') return k === 'ArrowLeft';
  if (T === 'Right') return k === 'ArrowRight';
  return ev.code === 'Key' + T || ev.code === 'Digit' + T;
}

// Modificadores y tecla de un atajo ("CmdOrCtrl+Shift+=", "CmdOrCtrl++").
function partesAtajo(atajo) {
  if (atajo.endsWith('+')) return [...atajo.slice(0, -1).split('+').filter(Boolean), '+'];
  return atajo.split('+');
}

const NOMBRES_TECLAS = { Shift: 'Mayús', Home: 'Inicio', End: 'Fin', Left: '←', Right: '→' };

export function textoAtajo(atajo, mac = esMac()) {
  if (!atajo) return '';
  if (!mac) {
    // CmdOrCtrl y Control son la misma tecla fuera de macOS: se nombra una vez. Las teclas, con
    // el nombre que llevan en un teclado español.
    const partes = partesAtajo(atajo);
    const tecla = partes.pop();
    const mods = [...new Set(partes.map((m) => (m === 'CmdOrCtrl' || m === 'Control' ? 'Ctrl' : m)))];
    return [...mods, tecla].map((t) => NOMBRES_TECLAS[t] ?? t).join('+');
  }
  let t = atajo.replace('CmdOrCtrl+', '⌘').replace('Control+', '⌃').replace('Shift+', '⇧').replace('Left', '←').replace('Right', '→').replace('=', '+');
  if (t.startsWith('⌘⇧')) t = '⇧⌘' + t.slice(2);
  if (t.startsWith('⌘⌃')) t = '⌃⌘' + t.slice(2);
  return t;
}

export function mostrarAtajos() {
  const partes = [...ordenes(menuPrincipal())].filter((o) => o.atajo).map((o) => o.texto.replace('…', '') + ': ' + textoAtajo(o.atajo));
  preguntar({ titulo: 'Atajos de teclado', texto: partes.join(' · '), botones: [{ etiqueta: 'Cerrar', valor: 'ok', principal: true }] });
}

// Atajos: manejador de teclas en la fase de captura. La tecla llega antes a la página que a
// la ventana, así que en un campo de texto sus teclas siguen siendo del campo. En la
// aplicación también cuentan los atajos sin Ctrl (Inicio y Fin).
export function manejarAtajo(ev, escritorio = enEscritorio()) {
  if (!(ev.ctrlKey || ev.metaKey) && !(escritorio && !ev.altKey && (ev.key === 'Home' || ev.key === 'End'))) return;
  const e = leerEstado();
  for (const o of ordenes(menuPrincipal(e))) {
    if (!atajoCoincide(o.atajo, ev)) continue;
    if (enCampo() && TECLAS_DE_CAMPO.has(o.id)) return;
    ev.preventDefault();
    ejecutarEntrada(o, e);
    return;
  }
}

export function construirMenus() {
  window.addEventListener('keydown', manejarAtajo, true);
  if (enEscritorio()) instalarMenuNativo(menuPrincipal, ejecutarPorId).catch((err) => console.error('menús', err));
}

export function teclaUnica(ev) {
  if (!preferencias().general?.teclasUnaTecla) return false;
  if (ev.ctrlKey || ev.metaKey || ev.altKey) return false;
  const a = document.activeElement;
  if (a && (a.tagName === 'INPUT' || a.tagName === 'TEXTAREA' || a.tagName === 'SELECT' || a.isContentEditable)) return false;
  const e = leerEstado();
  if (e.dialogo || e.modal || !docActivo(e)) return false;
  switch (String(ev.key).toUpperCase()) {
    case 'V': fijarEstado({ rapida: 'seleccionar', anotar: null }); return true;
    case 'H': fijarEstado({ rapida: 'mano', anotar: null }); return true;
    case 'E': abrirHerramienta(e.herramienta === 'editar' ? null : 'editar'); return true;
    case 'K': ejecutarAccion('anotar.nota'); return true;
    case 'F': abrirHerramienta('rellenar'); return true;
    default: return false;
  }
}

export const aplicarTemaMenu = fijarTema;
