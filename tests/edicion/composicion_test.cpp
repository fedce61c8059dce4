// Composición del texto nuevo de un párrafo sin documento: palabras, líneas y colocación.
#include <gtest/gtest.h>

#include "motor/edicion/composicion.hpp"

using namespace brevian::motor;
using brevian::motor::composicion::colocar_lineas;
using brevian::motor::composicion::LineaRica;
using brevian::motor::composicion::MarcoLineas;
using brevian::motor::composicion::medir_palabras;
using brevian::motor::composicion::partir_en_lineas;

namespace {

// Cada carácter mide 10 pt y el espacio 5 pt, en cualquier tramo.
float medida(std::size_t, const std::u32string& t) { return t == U" " ? 5.0f : 10.0f * static_cast<float>(t.size()); }

MarcoLineas marco(float primera, float limite) {
    MarcoLineas m;
    m.izquierda = 0;
    m.derecha = limite;
    m.primera_inicio = primera;
    m.cuerpo_inicio = 0;
    m.limite = limite;
    return m;
}

std::vector<std::vector<std::size_t>> palabras_por_linea(const std::vector<LineaRica>& ls) {
    std::vector<std::vector<std::size_t>> r;
    for (const auto& l : ls) r.push_back(l.palabras);
    return r;
}

}  // namespace

TEST(Composicion, PalabrasConPiezasDeCadaTramoYSaltosForzados) {
    // "ab" + "c d": la primera palabra lleva dos piezas; "\n" da un salto sin piezas.
    auto ps = medir_palabras({U"ab", U"c d\ne"}, medida);
    ASSERT_EQ(ps.size(), 4u);
    ASSERT_EQ(ps[0].piezas.size(), 2u);
    EXPECT_EQ(ps[0].piezas[0].tramo, 0u);
    EXPECT_EQ(ps[0].piezas[1].tramo, 1u);
    EXPECT_FLOAT_EQ(ps[0].ancho, 30);
    EXPECT_FLOAT_EQ(ps[0].espacio, 5);
    EXPECT_EQ(ps[1].piezas.front().texto, U"d");
    EXPECT_TRUE(ps[2].forzado);
    EXPECT_TRUE(ps[2].piezas.empty());
    EXPECT_EQ(ps[3].piezas.front().texto, U"e");
    // El espacio que no se parte queda dentro de la palabra.
    EXPECT_EQ(medir_palabras({U"a\u00A0b"}, medida).size(), 1u);
}

TEST(Composicion, PartirEnLineasConHolguraSangriaYSaltos) {
    // aa bb cc: 20 pt cada palabra y 5 pt de espacio; "aa bb" mide 45.
    const auto ps = medir_palabras({U"aa bb cc\ndd"}, medida);
    struct Caso {
        float primera, limite;
        std::vector<std::vector<std::size_t>> lineas;
    } casos[] = {
        {0, 50, {{0, 1}, {2}, {4}}},     // cc no cabe; el salto cierra su línea
        {0, 44.5f, {{0, 1}, {2}, {4}}},  // media unidad de holgura: 45 cabe en 44,5
        {0, 44.4f, {{0}, {1}, {2}, {4}}},
        {10, 50, {{0}, {1, 2}, {4}}},    // la sangría de la primera línea la acorta
        {0, 100, {{0, 1, 2}, {4}}},
    };
    for (const auto& c : casos) {
        auto ls = partir_en_lineas(ps, marco(c.primera, c.limite));
        EXPECT_EQ(palabras_por_linea(ls), c.lineas) << c.primera << " " << c.limite;
        ASSERT_GE(ls.size(), 2u);
        EXPECT_TRUE(ls[ls.size() - 2].forzada);
        EXPECT_TRUE(ls.back().ultima);
        EXPECT_FALSE(ls.front().ultima);
    }
}

TEST(Composicion, ColocarSegunLaAlineacion) {
    std::vector<TramoNuevo> tramos(1);
    const auto ps = medir_palabras({U"aa bb cc"}, medida);
    const MarcoLineas m = marco(0, 50);
    const auto ls = partir_en_lineas(ps, m);  // "aa bb" y "cc"
    struct Caso {
        Alineacion a;
        std::vector<float> x;  // de cada objeto de texto
    } casos[] = {
        {Alineacion::Izquierda, {0, 0}},
        {Alineacion::Derecha, {5, 30}},
        {Alineacion::Centrada, {2.5f, 15}},
        // Justificada: el espacio de la primera línea se ensancha y la parte en dos objetos;
        // la última no se ensancha.
        {Alineacion::Justificada, {0, 30, 0}},
    };
    for (const auto& c : casos) {
        auto col = colocar_lineas(ps, ls, m, c.a, 700, 14, tramos, {true}, false);
        std::vector<float> x;
        for (const auto& t : col.colocados) x.push_back(t.x);
        EXPECT_EQ(x, c.x) << static_cast<int>(c.a);
        EXPECT_FLOAT_EQ(col.colocados.back().base, 686);
        EXPECT_TRUE(col.palabras.empty());
    }
    auto izq = colocar_lineas(ps, ls, m, Alineacion::Izquierda, 700, 14, tramos, {true}, true);
    EXPECT_EQ(izq.colocados.front().texto, U"aa bb");
    ASSERT_EQ(izq.palabras.size(), 3u);
    EXPECT_EQ(izq.palabras[1].texto, U"bb");
    EXPECT_FLOAT_EQ(izq.palabras[1].caja[0], 25);
    // Sin espacio en la fuente, cada palabra es un objeto.
    EXPECT_EQ(colocar_lineas(ps, ls, m, Alineacion::Izquierda, 700, 14, tramos, {false}, false).colocados.size(), 3u);
}

TEST(Composicion, SubrayadoSoloDeLoSubrayadoYDelEspacioEntreDosSubrayados) {
    // "aa" y "bb" subrayados, "cc" no: el espacio entre aa y bb se subraya; el de bb a cc, no.
    std::vector<TramoNuevo> tramos(2);
    tramos[0].subrayado = true;
    const auto ps = medir_palabras({U"aa bb ", U"cc"}, medida);
    const MarcoLineas m = marco(0, 200);
    auto col = colocar_lineas(ps, partir_en_lineas(ps, m), m, Alineacion::Izquierda, 700, 14, tramos,
                              {true, true}, false);
    ASSERT_EQ(col.subrayados.size(), 3u);
    EXPECT_FLOAT_EQ(col.subrayados[0].izquierda, 0);
    EXPECT_FLOAT_EQ(col.subrayados[1].izquierda, 20);
    EXPECT_FLOAT_EQ(col.subrayados[1].derecha, 25);
    EXPECT_FLOAT_EQ(col.subrayados[2].derecha, 45);
    ASSERT_EQ(col.colocados.size(), 2u);  // un objeto por tramo
    EXPECT_EQ(col.colocados[0].texto, U"aa bb ");
    EXPECT_FLOAT_EQ(col.colocados[1].x, 50);
}
