/*
 * Covers the conversion of UTF-8 text to single-byte WinAnsi and the small text helpers around it:
 * splitting into lines and words, joining characters back into UTF-8, and writing bytes as hex.
 * Characters without a WinAnsi byte become '?', controls included, so output length follows the
 * character count.
 */
#include <gtest/gtest.h>

#include "motor/comun/winansi.hpp"

using namespace brevian::motor;

TEST(WinAnsi, Codificacion) {
    const std::pair<std::string, std::string> casos[] = {
        {"Año €", "\x41\xF1\x6F\x20\x80"},
        {"\u201CSí\u201D", "\x93\x53\xED\x94"},
        {"\t\n\r\x7F\u0085\u0080", "??????"},
        {"Œuvre", "\x8C" "uvre"},
        {"\U0001F600", "?"},
        {"\u00A0\u00AD\u00FF", "\xA0\xAD\xFF"},
        {"ő Ω Я 日", "? ? ? ?"},
        {"\u2026\u2019\u2022\u0178\u20AC", "\x85\x92\x95\x9F\x80"},
        {"", ""},
    };
    for (const auto& [texto, bytes] : casos) EXPECT_EQ(codificar_winansi(texto), bytes) << texto;
}

TEST(WinAnsi, NuncaHuecosDe1252) {
    // Ningún carácter da los bytes que 1252 deja sin asignar, y ninguno da bytes de control.
    for (char32_t c = 0; c < 0x3000; ++c) {
        uint8_t b = byte_winansi(c);
        EXPECT_TRUE(b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D) << uint32_t(c);
        EXPECT_TRUE(b >= 0x20 && b != 0x7F) << uint32_t(c);
    }
    int asignados = 0;
    // '?' is 0x3F and falls below the 0x80 limit, so unmapped characters add nothing. Bytes 0x80
    // to 0x9F are 32, less the 5 unassigned ones, which leaves 27.
    for (char32_t c = 0x100; c < 0x3000; ++c) asignados += byte_winansi(c) >= 0x80;
    EXPECT_EQ(asignados, 27);
}

TEST(WinAnsi, PartirTexto) {
    using V = std::vector<std::string>;
    // A final newline ends the last line without opening another, and one CR before LF is removed
    // with it. Extra parentheses keep the commas inside the braces from splitting the macro
    // arguments.
    EXPECT_EQ(partir_texto("a\r\nb\n"), (V{"a", "b"}));
    EXPECT_EQ(partir_texto("a\n\nb"), (V{"a", "", "b"}));
    EXPECT_EQ(partir_texto(""), V{});
    EXPECT_EQ(partir_texto("\n"), V{""});
    EXPECT_EQ(partir_texto("a\rb\nc\r"), (V{"a\rb", "c\r"}));
    EXPECT_EQ(partir_texto("x\r\r\n"), V{"x\r"});
}

TEST(WinAnsi, TrozosEntreEspacios) {
    using V = std::vector<std::string_view>;
    EXPECT_EQ(trozos_entre_espacios("  uno\tdos\u3000tres  "), (V{"uno", "dos", "tres"}));
    EXPECT_EQ(trozos_entre_espacios(" \t\u00A0\u2028\u0085 "), V{});
    EXPECT_EQ(trozos_entre_espacios("a\u202Fb\u205Fc\u1680d\u2000e\u200Af"),
              (V{"a", "b", "c", "d", "e", "f"}));
    // U+200B no es White_Space.
    EXPECT_EQ(trozos_entre_espacios("a\u200Bb"), V{"a\u200Bb"});
    std::string s = "ñu  año";
    // The views point into s, so s must outlive them. The second word starts at byte 5: two for ñ,
    // one for u and two spaces.
    auto t = trozos_entre_espacios(s);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1].data(), s.data() + 5);  // vistas, no copias
}

TEST(WinAnsi, TextoDeCajasYCaracteres) {
    // The numbers paired with the characters leave no trace in the text.
    EXPECT_EQ(texto_de_cajas({{U'H', 7}, {U'ó', 1}, {U'\U0001F600', 2}}), "Hó\U0001F600");
    EXPECT_EQ(texto_de_cajas({}), "");
    EXPECT_EQ(texto_de_caracteres({U'ñ', U'€', U'a'}), "ñ€a");
}

TEST(WinAnsi, Hex) {
    std::string s = "x";
    // Appends to what s already holds, two lowercase digits per byte with the leading zero kept.
    anadir_hex_de_bytes(std::string("\x00\x0F\xA0\xFF", 4), s);
    EXPECT_EQ(s, "x000fa0ff");
    s.clear();
    anadir_hex_de_bytes("\n", s);
    EXPECT_EQ(s, "0a");
}
