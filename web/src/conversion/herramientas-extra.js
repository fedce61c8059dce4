// Paneles de OCR, de censura y de exportación, y la página de comparar archivos.
import { html } from '../comun/html.js';
import { useEffect, useState } from 'preact/hooks';
import { servicios } from '../comun/servicios.js';
import { dirname } from '../comun/path.js';
import { usarEstado, leerEstado, fijarEstado, docActivo, actualizarDoc, avisar, avisarPista, preguntar } from '../comun/estado.js';
import { Icono } from '../comun/iconos.js';
import { modificarDoc } from '../comun/modificar.js';
import { ejecutarAccion, ejecutarEntrada, abrirHerramienta } from '../marco/acciones.js';
import { mostrarError, conOcupado, conProgreso, claseError } from '../comun/errores.js';
import { textoDePagina, rangoEnPagina, unirLineas } from '../visor/busqueda.js';
import { irAPagina, visor } from '../visor/vista.js';
import { leerIntervalo } from '../impresion/imprimir.js';
import { preferencias, cambiarPreferencias, resolverAutor, colorRgb } from '../comun/prefs.js';
import { anadirPestana, conPermisos } from '../comun/documentos.js';
import { avisoFirmas } from '../comun/avisos-firmas.js';
import { rechazarPequena } from '../revision/comentarios.js';

const CANCELAR = { etiqueta: 'Cancelar', valor: null };
const primario = (etiqueta, valor = 'si') => ({ etiqueta, valor, principal: true });
const CERRAR = [{ etiqueta: 'Cerrar', valor: null, principal: true }];
const INTERVALO_MAL = 'Intervalo de páginas no válido.';
const nombreDe = (ruta) => String(ruta ?? '').split(/[\\/]/).pop();

// Va a la página y centra la caja cuando la vista ya está allí.
function irACaja(pagina, caja) {
  irAPagina(pagina);
  if (caja) setTimeout(() => visor.centrar(pagina, caja), 60);
}

// Lista con solo las filas visibles en el DOM: todas las filas son alcanzables sin
// pintar miles de nodos.
export function ListaVirtual({ filas, fila, alto = 30, max = 300, clase = '' }) {
  const [arriba, fijarArriba] = useState(0);
  const ini = Math.max(0, Math.floor(arriba / alto) - 4);
  const fin = Math.min(filas.length, ini + Math.ceil(max / alto) + 8);
  const hijos = [];
  for (let i = ini; i < fin; i++)
    hijos.push(html`<div key=${i} class="fila-virtual" style=${{ top: i * alto + 'px', height: alto + 'px' }}>${fila(filas[i], i)}</div>`);
  return html`<div class=${'lista-virtual ' + clase} style=${{ maxHeight: max + 'px' }} onScroll=${(ev) => fijarArriba(ev.currentTarget.scrollTop)}>
    <div class="lista-virtual-alto" style=${{ height: filas.length * alto + 'px' }}>${hijos}</div></div>`;
}

// --- OCR ----------------------------------------------------------------------------------
const IDIOMAS = { spa: 'Castellano', cat: 'Catalán', eng: 'Inglés', fra: 'Francés', deu: 'Alemán', ita: 'Italiano', por: 'Portugués' };

export function opcionesIdioma(codigos) {
  const l = codigos.filter((c) => c !== 'osd').map((c) => ({ valor: c, etiqueta: IDIOMAS[c] ?? c }));
  if (codigos.includes('spa') && codigos.includes('eng')) l.unshift({ valor: 'spa+eng', etiqueta: 'Castellano + inglés' });
  return l;
}

export function textoInformeOcr(r) {
  const p = r.paginas_procesadas?.length ?? 0, o = r.paginas_omitidas?.length ?? 0, d = r.dudosas?.length ?? 0;
  return `${p} página(s) reconocida(s)` + (o ? `, ${o} omitida(s) porque ya tenían texto` : '')
    + ` · ${r.palabras} palabras · confianza media ${Math.round(Number(r.confianza_media) || 0)} % · ${d} palabra(s) dudosa(s).`;
}

// Palabras dudosas del último reconocimiento, con el documento y la revisión en que se
// midieron sus cajas: en otro documento o tras otro cambio no se ofrecen.
let dudosas = { id: null, revision: null, palabras: [] };
const oyentesDudosas = new Set();
function fijarDudosas(d) {
  dudosas = d;
  for (const f of [...oyentesDudosas]) f(d);
}
export const dudosasDe = (doc, d = dudosas) => (doc && d.id === doc.info.id && d.revision === doc.info.revision ? d.palabras : []);

