// Los programas que llaman las pruebas están en la lista de scripts/dependencias.sh, que
// los comprueba tras instalar: uno que no esté solo fallaría en una máquina nueva, donde
// nadie lo instaló a mano.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const raiz = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

// Los nombres de la lista (sin ruta ni paquete) y lo que trae cualquier Debian.
const guion = fs.readFileSync(path.join(raiz, "scripts/dependencias.sh"), "utf8");
const lista = /\nnecesarios=\(\n([\s\S]*?)\n\)/.exec(guion)[1];
const listados = new Set(lista.split(/\s+/).filter(Boolean).map((e) => path.basename(e.slice(0, e.lastIndexOf("=")))));
const deBase = new Set(["bash", "sh", "cd", "command", "exec", "env", "cat", "cp", "head", "printf", "tar", "gzip", "cmp",
  "setpriv", "stat"]);

function* archivos(dir, extensiones) {
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    const ruta = path.join(dir, e.name);
    if (e.isDirectory() && e.name !== "node_modules") yield* archivos(ruta, extensiones);
    else if (extensiones.includes(path.extname(e.name))) yield ruta;
  }
}

// Programa → archivo que lo llama: los de execFileSync/spawn… con el nombre escrito en los
// guiones de node, y en C++ la primera palabra de las órdenes que se pasan al intérprete y
// las que siguen a un «&&».
function llamados() {
  const vistos = new Map();
  const anotar = (p, f) => { if (!vistos.has(p)) vistos.set(p, path.relative(raiz, f)); };
  for (const dir of ["tests", "web/test"]) {
    for (const f of archivos(path.join(raiz, dir), [".mjs", ".js"])) {
      const t = fs.readFileSync(f, "utf8");
      for (const m of t.matchAll(/\b(?:execFileSync|execFile|spawnSync|spawn|execSync)\(\s*"([^"\s]+)"/g)) anotar(m[1], f);
    }
  }
  for (const f of archivos(path.join(raiz, "tests"), [".cpp", ".hpp"])) {
    const t = fs.readFileSync(f, "utf8");
    for (const m of t.matchAll(/\b(?:ejecutar|salida|correr|estado|en_pki|popen|system)\(\s*(?:std::string\()?"([^"\s]+)[\s"]/g))
      anotar(m[1], f);
    for (const [, literal] of t.matchAll(/"((?:[^"\\\n]|\\.)*)"/g))
      for (const m of literal.matchAll(/&&\s*([a-z][\w.+-]*)(?=\s)/g)) anotar(m[1], f);
  }
  return vistos;
}

test("cada programa que llaman las pruebas está en la lista que comprueba dependencias.sh", () => {
  const vistos = llamados();
  for (const p of ["qpdf", "WebKitWebDriver", "openssl", "unzip", "python3"]) assert.ok(vistos.has(p) || vistos.has(`/usr/bin/${p}`), p);
  const fuera = [...vistos].filter(([p]) => !listados.has(path.basename(p)) && !deBase.has(p) && !p.startsWith("/tmp/"))
    .map(([p, f]) => `${p} (${f})`);
  assert.deepEqual(fuera, []);
});
