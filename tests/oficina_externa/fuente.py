# Documento de Word de prueba: títulos, listas, tabla reglada con celdas unidas y sombreadas,
# sección a dos columnas, encabezado y pie con números de página, imagen y tabla de importes.
# Uso: fuente.py CARPETA  (escribe CARPETA/fuente.docx y CARPETA/figura.png)
import struct
import sys
import zlib

from docx import Document
from docx.enum.section import WD_SECTION
from docx.enum.text import WD_ALIGN_PARAGRAPH
from docx.oxml import OxmlElement
from docx.oxml.ns import qn
from docx.shared import Cm, Pt

carpeta = sys.argv[1]


def png(ruta, ancho, alto):
    filas = b"".join(b"\x00" + b"".join(bytes((x * 255 // ancho, y * 255 // alto, 128)) for x in range(ancho))
                     for y in range(alto))
    def trozo(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    with open(ruta, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + trozo(b"IHDR", struct.pack(">IIBBBBB", ancho, alto, 8, 2, 0, 0, 0))
                + trozo(b"IDAT", zlib.compress(filas)) + trozo(b"IEND", b""))


def campo(parrafo, instr):
    r = parrafo.add_run()
    for tipo, texto in (("begin", None), (None, instr), ("separate", None), (None, None), ("end", None)):
        if tipo:
            e = OxmlElement("w:fldChar")
            e.set(qn("w:fldCharType"), tipo)
            r._r.append(e)
        elif texto:
            e = OxmlElement("w:instrText")
            e.set(qn("xml:space"), "preserve")
            e.text = texto
            r._r.append(e)


def sombrear(celda, color):
    shd = OxmlElement("w:shd")
    shd.set(qn("w:val"), "clear")
    shd.set(qn("w:color"), "auto")
    shd.set(qn("w:fill"), color)
    celda._tc.get_or_add_tcPr().append(shd)


def columnas(seccion, n):
    cols = seccion._sectPr.find(qn("w:cols"))
    if cols is None:
        cols = OxmlElement("w:cols")
        seccion._sectPr.append(cols)
    cols.set(qn("w:num"), str(n))
    cols.set(qn("w:space"), "708")


d = Document()
estilo = d.styles["Normal"]
estilo.font.name = "Liberation Serif"
estilo.font.size = Pt(11)
for n, tam in ((1, 20), (2, 16), (3, 13)):
    d.styles["Heading %d" % n].font.name = "Liberation Sans"
    d.styles["Heading %d" % n].font.size = Pt(tam)
sec = d.sections[0]
sec.page_width, sec.page_height = Cm(21), Cm(29.7)
sec.left_margin = sec.right_margin = Cm(2.5)
cab = sec.header.paragraphs[0]
cab.text = "Informe trimestral de cuentas"
pie = sec.footer.paragraphs[0]
pie.alignment = WD_ALIGN_PARAGRAPH.CENTER
pie.add_run("Página ")
campo(pie, "PAGE")
pie.add_run(" de ")
campo(pie, "NUMPAGES")

d.add_heading("Resumen anual de actividad", 1)
d.add_paragraph("Este documento recoge la actividad del año con sus cifras principales. "
                "La primera parte describe los objetivos y la segunda los resultados obtenidos por cada departamento.")
d.add_heading("Objetivos del ejercicio", 2)
for t in ("Reducir los plazos de entrega", "Ampliar la red de distribución", "Mejorar la atención al cliente"):
    d.add_paragraph(t, style="List Bullet")
d.add_heading("Pasos previstos", 3)
for t in ("Revisar los contratos vigentes", "Negociar con los proveedores", "Publicar el nuevo catálogo"):
    d.add_paragraph(t, style="List Number")
d.add_paragraph("La tabla siguiente resume los departamentos con su responsable y su estado.")
t = d.add_table(rows=4, cols=3)
t.style = "Table Grid"
for i, fila in enumerate((("Departamento", "Responsable", "Estado"), ("Ventas", "Lucía Gómez", "Activo"),
                          ("Compras", "Andrés Ruiz", "Pendiente"), ("Logística unificada", "", ""))):
    for j, v in enumerate(fila):
        t.cell(i, j).text = v
unida = t.cell(3, 0).merge(t.cell(3, 1))
unida.text = "Logística unificada"
for j in range(3):
    sombrear(t.cell(0, j), "C0C0C0")
png(carpeta + "/figura.png", 240, 120)
d.add_picture(carpeta + "/figura.png", width=Cm(8))

s2 = d.add_section(WD_SECTION.CONTINUOUS)
columnas(s2, 2)
for nombre in ("primera", "segunda", "tercera", "cuarta", "quinta", "sexta"):
    d.add_paragraph("La %s nota de campo explica con detalle el trabajo de los equipos que recorrieron las "
                    "provincias del norte durante la primavera y registraron cada incidencia en el sistema de "
                    "seguimiento comercial." % nombre)
s3 = d.add_section(WD_SECTION.NEW_PAGE)
columnas(s3, 1)
d.add_heading("Cuentas del ejercicio", 1)
t2 = d.add_table(rows=5, cols=4)
t2.style = "Table Grid"
datos = (("Concepto", "Importe", "Variación", "Fecha"),
         ("Ingresos", "1.234,56 €", "12,5 %", "15/01/2024"),
         ("Gastos", "987,10 €", "-3,2 %", "28/02/2024"),
         ("Inversiones", "2.500,00 €", "7 %", "31/03/2024"),
         ("Saldo", "247,46 €", "0,5 %", "30/06/2024"))
for i, fila in enumerate(datos):
    for j, v in enumerate(fila):
        t2.cell(i, j).text = v
d.add_paragraph("Las cifras se expresan en euros y las fechas son las de cierre de cada operación.")
d.save(carpeta + "/fuente.docx")
