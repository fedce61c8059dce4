#include <gtest/gtest.h>

#include "motor/base/resultado.hpp"

using namespace brevian;

namespace {
Resultado<int> interior(bool ok) {
    if (!ok) return fallo("falta la página {} de {}", 3, 2);
    return 7;
}
Resultado<int> exterior(bool ok) {
    auto r = interior(ok);
    if (!r) return con_contexto(std::move(r).error(), "cargando informe.pdf");
    return *r + 1;
}
}  // namespace

TEST(Resultado, CadenaDeContextoSeUneConDosPuntos) {
    EXPECT_EQ(*exterior(true), 8);
    auto r = exterior(false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "cargando informe.pdf: falta la página 3 de 2");
    EXPECT_EQ(r.error().mensaje(), "cargando informe.pdf");
}

TEST(Formato, HuecosSobrantesYFaltantes) {
    EXPECT_EQ(formatear("{} y {}", 1, "dos"), "1 y dos");
    EXPECT_EQ(formatear("sin huecos", 5), "sin huecos");
    EXPECT_EQ(formatear("{} {}", 2.5), "2.5 {}");
}
