#!/bin/bash
# Girar todas las páginas de un documento de 2000 páginas y deshacerlo, de punta a punta
# por el despachador (build/bench/despachar), frente a qpdf --rotate=+90 sobre el mismo archivo.
# Uso: bench/girar_todo.sh [CARPETA_BUILD] [VECES]
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$raiz/build}"
veces="${2:-5}"
ninja -C "$build" -j3 despachar generar_grande >/dev/null
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
"$build/bench/generar_grande" "$tmp/mitad.pdf" 1000
# El documento se abre combinando dos mitades: el mismo archivo de 2000 páginas es la base de qpdf.
qpdf --empty --pages "$tmp/mitad.pdf" "$tmp/mitad.pdf" -- "$tmp/entero.pdf"
echo "archivo: $(stat -c %s "$tmp/entero.pdf") bytes, $(qpdf --show-npages "$tmp/entero.pdf") páginas"
python3 - "$build/bench/despachar" "$tmp" "$veces" <<'PY'
import json, subprocess, sys, time, statistics
exe, tmp, veces = sys.argv[1], sys.argv[2], int(sys.argv[3])
p = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
def pedir(cmd, args):
    t = time.perf_counter()
    p.stdin.write(json.dumps({"comando": cmd, "args": args}) + "\n"); p.stdin.flush()
    r = json.loads(p.stdout.readline())
    if "error" in r: sys.exit(f"{cmd}: {r['error']}")
    return r["ok"], (time.perf_counter() - t) * 1000
info, ms = pedir("combinar_archivos", {"rutas": [f"{tmp}/mitad.pdf", f"{tmp}/mitad.pdf"]})
doc, n = info["id"], len(info["paginas"])
print(f"combinar_archivos (abre {n} páginas): {ms:.0f} ms")
todas = list(range(n))
g, d = [], []
for _ in range(veces):
    r, ms = pedir("girar_paginas", {"id": doc, "paginas": todas, "grados": 90}); g.append(ms)
    assert r["deshacer"] == "Girar páginas"
    r, ms = pedir("deshacer", {"id": doc}); d.append(ms)
    assert r["rehacer"] == "Girar páginas"
med = statistics.median
print(f"girar_paginas {n} páginas: mediana {med(g):.0f} ms (mín {min(g):.0f}, máx {max(g):.0f}), {veces} veces")
print(f"deshacer: mediana {med(d):.0f} ms (mín {min(d):.0f}, máx {max(d):.0f})")
p.stdin.close(); p.wait()
PY
t0=$(date +%s%N)
for _ in $(seq "$veces"); do qpdf --rotate=+90 "$tmp/entero.pdf" "$tmp/q.pdf"; done
t1=$(date +%s%N)
echo "qpdf --rotate=+90: media $(( (t1 - t0) / veces / 1000000 )) ms"
