#!/usr/bin/env bash
# Instala lo que falte, construye y pasa todas las pruebas: la construcción normal en
# build/ y las pruebas del motor con ASan + UBSan en build-asan/.
set -euo pipefail
cd "$(dirname "$0")/.."
# Cuánto tarda cada fase, para el resumen del final.
fases=()
medir() {
  local nombre=$1 inicio=$SECONDS estado=0
  shift
  "$@" || estado=$?
  fases+=("$(printf '%3d min %02d s  %s' $(((SECONDS - inicio) / 60)) $(((SECONDS - inicio) % 60)) "$nombre")")
  return $estado
}
medir "instalación" bash scripts/dependencias.sh
export CCACHE_DIR=${CCACHE_DIR:-/var/cache/brevian-ccache}
# Rutas relativas a la copia: la caché sirve igual desde otra carpeta.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
mkdir -p "$CCACHE_DIR"
nucleos=$(nproc)

medir "construcción" bash scripts/construir.sh
medir "construcción con ASan" env BREVIAN_BUILD=build-asan bash scripts/construir.sh -DBREVIAN_SANITIZE=ON -DBREVIAN_APP=OFF

fallos=0
medir "pruebas" bash -c 'cd build && ctest --output-on-failure -j"$1"' _ "$nucleos" || fallos=1
# Las del motor y las de las órdenes otra vez con coma decimal en el proceso, como en un
# escritorio español (cada programa de pruebas pone la configuración regional de LC_ALL).
medir "pruebas con es_ES.UTF-8" bash -c 'cd build && LC_ALL=es_ES.UTF-8 ctest --output-on-failure -j"$1" \
  -L "motor|^comandos$|^conversion$"' _ "$nucleos" || fallos=1
# intercept_tls_get_addr=0: el rastreador de fugas de libasan cae (SIGSEGV dentro de
# ScanRangeForPointers) al recorrer el TLS dinámico de las bibliotecas abiertas con dlopen
# (libpdfium), según cómo quede la memoria del proceso; el TLS estático se sigue mirando.
# Las reservas de fontconfig para todo el proceso no cuentan como fugas (tests/lsan.supp).
supresiones="$PWD/tests/lsan.supp"
medir "pruebas con ASan" bash -c 'cd build-asan && ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 \
  UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions="$2" ctest --output-on-failure -j"$1" -L motor' \
  _ "$nucleos" "$supresiones" || fallos=1
if [ -x scripts/probar-web.sh ]; then medir "pruebas en la ventana" bash scripts/probar-web.sh || fallos=1; fi
echo "[probar] tiempo de cada fase ($nucleos núcleos):"
printf '  %s\n' "${fases[@]}"
printf '  %3d min %02d s  total\n' $((SECONDS / 60)) $((SECONDS % 60))
exit $fallos
