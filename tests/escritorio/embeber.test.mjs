// El generador de la tabla de archivos: Brotli, archivos idénticos una vez y resúmenes de
// los guiones para la política de contenidos.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { fileURLToPath } from "node:url";

const raiz = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const generador = process.env.BREVIAN_EMBEBER ??
  path.join(path.dirname(process.env.BREVIAN_BINARIO ?? path.join(raiz, "build/src/plataforma/brevian")), "brevian_embeber");
const hash = (t) => `'sha256-${crypto.createHash("sha256").update(t).digest("base64")}'`;

test("tabla de archivos: comprimidos, sin duplicados y con los resúmenes de los guiones", () => {
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "brevian-embeber-"));
  try {
    const web = path.join(tmp, "web");
    fs.mkdirSync(path.join(web, "assets"), { recursive: true });
    fs.mkdirSync(path.join(web, "ayuda", "art"), { recursive: true });
    const logo = Buffer.from("<svg xmlns='http://www.w3.org/2000/svg'><rect/></svg>".repeat(20));
    fs.writeFileSync(path.join(web, "assets", "logo.svg"), logo);
    fs.writeFileSync(path.join(web, "ayuda", "logo.svg"), logo);
    fs.writeFileSync(path.join(web, "assets", "index.js"), "export const a = 1;\n");
    fs.writeFileSync(path.join(web, "index.html"), '<!doctype html><script type="module" src="/assets/index.js"></script>');
    const datos = '\n  window.datos = {"ruta": ["Ayuda", "Abrir"]};\n';
    const marca = "document.documentElement.classList.add('js')";
    fs.writeFileSync(path.join(web, "ayuda", "art", "index.html"),
      `<html><head><SCRIPT>${datos}</SCRIPT><script src="/ayuda/ayuda.js" defer></script>` +
      `<script >${marca}</script><scripts>no</scripts></head><body><p>a</p>` +
      "<script>a = 1;\r\nb = 2;\r</script></body></html>");
    fs.writeFileSync(path.join(web, "ayuda", "ayuda.js"), "void 0;\n");
    const puente = path.join(tmp, "puente.js");
    fs.writeFileSync(puente, "// puente ñ \"comillas\" \\ barra\nwindow.x = 1;\n");
    const icono = path.join(tmp, "icono.svg");
    fs.writeFileSync(icono, "<svg/>");

    const cpp = path.join(tmp, "tabla.cpp");
    const bin = path.join(tmp, "datos.bin");
    execFileSync(generador, [cpp, bin, web, puente, icono]);
    const texto = fs.readFileSync(cpp, "utf8");
    const blob = fs.readFileSync(bin);

    const entradas = {};
    for (const m of texto.matchAll(/\{"([^"]+)", (\d+)u, (\d+)u, (\d+)u\}/g))
      entradas[m[1]] = { desde: +m[2], largo: +m[3], original: +m[4] };
    assert.deepEqual(Object.keys(entradas).sort(), [
      "/assets/index.js", "/assets/logo.svg", "/ayuda/art/index.html", "/ayuda/ayuda.js", "/ayuda/logo.svg", "/index.html",
    ]);
    // Cada entrada es el Brotli de su archivo.
    for (const [ruta, e] of Object.entries(entradas)) {
      const original = fs.readFileSync(path.join(web, ruta));
      const guardado = zlib.brotliDecompressSync(blob.subarray(e.desde, e.desde + e.largo));
      assert.ok(guardado.equals(original), ruta);
      assert.equal(e.original, original.length, ruta);
    }
    // Los dos logotipos iguales comparten los mismos bytes.
    assert.deepEqual(entradas["/assets/logo.svg"], entradas["/ayuda/logo.svg"]);
    const unicos = new Set(Object.values(entradas).map((e) => e.desde));
    assert.equal(unicos.size, 5);
    assert.ok(entradas["/assets/logo.svg"].largo < logo.length / 4, "sin comprimir");

    // Resúmenes: los guiones en línea de cada página (no los que tienen src) y todos los .js.
    assert.match(texto, new RegExp(`\\{"/ayuda/art/index.html", "${hash(datos).replace(/[+/]/g, "\\$&")} ${hash(marca).replace(/[+/]/g, "\\$&")} ${hash("a = 1;\nb = 2;\n").replace(/[+/]/g, "\\$&")}"\\}`));
    assert.match(texto, /\{"\/index.html", ""\}/);
    const globales = texto.match(/hashes_globales = "([^"]*)"/)[1].split(" ").sort();
    assert.deepEqual(globales, [hash("export const a = 1;\n"), hash("void 0;\n")].sort());
    // El puente va tal cual, con sus caracteres escapados.
    assert.match(texto, /puente_js = "\/\/ puente \\303\\261 \\"comillas\\" \\\\ barra\\012window.x = 1;\\012"/);
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
});
