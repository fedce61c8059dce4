#!/bin/bash
# Mide la censura y la información oculta frente a una reescritura completa con qpdf (el
# suelo) sobre el mismo archivo y en la misma pasada: aplicar una marca por página en 500
# páginas de texto, y quitar toda la información oculta de 2000 páginas con diez
# anotaciones cada una. Necesita hyperfine y qpdf. Uso: bench/censura.sh [CARPETA_BUILD]
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$raiz/build}"
for p in hyperfine qpdf python3; do
  command -v "$p" >/dev/null || { echo "falta $p" >&2; exit 1; }
done
ninja -C "$build" -j3 censurar ocultos generar_anotado >/dev/null
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
b="$build/bench"
python3 "$raiz/bench/generar_pdf.py" anchos "$tmp/texto.pdf" 500
"$b/generar_anotado" anotado "$tmp/anotado.pdf" 2000 10
# Una caja por página sobre el principio de la tercera línea de texto.
zonas=()
for ((p = 1; p <= 500; p++)); do zonas+=("$p:50,695,250,706"); done
medir() {
  hyperfine -N -w 1 -r "${RONDAS:-5}" "$@" 2>/dev/null | grep -E "Benchmark|Time|faster" || true
}
"$b/censurar" "$tmp/texto.pdf" "$tmp/c.pdf" "${zonas[@]}" | head -c 300
echo
echo "== censurar 500 páginas, una marca cada una ($(stat -c %s "$tmp/texto.pdf") bytes)"
medir -n brevian "$b/censurar $tmp/texto.pdf $tmp/c.pdf ${zonas[*]}" -n qpdf "qpdf $tmp/texto.pdf $tmp/q.pdf"
echo "== quitar toda la información oculta de 2000 páginas ($(stat -c %s "$tmp/anotado.pdf") bytes)"
medir -n brevian "$b/ocultos $tmp/anotado.pdf $tmp/o.pdf todas" -n qpdf "qpdf $tmp/anotado.pdf $tmp/q2.pdf"
