// Coordenadas de vista sobre páginas giradas con caja visible desplazada, plegado de
// búsqueda y nombres de archivo.
#include <gtest/gtest.h>

#include <cmath>

#include "src/protocolo/vista.hpp"
#include "src/documentos/busqueda.hpp"
#include "src/nombres_archivo.hpp"

using namespace brevian::app;

namespace {
// Both coordinates use EXPECT, so a wrong x does not hide a wrong y. A failure is reported at
// these lines and not at the caller's, so the label is what tells which conversion went wrong.
void cerca(Par a, Par b, const char* que) {
    EXPECT_NEAR(a[0], b[0], 1e-3) << que;
    EXPECT_NEAR(a[1], b[1], 1e-3) << que;
}
}  // namespace

TEST(Vista, PaginaSinGiroDesdeElOrigen) {
    PaginaGeometrica p({0, 0, 595, 842}, 0);
    cerca(p.pdf_a_vista(0, 842), {0, 0}, "esquina superior");
    cerca(p.pdf_a_vista(0, 0), {0, 842}, "esquina inferior");
    // The vertical axis flips between the two systems: y 100 from the top is 842 - 100 = 742 from
    // the bottom.
    cerca(p.vista_a_pdf(100, 100), {100, 742}, "vista a pdf");
    // Precisión de 1/16 de punto.
    cerca(p.pdf_a_vista(10.01f, 842 - 20.02f), {10.0f, 20.0f}, "redondeo");
}

// Caja visible desplazada (50,100)-(550,700): 500 × 600 puntos.
TEST(Vista, GirosConCajaVisibleDesplazada) {
    // ancho and alto are the size as shown, so they swap at 90 and 270 degrees: the 500 × 600 box
    // becomes 600 × 500.
    struct Caso {
        int giro;
        float ancho, alto;
        Par pdf, vista;
    };
    // Each turn has two opposite corners and an inner point that tells the axes apart. At 90
    // degrees the view is (y - 100, x - 50), so (60,110) gives (10,10); at 270 it is (700 - y, 550
    // - x), so (540,690) gives (10,10). The last two rows check that -90 acts as 270 and 450 as
    // 90.
    const Caso casos[] = {
        {0, 500, 600, {50, 700}, {0, 0}},     {0, 500, 600, {550, 100}, {500, 600}},
        {0, 500, 600, {60, 690}, {10, 10}},   {90, 600, 500, {50, 100}, {0, 0}},
        {90, 600, 500, {50, 700}, {600, 0}},  {90, 600, 500, {60, 110}, {10, 10}},
        {180, 500, 600, {550, 100}, {0, 0}},  {180, 500, 600, {50, 700}, {500, 600}},
        {180, 500, 600, {540, 110}, {10, 10}}, {270, 600, 500, {550, 700}, {0, 0}},
        {270, 600, 500, {550, 100}, {600, 0}}, {270, 600, 500, {540, 690}, {10, 10}},
        {-90, 600, 500, {550, 700}, {0, 0}},  {450, 600, 500, {50, 100}, {0, 0}},
    };
    for (const auto& c : casos) {
        PaginaGeometrica p({50, 100, 550, 700}, c.giro);
        EXPECT_FLOAT_EQ(p.ancho(), c.ancho) << c.giro;
        EXPECT_FLOAT_EQ(p.alto(), c.alto) << c.giro;
        cerca(p.pdf_a_vista(c.pdf[0], c.pdf[1]), c.vista, "pdf a vista");
        cerca(p.vista_a_pdf(c.vista[0], c.vista[1]), c.pdf, "vista a pdf");
        // La caja PDF entera da la página mostrada entera.
        auto caja = caja_a_vista(p, {50, 100, 550, 700});
        EXPECT_EQ(caja, (Caja{0, 0, c.ancho, c.alto})) << c.giro;
        // Ida y vuelta dentro de 1/16 de punto.
        for (Par v : {Par{12.34f, 56.78f}, Par{0.03f, 499.97f}, Par{333.3f, 1.1f}}) {
            // 12.34 is 197.44 sixteenths, so the trip cannot be expected to return it exactly; the
            // margin is one step of the grid.
            Par pdf = p.vista_a_pdf(v[0], v[1]);
            Par w = p.pdf_a_vista(pdf[0], pdf[1]);
            EXPECT_LE(std::fabs(w[0] - v[0]), 0.0625f) << c.giro;
            EXPECT_LE(std::fabs(w[1] - v[1]), 0.0625f) << c.giro;
        }
    }
}

