// Formularios: carga por revisión, cálculos de los controles y del diálogo de campo nuevo, y
// las acciones del formulario (rellenar, crear, eliminar, borrar, aplanar, exportar, importar).
import { useEffect, useState } from 'preact/hooks';
import { servicios } from '../comun/servicios.js';
import { leerEstado, fijarEstado, docActivo, avisar, preguntar } from '../comun/estado.js';
import { modificarDoc } from '../comun/modificar.js';
import { conOcupado, mostrarError } from '../comun/errores.js';
import { enviarPendientes } from '../comun/pendientes.js';
import { visor } from '../visor/vista.js';
import { empezarAnotacion } from '../revision/comentarios.js';
import { junto } from '../comun/path.js';

export const ETIQUETAS_TIPO = {
  Texto: 'Texto', Casilla: 'Casilla', Opcion: 'Opción', Combo: 'Desplegable', Lista: 'Lista', Boton: 'Botón', Firma: 'Firma',
};

// --- Carga por revisión --------------------------------------------------------------------
function cacheRevision(pedir) {
  const mapa = new Map();
  return (info) => {
    const k = `${info.id}:${info.revision}`;
    if (mapa.has(k)) return mapa.get(k);
    if (mapa.size > 40) mapa.clear();
    const p = Promise.resolve().then(() => pedir(info.id));
    p.catch(() => { if (mapa.get(k) === p) mapa.delete(k); });
    mapa.set(k, p);
    return p;
  };
}
const cargaFormulario = cacheRevision((id) => servicios.formulario(id));
const cargaFirmas = cacheRevision((id) => servicios.llamar('campos_firma', { id }));

// El formulario del documento en su revisión actual (null hasta que llega; un fallo lo deja
// como estaba).
export function usarFormulario(info, activo = true) {
  const [f, fijar] = useState(null);
  useEffect(() => {
    if (!info || !activo) return undefined;
    let vivo = true;
    cargaFormulario(info).then((r) => { if (vivo && r) fijar({ ...r, clave: `${info.id}:${info.revision}` }); }, () => {});
    return () => { vivo = false; };
  }, [info?.id, info?.revision, activo]);
  return f;
}

// Los campos de firma de la revisión actual; un fallo da una lista vacía.
export function usarCamposFirma(info) {
  const [l, fijar] = useState([]);
  useEffect(() => {
    if (!info) { fijar([]); return undefined; }
    let vivo = true;
    cargaFirmas(info).then((r) => { if (vivo) fijar(Array.isArray(r) ? r : []); }, () => { if (vivo) fijar([]); });
    return () => { vivo = false; };
  }, [info?.id, info?.revision]);
  return l;
}

// --- Cálculos de los controles -------------------------------------------------------------
export const tamFuenteCampo = (altoPx, escala) => Math.max(8, Math.min(0.62 * altoPx, 12 * escala));
export const filasLista = (altoPuntos) => Math.max(2, Math.floor(altoPuntos / 16));
export const estadoOn = (caja) => caja?.estado_on || 'Yes';
// Lo que envía un clic en una casilla o un botón de opción con el valor actual.
export function valorAlPulsar(tipo, valor, on) {
  if (tipo === 'Casilla' && valor === on) return 'Off';
  return on;
}

// Cifras del resumen: campos rellenables y cuántos tienen valor.
export function cuentaResumen(campos) {
  const utiles = campos.filter((c) => c.tipo !== 'Boton' && c.tipo !== 'Firma');
  const rellenos = utiles.filter((c) => c.valor !== null && c.valor !== undefined && c.valor !== '' && c.valor !== 'Off');
  return { total: utiles.length, rellenos: rellenos.length };
}
export function textoResumen(campos) {
  if (!campos.length) return 'Este documento no tiene campos de formulario: usa las marcas de arriba para rellenarlo.';
  const { total, rellenos } = cuentaResumen(campos);
  return `${total} ${total === 1 ? 'campo detectado' : 'campos detectados'} · ${rellenos} ${rellenos === 1 ? 'rellenado' : 'rellenados'}`;
}

// --- Envío de valores ----------------------------------------------------------------------
export function rellenarCampo(nombre, valor) {
  return modificarDoc('Rellenando…', (d) => servicios.llamar('rellenar_campos', { id: d.info.id, valores: [[nombre, valor]] }));
}

