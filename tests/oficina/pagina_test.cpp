// Modelado de páginas de PDF pequeños hechos a mano, y la construcción del modelo desde bytes.
#include "motor/oficina/pagina.hpp"

#include <gtest/gtest.h>

#include "motor/base/formato.hpp"
#include "motor/comun/imagen.hpp"
#include "motor/oficina/apoyo.hpp"
#include "motor/oficina/construir.hpp"
#include "tests/edicion/hechura.hpp"
#include "tests/paginas/util.hpp"

using namespace brevian;
using namespace brevian::motor;
using namespace brevian::motor::oficina;

namespace {

// Una o varias páginas: objetos 1 catálogo, 2 árbol, 3 Helvetica, y para cada página su
// diccionario y su contenido; `extra` va detrás, numerado desde 4 + 2 × páginas.
std::string pdf_de(const std::vector<std::string>& contenidos, const std::string& xobjetos = "",
                   const std::vector<std::string>& extra = {}, float ancho = 612, float alto = 792,
                   const std::string& info = "") {
    // Entry 1, the page tree, stays blank here because its Kids list is known once the loop has
    // numbered the pages. With contents i = 0 and 1 the pages are objects 4 and 6, and their
    // streams 5 and 7.
    std::vector<std::string> o{"<< /Type /Catalog /Pages 2 0 R >>", "", "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
    std::string kids;
    for (std::size_t i = 0; i < contenidos.size(); ++i) {
        kids += std::to_string(4 + 2 * i) + " 0 R ";
        // The same XObject dictionary goes into each page. Its references must count from 4 + 2 ×
        // pages, so with a single page the first extra object is 6, as in "/Im1 6 0 R".
        o.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + brevian::decimal(ancho) + " " + brevian::decimal(alto) +
                    "] /Resources << /Font << /F1 3 0 R >> " + (xobjetos.empty() ? "" : "/XObject << " + xobjetos + " >>") +
                    " >> /Contents " + std::to_string(5 + 2 * i) + " 0 R >>");
        o.push_back(prueba::flujo(contenidos[i]));
    }
    o[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contenidos.size()) + " >>";
    for (const auto& e : extra) o.push_back(e);
    std::string s = prueba::armar_pdf(o);
    // The Info object goes last, so its number equals the size of the vector: three pages and no
    // extras make nine objects, and Info is the tenth. Searching from the end finds the trailer's
    // Root and not some earlier match, and text inserted in the trailer leaves the offsets of the
    // objects before it unchanged.
    if (!info.empty()) {
        // Info en el tráiler: se añade como un objeto más al final con su propia tabla.
        o.push_back(info);
        s = prueba::armar_pdf(o);
        auto k = s.rfind("/Root 1 0 R");
        s.insert(k, "/Info " + std::to_string(o.size()) + " 0 R ");
    }
    return s;
}

// Opening a new text object per call resets the text matrix, so Td places the baseline at x, y
// measured from the page origin. The text is pasted in as it comes: a parenthesis or backslash in
// it would alter the PDF string.
std::string texto(float x, float y, const std::string& t, float tam = 10) {
    return brevian::formatear("BT /F1 {} Tf {} {} Td ({}) Tj ET\n", tam, x, y, t);
}

// EXPECT is used because ASSERT cannot return from a function that yields a value. On failure the
// test is marked as failed and goes on with an empty model, so check the number of pages before
// indexing them.
ModeloDocumento modelo_de(const std::string& pdf, OpcionesModelo op = {}, std::optional<std::string> clave = {}) {
    auto m = construir_modelo(prueba::motor_pdfium(), std::make_shared<const std::string>(pdf), clave, op);
    EXPECT_TRUE(m) << m.error().texto();
    return m.value_or(ModeloDocumento{});
}

// The pointers refer to blocks inside p, so the model must outlive them. Calling it on a temporary
// model works as long as the result is used within the same expression, as with empty() or size()
// below.
template <class T>
std::vector<const T*> de_tipo(const PaginaModelo& p) {
    std::vector<const T*> r;
    for (const auto& b : p.bloques)
        if (const auto* x = std::get_if<T>(&b)) r.push_back(x);
    return r;
}

// Joins paragraphs with a bar: "Uno" and "Dos" give "Uno|Dos". The bar depends on what has been
// gathered so far, so empty paragraphs at the start leave no trace.
std::string textos(const std::vector<ParrafoModelo>& ps) {
    std::string s;
    for (const auto& p : ps) s += (s.empty() ? "" : "|") + texto_de_tramos(p.tramos);
    return s;
}

// The 16 × 8 size must agree with the Width and Height that the image dictionaries declare. The
// 384 sample bytes grow by 7 and wrap at 256, which gives varied pixels instead of a flat colour.
std::string jpeg_de_prueba() {
    auto img = crear_imagen(16, 8, 3);
    for (std::size_t i = 0; i < img->pixeles.size(); ++i) img->pixeles[i] = static_cast<uint8_t>(i * 7);
    return *codificar_jpeg(*img, 90);
}

}  // namespace

