#!/usr/bin/env bash
# PKI con revocación en la carpeta $1, con sus direcciones OCSP y CRL en 127.0.0.1:$2.
# raiz -> inter -> {firmante, revocado, delegado (OCSPSigning), sin-eku}; otra-inter
# lleva el nombre de inter con otra clave. Las CRL y las respuestas OCSP las sirve
# tests/firma/revocacion.py.
set -euo pipefail
d=$1
p=$2
mkdir -p "$d"
cd "$d"
u=http://127.0.0.1:$p
cat > ext.cnf <<CNF
[ext_raiz]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[ext_inter]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityInfoAccess = OCSP;URI:$u/ocsp/raiz
crlDistributionPoints = URI:ldap://127.0.0.1/cn=raiz, URI:$u/crl/raiz.crl
[ext_final]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, nonRepudiation
subjectKeyIdentifier = hash
authorityInfoAccess = OCSP;URI:$u/ocsp/inter, OCSP;URI:$u/ocsp/segundo
crlDistributionPoints = URI:$u/crl/inter.crl
[ext_delegado]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = OCSPSigning
[ext_sin_eku]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
[ext_ca0]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
[ext_ca_sin_ku]
basicConstraints = critical, CA:TRUE
keyUsage = critical, digitalSignature
[ext_solo_cifrar]
basicConstraints = CA:FALSE
keyUsage = critical, keyEncipherment, dataEncipherment
[ext_sin_aia]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature
crlDistributionPoints = URI:ldap://127.0.0.1/cn=inter
[ext_rara]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
1.3.6.1.4.1.99999.1 = critical, DER:05:00
[ext_nc]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
nameConstraints = critical, permitted;dirName:dn_permitida
[dn_permitida]
O = Permitida
CNF
ca_cnf() {  # nombre
  mkdir -p "db-$1"
  : > "db-$1/index.txt"
  echo 1000 > "db-$1/serial"
  cat > "ca-$1.cnf" <<CNF
[ca]
default_ca = c
[c]
database = db-$1/index.txt
serial = db-$1/serial
new_certs_dir = db-$1
certificate = $1.pem
private_key = $1.key
default_md = sha256
default_crl_days = 30
policy = p
unique_subject = no
copy_extensions = none
[p]
organizationName = optional
commonName = supplied
CNF
}
emitir() {  # nombre sujeto emisor extension
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1.key"
  if [ "$3" = - ]; then
    # Desde 2019 hasta 2043, para validar en fechas pasadas y futuras.
    faketime -f '2019-01-01 00:00:00' openssl req -new -x509 -key "$1.key" -subj "$2" -days 9000 -out "$1.pem" -extensions "$4" \
      -config <(cat /etc/ssl/openssl.cnf ext.cnf) -set_serial 1 2>/dev/null
  else
    openssl req -new -key "$1.key" -subj "$2" -out "$1.csr" 2>/dev/null
    openssl ca -batch -config "ca-$3.cnf" -extfile ext.cnf -extensions "$4" -in "$1.csr" -out "$1.pem" \
      -startdate 20200101000000Z -days 3000 -notext 2>/dev/null
  fi
  openssl x509 -in "$1.pem" -outform DER -out "$1.der"
}
emitir raiz "/O=Brevian Pruebas/CN=Raiz revocacion" - ext_raiz
ca_cnf raiz
emitir inter "/O=Brevian Pruebas/CN=Intermedia revocacion" raiz ext_inter
ca_cnf inter
emitir firmante "/O=Brevian Pruebas/CN=Firmante vigente" inter ext_final
emitir revocado "/O=Brevian Pruebas/CN=Firmante revocado" inter ext_final
emitir delegado "/O=Brevian Pruebas/CN=Respondedor OCSP" inter ext_delegado
# Un respondedor delegado que caducó el 1 de enero de 2021.
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out delegado-caducado.key
openssl req -new -key delegado-caducado.key -subj "/O=Brevian Pruebas/CN=Respondedor caducado" -out delegado-caducado.csr 2>/dev/null
openssl ca -batch -config ca-inter.cnf -extfile ext.cnf -extensions ext_delegado -in delegado-caducado.csr \
  -out delegado-caducado.pem -startdate 20200101000000Z -enddate 20210101000000Z -notext 2>/dev/null
