#!/usr/bin/env bash
# Pruebas de la interfaz web (node --test en web/test/).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -f web/package.json ]; then bash scripts/web.sh test; fi
