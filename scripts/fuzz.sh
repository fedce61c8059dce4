#!/bin/bash
# Fuzzing con libFuzzer durante SEGUNDOS segundos por objetivo, con ASan + UBSan y el corpus
# de PDF dañados como semillas. No forma parte de CI. Objetivos (bench/fuzz/):
#   cargar      el cargador del modelo de objetos, el analizador de contenido y los escritores
#   estructura  marcadores y etiquetas de página: leer, escribir, volver a leer
#   paginas     por PDFium: análisis de párrafos e inserción de páginas
#   der         certificados, CMS y sus atributos, sellos de tiempo, OCSP y CRL
#   pkcs12      archivos .p12 con la contraseña de las semillas y con la vacía
#   validar     la validación de un PDF firmado: revisiones, cambios posteriores y LTV
#   xfdf        el lector de XML, las anotaciones de un XFDF, los datos de formulario en XFDF
#               y en JSON, y su importación en un formulario pequeño
#   censura     marcar y aplicar la censura de una caja de la primera página de un PDF
# Las semillas de der, pkcs12 y validar las hacen las pruebas: la PKI de tests/firma/pki.sh,
# CMS de openssl y los PDF firmados y atacados de la prueba Cambios.GeneradorDeAtaquesPorNivel
# (BREVIAN_SEMILLAS), que necesita build/tests/test_firma. Las de xfdf son los XFDF y JSON que
# escriben las pruebas (BREVIAN_SEMILLAS con build/tests/test_anotaciones y test_formularios,
# más los de bench/fuzz/semillas); las de censura, los PDF de las pruebas de censura (con
# test_censura) y el corpus. Los archivos de bench/fuzz/semillas/OBJETIVO, si existe, son
# semillas de ese objetivo (los que dieron fallos, que las pruebas repasan).
# El código se compila con GCC (clang 14 no compila std::expected de libstdc++ 12) con
# -fsanitize-coverage=trace-pc,trace-cmp, y se enlaza con el libFuzzer de clang; la cobertura
# llega a libFuzzer por bench/fuzz/cobertura.cpp. Se instrumentan motor/base, motor/pdf y lo
# que cada objetivo prueba; el resto del motor ("estructura" y "paginas") se toma sin
# instrumentar de la biblioteca de una construcción normal (BREVIAN_BUILD, por omisión build/),
# que tiene que estar al día.
# Uso: scripts/fuzz.sh [SEGUNDOS] [TAMAÑO_MÁXIMO_DE_ENTRADA]
# BREVIAN_FUZZ_OBJETIVOS="cargar estructura paginas" elige los objetivos (por omisión, todos),
# uno tras otro. BREVIAN_FUZZ_TRABAJOS=N lanza N procesos en paralelo por objetivo (cada uno
# deja fuzz-K.log en fallos/OBJETIVO/). BREVIAN_FUZZ_DIR: carpeta de la construcción.
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
segundos="${1:-60}"
max_len="${2:-262144}"
salida="${BREVIAN_FUZZ_DIR:-$raiz/build-fuzz}"
motor_normal="${BREVIAN_BUILD:-$raiz/build}/motor/libbrevian_motor.a"
corpus="${BREVIAN_CORPUS:-$raiz/../shared/corpus/qpdf}"
objetivos="${BREVIAN_FUZZ_OBJETIVOS:-cargar estructura paginas der pkcs12 validar xfdf censura}"
libfuzzer="$(ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a 2>/dev/null | tail -1)"
if [ -z "$libfuzzer" ]; then
  echo "falta libFuzzer (paquete libclang-rt-14-dev)" >&2
  exit 1
