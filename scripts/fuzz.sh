#!/bin/bash
# Fuzzing del cargador PDF con libFuzzer durante SEGUNDOS segundos, con ASan + UBSan y el
# corpus de PDF dañados como semillas. No forma parte de CI.
# El código se compila con GCC (clang 14 no compila std::expected de libstdc++ 12) con
# -fsanitize-coverage=trace-pc,trace-cmp, y se enlaza con el libFuzzer de clang; la cobertura
# llega a libFuzzer por bench/fuzz/cobertura.cpp.
# Uso: scripts/fuzz.sh [SEGUNDOS] [TAMAÑO_MÁXIMO_DE_ENTRADA]
# BREVIAN_FUZZ_TRABAJOS=N lanza N procesos en paralelo (cada uno deja fuzz-K.log en fallos/).
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
segundos="${1:-60}"
max_len="${2:-262144}"
salida="${BREVIAN_FUZZ_DIR:-$raiz/build-fuzz}"
corpus="${BREVIAN_CORPUS:-$raiz/../shared/corpus/qpdf}"
libfuzzer="$(ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a 2>/dev/null | tail -1)"
if [ -z "$libfuzzer" ]; then
  echo "falta libFuzzer (paquete clang)" >&2
  exit 1
fi
mkdir -p "$salida/objs" "$salida/corpus" "$salida/fallos"
san=(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
banderas=(-std=c++23 -O1 -g -fno-omit-frame-pointer "${san[@]}" -I "$raiz")
objs=()
for f in "$raiz"/motor/base/*.cpp "$raiz"/motor/pdf/*.cpp "$raiz"/bench/fuzz/cargar.cpp; do
  o="$salida/objs/$(basename "$f" .cpp).o"
  if [ ! -f "$o" ] || [ "$f" -nt "$o" ] || [ -n "$(find "$raiz/motor" -name '*.hpp' -newer "$o")" ]; then
    g++ "${banderas[@]}" -fsanitize-coverage=trace-pc,trace-cmp -c "$f" -o "$o"
    objcopy --redefine-sym __sanitizer_cov_trace_pc=brevian_trace_pc "$o"
  fi
  objs+=("$o")
done
g++ "${banderas[@]}" -c "$raiz/bench/fuzz/cobertura.cpp" -o "$salida/objs/cobertura.o"
g++ "${san[@]}" "${objs[@]}" "$salida/objs/cobertura.o" "$libfuzzer" -lz -lcrypto $(pkg-config --libs icu-uc icu-i18n) -lpthread -o "$salida/cargar_fuzz"
semillas=()
[ -d "$corpus" ] && semillas=("$corpus")
cd "$salida/fallos"
trabajos="${BREVIAN_FUZZ_TRABAJOS:-1}"
paralelo=()
[ "$trabajos" -gt 1 ] && paralelo=(-jobs="$trabajos" -workers="$trabajos")
"$salida/cargar_fuzz" "${paralelo[@]}" -max_total_time="$segundos" -rss_limit_mb=2048 -timeout=10 -max_len="$max_len" \
  -use_value_profile=1 -print_final_stats=1 "$salida/corpus" "${semillas[@]}"
