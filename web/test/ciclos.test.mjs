// Los módulos de src/ no forman ningún ciclo de importación (ni con las importaciones
// dinámicas): cada ciclo que aparezca se nombra módulo a módulo. Y las capas apuntan hacia
// abajo: comun/ (estado, puente, el sustituto del marco de escritorio) no importa ninguna
// herramienta ni marco/.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const SRC = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../src');

// Especificadores relativos de un módulo: import/export … from, import 'x' e import('x').
// Los comentarios se quitan antes, para que un ejemplo en ellos no cuente.
function especificadores(codigo) {
  const limpio = codigo.replace(/(^|\s)\/\*[\s\S]*?\*\//g, '$1').replace(/(^|\s)\/\/.*$/gm, '$1');
  const r = [];
  const estatica = /(?:^|[^\w$.])(?:import|export)\s*(?:[\w$*{}\s,]+?\s*from\s*)?(['"])(\.{1,2}\/[^'"]+)\1/g;
  const dinamica = /(?:^|[^\w$.])import\s*\(\s*(['"`])(\.{1,2}\/[^'"`]+)\1\s*\)/g;
  for (const m of limpio.matchAll(estatica)) r.push(m[2]);
  for (const m of limpio.matchAll(dinamica)) r.push(m[2]);
  return r;
}

function modulos(dir) {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) => {
    const p = path.join(dir, e.name);
    if (e.isDirectory()) return modulos(p);
    return /\.m?js$/.test(e.name) ? [p] : [];
  });
}

// Grafo módulo → módulos que importa (rutas relativas a src/); las importaciones de
// hojas de estilo e imágenes no son aristas.
function grafoDe(dir) {
  const grafo = new Map();
  const rotas = [];
  for (const archivo of modulos(dir)) {
    const de = path.relative(dir, archivo);
    const a = new Set();
    for (const e of especificadores(fs.readFileSync(archivo, 'utf8'))) {
      if (!/\.m?js$/.test(e)) continue;
      const destino = path.resolve(path.dirname(archivo), e);
      if (!fs.existsSync(destino)) rotas.push(`${de} → ${e}`);
      else a.add(path.relative(dir, destino));
    }
    grafo.set(de, [...a].sort());
  }
  return { grafo, rotas };
}

// Por cada nudo (componente fuertemente conexa con más de un módulo, o uno que se importa a sí
// mismo): sus módulos y uno de sus ciclos, como lista que empieza y acaba en el mismo módulo.
function ciclos(grafo) {
  const indice = new Map(), bajo = new Map(), pila = [], enPila = new Set(), componentes = [];
  let n = 0;
  const visitar = (v) => {
    indice.set(v, n); bajo.set(v, n); n++;
    pila.push(v); enPila.add(v);
    for (const w of grafo.get(v) ?? []) {
      if (!indice.has(w)) { visitar(w); bajo.set(v, Math.min(bajo.get(v), bajo.get(w))); }
      else if (enPila.has(w)) bajo.set(v, Math.min(bajo.get(v), indice.get(w)));
    }
    if (bajo.get(v) !== indice.get(v)) return;
    const c = [];
    let w;
    do { w = pila.pop(); enPila.delete(w); c.push(w); } while (w !== v);
    componentes.push(c);
  };
  for (const v of [...grafo.keys()].sort()) if (!indice.has(v)) visitar(v);
  const r = [];
  for (const c of componentes) {
    const dentro = new Set(c);
    const inicio = c.sort()[0];
    if (c.length === 1 && !(grafo.get(inicio) ?? []).includes(inicio)) continue;
    // El camino más corto de vuelta al primero, dentro de la componente.
    const previo = new Map();
    const cola = [inicio];
    let fin = null;
    while (cola.length && fin === null) {
      const v = cola.shift();
      for (const w of grafo.get(v) ?? []) {
        if (w === inicio) { fin = v; break; }
        if (dentro.has(w) && !previo.has(w)) { previo.set(w, v); cola.push(w); }
      }
    }
    const camino = [inicio];
    for (let v = fin; v !== inicio; v = previo.get(v)) camino.splice(1, 0, v);
    r.push({ ciclo: [...camino, inicio], nudo: c });
  }
  return r;
}

// Importaciones contra la capa: las de un módulo de comun/ que salen de comun/.
function contraCapa(grafo) {
  const r = [];
  for (const [de, a] of grafo) {
    if (!de.startsWith('comun/')) continue;
    for (const x of a) if (!x.startsWith('comun/')) r.push(`${de} → ${x}`);
  }
  return r.sort();
}

test('especificadores: todas las formas de importar, solo las relativas y fuera de comentarios', () => {
  const codigo = [
    "import { a,\n  b } from './a.js';",
    "import * as c from '../c/c.js';",
    "import d from \"./d.mjs\";",
    "export { e } from './e.js';",
    "export * from './f.js';",
    "import './g.css';",
    "const h = () => import('./h.js');",
    "import { html } from 'htm';",
    "import TABLA from 'virtual:iconos';",
    "// import { x } from './comentado.js';",
    "/* import('./tambien-comentado.js') */",
    "const url = 'https://x.test/'; reimport('./no.js');",
  ].join('\n');
  assert.deepEqual(especificadores(codigo), ['./a.js', '../c/c.js', './d.mjs', './e.js', './f.js', './g.css', './h.js']);
});

test('ciclos: se encuentran y se nombran', () => {
  // Grafo, ciclos esperados y módulos de cada nudo.
  const casos = [
    [{ a: ['b'], b: ['c'], c: [] }, [], []],
    [{ a: ['b', 'c'], b: ['c'], c: [] }, [], []],
    [{ a: ['a'] }, [['a', 'a']], [['a']]],
    [{ a: ['b'], b: ['a'] }, [['a', 'b', 'a']], [['a', 'b']]],
    [{ x: ['a'], a: ['b'], b: ['c'], c: ['a', 'd'], d: [] }, [['a', 'b', 'c', 'a']], [['a', 'b', 'c']]],
    // Dos nudos distintos; dentro de un nudo con atajo se da el ciclo más corto.
    [{ a: ['b'], b: ['a'], c: ['d'], d: ['e'], e: ['c', 'd'] }, [['a', 'b', 'a'], ['c', 'd', 'e', 'c']], [['a', 'b'], ['c', 'd', 'e']]],
    [{ a: ['b', 'c'], b: ['c'], c: ['a'] }, [['a', 'c', 'a']], [['a', 'b', 'c']]],
  ];
  for (const [g, esperado, nudos] of casos) {
    const r = ciclos(new Map(Object.entries(g)));
    assert.deepEqual(r.map((x) => x.ciclo).sort(), esperado, JSON.stringify(g));
    assert.deepEqual(r.map((x) => [...x.nudo].sort()).sort(), nudos, JSON.stringify(g));
  }
});

test('src/ no tiene ciclos de importación ni importaciones rotas', () => {
  const { grafo, rotas } = grafoDe(SRC);
  assert.deepEqual(rotas, [], 'importaciones de módulos que no existen');
  // El grafo es el de verdad: el arranque llega a casi todos los módulos.
  const alcanzados = new Set();
  const ir = (v) => { if (alcanzados.has(v)) return; alcanzados.add(v); for (const w of grafo.get(v)) ir(w); };
  ir('index.js');
  assert.ok(alcanzados.size > grafo.size / 2, `el arranque solo llega a ${alcanzados.size} de ${grafo.size} módulos`);
  const r = ciclos(grafo).map(({ ciclo, nudo }) =>
    ciclo.join(' → ') + (nudo.length + 1 > ciclo.length ? ` (en un nudo de ${nudo.length}: ${nudo.join(', ')})` : ''));
  assert.deepEqual(r, [], 'ciclos de importación:\n' + r.join('\n'));
});

test('contraCapa: solo las importaciones de comun/ que salen de comun/', () => {
  const g = new Map(Object.entries({
    'index.js': ['marco/a.js', 'comun/b.js'],
    'marco/a.js': ['comun/b.js', 'visor/v.js'],
    'visor/v.js': ['comun/b.js', 'marco/a.js'],
    'comun/b.js': ['comun/c.js', 'visor/v.js'],
    'comun/c.js': ['marco/a.js', 'index.js'],
  }));
  assert.deepEqual(contraCapa(g), ['comun/b.js → visor/v.js', 'comun/c.js → index.js', 'comun/c.js → marco/a.js']);
});

test('comun/ no importa herramientas ni marco/ (tampoco con import dinámico)', () => {
  const r = contraCapa(grafoDe(SRC).grafo);
  assert.deepEqual(r, [], 'importaciones contra la capa:\n' + r.join('\n'));
});
