#!/usr/bin/env bash
# Validación sin red de un PDF de 2.000 páginas con tres firmas y datos LTV: build/bench/validar
# frente a pdfsig -nssdir … -no-ocsp, sobre el mismo archivo y en la misma ejecución. Antes mide
# build/bench/anadir_ltv contra los respondedores OCSP y CRL locales de tests/firma/revocacion.py.
# Da el mejor de tres tiempos de cada una.
#   bench/validar.sh [PÁGINAS]
set -euo pipefail
cd "$(dirname "$0")/.."
paginas=${1:-2000}
dir=$(mktemp -d)
srv_pid=
trap '[ -n "$srv_pid" ] && kill "$srv_pid" 2>/dev/null; rm -rf "$dir"' EXIT

. bench/comun.sh

exec 3< <(/usr/bin/python3 tests/firma/revocacion.py "$dir/pki" 0)
srv_pid=$!
read -r puerto <&3
bash tests/firma/revocacion.sh "$dir/pki" "$puerto"
build/bench/generar_grande "$dir/grande.pdf" "$paginas" >/dev/null
build/bench/firmar "$dir/grande.pdf" "$dir/f1.pdf" "$dir/pki/firmante.p12" clave
build/bench/firmar "$dir/f1.pdf" "$dir/f2.pdf" "$dir/pki/firmante.p12" clave
build/bench/firmar "$dir/f2.pdf" "$dir/f3.pdf" "$dir/pki/firmante.p12" clave
tam=$(stat -c %s "$dir/f3.pdf")
echo "[validar] $paginas páginas, tres firmas, $tam bytes"

l=$(mejor build/bench/anadir_ltv "$dir/f3.pdf" "$dir/ltv.pdf" --bucle-local)
echo "[validar] anadir_ltv con respondedores locales: ${l}s ($(build/bench/anadir_ltv "$dir/f3.pdf" "$dir/ltv.pdf" --bucle-local))"

mkdir "$dir/nss"
certutil -N -d "sql:$dir/nss" --empty-password
certutil -A -d "sql:$dir/nss" -n raiz -t "CT,C,C" -i "$dir/pki/raiz.pem"
b=$(mejor build/bench/validar "$dir/ltv.pdf" --raiz "$dir/pki/raiz.der")
p=$(mejor pdfsig -nssdir "sql:$dir/nss" -no-ocsp "$dir/ltv.pdf")
echo "[validar] sin red: brevian ${b}s, pdfsig ${p}s"
build/bench/validar "$dir/ltv.pdf" --raiz "$dir/pki/raiz.der" | grep -c '"ltv":true' | grep -qx 3 ||
  { echo "[validar] brevian no ve LTV en las tres firmas" >&2; exit 1; }
[ "$(pdfsig -nssdir "sql:$dir/nss" -no-ocsp "$dir/ltv.pdf" | grep -c 'Signature is Valid.')" = 3 ] ||
  { echo "[validar] pdfsig no da las tres firmas por válidas" >&2; exit 1; }
