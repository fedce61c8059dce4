// Cuadros de texto nuevos con cada familia del catálogo, y el subconjunto TrueType.
#include <gtest/gtest.h>

#include <cmath>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "motor/base/formato.hpp"
#include "motor/pdf/contenido.hpp"
#include "motor/edicion/analisis/parrafos.hpp"
#include "motor/comun/documento.hpp"
#include "motor/edicion/parrafo.hpp"
#include "motor/fuentes/catalogo.hpp"
#include "motor/fuentes/incrustar.hpp"
#include "motor/fuentes/subconjunto.hpp"
#include "tests/edicion/comun.hpp"
#include "tests/edicion/hechura.hpp"

using namespace brevian;
using namespace brevian::motor;
using namespace prueba;

namespace {

// Builds a one-page PDF, 612 by 792 pt, holding a single line of Helvetica. The tests below lean
// on two facts about it: its text is the page's first object, so whatever they add starts at
// object index 1, and its words come first in text extracted from the result. Changing the
// sentence or adding objects here breaks those expectations.
std::string pagina_simple() {
    return pdf_de_postscript("simple", R"(%!PS
<< /PageSize [612 792] >> setpagedevice
/Helvetica findfont 12 scalefont setfont
72 700 moveto (Texto previo de la pagina) show
showpage
)");
}

class Cuadros : public ::testing::Test {
protected:
    // GoogleTest runs this once, before the first test of the suite, so the font search variables
    // are set before these tests ask for a font. A test written with plain TEST does not get it.
    static void SetUpTestSuite() { fijar_entorno_fuentes(); }
};

TEST_F(Cuadros, CadaFamiliaDelCatalogoSeIncrustaYSeCopiaIgual) {
    std::string base = pagina_simple();
    // Mixes accented letters, inverted punctuation and the euro sign, so that copying the text
    // back exercises more than ASCII codes.
    const std::string texto = "Añadido: ¿qué tal? Ñandú, pingüino, €uro";
    struct Caso {
        const char* familia;
        bool negrita, cursiva;
        const char* esperada;
    };
    // The expected name is family plus style as the result reports it. Arial is the one family
    // here that is answered with another font, so it is the one that must come back marked as
    // substituted.
    std::vector<Caso> casos = {
        {"Liberation Sans", false, false, "Liberation Sans Regular"},
        {"Liberation Serif", true, false, "Liberation Serif Bold"},
        {"Liberation Mono", false, true, "Liberation Mono Italic"},
        {"Noto Sans", false, false, "Noto Sans Regular"},
        {"Noto Serif", true, true, "Noto Serif Bold Italic"},
        {"Source Sans 3", false, false, "Source Sans 3 Regular"},
        {"Source Serif 4", true, false, "Source Serif 4 Bold"},
        {"Arial", false, false, "Liberation Sans Regular"},  // equivalente métrica
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.familia);
        EstiloCuadro e;
        e.familia = c.familia;
        e.tamano = 14;
        e.negrita = c.negrita;
        e.cursiva = c.cursiva;
        e.color = {200, 10, 10, 255};
        // After the page index come x, the baseline of the first line and the wrap width. Without
        // a width the text breaks only at its own line breaks, hence the single line expected
        // below. The last two arguments leave alignment and leading at their defaults.
        auto r = anadir_cuadro_texto_pdf(base, 0, 72, 600, std::nullopt, texto, e, std::nullopt, std::nullopt);
        ASSERT_TRUE(r) << r.error().texto();
        EXPECT_EQ(r->second.fuente_usada, c.esperada);
        EXPECT_EQ(r->second.sustituida, std::string(c.familia) == "Arial");
        EXPECT_EQ(r->second.lineas, 1u);
        auto [rc, check] = con_archivo("qpdf --check", r->first);
        EXPECT_EQ(rc, 0) << check;
        auto [rc2, fuentes] = con_archivo("pdffonts", r->first);
        // Matches one row of the pdffonts table with its column padding, so the spaces count. The
        // three "yes" columns say that the font is embedded, is a subset and has a Unicode map.
        EXPECT_NE(fuentes.find("CID TrueType      Identity-H       yes yes yes"), std::string::npos) << fuentes;
        auto [rc3, copiado] = con_archivo("pdftotext -enc UTF-8 -nopgbrk", r->first, "salida.pdf", " -");
        // Extraction may break lines anywhere, so runs of whitespace are collapsed before
        // comparing. The prefix is the sentence already on the page.
        EXPECT_EQ(sin_saltos(copiado), "Texto previo de la pagina " + texto);
    }
}