emitir sin-eku "/O=Brevian Pruebas/CN=Respondedor sin uso" inter ext_sin_eku
emitir sin-aia "/O=Brevian Pruebas/CN=Sin respondedor" inter ext_sin_aia
# Autoridades que no lo son: un final que emite, una CA sin keyCertSign y una CA con
# pathlen 0 que tiene otra CA debajo; y un firmante cuya clave no es para firmar.
emitir falsa "/O=Brevian Pruebas/CN=Final que emite" inter ext_final
ca_cnf falsa
emitir hijo-falsa "/O=Brevian Pruebas/CN=Hijo de un final" falsa ext_final
emitir ca-sin-ku "/O=Brevian Pruebas/CN=CA sin keyCertSign" raiz ext_ca_sin_ku
ca_cnf ca-sin-ku
emitir hijo-sin-ku "/O=Brevian Pruebas/CN=Hijo sin keyCertSign" ca-sin-ku ext_final
emitir ca0 "/O=Brevian Pruebas/CN=CA pathlen 0" raiz ext_ca0
ca_cnf ca0
emitir sub "/O=Brevian Pruebas/CN=Sub CA" ca0 ext_inter
ca_cnf sub
emitir nieto "/O=Brevian Pruebas/CN=Nieto" sub ext_final
emitir cifrar "/O=Brevian Pruebas/CN=Solo cifrado" inter ext_solo_cifrar
# Caminos que OpenSSL rechaza: una intermedia con una extensión crítica que no se conoce y un
# firmante fuera de las restricciones de nombres de la suya (y otro dentro); una intermedia
# que caducó en 2021; y firmantes Ed25519, vigente y caducado.
emitir rara "/O=Brevian Pruebas/CN=Intermedia rara" raiz ext_rara
ca_cnf rara
emitir hijo-rara "/O=Brevian Pruebas/CN=Hijo de la rara" rara ext_final
emitir nc "/O=Brevian Pruebas/CN=Intermedia con nombres" raiz ext_nc
ca_cnf nc
emitir ajeno "/O=Ajena/CN=Firmante ajeno" nc ext_final
emitir permitido "/O=Permitida/CN=Firmante permitido" nc ext_final
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out caducada.key
openssl req -new -key caducada.key -subj "/O=Brevian Pruebas/CN=Intermedia caducada" -out caducada.csr 2>/dev/null
openssl ca -batch -config ca-raiz.cnf -extfile ext.cnf -extensions ext_inter -in caducada.csr -out caducada.pem \
  -startdate 20200101000000Z -enddate 20210101000000Z -notext 2>/dev/null
ca_cnf caducada
emitir hijo-caducada "/O=Brevian Pruebas/CN=Hijo de la caducada" caducada ext_final
for e in ed25519 ed25519-caducado; do
  openssl genpkey -algorithm ED25519 -out $e.key
  openssl req -new -key $e.key -subj "/O=Brevian Pruebas/CN=Firmante $e" -out $e.csr 2>/dev/null
done
openssl ca -batch -config ca-inter.cnf -extfile ext.cnf -extensions ext_final -in ed25519.csr -out ed25519.pem \
  -startdate 20200101000000Z -days 3000 -notext 2>/dev/null
openssl ca -batch -config ca-inter.cnf -extfile ext.cnf -extensions ext_final -in ed25519-caducado.csr \
  -out ed25519-caducado.pem -startdate 20200101000000Z -enddate 20210101000000Z -notext 2>/dev/null
p12() {  # nombre certificados de la cadena…
  local n=$1
  shift
  cat "$@" > "cadena-$n.pem"
  openssl pkcs12 -export -inkey $n.key -in $n.pem -certfile "cadena-$n.pem" -name $n -passout pass:clave -out $n.p12
}
p12 hijo-falsa falsa.pem inter.pem raiz.pem
p12 hijo-sin-ku ca-sin-ku.pem raiz.pem
p12 nieto sub.pem ca0.pem raiz.pem
p12 cifrar inter.pem raiz.pem
p12 hijo-rara rara.pem raiz.pem
p12 ajeno nc.pem raiz.pem
p12 permitido nc.pem raiz.pem
p12 hijo-caducada caducada.pem raiz.pem
# Otra CA con el nombre de la intermedia y otra clave.
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out otra-inter.key
openssl req -new -x509 -key otra-inter.key -subj "/O=Brevian Pruebas/CN=Intermedia revocacion" -days 3650 \
  -out otra-inter.pem -extensions ext_raiz -config <(cat /etc/ssl/openssl.cnf ext.cnf) 2>/dev/null
