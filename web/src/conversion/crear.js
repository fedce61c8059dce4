// Compresión y documentos nuevos: comprimir el documento o varios archivos, una página en
// blanco y un PDF desde imágenes.
import { servicios } from '../comun/servicios.js';
import { fijarEstado, avisar, preguntar } from '../comun/estado.js';
import { anadirPestana } from '../comun/documentos.js';
import { conOcupado } from '../comun/errores.js';

export const NIVELES = [
  { valor: 0, etiqueta: 'Alta calidad (220 ppp)' },
  { valor: 1, etiqueta: 'Calidad media (150 ppp)' },
  { valor: 2, etiqueta: 'Tamaño mínimo (100 ppp)' },
];

export const PAPELES = {
  A4: [595.28, 841.89], A3: [841.89, 1190.55], A5: [419.53, 595.28], Carta: [612, 792], Legal: [612, 1008],
};

// Ancho y alto en puntos de un papel, girado si es horizontal.
export function tamanoPapel(papel, orientacion) {
  const [w, h] = PAPELES[papel] ?? PAPELES.A4;
  return orientacion === 'h' ? { ancho: h, alto: w } : { ancho: w, alto: h };
}

// "1,91 MB", "977 KB".
export function tamanoLegible(bytes) {
  if (bytes >= 1048576) return (bytes / 1048576).toFixed(2).replace('.', ',') + ' MB';
  return Math.max(1, Math.round(bytes / 1024)) + ' KB';
}

export function textoInforme(i) {
  const antes = Number(i.tamano_antes) || 0, despues = Number(i.tamano_despues) || 0;
  const t = antes > 0 ? Math.round((1 - despues / antes) * 100) : 0;
  const cambio = t >= 0 ? '\u2212' + t : '+' + -t;
  let s = `Antes: ${tamanoLegible(antes)} · Después: ${tamanoLegible(despues)} (${cambio} %) · Imágenes reducidas: ${i.imagenes_reducidas}`;
  if (Number(i.imagenes_omitidas)) s += ` · sin tocar: ${i.imagenes_omitidas}`;
  return s;
}

const nombreDe = (ruta) => String(ruta).split(/[\\/]/).pop();
const CANCELAR = { etiqueta: 'Cancelar', valor: null };
const primario = (etiqueta) => ({ etiqueta, valor: 'si', principal: true });
const CERRAR = [{ etiqueta: 'Cerrar', valor: null, principal: true }];
const campoNivel = { id: 'n', etiqueta: 'Nivel', tipo: 'select', valor: '1', opciones: NIVELES.map((n) => ({ valor: String(n.valor), etiqueta: n.etiqueta })) };

async function elegir(f) {
  try {
    return await f();
  } catch {
    return null;
  }
}

// Comprime el documento activo; `modificarDoc` aplica el descriptor.
export async function comprimirDocumento(modificarDoc, avanzada) {
  const r = await preguntar(avanzada
    ? {
      titulo: 'Optimización avanzada',
      campos: [
        { id: 'dpi', etiqueta: 'Resolución máxima de imágenes (ppp)', tipo: 'numero', valor: 150, min: 36, max: 1200, ancho: 'medio' },
        { id: 'q', etiqueta: 'Calidad JPEG (1–100)', tipo: 'numero', valor: 75, min: 1, max: 100, ancho: 'medio' },
        { id: 'mini', etiqueta: 'Quitar miniaturas de página', tipo: 'casilla', valor: true },
        { id: 'js', etiqueta: 'Quitar JavaScript del documento', tipo: 'casilla', valor: false },
        { id: 'meta', etiqueta: 'Quitar metadatos XMP', tipo: 'casilla', valor: false },
      ],
      botones: [CANCELAR, primario('Optimizar')],
    }
    : { titulo: 'Comprimir un PDF', campos: [campoNivel], botones: [CANCELAR, primario('Comprimir')] });
  if (r.boton !== 'si') return;
  const v = r.valores;
  const args = avanzada
    ? { nivel: null, opciones: { dpi: Number(v.dpi), calidad_jpeg: Math.round(Number(v.q)), quitar_miniaturas: !!v.mini, quitar_javascript: !!v.js, quitar_metadatos: !!v.meta } }
    : { nivel: Number(v.n), opciones: null };
  let informe = null;
  const info = await modificarDoc('Comprimiendo…', async (d) => {
    const res = await servicios.modificar('comprimir', { id: d.info.id, ...args });
    informe = res.informe;
    return res.documento;
  });
  if (!info || !informe) return;
  await preguntar({ titulo: 'Compresión terminada', texto: textoInforme(informe) + '. Guarda el documento para conservar el resultado.', botones: CERRAR });
}

export async function comprimirVarios() {
  const rutas = await elegir(() => servicios.elegirPdf(true, 'Archivos que comprimir'));
  if (!rutas?.length) return;
  const r = await preguntar({
    titulo: 'Comprimir varios archivos',
    texto: `${rutas.length} archivo(s). Se guarda una copia «_comprimido» junto a cada uno.`,
    campos: [campoNivel],
    botones: [CANCELAR, primario('Comprimir')],
  });
  if (r.boton !== 'si') return;
  const lista = await conOcupado('Comprimiendo…', () => servicios.llamar('comprimir_archivos', { rutas, nivel: Number(r.valores.n) }));
  if (!Array.isArray(lista)) return;
  await preguntar({
    titulo: 'Compresión terminada',
    texto: lista.map((a) => nombreDe(a.origen) + ': ' + textoInforme(a.informe)).join(' | '),
    botones: CERRAR,
  });
}

export async function crearEnBlanco() {
  const r = await preguntar({
    titulo: 'Página en blanco',
    campos: [
      { id: 'p', etiqueta: 'Tamaño', tipo: 'select', valor: 'A4', ancho: 'medio', opciones: Object.keys(PAPELES).map((p) => ({ valor: p, etiqueta: p })) },
      { id: 'o', etiqueta: 'Orientación', tipo: 'select', valor: 'v', ancho: 'medio', opciones: [{ valor: 'v', etiqueta: 'Vertical' }, { valor: 'h', etiqueta: 'Horizontal' }] },
    ],
    botones: [CANCELAR, primario('Crear')],
  });
  if (r.boton !== 'si') return;
  const info = await conOcupado('Creando…', () => servicios.llamar('crear_en_blanco', tamanoPapel(r.valores.p, r.valores.o)));
  if (!info) return;
  anadirPestana(info);
  fijarEstado({ herramienta: null });
}

export async function crearDesdeImagenes() {
  const rutas = await elegir(() => servicios.elegirImagenes('Imágenes para el PDF'));
  if (!rutas?.length) return;
  const info = await conOcupado('Creando PDF…', () => servicios.llamar('crear_desde_imagenes', { rutas }));
  if (!info) return;
  anadirPestana(info);
  fijarEstado({ herramienta: null });
  avisar(`PDF creado con ${rutas.length} imagen(es). Guárdalo para conservarlo.`, 'ok', 5000);
}
