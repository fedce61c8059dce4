#!/bin/bash
# Mide el análisis de párrafos en una página de muchas letras sueltas (un objeto de texto por
# letra), de punta a punta por el conductor de órdenes: abrir el archivo y pedir "parrafos",
# "fuentes_edicion" y "parrafo_rico" de la página, frente a pdftotext (el suelo) sobre el
# mismo archivo y en la misma pasada. Con un análisis casi lineal, el tiempo crece como el
# número de letras. Uso: bench/parrafos.sh [CARPETA_BUILD] [LETRAS...]
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$raiz/build}"
shift || true
tamanos=("$@")
[ ${#tamanos[@]} -gt 0 ] || tamanos=(10000 20000 40000 80000)
for p in pdftotext python3; do
  command -v "$p" >/dev/null || { echo "falta $p" >&2; exit 1; }
done
. "$raiz/bench/comun.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
d="$build/bench/despachar"
printf "%8s %12s %12s %12s %12s\n" letras parrafos fuentes rico pdftotext
for n in "${tamanos[@]}"; do
  f="$tmp/g$n.pdf"
  python3 "$raiz/bench/generar_pdf.py" glifos "$f" "$n"
  abrir="{\"comando\":\"abrir_pdf\",\"args\":{\"ruta\":\"$f\"}}"
  printf '%s\n' "$abrir" > "$tmp/solo_abrir"
  printf '%s\n{"comando":"parrafos","args":{"id":1,"pagina":0}}\n' "$abrir" > "$tmp/parrafos"
  printf '%s\n{"comando":"fuentes_edicion","args":{"id":1,"pagina":0}}\n' "$abrir" > "$tmp/fuentes"
  printf '%s\n{"comando":"parrafo_rico","args":{"id":1,"pagina":0,"indice":0}}\n' "$abrir" > "$tmp/rico"
  # La respuesta de cada orden se comprueba una vez: que no sea un error.
  for o in parrafos fuentes rico; do
    if "$d" < "$tmp/$o" | tail -1 | grep -q '^{"error"'; then
      echo "la orden de $o falló con $n letras:" >&2
      "$d" < "$tmp/$o" | tail -1 | head -c 300 >&2
      exit 1
    fi
  done
  base=$(mejor sh -c "\"$d\" < \"$tmp/solo_abrir\"")
  tp=$(mejor sh -c "\"$d\" < \"$tmp/parrafos\"")
  tf=$(mejor sh -c "\"$d\" < \"$tmp/fuentes\"")
  tr=$(mejor sh -c "\"$d\" < \"$tmp/rico\"")
  tt=$(mejor pdftotext "$f" "$tmp/t.txt")
  # Sin lo que cuesta arrancar y abrir.
  printf "%8d %12.3f %12.3f %12.3f %12.3f\n" "$n" \
    "$(echo "$tp - $base" | bc -l)" "$(echo "$tf - $base" | bc -l)" "$(echo "$tr - $base" | bc -l)" "$tt"
done
