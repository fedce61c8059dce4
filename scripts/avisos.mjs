// Escribe el archivo de avisos de terceros con los textos de licencia de lo que acompaña al
// programa: los paquetes de npm que entran en la interfaz, PDFium (vendor/pdfium/licencias),
// y los tipos de letra de edición (fuentes/).
//   node scripts/avisos.mjs DESTINO [RAÍZ]
import fs from 'node:fs';
import path from 'node:path';

const destino = process.argv[2];
const raiz = path.resolve(process.argv[3] ?? path.join(path.dirname(new URL(import.meta.url).pathname), '..'));
if (!destino) {
  console.error('uso: node scripts/avisos.mjs DESTINO [RAÍZ]');
  process.exit(2);
}

const leer = (f) => fs.readFileSync(f, 'utf8').replace(/\r\n/g, '\n').trim();
const existe = (f) => { try { return fs.statSync(f).isFile(); } catch { return false; } };
const NOMBRES_LICENCIA = /^(licen[cs]e|copying|notice)(\.(md|txt))?$/i;
const raya = '='.repeat(78);
const bloques = [];
const anadir = (titulo, texto) => bloques.push(`${raya}\n${titulo}\n${raya}\n\n${texto.trim()}\n`);

// --- Paquetes de npm que se entregan: los de la interfaz, sus tipos de letra y sus iconos.
const web = path.join(raiz, 'web');
const pj = JSON.parse(fs.readFileSync(path.join(web, 'package.json'), 'utf8'));
const entregados = [
  ...Object.keys(pj.dependencies ?? {}),
  ...Object.keys(pj.devDependencies ?? {}).filter((n) => n.startsWith('@fontsource/') || n === 'lucide-static'),
].sort();
const faltan = [];
for (const nombre of entregados) {
  const dir = path.join(web, 'node_modules', nombre);
  let meta;
  try {
    meta = JSON.parse(fs.readFileSync(path.join(dir, 'package.json'), 'utf8'));
  } catch {
    faltan.push(nombre);
    continue;
  }
  const textos = fs.readdirSync(dir).filter((f) => NOMBRES_LICENCIA.test(f)).sort().map((f) => leer(path.join(dir, f)));
  if (!textos.length) faltan.push(nombre);
  anadir(`${nombre} ${meta.version ?? ''} (${meta.license ?? 'licencia sin indicar'})`, textos.join('\n\n') || 'El paquete no trae texto de licencia.');
}

// --- PDFium y las bibliotecas que lleva dentro.
const licPdfium = path.join(raiz, 'vendor/pdfium/licencias');
if (fs.existsSync(licPdfium)) {
  const archivos = fs.readdirSync(licPdfium, { recursive: true }).map(String)
    .filter((f) => existe(path.join(licPdfium, f))).sort((a, b) => (a === 'pdfium.txt' ? -1 : b === 'pdfium.txt' ? 1 : a.localeCompare(b)));
  for (const f of archivos) anadir(`PDFium: ${f.replace(/\.(txt|md|ijg)$/, '')}`, leer(path.join(licPdfium, f)));
} else {
  faltan.push('vendor/pdfium/licencias');
}

// --- Tipos de letra de edición: el aviso de derechos y la licencia de cada familia, leídos
// de la tabla de nombres del propio archivo.
function nombresTtf(b) {
  const n = b.readUInt16BE(4);
  for (let i = 0; i < n; i++) {
    const r = 12 + i * 16;
    if (b.toString('latin1', r, r + 4) !== 'name') continue;
    const t = b.readUInt32BE(r + 8);
    const cuenta = b.readUInt16BE(t + 2), cadenas = t + b.readUInt16BE(t + 4);
    const res = {};
    for (let j = 0; j < cuenta; j++) {
      const e = t + 6 + j * 12;
      const plataforma = b.readUInt16BE(e), id = b.readUInt16BE(e + 6);
      const largo = b.readUInt16BE(e + 8), desde = cadenas + b.readUInt16BE(e + 10);
      if (plataforma !== 3 || res[id] !== undefined) continue;
      const s = Buffer.from(b.subarray(desde, desde + largo));
      s.swap16();
      res[id] = s.toString('utf16le');
    }
    return res;
  }
  return {};
}
const dirFuentes = path.join(raiz, 'fuentes');
const familias = new Map();
if (fs.existsSync(dirFuentes)) {
  for (const f of fs.readdirSync(dirFuentes).filter((x) => /\.(ttf|otf)$/i.test(x)).sort()) {
    const n = nombresTtf(fs.readFileSync(path.join(dirFuentes, f)));
    const familia = n[16] ?? n[1] ?? f;
    if (!familias.has(familia)) familias.set(familia, { derechos: n[0] ?? '', licencia: n[13] ?? '', url: n[14] ?? '' });
  }
}
let ofl = null;
for (const nombre of entregados.filter((x) => x.startsWith('@fontsource/'))) {
  const f = path.join(web, 'node_modules', nombre, 'LICENSE');
  if (existe(f) && /SIL OPEN FONT LICENSE/i.test(fs.readFileSync(f, 'utf8'))) { ofl = leer(f); break; }
}
if (familias.size) {
  const sangria = (t) => t.trim().split('\n').map((l) => '  ' + l.trim()).join('\n');
  const filas = [...familias].map(([fam, d]) => [fam, sangria(d.derechos), sangria(d.licencia), d.url && sangria(d.url)].filter(Boolean).join('\n'));
  anadir('Tipos de letra de edición (carpeta fuentes)', filas.join('\n\n') + (ofl ? '\n\n' + ofl : ''));
}

const cabecera = 'Brevian: avisos y licencias de los componentes de terceros que acompañan al programa.\n';
fs.mkdirSync(path.dirname(path.resolve(destino)), { recursive: true });
fs.writeFileSync(destino, cabecera + '\n' + bloques.join('\n'));
if (faltan.length) console.error('[avisos] sin texto de licencia: ' + faltan.join(', '));
