// Escritores sobre modelos hechos a mano: lo que cada formato escribe de cada bloque.
#include "motor/oficina/escritores.hpp"

#include <gtest/gtest.h>

#include "motor/comun/utf8.hpp"
#include "tests/configuracion_regional.hpp"
#include "tests/oficina/paquete.hpp"

using namespace brevian;
using namespace brevian::motor;
using namespace brevian::motor::oficina;
using prueba::veces;

namespace {

TramoModelo tramo(std::string texto, float tamano = 10, std::string fuente = "Times New Roman") {
    return TramoModelo{std::move(texto), std::move(fuente), tamano};
}

ParrafoModelo parrafo(std::vector<TramoModelo> tramos, float izquierda = 72) {
    ParrafoModelo p;
    p.tramos = std::move(tramos);
    p.x0 = p.izquierda = izquierda;
    p.x1 = p.derecha = izquierda + 200;
    p.tamano = 10;
    p.interlineado = 12;
    p.primera_base = p.ultima_base = 700;
    return p;
}

ParrafoModelo item(const std::string& marca, char32_t estilo, uint32_t numero, uint8_t nivel = 0) {
    ParrafoModelo p = parrafo({tramo("texto")});
    p.marcador = MarcadorLista{marca, estilo, numero, 72, estilo != 0x2022, true, nivel};
    return p;
}

ModeloDocumento modelo(std::vector<std::vector<BloqueModelo>> paginas) {
    ModeloDocumento m;
    for (auto& b : paginas) m.paginas.push_back(PaginaModelo{std::move(b), {}, {}, 612, 792});
    return m;
}

std::string campo(char32_t c) {
    std::string s;
    utf8::anadir(s, c);
    return s;
}

std::map<std::string, std::string> docx(const ModeloDocumento& m) {
    auto z = escribir_docx(m);
    EXPECT_TRUE(z) << z.error().texto();
    return prueba::partes(z.value_or(""));
}

std::string cuerpo(const ModeloDocumento& m) { return docx(m)["word/document.xml"]; }

}  // namespace

TEST(OficinaDocx, ModeloVacio) {
    auto z = escribir_docx(ModeloDocumento{});
    ASSERT_TRUE(z);
    EXPECT_EQ(prueba::nombres(*z),
              (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels", "word/document.xml",
                                        "word/styles.xml", "word/settings.xml", "word/numbering.xml", "docProps/core.xml",
                                        "docProps/app.xml"}));
    auto p = prueba::partes(*z);
    EXPECT_NE(p["word/document.xml"].find("<w:body><w:p/><w:sectPr><w:type w:val=\"nextPage\"/><w:pgSz w:w=\"11900\" "
                                          "w:h=\"16840\"/>"),
              std::string::npos);
    EXPECT_EQ(veces(p["word/document.xml"], "headerReference"), 0u);
    EXPECT_TRUE(p["word/numbering.xml"].ends_with("/drawingml/2006/picture\"></w:numbering>"));
}

TEST(OficinaDocx, SaltosTabuladoresYCamposEnLosTramos) {
    // Un salto de línea dentro de w:t no rompe la línea: va como w:br.
    auto m = modelo({{parrafo({tramo("uno\ndos\tfin")})}});
    m.encabezado.push_back(LineaFija{{}, {}, {tramo("Página " + campo(kCampoPagina) + " de " + campo(kCampoPaginas))}, 770});
    auto p = docx(m);
    const std::string& d = p["word/document.xml"];
    EXPECT_NE(d.find("<w:t xml:space=\"preserve\">uno</w:t></w:r><w:r><w:br/></w:r><w:r><w:t xml:space=\"preserve\">dos</w:t>"
                     "</w:r><w:r><w:tab/></w:r>"),
              std::string::npos);
    EXPECT_EQ(d.find("uno\n"), std::string::npos);
    const std::string& h = p["word/header1.xml"];
    // Solo a la derecha: dos tabuladores delante; los campos llevan un 1 de reserva.
    EXPECT_EQ(veces(h, "<w:tab/>"), 2u);
    EXPECT_NE(h.find("<w:fldSimple w:instr=\" PAGE \"><w:r><w:rPr><w:rFonts w:ascii=\"Times New Roman\" w:hAnsi=\"Times New "
                     "Roman\" w:cs=\"Times New Roman\"/></w:rPr><w:t>1</w:t></w:r></w:fldSimple>"),
              std::string::npos);
    EXPECT_EQ(veces(h, "NUMPAGES"), 1u);
    EXPECT_NE(d.find("<w:headerReference w:type=\"default\" r:id=\"rIdEnc\"/>"), std::string::npos);
    EXPECT_NE(p["[Content_Types].xml"].find("/word/header1.xml"), std::string::npos);
    EXPECT_EQ(p.count("word/footer1.xml"), 0u);
}

