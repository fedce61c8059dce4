// Revisión de comentarios: nombres, filtros y orden, el diálogo de propiedades, el menú de un
// comentario y las acciones del documento (XFDF, aplanar).
import { servicios } from '../comun/servicios.js';
import { leerEstado, fijarEstado, docActivo, avisar, preguntar } from '../comun/estado.js';
import { preferencias, cambiarPreferencias, colorRgb, resolverAutor, ERROR_GUARDAR_PREFERENCIAS } from '../comun/prefs.js';
import { guardarLocal } from '../comun/estado.js';
import { modificarDoc } from '../comun/modificar.js';
import { conOcupado, mostrarError } from '../comun/errores.js';
import { seleccionados, anotacionesDe } from './comentarios.js';
import { junto } from '../comun/path.js';

export const NOMBRE_TIPO = {
  Nota: 'Nota', Resaltado: 'Resaltado', Subrayado: 'Subrayado', Tachado: 'Tachado', Ondulado: 'Subrayado ondulado',
  Insercion: 'Insertar texto', CuadroTexto: 'Cuadro de texto', Llamada: 'Llamada', Maquina: 'Texto', Dibujo: 'Dibujo',
  Linea: 'Línea', Flecha: 'Flecha', Rectangulo: 'Rectángulo', Elipse: 'Elipse', Poligono: 'Polígono', Nube: 'Nube',
  Polilinea: 'Polilínea', Sello: 'Sello',
};
export const nombreTipo = (a) => (a?.intencion === 'Replace' ? 'Reemplazar texto' : NOMBRE_TIPO[a?.tipo] ?? a?.tipo ?? '');

export const ESTADOS = [['Accepted', 'Aceptado'], ['Rejected', 'Rechazado'], ['Cancelled', 'Cancelado'], ['Completed', 'Completado']];
export const nombreEstado = (s) => ESTADOS.find(([v]) => v === s)?.[1] ?? null;
export const sinEstado = (a) => !a.estado || a.estado === 'None';

export const EXTREMOS = [['Ninguno', 'Ninguno'], ['FlechaAbierta', 'Flecha abierta'], ['FlechaCerrada', 'Flecha cerrada'],
  ['Circulo', 'Círculo'], ['Cuadrado', 'Cuadrado'], ['Rombo', 'Rombo'], ['Tope', 'Tope'], ['Barra', 'Barra inclinada'],
  ['FlechaAbiertaInv', 'Flecha abierta inversa'], ['FlechaCerradaInv', 'Flecha cerrada inversa']];

const CON_GROSOR = new Set(['Rectangulo', 'Elipse', 'Poligono', 'Nube', 'Polilinea', 'CuadroTexto', 'Llamada', 'Linea', 'Flecha', 'Dibujo']);
const CON_RELLENO = new Set(['Rectangulo', 'Elipse', 'Poligono', 'Nube', 'CuadroTexto', 'Llamada', 'Linea', 'Flecha']);
const CON_NUBE = new Set(['Rectangulo', 'Elipse', 'Poligono', 'Nube', 'CuadroTexto', 'Llamada']);
const CON_TAMANO = new Set(['CuadroTexto', 'Llamada', 'Maquina']);
const ES_LINEA = new Set(['Linea', 'Flecha']);

export const FILTROS_VACIOS = { tipo: '', autor: '', color: '', estado: '', orden: 'pagina' };
export const filtrosPuestos = (f) => ['tipo', 'autor', 'color', 'estado'].filter((k) => f[k]).length;

export function aHex(c) {
  if (!Array.isArray(c)) return '';
  return '#' + c.slice(0, 3).map((v) => Math.round(Math.min(1, Math.max(0, Number(v) || 0)) * 255).toString(16).padStart(2, '0')).join('');
}

export function inicialesAutor(autor) {
  const p = String(autor ?? '').trim().split(/\s+/).filter(Boolean).slice(0, 2);
  return p.length ? p.map((w) => w[0].toUpperCase()).join('') : '?';
}

