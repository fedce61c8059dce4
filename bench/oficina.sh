#!/bin/bash
# Mide la exportación a oficina frente a su par en la misma pasada y sobre el mismo archivo:
# DOCX de un documento de 200 páginas con tablas frente a la importación de PDF de LibreOffice
# (writer_pdf_import) y las páginas de cada DOCX al volver a PDF, y PPTX de 50 páginas frente a
# pdftoppm -r 150 -jpeg (el suelo del dibujo de los fondos). Uso: bench/oficina.sh [CARPETA_BUILD]
# LIMITE_LO (600 s) corta cada conversión de LibreOffice y LIMITE_IMPORTAR (1800 s) su importación
# del PDF grande; lo cortado se dice y se queda sin cifra.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$raiz/build}"
. "$raiz/bench/comun.sh"
instalar_si_falta hyperfine=hyperfine soffice=libreoffice-writer pdfinfo=poppler-utils pdftoppm=poppler-utils
ninja -C "$build" -j3 exportar >/dev/null
export BREVIAN_PDFIUM="${BREVIAN_PDFIUM:-$raiz/vendor/pdfium}"
limite_lo="${LIMITE_LO:-600}"
limite_importar="${LIMITE_IMPORTAR:-1800}"
tmp="$(mktemp -d)"
# Cada orden larga va en su propia sesión: al salir (también por una señal) se mata lo que quede
# de ella, soffice.bin incluido, que no es hijo directo de la orden.
sesion=
limpiar() {
  if [ -n "$sesion" ]; then pkill -KILL -s "$sesion" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap limpiar EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
# en_sesion ORDEN...: la corre en una sesión nueva, una a la vez, y la espera; deja en $segundos
# lo que tardó y en $pico_mb la memoria residente máxima de la sesión, muestreada cada segundo.
en_sesion() {
  local t0=$SECONDS pid kb rc=0
  pico_mb=0
  setsid "$@" &
  pid=$!
  sesion=$pid
  while kill -0 "$pid" 2>/dev/null; do
    kb=$(ps -eo sid=,rss= | awk -v s="$pid" '$1 == s {t += $2} END {print t + 0}')
    [ $((kb / 1024)) -gt "$pico_mb" ] && pico_mb=$((kb / 1024))
    sleep 1
  done
  wait "$pid" || rc=$?
  pkill -KILL -s "$pid" 2>/dev/null || true
  sesion=
  segundos=$((SECONDS - t0))
  return "$rc"
}
# lo QUÉ SALIDA LÍMITE ARGUMENTOS...: una conversión de LibreOffice con perfil propio y límite de
# tiempo; si no acaba o no deja SALIDA, lo dice y borra lo que hubiera dejado a medias.
lo() {
  local que="$1" salida="$2" limite="$3" perfil rc=0
  shift 3
  perfil="$(mktemp -d "$tmp/lo-XXXX")"
  en_sesion env HOME="$perfil" timeout -k 10 "$limite" soffice --headless --norestore \
    -env:UserInstallation=file://"$perfil" "$@" >"$perfil.log" 2>&1 || rc=$?
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    echo "AVISO: LibreOffice no acabó en $limite s de $que (llegó a $pico_mb MB); se queda sin cifra"
    rm -f "$salida"
    return 1
  elif [ "$rc" -ne 0 ] || [ ! -s "$salida" ]; then
    echo "AVISO: LibreOffice falló (código $rc) al $que: $(tail -n 2 "$perfil.log" | tr '\n' ' ')"
    rm -f "$salida"
    return 1
  fi
  echo "  $que: $segundos s, $pico_mb MB como máximo"
}
paginas_de() { if [ -f "$1" ]; then pdfinfo "$1" | awk '/^Pages/ {print $2}'; else echo "-"; fi; }
a_pdf() {  # DOCX CARPETA: una sola conversión de DOCX a PDF
  local pdf
  pdf="$2/$(basename "${1%.docx}").pdf"
  lo "pasar ${1#"$tmp"/} a PDF" "$pdf" "$limite_lo" --convert-to pdf --outdir "$2" "$1" || true
}
/usr/bin/python3 "$raiz/bench/documento_tablas.py" "$tmp/doc.docx" 260
a_pdf "$tmp/doc.docx" "$tmp"
[ -f "$tmp/doc.pdf" ] || { echo "LibreOffice no hizo el PDF de partida" >&2; exit 1; }
echo "documento: $(paginas_de "$tmp/doc.pdf") páginas, $(stat -c %s "$tmp/doc.pdf") bytes"
paginas=$(seq -s, 0 49)
medir() {
  hyperfine -N -w "$1" -r "$2" -n "$3" "$4" -n "$5" "$6" 2>/dev/null | grep -E "Benchmark|Time|faster|±" || true
}
# LibreOffice tarda minutos en importar el PDF: una sola ronda, sin calentamiento, con su límite;
# si se corta, su tiempo es una cota inferior y no hay DOCX suyo.
echo "== DOCX del documento entero"
perfil_imp="$(mktemp -d "$tmp/lo-XXXX")"
en_sesion hyperfine -N -i -w 0 -r "${RONDAS_LO:-1}" --export-json "$tmp/importar.json" \
  -n brevian "$build/bench/exportar $tmp/doc.pdf $tmp/b.docx" \
  -n libreoffice "env HOME=$perfil_imp timeout -k 10 $limite_importar soffice --headless --norestore -env:UserInstallation=file://$perfil_imp --infilter=writer_pdf_import --convert-to docx --outdir $tmp/lo_docx $tmp/doc.pdf" \
  >"$tmp/importar.txt" 2>/dev/null || true
grep -E "Benchmark|Time|faster|±" "$tmp/importar.txt" || true
if /usr/bin/python3 -c 'import json, sys; sys.exit(any(c for r in json.load(open(sys.argv[1]))["results"] for c in r["exit_codes"]))' "$tmp/importar.json" 2>/dev/null; then
  echo "  libreoffice: $pico_mb MB como máximo (la pasada entera)"
else
  echo "AVISO: la importación de LibreOffice no acabó en $limite_importar s o falló: su tiempo es una cota inferior y no hay DOCX suyo"
  rm -rf "$tmp/lo_docx"
fi
hyperfine -N -w 1 -r "${RONDAS:-5}" -n "brevian (5 rondas)" "$build/bench/exportar $tmp/doc.pdf $tmp/b.docx" 2>/dev/null | grep -E "Time|±" || true
# Texto comparable: las palabras de cada DOCX (todos sus w:t, también los de cuadros de texto)
# frente a las de pdftotext.
pdftotext "$tmp/doc.pdf" "$tmp/ref.txt"
/usr/bin/python3 - "$tmp/ref.txt" "$tmp/b.docx" "$tmp/lo_docx/doc.docx" <<'PY'
import collections, html, os, re, sys, zipfile
def contar(t): return collections.Counter(re.findall(r"\w+", t.lower()))
ref = contar(open(sys.argv[1], encoding="utf-8", errors="replace").read())
for nombre, r in (("brevian", sys.argv[2]), ("libreoffice", sys.argv[3])):
    if not os.path.exists(r):
        print("texto %s: sin DOCX" % nombre)
        continue
    xml = zipfile.ZipFile(r).read("word/document.xml").decode("utf-8")
    p = contar(" ".join(html.unescape(t) for t in re.findall(r"<w:t(?: [^>]*)?>([^<]*)</w:t>", xml)))
    comun = sum((ref & p).values())
    print("texto %s: %.1f %% de las palabras del PDF, %d de más" % (nombre, 100 * comun / sum(ref.values()), sum((p - ref).values())))
PY
# Páginas: cada DOCX vuelto a PDF por LibreOffice, de uno en uno, frente a las del PDF de partida;
# también dos documentos variados (títulos de tres niveles, listas, celdas de varias líneas), el
# largo con una línea que llena la columna casi hasta el margen, y uno pequeño, que LibreOffice sí
# importa entero a tiempo. El DOCX de LibreOffice es un cuadro de texto anclado por línea: volver a
# componerlo es lo que más tarda.
echo "== Páginas del DOCX al volver a PDF"
/usr/bin/python3 "$raiz/bench/documento_tablas.py" "$tmp/var.docx" 200 --variado
/usr/bin/python3 "$raiz/bench/documento_tablas.py" "$tmp/largo.docx" 300 --variado
/usr/bin/python3 "$raiz/bench/documento_tablas.py" "$tmp/peq.docx" 26 --variado
a_pdf "$tmp/var.docx" "$tmp"
a_pdf "$tmp/largo.docx" "$tmp"
a_pdf "$tmp/peq.docx" "$tmp"
"$build/bench/exportar" "$tmp/doc.pdf" "$tmp/b.docx"
"$build/bench/exportar" "$tmp/var.pdf" "$tmp/b_var.docx"
"$build/bench/exportar" "$tmp/largo.pdf" "$tmp/b_largo.docx"
"$build/bench/exportar" "$tmp/peq.pdf" "$tmp/b_peq.docx"
if [ -f "$tmp/peq.pdf" ]; then
  lo "importar peq.pdf" "$tmp/lo_docx/peq.docx" "$limite_lo" --infilter=writer_pdf_import --convert-to docx \
    --outdir "$tmp/lo_docx" "$tmp/peq.pdf" || true
fi
mkdir -p "$tmp/vuelta"
for d in "$tmp/b.docx" "$tmp/b_var.docx" "$tmp/b_largo.docx" "$tmp/b_peq.docx" "$tmp/lo_docx/doc.docx" "$tmp/lo_docx/peq.docx"; do
  if [ -f "$d" ]; then a_pdf "$d" "$tmp/vuelta"; fi
done
echo "tablas:  PDF $(paginas_de "$tmp/doc.pdf"), brevian $(paginas_de "$tmp/vuelta/b.pdf"), libreoffice $(paginas_de "$tmp/vuelta/doc.pdf")"
echo "variado: PDF $(paginas_de "$tmp/var.pdf"), brevian $(paginas_de "$tmp/vuelta/b_var.pdf")"
echo "largo:   PDF $(paginas_de "$tmp/largo.pdf"), brevian $(paginas_de "$tmp/vuelta/b_largo.pdf")"
echo "pequeño: PDF $(paginas_de "$tmp/peq.pdf"), brevian $(paginas_de "$tmp/vuelta/b_peq.pdf"), libreoffice $(paginas_de "$tmp/vuelta/peq.pdf")"
echo "== PPTX de 50 páginas"
mkdir -p "$tmp/ppm"
medir 1 "${RONDAS:-5}" brevian "$build/bench/exportar $tmp/doc.pdf $tmp/b.pptx --paginas $paginas" \
      pdftoppm "pdftoppm -r 150 -jpeg -f 1 -l 50 $tmp/doc.pdf $tmp/ppm/p"
