// Apariencias: dibujo de cada clase, extremos, nubes, elipses, cuadros de texto y sellos.
#include <cmath>

#include "motor/anotaciones/apariencia.hpp"
#include "motor/anotaciones/trazados.hpp"
#include "tests/anotaciones/comun.hpp"

using namespace prueba;
using namespace brevian::motor;

namespace {

// The measurer is built on first use and shared by the tests of this file.
MedidorTexto& m() {
    static MedidorTexto med = medidor();
    return med;
}

// Gives only the content stream. On an error it records the failure and returns an empty string,
// so the test goes on without reading a missing result.
std::string dibujo(const Anotacion& a) {
    auto r = apariencia_anotacion(a, m());
    EXPECT_TRUE(r) << r.error().texto();
    return r ? r->contenido : std::string();
}

bool contiene(const std::string& s, std::string_view t) { return s.find(t) != std::string::npos; }

// The search goes on one character after each match, so overlapping ones count too: "aa" is found
// twice in "aaa".
std::size_t cuenta(const std::string& s, std::string_view t) {
    std::size_t n = 0;
    for (std::size_t i = s.find(t); i != std::string::npos; i = s.find(t, i + 1)) ++n;
    return n;
}

Anotacion de(Tipo t, Geometria g, Caja r = {0, 0, 100, 50}) { return anotacion_por_defecto(t, 0, std::move(g), r, ""); }

}  // namespace

