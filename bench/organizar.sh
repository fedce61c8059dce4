#!/bin/bash
# Mide la organización de páginas frente a qpdf sobre los mismos archivos y en la misma
# pasada: girar todas las páginas de un archivo de 2000, quitar la mitad, combinar diez de
# 200 y dividir en páginas sueltas. Uso: bench/organizar.sh [CARPETA_BUILD]
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$raiz/build}"
ninja -C "$build" -j3 organizar generar_grande >/dev/null
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
g="$tmp/grande.pdf"
"$build/bench/generar_grande" "$g" 2000
"$build/bench/generar_grande" "$tmp/doscientas.pdf" 200
partes=()
for i in $(seq 1 10); do cp "$tmp/doscientas.pdf" "$tmp/p$i.pdf"; partes+=("$tmp/p$i.pdf"); done
echo "archivo de 2000 páginas: $(stat -c %s "$g") bytes; de 200: $(stat -c %s "$tmp/doscientas.pdf") bytes"
mkdir -p "$tmp/db" "$tmp/dq"
medir() {
  hyperfine -N -w 1 -r "${RONDAS:-5}" -n brevian "$1" -n qpdf "$2" 2>/dev/null | grep -E "Time|faster|±" || true
}
echo "== girar +90 todas"
medir "$build/bench/organizar girar $g $tmp/b.pdf" "qpdf --rotate=+90 $g $tmp/q.pdf"
echo "== quitar la mitad"
medir "$build/bench/organizar mitad $g $tmp/b.pdf" "qpdf $g --pages $g 1-z:odd -- $tmp/q.pdf"
echo "== combinar diez de 200"
medir "$build/bench/organizar combinar $tmp/b.pdf ${partes[*]}" "qpdf --empty --pages ${partes[*]} -- $tmp/q.pdf"
echo "== dividir en páginas sueltas"
medir "$build/bench/organizar dividir $g $tmp/db" "qpdf --split-pages $g $tmp/dq/parte.pdf"