// --- Campo nuevo -----------------------------------------------------------------------------
// Opciones de crear_campo según el tipo y lo escrito en el diálogo.
export function opcionesCampo(tipo, v) {
  if (tipo === 'Opcion') return [String(v.valor ?? '')];
  if (tipo === 'Combo' || tipo === 'Lista') return String(v.opciones ?? '').split('\n').map((l) => l.trim()).filter(Boolean);
  if (tipo === 'Boton') {
    const rotulo = String(v.rotulo ?? '').trim() || 'Botón';
    const accion = v.accion === 'restablecer' ? 'restablecer' : v.accion === 'uri' ? 'uri:' + String(v.uri ?? '').trim() : '';
    return [rotulo, accion];
  }
  return [];
}

export function camposDialogoCampo(tipo, alto, ahora = Date.now()) {
  const nombre = { id: 'nombre', etiqueta: tipo === 'Opcion' ? 'Nombre del grupo' : 'Nombre del campo', tipo: 'texto',
    valor: tipo.toLowerCase() + (ahora % 10000) };
  const c = [nombre];
  if (tipo === 'Opcion') c.push({ id: 'valor', etiqueta: 'Valor de este botón', tipo: 'texto', valor: 'Opción 1' });
  if (tipo === 'Combo' || tipo === 'Lista') c.push({ id: 'opciones', etiqueta: 'Elementos (uno por línea)', tipo: 'area', valor: '' });
  if (tipo === 'Texto') c.push({ id: 'multilinea', etiqueta: 'Varias líneas', tipo: 'casilla', valor: alto > 30 });
  if (tipo === 'Boton') {
    c.push({ id: 'rotulo', etiqueta: 'Rótulo del botón', tipo: 'texto', valor: 'Borrar formulario' });
    c.push({ id: 'accion', etiqueta: 'Al pulsarlo', tipo: 'select', valor: 'restablecer', opciones: [
      { valor: 'restablecer', etiqueta: 'Restablecer el formulario' }, { valor: 'uri', etiqueta: 'Abrir una dirección web' }, { valor: '', etiqueta: 'Nada' }] });
    c.push({ id: 'uri', etiqueta: 'Dirección web (si abre una)', tipo: 'texto', valor: 'https://' });
  } else c.push({ id: 'obligatorio', etiqueta: 'Obligatorio', tipo: 'casilla', valor: false });
  return c;
}

// Después de arrastrar en el modo campo: el diálogo y crear_campo. caja en puntos mostrados.
export async function dialogoCampoNuevo(tipo, pagina, caja) {
  const r = await preguntar({
    titulo: 'Nuevo campo',
    campos: camposDialogoCampo(tipo, caja[3] - caja[1]),
    botones: [{ etiqueta: 'Cancelar', valor: null }, { etiqueta: 'Crear', valor: 'si', principal: true }],
  });
  if (r.boton !== 'si') return;
  const v = r.valores;
  const nombre = String(v.nombre ?? '').trim();
  if (!nombre) return;
  const campo = {
    nombre, tipo, pagina, caja, opciones: opcionesCampo(tipo, v), tamano: 0,
    multilinea: tipo === 'Texto' && !!v.multilinea, obligatorio: tipo !== 'Boton' && !!v.obligatorio,
  };
  const info = await modificarDoc('Creando campo…', (d) => servicios.llamar('crear_campo', { id: d.info.id, campo }));
  if (info && !leerEstado().anotar?.fijo) fijarEstado({ anotar: null });
}

// El modo campo es un modo de anotación más: mantiene la herramienta como los demás.
export const empezarCampo = (tipo) => empezarAnotacion('campo', tipo);

export async function eliminarUnCampo(campos) {
  if (!campos.length) return;
  const r = await preguntar({
    titulo: 'Eliminar campo',
    campos: [{ id: 'nombre', etiqueta: 'Campo', tipo: 'select', valor: campos[0].nombre, opciones: campos.map((c) => ({ valor: c.nombre, etiqueta: c.nombre })) }],
    botones: [{ etiqueta: 'Cancelar', valor: null }, { etiqueta: 'Eliminar', valor: 'si', principal: true }],
  });
  if (r.boton !== 'si') return;
  const nombre = r.valores.nombre;
  await modificarDoc('Eliminando campo…', (d) => servicios.llamar('eliminar_campo', { id: d.info.id, nombre }));
}

