// Firma con certificado: el diálogo, las apariencias (editor, lista y vista previa), el
// recuadro que se dibuja en la página, el envío de la firma y la marca de hora.
import { html } from '../comun/html.js';
import { useEffect, useRef, useState } from 'preact/hooks';
import { servicios } from '../comun/servicios.js';
import { usarEstado, leerEstado, fijarEstado, docActivo, avisar, avisarPista, preguntar, suscribir } from '../comun/estado.js';
import { preferencias, cambiarPreferencias, suscribirPreferencias } from '../comun/prefs.js';
import { modificarDoc } from '../comun/modificar.js';
import { aplicarInfo, conPermisos } from '../comun/documentos.js';
import { mostrarError, textoError } from '../comun/errores.js';
import { Icono } from '../comun/iconos.js';

export const MOTIVO_DEFECTO = 'Soy el autor de este documento';
const MOTIVOS = [MOTIVO_DEFECTO, 'Apruebo este documento', 'He revisado este documento', 'Acepto los términos'];
const TIPOS = [['0', 'Aprobación'], ['1', 'Certificar · no se permiten cambios'],
  ['2', 'Certificar · permitir rellenar formularios y firmar'], ['3', 'Certificar · permitir además comentarios']];
const LOCALIDAD_EJEMPLO = 'Valladolid';
const PROPORCION = 3;
export const TOPE_IMAGEN = 3145728;
const ACEPTA = 'image/png,image/jpeg,application/pdf,.pdf';
const DIA_MS = 86400000;

// --- Datos de las apariencias ---------------------------------------------------------------
const base36 = (n) => Math.floor(Math.random() * n).toString(36);
export const nuevoIdApariencia = () => 'ap-' + Date.now().toString(36) + Array.from({ length: 4 }, () => base36(36)).join('');

export const nuevaApariencia = (nombre = '') => ({
  id: nuevoIdApariencia(), nombre, grafico: 'nombre',
  mostrar: { nombre: true, fecha: true, motivo: true, ubicacion: true, dn: false, version: false },
  etiquetas: true, direccion: 'auto',
});

// Copia con un id nuevo y el primer nombre libre: «X (copia)», «X (copia 2)», …
export function duplicarApariencia(a, lista) {
  const nombres = new Set(lista.map((x) => x.nombre));
  let nombre = `${a.nombre} (copia)`;
  for (let n = 2; nombres.has(nombre); n++) nombre = `${a.nombre} (copia ${n})`;
  return { ...JSON.parse(JSON.stringify(a)), id: nuevoIdApariencia(), nombre };
}

export function datosEjemplo() {
  const id = preferencias().identidad ?? {};
  const nombre = String(id.nombre ?? '').trim() || 'Nombre Apellido';
  const org = String(id.organizacion ?? '').trim();
  return { nombre, dn: 'cn=' + nombre + (org ? ', o=' + org : '') + ', c=ES', motivo: MOTIVO_DEFECTO, ubicacion: LOCALIDAD_EJEMPLO };
}

// Datos de la vista previa en el diálogo: los del certificado elegido, o los de ejemplo, con el
// motivo y la ubicación escogidos.
export function datosFirmante(cert, motivo, ubicacion) {
  const b = cert ? { nombre: cert.nombre, dn: cert.dn || 'cn=' + cert.nombre } : datosEjemplo();
  return { nombre: b.nombre, dn: b.dn, motivo, ubicacion: ubicacion ? ubicacion : null };
}

export function bytesDeDataUrl(url) {
  const s = String(url ?? '');
  const b = atob(s.slice(s.indexOf(',') + 1));
  const r = new Array(b.length);
  for (let i = 0; i < b.length; i++) r[i] = b.charCodeAt(i);
  return r;
}

// Firma manuscrita guardada como PNG (bytes), o null si no hay ninguna.
export async function firmaComoPng(firma, tinta = preferencias().firmas?.colorTinta ?? '#1d2a5c') {
  if (!firma) return null;
  if (firma.tipo === 'imagen') return firma.imagen ? bytesDeDataUrl(firma.imagen) : null;
  if (firma.tipo !== 'trazos') return null;
  const W = Math.round(120 * (Number(firma.proporcion) || 3));
  const lienzo = document.createElement('canvas');
  lienzo.width = W + 16;
  lienzo.height = 136;
  const c = lienzo.getContext?.('2d');
  if (!c) return null;
  c.strokeStyle = tinta;
  c.lineWidth = 4;
  c.lineCap = 'round';
  c.lineJoin = 'round';
  for (const t of firma.trazos ?? []) {
    if (!t.length) continue;
    c.beginPath();
    t.forEach(([x, y], i) => (i ? c.lineTo(8 + x * W, 8 + y * 120) : c.moveTo(8 + x * W, 8 + y * 120)));
    c.stroke();
  }
  return bytesDeDataUrl(lienzo.toDataURL('image/png'));
}

