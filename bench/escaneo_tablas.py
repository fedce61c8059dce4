#!/usr/bin/python3
"""Páginas de texto con tablas para medir el OCR, y su texto verdadero en orden de lectura.

escaneo_tablas.py SALIDA.pdf VERDAD.json [PÁGINAS]

Cada página (carta): un título y, alternando, o bien un párrafo, una tabla con reglas de 5
columnas × 14 filas en Helvetica (texto, importes, fechas), otro párrafo y una tabla sin reglas
de 3 columnas; o bien tablas de 4 columnas en Times de 11 con celdas de dos líneas y cifras
alineadas a la derecha, con reglas y sin ellas. VERDAD.json es una lista con las palabras de cada página en el orden en que se
leen: de arriba abajo, y en las tablas fila a fila, de izquierda a derecha. El PDF es texto
vectorial: el banco lo rasteriza (gs, 300 ppp) para tener el escaneo.
"""
import json
import random
import sys

from reportlab.lib.pagesizes import letter
from reportlab.pdfgen import canvas

PALABRAS = ("el informe describe la evolución de las ventas en cada región durante el trimestre con "
            "detalle de los costes previstos y las desviaciones registradas por los equipos comerciales "
            "según los criterios acordados en la reunión anual del consejo").split()
CONCEPTOS = ("Servicios Material Transporte Alquiler Licencias Formación Consultoría Mantenimiento "
             "Suministros Viajes Publicidad Seguros Impuestos Nóminas").split()


def parrafo(c, rnd, x, y, ancho, fuente, tam, lineas, verdad):
    c.setFont(fuente, tam)
    for _ in range(lineas):
        palabras = []
        while True:
            p = rnd.choice(PALABRAS)
            if c.stringWidth(" ".join(palabras + [p]), fuente, tam) > ancho:
                break
            palabras.append(p)
        c.drawString(x, y, " ".join(palabras))
        verdad.extend(palabras)
        y -= tam * 1.35
    return y


def tabla(c, rnd, x, y, anchos, filas, reglas, verdad, fuente="Helvetica", tam=10, derecha=False, dobles=False):
    """Tabla de filas de 17 puntos (o de dos líneas, si `dobles` y la celda es larga); con
    `derecha`, las cifras alineadas a la derecha de su columna."""
    c.setLineWidth(0.8)
    arriba = y
    cortes = []
    for i in range(filas):
        if i == 0:
            celdas = ["Concepto", "Región", "Importe", "Variación", "Fecha"][:len(anchos)]
            f = fuente + ("-Bold" if fuente == "Helvetica" else "")
        else:
            concepto = "%s %s" % (rnd.choice(CONCEPTOS), rnd.choice(PALABRAS))
            if dobles and i % 4 == 0:
                concepto += " " + " ".join(rnd.choice(PALABRAS) for _ in range(4))
            celdas = [concepto,
                      "Zona %d" % rnd.randint(1, 40),
                      "%d.%03d,%02d €" % (rnd.randint(1, 99), rnd.randint(0, 999), rnd.randint(0, 99)),
                      "%d,%d %%" % (rnd.randint(-20, 40), rnd.randint(0, 9)),
                      "%02d/%02d/2024" % (rnd.randint(1, 28), rnd.randint(1, 12))][:len(anchos)]
            f = fuente
        c.setFont(f, tam)
        # Cada celda en las líneas que quepan en su ancho.
        lineas = []
        for texto, w in zip(celdas, anchos):
            ls, actual = [], []
            for p in texto.split():
                if actual and c.stringWidth(" ".join(actual + [p]), f, tam) > w - 8:
                    ls.append(" ".join(actual))
                    actual = []
                actual.append(p)
            ls.append(" ".join(actual))
            lineas.append(ls)
        alto = 17 + (tam * 1.2) * (max(len(ls) for ls in lineas) - 1)
        cx = x
        for k, (ls, w) in enumerate(zip(lineas, anchos)):
            for n, l in enumerate(ls):
                base = y - 12 - n * tam * 1.2
                if derecha and k >= 2 and i > 0:
                    c.drawRightString(cx + w - 4, base, l)
                else:
                    c.drawString(cx + 4, base, l)
                verdad.extend(l.split())
            cx += w
        if reglas:
            c.line(x, y, x + sum(anchos), y)
        y -= alto
        cortes.append(y)
    if reglas:
        c.line(x, y, x + sum(anchos), y)
        cx = x
        for w in anchos + [0]:
            c.line(cx, y, cx, arriba)
            cx += w
    return y


def main():
    salida, verdad_json = sys.argv[1], sys.argv[2]
    paginas = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    rnd = random.Random(49)
    c = canvas.Canvas(salida, pagesize=letter)
    verdad = []
    for p in range(paginas):
        v = []
        c.setFont("Helvetica-Bold", 16)
        titulo = "Informe trimestral %d" % (p + 1)
        c.drawString(72, 730, titulo)
        v.extend(titulo.split())
        if p % 2 == 0:
            y = parrafo(c, rnd, 72, 700, 468, "Times-Roman", 11, 4, v)
            y = tabla(c, rnd, 72, y - 10, [150, 70, 90, 80, 78], 14, True, v)
            y = parrafo(c, rnd, 72, y - 24, 468, "Times-Roman", 11, 3, v)
            y = tabla(c, rnd, 72, y - 10, [200, 120, 120], 8, False, v)
        else:
            # Como sale de un procesador de textos: Times de 11, celdas de dos líneas, cifras a
            # la derecha, y una tabla sin reglas muy junta.
            y = parrafo(c, rnd, 72, 700, 468, "Times-Roman", 11, 3, v)
            y = tabla(c, rnd, 72, y - 10, [130, 110, 110, 118], 13, True, v, "Times-Roman", 11, True, True)
            y = parrafo(c, rnd, 72, y - 24, 468, "Times-Roman", 11, 2, v)
            y = tabla(c, rnd, 72, y - 8, [170, 90, 110, 98], 9, False, v, "Times-Roman", 11, True)
        verdad.append(v)
        c.showPage()
    c.save()
    json.dump(verdad, open(verdad_json, "w", encoding="utf-8"), ensure_ascii=False)


if __name__ == "__main__":
    main()