// Fecha PDF (D:AAAAMMDDHHmm…) como día/mes/año y hora:minutos.
export function fechaCorta(f) {
  const m = /^(?:D:)?(\d{4})(\d{2})?(\d{2})?(\d{2})?(\d{2})?/.exec(String(f ?? ''));
  if (!m) return '';
  let t = `${Number(m[3] ?? 1)}/${Number(m[2] ?? 1)}/${m[1]}`;
  if (m[4]) t += ` ${m[4]}:${m[5] ?? '00'}`;
  return t;
}

const colador = new Intl.Collator('es');

export function filtrarYOrdenar(lista, filtros, consulta) {
  const q = String(consulta ?? '').trim().toLowerCase();
  const f = { ...FILTROS_VACIOS, ...filtros };
  const pasa = (a) => {
    if (f.tipo && nombreTipo(a) !== f.tipo) return false;
    if (f.autor && a.autor !== f.autor) return false;
    if (f.color && aHex(a.color) !== f.color) return false;
    if (f.estado && (sinEstado(a) ? 'Ninguno' : a.estado) !== f.estado) return false;
    if (!q) return true;
    const texto = [a.contenido, a.autor, a.asunto, nombreTipo(a), ...(a.respuestas ?? []).flatMap((r) => [r.autor, r.contenido])]
      .filter((x) => x !== null && x !== undefined).join(' ').toLowerCase();
    return texto.includes(q);
  };
  const arriba = (a) => a.caja?.[1] ?? 0;
  const clave = {
    autor: (a) => String(a.autor ?? '').toLowerCase(),
    fecha: (a) => String(a.fecha ?? ''),
    tipo: nombreTipo,
    color: (a) => aHex(a.color),
    pagina: (a) => a.pagina * 100000 + arriba(a),
  }[f.orden] ?? ((a) => a.pagina * 100000 + arriba(a));
  return lista.filter(pasa).map((a) => [clave(a), a]).sort(([ka, a], [kb, b]) => {
    const c = typeof ka === 'number' && typeof kb === 'number' ? ka - kb : colador.compare(String(ka), String(kb));
    return c || a.pagina - b.pagina || arriba(a) - arriba(b);
  }).map(([, a]) => a);
}

export const ordenarNombres = (xs) => [...new Set(xs.filter(Boolean))].sort(colador.compare);

// --- Propiedades -------------------------------------------------------------------------
const numero = (v) => Number(String(v ?? '').replace(',', '.'));
// Opacidad en tanto por ciento tal como se escribió (37,5 sigue siendo 37,5), sin el ruido del
// float del motor (0.3799999952 es un 38) y entre 0 y 100.
const porcentaje = (op) => Math.round(op * 1e6) / 1e4;
const opacidadDe = (v) => Math.min(100, Math.max(0, numero(v))) / 100;
const igualColor = (a, b) => aHex(a) === aHex(b);

// Qué muestra el diálogo para estos comentarios.
export function camposPropiedades(objetivos) {
  const todos = (s) => objetivos.every((a) => s.has(a.tipo));
  const grosor = todos(CON_GROSOR);
  const lineas = todos(ES_LINEA);
  const trazos = objetivos.every((a) => ['Dibujo', 'Linea', 'Flecha', 'Polilinea'].includes(a.tipo));
  const estilo = (grosor && !objetivos.some((a) => a.tipo === 'Dibujo' || a.tipo === 'Polilinea')) || trazos;
  const llamadas = objetivos.every((a) => a.tipo === 'Llamada');
  return {
    grosor, estilo, nube: todos(CON_NUBE), relleno: todos(CON_RELLENO), lineas, llamadas,
    tamano: todos(CON_TAMANO), unTipo: new Set(objetivos.map((a) => a.tipo)).size === 1,
  };
}

const tamanoDe = (a) => a.geometria?.Texto?.tamano ?? 11;