TEST(Vista, AfinDeLaPagina) {
    struct Caso {
        int giro;
        Afin afin;
    };
    // The six numbers are read as x' = a0·x + a2·y + a4 and y' = a1·x + a3·y + a5. The 90 degree
    // row therefore says x' = y - 100, y' = x - 50.
    const Caso casos[] = {
        {0, {1, 0, 0, -1, -50, 700}},
        {90, {0, 1, 1, 0, -100, -50}},
        {180, {-1, 0, 0, 1, 550, -100}},
        {270, {0, -1, -1, 0, 700, 550}},
    };
    for (const auto& c : casos) {
        PaginaGeometrica p({50, 100, 550, 700}, c.giro);
        auto a = afin_pagina(p);
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(a[i], c.afin[i], 1e-4) << c.giro << " " << i;
        // La afín reproduce la conversión punto a punto.
        const float x = 123.25f, y = 456.5f;
        Par v = p.pdf_a_vista(x, y);
        // The affine result is not rounded to sixteenths, while the converted point may be, so the
        // margin is slightly over 0.0625.
        EXPECT_NEAR(a[0] * x + a[2] * y + a[4], v[0], 0.07f);
        EXPECT_NEAR(a[1] * x + a[3] * y + a[5], v[1], 0.07f);
    }
}

TEST(Vista, RedondeoYSaturacion) {
    // 10.03125 × 16 is exactly 160.5. Ties move away from zero on both sides, so adding 0.5 and
    // taking the floor would fail on the negative one, giving -160.
    EXPECT_EQ(saturar(redondear(10.03125f * 16)), 161);
    EXPECT_EQ(saturar(redondear(-10.03125f * 16)), -161);
    // Converting NaN or an out-of-range float to int is undefined in C++, so these cases have to
    // be settled before the cast.
    EXPECT_EQ(saturar(NAN), 0);
    EXPECT_EQ(saturar(2e9f * 16), 2147483647);
    EXPECT_EQ(saturar(-2e9f * 16), -2147483647 - 1);
    // saturar alone truncates toward zero; rounding to nearest needs redondear first.
    EXPECT_EQ(saturar(-3.9f), -3);
    // The number wins whichever side NaN is on; std::min(NAN, 3.0f) would return NaN.
    EXPECT_FLOAT_EQ(minimo(NAN, 3), 3);
    EXPECT_FLOAT_EQ(maximo(2, NAN), 2);
    // 595.28 × 16 = 9524.48, which rounds to 9524.
    EXPECT_EQ(lado_dispositivo(595.28f), 9524);
    // Un punto NaN va al dispositivo como 0.
    PaginaGeometrica p({0, 0, 100, 200}, 0);
    cerca(p.vista_a_pdf(NAN, 0), {0, 200}, "NaN");
}

TEST(Vista, ListasDeCajasPuntosYTrazos) {
    PaginaGeometrica p({0, 0, 600, 800}, 0);
    // Cuadriláteros: sin normalizar, en el orden (x0,y0) (x1,y0) (x0,y1) (x1,y1).
    auto q = rectangulos_a_cuadrilateros(p, {{10, 20, 110, 40}, {110, 20, 10, 40}});
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0], (Cuadrilatero{10, 780, 110, 780, 10, 760, 110, 760}));
    EXPECT_EQ(q[1], (Cuadrilatero{110, 780, 10, 780, 110, 760, 10, 760}));
    // La zona sí se normaliza.
    EXPECT_EQ(caja_a_pdf(p, {110, 20, 10, 40}), (Caja{10, 760, 110, 780}));
    // The empty stroke keeps its place in the result, so input and output indices still match.
    auto t = trazos_a_pdf(p, {{{0, 0}, {1, 1}}, {}});
    ASSERT_EQ(t.size(), 2u);
    EXPECT_TRUE(t[1].empty());
    EXPECT_EQ(t[0][1], (Par{1, 799}));
    EXPECT_TRUE(cajas_a_vista(p, {}).empty());
    // One side of 1 point is enough to make the widget not visible, however tall it is.
    EXPECT_FALSE(widget_firma_visible({0, 0, 1, 50}));
    EXPECT_TRUE(widget_firma_visible({0, 0, 1.5f, 1.5f}));
    EXPECT_FALSE(widget_firma_visible({0, 0, NAN, 5}));
}

