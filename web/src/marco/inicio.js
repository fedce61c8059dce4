// Pantalla de inicio, página «Crear un PDF» y ventana «Acerca de».
import { html } from '../comun/html.js';
import { useEffect, useRef, useState } from 'preact/hooks';
import { servicios, esMac, enEscritorio } from '../comun/servicios.js';
import { invoke } from '../comun/core.js';
import { usarEstado, leerEstado, fijarEstado, avisar } from '../comun/estado.js';
import { Icono, Logo, Logotipo } from '../comun/iconos.js';
import { TARJETAS_INICIO, abrirHerramienta, ejecutarAccion } from './acciones.js';
import { abrirArchivos, abrirRuta, quitarReciente } from '../comun/documentos.js';
import { tamanoArchivo, haceCuanto, ubicacionCorta, saludo, textoComponentes } from './formatos.js';
import URL_ASTREL from '../../estatico/astrel.svg';
import { VERSION, BUILD } from './version.js';

async function pulsarTarjeta(id) {
  if (id === 'combinar') return abrirHerramienta(id);
  if (!leerEstado().docs.length) await abrirArchivos();
  const e = leerEstado();
  if (!e.docs.length) return undefined;
  if (e.activo === null) fijarEstado({ activo: e.docs[0].info.id });
  return abrirHerramienta(id);
}

// El diálogo de abrir empieza en la carpeta de documentos o de descargas del usuario; sin
// ella (o fuera de la aplicación), sin carpeta.
export async function abrirEnCarpeta(cual) {
  let carpeta = null;
  try {
    carpeta = await servicios.carpetaUsuario(cual);
  } catch {
    carpeta = null;
  }
  return abrirArchivos(typeof carpeta === 'string' && carpeta ? carpeta : undefined);
}

export function PantallaInicio() {
  const e = usarEstado();
  const [lista, fijarLista] = useState('recientes');
  const [hechos, fijarHechos] = useState({});
  useEffect(() => {
    let vivo = true;
    const rutas = e.recientes.map((r) => r.ruta);
    if (!rutas.length) return undefined;
    servicios.infoArchivos(rutas).then((r) => {
      if (!vivo || !Array.isArray(r)) return;
      fijarHechos((h) => { const n = { ...h }; for (const x of r) if (x?.ruta) n[x.ruta] = x; return n; });
    }, () => {});
    return () => { vivo = false; };
  }, [e.recientes]);
  const filas = lista === 'destacados' ? e.recientes.filter((r) => e.destacados.includes(r.ruta)) : e.recientes;
  const verTodas = () => fijarEstado((s) => ({ verTodas: true, herramienta: null, panelIzq: true, activo: s.docs[0]?.info.id ?? null }));
  const abrirFila = (r) => { if (hechos[r.ruta]?.existe !== false) abrirRuta(r.ruta); };
  return html`<div class="inicio">
    <nav class="hnav">
      <${Logotipo} alto=${30} />
      <a class=${lista === 'recientes' ? 'on' : ''} onClick=${() => fijarLista('recientes')}><${Icono} n="clock" /><span>Recientes</span></a>
      <a class=${lista === 'destacados' ? 'on' : ''} onClick=${() => fijarLista('destacados')}><${Icono} n="star" /><span>Destacados</span></a>
      <a onClick=${() => abrirArchivos()}><${Icono} n="computer" /><span>En este equipo</span></a>
      <h4 class="hnav-titulo">Ubicaciones</h4>
      <a onClick=${() => abrirEnCarpeta('documentos')}><${Icono} n="folder" /><span>Documentos</span></a>
      <a onClick=${() => abrirEnCarpeta('descargas')}><${Icono} n="download" /><span>Descargas</span></a>
    </nav>
    <main class="inicio-main">
      <h1 class="saludo">${saludo()}</h1>
      <div class=${'drop' + (e.arrastrando ? ' sobre' : '')}>
        <${Icono} n="upload" /><p>Arrastra aquí un PDF o</p>
        <button class="btn pri" onClick=${() => abrirArchivos()}>Abrir archivo</button>
      </div>
      <div class="fila-titulo"><h4>Herramientas recomendadas </h4><a onClick=${verTodas}>Ver todas las herramientas</a></div>
      <div class="tarjetas">${TARJETAS_INICIO.map((t) => html`<button key=${t.id} class="tarjeta" onClick=${() => pulsarTarjeta(t.id)}>
        <span class="cuadro"><${Icono} n=${t.icono} /></span><b>${t.titulo}</b><small>${t.texto}</small></button>`)}</div>
      <h4>${lista === 'recientes' ? 'Recientes' : 'Destacados'}</h4>
      ${filas.length
        ? html`<table class="recientes"><thead><tr><th>Nombre</th><th>Ubicación</th><th>Tamaño</th><th>Abierto</th><th>Estado</th><th></th></tr></thead><tbody>
          ${filas.map((r) => {
            const h = hechos[r.ruta];
            const falta = h?.existe === false;
            return html`<tr key=${r.ruta} title=${r.ruta} class=${falta ? 'falta' : ''} onClick=${() => abrirFila(r)}>
              <td class="nombre-archivo"><span class="insignia-pdf">PDF</span>${r.nombre}</td>
              <td class="ruta">${ubicacionCorta(r.ruta)}</td>
              <td class="num">${h?.existe ? tamanoArchivo(h.bytes) : '—'}</td>
              <td>${haceCuanto(r.abierto)}</td>
              <td>${falta ? html`<span class="chip err">No encontrado</span>` : e.destacados.includes(r.ruta) ? html`<span class="chip n">Destacado</span>` : null}</td>
              <td><button class="bi" title="Quitar de la lista" onClick=${(ev) => { ev.stopPropagation(); quitarReciente(r.ruta); }}><${Icono} n="close" /></button></td>
            </tr>`;
          })}</tbody></table>`
        : html`<div class="vacio">${lista === 'recientes' ? 'Aquí aparecerán los documentos que abras.' : 'Marca un documento con la estrella de su pestaña para tenerlo aquí.'}</div>`}
    </main>
  </div>`;
}

