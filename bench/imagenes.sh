#!/bin/bash
# Órdenes de imágenes sobre un documento de 2000 páginas de texto más una con 300 dibujos de
# imagen, por build/bench/despachar: abrir solo, abrir y listar los objetos de la página de
# las imágenes, abrir y mover una imagen (con su confirmación); PDFium abriendo y guardando
# (build/bench/pdfium_guardar, el suelo) y qpdf leyendo y escribiendo el mismo archivo en la
# misma pasada.
# Uso: bench/imagenes.sh [CARPETA_BUILD]
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$raiz/build}" && pwd)"
export BREVIAN_PDFIUM="${BREVIAN_PDFIUM:-$raiz/vendor/pdfium}"
. "$raiz/bench/comun.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
python3 "$raiz/bench/generar_pdf.py" texto texto.pdf 2000
python3 - <<'PY'
import zlib
dibujos = "".join(f"q 20 0 0 20 {20 + (i % 20) * 28} {40 + (i // 20) * 45} cm /Im1 Do Q\n" for i in range(300))
px = bytes((x * 7 + y * 3) % 256 for y in range(64) for x in range(64 * 3))
objs = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 5 0 R >> >> /Contents 4 0 R >>"]
c = dibujos.encode()
objs.append(b"<< /Length %d >>\nstream\n" % len(c) + c + b"\nendstream")
z = zlib.compress(px)
objs.append(b"<< /Type /XObject /Subtype /Image /Width 64 /Height 64 /ColorSpace /DeviceRGB /BitsPerComponent 8 "
            b"/Filter /FlateDecode /Length %d >>\nstream\n" % len(z) + z + b"\nendstream")
out = bytearray(b"%PDF-1.7\n")
offs = []
for i, o in enumerate(objs, 1):
    offs.append(len(out))
    out += b"%d 0 obj\n" % i + o + b"\nendobj\n"
x = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1) + b"".join(b"%010d 00000 n \n" % o for o in offs)
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, x)
open("imagenes.pdf", "wb").write(out)
PY
qpdf --empty --pages texto.pdf imagenes.pdf -- grande.pdf
echo "archivo: $(stat -c %s grande.pdf) bytes, $(qpdf --show-npages grande.pdf) páginas"
abrir="{\"comando\":\"abrir_pdf\",\"args\":{\"ruta\":\"$tmp/grande.pdf\"}}"
echo "$abrir" > abrir.json
printf '%s\n{"comando":"objetos_edicion","args":{"id":1,"pagina":2000}}\n' "$abrir" > objetos.json
printf '%s\n{"comando":"imagen_editar","args":{"id":1,"pagina":2000,"indice":150,"op":{"tipo":"colocar","caja":[10,10,110,110]}}}\n' "$abrir" > colocar.json
"$build/bench/despachar" < objetos.json > objetos.out
echo "objetos: $(grep -o '"indice"' objetos.out | wc -l) registros"
"$build/bench/despachar" < colocar.json > colocar.out
echo "colocar: $(tail -1 colocar.out | cut -c1-80)"
echo "abrir:              $(mejor sh -c "'$build/bench/despachar' < abrir.json") s"
echo "abrir + objetos:    $(mejor sh -c "'$build/bench/despachar' < objetos.json") s"
echo "abrir + colocar:    $(mejor sh -c "'$build/bench/despachar' < colocar.json") s"
echo "PDFium abrir y guardar: $(mejor "$build/bench/pdfium_guardar" grande.pdf p.pdf) s"
echo "qpdf leer y escribir: $(mejor qpdf grande.pdf q.pdf) s"
