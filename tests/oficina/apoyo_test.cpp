/*
 * Pins down the small rules that turn positioned PDF text into document structure: list markers,
 * font families, dominant sizes, repetition keys, and the splitting of a row into segments and
 * gaps. Most checks are tables of input and expected result, so a changed threshold shows up as
 * one failing row named by its text. The layout checks build runs by hand and pass them with a
 * list of indices, which is how the functions choose the runs to look at.
 */
#include "motor/oficina/apoyo.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "motor/oficina/disposicion.hpp"
#include "tests/oficina/tramos_prueba.hpp"

using namespace brevian;
using namespace brevian::motor;
using namespace brevian::motor::oficina;

namespace {

TramoTexto tramo(std::string texto, float x, float derecha, float tamano = 10) {
    return prueba::tramo_texto(std::move(texto), x, derecha, 700, tamano);
}

}  // namespace

TEST(OficinaApoyo, MarcadoresDeLista) {
    struct Caso {
        const char* texto;
        bool hay;
        const char* marca;
        char32_t estilo;
        uint32_t numero;
        bool numerada;
        // Counted in characters, not bytes: the bullet takes three bytes in UTF-8, yet with its
        // single separator it counts as 2.
        uint64_t consumidos;
    };
    // A bullet accepts one space or one tab after it, a number only a space. Four-digit limits and
    // the like show in the rejected rows: 12345. is too long, ab) is neither a single letter nor
    // roman. The dash keeps its own text but shares the bullet style.
    const Caso casos[] = {
        {"\u2022 Texto", true, "\u2022", 0x2022, 0, false, 2},
        {"\u2022\tTexto", true, "\u2022", 0x2022, 0, false, 2},
        {"- Texto", true, "-", 0x2022, 0, false, 2},
        {"\uF0B7 Texto", true, "\u2022", 0x2022, 0, false, 2},  // viñeta de la fuente Symbol
        {"\u2022  Texto", false, "", 0, 0, false, 0},
        {"1. Texto", true, "1.", '1', 1, true, 3},
        {"12) x", true, "12)", '1', 12, true, 4},
        {"0. x", true, "0.", '1', 0, true, 3},
        {"12345. x", false, "", 0, 0, false, 0},
        {"1.\tx", false, "", 0, 0, false, 0},
        {"iv. x", true, "iv.", 'i', 4, true, 4},
        {"IV) x", true, "IV)", 'I', 4, true, 4},
        {"c) x", true, "c)", 'a', 3, true, 3},  // una c sola es letra, no romano
        {"i) x", true, "i)", 'i', 1, true, 3},
        {"B. x", true, "B.", 'A', 2, true, 3},
        {"ab) x", false, "", 0, 0, false, 0},
        {"1.5 kg", false, "", 0, 0, false, 0},
        {"ab", false, "", 0, 0, false, 0},
    };
    for (const auto& c : casos) {
        auto m = detectar_marcador(c.texto);
        ASSERT_EQ(m.has_value(), c.hay) << c.texto;
        if (!m) continue;
        EXPECT_EQ(m->texto, c.marca) << c.texto;
        EXPECT_EQ(m->estilo, c.estilo) << c.texto;
        EXPECT_EQ(m->numero, c.numero) << c.texto;
        EXPECT_EQ(m->numerada, c.numerada) << c.texto;
        EXPECT_EQ(m->consumidos, c.consumidos) << c.texto;
    }
}

TEST(OficinaApoyo, NumerosRomanos) {
    // The form is not validated: a letter smaller than the next one is subtracted, so ic gives 100
    // - 1 = 99 and vx gives 10 - 5 = 5, while iiii adds up to 4. Mixed case, seven letters and a
    // lone v are refused.
    const std::pair<const char*, std::optional<uint32_t>> casos[] = {
        {"iv", 4}, {"XII", 12}, {"i", 1}, {"iiii", 4}, {"ic", 99}, {"vx", 5},
        {"v", std::nullopt}, {"Iv", std::nullopt}, {"iiiiiii", std::nullopt}, {"", std::nullopt}, {"xm", std::nullopt}};
    for (auto [t, v] : casos) EXPECT_EQ(es_numero_romano(t), v) << t;
    EXPECT_EQ(valores_romanos("IvXlcM"), (std::vector<uint32_t>{1, 5, 10, 50, 100, 100}));
    EXPECT_EQ(resto_de_texto("Año", 1), "ño");
    EXPECT_EQ(resto_de_texto("ab", 5), "");
}

TEST(OficinaApoyo, FamiliasDeFuente) {
    struct Caso {
        const char* nombre;
        const char* familia;
        bool mono;
    };
    // Subset tags and style suffixes go first, then known names map to an office family, as
    // Helvetica to Arial. Names that look generated, such as F1 or 4F2A, fall back to Times New
    // Roman. Others are split into words where case changes or digits begin.
    const Caso casos[] = {
        {"ABCDEF+ArialMT", "Arial", false},
        {"TimesNewRomanPS-BoldMT", "Times New Roman", false},
        {"Arial,Bold", "Arial", false},
        {"CourierNewPSMT", "Courier New", true},
        {"ABCDEF+Helvetica", "Arial", false},
        {"Symbol", "Symbol", false},
        {"LiberationMono", "Courier New", true},
        {"F1", "Times New Roman", false},
        {"T3Font_1", "Times New Roman", false},
        {"4F2A", "Times New Roman", false},
        {"Calibri-Bold", "Calibri", false},
        {"BookAntiqua", "Book Antiqua", false},
        {"MSGothic", "MS Gothic", false},
        {"SegoeUI", "Segoe UI", false},
        {"Code128", "Code 128", false},
        {"DejaVuSansMono", "Deja Vu Sans Mono", true},
        {"ABCDEF+GHIJKL+Verdana", "Verdana", false},  // el nombre propio pierde hasta dos etiquetas
    };
    for (const auto& c : casos) {
        TramoTexto t;
        t.fuente = c.nombre;
        auto f = familia_de_fuente(t);
        EXPECT_EQ(f.familia, c.familia) << c.nombre;
        EXPECT_EQ(f.monoespaciada, c.mono) << c.nombre;
    }
    // Con descripción PDF: la familia manda, y sin nombre útil deciden sus banderas.
    TramoTexto t;
    // The same run is changed step by step, so order matters: the sans serif flag is still set
    // when the family arrives, which proves that the family wins.
    t.fuente = "F3";
    t.fuente_pdf = FuentePdf{};
    t.fuente_pdf->nombre_base = "";
    t.fuente_pdf->monoespaciada = true;
    EXPECT_EQ(familia_de_fuente(t).familia, "Courier New");
    t.fuente_pdf->monoespaciada = false;
    t.fuente_pdf->clase_serifa = ClaseSerifa::SinSerifa;
    EXPECT_EQ(familia_de_fuente(t).familia, "Arial");
    t.fuente_pdf->familia = "Gill Sans";
    EXPECT_EQ(familia_de_fuente(t).familia, "Gill Sans");
}

