# Comprobaciones de los archivos exportados con python-docx y openpyxl.
# Uso: comprobar.py docx ARCHIVO | xlsx ARCHIVO | tabla ARCHIVO
# Sale con 0 si todo está bien; si no, escribe qué falla.
import datetime
import sys

fallos = []


def comprobar(cond, que):
    if not cond:
        fallos.append(que)


def docx_exportado(ruta):
    import docx
    from docx.oxml.ns import qn
    d = docx.Document(ruta)
    estilos = {p.text.strip(): p.style.name for p in d.paragraphs if p.text.strip()}
    for texto, estilo in (("Resumen anual de actividad", "Heading 1"), ("Objetivos del ejercicio", "Heading 2"),
                          ("Pasos previstos", "Heading 3"), ("Cuentas del ejercicio", "Heading 1")):
        comprobar(estilos.get(texto) == estilo, "%s: estilo %s, no %s" % (texto, estilos.get(texto), estilo))
    numerados = {}
    for p in d.paragraphs:
        ppr = p._p.pPr
        num = ppr.numPr if ppr is not None else None
        if num is not None:
            numerados[p.text.strip()] = int(num.numId.val)
    vinetas = ("Reducir los plazos de entrega", "Ampliar la red de distribución", "Mejorar la atención al cliente")
    pasos = ("Revisar los contratos vigentes", "Negociar con los proveedores", "Publicar el nuevo catálogo")
    for t in vinetas + pasos:
        comprobar(t in numerados, "sin numeración: " + t)
    comprobar(len({numerados.get(t) for t in vinetas}) == 1, "las viñetas no comparten lista")
    comprobar(len({numerados.get(t) for t in pasos}) == 1, "los pasos no comparten lista")
    comprobar(numerados.get(vinetas[0]) != numerados.get(pasos[0]), "viñetas y pasos en la misma lista")
    numeracion = d.part.numbering_part.element.xml
    comprobar('w:numFmt w:val="bullet"' in numeracion and 'w:numFmt w:val="decimal"' in numeracion,
              "faltan las definiciones de viñeta o de número")
    celdas = [[c.text for c in f.cells] for t in d.tables for f in t.rows]
    for fila in (["Departamento", "Responsable", "Estado"], ["Ventas", "Lucía Gómez", "Activo"],
                 ["Ingresos", "1.234,56 €", "12,5 %", "15/01/2024"]):
        comprobar(fila in celdas, "falta la fila %r" % fila)
    xml = d.element.body.xml
    comprobar('w:gridSpan w:val="2"' in xml, "sin la celda unida")
    comprobar('w:fill="C0C0C0"' in xml, "sin las celdas sombreadas")
    for s in d.sections:
        comprobar(abs(s.page_width.pt - 595.3) < 1 and abs(s.page_height.pt - 841.9) < 1,
                  "sección de %s × %s" % (s.page_width.pt, s.page_height.pt))
    columnas = [s._sectPr.find(qn("w:cols")) for s in d.sections]
    comprobar(any(c is not None and c.get(qn("w:num")) == "2" for c in columnas), "ninguna sección a dos columnas")
    s0 = d.sections[0]
    comprobar("Informe trimestral de cuentas" in s0.header.paragraphs[0].text, "sin el encabezado")
    pie = s0.footer._element.xml
    comprobar(" PAGE " in pie and " NUMPAGES " in pie and "Página" in pie, "el pie no lleva los campos")
    comprobar(len(d.inline_shapes) == 1, "imágenes: %d" % len(d.inline_shapes))


def xlsx_exportado(ruta):
    import openpyxl
    w = openpyxl.load_workbook(ruta)
    comprobar(w.sheetnames == ["Tabla 1 (pág. 1)", "Tabla 2 (pág. 2)"], "hojas: %r" % w.sheetnames)
    h1, h2 = w.worksheets
    comprobar([str(r) for r in h1.merged_cells.ranges] == ["A4:B4"], "uniones: %r" % h1.merged_cells.ranges)
    comprobar(h1["B2"].value == "Lucía Gómez", "B2 = %r" % h1["B2"].value)
    esperado = {"B2": (1234.56, '#,##0.00\\ "€"'), "C2": (0.125, "0.0%"), "C3": (-0.032, "0.0%"), "C4": (0.07, "0%"),
                "D2": (datetime.datetime(2024, 1, 15), "dd/mm/yyyy"), "B5": (247.46, '#,##0.00\\ "€"')}
    for ref, (valor, formato) in esperado.items():
        c = h2[ref]
        comprobar(c.value == valor and c.number_format == formato,
                  "%s = %r con %r, no %r con %r" % (ref, c.value, c.number_format, valor, formato))
    comprobar(h2["A1"].value == "Concepto", "A1 = %r" % h2["A1"].value)


def tabla_exportada(ruta):
    import docx
    d = docx.Document(ruta)
    comprobar(len(d.tables) == 1, "tablas: %d" % len(d.tables))
    if d.tables:
        filas = [[c.text for c in f.cells] for f in d.tables[0].rows]
        comprobar(filas == [["Producto", "Unidades", "Precio"], ["Tornillos", "120", "3,50"], ["Tuercas", "80", "2,10"]],
                  "filas: %r" % filas)
        comprobar("w:tblBorders" not in d.tables[0]._tbl.xml, "la tabla sin reglas lleva bordes")


{"docx": docx_exportado, "xlsx": xlsx_exportado, "tabla": tabla_exportada}[sys.argv[1]](sys.argv[2])
for f in fallos:
    print(f)
sys.exit(1 if fallos else 0)