// Los cambios que envía el diálogo, comparando con el primero (y con todos para el color).
export function cambiosPropiedades(objetivos, v, m) {
  const A = objetivos[0];
  const c = {};
  const color = colorRgb(v.color);
  if (objetivos.length > 1 ? objetivos.some((a) => !igualColor(a.color, color)) : !igualColor(A.color, color)) c.color = color;
  const op = numero(v.opacidad);
  if (!isNaN(op) && op !== porcentaje(A.opacidad ?? 1)) c.opacidad = opacidadDe(op);
  if (m.grosor && !isNaN(numero(v.grosor)) && numero(v.grosor) !== A.grosor) c.grosor = numero(v.grosor);
  if (m.estilo && v.estilo && v.estilo !== A.estilo) c.estilo = v.estilo;
  if (m.relleno) {
    if (v.sinRelleno) { if (A.relleno) c.sin_relleno = true; } else if (!(A.relleno && igualColor(A.relleno, colorRgb(v.relleno)))) c.relleno = colorRgb(v.relleno);
  }
  const ext = A.extremos ?? ['Ninguno', 'Ninguno'];
  if (m.lineas && (v.inicio !== ext[0] || v.fin !== ext[1])) c.extremos = [v.inicio, v.fin];
  else if (m.llamadas && v.inicio !== ext[0]) c.extremos = [v.inicio, 'Ninguno'];
  if (m.tamano && !isNaN(numero(v.tamano)) && numero(v.tamano) !== tamanoDe(A)) c.tamano = numero(v.tamano);
  const autor = String(v.autor ?? '').trim();
  if (autor !== (A.autor ?? '')) c.autor = autor;
  if (String(v.asunto ?? '') !== (A.asunto ?? '')) c.asunto = String(v.asunto ?? '');
  const bloqueada = objetivos.some((a) => a.bloqueada);
  if (!!v.bloqueada !== bloqueada) c.bloqueada = !!v.bloqueada;
  return c;
}

// Los valores guardados como predeterminados del tipo.
export function valoresPredeterminados(v, m) {
  const r = { color: colorRgb(v.color), opacidad: opacidadDe(v.opacidad) };
  if (m.grosor) r.grosor = numero(v.grosor);
  if (m.estilo) r.estilo = v.estilo;
  if (m.relleno) r.relleno = v.sinRelleno ? null : colorRgb(v.relleno);
  if (m.lineas) r.extremos = [v.inicio, v.fin];
  return r;
}

