#include "motor/oficina/construir.hpp"

#include <gtest/gtest.h>

#include "motor/comun/utf8.hpp"
#include "motor/oficina/apoyo.hpp"
#include "motor/oficina/parrafos.hpp"
#include "tests/oficina/tramos_prueba.hpp"

using namespace brevian;
using namespace brevian::motor;
using namespace brevian::motor::oficina;

namespace {

// Párrafo de una línea con la base en y, desde x, de un solo tramo.
ParrafoModelo parrafo(std::string texto, float y, float tamano = 10, float x = 72, float ancho = 200) {
    ParrafoModelo p;
    p.tramos.push_back(TramoModelo{std::move(texto), "Arial", tamano});
    p.x0 = p.izquierda = x;
    p.x1 = p.derecha = x + ancho;
    p.primera_base = p.ultima_base = y;
    p.y0 = y - 0.25f * tamano;
    p.y1 = y + 0.8f * tamano;
    p.tamano = tamano;
    p.interlineado = 1.2f * tamano;
    return p;
}

ParrafoModelo item(std::string texto, float y, uint32_t numero, float x = 72, char32_t estilo = U'1') {
    ParrafoModelo p = parrafo(std::move(texto), y);
    p.marcador = MarcadorLista{std::to_string(numero) + ".", estilo, numero, x, true, true, 0};
    return p;
}

PaginaModelo pagina(std::vector<BloqueModelo> bloques, float ancho = 612, float alto = 792) {
    return PaginaModelo{std::move(bloques), {}, {}, ancho, alto};
}

const ParrafoModelo& P(const PaginaModelo& pg, std::size_t i) { return std::get<ParrafoModelo>(pg.bloques.at(i)); }

std::string texto_linea(const std::vector<TramoModelo>& ts) { return texto_de_tramos(ts); }

LineaTexto linea(std::vector<TramoTexto> ts) {
    LineaTexto l;
    l.base = ts.front().y;
    l.izquierda = ts.front().x;
    l.derecha = ts.back().derecha;
    for (const auto& t : ts) l.tamano = std::max(l.tamano, t.tamano);
    l.tramos = std::move(ts);
    return l;
}

TramoTexto tt(std::string texto, float x, float derecha, float y, float tamano = 10) {
    return prueba::tramo_texto(std::move(texto), x, derecha, y, tamano);
}

}  // namespace

TEST(OficinaConstruir, CuerpoFuenteYTitulos) {
    // Tamaños de 10 y 12 con los mismos caracteres: el menor; fuentes empatadas: la mayor.
    ModeloDocumento m;
    auto a = parrafo("abcdef", 700, 10);
    a.tramos[0].fuente = "Arial";
    auto b = parrafo("ghijkl", 680, 12);
    b.tramos[0].fuente = "Verdana";
    m.paginas.push_back(pagina({a, b}));
    medir_modelo(m, {0}, 1, true);
    EXPECT_EQ(m.tamano_base, 10);
    EXPECT_EQ(m.fuente, "Verdana");

    // Títulos de 24, 18, 14 y 13 puntos: niveles 1, 2, 3 y 3; los de tabla no cuentan.
    ModeloDocumento t;
    std::vector<BloqueModelo> bs;
    float y = 760;
    for (float tam : {24.0f, 18.0f, 14.0f, 13.0f}) bs.emplace_back(parrafo("Título", y -= 40, tam));
    for (int i = 0; i < 8; ++i) bs.emplace_back(parrafo("cuerpo del documento", y -= 20, 10));
    TablaModelo tabla;
    tabla.filas.push_back({{CeldaModelo{{parrafo("Grande", 100, 30)}, 0, 1, {}}}, 20});
    bs.emplace_back(tabla);
    t.paginas.push_back(pagina(bs));
    medir_modelo(t, {0}, 1, true);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(P(t.paginas[0], i).nivel_titulo, std::optional<uint8_t>(i < 3 ? i + 1 : 3));
    EXPECT_FALSE(P(t.paginas[0], 4).nivel_titulo);
    EXPECT_FALSE(std::get<TablaModelo>(t.paginas[0].bloques.back()).filas[0].celdas[0].parrafos[0].nivel_titulo);

    // Sin páginas: valores por omisión.
    ModeloDocumento vacio;
    medir_modelo(vacio, {}, 3, true);
    EXPECT_EQ(vacio.fuente, "Times New Roman");
    EXPECT_EQ(vacio.tamano_base, 10);
    EXPECT_EQ(vacio.margen_izquierdo, 72);
    EXPECT_EQ(vacio.margen_inferior, 72);
}

