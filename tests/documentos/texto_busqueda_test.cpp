#include <gtest/gtest.h>
#include <unistd.h>

#include "motor/servicios/exportar.hpp"
#include "util.hpp"

using namespace brevian;
using namespace brevian::app;
using prueba::latin1;

namespace {

uint32_t registrar(EstadoMotor& e, const std::string& pdf) {
    auto id = registrar_documento(e, pdf, std::nullopt, "x.pdf", std::nullopt, std::nullopt);
    if (!id) throw std::runtime_error(id.error().texto());
    return *id;
}

using Lugar = std::pair<uint64_t, uint64_t>;

std::string puntos_a_texto(char32_t c) { return texto_de_codigo(static_cast<unsigned>(c)); }  // página, inicio

std::vector<Lugar> lugares(const std::vector<Coincidencia>& v) {
    std::vector<Lugar> r;
    for (const auto& c : v) r.emplace_back(c.pagina, c.inicio);
    return r;
}

}  // namespace

TEST(Buscar, TablaDeConsultas) {
    EstadoMotor e = prueba::estado_real();
    uint32_t id = registrar(e, prueba::pdf_textos({
                                   latin1("CANCION canción cancion Cancion Canción CANCIÓN"),
                                   latin1("año ano São Sao"),
                                   "aaaa",
                                   "aaa",
                                   "solar",
                                   "uno\ndos",
                               }));
    struct {
        const char* consulta;
        bool mayusculas;
        std::vector<Lugar> esperado;
    } casos[] = {
        {"Canción", false, {{0, 0}, {0, 8}, {0, 16}, {0, 24}, {0, 32}, {0, 40}}},
        {"Canción", true, {{0, 24}, {0, 32}}},
        {"CANCIÓN", true, {{0, 0}, {0, 40}}},
        {"año", false, {{1, 0}}},
        {"ano", false, {{1, 4}}},
        {"São", false, {{1, 8}}},
        {"Sao", true, {{1, 12}}},
        {"aa", false, {{2, 0}, {2, 2}, {3, 0}}},
        {"sol", false, {{4, 0}}},
        {" \t sol\xE3\x80\x80", false, {{4, 0}}},  // blancos Unicode en los extremos
        {"SOL", true, {}},
        {"uno dos", false, {}},  // el salto de línea son dos caracteres generados
        {"o  d", false, {{5, 2}}},
    };
    for (const auto& k : casos) {
        auto r = orden_buscar(e, id, k.consulta, k.mayusculas);
        ASSERT_TRUE(r) << r.error().texto();
        EXPECT_EQ(lugares(*r), k.esperado) << k.consulta << (k.mayusculas ? " (mayúsculas)" : "");
    }

    // Cajas, largo y extracto.
    auto r = orden_buscar(e, id, "o  d", false);
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].largo, 4u);
    EXPECT_EQ((*r)[0].cajas.size(), 2u);  // los dos generados no tienen caja
    EXPECT_EQ((*r)[0].extracto, "uno  dos");
    r = orden_buscar(e, id, "canción", true);  // también «cancion»: se pliega siempre
    ASSERT_EQ(lugares(*r), (std::vector<Lugar>{{0, 8}, {0, 16}}));
    // Empieza en 0 (el acierto está a menos de 30) y acaba con la página.
    EXPECT_EQ((*r)[0].extracto, "CANCION canción cancion Cancion Canción CANCIÓN");
    EXPECT_EQ((*r)[0].cajas.size(), 7u);
    r = orden_buscar(e, id, "CANCIÓN", true);
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[1].extracto, "nción cancion Cancion Canción CANCIÓN");

    // Consulta vacía: [] sin buscar el documento.
    auto vacia = orden_buscar(e, 999, " \n ", false);
    ASSERT_TRUE(vacia);
    EXPECT_TRUE(vacia->empty());
    auto sin_doc = orden_buscar(e, 999, "x", false);
    ASSERT_FALSE(sin_doc);
    EXPECT_EQ(sin_doc.error().texto(), "no hay ningún documento abierto con id 999");
}

