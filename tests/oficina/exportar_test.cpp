// Exportación completa desde PDF pequeños: los cinco formatos y las diapositivas.
#include "motor/oficina/exportar.hpp"

#include <gtest/gtest.h>

#include "motor/base/formato.hpp"
#include "motor/comun/imagen.hpp"
#include "motor/oficina/escritores.hpp"
#include "motor/servicios/exportar.hpp"
#include "tests/oficina/paquete.hpp"
#include "tests/paginas/util.hpp"

using namespace brevian;
using namespace brevian::motor;
using namespace brevian::motor::oficina;
using prueba::veces;

namespace {

std::string pdf_de(const std::vector<std::string>& contenidos, float ancho = 595, float alto = 842) {
    std::vector<std::string> o{"<< /Type /Catalog /Pages 2 0 R >>", "", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (std::size_t i = 0; i < contenidos.size(); ++i) {
        kids += std::to_string(4 + 2 * i) + " 0 R ";
        o.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + brevian::decimal(ancho) + " " + brevian::decimal(alto) +
                    "] /Resources << /Font << /F1 3 0 R >> >> /Contents " + std::to_string(5 + 2 * i) + " 0 R >>");
        o.push_back(prueba::flujo(contenidos[i]));
    }
    o[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contenidos.size()) + " >>";
    return prueba::armar_pdf(o);
}

Resultado<std::string> exportar_pdf(FormatoOficina f, const std::string& pdf, OpcionesModelo op = {}) {
    return exportar(f, prueba::motor_pdfium(), std::make_shared<const std::string>(pdf), std::nullopt, op);
}

// Píxeles oscuros (suma de canales por debajo de 300) en un rectángulo de la imagen.
std::size_t oscuros(const Imagen& img, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    std::size_t n = 0;
    for (uint32_t y = y0; y < y1 && y < img.alto; ++y)
        for (uint32_t x = x0; x < x1 && x < img.ancho; ++x) {
            const uint8_t* p = &img.pixeles[(std::size_t(y) * img.ancho + x) * img.canales];
            if (int(p[0]) + p[1] + p[2] < 300) ++n;
        }
    return n;
}

}  // namespace

TEST(OficinaExportar, LosCincoFormatosYElErrorDeApertura) {
    std::string pdf = pdf_de({"BT /F1 12 Tf 72 700 Td (Hola mundo) Tj ET"});
    for (auto f : {FormatoOficina::Rtf, FormatoOficina::Docx, FormatoOficina::Xlsx, FormatoOficina::Pptx, FormatoOficina::Html}) {
        auto r = exportar_pdf(f, pdf);
        ASSERT_TRUE(r) << r.error().texto();
        EXPECT_GT(r->size(), 100u);
        auto malo = exportar_pdf(f, "basura");
        ASSERT_FALSE(malo);
        EXPECT_EQ(malo.error().mensaje(), "no se pudo abrir el PDF");
    }
    EXPECT_EQ(formato_oficina("docx"), FormatoOficina::Docx);
    EXPECT_FALSE(formato_oficina("DOCX"));
}

TEST(OficinaExportar, DiapositivasConFondoSinTexto) {
    // Un rectángulo negro a la derecha y texto grande a la izquierda.
    std::string pag = "0 g 400 600 100 100 re f BT /F1 40 Tf 72 650 Td (Texto) Tj ET";
    std::string pdf = pdf_de({pag, "BT /F1 12 Tf 72 700 Td (Segunda) Tj ET", "BT /F1 12 Tf 72 700 Td (Tercera) Tj ET"});
    auto r = exportar_pdf(FormatoOficina::Pptx, pdf, OpcionesModelo{std::vector<uint64_t>{2, 0}, true, true});
    ASSERT_TRUE(r) << r.error().texto();
    auto p = prueba::partes(*r);
    EXPECT_NE(p["ppt/presentation.xml"].find("<p:sldIdLst><p:sldId id=\"256\" r:id=\"rIdS1\"/><p:sldId id=\"257\" "
                                             "r:id=\"rIdS2\"/></p:sldIdLst><p:sldSz cx=\"7556500\" cy=\"10693400\"/><p:notesSz "
                                             "cx=\"10693400\" cy=\"7556500\"/>"),
              std::string::npos);
    EXPECT_NE(p["ppt/slides/slide1.xml"].find("<a:t>Tercera</a:t>"), std::string::npos);
    const std::string& s2 = p["ppt/slides/slide2.xml"];
    EXPECT_NE(s2.find("<a:t>Texto</a:t>"), std::string::npos);
    EXPECT_NE(s2.find("wrap=\"none\""), std::string::npos);
    EXPECT_NE(s2.find("sz=\"4000\" b=\"0\" i=\"0\" dirty=\"0\"><a:solidFill><a:srgbClr val=\"000000\"/>"), std::string::npos);
    EXPECT_NE(p["ppt/slides/_rels/slide2.xml.rels"].find("../media/fondo2.jpeg"), std::string::npos);
    // 842 - 650 - 0,8 × 48 = 153,6 puntos desde arriba.
    EXPECT_NE(s2.find("y=\"1950720\"/><a:ext"), std::string::npos);
    EXPECT_NE(s2.find("cy=\"609600\"/>"), std::string::npos);
    EXPECT_NE(s2.find("<a:spcPts val=\"4800\"/>"), std::string::npos);
    // El fondo guarda el rectángulo y no el texto.
    auto img = decodificar_jpeg(p["ppt/media/fondo2.jpeg"]);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->ancho, 1240u);  // 595 / 72 × 150
    auto px = [&](float pt) { return static_cast<uint32_t>(pt * 150 / 72); };
    EXPECT_GT(oscuros(*img, px(410), px(150), px(490), px(230)), 10000u);
    EXPECT_EQ(oscuros(*img, px(72), px(160), px(200), px(200)), 0u);
    // Y el documento no ha cambiado: su texto sigue ahí.
    auto docx = exportar_pdf(FormatoOficina::Html, pdf);
    ASSERT_TRUE(docx);
    EXPECT_NE(docx->find("Texto"), std::string::npos);
}

