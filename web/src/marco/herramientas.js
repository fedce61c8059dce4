// Paneles del catálogo de herramientas.
import { html } from '../comun/html.js';
import { useEffect, useState } from 'preact/hooks';
import { usarEstado, fijarEstado, avisar, docActivo } from '../comun/estado.js';
import { Icono } from '../comun/iconos.js';
import { HERRAMIENTAS, buscarHerramienta, abrirHerramienta, ejecutarEntrada } from './acciones.js';
import { abrirArchivos } from '../comun/documentos.js';
import { PanelOrganizarPaginas } from '../edicion/organizar.js';
import { PanelFormato, salirEdicion } from '../edicion/edicion-ui.js';
import { PaletaSellos } from '../revision/sellos-ui.js';
import { TarjetasFirma } from '../firma/rellenar-ui.js';
import { PanelOcr, PanelCensura, PanelExportar } from '../conversion/herramientas-extra.js';
import { PanelImagen } from '../edicion/edicion-imagenes.js';
import { PanelCampos, ResumenFormulario } from '../edicion/formularios-ui.js';
import { PanelEnlace } from '../edicion/enlaces.js';

export function ListaHerramientas() {
  const e = usarEstado();
  const lista = e.verTodas ? HERRAMIENTAS : HERRAMIENTAS.slice(0, 14);
  return html`<aside class="panel-izq">
    <div class="cab-panel"><h3>Todas las herramientas</h3><span class="hueco"></span>
      <button class="bi" title="Cerrar" onClick=${() => fijarEstado({ panelIzq: false })}><${Icono} n="close" /></button></div>
    <div class="cuerpo-izq"><ul class="lista">
      ${lista.map((h) => html`<li key=${h.id}><button onClick=${() => abrirHerramienta(h.id)}><${Icono} n=${h.icono} /><span>${h.nombre}</span></button></li>`)}
    </ul>
    <a class="mas" onClick=${() => fijarEstado({ verTodas: !e.verTodas })}>${e.verTodas ? 'Ver menos' : 'Ver más'}</a></div>
  </aside>`;
}

const etiquetaVersion = (a) => (a?.t === 'plan' ? (a.texto.includes('V3') ? 'V3' : 'V2') : null);

export function SeccionPanel({ s, herramienta }) {
  const [expandida, fijarExpandida] = useState(false);
  const [abierto, fijarAbierto] = useState(null);
  useEffect(() => {
    const f = () => fijarExpandida(true);
    window.addEventListener('brevian:mas-contenido', f);
    return () => window.removeEventListener('brevian:mas-contenido', f);
  }, []);
  const cab = s.titulo && html`<h4>${s.titulo}</h4>`;
  if (s.tipo === 'bloque') {
    const sub = s.comandos[1]?.sub ?? [];
    return html`<section class="seccion bloque">${cab}
      <div class="fila-iconos">${s.comandos.slice(0, 4).map((c, i) => html`<button key=${i} class="bb" title=${c.etiqueta}
        onClick=${() => (c.sub?.length ? fijarAbierto(abierto === 'b' ? null : 'b') : ejecutarEntrada(c.accion))}><${Icono} n=${c.icono} /></button>`)}</div>
      ${abierto === 'b' && html`<div class="fila-sub">${sub.map((c, i) => html`<button key=${i} class="bs" onClick=${() => ejecutarEntrada(c.accion)}>${c.etiqueta}</button>`)}</div>`}
      ${s.comandos[4] && html`<button class="ancho-bloque" onClick=${() => ejecutarEntrada(s.comandos[4].accion)}><${Icono} n=${s.comandos[4].icono} />${s.comandos[4].etiqueta}</button>`}
    </section>`;
  }
  if (herramienta === 'rellenar' && s.titulo === 'Tu firma') return html`<${TarjetasFirma} />`;
  if (s.tipo === 'iconos')
    return html`<section class="seccion">${cab}<div class="iconos-rellenar">${s.comandos.map((c, i) => html`<button key=${i} title=${c.etiqueta} onClick=${() => ejecutarEntrada(c.accion)}><${Icono} n=${c.icono} /></button>`)}</div>${herramienta === 'rellenar' && s.titulo === 'Rellenar' ? html`<${ResumenFormulario} />` : null}</section>`;
  if (s.tipo === 'botones')
    return html`<section class="seccion">${cab}<div class="fila-botones">${s.comandos.map((c, i) => html`<button key=${i} class=${'btn ' + (i === 0 ? 'sec' : 'pri')} onClick=${() => ejecutarEntrada(c.accion)}><${Icono} n=${c.icono} />${c.etiqueta}</button>`)}</div></section>`;
  if (herramienta === 'rellenar' && s.titulo === 'Firma con certificado')
    return html`<section class="seccion">${cab}
      <button class="boton-cert" onClick=${() => ejecutarEntrada(s.comandos[0].accion)}><${Icono} n="cert" /><span><b>Firmar con certificado digital</b><small>FNMT, DNIe o certificado de empresa</small></span></button>
      <button class="btn sec ancho" onClick=${() => ejecutarEntrada(s.comandos[1].accion)}>${s.comandos[1].etiqueta}</button></section>`;
  const limite = s.visibles && !expandida ? s.visibles : s.comandos.length;
  return html`<section class="seccion">${cab}<ul class="lista">
    ${s.comandos.slice(0, limite).map((c, i) => {
      const v = etiquetaVersion(c.accion);
      return html`<li key=${i}>
        <button onClick=${() => (c.sub?.length ? fijarAbierto(abierto === i ? null : i) : ejecutarEntrada(c.accion))}>
          <${Icono} n=${c.icono} /><span>${c.etiqueta}</span>${c.sub ? html`<span class="desp">▾</span>` : null}${v && html`<span class="ver">${v}</span>`}</button>
        ${abierto === i && c.sub?.length ? html`<ul class="submenu">${c.sub.map((x, j) => html`<li key=${j}><button onClick=${() => ejecutarEntrada(x.accion)}><${Icono} n=${x.icono} /><span>${x.etiqueta}</span></button></li>`)}</ul>` : null}
      </li>`;
    })}</ul>
    ${s.visibles && s.comandos.length > s.visibles ? html`<a class="mas" onClick=${() => fijarExpandida(!expandida)}>${expandida ? 'Menos' : 'Más'}</a>` : null}
  </section>`;
}

