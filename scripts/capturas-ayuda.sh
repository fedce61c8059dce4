#!/usr/bin/env bash
# Vuelve a hacer las capturas de la ayuda (web/ayuda/img/ y web/estatico/img/) con la aplicación
# construida, bajo Xvfb. Argumentos: solo esas capturas (sin extensión).
set -euo pipefail
cd "$(dirname "$0")/.."
export BREVIAN_BINARIO=${BREVIAN_BINARIO:-$PWD/build/src/plataforma/brevian}
[ -x "$BREVIAN_BINARIO" ] || { echo "[capturas] falta $BREVIAN_BINARIO: construye antes" >&2; exit 1; }
command -v cwebp >/dev/null || { echo "[capturas] falta cwebp (paquete webp)" >&2; exit 1; }
casa=$(mktemp -d)
trap 'rm -rf "$casa"' EXIT
export NO_AT_BRIDGE=1 XDG_DATA_HOME=$casa/datos XDG_CACHE_HOME=$casa/cache XDG_CONFIG_HOME=$casa/config
xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- node tests/escritorio/capturas-ayuda.mjs "$@"