export async function peticionApariencia(a, firma = preferencias().firmas?.firma) {
  let grafico = a.grafico, imagen = null;
  if (grafico === 'firma') {
    imagen = await firmaComoPng(firma);
    grafico = imagen ? 'imagen' : 'nombre';
  } else if (grafico === 'imagen') {
    imagen = a.imagen ? bytesDeDataUrl(a.imagen) : null;
    if (!imagen) grafico = 'ninguno';
  }
  const m = a.mostrar ?? {};
  return {
    grafico, imagen,
    mostrar_nombre: !!m.nombre, mostrar_fecha: !!m.fecha, mostrar_motivo: !!m.motivo,
    mostrar_ubicacion: !!m.ubicacion, mostrar_dn: !!m.dn, mostrar_version: !!m.version,
    etiquetas: !!a.etiquetas, direccion: a.direccion ?? 'auto',
    logotipo: a.logotipo ? bytesDeDataUrl(a.logotipo) : null,
    zona_minutos: -new Date().getTimezoneOffset(),
  };
}

// --- Certificados ---------------------------------------------------------------------------
export const diasParaCaducar = (caduca, ahora = Date.now()) => Math.floor((caduca * 1000 - ahora) / DIA_MS);

// Nota de caducidad y si lleva el aviso «Caduca pronto».
export function caducidad(cert, ahora = Date.now()) {
  if (cert.caduca === null || cert.caduca === undefined) return { nota: '', pronto: false };
  const n = diasParaCaducar(cert.caduca, ahora);
  if (cert.caduca * 1000 <= ahora) return { nota: ' · caducado', pronto: false, caducado: true };
  return { nota: ` · caduca en ${n} días`, pronto: n < 30 };
}

export const origenCertificado = (o) => (o === 'almacen' ? 'almacén del sistema' : 'archivo .p12');
const nombreArchivo = (ruta) => String(ruta).split(/[\\/]/).pop();

// Un archivo para el gráfico o el logotipo: texto del error, o null si vale.
export function problemaImagen(nombre, tipo, tamano) {
  const n = String(nombre ?? '').toLowerCase();
  const valeNombre = ['.png', '.jpg', '.jpeg', '.pdf'].some((x) => n.endsWith(x));
  if (!valeNombre && !['image/png', 'image/jpeg', 'application/pdf'].includes(tipo)) return 'Elige un archivo PNG, JPEG o PDF.';
  if (tamano > TOPE_IMAGEN) return 'El archivo es demasiado grande (máximo 3 MB).';
  return null;
}

function leerArchivoImagen(archivo) {
  const p = problemaImagen(archivo.name, archivo.type, archivo.size);
  if (p) return Promise.reject(p);
  return new Promise((ok, mal) => {
    const r = new FileReader();
    r.onload = () => ok({ datos: String(r.result), nombre: archivo.name });
    r.onerror = () => mal('No se pudo leer ' + archivo.name);
    r.readAsDataURL(archivo);
  });
}

// --- Vista previa -----------------------------------------------------------------------------
export function VistaApariencia({ apariencia, datos, ancho = 300 }) {
  const [v, fijar] = useState({ estado: 'cargando', url: null, error: null });
  const firma = preferencias().firmas?.firma ?? null;
  const clave = JSON.stringify([apariencia, datos, ancho, PROPORCION, !!firma]);
  useEffect(() => {
    let vivo = true, url = null;
    fijar((a) => ({ ...a, estado: 'cargando', error: null }));
    const reloj = setTimeout(async () => {
      try {
        const px = Math.round(ancho * Math.max(2, globalThis.devicePixelRatio || 1));
        const ap = await peticionApariencia(apariencia, firma);
        const bytes = await servicios.llamar('vista_apariencia_firma', { apariencia: ap, datos, ancho: 210, alto: 210 / PROPORCION, px });
        if (!vivo) return;
        url = URL.createObjectURL(new Blob([Uint8Array.from(bytes)], { type: 'image/png' }));
        fijar({ estado: 'lista', url, error: null });
      } catch (err) {
        if (vivo) fijar({ estado: 'error', url: null, error: textoError(err) });
      }
    }, 120);
    return () => {
      vivo = false;
      clearTimeout(reloj);
      if (url) { const u = url; setTimeout(() => URL.revokeObjectURL(u), 2000); }
    };
  }, [clave]);
  return html`<div class="vista-apariencia" data-vista-apariencia=${v.estado} style=${{ width: ancho + 'px', height: ancho / PROPORCION + 'px' }}>
    ${v.estado === 'lista' && v.url ? html`<img src=${v.url} alt="Vista previa de la firma" />`
      : v.estado === 'error' ? html`<span class="error">${v.error}</span>` : html`<span>Generando vista previa…</span>`}
  </div>`;
}