const FUENTES_CREAR = [
  ['archivo', 'Archivo individual', 'Elige un PDF para abrirlo o una o varias imágenes (PNG, JPEG, TIFF…) para crear un PDF con una página por imagen. Office y texto llegarán más adelante.', 'insert'],
  ['varios', 'Varios archivos', 'Une varios PDF en uno con Combinar archivos.', 'combine'],
  ['captura', 'Captura de pantalla', 'Crear un PDF desde una captura de pantalla: prevista para la V2.', 'snapshot'],
  ['escaner', 'Escáner', 'Digitalizar desde un escáner: prevista para la V2.', 'scan'],
  ['web', 'Página web', 'Crear un PDF desde una página web: prevista para la V2.', 'cloud'],
  ['portapapeles', 'Portapapeles', 'Crear un PDF desde el portapapeles: prevista para la V2.', 'clip'],
  ['blanco', 'Página en blanco', 'Crea un documento nuevo con una página en blanco (A4, A3, A5, Carta o Legal).', 'pages'],
];

export function PaginaCrear() {
  const [fuente, fijarFuente] = useState('archivo');
  const [id, nombre, texto] = FUENTES_CREAR.find((f) => f[0] === fuente);
  let botones;
  if (id === 'archivo') botones = html`
    <button class="btn pri" onClick=${async () => { await abrirArchivos(); if (leerEstado().activo !== null) fijarEstado({ herramienta: null }); }}>Abrir un PDF</button>
    <button class="btn sec" onClick=${() => ejecutarAccion('crear.imagenes')}>Desde imágenes…</button>`;
  else if (id === 'varios') botones = html`<button class="btn pri" onClick=${() => abrirHerramienta('combinar')}>Ir a Combinar archivos</button>`;
  else if (id === 'blanco') botones = html`<button class="btn pri" onClick=${() => ejecutarAccion('crear.blanco')}>Crear</button>`;
  else botones = html`<button class="btn pri" onClick=${() => avisar('Aún no disponible: ' + texto, 'pendiente', 5000)}>Crear</button>`;
  return html`<div class="completa">
    <div class="barra-completa"><h2>Crear un PDF</h2><span class="hueco"></span>
      <button class="btn sec" onClick=${() => abrirHerramienta(null)}>Cerrar</button></div>
    <div class="cuerpo-completa vista-lista">
      <ul class="opciones-lista">${FUENTES_CREAR.map(([f, n, , ic]) => html`<li key=${f}><button class=${f === fuente ? 'on' : ''} onClick=${() => fijarFuente(f)}>
        <${Icono} n=${ic} /><span>${n}</span></button></li>`)}</ul>
      <section class="zona">
        <h3>Crea un PDF a partir de ${nombre.toLowerCase()}</h3>
        <p class="nota-panel">${texto}</p>
        <div class="area-formatos"><p>Formatos admitidos ahora: PDF e imágenes.</p><div class="fila-botones">${botones}</div></div>
      </section>
    </div>
  </div>`;
}


export function DialogoAcercaDe() {
  const boton = useRef(null);
  const [piezas, fijarPiezas] = useState({});
  const cerrar = () => fijarEstado({ modal: null, modalDatos: null });
  useEffect(() => {
    boton.current?.focus();
    if (!enEscritorio()) return undefined;
    let vivo = true;
    invoke('plugin:app|componentes').then((p) => { if (vivo && p) fijarPiezas(p); }, () => {});
    return () => { vivo = false; };
  }, []);
  const plataforma = esMac() ? 'macOS' : /Windows/.test(globalThis.navigator?.userAgent ?? '') ? 'Windows' : 'Linux';
  return html`<div class="velo" onMouseDown=${(ev) => ev.target === ev.currentTarget && cerrar()}>
    <div class="dialogo acerca" role="dialog" aria-modal="true" onKeyDown=${(ev) => { if (ev.key === 'Enter' || ev.key === 'Escape') { ev.preventDefault(); cerrar(); } }}>
      <div class="acerca-cab"><${Logo} clase="acerca-icono" /><h2 class="acerca-titulo">Brevian</h2></div>
      <div class="dialogo-cuerpo pila">
        <p class="acerca-dato">Versión ${VERSION} (build ${BUILD}) | ${plataforma}</p>
        <p class="acerca-nota">${textoComponentes(piezas)}</p>
        <p class="acerca-nota">Otros componentes de código abierto, con licencias MIT, Apache 2.0 y BSD, tienen sus avisos en la carpeta de la aplicación (AVISOS-TERCEROS.txt).</p>
      </div>
      <div class="botones acerca-pie"><img class="acerca-astrel" src=${URL_ASTREL} alt="Astrel" /><span class="hueco"></span>
        <button class="btn pri" ref=${boton} onClick=${cerrar}>Cerrar</button></div>
    </div></div>`;
}
