#!/usr/bin/env python3
"""PDF de prueba para las mediciones: texto denso, imagen grande, o muchas páginas.

generar_pdf.py texto SALIDA [PAGINAS]     páginas llenas de texto (Times y Helvetica)
generar_pdf.py imagen SALIDA [PAGINAS]    una foto sintética de 2480 × 3508 por página
generar_pdf.py anchos SALIDA [PAGINAS]    como texto, con /Widths en las fuentes
generar_pdf.py glifos SALIDA [GLIFOS]     una página con GLIFOS objetos de texto de una letra
generar_pdf.py formulario_cid SALIDA [PAGINAS] [rehacer]
                                          un formulario cuyo texto y campos usan una fuente CID
                                          TrueType grande incrustada entera con etiqueta de
                                          subconjunto (una cara de WenQuanYi, o DejaVu Sans),
                                          con W y ToUnicode de sus glifos usados; con «rehacer»,
                                          /NeedAppearances true (el lector rehace los campos)
generar_pdf.py libro SALIDA [PAGINAS]     como sale de los programas de maquetación: árbol de
                                          páginas en nodos de 10, recursos propios por página,
                                          un enlace a la página siguiente, marcadores y
                                          etiquetas de página
"""
import random
import sys
import zlib

PALABRAS = ("el documento muestra que la revisión de cada página termina con una firma "
            "válida según los criterios acordados por ambas partes en noviembre brevian "
            "contrato anexo cláusula importe factura período servicio entrega").split()


def escribir(objetos, salida):
    s = bytearray(b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n")
    desp = []
    for i, o in enumerate(objetos, 1):
        desp.append(len(s))
        s += b"%d 0 obj\n" % i + o + b"\nendobj\n"
    x = len(s)
    s += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objetos) + 1)
    for d in desp:
        s += b"%010d 00000 n \n" % d
    s += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objetos) + 1, x)
    open(salida, "wb").write(s)


def flujo(dic, datos):
    return b"<< " + dic + b" /Length %d >>\nstream\n" % len(datos) + datos + b"\nendstream"


def texto(salida, paginas, anchos=False):
    rnd = random.Random(7)
    w = b" /FirstChar 32 /LastChar 255 /Widths [" + b" ".join(b"%d" % (400 + (c * 37) % 300) for c in range(32, 256)) + \
        b"]" if anchos else b""
    objetos = [b"", b"",
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding" + w + b" >>",
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding" + w + b" >>"]
    kids = []
    for p in range(paginas):
        c = [b"BT /F2 14 Tf 72 750 Td (Informe %d) Tj ET" % (p + 1), b"BT /F1 9.5 Tf 11 TL 56 730 Td"]
        for _ in range(60):
            linea = " ".join(rnd.choice(PALABRAS) for _ in range(16))
            c.append(b"(" + linea.encode("latin-1") + b") '")
        c.append(b"ET")
        datos = zlib.compress(b"\n".join(c))
        objetos.append(flujo(b"/Filter /FlateDecode", datos))
        cont = len(objetos)
        objetos.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources "
                       b"<< /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents %d 0 R >>" % cont)
        kids.append(len(objetos))
    objetos[0] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objetos[1] = b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % k for k in kids) + \
        b"] /Count %d >>" % len(kids)
    escribir(objetos, salida)


