// Diálogo de preferencias: trabaja sobre una copia y solo guarda al aceptar.
import { html } from '../comun/html.js';
import { useState } from 'preact/hooks';
import { servicios, enEscritorio } from '../comun/servicios.js';
import { actualizacionesConfiguradas, TEXTO_SIN_CONFIGURAR } from './actualizaciones.js';
import { fijarEstado, avisar, ultimoFalloLocal } from '../comun/estado.js';
import { preferencias, guardarPreferencias, aplicarTema } from '../comun/prefs.js';
import { Icono } from '../comun/iconos.js';
import { basename } from '../comun/path.js';
import { recientesValidos, inicialesValidas } from './formatos.js';
import { ListaApariencias } from '../firma/certificado.js';

export const CATEGORIAS = [
  ['Comentarios', 'Documentos', 'General', 'Presentación de página'],
  ['Actualizaciones', 'Firmas', 'Formularios', 'Identidad', 'Idioma', 'Seguridad', 'Unidades y guías'],
];


export function DibujoFirma({ registro, alto, color }) {
  if (!registro) return null;
  if (registro.tipo === 'imagen')
    return html`<img class="dibujo-firma" src=${registro.imagen} alt="" style=${{ height: alto + 'px', maxWidth: '160px', objectFit: 'contain' }} />`;
  const prop = Number(registro.proporcion) || 3;
  const ancho = alto * prop;
  const tinta = color ?? preferencias().firmas?.colorTinta ?? '#1d2a5c';
  return html`<svg class="dibujo-firma" width=${ancho} height=${alto} viewBox=${`0 0 ${ancho} ${alto}`} aria-hidden="true">
    ${(registro.trazos ?? []).map((t, i) => html`<polyline key=${i} fill="none" stroke=${tinta} stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"
      points=${t.map(([x, y]) => `${x * ancho},${y * alto}`).join(' ')} />`)}
  </svg>`;
}

const copia = (o) => JSON.parse(JSON.stringify(o));

function motivoAlmacen(err) {
  if (err?.name === 'QuotaExceededError') return 'el almacenamiento está lleno.';
  if (!globalThis.localStorage) return 'el almacenamiento no está disponible.';
  return 'el almacenamiento no lo admite' + (err?.message ? ' (' + err.message + ').' : '.');
}

