/*
 * Checks conversion between PDF text strings and UTF-8, along with the dates, XML escapes and
 * Base64 handled beside them. Decoding picks a path from the leading bytes: FE FF means UTF-16BE,
 * EF BB BF means UTF-8, and anything else is read as PDFDocEncoding. Fixed tables pin the edge
 * cases of each path. A randomised run then feeds decoder output back through the encoder and on
 * to the WinAnsi conversion, so a change in one of them can show up there.
 */
#include <gtest/gtest.h>

#include <random>

#include "motor/comun/texto_pdf.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/comun/winansi.hpp"

using namespace brevian;
using namespace brevian::motor;

namespace {

// Wraps the bytes in a literal PDF string, so callers pass raw bytes without PDF escapes. A
// missing result is reported by the EXPECT and then becomes "<ausente>", which lets the remaining
// table rows run.
std::string decodificar(std::string bytes) {
    auto r = decodificar_texto_pdf(pdf::Objeto::literal(std::move(bytes)));
    EXPECT_TRUE(r.has_value());
    return r.value_or("<ausente>");
}

}  // namespace

// Absent and empty are different results: a non-string object gives no value, while an empty
// string gives a present, empty text.
TEST(TextoPdf, NoCadenaEsAusente) {
    EXPECT_FALSE(decodificar_texto_pdf(pdf::Objeto(int64_t{5})));
    EXPECT_FALSE(decodificar_texto_pdf(pdf::Objeto::nombre("Titulo")));
    EXPECT_FALSE(decodificar_texto_pdf(pdf::Objeto(pdf::IdObjeto{3, 0})));
    EXPECT_FALSE(decodificar_texto_pdf(pdf::Objeto()));
    EXPECT_EQ(decodificar_texto_pdf(pdf::Objeto::hex("")), std::optional<std::string>(""));
}

TEST(TextoPdf, Decodificacion) {
    struct Caso {
        const char* nombre;
        std::string bytes;
        std::string texto;
    };
    // Rows containing a 00 byte pass an explicit length, because building a std::string from a
    // plain literal stops at the first NUL. Literals such as "\xFF" "a" are split because a hex
    // escape would otherwise take the following letter as another digit. For the surrogate pair
    // D83D DE00, 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired half becomes one U+FFFD and
    // the next unit is still read; an odd last byte is dropped.
    const Caso casos[] = {
        {"utf16 simple", std::string("\xFE\xFF\x00T\x00\xED", 6), "T\u00ED"},
        {"utf16 impar", std::string("\xFE\xFF\x00\x41\x00", 5), "A"},
        {"utf16 alta seguida de otra", std::string("\xFE\xFF\xD8\x00\x00\x41", 6), "\uFFFDA"},
        {"utf16 alta al final", std::string("\xFE\xFF\x00\x41\xD8\x3D", 6), "A\uFFFD"},
        {"utf16 baja suelta", std::string("\xFE\xFF\xDE\x00\x00\x42", 6), "\uFFFDB"},
        {"utf16 par", std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6), "\U0001F600"},
        {"utf16 solo marca", "\xFE\xFF", ""},
        {"utf8 con marca", "\xEF\xBB\xBF" "A\xFF", "A\uFFFD"},
        {"utf8 válido", "\xEF\xBB\xBF" "Ni\xC3\xB1o \xE2\x82\xAC", "Niño €"},
        {"utf8 truncado", "\xEF\xBB\xBF\xE2\x82", "\uFFFD"},
        {"un FE", "\xFE", "\u00FE"},
        {"EF BB sin BF", "\xEF\xBB", "\u00EF\u00BB"},
        {"ascii", "Hola (1)", "Hola (1)"},
        {"latin-1 común", "Espa\xF1" "a", "España"},
        // Sin marca de orden es PDFDocEncoding, no Latin-1.
        {"comillas y guiones", "\x8D" "x\x8E \x84 \x85", "\u201Cx\u201D \u2014 \u2013"},
        {"viñeta y euro", "\x80\xA0", "\u2022\u20AC"},
        {"ligadura fi", "\x93", "\uFB01"},
        {"breve y tilde", "\x18\x1F", "\u02D8\u02DC"},
        {"sin definir", "\x7F\x9F\xAD", "\u007F\u009F\u00AD"},
    };
    for (const auto& c : casos) EXPECT_EQ(decodificar(c.bytes), c.texto) << c.nombre;
}

TEST(TextoPdf, CodificacionYVuelta) {
    auto o = codificar_texto_pdf("");
    // Ends the test here if there is no string, since the next lines dereference the result.
    ASSERT_TRUE(o.como_cadena());
    EXPECT_FALSE(o.como_cadena()->hex);
    EXPECT_EQ(o.como_cadena()->bytes, "");

    // ASCII stays a literal string, with parentheses and backslash held raw in bytes and no
    // escapes added at this stage.
    o = codificar_texto_pdf("a(b)\\c\t");
    EXPECT_FALSE(o.como_cadena()->hex);
    EXPECT_EQ(o.como_cadena()->bytes, "a(b)\\c\t");

    // 0x18-0x1F no son controles en PDFDocEncoding: van en UTF-16 para leerse igual.
    o = codificar_texto_pdf("\x1F");
    EXPECT_TRUE(o.como_cadena()->hex);
    EXPECT_EQ(o.como_cadena()->bytes, std::string("\xFE\xFF\x00\x1F", 4));

    // A single non-ASCII letter moves the whole text to UTF-16BE, written as hex: 2 mark bytes
    // plus 6 characters of 2 bytes give 14.
    o = codificar_texto_pdf("Título");
    EXPECT_TRUE(o.como_cadena()->hex);
    EXPECT_EQ(o.como_cadena()->bytes,
              std::string("\xFE\xFF\x00T\x00\xED\x00t\x00u\x00l\x00o", 14));

    o = codificar_texto_pdf("\U0001F600");
    EXPECT_EQ(o.como_cadena()->bytes, std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6));

    for (const char* t : {"", "plain", "Año", "Ελληνικά", "日本語 \U0001F600 x", "\x01\x1F",
                          "\u201Cq\u201D \u20AC"}) {
        auto d = decodificar_texto_pdf(codificar_texto_pdf(t));
        EXPECT_EQ(d, std::optional<std::string>(t)) << t;
    }
}

