/*
 * Exercises the operations on whole pages: rotating, deleting, reordering, inserting, combining,
 * cropping, splitting and labelling. The test PDFs are built in memory, and the results are judged
 * by reading them again and with outside tools: qpdf for validity, the extracted text for page
 * order, and pdfinfo for boxes and rotation. Tests on inheritance use a page tree with an
 * intermediate node, and those on order use pages whose text is their own number. Page indices are
 * passed from 0, while error messages count from 1. Operations that copy pages between files also
 * need the shared PDFium instance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "motor/comun/documento.hpp"
#include "motor/paginas/paginas.hpp"
#include "tests/paginas/util.hpp"

using namespace brevian;
using namespace brevian::motor;
using prueba::motor_pdfium;
namespace { const pdfium::Pdfium& pdf_lib() { return motor_pdfium(); } }

namespace {

// Árbol con un nodo intermedio que da MediaBox y Rotate a sus hojas: raíz 2 → [4 (nodo), 7].
// El nodo 4 tiene las páginas 5 y 6; la raíz tiene /Rotate que hereda la página 7.
std::string pdf_arbol(const std::string& giro_nodo = "90", const std::string& giro_raiz = "180") {
    // Writes P1, P2 or P3 on its page, so that the order of pages can later be read from the text.
    auto c = [](int i) { return prueba::flujo("BT /F1 24 Tf 20 200 Td (P" + std::to_string(i) + ") Tj ET"); };
    // An object's number is its place in this list. The entry "270" is therefore object 10, a bare
    // number that page 6 uses as its rotation through a reference.
    return prueba::armar_pdf({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [4 0 R 7 0 R] /Count 3 /Rotate " + giro_raiz +
            " /Resources << /Font << /F1 3 0 R >> >> >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [5 0 R 6 0 R] /Count 2 /MediaBox [0 0 300 400] /Rotate " +
            giro_nodo + " >>",
        "<< /Type /Page /Parent 4 0 R /Contents 8 0 R >>",
        "<< /Type /Page /Parent 4 0 R /Contents 9 0 R /Rotate 10 0 R >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 11 0 R >>",
        c(1), c(2), "270", c(3),
    });
}

// Líneas "Page N <tipo>: valores" de pdfinfo -box, en orden de página.
std::vector<std::string> lineas_pdfinfo(const std::string& pdf, const std::string& tipo) {
    std::vector<std::string> v;
    std::istringstream in(prueba::pdfinfo_cajas(pdf));
    std::string linea;
    while (std::getline(in, linea)) {
        std::istringstream l(linea);
        std::string page, n, t;
        // Header lines and other box types do not fit the pattern and are skipped. A type missing
        // from the output gives an empty list and no error, which is why a test that indexes the
        // result should know how many pages to expect.
        if (!(l >> page >> n >> t) || page != "Page" || t != tipo + ":") continue;
        // The values are joined again with single spaces, so comparisons do not depend on how
        // pdfinfo aligns its columns.
        std::string x, resto;
        while (l >> x) resto += (resto.empty() ? "" : " ") + x;
        v.push_back(resto);
    }
    return v;
}

std::vector<int> giros(const std::string& pdf) {
    std::vector<int> v;
    for (const auto& s : lineas_pdfinfo(pdf, "rot")) v.push_back(std::stoi(s));
    return v;
}

std::vector<std::string> cajas(const std::string& pdf, const std::string& tipo) { return lineas_pdfinfo(pdf, tipo); }

int num_paginas(const std::string& pdf) {
    auto doc = pdf::cargar(pdf);
    // An unreadable file counts as −1, which no valid document can give, so it cannot be taken for
    // an empty one.
    return doc ? static_cast<int>(doc->num_paginas()) : -1;
}

}  // namespace

TEST(ArbolPaginas, GirarLeeLoHeredadoRealesYReferencias) {
    // Páginas: 5 hereda 90 del nodo; 6 tiene 270 por referencia; 7 hereda 180 de la raíz.
    struct Caso {
        std::string nodo;
        std::vector<uint64_t> paginas;
        int64_t grados;
        std::vector<int> esperado;
    } casos[] = {
        {"90", {0, 1, 2}, 90, {180, 0, 270}},
        {"90", {0}, -90, {0, 270, 180}},
        {"90", {0, 0}, 90, {270, 270, 180}},   // dos veces en la lista, dos giros
        {"90.0", {0}, 90, {180, 270, 180}},  // real
        {"90", {2}, 360, {90, 270, 180}},
        {"90", {}, 90, {90, 270, 180}},
    };
    for (const auto& c : casos) {
        auto r = girar_paginas_pdf(pdf_arbol(c.nodo), c.paginas, c.grados);
        ASSERT_TRUE(r) << r.error().texto();
        EXPECT_TRUE(prueba::qpdf_correcto(*r));
        // The turn is added to the effective value, inherited or not, and brought back to 0..359:
        // 90 + 90 = 180, 270 + 90 = 360, which becomes 0, and 180 + 90 = 270. Going from 90 by −90
        // gives 0, and a full turn changes nothing.
        EXPECT_EQ(giros(*r), c.esperado) << c.nodo << " " << c.grados;
    }
    // El nodo no cambia: la página gira en su propio diccionario.
    auto r = girar_paginas_pdf(pdf_arbol(), {0}, 90);
    auto doc = pdf::cargar(*r);
    // If the turn were stored in the node, page 6 or any other page below it that relied on
    // inheritance could turn as well.
    EXPECT_EQ(doc->diccionario(pdf::IdObjeto{4, 0})->obtener("Rotate")->como_numero(), 90);
    // 45 sobre 90 sigue fuera de los cuartos: 135.
    auto r45 = girar_paginas_pdf(pdf_arbol("45"), {0}, 90);
    auto d45 = pdf::cargar(*r45);
    EXPECT_EQ(d45->diccionario(pdf::IdObjeto{5, 0})->obtener("Rotate")->como_entero(), 135);
}

TEST(ArbolPaginas, ErroresDeGirar) {
    // The angle is checked before the document is opened: neither the unreadable bytes nor the
    // missing page 99 is reported.
    EXPECT_EQ(girar_paginas_pdf("basura", {99}, 45).error().texto(), "el giro debe ser múltiplo de 90°");
    EXPECT_EQ(girar_paginas_pdf(pdf_arbol(), {3}, 90).error().texto(),
              "la página 4 no existe (el documento tiene 3)");
    auto c = girar_paginas_pdf(prueba::cifrado(prueba::pdf_simple(1)), {0}, 90);
    EXPECT_EQ(c.error().texto(), "el documento está protegido: ábrelo con su contraseña antes de modificarlo");
}

TEST(ArbolPaginas, EliminarAplanaYCopiaLoHeredado) {
    // A repeated index deletes the page once. If it were applied twice, the second deletion would
    // take the page that had moved into that place.
    auto r = eliminar_paginas_pdf(pdf_arbol(), {1, 1});
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_TRUE(prueba::qpdf_correcto(*r));
    EXPECT_EQ(prueba::orden_texto(*r), "P1 P3");
    // The first page had its size only through node 4. Since that node disappears, the box has to
    // be copied into the page beforehand, or the page would lose its size.
    EXPECT_EQ(cajas(*r, "MediaBox"), (std::vector<std::string>{"0.00 0.00 300.00 400.00", "0.00 0.00 612.00 792.00"}));
    // The same for rotation: 90 came from the node and 180 from the root, and each page now
    // carries its own value.
    EXPECT_EQ(giros(*r), (std::vector<int>{90, 180}));
    auto doc = pdf::cargar(*r);
    EXPECT_FALSE(doc->existe(pdf::IdObjeto{4, 0}));  // nodo intermedio podado
    EXPECT_FALSE(doc->existe(pdf::IdObjeto{6, 0}));
    const auto* raiz = doc->diccionario(pdf::IdObjeto{2, 0});
    EXPECT_EQ(raiz->obtener("Count")->como_entero(), 2);
    // The values are already in the pages, so the root no longer needs them. Left there, they
    // would go on applying to any page added later without a rotation of its own.
    EXPECT_FALSE(raiz->contiene("Rotate"));
    EXPECT_FALSE(raiz->contiene("Resources"));
    // Solo queda una.
    auto una = eliminar_paginas_pdf(pdf_arbol(), {0, 2});
    ASSERT_TRUE(una);
    EXPECT_EQ(pdf::cargar(*una)->diccionario(pdf::IdObjeto{2, 0})->obtener("Kids")->como_array()->size(), 1u);
    // Deleting everything is refused as a whole, with no page removed.
    EXPECT_EQ(eliminar_paginas_pdf(pdf_arbol(), {0, 1, 2}).error().texto(), "un PDF debe tener al menos una página");
    // Lista vacía: se reescribe con el árbol plano.
    auto plano = eliminar_paginas_pdf(pdf_arbol(), {});
    ASSERT_TRUE(plano);
    EXPECT_EQ(prueba::orden_texto(*plano), "P1 P2 P3");
    EXPECT_FALSE(pdf::cargar(*plano)->existe(pdf::IdObjeto{4, 0}));
}

TEST(ArbolPaginas, ReordenarYMover) {
    auto cinco = prueba::pdf_numerado(5);
    auto tres = prueba::pdf_numerado(3);
    // The list must name each page exactly once. A repeated index and one out of range share a
    // message, while a wrong length has its own, as the third call shows.
    EXPECT_EQ(reordenar_paginas_pdf(tres, {1, 1, 0}).error().texto(), "orden de páginas no válido");
    EXPECT_EQ(reordenar_paginas_pdf(tres, {0, 3, 1}).error().texto(), "orden de páginas no válido");
    EXPECT_EQ(reordenar_paginas_pdf(tres, {0, 1}).error().texto(), "el nuevo orden tiene 2 páginas y el documento 3");
    // Position i of the list says which old page goes there: 2, 0, 1 puts the third page first.
    auto r = reordenar_paginas_pdf(tres, {2, 0, 1});
    ASSERT_TRUE(r);
    EXPECT_TRUE(prueba::qpdf_correcto(*r));
    EXPECT_EQ(prueba::orden_texto(*r), "P3 P1 P2");
    // The destination counts among the pages that stay. Without P2 and P4 the rest is P1 P3 P5, so
    // 3 already means the end, and 10 is brought down to it. The moved pages keep their order in
    // the document even though the list says 3, 1.
    struct Caso {
        uint64_t destino;
        std::string orden;
    } casos[] = {{0, "P2 P4 P1 P3 P5"}, {3, "P1 P3 P5 P2 P4"}, {10, "P1 P3 P5 P2 P4"}};
    for (const auto& c : casos) {
        auto m = mover_paginas_pdf(cinco, {3, 1}, c.destino);
        ASSERT_TRUE(m) << m.error().texto();
        EXPECT_EQ(prueba::orden_texto(*m), c.orden) << c.destino;
    }
    EXPECT_EQ(mover_paginas_pdf(cinco, {5}, 0).error().texto(), "la página 6 no existe (el documento tiene 5)");
}

TEST(ArbolPaginas, LeerRectangulo) {
    auto doc = pdf::cargar(prueba::pdf_simple(1));
    auto arr = [](std::vector<pdf::Objeto> v) { return pdf::Objeto(pdf::Array(std::move(v))); };
    auto r = leer_rectangulo(*doc, arr({612, 792, 0, 0}));
    // The corners may be given in any order, and the result has the smaller values first.
    EXPECT_EQ(r, (Rectangulo{0, 0, 612, 792}));
    // Fewer than four entries, or one that is not a number, give no rectangle at all, not one
    // filled with guesses.
    EXPECT_FALSE(leer_rectangulo(*doc, arr({0, 0, 612})));
    EXPECT_FALSE(leer_rectangulo(*doc, arr({0, 0, pdf::Objeto::nombre("A"), 5})));
    auto nan = leer_rectangulo(*doc, arr({std::nan(""), 0.0, 10, 20}));
    // A NaN gives way to the other value of its pair: x takes 10 on both sides. The rectangle is
    // then empty in width, but no NaN reaches later calculations.
    EXPECT_EQ(nan, (Rectangulo{10, 0, 10, 20}));
}

TEST(EntreDocumentos, ExtraerInsertarReemplazar) {
    auto tres = prueba::pdf_numerado(3);
    // The extracted pages follow the order of the list, not that of the document.
    auto e = extraer_paginas_pdf(pdf_lib(), tres, {2, 0});
    ASSERT_TRUE(e) << e.error().texto();
    EXPECT_TRUE(prueba::qpdf_correcto(*e));
    EXPECT_EQ(e->substr(0, 8), "%PDF-1.7");
    EXPECT_EQ(prueba::orden_texto(*e), "P3 P1");
    // An empty selection is an error because a PDF without pages would be of no use.
    EXPECT_EQ(extraer_paginas_pdf(pdf_lib(), tres, {}).error().texto(), "no hay páginas seleccionadas");
    EXPECT_EQ(extraer_paginas_pdf(pdf_lib(), tres, {3}).error().texto(),
              "la página 4 no existe (el documento tiene 3)");
    EXPECT_EQ(extraer_paginas_pdf(pdf_lib(), prueba::cifrado(tres), {0}).error().texto(),
              "el documento está protegido: ábrelo con su contraseña antes de modificarlo");

    auto fuente = prueba::pdf_numerado(3, "F");
    // With no list, the whole source is taken. Position 1 means before the page that has index 1
    // now, so P1 stays in front.
    auto todo = insertar_desde_archivo_pdf(pdf_lib(), tres, fuente, std::nullopt, 1);
    ASSERT_TRUE(todo) << todo.error().texto();
    EXPECT_TRUE(prueba::qpdf_correcto(*todo));
    EXPECT_EQ(prueba::orden_texto(*todo), "P1 F1 F2 F3 P2 P3");
    // Al principio, al final y una selección desordenada en medio.
    struct Caso {
        std::optional<std::vector<uint64_t>> paginas;
        uint64_t posicion;
        const char* orden;
    };
    // Position 3 equals the number of pages and appends at the end; it is the last one allowed,
    // and 4 is refused further down. The list 2, 0 enters as F3 F1, in the order requested.
    for (const Caso& c : {Caso{std::nullopt, 0, "F1 F2 F3 P1 P2 P3"}, Caso{std::nullopt, 3, "P1 P2 P3 F1 F2 F3"},
                          Caso{std::vector<uint64_t>{2, 0}, 2, "P1 P2 F3 F1 P3"}}) {
        SCOPED_TRACE(c.orden);
        auto r = insertar_desde_archivo_pdf(pdf_lib(), tres, fuente, c.paginas, c.posicion);
        ASSERT_TRUE(r) << r.error().texto();
        EXPECT_TRUE(prueba::qpdf_correcto(*r));
        EXPECT_EQ(prueba::orden_texto(*r), c.orden);
    }
    EXPECT_EQ(insertar_desde_archivo_pdf(pdf_lib(), tres, fuente, std::nullopt, 4).error().texto(),
              "posición de inserción fuera del documento");
    EXPECT_EQ(insertar_desde_archivo_pdf(pdf_lib(), tres, fuente, std::vector<uint64_t>{3}, 0).error().texto(),
              "la página 4 no existe (el documento tiene 3)");

    // The pages to replace may come unsorted as long as they form a run: 4, 3 covers the last two
    // places. The first page of the source list goes to the lower one, so F1 comes before F3.
    auto r = reemplazar_paginas_pdf(pdf_lib(), prueba::pdf_numerado(5), {4, 3}, fuente, {0, 2});
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_TRUE(prueba::qpdf_correcto(*r));
    EXPECT_EQ(prueba::orden_texto(*r), "P1 P2 P3 F1 F3");
    EXPECT_EQ(reemplazar_paginas_pdf(pdf_lib(), prueba::pdf_numerado(5), {1, 3}, fuente, {0, 1}).error().texto(),
              "las páginas a reemplazar deben ser consecutivas");
    // A repeated page does not count as a run, just like a gap, so two source pages cannot land on
    // the same place.
    EXPECT_EQ(reemplazar_paginas_pdf(pdf_lib(), prueba::pdf_numerado(5), {1, 1}, fuente, {0, 1}).error().texto(),
              "las páginas a reemplazar deben ser consecutivas");
    // The document keeps its number of pages: two source pages cannot take the place of one.
    EXPECT_EQ(reemplazar_paginas_pdf(pdf_lib(), prueba::pdf_numerado(5), {1}, fuente, {0, 1}).error().texto(),
              "hay que reemplazar el mismo número de páginas que se toman del otro archivo");
}

TEST(EntreDocumentos, PaginaEnBlanco) {
    auto dos = prueba::pdf_numerado(2);
    // Position 2 is the end of a two-page document. 596 × 842 is A4 rounded to whole points, and
    // the page is created with the exact size.
    auto fin = insertar_en_blanco_pdf(pdf_lib(), dos, 2, 596, 842);
    ASSERT_TRUE(fin) << fin.error().texto();
    EXPECT_TRUE(prueba::qpdf_correcto(*fin));
    auto media = cajas(*fin, "MediaBox");
    ASSERT_EQ(media.size(), 3u);
    EXPECT_EQ(media[2], "0.00 0.00 595.28 841.89");  // A4 normalizado
    // The nearest paper is also looked for lying down, and the result keeps the orientation
    // requested.
    auto apaisado = insertar_en_blanco_pdf(pdf_lib(), dos, 0, 842, 596);
    EXPECT_EQ(cajas(*apaisado, "MediaBox")[0], "0.00 0.00 841.89 595.28");
    auto carta = insertar_en_blanco_pdf(pdf_lib(), dos, 0, 612, 792);  // 215 × 279 mm: se queda
    EXPECT_EQ(cajas(*carta, "MediaBox")[0], "0.00 0.00 612.00 792.00");
    // The blank page has no text, so the text order shows only that the existing pages have not
    // been disturbed.
    EXPECT_EQ(prueba::orden_texto(*carta), "P1 P2");
    EXPECT_EQ(insertar_en_blanco_pdf(pdf_lib(), dos, 3, 612, 792).error().texto(),
              "posición de inserción fuera del documento");
    // The checks have to reject NaN explicitly in some way, since any comparison with it is false,
    // as well as infinite, negative, zero and enormous widths.
    for (float malo : {std::nanf(""), -10.0f, 0.0f, 1e9f, INFINITY}) {
        auto r = insertar_en_blanco_pdf(pdf_lib(), dos, 0, malo, 792);
        ASSERT_FALSE(r) << malo;
        EXPECT_NE(r.error().texto().find("tamaño de página no válido"), std::string::npos);
    }
    // La tabla tiene cada tamaño una vez y en vertical.
    for (const auto& p : tamanos_papel()) EXPECT_LE(p.ancho_mm, p.alto_mm) << p.nombre;
}

TEST(EntreDocumentos, Combinar) {
    // The parts are joined in the order of the list, and inside each one the pages keep their own
    // order.
    auto r = combinar_pdfs(pdf_lib(), {prueba::pdf_numerado(2, "A"), prueba::pdf_numerado(3, "B")});
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_TRUE(prueba::qpdf_correcto(*r));
    EXPECT_EQ(r->substr(0, 8), "%PDF-1.7");
    EXPECT_EQ(prueba::orden_texto(*r), "A1 A2 B1 B2 B3");
    EXPECT_EQ(combinar_pdfs(pdf_lib(), {}).error().texto(), "no hay archivos que combinar");
    // One protected file makes the whole combination fail, even though the first one could be
    // read. No partial result is returned.
    auto c = combinar_pdfs(pdf_lib(), {prueba::pdf_simple(1), prueba::cifrado(prueba::pdf_simple(1))});
    EXPECT_EQ(c.error().texto(), "el documento está protegido: ábrelo con su contraseña antes de modificarlo");
}

TEST(EntreDocumentos, Recortar) {
    // Neither the page nor its parent gives a MediaBox, so the crop has to rely on a default size
    // of 612 × 792.
    auto sin_media = prueba::armar_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                          "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                          "<< /Type /Page /Parent 2 0 R >>"});
    auto r = recortar_margenes_pdf(sin_media, {0}, {-50, 100, 1000, 700});
    ASSERT_TRUE(r) << r.error().texto();
    auto doc = pdf::cargar(*r);
    auto crop = leer_rectangulo(*doc, *doc->diccionario(pdf::IdObjeto{3, 0})->obtener("CropBox"));
    // The rectangle is limited to the page: −50 rises to 0 and 1000 falls to 612, while 100 and
    // 700 already fit.
    EXPECT_EQ(crop, (Rectangulo{0, 100, 612, 700}));
    // The same rectangle is limited separately for each page, using the inherited box where there
    // is one: 300 × 400 for the first and 612 × 792 for the third.
    auto grande = recortar_margenes_pdf(pdf_arbol(), {0, 2}, {-1, -1, 5000, 5000});
    ASSERT_TRUE(grande);
    EXPECT_TRUE(prueba::qpdf_correcto(*grande));
    auto c = cajas(*grande, "CropBox");
    EXPECT_EQ(c[0], "0.00 0.00 300.00 400.00");
    EXPECT_EQ(c[2], "0.00 0.00 612.00 792.00");
    // The page is 300 wide and the rectangle starts at 700, so nothing would be left to show.
    EXPECT_EQ(recortar_margenes_pdf(pdf_arbol(), {1}, {700, 0, 800, 100}).error().texto(),
              "el recorte deja la página 2 vacía");
    // The right side, 50, is smaller than the left, 100. The crop is treated as empty; the sides
    // are not swapped as they are when reading a rectangle from a file.
    EXPECT_EQ(recortar_margenes_pdf(pdf_arbol(), {0}, {100, 0, 50, 100}).error().texto(),
              "el recorte deja la página 1 vacía");
}

TEST(Division, CortesCadaYMarcadores) {
    auto diez = prueba::pdf_numerado(10);
    auto paginas_de = [](const std::vector<std::string>& partes) {
        std::vector<int> v;
        for (const auto& p : partes) v.push_back(num_paginas(p));
        return v;
    };
    // A cut is the index of the page that starts a new part. The list is sorted, the repeated 3
    // counts once, and 0 and 12 are dropped because they would leave an empty part. Cuts at 3 and
    // 7 remain: pages 0–2, 3–6 and 7–9.
    auto c = dividir_por_cortes(pdf_lib(), diez, {3, 0, 7, 3, 12});
    ASSERT_TRUE(c) << c.error().texto();
    EXPECT_EQ(paginas_de(*c), (std::vector<int>{3, 4, 3}));
    EXPECT_EQ(prueba::orden_texto((*c)[1]), "P4 P5 P6 P7");
    // No cut falls inside the document, so it comes back as a single part with its ten pages.
    EXPECT_EQ(paginas_de(*dividir_por_cortes(pdf_lib(), diez, {0, 10, 99})), (std::vector<int>{10}));
    EXPECT_EQ(paginas_de(*dividir_cada(pdf_lib(), diez, 4)), (std::vector<int>{4, 4, 2}));
    EXPECT_EQ(paginas_de(*dividir_cada(pdf_lib(), diez, 20)), (std::vector<int>{10}));
    EXPECT_EQ(dividir_cada(pdf_lib(), diez, 0).error().texto(), "el número de páginas por parte debe ser mayor que cero");
    EXPECT_EQ(partes_cada(pdf_lib(), diez, 10, 0).error().texto(),
              "el número de páginas por parte debe ser mayor que cero");
    // Here the caller states how many pages to share out. With 5, only the first five of the ten
    // are used, giving 2, 2 and 1.
    EXPECT_EQ(paginas_de(*partes_cada(pdf_lib(), diez, 5, 2)), (std::vector<int>{2, 2, 1}));
    // This variant expects the complete list of limits, including 0 and the final page, and does
    // not tidy it up. That is why the repeated 3 in the next call, which would give an empty part,
    // is an error.
    EXPECT_EQ(paginas_de(*partes_por_cortes(pdf_lib(), prueba::pdf_numerado(5), {0, 3, 5})), (std::vector<int>{3, 2}));
    EXPECT_FALSE(partes_por_cortes(pdf_lib(), prueba::pdf_numerado(5), {0, 3, 3, 5}));
    for (const auto& p : *c) EXPECT_TRUE(prueba::qpdf_correcto(p));

    // Esquema: B → página 2, C y D → 5, E sin destino, F fuera del documento.
    std::vector<std::string> obj = {
        "<< /Type /Catalog /Pages 2 0 R /Outlines 20 0 R >>",
        "<< /Type /Pages /Kids [] /Count 0 >>"};
    std::string kids;
    // The eight pages will be objects 3 to 10, so the page with index i is object 3 + i. The
    // references are written before the pages exist.
    for (int i = 0; i < 8; ++i) kids += std::to_string(3 + i) + " 0 R ";
    obj[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 8 /MediaBox [0 0 200 200] >>";
    for (int i = 0; i < 8; ++i) obj.push_back("<< /Type /Page /Parent 2 0 R >>");
    while (obj.size() < 19) obj.push_back("null");
    // The list must hold exactly 19 entries at this point for the outline to be object 20. The
    // null entries before it fill the gap, and the last of them is object 19, where bookmark F
    // points.
    obj.push_back("<< /Type /Outlines /First 21 0 R /Last 25 0 R >>");          // 20
    obj.push_back("<< /Title (B) /Parent 20 0 R /Next 22 0 R /Dest [5 0 R /Fit] >>");   // 21
    obj.push_back("<< /Title (C) /Parent 20 0 R /Next 23 0 R /Dest [8 0 R /Fit] >>");   // 22
    obj.push_back("<< /Title (D) /Parent 20 0 R /Next 24 0 R /A << /S /GoTo /D [8 0 R /Fit] >> >>");  // 23
    obj.push_back("<< /Title (E) /Parent 20 0 R /Next 25 0 R >>");  // 24
    obj.push_back("<< /Title (F) /Parent 20 0 R /Dest [19 0 R /Fit] >>");  // 25
    auto m = dividir_por_marcadores(pdf_lib(), prueba::armar_pdf(obj));
    ASSERT_TRUE(m) << m.error().texto();
    // B is object 5, index 2, and C is object 8, index 5. The limits are 0, 2, 5 and 8, which give
    // parts of 2, 3 and 3 pages. The pages before the first bookmark form a part called Inicio. D
    // starts on the same page as C and adds no part, so the earlier title is kept.
    ASSERT_EQ(m->size(), 3u);
    EXPECT_EQ((*m)[0].first, "Inicio");
    EXPECT_EQ((*m)[1].first, "B");
    EXPECT_EQ((*m)[2].first, "C");
    EXPECT_EQ(num_paginas((*m)[0].second), 2);
    EXPECT_EQ(num_paginas((*m)[1].second), 3);
    EXPECT_EQ(num_paginas((*m)[2].second), 3);
    EXPECT_EQ(dividir_por_marcadores(pdf_lib(), diez).error().texto(),
              "el documento no tiene marcadores de primer nivel que apunten a páginas");
    // With 10 pages the last index is 9, so the bookmark at 10 is left out, along with the one
    // that has no page.
    auto mc = marcadores_con_pagina({{10, "a"}, {9, "b"}, {std::nullopt, "c"}}, 10);
    ASSERT_EQ(mc.size(), 1u);
    EXPECT_EQ(mc[0].first, 9u);
}

TEST(Division, PorTamanoIgualQueProbarUnaAUna) {
    // Páginas de contenido muy distinto: unas pesan mucho más que otras.
    std::vector<prueba::PaginaPrueba> p(23);
    for (std::size_t i = 0; i < p.size(); ++i) {
        std::string relleno;
        // The test for 5 goes first, so page 15, a multiple of both, is one of the heavy ones.
        // Heavy pages among light ones make the size jump, which is where a search that estimates
        // sizes could cut in the wrong place.
        std::size_t repeticiones = (i % 5 == 0) ? 400 : (i % 3 == 0 ? 60 : 5);
        for (std::size_t k = 0; k < repeticiones; ++k)
            relleno += "BT /F1 8 Tf " + std::to_string(10 + k % 50) + " " + std::to_string(k % 700) + " Td (x" +
                       std::to_string(i * 1000 + k) + ") Tj ET\n";
        p[i].contenido = relleno;
    }
    auto pdf = prueba::pdf_prueba(p);
    // Referencia: el crecimiento de una en una.
    auto referencia = [&](uint64_t maximo) {
        std::vector<int> tam;
        uint64_t n = p.size(), s = 0;
        while (s < n) {
            // A part starts with one page whatever it weighs. Without this, a page larger than the
            // limit would never be placed and the loop would not end.
            uint64_t e = s + 1;
            while (e < n) {
                std::vector<uint64_t> r;
                for (uint64_t k = s; k <= e; ++k) r.push_back(k);
                // The trial covers pages s to e, both included. If it goes over the limit, page e
                // stays out and the part ends just before it. The real file is built for every
                // trial because size is not a simple sum: pages can share resources such as fonts.
                if (extraer_paginas_pdf(pdf_lib(), pdf, r)->size() > maximo) break;
                ++e;
            }
            tam.push_back(static_cast<int>(e - s));
            s = e;
        }
        return tam;
    };
    for (uint64_t maximo : {1024ull, 6000ull, 15000ull, 40000ull, 10000000ull}) {
        auto r = dividir_por_tamano(pdf_lib(), pdf, maximo);
        ASSERT_TRUE(r) << r.error().texto();
        std::vector<int> tam;
        for (const auto& parte : *r) {
            tam.push_back(num_paginas(parte));
            // A part with a single page may exceed the limit, since it cannot be divided further.
            if (tam.back() > 1) {
                EXPECT_LE(parte.size(), maximo);
            }
        }
        // Staying under the limit is not enough: the cuts must be the same as those of the slow
        // method, so no part is smaller than it could be.
        EXPECT_EQ(tam, referencia(maximo)) << maximo;
    }
    // The minimum is 1024 bytes, the first value used in the loop above; one byte less is refused.
    EXPECT_EQ(dividir_por_tamano(pdf_lib(), pdf, 1023).error().texto(),
              "el tamaño máximo por parte debe ser de al menos 1 KB");
}

TEST(Etiquetas, Lectura) {
    // Letters repeat after the alphabet: 27 is AA and 28 is BB. A start of 0 shows the first
    // letter, so 0 and 1 both give a. Decimal numbers may be negative, and Roman numerals have no
    // zero, so only the prefix p is left.
    struct Caso {
        // A list of pairs: the index of the page where a range starts and its style. A last key
        // with no partner is ignored, as is a key that is not a number. The pairs may be out of
        // order, and when a key is repeated the later one wins, so page 1 gets A and not 1.
        std::string nums;
        std::size_t paginas;
        // One entry per page. Pages before the first range have no value, which is different from
        // an empty label. The prefixes in hexadecimal begin with the marks of UTF-16 and UTF-8,
        // and both must be read with their accents intact.
        std::vector<std::optional<std::string>> esperado;
    } casos[] = {
        {"[0 << /S /r >> 4 << /S /D >>]", 7, {"i", "ii", "iii", "iv", "1", "2", "3"}},
        {"[0 << /S /A /St 27 >>]", 2, {"AA", "BB"}},
        {"[0 << /S /a /St 0 >>]", 3, {"a", "a", "b"}},
        {"[2 << /P (X-) >>]", 4, {std::nullopt, std::nullopt, "X-", "X-"}},
        {"[0 << /S /D /St -2 >>]", 4, {"-2", "-1", "0", "1"}},
        {"[0 << /S /R /St 0 /P (p) >>]", 1, {"p"}},
        {"[0 << /S /D >> 2 << /S /r >> 9]", 3, {"1", "2", "i"}},
        {"[/A << /S /D >> 1 << /S /D /St 5 >>]", 2, {std::nullopt, "5"}},
        {"[1 << /S /D >> 0 << /S /r >> 1 << /S /A >>]", 2, {"i", "A"}},
        {"[0 << /P <FEFF00430061007000ED00740075006C006F0020> /S /D >>]", 1, {"Capítulo 1"}},
        {"[0 << /P <EFBBBF43C3A1> >>]", 1, {"Cá"}},
    };
    for (const auto& c : casos) {
        auto pdf = prueba::pdf_prueba(std::vector<prueba::PaginaPrueba>(c.paginas), "/PageLabels << /Nums " + c.nums + " >>");
        auto r = datos_de_paginas(pdf);
        ASSERT_TRUE(r) << r.error().texto();
        EXPECT_EQ(*r, c.esperado) << c.nums;
    }
    auto solo_kids = prueba::pdf_prueba(std::vector<prueba::PaginaPrueba>(2), "/PageLabels << /Kids [] >>");
    EXPECT_EQ(*datos_de_paginas(solo_kids), (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
    // Un número desmesurado no agota la memoria.
    auto enorme = prueba::pdf_prueba(std::vector<prueba::PaginaPrueba>(1), "/PageLabels << /Nums [0 << /S /A /St 9000000000000 >>] >>");
    auto e = datos_de_paginas(enorme);
    ASSERT_TRUE(e);
    // Written out in full, this label would repeat one letter about 346 thousand million times, so
    // the length has to be bounded before the text is built.
    EXPECT_LT((*e)[0]->size(), 100u);
}

TEST(Etiquetas, EscrituraConTextoPdf) {
    auto pdf = prueba::pdf_simple(5);
    // The ranges are given out of order on purpose. The last one has no numbering style, so its
    // pages show only the prefix.
    std::vector<RangoEtiqueta> rangos = {
        {2, U'D', "Capítulo ", 1}, {0, U'r', "", 1}, {4, std::nullopt, "Anexo", 0}};
    auto r = etiquetar_paginas_pdf(pdf, rangos);
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_TRUE(prueba::qpdf_correcto(*r));
    EXPECT_EQ(*datos_de_paginas(*r),
              (std::vector<std::optional<std::string>>{"i", "ii", "Capítulo 1", "Capítulo 2", "Anexo"}));
    // qpdf lee el prefijo como texto PDF.
    auto j = prueba::qpdf_json(*r);
    ASSERT_TRUE(j.is_object());
    // Without this flag the test would pass if qpdf listed no range at index 2, since the checks
    // inside the loop would not run.
    bool visto = false;
    for (const auto& e : j["pagelabels"])
        if (e["index"] == 2) {
            // The u: is how qpdf marks Unicode text in its JSON; it is not part of the label.
            EXPECT_EQ(e["label"]["/P"], "u:Capítulo ");
            EXPECT_EQ(e["label"]["/S"], "/D");
            visto = true;
        }
    EXPECT_TRUE(visto);
    auto doc = pdf::cargar(*r);
    const auto* pl = doc->catalogo()->obtener("PageLabels")->como_diccionario();
    const auto& nums = *pl->obtener("Nums")->como_array();
    // Three ranges, each stored as a key followed by its dictionary.
    ASSERT_EQ(nums.size(), 6u);
    EXPECT_EQ(nums[0].como_entero(), 0);  // el rango 0 se escribe primero
    const auto& anexo = *nums[5].como_diccionario();
    EXPECT_EQ(anexo.size(), 2u);  // P y St (0 se escribe como 1)
    EXPECT_EQ(anexo.obtener("St")->como_entero(), 1);
    EXPECT_EQ(nums[1].como_diccionario()->size(), 1u);  // solo S

    // The first range must start at index 0, so that every page has a label. An empty list breaks
    // the same rule and gives the same message.
    EXPECT_EQ(etiquetar_paginas_pdf(pdf, {{3, U'D', "", 1}}).error().texto(), "las etiquetas deben empezar en la página 1");
    EXPECT_EQ(etiquetar_paginas_pdf(pdf, {}).error().texto(), "las etiquetas deben empezar en la página 1");
    EXPECT_EQ(etiquetar_paginas_pdf(pdf, {{0, U'D', "", 1}, {5, U'D', "", 1}}).error().texto(),
              "la página 6 no existe (el documento tiene 5)");
}

TEST(Etiquetas, Romanos) {
    // Zero and negative numbers have no Roman form and give an empty text, not an error. This is
    // what leaves the bare prefix when a Roman range starts at 0.
    EXPECT_EQ(numero_romano(0), "");
    EXPECT_EQ(numero_romano(-3), "");
    EXPECT_EQ(numero_romano(1994), "mcmxciv");
    // There is no sign above m, so thousands simply repeat it. Below that the subtractive forms
    // are used: 1994 is m, cm, xc, iv, and 49 is xl, ix.
    EXPECT_EQ(numero_romano(4000), "mmmm");
    EXPECT_EQ(numero_romano(49), "xlix");
}
