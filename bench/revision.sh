#!/bin/bash
# Mide las órdenes de revisión por build/bench/despachar, frente a herramientas de fuera en la
# misma pasada: añadir un comentario y rellenar un campo en un documento de 2000 páginas (cada
# uno confirmado y abierto otra vez en PDFium) frente a «qpdf entrada salida»; exportar_imagenes
# de 50 páginas a 150 ppp frente a «pdftoppm -r 150 -png»; y anotaciones de 5000 comentarios.
# El coste de una orden es (abrir + N órdenes − abrir) / N, con el mejor de tres tiempos.
# Uso: bench/revision.sh [CARPETA_BUILD]
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$raiz/build}"
. "$raiz/bench/comun.sh"
ninja -C "$build" -j3 despachar generar_grande generar_anotado >/dev/null
export BREVIAN_PDFIUM="${BREVIAN_PDFIUM:-$raiz/vendor/pdfium}"
tmp="$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
d="$build/bench/despachar"
"$build/bench/generar_grande" "$tmp/grande.pdf" 2000 >/dev/null
"$build/bench/generar_grande" "$tmp/cincuenta.pdf" 50 >/dev/null
"$build/bench/generar_anotado" anotado "$tmp/comentado.pdf" 500 10 >/dev/null
N=20

# El campo del formulario, una vez, en una copia del documento grande.
printf '%s\n' '{"comando":"abrir_pdf","args":{"ruta":"'"$tmp/grande.pdf"'","contrasena":null}}' \
  '{"comando":"crear_campo","args":{"id":1,"campo":{"nombre":"nombre","tipo":"Texto","pagina":1999,"caja":[72,72,272,96],"opciones":[],"tamano":0,"multilinea":false,"obligatorio":false}}}' \
  '{"comando":"guardar","args":{"id":1,"ruta":"'"$tmp/formulario.pdf"'"}}' | "$d" | grep -q '"error"' && { echo "no se pudo preparar el formulario" >&2; exit 1; }

peticiones() {  # archivo, orden (JSON de args sin id), veces
  echo '{"comando":"abrir_pdf","args":{"ruta":"'"$1"'","contrasena":null}}'
  for ((i = 0; i < $3; i++)); do echo "{\"comando\":\"$2\",\"args\":{\"id\":1,$(printf "$4" "$i")}}"; done
}
nota='"nueva":{"pagina":1000,"tipo":"Nota","caja":[72,72,96,96],"geometria":"Rectangulo","color":null,"contenido":"nota %s","autor":"Ana","opacidad":null,"grosor":null,"estilo":null,"relleno":null,"extremos":null,"asunto":null}'
rellenar='"valores":[["nombre","valor %s"]]'
peticiones "$tmp/grande.pdf" x 0 "" >"$tmp/abrir.txt"
peticiones "$tmp/grande.pdf" agregar_anotacion $N "$nota" >"$tmp/notas.txt"
peticiones "$tmp/formulario.pdf" x 0 "" >"$tmp/abrir_f.txt"
peticiones "$tmp/formulario.pdf" rellenar_campos $N "$rellenar" >"$tmp/rellenar.txt"
grep -q '"error"' <("$d" <"$tmp/notas.txt") && { echo "agregar_anotacion falló" >&2; exit 1; }
grep -q '"error"' <("$d" <"$tmp/rellenar.txt") && { echo "rellenar_campos falló" >&2; exit 1; }

por_orden() { awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%.4f", (b - a) / n }'; }
razon() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

echo "documento de 2000 páginas: $(stat -c %s "$tmp/grande.pdf") bytes"
q=$(mejor qpdf "$tmp/grande.pdf" "$tmp/q.pdf")
a0=$(mejor sh -c "'$d' <'$tmp/abrir.txt'")
a1=$(mejor sh -c "'$d' <'$tmp/notas.txt'")
f0=$(mejor sh -c "'$d' <'$tmp/abrir_f.txt'")
f1=$(mejor sh -c "'$d' <'$tmp/rellenar.txt'")
nota_s=$(por_orden "$a0" "$a1" $N)
campo_s=$(por_orden "$f0" "$f1" $N)
echo "qpdf entrada salida:        ${q} s"
echo "abrir en despachar:         ${a0} s"
echo "agregar_anotacion (una):    ${nota_s} s  = $(razon "$nota_s" "$q") × qpdf"
echo "rellenar_campos (una):      ${campo_s} s  = $(razon "$campo_s" "$q") × qpdf"

echo "== exportar_imagenes de 50 páginas a 150 ppp"
mkdir -p "$tmp/ib" "$tmp/ip"
printf '%s\n' '{"comando":"abrir_pdf","args":{"ruta":"'"$tmp/cincuenta.pdf"'","contrasena":null}}' \
  '{"comando":"exportar_imagenes","args":{"id":1,"carpeta":"'"$tmp/ib"'","formato":"Png","dpi":150,"paginas":null}}' >"$tmp/imagenes.txt"
grep -q '"error"' <("$d" <"$tmp/imagenes.txt") && { echo "exportar_imagenes falló" >&2; exit 1; }
e=$(mejor sh -c "'$d' <'$tmp/imagenes.txt'")
p=$(mejor pdftoppm -r 150 -png "$tmp/cincuenta.pdf" "$tmp/ip/p")
echo "brevian (abrir + exportar): ${e} s; pdftoppm: ${p} s; pdftoppm/brevian = $(razon "$p" "$e")"

echo "== anotaciones de 5000 comentarios (500 páginas)"
printf '%s\n' '{"comando":"abrir_pdf","args":{"ruta":"'"$tmp/comentado.pdf"'","contrasena":null}}' >"$tmp/abrir_c.txt"
{ cat "$tmp/abrir_c.txt"; echo '{"comando":"anotaciones","args":{"id":1}}'; } >"$tmp/lista.txt"
cuantas=$("$d" <"$tmp/lista.txt" | tail -1 | grep -o '"caja"' | wc -l)
c0=$(mejor sh -c "'$d' <'$tmp/abrir_c.txt'")
c1=$(mejor sh -c "'$d' <'$tmp/lista.txt'")
echo "anotaciones: ${cuantas} comentarios en $(por_orden "$c0" "$c1" 1) s (abrir aparte: ${c0} s)"
