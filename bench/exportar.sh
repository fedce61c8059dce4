#!/bin/bash
# Mide la exportación frente a poppler sobre los mismos archivos y en la misma pasada:
# texto de un documento de 2000 páginas (pdftotext) y 50 páginas a PNG a 150 ppp
# (pdftoppm -r 150 -png). Uso: bench/exportar.sh [CARPETA_BUILD]
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$raiz/build}"
ninja -C "$build" -j3 exportar_texto exportar_imagenes generar_grande >/dev/null
export BREVIAN_PDFIUM="${BREVIAN_PDFIUM:-$raiz/vendor/pdfium}"
tmp="$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
"$build/bench/generar_grande" "$tmp/grande.pdf" 2000
"$build/bench/generar_grande" "$tmp/cincuenta.pdf" 50
echo "archivo de 2000 páginas: $(stat -c %s "$tmp/grande.pdf") bytes; de 50: $(stat -c %s "$tmp/cincuenta.pdf") bytes"
mkdir -p "$tmp/ib" "$tmp/ip"
medir() {
  hyperfine -N -w 1 -r "${RONDAS:-5}" -n brevian "$1" -n poppler "$2" 2>/dev/null | grep -E "Time|faster|±" || true
}
echo "== texto de 2000 páginas"
medir "$build/bench/exportar_texto $tmp/grande.pdf $tmp/b.txt" "pdftotext $tmp/grande.pdf $tmp/p.txt"
echo "== 50 páginas a PNG a 150 ppp"
medir "$build/bench/exportar_imagenes $tmp/cincuenta.pdf $tmp/ib 150" "pdftoppm -r 150 -png $tmp/cincuenta.pdf $tmp/ip/p"
