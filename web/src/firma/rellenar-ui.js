// Diálogo para crear la firma o las iniciales (dibujar, escribir o imagen) y sus tarjetas en
// el panel de Rellenar y firmar.
import { html } from '../comun/html.js';
import { useEffect, useRef, useState } from 'preact/hooks';
import { usarEstado, fijarEstado, avisar } from '../comun/estado.js';
import { preferencias } from '../comun/prefs.js';
import { Icono } from '../comun/iconos.js';
import { ejecutarAccion } from '../marco/acciones.js';
import { terminarAnotacion } from '../revision/comentarios.js';
import { firmaDeTrazos, guardarFirma } from './rellenar.js';
import { VistaFirma, usarPreferencias } from '../revision/sellos-ui.js';

export const FAMILIAS_FIRMA = '"Dancing Script", "Snell Roundhand", "Apple Chancery", "Segoe Script", cursive';
const GUIA = '#d8d5cc';

// Recorta el lienzo a la tinta (sin la guía) con 4 píxeles de margen; PNG como data URL.
export function recortarTinta(lienzo) {
  const g = lienzo.getContext('2d');
  const { width: W, height: H } = lienzo;
  const img = g.getImageData(0, 0, W, H);
  const d = img.data;
  let x0 = W, y0 = H, x1 = -1, y1 = -1;
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      const i = (y * W + x) * 4;
      if (Math.abs(d[i] - 216) <= 5 && Math.abs(d[i + 1] - 213) <= 5) { d[i + 3] = 0; continue; }
      if (d[i + 3] > 40) { x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y); }
    }
  }
  const limpio = document.createElement('canvas');
  limpio.width = W; limpio.height = H;
  limpio.getContext('2d').putImageData(img, 0, 0);
  if (x1 < 0) return limpio.toDataURL('image/png');
  const r = document.createElement('canvas');
  r.width = x1 - x0 + 1 + 8; r.height = y1 - y0 + 1 + 8;
  r.getContext('2d').drawImage(limpio, x0 - 4, y0 - 4, r.width, r.height, 0, 0, r.width, r.height);
  return r.toDataURL('image/png');
}