TEST(Apariencia, DibujosPorClase) {
    std::string nota = dibujo(de(Tipo::Nota, {}, {100, 700, 120, 720}));
    // The frame is set in by 0.5 on each side, so a box of 20 gives a rectangle of 19.
    EXPECT_TRUE(contiene(nota, "100.5 700.5 19 19 re B"));
    EXPECT_TRUE(contiene(nota, "104 714 m 116 714 l 104 710 m 116 710 l 104 706 m 112 706 l S"));
    // The graphics state with opacity and blending is set before anything is painted, and q and Q
    // keep it from leaking out.
    EXPECT_EQ(nota.rfind("q /GSa gs\n", 0), 0u);
    EXPECT_TRUE(nota.ends_with("Q\n"));

    auto q = Geometria::Cuadrilateros{{{1, 10, 9, 10, 1, 2, 9, 2}}};
    // The corners come as top left, top right, bottom left, bottom right. The path swaps the last
    // two; in the given order its sides would cross.
    EXPECT_TRUE(contiene(dibujo(de(Tipo::Resaltado, q)), "1 10 m 9 10 l 9 2 l 1 2 l h f"));
    auto res = apariencia_anotacion(de(Tipo::Resaltado, q), m());
    const auto* gs = res->recursos.obtener("ExtGState")->como_diccionario()->obtener("GSa")->como_diccionario();
    // A highlight is see-through by default, and Multiply keeps the text under it readable. The
    // underline below has no /BM, and its opacity of 1.5 is limited to 1.
    EXPECT_EQ(gs->obtener("ca")->como_numero(), 0.6f);
    EXPECT_TRUE(gs->obtener("BM")->es_nombre("Multiply"));
    auto sub = de(Tipo::Subrayado, q);
    sub.opacidad = 1.5f;
    auto rs = apariencia_anotacion(sub, m());
    const auto* gs2 = rs->recursos.obtener("ExtGState")->como_diccionario()->obtener("GSa")->como_diccionario();
    EXPECT_FALSE(gs2->contiene("BM"));
    EXPECT_EQ(gs2->obtener("CA")->como_numero(), 1.0);
    // Las fuentes, solo en lo que escribe texto: un subrayado no las lleva; un cuadro de
    // texto, la normal; un sello, también la negrita.
    EXPECT_FALSE(rs->recursos.contiene("Font"));
    Geometria::Texto texto;
    texto.texto = "hola";
    auto cuadro = apariencia_anotacion(de(Tipo::CuadroTexto, texto, {0, 0, 200, 50}), m());
    ASSERT_TRUE(cuadro);
    EXPECT_TRUE(cuadro->recursos.obtener("Font")->como_diccionario()->contiene("Helv"));
    auto sello = apariencia_anotacion(de(Tipo::Sello, Geometria::Sello{"Aprobado"}, {0, 0, 200, 50}), m());
    ASSERT_TRUE(sello);
    EXPECT_TRUE(sello->recursos.obtener("Font")->como_diccionario()->contiene("HelvB"));

    // Flecha sin extremos: punta abierta en el final; con un cuadrado al inicio, solo él.
    auto fl = de(Tipo::Flecha, Geometria::Segmento{{0, 0}, {100, 0}});
    fl.extremos = {Extremo::Ninguno, Extremo::Ninguno};
    std::string sf = dibujo(fl);
    // The head goes back 7 from the tip, to x = 93, and opens 3.5 to each side.
    EXPECT_TRUE(contiene(sf, "93 3.5 m 100 0 l 93 -3.5 l S"));
    fl.extremos = {Extremo::Cuadrado, Extremo::Ninguno};
    sf = dibujo(fl);
    EXPECT_TRUE(contiene(sf, "h s"));
    EXPECT_FALSE(contiene(sf, "93 3.5 m"));
    auto li = de(Tipo::Linea, Geometria::Segmento{{0, 0}, {100, 0}});
    // A single stroke: the plain line adds no end marks.
    EXPECT_EQ(cuenta(dibujo(li), " S\n"), 1u);

    auto rect = de(Tipo::Rectangulo, {});
    rect.estilo = Estilo::Discontinuo;
    // A thickness of 0 keeps the same dash as 1.
    for (auto [grosor, guion] : std::vector<std::pair<float, std::string>>{{3, "[8 6] 0 d"}, {1, "[4 3] 0 d"}, {0, "[4 3] 0 d"}}) {
        rect.grosor = grosor;
        EXPECT_TRUE(contiene(dibujo(rect), guion)) << grosor;
    }
    // A negative thickness is written as 0, since PDF does not allow negative line widths.
    rect.grosor = -2;
    EXPECT_TRUE(contiene(dibujo(rect), " 0 w "));

    // La nube de rectángulos y elipses se dibuja con cualquier geometría.
    for (Tipo t : {Tipo::Rectangulo, Tipo::Elipse}) {
        auto n = de(t, q);
        n.estilo = Estilo::Nube;
        EXPECT_TRUE(contiene(dibujo(n), " c h\nS\n"));
    }
    auto malo = apariencia_anotacion(de(Tipo::Subrayado, Geometria::Trazos{}), m());
    ASSERT_FALSE(malo);
    EXPECT_EQ(malo.error().texto(), "geometría Trazos([]) no válida para Subrayado");

    // One point alone would paint nothing, so the stroke is stretched by 0.1 to leave a dot.
    EXPECT_TRUE(contiene(dibujo(de(Tipo::Dibujo, Geometria::Trazos{{{{10, 20}}}})), "10 20 m 10.1 20 l S"));
    Geometria v = Geometria::Vertices{{{0, 0}, {10, 0}, {5, 5}}};
    auto pl = de(Tipo::Polilinea, v);
    pl.relleno = Color{1, 0, 0};
    // A polyline is open and ignores the fill: it ends in S. The polygon and the cloud close their
    // path and end in B, which fills and strokes.
    EXPECT_TRUE(dibujo(pl).ends_with("S\nQ\n"));
    auto po = de(Tipo::Poligono, v);
    po.relleno = Color{1, 0, 0};
    EXPECT_TRUE(contiene(dibujo(po), "5 5 l h B\n"));
    auto nu = de(Tipo::Nube, v);
    nu.relleno = Color{1, 0, 0};
    EXPECT_TRUE(dibujo(nu).ends_with("h\nB\nQ\n"));
    auto uno = apariencia_anotacion(de(Tipo::Poligono, Geometria::Vertices{{{1, 1}}}), m());
    ASSERT_FALSE(uno);
    // One vertex encloses nothing, so it is an error, and the message shows the geometry received.
    EXPECT_EQ(uno.error().texto(), "geometría Vertices([(1.0, 1.0)]) no válida para Poligono");
}

