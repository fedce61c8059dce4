// Hojas de impresión: cada modo y orientación, folleto y póster, mirados con pdfinfo
// (hojas y tamaños) y pdftotext (orden).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "motor/impresion/envio.hpp"
#include "motor/impresion/hojas.hpp"
#include "tests/configuracion_regional.hpp"
#include "tests/impresion/comun.hpp"

using namespace brevian::motor::impresion;
using prueba::motor_pdfium;
using prueba::PaginaPrueba;

namespace {

// Lays pages out on sheets in each mode through componer_hojas and checks the outcome from
// outside: sheet count and size, order of the text, and colours at sample points for the poster.
// opciones builds the request on A4 paper and paginas the input, with pages labelled P1, P2 and so
// on. Booklet order and poster pieces are also checked as plain calculations. The final test
// repeats some work under another locale, so its reference results have to be made before the
// switch.
constexpr std::array<float, 2> kA4{595.28f, 841.89f};

// The braces fill OpcionesHojas by position, so this order must follow the order of its fields.
OpcionesHojas opciones(std::string modo, std::string orientacion = "auto", std::array<uint8_t, 2> por_hoja = {2, 1},
                       uint8_t poster = 2) {
    return {std::move(modo), por_hoja, poster, kA4, std::move(orientacion)};
}

// The label sits 72 points below the top edge, at 720 on a 792 point page and 523 on a 595 point
// one, so it stays on the page for the sizes used here.
std::string paginas(std::size_t n, double ancho = 612, double alto = 792) {
    std::vector<PaginaPrueba> p(n);
    for (std::size_t i = 0; i < n; ++i) {
        p[i].ancho = ancho;
        p[i].alto = alto;
        p[i].contenido = "BT /F1 24 Tf 72 " + std::to_string(static_cast<int>(alto) - 72) + " Td (P" +
                         std::to_string(i + 1) + ") Tj ET";
    }
    return prueba::pdf_prueba(p);
}

using Tam = std::pair<double, double>;
const Tam kVertical{595.28, 841.89}, kApaisada{841.89, 595.28};

struct Caso {
    const char* nombre;
    std::string entrada;
    OpcionesHojas o;
    std::vector<Tam> tamanos;
    std::vector<std::string> textos;
};

TEST(Hojas, ModosYOrientaciones) {
    const std::string carta = paginas(3), apaisadas = paginas(2, 842, 595), chicas = paginas(2, 500, 700);
    std::vector<PaginaPrueba> mezcla(2);
    mezcla[0].contenido = "BT /F1 24 Tf 72 720 Td (P1) Tj ET";
    // At 1008 points this page is taller than A4, and that single page is enough for "reducir" to
    // move both onto A4; when all the pages fit, they keep their own size.
    mezcla[1].ancho = 612;
    mezcla[1].alto = 1008;
    mezcla[1].contenido = "BT /F1 24 Tf 72 900 Td (P2) Tj ET";
    const std::string con_legal = prueba::pdf_prueba(mezcla);
    // In "varias", auto follows the grid and not the pages: 3x2 is landscape, 2x2 and 1x1
    // portrait, and 0x0 counts as 1x1. A booklet is landscape whatever is asked, and is padded to
    // a multiple of four: five pages become eight places, paired 8-1, 2-7, 6-3, 4-5, so P1, P2 and
    // P3 stand alone. A poster of n gives n x n sheets per page, with n held between 2 and 6, so 9
    // gives 36. The label lies in the top left piece, hence the empty texts after it.
    std::vector<Caso> casos = {
        {"real", carta, opciones("real"), {{612, 792}, {612, 792}, {612, 792}}, {"P1", "P2", "P3"}},
        {"ajustar auto", carta, opciones("ajustar"), {kVertical, kVertical, kVertical}, {"P1", "P2", "P3"}},
        {"ajustar horizontal", carta, opciones("ajustar", "horizontal"), {kApaisada, kApaisada, kApaisada},
         {"P1", "P2", "P3"}},
        {"ajustar auto apaisadas", apaisadas, opciones("ajustar"), {kApaisada, kApaisada}, {"P1", "P2"}},
        {"ajustar vertical apaisadas", apaisadas, opciones("ajustar", "vertical"), {kVertical, kVertical},
         {"P1", "P2"}},
        {"reducir caben", chicas, opciones("reducir"), {{500, 700}, {500, 700}}, {"P1", "P2"}},
        {"reducir una no cabe", con_legal, opciones("reducir"), {kVertical, kVertical}, {"P1", "P2"}},
        {"reducir horizontal", carta, opciones("reducir", "horizontal"), {kApaisada, kApaisada, kApaisada},
         {"P1", "P2", "P3"}},
        {"varias 3x2", paginas(7), opciones("varias", "auto", {3, 2}), {kApaisada, kApaisada},
         {"P1 P2 P3 P4 P5 P6", "P7"}},
        {"varias 3x2 vertical", paginas(6), opciones("varias", "vertical", {3, 2}), {kVertical},
         {"P1 P2 P3 P4 P5 P6"}},
        {"varias 2x2", paginas(5), opciones("varias", "auto", {2, 2}), {kVertical, kVertical},
         {"P1 P2 P3 P4", "P5"}},
        {"varias 0x0", paginas(2), opciones("varias", "auto", {0, 0}), {kVertical, kVertical}, {"P1", "P2"}},
        {"varias 1x1 apaisadas", apaisadas, opciones("varias", "auto", {1, 1}), {kVertical, kVertical},
         {"P1", "P2"}},
        {"folleto 1", paginas(1), opciones("folleto"), {kApaisada, kApaisada}, {"P1", ""}},
        {"folleto 4", paginas(4), opciones("folleto"), {kApaisada, kApaisada}, {"P4 P1", "P2 P3"}},
        {"folleto 5", paginas(5), opciones("folleto"), {kApaisada, kApaisada, kApaisada, kApaisada},
         {"P1", "P2", "P3", "P4 P5"}},
        {"folleto 8 vertical", paginas(8), opciones("folleto", "vertical"),
         {kApaisada, kApaisada, kApaisada, kApaisada},
         {"P8 P1", "P2 P7", "P6 P3", "P4 P5"}},
        {"poster 2", paginas(1), opciones("poster"), {kVertical, kVertical, kVertical, kVertical},
         {"P1", "", "", ""}},
        {"poster 1 cuenta como 2", paginas(2), opciones("poster", "auto", {2, 1}, 1),
         std::vector<Tam>(8, kVertical), {"P1", "", "", "", "P2", "", "", ""}},
        {"poster 9 cuenta como 6", paginas(1), opciones("poster", "auto", {2, 1}, 9), std::vector<Tam>(36, kVertical),
         {}},
        {"papel al revés", carta, [] {
             // Paper given lying down still yields portrait sheets for portrait pages: the two
             // measures name the paper, and the orientation is settled separately.
             auto o = opciones("ajustar");
             o.papel = {841.89f, 595.28f};
             return o;
         }(), {kVertical, kVertical, kVertical}, {"P1", "P2", "P3"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        auto r = componer_hojas(motor_pdfium(), c.entrada, c.o);
        ASSERT_TRUE(r) << r.error().texto();
        auto t = prueba::tamanos_pdfinfo(*r);
        // Must stop the test on a mismatch, since the loop below indexes both lists with the same
        // counter.
        ASSERT_EQ(t.size(), c.tamanos.size());
        for (std::size_t i = 0; i < t.size(); ++i) {
            EXPECT_NEAR(t[i].first, c.tamanos[i].first, 0.01) << "hoja " << i + 1;
            EXPECT_NEAR(t[i].second, c.tamanos[i].second, 0.01) << "hoja " << i + 1;
        }
        // An empty list means the text is not checked, as in the 36-sheet poster.
        if (!c.textos.empty()) {
            EXPECT_EQ(prueba::textos_de_hojas(*r), c.textos);
        }
    }
}

TEST(Hojas, OrdenDelFolleto) {
    // Two places per side, outermost sheet first: 7 and 0 on its front, 1 and 6 on its back, then
    // 5 and 2, 3 and 4. Each pair adds up to n - 1, here 7, which is what makes the pages follow
    // on once folded.
    EXPECT_EQ(orden_folleto(8), (std::vector<uint64_t>{7, 0, 1, 6, 5, 2, 3, 4}));
    EXPECT_EQ(orden_folleto(4), (std::vector<uint64_t>{3, 0, 1, 2}));
}

TEST(Hojas, PiezasDelPoster) {
    std::array<float, 4> caja{0, 0, 600, 800};
    // Pieces run left to right from the top row down, while PDF heights grow upwards, so piece 0
    // is the one between 400 and 800. Each is 600 / 2 by 800 / 2.
    std::vector<std::array<float, 4>> esperadas = {{0, 400, 300, 800}, {300, 400, 600, 800}, {0, 0, 300, 400},
                                                   {300, 0, 600, 400}};
    for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(pieza_poster(caja, 2, k), esperadas[k]) << k;
}

// Cada hoja del póster muestra solo su pieza: la página tiene cuatro cuartos de colores y
// cada hoja, ampliada, tiene que salir entera del color de su cuarto.
TEST(Hojas, PosterMuestraSoloSuPieza) {
    PaginaPrueba p;
    p.ancho = 600;
    p.alto = 800;
    p.contenido =
        "1 0 0 rg 0 400 300 400 re f 0 1 0 rg 300 400 300 400 re f "
        "0 0 1 rg 0 0 300 400 re f 1 1 0 rg 300 0 300 400 re f";
    auto r = componer_hojas(motor_pdfium(), prueba::pdf_prueba({p}), opciones("poster"));
    ASSERT_TRUE(r) << r.error().texto();
    // Same order as the pieces: top left, top right, bottom left, bottom right.
    const std::array<std::array<int, 3>, 4> colores{{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}}};
    // A 300 x 400 piece can grow at most 595.28 / 300 = 1.984 times, to about 794 points of the
    // sheet's 842. Samples a tenth of the way in therefore stay clear of the white strip that is
    // left.
    for (int hoja = 0; hoja < 4; ++hoja) {
        auto d = prueba::dibujar(*r, hoja);
        ASSERT_GT(d.ancho, 100);
        // El centro y puntos cerca de los bordes de la zona ocupada (la pieza, de 3:4, llena
        // la hoja A4 casi entera).
        for (auto [fx, fy] : {std::pair{0.5, 0.5}, {0.1, 0.2}, {0.9, 0.8}, {0.1, 0.8}, {0.9, 0.2}})
            EXPECT_EQ(d.rgb(static_cast<int>(d.ancho * fx), static_cast<int>(d.alto * fy)), colores[hoja])
                << "hoja " << hoja + 1 << " en " << fx << "," << fy;
    }
}

TEST(Hojas, Errores) {
    auto doc = paginas(1);
    auto con_papel = [](std::array<float, 2> papel) {
        auto o = opciones("ajustar");
        o.papel = papel;
        return o;
    };
    struct Fallo {
        OpcionesHojas o;
        std::string texto;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Mode names are matched exactly, so "Real" fails instead of falling back to a default. The
    // papers cover different traps: NaN compares false with any number and would slip past a plain
    // minimum check, infinity passes any minimum, and 0.5 and -595 are too small.
    std::vector<Fallo> fallos = {
        {opciones("Real"), "modo de impresión desconocido: Real"},
        {opciones(""), "modo de impresión desconocido: "},
        {con_papel({nan, 800}), "el papel no es válido"},
        {con_papel({inf, 800}), "el papel no es válido"},
        {con_papel({0.5f, 800}), "el papel no es válido"},
        {con_papel({-595, 842}), "el papel no es válido"},
    };
    for (const auto& f : fallos) {
        auto r = componer_hojas(motor_pdfium(), doc, f.o);
        ASSERT_FALSE(r) << f.texto;
        EXPECT_NE(r.error().texto().find(f.texto), std::string::npos) << r.error().texto();
    }
    // Una pieza de menos de un punto no se imprime.
    PaginaPrueba diminuta;
    // Three points cut in six leave pieces of 0.5 points. The whole composition fails, and the
    // message counts pages from one.
    diminuta.ancho = 3;
    diminuta.alto = 3;
    auto r = componer_hojas(motor_pdfium(), prueba::pdf_prueba({diminuta}), opciones("poster", "auto", {2, 1}, 6));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "el recorte deja la página 1 vacía");
}

}  // namespace

TEST(Hojas, ConComaDecimalEnElProceso) {
    // Un escritorio español: la hoja ajustada (girada y reducida) y la copia en imágenes, las
    // mismas que en C.
    const std::string pdf = paginas(2);
    // These references need the usual decimal point, so they must be made before coma exists.
    auto ajustada = componer_hojas(motor_pdfium(), pdf, opciones("ajustar", "horizontal"));
    auto imagenes = pdf_de_imagenes(motor_pdfium(), prueba::pdf_numerado(1), 72);
    ASSERT_TRUE(ajustada && imagenes);
    // From here to the end of the test the process writes decimals with a comma. A number
    // formatted through the locale would come out as "0,5", which PDF does not read as one number.
    prueba::ComaDecimal coma;
    auto ajustada_es = componer_hojas(motor_pdfium(), pdf, opciones("ajustar", "horizontal"));
    auto imagenes_es = pdf_de_imagenes(motor_pdfium(), prueba::pdf_numerado(1), 72);
    ASSERT_TRUE(ajustada_es && imagenes_es);
    // The comparison is byte for byte, so besides ignoring the locale the output must be
    // repeatable: a timestamp or random identifier in it would break this test.
    EXPECT_EQ(*ajustada_es, *ajustada);
    EXPECT_EQ(*imagenes_es, *imagenes);
    EXPECT_TRUE(prueba::qpdf_correcto(*ajustada_es));
    EXPECT_EQ(prueba::textos_de_hojas(*ajustada_es), (std::vector<std::string>{"P1", "P2"}));
}