TEST(Busqueda, PlegadoYMinusculas) {
    // The flag keeps upper and lower case apart, but accents are folded either way.
    EXPECT_EQ(normalizar_busqueda("CAMIÓN", false), "camion");
    EXPECT_EQ(normalizar_busqueda("CAMIÓN", true), "CAMION");
    EXPECT_EQ(normalizar_busqueda("niño garçon ÀÉÎÕÜ", false), "niño garçon aeiõu");
    // Line breaks and the control byte become spaces while the tab stays. The literal is split
    // because "\x02d" would be read as a single hex escape.
    EXPECT_EQ(normalizar_busqueda("a\nb\rc\x02" "d\te", true), "a b c d\te");
    // El texto buscado pasa a minúsculas entero: la sigma final queda final.
    EXPECT_EQ(normalizar_busqueda("ΟΔΟΣ", false), "οδος");
    // Each entry yields exactly one code point, so positions keep matching: the empty one becomes
    // a space and İ a plain i. Sigma is lowered on its own here, hence σ and not ς.
    auto cp = caracteres_busqueda({"Σ", "", "İ", "Ó", "ñ"}, false);
    EXPECT_EQ(cp, (std::vector<char32_t>{U'σ', U' ', U'i', U'o', U'ñ'}));
    EXPECT_EQ(caracteres_busqueda({"Á"}, true), (std::vector<char32_t>{U'A'}));
    std::string s;
    plegar_para_busqueda("Página", s);
    EXPECT_EQ(s, "Pagina");
    // Only the first box has positive width; the others have zero, negative and NaN widths.
    auto c = cajas_con_anchura({{0, 0, 1, 1}, {2, 0, 2, 1}, {3, 0, 1, 1}, {NAN, 0, NAN, 1}});
    EXPECT_EQ(c, (std::vector<Caja>{{0, 0, 1, 1}}));
}

TEST(NombresArchivo, Saneado) {
    const std::pair<const char*, const char*> casos[] = {
        {"Cap. 1: Ventas/Compras?", "Cap. 1_ Ventas_Compras_"},
        {"a\\b*c\"d<e>f|g", "a_b_c_d_e_f_g"},
        {"tab\there\nnul", "tab_here_nul"},
        {"", "_"},
        {".", "_"},
        {"..", "__"},
        {"...", "..."},
        {"año €", "año €"},
        {"\x7f\xc2\x85x", "__x"},
    };
    for (auto [entrada, salida] : casos) EXPECT_EQ(sanear_nombre_archivo(entrada), salida) << entrada;
    // The explicit length carries the NUL into the call; a plain literal would end at "a".
    EXPECT_EQ(sanear_nombre_archivo(std::string_view("a\0b", 3)), "a_b");
    EXPECT_EQ(sanear_nombre_archivo("/"), "_");
}

TEST(NombresArchivo, Partes) {
    EXPECT_EQ(base_sin_pdf("a.pdf.pdf"), "a");
    EXPECT_EQ(base_sin_pdf("a.PDF"), "a.PDF");
    EXPECT_EQ(nombre_parte("informe", 12), "informe_parte12");
    // The number is padded to two digits but never cut, as 100 shows below, and the title is
    // sanitised before joining.
    EXPECT_EQ(nombre_parte_marcador("Informe", 1, "Anexo: A/B"), "Informe_01_Anexo_ A_B");
    EXPECT_EQ(nombre_parte_marcador("Informe", 12, "x"), "Informe_12_x");
    // The title ".." becomes "__", which after the separator makes three underscores.
    EXPECT_EQ(nombre_parte_marcador("Informe", 100, ".."), "Informe_100___");
    auto largo = nombre_parte_marcador("b", 3, std::string(400, 'n') + "ñ");
    // The limit is in bytes, as size() counts them, and the cut falls on the title, leaving the
    // prefix and number whole.
    EXPECT_LE(largo.size(), 240u);
    EXPECT_TRUE(largo.starts_with("b_03_nnn"));
    auto tildes = nombre_parte_marcador("b", 3, std::string(300, '\xc3') );  // bytes sueltos: sin partirlos peor
    EXPECT_LE(tildes.size(), 240u);
}

TEST(NombresArchivo, Hexadecimal) {
    std::string s;
    const std::uint8_t b[] = {5, 0x0A, 0xFF};
    anadir_hex_mayusculas(b, 3, s);
    EXPECT_EQ(s, "050AFF");
    EXPECT_EQ(bytes_desde_hex("0aFf"), (std::vector<std::uint8_t>{0x0A, 0xFF}));
    // A pair that is not hexadecimal is skipped and reading goes on; below, a lone last digit is
    // dropped.
    EXPECT_EQ(bytes_desde_hex("zz0a"), (std::vector<std::uint8_t>{0x0A}));
    EXPECT_EQ(bytes_desde_hex("0a1"), (std::vector<std::uint8_t>{0x0A}));
    EXPECT_TRUE(bytes_desde_hex("ñ").empty());
}

TEST(NombresArchivo, RutasPdfDeLaLineaDeOrdenes) {
    std::vector<std::string> args = {"programa", "a.txt", "B.Pdf", "c.pdf.bak", "x.pdf", "/abs/y.pdf"};
    // Index 1 skips the program name. The extension matches in any case but must end the path, so
    // "c.pdf.bak" is left out.
    EXPECT_EQ(filtrar_rutas_pdf(args, 1, std::nullopt), (std::vector<std::string>{"B.Pdf", "x.pdf", "/abs/y.pdf"}));
    // The base is put only before relative paths; starting at 4 leaves "B.Pdf" out.
    EXPECT_EQ(filtrar_rutas_pdf(args, 4, std::string("/base")), (std::vector<std::string>{"/base/x.pdf", "/abs/y.pdf"}));
}
