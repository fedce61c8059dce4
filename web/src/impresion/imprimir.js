// Diálogo Imprimir: compone las hojas en el proceso (una vista previa hoja a hoja) y las manda
// a la impresora elegida.
import { useEffect, useRef, useState } from 'preact/hooks';
import { html } from '../comun/html.js';
import { servicios } from '../comun/servicios.js';
import { avisar, docActivo, fijarEstado, usarEstado } from '../comun/estado.js';
import { mostrarError, textoError, claseError } from '../comun/errores.js';
import { pedirPermisos } from '../comun/documentos.js';
import { formatoLongitud } from '../comun/prefs.js';
import { Icono } from '../comun/iconos.js';

export const PAPELES = [['A4', 595.28, 841.89], ['A3', 841.89, 1190.55], ['A5', 419.53, 595.28], ['Carta', 612, 792], ['Legal', 612, 1008]];
const REJILLAS = { 2: [2, 1], 4: [2, 2], 6: [3, 2], 9: [3, 3], 16: [4, 4] };
export const INTERVALO_NO_VALIDO = 'Intervalo no válido. Ejemplo: 1-3, 5, 8-';
export const NO_PERMITE_IMPRIMIR = 'Este documento no permite imprimirlo sin la contraseña de permisos.';

// Páginas (desde 0) de un intervalo como «1-3, 5, 8-» en un documento de n páginas; null si
// alguna parte no vale o no queda ninguna.
export function leerIntervalo(texto, n) {
  const r = [];
  for (const trozo of String(texto).split(/[,;]/).map((t) => t.trim()).filter(Boolean)) {
    const m = /^(\d*)\s*(-?)\s*(\d*)$/.exec(trozo);
    if (!m) return null;
    const inicio = m[1] ? Number(m[1]) : 1;
    const fin = m[2] ? (m[3] ? Number(m[3]) : n) : m[3] ? NaN : inicio;
    if (!(inicio >= 1) || !(fin <= n) || !(inicio <= fin)) return null;
    for (let i = inicio; i <= fin; i++) r.push(i - 1);
  }
  return r.length ? r : null;
}

const textoImpresora = (i) => i.nombre + (i.predeterminada ? ' (predeterminada)' : '') + (i.estado !== 'lista' ? ' · ' + i.estado : '');

