#!/usr/bin/env bash
# Configura y construye en build/ (o en la carpeta de BREVIAN_BUILD) con CMake y Ninja.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BREVIAN_BUILD:-build}
extra=()
if [ "${CI:-}" = true ] || [ "${BREVIAN_WERROR:-0}" = 1 ]; then extra+=(-DBREVIAN_WERROR=ON); fi
cmake -S . -B "$dir" -G Ninja "${extra[@]}" "$@" >/dev/null
cmake --build "$dir"
