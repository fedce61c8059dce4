#!/usr/bin/env bash
# Instala lo que falte, construye y abre el editor (los argumentos son PDF que abrir).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/dependencias.sh
bash scripts/construir.sh
exec build/src/plataforma/brevian "$@"
