#!/usr/bin/env bash
# Mide desde fuera descifrar+reescribir un PDF AES-256 grande y cifrar con AES-256,
# frente a qpdf. Uso: bench/seguridad.sh [carpeta de build] (por defecto build).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
for b in reescribir proteger; do
  [ -x "$build/bench/$b" ] || { echo "falta $build/bench/$b"; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# PDF grande: 3000 páginas con texto comprimido y una imagen sin comprimir cada 3 páginas.
python3 - "$tmp/grande.pdf" <<'PY'
import os, sys, zlib, random
random.seed(7)
objs = {}
n = 3000
palabras = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor".split()
kids = []
num = 3
fuente = num; objs[num] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"; num += 1
for p in range(n):
    lineas = []
    for l in range(45):
        t = " ".join(random.choice(palabras) for _ in range(12))
        lineas.append("BT /F1 10 Tf 40 %d Td (%s) Tj ET" % (800 - 17 * l, t))
    datos = zlib.compress("\n".join(lineas).encode(), 6)
    cont = num; num += 1
    objs[cont] = b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(datos) + datos + b"\nendstream"
    recursos = b"/Font << /F1 %d 0 R >>" % fuente
    extra = b""
    if p % 3 == 0:
        img = num; num += 1
        pix = os.urandom(120 * 120 * 3)
        objs[img] = (b"<< /Type /XObject /Subtype /Image /Width 120 /Height 120 /ColorSpace /DeviceRGB "
                     b"/BitsPerComponent 8 /Length %d >>\nstream\n" % len(pix)) + pix + b"\nendstream"
        recursos += b" /XObject << /Im1 %d 0 R >>" % img
    pag = num; num += 1
    objs[pag] = (b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << " + recursos +
                 b" >> /Contents %d 0 R /Annots [<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /Contents (nota %d) >>] >>" % (cont, p))
    kids.append(pag)
objs[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
objs[2] = b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % k for k in kids) + b"] /Count %d >>" % n
out = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
pos = {}
for i in sorted(objs):
    pos[i] = len(out)
    out += b"%d 0 obj\n" % i + objs[i] + b"\nendobj\n"
x = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % num
for i in range(1, num):
    out += b"%010d 00000 n \n" % pos[i]
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (num, x)
open(sys.argv[1], "wb").write(out)
PY
qpdf --encrypt usuario dueno 256 -- "$tmp/grande.pdf" "$tmp/cifrado.pdf"
echo "tamaño: $(du -h "$tmp/grande.pdf" | cut -f1), $(qpdf --show-npages "$tmp/grande.pdf") páginas"

mejor() {  # mejor de 5 ejecuciones, en segundos
  local m=
  for _ in 1 2 3 4 5; do
    local t0 t1
    t0=$(date +%s.%N); "$@" >/dev/null 2>&1 || { echo "falló: $*" >&2; return 1; }; t1=$(date +%s.%N)
    m=$(python3 -c "t=$t1-$t0; m='$m'; print(t if not m or t<float(m) else m)")
  done
  printf '%.3f' "$m"
}
razon() { python3 -c "print('%.2f' % ($1/$2))"; }

a=$(mejor "$build/bench/reescribir" --contrasena usuario "$tmp/cifrado.pdf" "$tmp/d1.pdf")
b=$(set +e; mejor qpdf --decrypt --password=usuario "$tmp/cifrado.pdf" "$tmp/d2.pdf")
echo "descifrar: brevian ${a} s, qpdf ${b} s, qpdf/brevian = $(razon "$b" "$a")"
[ "$(pdftotext -f 2999 -l 2999 "$tmp/d1.pdf" - | md5sum)" = "$(pdftotext -f 2999 -l 2999 "$tmp/d2.pdf" - | md5sum)" ] \
  || echo "AVISO: el texto descifrado no coincide"

c=$(mejor "$build/bench/proteger" "$tmp/grande.pdf" "$tmp/c1.pdf" usuario dueno)
d=$(mejor qpdf --encrypt usuario dueno 256 -- "$tmp/grande.pdf" "$tmp/c2.pdf")
echo "cifrar:    brevian ${c} s, qpdf ${d} s, qpdf/brevian = $(razon "$d" "$c")"
qpdf --check --password=usuario "$tmp/c1.pdf" >/dev/null || echo "AVISO: qpdf --check falla en el cifrado propio"
