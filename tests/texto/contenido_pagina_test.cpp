/*
 * Exercises two operations on a loaded PDF: appending drawing operators to a page's content, and
 * finding the resources that apply to a page. The tests build PDF text, load it through cargar,
 * set /Contents where needed and read the resulting streams back with planos. Appending puts the
 * old content between a "q" stream and a "Q" that opens the new stream, so graphics state left
 * behind by the page does not affect the added operators. Object numbers are positional: pages
 * start at 3 and the extra bodies passed to pdf_simple follow, so the first extra is 4 with one
 * page and 5 with two.
 */
#include <gtest/gtest.h>

#include "motor/pdf/contenido.hpp"
#include "motor/comun/contenido_pagina.hpp"
#include "tests/servicios/armar.hpp"

using namespace brevian;
using namespace brevian::motor;
using pdf::IdObjeto;
using pdf::Objeto;

namespace {

std::vector<pdf::Operacion> rect() {
    return {{"re", {Objeto(10), Objeto(10), Objeto(50), Objeto(20)}}, {"f", {}}};
}

// Failures come back as marker strings that match no expected content, so a missing object or an
// undecodable stream shows up as a readable mismatch instead of a null dereference.
std::string planos(const pdf::Documento& doc, IdObjeto id) {
    const Objeto* o = doc.objeto(id);
    if (!o || !o->es_flujo()) return "<no es flujo>";
    auto r = doc.datos_planos(*o->como_flujo());
    return r ? *r : "<error>";
}

pdf::Documento cargar(const std::string& s) {
    auto d = pdf::cargar(s);
    EXPECT_TRUE(d.has_value()) << (d ? "" : d.error().texto());
    return std::move(*d);
}

}  // namespace

TEST(ContenidoPagina, UnFlujoSeEncierraYLuegoSeAnade) {
    auto doc = cargar(prueba::pdf_simple(1, "", {"<< /Length 8 >>\nstream\n1 0 0 cm\nendstream"}));
    // Página 3 con /Contents 4 0 R.
    doc.objeto_mut({3, 0})->como_diccionario()->fijar("Contents", Objeto(IdObjeto{4, 0}));
    ASSERT_TRUE(anadir_contenido_pagina(doc, {3, 0}, rect()));
    auto ids = doc.contenidos_pagina({3, 0});
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(planos(doc, ids[0]), "q\n");
    // The original stream stays in the list under its own id; the wrapping is done by its
    // neighbours, not by rewriting it.
    EXPECT_EQ(ids[1], (IdObjeto{4, 0}));
    std::string q2 = planos(doc, ids[2]);
    EXPECT_EQ(q2.substr(0, 2), "Q\n");
    EXPECT_NE(q2.find("re"), std::string::npos);
    // Poco contenido: no se comprime.
    EXPECT_FALSE(doc.objeto(ids[2])->como_flujo()->dic.contiene("Filter"));

    // The page is already wrapped, so a second call only appends: 3 streams become 4, where
    // wrapping again would give 5.
    ASSERT_TRUE(anadir_contenido_pagina(doc, {3, 0}, {{"S", {}}}));
    auto ids2 = doc.contenidos_pagina({3, 0});
    ASSERT_EQ(ids2.size(), 4u);
    EXPECT_EQ(std::vector<IdObjeto>(ids2.begin(), ids2.begin() + 3), ids);
    std::string cuarto = planos(doc, ids2[3]);
    EXPECT_EQ(cuarto.find('Q'), std::string::npos);
    EXPECT_NE(cuarto.find('S'), std::string::npos);
    // obtener has no document with which to follow references, so this proves that the single
    // reference set above was replaced by an array in the page dictionary.
    const Objeto* c = doc.objeto({3, 0})->como_diccionario()->obtener("Contents");
    ASSERT_TRUE(c && c->es_array());
}

TEST(ContenidoPagina, ArrayIndirectoYSinContenido) {
    auto doc = cargar(prueba::pdf_simple(
        2, "", {"[6 0 R 7 0 R]", "<< /Length 3 >>\nstream\nBT\nendstream",
                "<< /Length 3 >>\nstream\nET\nendstream"}));
    // Object 5 is itself an array, so /Contents is a reference to an array rather than to a
    // stream. Its two entries are copied out between the new streams, giving q, 6, 7, Q.
    doc.objeto_mut({3, 0})->como_diccionario()->fijar("Contents", Objeto(IdObjeto{5, 0}));
    ASSERT_TRUE(anadir_contenido_pagina(doc, {3, 0}, rect()));
    const Objeto* c = doc.objeto({3, 0})->como_diccionario()->obtener("Contents");
    ASSERT_TRUE(c && c->es_array());
    ASSERT_EQ(c->como_array()->size(), 4u);
    EXPECT_EQ((*c->como_array())[1], Objeto(IdObjeto{6, 0}));
    EXPECT_EQ((*c->como_array())[2], Objeto(IdObjeto{7, 0}));

    // Página 4 sin /Contents.
    ASSERT_TRUE(anadir_contenido_pagina(doc, {4, 0}, rect()));
    // Even with nothing to enclose, the pair is written: one stream with "q" and one that starts
    // with "Q", so the operators stay balanced.
    auto ids = doc.contenidos_pagina({4, 0});
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(planos(doc, ids[0]), "q\n");
    EXPECT_EQ(planos(doc, ids[1]).substr(0, 2), "Q\n");
}

