// Validación de firmas: una caché por documento compartida por la barra de estado, las
// insignias de los campos de firma y el panel «Firmas» (en panel-firmas.js).
import { html } from '../comun/html.js';
import { useEffect, useReducer } from 'preact/hooks';
import { servicios } from '../comun/servicios.js';
import { fijarEstado } from '../comun/estado.js';
import { preferencias, suscribirPreferencias } from '../comun/prefs.js';
import { textoError } from '../comun/errores.js';
import { Icono } from '../comun/iconos.js';
import { usarCarga } from '../comun/panel.js';

// --- Veredictos -----------------------------------------------------------------------------
export const claseFirma = (f) => (f.estado === 'NoValida' ? 'err' : f.estado === 'Desconocida' ? 'warn' : 'ok');
export const ICONO_CLASE = { ok: 'check', warn: 'help', err: 'x' };
const VEREDICTO_INSIGNIA = { ok: 'Firma válida', warn: 'Validez desconocida', err: 'La firma tiene problemas' };

export function resumenFirmas(lista) {
  if (!lista?.length) return null;
  if (lista.some((f) => f.estado === 'NoValida')) return { clase: 'err', texto: 'Al menos una firma tiene problemas.' };
  if (lista.some((f) => f.estado === 'Desconocida'))
    return { clase: 'warn', texto: 'Validez desconocida: al menos una firma necesita validación (su certificado no es de confianza).' };
  return { clase: 'ok', texto: 'Firmado y todas las firmas son válidas.' };
}

const CHIPS = { Valida: ['Válida', 'ok'], ValidaConAvisos: ['Válida con avisos', 'ok'], Desconocida: ['Identidad desconocida', 'warn'], NoValida: ['No válida', 'err'] };
export const chipFirma = (estado) => CHIPS[estado] ?? [estado, 'n'];

// «D:AAAAMMDDHHmm…» como «DD/MM/AAAA HH:mm»; otras formas sin cambios.
export function fechaFirma(t) {
  const m = /^D:(\d{4})(\d{2})(\d{2})(\d{2})(\d{2})/.exec(String(t ?? ''));
  return m ? `${m[3]}/${m[2]}/${m[1]} ${m[4]}:${m[5]}` : t;
}

// --- Caché ------------------------------------------------------------------------------------
const validaciones = new Map();
const oyentes = new Set();
const avisarOyentes = () => { for (const f of [...oyentes]) f(); };

export const claveValidacion = (revision, raices) => [String(revision), ...raices].join('|');
export const entradaValidacion = (id) => validaciones.get(id) ?? null;

export function validarDocumento(id, revision, enLinea = !!preferencias().firmas?.validarEnLinea, forzar = false) {
  const raices = preferencias().firmas?.raices ?? [];
  const clave = claveValidacion(revision, raices);
  const previa = validaciones.get(id);
  if (!(forzar || !previa || previa.clave !== clave || (!previa.lista && !previa.validando))) return;
  validaciones.set(id, { clave, lista: previa?.clave === clave ? previa.lista : null, err: null, validando: true });
  avisarOyentes();
  const vigente = () => validaciones.get(id)?.clave === clave;
  return servicios.llamar('validar_firmas', { id, raices, enLinea }).then(
    (lista) => { if (vigente()) { validaciones.set(id, { clave, lista: Array.isArray(lista) ? lista : [], err: null, validando: false }); avisarOyentes(); } },
    (err) => { if (vigente()) { validaciones.set(id, { clave, lista: null, err: textoError(err), validando: false }); avisarOyentes(); } },
  );
}

export function usarValidacion(id, revision, activo) {
  const [, forzar] = useReducer((n) => n + 1, 0);
  useEffect(() => {
    oyentes.add(forzar);
    const quitar = suscribirPreferencias(forzar);
    return () => { oyentes.delete(forzar); quitar(); };
  }, []);
  const raices = preferencias().firmas?.raices ?? [];
  const clave = claveValidacion(revision, raices);
  useEffect(() => { if (activo && id !== null && id !== undefined) validarDocumento(id, revision); }, [id, revision, activo, clave]);
  const v = validaciones.get(id);
  return v && v.clave === clave ? v : null;
}

