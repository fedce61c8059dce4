/*
 * Exercises the PDF value layer in memory: the ordered dictionary, typed reads on objects, the
 * parser and the writer. Most cases push text through the parser and back out through the writer,
 * then compare strings, so a mismatch can come from either half. The last two tests isolate the
 * writer more: one feeds it numbers directly, the other writes binary strings and names and parses
 * them again to recover the same bytes.
 */
#include <gtest/gtest.h>

#include "motor/pdf/contenido.hpp"
#include "motor/pdf/lexico.hpp"
#include "motor/pdf/objeto.hpp"

using namespace brevian::pdf;

namespace {

// Parses just the first object in the text. A parse failure becomes a string starting with
// "ERROR", so tables can compare plain text and failure cases need only check the prefix.
std::string ida_y_vuelta(std::string_view entrada) {
    detalle::Lexico lx(entrada);
    auto o = detalle::leer_objeto(lx);
    if (!o) return "ERROR: " + o.error().texto();
    std::string s;
    escribir_objeto(s, *o);
    return s;
}

}  // namespace

TEST(Diccionario, ConservaOrdenYSitioAlFijar) {
    Diccionario d;
    d.fijar("B", Objeto(1));
    d.fijar("A", Objeto(2));
    d.fijar("C", Objeto(3));
    // Replaces the value 1 with 9 in B's original slot, so the order stays B, A, C instead of B
    // moving to the end.
    d.fijar("B", Objeto(9));
    std::vector<std::string> claves;
    for (const auto& [k, v] : d) claves.push_back(k);
    EXPECT_EQ(claves, (std::vector<std::string>{"B", "A", "C"}));
    EXPECT_EQ(d.obtener("B")->como_entero(), 9);
    // Removal hands back the removed value; a second removal of the same key comes back empty.
    auto q = d.quitar("A");
    ASSERT_TRUE(q);
    EXPECT_EQ(q->como_entero(), 2);
    EXPECT_FALSE(d.quitar("A"));
    EXPECT_EQ(d.size(), 2u);
    d.fijar("Type", Objeto::nombre("Page"));
    EXPECT_TRUE(d.es_tipo("Page"));
    EXPECT_FALSE(d.es_tipo("Pages"));
}

TEST(Objeto, LecturasSinConversion) {
    EXPECT_EQ(Objeto(3).como_numero(), 3.0);
    // An integer widens to a number, but 3.5 is refused as an integer rather than truncated.
    EXPECT_FALSE(Objeto(3.5).como_entero());
    EXPECT_FALSE(Objeto::literal("x").como_nombre());
    Flujo f(Diccionario{}, std::string("abc"));
    // Replacing the data must also update Length, here to 4 for "abcd".
    f.fijar_datos("abcd");
    EXPECT_EQ(f.dic.obtener("Length")->como_entero(), 4);
    // An object holding a stream also answers as a dictionary, giving access to the stream's
    // entries.
    Objeto o(std::move(f));
    EXPECT_TRUE(o.como_diccionario());
    EXPECT_TRUE(o.es_flujo());
}

// Entrada en sintaxis PDF → escritura de vuelta.
TEST(Lexico, IdaYVuelta) {
    // The output is the writer's normal form, not a copy of the input. Unlike fijar, the parser
    // keeps the first value of a repeated key, so <</A 1 /A 2>> gives A 1. A final key with no
    // value does overwrite: <</A 1 /B 2 /A>> leaves A null in its first place.
    struct Caso {
        const char* entrada;
        const char* salida;
    } casos[] = {
        {"42", "42"},
        {"-17", "-17"},
        {"+5", "5"},
        {"3.50", "3.5"},
        {".5", "0.5"},
        {"-.25", "-0.25"},
        {"5.", "5"},
        {"-0.0", "0"},
        {"0.000001", "0.000001"},
        {"99999999999999999999", "100000000000000000000"},
        {"007", "7"},
        {"999999999999999999", "999999999999999999"},
        {"9223372036854775807", "9223372036854775807"},
        {"[/A#42/C]", "[/AB /C]"},
        {"true", "true"},
        {"null", "null"},
        {"(a\\(b\\)c)", "(a\\(b\\)c)"},
        {"(a(b)c)", "(a\\(b\\)c)"},
        {"(\\101\\60x)", "(A0x)"},
        {"(l\\\ninea)", "(linea)"},
        {"(a\r\nb)", "(a\nb)"},
        {"(\\r\\\\)", "(\\r\\\\)"},
        {"<48 65 6c>", "<48656C>"},
        {"<4>", "<40>"},
        {"/Nombre", "/Nombre"},
        {"/A#20B", "/A#20B"},
        {"/A#2fB", "/A#2FB"},
        {"/a#ZZ", "/a#23ZZ"},
        {"/\xC3\xA9", "/#C3#A9"},
        {"[1 2 0 R /x]", "[1 2 0 R /x]"},
        {"[1 R]", "[1 null]"},
        {"<</A 1 /B [<00>] /C << /D (x) >> >>", "<< /A 1 /B [<00>] /C << /D (x) >> >>"},
        {"<</A 1 /A 2>>", "<< /A 1 >>"},
        {"<</A>>", "<< /A null >>"},
        {"[1 % comentario\n 2]", "[1 2]"},
        {"[1 foo 2]", "[1 null 2]"},
        // Vacíos, anidados entre entradas de su padre, y la última clave sin valor que ya estaba.
        {"[]", "[]"},
        {"<<>>", "<< >>"},
        {"[[] <<>> [[1] 2] 3]", "[[] << >> [[1] 2] 3]"},
        {"<</A [1 <</B [2 3] /C <</D 4>> /E 5>> 6] /F 7>>", "<< /A [1 << /B [2 3] /C << /D 4 >> /E 5 >> 6] /F 7 >>"},
        {"[<</A 1>> <</A 2 /B 3>> [<</C 4>>]]", "[<< /A 1 >> << /A 2 /B 3 >> [<< /C 4 >>]]"},
        {"<</A 1 /B 2 /A>>", "<< /A null /B 2 >>"},
        // Más de 16 claves: las repetidas se buscan de otra forma.
        {"<</a 1/b 2/c 3/d 4/e 5/f 6/g 7/h 8/i 9/j 10/k 11/l 12/m 13/n 14/o 15/p 16/q 17/a 0/r <</a 1/a 2>>/q 0/s>>",
         "<< /a 1 /b 2 /c 3 /d 4 /e 5 /f 6 /g 7 /h 8 /i 9 /j 10 /k 11 /l 12 /m 13 /n 14 /o 15 /p 16 /q 17 /r << /a 1 >> /s null >>"},
    };
    for (const auto& c : casos) EXPECT_EQ(ida_y_vuelta(c.entrada), c.salida) << c.entrada;
}

