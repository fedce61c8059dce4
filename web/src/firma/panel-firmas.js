// Panel «Firmas»: el resumen, los campos sin firmar y cada firma con el detalle de su validación.
import { html } from '../comun/html.js';
import { useEffect, useState } from 'preact/hooks';
import { usarEstado, leerEstado, docActivo } from '../comun/estado.js';
import { ejecutarAccion } from '../marco/acciones.js';
import { Icono } from '../comun/iconos.js';
import { CabeceraPanel } from '../comun/panel.js';
import {
  chipFirma, fechaFirma, resumenFirmas, validarDocumento, usarValidacion, usarCamposFirma, firmarCampo, olvidarFirmaPedida,
} from './validacion.js';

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
