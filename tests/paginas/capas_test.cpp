/*
 * Checks the functions that stamp watermarks, headers, footers and backgrounds on PDF pages as
 * extra content streams. The first tests cover the parts a layer is built from: number and string
 * writers, text width, visible frame, resources and page selection. The later ones add, list,
 * replace and remove whole layers. Most layer tests build a small PDF in memory, run it through
 * the function, load the result again and compare stream order, raw operators or rendered pixels.
 * Results are often fed into the next call, so later expectations in a test depend on the layers
 * left by earlier steps.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "motor/pdf/contenido.hpp"
#include "motor/paginas/capas.hpp"
#include "motor/comun/documento.hpp"
#include "tests/configuracion_regional.hpp"
#include "tests/paginas/util.hpp"

using namespace brevian;
using namespace brevian::motor;
using pdf::IdObjeto;

namespace {

const pdfium::Pdfium& lib() { return prueba::motor_pdfium(); }

// The argument must be a reference to an existing stream, because each step is dereferenced
// without a check. Entries returned by contenidos_de_pagina are used this way.
std::string datos_de(const pdf::Documento& doc, const pdf::Objeto& ref) {
    const auto* f = doc.objeto(*ref.como_referencia())->como_flujo();
    return *doc.datos_planos(*f);
}

// Turns a page's content into a list of layer names in drawing order, with "-" for a stream that
// has no mark. One vector comparison then checks both which layers exist and where they sit around
// the page's own content.
std::vector<std::string> marcas(const pdf::Documento& doc, IdObjeto pagina) {
    std::vector<std::string> v;
    for (const auto& e : contenidos_de_pagina(doc, pagina)) {
        auto m = marca_de_flujo(doc, e);
        v.push_back(m ? *m : "-");
    }
    return v;
}

// Algún píxel rojo en la fila del centro de una página carta (la marca de agua).
bool rojo_en_el_centro(const prueba::Dibujo& d) {
    // The drawing is used at one pixel per point, so row 396 is the middle of a 792 point page.
    // The columns cover 200 to 419, around the centre at 306.
    for (int x = 200; x < 420; ++x) {
        auto px = d.rgb(x, 396);
        if (px[0] > 200 && px[1] < 80 && px[2] < 80) return true;
    }
    return false;
}

// Tests count pages from 0 while paginas() uses keys from 1, hence the added one.
IdObjeto pagina(const pdf::Documento& doc, std::size_t i) { return doc.paginas().at(static_cast<uint32_t>(i + 1)); }

// The rectangle leaves out x1 and y1, so neighbouring areas do not share pixels. The limit applies
// to the sum of the three channels: white gives 765 and black 0. Pure red gives 255 and would also
// count as dark, so this suits text in dark colours on a white page.
bool oscuro(const prueba::Dibujo& d, int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            auto c = d.rgb(x, y);
            if (c[0] + c[1] + c[2] < 300) return true;
        }
    return false;
}

}  // namespace

// Numbers keep at most three decimals and lose trailing zeros. Rounding works on the exact float
// value: 0.0625 and 0.1875 are true ties and go to the even digit, 0.062 and 0.188. 1.0005f is
// stored slightly below its decimal value and gives 1, while 0.0005f is stored slightly above and
// gives 0.001. A negative value that rounds to zero keeps its sign, as "-0".
TEST(Escritores, Numeros) {
    std::pair<float, const char*> casos[] = {
        {2.0f, "2"},       {612.0f, "612"},     {0.25f, "0.25"}, {0.1f, "0.1"},     {1.23456f, "1.235"},
        {0.0625f, "0.062"}, {0.1875f, "0.188"}, {-3.5f, "-3.5"}, {-0.0f, "-0"},     {-0.0004f, "-0"},
        {1.0005f, "1"},    {1e10f, "10000000000"}, {0.0f, "0"}, {0.0005f, "0.001"}, {0.9995f, "0.999"},
    };
    for (auto [v, t] : casos) EXPECT_EQ(formatear_numero(v), t) << v;
    // From here to the end of the test the process uses a decimal comma. The same table must give
    // the same text, since PDF syntax accepts only a point.
    prueba::ComaDecimal coma;
    for (auto [v, t] : casos) EXPECT_EQ(formatear_numero(v), t) << v << " con coma decimal en el proceso";
}

// Backslash and parentheses get a backslash; control and non-ASCII bytes become three octal
// digits. Byte 0x7f gives 177 and 0xe9 gives 351. The newline becomes \012 because a raw line
// ending inside a literal string may be normalised by a reader.
TEST(Escritores, CadenaLiteral) {
    EXPECT_EQ(cadena_literal_pdf(std::string("\\(\n", 3)), "(\\\\\\(\\012)");
    EXPECT_EQ(cadena_literal_pdf("\x7f"), "(\\177)");
    EXPECT_EQ(cadena_literal_pdf("\xe9"), "(\\351)");
    EXPECT_EQ(cadena_literal_pdf(""), "()");
    EXPECT_EQ(cadena_literal_pdf("a)b"), "(a\\)b)");
}

TEST(Medidor, CacheYBlancos) {
    auto m = nuevo_medidor_texto(lib());
    ASSERT_TRUE(m) << m.error().texto();
    // Empty or blank text has zero width and does not raise the count of real measurements, though
    // it still takes a cache entry, as the final size shows.
    EXPECT_EQ(*medir_texto_estandar(*m, "", 12, false), 0.0f);
    EXPECT_EQ(*medir_texto_estandar(*m, "   ", 50, true), 0.0f);
    EXPECT_EQ(m->medidas, 0u);
    float a = *medir_texto_estandar(*m, "Hola mundo", 10.004f, false);
    // Sizes share a cache entry when they agree after cutting to hundredths: 10.004 and 10.009
    // both fall on 10.00. Rounding would have sent 10.009 to 10.01 instead, and the widths would
    // come from two measurements.
    float b = *medir_texto_estandar(*m, "Hola mundo", 10.009f, false);
    EXPECT_EQ(a, b);
    EXPECT_EQ(m->medidas, 1u);
    medir_texto_estandar(*m, "Hola mundo", 10.01f, false);
    EXPECT_EQ(m->medidas, 2u);
    float n = *medir_texto_estandar(*m, "Hola mundo", 10.004f, true);
    EXPECT_GT(n, a);
    // Helvetica: "Hola mundo" avanza 5391/1000 del tamaño.
    EXPECT_NEAR(a, 53.9f, 1.5f);
    // The five entries are the empty text, the bold blanks, and "Hola mundo" at 10.00 regular,
    // 10.01 regular and 10.00 bold.
    EXPECT_EQ(m->anchos.size(), 5u);
}

// The frame matrix takes points from the page as shown, with its origin at the bottom left, to the
// page's own coordinates. With /Rotate 90 on 595 by 842, the shown origin lands on (595, 0), and
// width and height swap to 842 by 595.
TEST(Marco, CajasYGiros) {
    // The first argument goes into the page dictionary and the second into its parent, to test
    // inherited values. Object 4 is the bare number 90, there for the case that gives /Rotate as a
    // reference.
    auto un = [](const std::string& extra, const std::string& padre = "") {
        return prueba::armar_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                    "<< /Type /Pages /Kids [3 0 R] /Count 1 " + padre + " >>",
                                    "<< /Type /Page /Parent 2 0 R " + extra + " >>", "90"});
    };
    // Corners may come in reverse order, and entries that are not numbers are skipped. A box left
    // with three numbers falls back to 612 by 792 and does not take the parent's 300 by 400. A
    // rotation that is not a multiple of 90 counts as none. The last case inherits its rotation
    // and uses the crop box, so 100 - 20 gives 80 and 200 - 30 gives 170.
    struct Caso {
        std::string pdf;
        std::array<float, 6> matriz;
        float ancho, alto;
    } casos[] = {
        {un(""), {1, 0, 0, 1, 0, 0}, 612, 792},
        {un("/MediaBox [612 792 0 0]"), {1, 0, 0, 1, 0, 0}, 612, 792},
        {un("/MediaBox [0 0 100]", "/MediaBox [0 0 300 400]"), {1, 0, 0, 1, 0, 0}, 612, 792},
        {un("/MediaBox [0 0 /A 300 400]"), {1, 0, 0, 1, 0, 0}, 300, 400},
        {un("/MediaBox [0 0 595 842] /Rotate -90"), {0, -1, 1, 0, 0, 842}, 842, 595},
        {un("/MediaBox [0 0 595 842] /Rotate 45"), {1, 0, 0, 1, 0, 0}, 595, 842},
        // Un giro real o por referencia vale como al girar páginas.
        {un("/MediaBox [0 0 595 842] /Rotate 90.0"), {0, 1, -1, 0, 595, 0}, 842, 595},
        {un("/MediaBox [0 0 595 842] /Rotate 4 0 R"), {0, 1, -1, 0, 595, 0}, 842, 595},
        {un("/MediaBox [10 20 110 220] /CropBox [20 30 100 200]", "/Rotate 180"), {-1, 0, 0, -1, 100, 200}, 80, 170},
    };
    for (const auto& c : casos) {
        auto doc = pdf::cargar(c.pdf);
        auto m = marco_visible_pagina(*doc, IdObjeto{3, 0});
        // Exact comparison works because these boxes are whole numbers and the turns are quarter
        // turns. A -0 in the matrix also equals 0 here.
        EXPECT_EQ(m.matriz, c.matriz);
        EXPECT_EQ(m.ancho, c.ancho);
        EXPECT_EQ(m.alto, c.alto);
    }
}

TEST(Marco, RecursosYPaginasElegidas) {
    auto pdf = prueba::armar_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                    "<< /Type /Pages /Kids [3 0 R 5 0 R 6 0 R] /Count 3 /Resources 4 0 R >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                                    "<< /Font << /F1 << /Type /Font /Subtype /Type1 /BaseFont /Courier >> >> >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"});
    auto doc = pdf::cargar(pdf);
    ASSERT_TRUE(asegurar_recursos_capa(*doc, {3, 0}, std::pair<std::string, float>{"BrvGSMarca", 0.2f}));
    // The second call with the same name must replace the opacity and not add another state, so
    // the size stays 1 and the value ends at 0.7.
    ASSERT_TRUE(asegurar_recursos_capa(*doc, {3, 0}, std::pair<std::string, float>{"BrvGSMarca", 0.7f}));
    const auto* rec = doc->diccionario(IdObjeto{3, 0})->obtener("Resources")->como_diccionario();
    ASSERT_TRUE(rec);
    const auto* fuentes = rec->obtener("Font")->como_diccionario();
    EXPECT_TRUE(fuentes->contiene("F1"));
    EXPECT_TRUE(fuentes->contiene("BrvHelv"));
    EXPECT_TRUE(fuentes->contiene("BrvHelvB"));
    const auto* gs = rec->obtener("ExtGState")->como_diccionario();
    EXPECT_EQ(gs->size(), 1u);
    EXPECT_NEAR(*gs->obtener("BrvGSMarca")->como_diccionario()->obtener("ca")->como_numero(), 0.7, 1e-6);
    // The three pages inherit object 4. The layer fonts must go into a copy owned by page 3,
    // leaving the shared dictionary with its single font, or the other pages would change too.
    EXPECT_EQ(doc->diccionario(IdObjeto{4, 0})->obtener("Font")->como_diccionario()->size(), 1u);

    // The result keeps the caller's order and pairs each index, counted from 0, with its page
    // object. Error messages count from 1, so index 3 is reported as page 4.
    auto e = paginas_elegidas(*doc, std::vector<uint64_t>{2, 0});
    ASSERT_TRUE(e);
    EXPECT_EQ((*e)[0], (std::pair<uint64_t, IdObjeto>{2, {6, 0}}));
    EXPECT_EQ((*e)[1], (std::pair<uint64_t, IdObjeto>{0, {3, 0}}));
    EXPECT_EQ(paginas_elegidas(*doc, std::vector<uint64_t>{3}).error().texto(), "la página 4 no existe");
    // An empty list and no list mean different things: the first selects no pages, the second all
    // of them.
    EXPECT_TRUE(paginas_elegidas(*doc, std::vector<uint64_t>{})->empty());
    EXPECT_EQ(paginas_elegidas(*doc, std::nullopt)->size(), 3u);
}

TEST(Capas, EnvolturasYOrden) {
    auto doc = pdf::cargar(prueba::pdf_simple(1));
    IdObjeto p = pagina(*doc, 0);
    ASSERT_TRUE(anadir_capa_pagina(*doc, p, TipoCapa::MarcaAgua, "0 0 m", true));
    ASSERT_TRUE(anadir_capa_pagina(*doc, p, TipoCapa::Encabezado, "1 1 m", true));
    ASSERT_TRUE(anadir_capa_pagina(*doc, p, TipoCapa::Fondo, "2 2 m", false));
    ASSERT_TRUE(anadir_capa_pagina(*doc, p, TipoCapa::Fondo, "3 3 m", false));
    // Layers in front are appended and layers behind are inserted at the start, so the last
    // background added comes first. The page's own content is wrapped once, however many layers
    // follow. The pair of wrappers saves and restores the graphics state, so a transform or colour
    // left by the page does not reach the layers drawn after it.
    EXPECT_EQ(marcas(*doc, p), (std::vector<std::string>{"Fondo", "Fondo", "Envoltura", "-", "Envoltura", "MarcaAgua",
                                                         "Encabezado"}));
    auto c = contenidos_de_pagina(*doc, p);
    EXPECT_EQ(datos_de(*doc, c[0]), "/Artifact <</Type /Background>> BDC\nq\n3 3 m\nQ\nEMC\n");
    EXPECT_EQ(datos_de(*doc, c[2]), "q\n");
    // The leading newline keeps Q apart from the last token of the page's content, which may not
    // end in white space.
    EXPECT_EQ(datos_de(*doc, c[4]), "\nQ\n");
    EXPECT_FALSE(doc->objeto(*c[2].como_referencia())->como_flujo()->dic.contiene("Filter"));

    // Sin /Contents, y con /Contents que apunta a un array.
    auto sin = prueba::armar_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                    "<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>", "[5 0 R]",
                                    prueba::flujo("0 0 m"),
                                    prueba::flujo("1 1 m", "/BrevianCapa (Pie)")});
    auto d2 = pdf::cargar(sin);
    // /Contents refers to an object that is itself an array, so the count of 1 shows that the
    // array is opened and not taken as a stream.
    EXPECT_EQ(contenidos_de_pagina(*d2, {3, 0}).size(), 1u);
    EXPECT_FALSE(marca_de_flujo(*d2, pdf::Objeto(IdObjeto{6, 0})));  // cadena, no nombre
    ASSERT_TRUE(anadir_capa_pagina(*d2, {3, 0}, TipoCapa::Pie, "x", true));
    EXPECT_EQ(marcas(*d2, {3, 0}), (std::vector<std::string>{"Envoltura", "-", "Envoltura", "Pie"}));
    // After adding a layer the page holds a direct array in place of the reference to object 4.
    EXPECT_TRUE(d2->diccionario(IdObjeto{3, 0})->obtener("Contents")->es_array());
}

TEST(Capas, QuitarYListar) {
    auto doc = pdf::cargar(prueba::pdf_simple(3));
    ASSERT_TRUE(anadir_capa_pagina(*doc, pagina(*doc, 0), TipoCapa::Encabezado, "", true));
    ASSERT_TRUE(anadir_capa_pagina(*doc, pagina(*doc, 0), TipoCapa::MarcaAgua, "", true));
    ASSERT_TRUE(anadir_capa_pagina(*doc, pagina(*doc, 2), TipoCapa::Fondo, "", false));
    // Saving takes the document by move, so from here the test works on the saved bytes and loads
    // them again.
    auto pdf = *guardar_documento(std::move(*doc));
    EXPECT_EQ(*capas_presentes_pdf(pdf), (std::vector<TipoCapa>{TipoCapa::Encabezado, TipoCapa::MarcaAgua, TipoCapa::Fondo}));

    auto sin_marca = quitar_capas_pdf(pdf, {TipoCapa::MarcaAgua});
    ASSERT_TRUE(sin_marca);
    EXPECT_TRUE(prueba::qpdf_correcto(*sin_marca));
    auto d = pdf::cargar(*sin_marca);
    // The wrappers stay while some layer remains on the page. They go with the last one, as the
    // next removal shows.
    EXPECT_EQ(marcas(*d, pagina(*d, 0)), (std::vector<std::string>{"Envoltura", "-", "Envoltura", "Encabezado"}));
    auto nada = quitar_capas_pdf(*sin_marca, {TipoCapa::Encabezado, TipoCapa::Fondo});
    auto d2 = pdf::cargar(*nada);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(marcas(*d2, pagina(*d2, static_cast<std::size_t>(i))), (std::vector<std::string>{"-"}));
        EXPECT_TRUE(d2->diccionario(pagina(*d2, static_cast<std::size_t>(i)))->obtener("Contents")->es_array());
    }
    EXPECT_TRUE(capas_presentes_pdf(*nada)->empty());
    // Los flujos quitados ya no están en el archivo.
    EXPECT_LT(d2->num_objetos(), pdf::cargar(pdf)->num_objetos() - 6);
    // An encrypted document is refused even when the list of layers to remove is empty.
    EXPECT_EQ(quitar_capas_pdf(prueba::cifrado(pdf), {}).error().texto(),
              "el documento está protegido: ábrelo con su contraseña antes de modificarlo");
}

TEST(Capas, MarcaDeAgua) {
    auto base = prueba::pdf_simple(2);
    MarcaAgua m;
    m.texto = "BORRADOR";
    m.tamano = 72;
    m.rotacion = 0;
    m.opacidad = 1;
    m.color = {1, 0, 0};
    auto r = aplicar_marca_agua(lib(), base, m);
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_TRUE(prueba::qpdf_correcto(*r));
    auto doc = pdf::cargar(*r);
    auto c = contenidos_de_pagina(*doc, pagina(*doc, 0));
    std::string capa = datos_de(*doc, c.back());
    // The rotation is written as cos, sin, -sin, cos. At 0 degrees the third value is a negative
    // zero, which the number writer prints as "-0".
    EXPECT_NE(capa.find("\n1 0 -0 1 0 0 cm\n"), std::string::npos) << capa;
    // The baseline is lowered by 0.35 of the size, 0.35 × 72 = 25.2, so the letters sit around the
    // centre and not above it.
    EXPECT_NE(capa.find("-25.2 Tm\n(BORRADOR) Tj\nET\nQ\nEMC\n"), std::string::npos) << capa;
    // The move to the page centre, 612 / 2 and 792 / 2, is a separate matrix, so the text turns
    // around that point.
    EXPECT_NE(capa.find("1 0 0 1 306 396 cm"), std::string::npos);
    // El centro de la página sale rojo, las esquinas no.
    auto dib = prueba::dibujar(*r);
    EXPECT_TRUE(rojo_en_el_centro(dib));
    EXPECT_EQ(dib.rgb(2, 2), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(dib.rgb(609, 789), (std::array<int, 3>{255, 255, 255}));

    // Aplicarla otra vez solo en la página 1 deja una sola marca.
    m.paginas = std::vector<uint64_t>{0};
    m.rotacion = 90;
    auto r2 = aplicar_marca_agua(lib(), *r, m);
    ASSERT_TRUE(r2);
    auto d2 = pdf::cargar(*r2);
    EXPECT_EQ(marcas(*d2, pagina(*d2, 0)), (std::vector<std::string>{"Envoltura", "-", "Envoltura", "MarcaAgua"}));
    // Applying a watermark first removes the earlier one from the whole document, not just from
    // the chosen pages. Page 2 was not chosen, so it loses its mark and its wrappers.
    EXPECT_EQ(marcas(*d2, pagina(*d2, 1)), (std::vector<std::string>{"-"}));
    auto c2 = contenidos_de_pagina(*d2, pagina(*d2, 0));
    EXPECT_NE(datos_de(*d2, c2.back()).find("\n-0 1 -1 -0 0 0 cm\n"), std::string::npos);

    m.rotacion = 45;
    // Size 0 asks for a size worked out from the text.
    m.tamano = 0;
    m.texto = "x";
    auto r3 = aplicar_marca_agua(lib(), base, m);
    auto d3 = pdf::cargar(*r3);
    auto capa3 = datos_de(*d3, contenidos_de_pagina(*d3, pagina(*d3, 0)).back());
    EXPECT_NE(capa3.find("0.707 0.707 -0.707 0.707 0 0 cm"), std::string::npos);
    EXPECT_NE(capa3.find("/BrvHelv 300 Tf"), std::string::npos);  // texto corto: tope de 300

    m.texto = " \t ";
    EXPECT_EQ(aplicar_marca_agua(lib(), base, m).error().texto(), "la marca de agua no tiene texto");
    m.texto = "x";
    m.paginas = std::vector<uint64_t>{5};
    EXPECT_EQ(aplicar_marca_agua(lib(), base, m).error().texto(), "la página 6 no existe");
    // With no pages selected the old watermark is still removed and no new one is added.
    m.paginas = std::vector<uint64_t>{};
    auto vacio = aplicar_marca_agua(lib(), *r, m);
    EXPECT_TRUE(capas_presentes_pdf(*vacio)->empty());
}

TEST(Capas, EncabezadoPieYBates) {
    std::vector<prueba::PaginaPrueba> p(10);
    p[2].giro = 90;
    auto base = prueba::pdf_prueba(p);
    EncabezadoPie ep;
    ep.arriba = {"Informe", "", "<<bates>>"};
    ep.abajo = {"", "Página <<n>> de <<N>>", ""};
    ep.tamano = 0;
    // The number starts at 7 and is padded to six digits. It advances once per chosen page and
    // does not follow the page number, so the two pages get 000007 and 000008.
    ep.bates = Bates{"ABC", "", 7, 6};
    ep.paginas = std::vector<uint64_t>{4, 2};
    auto r = aplicar_encabezado_pie(lib(), base, ep);
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_TRUE(prueba::qpdf_correcto(*r));
    auto doc = pdf::cargar(*r);
    auto pie = datos_de(*doc, contenidos_de_pagina(*doc, pagina(*doc, 2)).back());
    // The page number and total refer to the whole document: index 2 is page 3 of 10, although
    // only two pages were chosen. The á is byte 0xe1, written as octal 341.
    EXPECT_NE(pie.find("(P\\341gina 3 de 10) Tj"), std::string::npos) << pie;
    // Size 0 becomes 9 points here.
    EXPECT_NE(pie.find("/BrvHelv 9 Tf"), std::string::npos);
    auto texto = prueba::pdftotext(*r);
    EXPECT_NE(texto.find("ABC000007"), std::string::npos);
    EXPECT_NE(texto.find("ABC000008"), std::string::npos);
    EXPECT_NE(texto.find("Página 5 de 10"), std::string::npos);
    EXPECT_EQ(marcas(*doc, pagina(*doc, 0)), (std::vector<std::string>{"-"}));
    EXPECT_EQ(marcas(*doc, pagina(*doc, 4)),
              (std::vector<std::string>{"Envoltura", "-", "Envoltura", "Encabezado", "Pie"}));

    // En la página girada (mostrada 792 × 612) el encabezado va arriba de lo mostrado.
    auto dib = prueba::dibujar(*r, 2);
    ASSERT_EQ(dib.ancho, 792);
    EXPECT_TRUE(oscuro(dib, 0, 0, 200, 60));        // "Informe" arriba a la izquierda
    EXPECT_TRUE(oscuro(dib, 600, 0, 792, 60));      // Bates arriba a la derecha
    EXPECT_TRUE(oscuro(dib, 300, 560, 500, 612));   // pie centrado abajo
    EXPECT_FALSE(oscuro(dib, 0, 560, 250, 612));

    // Sin Bates el marcador queda vacío y la fila de arriba con solo eso no añade capa.
    EncabezadoPie solo;
    solo.arriba = {"", "<<bates>>", " "};
    solo.abajo = {"<<fecha>>", "", ""};
    auto r2 = aplicar_encabezado_pie(lib(), *r, solo);
    ASSERT_TRUE(r2);
    auto d2 = pdf::cargar(*r2);
    // The earlier header disappears although the new call produces none, because applying replaces
    // both rows.
    EXPECT_EQ(marcas(*d2, pagina(*d2, 4)), (std::vector<std::string>{"Envoltura", "-", "Envoltura", "Pie"}));
    auto f = datos_de(*d2, contenidos_de_pagina(*d2, pagina(*d2, 0)).back());
    auto i = f.find(") Tj");
    ASSERT_NE(i, std::string::npos);
    // The date takes the ten characters before the closing parenthesis, and the opening one comes
    // before them, so at least eleven are needed for the subtraction below.
    ASSERT_GE(i, 11u);
    std::string fecha = f.substr(i - 10, 10);  // DD/MM/AAAA
    EXPECT_EQ(fecha[2], '/');
    EXPECT_EQ(fecha[5], '/');
    EXPECT_EQ(fecha.substr(6, 2), "20") << f;

    EncabezadoPie largo;
    largo.arriba = {"<<bates>>", "", ""};
    // The digit count is a minimum: a number with seven digits is written whole even when three
    // are asked for.
    largo.bates = Bates{"", "", 1234567, 3};
    largo.paginas = std::vector<uint64_t>{0};
    EXPECT_NE(prueba::pdftotext(*aplicar_encabezado_pie(lib(), base, largo)).find("1234567"), std::string::npos);
    largo.bates->digitos = 70000;
    EXPECT_FALSE(aplicar_encabezado_pie(lib(), base, largo));
}

TEST(Capas, Fondo) {
    std::vector<prueba::PaginaPrueba> p(3);
    p[1].extra = "/CropBox [36 36 576 756] /Rotate 90";
    auto base = prueba::pdf_prueba(p);
    // Opacity is limited to the range 0 to 1, so 1.5 is stored as 1 here and -0.2 as 0 further
    // down.
    auto r = aplicar_fondo(base, {0, 0, 1}, 1.5f, std::nullopt);
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_TRUE(prueba::qpdf_correcto(*r));
    auto doc = pdf::cargar(*r);
    auto c0 = contenidos_de_pagina(*doc, pagina(*doc, 0));
    EXPECT_NE(datos_de(*doc, c0.front()).find("0 0 612 792 re f"), std::string::npos);
    auto c1 = contenidos_de_pagina(*doc, pagina(*doc, 1));
    // The rectangle covers the crop box in the page's own coordinates, without the rotation: 576 -
    // 36 = 540 wide and 756 - 36 = 720 high.
    EXPECT_NE(datos_de(*doc, c1.front()).find("36 36 540 720 re f"), std::string::npos);
    const auto* gs = doc->diccionario(pagina(*doc, 0))->obtener("Resources")->como_diccionario()->obtener("ExtGState");
    EXPECT_EQ(gs->como_diccionario()->obtener("BrvGSFondo")->como_diccionario()->obtener("ca")->como_numero(), 1.0);
    // Azul en las esquinas, el texto encima se sigue viendo.
    auto dib = prueba::dibujar(*r);
    EXPECT_EQ(dib.rgb(1, 1), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(dib.rgb(610, 790), (std::array<int, 3>{0, 0, 255}));
    EXPECT_NE(prueba::pdftotext(*r).find("Hola"), std::string::npos);

    // As with watermarks, choosing only page 2 also takes the old background off the others.
    auto solo = aplicar_fondo(*r, {0, 1, 0}, -0.2f, std::vector<uint64_t>{1});
    auto d2 = pdf::cargar(*solo);
    EXPECT_EQ(marcas(*d2, pagina(*d2, 0)), (std::vector<std::string>{"-"}));
    const auto* gs2 = d2->diccionario(pagina(*d2, 1))->obtener("Resources")->como_diccionario()->obtener("ExtGState");
    EXPECT_EQ(gs2->como_diccionario()->obtener("BrvGSFondo")->como_diccionario()->obtener("CA")->como_numero(), 0.0);

    // Marca detrás después del fondo: va antes que el fondo.
    MarcaAgua m;
    m.texto = "x";
    m.delante = false;
    auto r3 = aplicar_marca_agua(lib(), *r, m);
    auto d3 = pdf::cargar(*r3);
    EXPECT_EQ(marcas(*d3, pagina(*d3, 0)),
              (std::vector<std::string>{"MarcaAgua", "Fondo", "Envoltura", "-", "Envoltura"}));
}

TEST(Capas, ConComaDecimalEnElProceso) {
    // Un escritorio español: los flujos de las capas llevan puntos y los lectores los dibujan.
    prueba::ComaDecimal coma;
    auto base = prueba::pdf_simple(1);
    MarcaAgua m;
    m.texto = "BORRADOR";
    m.tamano = 60.5f;
    m.rotacion = 0;
    m.opacidad = 1;
    m.color = {1, 0.125f, 0};
    auto r = aplicar_marca_agua(lib(), base, m);
    ASSERT_TRUE(r) << r.error().texto();
    EncabezadoPie ep;
    ep.abajo = {"", "Página <<n>> de <<N>>", ""};
    ep.tamano = 10.5f;
    ep.color = {0.2f, 0.4f, 0.6f};
    auto r2 = aplicar_encabezado_pie(lib(), *r, ep);
    ASSERT_TRUE(r2) << r2.error().texto();
    auto r3 = aplicar_fondo(*r2, {0.9f, 0.95f, 1}, 0.5f, std::nullopt);
    ASSERT_TRUE(r3) << r3.error().texto();
    EXPECT_TRUE(prueba::qpdf_correcto(*r3));
    auto doc = pdf::cargar(*r3);
    std::string capas;
    for (const auto& c : contenidos_de_pagina(*doc, pagina(*doc, 0))) capas += datos_de(*doc, c) + "\n";
    // These values have decimals on purpose, so a number written with the process's comma would
    // not match.
    for (std::string t : {"1 0.125 0 rg", "/BrvHelv 60.5 Tf", "0.2 0.4 0.6 rg", "/BrvHelv 10.5 Tf", "0.9 0.95 1 rg"})
        EXPECT_NE(capas.find(t), std::string::npos) << t << "\n" << capas;
    // Starting at 1 and stopping before the last character keeps both neighbours inside the
    // string. A comma between two digits is the sign of a badly written number; commas in ordinary
    // text do not count.
    for (std::size_t i = 1; i + 1 < capas.size(); ++i)
        if (capas[i] == ',' && std::isdigit(static_cast<unsigned char>(capas[i - 1])) &&
            std::isdigit(static_cast<unsigned char>(capas[i + 1])))
            ADD_FAILURE() << "coma decimal en el contenido: " << capas.substr(i - std::min<std::size_t>(i, 20), 40);
    auto texto = prueba::pdftotext(*r3);
    EXPECT_NE(texto.find("BORRADOR"), std::string::npos) << texto;
    EXPECT_NE(texto.find("Página 1 de 1"), std::string::npos) << texto;
    // La marca, roja en el centro; el fondo, en las esquinas.
    auto dib = prueba::dibujar(*r3);
    EXPECT_TRUE(rojo_en_el_centro(dib));
    auto esquina = dib.rgb(2, 2);
    // Half opacity of red 0.9 over white gives 0.95, about 242, which is below 250. Blue is 1 in
    // both, so it stays at 255.
    EXPECT_LT(esquina[0], 250);
    EXPECT_EQ(esquina[2], 255);
}
