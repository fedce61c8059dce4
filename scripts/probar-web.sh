#!/usr/bin/env bash
# Pruebas de la interfaz web (si está) y pruebas en la ventana real: Xvfb, un bus de sesión
# propio y WebKitWebDriver. Necesita build/src/plataforma/brevian (scripts/construir.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
binario=${BREVIAN_BINARIO:-$PWD/build/src/plataforma/brevian}
if [ ! -x "$binario" ]; then
  echo "[probar-web] falta $binario: construye antes con scripts/construir.sh" >&2
  exit 1
fi
fallos=0
if [ -f web/package.json ]; then bash scripts/web.sh test || fallos=1; fi
(cd tests/escritorio && npm ci --no-audit --no-fund --loglevel=error)
export NO_AT_BRIDGE=1 BREVIAN_BINARIO="$binario"
# Como en un escritorio en español, si el sistema tiene esa configuración regional: los
# números que escribe la aplicación no pueden depender de ella.
if locale -a 2>/dev/null | grep -qiE '^es_ES\.utf-?8$'; then export LANG=es_ES.UTF-8; unset LC_ALL; fi
# Bajo Xvfb solo hay el GL por software de Mesa, y el pintado de Skia por GPU se cae en él
# (SkiaGPUWorker, swrast_dri.so) de vez en cuando: las pruebas pintan por CPU.
export WEBKIT_SKIA_ENABLE_CPU_RENDERING=1
# Datos de la vista web (almacenamiento local, caché) en carpetas nuevas: nada de una
# ejecución anterior ni del usuario cambia las pruebas.
casa=$(mktemp -d)
trap 'rm -rf "$casa"' EXIT
export XDG_DATA_HOME=$casa/datos XDG_CACHE_HOME=$casa/cache XDG_CONFIG_HOME=$casa/config
xvfb-run -a -s "-screen 0 1920x1200x24" dbus-run-session -- \
  node --test --test-concurrency=1 tests/escritorio/ || fallos=1
exit $fallos
