#!/usr/bin/env bash
# OCR del motor frente a ocrmypdf con el mismo número de obreros (--obreros N y --jobs N, con
# N = 1, 2 y 4) sobre el mismo escaneo: páginas de texto y tablas generadas, rasterizadas a
# 300 ppp en gris (solo imagen). Las dos órdenes van en rondas alternas; de cada una, el tiempo
# de reloj medido desde fuera y la memoria máxima de todo su árbol de procesos (la suma de los
# RSS de los que viven a la vez, muestreada cada 50 ms). Después, las palabras del texto
# verdadero que cada salida devuelve y cuántas en orden (pdftotext). Con la carga de la máquina
# al empezar y al acabar, y un resumen con las razones (tiempo de ocrmypdf / tiempo nuestro).
# Uso: bench/ocr.sh [carpeta de build] [páginas] [rondas]
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build=${1:-$raiz/build}
paginas=${2:-10}
rondas=${3:-3}
export OMP_THREAD_LIMIT=1
export BREVIAN_PDFIUM="${BREVIAN_PDFIUM:-$raiz/vendor/pdfium}"
. "$raiz/bench/comun.sh"
instalar_si_falta ocrmypdf=ocrmypdf gs=ghostscript pdftotext=poppler-utils qpdf=qpdf
ninja -C "$build" -j3 ocr >/dev/null
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
/usr/bin/python3 "$raiz/bench/escaneo_tablas.py" "$dir/texto.pdf" "$dir/verdad.json" "$paginas"
gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfimage8 -r300 -sOutputFile="$dir/escaneo.pdf" "$dir/texto.pdf"
echo "entrada: $paginas páginas, $(stat -c %s "$dir/escaneo.pdf") B; $(ocrmypdf --version 2>/dev/null | head -1 | sed 's/^/ocrmypdf /'), $(tesseract --version 2>/dev/null | head -1); OMP_THREAD_LIMIT=$OMP_THREAD_LIMIT; $(getconf _NPROCESSORS_ONLN) núcleos"
echo "carga al empezar: $(uptime)"
/usr/bin/python3 - "$dir" "$build/bench/ocr" "$rondas" "$raiz/bench/orden_ocr.py" <<'PY'
import os, statistics, subprocess, sys, time

d, ocr, rondas, orden = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
PAGINA = os.sysconf("SC_PAGE_SIZE")


def arbol(raiz):
    hijos = {}
    for p in os.listdir("/proc"):
        if not p.isdigit():
            continue
        try:
            campos = open("/proc/%s/stat" % p).read().rsplit(")", 1)[1].split()
            hijos.setdefault(int(campos[1]), []).append(int(p))
        except OSError:
            pass
    todos, pila = [], [raiz]
    while pila:
        p = pila.pop()
        todos.append(p)
        pila.extend(hijos.get(p, []))
    return todos


def rss(pids):
    total = 0
    for p in pids:
        try:
            total += int(open("/proc/%d/statm" % p).read().split()[1]) * PAGINA
        except OSError:
            pass
    return total


def medir(orden_):
    t0 = time.monotonic()
    proc = subprocess.Popen(orden_, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    pico = 0
    while proc.poll() is None:
        pico = max(pico, rss(arbol(proc.pid)))
        time.sleep(0.05)
    t = time.monotonic() - t0
    if proc.returncode != 0:
        sys.exit("falló %s: %s" % (orden_[0], proc.stderr.read().decode(errors="replace")[-500:]))
    return t, pico / 2**20


entrada = d + "/escaneo.pdf"
ordenes = {
    "brevian": lambda n: [ocr, entrada, "%s/brv%d.pdf" % (d, n), "--idiomas", "spa", "--ppp", "300", "--obreros", str(n)],
    "ocrmypdf": lambda n: ["ocrmypdf", "-q", "-l", "spa", "--jobs", str(n), "--output-type", "pdf", "--optimize", "0",
                           entrada, "%s/omp%d.pdf" % (d, n)],
}
res = {}
for n in (1, 2, 4):
    for r in range(rondas):
        cuales = ["brevian", "ocrmypdf"] if r % 2 == 0 else ["ocrmypdf", "brevian"]
        for q in cuales:
            t, m = medir(ordenes[q](n))
            res.setdefault((q, n), []).append((t, m))
            print("  N=%d ronda %d %-8s %6.2f s %6.0f MiB" % (n, r + 1, q, t, m), flush=True)

print("\norden de lectura (pdftotext frente al texto verdadero):")
salidas = ["%s/%s%d.pdf" % (d, p, n) for n in (1, 4) for p in ("brv", "omp")]
print(subprocess.run(["/usr/bin/python3", orden, d + "/verdad.json"] + salidas, capture_output=True, text=True,
                     check=True).stdout.rstrip())
qpdf = subprocess.run(["qpdf", "--check", d + "/brv4.pdf"], capture_output=True)
print("qpdf --check de la salida: %s" % ("bien" if qpdf.returncode == 0 else "MAL"))

print("\nresumen (medianas de %d rondas; razón = tiempo de ocrmypdf / tiempo de brevian, > 1: más rápido)" % rondas)
print("  N   brevian s  ocrmypdf s   razón   brevian MiB  ocrmypdf MiB")
med = {k: (statistics.median(t for t, _ in v), max(m for _, m in v)) for k, v in res.items()}
for n in (1, 2, 4):
    b, o = med[("brevian", n)], med[("ocrmypdf", n)]
    print("  %d  %9.2f  %10.2f  %6.2f ×  %11.0f  %12.0f" % (n, b[0], o[0], o[0] / b[0], b[1], o[1]))
print("  brevian con 1 obrero frente a ocrmypdf --jobs 4: %.2f ×" % (med[("ocrmypdf", 4)][0] / med[("brevian", 1)][0]))
PY
echo "carga al acabar: $(uptime)"