TEST_F(Cuadros, LineasAnchoYAlineacion) {
    std::string base = pagina_simple();
    EstiloCuadro e;
    e.tamano = 10;
    // Un salto doble deja una línea vacía que ocupa su interlineado.
    auto r = anadir_cuadro_texto_pdf(base, 0, 100, 500, std::nullopt, "uno\r\n\rdos", e, Alineacion::Derecha,
                                     std::nullopt);
    ASSERT_TRUE(r) << r.error().texto();
    // CR LF counts as one break and the lone CR as another: "uno", an empty line and "dos" make
    // three lines.
    EXPECT_EQ(r->second.lineas, 3u);
    auto doc = pdfium::Documento::abrir(prueba::pdfium(), std::make_shared<const std::string>(r->first));
    auto pg = pdfium::Pagina::cargar(*doc, 0);
    auto tramos = tramos_de_pagina(*pg);
    ASSERT_TRUE(tramos);
    // One run from the original page plus "uno" and "dos"; the empty line counts in the line total
    // but yields no run.
    ASSERT_EQ(tramos->size(), 3u);
    EXPECT_EQ((*tramos)[2].texto, "dos");
    // The default leading is 1.2 times the size, 12 pt here, and "dos" sits two lines below the
    // first baseline: 500 - 24 = 476.
    EXPECT_NEAR((*tramos)[2].y, 500 - 2 * 12, 0.01);
    EXPECT_NEAR((*tramos)[1].derecha, (*tramos)[2].derecha, 0.6);  // alineadas a la derecha

    // Subrayado: una barra por línea con palabras, bajo la base.
    EstiloCuadro sub = e;
    sub.subrayado = true;
    auto rs = anadir_cuadro_texto_pdf(base, 0, 100, 500, std::nullopt, "uno\n\ndos", sub, std::nullopt, std::nullopt);
    ASSERT_TRUE(rs);
    auto ds = pdfium::Documento::abrir(prueba::pdfium(), std::make_shared<const std::string>(rs->first));
    auto ps = pdfium::Pagina::cargar(*ds, 0);
    {
        // PDFium functions are called through this guard, which lives until the end of the block.
        auto g = prueba::pdfium().bloquear();
        // Doubles as the index of the expected line: the first bar belongs to baseline 500, the
        // next to 476. The empty line at 488 must not produce one.
        int barras = 0;
        for (int i = 0; i < g->FPDFPage_CountObjects(ps->crudo(g)); ++i) {
            auto o = g->FPDFPage_GetObject(ps->crudo(g), i);
            if (g->FPDFPageObj_GetType(o) != pdfium::FPDF_PAGEOBJ_PATH) continue;
            float l, b, rr, t;
            ASSERT_TRUE(g->FPDFPageObj_GetBounds(o, &l, &b, &rr, &t));
            // Centrada 0,12 × cuerpo bajo la base.
            EXPECT_NEAR(t, barras == 0 ? 500 - 1.2f + 0.25f : 476 - 1.2f + 0.25f, 0.01);
            // At size 10 the bar is 0.5 pt thick, so its top lies 0.25 above its centre: 500 - 1.2
            // + 0.25 = 499.05 for the first line.
            EXPECT_NEAR(t - b, 0.5, 0.01);
            EXPECT_NEAR(l, 100, 0.01);
            ++barras;
        }
        EXPECT_EQ(barras, 2);
    }

    // Con ancho, las palabras pasan a la línea siguiente.
    auto r2 = anadir_cuadro_texto_pdf(base, 0, 72, 500, 80.0f, "palabras que no caben en una sola línea", e,
                                      std::nullopt, std::nullopt);
    ASSERT_TRUE(r2);
    EXPECT_GT(r2->second.lineas, 2u);
}