fi
mkdir -p "$salida/objs"
san=(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
banderas=(-std=c++23 -O1 -g1 -fno-omit-frame-pointer "${san[@]}" -I "$raiz"
  -DBREVIAN_PDFIUM_DIR="\"$raiz/vendor/pdfium\"" -DBREVIAN_FUENTES_DIR="\"$raiz/fuentes\""
  -DBREVIAN_FUENTE_INCLUIDA="\"$raiz/fuentes/NotoSans-Regular.ttf\""
  $(pkg-config --cflags freetype2 libpng libjpeg libtiff-4 libwebp icu-uc 2>/dev/null))

# Compila (si hace falta, de tres en tres) y deja en `objs` los objetos instrumentados de esos
# fuentes.
compilar() {
  objs=()
  local en_marcha=0
  for f in "$@"; do
    rel="${f#"$raiz"/}"
    o="$salida/objs/${rel//\//_}.o"
    if [ ! -f "$o" ] || [ "$f" -nt "$o" ] || [ -n "$(find "$raiz/motor" -name '*.hpp' -newer "$o" | head -1)" ]; then
      (g++ "${banderas[@]}" -fsanitize-coverage=trace-pc,trace-cmp -c "$f" -o "$o.tmp" &&
        objcopy --redefine-sym __sanitizer_cov_trace_pc=brevian_trace_pc "$o.tmp" && mv "$o.tmp" "$o") &
      en_marcha=$((en_marcha + 1))
      if [ "$en_marcha" -ge "${BREVIAN_FUZZ_PARALELO:-3}" ]; then wait -n; en_marcha=$((en_marcha - 1)); fi
    fi
    objs+=("$o")
  done
  wait
  for o in "${objs[@]}"; do [ -f "$o" ] || { echo "no se compiló $o" >&2; exit 1; }; done
}

# Semillas de los objetivos de la firma, hechas una vez en $salida/semillas/OBJETIVO.
semillas_firma() {
  local d="$salida/semillas/$1" pki="$salida/semillas/pki"
  if [ ! -d "$pki" ]; then
    bash "$raiz/tests/firma/pki.sh" "$pki" > /dev/null
  fi
  # Una carpeta vacía (de una vez que falló a medias) se vuelve a llenar.
  if [ -z "$(ls -A "$d" 2>/dev/null)" ]; then
    mkdir -p "$d"
    case "$1" in
      pkcs12) cp "$pki"/*.p12 "$d"/ ;;
      der)
        for c in "$pki"/*.pem; do openssl x509 -in "$c" -outform DER -out "$d/$(basename "$c" .pem).der" 2>/dev/null || true; done
        printf 'datos firmados' > "$salida/semillas/datos"
        for t in rsa p256; do
          (cd "$pki" && openssl cms -sign -binary -signer "firmante-$t.pem" -inkey "firmante-$t.key" -md sha256 \
            -outform DER -in "$salida/semillas/datos" -out "$d/cms-$t.der" &&
            openssl cms -sign -binary -noattr -signer "firmante-$t.pem" -inkey "firmante-$t.key" -md sha256 \
            -outform DER -in "$salida/semillas/datos" -out "$d/cms-$t-sin-atributos.der") || true
        done ;;
      validar)
        [ -x "${BREVIAN_BUILD:-$raiz/build}/tests/test_firma" ] || { echo "falta tests/test_firma (construye antes)" >&2; exit 1; }
        BREVIAN_SEMILLAS="$d" "${BREVIAN_BUILD:-$raiz/build}/tests/test_firma" \
          --gtest_filter='Cambios.GeneradorDeAtaquesPorNivel' > /dev/null ;;
      xfdf | censura)
        local pruebas=(test_anotaciones test_formularios)
        [ "$1" = censura ] && pruebas=(test_censura)
        for t in "${pruebas[@]}"; do
          [ -x "${BREVIAN_BUILD:-$raiz/build}/tests/$t" ] || { echo "falta tests/$t (construye antes)" >&2; exit 1; }
          BREVIAN_SEMILLAS="$d" "${BREVIAN_BUILD:-$raiz/build}/tests/$t" > /dev/null 2>&1 || true
        done
        # Y las escritas a mano: XFDF y JSON para xfdf, PDF para censura.
        if [ "$1" = xfdf ]; then cp "$raiz"/bench/fuzz/semillas/*.{xfdf,json} "$d"/ 2>/dev/null || true
        else cp "$raiz"/bench/fuzz/semillas/*.pdf "$d"/ 2>/dev/null || true; fi ;;
    esac
  fi
  echo "$d"
}

g++ "${banderas[@]}" -c "$raiz/bench/fuzz/cobertura.cpp" -o "$salida/objs/cobertura.o"
libs=(-lz -lcrypto -lpthread -ldl $(pkg-config --libs icu-uc icu-i18n))
todo_libs=("${libs[@]}" -lssl $(pkg-config --libs freetype2 fontconfig expat libcurl libpng libjpeg libtiff-4 libwebp) -lgif -lcups)
for objetivo in $objetivos; do
  base=("$raiz"/motor/base/*.cpp "$raiz"/motor/pdf/*.cpp)
  case "$objetivo" in
    cargar) compilar "${base[@]}" "$raiz/bench/fuzz/cargar.cpp"; enlace=("${libs[@]}") ;;
    estructura | paginas)
      [ -f "$motor_normal" ] || { echo "falta $motor_normal (construye antes)" >&2; exit 1; }
      if [ "$objetivo" = estructura ]; then
        propios=("$raiz"/motor/servicios/marcadores.cpp "$raiz"/motor/paginas/paginas.cpp "$raiz"/motor/comun/contenido_pagina.cpp)
      else
        propios=("$raiz"/motor/paginas/paginas.cpp "$raiz"/motor/edicion/analisis/*.cpp "$raiz"/motor/comun/contenido_pagina.cpp)
      fi
      compilar "${base[@]}" "${propios[@]}" "$raiz/bench/fuzz/$objetivo.cpp"
      # Lo instrumentado va antes: de la biblioteca sólo entra lo que falte.
      objs+=("$motor_normal")
      enlace=("${todo_libs[@]}") ;;
    xfdf)
      [ -f "$motor_normal" ] || { echo "falta $motor_normal (construye antes)" >&2; exit 1; }
      compilar "${base[@]}" "$raiz"/motor/comun/xml.cpp "$raiz"/motor/anotaciones/xfdf.cpp \
        "$raiz"/motor/formularios/datos.cpp "$raiz"/motor/formularios/rellenar.cpp "$raiz/bench/fuzz/xfdf.cpp"
      objs+=("$motor_normal")
      enlace=("${todo_libs[@]}" $(pkg-config --libs nss 2>/dev/null)) ;;
    censura)
      [ -f "$motor_normal" ] || { echo "falta $motor_normal (construye antes)" >&2; exit 1; }
      compilar "${base[@]}" "$raiz"/motor/censura/*.cpp "$raiz/bench/fuzz/censura.cpp"
      objs+=("$motor_normal")
      enlace=("${todo_libs[@]}" $(pkg-config --libs nss 2>/dev/null)) ;;
    der | pkcs12 | validar)
      [ -f "$motor_normal" ] || { echo "falta $motor_normal (construye antes)" >&2; exit 1; }
      firma=()
      for f in "$raiz"/motor/firma/*.cpp; do
        case "$f" in */almacen.cpp | */apariencia.cpp) ;; *) firma+=("$f") ;; esac
      done
      compilar "${base[@]}" "${firma[@]}" "$raiz/bench/fuzz/$objetivo.cpp"
      objs+=("$motor_normal")
      enlace=("${todo_libs[@]}" $(pkg-config --libs nss 2>/dev/null)) ;;
    *) echo "objetivo desconocido: $objetivo" >&2; exit 2 ;;
  esac
  g++ "${san[@]}" "${objs[@]}" "$salida/objs/cobertura.o" "$libfuzzer" "${enlace[@]}" -o "$salida/${objetivo}_fuzz"
  mkdir -p "$salida/corpus/$objetivo" "$salida/fallos/$objetivo"
  semillas=()
  case "$objetivo" in
    der | pkcs12 | validar | xfdf) semillas=("$(semillas_firma "$objetivo")") ;;
    censura) semillas=("$(semillas_firma "$objetivo")"); [ -d "$corpus" ] && semillas+=("$corpus") ;;
    *) [ -d "$corpus" ] && semillas=("$corpus") ;;
  esac
  [ -d "$raiz/bench/fuzz/semillas/$objetivo" ] && semillas+=("$raiz/bench/fuzz/semillas/$objetivo")
  trabajos="${BREVIAN_FUZZ_TRABAJOS:-1}"
  paralelo=()
  [ "$trabajos" -gt 1 ] && paralelo=(-jobs="$trabajos" -workers="$trabajos")
  echo "== $objetivo: $segundos s"
  (cd "$salida/fallos/$objetivo" && BREVIAN_PDFIUM="${BREVIAN_PDFIUM:-$raiz/vendor/pdfium}" \
    "$salida/${objetivo}_fuzz" "${paralelo[@]}" -max_total_time="$segundos" -rss_limit_mb=2048 -timeout=10 \
    -max_len="$max_len" -use_value_profile=1 -print_final_stats=1 "$salida/corpus/$objetivo" "${semillas[@]}")
done