// --- Editor de apariencias ------------------------------------------------------------------
const GRAFICOS = [['ninguno', 'Ninguno'], ['nombre', 'Nombre'], ['firma', 'Firma guardada'], ['imagen', 'Importar…']];
const MOSTRAR = [['nombre', 'Nombre'], ['fecha', 'Fecha'], ['motivo', 'Motivo'], ['ubicacion', 'Ubicación'], ['dn', 'Nombre distintivo'], ['version', 'Versión de Brevian']];
const DIRECCIONES = [['auto', 'Automática'], ['ltr', 'De izquierda a derecha'], ['rtl', 'De derecha a izquierda']];

// Comprobaciones al guardar: texto del error o la apariencia lista para guardar.
export function validarApariencia(a, otrosNombres) {
  const nombre = String(a.nombre ?? '').trim();
  if (!nombre) return { error: 'Escribe un nombre para la apariencia.' };
  if (otrosNombres.includes(nombre)) return { error: `Ya hay una apariencia llamada «${nombre}».` };
  if (a.grafico === 'imagen' && !a.imagen) return { error: 'Elige el archivo del gráfico (PNG, JPEG o PDF).' };
  return { apariencia: { ...a, nombre } };
}

export function EditorApariencia({ apariencia, datos, otros, guardar, cancelar }) {
  const [a, fijar] = useState(() => JSON.parse(JSON.stringify(apariencia)));
  const poner = (c) => fijar((x) => ({ ...x, ...c }));
  const eligeImagen = useRef(null), eligeLogo = useRef(null);
  const hayFirma = !!preferencias().firmas?.firma;
  const elegido = (ev, logo) => {
    const input = ev.currentTarget;
    const f = input.files?.[0];
    input.value = '';
    if (!f) return;
    leerArchivoImagen(f).then(
      ({ datos: d, nombre }) => poner(logo ? { logotipo: d, logotipoNombre: nombre } : { imagen: d, imagenNombre: nombre, grafico: 'imagen' }),
      (err) => avisar(textoError(err), 'error', 5000));
  };
  const guardarSi = () => {
    const r = validarApariencia(a, otros);
    if (r.error) avisar(r.error, 'error', 5000);
    else guardar(r.apariencia);
  };
  const tecla = (ev) => { if (ev.key === 'Escape') { ev.preventDefault(); ev.stopPropagation(); cancelar(); } };
  return html`<div class="velo velo-alto" onMouseDown=${(ev) => ev.target === ev.currentTarget && cancelar()}>
    <div class="dialogo editor-apariencia" role="dialog" aria-modal="true" onKeyDown=${tecla}>
      <h2>${apariencia.nombre ? 'Editar apariencia' : 'Crear apariencia'}</h2>
      <div class="dialogo-cuerpo editor-apariencia-cuerpo"><div class="editor-apariencia-campos">
        <label class="campo"><span>Nombre de la apariencia</span><input type="text" value=${a.nombre} onInput=${(ev) => poner({ nombre: ev.currentTarget.value })} /></label>
        <div class="campo"><span>Gráfico</span><div class="segmentos">${GRAFICOS.map(([v, t]) => html`<button class=${'btn' + (a.grafico === v ? ' pri' : '')} aria-pressed=${a.grafico === v}
          onClick=${() => (v === 'imagen' && !a.imagen ? eligeImagen.current.click() : poner({ grafico: v }))}>${t}</button>`)}</div>
          ${a.grafico === 'firma' && !hayFirma && html`<p class="nota-panel">No hay firma manuscrita guardada: se mostrará el nombre. Créala en Preferencias › Firmas.</p>`}
          ${a.grafico === 'imagen' && a.imagen && html`<p class="nota-panel">${a.imagenNombre || 'Archivo importado'} <a href="#" onClick=${(ev) => { ev.preventDefault(); eligeImagen.current.click(); }}>Cambiar…</a></p>`}
        </div>
        <div class="campo"><span>Mostrar texto</span><div class="casillas">
          ${MOSTRAR.map(([k, t]) => html`<label class="casilla"><input type="checkbox" checked=${!!a.mostrar?.[k]} onChange=${(ev) => poner({ mostrar: { ...a.mostrar, [k]: ev.currentTarget.checked } })} /><span>${t}</span></label>`)}
          <label class="casilla"><input type="checkbox" checked=${!!a.etiquetas} onChange=${(ev) => poner({ etiquetas: ev.currentTarget.checked })} /><span>Etiquetas</span></label>
        </div></div>
        <div class="campo"><span>Logotipo de fondo</span><div class="fila-logo">
          <span class="nota-panel">${a.logotipo ? a.logotipoNombre || 'Logotipo' : 'Sin logotipo'}</span>
          <button class="btn sec" onClick=${() => eligeLogo.current.click()}>${a.logotipo ? 'Cambiar…' : 'Elegir…'}</button>
          ${a.logotipo && html`<button class="btn sec" onClick=${() => poner({ logotipo: null, logotipoNombre: null })}>Quitar</button>`}
        </div></div>
        <label class="campo"><span>Dirección del texto</span><select value=${a.direccion} onChange=${(ev) => poner({ direccion: ev.currentTarget.value })}>
          ${DIRECCIONES.map(([v, t]) => html`<option value=${v}>${t}</option>`)}</select></label>
      </div>
      <div class="editor-apariencia-vista"><h3>Vista previa</h3>
        <${VistaApariencia} apariencia=${a} datos=${datos} ancho=${340} />
        <p class="nota-panel">Así quedará la firma en la página. El tamaño de letra se ajusta solo a la caja que dibujes; el texto va con fuente incrustada.</p>
      </div></div>
      <input type="file" hidden accept=${ACEPTA} ref=${eligeImagen} onChange=${(ev) => elegido(ev, false)} />
      <input type="file" hidden accept=${ACEPTA} ref=${eligeLogo} onChange=${(ev) => elegido(ev, true)} />
      <div class="botones"><span class="hueco"></span>
        <button class="btn sec" onClick=${cancelar}>Cancelar</button>
        <button class="btn pri" onClick=${guardarSi}>Guardar</button>
      </div>
    </div></div>`;
}

