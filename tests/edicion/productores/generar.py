#!/usr/bin/python3
"""Escribe en SALIDA el mismo documento con tres productores: reportlab.pdf, cairo.pdf y
ghostscript.ps (para gs).  Uso: generar.py SALIDA FUENTES

Página 1: título centrado, párrafo justificado, párrafo con negrita y cursiva, dos columnas y
un pie centrado. Página 2: un anexo justificado y tres notas seguidas, sin espacio entre ellas
(la tercera con sangría de primera línea). Tamaño carta, márgenes de 72 pt."""
import os
import sys

from reportlab.lib.enums import TA_CENTER, TA_JUSTIFY, TA_LEFT
from reportlab.lib.pagesizes import letter
from reportlab.lib.styles import ParagraphStyle
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas
from reportlab.platypus import Paragraph

salida, fuentes = sys.argv[1], sys.argv[2]
ANCHO, ALTO = letter
IZQ, DER = 72.0, ANCHO - 72.0

TITULO = "Informe anual de la compañía"
JUSTIFICADO = (
    "La compañía presentó ayer su informe anual, en el que se detallan los resultados obtenidos "
    "durante el ejercicio y las líneas maestras de la estrategia para los próximos años, con especial "
    "atención a la expansión internacional, a la mejora de la eficiencia en todas las áreas de negocio "
    "y a la formación de los equipos técnicos que trabajarán en las nuevas sedes de Málaga, Córdoba y Jaén."
)
# (texto, estilo): n normal, b negrita, i cursiva
ESTILOS = [
    ("El consejo de ", "n"),
    ("administración", "b"),
    (" aprobó también la ", "n"),
    ("propuesta", "i"),
    (" de dividendo, que se someterá a la junta general de accionistas en junio.", "n"),
]
COL_IZQ = "Columna izquierda: el área de investigación creció un doce por ciento y abrió dos laboratorios nuevos."
COL_DER = "Columna derecha: la división comercial logró acuerdos en Perú, México y Argentina durante el año."
PIE = "Sevilla, diciembre de 2025. Fin del informe."
ANEXO = ("Anexo: las cuentas del ejercicio y la memoria de sostenibilidad se publican aparte, junto con el "
         "informe de auditoría. Los dos documentos estarán disponibles en la sede social y en la página de la "
         "compañía desde el lunes.")
NOTAS = [
    "Nota primera: la reunión de otoño se celebrará en la sede de Sevilla, con las mismas fechas del año pasado.",
    "Nota segunda: las cuotas de los socios no cambian y se cobrarán en enero, como siempre, por domiciliación.",
    "Nota tercera: quien no pueda asistir podrá delegar su voto en otro socio con un escrito firmado y entregado.",
]
SANGRIA = 18.0

for nombre, archivo in [
    ("LiberationSerif", "LiberationSerif-Regular.ttf"),
    ("LiberationSerif-Bold", "LiberationSerif-Bold.ttf"),
    ("LiberationSerif-Italic", "LiberationSerif-Italic.ttf"),
]:
    pdfmetrics.registerFont(TTFont(nombre, os.path.join(fuentes, archivo)))
pdfmetrics.registerFontFamily(
    "LiberationSerif", normal="LiberationSerif", bold="LiberationSerif-Bold",
    italic="LiberationSerif-Italic", boldItalic="LiberationSerif-Bold")


def partir(tramos, ancho, medir, sangria=0.0):
    """Reparto voraz en líneas; cada línea es una lista de (palabra, estilo). La primera es
    `sangria` más corta."""
    palabras = []
    for texto, estilo in tramos:
        for w in texto.split(" "):
            if w:
                palabras.append((w, estilo))
    lineas, actual, w_actual = [], [], 0.0
    for w, e in palabras:
        wa = medir(w, e)
        esp = medir(" ", actual[-1][1]) if actual else 0.0
        if actual and w_actual + esp + wa > ancho - (0.0 if lineas else sangria):
            lineas.append(actual)
            actual, w_actual = [], 0.0
            esp = 0.0
        actual.append((w, e))
        w_actual += esp + wa
    if actual:
        lineas.append(actual)
    return lineas


