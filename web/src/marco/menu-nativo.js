// Menú nativo de la ventana: el árbol de menús como barra de menús y como menú emergente del
// botón «Menú». La ventana manda «menu-accion» con el id de la entrada elegida.
import { invoke } from '../comun/core.js';
import { listen } from '../comun/event.js';
import { leerEstado, suscribir, docActivo } from '../comun/estado.js';

// "CmdOrCtrl+Shift+=" → "<Control><Shift>equal" (sintaxis de aceleradores de GTK).
const TECLAS_GTK = { '=': 'equal', '-': 'minus', '+': 'plus', ',': 'comma', '.': 'period' };
export function aceleradorGtk(atajo) {
  if (!atajo) return null;
  const partes = atajo.endsWith('+') ? [...atajo.slice(0, -1).split('+').filter(Boolean), '+'] : atajo.split('+');
  const tecla = partes.pop();
  const mods = [...new Set(partes.map((m) => (m === 'Shift' ? '<Shift>' : '<Control>')))];
  const t = TECLAS_GTK[tecla] ?? (tecla.length === 1 ? tecla.toLowerCase() : tecla);
  return mods.join('') + t;
}

// El árbol tal como lo construye la ventana: sin acciones, con el estado de cada entrada.
export function serializarMenu(entradas, e = leerEstado()) {
  const hayDoc = !!docActivo(e);
  return entradas.map((x) => {
    switch (x.tipo) {
      case 'sep': return { tipo: 'sep' };
      case 'nativo': return { tipo: 'nativo', texto: x.texto, papel: x.papel };
      case 'sub': return { tipo: 'sub', id: x.id ?? null, texto: x.texto, entradas: serializarMenu(x.entradas, e) };
      case 'tema': return { tipo: 'tema', id: x.id, texto: x.texto, marcado: e.tema === x.tema };
      default: {
        const o = { tipo: 'orden', id: x.id, texto: x.texto, atajo: aceleradorGtk(x.atajo), activo: !x.doc || hayDoc };
        // Una entrada de una lista de la que una es la actual (las pestañas): se marca.
        if (x.marcado !== undefined) o.marcado = !!x.marcado;
        return o;
      }
    }
  });
}

// Ids de las entradas que piden documento.
function idsConDocumento(entradas, r = []) {
  for (const x of entradas) {
    if (x.tipo === 'sub') idsConDocumento(x.entradas, r);
    else if (x.tipo === 'orden' && x.doc) r.push(x.id);
  }
  return r;
}

const firmaLista = (e) => JSON.stringify([e.recientes.slice(0, 10).map((r) => [r.ruta, r.nombre]), e.docs.map((d) => [d.info.id, d.info.nombre])]);

// Instala la barra de menús y la mantiene al día: `arbol` da el árbol del estado y `ejecutar`
// corre la entrada con ese id.
export async function instalarMenuNativo(arbol, ejecutar) {
  await listen('menu-accion', (ev) => ejecutar(String(ev.payload?.id ?? '')));
  let e = leerEstado();
  let lista = firmaLista(e), hayDoc = !!docActivo(e), tema = e.tema;
  const instalar = (s) => invoke('plugin:menu|set_as_app_menu', { items: serializarMenu(arbol(s), s) });
  await instalar(e);
  suscribir((s) => {
    const l = firmaLista(s), d = !!docActivo(s);
    if (l !== lista) {
      lista = l; hayDoc = d; tema = s.tema;
      instalar(s).catch((err) => console.error('menús', err));
      return;
    }
    if (d !== hayDoc) {
      hayDoc = d;
      const estados = Object.fromEntries(idsConDocumento(arbol(s)).map((id) => [id, d]));
      invoke('plugin:menu|set_enabled', { estados }).catch((err) => console.error('menús', err));
    }
    if (s.tema !== tema) {
      tema = s.tema;
      const estados = Object.fromEntries(['sistema', 'claro', 'oscuro'].map((t) => ['tema-' + t, t === tema]));
      invoke('plugin:menu|set_checked', { estados }).catch((err) => console.error('menús', err));
    }
  });
}

// El mismo árbol como menú emergente bajo la esquina inferior izquierda del elemento.
export function menuEmergenteNativo(arbol, elemento) {
  const r = elemento.getBoundingClientRect();
  return invoke('plugin:menu|popup', { items: serializarMenu(arbol(leerEstado())), x: Math.round(r.left), y: Math.round(r.bottom) });
}
