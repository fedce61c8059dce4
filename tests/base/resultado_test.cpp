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

// La clase se da al crear el fallo y no cambia al envolverlo: ni con contexto, ni al
// propagarlo con BRV_PROBAR, ni al unirlo en texto para la frontera de las órdenes.
namespace {
Resultado<int> protegido() { return fallo(Clase::Permisos, "PERMISOS"); }
Resultado<int> a_traves() {
    BRV_PROBAR(int x, protegido());
    return x;
}
}  // namespace

TEST(Resultado, LaClaseSigueAlErrorPorSuContexto) {
    EXPECT_EQ(Error("x").clase(), Clase::General);
    EXPECT_EQ(exterior(false).error().clase(), Clase::General);

    auto r = a_traves();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().clase(), Clase::Permisos);
    Error e = std::move(r).error();
    e.contexto("página 2");
    auto envuelto = con_contexto(std::move(e), "girar");
    EXPECT_EQ(envuelto.error().clase(), Clase::Permisos);
    EXPECT_EQ(envuelto.error().texto(), "girar: página 2: PERMISOS");

    auto limite = fallo(Clase::Limite, "pasa de {} bytes", 10);
    EXPECT_EQ(limite.error().texto(), "pasa de 10 bytes");
    EXPECT_EQ(limite.error().clase(), Clase::Limite);

    // Unido en texto: el mismo texto, la misma clase.
    TextoError t(envuelto.error());
    EXPECT_EQ(t, "girar: página 2: PERMISOS");
    EXPECT_EQ(t.clase, Clase::Permisos);
    EXPECT_EQ(TextoError("otro").clase, Clase::General);

    // Los nombres con que cruza el puente, uno por clase.
    const std::pair<Clase, std::string_view> nombres[] = {
        {Clase::General, "general"},       {Clase::Permisos, "permisos"},
        {Clase::Contrasena, "contrasena"}, {Clase::SinRuta, "sin_ruta"},
        {Clase::CambiadoEnDisco, "cambiado_en_disco"}, {Clase::Certificacion, "certificacion"},
        {Clase::Cancelado, "cancelado"},   {Clase::Limite, "limite"},
    };
    for (const auto& [c, n] : nombres) EXPECT_EQ(nombre_clase(c), n);
}

TEST(Formato, HuecosSobrantesYFaltantes) {
    EXPECT_EQ(formatear("{} y {}", 1, "dos"), "1 y dos");
    EXPECT_EQ(formatear("sin huecos", 5), "sin huecos");
    EXPECT_EQ(formatear("{} {}", 2.5), "2.5 {}");
}
