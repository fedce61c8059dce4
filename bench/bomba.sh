#!/bin/bash
# Memoria y tiempo de leer el texto de una página cuyo contenido infla 1 GiB y otra que infla
# 4 GiB (bombas de compresión de unos pocos MB), frente a pdftotext en la misma pasada. Las
# bombas las escribe este script (no se guardan). Brevian abre el documento y pide el texto
# de la página bomba y de la siguiente por build/bench/despachar, como la ventana.
# Uso: bench/bomba.sh [CARPETA_BUILD] [OTRA_CARPETA_BUILD] (la otra, por ejemplo la de antes de
# un cambio, se mide igual en la misma pasada).
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$raiz/build}"
otra="${2:-}"
. "$raiz/bench/comun.sh"
requerir pdftotext python3
ninja -C "$build" -j3 despachar >/dev/null
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Tres páginas: texto, la bomba (GIB GiB de espacios con Flate, escritos por trozos) y texto.
bomba() {
  python3 - "$1" "$2" <<'EOF'
import sys, zlib
salida, gib = sys.argv[1], int(sys.argv[2])
z = zlib.compressobj(9)
trozo = b" " * (1 << 20)
datos = b"".join(z.compress(trozo) for _ in range(gib << 10)) + z.flush()
fuente = b"/Resources << /Font << /F1 7 0 R >> >>"
objetos = [
    b"<< /Type /Catalog /Pages 2 0 R >>",
    b"<< /Type /Pages /Kids [3 0 R 5 0 R 8 0 R] /Count 3 >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + fuente + b" /Contents 4 0 R >>",
    None,
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + fuente + b" /Contents 6 0 R >>",
    b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(datos) + datos + b"\nendstream",
    b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + fuente + b" /Contents 9 0 R >>",
    None,
]
for i, t in ((3, b"Primera"), (8, b"Tercera")):
    c = b"BT /F1 12 Tf 72 720 Td (" + t + b") Tj ET"
    objetos[i] = b"<< /Length %d >>\nstream\n" % len(c) + c + b"\nendstream"
pdf = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
pos = []
for n, o in enumerate(objetos, 1):
    pos.append(len(pdf))
    pdf += b"%d 0 obj\n" % n + o + b"\nendobj\n"
xref = len(pdf)
pdf += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objetos) + 1)
for p in pos:
    pdf += b"%010d 00000 n \n" % p
pdf += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objetos) + 1, xref)
open(salida, "wb").write(pdf)
EOF
}

# Pico de memoria (KiB) y segundos de una orden; su salida queda en $tmp/salida.
medir() {
  local t0 t1
  t0=$(date +%s.%N)
  /usr/bin/time -f %M -o "$tmp/pico" "$@" > "$tmp/salida" 2>/dev/null < "${entrada:-/dev/null}" || true
  t1=$(date +%s.%N)
  printf '%8d MiB %7.2f s' $(($(cat "$tmp/pico") / 1024)) "$(echo "$t0 $t1" | awk '{print $2-$1}')"
}

for gib in 1 4; do
  f="$tmp/bomba-$gib.pdf"
  bomba "$f" "$gib"
  echo "== página de $gib GiB inflados ($(($(stat -c %s "$f") / 1024)) KiB)"
  printf '%s\n' "{\"comando\":\"abrir_pdf\",\"args\":{\"ruta\":\"$f\"}}" \
    '{"comando":"texto_pagina","args":{"id":1,"pagina":1}}' \
    '{"comando":"texto_pagina","args":{"id":1,"pagina":2}}' > "$tmp/ordenes"
  for b in "$build" $otra; do
    printf '  %-10s' "$([ "$b" = "$build" ] && echo brevian || echo otra)"
    entrada="$tmp/ordenes" medir "$b/bench/despachar"
    echo "   página 2: $(sed -n 2p "$tmp/salida" | cut -c1-100)"
    printf '  %-38s%s\n' '' "página 3: $(sed -n 3p "$tmp/salida" | grep -q '"ok"' && echo 'su texto' || sed -n 3p "$tmp/salida" | cut -c1-80)"
  done
  printf '  %-10s' pdftotext
  entrada= medir pdftotext -f 2 -l 2 "$f" -
  echo
done