TEST(TextoPdf, Fechas) {
    EXPECT_EQ(fecha_pdf(0), "D:19700101000000Z");
    // Times before 1970 are clamped to the epoch.
    EXPECT_EQ(fecha_pdf(-5), "D:19700101000000Z");
    EXPECT_EQ(fecha_pdf(1797258125), "D:20261214142205Z");
    EXPECT_EQ(fecha_pdf(951782400), "D:20000229000000Z");   // bisiesto de siglo
    EXPECT_EQ(fecha_pdf(4107542399), "D:21000228235959Z");  // 2100 no es bisiesto
    EXPECT_EQ(fecha_pdf(4107542400), "D:21000301000000Z");
    // The current time varies, so its shape is checked: "D:", 14 digits and "Z" make 17
    // characters, and "D:2" fits the years 2000 to 2999.
    auto ahora = fecha_pdf_ahora();
    EXPECT_EQ(ahora.size(), 17u);
    EXPECT_EQ(ahora.substr(0, 3), "D:2");
    EXPECT_EQ(ahora.back(), 'Z');
}

// Apostrophes stay as they are, and control characters and U+FFFE or U+FFFF vanish without a
// replacement, while tab, newline and carriage return survive.
TEST(TextoPdf, EscapesXml) {
    EXPECT_EQ(escapar_xml("a<b & 'c'"), "a&lt;b &amp; 'c'");
    EXPECT_EQ(escapar_xml("\"x\">"), "&quot;x&quot;&gt;");
    EXPECT_EQ(escapar_xml("a\x01" "b\uFFFF" "c\uFFFE" "d"), "abcd");
    EXPECT_EQ(escapar_xml("a\tb\nc\rd"), "a\tb\nc\rd");
    EXPECT_EQ(escapar_xml("ñ \U0001F600"), "ñ \U0001F600");
    // Bytes que no son UTF-8 no pasan tal cual al XML.
    EXPECT_EQ(escapar_xml("a\xFF" "b"), "a\uFFFD" "b");

    // Input is treated as plain text, so an entity already present is escaped again.
    EXPECT_EQ(escapar_xml_xmp("&lt;"), "&amp;lt;");
    EXPECT_EQ(escapar_xml_xmp("T&C <x> \"y\" 'z'"), "T&amp;C &lt;x&gt; &quot;y&quot; 'z'");
    // Los caracteres de control harían el paquete ilegible: se quitan.
    EXPECT_EQ(escapar_xml_xmp("a\x02\x1F" "b\uFFFF\tc"), "ab\tc");
}

TEST(TextoPdf, Base64) {
    const std::pair<std::string, std::string> casos[] = {
        {"", ""},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {"abcd", "YWJjZA=="},
        {std::string("\x00\xFF\xFE\x3E\x3F", 5), "AP/+Pj8="},
    };
    for (const auto& [entrada, salida] : casos) EXPECT_EQ(codificar_base64(entrada), salida);
    std::string largo(1000, 'x');
    auto b = codificar_base64(largo);
    // 1000 bytes make 334 groups of three, the last one padded, and 334 * 4 = 1336 with no line
    // breaks.
    EXPECT_EQ(b.size(), 1336u);
    EXPECT_EQ(b.find('\n'), std::string::npos);
}

TEST(TextoPdf, BytesAlAzarDanSiempreUtf8Valido) {
    // The fixed seed makes a failing round repeatable with the same standard library.
    std::mt19937 g(12345);
    std::uniform_int_distribution<int> byte(0, 255), largo(0, 40);
    for (int vuelta = 0; vuelta < 3000; ++vuelta) {
        std::string b;
        int n = largo(g);
        // Un tercio con cada marca de orden, para recorrer los tres caminos.
        if (vuelta % 3 == 1) b = "\xFE\xFF";
        if (vuelta % 3 == 2) b = "\xEF\xBB\xBF";
        for (int i = 0; i < n; ++i) b.push_back(static_cast<char>(byte(g)));
        std::string t = decodificar_bytes_texto_pdf(b);
        ASSERT_TRUE(utf8::valido(t)) << vuelta;
        // Lo decodificado vuelve igual al codificarlo y decodificarlo otra vez.
        ASSERT_EQ(decodificar_texto_pdf(codificar_texto_pdf(t)), std::optional<std::string>(t));
        // Takes the raw bytes b rather than the decoded t, so malformed UTF-8 reaches the escaper
        // too.
        ASSERT_TRUE(utf8::valido(escapar_xml(b)));
        std::size_t caracteres = 0;
        // siguiente moves i forward itself, so the loop header counts characters instead of bytes.
        // WinAnsi must then give one byte per character, with '?' for those it lacks.
        for (std::size_t i = 0; i < t.size(); ++caracteres) utf8::siguiente(t, i);
        ASSERT_EQ(codificar_winansi(t).size(), caracteres);
    }
}
