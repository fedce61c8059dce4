#!/usr/bin/env bash
# PKI de prueba en la carpeta $1: raíz, intermedia y firmante para RSA 2048, P-256 y P-384,
# una TSA con uso extendido timeStamping y los PKCS #12 de los firmantes.
set -euo pipefail
d=$1
mkdir -p "$d"
cd "$d"
cat > ext.cnf <<'CNF'
[ext_ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[ext_firmante]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, nonRepudiation
subjectKeyIdentifier = hash
[ext_tsa]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
subjectKeyIdentifier = hash
CNF
clave() {
  case $1 in
    rsa) openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$2" 2>/dev/null ;;
    p256) openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$2" ;;
    p384) openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-384 -out "$2" ;;
  esac
}
emitir() {  # tipo nombre sujeto emisor extension
  clave "$1" "$2.key"
  if [ "$4" = - ]; then
    openssl req -new -x509 -key "$2.key" -subj "$3" -days 3650 -out "$2.pem" -extensions "$5" -config <(cat /etc/ssl/openssl.cnf ext.cnf) 2>/dev/null
  else
    openssl req -new -key "$2.key" -subj "$3" -out "$2.csr" 2>/dev/null
    openssl x509 -req -in "$2.csr" -CA "$4.pem" -CAkey "$4.key" -CAcreateserial -days 3000 \
      -extfile ext.cnf -extensions "$5" -out "$2.pem" 2>/dev/null
  fi
}
for t in rsa p256 p384; do
  emitir $t raiz-$t "/C=ES/O=Brevian Pruebas/CN=Raiz $t" - ext_ca
  emitir $t inter-$t "/C=ES/O=Brevian Pruebas/CN=Intermedia $t" raiz-$t ext_ca
  emitir $t firmante-$t "/C=ES/O=Brevian Pruebas/CN=Ana Garcia $t" inter-$t ext_firmante
  cat inter-$t.pem raiz-$t.pem > cadena-$t.pem
  openssl pkcs12 -export -inkey firmante-$t.key -in firmante-$t.pem -certfile cadena-$t.pem \
    -name firmante-$t -passout pass:clave -out firmante-$t.p12
done
cat raiz-rsa.pem raiz-p256.pem raiz-p384.pem > raices.pem
emitir rsa tsa "/C=ES/O=Brevian Pruebas/CN=TSA de pruebas" raiz-rsa ext_tsa
cat > tsa.cnf <<'CNF'
[tsa]
default_tsa = tsa_config
[tsa_config]
dir = .
serial = ./tsaserial
signer_cert = ./tsa.pem
signer_key = ./tsa.key
certs = ./raiz-rsa.pem
default_policy = 1.2.3.4.1
other_policies = 1.2.3.4.5
digests = sha256, sha384, sha512, sha3-256
accuracy = secs:1
ordering = yes
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
signer_digest = sha256
CNF
echo 01 > tsaserial
