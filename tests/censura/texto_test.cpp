// Corte de glifos en los operadores de texto: ajustes de TJ y casos que quitan el operador.
#include "motor/censura/recorrido.hpp"
#include "tests/censura/comun.hpp"

using namespace prueba;
using bp::Objeto;
using bp::Operacion;

namespace {

// An empty contenido means that the operator was removed and nothing was put in its place.
struct Resultado {
    std::string contenido;
    bc::InformeCensura informe;
};

// Fuentes: F1 simple con H 722, e 556, l 222, o 556 y espacio 278; F2 compuesta Identity-H
// con el código 32 de 278; F3 Identity-V; F4 Helvetica sin /Widths (con sus anchos
// estándar); F6 de dos bytes sin W; F7 sin /Widths y que no es estándar.
std::string fuentes() {
    // Builds the widths of /FH, 40 entries for codes 72 to 111, with 0 for letters the tests do
    // not use. /F1 has a width only for code 32.
    std::string w;  // desde la H (72) hasta la o (111)
    for (int c = 72; c <= 111; ++c) w += c == 'H' ? "722 " : c == 'e' || c == 'o' ? "556 " : c == 'l' ? "222 " : "0 ";
    return "<< /F1 << /Subtype /TrueType /FirstChar 32 /Widths [278] >> "
           "/FH << /Subtype /Type1 /FirstChar 72 /Widths [" + w + "] >> "
           "/F2 << /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /W [32 [278]] >>] >> "
           "/F3 << /Subtype /Type0 /Encoding /Identity-V /DescendantFonts [<< >>] >> "
           "/F4 << /Subtype /Type1 /BaseFont /Helvetica >> "
           "/F6 << /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< >>] >> "
           "/F7 << /Subtype /Type1 /BaseFont /Desconocida >> >>";
}

// Runs reescribir_operador_texto on one operator, with no page or content stream around it. The
// fonts are object 2 of a small PDF, and the text state is set by hand because no earlier Tf, Tc,
// Tw or Tz has been run.
Resultado reescribir(const std::string& fuente, float tam, float tc, float tw, float escala, const Operacion& op,
                     bc::MarcasObjetoTexto marcas) {
    auto doc = bp::cargar(armar_pdf({"<< >>", fuentes()}));
    EXPECT_TRUE(doc);
    bc::EstadoContenido e;
    e.g.fuente = fuente;
    e.g.tamano = tam;
    e.g.tc = tc;
    e.g.tw = tw;
    e.g.escala = escala;
    bc::PaginaCensura p;
    p.doc = &*doc;
    p.fuentes = *doc->diccionario(brevian::pdf::IdObjeto{2, 0});
    Resultado r;
    // The page holds bare pointers to doc and to this report; both are locals that outlive the
    // call.
    p.informe = &r.informe;
    std::vector<Operacion> salida;
    bc::reescribir_operador_texto(op, &marcas, e, p, salida);
    // Each operator is written with a line break after it; the last ones are trimmed so that the
    // table can leave them out.
    r.contenido = bp::codificar_contenido(salida);
    while (!r.contenido.empty() && r.contenido.back() == '\n') r.contenido.pop_back();
    return r;
}

Operacion tj(std::string s) { return {"Tj", {Objeto::literal(std::move(s))}}; }
// A '1' marks a glyph to cut. There is one flag per character code, not per byte: the two bytes of
// the F2 case take a single flag.
std::vector<bool> banderas(const std::string& patron) {
    std::vector<bool> b;
    for (char c : patron) b.push_back(c == '1');
    return b;
}

}  // namespace