// --- Lista de apariencias (preferencias) ------------------------------------------------------
export function ListaApariencias({ lista, cambiar }) {
  const [sel, fijarSel] = useState(0);
  const [editando, fijarEditando] = useState(null);
  const i = Math.min(sel, lista.length - 1);
  const actual = lista[i] ?? null;
  const guardar = (a) => {
    const j = lista.findIndex((x) => x.id === a.id);
    const nueva = j >= 0 ? lista.map((x) => (x.id === a.id ? a : x)) : [...lista, a];
    cambiar(nueva);
    fijarSel(j >= 0 ? j : nueva.length - 1);
    fijarEditando(null);
  };
  return html`<div class="campo lista-apariencias"><span>Apariencias de la firma digital</span>
    <div class="lista-apariencias-cuerpo">
      <div class="lista-simple" role="listbox" aria-label="Apariencias">
        ${lista.length ? lista.map((a, k) => html`<button key=${a.id} role="option" aria-selected=${k === i} class=${'item-lista' + (k === i ? ' sel' : '')}
          onClick=${() => fijarSel(k)}>${a.nombre}</button>`) : html`<span class="nota-panel">Ninguna</span>`}
      </div>
      ${actual && html`<${VistaApariencia} apariencia=${actual} datos=${datosEjemplo()} ancho=${250} />`}
    </div>
    <div class="fila-botones">
      <button class="btn sec" onClick=${() => fijarEditando(nuevaApariencia())}>Nuevo…</button>
      <button class="btn sec" disabled=${!actual} onClick=${() => fijarEditando(actual)}>Editar…</button>
      <button class="btn sec" disabled=${!actual} onClick=${() => { cambiar([...lista, duplicarApariencia(actual, lista)]); fijarSel(lista.length); }}>Duplicar</button>
      <button class="btn sec" disabled=${lista.length <= 1} title=${lista.length <= 1 ? 'Tiene que quedar al menos una' : undefined}
        onClick=${() => { cambiar(lista.filter((_, k) => k !== i)); fijarSel(0); }}>Eliminar</button>
    </div>
    ${editando && html`<${EditorApariencia} apariencia=${editando} datos=${datosEjemplo()}
      otros=${lista.filter((x) => x.id !== editando.id).map((x) => x.nombre.trim())} guardar=${guardar} cancelar=${() => fijarEditando(null)} />`}
  </div>`;
}

