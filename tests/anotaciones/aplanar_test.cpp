// Aplanar anotaciones en el contenido de la página.
#include <cmath>

#include "motor/anotaciones/aplanar.hpp"
#include "motor/anotaciones/edicion.hpp"
#include "tests/anotaciones/comun.hpp"

using namespace prueba;
using namespace brevian::motor;
using brevian::pdf::IdObjeto;

namespace {

// Paints a blue 10 × 10 square as a form XObject. The default /BBox measures 200 × 100, the same
// as the default /Rect in comentario, so the placement is a plain shift. A caller's extra replaces
// that /BBox instead of adding to it, so a case that passes /Matrix has to write the box again.
std::string ap(const std::string& extra = "/BBox [0 0 200 100]") {
    return flujo("0 0 1 rg 0 0 10 10 re f", "/Type /XObject /Subtype /Form " + extra);
}

// ap_obj is the object number of the appearance and depends on its place in the PDF. With one
// page, pdf_anotado numbers the annotations from 6 and the appearances after them: one annotation
// leaves the appearance at 7, five leave it at 11.
std::string comentario(int ap_obj, const std::string& rect = "[100 100 300 200]", const std::string& extra = "") {
    return "<< /Type /Annot /Subtype /Square /Rect " + rect + " /AP << /N " + std::to_string(ap_obj) + " 0 R >> " +
           extra + " >>";
}

// If flattening fails, the expectation records the error and the input PDF is loaded instead, so
// the calling test goes on with a valid document. Without a page number, every page is flattened.
brevian::pdf::Documento aplanado(const std::string& pdf, std::optional<uint64_t> pagina = std::nullopt) {
    auto r = aplanar_anotaciones_pdf(pdf, pagina);
    EXPECT_TRUE(r) << r.error().texto();
    return cargar(r ? *r : pdf);
}

// El último flujo de /Contents de la página (el del dibujo).
std::string dibujo(const brevian::pdf::Documento& doc, IdObjeto pagina) {
    auto c = doc.contenidos_pagina(pagina);
    // A page with no content gives "", so the caller's comparison fails instead of back() being
    // called on an empty list.
    return c.empty() ? "" : *doc.datos_planos(*doc.objeto(c.back())->como_flujo());
}

}  // namespace

TEST(Aplanar, QueSePintaYQueSeQueda) {
    // 6 comentario, 7 su ventana, 8 oculto, 9 enlace, 10 sin apariencia, 11 la apariencia.
    auto pdf = pdf_anotado({comentario(11, "[100 100 300 200]", "/Popup 7 0 R"), "<< /Subtype /Popup /Parent 6 0 R >>",
                            comentario(11, "[0 0 10 10]", "/F 2"), "<< /Subtype /Link /Rect [0 0 5 5] >>",
                            "<< /Subtype /Circle /Rect [0 0 5 5] >>"},
                           {ap()});
    auto doc = aplanado(pdf);
    IdObjeto pag = pagina0(doc);
    EXPECT_EQ(anotaciones_de_pagina(doc, pag), (std::vector<IdObjeto>{{9, 0}}));
    // The objects have to disappear from the document, not just from /Annots. The window 7 goes
    // with its comment 6, and 8 goes although it was hidden and never painted.
    EXPECT_FALSE(doc.existe({7, 0}) || doc.existe({8, 0}) || doc.existe({6, 0}));
    // The leading Q closes the q placed before the old content, so a matrix or colour left set
    // there does not reach the drawing. The scale is 200/200 and 100/100, and the shift is the
    // lower left corner of /Rect.
    EXPECT_EQ(dibujo(doc, pag), "\nQ\nq 1 0 0 1 100 100 cm /BrvAn0 Do Q\n");
    const auto& c = *dic(doc, pag).obtener("Contents")->como_array();
    ASSERT_EQ(c.size(), 3u);  // q, el contenido que había (una referencia), el dibujo
    EXPECT_EQ(*doc.datos_planos(*doc.objeto(*c[0].como_referencia())->como_flujo()), "q\n");
    EXPECT_TRUE(qpdf_correcto(guardar(doc)));

    // Sin nada que pintar la página no cambia, /Annots incluido.
    auto nada = pdf_anotado({"<< /Subtype /Link >>", "<< /Subtype /Widget >>", "<< /Subtype /Popup >>",
                             comentario(10, "[0 0 1 1]", "/F 32"), "<< /Subtype /Text /AP << /N << >> >> >>"},
                            {ap()});
    auto d2 = aplanado(nada);
    EXPECT_EQ(anotaciones_de_pagina(d2, pagina0(d2)).size(), 5u);
    // A single content stream means that the q and Q wrapping was not added either.
    EXPECT_EQ(d2.contenidos_pagina(pagina0(d2)).size(), 1u);

    // Todo pintado: fuera /Annots.
    auto d3 = aplanado(pdf_anotado({comentario(7)}, {ap()}));
    EXPECT_FALSE(dic(d3, pagina0(d3)).contiene("Annots"));
    // Página fuera del documento: ninguna cambia.
    auto d4 = aplanado(pdf_anotado({comentario(7)}, {ap()}), 5);
    // aplanado also expects success, so an index past the last page is not an error.
    EXPECT_EQ(anotaciones_de_pagina(d4, pagina0(d4)).size(), 1u);
}