TEST(OficinaDocx, ParrafosTitulosYListas) {
    auto titulo = parrafo({tramo("Título", 18)});
    titulo.nivel_titulo = 2;
    titulo.interlineado = 40;
    auto centrado = parrafo({tramo("centro")}, 150);
    centrado.alineacion = AlineacionModelo::Centrada;
    auto ancho = parrafo({tramo("ancho")});
    ancho.interlineado = 40;
    auto m = modelo({{titulo, parrafo({tramo("normal")}), centrado, ancho, item("1.", '1', 1), item("2.", '1', 2),
                      item("3.", '1', 3), item("1.", '1', 1), item("1)", '1', 1), item("a.", 'a', 1), item("A.", 'A', 1),
                      item("\u2022", 0x2022, 0, 1)},
                     {item("4.", '1', 4)}});
    auto p = docx(m);
    const std::string& d = p["word/document.xml"];
    EXPECT_NE(d.find("<w:pStyle w:val=\"Heading2\"/><w:keepNext/><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"240\""),
              std::string::npos);
    // La distancia entre líneas, como mínimo y en puntos: no depende de la altura de línea de
    // la fuente con que se abra.
    EXPECT_NE(d.find("w:line=\"240\" w:lineRule=\"atLeast\"/><w:ind w:left=\"0\" w:firstLine=\"0\"/><w:jc w:val=\"left\"/>"),
              std::string::npos);
    EXPECT_NE(d.find("<w:ind w:left=\"0\" w:firstLine=\"0\"/><w:jc w:val=\"center\"/>"), std::string::npos);
    EXPECT_NE(d.find("w:line=\"690\" w:lineRule=\"atLeast\""), std::string::npos);  // 40 acotado a 3,45 cuerpos
    // 1, 2, 3 comparten instancia; el 1 siguiente empieza otra; «1)» y «a.» y «A.» son otras
    // definiciones; la viñeta de nivel 1 tras un número de otra definición usa la última
    // suya o crea una; el 4 al principio de página empieza instancia con inicio 4.
    const std::string& n = p["word/numbering.xml"];
    EXPECT_EQ(veces(n, "<w:abstractNum "), 5u);
    EXPECT_NE(n.find("<w:lvlText w:val=\"%1)\"/>"), std::string::npos);
    EXPECT_NE(n.find("lowerLetter"), std::string::npos);
    EXPECT_NE(n.find("upperLetter"), std::string::npos);
    EXPECT_NE(n.find("<w:lvlText w:val=\"\u25E6\"/>"), std::string::npos);
    EXPECT_NE(n.find("<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/><w:lvlOverride w:ilvl=\"0\"><w:startOverride "
                     "w:val=\"1\"/>"),
              std::string::npos);
    EXPECT_EQ(veces(n, "<w:num "), 7u);
    EXPECT_NE(n.find("<w:num w:numId=\"7\"><w:abstractNumId w:val=\"0\"/><w:lvlOverride w:ilvl=\"0\"><w:startOverride "
                     "w:val=\"4\"/>"),
              std::string::npos);
    EXPECT_EQ(veces(d, "<w:numId w:val=\"1\"/>"), 3u);
    EXPECT_EQ(veces(d, "<w:pStyle w:val=\"ListParagraph\"/>"), 9u);
    // El tramo con la fuente y el cuerpo del documento no lleva propiedades.
    EXPECT_NE(d.find("</w:pPr><w:r><w:t xml:space=\"preserve\">normal</w:t>"), std::string::npos);
}