async function reconocerEnArchivo(abrirRevision) {
  const doc = docActivo();
  if (!doc) { avisar('Abre un documento primero.', 'info', 5000); return; }
  let codigos = [];
  try {
    const r = await servicios.llamar('ocr_idiomas');
    codigos = Array.isArray(r) ? r.map(String) : [];
  } catch { codigos = []; }
  // «osd» solo orienta la página: sin otro modelo no hay idioma con que reconocer.
  if (!codigos.some((c) => c !== 'osd')) { mostrarError('No se encuentran los modelos de idioma de Tesseract (vendor/tessdata o BREVIAN_TESSDATA).'); return; }
  const idiomas = opcionesIdioma(codigos);
  const n = doc.info.paginas.length;
  const r = await preguntar({
    titulo: 'Reconocer texto',
    texto: 'Añade una capa de texto invisible bajo la imagen de las páginas digitalizadas para poder buscar, seleccionar y copiar.',
    campos: [
      { id: 'idioma', etiqueta: 'Idioma del documento', tipo: 'select', valor: idiomas[0]?.valor ?? 'spa', opciones: idiomas },
      { id: 'paginas', etiqueta: 'Páginas', tipo: 'select', valor: 'todas', ancho: 'medio', opciones: [
        { valor: 'todas', etiqueta: 'Todas' }, { valor: 'actual', etiqueta: `Página actual (${doc.pagina + 1})` }, { valor: 'intervalo', etiqueta: 'Intervalo…' }] },
      { id: 'intervalo', etiqueta: 'Intervalo (p. ej. 1-3, 5)', tipo: 'texto', valor: `1-${n}`, ancho: 'medio' },
      { id: 'ppp', etiqueta: 'Resolución de análisis', tipo: 'select', valor: '300', opciones: [
        { valor: '200', etiqueta: '200 ppp (más rápido)' }, { valor: '300', etiqueta: '300 ppp (recomendado)' }, { valor: '400', etiqueta: '400 ppp (texto pequeño)' }] },
      { id: 'forzar', etiqueta: 'Reconocer también las páginas que ya tienen texto', tipo: 'casilla', valor: false },
    ],
    botones: [CANCELAR, primario('Reconocer')],
  });
  if (r.boton !== 'si') return;
  const v = r.valores;
  let paginas = null;
  if (v.paginas === 'actual') paginas = [docActivo()?.pagina ?? doc.pagina];
  else if (v.paginas === 'intervalo') {
    paginas = leerIntervalo(v.intervalo, n);
    if (!paginas) { mostrarError(INTERVALO_MAL); return; }
  }
  let informe = null;
  const info = await modificarDoc('Reconociendo texto… (puede tardar)', async (d) => {
    const res = await servicios.modificar('ocr_reconocer', { id: d.info.id, idiomas: v.idioma, paginas, forzar: !!v.forzar, ppp: Number(v.ppp) });
    informe = res;
    return res.documento;
  });
  if (!info || !informe) return;
  const palabras = Array.isArray(informe.dudosas) ? informe.dudosas : [];
  fijarDudosas({ id: info.id, revision: info.revision, palabras });
  const resp = await preguntar({
    titulo: 'Texto reconocido',
    texto: textoInformeOcr(informe),
    botones: palabras.length ? [{ etiqueta: 'Cerrar', valor: null }, primario('Revisar dudosas', 'revisar')] : CERRAR,
  });
  if (resp.boton === 'revisar') abrirRevision();
}

async function quitarReconocido() {
  let si = false;
  try { si = await servicios.confirmar('¿Quitar la capa de texto reconocido de todo el documento?', 'Quitar texto reconocido'); } catch (e) { mostrarError(e); }
  if (si) await modificarDoc('Quitando…', (d) => servicios.modificar('ocr_quitar', { id: d.info.id }));
}

function irAPalabra(w) {
  irACaja(w.pagina, w.caja);
  fijarEstado((s) => ({
    busqueda: { ...s.busqueda, abierta: true, consulta: w.texto, buscando: false, actual: 0,
      resultados: [{ pagina: w.pagina, inicio: 0, largo: 0, cajas: [w.caja], extracto: w.texto }] },
  }));
}