def colocar(lineas, x0, ancho, alineacion, medir, sangria=0.0):
    """Piezas (x, texto, estilo) de cada línea."""
    r = []
    base_x, base_ancho = x0, ancho
    for k, linea in enumerate(lineas):
        x0, ancho = (base_x + sangria, base_ancho - sangria) if k == 0 else (base_x, base_ancho)
        anchos = [medir(w, e) for w, e in linea]
        ultima = k == len(lineas) - 1
        if alineacion == "justificada" and not ultima and len(linea) > 1:
            hueco = (ancho - sum(anchos)) / (len(linea) - 1)
            x, piezas = x0, []
            for (w, e), a in zip(linea, anchos):
                piezas.append((x, w, e))
                x += a + hueco
            r.append(piezas)
            continue
        # Palabras seguidas del mismo estilo en una sola pieza.
        grupos = []
        for w, e in linea:
            if grupos and grupos[-1][1] == e:
                grupos[-1][0] += " " + w
            else:
                if grupos:
                    grupos[-1][0] += " "
                grupos.append([w, e])
        total = sum(medir(t, e) for t, e in grupos)
        x = x0 + ((ancho - total) / 2 if alineacion == "centrada" else 0.0)
        piezas = []
        for t, e in grupos:
            piezas.append((x, t, e))
            x += medir(t, e)
        r.append(piezas)
    return r


# Bloques de cada página: (tramos, fuente por estilo, cuerpo, interlineado, x, ancho, base,
# alineación, sangría). Sin base, el bloque sigue al anterior sin espacio.
def paginas(fuentes_de):
    anexo = [([(ANEXO, "n")], fuentes_de["cuerpo"], 11, 14, IZQ, DER - IZQ, 720, "justificada", 0.0)]
    for k, nota in enumerate(NOTAS):
        anexo.append(([(nota, "n")], fuentes_de["cuerpo"], 11, 14, IZQ, DER - IZQ, 650 if k == 0 else None,
                      "izquierda", SANGRIA if k == 2 else 0.0))
    return [[b + (0.0,) for b in bloques(fuentes_de)], anexo]


def bloques(fuentes_de):
    return [
        ([(TITULO, "n")], fuentes_de["titulo"], 16, 19, IZQ, DER - IZQ, 720, "centrada"),
        ([(JUSTIFICADO, "n")], fuentes_de["cuerpo"], 11, 14, IZQ, DER - IZQ, 680, "justificada"),
        (ESTILOS, fuentes_de["estilos"], 11, 14, IZQ, DER - IZQ, 590, "izquierda"),
        ([(COL_IZQ, "n")], fuentes_de["col_izq"], 10, 12.5, IZQ, 216, 530, "izquierda"),
        ([(COL_DER, "n")], fuentes_de["col_der"], 10, 12.5, IZQ + 252, 216, 530, "izquierda"),
        ([(PIE, "n")], fuentes_de["pie"], 9, 11, IZQ, DER - IZQ, 90, "centrada"),
    ]


# --- reportlab: platypus Paragraph sobre un lienzo, fuentes estándar y una TrueType incrustada.
def reportlab_pdf(ruta):
    c = canvas.Canvas(ruta, pagesize=letter)
    c.setTitle("Informe")

    def parrafo(html, fuente, cuerpo, inter, x, ancho, base, alin):
        st = ParagraphStyle("p", fontName=fuente, fontSize=cuerpo, leading=inter, alignment=alin)
        p = Paragraph(html, st)
        _, alto = p.wrapOn(c, ancho, 600)
        # drawOn recibe la esquina inferior; la primera base queda a `cuerpo` bajo el borde superior.
        p.drawOn(c, x, base + cuerpo - alto)

    parrafo(TITULO, "Helvetica-Bold", 16, 19, IZQ, DER - IZQ, 720, TA_CENTER)
    parrafo(JUSTIFICADO, "LiberationSerif", 11, 14, IZQ, DER - IZQ, 680, TA_JUSTIFY)
    html = "".join({"n": t, "b": "<b>%s</b>" % t, "i": "<i>%s</i>" % t}[e] for t, e in ESTILOS)
    parrafo(html, "Times-Roman", 11, 14, IZQ, DER - IZQ, 590, TA_LEFT)
    parrafo(COL_IZQ, "LiberationSerif", 10, 12.5, IZQ, 216, 530, TA_LEFT)
    parrafo(COL_DER, "Helvetica", 10, 12.5, IZQ + 252, 216, 530, TA_LEFT)
    parrafo(PIE, "Helvetica", 9, 11, IZQ, DER - IZQ, 90, TA_CENTER)
    c.showPage()
    parrafo(ANEXO, "LiberationSerif", 11, 14, IZQ, DER - IZQ, 720, TA_JUSTIFY)
    base = 650
    for k, nota in enumerate(NOTAS):
        st = ParagraphStyle("n", fontName="LiberationSerif", fontSize=11, leading=14, alignment=TA_LEFT,
                            firstLineIndent=SANGRIA if k == 2 else 0)
        p = Paragraph(nota, st)
        _, alto = p.wrapOn(c, DER - IZQ, 600)
        p.drawOn(c, IZQ, base + 11 - alto)
        base -= alto
    c.showPage()
    c.save()


