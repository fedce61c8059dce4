#!/bin/bash
# La sesión de un documento grande (2000 páginas de texto y 40 de fotos JPEG de ruido, unos
# 86 MB), por build/bench/despachar y los conductores, frente a qpdf y pdftoppm en la misma
# pasada: girar una página con la imagen de la revisión nueva, deshacer y rehacer, girar todas,
# memoria tras 50 ediciones de una página, abrir y contar páginas, guardar entero, cifrar con
# AES-256 y la imagen de una página de texto.
# Uso: bench/sesion.sh [CARPETA_BUILD] [VECES]   (necesita hyperfine)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$raiz/build}" && pwd)"
veces="${2:-5}"
export BREVIAN_PDFIUM="${BREVIAN_PDFIUM:-$raiz/vendor/pdfium}"
ninja -C "$build" -j3 despachar pdf_fotos reescribir proteger pagina >/dev/null
if [ -d /dev/shm ] && [ "$(df --output=avail -k /dev/shm | tail -1)" -gt 1200000 ]; then
  tmp="$(mktemp -d -p /dev/shm)"
else
  tmp="$(mktemp -d)"
fi
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
python3 "$raiz/bench/generar_pdf.py" texto texto.pdf 2000
"$build/bench/pdf_fotos" fotos.pdf 40 0 3500 2600 2>/dev/null
qpdf --empty --pages texto.pdf fotos.pdf -- grande.pdf
tam=$(stat -c %s grande.pdf)
echo "archivo: $tam bytes, $(qpdf --show-npages grande.pdf) páginas"
echo "{\"comando\":\"abrir_pdf\",\"args\":{\"ruta\":\"$tmp/grande.pdf\"}}" > abrir.json

# Procesos enteros, medidos desde fuera.
hyperfine -w 2 -r "$veces" --export-json procesos.json \
  -n abrir "$build/bench/despachar < abrir.json" \
  -n qpdf-paginas "qpdf --show-npages grande.pdf" \
  -n qpdf "qpdf grande.pdf q.pdf" \
  -n qpdf-girar "qpdf --rotate=+90 grande.pdf q.pdf" \
  -n reescribir "$build/bench/reescribir grande.pdf b.pdf" \
  -n qpdf-reescribir "qpdf --object-streams=disable --stream-data=preserve grande.pdf q.pdf" \
  -n proteger "$build/bench/proteger grande.pdf b.pdf usuario dueno" \
  -n qpdf-cifrar "qpdf --encrypt usuario dueno 256 -- grande.pdf q.pdf" \
  -n pagina "$build/bench/pagina grande.pdf 10 1 p.png" \
  -n pdftoppm "pdftoppm -r 72 -f 11 -l 11 -png grande.pdf p" >/dev/null 2>&1
kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
mem_reescribir=$(kb "$build/bench/reescribir" grande.pdf b.pdf)
mem_qpdf=$(kb qpdf --object-streams=disable --stream-data=preserve grande.pdf q.pdf)

python3 - "$build/bench/despachar" "$tmp" "$veces" "$tam" "$mem_reescribir" "$mem_qpdf" <<'PY'
import json, subprocess, sys, time, statistics
exe, tmp, veces, tam, mem_b, mem_q = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]), int(sys.argv[6])
med = statistics.median
t = {r["command"]: r for r in json.load(open(f"{tmp}/procesos.json"))["results"]}
ms = lambda n: t[n]["median"] * 1000

p = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
def pedir(linea):
    t0 = time.perf_counter()
    p.stdin.write(json.dumps(linea) + "\n"); p.stdin.flush()
    r = json.loads(p.stdout.readline())
    if "error" in r: sys.exit(f"{linea}: {r['error']}")
    return r["ok"], (time.perf_counter() - t0) * 1000
def orden(cmd, **args): return pedir({"comando": cmd, "args": args})
def rss():
    for l in open(f"/proc/{p.pid}/status"):
        if l.startswith("VmRSS:"): return int(l.split()[1]) * 1024
