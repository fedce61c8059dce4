#!/usr/bin/env bash
# Trae libpdfium.so de una rueda fijada de pypdfium2 y la deja en vendor/pdfium/, con los
# textos de licencia de PDFium y de lo que lleva dentro en vendor/pdfium/licencias/.
# La rueda 5.15.2 lleva PDFium 159.0.8149 (compilación propia de la rueda).
set -euo pipefail
cd "$(dirname "$0")/.."

version=5.15.2
rueda="pypdfium2-${version}-py3-none-manylinux_2_17_x86_64.manylinux2014_x86_64.whl"
sha256=dc31aea5b0fb9fefc9b537a65f4113980b2c40798445736a7e6565bc85161e37
destino=vendor/pdfium

if [ -f "$destino/libpdfium.so" ] && [ -f "$destino/licencias/pdfium.txt" ] &&
   [ "$(cat "$destino/RUEDA" 2>/dev/null)" = "$sha256" ]; then
  exit 0
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 -m pip download --quiet --no-deps --only-binary=:all: \
  --platform manylinux_2_17_x86_64 --python-version 3.11 \
  "pypdfium2==${version}" -d "$tmp"
echo "${sha256}  $tmp/$rueda" | sha256sum -c --quiet -
python3 - "$tmp/$rueda" "$tmp" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for n in ("pypdfium2_raw/libpdfium.so", "pypdfium2_raw/version.json"):
        z.extract(n, sys.argv[2])
PY
mkdir -p "$destino"
cp "$tmp/pypdfium2_raw/libpdfium.so" "$tmp/pypdfium2_raw/version.json" "$destino/"
bash scripts/pdfium_licencias.sh "$tmp/$rueda" "$destino/licencias"
echo "$sha256" > "$destino/RUEDA"
echo "[pdfium] PDFium $(python3 -c 'import json,sys;v=json.load(open(sys.argv[1]));print("%d.%d.%d.%d"%(v["major"],v["minor"],v["build"],v["patch"]))' "$destino/version.json") en $destino"