export function PanelOcr() {
  const e = usarEstado();
  const doc = docActivo(e);
  const [abierta, fijarAbierta] = useState(false);
  const [d, fijarD] = useState(dudosas);
  useEffect(() => { oyentesDudosas.add(fijarD); return () => oyentesDudosas.delete(fijarD); }, []);
  const palabras = dudosasDe(doc, d);
  return html`<section class="seccion panel-ocr"><h4>Reconocer texto</h4>
    <ul class="lista">
      <li><button onClick=${() => reconocerEnArchivo(() => fijarAbierta(true))}><${Icono} n="text" /><span>En este archivo</span></button></li>
      <li><button onClick=${() => ejecutarEntrada({ t: 'plan', texto: 'OCR de varios archivos a la vez, prevista para la V2 de Brevian.' })}>
        <${Icono} n="pages" /><span>En varios archivos</span><span class="ver">V2</span></button></li>
      <li><button aria-pressed=${abierta} onClick=${() => fijarAbierta(!abierta)}><${Icono} n="spell" /><span>Corregir texto reconocido</span>
        ${palabras.length ? html`<span class="ver">${palabras.length}</span>` : null}</button></li>
      <li><button onClick=${quitarReconocido}><${Icono} n="erase" /><span>Quitar texto reconocido</span></button></li>
    </ul>
    ${abierta && html`<div class="dudosas"><h4>Palabras dudosas</h4>
      ${palabras.length
        ? html`<${ListaVirtual} filas=${palabras} alto=${30} max=${280} fila=${(w) => html`<button class="fila-dudosa" onClick=${() => irAPalabra(w)}>
            <span class="num">${w.pagina + 1}</span><span class="texto-fila">«${w.texto}»</span><span class="ver">${Math.round(Number(w.confianza) || 0)} %</span></button>`} />
          <p class="nota-panel">Revisa estas palabras en la página. Para corregirlas, usa Editar PDF sobre el párrafo o vuelve a reconocer con otro idioma o más resolución.</p>`
        : html`<p class="nota-panel">No hay palabras dudosas del último reconocimiento.</p>`}
    </div>`}
  </section>`;
}

// --- Censura ------------------------------------------------------------------------------
const PATRONES = [
  ['correo', 'Direcciones de correo', 'Correo'], ['tel', 'Números de teléfono', 'Telefono'], ['dni', 'DNI / NIE', 'DniNie'],
  ['iban', 'IBAN', 'Iban'], ['tarjeta', 'Tarjetas de crédito', 'Tarjeta'],
];

export function aparienciaCensura(c = preferencias().censura ?? {}) {
  const texto = String(c.texto ?? '').trim();
  return { relleno: colorRgb(c.relleno ?? '#000000'), texto: texto || null, tamano: Number(c.tamano ?? 9) };
}

const soloZona = (z) => ({ pagina: z.pagina, cajas: z.cajas, texto: z.texto ?? null });

// Marca zonas para censurar en el documento activo; el modo de dibujo de un solo uso se quita.
export async function marcarCensura(zonas) {
  if (!zonas?.length) return undefined;
  const autor = await resolverAutor(servicios);
  const info = await modificarDoc('Marcando para censurar…', (d) =>
    servicios.modificar('censura_marcar', { id: d.info.id, zonas: zonas.map(soloZona), apariencia: aparienciaCensura(), autor }));
  if (info && leerEstado().anotar && !leerEstado().anotar.fijo) fijarEstado({ anotar: null });
  return info;
}

// Zonas de la selección de texto, una por página con sus cajas unidas por renglón.
export async function zonasDeSeleccion(doc) {
  const sel = doc.seleccion;
  const fin = sel.paginaB ?? sel.pagina;
  const zonas = [];
  for (let p = Math.min(sel.pagina, fin); p <= Math.max(sel.pagina, fin); p++) {
    const t = await textoDePagina(doc.info, p);
    const r = rangoEnPagina(sel, p, t.chars.length);
    if (!r) continue;
    const cajas = unirLineas(t.cajas.slice(r[0], r[1] + 1));
    if (cajas.length) zonas.push({ pagina: p, cajas, texto: t.chars.slice(r[0], r[1] + 1).join('').trim() });
  }
  return zonas;
}

async function censurarSeleccion() {
  const doc = docActivo();
  if (!doc || !doc.seleccion) {
    fijarEstado({ anotar: { modo: 'censura', fijo: true, color: null } });
    avisarPista('Arrastra un rectángulo sobre el texto o la imagen que quieras censurar, o selecciona texto antes.', 5000);
    return;
  }
  let zonas;
  try { zonas = await zonasDeSeleccion(doc); } catch (e) { mostrarError(e); return; }
  actualizarDoc(doc.info.id, { seleccion: null });
  await marcarCensura(zonas);
}

