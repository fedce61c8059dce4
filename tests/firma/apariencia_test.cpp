/*
 * Checks the visible signature box at every stage: the lines of text, how they are fitted to a
 * width, the embedded font, the form drawn from them and the page that carries it. The first tests
 * call the building functions directly and search the PDF objects they produce. The signing test
 * goes through the whole path, then has command line tools read the saved file and counts pixels
 * in the page rendered by PDFium. The preview tests compare text and bytes. The shared sample data
 * has a fixed date, so expected strings can be written out in full.
 */
#include <gtest/gtest.h>

#include "motor/comun/imagen.hpp"
#include "motor/firma/apariencia.hpp"
#include "motor/firma/firmar.hpp"
#include "motor/pdf/contenido.hpp"
#include "motor/pdfium/pdfium.hpp"
#include "motor/servicios/exportar.hpp"
#include "tests/configuracion_regional.hpp"
#include "tests/firma/comun.hpp"
#include "tests/motor/pdf_prueba.hpp"

using namespace brevian;
using namespace brevian::firma;
using prueba::ejecutar;
using prueba::q;
using prueba::texto_de;

namespace {

// Cuadrado negro opaco de 40 × 20 en PNG.
std::string png_negro() {
    motor::Imagen img;
    img.ancho = 40;
    img.alto = 20;
    // One channel means grey with no alpha, so the image takes 40 × 20 = 800 bytes, one per pixel.
    img.canales = 1;
    img.pixeles.assign(40 * 20, 0);
    return *motor::codificar_png(img);
}

// A missing object, one that is not a stream and a failed decoding all give the empty string, the
// same result as a stream with no content.
std::string contenido_forma(const pdf::Documento& doc, pdf::IdObjeto id) {
    const pdf::Objeto* o = doc.objeto(id);
    return o && o->es_flujo() ? doc.datos_planos(*o->como_flujo()).value_or("") : "";
}

DatosApariencia datos_ana() {
    DatosApariencia d;
    d.nombre = "Ana María García";
    d.dn = "cn=Ana, o=Org, c=ES";
    d.motivo = "Aprobado";
    d.fecha = 1741939507;  // 2025-03-14 08:05:07 UTC
    return d;
}

}  // namespace

TEST(Apariencia, LineasYFecha) {
    AparienciaFirma a;
    a.zona_minutos = 60;
    a.mostrar_dn = true;
    a.mostrar_version = true;
    a.version = "1.26";
    DatosApariencia d = datos_ana();
    // A location made only of spaces counts as absent: the expected list goes from the reason
    // straight to the DN.
    d.ubicacion = "   ";
    EXPECT_EQ(lineas_apariencia(a, d),
              (std::vector<std::string>{"Firmado digitalmente por Ana María García", "Fecha: 2025.03.14 09:05:07 +01'00'",
                                        "Motivo: Aprobado", "DN: cn=Ana, o=Org, c=ES", "Versión de Brevian: 1.26"}));
    // Without labels the first line is the bare name, and an empty name still keeps its place, so
    // the date stays at index 1. With −90 minutes, 08:05:07 UTC becomes 06:35:07 and the offset is
    // written as hours and minutes, -01'30'.
    a.etiquetas = false;
    a.zona_minutos = -90;
    d.nombre.clear();
    auto sin = lineas_apariencia(a, d);
    EXPECT_EQ(sin.at(0), "");
    EXPECT_EQ(sin.at(1), "2025.03.14 06:35:07 -01'30'");
    EXPECT_EQ(sin.back(), "Brevian 1.26");
}

