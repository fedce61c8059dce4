// Formatos de la pantalla de inicio: tamaños, fechas relativas, ubicaciones y saludo.
export function tamanoArchivo(bytes) {
  if (bytes >= 1048576) return (bytes / 1048576).toFixed(1).replace('.', ',') + ' MB';
  return Math.max(1, Math.round(bytes / 1024)) + ' KB';
}

const hora = (d) => d.toLocaleTimeString('es-ES', { hour: '2-digit', minute: '2-digit' });
const mismoDia = (a, b) => a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

export function haceCuanto(ms, ahora = Date.now()) {
  const d = ahora - ms;
  if (d < 60e3) return 'Ahora';
  if (d < 3600e3) return 'Hace ' + Math.round(d / 60e3) + ' min';
  const f = new Date(ms), h = new Date(ahora);
  if (mismoDia(f, h)) return 'Hoy, ' + hora(f);
  const ayer = new Date(h.getFullYear(), h.getMonth(), h.getDate() - 1);
  if (mismoDia(f, ayer)) return 'Ayer, ' + hora(f);
  return f.toLocaleDateString('es-ES', { day: 'numeric', month: 'short' });
}

export function ubicacionCorta(ruta) {
  let partes = String(ruta ?? '').split(/[\\/]/).filter(Boolean).slice(0, -1);
  if (partes.includes('Users') || partes.includes('home')) partes = partes.slice(2);
  return partes.length ? partes.slice(-3).join(' › ') : '/';
}

export function saludo(fecha = new Date()) {
  const h = fecha.getHours();
  if (h < 6) return 'Buenas noches';
  if (h < 14) return 'Buenos días';
  if (h < 21) return 'Buenas tardes';
  return 'Buenas noches';
}

// Párrafo de licencias de lo que se entrega; Tesseract solo cuando va con el programa.
export function textoComponentes(piezas = {}) {
  let ocr = '';
  if (piezas.tesseract) ocr = '; Tesseract OCR (Apache 2.0) con Leptonica (licencia BSD de dos cláusulas)' + (piezas.tessdata ? ' y los modelos de idioma tessdata (Apache 2.0)' : '');
  return 'Brevian incluye componentes de código abierto: PDFium (licencia BSD de tres cláusulas)' + ocr +
    '; los tipos de letra Manrope, Space Grotesk y JetBrains Mono, y los de edición Liberation, Noto, Source Sans 3 y Source Serif 4 (SIL Open Font License 1.1).';
}

// Valores que se guardan tal como los pide cada control.
export const recientesValidos = (v) => {
  const n = Math.trunc(Number(v));
  if (!String(v).trim() || !isFinite(n) || n === 0) return 30;
  return Math.min(100, Math.max(1, n));
};
export const inicialesValidas = (v) => String(v ?? '').toUpperCase().slice(0, 4);

