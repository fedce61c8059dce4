// Gestos sobre la página con un modo de comentario: clic (notas, textos, sellos, firma y
// marcas de Rellenar y firmar), arrastre (formas, tinta, goma) y su esbozo mientras se hace.
import { servicios } from '../comun/servicios.js';
import { leerEstado, fijarEstado, avisar, docActivo } from '../comun/estado.js';
import { modificarDoc } from '../comun/modificar.js';
import {
  COLOR_MAQUINA, claseGesto, cajaDe, cajaCuadro, nuevaDeArrastre, rechazarPequena, pedirTexto, agregarComentario, alCrear,
} from './comentarios.js';
import { colocarSello } from './sellos.js';
import { MARCAS, colocarMarca, colocarFirma } from '../firma/rellenar.js';

const COLOR_SELLO = [0.13, 0.45, 0.24];

export async function anotarConClic(pagina, anotar, [x, y]) {
  const { modo } = anotar;
  const color = anotar.color ?? null;
  switch (modo) {
    case 'nota': {
      const t = await pedirTexto('Agregar nota', 'Texto de la nota');
      if (t === null) return;
      return agregarComentario({ pagina, tipo: 'Nota', caja: [x, y, x + 20, y + 20], geometria: 'Rectangulo', color, contenido: t });
    }
    case 'insertar': {
      const t = await pedirTexto('Insertar texto', 'Texto que falta', false);
      if (t === null) return;
      return agregarComentario({ pagina, tipo: 'Insercion', caja: [x - 5, y - 8, x + 5, y + 2], geometria: 'Rectangulo', color, contenido: t });
    }
    case 'cuadro':
    case 'maquina': {
      const t = await pedirTexto(modo === 'cuadro' ? 'Cuadro de texto' : 'Agregar texto', 'Texto');
      if (!t) return;
      return agregarComentario({
        pagina, tipo: modo === 'cuadro' ? 'CuadroTexto' : 'Maquina', caja: cajaCuadro(x, y, t),
        geometria: { Texto: { texto: t, tamano: 11 } }, color: modo === 'maquina' ? COLOR_MAQUINA : color, contenido: t,
      });
    }
    case 'sello': {
      const def = anotar.selloDef ?? { tipo: 'texto', titulo: anotar.sello ?? 'APROBADO', color: color ?? COLOR_SELLO, dinamico: false };
      const info = await colocarSello(pagina, def, x, y);
      if (info) alCrear();
      return info;
    }
    case 'firma':
      return colocarFirma(pagina, anotar.campo ?? 'firma', x, y);
    default:
      if (MARCAS[modo]) return colocarMarca(pagina, anotar, [x, y]);
      avisar(`Aún no disponible en esta versión (${modo}).`, 'pendiente', 5000);
  }
}

export async function anotarConArrastre(pagina, anotar, puntos) {
  const { modo } = anotar;
  const caja = cajaDe(puntos);
  if (rechazarPequena(caja)) return;
  // Los recuadros de campo, firma y censura los dibujan sus capas; si uno llega aquí, se avisa.
  if (modo === 'campo' || modo === 'certificado' || modo === 'censura') {
    if (modo === 'certificado') fijarEstado({ anotar: null });
    window.dispatchEvent(new CustomEvent('brevian:zona-anotar', { detail: { modo, pagina, caja, campo: anotar.campo } }));
    return;
  }
  if (modo === 'goma') {
    const info = await modificarDoc('Borrando…', async (d) => {
      const r = await servicios.modificar('borrar_tinta', { id: d.info.id, pagina, puntos, radio: 6 });
      const [desc, n] = Array.isArray(r) ? r : [r, 1];
      if (!n) avisar('La goma solo borra dibujos a mano alzada (no los bloqueados ni las firmas).', 'info', 3500);
      return desc;
    });
    return info;
  }
  let texto = '';
  if (modo === 'llamada') {
    texto = await pedirTexto('Llamada', 'Texto');
    if (!texto) return;
  }
  const tam = docActivo()?.info.paginas?.[pagina];
  const nueva = nuevaDeArrastre(pagina, modo, puntos, texto, tam ? [tam.ancho, tam.alto] : null);
  if (!nueva) return;
  nueva.color = anotar.color ?? null;
  return agregarComentario(nueva);
}

// Pulsación sobre la página con un modo de clic o de arrastre: el visor da la hoja, la capa
// sin girar donde se dibuja el esbozo y cómo pasar del puntero a puntos de la página.
export function pulsarAnotar(ev, pagina, capa, escala, puntoEn) {
  const e = leerEstado();
  const anotar = e.anotar;
  const clase = claseGesto(anotar?.modo, e.herramienta);
  if (!clase || clase === 'texto') return false;
  ev.preventDefault();
  const inicio = puntoEn(ev.clientX, ev.clientY);
  if (clase === 'clic') {
    const soltar = () => {
      window.removeEventListener('mouseup', soltar);
      anotarConClic(pagina, anotar, inicio);
    };
    window.addEventListener('mouseup', soltar);
    return true;
  }
  const modo = anotar.modo;
  const polilinea = modo === 'dibujo' || modo === 'goma';
  const segmento = modo === 'linea' || modo === 'flecha' || modo === 'llamada';
  const puntos = [inicio];
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('class', 'esbozo');
  const forma = document.createElementNS(ns, polilinea ? 'polyline' : segmento ? 'line' : 'rect');
  svg.appendChild(forma);
  capa.appendChild(svg);
  const dibujar = () => {
    const s = (v) => String(v * escala);
    const Q = puntos[puntos.length - 1];
    if (polilinea) forma.setAttribute('points', puntos.map(([x, y]) => `${x * escala},${y * escala}`).join(' '));
    else if (segmento) {
      forma.setAttribute('x1', s(inicio[0])); forma.setAttribute('y1', s(inicio[1]));
      forma.setAttribute('x2', s(Q[0])); forma.setAttribute('y2', s(Q[1]));
    } else {
      const c = cajaDe([inicio, Q]);
      forma.setAttribute('x', s(c[0])); forma.setAttribute('y', s(c[1]));
      forma.setAttribute('width', s(c[2] - c[0])); forma.setAttribute('height', s(c[3] - c[1]));
    }
  };
  dibujar();
  const mover = (m) => {
    const q = puntoEn(m.clientX, m.clientY);
    if (polilinea) puntos.push(q);
    else puntos[1] = q;
    dibujar();
  };
  const soltar = (m) => {
    window.removeEventListener('mousemove', mover);
    window.removeEventListener('mouseup', soltar);
    const q = puntoEn(m.clientX, m.clientY);
    if (polilinea) { if (puntos.length < 2 || q[0] !== puntos[puntos.length - 1][0] || q[1] !== puntos[puntos.length - 1][1]) puntos.push(q); } else puntos[1] = q;
    svg.remove();
    anotarConArrastre(pagina, anotar, puntos.length > 1 ? puntos : [inicio, inicio]);
  };
  window.addEventListener('mousemove', mover);
  window.addEventListener('mouseup', soltar);
  return true;
}