// The matrix takes the box, once transformed by /Matrix, onto /Rect: scale = rect side / box side,
// shift = rect corner - scale × box corner. A 400-wide box in a 100-wide rect gives 0.25; the
// quarter turn starts at x = -20, so it shifts by 0 + 20 = 20.
TEST(Aplanar, ColocacionDeLaApariencia) {
    struct Caso {
        std::string extra_ap;
        std::string rect;
        std::string linea;
    };
    // An empty /BBox must not divide by zero: a 1 × 1 rect expects 1000, as if each side measured
    // 0.001. A /Matrix with five or seven numbers counts as the identity, so 10 × 20 onto 10 × 20
    // gives scale 1 and no shift.
    const std::vector<Caso> casos = {
        {"/BBox [0 0 200 100]", "[100 100 300 200]", "q 1 0 0 1 100 100 cm /BrvAn0 Do Q"},
        {"/BBox [0 0 400 400]", "[0 0 100 100]", "q 0.25 0 0 0.25 0 0 cm /BrvAn0 Do Q"},
        {"/BBox [0 0 0 0]", "[0 0 1 1]", "q 1000 0 0 1000 0 0 cm /BrvAn0 Do Q"},
        // Un cuarto de vuelta: x de -20 a 0, y de 0 a 10.
        {"/BBox [0 0 10 20] /Matrix [0 1 -1 0 0 0]", "[0 0 20 10]", "q 1 0 0 1 20 0 cm /BrvAn0 Do Q"},
        {"/BBox [0 0 10 20] /Matrix [0 1 -1 0 0]", "[0 0 10 20]", "q 1 0 0 1 0 0 cm /BrvAn0 Do Q"},
        {"/BBox [0 0 10 20] /Matrix [0 1 -1 0 0 0 7]", "[0 0 10 20]", "q 1 0 0 1 0 0 cm /BrvAn0 Do Q"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.extra_ap);
        auto doc = aplanado(pdf_anotado({comentario(7, c.rect)}, {ap(c.extra_ap)}));
        EXPECT_EQ(dibujo(doc, pagina0(doc)), "\nQ\n" + c.linea + "\n");
    }
    // Números que no se pueden escribir: la anotación se queda sin pintar.
    auto doc = aplanado(pdf_anotado({comentario(7, "[0 0 1e39 1]")}, {ap("/BBox [0 0 1 1]")}));
    // 1e39 is beyond a 32-bit float, whose maximum is about 3.4e38. The call still succeeds and
    // the annotation stays listed.
    EXPECT_EQ(anotaciones_de_pagina(doc, pagina0(doc)).size(), 1u);
}

TEST(Aplanar, NombresPorPaginaYSegundoAplanado) {
    PaginaPrueba p1, p2;
    // With two pages the extra objects start at 8, not 6, because the second page takes two more
    // numbers.
    p1.extra = "/Annots [8 0 R 9 0 R]";
    p2.extra = "/Annots [10 0 R]";
    auto pdf = pdf_prueba({p1, p2}, "", {comentario(11), comentario(11), comentario(11), ap()});
    auto doc = aplanado(pdf);
    auto paginas = ids_de_paginas_documento(doc);
    EXPECT_EQ(dibujo(doc, paginas[0]),
              "\nQ\nq 1 0 0 1 100 100 cm /BrvAn0 Do Q\nq 1 0 0 1 100 100 cm /BrvAn1 Do Q\n");
    // Numbering starts again at BrvAn0 here, since names need to be unique just within a page's
    // own resources.
    EXPECT_EQ(dibujo(doc, paginas[1]), "\nQ\nq 1 0 0 1 100 100 cm /BrvAn0 Do Q\n");
    const auto* xo = doc.diccionario(*dic(doc, paginas[0]).obtener("Resources"))->obtener("XObject")->como_diccionario();
    // Both annotations point at the same appearance, so the two names share one object instead of
    // copying it.
    EXPECT_EQ(xo->obtener("BrvAn0")->como_referencia(), xo->obtener("BrvAn1")->como_referencia());

    // Añadir y volver a aplanar: el nombre nuevo no pisa los que ya dibuja la página.
    auto m = medidor();
    ASSERT_TRUE(agregar_anotacion(doc, m, anotacion_por_defecto(Tipo::Rectangulo, 0, {}, {10, 10, 50, 50}, "")));
    auto bytes = guardar(doc);
    auto doc2 = aplanado(bytes, 0);
    // dibujo reads the last stream, so this sees the second pass alone. BrvAn0 and BrvAn1 are
    // already taken on this page, and the next free name is BrvAn2.
    EXPECT_EQ(dibujo(doc2, ids_de_paginas_documento(doc2)[0]), "\nQ\nq 1 0 0 1 0 0 cm /BrvAn2 Do Q\n");
    EXPECT_TRUE(qpdf_correcto(guardar(doc2)));
}

