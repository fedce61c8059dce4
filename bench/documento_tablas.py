#!/usr/bin/env python3
"""Documento de Word largo con tablas para medir la exportación a oficina.

documento_tablas.py SALIDA.docx [SECCIONES] [--variado | --informe[=RASGOS]] [--fuente=FAMILIA]
  cada sección: título, párrafos, tabla de 4 × 12
  --variado: además títulos de tres niveles, listas con viñetas y numeradas, celdas de varias
             líneas, párrafos en Liberation Sans de 10 puntos y uno centrado
  --informe: otra clase de documento; cada sección es un capítulo con título de nivel 1 y tres
             apartados de nivel 2 con párrafos. RASGOS, separados por comas (todos sin lista):
             justificado (el cuerpo justificado), saltos (el título de nivel 1 empieza página),
             tablas (una tabla de 5 columnas × 9 filas en cada apartado)
  --fuente: la del cuerpo (Liberation Serif sin ella), de 11 puntos
"""
import random
import sys

from docx import Document
from docx.enum.text import WD_ALIGN_PARAGRAPH
from docx.shared import Pt

PALABRAS = ("el informe describe la evolución de las ventas en cada región durante el trimestre con "
            "detalle de los costes previstos y las desviaciones registradas por los equipos comerciales "
            "según los criterios acordados en la reunión anual del consejo").split()

args = [a for a in sys.argv[1:] if not a.startswith("--")]
variado = "--variado" in sys.argv
informe = None
fuente = "Liberation Serif"
for a in sys.argv[1:]:
    if a == "--informe":
        informe = {"justificado", "saltos", "tablas"}
    elif a.startswith("--informe="):
        informe = set(filter(None, a.split("=", 1)[1].split(",")))
    elif a.startswith("--fuente="):
        fuente = a.split("=", 1)[1]
salida = args[0]
secciones = int(args[1]) if len(args) > 1 else 100
rnd = random.Random(11)
d = Document()
d.styles["Normal"].font.name = fuente
d.styles["Normal"].font.size = Pt(11)


def frase(n):
    return " ".join(rnd.choice(PALABRAS) for _ in range(n)).capitalize() + "."


def capitulos():
    normal = d.styles["Normal"].paragraph_format
    if "justificado" in informe:
        normal.alignment = WD_ALIGN_PARAGRAPH.JUSTIFY
    d.styles["Heading 1"].paragraph_format.page_break_before = "saltos" in informe
    for s in range(secciones):
        d.add_heading("Capítulo %d: la región %d" % (s + 1, s % 17 + 1), 1)
        d.add_paragraph(frase(40))
        for a in range(3):
            d.add_heading("%d.%d Resultados del trimestre %d" % (s + 1, a + 1, a + 1), 2)
            for _ in range(8):
                d.add_paragraph(frase(rnd.randint(45, 85)))
            if "tablas" in informe:
                t = d.add_table(rows=9, cols=5)
                t.style = "Table Grid"
                for j, cab in enumerate(("Región", "Enero", "Febrero", "Marzo", "Total")):
                    t.cell(0, j).text = cab
                for i in range(1, 9):
                    t.cell(i, 0).text = rnd.choice(PALABRAS).capitalize()
                    for j in range(1, 5):
                        t.cell(i, j).text = "%d.%03d" % (rnd.randint(1, 99), rnd.randint(0, 999))
                d.add_paragraph(frase(rnd.randint(20, 40)))


for s in range(0 if informe is not None else secciones):
    if variado and s % 10 == 0:
        d.add_heading("Parte %d: informe de las regiones" % (s // 10 + 1), 1)
    d.add_heading("Sección %d: resultados de la región %d" % (s + 1, s % 17 + 1), 2)
    for _ in range(3):
        d.add_paragraph(frase(70))
    if variado:
        d.add_heading("Puntos de la sección %d" % (s + 1), 3)
        for _ in range(3):
            d.add_paragraph(frase(rnd.randint(6, 24)), style="List Bullet")
        for _ in range(2):
            d.add_paragraph(frase(rnd.randint(8, 30)), style="List Number")
        p = d.add_paragraph()
        r = p.add_run(frase(45))
        r.font.name = "Liberation Sans"
        r.font.size = Pt(10)
    t = d.add_table(rows=12, cols=4)
    t.style = "Table Grid"
    for j, cab in enumerate(("Concepto", "Importe", "Variación", "Fecha")):
        t.cell(0, j).text = cab
    for i in range(1, 12):
        concepto = rnd.choice(PALABRAS).capitalize() + " " + rnd.choice(PALABRAS)
        if variado and i % 4 == 0:
            concepto += " " + " ".join(rnd.choice(PALABRAS) for _ in range(6))
        fila = (concepto,
                "%d.%03d,%02d €" % (rnd.randint(1, 99), rnd.randint(0, 999), rnd.randint(0, 99)),
                "%d,%d %%" % (rnd.randint(-20, 40), rnd.randint(0, 9)),
                "%02d/%02d/2024" % (rnd.randint(1, 28), rnd.randint(1, 12)))
        for j, v in enumerate(fila):
            t.cell(i, j).text = v
    d.add_paragraph(frase(50))
    if variado and s % 3 == 0:
        c = d.add_paragraph(frase(12))
        c.alignment = WD_ALIGN_PARAGRAPH.CENTER
if informe is not None:
    capitulos()
d.save(salida)