export async function propiedadesAnotaciones(ids) {
  const doc = docActivo();
  if (!doc) return;
  let lista = [];
  try {
    lista = await servicios.anotaciones(doc.info.id);
  } catch {
    lista = [];
  }
  const objetivos = ids.map((id) => (lista ?? []).find((a) => a.id === id)).filter(Boolean);
  if (!objetivos.length) {
    avisar('El comentario ya no existe.', 'error');
    return;
  }
  const A = objetivos[0];
  const m = camposPropiedades(objetivos);
  const bloqueada = objetivos.some((a) => a.bloqueada);
  const ext = A.extremos ?? ['Ninguno', 'Ninguno'];
  const campos = [
    { id: 'color', etiqueta: 'Color', tipo: 'color', valor: aHex(A.color) || '#000000', ancho: 'medio' },
    { id: 'opacidad', etiqueta: 'Opacidad (%)', tipo: 'numero', valor: porcentaje(A.opacidad ?? 1), min: 0, max: 100, paso: 'any', ancho: 'medio' },
  ];
  if (m.grosor) campos.push({ id: 'grosor', etiqueta: 'Grosor (pt)', tipo: 'numero', valor: A.grosor ?? 1, min: 0, max: 24, paso: 0.5, ancho: 'medio' });
  if (m.estilo) {
    const op = [{ valor: 'Continuo', etiqueta: 'Continuo' }, { valor: 'Discontinuo', etiqueta: 'Discontinuo' }];
    if (m.nube) op.push({ valor: 'Nube', etiqueta: 'Nube' });
    campos.push({ id: 'estilo', etiqueta: 'Estilo de línea', tipo: 'select', valor: A.estilo ?? 'Continuo', opciones: op, ancho: 'medio' });
  }
  if (m.relleno) {
    campos.push({ id: 'relleno', etiqueta: m.lineas ? 'Relleno de los extremos' : 'Relleno', tipo: 'color', valor: A.relleno ? aHex(A.relleno) : '#ffffff', ancho: 'medio' });
    campos.push({ id: 'sinRelleno', etiqueta: 'Sin relleno', tipo: 'casilla', valor: !A.relleno });
  }
  const opExt = (n) => EXTREMOS.slice(0, n).map(([valor, etiqueta]) => ({ valor, etiqueta }));
  if (m.lineas) {
    campos.push({ id: 'inicio', etiqueta: 'Extremo inicial', tipo: 'select', valor: ext[0], opciones: opExt(10), ancho: 'medio' });
    campos.push({ id: 'fin', etiqueta: 'Extremo final', tipo: 'select', valor: ext[1], opciones: opExt(10), ancho: 'medio' });
  } else if (m.llamadas) campos.push({ id: 'inicio', etiqueta: 'Punta de la llamada', tipo: 'select', valor: ext[0], opciones: opExt(8) });
  if (m.tamano) campos.push({ id: 'tamano', etiqueta: 'Tamaño de letra (pt)', tipo: 'numero', valor: tamanoDe(A), min: 4, max: 144, paso: 1, ancho: 'medio' });
  campos.push({ id: 'autor', etiqueta: 'Autor', tipo: 'texto', valor: A.autor ?? '' });
  campos.push({ id: 'asunto', etiqueta: 'Asunto', tipo: 'texto', valor: A.asunto ?? '' });
  campos.push({ id: 'bloqueada', etiqueta: 'Bloqueado (no se puede mover, cambiar ni borrar)', tipo: 'casilla', valor: bloqueada });
  if (m.unTipo) campos.push({ id: 'predeterminado', etiqueta: `Usar como predeterminado para «${nombreTipo(A)}»`, tipo: 'casilla', valor: false });
  const r = await preguntar({
    titulo: 'Propiedades · ' + (objetivos.length === 1 ? nombreTipo(A) : `${objetivos.length} comentarios`),
    texto: bloqueada ? 'Bloqueado: desmarca «Bloqueado» para aplicar los demás cambios.'
      : objetivos.length > 1 ? 'Los cambios se aplican a todos los seleccionados; lo que no toques se queda como está.' : null,
    campos,
    botones: [{ etiqueta: 'Cancelar', valor: null }, { etiqueta: 'Aplicar', valor: 'si', principal: true }],
  });
  if (r.boton !== 'si') return;
  const v = { inicio: ext[0], fin: ext[1], ...r.valores };
  if (v.predeterminado) {
    const pre = { ...(preferencias().comentarios?.predeterminados ?? {}), [A.tipo]: valoresPredeterminados(v, m) };
    if (cambiarPreferencias('comentarios', { predeterminados: pre })) avisar(`Los nuevos comentarios de tipo «${nombreTipo(A)}» usarán estas propiedades.`, 'ok', 4000);
    else avisar(ERROR_GUARDAR_PREFERENCIAS, 'error', 7000);
  }
  const cambios = cambiosPropiedades(objetivos, v, m);
  if (bloqueada && cambios.bloqueada !== false) {
    if (Object.keys(cambios).length) avisar('El comentario está bloqueado: desmarca «Bloqueado» para cambiarlo.', 'error', 6000);
    return;
  }
  if (!Object.keys(cambios).length) return;
  return modificarDoc('Aplicando propiedades…', (d) => servicios.modificar('propiedades_anotaciones',
    { id: d.info.id, anotaciones: objetivos.map((a) => a.id), cambios }));
}

// --- Órdenes de un comentario --------------------------------------------------------------
export async function responder(a, texto) {
  const autor = await resolverAutor(servicios);
  return modificarDoc('Respondiendo…', (d) => servicios.modificar('responder_anotacion', { id: d.info.id, anotacion: a.id, autor, texto }));
}
export async function fijarEstadoRevision(a, estado) {
  const autor = await resolverAutor(servicios);
  return modificarDoc('Cambiando estado…', (d) => servicios.modificar('estado_anotacion', { id: d.info.id, anotacion: a.id, autor, estado }));
}
export async function editarTexto(a) {
  const r = await preguntar({
    titulo: 'Editar comentario',
    campos: [{ id: 'texto', etiqueta: 'Texto', tipo: 'area', valor: a.contenido ?? '' }],
    botones: [{ etiqueta: 'Cancelar', valor: null }, { etiqueta: 'Guardar', valor: 'si', principal: true }],
  });
  if (r.boton !== 'si') return;
  return modificarDoc('Guardando…', (d) => servicios.modificar('texto_anotacion', { id: d.info.id, anotacion: a.id, contenido: String(r.valores.texto ?? '') }));
}
// La confirmación del puente; un fallo cuenta como «no».
export async function confirmar(texto, titulo) {
  try {
    return !!(await servicios.confirmar(texto, titulo));
  } catch {
    return false;
  }
}

