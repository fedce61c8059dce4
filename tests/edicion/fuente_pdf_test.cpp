// Descripción de las fuentes de una página desde sus diccionarios y anchura de sus códigos.
#include <gtest/gtest.h>

#include <cmath>

#include "motor/edicion/anchuras.hpp"
#include "motor/fuentes/catalogo.hpp"
#include "motor/fuentes/fuente_pdf.hpp"
#include "tests/edicion/a_mano.hpp"

using namespace brevian;
using namespace brevian::motor;
using namespace prueba;

namespace {

// Documento con la página y, a partir del objeto 5, los objetos dados; la fuente /F es el 5.
pdf::Documento documento(const std::vector<std::string>& extra, const std::string& fuentes = "<< /F 5 0 R >>") {
    // The helper supplies the first four objects, so each string in extra takes the next number:
    // extra[0] is object 5, extra[1] is object 6. References written inside the test strings
    // depend on that order.
    auto cuerpos = pagina_a_mano("<< /Font " + fuentes + " >>", "");
    for (const auto& e : extra) cuerpos.push_back(e);
    auto d = pdf::cargar(armar_pdf(cuerpos));
    EXPECT_TRUE(d) << (d ? "" : d.error().texto());
    return std::move(*d);
}

// Describes object 5, the first string of the list. A case that writes 6 0 R therefore points at
// its own second string, and inserting a string in the middle shifts the references after it.
FuentePdf describir(const std::vector<std::string>& objetos) {
    auto doc = documento(objetos);
    const pdf::Diccionario* d = doc.diccionario(pdf::IdObjeto{5, 0});
    EXPECT_TRUE(d);
    return describir_fuente_pdf(doc, *d);
}

// Numbers the objects as describir does, but asks for the widths. An empty optional means that the
// font gives no usable widths, which the tests tell apart from a width of zero.
std::optional<MetricasFuente> metricas(const std::vector<std::string>& objetos) {
    auto doc = documento(objetos);
    return metricas_fuente_pdf(doc, *doc.diccionario(pdf::IdObjeto{5, 0}));
}

// Writes each code as two bytes, high byte first, which is how Identity-H and Identity-V read a
// string. Code 10 becomes 00 0A. Bits above the low sixteen are dropped, so codes must stay within
// 0xFFFF.
std::string dos_bytes(std::initializer_list<unsigned> codigos) {
    std::string s;
    for (unsigned c : codigos) {
        s.push_back(static_cast<char>(c >> 8));
        s.push_back(static_cast<char>(c & 0xFF));
    }
    return s;
}

std::string fuentes_propias() { return std::string(BREVIAN_FUENTE) + "/fuentes/"; }

}  // namespace