// Arrastre de un rectángulo en el modo de dibujo «censura»: `punto` da el punto de la
// página bajo el puntero; la caja se pinta en la capa mientras se arrastra.
export function arrastrarZonaCensura(ev, capa, pagina, punto, escala) {
  ev.preventDefault();
  const a = punto(ev.clientX, ev.clientY);
  let b = a;
  const marco = document.createElement('div');
  marco.className = 'marca-censura-nueva';
  capa.appendChild(marco);
  const caja = () => [Math.min(a[0], b[0]), Math.min(a[1], b[1]), Math.max(a[0], b[0]), Math.max(a[1], b[1])];
  const pintar = () => {
    const c = caja();
    Object.assign(marco.style, { left: c[0] * escala + 'px', top: c[1] * escala + 'px', width: (c[2] - c[0]) * escala + 'px', height: (c[3] - c[1]) * escala + 'px' });
  };
  const mover = (m) => { b = punto(m.clientX, m.clientY); pintar(); };
  const soltar = () => {
    window.removeEventListener('mousemove', mover);
    window.removeEventListener('mouseup', soltar);
    marco.remove();
    const c = caja();
    if (!rechazarPequena(c)) marcarCensura([{ pagina, cajas: [c], texto: null }]);
  };
  window.addEventListener('mousemove', mover);
  window.addEventListener('mouseup', soltar);
}

async function censurarPaginas() {
  const doc = docActivo();
  if (!doc) { avisar('Abre un documento primero.', 'info', 5000); return; }
  const r = await preguntar({
    titulo: 'Censurar páginas', texto: 'Se marcará la página entera.',
    campos: [{ id: 'i', etiqueta: 'Páginas (p. ej. 2, 4-5)', tipo: 'texto', valor: String(doc.pagina + 1) }],
    botones: [CANCELAR, primario('Marcar')],
  });
  if (r.boton !== 'si') return;
  const d = docActivo() ?? doc;
  const paginas = leerIntervalo(r.valores.i, d.info.paginas.length);
  if (!paginas) { mostrarError(INTERVALO_MAL); return; }
  await marcarCensura(paginas.map((p) => ({ pagina: p, cajas: [[0, 0, d.info.paginas[p].ancho, d.info.paginas[p].alto]], texto: `Página ${p + 1}` })));
}

async function buscarParaCensurar() {
  const doc = docActivo();
  if (!doc) { avisar('Abre un documento primero.', 'info', 5000); return null; }
  const r = await preguntar({
    titulo: 'Buscar texto y censurar',
    campos: [
      { id: 't', etiqueta: 'Palabra o frase', tipo: 'texto', valor: '' },
      ...PATRONES.map(([id, etiqueta]) => ({ id, etiqueta, tipo: 'casilla', valor: false })),
      { id: 'may', etiqueta: 'Distinguir mayúsculas', tipo: 'casilla', valor: false },
      { id: 'pal', etiqueta: 'Solo palabras completas', tipo: 'casilla', valor: false },
    ],
    botones: [CANCELAR, primario('Buscar')],
  });
  if (r.boton !== 'si') return null;
  const v = r.valores;
  const texto = String(v.t ?? '');
  const patrones = PATRONES.filter(([id]) => v[id]).map(([, , p]) => p);
  if (!texto.trim() && !patrones.length) { avisar('Escribe un texto o elige algún patrón.', 'info', 5000); return null; }
  const lista = await conOcupado('Buscando…', () => servicios.llamar('censura_buscar',
    { id: doc.info.id, texto, patrones, mayusculas: !!v.may, palabrasCompletas: !!v.pal }));
  if (!Array.isArray(lista)) return null;
  if (!lista.length) { avisar('Sin resultados.', 'info', 5000); return null; }
  return lista.map((z) => ({ ...z, ok: true }));
}

async function propiedadesCensura() {
  const c = preferencias().censura ?? {};
  const r = await preguntar({
    titulo: 'Propiedades de censura',
    campos: [
      { id: 'relleno', etiqueta: 'Color del relleno', tipo: 'color', valor: c.relleno ?? '#000000', ancho: 'medio' },
      { id: 'tamano', etiqueta: 'Tamaño del texto (pt)', tipo: 'numero', valor: c.tamano ?? 9, min: 4, max: 48, ancho: 'medio' },
      { id: 'texto', etiqueta: 'Texto superpuesto (opcional)', tipo: 'texto', valor: c.texto ?? '' },
    ],
    botones: [CANCELAR, primario('Aceptar')],
  });
  if (r.boton !== 'si') return;
  const tamano = Math.min(48, Math.max(4, Number(r.valores.tamano) || 9));
  cambiarPreferencias('censura', { relleno: r.valores.relleno, tamano, texto: String(r.valores.texto ?? '') });
}