TEST(Trazados, ElipseExtremosYNube) {
    std::string e = trazado_elipse({0, 0, 20, 10});
    // The curve starts at the rightmost point and ends there. Its control points use the usual
    // factor 0.5523 for a quarter of a circle: 5 + 5·0.5523 = 7.761 and 10 + 10·0.5523 = 15.523.
    EXPECT_EQ(e.rfind("20 5 m 20 7.761 15.523 10 10 10 c ", 0), 0u);
    EXPECT_TRUE(e.ends_with(" 20 5 c h\n"));

    EXPECT_EQ(trazado_extremo(Extremo::Ninguno, {1, 2}, {3, 4}, 2, Color{1, 0, 0}), "");
    // M = 7 con grosor 1; 9 con grosor 2.
    EXPECT_EQ(trazado_extremo(Extremo::Tope, {0, 0}, {-10, 0}, 1, std::nullopt), "0 3.5 m 0 -3.5 l S\n");
    EXPECT_EQ(trazado_extremo(Extremo::Tope, {0, 0}, {-10, 0}, 2, std::nullopt), "0 4.5 m 0 -4.5 l S\n");
    // Without a fill the path ends in s; with one, the colour goes in front and the path ends in
    // b.
    EXPECT_EQ(trazado_extremo(Extremo::FlechaCerrada, {0, 0}, {-10, 0}, 1, std::nullopt),
              "-7 3.5 m 0 0 l -7 -3.5 l h s\n");
    EXPECT_EQ(trazado_extremo(Extremo::FlechaCerrada, {0, 0}, {-10, 0}, 1, Color{1, 0, 0}),
              "1 0 0 rg\n-7 3.5 m 0 0 l -7 -3.5 l h b\n");
    // P = Q: todo cae en P salvo el círculo.
    EXPECT_EQ(trazado_extremo(Extremo::FlechaAbierta, {5, 5}, {5, 5}, 1, std::nullopt), "5 5 m 5 5 l 5 5 l S\n");
    EXPECT_TRUE(contiene(trazado_extremo(Extremo::Circulo, {5, 5}, {5, 5}, 1, std::nullopt), " c h\ns\n"));

    // With true the outline is an ellipse cut into more vertices the larger it is; with false it
    // is the four corners. The last number is the inset: 1 turns a box from 0 to 10 into one from
    // 1 to 9.
    EXPECT_EQ(vertices_de_nube({0, 0, 60, 50}, true, 0).size(), 10u);
    EXPECT_EQ(vertices_de_nube({0, 0, 300, 300}, true, 6).size(), 48u);
    EXPECT_EQ(vertices_de_nube({0, 0, 10, 10}, false, 1), (std::vector<Punto>{{1, 1}, {9, 1}, {9, 9}, {1, 9}}));

    // Lado más corto que 2·d: un arco; de 4·d exactos: dos. Dos puntos: ida y vuelta.
    EXPECT_EQ(cuenta(trazado_nube({{0, 0}, {5, 0}}, 5), " c "), 2u);
    // Here d is 5 and the side 20, so there are two arcs going and two coming back.
    EXPECT_EQ(cuenta(trazado_nube({{0, 0}, {20, 0}}, 5), " c "), 4u);
    // Las jorobas miran fuera del centro, vaya el polígono en un sentido o en el otro.
    for (bool horario : {false, true}) {
        std::vector<Punto> c{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
        if (horario) std::reverse(c.begin(), c.end());
        std::string s = trazado_nube(c, 5);
        auto n = numeros_de_texto(s);  // m, luego 6 números por arco
        for (std::size_t i = 2; i + 5 < n.size(); i += 6) {
            float cx = n[i], cy = n[i + 1];
            // The first control point of each arc must lie outside the square from 0 to 10; with
            // the wrong turning direction it would fall inside.
            EXPECT_TRUE(cx < 0 || cx > 10 || cy < 0 || cy > 10) << cx << "," << cy;
        }
    }
    // Un lado enorme no da arcos sin fin.
    EXPECT_LE(cuenta(trazado_nube({{0, 0}, {1e30f, 0}}, 5), " c "), 2 * kMaxArcosLado);
}

TEST(Apariencia, NumerosEnormesYNoFinitos) {
    // Ondulado sobre una línea de 1e30 puntos, o donde sumar el paso no avanza: acaba.
    for (float x3 : {0.0f, 1e8f}) {
        // Near 1e8 neighbouring floats are 8 apart, so adding a small step gives the same number
        // again. A loop that only compared x with the end would never finish.
        auto a = de(Tipo::Ondulado, Geometria::Cuadrilateros{{{x3, 10, 1e30f, 10, x3, 0, 1e30f, 0}}});
        EXPECT_LE(cuenta(dibujo(a), " l "), kMaxOndas + 2);
        a.geometria = Geometria::Cuadrilateros{{{1e8f, 10, 1e8f + 40, 10, 1e8f, 0, 1e8f + 40, 0}}};
        EXPECT_LE(cuenta(dibujo(a), " l "), 10u);
    }
    // An infinite coordinate must give an error, because a content stream has no way to write it.
    auto inf = de(Tipo::Rectangulo, {}, {0, 0, INFINITY, 1});
    EXPECT_FALSE(apariencia_anotacion(inf, m()));
}

TEST(AparienciaTexto, CuadrosYLlamadas) {
    auto vacio = de(Tipo::CuadroTexto, Geometria::Texto{"", 0, {}}, {0, 0, 200, 100});
    vacio.grosor = 0;
    std::string s = dibujo(vacio);
    // The baseline is the height less the margin and the text size: 100 - 3 - 11 = 86. An empty
    // text still writes its empty line.
    EXPECT_TRUE(contiene(s, "BT /Helv 11 Tf 0 0 0 rg\n1 0 0 1 3 86 Tm () Tj\nET\n"));
    auto dos = de(Tipo::CuadroTexto, Geometria::Texto{"a\nb", 0, {}}, {0, 0, 200, 100});
    // Lines are 1.2 times the text size apart: 86 - 11·1.2 = 72.8.
    EXPECT_TRUE(contiene(dibujo(dos), "1 0 0 1 3 72.8 Tm (b) Tj"));
    EXPECT_TRUE(contiene(s, " 0.5 w ")) << "borde de 0,5 con grosor 0";

    // Ancho disponible: nunca menos de 10; las palabras que no caben van solas.
    auto estrecho = de(Tipo::CuadroTexto, Geometria::Texto{"ab   cd", 10, {}}, {0, 0, 12, 100});
    s = dibujo(estrecho);
    // A width of 12 less 3 on each side leaves 6, which is raised to 10. The two words do not fit
    // together in that.
    EXPECT_TRUE(contiene(s, "(ab) Tj") && contiene(s, "(cd) Tj"));
    auto ancho = de(Tipo::CuadroTexto, Geometria::Texto{"ab   cd", 10, {}}, {0, 0, 300, 100});
    // When the words fit, the run of spaces between them becomes a single one.
    EXPECT_TRUE(contiene(dibujo(ancho), "(ab cd) Tj"));
    auto lineas = partir_en_lineas("uno dos\n\nfinal\n", 10, 1000, m());
    // Blank lines are kept, and a line break at the end gives one more empty line.
    EXPECT_EQ(*lineas, (std::vector<std::string>{"uno dos", "", "final", ""}));

    auto maq = de(Tipo::Maquina, Geometria::Texto{"x", 10, {}});
    maq.color = {0, 0, 1};
    maq.estilo = Estilo::Discontinuo;
    s = dibujo(maq);
    // The typewriter has no frame, so the dashed style has nothing to act on.
    EXPECT_FALSE(contiene(s, " re ") || contiene(s, " d\n"));
    EXPECT_TRUE(contiene(s, "0 0 1 rg"));

    auto ll = de(Tipo::Llamada, Geometria::Texto{"x", 10, std::vector<Punto>{{1, 1}}});
    // A leader line needs at least two points; with one, none is drawn. After a drawn leader, [] 0
    // d goes back to solid lines.
    EXPECT_FALSE(contiene(dibujo(ll), " m 1 1"));
    ll.geometria = Geometria::Texto{"x", 10, std::vector<Punto>{{1, 1}, {20, 20}}};
    EXPECT_TRUE(contiene(dibujo(ll), "1 1 m 20 20 l S\n[] 0 d\n"));

    auto nube = de(Tipo::CuadroTexto, Geometria::Texto{"x", 10, {}}, {0, 0, 100, 100});
    nube.estilo = Estilo::Nube;
    nube.grosor = 1;
    s = dibujo(nube);
    EXPECT_TRUE(contiene(s, "1 0 0 1 14 ")) << "margen 2,6·5 + 1";
    EXPECT_TRUE(contiene(s, "7.5 7.5 m ")) << "nube dentro del rectángulo a 7,5";
}

TEST(AparienciaTexto, Sellos) {
    auto blanco = de(Tipo::Sello, Geometria::Sello{" \n  \n"}, {0, 0, 100, 50});
    std::string s = dibujo(blanco);
    // A stamp with nothing but spaces and line breaks still writes one piece of text, in the title
    // font.
    EXPECT_TRUE(contiene(s, "BT /HelvB 31 Tf")) << s;
    EXPECT_EQ(cuenta(s, "BT "), 1u);
    EXPECT_TRUE(contiene(s, " 2.5 w\n"));

    auto tres = de(Tipo::Sello, Geometria::Sello{"APROBADO\n  Ana \n\n2024"}, {0, 0, 200, 50});
    s = dibujo(tres);
    // s = 6, banda de 29, título bajado 2.
    EXPECT_EQ(cuenta(s, "BT /Helv 6 Tf"), 2u) << s;
    EXPECT_TRUE(contiene(s, "(APROBADO) Tj"));
    // Detail lines lose the spaces around them and blank ones are skipped, so two remain under the
    // title.
    EXPECT_TRUE(contiene(s, "(Ana) Tj") && contiene(s, "(2024) Tj"));

    std::string muchas = "T";
    for (int i = 0; i < 40; ++i) muchas += "\nlinea " + std::to_string(i);
    s = dibujo(de(Tipo::Sello, Geometria::Sello{muchas}, {0, 0, 200, 50}));
    // Forty lines do not fit in a height of 50. The size stops at 4 and the lines are still
    // written, none dropped.
    EXPECT_EQ(cuenta(s, "BT /Helv 4 Tf"), 40u);
}