TEST(FuentePdf, NombresDeFuente) {
    struct Caso {
        const char* nombre;
        const char* sin_prefijo;
        std::optional<uint16_t> peso;
        bool cursiva;
    };
    // The prefix goes only when it is six capitals and a plus sign with a name behind them, so
    // five letters, a lowercase letter or an empty remainder leave the name whole. Compound
    // weights must win over the shorter word they contain: DemiBold is 600 and not 700, SemiLight
    // is 300. "It" counts as a word of its own or after a style word, as in BoldIt, but not inside
    // Edit.
    const Caso casos[] = {
        {"ABCDEF+Helvetica-Bold", "Helvetica-Bold", 700, false},
        {"ABCDE+Foo", "ABCDE+Foo", std::nullopt, false},
        {"AbCDEF+Foo", "AbCDEF+Foo", std::nullopt, false},
        {"ABCDEF+", "ABCDEF+", std::nullopt, false},
        {"Foo-SemiLight", "Foo-SemiLight", 300, false},
        {"Foo-ExtraBoldItalic", "Foo-ExtraBoldItalic", 800, true},
        {"Arial-BoldMT", "Arial-BoldMT", 700, false},
        {"Foo-DemiBold", "Foo-DemiBold", 600, false},
        {"MinionPro-It", "MinionPro-It", std::nullopt, true},
        {"MinionPro-BoldIt", "MinionPro-BoldIt", 700, true},
        {"Foo-t", "Foo-t", std::nullopt, false},
        {"Edit-Regular", "Edit-Regular", std::nullopt, false},
        {"It", "It", std::nullopt, true},
        {"Helvetica-Oblique", "Helvetica-Oblique", std::nullopt, true},
        {"Inter-Medium", "Inter-Medium", 500, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        EXPECT_EQ(quitar_prefijo_subconjunto(c.nombre), c.sin_prefijo);
        // The name goes in with its prefix still on. An empty optional means that the name says
        // nothing about weight, which is also what Regular gives; the default of 400 is applied
        // later, by describir_fuente_pdf.
        EXPECT_EQ(peso_de_estilo(c.nombre), c.peso);
        EXPECT_EQ(cursiva_de_estilo(c.nombre), c.cursiva);
    }
}

TEST(FuentePdf, DescripcionDesdeElDiccionario) {
    // Puts the font in object 5 and its descriptor in object 6, so a row only has to state the
    // base name and the descriptor fields it is about.
    auto desc = [](const std::string& base, const std::string& campos) {
        return std::vector<std::string>{"<< /Type /Font /Subtype /Type1 /BaseFont /" + base +
                                            " /FontDescriptor 6 0 R >>",
                                        "<< /Type /FontDescriptor " + campos + " >>"};
    };
    struct Caso {
        const char* nombre;
        std::vector<std::string> objetos;
        uint16_t peso;
        bool cursiva, simbolica;
        ClaseSerifa serifa;
    };
    // Weight is taken from a FontWeight in range, then from the name or the ForceBold bit, and is
    // otherwise 400: with Foo-Bold, 300 is obeyed but 950 is ignored and the name gives 700. Flags
    // are sums of bits, so 34 is Nonsymbolic (32) plus Serif (2), and 96 is 32 plus Italic (64).
    // When both Symbolic and Nonsymbolic are set, as in 36, the font is not symbolic. A slant of
    // half a degree is not italic.
    const Caso casos[] = {
        {"sin descriptor", {"<< /Type /Font /Subtype /Type1 /BaseFont /ABCDEF+Helvetica-Bold >>"}, 700, false, false,
         ClaseSerifa::Desconocida},
        {"FontWeight manda sobre el nombre", desc("Foo-Bold", "/Flags 32 /FontWeight 300"), 300, false, false,
         ClaseSerifa::SinSerifa},
        {"FontWeight fuera de rango", desc("Foo-Bold", "/Flags 34 /FontWeight 950"), 700, false, false,
         ClaseSerifa::ConSerifa},
        {"FontWeight 50", desc("Foo", "/Flags 32 /FontWeight 50"), 400, false, false, ClaseSerifa::SinSerifa},
        {"ForceBold", desc("Foo", "/Flags 262144"), 700, false, false, ClaseSerifa::SinSerifa},
        {"sin banderas", desc("Foo", "/Flags 0"), 400, false, false, ClaseSerifa::Desconocida},
        {"ItalicAngle -0.5", desc("Foo", "/Flags 32 /ItalicAngle -0.5"), 400, false, false, ClaseSerifa::SinSerifa},
        {"ItalicAngle -12", desc("Foo", "/Flags 32 /ItalicAngle -12"), 400, true, false, ClaseSerifa::SinSerifa},
        {"bandera Italic", desc("Foo", "/Flags 96"), 400, true, false, ClaseSerifa::SinSerifa},
        {"Arial,Italic", desc("Arial,Italic", "/Flags 32"), 400, true, false, ClaseSerifa::SinSerifa},
        {"Foo,It", desc("Foo,It", "/Flags 32"), 400, true, false, ClaseSerifa::SinSerifa},
        {"Symbolic", desc("Foo", "/Flags 4"), 400, false, true, ClaseSerifa::SinSerifa},
        {"Symbolic y Nonsymbolic", desc("Foo", "/Flags 36"), 400, false, false, ClaseSerifa::SinSerifa},
        {"ZapfDingbats", desc("ZapfDingbats", "/Flags 34 /FontFamily (Zapf)"), 400, false, true,
         ClaseSerifa::Desconocida},
        {"Wingdings", desc("Wingdings-Regular", "/Flags 32"), 400, false, true, ClaseSerifa::Desconocida},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        FuentePdf f = describir(c.objetos);
        EXPECT_EQ(f.peso, c.peso);
        EXPECT_EQ(f.cursiva, c.cursiva);
        EXPECT_EQ(f.simbolica, c.simbolica);
        EXPECT_EQ(f.clase_serifa, c.serifa);
        // The ZapfDingbats row gives this check its weight: its descriptor does carry a
        // FontFamily, and it must be dropped because the name marks the font as symbolic even
        // though its flags say otherwise.
        if (c.simbolica) {
            EXPECT_FALSE(f.familia);
        }
    }
    // Los valores del descriptor se leen a través de una referencia.
    auto objetos = desc("Foo", "/Flags 7 0 R /FontWeight 8 0 R");
    // desc returned objects 5 and 6, so these two become 7 and 8, in the order that /Flags and
    // /FontWeight refer to them. The name Foo carries no weight, so 800 can only come through the
    // reference.
    objetos.push_back("34");
    objetos.push_back("800");
    FuentePdf f = describir(objetos);
    EXPECT_EQ(f.peso, 800);
    EXPECT_EQ(f.clase_serifa, ClaseSerifa::ConSerifa);
}

TEST(FuentePdf, NombresFamiliaEIncrustacion) {
    // Type0: el descriptor es el de la descendiente; sin BaseFont cuenta FontName.
    FuentePdf f = describir({"<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [6 0 R] >>",
                             "<< /Type /Font /Subtype /CIDFontType2 /FontDescriptor 7 0 R >>",
                             "<< /Type /FontDescriptor /FontName /QWERTY+Calibri-Light /Flags 32 /FontFamily "
                             "(Calibri) /FontFile2 8 0 R >>",
                             flujo("x")});
    // The subtype comes from the outer dictionary, although the descriptor, and with it the name,
    // flags and embedded file, is reached through the descendant font.
    EXPECT_EQ(f.subtipo, "Type0");
    EXPECT_EQ(f.nombre_base, "QWERTY+Calibri-Light");
    EXPECT_EQ(f.nombre_sin_prefijo, "Calibri-Light");
    EXPECT_TRUE(f.subconjunto);
    EXPECT_EQ(f.familia, "Calibri");
    // There is no FontWeight here, so 300 comes from the word Light in the name.
    EXPECT_EQ(f.peso, 300);
    EXPECT_TRUE(f.incrustada);
    // The key joins family, weight and italic. The second argument, a fallback name, plays no part
    // when there is a description.
    EXPECT_EQ(clave_de_fuente(f, "otra"), "Calibri|300|false");

    // Una familia en blanco no cuenta; BaseFont como cadena UTF-16BE; monoespaciada.
    FuentePdf g = describir({"<< /Type /Font /Subtype /TrueType /BaseFont <FEFF0043006F00F1> /FontDescriptor 6 0 R >>",
                             "<< /Type /FontDescriptor /Flags 33 /FontFamily (   ) /FontFile 9 0 R >>"});
    // The bytes after the FEFF mark are 0043, 006F and 00F1, and the name comes out in UTF-8.
    EXPECT_EQ(g.nombre_base, "Coñ");
    EXPECT_FALSE(g.familia);
    EXPECT_FALSE(g.subconjunto);
    // Flags 33 is Nonsymbolic (32) plus FixedPitch (1).
    EXPECT_TRUE(g.monoespaciada);
    EXPECT_TRUE(g.incrustada);  // basta con la clave, aunque no lleve a nada

    // Datos del tipo que no es: valores por omisión.
    FuentePdf h = describir({"<< /Subtype 12 /BaseFont 3 /FontDescriptor [1 2] >>"});
    // A number where a name belongs, or an array where a dictionary belongs, is read as if the
    // entry were absent; it must not stop the description.
    EXPECT_EQ(h.subtipo, "");
    EXPECT_EQ(h.nombre_base, "");
    EXPECT_EQ(h.peso, 400);
    EXPECT_EQ(h.clase_serifa, ClaseSerifa::Desconocida);

    // Built by hand with no family and no weight: the key falls back to the name without prefix,
    // and the 400 is the default value of the field.
    FuentePdf tnr;
    tnr.nombre_base = tnr.nombre_sin_prefijo = "TimesNewRomanPS-ItalicMT";
    tnr.cursiva = true;
    EXPECT_EQ(clave_de_fuente(tnr, "x"), "TimesNewRomanPS-ItalicMT|400|true");
    // Without a description the key is just the fallback name, stripped of its subset prefix, with
    // no weight or italic part.
    EXPECT_EQ(clave_de_fuente(nullptr, "ABCDEF+Calibri"), "Calibri");
}

TEST(FuentePdf, AnchosDeCodigos) {
    using Anchura = std::optional<std::pair<float, uint64_t>>;
    // Object 5 is the Type0 font and object 6 its descendant. DW is 700, so a code that W does not
    // cover adds 0.7 to the sum.
    auto cid = [](const std::string& w, const std::string& enc = "/Identity-H") {
        return std::vector<std::string>{"<< /Type /Font /Subtype /Type0 /Encoding " + enc + " /DescendantFonts [6 0 R] >>",
                                        "<< /Type /Font /Subtype /CIDFontType2 /DW 700 " + w + " >>"};
    };
    struct Caso {
        const char* nombre;
        std::vector<std::string> objetos;
        std::string bytes;
        Anchura esperada;
    };
    // Sums are in ems, thousandths divided by 1000, next to the number of codes read. In the first
    // row codes 1 and 2 give 0.5 and 0.6, the range 10 to 12 gives three times 0.25, and 13 falls
    // to DW with 0.7: 2.55 for six codes. Simple fonts have no such default, so a code outside
    // Widths voids the whole measure. Type3 widths go through FontMatrix instead: 50 times 0.01 is
    // 0.5, taken without its sign.
    const Caso casos[] = {
        {"W con lista y tramo", cid("/W [1 [500 600] 10 12 250]"), dos_bytes({1, 2, 10, 11, 12, 13}),
         std::pair{0.5f + 0.6f + 0.75f + 0.7f, uint64_t{6}}},
        {"W de un elemento", cid("/W [5]"), dos_bytes({5}), std::pair{0.7f, uint64_t{1}}},
        {"W sin anchura", cid("/W [5 6]"), dos_bytes({5, 6}), std::pair{0.0f, uint64_t{2}}},
        {"W al revés", cid("/W [20 10 300]"), dos_bytes({15}), std::pair{0.7f, uint64_t{1}}},
        {"el último gana", cid("/W [3 [100] 3 3 900]"), dos_bytes({3}), std::pair{0.9f, uint64_t{1}}},
        {"Identity-V sin W", cid("", "/Identity-V"), dos_bytes({7, 8}), std::pair{1.4f, uint64_t{2}}},
        {"tres bytes", cid(""), "abc", std::nullopt},
        {"simple", {"<< /Type /Font /Subtype /Type1 /FirstChar 32 /Widths [250 500 6 0 R 8 0 R (x)] >>", "750"}, " !\"#$",
         std::pair{1.5f, uint64_t{5}}},  // referencia rota y cadena: 0
        {"simple, código por debajo", {"<< /Subtype /Type1 /FirstChar 32 /Widths [250 500 750] >>"}, "\x1F", std::nullopt},
        {"simple, código por encima", {"<< /Subtype /Type1 /FirstChar 32 /Widths [250 500 750] >>"}, "#", std::nullopt},
        {"vacía", {"<< /Subtype /Type1 /FirstChar 32 /Widths [250] >>"}, "", std::pair{0.0f, uint64_t{0}}},
        {"Type3", {"<< /Subtype /Type3 /FirstChar 65 /Widths [50] /FontMatrix [0.01 0 0 0.01 0 0] >>"}, "AA",
         std::pair{1.0f, uint64_t{2}}},
        {"Type3 con matriz negativa", {"<< /Subtype /Type3 /FirstChar 65 /Widths [50] /FontMatrix [-0.01 0 0 0.01 0 0] >>"},
         "A", std::pair{0.5f, uint64_t{1}}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        auto m = metricas(c.objetos);
        ASSERT_TRUE(m);
        Anchura a = ancho_de_codigos(*m, c.bytes);
        // This has to be fatal: the lines below read both optionals. Once both are known to agree,
        // an empty one ends the row.
        ASSERT_EQ(a.has_value(), c.esperada.has_value());
        if (!a) continue;
        EXPECT_NEAR(a->first, c.esperada->first, 1e-5);
        EXPECT_EQ(a->second, c.esperada->second);
    }
    // Sin métricas: otra CMap, CMap incrustada, sin Widths o sin FirstChar.
    const std::vector<std::string> sin[] = {
        cid("", "/UniGB-UCS2-H"),
        cid("", "9 0 R"),
        {"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        {"<< /Type /Font /Subtype /TrueType /Widths [500] >>"},
        {"<< /Type /Font /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [] >>"},
    };
    // The first string is the font dictionary, printed so that a failure tells which row gave
    // metrics.
    for (const auto& o : sin) EXPECT_FALSE(metricas(o)) << o[0];
}

TEST(FuentePdf, FuentesYMetricasDeLaPagina) {
    // Recursos heredados del árbol de páginas, una entrada que no es diccionario y una
    // referencia rota.
    std::vector<std::string> cuerpos = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /Font << /A 5 0 R /B 6 0 R /C 7 0 R /D 99 0 R >> >> >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
        flujo(""),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "[1 2 3]",
        "<< /Type /Font /Subtype /TrueType /BaseFont /Foo /FirstChar 0 /Widths [1000] >>",
    };
    auto doc = pdf::cargar(armar_pdf(cuerpos));
    ASSERT_TRUE(doc);
    auto f = fuentes_de_pagina(*doc, 1);
    ASSERT_TRUE(f);
    // A and C remain: B leads to an array and D to object 99, which does not exist. Neither of
    // them makes the whole page fail.
    EXPECT_EQ(f->size(), 2u);
    EXPECT_EQ(f->at("A").nombre_base, "Helvetica");
    EXPECT_EQ(f->at("C").nombre_base, "Foo");
    auto m = metricas_de_pagina(*doc, 1);
    // Helvetica has no Widths, so C alone has metrics. The names are the resource names, the ones
    // used by the page content.
    ASSERT_EQ(m.size(), 1u);
    // The string is built with an explicit length because a literal holding just a null character
    // would be read as empty. Code 0 is FirstChar, whose width of 1000 makes one em.
    EXPECT_EQ(ancho_de_codigos(m.at("C"), std::string(1, '\0'))->first, 1.0f);

    // Pages count from 1 here: the only page is 1, and both 2 and 0 are out of range. One function
    // reports that with an error, the other with an empty map.
    auto no = fuentes_de_pagina(*doc, 2);
    ASSERT_FALSE(no);
    EXPECT_EQ(no.error().texto(), "página inexistente");
    EXPECT_TRUE(metricas_de_pagina(*doc, 0).empty());
}

TEST(FuentePdf, CoberturaYAnchurasEnUnaCara) {
    std::string lib = fuentes_propias() + "LiberationSans-Regular.ttf";
    EXPECT_TRUE(cubre_texto(lib, 0, U"a \u00E9"));
    EXPECT_TRUE(cubre_texto(lib, 0, U" \u00A0\u3000"));
    EXPECT_TRUE(cubre_texto(lib, 0, U""));
    // A single character without a glyph is enough to reject the text, even when the others are
    // covered.
    EXPECT_FALSE(cubre_texto(lib, 0, U"a\u4E00"));
    // A file that cannot be opened and a face index that the file does not have both answer false
    // instead of failing.
    EXPECT_FALSE(cubre_texto(fuentes_propias() + "no-existe.ttf", 0, U"a"));
    EXPECT_FALSE(cubre_texto(lib, 7, U"a"));

    FuenteCatalogo fc;
    fc.ruta_archivo = lib;
    auto datos = cargar_cara_fuente(fc);
    ASSERT_TRUE(datos);
    auto cara = CaraTrueType::abrir(std::move(*datos), 0);
    ASSERT_TRUE(cara);
    // Goes from character to glyph to advance, in font units, to give the tests below their
    // expected values.
    auto av = [&](char32_t c) { return static_cast<float>(cara->avance_en_unidades(cara->glifo(c))); };
    // Liberation Sans: 2048 unidades por em, espacio de 569.
    EXPECT_EQ(cara->unidades_por_em(), 2048);
    EXPECT_EQ(av(U' '), 569.0f);
    // The text width is the plain sum of advances, with no kerning. Advances are whole numbers, so
    // floats can be compared exactly.
    EXPECT_EQ(avance_de_texto(*cara, "ab"), av(U'a') + av(U'b'));
    // The bytes are U+4E00 twice in UTF-8. A character without a glyph adds nothing, not even the
    // width of the missing-glyph box.
    EXPECT_EQ(avance_de_texto(*cara, "\xE4\xB8\x80\xE4\xB8\x80"), 0.0f);  // sin glifo
    EXPECT_EQ(avance_de_texto(*cara, ""), 0.0f);

    float u = cara->unidades_por_em();
    // Each line is a list of fragments that are measured as if joined by one space. The second is
    // the widest: ab, a space and cd, scaled by 12 / u to go from font units to points.
    std::vector<std::vector<std::string>> lineas = {{"ab"}, {"ab", "cd"}, {}};
    EXPECT_FLOAT_EQ(ancho_maximo_de_lineas(lineas, *cara, 12, u),
                    (av(U'a') + av(U'b') + av(U' ') + av(U'c') + av(U'd')) * 12 / u);
    EXPECT_EQ(ancho_maximo_de_lineas({}, *cara, 12, u), 0.0f);
    EXPECT_EQ(ancho_maximo_de_lineas(lineas, *cara, NAN, u), 0.0f);  // las anchuras NaN no cuentan
}