TEST(Lexico, EntradasNoValidas) {
    // A bare word such as obj is an error at top level, whereas inside an array an unknown word
    // reads as null.
    const char* casos[] = {"(sin cerrar", "<4G>", "[1 2", "<< /A 1", "]", "obj", "", ")"};
    for (const char* c : casos) EXPECT_TRUE(ida_y_vuelta(c).starts_with("ERROR")) << c;
    std::string hondo(1000, '[');
    EXPECT_TRUE(ida_y_vuelta(hondo).starts_with("ERROR"));
    // Balanced nesting of 200 levels must parse, so any depth limit has to sit above that.
    std::string poco(200, '[');
    poco += std::string(200, ']');
    EXPECT_FALSE(ida_y_vuelta(poco).starts_with("ERROR"));
    // Un fallo dentro de arrays y diccionarios anidados no deja nada para el objeto siguiente.
    EXPECT_TRUE(ida_y_vuelta("[1 << /A [2 << /B <4G> >>] >>]").starts_with("ERROR"));
    EXPECT_TRUE(ida_y_vuelta("<< /A [1 " + hondo).starts_with("ERROR"));
    // Valid input straight after the failures would show leftovers if parsing state outlived a
    // call.
    EXPECT_EQ(ida_y_vuelta("[<< /A [1] >> 2]"), "[<< /A [1] >> 2]");
}

TEST(Escritura, RealesSinExponente) {
    struct Caso {
        double v;
        const char* s;
    } casos[] = {{1e-7, "0.0000001"}, {1e20, "100000000000000000000"}, {-2.5, "-2.5"},
                 {0.1, "0.1"},        {1.0 / 0.0, "0"},                {612.0, "612"},
                 // Lo que viene de un float, sin el ruido de su paso a double.
                 {0.38f, "0.38"},     {0.375f, "0.375"},               {72.1f, "72.1"},
                 {-0.3f, "-0.3"},     {1e-7f, "0.0000001"},            {0.1 + 0.2, "0.30000000000000004"}};
    for (const auto& c : casos) {
        std::string s;
        escribir_objeto(s, Objeto(c.v));
        EXPECT_EQ(s, c.s);
    }
}

TEST(Escritura, CadenasBinariasVuelvenIguales) {
    std::string todos;
    for (int i = 0; i < 256; ++i) todos.push_back(static_cast<char>(i));
    // Covers literal and hexadecimal forms. In the literal one a raw carriage return would read
    // back as a line feed, so it must be escaped.
    for (bool hex : {false, true}) {
        std::string s;
        escribir_objeto(s, Objeto(Cadena{todos, hex}));
        detalle::Lexico lx(s);
        auto o = detalle::leer_objeto(lx);
        ASSERT_TRUE(o);
        ASSERT_TRUE(o->como_cadena());
        EXPECT_EQ(o->como_cadena()->bytes, todos);
    }
    std::string nombre;
    // Byte 0 is left out because a PDF name cannot contain it; the other 255 values must survive.
    escribir_objeto(nombre, Objeto::nombre(todos.substr(1)));
    detalle::Lexico lx(nombre);
    auto o = detalle::leer_objeto(lx);
    ASSERT_TRUE(o && o->como_nombre());
    EXPECT_EQ(o->como_nombre()->bytes, todos.substr(1));
}