TEST(OficinaConstruir, InterlineadoDeLosParrafosDeUnaLinea) {
    ModeloDocumento m;
    std::vector<BloqueModelo> bs;
    float y = 700;
    for (float r : {1.1f, 1.2f, 1.5f, 3.0f}) {
        auto p = parrafo("texto de varias líneas", y -= 60);
        p.lineas = 3;
        p.interlineado = r * 10;
        bs.emplace_back(p);
    }
    bs.emplace_back(parrafo("una línea", y -= 30));
    m.paginas.push_back(pagina(bs));
    medir_modelo(m, {0}, 1, true);
    EXPECT_NEAR(P(m.paginas[0], 4).interlineado, 12.0f, 1e-4);  // la mediana de 1,1, 1,2 y 1,5
}

TEST(OficinaConstruir, MarcadoresSinVecinoVuelvenAlTexto) {
    ModeloDocumento m;
    // 1, 2, 3 y luego 5: el 5 no sigue al 3. Un 1 suelto entre párrafos, y un título con número.
    auto titulo = item("Capítulo", 760, 1);
    titulo.tramos[0].tamano = titulo.tamano = 20;
    m.paginas.push_back(pagina({titulo, item("uno", 700, 1), item("dos", 680, 2), item("tres", 660, 3),
                                item("cinco", 640, 5), parrafo("nada", 620), item("suelto", 600, 1, 90)}));
    TablaModelo tabla;
    auto vineta = parrafo("viñeta", 100);
    vineta.marcador = MarcadorLista{"\u2022", 0x2022, 0, 72, false, true, 0};
    tabla.filas.push_back({{CeldaModelo{{item("numerado", 120, 1), vineta}, 0, 1, {}}}, 20});
    m.paginas[0].bloques.emplace_back(tabla);
    medir_modelo(m, {0}, 1, true);
    const auto& pg = m.paginas[0];
    EXPECT_FALSE(P(pg, 0).marcador);
    EXPECT_EQ(texto_linea(P(pg, 0).tramos), "1. Capítulo");
    for (int i : {1, 2, 3}) EXPECT_TRUE(P(pg, i).marcador) << i;
    EXPECT_FALSE(P(pg, 4).marcador);
    EXPECT_EQ(texto_linea(P(pg, 4).tramos), "5. cinco");
    EXPECT_FALSE(P(pg, 6).marcador);
    const auto& celda = std::get<TablaModelo>(pg.bloques.back()).filas[0].celdas[0];
    EXPECT_FALSE(celda.parrafos[0].marcador);
    EXPECT_EQ(texto_linea(celda.parrafos[0].tramos), "1. numerado");
    EXPECT_TRUE(celda.parrafos[1].marcador);

    // Niveles por la x del marcador: 72 y 74 se agrupan, 90 es el siguiente nivel.
    ModeloDocumento n;
    auto v = [](float x, float y) {
        auto p = parrafo("punto", y);
        p.marcador = MarcadorLista{"\u2022", 0x2022, 0, x, false, true, 0};
        return p;
    };
    n.paginas.push_back(pagina({v(72, 700), v(74, 680), v(90, 660)}));
    medir_modelo(n, {0}, 1, true);
    EXPECT_EQ(P(n.paginas[0], 0).marcador->nivel, 0);
    EXPECT_EQ(P(n.paginas[0], 1).marcador->nivel, 0);
    EXPECT_EQ(P(n.paginas[0], 2).marcador->nivel, 1);
}

TEST(OficinaConstruir, MargenesYEspacioAntes) {
    ModeloDocumento m;
    auto arriba = parrafo("cerca del borde", 770, 10, 10);
    auto abajo = parrafo("abajo", 250, 10, 100);
    ImagenModelo img;
    img.x0 = 100;
    img.x1 = 200;
    img.y0 = 700;
    img.y1 = 790;  // por encima del párrafo anterior: sin espacio
    m.paginas.push_back(pagina({arriba, img, abajo}));
    m.paginas.push_back(pagina({parrafo("otra", 100, 10, 72)}, 300, 400));
    medir_modelo(m, {0, 1}, 2, false);
    EXPECT_EQ(m.margen_izquierdo, 18);   // 10 puntos se quedan en 18
    EXPECT_EQ(m.margen_superior, 18);    // 792 - 778
    EXPECT_EQ(m.margen_inferior, 36);    // nunca más que max(superior, 36)
    EXPECT_EQ(m.margen_derecho, 26.5f);  // 300 - 272, y la holgura de la línea más larga
    EXPECT_EQ(std::get<ImagenModelo>(m.paginas[0].bloques[1]).espacio_antes, 0);
    // Después de la imagen (y0 = 700) el párrafo de base 250 queda a más de 400 puntos.
    EXPECT_EQ(P(m.paginas[0], 2).espacio_antes, 400);
}