TEST(Apariencia, AjusteYNombreGrande) {
    // Una palabra más ancha que la caja se parte entre caracteres.
    auto [partidas, partida] = ajustar_lineas({"Supercalifragilístico"}, 30, 12);
    EXPECT_TRUE(partida);
    EXPECT_GT(partidas.size(), 1u);
    // With width to spare nothing is split, and an empty line comes back as an empty line instead
    // of being dropped.
    auto [enteras, sin_partir] = ajustar_lineas({"uno dos tres", ""}, 1000, 12);
    EXPECT_FALSE(sin_partir);
    EXPECT_EQ(enteras, (std::vector<std::string>{"uno dos tres", ""}));
    EXPECT_EQ(ancho_texto(""), 0.f);
    EXPECT_GT(ancho_texto("Ana"), 0.f);

    // Tres palabras en una caja alta se parten por el espacio más cercano al centro; una sola
    // palabra nunca.
    AparienciaFirma a;
    // With these lines off, what gets drawn is the large name, so the count below is not mixed
    // with description text.
    a.mostrar_nombre = a.mostrar_fecha = a.mostrar_motivo = a.mostrar_ubicacion = false;
    DatosApariencia d = datos_ana();
    auto ap = apariencia_firma(a, d, 120, 120);
    ASSERT_TRUE(ap) << ap.error().texto();
    std::string c = contenido_forma(ap->first, ap->second);
    // Counts text placements: each line of the large name sets its own matrix with Tm, so two
    // matches mean two lines.
    auto tm = [](const std::string& s) {
        std::size_t n = 0;
        for (std::size_t p = s.find(" Tm "); p != std::string::npos; p = s.find(" Tm ", p + 1)) ++n;
        return n;
    };
    EXPECT_EQ(tm(c), 2u) << c;
    d.nombre = "Ana";
    // The document comes from one call and the id from another, which works because equal input
    // numbers its objects equally.
    c = contenido_forma(apariencia_firma(a, d, 120, 120)->first, apariencia_firma(a, d, 120, 120)->second);
    EXPECT_EQ(tm(c), 1u) << c;
    // Sin líneas ni gráfico: contenido vacío y ninguna fuente.
    a.grafico = GraficoNinguno{};
    auto vacia = apariencia_firma(a, d, 100, 50);
    ASSERT_TRUE(vacia);
    EXPECT_EQ(contenido_forma(vacia->first, vacia->second), "");
    // The only object left is the form itself.
    EXPECT_EQ(vacia->first.ids().size(), 1u);
}

TEST(Apariencia, FuenteIncrustada) {
    // Un texto sin ningún carácter de la fuente: glifo 0 solo, con su avance, y ToUnicode vacío.
    pdf::Documento doc = pdf::Documento::nuevo();
    auto t0 = incrustar_fuente_apariencia(doc, {});
    ASSERT_TRUE(t0) << t0.error().texto();
    std::string todo;
    // All objects are joined into one string, so the entries can be found without knowing which
    // object holds them. The searches depend on the compact writing: key order and the lack of
    // spaces between entries matter.
    for (const auto& id : doc.ids()) pdf::escribir_objeto_compacto(todo, *doc.objeto(id));
    EXPECT_NE(todo.find("/W [0 [600]]"), std::string::npos) << todo;
    EXPECT_NE(todo.find("/FontBBox [-621 -389 2800 1067]"), std::string::npos);
    EXPECT_NE(todo.find("/Ascent 1069/Descent -293/CapHeight 714"), std::string::npos);
    EXPECT_NE(todo.find("+NotoSans-Regular"), std::string::npos);
    // La etiqueta depende solo de los glifos.
    MapaGlifos m{{*glifo_de(U'A'), "A"}};
    // Two separate documents with the same glyph set must agree on the whole BaseFont, prefix
    // included, while the font holding only glyph 0 must differ.
    pdf::Documento d1 = pdf::Documento::nuevo(), d2 = pdf::Documento::nuevo();
    auto f1 = incrustar_fuente_apariencia(d1, m), f2 = incrustar_fuente_apariencia(d2, m);
    auto base = [](const pdf::Documento& d, pdf::IdObjeto id) { return d.objeto(id)->como_diccionario()->nombre("BaseFont"); };
    EXPECT_EQ(base(d1, *f1), base(d2, *f2));
    EXPECT_NE(base(d1, *f1), base(doc, *t0));
}