TEST(OficinaDocx, SeccionesPaginasTablasEImagenes) {
    TablaModelo t;
    t.anchos = {100, 50, 25};
    t.x0 = 72;
    t.bordes = true;
    t.filas.push_back({{CeldaModelo{{parrafo({tramo("tres")})}, 0, 3, Color{192, 192, 192}}}, 20});
    t.filas.push_back({{CeldaModelo{{}, 0, 1, {}}, CeldaModelo{{}, 2, 5, {}}}, 20});
    ImagenModelo png{"\x89PNG", 72, 100, 1072, 600, 10, 5, 0, false};
    ImagenModelo jpg{"\xFF\xD8", 100, 100, 200, 200, 10, 10, 0, true};
    auto m = modelo({{parrafo({tramo("a")})}, {t, t, png, jpg}, {}, {parrafo({tramo("b")})}});
    m.paginas[3].ancho = 793.5f;  // más de 1 punto: sección nueva
    m.paginas[3].alto = 612;
    auto z = escribir_docx(m);
    ASSERT_TRUE(z);
    auto es = prueba::leer_zip(*z);
    const std::string d = prueba::partes(*z)["word/document.xml"];
    // Página 2: la tabla lleva el salto; dos tablas seguidas, separadas por un párrafo de 1 punto.
    EXPECT_NE(d.find("<w:p><w:pPr><w:pageBreakBefore/><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\" "
                     "w:lineRule=\"exact\"/></w:pPr></w:p><w:tbl>"),
              std::string::npos);
    EXPECT_EQ(veces(d, "</w:tbl><w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\""), 1u);
    EXPECT_NE(d.find("<w:tcW w:w=\"3500\" w:type=\"dxa\"/><w:gridSpan w:val=\"3\"/><w:shd w:val=\"clear\" w:color=\"auto\" "
                     "w:fill=\"C0C0C0\"/>"),
              std::string::npos);
    EXPECT_NE(d.find("<w:tcW w:w=\"500\" w:type=\"dxa\"/><w:gridSpan w:val=\"5\"/>"), std::string::npos);  // cortada
    EXPECT_NE(d.find("<w:trHeight w:val=\"360\" w:hRule=\"atLeast\"/>"), std::string::npos);
    // La imagen más ancha que el texto (612 - 144 = 468) se reduce con su proporción.
    EXPECT_NE(d.find("<wp:extent cx=\"5943600\" cy=\"2971800\"/>"), std::string::npos);
    EXPECT_NE(d.find("r:embed=\"rIdM2\""), std::string::npos);
    // Página 3 vacía: un solo párrafo con salto; página 4 apaisada, sección nueva sin salto.
    EXPECT_EQ(veces(d, "<w:p><w:pPr><w:pageBreakBefore/></w:pPr></w:p>"), 1u);
    EXPECT_NE(d.find("<w:pgSz w:w=\"15870\" w:h=\"12240\" w:orient=\"landscape\"/>"), std::string::npos);
    EXPECT_EQ(veces(d, "<w:sectPr>"), 2u);
    bool png_guardado = false, jpg_guardado = false;
    for (const auto& e : es) {
        if (e.nombre == "word/media/imagen1.png") png_guardado = e.metodo == 0 && e.datos == png.datos;
        if (e.nombre == "word/media/imagen2.jpeg") jpg_guardado = e.metodo == 0;
    }
    EXPECT_TRUE(png_guardado && jpg_guardado);

    // Columnas: sección continua con sus columnas.
    ColumnasModelo c;
    c.parrafos = {parrafo({tramo("izq")}), parrafo({tramo("der")}, 320)};
    c.x0 = 72;
    c.separacion = 20;
    c.espacio_antes = 15;
    std::string dc = cuerpo(modelo({{c}}));
    EXPECT_NE(dc.find("<w:type w:val=\"continuous\"/>"), std::string::npos);
    EXPECT_NE(dc.find("<w:cols w:num=\"2\" w:space=\"400\"/>"), std::string::npos);
    EXPECT_NE(dc.find("<w:spacing w:before=\"300\""), std::string::npos);
    EXPECT_NE(dc.find("<w:ind w:left=\"4960\""), std::string::npos);  // sangría desde x0 del bloque
}

