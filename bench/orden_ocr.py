#!/usr/bin/python3
"""Palabras halladas y en orden de la capa de texto de un PDF reconocido, frente a la verdad.

orden_ocr.py VERDAD.json PDF [PDF...]

Para cada PDF y página: las palabras de `pdftotext` (orden de lectura por omisión de poppler),
en minúsculas y sin puntuación. Halladas = las de la verdad que aparecen (como multiconjunto).
En orden = la subsecuencia común más larga con la verdad, dividida entre las halladas: con las
mismas palabras reconocidas, mide solo el orden en que se leen. Imprime una línea por PDF.
"""
import collections
import json
import re
import subprocess
import sys


def palabras(texto):
    return [w.lower() for w in re.findall(r"\w+", texto)]


def lcs(a, b):
    # Fila a fila, en O(len(a) · len(b)) tiempo y O(len(b)) memoria.
    previa = [0] * (len(b) + 1)
    for x in a:
        fila = [0]
        for j, y in enumerate(b):
            fila.append(previa[j] + 1 if x == y else max(previa[j + 1], fila[j]))
        previa = fila
    return previa[-1]


def medir(verdad, pdf):
    total = halladas = en_orden = 0
    for i, v in enumerate(verdad, 1):
        v = palabras(" ".join(v))
        t = subprocess.run(["pdftotext", "-f", str(i), "-l", str(i), pdf, "-"], capture_output=True,
                           text=True, check=True).stdout
        leidas = palabras(t)
        total += len(v)
        halladas += sum((collections.Counter(v) & collections.Counter(leidas)).values())
        en_orden += lcs(v, leidas)
    return total, halladas, en_orden


def main():
    verdad = json.load(open(sys.argv[1], encoding="utf-8"))
    for pdf in sys.argv[2:]:
        total, halladas, en_orden = medir(verdad, pdf)
        print("%s: halladas %.1f %% (%d de %d), en orden %.1f %% de las halladas" %
              (pdf.rsplit("/", 1)[-1], 100.0 * halladas / total, halladas, total,
               100.0 * en_orden / max(halladas, 1)))


if __name__ == "__main__":
    main()