TEST_F(Cuadros, Rechazos) {
    std::string base = pagina_simple();
    EstiloCuadro e;
    // Size 10 fixes the numbers in the messages below: the minimum width reported is 20 pt, twice
    // the size. For the 4 pt style it is 12 pt rather than 8, so small sizes meet a fixed floor.
    e.tamano = 10;
    EstiloCuadro grande = e;
    grande.tamano = 401;
    EstiloCuadro rara = e;
    rara.familia = "Inexistente";
    EstiloCuadro diminuta = e;
    diminuta.tamano = 0.5f;
    EstiloCuadro cuatro = e;
    cuatro.tamano = 4;
    struct Caso {
        std::string texto;
        EstiloCuadro estilo;
        // In the table, {} leaves these empty, meaning no wrap width or the default leading.
        std::optional<float> ancho, interlineado;
        uint32_t pagina;
        std::string error;
    };
    float inf = std::numeric_limits<float>::infinity();
    // Each row breaks one rule and the message is compared whole, number format included. The
    // width 19.98 is refused although it is close to 20; the next test accepts 19.995, so the
    // rounding tolerance lies between those two gaps. Infinite and NaN values must be refused too,
    // since they could not be laid out. Page indexes start at zero, so 4 is beyond this one-page
    // document.
    std::vector<Caso> casos = {
        {" \n \n", e, {}, {}, 0, "el texto está vacío"},
        {"x", grande, {}, {}, 0, "el tamaño de letra 401.0 pt no es válido"},
        {"x", diminuta, {}, {}, 0, "el tamaño de letra 0.5 pt no es válido"},
        {"x", e, 15.0f, {}, 0, "el cuadro de texto no es válido o es demasiado estrecho (mínimo 20.0 pt)"},
        {"x", e, 19.98f, {}, 0, "el cuadro de texto no es válido o es demasiado estrecho (mínimo 20.0 pt)"},
        {"x", cuatro, 11.0f, {}, 0, "el cuadro de texto no es válido o es demasiado estrecho (mínimo 12.0 pt)"},
        {"x", e, inf, {}, 0, "el cuadro de texto no es válido o es demasiado estrecho (mínimo 20.0 pt)"},
        {"x", e, {}, std::nanf(""), 0, "el interlineado nan pt no es válido para un cuerpo de 10.0 pt"},
        {"x", e, {}, inf, 0, "el interlineado inf pt no es válido para un cuerpo de 10.0 pt"},
        {"x", e, {}, 31.0f, 0, "el interlineado 31.0 pt no es válido para un cuerpo de 10.0 pt"},
        {"\u4e2d", rara, {}, {}, 0, "no hay fuente para «Inexistente» con esos caracteres"},
        {"x", e, {}, {}, 4, "página inexistente"},
    };
    for (const auto& c : casos) {
        auto r = anadir_cuadro_texto_pdf(base, c.pagina, 72, 500, c.ancho, c.texto, c.estilo, std::nullopt,
                                         c.interlineado);
        // Must stop the test on an unexpected success, because the next line reads the error.
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error().texto(), c.error);
    }
}

