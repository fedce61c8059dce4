#!/bin/bash
# Mide la composición de impresión frente a pdftopdf (el filtro de cups-filters) sobre el
# mismo archivo y en la misma pasada: 500 páginas a 4 por hoja. Da también el póster de
# 3 × 3 de 50 páginas. Uso: bench/imprimir.sh [CARPETA_BUILD]
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
. "$raiz/bench/comun.sh"
build="${1:-$raiz/build}"
ninja -C "$build" -j3 componer generar_grande >/dev/null
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
"$build/bench/generar_grande" "$tmp/500.pdf" 500
"$build/bench/generar_grande" "$tmp/50.pdf" 50
pdftopdf=/usr/lib/cups/filter/pdftopdf
# pdftopdf es un filtro de CUPS: trabajo, usuario, título, copias, opciones y archivo.
echo "== 500 páginas, 4 por hoja"
echo "brevian:  $(mejor "$build/bench/componer" "$tmp/500.pdf" "$tmp/b.pdf" varias 4) s"
echo "pdftopdf: $(mejor sh -c "PPD= $pdftopdf 1 u t 1 number-up=4 '$tmp/500.pdf' > '$tmp/p.pdf' 2>/dev/null") s"
echo "hojas: brevian $(pdfinfo "$tmp/b.pdf" | awk '/^Pages/{print $2}'), pdftopdf $(pdfinfo "$tmp/p.pdf" | awk '/^Pages/{print $2}')"
echo "== póster 3 × 3 de 50 páginas"
echo "brevian:  $(mejor "$build/bench/componer" "$tmp/50.pdf" "$tmp/c.pdf" poster 3) s ($(pdfinfo "$tmp/c.pdf" | awk '/^Pages/{print $2}') hojas)"
