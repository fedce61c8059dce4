#!/usr/bin/env bash
# Firma invisible de un PDF de 2.000 páginas: build/bench/firmar frente a
# pdfsig -add-signature -etsi con la misma clave RSA en una base NSS, sobre el mismo archivo y
# en la misma ejecución; después, las dos con sello de tiempo de una TSA local (tsa.py), y el
# sello de documento de build/bench/sellar. Da el mejor de tres tiempos de cada una.
#   bench/firmar.sh [PÁGINAS]
set -euo pipefail
cd "$(dirname "$0")/.."
paginas=${1:-2000}
dir=$(mktemp -d)
tsa_pid=
trap '[ -n "$tsa_pid" ] && kill "$tsa_pid" 2>/dev/null; rm -rf "$dir"' EXIT

build/bench/generar_grande "$dir/grande.pdf" "$paginas" >/dev/null
bash tests/firma/pki.sh "$dir/pki"
mkdir "$dir/nss"
certutil -N -d "sql:$dir/nss" --empty-password
pk12util -i "$dir/pki/firmante-rsa.p12" -d "sql:$dir/nss" -W clave >/dev/null

. bench/comun.sh

tam=$(stat -c %s "$dir/grande.pdf")
echo "[firmar] $paginas páginas, $tam bytes"
b=$(mejor build/bench/firmar "$dir/grande.pdf" "$dir/b.pdf" "$dir/pki/firmante-rsa.p12" clave)
# pdfsig 22.12 aún no firma con -etsi al añadir una firma: entonces firma adbe.pkcs7.detached.
etsi=-etsi
pdfsig -add-signature -etsi -nssdir "sql:$dir/nss" -nick firmante-rsa "$dir/grande.pdf" "$dir/p.pdf" >/dev/null 2>&1 || etsi=
p=$(mejor pdfsig -add-signature $etsi -nssdir "sql:$dir/nss" -nick firmante-rsa "$dir/grande.pdf" "$dir/p.pdf")
echo "[firmar] invisible: brevian ${b}s, pdfsig ${p}s${etsi:+ (-etsi)}${etsi:- (sin -etsi)}"
pdfsig "$dir/b.pdf" | grep -q "Signature is Valid." || { echo "[firmar] la firma de brevian no es válida" >&2; exit 1; }
pdfsig "$dir/p.pdf" | grep -q "Signature is Valid." || { echo "[firmar] la firma de pdfsig no es válida" >&2; exit 1; }

python3=/usr/bin/python3
exec 3< <("$python3" tests/firma/tsa.py "$dir/pki")
tsa_pid=$!
read -r puerto <&3
url="http://127.0.0.1:$puerto/ok"
b=$(mejor build/bench/firmar "$dir/grande.pdf" "$dir/bt.pdf" "$dir/pki/firmante-rsa.p12" clave --tsa "$url")
s=$(mejor build/bench/sellar "$dir/grande.pdf" "$dir/bs.pdf" "$url")
echo "[firmar] con TSA: brevian ${b}s; sello de documento ${s}s (pdfsig 22.12 no pide sellos)"