def imagen(salida, paginas):
    ancho, alto = 2480, 3508
    rnd = random.Random(3)
    ruido = bytes(rnd.getrandbits(8) & 15 for _ in range(4096))
    filas = bytearray()
    for y in range(alto):
        fila = bytearray(ancho * 3)
        for x in range(0, ancho):
            r = (x * 255 // ancho) ^ (y & 31)
            g = (y * 255 // alto)
            b = ((x + y) // 7) & 255
            n = ruido[(x * 31 + y * 17) & 4095]
            fila[3 * x] = (r + n) & 255
            fila[3 * x + 1] = (g + n) & 255
            fila[3 * x + 2] = (b + n) & 255
        filas += fila
    datos = zlib.compress(bytes(filas), 6)
    objetos = [b"", b"", flujo(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace "
                               b"/DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode" % (ancho, alto),
                               datos)]
    kids = []
    for p in range(paginas):
        c = b"q 595 0 0 842 0 0 cm /Im0 Do Q"
        objetos.append(flujo(b"", c))
        cont = len(objetos)
        objetos.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources "
                       b"<< /XObject << /Im0 3 0 R >> >> /Contents %d 0 R >>" % cont)
        kids.append(len(objetos))
    objetos[0] = b"<< /Type /Catalog /Pages 2 0 R >>"
    objetos[1] = b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % k for k in kids) + \
        b"] /Count %d >>" % len(kids)
    escribir(objetos, salida)


def glifos(salida, n):
    # Rejilla de letras sueltas (un BT … ET por letra) de 180 por renglón, en renglones de
    # 4 pt; la página crece lo que haga falta.
    rnd = random.Random(5)
    por_fila = 180
    alto = max(792, 40 + (n // por_fila) * 4)
    c = []
    for i in range(n):
        x = 20 + (i % por_fila) * 3.2
        y = alto - 12 - (i // por_fila) * 4.0
        letra = rnd.choice("abcdefghijklmnopqrstuvwxyz")
        c.append(b"BT /F1 3 Tf %.1f %.1f Td (%s) Tj ET" % (x, y, letra.encode()))
    datos = zlib.compress(b"\n".join(c))
    objetos = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [5 0 R] /Count 1 >>",
               b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
               flujo(b"/Filter /FlateDecode", datos),
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 %d] /Resources << /Font << /F1 3 0 R >> >> "
               b"/Contents 4 0 R >>" % alto]
    escribir(objetos, salida)


def libro(salida, paginas):
    objetos = [b"<< /Type /Catalog /Pages 2 0 R /Outlines 3 0 R /PageLabels << /Nums [0 << /S /r >> 4 << /S /D >>] >> >>",
               b"", b"", b"<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>"]
    fuente = 4
    hojas, cont_de = [], {}
    # Primero los números: página p en el objeto base + 3p (contenido, anotación, página).
    base = len(objetos) + 1
    num = lambda p: base + 3 * p + 2
    for p in range(paginas):
        datos = zlib.compress(b"BT /F1 11 Tf 72 720 Td (Capitulo %d, pagina %d) Tj ET" % (p // 20 + 1, p + 1))
        objetos.append(flujo(b"/Filter /FlateDecode", datos))
        destino = num((p + 1) % paginas)
        objetos.append(b"<< /Type /Annot /Subtype /Link /Rect [72 700 200 730] /Border [0 0 0] "
                       b"/Dest [%d 0 R /XYZ 0 792 0] >>" % destino)
        objetos.append(b"<< /Type /Page /Parent PADRE /MediaBox [0 0 612 792] /Resources << /Font << /F1 %d 0 R >> "
                       b"/ProcSet [/PDF /Text] >> /Contents %d 0 R /Annots [%d 0 R] >>" % (fuente, len(objetos) - 1, len(objetos)))
        hojas.append(len(objetos))
    # Árbol de páginas en nodos de diez.
    nivel = hojas
    cuenta = {h: 1 for h in hojas}
    while len(nivel) > 10:
        siguiente = []
        for i in range(0, len(nivel), 10):
            hijos = nivel[i:i + 10]
            objetos.append(b"")
            n = len(objetos)
            cuenta[n] = sum(cuenta[h] for h in hijos)
            for h in hijos:
                objetos[h - 1] = objetos[h - 1].replace(b"/Parent PADRE", b"/Parent %d 0 R" % n)
            objetos[n - 1] = b"<< /Type /Pages /Parent PADRE /Kids [" + b" ".join(b"%d 0 R" % h for h in hijos) + \
                b"] /Count %d >>" % cuenta[n]
            siguiente.append(n)
        nivel = siguiente
    for h in nivel:
        objetos[h - 1] = objetos[h - 1].replace(b"/Parent PADRE", b"/Parent 2 0 R")
    objetos[1] = b"<< /Type /Pages /Kids [" + b" ".join(b"%d 0 R" % h for h in nivel) + b"] /Count %d >>" % paginas
    # Un marcador por página, todos al mismo nivel.
    primero = len(objetos) + 1
    for p in range(paginas):
        ant = b" /Prev %d 0 R" % (primero + p - 1) if p > 0 else b""
        sig = b" /Next %d 0 R" % (primero + p + 1) if p + 1 < paginas else b""
        objetos.append(b"<< /Title (Pagina %d) /Parent 3 0 R /Dest [%d 0 R /Fit]%s%s >>" % (p + 1, hojas[p], ant, sig))
    objetos[2] = b"<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count %d >>" % (primero, primero + paginas - 1, paginas)
    escribir(objetos, salida)


def cara_truetype():
    """Los bytes de una cara TrueType grande del sistema (la primera de una colección)."""
    import struct
    for ruta in ("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"):
        try:
            d = open(ruta, "rb").read()
        except OSError:
            continue
        if d[:4] != b"ttcf":
            return d
        base = struct.unpack(">I", d[12:16])[0]
        n = struct.unpack(">H", d[base + 4:base + 6])[0]
        registros = [struct.unpack(">4sIII", d[base + 12 + 16 * i:base + 28 + 16 * i]) for i in range(n)]
        cab = d[base:base + 12]
        cuerpo = b""
        dir_ = b""
        desp = 12 + 16 * n
        for etiqueta, suma, pos, largo in registros:
            dir_ += struct.pack(">4sIII", etiqueta, suma, desp + len(cuerpo), largo)
            cuerpo += d[pos:pos + largo] + b"\0" * ((4 - largo % 4) % 4)
        return cab + dir_ + cuerpo
    sys.exit("no hay una fuente TrueType grande instalada (fonts-wqy-microhei)")


def cmap_de(f):
    """Unicode → glifo de la subtabla de formato 4 (3,1) de la cara."""
    import struct
    n = struct.unpack(">H", f[4:6])[0]
    tablas = {f[12 + 16 * i:16 + 16 * i]: struct.unpack(">II", f[20 + 16 * i:28 + 16 * i]) for i in range(n)}
    c = tablas[b"cmap"][0]
    for i in range(struct.unpack(">H", f[c + 2:c + 4])[0]):
        plat, cod, desp = struct.unpack(">HHI", f[c + 4 + 8 * i:c + 12 + 8 * i])
        t = c + desp
        if plat == 3 and cod == 1 and struct.unpack(">H", f[t:t + 2])[0] == 4:
            segs = struct.unpack(">H", f[t + 6:t + 8])[0] // 2
            a = lambda k, j: struct.unpack(">H", f[t + 14 + k * 2 * segs + (2 if k else 0) + 2 * j:][:2])[0]
            r = {}
            for j in range(segs):
                fin, ini, delta, rango = a(0, j), a(1, j), a(2, j), a(3, j)
                for u in range(ini, min(fin, 0xFFFE) + 1):
                    if rango:
                        pos = t + 14 + 3 * 2 * segs + 2 + 2 * j + rango + 2 * (u - ini)
                        g = struct.unpack(">H", f[pos:pos + 2])[0]
                        g = (g + delta) & 0xFFFF if g else 0
                    else:
                        g = (u + delta) & 0xFFFF
                    if g:
                        r[u] = g
            return r
    return {}


def formulario_cid(salida, paginas, rehacer=False):
    cara = cara_truetype()
    cmap = cmap_de(cara)
    random.seed(3)
    textos = ("Nombre y apellidos", "Número de póliza", "Fecha de nacimiento", "Dirección postal",
              "Código postal", "Teléfono", "Correo electrónico", "Firma del titular", "申请人姓名", "地址",
              "Номер полиса")
    usados = set()

    def hex_de(t):
        g = [cmap.get(ord(c), 0) for c in t]
        usados.update(g)
        return b"".join(b"%04X" % x for x in g)

    objetos = [b"<< /Type /Catalog /Pages 2 0 R /AcroForm 3 0 R >>", b"", b"", b"", b"", b"", b""]
    # 4: Type0, 5: CIDFont, 6: descriptor, 7: programa; la ToUnicode y W al final.
    objetos[6] = flujo(b"/Filter /FlateDecode /Length1 %d" % len(cara), zlib.compress(cara, 6))
    hojas, campos = [], []
    for p in range(paginas):
        cont = bytearray(b"0.9 g 40 40 532 712 re f 0 g BT /F1 11 Tf 14 TL 60 740 Td\n")
        anots = []
        for k in range(36):
            t = random.choice(textos)
            cont += b"<%s> Tj T*\n" % hex_de(t)
            if k % 3 == 0:
                y = 740 - 14 * k
                valor = "%s %d" % (random.choice(textos), k)
                ap = b"/Tx BMC q BT /F1 10 Tf 2 4 Td <%s> Tj ET Q EMC" % hex_de(valor)
                objetos.append(flujo(b"/Type /XObject /Subtype /Form /BBox [0 0 220 16] /Resources << /Font << /F1 4 0 R >> >>", ap))
                n_ap = len(objetos)
                objetos.append(b"<< /Type /Annot /Subtype /Widget /FT /Tx /T (campo%d_%d) /V <FEFF%s> /Rect [320 %d 540 %d] "
                               b"/DA (/F1 10 Tf 0 g) /F 4 /AP << /N %d 0 R >> /P PAGINA >>" %
                               (p, k, valor.encode("utf-16-be").hex().upper().encode(), y - 4, y + 12, n_ap))
                anots.append(len(objetos))
        cont += b"ET"
        objetos.append(flujo(b"", bytes(cont)))
        n_cont = len(objetos)
        objetos.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 4 0 R >> >> "
                       b"/Contents %d 0 R /Annots [%s] >>" % (n_cont, b" ".join(b"%d 0 R" % a for a in anots)))
        n_pag = len(objetos)
        for a in anots:
            objetos[a - 1] = objetos[a - 1].replace(b"PAGINA", b"%d 0 R" % n_pag)
        hojas.append(n_pag)
        campos += anots
    objetos[1] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % h for h in hojas), paginas)
    objetos[2] = b"<< /Fields [%s] /DR << /Font << /F1 4 0 R >> >> /DA (/F1 10 Tf 0 g)%s >>" % (
        b" ".join(b"%d 0 R" % c for c in campos), b" /NeedAppearances true" if rehacer else b"")
    import struct
    nombre = b"ABCDEF+WenQuanYiMicroHei"
    # Anchuras: la mitad de un cuadratín para todo (basta para medir).
    w = b" ".join(b"%d [500]" % g for g in sorted(usados))
    inverso = {}
    for u, g in cmap.items():
        if g in usados and g not in inverso:
            inverso[g] = u
    bf = b"".join(b"<%04X> <%04X>\n" % (g, inverso[g]) for g in sorted(inverso))
    tu = (b"/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Adobe-Identity-UCS def "
          b"/CMapType 2 def 1 begincodespacerange <0000> <FFFF> endcodespacerange\n%d beginbfchar\n" % len(inverso) +
          bf + b"endbfchar endcmap CMapName currentdict /CMap defineresource pop end end")
    objetos.append(flujo(b"", tu))
    n_tu = len(objetos)
    objetos[3] = b"<< /Type /Font /Subtype /Type0 /BaseFont /%s /Encoding /Identity-H /DescendantFonts [5 0 R] /ToUnicode %d 0 R >>" % (nombre, n_tu)
    objetos[4] = (b"<< /Type /Font /Subtype /CIDFontType2 /BaseFont /%s /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
                  b"/Supplement 0 >> /FontDescriptor 6 0 R /CIDToGIDMap /Identity /DW 1000 /W [%s] >>" % (nombre, w))
    objetos[5] = (b"<< /Type /FontDescriptor /FontName /%s /Flags 4 /FontBBox [-100 -250 1100 950] /ItalicAngle 0 "
                  b"/Ascent 900 /Descent -250 /CapHeight 700 /StemV 80 /FontFile2 7 0 R >>" % nombre)
    escribir(objetos, salida)


if __name__ == "__main__":
    tipo, salida = sys.argv[1], sys.argv[2]
    n = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    {"texto": texto, "imagen": imagen, "anchos": lambda s, n: texto(s, n, True), "glifos": glifos, "libro": libro,
     "formulario_cid": lambda s, n: formulario_cid(s, n, "rehacer" in sys.argv[4:])}[tipo](salida, n)