export function DialogoImprimir() {
  const e = usarEstado();
  const doc = docActivo(e);
  const n = doc?.info.paginas.length ?? 0;
  const [s, fijar] = useState(() => ({
    impresora: '', copias: 1, intercalar: true, caras: 'una', rango: 'todas', intervalo: n > 1 ? `1-${n}` : '1',
    subconjunto: 'todas', ordenInverso: false, modo: 'ajustar', porHoja: '2', poster: 2, papel: 'A4',
    orientacion: 'auto', contenido: 'documento_marcas', color: 'color', bandeja: '',
  }));
  const poner = (cambio) => fijar((a) => ({ ...a, ...cambio }));
  const [impresoras, fijarImpresoras] = useState(null);
  const [errorLista, fijarErrorLista] = useState(null);
  const [caps, fijarCaps] = useState(null);
  const [compuesto, fijarCompuesto] = useState(null);
  const [hoja, fijarHoja] = useState(0);
  const [errorComp, fijarErrorComp] = useState(null);
  const [componiendo, fijarComponiendo] = useState(true);
  // Sube al desbloquear los permisos: la composición se pide otra vez.
  const [desbloqueos, fijarDesbloqueos] = useState(0);
  const vivo = useRef({ abierto: true, pedido: 0, tenido: null });
  const cerrar = () => fijarEstado({ modal: null, modalDatos: null });

  useEffect(() => {
    servicios.llamar('impresoras', {}).then((l) => {
      fijarImpresoras(l);
      const elegida = l.find((i) => i.predeterminada) ?? l[0];
      if (elegida) poner({ impresora: elegida.nombre });
    }, (err) => fijarErrorLista(String(err)));
    return () => {
      vivo.current.abierto = false;
      if (vivo.current.tenido !== null) servicios.cerrar(vivo.current.tenido).catch(() => {});
    };
  }, []);

  useEffect(() => {
    fijarCaps(null);
    if (!s.impresora) return;
    const pedida = s.impresora;
    servicios.llamar('capacidades_impresora', { nombre: pedida }).then((c) => {
      if (!vivo.current.abierto) return;
      fijar((a) => {
        if (a.impresora !== pedida) return a;
        fijarCaps(c);
        return { ...a, bandeja: '', caras: c.doble_cara ? a.caras : 'una', color: c.color ? a.color : 'grises' };
      });
    }, () => {});
  }, [s.impresora]);

  const papel = PAPELES.find((p) => p[0] === s.papel) ?? PAPELES[0];
  const paginas = s.rango === 'todas' ? null : s.rango === 'actual' ? [doc.pagina] : s.rango === 'seleccion' ? [...doc.paginasSel].sort((a, b) => a - b) : leerIntervalo(s.intervalo, n);
  const opciones = {
    paginas, subconjunto: s.subconjunto, orden_inverso: s.ordenInverso, modo: s.modo, por_hoja: REJILLAS[s.porHoja] ?? [1, 1],
    poster: s.poster, papel: [papel[1], papel[2]], orientacion: s.orientacion, contenido: s.contenido,
  };
  const clave = JSON.stringify(opciones);
  useEffect(() => {
    // Cada cambio deja atrás las composiciones pedidas antes: la que llegue tarde se cierra sin
    // usarla, y un intervalo que no vale sigue diciéndolo hasta que vuelva a valer.
    const pedido = ++vivo.current.pedido;
    if (s.rango === 'intervalo' && paginas === null) {
      fijarErrorComp(INTERVALO_NO_VALIDO);
      fijarComponiendo(false);
      return;
    }
    fijarErrorComp(null);
    fijarComponiendo(true);
    const t = setTimeout(() => {
      servicios.llamar('componer_impresion', { id: doc.info.id, opciones }).then((info) => {
        if (!vivo.current.abierto || pedido !== vivo.current.pedido) {
          servicios.cerrar(info.id).catch(() => {});
          return;
        }
        if (vivo.current.tenido !== null) servicios.cerrar(vivo.current.tenido).catch(() => {});
        vivo.current.tenido = info.id;
        fijarCompuesto(info);
        fijarHoja(0);
        fijarErrorComp(null);
      }, (err) => {
        if (pedido !== vivo.current.pedido) return;
        fijarErrorComp(claseError(err) === 'permisos' ? NO_PERMITE_IMPRIMIR : textoError(err));
      }).finally(() => {
        if (pedido === vivo.current.pedido) fijarComponiendo(false);
      });
    }, 250);
    return () => clearTimeout(t);
  }, [clave, desbloqueos]);
  const desbloquear = async () => {
    if (await pedirPermisos(docActivo() ?? doc, 'imprimirlo')) fijarDesbloqueos((k) => k + 1);
  };

  const propiedades = () => servicios.llamar('propiedades_impresora', { nombre: s.impresora }).then((r) => {
    if (!r.aceptado) return;
    const c = {};
    if (r.copias) c.copias = r.copias;
    if (r.caras) c.caras = r.caras;
    if (r.color !== null) c.color = r.color ? 'color' : 'grises';
    if (r.bandeja !== null) c.bandeja = caps?.bandejas.some((b) => b.id === r.bandeja) ? r.bandeja : '';
    poner(c);
  }, mostrarError);

  const enviar = async () => {
    if (!s.impresora) {
      avisar('No hay ninguna impresora disponible.', 'error');
      return;
    }
    fijarEstado({ ocupado: 'Enviando a la impresora…' });
    try {
      const trabajo = await servicios.llamar('enviar_impresion', {
        id: compuesto.id,
        envio: {
          impresora: s.impresora, copias: s.copias, intercalar: s.intercalar, caras: s.caras, sin_escala: s.modo === 'real',
          titulo: doc.info.nombre, color: caps?.color ? s.color === 'color' : null, bandeja: s.bandeja || null,
        },
      });
      avisar(`Enviado a ${s.impresora}${trabajo ? ` (trabajo ${trabajo})` : ''}.`, 'ok', 5000);
      cerrar();
    } catch (err) {
      mostrarError(err);
    } finally {
      fijarEstado({ ocupado: null });
    }
  };

  const lista = (texto, valor, alCambiar, ops, extra = {}) => html`<label class="campo" title=${extra.title}><span>${texto}</span>
    <select value=${valor} disabled=${extra.disabled} onChange=${(ev) => alCambiar(ev.currentTarget.value)}>${ops.map(([v, t]) => html`<option value=${v}>${t}</option>`)}</select></label>`;
  // Con un intervalo que no vale (o sin permiso) no hay hojas: ni la vista previa anterior, ni
  // su contador, ni flechas.
  const valida = !!compuesto && !errorComp;
  const total = valida ? compuesto.paginas.length : 0;
  const actual = valida ? compuesto.paginas[Math.min(hoja, Math.max(total - 1, 0))] : null;
  const escala = actual ? Math.min(300 / actual.ancho, 380 / actual.alto) : 1;
  const sinDoble = caps && !caps.doble_cara;
  const opsImpresora = impresoras?.length ? impresoras.map((i) => [i.nombre, textoImpresora(i)])
    : [['', errorLista ?? (impresoras ? 'No hay impresoras instaladas' : 'Buscando…')]];

  return html`<div class="velo" onMouseDown=${(ev) => ev.target === ev.currentTarget && cerrar()}>
    <div class="dialogo dialogo-imprimir" role="dialog" aria-modal="true" onKeyDown=${(ev) => { if (ev.key === 'Escape') { ev.preventDefault(); cerrar(); } }}>
      <h2>Imprimir</h2>
      <div class="dialogo-fila imprimir-cuerpo">
        <div class="imprimir-ajustes">
          ${lista('Impresora', s.impresora, (v) => poner({ impresora: v }), opsImpresora, { disabled: !impresoras?.length, title: errorLista ?? undefined })}
          ${errorLista ? html`<p class="nota-panel error">${errorLista}</p>`
            : impresoras && !impresoras.length && html`<p class="nota-panel">Añade una en la configuración de impresoras del sistema.</p>`}
          <label class="campo"><span>Copias</span><input type="number" min="1" max="999" value=${s.copias}
            onInput=${(ev) => poner({ copias: Math.max(1, Number(ev.currentTarget.value) || 1) })} /></label>
          ${lista('Doble cara', s.caras, (v) => poner({ caras: v }), [['una', 'Una cara'], ['larga', 'Por el borde largo'], ['corta', 'Por el borde corto']],
            { disabled: sinDoble, title: sinDoble ? 'Esta impresora no imprime a doble cara' : undefined })}
          ${caps?.color && lista('Color', s.color, (v) => poner({ color: v }), [['color', 'Color'], ['grises', 'Escala de grises']])}
          ${caps?.bandejas.length > 0 && lista('Bandeja', s.bandeja, (v) => poner({ bandeja: v }), [['', 'Automática'], ...caps.bandejas.map((b) => [b.id, b.nombre])])}
          ${caps?.propiedades && html`<button class="btn" onClick=${propiedades}>Propiedades de la impresora…</button>`}
          <h3>Páginas que imprimir</h3>
          <div class="imprimir-rango">
            ${[['todas', 'Todas'], ['actual', `Página actual (${doc.pagina + 1})`], ...(doc.paginasSel.length > 1 ? [['seleccion', `Seleccionadas (${doc.paginasSel.length})`]] : []), ['intervalo', 'Páginas']]
              .map(([v, t]) => html`<label class="casilla"><input type="radio" name="rango" checked=${s.rango === v} onChange=${() => poner({ rango: v })} /><span>${t}</span></label>`)}
            ${s.rango === 'intervalo' && html`<input class="imprimir-intervalo" type="text" value=${s.intervalo} onInput=${(ev) => poner({ intervalo: ev.currentTarget.value })} />`}
          </div>
          ${lista('Subconjunto', s.subconjunto, (v) => poner({ subconjunto: v }), [['todas', 'Todas las páginas del intervalo'], ['impares', 'Solo impares'], ['pares', 'Solo pares']])}
          <label class="casilla"><input type="checkbox" checked=${s.ordenInverso} onChange=${(ev) => poner({ ordenInverso: ev.currentTarget.checked })} /><span>Orden inverso</span></label>
          <h3>Tamaño y gestión de páginas</h3>
          <div class="segmentos">${[['ajustar', 'Ajustar'], ['real', 'Tamaño real'], ['reducir', 'Reducir'], ['varias', 'Varias'], ['folleto', 'Folleto'], ['poster', 'Póster']]
            .map(([v, t]) => html`<button class=${'btn' + (s.modo === v ? ' pri' : '')} aria-pressed=${s.modo === v} onClick=${() => poner({ modo: v })}>${t}</button>`)}</div>
          ${s.modo === 'varias' && lista('Páginas por hoja', s.porHoja, (v) => poner({ porHoja: v }), ['2', '4', '6', '9', '16'].map((v) => [v, v]))}
          ${s.modo === 'poster' && lista('Mosaico', String(s.poster), (v) => poner({ poster: Number(v) }), [2, 3, 4].map((v) => [String(v), `${v} × ${v} hojas por página`]))}
          ${s.modo === 'reducir' && html`<p class="nota-panel">Solo se reducen las páginas más grandes que el papel.</p>`}
          ${s.modo === 'folleto' && html`<p class="nota-panel">Cuadernillo: dos páginas por cara, para doblar por el centro. Imprime a doble cara por el borde corto.</p>`}
          ${lista('Papel', s.papel, (v) => poner({ papel: v }), PAPELES.map((p) => [p[0], p[0]]))}
          ${lista('Orientación', s.orientacion, (v) => poner({ orientacion: v }), [['auto', 'Automática'], ['vertical', 'Vertical'], ['horizontal', 'Horizontal']])}
          ${lista('Comentarios y formularios', s.contenido, (v) => poner({ contenido: v }), [['documento_marcas', 'Documento y marcas'], ['documento', 'Documento (sin comentarios)']])}
          <label class="casilla"><input type="checkbox" checked=${s.intercalar} onChange=${(ev) => poner({ intercalar: ev.currentTarget.checked })} /><span>Intercalar copias</span></label>
        </div>
        <div class="imprimir-vista">
          <div class=${'imprimir-hoja' + (actual ? '' : ' vacia')} style=${actual ? `width:${actual.ancho * escala}px;height:${actual.alto * escala}px` : ''}>
            ${actual && html`<img alt="Vista previa" src=${servicios.urlPagina(compuesto.id, Math.min(hoja, total - 1), 2 * escala, compuesto.revision)} />`}
            ${errorComp ? html`<div class="imprimir-estado error">${errorComp}
                ${errorComp === NO_PERMITE_IMPRIMIR && html`<button class="btn" onClick=${desbloquear}>Contraseña de permisos…</button>`}</div>`
              : (componiendo || !compuesto) && html`<div class="imprimir-estado">Componiendo…</div>`}
          </div>
          <div class="imprimir-nav" style=${total ? null : { visibility: 'hidden' }}>
            <button class="bi" title="Hoja anterior" disabled=${!total || hoja <= 0} onClick=${() => fijarHoja((h) => Math.max(0, h - 1))}><${Icono} n="chevl" /></button>
            <span class="imprimir-contador">${total ? `Hoja ${Math.min(hoja, total - 1) + 1} de ${total}` : ''}</span>
            <button class="bi" title="Hoja siguiente" disabled=${!total || hoja >= total - 1} onClick=${() => fijarHoja((h) => Math.min(Math.max(total - 1, 0), h + 1))}><${Icono} n="chev" /></button>
          </div>
          ${actual && html`<div class="imprimir-tamano">${formatoLongitud(actual.ancho)} × ${formatoLongitud(actual.alto)}</div>`}
        </div>
      </div>
      <div class="botones"><span class="hueco"></span>
        <button class="btn" onClick=${cerrar}>Cancelar</button>
        <button class="btn pri" disabled=${!compuesto || !s.impresora || componiendo || !!errorComp} onClick=${enviar}>Imprimir</button>
      </div>
    </div></div>`;
}
