#!/usr/bin/env bash
# Bases NSS de prueba en la carpeta $1 con la PKI de tests/firma/pki.sh de la carpeta $2:
#   vacia/   sin certificados;
#   nss/     contraseña vacía, los firmantes RSA y P-256 y certificados que no deben listarse
#            (solo cifrado, solo servidor, caducado, curva P-521, la raíz sin clave);
#   hsm/     un token de softhsm2 con PIN 1234 (añadido con modutil) con el firmante P-384;
#            solo si softhsm2 está instalado. softhsm2.conf queda en $1.
set -euo pipefail
d=$1
pki=$2
mkdir -p "$d"
cd "$d"
cat > ext.cnf <<'CNF'
[cifrado]
basicConstraints = CA:FALSE
keyUsage = critical, keyEncipherment
[servidor]
basicConstraints = CA:FALSE
extendedKeyUsage = serverAuth
[correo]
basicConstraints = CA:FALSE
keyUsage = digitalSignature
extendedKeyUsage = emailProtection
[normal]
basicConstraints = CA:FALSE
keyUsage = digitalSignature
CNF
# tipo nombre extensión [faketime]
hoja() {
  if [ "$1" = p521 ]; then openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-521 -out "$2.key"
  else openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$2.key" 2>/dev/null; fi
  openssl req -new -key "$2.key" -subj "/O=Brevian Pruebas/CN=$2" -out "$2.csr" 2>/dev/null
  local pre=()
  [ -n "${4:-}" ] && pre=(faketime "$4")
  "${pre[@]}" openssl x509 -req -in "$2.csr" -CA "$pki/inter-rsa.pem" -CAkey "$pki/inter-rsa.key" -CAcreateserial \
    -days 30 -extfile ext.cnf -extensions "$3" -out "$2.pem" 2>/dev/null
  openssl pkcs12 -export -inkey "$2.key" -in "$2.pem" -name "$2" -passout pass:clave -out "$2.p12"
}
hoja rsa cifrado cifrado
hoja rsa servidor servidor
hoja rsa correo correo
hoja rsa caducado normal "2020-01-01 00:00:00"
hoja p521 curva521 normal

rm -rf vacia nss hsm
mkdir vacia nss
certutil -N -d sql:vacia --empty-password
certutil -N -d sql:nss --empty-password
for p in "$pki/firmante-rsa.p12" "$pki/firmante-p256.p12" correo.p12 cifrado.p12 servidor.p12 caducado.p12 curva521.p12; do
  pk12util -i "$p" -d sql:nss -W clave -K "" >/dev/null
done
certutil -A -d sql:nss -n raiz-p384 -t "C,C,C" -a -i "$pki/raiz-p384.pem"

if [ -x /usr/bin/softhsm2-util ]; then
  mkdir -p hsm tokens
  printf 'directories.tokendir = %s/tokens\nobjectstore.backend = file\nlog.level = ERROR\n' "$PWD" > softhsm2.conf
  export SOFTHSM2_CONF=$PWD/softhsm2.conf
  softhsm2-util --init-token --free --label "Tarjeta de prueba" --pin 1234 --so-pin 56785678 >/dev/null
  certutil -N -d sql:hsm --empty-password
  modutil -dbdir sql:hsm -force -add softhsm -libfile /usr/lib/softhsm/libsofthsm2.so >/dev/null
  pk12util -i "$pki/firmante-p384.p12" -d sql:hsm -h "Tarjeta de prueba" -W clave -K 1234 >/dev/null
fi
