// Traslado de los estilos de un párrafo a su texto nuevo.
#include <gtest/gtest.h>

#include "motor/src/edicion/estilos.hpp"

using namespace brevian::motor;

namespace {

TramoNuevo t(std::string texto, bool negrita, bool cursiva = false) {
    TramoNuevo r;
    r.texto = std::move(texto);
    r.negrita = negrita;
    r.cursiva = cursiva;
    r.tam = 10;
    return r;
}

// "texto|N" por tramo: N negrita, C cursiva, R normal.
std::string resumen(const std::vector<TramoNuevo>& v) {
    std::string s;
    for (const auto& x : v) s += "[" + x.texto + "|" + (x.negrita ? "N" : x.cursiva ? "C" : "R") + "]";
    return s;
}

TEST(Estilos, TrasladoPalabraAPalabra) {
    struct Caso {
        std::vector<TramoNuevo> viejos;
        std::string nuevo, esperado;
    };
    std::vector<Caso> casos = {
        {{t("Hola ", true), t("mundo", false)}, "Hola amigo", "[Hola |N][amigo|R]"},
        {{t("Hola ", true), t("mundo", false)}, "Hola  mundo\t", "[Hola |N][mundo|R]"},
        {{t("uno ", false), t("dos", true)}, "uno dos tres", "[uno |R][dos tres|N]"},
        {{t("uno ", true), t("dos", false)}, "cero uno dos", "[cero uno |N][dos|R]"},
        {{t("(", false, true), t("nota", true), t(")", false, true)}, "(texto)", "[(|C][texto|N][)|C]"},
        {{t("a b c", false)}, "uno\n\ndos", "[uno\n\ndos|R]"},
        {{t("Hola", true)}, "hola", "[hola|N]"},
        {{t("x", false)}, " \n ", ""},
    };
    for (const auto& c : casos) {
        auto r = trasladar_estilos(c.viejos, c.nuevo);
        ASSERT_TRUE(r) << c.nuevo;
        EXPECT_EQ(resumen(*r), c.esperado) << c.nuevo;
    }
    auto r = trasladar_estilos({}, "algo");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "párrafo sin tramos");
}

}  // namespace
