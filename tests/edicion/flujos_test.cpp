// Lectura y escritura de los flujos de contenido de una página, espaciado entre caracteres
// y borrado de dibujos.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "motor/pdf/contenido.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/pdf/filtros.hpp"
#include "motor/edicion/cirugia/flujos.hpp"
#include "motor/paginas/imagenes.hpp"
#include "tests/edicion/hechura.hpp"
#include "motor/comun/documento.hpp"

using namespace brevian;
using namespace brevian::motor;

namespace {

using prueba::documento;
using prueba::FlujoPrueba;

using prueba::cargar;

// Contenido de cada flujo de la página, ya sin filtros y normalizado por el codificador.
std::vector<std::string> flujos_de(const std::string& bytes, uint32_t pagina) {
    pdf::Documento d = cargar(bytes);
    std::vector<std::string> r;
    auto pid = d.paginas().at(pagina);
    for (auto id : d.contenidos_pagina(pid)) {
        const pdf::Flujo* f = d.objeto(id)->como_flujo();
        auto planos = d.datos_planos(*f);
        auto ops = pdf::analizar_contenido(planos ? *planos : f->datos.copia());
        r.push_back(ops ? pdf::codificar_contenido(*ops) : "?");
    }
    return r;
}

std::string operadores(const std::string& bytes, uint32_t pagina) {
    pdf::Documento d = cargar(bytes);
    auto ops = operadores_de_pagina(d, pagina);
    if (!ops) return ops.error().texto();
    std::string r;
    for (const auto& o : *ops) r += (r.empty() ? "" : " ") + o;
    return r;
}

std::string normal(std::string_view contenido) { return pdf::codificar_contenido(*pdf::analizar_contenido(contenido)); }

TEST(Flujos, LecturaDePaginasYErrores) {
    std::string bytes = documento({{{"BT /F1 12 Tf (a) Tj ET"}, {"BT [(b) -5 (c)] TJ (d) ' 1 2 (e) \" ET", true},
                                    {"0 0 m 5 5 l S"}},
                                   {}});
    pdf::Documento d = cargar(bytes);
    auto ops = operaciones_de_pagina(d, 1);
    ASSERT_TRUE(ops) << ops.error().texto();
    ASSERT_EQ(ops->size(), 12u);
    auto ids = d.contenidos_pagina(d.paginas().at(1));
    EXPECT_EQ((*ops)[3].flujo, ids[0]);
    EXPECT_EQ((*ops)[5].operacion.operador, "TJ");
    EXPECT_EQ((*ops)[5].flujo, ids[1]);
    EXPECT_EQ((*ops)[11].flujo, ids[2]);
    EXPECT_EQ(contar_operaciones_texto(d, 1).value_or(99), 4u);  // Tj, TJ, ' y "
    EXPECT_EQ(operadores(bytes, 1), "BT Tf Tj ET BT TJ ' \" ET m l S");
    // Página sin /Contents.
    EXPECT_EQ(contar_operaciones_texto(d, 2).value_or(99), 0u);
    EXPECT_TRUE(operaciones_de_pagina(d, 2).value().empty());
    for (uint32_t p : {0u, 3u}) {
        EXPECT_EQ(operaciones_de_pagina(d, p).error().texto(), "página inexistente");
        EXPECT_EQ(contar_operaciones_texto(d, p).error().texto(), "página inexistente");
        EXPECT_EQ(escribir_flujos_pagina(cargar(bytes), p, {}).error().texto(), "página inexistente");
    }
    // Un filtro que no se sabe quitar: se lee lo guardado.
    pdf::Documento raro = cargar(documento({{{"BT (a) Tj ET"}}}, false, std::string("BT (z) Tj ET")));
    EXPECT_EQ(contar_operaciones_texto(raro, 1).value_or(99), 2u);
}

TEST(Flujos, EscrituraPorFlujoYCompresion) {
    std::string largo;
    for (int i = 0; i < 40; ++i) largo += "BT /F1 12 Tf 72 700 Td (repetido) Tj ET\n";
    std::string bytes = documento({{{"BT (a) Tj ET", true}, {largo, true}, {"BT (c) Tj ET"}, {"0 0 m S"}}});
    pdf::Documento d = cargar(bytes);
    auto ops = operaciones_de_pagina(d, 1).value();
    auto ids = d.contenidos_pagina(d.paginas().at(1));
    // Se quitan todas las del cuarto flujo y se añade una al tercero.
    std::erase_if(ops, [&](const OperacionDeFlujo& o) { return o.flujo == ids[3]; });
    ops.push_back({{"Tj", {pdf::Objeto::literal("x")}}, ids[2]});
    auto r = escribir_flujos_pagina(std::move(d), 1, ops);
    ASSERT_TRUE(r) << r.error().texto();
    auto fl = flujos_de(*r, 1);
    ASSERT_EQ(fl.size(), 4u);
    EXPECT_EQ(fl[0], normal("BT (a) Tj ET"));
    EXPECT_EQ(fl[1], normal(largo));
    EXPECT_EQ(fl[2], normal("BT (c) Tj ET (x) Tj"));
    EXPECT_EQ(fl[3], "");  // sin operaciones: se vacía, no se queda con las viejas
    pdf::Documento e = cargar(*r);
    auto nuevos = e.contenidos_pagina(e.paginas().at(1));
    auto filtro = [&](std::size_t i) { return e.objeto(nuevos[i])->como_flujo()->dic.contiene("Filter"); };
    EXPECT_FALSE(filtro(0));  // comprimido antes, pero comprimir no ahorra 20 bytes
    EXPECT_TRUE(filtro(1));
    EXPECT_FALSE(filtro(2));  // sin /Filter se queda sin comprimir
}

TEST(Flujos, FlujoCompartidoNoCambiaLaOtraPagina) {
    std::string bytes = documento({{{"0 0 m 9 9 l S"}, {"BT (uno) Tj ET"}}, {{"BT (dos) Tj ET"}}}, true);
    auto antes = flujos_de(bytes, 2);
    ASSERT_EQ(antes.size(), 2u);
    auto r = borrar_dibujos_pdf(bytes, 1, {{0, 2, false}});
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(operadores(*r, 1), "BT Tj ET");
    EXPECT_EQ(flujos_de(*r, 2), antes);
}

TEST(Flujos, EspaciadoEntreCaracteres) {
    // Seis operadores de texto; los tres últimos son los nuevos.
    std::string c = "BT (0) Tj (1) Tj (2) Tj ET q 0 1 -1 0 0 0 cm BT (3) Tj ET Q "
                    "BT 2 0 0 2 0 0 Tm (4) Tj (5) Tj ET Q";
    std::string bytes = documento({{{c}}});
    EXPECT_EQ(*reescribir_flujo_pagina(bytes, 1, 3, {}), bytes);
    EXPECT_EQ(*reescribir_flujo_pagina(bytes, 1, 3, {0.00005f, -0.00009f}), bytes);
    auto r = reescribir_flujo_pagina(bytes, 1, 3, {0.5f, 0, 1});
    ASSERT_TRUE(r) << r.error().texto();
    // Ordinal 3 con un cuarto de vuelta: s = 1. Ordinal 4 sin cambio; 5 con Tm de escala 2.
    EXPECT_EQ(flujos_de(*r, 1)[0], normal("BT (0) Tj (1) Tj (2) Tj ET q 0 1 -1 0 0 0 cm BT 0.5 Tc (3) Tj 0 Tc ET Q "
                                          "BT 2 0 0 2 0 0 Tm (4) Tj 0.5 Tc (5) Tj 0 Tc ET Q"));
    EXPECT_EQ(reescribir_flujo_pagina(bytes, 4, 0, {1}).error().texto(), "página inexistente");
}

TEST(Flujos, BorrarDibujos) {
    // 0 q | 1 1 0 0 rg | 2 m | 3 2 w | 4 l | 5 f | 6 Q || otro flujo: 0 m, l, W n (recorte), m l S
    std::string bytes = documento({{{"q 1 0 0 rg 0 0 m 2 w 5 5 l f Q"}, {"0 0 m 1 1 l W n 3 3 m 4 4 l S"}}});
    std::vector<RegistroDibujo> dibujos = {
        {2, 5, false},    // se borra, quedan rg y w
        {7, 10, true},    // recorte: no se toca
        {5, 12, false},   // de un flujo a otro: no se toca
        {11, 13, false},  // se borra
        {13, 40, false},  // fuera de rango
        {9, 8, false},    // al revés
    };
    auto r = borrar_dibujos_pdf(bytes, 1, dibujos);
    ASSERT_TRUE(r) << r.error().texto();
    auto fl = flujos_de(*r, 1);
    EXPECT_EQ(fl[0], normal("q 1 0 0 rg 2 w Q"));
    EXPECT_EQ(fl[1], normal("0 0 m 1 1 l W n"));
}

TEST(Flujos, OperandosNumericos) {
    std::vector<pdf::Objeto> o = {pdf::Objeto(int64_t{2}), pdf::Objeto(0.5), pdf::Objeto::nombre("X"),
                                  pdf::Objeto::literal("7")};
    EXPECT_EQ(operandos_numericos(o), (std::vector<float>{2, 0.5f, 0, 0}));
    EXPECT_TRUE(es_operador_de_estado("scn"));
    EXPECT_FALSE(es_operador_de_estado("cm"));
    EXPECT_FALSE(es_operador_de_estado("q"));
}

}  // namespace
