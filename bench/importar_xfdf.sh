#!/bin/bash
# Memoria y tiempo de importar comentarios de XFDF como la aplicación: build/bench/despachar
# abre el PDF, importa, guarda en otro archivo y deshace. Tres XFDF que escribe este script:
# 160 000 cuadrados con autor y color en una página, 160 000 cuadrados sin nada más (el caso
# hostil, bajo el tope de 200 000) y 2000 anotaciones de varias clases en 500 páginas (el
# caso normal). Como medida del tamaño de lo importado, qpdf copia el PDF resultante en la
# misma pasada.
# Uso: bench/importar_xfdf.sh [CARPETA_BUILD] [OTRA_CARPETA_BUILD] (la otra, por ejemplo la de
# antes de un cambio, se mide igual en la misma pasada).
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$raiz/build}"
otra="${2:-}"
. "$raiz/bench/comun.sh"
requerir qpdf python3
ninja -C "$build" -j3 despachar generar_anotado >/dev/null
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

python3 - "$tmp" <<'FIN'
import sys
tmp = sys.argv[1]
cab = '<?xml version="1.0" encoding="UTF-8"?><xfdf xmlns="http://ns.adobe.com/xfdf/"><annots>\n'
with open(tmp + "/titulados.xfdf", "w") as f:
    f.write(cab)
    for k in range(160000):
        f.write('<square page="0" rect="%d,10,520,30" name="c%06d" title="Revisor %d" color="#FF0000"/>\n'
                % (k % 500, k, k % 7))
    f.write("</annots></xfdf>\n")
with open(tmp + "/sin_titulo.xfdf", "w") as f:
    f.write(cab)
    for k in range(160000):
        f.write('<square page="0" rect="%d,10,520,30"/>' % (k % 500))
    f.write("</annots></xfdf>\n")
FIN
"$build/bench/generar_anotado" anotado "$tmp/una.pdf" 1 0
"$build/bench/generar_anotado" anotado "$tmp/quinientas.pdf" 500 0
"$build/bench/generar_anotado" xfdf "$tmp/dosmil.xfdf" 500 2000

# Pico de memoria (MiB) y segundos de una orden.
medir() {
  local t0 t1
  t0=$(date +%s.%N)
  /usr/bin/time -f %M -o "$tmp/pico" "$@" > "$tmp/salida" 2>/dev/null < "${entrada:-/dev/null}" || true
  t1=$(date +%s.%N)
  printf '%8d MiB %7.2f s' $(($(cat "$tmp/pico") / 1024)) "$(echo "$t0 $t1" | awk '{print $2-$1}')"
}

for caso in "una.pdf titulados.xfdf" "una.pdf sin_titulo.xfdf" "quinientas.pdf dosmil.xfdf"; do
  set -- $caso
  x="$tmp/$2"
  echo "== $2 ($(($(stat -c %s "$x") / 1024)) KiB) en $1: abrir, importar, guardar, deshacer"
  for b in "$build" $otra; do
    rm -f "$tmp/guardado.pdf"
    printf '%s\n' "{\"comando\":\"abrir_pdf\",\"args\":{\"ruta\":\"$tmp/$1\"}}" \
      "{\"comando\":\"importar_xfdf\",\"args\":{\"id\":1,\"ruta\":\"$x\"}}" \
      "{\"comando\":\"guardar\",\"args\":{\"id\":1,\"ruta\":\"$tmp/guardado.pdf\"}}" \
      '{"comando":"deshacer","args":{"id":1}}' > "$tmp/ordenes"
    printf '  %-10s' "$([ "$b" = "$build" ] && echo brevian || echo otra)"
    entrada="$tmp/ordenes" medir "$b/bench/despachar"
    ok=$(grep -c '^{"ok"' "$tmp/salida" || true)
    echo "   $ok/4 respuestas ok, guardado $(($(stat -c %s "$tmp/guardado.pdf" 2>/dev/null || echo 0) / 1024)) KiB"
  done
  printf '  %-10s' qpdf
  entrada= medir qpdf "$tmp/guardado.pdf" "$tmp/copia.pdf"
  echo "   (copia el PDF guardado)"
done