export function DialogoFirma({ cual }) {
  const ini = cual === 'iniciales';
  const H = ini ? 140 : 170;
  const [pestana, fijarPestana] = useState('dibujar');
  const [trazos, fijarTrazos] = useState([]);
  const id = preferencias().identidad ?? {};
  const [texto, fijarTexto] = useState(String((ini ? id.iniciales : id.nombre) ?? ''));
  const [imagen, fijarImagen] = useState(null);
  const [, fijarFuente] = useState(0);
  const lienzo = useRef(null);
  const tinta = preferencias().firmas?.colorTinta ?? '#1d2a5c';
  const tam = ini ? 64 : 54;
  useEffect(() => {
    document.fonts?.load?.(`${tam}px "Dancing Script"`).then(() => fijarFuente((n) => n + 1), () => {});
  }, []);
  useEffect(() => {
    const c = lienzo.current;
    if (!c) return;
    const g = c.getContext('2d');
    g.clearRect(0, 0, 520, H);
    g.save();
    g.setLineDash([4, 4]); g.strokeStyle = GUIA; g.lineWidth = 1;
    g.beginPath(); g.moveTo(20, H - 34); g.lineTo(500, H - 34); g.stroke();
    g.restore();
    if (pestana === 'dibujar') {
      g.strokeStyle = tinta; g.lineWidth = 2.4; g.lineCap = 'round'; g.lineJoin = 'round';
      for (const s of trazos) {
        g.beginPath();
        s.forEach(([x, y], i) => (i ? g.lineTo(x, y) : g.moveTo(x, y)));
        if (s.length === 1) g.lineTo(s[0][0] + 0.01, s[0][1]);
        g.stroke();
      }
    } else if (pestana === 'escribir') {
      g.fillStyle = tinta; g.font = `${tam}px ${FAMILIAS_FIRMA}`; g.textBaseline = 'alphabetic';
      g.fillText(texto, 28, H - 44, 464);
    }
  });
  const punto = (ev) => {
    const r = lienzo.current.getBoundingClientRect();
    return [((ev.clientX - r.left) * 520) / r.width, ((ev.clientY - r.top) * H) / r.height];
  };
  const pulsar = (ev) => {
    if (pestana !== 'dibujar' || ev.button !== 0) return;
    ev.preventDefault();
    fijarTrazos((t) => [...t, [punto(ev)]]);
    const mover = (m) => fijarTrazos((t) => [...t.slice(0, -1), [...t[t.length - 1], punto(m)]]);
    const soltar = () => { window.removeEventListener('mousemove', mover); window.removeEventListener('mouseup', soltar); };
    window.addEventListener('mousemove', mover);
    window.addEventListener('mouseup', soltar);
  };
  const leerImagen = (ev) => {
    const f = ev.currentTarget.files?.[0];
    if (!f) return;
    const lector = new FileReader();
    lector.onload = () => fijarImagen(String(lector.result));
    lector.readAsDataURL(f);
  };
  const cerrar = () => fijarEstado({ modal: null, modalDatos: null });
  const guardar = () => {
    let valor;
    if (pestana === 'dibujar') {
      valor = firmaDeTrazos(trazos);
      if (!valor) { avisar('Dibuja la firma en el recuadro.', 'info'); return; }
    } else if (pestana === 'escribir') {
      if (!texto.trim()) { avisar('Escribe tu nombre.', 'info'); return; }
      valor = { tipo: 'imagen', imagen: recortarTinta(lienzo.current) };
    } else {
      if (!imagen) { avisar('Elige una imagen.', 'info'); return; }
      valor = { tipo: 'imagen', imagen };
    }
    if (guardarFirma(cual, valor)) cerrar();
  };
  const tab = (id, nombre) => html`<button role="tab" aria-selected=${pestana === id} class=${'pest' + (pestana === id ? ' on' : '')}
    onClick=${() => fijarPestana(id)}>${nombre}</button>`;
  return html`<div class="velo velo-alto" onMouseDown=${(ev) => ev.target === ev.currentTarget && cerrar()}>
    <div class="dialogo dialogo-firma" role="dialog" aria-modal="true" aria-label="Crear firma">
      <h2>${ini ? 'Crear iniciales' : 'Crear firma'}</h2>
      <div class="dialogo-cuerpo pila">
        <div class="pestanas-com" role="tablist">${tab('dibujar', 'Dibujar')}${tab('escribir', 'Escribir')}${tab('imagen', 'Imagen')}</div>
        ${pestana === 'escribir' && html`<label class="campo"><span>Texto</span><input value=${texto} onInput=${(ev) => fijarTexto(ev.currentTarget.value)} /></label>`}
        ${pestana !== 'imagen' ? html`<canvas ref=${lienzo} class="lienzo-firma" width="520" height=${H} onMouseDown=${pulsar}></canvas>`
          : html`<label class="zona-imagen">${imagen ? html`<img src=${imagen} alt="Firma" style=${{ maxHeight: '120px' }} />` : html`<${Icono} n="image" />`}
            <input type="file" accept="image/png,image/jpeg" onChange=${leerImagen} /></label>
            <p class="nota-dialogo">PNG con fondo transparente o JPEG.</p>`}
      </div>
      <div class="botones">
        ${pestana === 'dibujar' && html`<button class="btn sec" onClick=${() => fijarTrazos([])}>Borrar</button><span class="hueco"></span>`}
        <button class="btn sec" onClick=${cerrar}>Cancelar</button>
        <button class="btn pri" onClick=${guardar}>Guardar</button>
      </div>
    </div></div>`;
}

// Sección «Tu firma» de Rellenar y firmar.
export function TarjetasFirma() {
  const e = usarEstado();
  const p = usarPreferencias();
  const modo = e.anotar?.modo === 'firma' ? e.anotar.campo ?? 'firma' : null;
  const tarjeta = (cual, etiqueta, colocar, crear) => {
    const v = p.firmas?.[cual];
    return html`<div class=${'tarjeta-firma' + (modo === cual ? ' on' : '')}>
      <button class="area-firma" title=${v ? 'Haz clic y luego pulsa en la página' : 'Crear'} onClick=${() => ejecutarAccion(colocar)}>
        ${v ? html`<${VistaFirma} valor=${v} alto=${40} />` : html`<span class="crear-firma"><${Icono} n="plus" />${cual === 'iniciales' ? 'Agregar iniciales' : 'Agregar firma'}</span>`}
      </button>
      <div class="pie-firma"><span>${etiqueta}</span>${v && html`<button class="chip-btn" onClick=${() => ejecutarAccion(crear)}>Cambiar</button>`}</div>
    </div>`;
  };
  return html`<section class="seccion"><h4>Tu firma</h4>
    <div class="tarjetas-firma">${tarjeta('firma', 'Firma', 'firma.colocar', 'firma.crear')}${tarjeta('iniciales', 'Iniciales', 'firma.colocarIniciales', 'firma.crearIniciales')}</div>
    ${modo && html`<p class="nota-panel">Haz clic en la página donde quieres firmar. <a onClick=${terminarAnotacion}>Cancelar</a></p>`}
  </section>`;
}
