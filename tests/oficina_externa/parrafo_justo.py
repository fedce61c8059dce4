# Un párrafo de Liberation Serif de 11 puntos cuya primera línea, la más larga, llena la
# columna de LibreOffice casi hasta el margen.
# Uso: parrafo_justo.py CARPETA  (escribe CARPETA/justo.docx)
import sys

from docx import Document
from docx.shared import Pt

d = Document()
d.styles["Normal"].font.name = "Liberation Serif"
d.styles["Normal"].font.size = Pt(11)
d.add_paragraph("Describe por en durante los costes región cada en equipos la de comerciales los criterios de las "
                "los reunión los según previstos equipos acordados las durante la cada en con comerciales región "
                "los consejo anual y en los previstos durante equipos de región desviaciones de de la las las "
                "previstos.")
d.save(sys.argv[1] + "/justo.docx")
