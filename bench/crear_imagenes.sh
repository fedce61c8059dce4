#!/usr/bin/env bash
# PDF desde imágenes por el despachador (crear_desde_imagenes y guardar) frente a img2pdf,
# sobre los mismos archivos en la misma pasada: 40 escaneos PNG y 40 fotos JPEG de cámara.
# img2pdf copia los datos JPEG tal cual; Brevian decodifica cada imagen y la guarda sin pérdida.
# Uso: bench/crear_imagenes.sh [carpeta de build] [escaneos] [fotos]
set -euo pipefail
. "$(dirname "$0")/comun.sh"
build=${1:-build}
escaneos=${2:-40}
fotos=${3:-40}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ninja -C "$build" -j3 despachar generar_imagenes >/dev/null
"$build/bench/generar_imagenes" "$dir" "$escaneos" "$fotos"
for juego in escaneo foto; do
  python3 - "$dir" "$juego" > "$dir/peticion-$juego.json" <<'PY'
import glob, json, sys
d, juego = sys.argv[1], sys.argv[2]
rutas = sorted(glob.glob(f"{d}/{juego}*.png") + glob.glob(f"{d}/{juego}*.jpg"))
print(json.dumps({"comando": "crear_desde_imagenes", "args": {"rutas": rutas}}))
print(json.dumps({"comando": "guardar", "args": {"id": 1, "ruta": f"{d}/brv-{juego}.pdf"}}))
PY
  entrada=$(cat "$dir/$juego"[0-9]* | wc -c)
  t_brv=$(mejor sh -c "'$build/bench/despachar' < '$dir/peticion-$juego.json'")
  t_img=$(mejor sh -c "img2pdf '$dir/$juego'[0-9]* -o '$dir/img-$juego.pdf'")
  qpdf --check "$dir/brv-$juego.pdf" >/dev/null
  echo "$juego: entrada $entrada B"
  echo "  brevian: $t_brv s, $(stat -c %s "$dir/brv-$juego.pdf") B"
  echo "  img2pdf: $t_img s, $(stat -c %s "$dir/img-$juego.pdf") B"
done
