// Entrada de la interfaz: elige el puente, aplica el tema y dibuja la aplicación.
import './marco/estilo.css';
import './conversion/herramientas-extra.css';
import './edicion/edicion-imagenes.css';
import './edicion/formularios.css';
import './edicion/enlaces.css';
import { render } from 'preact';
import { useEffect } from 'preact/hooks';
import { html } from './comun/html.js';
import { elegirServicios, enEscritorio, servicios } from './comun/servicios.js';
import { usarEstado, leerEstado, fijarEstado, docActivo, actualizarDoc, avisar } from './comun/estado.js';
import { aplicarTema } from './comun/prefs.js';
import { Avisos, Dialogo, Ocupado } from './marco/componentes.js';
import { BarraPestanas, BarraSuperior, BarraRapida } from './marco/barras.js';
import { PantallaInicio, PaginaCrear, DialogoAcercaDe } from './marco/inicio.js';
import { DialogoPreferencias } from './marco/preferencias.js';
import { DialogoImprimir } from './impresion/imprimir.js';
import { DialogoFirma } from './firma/rellenar-ui.js';
import { DialogoCertificado } from './firma/certificado.js';
import { AvisoActualizacion, usarComprobacionPeriodica } from './marco/actualizaciones.js';
import { Visor } from './visor/visor.js';
import { RielDerecho, PanelDerecho } from './visor/paneles.js';
import { ListaHerramientas, PanelHerramienta, PaginaSinDocumento } from './marco/herramientas.js';
import { PaginaComparar } from './conversion/herramientas-extra.js';
import { VistaOrganizar, PaginaCombinar } from './edicion/organizar.js';
import { construirMenus, teclaUnica } from './marco/menus.js';
import { textoSeleccionado, cerrarBusqueda } from './visor/busqueda.js';
import { abrirRuta, abrirArchivosIniciales, alCerrarVentana, esPdf } from './comun/documentos.js';
import { listen } from './comun/event.js';
import { getCurrentWindow } from './comun/window.js';
import { leerEdicion, fijarEdicion } from './edicion/edicion.js';
import { aplicarEdicionParrafo, guardarTextoNuevo } from './edicion/edicion-ui.js';

const PROPIOS = new Set(['acerca', 'preferencias', 'imprimir', 'certificado', 'firma']);
const COMPLETAS = new Set(['combinar', 'crear', 'comparar', 'organizar', 'formulario']);

const enCampo = () => {
  const a = document.activeElement;
  return !!a && (a.tagName === 'INPUT' || a.tagName === 'TEXTAREA' || a.isContentEditable);
};

function instalarEscritorio() {
  const quitar = [];
  const ventana = getCurrentWindow();
  // El proceso avisa de los arrastres de archivos; los del DOM solo se anulan para que la
  // página no navegue a un archivo soltado.
  const anular = (ev) => { if ([...(ev.dataTransfer?.types ?? [])].includes('Files')) ev.preventDefault(); };
  for (const t of ['dragover', 'drop']) {
    window.addEventListener(t, anular);
    quitar.push(() => window.removeEventListener(t, anular));
  }
  const promesas = [
    ventana.onDragDropEvent((ev) => {
      const tipo = ev.payload.type;
      fijarEstado({ arrastrando: tipo === 'enter' || tipo === 'over' });
      if (tipo === 'drop') for (const r of ev.payload.paths) if (esPdf(r)) abrirRuta(r);
    }),
    listen('abrir-archivos', (ev) => {
      const rutas = Array.isArray(ev.payload) ? ev.payload : [];
      for (const r of rutas) if (esPdf(r)) abrirRuta(r);
      servicios.archivosIniciales().catch(() => {});
    }),
    ventana.onCloseRequested(alCerrarVentana),
  ];
  const salir = () => alCerrarVentana({ preventDefault() { this.impedido = true; } }).then(() => {
    if (!leerEstado().docs.some((d) => d.info.modificado)) ventana.close();
  });
  window.addEventListener('brevian:salir', salir);
  quitar.push(() => window.removeEventListener('brevian:salir', salir));
  for (const p of promesas) p.then((f) => quitar.push(f), (e) => console.error('[eventos]', e));
  return () => quitar.forEach((f) => f());
}

// Ventanas grandes que llegan con sus propias partes de la interfaz.
function ModalPendiente() {
  const e = usarEstado();
  useEffect(() => {
    avisar(`Aún no disponible en esta versión (${e.modal}).`, 'pendiente', 5000);
    fijarEstado({ modal: null, modalDatos: null });
  }, []);
  return null;
}