// Solo para pruebas.
export function _olvidarValidaciones() { validaciones.clear(); }

// --- Campos de firma --------------------------------------------------------------------------
// Una petición por revisión, compartida por la barra, las páginas y el panel.
const camposPedidos = new Map();
function camposFirma(info) {
  const k = info.id + ':' + info.revision;
  if (!camposPedidos.has(k)) {
    const p = servicios.llamar('campos_firma', { id: info.id }).catch((err) => { camposPedidos.delete(k); throw err; });
    camposPedidos.set(k, p);
  }
  return camposPedidos.get(k);
}

export function usarCamposFirma(info) {
  const r = usarCarga(() => (info ? camposFirma(info) : []), [info?.id, info?.revision]);
  return Array.isArray(r.datos) ? r.datos : [];
}

// Campo sin firmar: el diálogo de firma para él; firmado: el panel con su firma abierta.
export function firmarCampo(c) {
  if (c.firmado) {
    fijarEstado((e) => ({ panelDer: 'firmas', firmaPedida: c.nombre, version: e.version + 1 }));
    return;
  }
  fijarEstado({ modal: 'certificado', modalDatos: { campo: c.nombre, pagina: c.cajas?.[0]?.pagina ?? 0 } });
}
export const olvidarFirmaPedida = () => fijarEstado({ firmaPedida: null });

// --- Barra de estado y botones sobre la página --------------------------------------------------
export function BarraFirmas({ doc }) {
  const campos = usarCamposFirma(doc.info);
  const firmado = campos.some((c) => c.firmado);
  const v = usarValidacion(doc.info.id, doc.info.revision, firmado);
  if (!firmado) return null;
  const r = resumenFirmas(v?.lista);
  const boton = html`<button class="btn sec" onClick=${() => fijarEstado({ panelDer: 'firmas' })}>Panel de firmas</button>`;
  if (v?.err)
    return html`<div class="barra-firmas warn" role="status" data-barra-firmas="error"><${Icono} n="help" />
      <span>No se han podido validar las firmas: ${v.err}</span>${boton}</div>`;
  if (r)
    return html`<div class=${'barra-firmas ' + r.clase} role="status" data-barra-firmas=${r.clase}><${Icono} n=${ICONO_CLASE[r.clase]} />
      <span>${r.texto}</span>${boton}</div>`;
  return html`<div class="barra-firmas" role="status" data-barra-firmas="validando"><${Icono} n="shield" /><span>Validando las firmas…</span></div>`;
}

// Botones de los campos de firma de una página, con la insignia de su validación.
export function CamposFirmaPagina({ doc, pagina, escala }) {
  const campos = usarCamposFirma(doc.info);
  const v = usarValidacion(doc.info.id, doc.info.revision, campos.some((c) => c.firmado));
  const r = [];
  for (const c of campos) {
    const informe = c.firmado ? v?.lista?.find((f) => f.campo === c.nombre && !f.quitada) : null;
    c.cajas.forEach((k, i) => {
      if (k.pagina !== pagina) return;
      const [x0, y0, x1, y1] = k.caja;
      const clase = informe ? claseFirma(informe) : null;
      r.push(html`<button key=${c.nombre + ':' + i} class=${'campo-firma' + (c.firmado ? ' firmado' : '')} data-campo-firma=${c.nombre}
        title=${c.firmado ? `«${c.nombre}» firmado: ver la validación` : `Firmar en «${c.nombre}»`}
        style=${{ left: Math.min(x0, x1) * escala + 'px', top: Math.min(y0, y1) * escala + 'px', width: Math.abs(x1 - x0) * escala + 'px', height: Math.abs(y1 - y0) * escala + 'px' }}
        onMouseDown=${(ev) => ev.stopPropagation()} onClick=${() => firmarCampo(c)}>
        <${Icono} n=${c.firmado ? 'shield' : 'sign'} /><span>${c.firmado ? 'Firmado' : 'Firmar aquí'}</span>
        ${clase && html`<span class=${'insignia-firma ' + clase} data-insignia=${clase} title=${`${VEREDICTO_INSIGNIA[clase]}: ${informe.firmante ?? c.nombre}`}><${Icono} n=${ICONO_CLASE[clase]} /></span>`}
      </button>`);
    });
  }
  return r;
}