export function textoInformeCensura(i) {
  let t = `Caracteres eliminados: ${i.glifos_eliminados} · operaciones de texto quitadas: ${i.operadores_eliminados_enteros}`
    + ` · imágenes modificadas: ${i.imagenes_modificadas}, eliminadas: ${i.imagenes_eliminadas}`
    + ` · trazados eliminados: ${i.trazados_eliminados} · comentarios eliminados: ${i.anotaciones_eliminadas}.`;
  if (i.avisos?.length) t += ' Avisos: ' + i.avisos.join(' · ');
  return t + ' Guarda el documento para que sea definitivo.';
}

async function censurarTodo(n) {
  if (!n) { avisar('No hay nada marcado para censurar.', 'info', 5000); return; }
  const doc = docActivo();
  const firmas = doc ? await avisoFirmas(doc.info.id) : '';
  const r = await preguntar({
    titulo: 'Censurar todo',
    texto: `Se eliminará definitivamente el contenido de ${n} zona(s) marcada(s): texto, imágenes, trazados y comentarios que haya debajo. Cuando guardes el documento no se podrá recuperar. Puedes deshacerlo antes de guardar.${firmas}`,
    botones: [CANCELAR, primario('Censurar definitivamente')],
  });
  if (r.boton !== 'si') return;
  let informe = null;
  const info = await modificarDoc('Censurando…', async (d) => {
    const res = await servicios.modificar('censura_aplicar', { id: d.info.id });
    informe = res.informe;
    return res.documento;
  });
  if (!info || !informe) return;
  await preguntar({ titulo: 'Contenido censurado', texto: textoInformeCensura(informe), botones: CERRAR });
}

// Las marcas del documento que enseña el panel, para dibujarlas sobre las páginas: el
// dibujo de la página no pinta las marcas de censura.
let marcasVista = { id: null, zonas: [] };
const oyentesMarcas = new Set();
function fijarMarcasVista(m) {
  marcasVista = m;
  for (const f of [...oyentesMarcas]) f(m);
}

export function MarcasCensura({ id, pagina, escala }) {
  const [m, fijarM] = useState(marcasVista);
  useEffect(() => { oyentesMarcas.add(fijarM); return () => oyentesMarcas.delete(fijarM); }, []);
  if (m.id !== id) return null;
  return m.zonas.filter((z) => z.pagina === pagina).flatMap((z, k) => (z.cajas ?? []).map((c, j) => html`<div key=${k + ':' + j} class="marca-censura"
    style=${{ left: c[0] * escala + 'px', top: c[1] * escala + 'px', width: (c[2] - c[0]) * escala + 'px', height: (c[3] - c[1]) * escala + 'px' }}></div>`));
}