TEST(Buscar, TopeDeAciertosYPaginaDanada) {
    EstadoMotor e = prueba::estado_real();
    std::string mil;
    for (int i = 0; i < 1000; ++i) mil += "ab";
    // La cuarta página no se puede cargar.
    uint32_t id = registrar(e, prueba::pdf_textos({mil, mil, mil}, 0, "999 0 R", 1));
    auto r = orden_buscar(e, id, "ab", false);
    ASSERT_TRUE(r) << r.error().texto();
    ASSERT_EQ(r->size(), kMaxCoincidencias);
    EXPECT_EQ(r->back().pagina, 1u);
    EXPECT_EQ(r->back().inicio, 1998u);

    // Sin llegar al tope, la página que no carga es un error y no un resultado a medias.
    r = orden_buscar(e, id, "b", false);
    ASSERT_TRUE(r);  // 2000 aciertos en las dos primeras páginas
    r = orden_buscar(e, id, "zz", false);
    ASSERT_FALSE(r);
    // El motivo sigue al último error de PDFium, que FPDF_LoadPage no siempre pone; no nombra
    // la biblioteca.
    EXPECT_TRUE(r.error().texto().starts_with("no se pudo buscar en la página 4: ")) << r.error().texto();
    EXPECT_EQ(r.error().texto().find("PDFium"), std::string::npos) << r.error().texto();
}

TEST(TextoPagina, CajasYTransformacion) {
    EstadoMotor e = prueba::estado_real();
    uint32_t id = registrar(e, prueba::pdf_textos({"uno\ndos", ""}));
    auto t = orden_texto_pagina(e, id, 0);
    ASSERT_TRUE(t) << t.error().texto();
    std::vector<std::string> chars{"u", "n", "o", "\r", "\n", "d", "o", "s"};
    EXPECT_EQ(t->chars, chars);
    ASSERT_EQ(t->cajas.size(), chars.size());
    EXPECT_EQ(t->cajas[3], (Caja{0, 0, 0, 0}));
    // Vista: y hacia abajo, la segunda línea (14 puntos más abajo) tiene mayor y.
    EXPECT_GT(t->cajas[5][1], t->cajas[0][1]);
    EXPECT_FLOAT_EQ(t->cajas[5][1] - t->cajas[0][1], 14);
    EXPECT_FLOAT_EQ(t->cajas[0][0], 72);
    EXPECT_LT(t->cajas[0][3], 792 - 700);  // línea base en y = 720 del PDF

    auto vacia = orden_texto_pagina(e, id, 1);
    ASSERT_TRUE(vacia);
    EXPECT_TRUE(vacia->chars.empty());
    EXPECT_TRUE(vacia->cajas.empty());
    auto fuera = orden_texto_pagina(e, id, 2);
    ASSERT_FALSE(fuera);
    EXPECT_EQ(fuera.error().texto(), "la página 3 no existe (el documento tiene 2)");

    auto p0 = pagina_documento(e, id, 0);
    ASSERT_TRUE(p0);
    EXPECT_EQ(afin_pagina(*p0), (Afin{1, 0, 0, -1, 0, 792}));
    EXPECT_EQ(pdf_a_vista(*p0, 72, 700), (Par{72, 92}));

    // Página girada 90 grados: el ancho mostrado es 792 y la x de vista sigue la y del PDF.
    uint32_t g = registrar(e, prueba::pdf_textos({"uno"}, 90));
    auto pg = pagina_documento(e, g, 0);
    ASSERT_TRUE(pg);
    EXPECT_EQ(afin_pagina(*pg), (Afin{0, 1, 1, 0, 0, 0}));
    auto tg = orden_texto_pagina(e, g, 0);
    ASSERT_TRUE(tg);
    for (const auto& c : tg->cajas) {
        EXPECT_LE(c[2], 792);
        EXPECT_LE(c[3], 612);
        EXPECT_GE(c[0], 700);  // la línea base y = 720 queda a la derecha
    }
}