// Los límites que se aceptan, los saltos finales y la justificación: una pieza por palabra
// en las líneas que no acaban párrafo, y solo con ancho.
TEST_F(Cuadros, LimitesSaltosFinalesYJustificacion) {
    std::string base = pagina_simple();
    EstiloCuadro e;
    // Both ends of the accepted size range; the previous test shows 0.5 and 401 being refused.
    for (float tam : {1.0f, 400.0f}) {
        EstiloCuadro t = e;
        t.tamano = tam;
        EXPECT_TRUE(anadir_cuadro_texto_pdf(base, 0, 72, 500, std::nullopt, "x", t, std::nullopt, std::nullopt)) << tam;
    }
    e.tamano = 10;
    EXPECT_TRUE(anadir_cuadro_texto_pdf(base, 0, 72, 500, 19.995f, "x", e, std::nullopt, std::nullopt));
    auto saltos = anadir_cuadro_texto_pdf(base, 0, 72, 500, std::nullopt, "uno\n\n\n", e, std::nullopt, std::nullopt);
    ASSERT_TRUE(saltos);
    // Breaks at the end of the text add no lines, unlike an empty line between two words, which
    // does count.
    EXPECT_EQ(saltos->second.lineas, 1u);

    // Objetos de texto de PDFium añadidos (el de la página va primero) con su x y su base.
    auto piezas = [](const std::string& b) {
        std::vector<std::pair<float, float>> r;
        auto d = pdfium::Documento::abrir(prueba::pdfium(), std::make_shared<const std::string>(b));
        auto pg = pdfium::Pagina::cargar(*d, 0);
        // Declared after the document and the page, so it is released before either of them is
        // destroyed on return.
        auto g = prueba::pdfium().bloquear();
        for (int i = 1; i < g->FPDFPage_CountObjects(pg->crudo(g)); ++i) {
            auto o = g->FPDFPage_GetObject(pg->crudo(g), i);
            if (g->FPDFPageObj_GetType(o) != pdfium::FPDF_PAGEOBJ_TEXT) continue;
            pdfium::FS_MATRIX m;
            g->FPDFPageObj_GetMatrix(o, &m);
            // The translation part of the text matrix: e is the x where the piece starts and f its
            // baseline.
            r.emplace_back(m.e, m.f);
        }
        return r;
    };
    e.tamano = 12;
    const char* texto = "alfa beta gama delta epsilon zeta eta theta iota kappa\nlambda mu";
    auto j = anadir_cuadro_texto_pdf(base, 0, 72, 600, 150.0f, texto, e, Alineacion::Justificada, std::nullopt);
    ASSERT_TRUE(j) << j.error().texto();
    auto pj = piezas(j->first);
    std::map<float, int> por_linea;
    // Groups by exact float value, which works as long as every piece of a line carries the same
    // baseline. A rounding difference within a line would show up as an extra group in the count
    // below.
    for (auto [x, y] : pj) ++por_linea[y];
    ASSERT_EQ(por_linea.size(), j->second.lineas);
    ASSERT_GE(por_linea.size(), 3u);
    // De arriba abajo: las líneas partidas llevan una pieza por palabra; la última de cada
    // párrafo, una sola.
    std::vector<int> cuentas;
    // The map sorts y in ascending order and PDF y grows upwards, so walking it backwards goes
    // from the top line to the bottom one.
    for (auto it = por_linea.rbegin(); it != por_linea.rend(); ++it) cuentas.push_back(it->second);
    EXPECT_EQ(cuentas.back(), 1);
    // This is the line ending in "kappa": the explicit break closes its paragraph, so it is not
    // stretched, just like "lambda mu" below it.
    EXPECT_EQ(cuentas[cuentas.size() - 2], 1);
    EXPECT_GT(cuentas.front(), 1);
    // Default leading at size 12: 1.2 × 12 = 14.4.
    EXPECT_NEAR(por_linea.rbegin()->first - std::next(por_linea.rbegin())->first, 14.4f, 0.01f);
    EXPECT_NEAR(pj.front().first, 72, 0.01f);

    // Sin ancho no se justifica: una pieza por línea.
    auto sin = anadir_cuadro_texto_pdf(base, 0, 72, 600, std::nullopt, "uno dos tres\ncuatro", e,
                                       Alineacion::Justificada, std::nullopt);
    ASSERT_TRUE(sin);
    EXPECT_EQ(piezas(sin->first).size(), 2u);
}