export function PanelCensura() {
  const e = usarEstado();
  const doc = docActivo(e);
  const [marcas, fijarMarcas] = useState([]);
  const [resultados, fijarResultados] = useState(null);
  const id = doc?.info.id, rev = doc?.info.revision;
  useEffect(() => {
    if (id === undefined) { fijarMarcas([]); return undefined; }
    let vivo = true;
    servicios.llamar('censura_marcadas', { id }).then(
      (l) => { if (vivo) { fijarMarcas(Array.isArray(l) ? l : []); fijarMarcasVista({ id, zonas: Array.isArray(l) ? l : [] }); } },
      () => { if (vivo) { fijarMarcas([]); fijarMarcasVista({ id, zonas: [] }); } });
    return () => { vivo = false; };
  }, [id, rev]);
  useEffect(() => () => fijarMarcasVista({ id: null, zonas: [] }), []);
  const dibujando = e.anotar?.modo === 'censura';
  const buscar = async () => { const l = await buscarParaCensurar(); if (l) fijarResultados(l); };
  const marcados = resultados ? resultados.filter((z) => z.ok) : [];
  const alternar = (i) => fijarResultados((l) => l.map((z, k) => (k === i ? { ...z, ok: !z.ok } : z)));
  const marcarSeleccionados = async () => { if (await marcarCensura(marcados)) fijarResultados(null); };
  return html`<section class="seccion panel-censura">
    <ul class="lista">
      <li><button class=${dibujando ? 'on' : ''} aria-pressed=${dibujando} onClick=${censurarSeleccion}><${Icono} n="redact" /><span>Censurar texto e imágenes</span></button></li>
      <li><button onClick=${censurarPaginas}><${Icono} n="pages" /><span>Censurar páginas</span></button></li>
      <li><button onClick=${buscar}><${Icono} n="search" /><span>Buscar texto y censurar</span></button></li>
      <li><button onClick=${propiedadesCensura}><${Icono} n="gear" /><span>Establecer propiedades</span></button></li>
      <li><button onClick=${() => ejecutarAccion('ocultos')}><${Icono} n="eye" /><span>Corregir documento</span></button></li>
    </ul>
    ${resultados && html`<div class="resultados-censura"><h4>Resultados (${marcados.length} de ${resultados.length})</h4>
      <${ListaVirtual} filas=${resultados} alto=${30} max=${240} fila=${(z, i) => html`<div class="fila-censura">
        <input type="checkbox" checked=${z.ok} aria-label=${'Marcar resultado ' + (i + 1)} onChange=${() => alternar(i)} />
        <span class="num">${z.pagina + 1}</span>
        <a class="texto-fila" onClick=${() => irACaja(z.pagina, z.cajas?.[0])}>${z.texto || '—'}</a></div>`} />
      <div class="fila-botones"><button class="btn sec" onClick=${() => fijarResultados(null)}>Descartar</button>
        <button class="btn pri" disabled=${!marcados.length} onClick=${marcarSeleccionados}>Marcar seleccionados</button></div>
    </div>`}
    <div class="marcadas-censura"><h4>Marcado para censurar (${marcas.length})</h4>
      ${marcas.length
        ? html`<${ListaVirtual} filas=${marcas} alto=${30} max=${240} fila=${(z) => html`<button class="fila-marca" onClick=${() => irACaja(z.pagina, z.cajas?.[0])}>
            <span class="num">${z.pagina + 1}</span><span class="texto-fila">${z.texto || `${z.cajas?.length ?? 0} zona(s)`}</span></button>`} />`
        : html`<p class="nota-panel">Nada marcado todavía. Las marcas se ven en la página como un recuadro; el contenido no se borra hasta «Censurar todo».</p>`}
    </div>
    <div class="fila-botones">
      <button class="btn sec" onClick=${() => ejecutarEntrada({ t: 'plan', texto: 'Quitar las marcas de censura una a una o todas (usa Deshacer mientras tanto); prevista para la V2.' })}>Borrar todo</button>
      <button class="btn pri" disabled=${!marcas.length} onClick=${() => censurarTodo(marcas.length)}>Censurar todo</button>
    </div>
  </section>`;
}

// --- Exportar -----------------------------------------------------------------------------
export const FORMATOS_OFICINA = { docx: 'Documento de Word', xlsx: 'Libro de Excel', pptx: 'Presentación de PowerPoint', rtf: 'Texto enriquecido', html: 'Página web' };

export const OPCIONES_EXPORTAR = [
  { id: 'word', etiqueta: 'Microsoft Word', sub: [{ etiqueta: 'Documento de Word (*.docx)', oficina: 'docx' }] },
  { id: 'ppt', etiqueta: 'Microsoft PowerPoint', sub: [{ etiqueta: 'Presentación (*.pptx)', oficina: 'pptx' }] },
  { id: 'excel', etiqueta: 'Hoja de cálculo', sub: [{ etiqueta: 'Libro de Excel (*.xlsx)', oficina: 'xlsx' }] },
  { id: 'img', etiqueta: 'Formato de imagen', sub: [{ etiqueta: 'JPEG', imagen: 'Jpeg' }, { etiqueta: 'PNG', imagen: 'Png' }, { etiqueta: 'TIFF', imagen: 'Tiff' }] },
  { id: 'otro', etiqueta: 'Otro formato', sub: [{ etiqueta: 'Texto enriquecido (*.rtf)', oficina: 'rtf' }, { etiqueta: 'Texto (*.txt)', texto: true }, { etiqueta: 'HTML', oficina: 'html' }] },
];

// El nombre del documento con otra extensión en lugar de «.pdf».
export function conExtension(doc, ext) {
  const base = doc.info.ruta || doc.info.nombre || 'documento.pdf';
  return (/\.pdf$/i.test(base) ? base.slice(0, -4) : base) + '.' + ext;
}

export const avisoImagenes = (n) => (n === 1 ? '1 imagen exportada.' : `${n} imagenes exportadas.`);

// Trabajo que no da descriptor, con el indicador de ocupado y la contraseña de permisos.
async function sinDescriptor(doc, etiqueta, trabajo) {
  try {
    const hecho = await conPermisos(doc, async () => {
      fijarEstado({ ocupado: etiqueta });
      try { return { valor: await trabajo() }; } finally { fijarEstado({ ocupado: null }); }
    });
    return hecho;
  } catch (e) {
    mostrarError(e);
    return undefined;
  }
}

