#!/bin/bash
# Mide las actualizaciones: verificar un paquete de 200 MB frente a minisign -Vm sobre el mismo
# archivo en la misma pasada, y comprobar, descargar, verificar e instalar un paquete de 100 MB
# desde el servidor HTTPS de prueba en 127.0.0.1. Necesita hyperfine, minisign y openssl.
# Uso: bench/actualizar.sh [CARPETA_BUILD]   (MB_VERIFICAR y MB_INSTALAR cambian los tamaños)
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$raiz/build}"
for p in hyperfine minisign openssl python3; do
  command -v "$p" >/dev/null || { echo "falta $p" >&2; exit 1; }
done
ninja -C "$build" -j3 actualizar >/dev/null
tmp="$(mktemp -d)"
servidor=""
trap '[ -n "$servidor" ] && kill "$servidor"; rm -rf "$tmp"' EXIT
b="$build/bench"
cd "$tmp"
minisign -G -W -p pk -s sk >/dev/null

echo "== verificar ${MB_VERIFICAR:-200} MB"
head -c "$((${MB_VERIFICAR:-200} << 20))" /dev/urandom > grande.bin
minisign -S -s sk -m grande.bin -t "version:1.27.0" >/dev/null
hyperfine -N -w 1 -r "${RONDAS:-5}" -n brevian "$b/actualizar verificar pk grande.bin grande.bin.minisig" \
  -n minisign "minisign -Vm grande.bin -p pk -q" 2>/dev/null | grep -E "Benchmark|Time|faster|±" || true
rm -f grande.bin grande.bin.minisig

echo "== comprobar, descargar, verificar e instalar ${MB_INSTALAR:-100} MB"
mkdir -p tls www arbol/bin
bash "$raiz/tests/actualizar/tls.sh" tls
printf '#!/bin/sh\n' > arbol/bin/brevian && chmod 755 arbol/bin/brevian
head -c "$((${MB_INSTALAR:-100} << 20))" /dev/urandom > arbol/datos.bin
tar cf - -C arbol . | gzip -1 > www/paquete.tgz
rm -rf arbol
minisign -S -s sk -m www/paquete.tgz -t "version:1.27.0+2400" >/dev/null
coproc SRV { exec python3 "$raiz/tests/actualizar/servidor.py" www tls/servidor.pem tls/servidor.key; }
read -r servidor puerto <&"${SRV[0]}"
python3 - "$puerto" <<'PY'
import base64, json, sys
firma = base64.b64encode(open('www/paquete.tgz.minisig', 'rb').read()).decode()
json.dump({'version': '1.27.0+2400', 'platforms': {'linux-x86_64-tgz': {
    'url': 'https://127.0.0.1:%s/paquete.tgz' % sys.argv[1], 'signature': firma}}}, open('www/latest.json', 'w'))
PY
echo "paquete: $(stat -c %s www/paquete.tgz) bytes"
/usr/bin/time -f "tiempo total: %e s, memoria máxima: %M KiB" \
  "$b/actualizar" instalar "https://127.0.0.1:$puerto/latest.json" tls/ca.pem pk instalacion 2>&1 | grep -v '^\[actualizaciones\]'
echo "== en la misma pasada: curl del paquete y minisign -Vm"
/usr/bin/time -f "curl: %e s" curl -s --cacert tls/ca.pem -o bajado.tgz "https://127.0.0.1:$puerto/paquete.tgz"
/usr/bin/time -f "minisign -Vm: %e s" minisign -Vm bajado.tgz -x www/paquete.tgz.minisig -p pk -q
/usr/bin/time -f "tar xzf: %e s" tar xzf bajado.tgz -C "$(mkdir -p x && echo x)"
