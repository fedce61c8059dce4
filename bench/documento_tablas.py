#!/usr/bin/env python3
"""Documento de Word largo con tablas para medir la exportación a oficina.

documento_tablas.py SALIDA.docx [SECCIONES]   cada sección: título, párrafos, tabla de 4 × 12
"""
import random
import sys

from docx import Document
from docx.shared import Pt

PALABRAS = ("el informe describe la evolución de las ventas en cada región durante el trimestre con "
            "detalle de los costes previstos y las desviaciones registradas por los equipos comerciales "
            "según los criterios acordados en la reunión anual del consejo").split()

salida = sys.argv[1]
secciones = int(sys.argv[2]) if len(sys.argv) > 2 else 100
rnd = random.Random(11)
d = Document()
d.styles["Normal"].font.name = "Liberation Serif"
d.styles["Normal"].font.size = Pt(11)
for s in range(secciones):
    d.add_heading("Sección %d: resultados de la región %d" % (s + 1, s % 17 + 1), 2)
    for _ in range(3):
        d.add_paragraph(" ".join(rnd.choice(PALABRAS) for _ in range(70)).capitalize() + ".")
    t = d.add_table(rows=12, cols=4)
    t.style = "Table Grid"
    for j, cab in enumerate(("Concepto", "Importe", "Variación", "Fecha")):
        t.cell(0, j).text = cab
    for i in range(1, 12):
        fila = (rnd.choice(PALABRAS).capitalize() + " " + rnd.choice(PALABRAS),
                "%d.%03d,%02d €" % (rnd.randint(1, 99), rnd.randint(0, 999), rnd.randint(0, 99)),
                "%d,%d %%" % (rnd.randint(-20, 40), rnd.randint(0, 9)),
                "%02d/%02d/2024" % (rnd.randint(1, 28), rnd.randint(1, 12)))
        for j, v in enumerate(fila):
            t.cell(i, j).text = v
    d.add_paragraph(" ".join(rnd.choice(PALABRAS) for _ in range(50)).capitalize() + ".")
d.save(salida)
