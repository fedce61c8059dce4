#!/usr/bin/env bash
# El trabajo de un núcleo (y del grupo de obreros) frente a sus pares, en la misma pasada y
# alternando una ejecución de cada uno, sobre archivos de texto de 500, 2000 y 8000 páginas, uno
# de 40 fotos (unos 85 MB) y uno mixto de 2000 páginas de texto y 40 fotos (unos 60 MB):
#   abrir      abrir y contar páginas, proceso nuevo (despachar)    qpdf --show-npages
#   pagina     la imagen de una página a 72 y 150 ppp (pagina)       mutool draw -r 72/150
#   imagenes   10 y 8 fotos y 20 páginas de texto a PNG, 150 ppp      mutool draw -r 150, pdftoppm -r 150
#              (orden), y las 8 fotos por el despachador (abrir y
#              exportar, el camino de la ventana)
#   buscar     una palabra que no está (orden buscar)                pdftotext | grep -c
#              zzqqx, cuyas letras no están (la criba salta las páginas), y tramposo, cuyas
#              letras están en todas (se carga cada página: el suelo de PDFium)
#   texto      exportar el texto (orden exportar_texto), también del  pdftotext
#              mixto, y éste también por el despachador
#   latencia   la imagen de una página mientras corre una búsqueda
# Cada línea da los tiempos (el mejor de VECES), el cociente par/brevian (≥ 1: brevian no es
# más lento), la memoria máxima de cada uno (PSS de todos sus procesos, obreros incluidos, y
# el RSS máximo de un proceso, el de /usr/bin/time -v) y la carga de la máquina (uptime).
# Uso: bench/obreros.sh [CARPETA_BUILD] [TRABAJO...]      (todos si no se dan)
#   OBREROS="0 2 -"     tamaños del grupo ("-": el de siempre, sin BREVIAN_OBREROS)
#   TEXTOS="500 2000 8000"   páginas de los archivos de texto;  VECES=3
set -euo pipefail
raiz="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$raiz/build}" && pwd)"
shift || true
trabajos="${*:-abrir pagina imagenes buscar texto latencia}"
export BREVIAN_PDFIUM="${BREVIAN_PDFIUM:-$raiz/vendor/pdfium}"

# Los pares, de Debian, si faltan.
. "$raiz/bench/comun.sh"
instalar_si_falta mutool=mupdf-tools pdftotext=poppler-utils pdftoppm=poppler-utils qpdf=qpdf

ninja -C "$build" -j3 obreros brevian-obrero despachar pagina pdf_fotos >/dev/null
if [ -d /dev/shm ] && [ "$(df --output=avail -k /dev/shm | tail -1)" -gt 1500000 ]; then
  tmp="$(mktemp -d -p /dev/shm)"
else
  tmp="$(mktemp -d)"
fi
trap 'rm -rf "$tmp"' EXIT
textos="${TEXTOS:-500 2000 8000}"
for n in $textos; do python3 "$raiz/bench/generar_pdf.py" texto "$tmp/texto-$n.pdf" "$n"; done
"$build/bench/pdf_fotos" "$tmp/fotos.pdf" 40 0 3500 2600 2>/dev/null
if [[ " $textos " == *" 2000 "* ]]; then
  "$build/bench/pdf_fotos" "$tmp/fotos60.pdf" 40 0 2900 2150 2>/dev/null
  qpdf --empty --pages "$tmp/texto-2000.pdf" "$tmp/fotos60.pdf" -- "$tmp/mixto.pdf"
  rm "$tmp/fotos60.pdf"
fi
archivos=""
for n in $textos; do archivos+=" texto-$n"; done
echo "núcleos: $(nproc); fotos.pdf: $(( $(stat -c %s "$tmp/fotos.pdf") / 1000000 )) MB, $(qpdf --show-npages "$tmp/fotos.pdf") páginas"

python3 - "$build" "$tmp" "${VECES:-3}" "${OBREROS:-0 2 -}" "$archivos" "$trabajos" <<'PY'
import json, os, shlex, subprocess, sys, time

build, tmp, veces, obreros, textos, trabajos = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4].split(), sys.argv[5].split(), sys.argv[6].split()
b = f"{build}/bench"
os.chdir(tmp)

def carga():
    return open("/proc/loadavg").read().split()[0]

def entorno(n):
    e = dict(os.environ)
    e.pop("BREVIAN_OBREROS", None)
    if n != "-":
        e["BREVIAN_OBREROS"] = n
    return e

