#include <gtest/gtest.h>

#include "motor/pdf/filtros.hpp"

using namespace brevian::pdf;

TEST(Filtros, FlateIdaYVueltaYLimite) {
    std::string datos(100000, 'a');
    for (int i = 0; i < 1000; ++i) datos[i * 97] = static_cast<char>(i);
    std::string comp = codificar_flate(datos);
    EXPECT_LT(comp.size(), datos.size());
    auto r = decodificar_flate(comp, {}, 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, datos);
    auto limitado = decodificar_flate(comp, {}, 5000);
    ASSERT_FALSE(limitado);
    EXPECT_NE(limitado.error().texto().find("límite"), std::string::npos);
    // Truncado: vale lo que se pudo decodificar.
    auto corto = decodificar_flate(comp.substr(0, comp.size() / 2), {}, 0);
    ASSERT_TRUE(corto);
    EXPECT_EQ(datos.substr(0, corto->size()), *corto);
    EXPECT_FALSE(decodificar_flate("basura que no es zlib", {}, 0));
}

TEST(Filtros, Bomba) {
    std::string ceros(50 << 20, '\0');
    std::string comp = codificar_flate(ceros);
    EXPECT_FALSE(decodificar_flate(comp, {}, 1 << 20));
}

TEST(Filtros, PredictorPng) {
    // Dos filas de 3 bytes: Sub y Up; luego Average y Paeth.
    std::string filas = std::string("\x01\x01\x01\x01", 4) + std::string("\x02\x01\x01\x01", 4) +
                        std::string("\x03\x00\x00\x00", 4) + std::string("\x04\x00\x00\x00", 4);
    ParametrosPredictor p;
    p.predictor = 12;
    p.columnas = 3;
    auto r = quitar_predictor(filas, p);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, std::string("\x01\x02\x03\x02\x03\x04\x01\x02\x03\x01\x02\x03", 12));
    auto flate = decodificar_flate(codificar_flate(filas), p, 0);
    ASSERT_TRUE(flate);
    EXPECT_EQ(*flate, *r);
    std::string malo("\x07\x00\x00\x00", 4);
    EXPECT_FALSE(quitar_predictor(malo, p));
    p.columnas = 0;
    EXPECT_FALSE(quitar_predictor(filas, p));
}

TEST(Filtros, PredictorTiff) {
    ParametrosPredictor p;
    p.predictor = 2;
    p.colores = 2;
    p.columnas = 3;
    auto r = quitar_predictor(std::string("\x01\x02\x01\x01\x01\x01", 6), p);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, std::string("\x01\x02\x02\x03\x03\x04", 6));
    p.colores = 1;
    p.bits_por_componente = 4;
    p.columnas = 4;  // nibbles 1,1,1,1 → 1,2,3,4
    auto n = quitar_predictor(std::string("\x11\x11", 2), p);
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, std::string("\x12\x34", 2));
}

TEST(Filtros, Ascii) {
    struct Caso {
        bool ok;
        std::string entrada, salida;
        bool hex;
    } casos[] = {
        {true, "48656c6C 6f>", "Hello", true},
        {true, "4>", "@", true},
        {false, "4X>", "", true},
        {true, "87cURD]j7BEbo7~>", "Hello world", false},
        {true, "<~87cURD]j7BEbo7~>", "Hello world", false},
        {true, "z~>", std::string(4, '\0'), false},
        {false, "87cU\x7f~>", "", false},
        {false, "8~>", "", false},
        {false, "uuuuu~>", "", false},
    };
    for (const auto& c : casos) {
        auto r = c.hex ? decodificar_ascii_hex(c.entrada, 0) : decodificar_ascii85(c.entrada, 0);
        ASSERT_EQ(r.has_value(), c.ok) << c.entrada;
        if (c.ok) {
            EXPECT_EQ(*r, c.salida) << c.entrada;
        }
    }
    EXPECT_FALSE(decodificar_ascii_hex("414141>", 2));
}

TEST(Filtros, LzwYRunLength) {
    // Ejemplo clásico: 80 0B 60 50 22 0C 0C 85 01 → "-----A---B".
    std::string lzw("\x80\x0B\x60\x50\x22\x0C\x0C\x85\x01", 9);
    auto r = decodificar_lzw(lzw, {}, 0);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "-----A---B");
    EXPECT_FALSE(decodificar_lzw(lzw, {}, 4));
    EXPECT_FALSE(decodificar_lzw(std::string("\xFF\xFF\xFF", 3), {}, 0));
    auto rl = decodificar_run_length(std::string("\x02" "abc" "\xFE" "z" "\x80" "ignorado", 15), 0);
    ASSERT_TRUE(rl);
    EXPECT_EQ(*rl, "abczzz");
    EXPECT_FALSE(decodificar_run_length(std::string("\x81z", 2), 10));
}