TEST(OficinaPagina, TablaRegladaConCeldaUnidaYSombreado) {
    // Rejilla de 3 × 2 con reglas; en la fila de abajo falta la línea vertical del medio.
    std::string c = "0.8 g 72 680 100 20 re f 0 g 1 w\n"
                    "72 700 m 372 700 l S 72 680 m 372 680 l S 72 660 m 372 660 l S\n"
                    "72 660 m 72 700 l S 172 680 m 172 700 l S 272 660 m 272 700 l S 372 660 m 372 700 l S\n" +
                    texto(80, 686, "Uno") + texto(180, 686, "Dos") + texto(280, 686, "Tres") + texto(80, 666, "Junta") +
                    texto(330, 666, "Fin") + texto(72, 600, "Debajo de la tabla");
    auto m = modelo_de(pdf_de({c}));
    ASSERT_EQ(m.paginas.size(), 1u);
    auto tablas = de_tipo<TablaModelo>(m.paginas[0]);
    ASSERT_EQ(tablas.size(), 1u);
    const TablaModelo& t = *tablas[0];
    EXPECT_TRUE(t.bordes);
    // Vertical rules at x = 72, 172, 272 and 372 leave three columns of 100 points.
    EXPECT_EQ(t.anchos, (std::vector<float>{100, 100, 100}));
    ASSERT_EQ(t.filas.size(), 2u);
    ASSERT_EQ(t.filas[0].celdas.size(), 3u);
    // A grey of 0.8 becomes 0.8 × 255 = 204 in the three channels. The filled rectangle covers x
    // from 72 to 172 and y from 680 to 700, which is exactly the first cell.
    EXPECT_EQ(t.filas[0].celdas[0].sombreado, (Color{204, 204, 204}));
    EXPECT_FALSE(t.filas[0].celdas[1].sombreado);
    EXPECT_EQ(textos(t.filas[0].celdas[2].parrafos), "Tres");
    // The rule at x = 172 runs from 680 to 700 and does not reach the bottom row. That row
    // therefore has two cells, the first spanning two grid columns.
    ASSERT_EQ(t.filas[1].celdas.size(), 2u);
    EXPECT_EQ(t.filas[1].celdas[0].abarca, 2u);
    EXPECT_EQ(textos(t.filas[1].celdas[0].parrafos), "Junta");
    // "Fin" starts at 330 and takes about 14 points, so it leaves some 58 points on its left and
    // 28 on its right within the cell from 272 to 372.
    EXPECT_EQ(t.filas[1].celdas[1].parrafos[0].alineacion, AlineacionModelo::Derecha);
    auto ps = de_tipo<ParrafoModelo>(m.paginas[0]);
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(texto_de_tramos(ps[0]->tramos), "Debajo de la tabla");
    // La tabla va antes que el párrafo: está más arriba.
    EXPECT_TRUE(std::holds_alternative<TablaModelo>(m.paginas[0].bloques[0]));
}

TEST(OficinaPagina, TablaSinReglasYColumnasDeNuestroEscritor) {
    // Tres filas alineadas en tres columnas y, más abajo, un artículo a dos columnas.
    std::string c;
    const char* filas[3][3] = {{"Producto", "Unidades", "Precio"}, {"Tornillos", "120", "3,50"}, {"Tuercas", "80", "2,10"}};
    // Cells start at x = 72, 222 and 372 on baselines 700, 686 and 672. No rule is drawn, so
    // alignment is what reveals the table, and its borders must come out false.
    for (int f = 0; f < 3; ++f)
        for (int k = 0; k < 3; ++k) c += texto(72 + 150 * k, 700 - 14 * f, filas[f][k]);
    const char* izq[] = {"La primera columna del", "articulo sigue aqui con", "mas texto de relleno y", "termina en esta linea"};
    const char* der[] = {"Segunda columna con su", "propio texto que ocupa", "el mismo alto que la", "otra columna y acaba."};
    for (int i = 0; i < 4; ++i) c += texto(72, 500 - 12 * i, izq[i]) + texto(330, 500 - 12 * i, der[i]);
    auto m = modelo_de(prueba::pagina_con({"BT /F1 10 Tf ET\n" + c}));
    ASSERT_EQ(m.paginas.size(), 1u);
    auto tablas = de_tipo<TablaModelo>(m.paginas[0]);
    ASSERT_EQ(tablas.size(), 1u);
    EXPECT_FALSE(tablas[0]->bordes);
    ASSERT_EQ(tablas[0]->filas.size(), 3u);
    ASSERT_EQ(tablas[0]->filas[1].celdas.size(), 3u);
    EXPECT_EQ(textos(tablas[0]->filas[1].celdas[0].parrafos), "Tornillos");
    EXPECT_EQ(textos(tablas[0]->filas[2].celdas[2].parrafos), "2,10");
    auto cols = de_tipo<ColumnasModelo>(m.paginas[0]);
    ASSERT_EQ(cols.size(), 1u);
    EXPECT_EQ(cols[0]->columnas, 2u);
    // Eight lines, four on each side and 12 points apart, must come out as one paragraph per
    // column. Reading across the page instead would mix the left text with the right.
    ASSERT_EQ(cols[0]->parrafos.size(), 2u);
    EXPECT_EQ(texto_de_tramos(cols[0]->parrafos[0].tramos).substr(0, 12), "La primera c");
    EXPECT_EQ(cols[0]->parrafos[1].izquierda, cols[0]->parrafos[0].izquierda);  // llevada a la primera columna
}

