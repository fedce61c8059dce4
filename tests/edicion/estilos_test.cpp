// Traslado de los estilos de un párrafo a su texto nuevo.
#include <gtest/gtest.h>

#include "motor/edicion/estilos.hpp"

#include <string>
#include <utility>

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
        // Una palabra añadida al principio toma el estilo principal de la primera que queda.
        {{t("uno ", true), t("dos", false)}, "cero uno dos", "[cero uno |N][dos|R]"},
        {{t("(nota)", false, true)}, "(texto)", "[(texto)|C]"},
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


// Cinco palabras nuevas por tres viejas: estilos de la primera, segunda, tercera, tercera y
// tercera; la pieza que gana un empate es la última.
TEST(Estilos, BloqueReemplazadoYEmpates) {
    auto tam = [](float v) {
        TramoNuevo r = t("", false);
        r.tam = v;
        return r;
    };
    TramoNuevo a = tam(1), b = tam(2), c = tam(3);
    a.texto = "aa ";
    b.texto = "bb ";
    c.texto = "cc";
    auto r = trasladar_estilos({a, b, c}, "v w x y z");
    ASSERT_TRUE(r);
    std::string s;
    for (const auto& x : *r) s += "[" + x.texto + "|" + std::to_string(static_cast<int>(x.tam)) + "]";
    EXPECT_EQ(s, "[v |1][w |2][x y z|3]");
    // "ab" en dos piezas empatadas (una letra cada una): gana la segunda.
    TramoNuevo p1 = tam(5), p2 = tam(6);
    p1.texto = "a";
    p2.texto = "b";
    r = trasladar_estilos({p1, p2}, "zz");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].tam, 6);
}

TramoTexto run(std::string texto, float x, float derecha, uint64_t objeto, std::string fuente = "Serif") {
    TramoTexto r;
    r.texto = std::move(texto);
    r.fuente = std::move(fuente);
    r.x = x;
    r.derecha = derecha;
    r.tamano = 10;
    r.indice_objeto = objeto;
    return r;
}

ParrafoTexto parrafo(std::vector<TramoTexto> tramos) {
    LineaTexto l;
    l.base = 100;
    l.tamano = 10;
    l.izquierda = tramos.front().x;
    l.derecha = tramos.back().derecha;
    l.tramos = std::move(tramos);
    ParrafoTexto p;
    p.lineas.push_back(std::move(l));
    return p;
}

std::string resumen_rico(const std::vector<TramoRico>& v) {
    std::string s;
    for (const auto& x : v) s += "[" + x.texto + "|" + std::to_string(x.modelo.value_or(99)) + "]";
    return s;
}

TEST(EstilosDeTramos, UnionPorEstiloFuenteYCuerpo) {
    // Negrita con su espacio y luego normal: el espacio va con la negrita.
    TramoTexto n = run("Hola", 0, 20, 0), e = run(" ", 20, 23, 1), m = run("mundo", 23, 50, 2);
    n.negrita = true;
    EXPECT_EQ(resumen_rico(estilos_de_tramos(parrafo({n, e, m}))), "[Hola |0][mundo|2]");
    // Cuerpos a 0,04 pt se unen (con el del primero); a 0,06 no.
    for (auto [dif, esperado] : {std::pair{0.04f, "[abcd|0]"}, std::pair{0.06f, "[ab|0][cd|1]"}}) {
        TramoTexto a = run("ab", 0, 10, 0), b = run("cd", 10, 20, 1);
        b.tamano = 10 + dif;
        auto r = estilos_de_tramos(parrafo({a, b}));
        EXPECT_EQ(resumen_rico(r), esperado) << dif;
        EXPECT_EQ(r[0].tam, 10);
    }
    // Recursos distintos de la misma fuente (con o sin etiqueta de subconjunto) se unen; otra
    // fuente, no.
    EXPECT_EQ(resumen_rico(estilos_de_tramos(parrafo({run("ab", 0, 10, 3, "AAAAAA+Serif"), run("cd", 10, 20, 4, "BBBBBB+Serif")}))),
              "[abcd|3]");
    EXPECT_EQ(resumen_rico(estilos_de_tramos(parrafo({run("ab", 0, 10, 3), run("cd", 10, 20, 4, "Sans")}))),
              "[ab|3][cd|4]");
    // Color y subrayado separan.
    TramoTexto rojo = run("cd", 10, 20, 4);
    rojo.color = {255, 0, 0, 255};
    TramoTexto sub = run("ef", 20, 30, 5);
    sub.subrayado = true;
    EXPECT_EQ(resumen_rico(estilos_de_tramos(parrafo({run("ab", 0, 10, 3), rojo, sub}))), "[ab|3][cd|4][ef|5]");
}

TEST(EstilosDeTramos, CajasYSolape) {
    ParrafoTexto arriba = parrafo({run("uno", 72, 200, 0)});
    ParrafoTexto medio = parrafo({run("dos", 72, 300, 1)});
    medio.lineas[0].base = 80;
    ParrafoTexto abajo = parrafo({run("tres", 72, 250, 2)});
    abajo.lineas[0].base = 60;
    ParrafoTexto lado = parrafo({run("cuatro", 400, 500, 3)});
    lado.lineas[0].base = 60;
    auto cajas = cajas_de_parrafos({arriba, medio, abajo, lado}, 1);
    ASSERT_EQ(cajas.size(), 3u);
    EXPECT_FLOAT_EQ(cajas[0].izquierda, 72);
    EXPECT_FLOAT_EQ(cajas[0].abajo, 97.5f);
    EXPECT_FLOAT_EQ(cajas[0].derecha, 200);
    EXPECT_FLOAT_EQ(cajas[0].arriba, 108);
    EXPECT_FLOAT_EQ(cajas[0].base, 100);
    EXPECT_TRUE(cajas_de_parrafos({arriba}, 0).empty());

    ContextoSolape quieto{false, true, 80, 72, 300};
    // Tocar otra caja por menos de 0,5 pt no es solapar; entrar en ella, sí.
    EXPECT_FALSE(se_solapa_con_otro_texto({72, 70, 300, 97.9f}, cajas, {true, false, 80, 72, 300}));
    EXPECT_TRUE(se_solapa_con_otro_texto({72, 70, 300, 98.5f}, cajas, {true, false, 80, 72, 300}));
    // Sin moverse el párrafo y con lo de debajo recolocado, el párrafo de debajo no cuenta...
    EXPECT_FALSE(se_solapa_con_otro_texto({72, 55, 300, 90}, cajas, quieto));
    // ...pero el que está de lado, fuera del tramo horizontal, sí.
    EXPECT_TRUE(se_solapa_con_otro_texto({72, 55, 420, 90}, cajas, quieto));
    EXPECT_TRUE(se_solapa_con_otro_texto({72, 55, 300, 90}, cajas, {false, false, 80, 72, 300}));
}

}  // namespace