TEST(Apariencia, FirmaVisibleSeVeYSeCopia) {
    auto f = prueba::firmante("rsa");
    std::string base = prueba::pdf_prueba({prueba::PaginaPrueba{}});
    // El logotipo en PNG y como página de un PDF (un rectángulo negro de 40 × 20).
    const std::string logo_pdf = prueba::pdf_prueba({prueba::PaginaPrueba{40, 20, 0, "0 0 40 20 re f"}});
    for (const std::string& logo : {png_negro(), logo_pdf}) {
        SCOPED_TRACE(logo.starts_with("%PDF") ? "PDF" : "PNG");
        OpcionesFirma op;
        op.motivo = "Revisado";
        op.ubicacion = "Madrid";
        op.apariencia.logotipo = logo;
        // The box is 300 × 100 points, given as left, bottom, right and top with y growing
        // upwards.
        op.lugar = LugarNuevo{std::nullopt, 0, std::array<float, 4>{100, 500, 400, 600}};
        op.fecha = std::chrono::system_clock::time_point(std::chrono::seconds(1741939507));
        auto r = firmar_pdf(base, *f, op);
        ASSERT_TRUE(r) << r.error().texto();
        const auto& d = prueba::pki();
        // The external tools read from disk; the second logo overwrites the file of the first.
        prueba::escribir(d / "visible.pdf", *r);
        auto sig = ejecutar("pdfsig " + q((d / "visible.pdf").string()));
        EXPECT_NE(sig.texto.find("Signature is Valid."), std::string::npos) << sig.texto;
        auto fuentes = ejecutar("pdffonts " + q((d / "visible.pdf").string()));
        EXPECT_NE(fuentes.texto.find("+NotoSans-Regular"), std::string::npos) << fuentes.texto;
        // The three "yes" are pdffonts' columns for embedded, subset and ToUnicode. The runs of
        // spaces are its column padding and must be kept.
        EXPECT_NE(fuentes.texto.find("CID TrueType      Identity-H       yes yes yes"), std::string::npos) << fuentes.texto;
        auto texto = ejecutar("pdftotext " + q((d / "visible.pdf").string()) + " -");
        EXPECT_NE(texto.texto.find("Ana Garcia rsa"), std::string::npos) << texto.texto;
        EXPECT_NE(texto.texto.find("Revisado"), std::string::npos) << texto.texto;

        // PDFium dibuja el texto con tinta y el logotipo tenue, dentro de la caja del widget.
        auto pdfium = pdfium::inicializar_pdfium();
        ASSERT_TRUE(pdfium) << pdfium.error().texto();
        // At 72 dpi one point is one pixel, so box coordinates can be compared with pixel
        // positions directly.
        auto png = motor::renderizar_pagina(**pdfium, std::make_shared<const std::string>(*r), std::nullopt, 0, 72,
                                            motor::FormatoImagen::Png, 0);
        ASSERT_TRUE(png) << png.error().texto();
        auto img = motor::decodificar_png(*png);
        ASSERT_TRUE(img);
        std::size_t tinta = 0, tenue = 0, fuera = 0;
        for (uint32_t y = 0; y < img->alto; ++y)
            for (uint32_t x = 0; x < img->ancho; ++x) {
                uint8_t v = img->pixeles[(std::size_t{y} * img->ancho + x) * img->canales];
                // Image rows grow downwards, so the box from y 500 to 600 becomes rows 192 to 291
                // on a page 792 high.
                bool dentro = x >= 100 && x < 400 && y >= 792 - 600 && y < 792 - 500;
                if (!dentro) {
                    // Outside the box, dark pixels count only in a band reaching 50 rows above and
                    // below it, rows 142 to 341, across the full width.
                    if (v < 128 && y >= 792 - 650 && y < 792 - 450) ++fuera;
                    continue;
                }
                if (v < 80) ++tinta;
                // Black over white lands in this range at an opacity of roughly 16 to 29 %, so
                // neither solid ink nor blank paper is counted as logo.
                if (v > 180 && v < 215) ++tenue;
            }
        EXPECT_GT(tinta, 200u);
        EXPECT_GT(tenue, 2000u);
        EXPECT_EQ(fuera, 0u);
    }
}

TEST(Apariencia, VistaPrevia) {
    AparienciaFirma a;
    // A size of zero is raised to 10 points per side instead of failing.
    auto diminuta = vista_apariencia_pdf(a, datos_ana(), 0, 0);
    ASSERT_TRUE(diminuta) << diminuta.error().texto();
    EXPECT_NE(diminuta->find("/MediaBox [0 0 10 10]"), std::string::npos);
    auto vista = vista_apariencia_pdf(a, datos_ana(), 400, 120);
    ASSERT_TRUE(vista);
    const auto& d = prueba::pki();
    prueba::escribir(d / "vista.pdf", *vista);
    EXPECT_EQ(ejecutar("qpdf --check " + q((d / "vista.pdf").string())).rc, 0);
    // With -raw the text comes out in content stream order, so the line breaks checked below are
    // those of the drawn lines.
    auto texto = ejecutar("pdftotext -raw " + q((d / "vista.pdf").string()) + " -").texto;
    // El texto va en la mitad derecha y se parte en líneas de esa anchura.
    for (const char* l : {"Firmado digitalmente por\nAna María García\n", "Fecha: 2025.03.14 08:05:07\n+00'00'\n",
                          "Motivo: Aprobado"})
        EXPECT_NE(texto.find(l), std::string::npos) << l << "\n" << texto;
}

TEST(Apariencia, ConComaDecimalEnElProceso) {
    // Un escritorio español: la misma vista que en C, con puntos en el contenido.
    AparienciaFirma a;
    // The reference is made before the locale changes, and the fractional sizes force decimals
    // into the output. Comparing whole files also requires that nothing in the preview varies
    // between calls.
    auto c = vista_apariencia_pdf(a, datos_ana(), 333.3f, 111.1f);
    ASSERT_TRUE(c) << c.error().texto();
    prueba::ComaDecimal coma;
    auto es = vista_apariencia_pdf(a, datos_ana(), 333.3f, 111.1f);
    ASSERT_TRUE(es) << es.error().texto();
    EXPECT_EQ(*es, *c);
}
