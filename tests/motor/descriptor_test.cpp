/*
 * Checks the description that the engine gives of an open document: page sizes and labels,
 * revision, undo and redo names, and protection. Each test builds its own EstadoMotor on real
 * PDFium, registers small generated PDFs in it and describes them by the id obtained. Edits and
 * undo go through the same state, so a description is compared before and after each change. Label
 * reading and document security are replaced directly in the state where a test needs to control
 * them.
 */
#include <gtest/gtest.h>

#include "pdf_prueba.hpp"
#include "src/descriptor.hpp"

using namespace brevian;
using namespace brevian::app;

namespace {

// Failures are thrown because ASSERT macros cannot be used in a function that returns a value;
// gtest reports the exception as a failure of the test.
EstadoMotor estado_real() {
    auto p = pdfium::inicializar_pdfium();
    if (!p) throw std::runtime_error(p.error().texto());
    EstadoMotor e;
    e.pdfium = *p;
    return e;
}

// Passing std::nullopt as the path registers a document that has no file yet.
uint32_t registrar(EstadoMotor& e, std::string bytes,
                   std::optional<std::filesystem::path> ruta = "/tmp/informe.pdf") {
    auto id = registrar_documento(e, std::move(bytes), std::move(ruta), "informe.pdf",
                                  std::nullopt, std::nullopt);
    if (!id) throw std::runtime_error(id.error().texto());
    return *id;
}

}  // namespace

TEST(Descriptor, DocumentoRecienAbiertoYTrasUnaEdicion) {
    EstadoMotor e = estado_real();
    uint32_t id = registrar(e, prueba::pdf_simple(3));
    auto info = describir_documento(e, id);
    ASSERT_TRUE(info) << info.error().texto();
    EXPECT_EQ(info->id, id);
    EXPECT_EQ(info->nombre, "informe.pdf");
    EXPECT_EQ(info->ruta, "/tmp/informe.pdf");
    EXPECT_EQ(info->paginas, std::vector<InfoPagina>(3, InfoPagina{612, 792, std::nullopt}));
    EXPECT_EQ(info->revision, 1u);
    EXPECT_FALSE(info->modificado);
    EXPECT_EQ(info->deshacer, std::nullopt);
    EXPECT_EQ(info->rehacer, std::nullopt);
    EXPECT_FALSE(info->protegido);
    EXPECT_FALSE(info->restringido);

    // Only the first page is rotated, so its 612 × 792 must be described as 792 × 612.
    ASSERT_TRUE(aplicar_edicion(e, id, prueba::pdf_prueba({{612, 792, 90}, {}, {}}),
                                "Girar páginas", TipoCambio::Paginas));
    info = describir_documento(e, id);
    EXPECT_EQ(info->revision, 2u);
    EXPECT_TRUE(info->modificado);
    EXPECT_EQ(info->deshacer, "Girar páginas");
    EXPECT_EQ((InfoPagina{792, 612, std::nullopt}), info->paginas[0]);  // girada: se cruzan
    // true undoes and false redoes. The name of the edit then moves from deshacer to rehacer.
    ASSERT_TRUE(deshacer_rehacer(e, id, true));
    info = describir_documento(e, id);
    EXPECT_EQ(info->deshacer, std::nullopt);
    EXPECT_EQ(info->rehacer, "Girar páginas");
    EXPECT_EQ(info->paginas[0].ancho, 612);

    uint32_t nuevo = registrar(e, prueba::pdf_simple(1), std::nullopt);
    EXPECT_EQ(describir_documento(e, nuevo)->ruta, std::nullopt);
    // Without a file behind it, a document counts as modified from the start, even with no edits.
    EXPECT_TRUE(describir_documento(e, nuevo)->modificado);
    EXPECT_EQ(describir_documento(e, 50).error().texto(), "no hay ningún documento abierto con id 50");
}

TEST(Descriptor, PaginasGiradasYEtiquetadas) {
    EstadoMotor e = estado_real();
    // Each entry is width, height and rotation. A quarter turn swaps the sides and a half turn
    // does not; -90 is equivalent to 270, so 300 × 500 becomes 500 × 300.
    std::vector<prueba::PaginaPrueba> p = {{612, 792, 90}, {612, 792, 180}, {612, 792, 270},
                                           {300, 500, -90}, {612, 792, 0}};
    // Each number in Nums is the zero-based page where a range starts. Pages 0 and 1 are lowercase
    // roman: i, ii. From page 2 the prefix A- counts from 5: A-5, A-6. Page 4 has a prefix but no
    // numbering style, so its label is just Fin.
    uint32_t id = registrar(
        e, prueba::pdf_prueba(p, "/PageLabels << /Nums [0 << /S /r >> 2 << /S /D /P (A-) /St 5 >> "
                                 "4 << /P (Fin) >>] >> "));
    auto info = describir_documento(e, id);
    ASSERT_TRUE(info) << info.error().texto();
    const std::vector<InfoPagina> esperado = {
        {792, 612, "i"}, {612, 792, "ii"}, {792, 612, "A-5"}, {500, 300, "A-6"}, {612, 792, "Fin"}};
    EXPECT_EQ(info->paginas, esperado);
}