ca_cnf otra-inter
faketime -f '2025-01-01 00:00:00' openssl ca -batch -config ca-inter.cnf -revoke revocado.pem -crl_reason keyCompromise -crl_compromise 20240101000000Z 2>/dev/null
mkdir -p crl
openssl ca -batch -config ca-inter.cnf -gencrl -out crl/inter.pem 2>/dev/null
# Una CRL caducada: emitida hace 60 días para 30.
faketime -f -60d openssl ca -batch -config ca-inter.cnf -gencrl -out crl/inter-vieja.pem 2>/dev/null
openssl ca -batch -config ca-raiz.cnf -gencrl -out crl/raiz.pem 2>/dev/null
openssl ca -batch -config ca-otra-inter.cnf -gencrl -out crl/otra-inter.pem 2>/dev/null
for c in inter inter-vieja raiz otra-inter; do openssl crl -in crl/$c.pem -outform DER -out crl/$c.crl; done
for t in firmante revocado; do
  cat inter.pem raiz.pem > cadena.pem
  openssl pkcs12 -export -inkey $t.key -in $t.pem -certfile cadena.pem -name $t -passout pass:clave -out $t.p12
done
# CRL con una extensión crítica que no se trata (punto de distribución emisor).
cat >> ca-inter.cnf <<CNF
[crl_idp]
issuingDistributionPoint = critical, @idp
[idp]
fullname = URI:http://127.0.0.1/idp
CNF
openssl ca -batch -config ca-inter.cnf -gencrl -crlexts crl_idp -out crl/inter-idp.pem 2>/dev/null
openssl crl -in crl/inter-idp.pem -outform DER -out crl/inter-idp.crl
# Respuestas OCSP guardadas: ocsp_guardada CERT FIRMANTE SALIDA [opciones de la petición]; FALSO, la orden faketime
ocsp_guardada() {
  local cert=$1 firma=$2 salida=$3
  shift 3
  openssl ocsp -issuer inter.pem "$@" -cert "$cert.pem" -no_nonce -reqout "$salida.q" 2>/dev/null
  ${FALSO:-} openssl ocsp -index db-inter/index.txt -CA inter.pem -rsigner "$firma.pem" -rkey "$firma.key" \
    -reqin "$salida.q" -respout "$salida" -ndays 1 2>/dev/null
}
ocsp_guardada firmante inter ocsp-firmante.der
ocsp_guardada revocado inter ocsp-revocado.der
ocsp_guardada firmante delegado ocsp-delegado.der
ocsp_guardada firmante sin-eku ocsp-sin-eku.der
# Del delegado caducado: firmada hoy, y firmada en 2020, dentro de su validez.
ocsp_guardada firmante delegado-caducado ocsp-delegado-caducado.der
FALSO="faketime 2020-06-01" ocsp_guardada firmante delegado-caducado ocsp-delegado-2020.der
ocsp_guardada firmante otra-inter ocsp-otra.der
ocsp_guardada firmante inter ocsp-sha256.der -sha256
FALSO="faketime -f -3d" ocsp_guardada firmante inter ocsp-vieja.der
# Dos certificados que se certifican el uno al otro.
for x in a b; do openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out cruz-$x.key; done
openssl req -new -x509 -key cruz-b.key -subj "/CN=Cruz B" -days 100 -out cruz-tb.pem 2>/dev/null
openssl req -new -x509 -key cruz-a.key -subj "/CN=Cruz A" -days 100 -out cruz-ta.pem 2>/dev/null
openssl req -new -key cruz-a.key -subj "/CN=Cruz A" -out cruz-a.csr 2>/dev/null
openssl req -new -key cruz-b.key -subj "/CN=Cruz B" -out cruz-b.csr 2>/dev/null
openssl x509 -req -in cruz-a.csr -CA cruz-tb.pem -CAkey cruz-b.key -set_serial 7 -days 100 -outform DER -out cruz-a.der 2>/dev/null
openssl x509 -req -in cruz-b.csr -CA cruz-ta.pem -CAkey cruz-a.key -set_serial 8 -days 100 -outform DER -out cruz-b.der 2>/dev/null
openssl x509 -in otra-inter.pem -outform DER -out otra-inter.der
