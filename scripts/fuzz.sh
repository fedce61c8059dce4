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
# test_censura) y el corpus, que son también las de cargar, estructura y paginas. Los archivos de
# bench/fuzz/semillas/OBJETIVO, si existe, son semillas de ese objetivo (los que dieron fallos,
# que las pruebas repasan).
# El código se compila con GCC (clang 14 no compila std::expected de libstdc++ 12) con
# -fsanitize-coverage=trace-pc,trace-cmp, y se enlaza con el libFuzzer de clang; la cobertura
# llega a libFuzzer por bench/fuzz/cobertura.cpp. Se instrumentan motor/base, motor/pdf y lo
# que cada objetivo prueba; el resto del motor ("estructura" y "paginas") se toma sin
# instrumentar de la biblioteca de una construcción normal (BREVIAN_BUILD, por omisión build/),
# que tiene que estar al día.
# Uso: scripts/fuzz.sh [SEGUNDOS] [TAMAÑO_MÁXIMO_DE_ENTRADA]
# BREVIAN_FUZZ_OBJETIVOS="cargar estructura paginas" elige los objetivos (por omisión, todos),
# uno tras otro; cada uno corre su tiempo entero (libFuzzer en modo fork, que sigue tras un
# fallo) y deja sus hallazgos y su fuzz.log en fallos/OBJETIVO/; al final, un resumen, y sale
# con 1 si alguno encontró algo. BREVIAN_FUZZ_TRABAJOS=N: N procesos por objetivo.
# BREVIAN_FUZZ_TIEMPO_ENTRADA: segundos por entrada (10; 120 en pkcs12). BREVIAN_FUZZ_DIR:
# carpeta de la construcción. BREVIAN_CORPUS: el corpus de PDF (../shared/corpus/qpdf junto a
# la raíz del repositorio). Las fugas cuentan salvo las de tests/lsan.supp.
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
# Los objetivos de PDF toman el corpus como semillas: sin él no se empieza.
for objetivo in $objetivos; do
  case "$objetivo" in
    cargar | estructura | paginas | censura)
      [ -d "$corpus" ] || { echo "falta el corpus de PDF $corpus (BREVIAN_CORPUS lo elige)" >&2; exit 1; } ;;
  esac
done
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
# Como las pruebas con sanitizadores (scripts/probar.sh): fugas sí, salvo las de
# tests/lsan.supp; sin interceptar el TLS dinámico de libpdfium, que tumba al rastreador.
entorno=(env ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 LSAN_OPTIONS=suppressions="$raiz/tests/lsan.supp"
  UBSAN_OPTIONS=print_stacktrace=1)
resumen=()
hubo=0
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
    censura) semillas=("$(semillas_firma "$objetivo")" "$corpus") ;;
    # Los PDF: el corpus y los que escriben las pruebas de censura (de texto, con imágenes y
    # formularios, ya guardados por el motor).
    *) semillas=("$(semillas_firma censura)" "$corpus") ;;
  esac
  [ -d "$raiz/bench/fuzz/semillas/$objetivo" ] && semillas+=("$raiz/bench/fuzz/semillas/$objetivo")
  trabajos="${BREVIAN_FUZZ_TRABAJOS:-1}"
  # Cada objetivo deja lo suyo en fallos/OBJETIVO/ (lo de una pasada anterior se borra): los
  # crash-, leak-, timeout- y oom- que encuentra y fuzz.log. En modo fork sigue hasta su
  # tiempo aunque encuentre algo.
  dir="$salida/fallos/$objetivo"
  rm -f "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* "$dir"/slow-unit-* "$dir"/fuzz-*.log
  limites=(-rss_limit_mb=2048 -timeout="${BREVIAN_FUZZ_TIEMPO_ENTRADA:-10}")
  case "$objetivo" in
    # Una reserva de más de 1 GiB ya es un fallo (una bomba que llega a inflarse entera).
    paginas) limites+=(-malloc_limit_mb=1024) ;;
    # Un .p12 puede pedir hasta kMaxTrabajoP12 (25 M) iteraciones de derivación por lectura, y
    # el objetivo lo lee con dos contraseñas. Sin sanitizadores son unos 8 s por lectura; con
    # ASan, unos 50 s, porque OpenSSL reserva memoria en cada iteración de PBKDF2 y de la
    # derivación de RFC 7292, y el reservador de ASan es lento. No es un fallo: 120 s.
    pkcs12) [ -z "${BREVIAN_FUZZ_TIEMPO_ENTRADA:-}" ] && limites=(-rss_limit_mb=2048 -timeout=120) ;;
  esac
  echo "== $objetivo: $segundos s, $trabajos proceso(s)"
  inicio=$(date +%s)
  (cd "$dir" && BREVIAN_PDFIUM="${BREVIAN_PDFIUM:-$raiz/vendor/pdfium}" "${entorno[@]}" \
    "$salida/${objetivo}_fuzz" -fork="$trabajos" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$segundos" "${limites[@]}" -max_len="$max_len" -use_value_profile=1 -print_final_stats=1 \
    "$salida/corpus/$objetivo" "${semillas[@]}") > "$dir/fuzz.log" 2>&1 || true
  hallados=$(find "$dir" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  ejecuciones=$(grep -oE '^#[0-9]+' "$dir/fuzz.log" | tail -1)
  resumen+=("$(printf '%-11s %5d s  %-12s %3d hallazgos  (%s)' "$objetivo" $(($(date +%s) - inicio)) "${ejecuciones:-#0}" "$hallados" "$dir")")
  [ "$hallados" -gt 0 ] && hubo=1
done
printf '%s\n' "== resumen" "${resumen[@]}"
exit "$hubo"