TEST_F(Cuadros, SubconjuntoConservaLosGlifosUsadosYVaciaLosDemas) {
    const auto& cat = catalogo_fuentes();
    auto it = std::find_if(cat.begin(), cat.end(), [](const FuenteCatalogo& f) {
        return f.familia == "Liberation Serif" && f.estilo == "Regular";
    });
    ASSERT_NE(it, cat.end());
    auto bytes = cargar_cara_fuente(*it);
    ASSERT_TRUE(bytes);
    auto cara = CaraTrueType::abrir(*bytes);
    ASSERT_TRUE(cara);
    // Two glyphs for the contrast: á is kept in the subset, while z is left out of the request.
    uint32_t a = cara->glifo(U'á'), z = cara->glifo(U'z');
    auto sub = subconjuntar_truetype(*bytes, 0, {static_cast<uint16_t>(a)});
    ASSERT_TRUE(sub) << sub.error().texto();
    EXPECT_LT(sub->size(), bytes->size() / 4);
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face f;
    // FreeType reads the font from this buffer without copying it, so the subset must outlive the
    // face.
    ASSERT_EQ(FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(sub->data()), static_cast<FT_Long>(sub->size()), 0, &f), 0);
    // The glyph count stays the same, so glyph numbers taken from the full font remain valid in
    // the subset. That is why a and z can be loaded by their old indexes.
    EXPECT_EQ(static_cast<uint32_t>(f->num_glyphs), cara->num_glifos());
    // No size has been set on the face, so the outline is loaded in font units; a scaled load
    // would need a size first.
    ASSERT_EQ(FT_Load_Glyph(f, a, FT_LOAD_NO_SCALE), 0);
    EXPECT_GT(f->glyph->outline.n_points, 0);  // á es compuesto: sus componentes van con él
    ASSERT_EQ(FT_Load_Glyph(f, z, FT_LOAD_NO_SCALE), 0);
    // The dropped glyph still loads without error, but has no outline points.
    EXPECT_EQ(f->glyph->outline.n_points, 0);
    FT_Done_Face(f);
    FT_Done_FreeType(lib);
    // qpdf acepta la suma de comprobación de la cabecera: la da por buena FreeType; aquí,
    // los datos dañados no rompen nada.
    for (std::size_t corte : {0u, 11u, 40u, 300u, 5000u}) {
        // Truncated fonts must return an error. A cut at 11 falls one byte short of the 12-byte
        // header, and one at 40 lands inside the second 16-byte table record, which spans bytes 28
        // to 43.
        auto r = subconjuntar_truetype(std::string_view(*bytes).substr(0, corte), 0, {static_cast<uint16_t>(a)});
        EXPECT_FALSE(r) << corte;
    }
    std::string basura(*bytes);
    // Overwrites every seventh byte across the first five table records, bytes 12 to 91, spoiling
    // tags, checksums, offsets and lengths. The outcome is discarded because the call may succeed
    // or fail; it only has to return.
    for (std::size_t i = 12; i < 12 + 16 * 5; i += 7) basura[i] = '\xFF';
    (void)subconjuntar_truetype(basura, 0, {static_cast<uint16_t>(a), static_cast<uint16_t>(z)});
}

TEST(ToUnicode, MapaConParesSustitutos) {
    // Keys are glyph codes, written as four hex digits: 1200 becomes 04B0. U+1F600 lies outside
    // the basic plane and needs a UTF-16 pair: 1F600 - 10000 = F600, whose upper ten bits give
    // D83D and lower ten DE00. The ligature ﬁ stays one character, FB01, and is not split into two
    // letters.
    std::map<uint16_t, std::u32string> m = {{3, U" "}, {36, U"A"}, {1200, U"\U0001F600"}, {77, U"ﬁ"}};
    std::string t = escribir_tounicode(m);
    EXPECT_NE(t.find("4 beginbfchar"), std::string::npos);
    EXPECT_NE(t.find("<04B0> <D83DDE00>"), std::string::npos);
    EXPECT_NE(t.find("<0024> <0041>"), std::string::npos);
    EXPECT_NE(t.find("<004D> <FB01>"), std::string::npos);
}

