/*
 * Parses content streams into operations, each an operator with its operands, and checks round
 * trips, inline images and damaged input.
 */
#include <gtest/gtest.h>

#include "motor/pdf/contenido.hpp"

using namespace brevian::pdf;

TEST(Contenido, OperacionesYOperandos) {
    auto r = analizar_contenido("q 1 0 0 1 10.5 20 cm BT /F1 12 Tf [(a) -20 (b)] TJ ET Q");
    ASSERT_TRUE(r);
    const auto& ops = *r;
    ASSERT_EQ(ops.size(), 7u);
    EXPECT_EQ(ops[0].operador, "q");
    EXPECT_EQ(ops[1].operador, "cm");
    ASSERT_EQ(ops[1].operandos.size(), 6u);
    EXPECT_EQ(ops[1].operandos[4].como_numero(), 10.5);
    EXPECT_EQ(ops[3].operandos[0].como_nombre()->bytes, "F1");
    EXPECT_EQ(ops[4].operandos[0].como_array()->size(), 3u);
    // Compares parsed operations, not bytes, so the encoder may space its output differently.
    auto otra = analizar_contenido(codificar_contenido(ops));
    ASSERT_TRUE(otra);
    ASSERT_EQ(otra->size(), ops.size());
    for (std::size_t i = 0; i < ops.size(); ++i) {
        EXPECT_EQ((*otra)[i].operador, ops[i].operador);
        EXPECT_EQ((*otra)[i].operandos, ops[i].operandos);
    }
}

TEST(Contenido, ImagenEnLinea) {
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \xFF escape.
    std::string datos("\x00\xFF" "EI" "\x01\x02", 6);  // "EI" dentro de los datos, sin blancos
    std::string s = "q BI /W 2 /H 3 /BPC 8 /CS /G ID " + datos + "\nEI Q 0 0 m";
    auto r = analizar_contenido(s);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 4u);
    // BI through EI becomes one operation with two operands, the dictionary and the raw data; the
    // blank after ID and the newline before EI stay out of the data.
    const auto& bi = (*r)[1];
    EXPECT_EQ(bi.operador, "BI");
    ASSERT_EQ(bi.operandos.size(), 2u);
    EXPECT_EQ(bi.operandos[0].como_diccionario()->obtener("W")->como_entero(), 2);
    EXPECT_EQ(bi.operandos[1].como_cadena()->bytes, datos);
    EXPECT_EQ((*r)[2].operador, "Q");
    auto vuelta = analizar_contenido(codificar_contenido(*r));
    ASSERT_TRUE(vuelta);
    ASSERT_EQ(vuelta->size(), 4u);
    EXPECT_EQ((*vuelta)[1].operandos[1].como_cadena()->bytes, datos);
    // Con /L fiable se respetan datos que llevan " EI " dentro.
    std::string trampa = "BI /W 1 /H 1 /L 6 ID ab EI \nEI";
    auto t = analizar_contenido(trampa);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->size(), 1u);
    EXPECT_EQ((*t)[0].operandos[1].como_cadena()->bytes, "ab EI ");
}

TEST(Contenido, EntradaDanada) {
    EXPECT_FALSE(analizar_contenido("BT (sin cerrar"));
    EXPECT_FALSE(analizar_contenido("BI /W 1"));
    // Stray closers are skipped instead of failing the parse; m and l remain, hence 2 operations.
    auto r = analizar_contenido(") ] 1 2 m >> l");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 2u);
    EXPECT_TRUE(analizar_contenido("")->empty());
}