export async function eliminar(a) {
  if (!(await confirmar('¿Eliminar este comentario y sus respuestas?', 'Eliminar comentario'))) return;
  return modificarDoc('Eliminando…', (d) => servicios.modificar('eliminar_anotacion', { id: d.info.id, anotacion: a.id }));
}
export const bloquear = (ids, bloqueada) => modificarDoc('Aplicando…', (d) =>
  servicios.modificar('propiedades_anotaciones', { id: d.info.id, anotaciones: ids, cambios: { bloqueada } }));

// Nota rápida del panel en la página actual.
export async function notaRapida(texto) {
  const doc = docActivo();
  if (!doc) return;
  const autor = await resolverAutor(servicios);
  return modificarDoc('Agregando comentario…', (d) => servicios.modificar('agregar_anotacion', {
    id: d.info.id,
    nueva: { pagina: d.pagina, tipo: 'Nota', caja: [24, 24, 44, 44], geometria: 'Rectangulo', color: null, contenido: texto, autor },
  }));
}

// El nombre que firma los comentarios: el de Identidad, que es el que toman los nuevos.
export async function nombreAutor() {
  const r = await preguntar({
    titulo: 'Nombre de autor',
    campos: [{ id: 'nombre', etiqueta: 'Nombre que firma los comentarios', tipo: 'texto', valor: leerEstado().autor ?? '' }],
    botones: [{ etiqueta: 'Cancelar', valor: null }, { etiqueta: 'Aceptar', valor: 'si', principal: true }],
  });
  const nombre = String(r.valores?.nombre ?? '').trim();
  if (r.boton !== 'si' || !nombre) return;
  fijarEstado({ autor: nombre });
  guardarLocal('brevian.autor', nombre);
  if (!cambiarPreferencias('identidad', { nombre })) avisar(ERROR_GUARDAR_PREFERENCIAS, 'error', 7000);
}

// --- Menú de un comentario ---------------------------------------------------------------
export function abrirMenuContextual(x, y, entradas) {
  fijarEstado({ menuContextual: { x, y, entradas } });
}
export const cerrarMenuContextual = () => fijarEstado({ menuContextual: null });

export function menuComentario(ev, a) {
  ev?.preventDefault?.();
  let sel = seleccionados();
  if (!sel.includes(a.id)) {
    fijarEstado({ anotacionActiva: a.id, anotacionesSel: null });
    sel = [a.id];
  }
  const objetivos = sel.includes(a.id) ? sel : [a.id];
  const n = objetivos.length;
  const estado = (valor, etiqueta) => ({ etiqueta: 'Estado: ' + etiqueta, accion: () => fijarEstadoRevision(a, valor) });
  abrirMenuContextual(ev?.clientX ?? 0, ev?.clientY ?? 0, [
    { etiqueta: n > 1 ? `Propiedades de ${n} comentarios…` : 'Propiedades…', icono: 'gear', accion: () => propiedadesAnotaciones(objetivos) },
    { etiqueta: 'Responder', icono: 'reply', accion: () => {
      fijarEstado({ anotacionActiva: a.id, anotacionesSel: null, panelDer: 'comentarios' });
      setTimeout(() => document.querySelector('.tarjeta-com.activa .responder')?.focus(), 120);
    } },
    null,
    estado('Accepted', 'Aceptado'), estado('Rejected', 'Rechazado'), estado('Completed', 'Completado'), estado('None', 'Sin estado'),
    null,
    { etiqueta: a.bloqueada ? 'Desbloquear' : 'Bloquear', icono: 'lock', accion: () => bloquear(objetivos, !a.bloqueada) },
    { etiqueta: 'Eliminar', icono: 'trash', desactivado: a.bloqueada, accion: () => eliminar(a) },
  ]);
}