TEST(Buscar, FormaDeBusqueda) {
    using busqueda::codigo_busqueda;
    using busqueda::recortar_blancos;
    EXPECT_EQ(normalizar_busqueda("ÀÁÂÄ ÈÉÊË ÌÍÎÏ ÒÓÔÖ ÙÚÛÜ", true), "AAAA EEEE IIII OOOO UUUU");
    EXPECT_EQ(normalizar_busqueda("àáâä\x02\n\r", true), "aaaa   ");
    EXPECT_EQ(normalizar_busqueda("ÃÕÅÑÇÝÿ", false), "ãõåñçýÿ");
    EXPECT_EQ(normalizar_busqueda("İ", false), "i\xCC\x87");  // una letra da dos
    EXPECT_EQ(caracteres_busqueda({"İ", "", "É", "\n", "ß"}, false),
              (std::vector<char32_t>{U'i', U' ', U'e', U' ', U'ß'}));
    EXPECT_EQ(cajas_con_anchura({{0, 0, 0, 0}, {1, 2, 3, 4}, {5, 0, 5, 9}, {2, 0, 1, 0}}),
              (std::vector<Caja>{{1, 2, 3, 4}}));
    // Un carácter suelto da lo mismo que su texto en caracteres_busqueda.
    for (char32_t c : {U'A', U'Ó', U'ß', U'İ', U'Σ', U'\n', U'Ñ'})
        for (bool m : {false, true})
            EXPECT_EQ(codigo_busqueda(c, m),
                      caracteres_busqueda({puntos_a_texto(c)}, m)[0]) << uint32_t(c) << m;
    EXPECT_EQ(recortar_blancos("\xC2\xA0 a b\t\xE2\x80\xA8"), "a b");
    EXPECT_EQ(recortar_blancos("   "), "");
}

// Un carácter de fuera del plano básico llega de PDFium en dos mitades: el texto de la página lo
// da entero en la primera, con la caja de las dos, y la segunda vacía; una mitad suelta es el
// texto vacío. La búsqueda, la copia y la exportación lo ven como un carácter.
TEST(Texto, CodigosQuePdfiumNoLeeYElToUnicodeSi) {
    // /ToUnicode que poppler (y MuPDF, salvo los destinos de un byte) leen y PDFium no: él da
    // el propio código, U+0001… o U+F0xx. El texto de página, la búsqueda y la exportación
    // dan el del /ToUnicode, como pdftotext.
    EstadoMotor e = prueba::estado_real();
    const std::string cabeza = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /P def "
                               "/CMapType 2 def\n1 begincodespacerange <00> <FF> endcodespacerange\n";
    const std::string cola = "endcmap CMapName currentdict /CMap defineresource pop end end";
    const std::string cid = "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+Formulario /Encoding /Identity-H "
                            "/DescendantFonts [7 0 R]";
    const std::string descendiente =
        "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+Formulario /CIDSystemInfo << /Registry (Adobe) "
        "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 8 0 R /DW 600 >>";
    const std::string descriptor = "<< /Type /FontDescriptor /FontName /ABCDEF+Formulario /Flags 4 /FontBBox [0 -200 "
                                   "1000 900] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>";
    // "Инв. № подл." en códigos F0xx de la página 1251 (№ es el B9), como un formulario ruso.
    std::string ruso;
    for (unsigned char c : std::string("\xC8\xED\xE2. \xB9 \xEF\xEE\xE4\xEB."))
        for (unsigned v : {0xFu, 0x0u, unsigned(c) >> 4, unsigned(c) & 0xF}) ruso += "0123456789ABCDEF"[v];
    struct Caso {
        const char* nombre;
        std::string pdf;
        std::string texto;
    } casos[] = {
        {"destinos de un byte",
         prueba::pdf_con_cmap("BT /F1 24 Tf 72 700 Td <0102030405> Tj ET",
                              cabeza + "5 beginbfchar\n<01> <48>\n<02> <6F>\n<03> <6C>\n<04> <61>\n<05> <21>\n"
                                       "endbfchar\n" + cola),
         "Hola!"},
        {"rango con destinos de un byte",
         prueba::pdf_con_cmap("BT /F1 24 Tf 72 700 Td <0102030405> Tj ET",
                              cabeza + "1 beginbfrange\n<01> <05> [<48> <6F> <6C> <61> <21>]\nendbfrange\n" + cola),
         "Hola!"},
        {"cidchar",
         prueba::pdf_con_cmap("BT /F1 24 Tf 72 700 Td <0102030405> Tj ET",
                              cabeza + "5 begincidchar\n<01> 72\n<02> 111\n<03> 108\n<04> 97\n<05> 33\nendcidchar\n" +
                                  cola),
         "Hola!"},
        {"cidrange de una fuente compuesta en la zona F0xx",
         prueba::pdf_con_cmap("BT /F1 24 Tf 72 700 Td <" + ruso + "> Tj ET",
                              "begincmap\n4 begincidrange\n<F0C0> <F0FF> 1040\n<F020> <F07E> 32\n<F0B9> <F0B9> 8470\n"
                              "endcidrange\nendcmap",
                              cid, {descendiente, descriptor}),
         "Инв. № подл."},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto ruta = prueba::fs::temp_directory_path() / ("brv_tounicode_" + std::to_string(::getpid()) + ".pdf");
        prueba::escribir(ruta, c.pdf);
        EXPECT_NE(prueba::shell("pdftotext " + prueba::comillas(ruta) + " -").find(c.texto), std::string::npos);
        prueba::fs::remove(ruta);
        uint32_t id = registrar(e, c.pdf);
        auto t = orden_texto_pagina(e, id, 0);
        ASSERT_TRUE(t) << t.error().texto();
        std::string junto;
        for (const auto& x : t->chars) junto += x;
        EXPECT_EQ(junto, c.texto);
        auto r = orden_buscar(e, id, c.texto, false);
        ASSERT_TRUE(r) << r.error().texto();
        EXPECT_EQ(r->size(), 1u);
        auto texto = motor::extraer_texto_documento(*e.pdfium, std::make_shared<const std::string>(c.pdf), std::nullopt);
        ASSERT_TRUE(texto) << texto.error().texto();
        EXPECT_EQ(texto->substr(0, c.texto.size()), c.texto);
    }
}

