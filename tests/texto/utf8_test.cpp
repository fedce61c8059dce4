/*
 * Pins down how UTF-8 is read one character at a time and how malformed input is measured and
 * replaced. The low-level read reports a length, or 0 plus the size of the broken part, and the
 * stepping and replacing functions are compared on one mixed string because they count errors
 * differently.
 */
#include <gtest/gtest.h>

#include "motor/comun/utf8.hpp"

using namespace brevian::motor;

TEST(Utf8, LecturaDeUnCaracter) {
    struct Caso {
        const char* nombre;
        std::string bytes;
        std::size_t longitud;  // 0: no válido
        char32_t c;            // si es válido
        std::size_t parte;     // si no lo es
    };
    // The broken part is the longest prefix that could still start a valid character. E0 80 gives
    // 1, since E0 needs A0 to BF next, while F0 9F 98 followed by "A" gives 3.
    const Caso casos[] = {
        {"ascii", "A", 1, U'A', 0},
        {"dos bytes", "\xC3\xB1", 2, U'ñ', 0},
        {"tres bytes", "\xE2\x82\xAC", 3, U'€', 0},
        {"cuatro bytes", "\xF0\x9F\x98\x80", 4, U'\U0001F600', 0},
        {"el mayor", "\xF4\x8F\xBF\xBF", 4, U'\U0010FFFF', 0},
        {"sobrelargo de dos", "\xC0\x80", 0, 0, 1},
        {"sobrelargo de tres", "\xE0\x80\x80", 0, 0, 1},
        {"sobrelargo de cuatro", "\xF0\x80\x80\x80", 0, 0, 1},
        {"sustituto", "\xED\xA0\x80", 0, 0, 1},
        {"mayor que U+10FFFF", "\xF4\x90\x80\x80", 0, 0, 1},
        {"primer byte imposible", "\xF5\x80\x80\x80", 0, 0, 1},
        {"continuación suelta", "\x80", 0, 0, 1},
        {"corto al final", "\xE2\x82", 0, 0, 2},
        {"cortado por un ascii", "\xF0\x9F\x98" "A", 0, 0, 3},
    };
    for (const auto& k : casos) {
        char32_t c = 0;
        std::size_t parte = 0;
        EXPECT_EQ(utf8::leer(k.bytes, 0, c, &parte), k.longitud) << k.nombre;
        if (k.longitud)
            EXPECT_EQ(c, k.c) << k.nombre;
        else
            EXPECT_EQ(parte, k.parte) << k.nombre;
        // Each row holds one sequence, so the text is valid exactly when the length read covers
        // it; a length of 0 never equals these non-empty sizes.
        EXPECT_EQ(utf8::valido(k.bytes), k.longitud == k.bytes.size()) << k.nombre;
    }
}

TEST(Utf8, SustitucionPorPartesMaximasOPorBytes) {
    // siguiente: una sustitución por parte máxima válida; reemplazar_invalidos: una por byte
    // que no empieza una secuencia válida.
    const std::string s = "a\xE2\x82" "b\xC0\x80\xF0\x9F\x98\x80";
    std::u32string leidos;
    // siguiente advances i, so the loop has no increment. The 10 bytes yield 6 characters here,
    // but 7 after reemplazar_invalidos, which replaces E2 and 82 separately.
    for (std::size_t i = 0; i < s.size();) leidos.push_back(utf8::siguiente(s, i));
    EXPECT_EQ(leidos, U"a\uFFFDb\uFFFD\uFFFD\U0001F600");
    EXPECT_EQ(utf8::reemplazar_invalidos(s), "a\uFFFD\uFFFDb\uFFFD\uFFFD\U0001F600");
    EXPECT_EQ(utf8::reemplazar_invalidos("sin cambios ñ"), "sin cambios ñ");
}