// --- Acciones del documento ------------------------------------------------------------
export const plural = (n, uno, varios) => `${n} ${n === 1 ? uno : varios}`;
const enumerar = (partes) => (partes.length > 1 ? partes.slice(0, -1).join(', ') + ' y ' + partes.at(-1) : partes[0]);
// Lo que dice el aviso tras importar comentarios: cuántos entraron y cuántos se dejaron.
export function textoImportados({ nuevos, actualizados, respuestas, omitidos }) {
  const total = nuevos + actualizados + respuestas;
  if (!total)
    return omitidos
      ? `No se importó ningún comentario: ${omitidos === 1 ? 'el del archivo ya estaba, está bloqueado o no tiene' : `los ${omitidos} del archivo ya estaban, están bloqueados o no tienen`} a qué responder.`
      : 'El archivo no trae comentarios.';
  const dejados = !omitidos ? ''
    : (omitidos === 1 ? '1 se dejó como estaba' : `${omitidos} se dejaron como estaban`) + ' (bloqueados, ya presentes o sin comentario al que responder)';
  const partes = [];
  if (nuevos) partes.push(plural(nuevos, 'nuevo', 'nuevos'));
  if (actualizados) partes.push(plural(actualizados, 'actualizado', 'actualizados'));
  if (respuestas) partes.push(plural(respuestas, 'respuesta', 'respuestas'));
  return `${plural(total, 'comentario importado', 'comentarios importados')}: ${enumerar(partes)}${dejados ? '; ' + dejados : ''}.`;
}
export const nombreXfdf = (nombre) => String(nombre ?? 'documento').replace(/\.pdf$/i, '') + '.xfdf';
const FILTRO_XFDF = [{ name: 'Comentarios XFDF', extensions: ['xfdf'] }];

export async function accionComentarios(id) {
  const doc = docActivo();
  if (id === 'comentarios.propiedades') {
    const sel = seleccionados();
    if (!sel.length) {
      avisar('Selecciona un comentario (clic en la página o en el panel Comentarios).', 'info');
      return;
    }
    return propiedadesAnotaciones(sel);
  }
  if (!doc) {
    avisar('Abre un documento primero.', 'info', 5000);
    return;
  }
  const dlg = await import('../comun/dialog.js');
  if (id === 'comentarios.exportar') {
    let ruta;
    try {
      ruta = await dlg.save({ filters: FILTRO_XFDF, title: 'Exportar comentarios', defaultPath: junto(doc.info.ruta, nombreXfdf(doc.info.nombre)) });
    } catch (e) {
      mostrarError(e);
      return;
    }
    if (!ruta) return;
    const r = await conOcupado('Exportando…', async () => { await servicios.llamar('exportar_xfdf', { id: doc.info.id, ruta }); return true; });
    if (r) avisar('Comentarios exportados en XFDF.', 'ok');
    return;
  }
  if (id === 'comentarios.importar') {
    let r;
    try {
      r = await dlg.open({ multiple: false, directory: false, filters: FILTRO_XFDF, title: 'Importar comentarios (XFDF)' });
    } catch (e) {
      mostrarError(e);
      return;
    }
    const ruta = Array.isArray(r) ? r[0] : r;
    if (!ruta) return;
    let hecho = null;
    const info = await modificarDoc('Importando…', async (d) => {
      hecho = await servicios.modificar('importar_xfdf', { id: d.info.id, ruta });
      return hecho.documento;
    });
    if (info && hecho) avisar(textoImportados(hecho), hecho.nuevos + hecho.actualizados + hecho.respuestas ? 'ok' : 'info', 6000);
    return info;
  }
  if (id === 'comentarios.aplanar') {
    if (!(await confirmar('Aplanar convierte los comentarios en contenido fijo de las páginas. ¿Continuar?', 'Aplanar comentarios'))) return;
    return modificarDoc('Aplanando…', (d) => servicios.modificar('aplanar_anotaciones', { id: d.info.id, pagina: null }));
  }
  avisar(`Aún no disponible en esta versión (${id}).`, 'pendiente', 5000);
}

export { anotacionesDe };
