#!/usr/bin/env bash
# Pruebas de la interfaz web (si está) y pruebas en la ventana real: Xvfb, un bus de sesión
# propio y WebKitWebDriver. Necesita build/src/plataforma/brevian (scripts/construir.sh).
#
# Los archivos de tests/escritorio/ corren en BREVIAN_CARRILES carriles a la vez (por omisión,
# uno más que los núcleos: casi todo el tiempo esperan a la ventana). Cada carril tiene su
# Xvfb y su bus de sesión (la aplicación es de instancia única en el bus, y las pruebas
# buscan sus ventanas por el título en la pantalla) y pasa sus archivos de uno en uno; cada
# archivo tiene ya sus carpetas XDG, sus puertos y sus procesos (fixturas.mjs). Los que
# arrancan el cupsd de prueba escriben /etc/cups/cups-pdf-brevian.conf: van juntos, en serie.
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

# La cola: una línea por tanda (uno o más archivos que van seguidos en el mismo carril), las
# más grandes primero para que ninguna larga quede para el final.
cola=$casa/cola
mkdir -p "$casa/registros"
con_cups=$(grep -l 'cupsDePrueba(' tests/escritorio/*.test.mjs || true)
{
  [ -n "$con_cups" ] && echo $con_cups
  for f in $(ls -S tests/escritorio/*.test.mjs); do
    case " $(echo $con_cups) " in *" $f "*) ;; *) echo "$f" ;; esac
  done
} > "$cola"
tandas=$(wc -l < "$cola")
carriles=${BREVIAN_CARRILES:-$(($(nproc) + 1))}
[ "$carriles" -gt "$tandas" ] && carriles=$tandas
export BREVIAN_COLA=$cola BREVIAN_REGISTROS=$casa/registros

# Un carril: toma la tanda siguiente de la cola (con flock) hasta vaciarla; al acabar cada
# una escribe su salida entera, sin mezclarla con la de otro carril.
carril() {
  local n tanda registro inicio
  while :; do
    n=$(flock "$BREVIAN_COLA.cerrojo" bash -c \
      'n=$(cat "$1.siguiente" 2>/dev/null || echo 1); echo $((n + 1)) > "$1.siguiente"; echo "$n"' _ "$BREVIAN_COLA")
    tanda=$(sed -n "${n}p" "$BREVIAN_COLA")
    [ -n "$tanda" ] || return 0
    registro=$BREVIAN_REGISTROS/$n.log
    inicio=$SECONDS
    # shellcheck disable=SC2086
    if node --test --test-concurrency=1 $tanda > "$registro" 2>&1; then estado=bien; else
      estado=FALLO; echo "$tanda" >> "$BREVIAN_REGISTROS/fallos"; fi
    flock "$BREVIAN_COLA.cerrojo" bash -c 'cat "$1"; echo "[probar-web] $2: $3 en $4 s (pantalla $DISPLAY)"
      echo "$2" >> "$5/hechas"' _ "$registro" "$tanda" "$estado" $((SECONDS - inicio)) "$BREVIAN_REGISTROS"
  done
}

procesos=()
for i in $(seq "$carriles"); do
  # Cada carril busca pantalla libre desde un número distinto, y arrancan escalonados: dos
  # xvfb-run -a a la vez pueden elegir la misma.
  xvfb-run -a -n $((100 + 10 * i)) -s "-screen 0 1920x1200x24" dbus-run-session -- bash -c "$(declare -f carril); carril" &
  procesos+=($!)
  sleep 1
done
for p in "${procesos[@]}"; do wait "$p" || fallos=1; done
hechas=$(cat "$casa/registros/hechas" 2>/dev/null | wc -l)
if [ "$hechas" -ne "$tandas" ]; then
  echo "[probar-web] solo se pasaron $hechas de $tandas tandas de pruebas de la ventana" >&2
  fallos=1
fi
if [ -s "$casa/registros/fallos" ]; then
  echo "[probar-web] fallaron:" >&2
  sed 's/^/  /' "$casa/registros/fallos" >&2
  fallos=1
fi
exit $fallos