TEST(Texto, CaracteresDeFueraDelPlanoBasico) {
    EstadoMotor e = prueba::estado_real();
    const std::string a = "\xF0\x9D\x90\x80", b = "\xF0\x9D\x90\x81";  // U+1D400, U+1D401
    // A y B dan U+1D400 y U+1D401; C y D, una mitad alta y una baja sueltas.
    const std::string pdf = prueba::pdf_con_tounicode(
        "BT /F1 24 Tf 72 700 Td (ABEAB C D E) Tj ET",
        {{"41", "D835DC00"}, {"42", "D835DC01"}, {"43", "D835"}, {"44", "DC00"}, {"45", "0045"}, {"20", "0020"}});
    uint32_t id = registrar(e, pdf);
    auto t = orden_texto_pagina(e, id, 0);
    ASSERT_TRUE(t) << t.error().texto();
    const std::vector<std::string> chars{a, "", b, "", "E", a, "", b, "", " ", "", " ", "", " ", "E"};
    ASSERT_EQ(t->chars, chars);
    for (std::size_t i : {0u, 2u, 5u, 7u}) {
        EXPECT_GT(t->cajas[i][2], t->cajas[i][0]) << i;
        EXPECT_EQ(t->cajas[i + 1], (Caja{0, 0, 0, 0})) << i;
    }
    EXPECT_GT(t->cajas[10][2], t->cajas[10][0]);  // la mitad suelta conserva su caja

    struct {
        const char* consulta;
        std::vector<Lugar> lugares;
        std::vector<uint64_t> largos;
    } casos[] = {
        {"\xF0\x9D\x90\x80\xF0\x9D\x90\x81" "e", {{0, 0}}, {5}},
        {"\xF0\x9D\x90\x81", {{0, 2}, {0, 7}}, {2, 2}},
        {"E\xF0\x9D\x90\x80", {{0, 4}}, {3}},
        // Las mitades sueltas cuentan como espacios, como todo texto vacío.
        {"\xF0\x9D\x90\x81     E", {{0, 7}}, {8}},
    };
    for (const auto& k : casos) {
        auto r = orden_buscar(e, id, k.consulta, false);
        ASSERT_TRUE(r) << r.error().texto();
        EXPECT_EQ(lugares(*r), k.lugares) << k.consulta;
        std::vector<uint64_t> largos;
        for (const auto& c : *r) largos.push_back(c.largo);
        EXPECT_EQ(largos, k.largos) << k.consulta;
    }
    auto r = orden_buscar(e, id, a + b + "E", true);
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ((*r)[0].cajas.size(), 3u);
    EXPECT_EQ((*r)[0].cajas[0], t->cajas[0]);
    EXPECT_EQ((*r)[0].extracto, a + b + "E" + a + b + "   E");

    auto texto = motor::extraer_texto_documento(*e.pdfium, std::make_shared<const std::string>(pdf), std::nullopt);
    ASSERT_TRUE(texto) << texto.error().texto();
    EXPECT_EQ(texto->substr(0, 18), a + b + "E" + a + b + " ");
}
