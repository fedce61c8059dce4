// Rellenar y firmar: marcas, firma e iniciales a mano (guardadas en las preferencias) y su
// colocación en la página.
import { servicios } from '../comun/servicios.js';
import { leerEstado, fijarEstado, avisar } from '../comun/estado.js';
import { preferencias, cambiarPreferencias, colorRgb, resolverAutor } from '../comun/prefs.js';
import { modificarDoc } from '../comun/modificar.js';
import { empezarAnotacion } from '../revision/comentarios.js';
import { bytesDeDataUrl } from '../revision/sellos.js';

export const MARCAS = { cruz: 'Cruz', check: 'Verificacion', punto: 'Punto', circulo: 'Circulo', linea: 'Linea' };
export const ANCHO_FIRMA = { firma: 150, iniciales: 56 };

// Trazos del lienzo a la firma guardada (puntos normalizados en su caja), o null con menos de dos puntos.
export function firmaDeTrazos(trazos) {
  const puntos = trazos.flat();
  if (puntos.length < 2) return null;
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  for (const [x, y] of puntos) { x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y); }
  const w = Math.max(1, x1 - x0), h = Math.max(1, y1 - y0);
  return {
    tipo: 'trazos', proporcion: w / h,
    trazos: trazos.filter((s) => s.length).map((s) => s.map(([x, y]) => [(x - x0) / w, (y - y0) / h])),
  };
}

// Trazos de la firma en puntos de la página, centrados en (x, y).
export function trazosEnPagina(valor, cual, x, y) {
  const W = ANCHO_FIRMA[cual];
  const H = W / Math.max(0.5, valor.proporcion || 3);
  return valor.trazos.map((s) => s.map(([u, v]) => [x - W / 2 + u * W, y - H / 2 + v * H]));
}

export function cajaFirmaImagen(cual, x, y, natural) {
  const W = ANCHO_FIRMA[cual];
  const [nw, nh] = natural?.[0] && natural?.[1] ? natural : [3, 1];
  const H = (W * nh) / nw;
  return [x - W / 2, y - H / 2, x + W / 2, y + H / 2];
}

const tamanoNatural = (url) => new Promise((ok) => {
  const im = new Image();
  im.onload = () => ok([im.naturalWidth, im.naturalHeight]);
  im.onerror = () => ok(null);
  im.src = url;
});

export async function colocarFirma(pagina, cual, x, y) {
  const v = preferencias().firmas?.[cual];
  if (!v) return undefined;
  const autor = await resolverAutor(servicios);
  let info;
  if (v.tipo === 'imagen') {
    const caja = cajaFirmaImagen(cual, x, y, await tamanoNatural(v.imagen));
    info = await modificarDoc('Firmando…', (d) => servicios.modificar('agregar_firma_imagen',
      { id: d.info.id, pagina, caja, imagen: bytesDeDataUrl(v.imagen), autor }));
  } else {
    const color = colorRgb(preferencias().firmas?.colorTinta ?? '#1d2a5c');
    info = await modificarDoc('Firmando…', (d) => servicios.modificar('agregar_firma_trazos',
      { id: d.info.id, pagina, trazos: trazosEnPagina(v, cual, x, y), color, autor }));
  }
  if (info) fijarEstado({ anotar: null });
  return info;
}

export async function colocarMarca(pagina, anotar, [x, y]) {
  const autor = await resolverAutor(servicios);
  const info = await modificarDoc('Agregando marca…', (d) => servicios.modificar('agregar_marca', {
    id: d.info.id, pagina, x, y, tam: anotar.modo === 'punto' ? 6 : 12, marca: MARCAS[anotar.modo], autor,
  }));
  if (info && !leerEstado().anotar?.fijo) fijarEstado({ anotar: null });
  return info;
}

// Guarda la firma o las iniciales; un valor que no cabe se rechaza con su aviso.
export function guardarFirma(cual, valor) {
  if (!cambiarPreferencias('firmas', { [cual]: valor })) {
    avisar(`No se ha podido guardar ${cual === 'iniciales' ? 'las iniciales' : 'la firma'} en este equipo (almacenamiento lleno): usa una imagen más pequeña.`, 'error', 8000);
    return false;
  }
  avisar(cual === 'iniciales' ? 'Iniciales guardadas en este equipo.' : 'Firma guardada en este equipo.', 'ok', 2500);
  return true;
}

export function accionFirma(id) {
  const cual = id === 'firma.crearIniciales' || id === 'firma.colocarIniciales' ? 'iniciales' : 'firma';
  if (id === 'firma.crear' || id === 'firma.crearIniciales' || !preferencias().firmas?.[cual]) {
    fijarEstado({ modal: 'firma', modalDatos: { cual } });
    return;
  }
  empezarAnotacion('firma', cual);
}