export function PanelHerramienta() {
  const e = usarEstado();
  const h = buscarHerramienta(e.herramienta);
  if (!h) return null;
  let secciones = h.secciones;
  if (h.id === 'ocr') secciones = secciones.filter((s) => s.titulo !== 'Reconocer texto');
  return html`<aside class="panel-izq">
    <div class="cab-panel">
      <button class="bi" title="Todas las herramientas" onClick=${() => abrirHerramienta(null)}><${Icono} n="back" /></button>
      <h3>${h.titulo ?? h.nombre}</h3><span class="hueco"></span>
      ${h.id === 'editar' && html`<button class="bi" title="Preferencias de edición"
        onClick=${() => avisar('Aún no disponible: Preferencias de edición de contenido, previstas para la V2 de Brevian.', 'pendiente', 5000)}><${Icono} n="gear" /></button>`}
      <button class="bi" title="Cerrar" onClick=${() => { salirEdicion(); fijarEstado({ herramienta: null, panelIzq: false, editando: null }); }}><${Icono} n="close" /></button>
    </div>
    <div class="cuerpo-izq">
      ${h.id === 'editar' ? html`<${PanelFormato} /><${PanelImagen} /><${PanelEnlace} />` : null}
      ${h.id === 'organizar' && docActivo(e) ? html`<${PanelOrganizarPaginas} doc=${docActivo(e)} />` : null}
      ${h.id === 'sello' ? html`<${PaletaSellos} />` : null}
      ${h.id === 'exportar' ? html`<${PanelExportar} />`
        : h.id === 'censurar' ? html`<${PanelCensura} />`
        : secciones.map((s, i) => html`<${SeccionPanel} key=${h.id + i} s=${s} herramienta=${h.id} />`)}
      ${h.id === 'ocr' ? html`<${PanelOcr} />` : null}
      ${h.id === 'formulario' && docActivo(e) ? html`<${PanelCampos} />` : null}
      ${h.nota && html`<p class="nota-panel">${h.nota}</p>`}
    </div>
  </aside>`;
}

export function PaginaSinDocumento({ titulo }) {
  return html`<div class="completa">
    <div class="barra-completa"><h2>${titulo}</h2><span class="hueco"></span>
      <button class="btn sec" onClick=${() => abrirHerramienta(null)}>Cerrar</button></div>
    <div class="cuerpo-completa centro"><h1 class="titulo-grande">${titulo}</h1><p>Selecciona un archivo para empezar.</p>
      <button class="btn pri" onClick=${() => abrirArchivos()}>Seleccionar un archivo</button></div>
  </div>`;
}

export function PaginaPendiente({ titulo }) {
  return html`<div class="completa">
    <div class="barra-completa"><h2>${titulo}</h2><span class="hueco"></span>
      <button class="btn sec" onClick=${() => abrirHerramienta(null)}>Cerrar</button></div>
    <div class="cuerpo-completa centro"><p>Aún no disponible en esta versión.</p></div>
  </div>`;
}