TEST(Descriptor, EtiquetasSeLeenUnaVezPorRevisionYUnFalloSeGuarda) {
    EstadoMotor e = estado_real();
    uint32_t id = registrar(e, prueba::pdf_simple(3));
    int lecturas = 0;
    bool fallar = true;
    // Replaces the label reader with one that counts its calls and can be made to fail through the
    // captured variables.
    e.lector_etiquetas = [&](const DocumentoAbierto&) -> Resultado<Etiquetas> {
        ++lecturas;
        if (fallar) return fallo("etiquetas ilegibles");
        return Etiquetas{"uno", std::nullopt};  // más corta que el documento
    };
    auto a = describir_documento(e, id);
    ASSERT_TRUE(a);  // el fallo de las etiquetas no es un fallo del descriptor
    EXPECT_EQ(a->paginas[0].etiqueta, std::nullopt);
    // The reader would succeed from here on, but the failure is already stored for this revision,
    // so the count stays at 1.
    fallar = false;
    ASSERT_TRUE(describir_documento(e, id));
    EXPECT_EQ(lecturas, 1);  // misma revisión: no se reintenta
    ASSERT_TRUE(aplicar_edicion(e, id, prueba::pdf_simple(3, "otra"), "Editar texto",
                                TipoCambio::Contenido));
    auto b = describir_documento(e, id);
    auto c = describir_documento(e, id);
    // The edit creates a new revision, which is read once for both descriptions.
    EXPECT_EQ(lecturas, 2);
    EXPECT_EQ(b->paginas[0].etiqueta, "uno");
    // The second page has an explicit empty label and the third lies beyond the end of the list;
    // both must come out without one.
    EXPECT_EQ(b->paginas[1].etiqueta, std::nullopt);
    EXPECT_EQ(b->paginas[2].etiqueta, std::nullopt);
    EXPECT_EQ(b->paginas, c->paginas);
}

TEST(Descriptor, ProtegidoYRestringido) {
    EstadoMotor e = estado_real();
    struct Caso {
        std::optional<SeguridadDocumento> seguridad;
        bool protegido, restringido;
    };
    SeguridadDocumento limitado;
    limitado.contrasena_apertura = "abrir";
    limitado.permisos.cambios = Cambios::Ninguno;
    SeguridadDocumento sin_copia;
    sin_copia.permisos.copiar = false;
    SeguridadDocumento baja;
    baja.permisos.impresion = Impresion::BajaResolucion;
    // Same limits as limitado, but with the permissions password known: the document is still
    // protected, yet the limits no longer apply.
    SeguridadDocumento desbloqueado = limitado;
    desbloqueado.contrasena_permisos = "dueño";
    const std::vector<Caso> casos = {
        {std::nullopt, false, false},
        {SeguridadDocumento{}, true, false},  // protegido pero sin límites
        {limitado, true, true},
        {sin_copia, true, true},
        {baja, true, true},
        {desbloqueado, true, false},
    };
    for (std::size_t i = 0; i < casos.size(); ++i) {
        uint32_t id = registrar(e, prueba::pdf_simple(1));
        // Security is set directly on the session, so no encrypted PDF is needed for each case.
        e.documentos.at(id).sesion.seguridad = casos[i].seguridad;
        auto info = describir_documento(e, id);
        EXPECT_EQ(info->protegido, casos[i].protegido) << i;
        EXPECT_EQ(info->restringido, casos[i].restringido) << i;
    }
}

TEST(Descriptor, PaginaDelDocumento) {
    EstadoMotor e = estado_real();
    uint32_t id = registrar(e, prueba::pdf_prueba({{}, {}, {}, {}, {200, 300, 0}}));
    // The index is zero-based: 4 is the fifth page, the only one given a width of 200 here.
    auto p = pagina_documento(e, id, 4);
    ASSERT_TRUE(p) << p.error().texto();
    EXPECT_EQ(p->ancho(), 200);
    // The message counts from one, so index 5 is reported as page 6.
    EXPECT_EQ(pagina_documento(e, id, 5).error().texto(),
              "la página 6 no existe (el documento tiene 5)");
    EXPECT_EQ(pagina_documento(e, 9, 0).error().texto(), "no hay ningún documento abierto con id 9");
}

TEST(Descriptor, RutaNoUtf8) {
    // The byte FF is never valid in UTF-8 and is replaced by U+FFFD, encoded as EF BF BD. The
    // literals are split because the b that follows would otherwise be read as another hexadecimal
    // digit of the escape.
    EXPECT_EQ(texto_de_ruta("/tmp/a\xFF" "b.pdf"), "/tmp/a\xEF\xBF\xBD" "b.pdf");
    EXPECT_EQ(texto_de_ruta("/tmp/año.pdf"), "/tmp/año.pdf");
}
