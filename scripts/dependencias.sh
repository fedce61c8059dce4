#!/usr/bin/env bash
# Instala lo que falte para construir y probar Brevian en Debian 12 (como root).
# Se puede repetir: solo instala lo que no está.
set -euo pipefail
cd "$(dirname "$0")/.."

# Solo lo que se enlaza o se ejecuta: compilación, bibliotecas que se enlazan, programas que
# llaman las pruebas y los guiones (pip: scripts/pdfium.sh), y las fuentes que copia
# scripts/fuentes.sh o que el catálogo de fuentes elige como sustitutas.
paquetes=(
  build-essential cmake ninja-build ccache mold pkg-config python3-pip
  libgtest-dev zlib1g-dev libssl-dev libcurl4-openssl-dev libnss3-dev nlohmann-json3-dev
  libpng-dev libjpeg-dev libtiff-dev libwebp-dev libgif-dev libbrotli-dev
  libfreetype-dev libfontconfig-dev libicu-dev libexpat1-dev libsodium-dev libharfbuzz-subset0
  libgtk-3-dev libwebkit2gtk-4.1-dev
  nodejs npm
  tesseract-ocr tesseract-ocr-spa tesseract-ocr-eng
  qpdf poppler-utils libxml2-utils webp ghostscript openssl python3-asn1crypto faketime libnss3-tools softhsm2 pdftk-java minisign img2pdf unzip file
  libreoffice-writer-nogui libreoffice-calc-nogui libreoffice-impress-nogui
  python3-reportlab python3-cairo python3-docx python3-openpyxl
  xvfb xauth dbus-daemon webkit2gtk-driver libx11-dev libxtst-dev
  fonts-liberation2 fonts-noto-core fonts-crosextra-carlito fonts-crosextra-caladea fonts-wqy-microhei
  libcups2-dev cups-daemon cups-client cups-filters cups-ipp-utils printer-driver-cups-pdf avahi-daemon
  locales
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
  apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends "${faltan[@]}"
fi

# Las pruebas corren también como en un escritorio español (coma decimal): es_ES.UTF-8. Se
# apunta en /etc/locale.gen: si no, el locale-gen que lanza una instalación posterior la borra.
if [ -f /etc/locale.gen ] && ! grep -qx 'es_ES.UTF-8 UTF-8' /etc/locale.gen; then
  sed -i 's/^# *es_ES.UTF-8 UTF-8$/es_ES.UTF-8 UTF-8/' /etc/locale.gen
  grep -qx 'es_ES.UTF-8 UTF-8' /etc/locale.gen || echo 'es_ES.UTF-8 UTF-8' >> /etc/locale.gen
fi
if ! locale -a 2>/dev/null | grep -qix 'es_ES\.utf-\?8'; then
  echo "[dependencias] creando la configuración regional es_ES.UTF-8"
  localedef -i es_ES -f UTF-8 es_ES.UTF-8
fi

bash scripts/pdfium.sh
bash scripts/fuentes.sh
if [ -f web/package.json ]; then bash scripts/web.sh; fi

# Lo que llaman las pruebas, los guiones y la aplicación, en un solo sitio: programa (con su
# ruta si se llama así) o módulo de Python (py:módulo), y el paquete de la lista que lo trae.
necesarios=(
  cc=build-essential c++=build-essential cmake=cmake ctest=cmake ninja=ninja-build ccache=ccache mold=mold pkg-config=pkg-config
  python3=python3-pip /usr/bin/python3=python3-pip node=nodejs npm=npm
  qpdf=qpdf pdftotext=poppler-utils pdftoppm=poppler-utils pdfinfo=poppler-utils pdfsig=poppler-utils
  pdfimages=poppler-utils pdffonts=poppler-utils pdfdetach=poppler-utils xmllint=libxml2-utils cwebp=webp
  gs=ghostscript openssl=openssl faketime=faketime certutil=libnss3-tools pk12util=libnss3-tools modutil=libnss3-tools
  /usr/bin/softhsm2-util=softhsm2 pdftk=pdftk-java minisign=minisign unzip=unzip file=file
  /usr/bin/tesseract=tesseract-ocr soffice=libreoffice-writer-nogui
  py:asn1crypto=python3-asn1crypto py:reportlab=python3-reportlab py:cairo=python3-cairo py:docx=python3-docx
  py:openpyxl=python3-openpyxl
  xvfb-run=xvfb Xvfb=xvfb xauth=xauth dbus-run-session=dbus-daemon dbus-daemon=dbus-daemon WebKitWebDriver=webkit2gtk-driver
  cupsd=cups-daemon lpadmin=cups-client lpstat=cups-client cupsenable=cups-client cupsdisable=cups-client
  ippeveprinter=cups-ipp-utils avahi-daemon=avahi-daemon
  /usr/lib/cups/backend/cups-pdf=printer-driver-cups-pdf
)
if [ "${BREVIAN_FUZZ:-0}" = 1 ]; then necesarios+=(clang=clang); fi
ausentes=()
for n in "${necesarios[@]}"; do
  paq=${n##*=} n=${n%=*}
  case " ${paquetes[*]} " in
    *" $paq "*) ;;
    *) echo "[dependencias] $n: su paquete $paq no está en la lista de paquetes" >&2; exit 1 ;;
  esac
  case "$n" in
    py:*) /usr/bin/python3 -c "import ${n#py:}" 2>/dev/null && continue ;;
    /*) [ -x "$n" ] && continue ;;
    *) PATH=$PATH:/usr/sbin:/sbin command -v "$n" >/dev/null && continue ;;
  esac
  ausentes+=("$n: apt-get install $paq")
done
if [ ${#ausentes[@]} -gt 0 ]; then
  echo "[dependencias] faltan programas o módulos que usan las pruebas y los guiones:" >&2
  printf '  %s\n' "${ausentes[@]}" >&2
  exit 1
fi