function Aplicacion() {
  const e = usarEstado();
  usarComprobacionPeriodica();
  useEffect(() => {
    const copiar = (ev) => {
      if (enCampo()) return;
      const t = textoSeleccionado();
      if (t === null || t === undefined) return;
      ev.clipboardData?.setData('text/plain', t);
      ev.preventDefault();
    };
    const tecla = (ev) => {
      if (teclaUnica(ev)) { ev.preventDefault(); return; }
      // Sin selección del DOM algunos motores no lanzan «copy»: se pide aquí.
      if ((ev.ctrlKey || ev.metaKey) && !ev.shiftKey && !ev.altKey && String(ev.key).toLowerCase() === 'c' && !enCampo() && textoSeleccionado()) {
        ev.preventDefault();
        document.execCommand('copy');
        return;
      }
      if (ev.key === 'Enter' && (ev.ctrlKey || ev.metaKey) && !leerEstado().dialogo) {
        if (leerEstado().editando) { ev.preventDefault(); aplicarEdicionParrafo(); return; }
        if (leerEdicion().nuevo) { ev.preventDefault(); guardarTextoNuevo(); return; }
      }
      if (ev.key !== 'Escape' || leerEstado().dialogo) return;
      const s = leerEstado();
      if (s.modal) fijarEstado({ modal: null, modalDatos: null });
      else if (s.anotar) fijarEstado({ anotar: null });
      else if (s.editando) fijarEstado({ editando: null });
      else if (leerEdicion().nuevo || leerEdicion().modo) fijarEdicion({ nuevo: null, modo: null });
      else if (s.busqueda.abierta) cerrarBusqueda();
      else { const d = docActivo(s); if (d?.seleccion) actualizarDoc(d.info.id, { seleccion: null }); }
    };
    document.addEventListener('copy', copiar);
    window.addEventListener('keydown', tecla);
    const quitarEscritorio = enEscritorio() ? instalarEscritorio() : () => {};
    abrirArchivosIniciales();
    return () => {
      document.removeEventListener('copy', copiar);
      window.removeEventListener('keydown', tecla);
      quitarEscritorio();
    };
  }, []);

  const doc = docActivo(e);
  const h = e.herramienta;
  let cuerpo;
  if (h === 'combinar') cuerpo = html`<${PaginaCombinar} />`;
  else if (h === 'crear') cuerpo = html`<${PaginaCrear} />`;
  else if (h === 'comparar') cuerpo = html`<${PaginaComparar} />`;
  else if (!doc) {
    if (h === 'organizar') cuerpo = html`<${PaginaSinDocumento} titulo="Organizar páginas" />`;
    else if (h === 'formulario') cuerpo = html`<${PaginaSinDocumento} titulo="Preparar formulario" />`;
    else if (!e.arrancando) cuerpo = html`<${PantallaInicio} />`;
  } else {
    cuerpo = html`<div class="cuerpo-doc">
      ${e.panelIzq && h !== 'comentar' ? (h ? html`<${PanelHerramienta} />` : html`<${ListaHerramientas} />`) : null}
      ${h !== 'organizar' && html`<${BarraRapida} />`}
      ${h === 'organizar' ? html`<${VistaOrganizar} doc=${doc} />` : html`<${Visor} key=${doc.info.id} id=${doc.info.id} />`}
      ${h !== 'organizar' && html`<${PanelDerecho} />`}
      <${RielDerecho} />
    </div>`;
  }
  return html`<div class="app">
    <${BarraPestanas} />
    <${AvisoActualizacion} />
    ${(doc || COMPLETAS.has(h)) && html`<${BarraSuperior} />`}
    <div class="cuerpo">${cuerpo}</div>
    <${Avisos} />
    ${e.modal === 'acerca' && html`<${DialogoAcercaDe} />`}
    ${e.modal === 'preferencias' && html`<${DialogoPreferencias} categoria=${e.modalDatos?.categoria} />`}
    ${e.modal === 'imprimir' && docActivo(e) && html`<${DialogoImprimir} />`}
    ${e.modal === 'firma' && html`<${DialogoFirma} key=${e.modalDatos?.cual} cual=${e.modalDatos?.cual === 'iniciales' ? 'iniciales' : 'firma'} />`}
    ${e.modal === 'certificado' && docActivo(e) && html`<${DialogoCertificado} />`}
    ${e.modal && !PROPIOS.has(e.modal) && html`<${ModalPendiente} key=${e.modal} />`}
    <${Dialogo} />
    <${Ocupado} />
    ${e.arrastrando && html`<div class="soltar-velo">Suelta para abrir</div>`}
  </div>`;
}

// Las fuentes de la interfaz se cargan antes del primer dibujo, para no pintar con otras; si
// no llegan en un momento, se dibuja igual.
const FUENTES = ['400 13px Manrope', '500 13px Manrope', '600 13px Manrope', '700 13px Manrope',
  '500 12px "JetBrains Mono"', '700 16px "Space Grotesk"'];
function fuentesListas(ms = 2000) {
  const f = document.fonts;
  if (!f?.load) return Promise.resolve();
  const cargadas = Promise.all(FUENTES.map((x) => f.load(x))).catch(() => {});
  return Promise.race([cargadas, new Promise((r) => setTimeout(r, ms))]);
}

async function arrancar() {
  await Promise.all([elegirServicios(), fuentesListas()]);
  aplicarTema();
  render(html`<${Aplicacion} />`, document.getElementById('app'));
  try {
    construirMenus();
  } catch (e) {
    console.error('menús', e);
  }
}

arrancar();