TEST(OficinaConstruir, EncabezadosYPiesRepetidos) {
    // Diez páginas con «Informe» arriba y «Página N de 10» abajo, centrado.
    ModeloDocumento m;
    std::vector<uint64_t> lista;
    for (int i = 0; i < 10; ++i) {
        auto enc = parrafo("Informe", 770, 9, 72, 50);
        auto pie = parrafo("Página " + std::to_string(i + 1) + " de 10", 40, 9, 276, 60);
        m.paginas.push_back(pagina({enc, parrafo("cuerpo", 500), pie}));
        lista.push_back(i);
    }
    medir_modelo(m, lista, 10, true);
    std::string campo_pagina, campo_total;
    utf8::anadir(campo_pagina, kCampoPagina);
    utf8::anadir(campo_total, kCampoPaginas);
    ASSERT_EQ(m.encabezado.size(), 1u);
    EXPECT_EQ(texto_linea(m.encabezado[0].izquierda), "Informe");
    EXPECT_TRUE(m.encabezado[0].centro.empty());
    ASSERT_EQ(m.pie.size(), 1u);
    EXPECT_EQ(texto_linea(m.pie[0].centro), "Página " + campo_pagina + " de " + campo_total);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m.paginas[i].bloques.size(), 1u) << i;
    // En la página 10 el número tiene dos cifras: otra clave, y su pie se queda en el texto.
    EXPECT_EQ(m.paginas[9].bloques.size(), 2u);
    EXPECT_EQ(m.paginas[9].encabezado.size(), 1u);
    EXPECT_TRUE(m.paginas[9].pie.empty());

    // Cinco páginas con el pie solo en dos: el umbral es 3 y nada se saca.
    ModeloDocumento c;
    for (int i = 0; i < 5; ++i) {
        std::vector<BloqueModelo> bs{parrafo("cuerpo", 500)};
        if (i < 2) bs.emplace_back(parrafo("pie", 40));
        c.paginas.push_back(pagina(bs));
    }
    medir_modelo(c, {0, 1, 2, 3, 4}, 5, true);
    EXPECT_TRUE(c.pie.empty());
    EXPECT_EQ(c.paginas[0].bloques.size(), 2u);

    // Dos trozos en la misma base, a izquierda y derecha, y una página repetida.
    ModeloDocumento d;
    for (int i = 0; i < 2; ++i)
        d.paginas.push_back(pagina({parrafo("Título", 770, 9, 72, 40), parrafo("3", 770, 9, 520, 8), parrafo("x", 500)}));
    medir_modelo(d, {2, 2}, 5, true);
    ASSERT_EQ(d.encabezado.size(), 1u);
    EXPECT_EQ(texto_linea(d.encabezado[0].izquierda), "Título");
    EXPECT_EQ(texto_linea(d.encabezado[0].derecha), campo_pagina);  // página 3 del PDF
}

TEST(OficinaParrafos, ListasYViñetasEmpiezanParrafo) {
    // «1. Uno», «2. Dos» y una continuación sangrada: dos párrafos.
    std::vector<LineaTexto> ls{linea({tt("1.", 72, 80, 700), tt("Uno", 90, 110, 700)}),
                               linea({tt("2.", 72, 80, 686), tt("Dos", 90, 110, 686)}),
                               linea({tt("continúa", 90, 110, 672)})};
    auto ps = modelar_parrafos(ls, 72, 300, {});
    ASSERT_EQ(ps.size(), 2u);
    ASSERT_TRUE(ps[0].marcador && ps[1].marcador);
    EXPECT_EQ(ps[0].marcador->numero, 1u);
    EXPECT_EQ(ps[1].marcador->numero, 2u);
    EXPECT_EQ(texto_linea(ps[0].tramos), "Uno");
    EXPECT_EQ(texto_linea(ps[1].tramos), "Dos continúa");
    EXPECT_EQ(ps[1].lineas, 2u);
    EXPECT_EQ(ps[1].izquierda, 90);
    EXPECT_EQ(ps[1].primera_linea, -18);
    EXPECT_EQ(ps[0].izquierda, 90);  // una línea: donde empieza el segundo tramo
    EXPECT_NEAR(ps[1].interlineado, 14, 1e-4);

    // Un cuadrado relleno a 3 puntos de la línea es una viñeta; a 30, no.
    std::vector<LineaTexto> v{linea({tt("Texto", 100, 140, 700)})};
    auto con = modelar_parrafos(v, 72, 300, {CajaBloque{93, 700, 97, 704}});
    ASSERT_EQ(con.size(), 1u);
    ASSERT_TRUE(con[0].marcador);
    EXPECT_FALSE(con[0].marcador->de_texto);
    EXPECT_EQ(con[0].marcador->x, 93);
    auto sin = modelar_parrafos(v, 72, 300, {CajaBloque{66, 700, 70, 704}});
    EXPECT_FALSE(sin[0].marcador);

    // Tamaños 10 y 10,2 van en un tramo; 10 y 10,5, en dos.
    std::vector<LineaTexto> t{linea({tt("a", 72, 78, 700, 10), tt("b", 78, 84, 700, 10.2f)})};
    EXPECT_EQ(modelar_parrafos(t, 72, 300, {})[0].tramos.size(), 1u);
    t = {linea({tt("a", 72, 78, 700, 10), tt("b", 78, 84, 700, 10.5f)})};
    EXPECT_EQ(modelar_parrafos(t, 72, 300, {})[0].tramos.size(), 2u);
}
