// Validación de firmas: una caché por documento compartida por la barra de estado, las
// insignias de los campos de firma y el panel «Firmas».
import { html } from '../comun/html.js';
import { useEffect, useReducer, useState } from 'preact/hooks';
import { servicios } from '../comun/servicios.js';
import { usarEstado, leerEstado, fijarEstado, docActivo } from '../comun/estado.js';
import { preferencias, suscribirPreferencias } from '../comun/prefs.js';
import { ejecutarAccion } from '../marco/acciones.js';
import { textoError } from '../comun/errores.js';
import { Icono } from '../comun/iconos.js';
import { CabeceraPanel, usarCarga } from '../visor/paneles.js';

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

// --- Panel «Firmas» ---------------------------------------------------------------------------
function lineaFirma(f) {
  const partes = [f.tipo, f.fecha ? fechaFirma(f.fecha) : null, f.sello ? `sello de tiempo ${f.sello}` : null,
    f.quitada ? 'ya no está en el documento' : null].filter(Boolean);
  return partes.join(' · ');
}

// La integridad es un hecho de los bytes: correcta, alterada o, sin resumen firmado con el que
// comparar, sin comprobar (y por qué).
export function textoIntegridad(f) {
  if (f.estado_integridad === 'no_comprobada')
    return 'no se ha podido comprobar' + (f.motivo_integridad ? ` (${f.motivo_integridad})` : '');
  return f.integridad ? 'correcta' : 'ALTERADA';
}

// Una firma quitada puede compartir el nombre del campo con la que lo ocupa ahora.
const claveFirma = (f, i) => (f.quitada ? `quitada:${i}:` : '') + f.campo;

function ItemFirma({ f, abierto, alternar }) {
  const [chip, clase] = chipFirma(f.estado);
  return html`<div class=${'item-firma' + (abierto ? ' abierto' : '')} data-firma=${f.campo} data-quitada=${f.quitada ? '' : undefined} onClick=${alternar}>
    <div class="item-firma-cab"><span class=${'chip ' + clase}>${chip}</span><b>${f.firmante ?? f.campo}</b></div>
    <div class="nota-panel">${lineaFirma(f)}</div>
    ${f.motivo && html`<div class="nota-panel">Motivo: ${f.motivo}</div>`}
    ${abierto && html`<div class="detalle-firma">
      <div>Emisor: ${f.emisor ?? '—'}</div>
      <div>Cadena: ${f.cadena?.length ? f.cadena.join(' → ') : '—'} ${f.cadena_confiable ? '(de confianza)' : '(sin raíz de confianza: añádela en Preferencias › Firmas)'}</div>
      <div>Integridad: ${textoIntegridad(f)} · firma criptográfica: ${f.firma_valida ? 'correcta' : 'incorrecta'} · ${f.cubre_documento ? 'cubre todo el documento' : 'hay revisiones posteriores'}</div>
      <div>LTV: ${f.ltv ? 'sí' : 'no'}</div>
      ${(f.cambios ?? []).map((c) => html`<div>Cambio: ${c}</div>`)}
      ${(f.errores ?? []).map((t) => html`<div class="error">${t}</div>`)}
      ${(f.avisos ?? []).map((t) => html`<div class="aviso-texto">${t}</div>`)}
    </div>`}
  </div>`;
}

export function PanelFirmas() {
  const e = usarEstado();
  const doc = docActivo(e);
  const info = doc?.info;
  const v = usarValidacion(info?.id, info?.revision, !!info);
  const campos = usarCamposFirma(info);
  const [abierto, fijarAbierto] = useState(null);
  const lista = v?.lista ?? null;
  useEffect(() => {
    const pedida = leerEstado().firmaPedida;
    if (pedida && lista?.some((f) => f.campo === pedida && !f.quitada)) {
      fijarAbierto(pedida);
      olvidarFirmaPedida();
    }
  }, [lista, e.version]);
  if (!info) return html`<${CabeceraPanel} titulo="Firmas" /><div class="cuerpo-panel"></div>`;
  const sinFirmar = campos.filter((c) => !c.firmado);
  const r = resumenFirmas(lista);
  // «Sin cambios» solo si además cada firma cubre bytes intactos.
  const sinCambios = lista?.every((f) => f.integridad && !(f.cambios ?? []).length);
  return html`<${CabeceraPanel} titulo="Firmas" cuenta=${lista ? lista.length : null}>
      <button class="bi" title="Validar todas las firmas (comprobando la revocación en línea)" disabled=${!v || v.validando}
        onClick=${() => validarDocumento(info.id, info.revision, true, true)}><${Icono} n="check" /></button>
    <//>
    <div class="cuerpo-panel panel-firmas">
      <button class="btn sec ancho" onClick=${() => ejecutarAccion('certificado.firmar')}><${Icono} n="cert" />Firmar con certificado</button>
      ${v?.err && html`<p class="nota-panel error">${v.err}</p>`}
      ${!lista && (v?.validando || !v) && html`<p class="nota-panel">Validando…</p>`}
      ${sinFirmar.length > 0 && html`<h4>Campos de firma sin firmar</h4>
        ${sinFirmar.map((c) => html`<div class="item-lista campo-sin-firmar" key=${c.nombre}><${Icono} n="sign" />
          <span class="texto"><span title=${c.nombre}>${c.nombre}</span>
            <small>${c.cajas?.length ? `página ${c.cajas[0].pagina + 1}` : 'invisible'}${c.obligatorio ? ' · obligatorio' : ''}</small></span>
          <button class="btn pri" onClick=${() => firmarCampo(c)}>Firmar</button></div>`)}`}
      ${lista && !lista.length && html`<div class="vacio"><${Icono} n="sign" />Este documento no tiene firmas digitales.</div>`}
      ${lista?.length > 0 && html`<div class=${'resumen-firmas ' + (r?.clase ?? 'warn')} data-resumen-firmas=${r?.clase}><${Icono} n="shield" />
        <span><b>${r.texto.replace(/\.$/, '')}</b><small>${lista.length} ${lista.length === 1 ? 'firma' : 'firmas'}${sinCambios ? ' · documento sin cambios desde la firma' : ''}</small></span></div>
        ${lista.map((f, i) => { const k = claveFirma(f, i); return html`<${ItemFirma} key=${k} f=${f} abierto=${abierto === k}
          alternar=${() => fijarAbierto((a) => (a === k ? null : k))} />`; })}`}
    </div>`;
}
