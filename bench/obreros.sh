#!/usr/bin/env bash
# Mide el trabajo de muchas páginas con los obreros (todos los núcleos menos uno, y 2) y en el
# proceso, frente a poppler sobre los mismos archivos y en la misma pasada: búsqueda de una
# palabra que no está (pdftotext | grep -c), texto (pdftotext), 50 páginas a PNG a 150 ppp
# (pdftoppm), por las órdenes de exportación, y la imagen de una página (y una miniatura)
# mientras corre una búsqueda.
# Uso: bench/obreros.sh [CARPETA_BUILD]   (OBREROS="8 2 0": los tamaños del grupo que se miden)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$raiz/build}"
. "$raiz/bench/comun.sh"
ninja -C "$build" -j3 obreros brevian-obrero generar_grande >/dev/null
export BREVIAN_PDFIUM="${BREVIAN_PDFIUM:-$raiz/vendor/pdfium}"
tmp="$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
python3 "$raiz/bench/generar_pdf.py" texto "$tmp/texto.pdf" 2000
"$build/bench/generar_grande" "$tmp/fotos.pdf" 2000
b="$build/bench/obreros"
echo "nucleos: $(nproc); carga al empezar: $(cut -d' ' -f1-3 /proc/loadavg)"
for f in texto fotos; do
  pdf="$tmp/$f.pdf"
  echo "== $f.pdf: $(stat -c %s "$pdf") bytes, 2000 páginas"
  p=$(mejor sh -c "pdftotext '$pdf' - | grep -c zzqqx || true")
  echo "buscar zzqqx: pdftotext|grep ${p}s"
  for n in ${OBREROS:-8 2 0}; do
    t=$(BREVIAN_OBREROS=$n mejor "$b" buscar "$pdf" zzqqx)
    echo "  brevian obreros=$n: ${t}s ($(echo "$p $t" | awk '{printf "%.2f", $1/$2}') × más rápido)"
  done
  p=$(mejor pdftotext "$pdf" "$tmp/p.txt")
  echo "texto: pdftotext ${p}s"
  for n in ${OBREROS:-8 2 0}; do
    t=$(BREVIAN_OBREROS=$n mejor "$b" texto "$pdf" "$tmp/b.txt")
    echo "  brevian obreros=$n: ${t}s ($(echo "$p $t" | awk '{printf "%.2f", $1/$2}') ×)"
  done
done
pdf="$tmp/fotos.pdf"
mkdir -p "$tmp/ib" "$tmp/ip"
p=$(mejor pdftoppm -r 150 -png -f 1 -l 50 "$pdf" "$tmp/ip/p")
echo "== 50 páginas de fotos.pdf a PNG, 150 ppp: pdftoppm ${p}s"
for n in ${OBREROS:-8 2 0}; do
  t=$(BREVIAN_OBREROS=$n mejor "$b" imagenes "$pdf" "$tmp/ib" 50 150)
  echo "  brevian obreros=$n: ${t}s ($(echo "$p $t" | awk '{printf "%.2f", $1/$2}') ×)"
done
echo "== imagen de la página 10 (escala 1, y miniatura a 0.4) mientras se busca en las 2000 de texto.pdf"
for n in ${OBREROS:-8 2 0}; do
  echo "  obreros=$n: $(BREVIAN_OBREROS=$n "$b" latencia "$tmp/texto.pdf" zzqqx 9)"
  echo "  obreros=$n, miniatura: $(BREVIAN_OBREROS=$n "$b" latencia "$tmp/texto.pdf" zzqqx 9 0.4)"
done
echo "carga al acabar: $(cut -d' ' -f1-3 /proc/loadavg)"