// Un flujo cuyas operaciones de texto eran todas del párrafo se reescribe también.
TEST_F(Cuadros, FlujoQueSoloTeniaElParrafoSeReescribe) {
    // Two separate content streams, each with its own complete text block, so replacing the second
    // paragraph leaves its stream with none of its former text operations.
    std::string bytes = pagina_con({"BT /F1 12 Tf 72 700 Td (Arriba queda) Tj ET\n",
                                    "BT /F1 12 Tf 72 650 Td (Palabra vieja) Tj ET\n"},
                                   true);
    // Page 0, paragraph 1: both indexes start at zero, so this is "Palabra vieja".
    auto r = editar_parrafo_pdf(prueba::pdfium(), bytes, 0, 1, "Palabra nueva", {});
    ASSERT_TRUE(r) << r.error().texto();
    auto [rc, copiado] = con_archivo("pdftotext -enc UTF-8 -nopgbrk", r->first, "flujos.pdf", " -");
    // Comparing the whole text also proves that the old words are gone, not merely covered by the
    // new ones.
    EXPECT_EQ(sin_saltos(copiado), "Arriba queda Palabra nueva");
    auto [rc2, check] = con_archivo("qpdf --check", r->first, "flujos.pdf");
    EXPECT_EQ(rc2, 0) << check;
}

// El párrafo está en un flujo que también pinta la página 2: esa página no cambia.
TEST_F(Cuadros, FlujoCompartidoConOtraPaginaNoLaCambia) {
    pdf::Diccionario helvetica;
    helvetica.fijar("Type", pdf::Objeto::nombre("Font"));
    helvetica.fijar("Subtype", pdf::Objeto::nombre("Type1"));
    helvetica.fijar("BaseFont", pdf::Objeto::nombre("Helvetica"));
    pdf::Diccionario fuentes, recursos;
    fuentes.fijar("F1", pdf::Objeto(std::move(helvetica)));
    recursos.fijar("Font", pdf::Objeto(std::move(fuentes)));
    // The outer list holds pages and the inner ones their streams. The stream marked true is
    // painted by both pages, although the second page's list does not repeat it.
    std::string bytes = documento({{{"BT /F1 12 Tf 72 700 Td (Texto compartido) Tj ET", true},
                                    {"BT /F1 12 Tf 72 600 Td (Solo en la uno) Tj ET"}},
                                   {{"BT /F1 12 Tf 72 600 Td (Solo en la dos) Tj ET"}}},
                                  true, std::nullopt, std::move(recursos));
    auto r = editar_parrafo_pdf(prueba::pdfium(), bytes, 0, 0, "Texto cambiado", {});
    ASSERT_TRUE(r) << r.error().texto();
    // pdftotext numbers pages from 1, whereas the edit above addresses the first page as 0.
    auto pagina = [&](int n) {
        return sin_saltos(con_archivo(formatear("pdftotext -enc UTF-8 -f {} -l {}", n, n), r->first,
                                      "compartido.pdf", " -")
                              .second);
    };
    EXPECT_EQ(pagina(1), "Texto cambiado Solo en la uno");
    // The second page must keep the old sentence, so the edit cannot rewrite the shared stream in
    // place; the first page needs content of its own.
    EXPECT_EQ(pagina(2), "Texto compartido Solo en la dos");
    auto [rc, check] = con_archivo("qpdf --check", r->first, "compartido.pdf");
    EXPECT_EQ(rc, 0) << check;
}

}  // namespace
