#!/bin/bash
# Mide la exportación a oficina frente a su par en la misma pasada y sobre el mismo archivo:
# DOCX de un documento de 200 páginas con tablas frente a la importación de PDF de LibreOffice
# (writer_pdf_import) y las páginas de cada DOCX al volver a PDF, y PPTX de 50 páginas frente a
# pdftoppm -r 150 -jpeg (el suelo del dibujo de los fondos). Uso: bench/oficina.sh [CARPETA_BUILD]
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$raiz/build}"
. "$raiz/bench/comun.sh"
instalar_si_falta hyperfine=hyperfine soffice=libreoffice-writer pdfinfo=poppler-utils pdftoppm=poppler-utils
ninja -C "$build" -j3 exportar >/dev/null
export BREVIAN_PDFIUM="${BREVIAN_PDFIUM:-$raiz/vendor/pdfium}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
lo() { HOME="$tmp" soffice --headless --norestore -env:UserInstallation=file://"$tmp/lo" "$@" >/dev/null 2>&1; }
/usr/bin/python3 "$raiz/bench/documento_tablas.py" "$tmp/doc.docx" 260
lo --convert-to pdf --outdir "$tmp" "$tmp/doc.docx"
echo "documento: $(pdfinfo "$tmp/doc.pdf" | awk '/^Pages/ {print $2}') páginas, $(stat -c %s "$tmp/doc.pdf") bytes"
paginas=$(seq -s, 0 49)
medir() {
  hyperfine -N -w "$1" -r "$2" -n "$3" "$4" -n "$5" "$6" 2>/dev/null | grep -E "Time|faster|±" || true
}
# LibreOffice tarda minutos en importar el PDF: una sola ronda, sin calentamiento.
echo "== DOCX del documento entero"
medir 0 "${RONDAS_LO:-1}" brevian "$build/bench/exportar $tmp/doc.pdf $tmp/b.docx" \
      libreoffice "env HOME=$tmp soffice --headless --norestore -env:UserInstallation=file://$tmp/lo --infilter=writer_pdf_import --convert-to docx --outdir $tmp/lo_docx $tmp/doc.pdf"
hyperfine -N -w 1 -r "${RONDAS:-5}" -n "brevian (5 rondas)" "$build/bench/exportar $tmp/doc.pdf $tmp/b.docx" 2>/dev/null | grep -E "Time|±" || true
# Texto comparable: las palabras de cada DOCX (todos sus w:t, también los de cuadros de texto)
# frente a las de pdftotext.
pdftotext "$tmp/doc.pdf" "$tmp/ref.txt"
/usr/bin/python3 - "$tmp/ref.txt" "$tmp/b.docx" "$tmp/lo_docx/doc.docx" <<'PY'
import collections, html, re, sys, zipfile
def contar(t): return collections.Counter(re.findall(r"\w+", t.lower()))
ref = contar(open(sys.argv[1], encoding="utf-8", errors="replace").read())
for nombre, r in (("brevian", sys.argv[2]), ("libreoffice", sys.argv[3])):
    xml = zipfile.ZipFile(r).read("word/document.xml").decode("utf-8")
    p = contar(" ".join(html.unescape(t) for t in re.findall(r"<w:t(?: [^>]*)?>([^<]*)</w:t>", xml)))
    comun = sum((ref & p).values())
    print("texto %s: %.1f %% de las palabras del PDF, %d de más" % (nombre, 100 * comun / sum(ref.values()), sum((p - ref).values())))
PY
# Páginas: cada DOCX vuelto a PDF por LibreOffice frente a las del PDF de partida; también
# el documento variado (títulos de tres niveles, listas, celdas de varias líneas).
echo "== Páginas del DOCX al volver a PDF"
/usr/bin/python3 "$raiz/bench/documento_tablas.py" "$tmp/var.docx" 200 --variado
lo --convert-to pdf --outdir "$tmp" "$tmp/var.docx"
"$build/bench/exportar" "$tmp/doc.pdf" "$tmp/b.docx"
"$build/bench/exportar" "$tmp/var.pdf" "$tmp/b_var.docx"
mkdir -p "$tmp/vuelta"
lo --convert-to pdf --outdir "$tmp/vuelta" "$tmp/b.docx" "$tmp/b_var.docx"
if [ -f "$tmp/lo_docx/doc.docx" ]; then lo --convert-to pdf --outdir "$tmp/vuelta" "$tmp/lo_docx/doc.docx"; fi
paginas_de() { if [ -f "$1" ]; then pdfinfo "$1" | awk '/^Pages/ {print $2}'; else echo "-"; fi; }
echo "tablas:  PDF $(paginas_de "$tmp/doc.pdf"), brevian $(paginas_de "$tmp/vuelta/b.pdf"), libreoffice $(paginas_de "$tmp/vuelta/doc.pdf")"
echo "variado: PDF $(paginas_de "$tmp/var.pdf"), brevian $(paginas_de "$tmp/vuelta/b_var.pdf")"
echo "== PPTX de 50 páginas"
mkdir -p "$tmp/ppm"
medir 1 "${RONDAS:-5}" brevian "$build/bench/exportar $tmp/doc.pdf $tmp/b.pptx --paginas $paginas" \
      pdftoppm "pdftoppm -r 150 -jpeg -f 1 -l 50 $tmp/doc.pdf $tmp/ppm/p"