TEST(OficinaExportar, DiapositivasDePaginasEnormesYSinPaginas) {
    // 200 pulgadas de lado: a 150 ppp serían 30.000 × 30.000 píxeles; el fondo se queda en el
    // tope de las imágenes de página.
    auto r = exportar_pdf(FormatoOficina::Pptx, pdf_de({"0 g 0 0 100 100 re f"}, 14400, 14400));
    ASSERT_TRUE(r) << r.error().texto();
    auto p = prueba::partes(*r);
    auto cab = leer_cabecera_jpeg(p["ppt/media/fondo1.jpeg"]);
    ASSERT_TRUE(cab);
    EXPECT_LE(uint64_t{cab->ancho} * cab->alto, kMaxPixelesExportacion);
    EXPECT_GT(uint64_t{cab->ancho} * cab->alto, kMaxPixelesExportacion * 9 / 10);
    EXPECT_NE(p["ppt/presentation.xml"].find("<p:sldSz cx=\"51206400\" cy=\"51206400\"/>"), std::string::npos);

    auto vacio = exportar_pdf(FormatoOficina::Pptx, pdf_de({""}), OpcionesModelo{std::vector<uint64_t>{}, true, true});
    ASSERT_TRUE(vacio);
    auto nombres = prueba::nombres(*vacio);
    EXPECT_EQ(nombres.size(), 14u);
    EXPECT_EQ(nombres.front(), "[Content_Types].xml");
    EXPECT_NE(prueba::partes(*vacio)["ppt/presentation.xml"].find("<p:sldIdLst></p:sldIdLst>"), std::string::npos);
}

// Dos páginas de párrafos de tres líneas y una tabla de 3 × 2 con reglas: el DOCX es texto que
// fluye, como el que escribe un procesador: ni cuadros de texto anclados (uno por línea hace que
// LibreOffice tarde más de un cuarto de hora en componer 30 páginas), ni un párrafo por línea,
// ni una sección por página.
TEST(OficinaExportar, DocxDeDosPaginasEsTextoQueFluye) {
    auto parrafo = [](float y, const char* a, const char* b, const char* c) {
        return formatear("BT /F1 12 Tf 14 TL 72 {} Td ({}) Tj T* ({}) Tj T* ({}) Tj ET ", brevian::decimal(y), a, b, c);
    };
    std::string tabla = "0 G 0.5 w 72 500 m 372 500 l 72 480 m 372 480 l 72 460 m 372 460 l 72 440 m 372 440 l "
                        "72 500 m 72 440 l 222 500 m 222 440 l 372 500 m 372 440 l S "
                        "BT /F1 10 Tf 76 486 Td (Concepto) Tj 150 0 Td (Importe) Tj ET "
                        "BT /F1 10 Tf 76 466 Td (Ventas) Tj 150 0 Td (1.234,56) Tj ET "
                        "BT /F1 10 Tf 76 446 Td (Costes) Tj 150 0 Td (987,65) Tj ET";
    std::string pdf = pdf_de({parrafo(700, "El informe describe la evolucion de las ventas en cada region durante el",
                                      "trimestre con detalle de los costes previstos y las desviaciones que se han",
                                      "registrado por los equipos comerciales de cada zona.") +
                                  parrafo(640, "Los criterios acordados en la reunion anual del consejo se aplican a",
                                           "todas las regiones y a todos los equipos comerciales desde el principio",
                                           "del ejercicio.") + tabla,
                              parrafo(700, "La segunda pagina sigue con la evolucion de los costes en cada region y",
                                      "con las desviaciones registradas por los equipos comerciales durante el",
                                      "trimestre.")});
    auto r = exportar_pdf(FormatoOficina::Docx, pdf);
    ASSERT_TRUE(r) << r.error().texto();
    const std::string d = prueba::partes(*r)["word/document.xml"];
    for (const char* forma : {"<wp:anchor", "<w:txbxContent", "<w:framePr", "<w:pict", "<w:drawing"})
        EXPECT_EQ(veces(d, forma), 0u) << forma;
    EXPECT_EQ(veces(d, "<w:sectPr>"), 1u);
    EXPECT_EQ(veces(d, "<w:pageBreakBefore/>"), 1u);
    EXPECT_EQ(veces(d, "<w:tbl>"), 1u);
    EXPECT_EQ(veces(d, "<w:tr>"), 3u);
    EXPECT_EQ(veces(d, "<w:tc>"), 6u);
    // Tres párrafos fuera de la tabla, el hueco que la precede y uno por celda; nada más.
    EXPECT_EQ(veces(d, "<w:p>"), 10u);
    // Las líneas de un párrafo van seguidas en el mismo w:t, sin saltos de línea forzados.
    EXPECT_EQ(veces(d, "<w:br/>"), 0u);
    EXPECT_NE(d.find("en cada region durante el trimestre con detalle"), std::string::npos);
    EXPECT_NE(d.find(">Concepto</w:t>"), std::string::npos);
}
