#!/usr/bin/env bash
# Firma y validación por el despachador frente a los conductores del motor, sobre el mismo
# archivo de 2.000 páginas y en la misma ejecución: abrir_pdf + firmar_certificado (invisible,
# con la TSA local de tests/firma/tsa.py) + guardar frente a build/bench/firmar --tsa, y
# abrir_pdf + validar_firmas frente a build/bench/validar. Da el mejor de tres tiempos.
# La LTV no se mide aquí: la orden no pide a direcciones de bucle local sacadas del documento.
#   bench/firmar_ordenes.sh [PÁGINAS]
set -euo pipefail
cd "$(dirname "$0")/.."
paginas=${1:-2000}
dir=$(mktemp -d)
tsa_pid=
trap '[ -n "$tsa_pid" ] && kill "$tsa_pid" 2>/dev/null; rm -rf "$dir"' EXIT
export BREVIAN_PDFIUM="${BREVIAN_PDFIUM:-$PWD/vendor/pdfium}"

build/bench/generar_grande "$dir/grande.pdf" "$paginas" >/dev/null
bash tests/firma/pki.sh "$dir/pki" >/dev/null
. bench/comun.sh
exec 3< <(/usr/bin/python3 tests/firma/tsa.py "$dir/pki")
tsa_pid=$!
read -r puerto <&3
url="http://127.0.0.1:$puerto/ok"
p12="$dir/pki/firmante-rsa.p12"
echo "[firmar_ordenes] $paginas páginas, $(stat -c %s "$dir/grande.pdf") bytes"

python3 - "$dir" "$p12" "$url" <<'PY'
import json, sys
d, p12, url = sys.argv[1:]
abrir = lambda r: {"comando": "abrir_pdf", "args": {"ruta": r}}
with open(f"{d}/firmar.json", "w") as f:
    for x in (abrir(f"{d}/grande.pdf"),
              {"comando": "firmar_certificado", "args": {"id": 1, "peticion": {
                  "origen": "archivo", "id": p12, "contrasena": "clave", "pagina": 0,
                  "ltv": False, "aspecto": "invisible", "tsa": url}}},
              {"comando": "guardar", "args": {"id": 1, "ruta": f"{d}/o.pdf"}}):
        print(json.dumps(x), file=f)
with open(f"{d}/validar.json", "w") as f:
    for x in (abrir(f"{d}/o.pdf"),
              {"comando": "validar_firmas", "args": {"id": 1, "raices": [f"{d}/pki/raiz-rsa.pem"],
                                                     "enLinea": False, "sistema": False}}):
        print(json.dumps(x), file=f)
PY

o=$(mejor sh -c "build/bench/despachar < '$dir/firmar.json' > '$dir/r1.txt'")
grep -q '"error"' "$dir/r1.txt" && { cat "$dir/r1.txt" >&2; exit 1; }
m=$(mejor build/bench/firmar "$dir/grande.pdf" "$dir/m.pdf" "$p12" clave --tsa "$url")
pdfsig "$dir/o.pdf" | grep -q "Signature is Valid." || { echo "[firmar_ordenes] firma no válida" >&2; exit 1; }
echo "[firmar_ordenes] firmar con TSA: despachador ${o}s (abrir + firmar + guardar), motor ${m}s"

v=$(mejor sh -c "build/bench/despachar < '$dir/validar.json' > '$dir/r2.txt'")
grep -q '"error"' "$dir/r2.txt" && { cat "$dir/r2.txt" >&2; exit 1; }
openssl x509 -in "$dir/pki/raiz-rsa.pem" -outform DER -out "$dir/raiz.der"
mv=$(mejor build/bench/validar "$dir/o.pdf" --raiz "$dir/raiz.der")
echo "[firmar_ordenes] validar: despachador ${v}s (abrir + validar_firmas), motor ${mv}s"