// --- Firma pendiente del recuadro -------------------------------------------------------------
// La petición completa (contraseña incluida) espera a que se dibuje el recuadro; se olvida en
// cuanto termina el modo «certificado», se dibuje o no.
export let firmaPendiente = null;
// Lo que vuelve a abrir el diálogo con lo elegido si la firma pendiente falla.
let reabrirPendiente = null;
let quitarVigilancia = null;

export function esperarRecuadro(peticion, reabrir = null) {
  firmaPendiente = peticion;
  reabrirPendiente = reabrir;
  if (!quitarVigilancia) {
    quitarVigilancia = suscribir((e) => {
      if (e.anotar?.modo === 'certificado') return;
      firmaPendiente = null;
      reabrirPendiente = null;
      quitarVigilancia?.();
      quitarVigilancia = null;
    });
  }
}

// Firma con la petición; si falla, `reabrir` recibe el texto del error y la petición (el
// diálogo vuelve con todo lo elegido, el recuadro dibujado incluido) y, sin él, sale el aviso
// de error.
export async function enviarFirma(peticion, reabrir = null) {
  const doc = docActivo();
  if (!doc) {
    avisar('Abre un documento primero.', 'info', 5000);
    return undefined;
  }
  let ltv = null;
  try {
    const info = await conPermisos(doc, async () => {
      fijarEstado({ ocupado: 'Firmando…' });
      try {
        const r = await servicios.llamar('firmar_certificado', { id: (docActivo() ?? doc).info.id, peticion });
        ltv = r?.ltv ?? null;
        aplicarInfo(r.documento);
        fijarEstado((e) => ({ version: e.version + 1 }));
        return r.documento;
      } finally {
        fijarEstado({ ocupado: null });
      }
    });
    if (info) {
      fijarEstado({ panelDer: 'firmas' });
      const nota = typeof ltv === 'string' && ltv.startsWith('No se pudo') ? ' ' + ltv : '';
      avisar('Documento firmado.' + nota + ' Guárdalo para conservar la firma.', 'ok', 7000);
    }
    return info;
  } catch (err) {
    if (reabrir) reabrir(textoError(err), peticion);
    else mostrarError(err);
    return undefined;
  } finally {
    firmaPendiente = null;
  }
}

// Arrastre del recuadro en modo «certificado»: aPuntos(clientX, clientY) da el punto de la página.
export function gestoRecuadroFirma(ev, pagina, aPuntos) {
  ev.preventDefault();
  const x0 = ev.clientX, y0 = ev.clientY;
  const marco = document.createElement('div');
  marco.className = 'recuadro-firma';
  document.body.appendChild(marco);
  const dibujar = (x, y) => Object.assign(marco.style, {
    left: Math.min(x0, x) + 'px', top: Math.min(y0, y) + 'px', width: Math.abs(x - x0) + 'px', height: Math.abs(y - y0) + 'px',
  });
  dibujar(x0, y0);
  const mover = (m) => dibujar(m.clientX, m.clientY);
  const soltar = (m) => {
    window.removeEventListener('mousemove', mover);
    window.removeEventListener('mouseup', soltar);
    marco.remove();
    const [a, b] = aPuntos(x0, y0), [c, d] = aPuntos(m.clientX, m.clientY);
    if (Math.abs(c - a) < 4 && Math.abs(d - b) < 4) {
      avisar('Arrastra para dibujar (el trazo es demasiado pequeño).', 'info', 2500);
      return;
    }
    const peticion = firmaPendiente, reabrir = reabrirPendiente;
    fijarEstado({ anotar: null });
    if (peticion) enviarFirma({ ...peticion, pagina, caja: [a, b, c, d] }, reabrir);
  };
  window.addEventListener('mousemove', mover);
  window.addEventListener('mouseup', soltar);
}

export const modoRecuadroFirma = (e = leerEstado()) => e.anotar?.modo === 'certificado';

// --- Marca de hora ----------------------------------------------------------------------------
export async function sellarDocumento() {
  const tsa = preferencias().firmas?.tsa ?? '';
  let si;
  try {
    si = await servicios.confirmar(`Se pedirá un sello de tiempo a ${tsa} y se añadirá al documento (§12.8.5).`, 'Marca de hora');
  } catch (err) {
    mostrarError(err);
    return;
  }
  if (!si) return;
  const info = await modificarDoc('Pidiendo sello de tiempo…', (d) => servicios.llamar('sellar_documento', { id: d.info.id, tsa }));
  if (info) fijarEstado({ panelDer: 'firmas' });
}

