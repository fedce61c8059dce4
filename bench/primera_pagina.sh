#!/usr/bin/env bash
# Lo que cuesta en un proceso nuevo abrir un archivo y dar su primera página, frente a los
# pares en la misma pasada (alternando una ejecución de cada uno), y su reparto:
#   abrir       abrir y contar páginas (despachar)                        qpdf --show-npages
#   pagina      una página de texto a 72 ppp (pagina): la 11 de un archivo de 8000 páginas y
#               la única de uno de una                                    mutool draw, pdftoppm
#   formulario  la primera página de un formulario con una fuente CID TrueType grande
#               incrustada (generar_pdf.py formulario_cid), y el mismo con /NeedAppearances
#   reparto     lo que se paga antes del primer píxel (primer_pixel): arranque del proceso
#               (lo medido desde fuera menos lo de main), PDFium, hilo del motor, abrir
#               (modelo y árbol de páginas), cargar la página (contenido y fuentes), dibujar y PNG
# Cada línea da el mejor tiempo y la mediana de VECES, la CPU (usuario + sistema, el mejor),
# el cociente par/brevian (≥ 1: brevian no es más lento) y la carga de la máquina.
# Con BASE=CARPETA_BUILD se mide también otra construcción (la de antes de un cambio, ya
# construida: no se toca), en la misma pasada y alternando.
# Uso: bench/primera_pagina.sh [CARPETA_BUILD] [TRABAJO...]      (todos si no se dan)
#   VECES=15
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$raiz/build}" && pwd)"
shift || true
trabajos="${*:-abrir pagina formulario reparto}"
export BREVIAN_PDFIUM="${BREVIAN_PDFIUM:-$raiz/vendor/pdfium}"

# Los pares, de Debian, si faltan.
. "$raiz/bench/comun.sh"
instalar_si_falta mutool=mupdf-tools pdftoppm=poppler-utils qpdf=qpdf

ninja -C "$build" -j3 despachar pagina primer_pixel >/dev/null
# BASE se usa tal cual: construida desde otro código, no se vuelve a construir desde este.
base=""
if [ -n "${BASE:-}" ]; then base="$(cd "$BASE" && pwd)"; fi
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
python3 "$raiz/bench/generar_pdf.py" texto "$tmp/texto-8000.pdf" 8000
python3 "$raiz/bench/generar_pdf.py" texto "$tmp/texto-1.pdf" 1
python3 "$raiz/bench/generar_pdf.py" formulario_cid "$tmp/formulario.pdf" 3
python3 "$raiz/bench/generar_pdf.py" formulario_cid "$tmp/formulario-rehacer.pdf" 3 rehacer
echo "núcleos: $(nproc); formulario.pdf: $(( $(stat -c %s "$tmp/formulario.pdf") / 1000 )) kB"

python3 - "$build" "$base" "$tmp" "${VECES:-15}" "$trabajos" <<'PY'
import os, statistics, subprocess, sys, time

build, base, tmp, veces, trabajos = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5].split()
os.chdir(tmp)

def carga():
    return open("/proc/loadavg").read().split()[0]

def una(orden):
    """Tiempo de pared (ms), CPU de usuario y sistema (ms) y la salida de errores."""
    t = time.perf_counter()
    p = subprocess.Popen("exec " + orden, shell=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    err = p.stderr.read()
    _, estado, uso = os.wait4(p.pid, 0)
    pared = (time.perf_counter() - t) * 1000
    if estado != 0:
        sys.exit(f"falló ({estado}): {orden}\n{err}")
    return pared, (uso.ru_utime + uso.ru_stime) * 1000, err

def medir(nombre, ordenes):
    """ordenes: [(quién, orden)], el primero brevian. Alterna VECES rondas."""
    t = {k: [] for k, _ in ordenes}
    cpu = {k: [] for k, _ in ordenes}
    c0 = carga()
    for _ in range(veces):
        for k, o in ordenes:
            p, c, _ = una(o)
            t[k].append(p)
            cpu[k].append(c)
    ref = min(t[ordenes[0][0]])
    piezas = []
    for k, _ in ordenes:
        cociente = "" if k == ordenes[0][0] else f": {min(t[k]) / ref:.2f} ×"
        piezas.append(f"{k} {min(t[k]):.1f} ms (mediana {statistics.median(t[k]):.1f}, CPU {min(cpu[k]):.1f}){cociente}")
    print(f"{nombre}: " + " | ".join(piezas) + f" | carga {c0}-{carga()}", flush=True)

def nuestros(programa, args):
    r = [("brevian", f"{build}/bench/{programa} {args}")]
    if base:
        r.append(("antes", f"{base}/bench/{programa} {args}"))
    return r

if "abrir" in trabajos:
    for f in ("texto-8000", "formulario"):
        with open(f"abrir-{f}.json", "w") as j:
            j.write('{"comando":"abrir_pdf","args":{"ruta":"%s/%s.pdf"}}\n' % (tmp, f))
        medir(f"abrir y contar {f}", nuestros("despachar", f"< abrir-{f}.json") +
              [("qpdf --show-npages", f"qpdf --show-npages {f}.pdf")])

if "pagina" in trabajos:
    for f, p in (("texto-8000", 11), ("texto-1", 1)):
        medir(f"página {p} de {f} a 72 ppp", nuestros("pagina", f"{f}.pdf {p - 1} 1 p.png") +
              [("mutool draw", f"mutool draw -q -r 72 -o m.png {f}.pdf {p}"),
               ("pdftoppm", f"pdftoppm -r 72 -png -f {p} -l {p} {f}.pdf pp")])

if "formulario" in trabajos:
    for f in ("formulario", "formulario-rehacer"):
        medir(f"página 1 de {f} a 72 ppp", nuestros("pagina", f"{f}.pdf 0 1 p.png") +
              [("mutool draw", f"mutool draw -q -r 72 -o m.png {f}.pdf 1"),
               ("pdftoppm", f"pdftoppm -r 72 -png -f 1 -l 1 {f}.pdf pp")])

if "reparto" in trabajos:
    for f, p in (("texto-8000", 11), ("texto-1", 1), ("formulario", 1)):
        for quien, carpeta in [("brevian", build)] + ([("antes", base)] if base and os.path.exists(f"{base}/bench/primer_pixel") else []):
            partes, paredes = {}, []
            c0 = carga()
            for _ in range(veces):
                pared, _, err = una(f"{carpeta}/bench/primer_pixel {f}.pdf {p - 1} 1 p.png")
                w = err.split()
                for i in range(0, len(w) - 1, 2):
                    try:
                        partes.setdefault(w[i], []).append(float(w[i + 1]))
                    except ValueError:
                        pass
                paredes.append(pared)
            med = {k: statistics.median(v) for k, v in partes.items()}
            pared = statistics.median(paredes)
            fuera = pared - med.get("total", 0)
            texto = "  ".join(f"{k} {v:.1f}" for k, v in med.items() if k != "total")
            print(f"reparto {quien}, página {p} de {f} (medianas, ms): arranque y salida {fuera:.1f}  {texto}  "
                  f"| proceso {pared:.1f} | carga {c0}-{carga()}", flush=True)
PY
