// Índice de búsqueda de la ayuda, hecho a partir de los artículos: una entrada por artículo y
// una por sección. Se usa al construir la interfaz; no va dentro de la aplicación.
import fs from 'node:fs';
import path from 'node:path';
import { JSDOM } from 'jsdom';

const limpio = (s) => String(s ?? '').replace(/\s+/g, ' ').trim();
// Texto de un nodo con un blanco entre bloques («paso uno.» «paso dos.» no se pegan).
function texto(nodo) {
  const copia = nodo.cloneNode(true);
  copia.querySelectorAll('li, p, td, th, figcaption, h2, h3, div').forEach((n) => n.append(' '));
  return limpio(copia.textContent);
}

export function leerArticulo(archivo) {
  const doc = new JSDOM(fs.readFileSync(archivo, 'utf8')).window.document;
  const meta = (n) => doc.querySelector(`meta[name="${n}"]`)?.getAttribute('content') ?? '';
  const art = doc.querySelector('article.articulo');
  const secciones = [...(art?.querySelectorAll('section[id]') ?? [])].map((s) => {
    const copia = s.cloneNode(true);
    copia.querySelector('h2')?.remove();
    return { id: s.id, h: limpio(s.querySelector('h2')?.textContent), x: texto(copia) };
  });
  return {
    doc,
    t: limpio(art?.querySelector('h1')?.textContent),
    s: meta('ayuda:seccion'),
    c: meta('ayuda:claves'),
    descripcion: meta('description'),
    entradilla: limpio(art?.querySelector('.entradilla')?.textContent),
    secciones,
  };
}

// Artículos de la carpeta de la ayuda, en el orden de las tarjetas de temas de la portada.
export function slugsAyuda(dir) {
  const portada = new JSDOM(fs.readFileSync(path.join(dir, 'index.html'), 'utf8')).window.document;
  const vistos = [];
  for (const a of portada.querySelectorAll('.rejilla-temas a[href]')) {
    const m = /^([a-z0-9-]+)\/(#.*)?$/.exec(a.getAttribute('href'));
    if (m && !vistos.includes(m[1])) vistos.push(m[1]);
  }
  for (const d of fs.readdirSync(dir).sort())
    if (!vistos.includes(d) && fs.existsSync(path.join(dir, d, 'index.html'))) vistos.push(d);
  return vistos;
}

export function generarIndice(dir, ahora = new Date()) {
  const entradas = [];
  for (const slug of slugsAyuda(dir)) {
    const a = leerArticulo(path.join(dir, slug, 'index.html'));
    const u = slug + '/';
    entradas.push({ u, a: '', t: a.t, h: '', s: a.s, x: limpio(a.descripcion + ' ' + a.entradilla), c: a.c });
    for (const s of a.secciones) entradas.push({ u, a: s.id, t: a.t, h: s.h, s: a.s, x: s.x });
  }
  return { generado: ahora.toISOString().replace(/\.\d{3}Z$/, 'Z'), entradas };
}

// node indice-ayuda.mjs CARPETA: escribe CARPETA/indice.json.
if (process.argv[1] && path.resolve(process.argv[1]) === path.resolve(new URL(import.meta.url).pathname)) {
  const dir = path.resolve(process.argv[2] ?? 'ayuda');
  fs.writeFileSync(path.join(dir, 'indice.json'), JSON.stringify(generarIndice(dir)));
}