// --- Diálogo --------------------------------------------------------------------------------
// Apariencia elegida al abrir: la última usada si existe (o «invisible»), si no la primera.
export function aparienciaInicial(lista, ultima) {
  if (ultima === 'invisible' || lista.some((a) => a.id === ultima)) return ultima;
  return lista[0]?.id ?? 'invisible';
}

export const formatoFirma = (sello, ltv) => 'Formato ' + (ltv ? 'PAdES B-LT' : sello ? 'PAdES B-T' : 'PAdES B-B') + ' · SHA-256 · ISO 32000-2 §12.8';

export function DialogoCertificado() {
  const e = usarEstado();
  const doc = docActivo(e);
  const campo = e.modalDatos?.campo ?? null;
  const paginaCampo = e.modalDatos?.pagina;
  // Tras una firma fallida el diálogo vuelve con lo que se había elegido y el error.
  const [borrador] = useState(() => e.modalDatos?.borrador ?? null);
  const errorFirma = e.modalDatos?.error ?? null;
  const [certs, fijarCerts] = useState(borrador?.certs ?? []);
  const [errorLista, fijarErrorLista] = useState(borrador?.errorLista ?? null);
  const [sel, fijarSel] = useState(borrador?.sel ?? 0);
  const [motivo, fijarMotivo] = useState(borrador?.motivo ?? MOTIVO_DEFECTO);
  const [ubicacion, fijarUbicacion] = useState(borrador?.ubicacion ?? '');
  const [sello, fijarSello] = useState(borrador?.sello ?? true);
  const [ltv, fijarLtv] = useState(borrador?.ltv ?? false);
  const [tipo, fijarTipo] = useState(borrador?.tipo ?? '0');
  // El recuadro ya dibujado de una firma que falló ({ pagina, caja }): se firma en él otra vez.
  const [recuadro] = useState(borrador?.recuadro ?? null);
  const [apariencias, fijarApariencias] = useState(() => JSON.parse(JSON.stringify(preferencias().firmas?.apariencias ?? [])));
  const [apSel, fijarApSel] = useState(() => borrador?.apSel ?? aparienciaInicial(apariencias, preferencias().firmas?.aparienciaUltima));
  const [editando, fijarEditando] = useState(null);
  const [, refrescar] = useState(0);
  // Firmando sin salir del diálogo (sello de tiempo incluido): sigue abierto hasta la respuesta.
  const [firmando, fijarFirmando] = useState(false);
  const cerrar = () => { if (!firmando) fijarEstado({ modal: null, modalDatos: null }); };

  useEffect(() => suscribirPreferencias(() => refrescar((n) => n + 1)), []);
  useEffect(() => {
    if (borrador) return undefined;
    let vivo = true;
    servicios.llamar('certificados_sistema', {}).then((l) => {
      if (!vivo) return;
      const lista = Array.isArray(l) ? l : [];
      fijarCerts((a) => {
        if (a.length && lista.length) fijarSel((s) => s + lista.length);
        return [...lista, ...a];
      });
    }, (err) => { if (vivo) fijarErrorLista(textoError(err)); });
    return () => { vivo = false; };
  }, []);

  if (!doc) return null;
  const protegido = !!doc.info.protegido;
  const cert = certs[sel] ?? null;
  const invisible = apSel === 'invisible' && !campo;
  const ap = apariencias.find((a) => a.id === apSel) ?? apariencias[0] ?? null;
  const tsa = preferencias().firmas?.tsa ?? '';
  const datos = datosFirmante(cert, motivo, ubicacion);

  const usarArchivo = async () => {
    let rutas;
    try {
      rutas = await servicios.elegirArchivo('Certificado (.p12 o .pfx)');
    } catch (err) {
      mostrarError(err);
      return;
    }
    if (!rutas?.length) return;
    const ruta = rutas[0];
    // Con una contraseña que no es, la caja sigue abierta con el archivo elegido.
    let info = null, contrasena = '', fallo = null;
    const r = await preguntar({
      titulo: 'Contraseña del certificado', texto: nombreArchivo(ruta),
      campos: [{ id: 'c', etiqueta: 'Contraseña', valor: '' }],
      botones: [{ valor: 'cancelar', etiqueta: 'Cancelar' }, { valor: 'abrir', etiqueta: 'Abrir', principal: true }],
      validar: async (v) => {
        contrasena = v.c ?? '';
        try {
          info = await servicios.llamar('certificado_archivo', { ruta, contrasena });
        } catch (err) {
          if (textoError(err).startsWith('contraseña incorrecta')) return 'La contraseña no es la de este certificado: escríbela de nuevo.';
          fallo = err;
        }
        return null;
      },
    });
    if (r.boton !== 'abrir') return;
    if (!info) { mostrarError(fallo); return; }
    fijarCerts((a) => { fijarSel(a.length); return [...a, { ...info, contrasena }]; });
  };

  const enRecuadro = !invisible && !campo && !!recuadro;
  const firmar = async (redibujar = false) => {
    if (!cert) { avisar('Elige un certificado.', 'info', 5000); return; }
    const usada = invisible ? null : ap;
    const caja = enRecuadro && !redibujar ? recuadro : null;
    const peticion = {
      origen: cert.origen, id: cert.id, contrasena: cert.origen === 'archivo' ? cert.contrasena ?? '' : null,
      pagina: doc.pagina, caja: null, motivo, ubicacion, tsa: sello ? tsa : null, ltv,
      certificar: tipo === '0' ? null : Number(tipo), aspecto: invisible ? 'invisible' : 'estandar',
      imagen: null, nombre: null, campo: campo ?? null,
      apariencia: usada ? await peticionApariencia(usada) : null,
    };
    cambiarPreferencias('firmas', { aparienciaUltima: invisible ? 'invisible' : usada?.id ?? 'estandar' });
    if (campo) peticion.pagina = paginaCampo ?? doc.pagina;
    if (caja) Object.assign(peticion, { pagina: caja.pagina, caja: caja.caja });
    const guardado = { certs, sel, motivo, ubicacion, sello, ltv, tipo, apSel, errorLista, recuadro: caja };
    const reabrir = (error, enviada) => {
      const dibujado = !campo && enviada?.caja ? { pagina: enviada.pagina, caja: enviada.caja } : guardado.recuadro;
      fijarEstado({ modal: 'certificado', modalDatos: { campo, pagina: paginaCampo, borrador: { ...guardado, recuadro: dibujado }, error } });
    };
    if (invisible || campo || caja) {
      // El error vuelve al diálogo abierto (reabrir solo cambia su error).
      fijarFirmando(true);
      fijarEstado((x) => ({ modalDatos: { ...x.modalDatos, error: null } }));
      const hecho = await enviarFirma(peticion, reabrir);
      fijarFirmando(false);
      if (hecho) fijarEstado({ modal: null, modalDatos: null });
      return;
    }
    cerrar();
    esperarRecuadro(peticion, reabrir);
    fijarEstado({ anotar: { modo: 'certificado', fijo: false, color: null } });
    avisarPista('Arrastra en la página para dibujar el recuadro de la firma.', 5000);
  };

  const guardarApariencia = (a) => {
    const existe = apariencias.some((x) => x.id === a.id);
    const nueva = existe ? apariencias.map((x) => (x.id === a.id ? a : x)) : [...apariencias, a];
    fijarApariencias(nueva);
    cambiarPreferencias('firmas', { apariencias: nueva });
    fijarApSel(a.id);
    fijarEditando(null);
  };
  const tecla = (ev) => { if (ev.key === 'Escape' && !editando) { ev.preventDefault(); ev.stopPropagation(); cerrar(); } };
  const valorSelect = campo && apSel === 'invisible' ? apariencias[0]?.id ?? '' : apSel;

  return html`<div class="velo" onMouseDown=${(ev) => ev.target === ev.currentTarget && cerrar()}>
    <div class="dialogo dialogo-certificado" role="dialog" aria-modal="true" onKeyDown=${tecla}>
      <div class="cab-dialogo"><div><h2>Firmar con certificado digital</h2>
        <p class="sub">${doc.info.nombre} · ${campo ? `campo «${campo}»` : `página ${doc.pagina + 1}`}${protegido ? ' · documento protegido: no se puede firmar' : ''}</p></div>
        <span class="hueco"></span><button class="bi" title="Cerrar" onClick=${cerrar}><${Icono} n="close" /></button></div>
      <div class="dialogo-cuerpo certificado-cuerpo">
        <div class="certificado-izq">
          <h3>Certificado</h3>
          <div class="lista-certificados" role="radiogroup">
            ${certs.map((c, k) => {
              const cad = caducidad(c);
              return html`<label key=${c.origen + ':' + c.id} class=${'opcion-cert' + (k === sel ? ' sel' : '')} data-certificado=${c.nombre}>
                <input type="radio" name="certificado" checked=${k === sel} onChange=${() => fijarSel(k)} />
                <${Icono} n="cert" /><span><b>${c.nombre}</b><small>Emisor: ${c.emisor} · ${origenCertificado(c.origen)}${cad.nota}</small></span>
                ${cad.pronto && html`<span class="chip warn">Caduca pronto</span>`}
              </label>`;
            })}
          </div>
          ${errorLista ? html`<p class="nota-panel error" data-error-certificados>${errorLista}</p>`
            : !certs.length && html`<p class="nota-panel">No hay certificados de firma con clave privada en el almacén de certificados del sistema (si usas una tarjeta o el DNIe, insértala y vuelve a abrir este diálogo).</p>`}
          <button class="btn sec" onClick=${usarArchivo}>Usar un archivo .p12 / .pfx</button>
          <label class="campo"><span>Motivo</span><select value=${motivo} onChange=${(ev) => fijarMotivo(ev.currentTarget.value)}>
            ${MOTIVOS.map((m) => html`<option value=${m}>${m}</option>`)}</select></label>
          <label class="campo"><span>Ubicación</span><input type="text" placeholder="Ciudad" value=${ubicacion} onInput=${(ev) => fijarUbicacion(ev.currentTarget.value)} /></label>
          <label class="campo"><span>Tipo de firma</span><select value=${tipo} onChange=${(ev) => fijarTipo(ev.currentTarget.value)}>
            ${TIPOS.map(([v, t]) => html`<option value=${v}>${t}</option>`)}</select></label>
          <label class="casilla"><input type="checkbox" checked=${sello} onChange=${(ev) => fijarSello(ev.currentTarget.checked)} /><span>Añadir sello de tiempo <i>${tsa}</i></span></label>
          <label class="casilla"><input type="checkbox" checked=${ltv} onChange=${(ev) => fijarLtv(ev.currentTarget.checked)} /><span>Incluir información de validación a largo plazo (LTV)</span></label>
        </div>
        <div class="certificado-der">
          <h3>Aspecto de la firma</h3>
          <select aria-label="Aspecto de la firma" value=${valorSelect} onChange=${(ev) => fijarApSel(ev.currentTarget.value)}>
            ${apariencias.map((a) => html`<option value=${a.id}>${a.nombre}</option>`)}
            ${!campo && html`<option value="invisible">Invisible</option>`}
          </select>
          ${invisible ? html`<p class="nota-panel">La firma no se verá en la página; aparece en el panel de Firmas.</p>`
            : ap && html`<${VistaApariencia} apariencia=${ap} datos=${datos} ancho=${330} />`}
          ${enRecuadro && html`<p class="nota-panel" data-recuadro-firma>Se firmará en el recuadro ya dibujado en la página ${recuadro.pagina + 1}.</p>`}
          <div class="fila-botones">
            <button class="btn sec" disabled=${invisible || !ap} onClick=${() => fijarEditando(ap)}>Editar apariencia…</button>
            <button class="btn sec" onClick=${() => fijarEditando(nuevaApariencia())}>Crear apariencia…</button>
          </div>
          <p class="nota-panel formato-firma">${formatoFirma(sello, ltv)}</p>
        </div>
      </div>
      ${errorFirma && html`<p class="nota-panel error" role="alert" data-error-firma>No se ha firmado: ${errorFirma}</p>`}
      <div class="botones">
        <span class="nota-pie"><${Icono} n="lock" />${cert?.origen === 'almacen' ? 'El sistema puede pedir el PIN de la tarjeta o permiso para usar la clave' : 'La contraseña del certificado no se guarda'}</span>
        <span class="hueco"></span>
        <button class="btn sec" disabled=${firmando} onClick=${cerrar}>Cancelar</button>
        ${enRecuadro && html`<button class="btn sec" disabled=${!certs.length || protegido || firmando} onClick=${() => firmar(true)}>Dibujar otro recuadro…</button>`}
        <button class="btn pri" disabled=${!certs.length || protegido || firmando} aria-busy=${firmando} onClick=${() => firmar()}>${firmando ? 'Firmando…' : invisible || campo || enRecuadro ? 'Firmar' : 'Colocar firma…'}</button>
      </div>
      ${editando && html`<${EditorApariencia} apariencia=${editando} datos=${datos}
        otros=${apariencias.filter((x) => x.id !== editando.id).map((x) => x.nombre.trim())}
        guardar=${guardarApariencia} cancelar=${() => fijarEditando(null)} />`}
    </div></div>`;
}
