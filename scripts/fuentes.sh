#!/usr/bin/env bash
# Llena la carpeta de fuentes propias (BREVIAN_FUENTES, por omisión ./fuentes) con caras
# TrueType estáticas: Liberation y Noto de Debian, Source Sans 3 y Source Serif 4 de npm.
# Se puede repetir: solo copia lo que falta.
set -euo pipefail
cd "$(dirname "$0")/.."
destino="${BREVIAN_FUENTES:-$PWD/fuentes}"
mkdir -p "$destino"

for f in /usr/share/fonts/truetype/liberation2/Liberation{Sans,Serif,Mono}-{Regular,Bold,Italic,BoldItalic}.ttf \
         /usr/share/fonts/truetype/noto/Noto{Sans,Serif}-{Regular,Bold,Italic,BoldItalic}.ttf; do
  if [ -f "$f" ]; then
    [ -f "$destino/$(basename "$f")" ] || cp "$f" "$destino/"
  else
    echo "[fuentes] falta $f" >&2
  fi
done

# Source Sans 3 y Source Serif 4: los paquetes de npm que traen TTF estáticos.
necesita_npm=0
for n in SourceSans3_400Regular SourceSerif4_400Regular; do
  [ -f "$destino/$n.ttf" ] || necesita_npm=1
done
if [ "$necesita_npm" = 1 ] && command -v npm >/dev/null; then
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' EXIT
  if (cd "$tmp" && npm pack --silent @expo-google-fonts/source-sans-3@0.4.1 \
        @expo-google-fonts/source-serif-4@0.4.1 >/dev/null 2>&1); then
    for t in "$tmp"/*.tgz; do
      tar xzf "$t" -C "$tmp"
      for estilo in 400Regular 400Regular_Italic 700Bold 700Bold_Italic; do
        for ttf in "$tmp"/package/"$estilo"/*.ttf; do
          [ -f "$ttf" ] && cp "$ttf" "$destino/"
        done
      done
      rm -rf "$tmp/package"
    done
  else
    echo "[fuentes] no se pudieron traer Source Sans 3 y Source Serif 4" >&2
  fi
fi
echo "[fuentes] $(ls "$destino" | wc -l) caras en $destino"