// El margen inferior deja holgura para que una página llena no se parta al componerse con
// otras métricas, sin bajar de 18 puntos ni meterse en el pie; la línea sola de una celda va a
// interlineado sencillo.
TEST(OficinaDocx, HolguraAbajoYCeldasDeUnaLinea) {
    struct Caso {
        float margen;
        std::optional<float> pie;  // línea base del pie (tramo de 10 puntos)
        const char* abajo;
        const char* distancia_pie;
    } casos[] = {
        {72, std::nullopt, "w:bottom=\"960\"", "w:footer=\"720\""},
        {30, std::nullopt, "w:bottom=\"360\"", "w:footer=\"280\""},
        {72, 30, "w:bottom=\"960\"", "w:footer=\"540\""},
        {72, 50, "w:bottom=\"1280\"", "w:footer=\"940\""},  // el pie llega a 64
        {72, 65, "w:bottom=\"1440\"", "w:footer=\"1240\""},  // el pie pasa del margen: se queda
    };
    for (const auto& c : casos) {
        auto m = modelo({{parrafo({tramo("a")})}});
        m.margen_inferior = c.margen;
        if (c.pie) m.pie.push_back(LineaFija{{tramo("pie")}, {}, {}, *c.pie});
        std::string d = cuerpo(m);
        EXPECT_NE(d.find(c.abajo), std::string::npos) << c.margen << " " << c.pie.value_or(0) << "\n" << d;
        EXPECT_NE(d.find(c.distancia_pie), std::string::npos) << c.margen << " " << c.pie.value_or(0) << "\n" << d;
    }
    TablaModelo t;
    t.anchos = {100};
    auto una = parrafo({tramo("una")});
    auto dos = parrafo({tramo("dos líneas")});
    dos.lineas = 2;
    dos.interlineado = 12;  // medido en sus dos líneas: se respeta
    t.filas.push_back({{CeldaModelo{{una, dos}, 0, 1, {}}}, 20});
    std::string d = cuerpo(modelo({{t}}));
    EXPECT_EQ(veces(d, "w:line=\"240\" w:lineRule=\"auto\"/><w:jc w:val=\"left\"/></w:pPr><w:r><w:t xml:space=\"preserve\">una"), 1u);
    EXPECT_EQ(veces(d, "w:line=\"240\" w:lineRule=\"atLeast\"/><w:jc w:val=\"left\"/></w:pPr><w:r><w:t xml:space=\"preserve\">dos"), 1u);
}

TEST(OficinaHtml, CabeceraListasTablasEImagenes) {
    ModeloDocumento vacio;
    vacio.fuente = "Evil';}body{background:url(http://x/a.png)}";
    std::string v = escribir_html(vacio);
    EXPECT_NE(v.find("<title>Documento</title>"), std::string::npos);
    // El nombre de la fuente no puede cerrar la declaración CSS.
    EXPECT_NE(v.find("font-family:'Evilbodybackgroundurlhttpxa.png',serif;"), std::string::npos);
    EXPECT_EQ(v.find("url("), std::string::npos);
    EXPECT_TRUE(v.ends_with("</style></head><body>\n</body></html>\n"));

    auto titulo = parrafo({tramo("Título", 18)});
    titulo.nivel_titulo = 2;
    auto letras = item("c)", 'a', 3);
    letras.izquierda = 90;
    TablaModelo t;
    t.anchos = {50, 50};
    t.x0 = 60;
    t.filas.push_back({{CeldaModelo{{parrafo({tramo("x")})}, 0, 2, Color{192, 192, 192}}}, 10});
    ImagenModelo img{"abc", 10, 0, 900, 100, 3, 1, 0, false};
    auto aula = parrafo({tramo("aula", 10, "L'Aula Sans"), tramo("\nfin")});
    auto m = modelo({{titulo, item("\u2022", 0x2022, 0), item("1.", '1', 1), item("\u2022", 0x2022, 0, 1), aula, letras, t, img}});
    m.titulo = "A & B";
    m.paginas[0].pie.push_back(LineaFija{{}, {tramo(campo(kCampoPagina) + "/" + campo(kCampoPaginas))}, {}, 20});
    std::string h = escribir_html(m);
    EXPECT_NE(h.find("<title>A &amp; B</title>"), std::string::npos);
    EXPECT_NE(h.find("<h2 style=\"text-align:left;font-size:18.0pt;font-weight:normal;\">"), std::string::npos);
    EXPECT_NE(h.find("</ul><ol style=\"margin:0.0pt 0 0 0.0pt;padding-left:12.0pt\">"), std::string::npos);
    EXPECT_NE(h.find("</li><ul style=\"margin:0.0pt 0 0 0.0pt;padding-left:12.0pt\">"), std::string::npos);
    EXPECT_NE(h.find("<ol type=\"a\" start=\"3\" style=\"margin:0.0pt 0 0 0.0pt;padding-left:18.0pt\">"), std::string::npos);
    EXPECT_NE(h.find("</li></ul></ol><p style="), std::string::npos);
    EXPECT_NE(h.find("font-family:'LAula Sans',sans-serif;\">aula</span><br>fin</p>"), std::string::npos);
    EXPECT_NE(h.find("<table class=\"t\" style=\"margin-top:0.0pt;margin-left:-12.0pt;width:100.0pt\">"), std::string::npos);
    // Al imprimir, una hoja por página y su alto como en el DOCX: el margen inferior con
    // holgura, las filas a 0,9 de su alto y la línea sola de una celda a interlineado sencillo.
    EXPECT_NE(h.find("@page{size:612.0pt 792.0pt;margin:0}"), std::string::npos);
    EXPECT_NE(h.find("min-height:792.0pt;padding:72.0pt 72.0pt 48.0pt 72.0pt\">"), std::string::npos);
    EXPECT_NE(h.find("<tr style=\"height:9.0pt\"><td colspan=\"2\" style=\"background:#c0c0c0\"><p style=\"text-align:left;\">x</p>"),
              std::string::npos);
    EXPECT_NE(h.find("<img alt=\"\" style=\"width:468.0pt;margin:0.0pt 0 0 0.0pt\" src=\"data:image/png;base64,YWJj\">"),
              std::string::npos);
    EXPECT_NE(h.find("<footer class=\"pie\"><div class=\"fija\"><span></span><span>1/1</span><span></span></div></footer>"),
              std::string::npos);
    // Un tramo con la fuente y el cuerpo del documento va sin span.
    EXPECT_NE(h.find(">texto</li>"), std::string::npos);
    // Con coma decimal en el proceso, el mismo CSS («18.0pt»).
    prueba::ComaDecimal coma;
    EXPECT_EQ(escribir_html(m), h);
}

