// Pantalla de inicio: saludo, zona para soltar, herramientas recomendadas y recientes.
import { html } from './html.js';
import { usarEstado } from './estado.js';
import { Icono, Logotipo } from './iconos.js';
import { TARJETAS_INICIO, abrirHerramienta } from './acciones.js';
import { abrirArchivos, abrirRuta } from './documentos.js';

function fecha(ms) {
  try {
    return new Date(ms).toLocaleString('es-ES', { dateStyle: 'medium', timeStyle: 'short' });
  } catch {
    return '';
  }
}

export function Inicio() {
  const e = usarEstado();
  return html`<div class="inicio">
    <nav class="hnav">
      <${Logotipo} alto=${30} />
      <a class="on"><${Icono} n="home" /><span>Inicio</span></a>
      <a onClick=${() => abrirHerramienta(null)}><${Icono} n="grid" />Todas las herramientas</a>
      <a onClick=${() => abrirArchivos()}><${Icono} n="folderopen" />Abrir archivo</a>
    </nav>
    <main class="inicio-main">
      <h1 class="saludo">Te damos la bienvenida a <span class="mk">Brevian</span></h1>
      <div class=${'drop' + (e.arrastrando ? ' sobre' : '')}>
        <${Icono} n="upload" />
        <p>Arrastra aquí un PDF o</p>
        <button class="btn pri" onClick=${() => abrirArchivos()}>Seleccionar un archivo</button>
      </div>
      <h4>Herramientas recomendadas</h4>
      <div class="tarjetas">${TARJETAS_INICIO.map((t) => html`<button key=${t.id} class="tarjeta" onClick=${() => abrirHerramienta(t.id)}>
        <span class="cuadro"><${Icono} n=${t.icono} /></span><b>${t.titulo}</b><small>${t.texto}</small></button>`)}</div>
      <h4>Recientes</h4>
      ${e.recientes.length
        ? html`<table class="recientes"><thead><tr><th>Nombre</th><th>Ubicación</th><th>Abierto</th></tr></thead><tbody>
          ${e.recientes.map((r) => html`<tr key=${r.ruta} onClick=${() => abrirRuta(r.ruta)}>
            <td><${Icono} n="pages" /> ${r.nombre}</td><td class="ruta">${r.ruta}</td><td>${fecha(r.abierto)}</td></tr>`)}
          </tbody></table>`
        : html`<div class="vacio">Aún no has abierto ningún archivo.</div>`}
    </main>
  </div>`;
}