TEST(OficinaPagina, ImagenesJpegPngYPaginaEscaneada) {
    std::string j = jpeg_de_prueba();
    auto img = [&](const std::string& filtro) {
        return prueba::flujo(j, "/Type /XObject /Subtype /Image /Width 16 /Height 8 /ColorSpace /DeviceRGB "
                                "/BitsPerComponent 8 /Filter " + filtro);
    };
    // The same JPEG is deflated once more. The filters are undone in the listed order, Flate first
    // and DCT second, so the stream as stored is not a JPEG file.
    std::string z = pdf::codificar_flate(j);
    std::string doble = prueba::flujo(z, "/Type /XObject /Subtype /Image /Width 16 /Height 8 /ColorSpace /DeviceRGB "
                                         "/BitsPerComponent 8 /Filter [/FlateDecode /DCTDecode]");
    // Both images are drawn at 160 × 80 points, and Im1 again at 2 × 2 points to exercise the
    // minimum size.
    std::string dibujo = "q 160 0 0 80 72 600 cm /Im1 Do Q q 160 0 0 80 72 400 cm /Im2 Do Q q 2 0 0 2 72 300 cm /Im1 Do Q\n";
    auto m = modelo_de(pdf_de({dibujo + texto(72, 200, "Pie de foto")}, "/Im1 6 0 R /Im2 7 0 R", {img("/DCTDecode"), doble}));
    auto imgs = de_tipo<ImagenModelo>(m.paginas[0]);
    ASSERT_EQ(imgs.size(), 2u);  // la de 2 × 2 puntos no cuenta
    EXPECT_TRUE(imgs[0]->jpeg);
    // With DCTDecode as its sole filter, the image must keep its JPEG bytes untouched, without a
    // second lossy encoding. The one with two filters comes out as PNG instead.
    EXPECT_EQ(imgs[0]->datos, j);
    EXPECT_FALSE(imgs[1]->jpeg);
    // The first byte of the PNG signature is not a letter; the name takes the three after it.
    EXPECT_EQ(imgs[1]->datos.substr(1, 3), "PNG");
    EXPECT_EQ(imgs[1]->ancho_px, 16u);
    EXPECT_EQ(imgs[1]->alto_px, 8u);
    // The same page with the second option set to false must give no images.
    EXPECT_TRUE(de_tipo<ImagenModelo>(modelo_de(pdf_de({dibujo}, "/Im1 6 0 R /Im2 7 0 R", {img("/DCTDecode"), doble}),
                                                OpcionesModelo{std::nullopt, false, true})
                                          .paginas[0])
                    .empty());

    // Escaneo a página completa con su texto invisible: la imagen sobra; con texto visible, no.
    std::string escaneo = "q 612 0 0 792 0 0 cm /Im1 Do Q\n";
    // Text rendering mode 3 paints nothing, the way a recognised text layer lies over a scan.
    std::string oculto = "BT 3 Tr /F1 10 Tf 72 700 Td (Texto reconocido) Tj ET";
    EXPECT_TRUE(de_tipo<ImagenModelo>(modelo_de(pdf_de({escaneo + oculto}, "/Im1 6 0 R", {img("/DCTDecode")})).paginas[0]).empty());
    // The rendering mode outlives ET, so without "0 Tr" the added text would be invisible too and
    // the image would be dropped as in the case above.
    EXPECT_EQ(de_tipo<ImagenModelo>(modelo_de(pdf_de({escaneo + oculto + "BT 0 Tr /F1 10 Tf 72 600 Td (visible) Tj ET"}, "/Im1 6 0 R",
                                                     {img("/DCTDecode")}))
                                        .paginas[0])
                  .size(),
              1u);
}

