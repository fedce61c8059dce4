// Espaciado entre caracteres estimado a partir de los tramos de un párrafo.
#include <gtest/gtest.h>

#include <functional>

#include "motor/edicion/espaciado.hpp"

using namespace brevian::motor;

namespace {

// Tramo de 10 pt en x con n glifos de anchura a (em) y un espaciado e (em por glifo).
TramoTexto tramo(float x, uint64_t n, float a, float e, std::string fuente = "ABCDEF+Serif") {
    TramoTexto t;
    t.texto = std::string(n, 'a');
    t.fuente = std::move(fuente);
    t.tamano = 10;
    t.x = x;
    t.derecha = x + (a + e * static_cast<float>(n)) * 10;
    t.ancho_codigos = std::make_pair(a, n);
    return t;
}

// Una línea de tramos seguidos; el último no se mide.
LineaTexto seguidos(float e, int n) {
    LineaTexto l;
    float x = 0;
    for (int i = 0; i < n; ++i) {
        l.tramos.push_back(tramo(x, 4, 2.0f, e));
        x = l.tramos.back().derecha;
    }
    return l;
}

}  // namespace

TEST(Espaciado, MedianaDeLosTramosMedibles) {
    ParrafoTexto p;
    p.lineas.push_back(seguidos(0.05f, 5));  // 4 medibles
    EXPECT_NEAR(estimar_espaciado(p, p.lineas[0].tramos[0]), 0.05f, 1e-4);

    // Con valores distintos, el de en medio tras ordenar (posición n/2).
    ParrafoTexto q;
    LineaTexto l;
    float x = 0;
    for (float e : {0.30f, 0.02f, 0.10f, 0.04f, 0.0f}) {
        l.tramos.push_back(tramo(x, 2, 1.0f, e));
        x = l.tramos.back().derecha;
    }
    q.lineas.push_back(l);
    EXPECT_NEAR(estimar_espaciado(q, l.tramos[0]), 0.10f, 1e-4);  // 0.02 0.04 [0.10] 0.30
}

TEST(Espaciado, CeroConPocosTramosOPocoEspaciado) {
    ParrafoTexto p;
    p.lineas.push_back(seguidos(0.05f, 4));  // 3 medibles
    EXPECT_EQ(estimar_espaciado(p, p.lineas[0].tramos[0]), 0.0f);

    ParrafoTexto q;
    q.lineas.push_back(seguidos(0.005f, 8));  // por debajo de 0,01 em
    EXPECT_EQ(estimar_espaciado(q, q.lineas[0].tramos[0]), 0.0f);

    ParrafoTexto r;
    r.lineas.push_back(seguidos(-0.05f, 8));  // negativo también cuenta
    EXPECT_NEAR(estimar_espaciado(r, r.lineas[0].tramos[0]), -0.05f, 1e-4);
}

TEST(Espaciado, SoloTramosDeLaMismaFuenteYSeguidos) {
    ParrafoTexto p;
    p.lineas.push_back(seguidos(0.05f, 5));
    // Otra fuente, con espacios, sin códigos, sin cuerpo o lejos del siguiente: no cuentan.
    auto& t = p.lineas[0].tramos;
    TramoTexto otra = tramo(0, 4, 2.0f, 0.05f, "Sans");
    EXPECT_EQ(estimar_espaciado(p, otra), 0.0f);
    // El mismo nombre con otra etiqueta de subconjunto es la misma fuente.
    EXPECT_NEAR(estimar_espaciado(p, tramo(0, 4, 2, 0, "XYZXYZ+Serif")), 0.05f, 1e-4);

    const std::vector<std::function<void(TramoTexto&)>> estropeos = {
        [](TramoTexto& x) { x.fuente = "Sans"; },
        [](TramoTexto& x) { x.texto = "a a"; },
        [](TramoTexto& x) { x.ancho_codigos.reset(); },
        [](TramoTexto& x) { x.ancho_codigos->second = 0; },
        [](TramoTexto& x) { x.tamano = 0; },
        [](TramoTexto& x) { x.blanco = true; },
    };
    for (std::size_t k = 0; k < estropeos.size(); ++k) {
        ParrafoTexto q = p;
        estropeos[k](q.lineas[0].tramos[1]);
        EXPECT_EQ(estimar_espaciado(q, t[0]), 0.0f) << k;
    }
    // Un hueco de más de 0,15 cuerpos tras el tramo lo deja fuera, salvo si lo que
    // sigue es blanco: entonces el hueco cuenta como espaciado.
    ParrafoTexto q;
    LineaTexto l;
    float x = 0;
    for (int i = 0; i < 4; ++i) {
        l.tramos.push_back(tramo(x, 4, 2.0f, 0.05f));
        TramoTexto hueco = tramo(l.tramos.back().derecha + 2, 1, 0.25f, 0);
        hueco.texto = " ";
        l.tramos.push_back(hueco);
        x = hueco.derecha;
    }
    q.lineas.push_back(l);
    EXPECT_EQ(estimar_espaciado(q, t[0]), 0.0f);
    for (std::size_t i = 1; i < q.lineas[0].tramos.size(); i += 2) q.lineas[0].tramos[i].blanco = true;
    EXPECT_NEAR(estimar_espaciado(q, t[0]), 0.1f, 1e-4);  // (2,2 + 0,2 − 2) / 4
}