// --- Firmas ------------------------------------------------------------------------------------
// El diálogo de firma y el panel Firmas son de la firma con certificado: aquí solo se centra
// la vista en el campo antes de abrirlos. Su módulo se carga al usarlo.
const abrirFirmaDeCampo = (c) => import('../firma/validacion.js').then((m) => m.firmarCampo(c));
export function verFirma(nombre) {
  abrirFirmaDeCampo({ nombre, firmado: true });
}

export function firmarCampo(campo) {
  const caja = campo.cajas?.[0];
  if (!campo.firmado && caja) visor.centrar?.(caja.pagina, caja.caja);
  abrirFirmaDeCampo(campo);
}

// Texto del aviso de firma (null: no se muestra).
export function textoAvisoFirma(campos) {
  const sin = campos.filter((c) => !c.firmado && c.cajas?.length);
  if (!sin.length) return null;
  const que = sin.length === 1 ? `Campo «${sin[0].nombre}»` : `${sin.length} campos de firma`;
  const caja = sin[0].cajas[0];
  return { campo: sin[0], detalle: que + (caja ? ' · página ' + (caja.pagina + 1) : '') + '.' };
}

// --- Acciones del despachador ----------------------------------------------------------------
const TEXTO_APLANAR = 'Aplanar convierte los campos en contenido fijo de la página: ya no se podrán rellenar.';
export const textoAplanar = (firmados) =>
  `${TEXTO_APLANAR}${firmados ? ' Las firmas digitales del documento también se perderán.' : ''} ¿Continuar?`;

async function confirmar(texto, titulo) {
  try {
    return await servicios.confirmar(texto, titulo);
  } catch {
    return false;
  }
}

export const nombreXfdf = (nombre) => String(nombre ?? 'formulario.pdf').replace(/\.pdf$/i, '') + '.xfdf';

export async function accionFormulario(id) {
  const doc = docActivo();
  if (!doc) return;
  if (id.startsWith('campo.')) { empezarCampo(id.slice(6)); return; }
  await enviarPendientes();
  switch (id) {
    case 'formulario.borrar':
      if (!(await confirmar('¿Borrar los valores de todos los campos del formulario?', 'Borrar formulario'))) return;
      await modificarDoc('Borrando…', (d) => servicios.llamar('borrar_formulario', { id: d.info.id }));
      return;
    case 'formulario.aplanar': {
      let firmados = false;
      try {
        const l = await cargaFirmas(doc.info);
        firmados = Array.isArray(l) && l.some((c) => c.firmado);
      } catch { /* sin lista: el aviso normal */ }
      if (!(await confirmar(textoAplanar(firmados), 'Aplanar formulario'))) return;
      await modificarDoc('Aplanando…', (d) => servicios.llamar('aplanar_formulario', { id: d.info.id }));
      return;
    }
    case 'formulario.exportar': {
      let ruta;
      try {
        ruta = await servicios.elegirDestino(junto(doc.info.ruta, nombreXfdf(doc.info.nombre)), 'Exportar datos del formulario', [{ name: 'Datos de formulario', extensions: ['xfdf', 'json'] }]);
      } catch (err) { mostrarError(err); return; }
      if (!ruta) return;
      const hecho = await conOcupado('Exportando…', async () => { await servicios.llamar('exportar_datos_formulario', { id: doc.info.id, ruta }); return true; });
      if (hecho) avisar('Datos del formulario exportados.', 'ok', 4000);
      return;
    }
    case 'formulario.importar': {
      let rutas;
      try {
        rutas = await servicios.elegirArchivo('Importar datos (XFDF o JSON)');
      } catch (err) { mostrarError(err); return; }
      if (!rutas?.length) return;
      await modificarDoc('Importando…', (d) => servicios.llamar('importar_datos_formulario', { id: d.info.id, ruta: rutas[0] }));
      return;
    }
    default:
      avisar(`Aún no disponible en esta versión (${id}).`, 'pendiente', 5000);
  }
}
