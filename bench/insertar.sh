#!/bin/bash
# Mide insertar_desde_archivo con fuentes de muchas páginas, de punta a punta por el conductor
# de órdenes (abrir un documento de dos páginas e insertar la fuente entera tras la primera,
# menos abrir solo), frente a qpdf --pages con los mismos archivos y en la misma pasada. Dos
# formas de fuente de bench/generar_pdf.py: "texto" (árbol plano, recursos compartidos) y
# "libro" (árbol en nodos de diez, recursos propios, un enlace por página, marcadores y
# etiquetas). Si es lineal, el tiempo crece como las páginas.
# Uso: bench/insertar.sh [CARPETA_BUILD] [PAGINAS...]
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$raiz/build}"
shift || true
tamanos=("$@")
[ ${#tamanos[@]} -gt 0 ] || tamanos=(5000 10000 20000 40000)
for p in qpdf python3; do
  command -v "$p" >/dev/null || { echo "falta $p" >&2; exit 1; }
done
. "$raiz/bench/comun.sh"
export BREVIAN_PDFIUM="${BREVIAN_PDFIUM:-$raiz/vendor/pdfium}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
d="$build/bench/despachar"
python3 "$raiz/bench/generar_pdf.py" texto "$tmp/destino.pdf" 2
echo "carga al empezar: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%6s %8s %12s %12s\n" forma paginas brevian qpdf
for forma in texto libro; do
  for n in "${tamanos[@]}"; do
    f="$tmp/$forma$n.pdf"
    python3 "$raiz/bench/generar_pdf.py" "$forma" "$f" "$n"
    abrir="{\"comando\":\"abrir_pdf\",\"args\":{\"ruta\":\"$tmp/destino.pdf\"}}"
    printf '%s\n' "$abrir" > "$tmp/solo_abrir"
    printf '%s\n{"comando":"insertar_desde_archivo","args":{"id":1,"ruta":"%s","posicion":1}}\n' "$abrir" "$f" > "$tmp/insertar"
    r=$("$d" < "$tmp/insertar" | tail -1)
    if ! echo "$r" | grep -q "\"paginas\""; then
      echo "la inserción de $forma $n falló: $(echo "$r" | head -c 300)" >&2
      exit 1
    fi
    base=$(mejor sh -c "\"$d\" < \"$tmp/solo_abrir\"")
    ti=$(mejor sh -c "\"$d\" < \"$tmp/insertar\"")
    tq=$(mejor qpdf --empty --pages "$tmp/destino.pdf" 1 "$f" "$tmp/destino.pdf" 2 -- "$tmp/q.pdf")
    printf "%6s %8d %12.3f %12.3f\n" "$forma" "$n" "$(echo "$ti - $base" | bc -l)" "$tq"
    rm -f "$f" "$tmp/q.pdf"
  done
done
echo "carga al acabar: $(cut -d' ' -f1-3 /proc/loadavg)"