TEST(OficinaXlsx, HojasValoresFormatosYUniones) {
    ModeloDocumento sin_paginas;
    auto z = escribir_xlsx(sin_paginas);
    ASSERT_TRUE(z);
    auto p = prueba::partes(*z);
    EXPECT_NE(p["xl/workbook.xml"].find("<sheet name=\"Hoja 1\" sheetId=\"1\" r:id=\"rId1\"/>"), std::string::npos);
    EXPECT_NE(p["xl/worksheets/sheet1.xml"].find("<cols><col min=\"1\" max=\"1\" width=\"8.0\" customWidth=\"1\"/></cols>"
                                                 "<sheetData></sheetData>"),
              std::string::npos);
    EXPECT_NE(p["xl/styles.xml"].find("<cellXfs count=\"1\">"), std::string::npos);
    EXPECT_EQ(p["xl/styles.xml"].find("numFmts"), std::string::npos);

    auto celda = [](std::string texto, uint64_t col, uint64_t abarca = 1, bool negrita = false) {
        auto t = tramo(std::move(texto));
        t.negrita = negrita;
        return CeldaModelo{{parrafo({t})}, col, abarca, {}};
    };
    TablaModelo t;
    t.anchos = {10, 10, 10};
    t.filas.push_back({{celda("Resumen del trimestre con un título largo", 0, 3, true)}, 10});
    t.filas.push_back({{celda("1.234,56 €", 0), celda("15/01/2024", 1), celda("<a & b>", 2)}, 10});
    t.filas.push_back({{celda("12,5 %", 0, 1, true), celda("", 1), celda("7", 2)}, 10});
    auto m = modelo({{parrafo({tramo("fuera de tablas")})}, {t, t}});
    z = escribir_xlsx(m);
    ASSERT_TRUE(z);
    p = prueba::partes(*z);
    EXPECT_NE(p["xl/workbook.xml"].find("<sheet name=\"Tabla 1 (pág. 2)\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Tabla 2 "
                                        "(pág. 2)\" sheetId=\"2\" r:id=\"rId2\"/>"),
              std::string::npos);
    const std::string& h = p["xl/worksheets/sheet1.xml"];
    EXPECT_NE(h.find("<mergeCells count=\"1\"><mergeCell ref=\"A1:C1\"/></mergeCells>"), std::string::npos);
    EXPECT_NE(h.find("<c r=\"A2\" s=\"2\"><v>1234.56</v></c><c r=\"B2\" s=\"3\"><v>45306</v></c>"), std::string::npos);
    EXPECT_NE(h.find("<c r=\"C2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">&lt;a &amp; b&gt;</t></is></c>"),
              std::string::npos);
    EXPECT_NE(h.find("<row r=\"3\"><c r=\"A3\" s=\"4\"><v>0.125</v></c><c r=\"C3\"><v>7</v></c></row>"), std::string::npos);
    // La celda unida no ensancha la columna A; «1.234,56 €» (7 + 3) sí: 13.0.
    EXPECT_NE(h.find("<col min=\"1\" max=\"1\" width=\"13.0\" customWidth=\"1\"/>"), std::string::npos);
    {
        // Con coma decimal en el proceso, la misma hoja («12,5 %» vale 0.125, anchos con punto).
        prueba::ComaDecimal coma;
        EXPECT_EQ(prueba::partes(*escribir_xlsx(m))["xl/worksheets/sheet1.xml"], h);
    }
    const std::string& s = p["xl/styles.xml"];
    EXPECT_NE(s.find("<numFmt numFmtId=\"164\" formatCode=\"#,##0.00\\ &quot;€&quot;\"/><numFmt numFmtId=\"165\" "
                     "formatCode=\"dd/mm/yyyy\"/><numFmt numFmtId=\"166\" formatCode=\"0.0%\"/>"),
              std::string::npos);
    EXPECT_NE(s.find("<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"),
              std::string::npos);
    EXPECT_NE(s.find("<cellXfs count=\"5\">"), std::string::npos);

    // Sin tablas: una hoja por página, una fila por párrafo; nombres limpios y únicos.
    auto sin_tablas = modelo({{parrafo({tramo("uno")}), parrafo({tramo("dos")}), ImagenModelo{}}, {parrafo({tramo("x")})}});
    p = prueba::partes(*escribir_xlsx(sin_tablas));
    EXPECT_NE(p["xl/workbook.xml"].find("name=\"Página 1\""), std::string::npos);
    EXPECT_NE(p["xl/workbook.xml"].find("name=\"Página 2\""), std::string::npos);
    EXPECT_EQ(veces(p["xl/worksheets/sheet1.xml"], "<row "), 2u);
}

TEST(OficinaXlsx, TextoPlanoDelModelo) {
    EXPECT_EQ(texto_del_modelo(ModeloDocumento{}), "");
    EXPECT_EQ(texto_del_modelo(modelo({{ImagenModelo{}}})), "");

    // Celdas «a», sin párrafos y «b»; una celda de dos párrafos ocupa dos líneas del texto;
    // la extensión de una celda no añade tabuladores.
    auto celda = [](std::vector<std::string> textos, uint64_t abarca = 1) {
        CeldaModelo c;
        c.abarca = abarca;
        for (auto& t : textos) c.parrafos.push_back(parrafo({tramo(std::move(t))}));
        return c;
    };
    TablaModelo t;
    t.filas.push_back({{celda({"a"}), celda({}), celda({"b"})}, 10});
    t.filas.push_back({{celda({"x", "y"}, 2), celda({"z"})}, 10});
    t.filas.push_back({{}, 10});
    ColumnasModelo c;
    c.parrafos = {parrafo({tramo("p1")}), parrafo({tramo("p2")}), parrafo({tramo("p3")})};
    auto m = modelo({{parrafo({tramo("Hola "), tramo("mundo")}), parrafo({}), t},
                     {c, ImagenModelo{}, parrafo({tramo("  \tx\u00A0 ")})}});
    // Encabezados y pies, del documento o de la página, no son cuerpo.
    m.encabezado.push_back(LineaFija{{tramo("Informe")}, {}, {tramo(campo(kCampoPagina))}, 780});
    m.paginas[0].pie.push_back(LineaFija{{tramo("pie")}, {}, {}, 20});
    EXPECT_EQ(texto_del_modelo(m), "Hola mundo\n\na\t\tb\nx\ny\tz\n\np1\np2\np3\n  \tx\u00A0 \n");
}

TEST(OficinaRtf, CabeceraEscapesTablasEImagenes) {
    std::string vacio = escribir_rtf(ModeloDocumento{});
    EXPECT_NE(vacio.find("{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}}\n{\\colortbl;}\n"), std::string::npos);
    EXPECT_NE(vacio.find("\\paperw11900\\paperh16840\\margl1440"), std::string::npos);

    auto rojo = tramo("a{b}\\c\u00E9\u20AC\U0001F600\r\t", 10.5f, "Arial");
    rojo.negrita = true;
    rojo.color = {255, 0, 0};
    auto centrado = parrafo({tramo("c", 10, "DejaVu Sans Mono"), tramo("d", 10, "Raro;}{x")}, 200);
    centrado.alineacion = AlineacionModelo::Centrada;
    auto vineta = item("\u2022", 0x2022, 0);
    vineta.marcador->de_texto = false;
    TablaModelo t;
    t.anchos = {100};
    t.x0 = 72;
    t.bordes = true;
    t.filas.push_back({{CeldaModelo{{parrafo({tramo("celda")})}, 0, 1, {}}}, 20});
    ImagenModelo img{std::string(1000, '\x01'), 72, 0, 172, 50, 10, 5, 0, false};
    auto m = modelo({{parrafo({rojo}), centrado, vineta}, {t, img}, {}});
    m.paginas[0].ancho = 842;
    m.paginas[0].alto = 595;
    m.pie.push_back(LineaFija{{}, {}, {tramo(campo(kCampoPagina))}, 20});
    std::string r = escribir_rtf(m);
    EXPECT_NE(r.find("{\\f0\\froman\\fcharset0 Times New Roman;}{\\f1\\fswiss\\fcharset0 Arial;}{\\f2\\fmodern\\fcharset0 "
                     "DejaVu Sans Mono;}{\\f3\\froman\\fcharset0 Raro\\}\\{x;}}"),
              std::string::npos);
    // El margen inferior y el pie, como en el DOCX: 72 - 24, y el pie a 20 - 3 del borde.
    EXPECT_NE(r.find("\\margb960\\headery720\\footery340\\landscape\\deflang3082"), std::string::npos);
    // Los colores se numeran por orden de uso, y el pie se escribe antes que las páginas.
    EXPECT_NE(r.find("{\\colortbl;\\red0\\green0\\blue0;\\red255\\green0\\blue0;}"), std::string::npos);
    EXPECT_NE(r.find("{\\f1\\fs21\\cf2\\b a\\{b\\}\\\\c\\u233?\\u8364?\\u-10179?\\u-8704?\\tab }"), std::string::npos);
    EXPECT_NE(r.find("\\qc\\li0\\fi0\\sb0"), std::string::npos);
    EXPECT_NE(r.find("{\\f0\\fs20\\cf1 \\u8226?\\tab }"), std::string::npos);  // viñeta dibujada
    EXPECT_NE(r.find("{\\footer \\pard\\plain\\tqc\\tx6980\\tqr\\tx13960 \\tab \\tab {\\f0\\fs20\\cf1 {\\field{\\*\\fldinst "
                     "PAGE}{\\fldrslt 1}}}\\par\n}"),
              std::string::npos);
    EXPECT_NE(r.find("\\pard\\plain\\pagebb\\sl-20\\slmult0 {\\fs2 }\\par\n\\trowd\\trgaph57\\trleft0\\trrh360\\clbrdrt"),
              std::string::npos);
    // La línea sola de una celda, a interlineado sencillo.
    EXPECT_NE(r.find("\\brdrw10\\clvertalc\\cellx2000\n\\pard\\plain\\intbl\\ql {\\f0\\fs20\\cf1 "
                     "celda}\\cell\n\\row\n\\pard\\plain\n"),
              std::string::npos);
    EXPECT_EQ(veces(r, "\\pard\\plain\\pagebb\\par\n"), 1u);  // la página vacía
    // 1000 bytes: 15 líneas de 128 cifras y una de 80.
    auto a = r.find("\\pichgoal1000\n"), b = r.find("}\\par", a);
    ASSERT_NE(a, std::string::npos);
    std::string hex = r.substr(a + 14, b - a - 14);
    EXPECT_EQ(veces(hex, "\n"), 15u);
    EXPECT_EQ(hex.size(), 2000u + 15u);
}