TEST(ContenidoPagina, DosFlujosQyQSeVuelvenAEncerrar) {
    // These streams belong to the page but look like a wrapping with nothing inside. They must not
    // be taken for one: the result is 2 + 2 = 4 streams, whereas mistaking them would append just
    // one and give 3.
    auto doc = cargar(prueba::pdf_simple(1, "", {"<< /Length 2 >>\nstream\nq\n\nendstream",
                                                 "<< /Length 2 >>\nstream\nQ\n\nendstream"}));
    doc.objeto_mut({3, 0})->como_diccionario()->fijar(
        "Contents", pdf::Array{Objeto(IdObjeto{4, 0}), Objeto(IdObjeto{5, 0})});
    ASSERT_TRUE(anadir_contenido_pagina(doc, {3, 0}, rect()));
    EXPECT_EQ(doc.contenidos_pagina({3, 0}).size(), 4u);
}

TEST(ContenidoPagina, ContenidoGrandeSeComprimeYElPdfSigueValido) {
    auto doc = cargar(prueba::pdf_simple(1));
    std::vector<pdf::Operacion> ops;
    // 201 operations in total make the new stream large enough to be compressed, unlike the short
    // one from rect.
    for (int i = 0; i < 200; ++i) ops.push_back({"re", {Objeto(i), Objeto(i), Objeto(5), Objeto(5)}});
    ops.push_back({"f", {}});
    ASSERT_TRUE(anadir_contenido_pagina(doc, {3, 0}, ops));
    auto ids = doc.contenidos_pagina({3, 0});
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_TRUE(doc.objeto(ids[1])->como_flujo()->dic.es_tipo("FlateDecode", "Filter"));
    auto bytes = pdf::escribir(doc);
    ASSERT_TRUE(bytes);
    auto ruta = prueba::guardar_temporal("contenido.pdf", *bytes);
    // Starts at -1 so that a run that never sets the code cannot pass as success. qpdf must be
    // installed, and it exits with 0 only when it finds neither errors nor warnings.
    int codigo = -1;
    prueba::ejecutar("qpdf --check '" + ruta + "' 2>&1", &codigo);
    EXPECT_EQ(codigo, 0);
}

TEST(ContenidoPagina, ErrorSiNoEsPagina) {
    auto doc = cargar(prueba::pdf_simple(1, "", {"[1 2 3]"}));
    // Object 4 exists but is an array, and 40 is not in the file; both are reported as failure.
    EXPECT_FALSE(anadir_contenido_pagina(doc, {4, 0}, rect()));
    EXPECT_FALSE(anadir_contenido_pagina(doc, {40, 0}, rect()));
}

TEST(ContenidoPagina, RecursosHeredados) {
    // 1 catálogo, 2 raíz con recursos, 3 nodo intermedio, 4 página, 5 página con array,
    // 6 página con referencia a recursos, 7 recursos, 8 y 9 ciclo.
    auto doc = cargar(prueba::armar_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 3 /Resources << /Font << /F1 10 0 R >> >> >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R 6 0 R] /Count 3 >>",
        "<< /Type /Page /Parent 3 0 R >>",
        "<< /Type /Page /Parent 3 0 R /Resources [1 2] >>",
        "<< /Type /Page /Parent 3 0 R /Resources 7 0 R >>",
        "<< /XObject << >> >>",
        "<< /Type /Page /Parent 9 0 R >>",
        "<< /Type /Pages /Parent 8 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    }));
    // Page 4 has no /Resources, nor does its parent 3, so the search climbs 4, 3, 2 and finds
    // /Font at the root.
    auto r = recursos_de_pagina(doc, {4, 0});
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->contiene("Font"));
    // A /Resources of the wrong type ends the search with no result; it does not fall back to the
    // inherited one.
    EXPECT_FALSE(recursos_de_pagina(doc, {5, 0}));
    auto r6 = recursos_de_pagina(doc, {6, 0});
    ASSERT_TRUE(r6);
    EXPECT_TRUE(r6->contiene("XObject"));
    // 8 and 9 are each other's parent and neither has resources, so the climb has to stop by
    // itself.
    EXPECT_FALSE(recursos_de_pagina(doc, {8, 0}));
    EXPECT_FALSE(recursos_de_pagina(doc, {10, 0}));
    EXPECT_FALSE(recursos_de_pagina(doc, {99, 0}));
    // La copia no toca el documento.
    r->quitar("Font");
    EXPECT_TRUE(recursos_de_pagina(doc, {4, 0})->contiene("Font"));
}

TEST(ContenidoPagina, RecursosAMasDe64Niveles) {
    // Only object 2 has /Resources. Object n has n - 1 as parent, so reaching the root from n
    // visits n - 1 dictionaries: 64 from object 65 and 65 from object 66, one on each side of the
    // limit.
    std::vector<std::string> c{"<< /Type /Catalog /Pages 2 0 R >>",
                               "<< /Type /Pages /Count 0 /Kids [] /Resources << /A 1 >> >>"};
    // Cadena de nodos: 3 → 2 a 70 niveles de la raíz.
    for (int i = 3; i < 73; ++i)
        c.push_back("<< /Type /Pages /Parent " + std::to_string(i - 1) + " 0 R >>");
    auto doc = cargar(prueba::armar_pdf(c));
    EXPECT_TRUE(recursos_de_pagina(doc, {65, 0}));   // 64 diccionarios: llega a la raíz
    EXPECT_FALSE(recursos_de_pagina(doc, {66, 0}));  // 65: no
}