async function elegirRuta(f) {
  try { return await f(); } catch (e) { mostrarError(e); return null; }
}

async function exportarImagenes(doc, formato) {
  const mayus = formato.toUpperCase();
  const r = await preguntar({
    titulo: 'Exportar a ' + mayus,
    campos: [
      { id: 'dpi', etiqueta: 'Resolución (ppp)', tipo: 'select', valor: '150', opciones: [72, 96, 150, 200, 300, 600].map((x) => ({ valor: String(x), etiqueta: String(x) })) },
      { id: 'rango', etiqueta: 'Páginas', tipo: 'select', valor: 'todas', opciones: [{ valor: 'todas', etiqueta: 'Todas' }, { valor: 'actual', etiqueta: `Solo la actual (${doc.pagina + 1})` }] },
    ],
    botones: [CANCELAR, primario('Elegir carpeta…')],
  });
  if (r.boton !== 'si') return;
  const carpeta = await elegirRuta(() => servicios.elegirCarpeta('Carpeta de destino', dirname(doc.info.ruta)));
  if (!carpeta) return;
  const paginas = r.valores.rango === 'actual' ? [doc.pagina] : null;
  const h = await sinDescriptor(doc, 'Exportando…', () => servicios.llamar('exportar_imagenes', { id: doc.info.id, carpeta, formato, dpi: Number(r.valores.dpi), paginas }));
  if (h) avisar(avisoImagenes(Array.isArray(h.valor) ? h.valor.length : 0), 'ok', 5000);
}

async function exportarTexto(doc) {
  const ruta = await elegirRuta(() => servicios.elegirDestino(conExtension(doc, 'txt'), 'Exportar texto', [{ name: 'Texto (*.txt)', extensions: ['txt'] }]));
  if (!ruta) return;
  if (await sinDescriptor(doc, 'Exportando…', () => servicios.llamar('exportar_texto', { id: doc.info.id, ruta }))) avisar('Texto exportado.', 'ok', 5000);
}

async function exportarOficina(doc, formato) {
  const nombre = FORMATOS_OFICINA[formato];
  const ruta = await elegirRuta(() => servicios.elegirDestino(conExtension(doc, formato), 'Exportar a ' + nombre,
    [{ name: `${nombre} (*.${formato})`, extensions: [formato] }]));
  if (!ruta) return;
  const h = await sinDescriptor(doc, `Exportando a ${nombre}…`, () =>
    servicios.llamar('exportar_oficina', { id: doc.info.id, formato, ruta, paginas: null, imagenes: true }));
  if (h) avisar('Exportado: ' + nombreDe(ruta), 'ok', 5000);
}

export function PanelExportar() {
  const e = usarEstado();
  const pedido = e.exportarPedido;
  const [opcion, fijarOpcion] = useState(pedido?.opcion ?? 'word');
  const [sub, fijarSub] = useState(pedido?.sub ?? 0);
  useEffect(() => {
    if (pedido) { fijarOpcion(pedido.opcion); fijarSub(pedido.sub); }
  }, [pedido]);
  // Lo pedido desde el menú vale para esta apertura del panel, no para la siguiente.
  useEffect(() => () => fijarEstado({ exportarPedido: null }), []);
  const o = OPCIONES_EXPORTAR.find((x) => x.id === opcion) ?? OPCIONES_EXPORTAR[0];
  const exportar = () => {
    const doc = docActivo();
    if (!doc) { avisar('Abre un documento primero.', 'info', 5000); return; }
    const s = o.sub[sub] ?? o.sub[0];
    if (s.imagen) exportarImagenes(doc, s.imagen);
    else if (s.texto) exportarTexto(doc);
    else exportarOficina(doc, s.oficina);
  };
  return html`<section class="seccion panel-exportar"><h4>Exportar PDF a</h4>
    <div class="opciones-exportar" role="radiogroup">
      ${OPCIONES_EXPORTAR.map((x) => html`<div key=${x.id} class=${'opcion-exportar' + (x.id === opcion ? ' on' : '')}>
        <label><input type="radio" name="exportar" value=${x.id} checked=${x.id === opcion}
          onChange=${() => { fijarOpcion(x.id); fijarSub(0); }} /> ${x.etiqueta}</label>
        ${x.id === opcion && x.sub.length > 1 && html`<select aria-label=${x.etiqueta} value=${String(sub)} onChange=${(ev) => fijarSub(Number(ev.currentTarget.value))}>
          ${x.sub.map((s, i) => html`<option value=${String(i)}>${s.etiqueta}</option>`)}</select>`}
        ${x.id === opcion && x.sub.length === 1 && html`<span class="sub-exportar">${x.sub[0].etiqueta}</span>`}
      </div>`)}
    </div>
    <button class="btn pri ancho" disabled=${!docActivo(e)} onClick=${exportar}>Exportar</button>
  </section>
  <section class="seccion"><h4>Otras opciones</h4><ul class="lista">
    <li><button onClick=${() => abrirHerramienta('convertir')}><${Icono} n="convert" /><span>Convertir a PDF</span></button></li>
    <li><button onClick=${() => abrirHerramienta('comprimir')}><${Icono} n="compress" /><span>Comprimir un PDF</span></button></li>
    <li><button onClick=${() => abrirHerramienta('ocr')}><${Icono} n="scan" /><span>Digitalización y OCR</span></button></li>
  </ul></section>`;
}