// A cut glyph is replaced by a TJ number that moves the pen as far as the glyph did. It is in
// thousandths of the font size and negative to move forward: two l give -(222 + 222) = -444. Tc
// adds 1000 * 1 / 10 = 100 per glyph, so -2 * (222 + 100) = -644. Tw adds 200 to a one-byte space,
// 278 + 200 = 478, but nothing to a two-byte code.
TEST(CortarGlifos, Tabla) {
    // The flags run on across the strings of the array: 01100 cuts the e of "He" and the first l
    // of "llo". The array's own -50 stays between the two adjustments, -556 and -222.
    Operacion tj_array{"TJ", {Objeto(bp::Array{Objeto::literal("He"), Objeto(-50), Objeto::literal("llo")})}};
    // This operator also sets Tw and Tc and moves to the next line. These effects are written out
    // as separate operators and remain even when the text is dropped whole, because the text that
    // follows depends on them.
    Operacion comillas{"\"", {Objeto(2), Objeto(1), Objeto::literal("Hello")}};
    Operacion apostrofo{"'", {Objeto::literal("Hello")}};
    struct Caso {
        const char* nombre;
        std::string fuente;
        float tam, tc, tw, escala;
        Operacion op;
        bc::MarcasObjetoTexto marcas;
        std::string esperado;
        // The two counters exclude each other: an operator dropped whole adds 1 to enteros and
        // nothing to glifos. That happens when the advance cannot be worked out (no usable widths,
        // size or scale 0, vertical writing) or when flags and codes differ in number. Empty flags
        // match an array without strings, which is kept; std::nullopt leaves the operator
        // untouched.
        uint64_t glifos, enteros;
    } casos[] = {
        {"dos l", "FH", 12, 0, 0, 1, tj("Hello"), banderas("00110"), "[<4865> -444 <6F>] TJ", 2, 0},
        {"con Tc", "FH", 10, 1, 0, 1, tj("Hello"), banderas("00110"), "[<4865> -644 <6F>] TJ", 2, 0},
        {"espacio con Tw", "F1", 10, 0, 2, 1, tj(" "), banderas("1"), "[-478] TJ", 1, 0},
        {"espacio de dos bytes sin Tw", "F2", 10, 0, 2, 1, tj(std::string("\0 ", 2)), banderas("1"), "[-278] TJ", 1,
         0},
        {"número del TJ tras el ajuste", "FH", 12, 0, 0, 1, tj_array, banderas("01100"),
         "[<48> -556 -50 -222 <6C6F>] TJ", 2, 0},
        {"ajuste final", "FH", 12, 0, 0, 1, tj("Hello"), banderas("00001"), "[<48656C6C> -556] TJ", 1, 0},
        {"sin marcas", "FH", 12, 0, 0, 1, tj("Hello"), banderas("00000"), "(Hello) Tj", 0, 0},
        {"sin entrada", "FH", 12, 0, 0, 1, tj("Hello"), std::nullopt, "(Hello) Tj", 0, 0},
        {"comillas", "FH", 12, 0, 0, 1, comillas, banderas("10000"), "2 Tw\n1 Tc\nT*\n[-722 <656C6C6F>] TJ", 1, 0},
        {"comillas enteras", "F7", 12, 0, 0, 1, comillas, banderas("10000"), "2 Tw\n1 Tc\nT*", 0, 1},
        {"apóstrofo", "FH", 12, 0, 0, 1, apostrofo, banderas("10000"), "T*\n[-722 <656C6C6F>] TJ", 1, 0},
        {"apóstrofo entero", "F3", 12, 0, 0, 1, apostrofo, banderas("10000"), "T*", 0, 1},
        {"más banderas", "FH", 12, 0, 0, 1, tj("Hello"), banderas("001100"), "", 0, 1},
        {"menos banderas", "FH", 12, 0, 0, 1, tj("Hello"), banderas("0011"), "", 0, 1},
        {"banderas vacías y un código", "FH", 12, 0, 0, 1, tj("H"), std::vector<bool>{}, "", 0, 1},
        {"banderas vacías sin códigos", "FH", 12, 0, 0, 1, Operacion{"TJ", {Objeto(bp::Array{Objeto(5)})}},
         std::vector<bool>{}, "[5] TJ", 0, 0},
        {"Identity-V", "F3", 12, 0, 0, 1, tj("AB"), banderas("1"), "", 0, 1},
        {"sin Widths y no estándar", "F7", 12, 0, 0, 1, tj("H"), banderas("1"), "", 0, 1},
        {"Helvetica sin Widths: sus anchos estándar", "F4", 12, 0, 0, 1, tj("Hello"), banderas("00110"),
         "[<4865> -444 <6F>] TJ", 2, 0},
        {"estándar con un código sin glifo", "F4", 12, 0, 0, 1, tj(std::string("H\x01", 2)), banderas("01"), "", 0,
         1},
        {"fuente que falta", "F9", 12, 0, 0, 1, tj("H"), banderas("1"), "", 0, 1},
        {"longitud impar en dos bytes", "F6", 12, 0, 0, 1, tj("ABC"), banderas("11"), "", 0, 1},
        {"Tz 0", "FH", 12, 0, 0, 0, tj("H"), banderas("1"), "", 0, 1},
        {"tamaño 0", "FH", 0, 0, 0, 1, tj("H"), banderas("1"), "", 0, 1},
        {"TJ sin array", "FH", 12, 0, 0, 1, Operacion{"TJ", {Objeto::literal("H")}}, banderas("1"), "", 0, 1},
    };
    for (const Caso& c : casos) {
        Resultado r = reescribir(c.fuente, c.tam, c.tc, c.tw, c.escala, c.op, c.marcas);
        EXPECT_EQ(r.contenido, c.esperado) << c.nombre;
        EXPECT_EQ(r.informe.glifos_eliminados, c.glifos) << c.nombre;
        EXPECT_EQ(r.informe.operadores_eliminados_enteros, c.enteros) << c.nombre;
    }
}

