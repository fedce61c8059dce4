// Composición: la selección de páginas y la etapa de comentarios y campos.
#include <gtest/gtest.h>

#include "motor/anotaciones/lista.hpp"
#include "motor/impresion/composicion.hpp"
#include "tests/impresion/comun.hpp"

using namespace brevian::motor::impresion;
using prueba::motor_pdfium;

namespace {

// Checks which pages of a document reach the printer, in what order, and what happens to its
// annotations and form fields on the way. Small PDFs built in memory go through preparar_impresion
// with the options made here, and the result is read back as text or as raw bytes. The selection
// rule is also tried directly through seleccionar_paginas. Sheet mode stays fixed at "real", so
// differences between the cases come from the selection and the content setting.
OpcionesComposicion real(std::optional<std::vector<uint64_t>> paginas = std::nullopt, std::string subconjunto = "todas",
                         bool inverso = false, std::string contenido = "documento_marcas") {
    OpcionesComposicion o;
    o.paginas = std::move(paginas);
    o.subconjunto = std::move(subconjunto);
    o.orden_inverso = inverso;
    o.contenido = std::move(contenido);
    o.hojas = {"real", {2, 1}, 2, {595.28f, 841.89f}, "auto"};
    return o;
}

TEST(Composicion, Seleccion) {
    using L = std::vector<uint64_t>;
    struct Caso {
        std::optional<L> paginas;
        uint64_t n;
        std::string subconjunto;
        bool inverso;
        L esperada;
    };
    // Indexes count from zero, but odd and even refer to the page number: of {1, 2}, "impares"
    // keeps index 2 (page 3) and "pares" index 1 (page 2). Indexes past the end are dropped, while
    // order and repeats are kept. A null list means the whole document, and an unknown word such
    // as "Impares" filters nothing.
    std::vector<Caso> casos = {
        {L{5, 0, 5}, 3, "todas", false, {0}},
        {L{2, 0, 2}, 3, "todas", false, {2, 0, 2}},
        {L{1, 2}, 3, "impares", false, {2}},
        {L{1, 2}, 3, "pares", false, {1}},
        {std::nullopt, 1, "pares", false, {}},
        {L{7, 9}, 3, "todas", false, {}},
        {std::nullopt, 4, "todas", true, {3, 2, 1, 0}},
        {std::nullopt, 5, "impares", true, {4, 2, 0}},
        {std::nullopt, 3, "Impares", false, {0, 1, 2}},
    };
    for (const auto& c : casos)
        EXPECT_EQ(seleccionar_paginas(c.paginas, c.n, c.subconjunto, c.inverso), c.esperada) << c.subconjunto;
}

TEST(Composicion, PaginasElegidasEnSuOrden) {
    auto doc = prueba::pdf_numerado(3);
    auto r = preparar_impresion(motor_pdfium(), doc, real(std::vector<uint64_t>{2, 0, 2}));
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(prueba::orden_texto(*r), "P3 P1 P3");
    // Index 9 does not exist in three pages, so nothing is left; that has to be an error, not an
    // empty PDF.
    auto vacia = preparar_impresion(motor_pdfium(), doc, real(std::vector<uint64_t>{9}));
    ASSERT_FALSE(vacia);
    EXPECT_EQ(vacia.error().texto(), "no hay páginas que imprimir con esa selección");
}

// Una nota con respuesta y apariencia, un enlace y un campo de texto rellenado.
std::string documento_con_marcas() {
    prueba::PaginaPrueba p;
    p.contenido = "BT /F1 12 Tf 72 720 Td (Texto) Tj ET";
    p.extra = "/Annots [6 0 R 7 0 R 8 0 R 9 0 R]";
    const std::string forma = "/Type /XObject /Subtype /Form /Resources << /Font << /F1 3 0 R >> >> ";
    // The references are fixed numbers: the six objects listed here are 6 to 11 in order, so 6 to
    // 9 are the annotations and 10 and 11 their appearances. Inserting or moving one means
    // renumbering /Annots, /Fields, /IRT and /AP.
    return prueba::pdf_prueba(
        {p}, "/AcroForm << /Fields [9 0 R] >>",
        {"<< /Type /Annot /Subtype /Text /NM (n1) /Rect [100 600 200 650] /Contents (nota) /AP << /N 10 0 R >> >>",
         "<< /Type /Annot /Subtype /Text /NM (r1) /IRT 6 0 R /Rect [100 600 120 620] /Contents (respuesta) >>",
         "<< /Type /Annot /Subtype /Link /Rect [100 100 200 120] /A << /S /URI /URI (http://ejemplo.org) >> >>",
         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (campo) /V (CAMPO) /F 4 /Rect [300 300 400 320] /P 4 0 R "
         "/AP << /N 11 0 R >> >>",
         prueba::flujo("BT /F1 12 Tf 5 20 Td (NOTA) Tj ET", forma + "/BBox [0 0 100 50]"),
         prueba::flujo("BT /F1 12 Tf 2 5 Td (CAMPO) Tj ET", forma + "/BBox [0 0 100 20]")});
}

TEST(Composicion, SinComentarios) {
    auto r = preparar_impresion(motor_pdfium(), documento_con_marcas(), real(std::nullopt, "todas", false, "documento"));
    ASSERT_TRUE(r) << r.error().texto();
    // The list comes back empty although the link is kept, so links do not count here as
    // annotations; that is why the link is looked for in the raw bytes.
    auto lista = brevian::motor::listar_anotaciones_pdf(*r);
    ASSERT_TRUE(lista) << lista.error().texto();
    EXPECT_TRUE(lista->empty());
    // El enlace sigue ahí, el campo se pinta con su valor y la nota no.
    EXPECT_NE(r->find("/Link"), std::string::npos);
    auto texto = prueba::pdftotext(*r);
    EXPECT_EQ(texto.find("NOTA"), std::string::npos);
    EXPECT_NE(texto.find("CAMPO"), std::string::npos);
}

TEST(Composicion, ConComentariosPintados) {
    // "Documento" with a capital takes the same path as "documento_marcas": the match is exact,
    // and an unknown value paints the comments instead of dropping them.
    for (std::string contenido : {"documento_marcas", "Documento"}) {
        auto r = preparar_impresion(motor_pdfium(), documento_con_marcas(), real(std::nullopt, "todas", false, contenido));
        ASSERT_TRUE(r) << r.error().texto();
        auto texto = prueba::pdftotext(*r);
        EXPECT_NE(texto.find("NOTA"), std::string::npos) << contenido;
        EXPECT_NE(texto.find("CAMPO"), std::string::npos) << contenido;
        // The field's value stays as page text while its widget goes, so the field is no longer
        // interactive.
        EXPECT_EQ(r->find("/Widget"), std::string::npos) << contenido;
    }
}

TEST(Composicion, DocumentoSinMarcasPasaIgual) {
    auto doc = prueba::pdf_numerado(2);
    for (std::string contenido : {"documento", "documento_marcas"}) {
        auto r = preparar_impresion(motor_pdfium(), doc, real(std::nullopt, "todas", false, contenido));
        ASSERT_TRUE(r) << r.error().texto();
        EXPECT_EQ(prueba::orden_texto(*r), "P1 P2");
    }
}

// Si los comentarios no se pueden leer, no se imprime como si no hubiera.
TEST(Composicion, FalloAlLeerLosComentariosSeDice) {
    auto r = preparar_impresion(motor_pdfium(), "esto no es un PDF", real(std::nullopt, "todas", false, "documento"));
    EXPECT_FALSE(r);
}

}  // namespace