info, _ = orden("abrir_pdf", ruta=f"{tmp}/grande.pdf")
doc, n = info["id"], len(info["paginas"])
def imagen(pagina):
    r, ms_ = pedir({"pagina": f"doc={doc}&p={pagina}&esc=1&rev={time.time_ns()}"})
    assert r["estado"] == 200, r
    return ms_
imagen(0)
rss_abierto = rss()
g, d, h = [], [], []
for i in range(veces):
    r, a = orden("girar_paginas", id=doc, paginas=[i], grados=90); g.append(a + imagen(i))
    r, a = orden("deshacer", id=doc); d.append(a + imagen(i))
    r, a = orden("rehacer", id=doc); h.append(a + imagen(i))
todas = []
for _ in range(veces):
    r, a = orden("girar_paginas", id=doc, paginas=list(range(n)), grados=90); todas.append(a)
for i in range(50):
    orden("girar_paginas", id=doc, paginas=[i % n], grados=90)
rss_50 = rss()
guardar = []
for i in range(veces):
    orden("girar_paginas", id=doc, paginas=[0], grados=90)
    r, a = orden("guardar", id=doc, ruta=f"{tmp}/guardado.pdf"); guardar.append(a)
p.stdin.close(); p.wait()

q = ms("qpdf")
def linea(nombre, valor, cota, bien):
    print(f"{nombre:<44} {valor:>9.1f} ms   {cota}   {'bien' if bien else 'FUERA'}")
print(f"qpdf entrada salida: {q:.0f} ms; qpdf --rotate=+90: {ms('qpdf-girar'):.0f} ms")
linea("girar una página + imagen (mediana)", med(g), f"≤ {0.1 * q:.1f} (10 % de qpdf)", med(g) <= 0.1 * q)
linea("deshacer + imagen", med(d), f"≤ {0.1 * q:.1f}", med(d) <= 0.1 * q)
linea("rehacer + imagen", med(h), f"≤ {0.1 * q:.1f}", med(h) <= 0.1 * q)
linea(f"girar las {n} páginas", med(todas), f"≤ {ms('qpdf-girar') / 2:.1f} (½ qpdf --rotate)", med(todas) <= ms("qpdf-girar") / 2)
crece = (rss_50 - rss_abierto) / tam
print(f"{'memoria tras 50 ediciones, sobre la abierta':<44} {crece:>9.2f} × el archivo   ≤ 1.2   {'bien' if crece <= 1.2 else 'FUERA'}")
linea("abrir y contar páginas (proceso)", ms("abrir"), f"≤ {2 * ms('qpdf-paginas'):.1f} (2 × qpdf --show-npages {ms('qpdf-paginas'):.1f})", ms("abrir") <= 2 * ms("qpdf-paginas"))
linea("guardar entero (orden guardar, mediana)", med(guardar), f"qpdf --object-streams=disable --stream-data=preserve {ms('qpdf-reescribir'):.1f}", True)
f = ms("qpdf-reescribir") / ms("reescribir")
print(f"{'reescribir (proceso)':<44} {ms('reescribir'):>9.1f} ms   {f:.1f} × más rápido que qpdf (≥ 3)   {'bien' if f >= 3 else 'FUERA'}")
print(f"{'memoria máxima al reescribir':<44} {mem_b * 1024 / tam:>9.2f} × el archivo (≤ 1.5; qpdf {mem_q * 1024 / tam:.2f})   {'bien' if mem_b * 1024 <= 1.5 * tam else 'FUERA'}")
f = ms("qpdf-cifrar") / ms("proteger")
print(f"{'cifrar AES-256 (proceso)':<44} {ms('proteger'):>9.1f} ms   {f:.1f} × más rápido que qpdf {ms('qpdf-cifrar'):.0f} (≥ 3)   {'bien' if f >= 3 else 'FUERA'}")
f = ms("pdftoppm") / ms("pagina")
print(f"{'página de texto a imagen (proceso)':<44} {ms('pagina'):>9.1f} ms   {f:.1f} × más rápido que pdftoppm {ms('pdftoppm'):.0f} (≥ 1.5)   {'bien' if f >= 1.5 else 'FUERA'}")
PY