TEST(OficinaPagina, ImagenEnormeNoSeDecodifica) {
    // 20.000 × 20.000 píxeles declarados (400 millones): pasa del tope y no se pide su memoria.
    std::string datos = pdf::codificar_flate(std::string(1000, '\x7f'));
    // One byte per grey sample makes 400 million bytes declared, while the stream inflates to
    // 1000. The size has to be judged from the dictionary, before decoding.
    std::string enorme = prueba::flujo(datos, "/Type /XObject /Subtype /Image /Width 20000 /Height 20000 /ColorSpace "
                                              "/DeviceGray /BitsPerComponent 8 /Filter /FlateDecode");
    auto m = modelo_de(pdf_de({"q 400 0 0 400 72 300 cm /Im1 Do Q\n" + texto(72, 200, "Leyenda")}, "/Im1 6 0 R", {enorme}));
    ASSERT_EQ(m.paginas.size(), 1u);
    EXPECT_TRUE(de_tipo<ImagenModelo>(m.paginas[0]).empty());
    // Skipping the image must not lose the rest of the page: its caption is still there.
    EXPECT_EQ(de_tipo<ParrafoModelo>(m.paginas[0]).size(), 1u);
}

// Each 4 × 4 square sits 12 points left of its text and 3 above the baseline. It must become the
// marker of that paragraph, flagged as not coming from text, with the x of the square (72) and not
// that of the words (84).
TEST(OficinaPagina, ViñetaDibujada) {
    std::string c = "72 703 4 4 re f\n" + texto(84, 700, "Primer punto") + "72 689 4 4 re f\n" + texto(84, 686, "Segundo punto");
    auto m = modelo_de(pdf_de({c}));
    auto ps = de_tipo<ParrafoModelo>(m.paginas[0]);
    ASSERT_EQ(ps.size(), 2u);
    for (const auto* p : ps) {
        ASSERT_TRUE(p->marcador);
        EXPECT_FALSE(p->marcador->de_texto);
        EXPECT_EQ(p->marcador->x, 72);
    }
}

TEST(OficinaConstruirPdf, AperturaPaginasElegidasYCifrado) {
    auto r = construir_modelo(prueba::motor_pdfium(), std::make_shared<const std::string>("no es un PDF"), std::nullopt, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mensaje(), "no se pudo abrir el PDF");
    // The outer message must not replace the underlying failure: the chain holds at least two
    // links.
    EXPECT_GE(r.error().cadena().size(), 2u);

    std::string tres = pdf_de({texto(72, 500, "Uno"), texto(72, 500, "Dos"), texto(72, 500, "Tres")}, "", {}, 612, 792,
                              "<< /Title (Informe anual) >>");
    // Page indexes count from zero, keep the requested order and may repeat; those past the end
    // are dropped. Of {2, 0, 2, 7} on three pages, 7 goes and the result is Tres, Uno, Tres.
    auto m = modelo_de(tres, OpcionesModelo{std::vector<uint64_t>{2, 0, 2, 7}, true, true});
    ASSERT_EQ(m.paginas.size(), 3u);
    EXPECT_EQ(m.titulo, "Informe anual");
    std::vector<std::string> vistos;
    // Both at and std::get throw if the page is empty or its first block is not a paragraph, so
    // the test fails instead of reading something wrong.
    for (const auto& p : m.paginas) vistos.push_back(textos({std::get<ParrafoModelo>(p.bloques.at(0))}));
    EXPECT_EQ(vistos, (std::vector<std::string>{"Tres", "Uno", "Tres"}));
    // An empty list is not the same as no list: the former selects no pages, the latter takes the
    // whole document. With no pages to measure, the top margin is 72.
    auto vacio = modelo_de(tres, OpcionesModelo{std::vector<uint64_t>{}, true, true});
    EXPECT_TRUE(vacio.paginas.empty());
    EXPECT_EQ(vacio.margen_superior, 72);

    // Cifrado: sin el modelo de objetos, con la contraseña, el texto sigue saliendo.
    std::string cifrado = prueba::cifrado(tres);
    // Without a password the encrypted copy must give an error, not an empty model. The same bytes
    // open with "u" below.
    auto c = construir_modelo(prueba::motor_pdfium(), std::make_shared<const std::string>(cifrado), std::nullopt, {});
    EXPECT_FALSE(c);
    auto con = modelo_de(cifrado, {}, "u");
    ASSERT_EQ(con.paginas.size(), 3u);
    EXPECT_EQ(textos({std::get<ParrafoModelo>(con.paginas[1].bloques.at(0))}), "Dos");
}
