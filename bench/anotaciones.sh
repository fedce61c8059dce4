#!/bin/bash
# Mide las anotaciones frente a herramientas de fuera, sobre los mismos archivos y en la misma
# pasada: aplanar 2000 páginas con diez anotaciones cada una (frente a qpdf), comparar dos
# versiones de 300 páginas (frente a pdftotext ×2, dwdiff, pdftoppm -r 72 ×2 y compare de
# ImageMagick por página) e importar un XFDF de 2000 anotaciones en 500 páginas (junto a una
# carga y un guardado del mismo archivo). Necesita hyperfine, qpdf, poppler-utils, dwdiff e
# imagemagick. Uso: bench/anotaciones.sh [CARPETA_BUILD]
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$raiz/build}"
for p in hyperfine qpdf pdftotext pdftoppm dwdiff compare; do
  command -v "$p" >/dev/null || { echo "falta $p" >&2; exit 1; }
done
ninja -C "$build" -j3 aplanar comparar xfdf reescribir generar_anotado >/dev/null
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
b="$build/bench"
"$b/generar_anotado" anotado "$tmp/grande.pdf" 2000 10
"$b/generar_anotado" versiones "$tmp/a.pdf" "$tmp/b.pdf" 300
"$b/generar_anotado" anotado "$tmp/quinientas.pdf" 500 0
"$b/generar_anotado" xfdf "$tmp/dosmil.xfdf" 500 2000
medir() {
  hyperfine -N -w 1 -r "${RONDAS:-5}" "$@" 2>/dev/null | grep -E "Benchmark|Time|faster" || true
}
echo "== aplanar 2000 páginas × 10 anotaciones ($(stat -c %s "$tmp/grande.pdf") bytes)"
medir -n brevian "$b/aplanar $tmp/grande.pdf $tmp/p.pdf" -n qpdf "qpdf --flatten-annotations=all $tmp/grande.pdf $tmp/q.pdf"

echo "== comparar dos versiones de 300 páginas (con las dos copias anotadas)"
cat >"$tmp/tuberia.sh" <<FIN
set -e
cd "$tmp"
pdftotext a.pdf a.txt
pdftotext b.pdf b.txt
dwdiff a.txt b.txt >d.txt || true
rm -rf ra rb rd && mkdir ra rb rd
pdftoppm -r 72 -png a.pdf ra/p
pdftoppm -r 72 -png b.pdf rb/p
for f in ra/*.png; do compare -metric AE "\$f" "rb/\${f#ra/}" "rd/\${f#ra/}" 2>/dev/null || true; done
FIN
medir -n brevian "$b/comparar $tmp/a.pdf $tmp/b.pdf $tmp/ca.pdf $tmp/cb.pdf" -n tuberia "bash $tmp/tuberia.sh"

echo "== importar 2000 anotaciones de XFDF en 500 páginas, junto a una carga y un guardado"
medir -n importar "$b/xfdf importar $tmp/quinientas.pdf $tmp/dosmil.xfdf $tmp/i.pdf" \
  -n cargar_y_guardar "$b/reescribir $tmp/quinientas.pdf $tmp/r.pdf"