TEST(Aplanar, RecursosHeredadosConCicloYDiccionarioEnLinea) {
    // Página sin /Resources cuyo /Parent lleva a un nodo que vuelve a ella; /Annots con un
    // diccionario escrito dentro.
    std::string pdf = armar_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 /Parent 7 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R << /Subtype /Text /NM (dentro) >>] >>",
        comentario(5),
        ap(),
        "<< >>",
        "<< /Type /Pages /Kids [2 0 R] /Parent 2 0 R >>",
    });
    auto doc = aplanado(pdf);
    const auto& p = dic(doc, pagina0(doc));
    // /Resources must end up on the page itself even though climbing through /Parent finds none
    // and goes round between objects 2 and 7.
    EXPECT_TRUE(p.obtener("Resources")->es_diccionario());
    ASSERT_TRUE(p.obtener("Annots"));
    // The painted reference to 4 goes. The inline dictionary, which has no object number, stays as
    // it was.
    EXPECT_EQ(p.obtener("Annots")->como_array()->size(), 1u);
    EXPECT_TRUE((*p.obtener("Annots")->como_array())[0].es_diccionario());
}

TEST(Aplanar, SeVeIgualQueAnotado) {
    auto m = medidor();
    auto doc = cargar(pdf_simple(1));
    std::vector<Anotacion> as = {
        anotacion_por_defecto(Tipo::Rectangulo, 0, {}, {100, 100, 200, 180}, ""),
        anotacion_por_defecto(Tipo::Resaltado, 0, Geometria::Cuadrilateros{{{60, 730, 140, 730, 60, 712, 140, 712}}}, {}, ""),
        anotacion_por_defecto(Tipo::Dibujo, 0, Geometria::Trazos{{{{300, 300}, {350, 380}, {400, 310}}}}, {}, ""),
        anotacion_por_defecto(Tipo::CuadroTexto, 0, Geometria::Texto{"Texto aplanado", 12, {}}, {300, 500, 500, 560}, ""),
        anotacion_por_defecto(Tipo::Sello, 0, Geometria::Sello{"APROBADO"}, {100, 400, 250, 460}, ""),
    };
    for (const auto& a : as) ASSERT_TRUE(agregar_anotacion(doc, m, a));
    std::string anotado = guardar(doc);
    auto plano = aplanar_anotaciones_pdf(anotado, std::nullopt);
    ASSERT_TRUE(plano);
    EXPECT_TRUE(qpdf_correcto(*plano));
    // Draws page 0 at one pixel per point, four bytes per pixel. The bitmap writes into px, which
    // the vector owns, so destroying the bitmap leaves the pixels valid to return.
    auto render = [](const std::string& pdf) {
        using namespace brevian::pdfium;
        auto d = Documento::abrir(motor_pdfium(), std::make_shared<const std::string>(pdf));
        auto pag = Pagina::cargar(*d, 0);
        std::vector<uint8_t> px(612 * 792 * 4);
        auto g = motor_pdfium().bloquear();
        FPDF_BITMAP bm = g->FPDFBitmap_CreateEx(612, 792, FPDFBitmap_BGRA, px.data(), 612 * 4);
        // The buffer starts at zero; without the white fill, the page background would not be
        // painted.
        g->FPDFBitmap_FillRect(bm, 0, 0, 612, 792, 0xFFFFFFFF);
        // FPDF_ANNOT makes PDFium draw the annotations of the first PDF; in the flattened one the
        // same marks come from the page content.
        g->FPDF_RenderPageBitmap(bm, pag->crudo(g), 0, 0, 612, 792, 0, FPDF_ANNOT);
        g->FPDFBitmap_Destroy(bm);
        return px;
    };
    auto a = render(anotado), b = render(*plano);
    std::size_t distintos = 0;
    // Small antialiasing differences are tolerated: a channel counts when it differs by more than
    // 8 levels. The buffer has 612 × 792 × 4 = 1,938,816 bytes, so at most 1938 of them may
    // differ.
    for (std::size_t i = 0; i < a.size(); ++i) distintos += std::abs(int(a[i]) - int(b[i])) > 8;
    EXPECT_LE(distintos, a.size() / 1000) << "aplanado y anotado se ven distintos";
    auto d = cargar(*plano);
    EXPECT_FALSE(dic(d, pagina0(d)).contiene("Annots"));
}