TEST(OficinaApoyo, TamanoDominanteClavesYGrupos) {
    std::vector<TramoTexto> ts{tramo("Hola", 0, 1, 10), tramo("Mundo", 0, 1, 12), tramo("ab", 0, 1, 10),
                               tramo("cd", 0, 1, 12), tramo("", 0, 1, 10.24f), tramo("", 0, 1, 10.26f)};
    // Sizes are weighted by characters: Mundo has five at 12 points against four for Hola at 10,
    // so 12 wins.
    EXPECT_EQ(tamano_dominante({0, 1}, ts), 12.0f);
    EXPECT_EQ(tamano_dominante({2, 3}, ts), 12.0f);  // empate: el mayor
    EXPECT_EQ(tamano_dominante({}, ts), 10.0f);
    EXPECT_EQ(tamano_dominante({4}, ts), 10.0f);
    // Sizes round to the nearest half point: 10.26 goes up to 10.5, while 10.24 above goes down to
    // 10.
    EXPECT_EQ(tamano_dominante({5}, ts), 10.5f);

    // Each digit becomes one #, so pages 3 and 4 share a key but pages 9 and 10 do not.
    EXPECT_EQ(clave_de_repeticion("  Informe   anual 2024 "), "Informe anual ####");
    EXPECT_EQ(clave_de_repeticion("Página 3 de 12"), "Página # de ##");
    EXPECT_EQ(clave_de_repeticion(" \u00A0 "), "");

    // Input need not be sorted. Each value is compared with its neighbour, not with the group
    // mean: 14.5 is 2.5 from 12 and joins, though 3.5 from the mean of 10 and 12. The result is
    // 36.5 / 3.
    auto g = agrupar_posiciones({20, 14.5f, 10, 12}, 3);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_NEAR(g[0], 12.166667f, 1e-5);
    EXPECT_EQ(g[1], 20.0f);
    EXPECT_TRUE(agrupar_posiciones({}, 3).empty());
    EXPECT_EQ(medidas_de_elementos({{1, 2, 3}, {10}}), (std::vector<float>{2, 10}));
}

TEST(OficinaApoyo, RedondeoSaturado) {
    EXPECT_EQ(redondear(2.5f), 3);
    EXPECT_EQ(redondear(-2.5f), -3);
    EXPECT_EQ(redondear(std::numeric_limits<float>::quiet_NaN()), 0);
    // Converting a float outside the integer range is undefined in C++, so the result stops at the
    // type's limit.
    EXPECT_EQ(redondear(std::numeric_limits<float>::infinity()), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(redondear(-1e30f), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(clave_tamano(1e30f), std::numeric_limits<int32_t>::max());
}

TEST(OficinaDisposicion, FilasEnTrozosYHuecos) {
    std::vector<TramoTexto> ts{tramo("a", 100, 150), tramo("b", 160, 200), tramo("c", 220, 260)};
    // At size 10 the gap of 10 between a and b joins them, while the gap of 20 before c starts a
    // new segment.
    auto f = segmentar_fila({0, 1, 2}, ts);
    ASSERT_EQ(f.segmentos.size(), 2u);
    EXPECT_EQ(f.segmentos[0].x0, 100);
    EXPECT_EQ(f.segmentos[0].x1, 200);
    EXPECT_EQ(f.segmentos[1].x0, 220);
    // El tramo grande salta un hueco mayor; el orden de entrada no importa y la base es la
    // del tramo de más a la izquierda.
    ts[2].tamano = 18;
    ts[0].y = 701;
    f = segmentar_fila({2, 1, 0}, ts);
    EXPECT_EQ(f.segmentos.size(), 1u);
    EXPECT_EQ(f.base, 701);
    EXPECT_EQ(f.tamano, 10);

    // The first and last gaps lie within half a point of the limits 100 and 300, so they are
    // margins, not interior gaps. A width of exactly 8 is enough; 7.9 is not.
    auto h = huecos_interiores({{100.4f, 120}, {150, 158}, {150, 157.9f}, {290, 299.6f}}, 100, 300, 8);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0], (Hueco{150, 158}));
    EXPECT_EQ(diferencias_consecutivas({72, 150, 300}), (std::vector<float>{78, 150}));
    EXPECT_TRUE(diferencias_consecutivas({72}).empty());
    EXPECT_EQ(posiciones_libres({true, false, false, true}, 1, 4), (std::vector<std::size_t>{1, 2}));
    EXPECT_TRUE(posiciones_libres({true, false}, 2, 1).empty());
}