def una(orden, env, antes=None):
    if antes: antes()
    t = time.perf_counter()
    p = subprocess.Popen(orden, shell=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, estado, uso = os.wait4(p.pid, 0)
    t = time.perf_counter() - t
    if estado != 0:
        sys.exit(f"falló ({estado}): {orden}")
    return t, uso.ru_maxrss * 1024

def arbol(pid):
    # Los hijos de cada hilo: los obreros los lanza un hilo del grupo, no el principal.
    r = [pid]
    for t in os.listdir(f"/proc/{pid}/task"):
        try:
            for h in open(f"/proc/{pid}/task/{t}/children").read().split():
                r += arbol(int(h))
        except OSError:
            pass
    return r

def pss(pid):
    total = 0
    for q in arbol(pid):
        try:
            for l in open(f"/proc/{q}/smaps_rollup"):
                if l.startswith("Pss:"):
                    total += int(l.split()[1]) * 1024
        except OSError:
            pass
    return total

def memoria(orden, env, antes=None):
    """PSS máxima de todo el árbol de procesos, muestreada cada 5 ms."""
    if antes: antes()
    p = subprocess.Popen(orden, shell=True, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pico = 0
    while p.poll() is None:
        try:
            pico = max(pico, pss(p.pid))
        except OSError:
            pass
        time.sleep(0.005)
    return pico

def mb(x): return f"{x / 1e6:.0f} MB"

def par(nombre, nuestro, suyos, n="-", antes=None):
    """nuestro: orden de brevian; suyos: [(nombre, orden)]. Alterna VECES rondas."""
    env = entorno(n)
    t_b, t_s, rss_b, rss_s = [], {k: [] for k, _ in suyos}, 0, {k: 0 for k, _ in suyos}
    c0 = carga()
    for _ in range(veces):
        t, r = una(nuestro, env, antes); t_b.append(t); rss_b = max(rss_b, r)
        for k, o in suyos:
            t, r = una(o, os.environ, antes); t_s[k].append(t); rss_s[k] = max(rss_s[k], r)
    p_b = memoria(nuestro, env, antes)
    piezas = [f"brevian {min(t_b):.3f} s ({mb(p_b)}, RSS {mb(rss_b)})"]
    for k, o in suyos:
        p_s = memoria(o, os.environ, antes)
        piezas.append(f"{k} {min(t_s[k]):.3f} s ({mb(p_s)}, RSS {mb(rss_s[k])}): {min(t_s[k]) / min(t_b):.2f} ×")
    obr = "" if n == "-" else f" obreros={n}"
    print(f"{nombre}{obr}: " + " | ".join(piezas) + f" | carga {c0}-{carga()}", flush=True)

def vaciar(d):
    def f():
        os.makedirs(d, exist_ok=True)
        for x in os.listdir(d): os.unlink(os.path.join(d, x))
    return f

if "abrir" in trabajos:
    for f in textos + ["fotos"]:
        with open(f"abrir-{f}.json", "w") as j:
            j.write('{"comando":"abrir_pdf","args":{"ruta":"%s/%s.pdf"}}\n' % (tmp, f))
        par(f"abrir {f}", f"{b}/despachar < abrir-{f}.json", [("qpdf --show-npages", f"qpdf --show-npages {f}.pdf")])

if "pagina" in trabajos:
    for f in [textos[-1], "fotos"]:
        for ppp in (72, 150):
            par(f"página 11 de {f} a {ppp} ppp", f"{b}/pagina {f}.pdf 10 {ppp / 72} p.png",
                [(f"mutool draw -r {ppp}", f"mutool draw -r {ppp} -o m.png {f}.pdf 11")])

def por_despachador(nombre, orden):
    with open(nombre, "w") as j:
        j.write('{"comando":"abrir_pdf","args":{"ruta":"%s/%s.pdf"}}\n' % (tmp, orden["args"]["doc"]))
        del orden["args"]["doc"]
        orden["args"]["id"] = 1
        j.write(json.dumps(orden) + "\n")
    return f"{b}/despachar < {nombre}"

if "imagenes" in trabajos:
    casos = [(f"{n} páginas de {f} a PNG, 150 ppp", f"{b}/obreros imagenes {f}.pdf ib {n} 150", f, n)
             for f, n in [("fotos", 10), ("fotos", 8), (textos[0], 20)]]
    casos.append(("8 páginas de fotos a PNG, 150 ppp, por el despachador",
                  por_despachador("exportar-8.json", {"comando": "exportar_imagenes", "args": {
                      "doc": "fotos", "carpeta": f"{tmp}/ib", "formato": "Png", "dpi": 150, "paginas": list(range(8))}}),
                  "fotos", 8))
    for nombre, orden, f, n in casos:
        for o in obreros:
            par(nombre, orden,
                [("mutool draw -r 150", f"mutool draw -r 150 -o im/p%d.png {f}.pdf 1-{n}"),
                 ("pdftoppm -r 150", f"pdftoppm -r 150 -png -f 1 -l {n} {f}.pdf ip/p")],
                o, antes=lambda: [vaciar(d)() for d in ("ib", "im", "ip")])

if "buscar" in trabajos:
    for f in textos:
        for palabra in ("zzqqx", "tramposo"):
            for o in obreros:
                par(f"buscar {palabra} en {f}", f"{b}/obreros buscar {f}.pdf {palabra}",
                    [("pdftotext | grep", f"pdftotext {f}.pdf - | grep -c {palabra}; true")], o)

if "texto" in trabajos:
    casos = [(f"texto de {f}", f"{b}/obreros texto {f}.pdf b.txt", f) for f in textos]
    if os.path.exists("mixto.pdf"):
        casos.append(("texto de mixto", f"{b}/obreros texto mixto.pdf b.txt", "mixto"))
        casos.append(("texto de mixto por el despachador",
                      por_despachador("texto-mixto.json", {"comando": "exportar_texto", "args": {
                          "doc": "mixto", "ruta": f"{tmp}/b.txt"}}), "mixto"))
    for nombre, orden, f in casos:
        for o in obreros:
            par(nombre, orden, [("pdftotext", f"pdftotext {f}.pdf p.txt")], o)

if "latencia" in trabajos:
    f = textos[-1]
    for o in obreros:
        for esc in ("1", "0.4"):
            r = subprocess.run([f"{b}/obreros", "latencia", f"{f}.pdf", "zzqqx", "9", esc], env=entorno(o),
                               capture_output=True, text=True, check=True)
            obr = "" if o == "-" else f" obreros={o}"
            print(f"latencia página 10 de {f}, escala {esc}{obr}: {r.stdout.strip()} | carga {carga()}", flush=True)
PY
