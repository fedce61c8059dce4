#!/usr/bin/env bash
# Saca de la rueda de pypdfium2 los textos de licencia de la compilación que se usa (la de
# código fuente en Linux con glibc): pdfium_licencias.sh RUEDA DESTINO
set -euo pipefail
rm -rf "$2"
mkdir -p "$2"
python3 - "$1" "$2" <<'PY'
import os, sys, zipfile
base = "/licenses/BUILD_LICENSES/"
# Lo de Android, musl, V8/XFA no entra en esta compilación.
fuera = ("android/", "cibw_musl/", "pbin_musl/", "v8_xfa/")
with zipfile.ZipFile(sys.argv[1]) as z:
    for n in z.namelist():
        i = n.find(base)
        if i < 0 or n.endswith("/"):
            continue
        rel = n[i + len(base):]
        if rel.startswith(fuera):
            continue
        destino = os.path.join(sys.argv[2], os.path.basename(rel))
        with z.open(n) as o, open(destino, "wb") as d:
            d.write(o.read())
PY
