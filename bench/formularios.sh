#!/bin/bash
# Mide los formularios frente a pdftk y qpdf sobre los mismos archivos y en la misma pasada:
# rellenar 300 campos de texto desde un XFDF, aplanar ese formulario y listar los campos de
# un formulario de 2000 páginas. Uso: bench/formularios.sh [CARPETA_BUILD]
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$raiz/build}"
ninja -C "$build" -j3 formulario generar_formulario >/dev/null
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
g="$build/bench/generar_formulario"
f="$build/bench/formulario"
"$g" pdf "$tmp/f300.pdf" 10 30
"$g" xfdf "$tmp/d300.xfdf" 10 30
"$g" pdf "$tmp/f2000.pdf" 2000 5
"$f" importar "$tmp/f300.pdf" "$tmp/d300.xfdf" "$tmp/lleno.pdf"
echo "formulario de 300 campos: $(stat -c %s "$tmp/f300.pdf") bytes; de 2000 páginas (10000 campos): $(stat -c %s "$tmp/f2000.pdf") bytes"
medir() {
  hyperfine -N -w 1 -r "${RONDAS:-5}" "$@" 2>/dev/null | grep -E "Benchmark|Time|faster|±" || true
}
echo "== rellenar 300 campos desde un XFDF"
medir -n brevian "$f importar $tmp/f300.pdf $tmp/d300.xfdf $tmp/b.pdf" \
  -n pdftk "pdftk $tmp/f300.pdf fill_form $tmp/d300.xfdf output $tmp/p.pdf"
echo "== aplanar ese formulario relleno"
medir -n brevian "$f aplanar $tmp/lleno.pdf $tmp/b.pdf" \
  -n pdftk "pdftk $tmp/lleno.pdf output $tmp/p.pdf flatten" \
  -n qpdf "qpdf --flatten-annotations=all $tmp/lleno.pdf $tmp/q.pdf"
echo "== listar los campos de 2000 páginas"
medir -n brevian "$f listar $tmp/f2000.pdf" -n pdftk "pdftk $tmp/f2000.pdf dump_data_fields_utf8"
