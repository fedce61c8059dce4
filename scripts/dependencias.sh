#!/usr/bin/env bash
# Instala lo que falte para construir y probar Brevian en Debian 12 (como root).
# Se puede repetir: solo instala lo que no está.
set -euo pipefail
cd "$(dirname "$0")/.."

# Solo lo que se enlaza o se ejecuta: compilación, bibliotecas que se enlazan, programas que
# llaman las pruebas y los guiones (pip: scripts/pdfium.sh), y las fuentes que copia
# scripts/fuentes.sh o que el catálogo de fuentes elige como sustitutas.
paquetes=(
  build-essential cmake ninja-build ccache pkg-config python3-pip
  libgtest-dev zlib1g-dev libssl-dev libcurl4-openssl-dev libnss3-dev nlohmann-json3-dev
  libpng-dev libjpeg-dev libtiff-dev libwebp-dev libgif-dev libbrotli-dev
  libfreetype-dev libicu-dev libexpat1-dev libsodium-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev
  nodejs npm
  tesseract-ocr tesseract-ocr-spa tesseract-ocr-eng
  qpdf poppler-utils libxml2-utils webp ghostscript openssl python3-asn1crypto faketime libnss3-tools softhsm2 pdftk-java minisign img2pdf
  libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui
  python3-reportlab python3-cairo python3-docx python3-openpyxl
  xvfb xauth dbus-daemon webkit2gtk-driver libx11-dev libxtst-dev
  fonts-liberation2 fonts-noto-core fonts-crosextra-carlito fonts-crosextra-caladea
  libcups2-dev cups-daemon cups-client cups-filters cups-ipp-utils printer-driver-cups-pdf avahi-daemon
)
if [ "${BREVIAN_FUZZ:-0}" = 1 ]; then paquetes+=(clang libclang-rt-14-dev); fi

faltan=()
for p in "${paquetes[@]}"; do
  # nodejs y npm pueden venir de fuera de Debian: basta con que estén los programas.
  case "$p" in
    nodejs) command -v node >/dev/null && continue ;;
    npm) command -v npm >/dev/null && continue ;;
  esac
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    faltan+=("$p")
  fi
done

if [ ${#faltan[@]} -gt 0 ]; then
  echo "[dependencias] instalando: ${faltan[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${faltan[@]}"
fi

bash scripts/pdfium.sh
bash scripts/fuentes.sh
if [ -f web/package.json ]; then bash scripts/web.sh; fi
