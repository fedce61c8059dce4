#!/usr/bin/env bash
# Compara la compresión del motor con Ghostscript (/ebook, 150 ppp) sobre un PDF de fotos
# de cámara generado: tiempo de reloj medido desde fuera, memoria máxima y tamaño final.
# Uso: bench/comprimir_gs.sh [carpeta de build] [repeticiones]
set -euo pipefail
build=${1:-build}
veces=${2:-3}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$build/bench/pdf_fotos" "$dir/fotos.pdf" 8 4 2>/dev/null
echo "entrada: $(stat -c %s "$dir/fotos.pdf") B"
for i in $(seq "$veces"); do
  /usr/bin/time -f "gs:      %e s, %M KB" gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite \
    -dPDFSETTINGS=/ebook -sOutputFile="$dir/gs.pdf" "$dir/fotos.pdf" 2>&1
  /usr/bin/time -f "brevian: %e s, %M KB" "$build/bench/comprimir" "$dir/fotos.pdf" "$dir/brv.pdf" 150 75 2>&1 |
    grep -v '^antes'
done
echo "salida gs:      $(stat -c %s "$dir/gs.pdf") B"
echo "salida brevian: $(stat -c %s "$dir/brv.pdf") B"
qpdf --check "$dir/brv.pdf" >/dev/null && echo "qpdf --check: bien"
