/*
 * Feeds small literal inputs to the selection helpers and pins down the exact content and order of
 * what they return.
 */
#include <gtest/gtest.h>

#include "motor/comun/seleccion.hpp"

using namespace brevian;
using namespace brevian::motor;

TEST(Seleccion, Loca) {
    // The length 6 keeps the zero bytes. Short entries are big-endian 16-bit values stored halved:
    // 0, 16 and 32 become 0, 32 and 64, and 2 glyphs need 3 entries.
    std::string corto("\x00\x00\x00\x10\x00\x20", 6);
    auto c = leer_desplazamientos_loca(corto, FormatoLoca::Corto, 2);
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, (std::vector<uint32_t>{0, 32, 64}));
    EXPECT_EQ(leer_desplazamientos_loca(corto.substr(0, 4), FormatoLoca::Corto, 2).error().texto(), "fuente truncada");
    std::string largo("\x00\x00\x00\x00\x00\x01\x00\x00", 8);
    EXPECT_EQ(*leer_desplazamientos_loca(largo, FormatoLoca::Largo, 1), (std::vector<uint32_t>{0, 65536}));
    // Two glyphs need three 4-byte entries, 12 bytes, and only 8 are there.
    EXPECT_FALSE(leer_desplazamientos_loca(largo, FormatoLoca::Largo, 2));
}

TEST(Seleccion, GlifosIdsYEntradas) {
    EXPECT_EQ(glifos_existentes({5, 99, 100, 300}, 100), (std::vector<uint16_t>{5, 99}));
    uint32_t sig = 40;
    // Ids are sorted by number, then generation, before numbering, so {9, 0} gets 41 ahead of {9,
    // 1}; sig ends at the next free number.
    auto r = renumerar_ids({{9, 1}, {7, 0}, {9, 0}}, sig);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], (std::pair<pdf::IdObjeto, pdf::IdObjeto>{{7, 0}, {40, 0}}));
    EXPECT_EQ(r[1], (std::pair<pdf::IdObjeto, pdf::IdObjeto>{{9, 0}, {41, 0}}));
    EXPECT_EQ(r[2], (std::pair<pdf::IdObjeto, pdf::IdObjeto>{{9, 1}, {42, 0}}));
    EXPECT_EQ(sig, 43u);
    auto p = pares_de_glifos_usados({{3, "c"}, {1, "a"}, {2, "b"}}, std::set<uint16_t>{1, 3, 9});
    EXPECT_EQ(p, (std::vector<std::pair<uint16_t, std::string>>{{1, "a"}, {3, "c"}}));
    struct E {
        bool marca;
        std::vector<int> ids;
    };
    // Only the first entry stays: a set marca, an empty ids or an id outside the set, here 5,
    // drops an entry.
    auto e = entradas_en_conjunto(std::vector<E>{{false, {1, 2}}, {true, {1}}, {false, {}}, {false, {1, 5}}},
                                  std::set<int>{1, 2, 3});
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].ids, (std::vector<int>{1, 2}));
    EXPECT_EQ(operadores_de_operaciones({{"q", {}}, {"cm", {1, 0, 0, 1, 0, 0}}, {"Q", {}}}),
              (std::vector<std::string>{"q", "cm", "Q"}));
}