# --- cairo: API de texto sencilla con fontconfig (limitado a la carpeta propia por el llamador).
def cairo_pdf(ruta):
    import cairo

    sup = cairo.PDFSurface(ruta, ANCHO, ALTO)
    ctx = cairo.Context(sup)
    caras = {
        "sans-b": ("Liberation Sans", cairo.FONT_WEIGHT_BOLD, cairo.FONT_SLANT_NORMAL),
        "serif": ("Liberation Serif", cairo.FONT_WEIGHT_NORMAL, cairo.FONT_SLANT_NORMAL),
        "serif-b": ("Liberation Serif", cairo.FONT_WEIGHT_BOLD, cairo.FONT_SLANT_NORMAL),
        "serif-i": ("Liberation Serif", cairo.FONT_WEIGHT_NORMAL, cairo.FONT_SLANT_ITALIC),
        "noto": ("Noto Serif", cairo.FONT_WEIGHT_NORMAL, cairo.FONT_SLANT_NORMAL),
        "source": ("Source Sans 3", cairo.FONT_WEIGHT_NORMAL, cairo.FONT_SLANT_NORMAL),
    }
    fuentes_de = {
        "titulo": {"n": "sans-b"},
        "cuerpo": {"n": "serif"},
        "estilos": {"n": "serif", "b": "serif-b", "i": "serif-i"},
        "col_izq": {"n": "noto"},
        "col_der": {"n": "source"},
        "pie": {"n": "sans-b"},
    }
    for pagina in paginas(fuentes_de):
        siguiente = None
        for tramos, fuente, cuerpo, inter, x, ancho, base, alin, sangria in pagina:
            def poner(e):
                fam, peso, incl = caras[fuente[e]]
                ctx.select_font_face(fam, incl, peso)
                ctx.set_font_size(cuerpo)

            def medir(t, e):
                poner(e)
                return ctx.text_extents(t).x_advance

            lineas = colocar(partir(tramos, ancho, medir, sangria), x, ancho, alin, medir, sangria)
            base = siguiente if base is None else base
            siguiente = base - len(lineas) * inter
            for k, piezas in enumerate(lineas):
                for px, t, e in piezas:
                    poner(e)
                    ctx.move_to(px, ALTO - (base - k * inter))
                    ctx.show_text(t)
        ctx.show_page()
    sup.finish()


# --- Ghostscript: PostScript con las líneas ya partidas (métricas de reportlab, las mismas
# que las de las fuentes de gs).
def postscript(ruta):
    def ps(t):
        b = t.encode("latin-1")
        out = "("
        for ch in b:
            if ch in b"()\\":
                out += "\\" + chr(ch)
            elif ch < 0x80:
                out += chr(ch)
            else:
                out += "\\%03o" % ch
        return out + ")"

    nombres = {"Helvetica-Bold": "Titulo", "LiberationSerif": "Cuerpo", "LiberationSerif-Bold": "Negra",
               "Times-Italic": "Cursiva", "Times-Roman": "Romana", "Helvetica": "Pie"}
    reales = {"LiberationSerif": "LiberationSerif-Regular", "LiberationSerif-Bold": "LiberationSerif-Bold"}
    s = ["%!PS", "<< /PageSize [612 792] >> setpagedevice",
         "/reenc { findfont dup length dict begin {1 index /FID ne {def} {pop pop} ifelse} forall",
         "  /Encoding ISOLatin1Encoding def currentdict end definefont pop } def"]
    for rl, alias in nombres.items():
        s.append("/%s /%s reenc" % (alias, reales.get(rl, rl)))
    fuentes_de = {
        "titulo": {"n": "Helvetica-Bold"},
        "cuerpo": {"n": "LiberationSerif"},
        "estilos": {"n": "LiberationSerif", "b": "LiberationSerif-Bold", "i": "Times-Italic"},
        "col_izq": {"n": "Times-Roman"},
        "col_der": {"n": "Helvetica"},
        "pie": {"n": "Helvetica"},
    }
    for pagina in paginas(fuentes_de):
        siguiente = None
        for tramos, fuente, cuerpo, inter, x, ancho, base, alin, sangria in pagina:
            def medir(t, e):
                return pdfmetrics.stringWidth(t, fuente[e], cuerpo)

            lineas = colocar(partir(tramos, ancho, medir, sangria), x, ancho, alin, medir, sangria)
            base = siguiente if base is None else base
            siguiente = base - len(lineas) * inter
            for k, piezas in enumerate(lineas):
                for px, t, e in piezas:
                    s.append("/%s findfont %g scalefont setfont %.3f %.3f moveto %s show"
                             % (nombres[fuente[e]], cuerpo, px, base - k * inter, ps(t)))
        s.append("showpage")
    with open(ruta, "w", encoding="latin-1") as f:
        f.write("\n".join(s) + "\n")


reportlab_pdf(os.path.join(salida, "reportlab.pdf"))
cairo_pdf(os.path.join(salida, "cairo.pdf"))
postscript(os.path.join(salida, "ghostscript.ps"))