export function DialogoPreferencias({ categoria }) {
  const [p, fijarP] = useState(() => copia(preferencias()));
  const [cat, fijarCat] = useState(categoria ?? 'General');
  const poner = (seccion, clave, valor) => fijarP((a) => ({ ...a, [seccion]: { ...a[seccion], [clave]: valor } }));
  const cerrar = () => fijarEstado({ modal: null, modalDatos: null });
  const [fallo, fijarFallo] = useState(null);
  const aceptar = () => {
    if (!guardarPreferencias(p)) {
      // El diálogo sigue abierto con la copia: no se pierde lo que se ha cambiado.
      fijarFallo('No se han podido guardar las preferencias: ' + motivoAlmacen(ultimoFalloLocal()));
      return;
    }
    aplicarTema();
    cerrar();
    avisar('Preferencias guardadas.', 'ok', 2000);
  };
  const casilla = (s, k, texto, pista) => html`<label class="casilla pref"><input type="checkbox" checked=${!!p[s][k]}
      onChange=${(ev) => poner(s, k, ev.currentTarget.checked)} /><span>${texto}${pista && html`<small>${pista}</small>`}</span></label>`;
  const lista = (s, k, texto, opciones) => html`<label class="campo"><span>${texto}</span><select value=${p[s][k]}
      onChange=${(ev) => poner(s, k, ev.currentTarget.value)}>${opciones.map(([v, t]) => html`<option value=${v}>${t}</option>`)}</select></label>`;
  const entrada = (s, k, texto, tipo = 'text', filtro = (v) => v) => html`<label class="campo"><span>${texto}</span><input type=${tipo} value=${p[s][k]}
      onInput=${(ev) => poner(s, k, filtro(ev.currentTarget.value))} /></label>`;
  const color = (s, k, texto) => html`<label class="campo campo-color"><span>${texto}</span><input type="color" value=${p[s][k]}
      onInput=${(ev) => poner(s, k, ev.currentTarget.value)} /></label>`;
  const nota = (t) => html`<p class="nota-panel">${t}</p>`;
  let cuerpo;
  switch (cat) {
    case 'General': cuerpo = [
      lista('general', 'tema', 'Tema', [['sistema', 'Según el sistema'], ['claro', 'Claro'], ['oscuro', 'Oscuro']]),
      casilla('general', 'teclasUnaTecla', 'Utilizar teclas aceleradoras para acceder a las herramientas', 'V seleccionar · H mano · E editar texto · K comentar · F rellenar y firmar'),
    ]; break;
    case 'Documentos': cuerpo = [
      casilla('documentos', 'restaurarSesion', 'Volver a abrir los documentos de la última sesión'),
      casilla('documentos', 'avisarCambiosSinGuardar', 'Avisar de cambios sin guardar al cerrar'),
      entrada('documentos', 'maxRecientes', 'Documentos en la lista de recientes', 'number', recientesValidos),
      nota('Los documentos se abren siempre en pestañas de la misma ventana.'),
    ]; break;
    case 'Presentación de página': cuerpo = [
      lista('presentacion', 'zoomInicial', 'Zoom al abrir', [['ancho', 'Ajustar al ancho'], ['pagina', 'Ajustar página'], ['visible', 'Ajustar contenido visible'],
        ['real', 'Tamaño real'], ['75', '75 %'], ['100', '100 %'], ['125', '125 %'], ['150', '150 %']]),
      casilla('presentacion', 'suavizarTexto', 'Suavizar texto'),
    ]; break;
    case 'Comentarios': cuerpo = [
      color('comentarios', 'colorResaltado', 'Color de resaltado'),
      casilla('comentarios', 'abrirPanelAlComentar', 'Abrir el panel de comentarios al comentar'),
      casilla('comentarios', 'mantenerHerramienta', 'Mantener seleccionada la herramienta de comentario'),
      nota('El autor de los comentarios es el nombre de Identidad.'),
    ]; break;
    case 'Formularios': cuerpo = [
      casilla('formularios', 'resaltarCampos', 'Resaltar los campos de formulario'),
      color('formularios', 'colorCampos', 'Color de resaltado de campos'),
      casilla('formularios', 'mostrarSiempre', 'Mostrar los campos rellenables en cualquier herramienta'),
    ]; break;
    case 'Firmas': {
      const tarjeta = (clave, titulo) => html`<div class="tarjeta-firma">
        <div class="muestra-firma">${p.firmas[clave] ? html`<${DibujoFirma} registro=${p.firmas[clave]} alto=${44} color=${p.firmas.colorTinta} />` : html`<span class="nota-panel">Sin ${titulo.toLowerCase()}</span>`}</div>
        <b>${titulo}</b>
        <div class="fila-botones">
          <button class="btn sec" onClick=${() => fijarEstado({ modal: 'firma', modalDatos: { cual: clave } })}>${p.firmas[clave] ? 'Cambiar' : 'Crear'}</button>
          ${p.firmas[clave] && html`<button class="btn sec" onClick=${() => poner('firmas', clave, null)}>Quitar</button>`}
        </div></div>`;
      const anadirRaiz = async () => {
        let r = [];
        try { r = await servicios.elegirArchivo('Certificado raíz (.crt, .cer, .pem)'); } catch { r = []; }
        if (r[0] && !p.firmas.raices.includes(r[0])) poner('firmas', 'raices', [...p.firmas.raices, r[0]]);
      };
      cuerpo = [
        html`<div class="tarjetas-firma">${tarjeta('firma', 'Firma')}${tarjeta('iniciales', 'Iniciales')}</div>`,
        html`<${ListaApariencias} lista=${p.firmas.apariencias ?? []} cambiar=${(l) => poner('firmas', 'apariencias', l)} />`,
        color('firmas', 'colorTinta', 'Color de la tinta'),
        entrada('firmas', 'tsa', 'Servidor de sellos de tiempo (TSA)'),
        casilla('firmas', 'validarEnLinea', 'Comprobar la revocación en línea al validar firmas (OCSP/CRL)'),
        html`<div class="campo"><span>Certificados de confianza para validar firmas</span>
          ${p.firmas.raices.length ? p.firmas.raices.map((r) => html`<div class="item-lista" key=${r}><${Icono} n="cert" />
            <div class="item-texto"><div class="item-nombre">${basename(r)}</div><div class="item-sub">${r}</div></div>
            <button class="btn sec" onClick=${() => poner('firmas', 'raices', p.firmas.raices.filter((x) => x !== r))}>Quitar</button></div>`)
          : nota('Ninguno: las firmas íntegras aparecerán con identidad «desconocida».')}
          <button class="btn sec" onClick=${anadirRaiz}>Añadir certificado raíz…</button></div>`,
        nota('Las firmas e iniciales se guardan solo en este equipo. Firma digital con certificado: herramienta «Utilizar un certificado».'),
      ];
      break;
    }
    case 'Seguridad': cuerpo = [
      casilla('seguridad', 'confirmarQuitarSeguridad', 'Pedir confirmación antes de quitar la seguridad'),
      nota('Cifrado al proteger: AES de 256 bits (ISO 32000-2 §7.6.4). Las contraseñas no se guardan.'),
    ]; break;
    case 'Identidad': cuerpo = [
      entrada('identidad', 'nombre', 'Nombre'),
      entrada('identidad', 'iniciales', 'Iniciales', 'text', inicialesValidas),
      entrada('identidad', 'organizacion', 'Organización'),
      entrada('identidad', 'correo', 'Correo electrónico', 'email'),
      nota('El nombre firma los comentarios y las marcas de Rellenar y firmar.'),
    ]; break;
    case 'Idioma': cuerpo = [
      html`<label class="campo"><span>Idioma de la aplicación</span><select value="es"><option value="es">Español</option></select></label>`,
      nota('Catalán e inglés llegarán en una versión posterior.'),
    ]; break;
    case 'Unidades y guías': cuerpo = [
      lista('unidades', 'unidad', 'Unidades de página y medida', [['mm', 'Milímetros'], ['cm', 'Centímetros'], ['pt', 'Puntos'], ['in', 'Pulgadas']]),
      nota('Se usan en Recortar páginas, Propiedades de página e Imprimir.'),
    ]; break;
    default: cuerpo = enEscritorio() && !actualizacionesConfiguradas() ? [nota(TEXTO_SIN_CONFIGURAR)] : [
      casilla('actualizaciones', 'comprobar', 'Comprobar si hay actualizaciones automáticamente'),
      nota('Brevian busca versiones nuevas al arrancar y una vez al día. Sin esta opción solo se buscan desde Ayuda > Buscar actualizaciones.'),
    ];
  }
  return html`<div class="velo" onMouseDown=${(ev) => ev.target === ev.currentTarget && cerrar()}>
    <div class="dialogo dialogo-prefs" role="dialog" aria-modal="true" onKeyDown=${(ev) => { if (ev.key === 'Escape') { ev.preventDefault(); ev.stopPropagation(); cerrar(); } }}>
      <h2>Preferencias</h2>
      <div class="dialogo-fila prefs">
        <nav class="prefs-cat">${CATEGORIAS.map((g, i) => html`${i > 0 && html`<hr />`}${g.map((c) => html`<button key=${c} class=${c === cat ? 'on' : ''} onClick=${() => fijarCat(c)}><span>${c}</span></button>`)}`)}</nav>
        <section class="prefs-cuerpo"><h3>${cat}</h3>${cuerpo}</section>
      </div>
      ${fallo && html`<p class="error-prefs" role="alert">${fallo}</p>`}
      <div class="botones"><button class="btn sec" onClick=${cerrar}>Cancelar</button><button class="btn pri" onClick=${aceptar}>Aceptar</button></div>
    </div></div>`;
}
