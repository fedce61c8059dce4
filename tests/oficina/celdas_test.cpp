/*
 * Checks how the text of a table cell becomes a number, percentage, amount or date with its
 * spreadsheet format, or stays text when the reading is doubtful. The decimal convention is an
 * input to that step; the second test covers how it is chosen by vote from the document's texts,
 * along with the small parsing helpers.
 */
#include "motor/oficina/celdas.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace brevian::motor::oficina;

TEST(OficinaCeldas, ValoresReconocidos) {
    struct Caso {
        const char* texto;
        bool coma;
        const char* formato;  // nulo: queda como texto
        double valor;
    };
    // Parentheses negate, so (1.500) is -1500 and a minus inside them cancels out. Percentages are
    // stored divided by 100: 12,5 % is 0.125. Dates become day serials, where 1 January 1970 is
    // 25569, and read the same under either decimal convention.
    const Caso casos[] = {
        {"1.234,56 €", true, "#,##0.00\\ \"€\"", 1234.56},
        {"(1.500)", true, "#,##0", -1500},
        {"12,5 %", true, "0.0%", 0.125},
        {"42", true, "General", 42},
        {"$ 3,50", true, "\"$\"#,##0.00", 3.5},
        {"1 234,5", true, "0.0", 1234.5},
        {"1\u00A0234,5", true, "0.0", 1234.5},
        {"(\u22125)", true, "General", 5},
        {"-3,2 %", true, "0.0%", -0.032},
        {"1,234.50", false, "#,##0.00", 1234.5},
        {"1.234.567", true, "#,##0", 1234567},
        {"EUR 10", true, "\"EUR\"#,##0", 10},
        {"15/01/2024", true, "dd/mm/yyyy", 45306},
        {"15/01/2024", false, "dd/mm/yyyy", 45306},
        {"15-1-2024", true, "dd/mm/yyyy", 45306},
        {"1.1.1970", true, "dd/mm/yyyy", 25569},
        {"01/03/1900", true, "dd/mm/yyyy", 61},
        {"1.5", true, nullptr, 0},
        {"3,", true, nullptr, 0},
        {"1.234,50", false, nullptr, 0},
        {"15/01/24", true, nullptr, 0},
        {"32/01/2024", true, nullptr, 0},
        {"%", true, nullptr, 0},
        {"€", true, nullptr, 0},
        {"()", true, nullptr, 0},
        {"12a", true, nullptr, 0},
        {"1234567890123456789", true, nullptr, 0},
        // Antes del 1 de marzo de 1900 las hojas de cálculo cuentan un día de más: texto.
        {"15/01/1900", true, nullptr, 0},
        {"28/02/1900", true, nullptr, 0},
    };
    for (const auto& c : casos) {
        ValorCelda v = reconocer_celda(c.texto, c.coma);
        if (!c.formato) {
            EXPECT_FALSE(v.formato) << c.texto << " → " << *v.formato;
            continue;
        }
        ASSERT_TRUE(v.formato) << c.texto;
        EXPECT_EQ(*v.formato, c.formato) << c.texto;
        EXPECT_DOUBLE_EQ(v.valor, c.valor) << c.texto;
    }
    ValorCelda cero = reconocer_celda("-0", true);
    ASSERT_TRUE(cero.formato);
    EXPECT_EQ(*cero.formato, "General");
    // Negative zero compares equal to zero, so only the sign bit can show that the minus was kept.
    EXPECT_TRUE(std::signbit(cero.valor));
    EXPECT_EQ(reconocer_celda("  hola \u00A0", true).texto, "hola");
    EXPECT_EQ(reconocer_celda(" ", true).texto, "");
}

TEST(OficinaCeldas, SeparadorDecimalDelDocumento) {
    EXPECT_TRUE(decidir_coma_decimal({}));
    EXPECT_TRUE(decidir_coma_decimal({"vale 3,5 y 1.234,5 euros"}));
    EXPECT_FALSE(decidir_coma_decimal({"3.5 kg"}));
    EXPECT_TRUE(decidir_coma_decimal({"1,234"}));  // ambiguo: ningún voto, gana la coma
    // A separator that repeats can only be grouping, so 1,234,567 points to a decimal dot; in
    // 1,234.56 the last separator is the decimal one.
    EXPECT_FALSE(decidir_coma_decimal({"1,234,567", "(1,234.56)"}));
    EXPECT_TRUE(decidir_coma_decimal({"1.234.567"}));
    EXPECT_EQ(recortar_no_digitos("(1.234,5€)"), "1.234,5");
    EXPECT_EQ(recortar_no_digitos("abc"), "");
    // Two separators in a row leave an empty piece between them instead of being merged.
    EXPECT_EQ(partir_por_separadores("1/2-3..4"), (std::vector<std::string_view>{"1", "2", "3", "", "4"}));
    EXPECT_EQ(leer_anio("2024"), 2024);
    EXPECT_FALSE(leer_anio("+"));
    EXPECT_FALSE(leer_anio("20a4"));
}
