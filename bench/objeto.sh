#!/bin/bash
# Mide el modelo de objetos desde fuera frente a qpdf: reescritura completa y recuento de
# páginas, sobre un archivo grande generado y sobre el mayor del corpus; y memoria máxima.
# Uso: bench/objeto.sh [CARPETA_BUILD]
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$raiz/build}"
corpus="${BREVIAN_CORPUS:-$raiz/../shared/corpus/qpdf}"
ninja -C "$build" -j3 reescribir paginas generar_grande >/dev/null
# En memoria si se puede: se mide el trabajo de cada herramienta, no el disco.
if [ -d /dev/shm ] && [ "$(df --output=avail -k /dev/shm | tail -1)" -gt 400000 ]; then
  tmp="$(mktemp -d -p /dev/shm)"
else
  tmp="$(mktemp -d)"
fi
trap 'rm -rf "$tmp"' EXIT
"$build/bench/generar_grande" "$tmp/grande.pdf" 2000
mayor="$(find "$corpus" -maxdepth 1 -iname "*.pdf" -printf "%s %p\n" | sort -n | tail -1 | cut -d" " -f2-)"
cp "$mayor" "$tmp/"
for f in "$tmp/grande.pdf" "$tmp/$(basename "$mayor")"; do
  tam=$(stat -c %s "$f")
  echo "== $(basename "$f") ($tam bytes)"
  hyperfine -N -w 2 -r 10 --export-markdown "$tmp/r.md" \
    -n brevian "$build/bench/reescribir $f $tmp/n.pdf" \
    -n qpdf "qpdf --object-streams=disable $f $tmp/q.pdf" 2>/dev/null | grep -E "Time|±|faster" || true
  hyperfine -N -w 2 -r 20 \
    -n brevian-paginas "$build/bench/paginas $f" \
    -n qpdf-paginas "qpdf --show-npages $f" 2>/dev/null | grep -E "Time|±|faster" || true
  for orden in "$build/bench/reescribir $f $tmp/n.pdf" "qpdf --object-streams=disable $f $tmp/q.pdf"; do
    kb=$(/usr/bin/time -v $orden 2>&1 >/dev/null | awk '/Maximum resident/ {print $6}')
    echo "memoria máxima: $kb KiB ($(awk "BEGIN {printf \"%.2f\", $kb*1024/$tam}")× el archivo)  ← ${orden%% *}"
  done
done
