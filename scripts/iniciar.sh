#!/usr/bin/env bash
# Instala lo que falte, construye y abre el editor (los argumentos son PDF que abrir).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/dependencias.sh
bash scripts/construir.sh
# Entrada de escritorio: el gestor de archivos abre los PDF en la instancia en marcha.
bash scripts/escritorio.sh >/dev/null || echo "[escritorio] no se pudo dar de alta la entrada" >&2
exec build/src/plataforma/brevian "$@"
