#!/usr/bin/env bash
# Interfaz web: instala sus dependencias de npm (npm ci, solo si cambió package-lock.json),
# y con «test» ejecuta sus pruebas, con «construir DESTINO» genera los archivos estáticos.
set -euo pipefail
cd "$(dirname "$0")/../web"

sello=node_modules/.brevian-lock
suma=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ ! -f "$sello" ] || [ "$(cat "$sello")" != "$suma" ] || [ ! -x node_modules/.bin/esbuild ]; then
  echo "[web] npm ci"
  npm ci --no-audit --no-fund --loglevel=error
  echo "$suma" > "$sello"
fi

case "${1:-}" in
  test) node --test test/ ;;
  construir) node construir.mjs "${2:?falta el destino}" ;;
  "") ;;
  *) echo "uso: scripts/web.sh [test | construir DESTINO]" >&2; exit 2 ;;
esac