// --- Comparar -----------------------------------------------------------------------------
export function textoComparacion(r, soloTexto) {
  let t = `${r.insertados} inserción(es), ${r.eliminados} eliminación(es), ${r.sustituidos} sustitución(es)`;
  if (!soloTexto) t += `, ${r.visuales} diferencia(s) visual(es)`;
  return t + ` · ${r.paginas_antes} → ${r.paginas_despues} páginas. Se han abierto los dos documentos con los cambios anotados.`;
}

// "Archivo nuevo: página 12 de 2000".
const FASES_COMPARACION = { texto_antes: 'Archivo antiguo', texto_despues: 'Archivo nuevo', imagenes: 'Imágenes', anotaciones: 'Anotaciones' };
export function textoProgresoComparacion(p) {
  const fase = FASES_COMPARACION[p.fase] ?? 'Comparando';
  return p.paginas ? `${fase}: página ${p.pagina} de ${p.paginas}` : fase;
}

function Ranura({ titulo, ruta, elegir }) {
  return html`<div class="ranura-comparar"><h3>${titulo}</h3>
    <div class="ranura-nombre" title=${ruta ?? ''}>${ruta ? nombreDe(ruta) : 'Ningún archivo'}</div>
    <button class="btn sec" onClick=${elegir}>${ruta ? 'Cambiar archivo' : 'Seleccionar archivo'}</button></div>`;
}

export function PaginaComparar() {
  const [antes, fijarAntes] = useState(() => docActivo()?.info.ruta || null);
  const [despues, fijarDespues] = useState(null);
  const [soloTexto, fijarSoloTexto] = useState(false);
  const elegir = (fijar) => async () => {
    const l = await elegirRuta(() => servicios.elegirPdf(false, 'Elegir archivo'));
    if (l?.length) fijar(l[0]);
  };
  // Una comparación a la vez: el botón espera a que termine la que corre.
  const [comparando, fijarComparando] = useState(false);
  const comparar = async () => {
    if (comparando) return;
    fijarComparando(true);
    let r;
    try {
      r = await conProgreso('Comparando…', {
        evento: 'comparacion-progreso',
        detalle: textoProgresoComparacion,
        cancelar: () => servicios.llamar('comparacion_cancelar', {}),
      }, () => servicios.llamar('comparar_archivos', { antes, despues, soloTexto, anotar: true }));
    } catch (e) {
      if (claseError(e) === 'cancelado') avisar('Comparación cancelada.', 'info');
      else mostrarError(e);
    } finally {
      fijarComparando(false);
    }
    if (!r) return;
    fijarEstado({ herramienta: null });
    if (r.antes) anadirPestana(r.antes);
    if (r.despues) anadirPestana(r.despues);
    await preguntar({ titulo: 'Comparación terminada', texto: textoComparacion(r.resultado, soloTexto), botones: CERRAR });
  };
  return html`<div class="completa pagina-comparar">
    <div class="barra-completa"><h2>Comparar archivos</h2><span class="hueco"></span>
      <label class="casilla"><input type="checkbox" checked=${soloTexto} onChange=${(ev) => fijarSoloTexto(ev.currentTarget.checked)} /> Comparar solo texto</label>
      <button class="btn sec" onClick=${() => abrirHerramienta(null)}>Cerrar</button>
      <button class="btn pri" disabled=${!antes || !despues || comparando} onClick=${comparar}>Comparar</button></div>
    <div class="cuerpo-completa"><div class="ranuras-comparar">
      <${Ranura} titulo="Archivo antiguo" ruta=${antes} elegir=${elegir(fijarAntes)} />
      <${Ranura} titulo="Archivo nuevo" ruta=${despues} elegir=${elegir(fijarDespues)} />
    </div></div>
  </div>`;
}
