#!/usr/bin/env bash
# comprimir_archivos (nivel 1) por el despachador sobre cinco PDF de fotos, frente a
# Ghostscript con /ebook archivo por archivo, en la misma pasada: tiempo total y tamaños.
# Uso: bench/comprimir_archivos.sh [carpeta de build]
set -euo pipefail
. "$(dirname "$0")/comun.sh"
build=${1:-build}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ninja -C "$build" -j3 despachar pdf_fotos >/dev/null
for i in 1 2 3 4 5; do "$build/bench/pdf_fotos" "$dir/doc$i.pdf" 6 2 2>/dev/null; done
python3 - "$dir" > "$dir/peticion.json" <<'PY'
import json, sys
d = sys.argv[1]
print(json.dumps({"comando": "comprimir_archivos", "args": {"rutas": [f"{d}/doc{i}.pdf" for i in range(1, 6)], "nivel": 1}}))
PY
t_brv=$(mejor sh -c "'$build/bench/despachar' < '$dir/peticion.json'")
gs_todos() { for i in 1 2 3 4 5; do gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dPDFSETTINGS=/ebook \
  -sOutputFile="$dir/gs$i.pdf" "$dir/doc$i.pdf"; done; }
t_gs=$(mejor gs_todos)
suma() { local t=0; for f in "$@"; do t=$((t + $(stat -c %s "$f"))); done; echo $t; }
for i in 1 2 3 4 5; do qpdf --check "$dir/doc${i}_comprimido.pdf" >/dev/null; done
echo "entrada: $(suma "$dir"/doc[0-9].pdf) B"
echo "brevian: $t_brv s, $(suma "$dir"/doc*_comprimido.pdf) B"
echo "gs:      $t_gs s, $(suma "$dir"/gs*.pdf) B"
