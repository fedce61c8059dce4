#!/bin/bash
# Mide la exportación a oficina frente a su par en la misma pasada y sobre el mismo archivo:
# DOCX de un documento de 200 páginas con tablas frente a la importación de PDF de LibreOffice
# (writer_pdf_import), las páginas que vuelven a PDF de nuestros DOCX, RTF y HTML y del DOCX de
# pdf2docx en varias clases de documento, y PPTX de 50 páginas frente a pdftoppm -r 150 -jpeg (el
# suelo del dibujo de los fondos). Uso: bench/oficina.sh [CARPETA_BUILD]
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
a_pdf() {  # ARCHIVO CARPETA: una sola conversión de un DOCX o un RTF a PDF
  local pdf b
  b="$(basename "$1")"
  pdf="$2/${b%.*}.pdf"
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
# Páginas: cada PDF de LibreOffice frente a lo que vuelve a PDF de su DOCX, su RTF y su HTML
# nuestros (los dos primeros por LibreOffice, el HTML impreso por Chromium) y del DOCX de
# pdf2docx, con las páginas que no empiezan por la misma palabra que la del PDF. Clases: el
# documento de tablas; dos variados (títulos de tres niveles, listas, celdas de varias líneas),
# el largo con una línea que llena la columna casi hasta el margen; uno pequeño, que LibreOffice
# sí importa entero a tiempo (su DOCX es un cuadro de texto anclado por línea: volver a componerlo
# es lo que más tarda); informes de capítulos (cuerpo justificado, títulos que empiezan página,
# tablas de 5 × 9), también en Carlito, cuya altura de línea no es la de Liberation Serif, y cada
# rasgo solo. PDF2DOCX=0 no lo instala ni lo mide.
echo "== Páginas de cada documento al volver a PDF"
instalar_si_falta chromium=chromium
venv="$build/pdf2docx-venv"
if [ "${PDF2DOCX:-1}" = 1 ] && [ ! -x "$venv/bin/pdf2docx" ]; then
  /usr/bin/python3 -c 'import ensurepip' 2>/dev/null ||
    DEBIAN_FRONTEND=noninteractive apt-get -y -o DPkg::Lock::Timeout=600 install python3-venv >/dev/null
  { /usr/bin/python3 -m venv "$venv" && "$venv/bin/pip" install -q pdf2docx==0.5.13; } >"$tmp/pip.log" 2>&1 ||
    echo "AVISO: no se pudo instalar pdf2docx: $(tail -n 1 "$tmp/pip.log")"
fi
html_a_pdf() {  # HTML PDF: lo imprime Chromium
  HOME="$tmp/chromium" timeout -k 10 "$limite_lo" chromium --headless --no-sandbox --disable-gpu \
    --no-pdf-header-footer --print-to-pdf="$2" "file://$1" >/dev/null 2>&1 || rm -f "$2"
}
comparar() {  # PDF VUELTA: sus páginas y cuántas no empiezan por la palabra de la del PDF
  /usr/bin/python3 - "$1" "$2" <<'PY'
import os, re, subprocess, sys
def primeras(p):
    t = subprocess.run(["pdftotext", "-enc", "UTF-8", p, "-"], capture_output=True, text=True).stdout.split("\f")
    if t and not t[-1].strip(): t = t[:-1]
    return [(re.findall(r"\w+", q) or [""])[0] for q in t]
if not os.path.exists(sys.argv[2]): print("-"); sys.exit()
a, b = primeras(sys.argv[1]), primeras(sys.argv[2])
print("%d (%d distintas)" % (len(b), sum(x != y for x, y in zip(a, b)) + abs(len(a) - len(b))))
PY
}
clases=(
  "doc|tablas|"
  "var|variado|200 --variado"
  "largo|largo|300 --variado"
  "peq|pequeño|26 --variado"
  "inf|informe|65 --informe"
  "inf_carlito|informe en Carlito|65 --informe --fuente=Carlito"
  "justificado|solo justificado|20 --informe=justificado"
  "saltos|solo saltos|20 --informe=saltos"
  "tablas5x9|solo tablas 5 × 9|20 --informe=tablas"
  "sin_rasgos|sin los tres|20 --informe="
)
mkdir -p "$tmp/vuelta"
for c in "${clases[@]}"; do
  IFS='|' read -r n etiqueta argumentos <<<"$c"
  if [ ! -f "$tmp/$n.pdf" ]; then
    # shellcheck disable=SC2086
    /usr/bin/python3 "$raiz/bench/documento_tablas.py" "$tmp/$n.docx" $argumentos
    a_pdf "$tmp/$n.docx" "$tmp"
  fi
  [ -f "$tmp/$n.pdf" ] || { echo "$etiqueta: sin PDF de partida"; continue; }
  for x in docx rtf html; do "$build/bench/exportar" "$tmp/$n.pdf" "$tmp/vuelta/b_$n.$x"; done
  a_pdf "$tmp/vuelta/b_$n.docx" "$tmp/vuelta/docx"
  a_pdf "$tmp/vuelta/b_$n.rtf" "$tmp/vuelta/rtf"
  html_a_pdf "$tmp/vuelta/b_$n.html" "$tmp/vuelta/b_$n.html.pdf"
  linea="$etiqueta: PDF $(paginas_de "$tmp/$n.pdf"); brevian DOCX $(comparar "$tmp/$n.pdf" "$tmp/vuelta/docx/b_$n.pdf")"
  linea+=", RTF $(comparar "$tmp/$n.pdf" "$tmp/vuelta/rtf/b_$n.pdf"), HTML $(comparar "$tmp/$n.pdf" "$tmp/vuelta/b_$n.html.pdf")"
  if [ -x "$venv/bin/pdf2docx" ]; then
    t0=$SECONDS
    timeout -k 10 "$limite_importar" "$venv/bin/pdf2docx" convert "$tmp/$n.pdf" "$tmp/vuelta/p_$n.docx" >/dev/null 2>&1 || true
    t=$((SECONDS - t0))
    if [ -f "$tmp/vuelta/p_$n.docx" ]; then a_pdf "$tmp/vuelta/p_$n.docx" "$tmp/vuelta/p2d"; fi
    linea+="; pdf2docx $(comparar "$tmp/$n.pdf" "$tmp/vuelta/p2d/p_$n.pdf") en $t s"
  fi
  if [ "$n" = doc ] || [ "$n" = peq ]; then
    if [ "$n" = peq ] && [ ! -f "$tmp/lo_docx/peq.docx" ]; then
      lo "importar peq.pdf" "$tmp/lo_docx/peq.docx" "$limite_lo" --infilter=writer_pdf_import --convert-to docx \
        --outdir "$tmp/lo_docx" "$tmp/peq.pdf" || true
    fi
    if [ -f "$tmp/lo_docx/$n.docx" ]; then a_pdf "$tmp/lo_docx/$n.docx" "$tmp/vuelta/lo"; fi
    linea+="; libreoffice $(comparar "$tmp/$n.pdf" "$tmp/vuelta/lo/$n.pdf")"
  fi
  echo "$linea"
done
echo "== PPTX de 50 páginas"
mkdir -p "$tmp/ppm"
medir 1 "${RONDAS:-5}" brevian "$build/bench/exportar $tmp/doc.pdf $tmp/b.pptx --paginas $paginas" \
      pdftoppm "pdftoppm -r 150 -jpeg -f 1 -l 50 $tmp/doc.pdf $tmp/ppm/p"