// /W mixes two forms: "10 [500 /x 600]" gives widths one by one from code 10, and "20 30 250"
// gives one width to a range, both ends included. The range from 100 to 70000 is cut after 65536
// codes, so its last one is 100 + 65535 = 65635.
TEST(CortarGlifos, AnchosDeLasFuentes) {
    auto doc = bp::cargar(armar_pdf(
        {"<< >>",
         "<< /A << /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /W [10 [500 /x 600] 20 30 250 "
         "100 70000 7] >>] >> "
         "/B << /Subtype /Type3 /FirstChar 65 /Widths [1 2] /FontMatrix [0.01 0 0 0.01 0 0] "
         "/FontDescriptor << /MissingWidth 3 >> >> "
         "/C << /Subtype /Type0 /Encoding /Identity-H /DescendantFonts [<< /DW 900 >>] >> >>"}));
    ASSERT_TRUE(doc);
    const bp::Diccionario& f = *doc->diccionario(brevian::pdf::IdObjeto{2, 0});
    auto a = bc::anchos_de_fuente(*doc, f, "A");
    ASSERT_TRUE(a && a->usable);
    EXPECT_EQ(a->bytes_por_codigo, 2);
    EXPECT_EQ(a->anchos.at(10), 500);
    EXPECT_FALSE(a->anchos.contains(11));  // /x cuenta la posición pero no da ancho
    EXPECT_EQ(a->anchos.at(12), 600);
    EXPECT_EQ(a->anchos.at(20), 250);
    EXPECT_EQ(a->anchos.at(30), 250);
    EXPECT_FALSE(a->anchos.contains(31));
    EXPECT_EQ(a->anchos.at(65635), 7);  // un tramo se corta a 65536 códigos
    EXPECT_FALSE(a->anchos.contains(65636));
    EXPECT_EQ(a->ancho_por_omision, 1000);
    auto b = bc::anchos_de_fuente(*doc, f, "B");
    // Type3 widths are in glyph units and go through /FontMatrix: 0.01 is ten times the usual
    // 0.001, so 2 becomes 20 and the /MissingWidth of 3 becomes 30.
    ASSERT_TRUE(b && b->usable);
    EXPECT_EQ(b->anchos.at(66), 20);  // escala 10 por la FontMatrix
    EXPECT_EQ(b->ancho_por_omision, 30);
    EXPECT_EQ(bc::anchos_de_fuente(*doc, f, "C")->ancho_por_omision, 900);
    // A font name that is not in the dictionary gives no result at all, unlike a font that is
    // found but whose usable is false.
    EXPECT_FALSE(bc::anchos_de_fuente(*doc, f, "Z"));
}

