#!/usr/bin/env bash
# Compara el reconocimiento del motor con ocrmypdf sobre el mismo archivo de 20 páginas solo
# de imagen (texto generado, rasterizado a 300 ppp en gris), con el mismo OMP_THREAD_LIMIT:
# tiempo de reloj medido desde fuera, memoria máxima y palabras de origen que cada uno
# devuelve (pdftotext).
# Uso: bench/ocr.sh [carpeta de build] [páginas]
set -euo pipefail
build=${1:-build}
paginas=${2:-20}
export OMP_THREAD_LIMIT=${OMP_THREAD_LIMIT:-1}
command -v ocrmypdf >/dev/null || { echo "falta ocrmypdf (apt-get install ocrmypdf)" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
python3 "$(dirname "$0")/generar_pdf.py" texto "$dir/texto.pdf" "$paginas"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfimage8 -r300 -sOutputFile="$dir/escaneo.pdf" "$dir/texto.pdf"
echo "entrada: $paginas páginas, $(stat -c %s "$dir/escaneo.pdf") B, OMP_THREAD_LIMIT=$OMP_THREAD_LIMIT"
/usr/bin/time -f "brevian:  %e s, %M KB" "$build/bench/ocr" "$dir/escaneo.pdf" "$dir/brv.pdf" \
  --idiomas spa --ppp 300 >"$dir/informe.json"
/usr/bin/time -f "ocrmypdf: %e s, %M KB" ocrmypdf -q -l spa --jobs 1 --output-type pdf --optimize 0 \
  "$dir/escaneo.pdf" "$dir/omp.pdf"
python3 - "$dir" <<'PY'
import collections, json, re, subprocess, sys
d = sys.argv[1]
def palabras(pdf):
    t = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True).stdout
    return collections.Counter(w.lower() for w in re.findall(r"\w+", t))
origen = palabras(d + "/texto.pdf")
total = sum(origen.values())
inf = json.load(open(d + "/informe.json"))
print("informe: %d palabras, confianza media %.1f, %d dudosas" % (inf["palabras"], inf["confianza_media"], len(inf["dudosas"])))
for nombre in ("brv", "omp"):
    leidas = palabras("%s/%s.pdf" % (d, nombre))
    comunes = sum((origen & leidas).values())
    print("%-8s palabras de origen halladas: %d de %d (%.1f %%), palabras leídas %d" %
          (nombre, comunes, total, 100.0 * comunes / total, sum(leidas.values())))
PY
qpdf --check "$dir/brv.pdf" >/dev/null && echo "qpdf --check: bien"
