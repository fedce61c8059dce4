#!/usr/bin/env bash
# Mide las imágenes de página y la búsqueda frente a pdftoppm y pdftotext + grep.
# Uso: bench/documentos.sh [CARPETA_BUILD]   (necesita hyperfine)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$raiz/build}"
export BREVIAN_PDFIUM="${BREVIAN_PDFIUM:-$raiz/vendor/pdfium}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
python3 "$raiz/bench/generar_pdf.py" texto texto.pdf 3
python3 "$raiz/bench/generar_pdf.py" imagen imagen.pdf 1
python3 "$raiz/bench/generar_pdf.py" texto largo.pdf 2000
b="$build/bench"
for f in texto imagen; do
  hyperfine -N -w 2 -r 15 \
    "$b/pagina $f.pdf 0 1 o.png" "pdftoppm -png -r 72 -f 1 -l 1 $f.pdf o" \
    "$b/pagina $f.pdf 0 2 o.png" "pdftoppm -png -r 144 -f 1 -l 1 $f.pdf o"
done
# Una palabra que no está: la búsqueda recorre las 2000 páginas.
hyperfine -w 1 -r 5 "$b/buscar largo.pdf zzzz" "pdftotext largo.pdf - | grep -c zzzz || true"