// Fuentes estándar sin /Widths: los anchos de su cara según su codificación y sus nombres
// habituales; sin ellos (fuente incluida o codificación desconocida), nada que usar.
TEST(CortarGlifos, AnchosDeLasFuentesEstandar) {
    auto doc = bp::cargar(armar_pdf(
        {"<< >>",
         "<< /H << /Subtype /Type1 /BaseFont /Helvetica >> "
         "/D << /Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [65 /Eacute /Euro] >> >> "
         "/T << /Subtype /TrueType /BaseFont /TimesNewRomanPS-BoldMT /Encoding /WinAnsiEncoding >> "
         "/C << /Subtype /Type1 /BaseFont /CourierNew,Italic >> "
         "/S << /Subtype /Type1 /BaseFont /Symbol >> /Z << /Subtype /Type1 /BaseFont /ZapfDingbats >> "
         "/M << /Subtype /Type1 /BaseFont /Helvetica /Encoding /MacRomanEncoding >> "
         "/N << /Subtype /Type1 /BaseFont /Arial-Black >> "
         "/I << /Subtype /Type1 /BaseFont /Helvetica /FontDescriptor << /FontFile 3 0 R >> >> >>",
         "<< >>"}));
    ASSERT_TRUE(doc);
    const bp::Diccionario& f = *doc->diccionario(brevian::pdf::IdObjeto{2, 0});
    // Keeps two outcomes apart: -1 when the font has no usable widths, and 0 when it has them but
    // none for this code.
    auto ancho = [&](const char* fuente, uint32_t codigo) -> float {
        auto a = bc::anchos_de_fuente(*doc, f, fuente);
        if (!a || !a->usable) return -1;
        auto it = a->anchos.find(codigo);
        return it == a->anchos.end() ? 0 : it->second;
    };
    EXPECT_EQ(ancho("H", 'W'), 944);
    // 222 is the width of the curly quote; the straight one that ASCII has at 0x27 measures 191 in
    // Helvetica.
    EXPECT_EQ(ancho("H", 0x27), 222);  // StandardEncoding: quoteright
    EXPECT_EQ(ancho("H", 0x80), 0);    // sin glifo en StandardEncoding
    EXPECT_EQ(ancho("D", 'A'), 667);   // Eacute
    // /Differences counts up from 65, so /Euro falls on B. Helvetica's own B is 667, so 556 shows
    // that the replacement was applied; C lies past the list and keeps its width.
    EXPECT_EQ(ancho("D", 'B'), 556);   // Euro
    EXPECT_EQ(ancho("D", 'C'), 722);
    EXPECT_EQ(ancho("T", 0x80), 500);  // WinAnsi: Euro de Times-Bold
    EXPECT_EQ(ancho("T", 'W'), 1000);
    EXPECT_EQ(ancho("C", 'i'), 600);
    // Symbol has its own built-in encoding, in which code 'a' is alpha; going through
    // StandardEncoding would look for the wrong glyph.
    EXPECT_EQ(ancho("S", 'a'), 631);   // alpha
    EXPECT_EQ(ancho("Z", '!'), 974);
    EXPECT_EQ(ancho("M", 'A'), -1);
    // Arial-Black must not be taken for Arial because of how its name begins: its glyphs are wider
    // and the adjustments would fall short.
    EXPECT_EQ(ancho("N", 'A'), -1);
    // The name says Helvetica, but the font program is embedded and may have other widths, so the
    // standard ones are not used.
    EXPECT_EQ(ancho("I", 'A'), -1);
}
