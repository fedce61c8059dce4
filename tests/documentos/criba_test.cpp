// La criba de la búsqueda: lo que dice que una página puede tener incluye todo lo que PDFium
// saca de ella (en las fuentes simples, Type3, compuestas, con ToUnicode que cambia letras,
// formularios XObject y en el corpus), y no decide nada de lo que no entiende.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "motor/servicios/criba_texto.hpp"
#include "motor/servicios/exportar.hpp"
#include "src/documentos/busqueda.hpp"
#include "util.hpp"

using namespace brevian;
using namespace brevian::app;
namespace fs = std::filesystem;

namespace {

// The string is taken by value and moved into the shared buffer, so a caller that hands over a
// temporary pays for no second copy of the bytes.
std::shared_ptr<const std::string> compartido(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

motor::CribaTexto criba_de(const pdfium::Documento& d) {
    return motor::CribaTexto(d.segmentos(), d.paginas(), d.xref_valida());
}

// Comprueba en cada página que la criba sepa: que cada carácter del texto de PDFium esté
// entre los que dice (en la forma de búsqueda). Da cuántas páginas supo.
int comprobar(const pdfium::Documento& d, motor::CribaTexto& c, int max_paginas, const std::string& que) {
    // Counts a page only when three things succeed: the sieve gives a set, PDFium loads the page,
    // and its text comes out. A page that fails any of them is skipped without a failure, so
    // callers must check the returned count to know that something was compared.
    int sabidas = 0;
    for (int i = 0; i < std::min(d.paginas(), max_paginas); ++i) {
        auto posibles = c.caracteres(i);
        if (!posibles) continue;
        auto p = pdfium::Pagina::cargar(d, i);
        if (!p) continue;
        auto t = motor::texto_de_pagina(*p);
        if (!t) continue;
        ++sabidas;
        std::set<char32_t> formas;
        // Both sides go through the same search form with the same flag. Comparing raw characters
        // would report differences that the search itself does not see.
        for (char32_t x : *posibles) formas.insert(busqueda::codigo_busqueda(x, true));
        for (char32_t x : puntos_de_codigo(*t)) {
            // Surrogate values are not characters on their own and are left out: U+D83D is
            // skipped, U+E000 is checked.
            if (x >= 0xD800 && x <= 0xDFFF) continue;
            // The check goes one way. The sieve may name characters the page lacks, which only
            // costs a wasted search, but one missing from its set would make the search skip a
            // page that has it.
            EXPECT_TRUE(formas.contains(busqueda::codigo_busqueda(x, true)))
                << que << " página " << i + 1 << ": U+" << std::hex << uint32_t(x);
        }
    }
    return sabidas;
}

// The parent is fixed as object 2, so the document that uses these pages must put its page tree
// root there.
std::string pagina(const std::string& recursos, int contenido) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << " + recursos + " >> /Contents " +
           std::to_string(contenido) + " 0 R >>";
}

}  // namespace

// Builds one PDF with a page per case and checks it three ways: whether the sieve gives an answer
// for each page, whether that answer covers PDFium's text, and whether the search finds the
// expected pages.
TEST(Criba, SabeLoQueSabeYCallaLoDemas) {
    // Two-byte codes: 0001 reads as Ñ (U+00D1) and 0002 as u (U+0075), so the string <00010002>
    // gives "Ñu".
    const std::string cmap_cid =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /P def 1 begincodespacerange "
        "<0000> <FFFF> endcodespacerange 2 beginbfchar <0001> <00D1> <0002> <0075> endbfchar endcmap "
        "CMapName currentdict /CMap defineresource pop end end";
    // One-byte codes: 61, the letter a, reads as z (U+007A).
    const std::string cmap_z =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Z def 1 begincodespacerange "
        "<00> <FF> endcodespacerange 1 beginbfchar <61> <007A> endbfchar endcmap "
        "CMapName currentdict /CMap defineresource pop end end";
    // Leaves the text object open, so each case that uses it must add its own ET, and its
    // resources must name a font /F.
    const std::string texto = "BT /F 12 Tf 72 700 Td ";
    // Objetos: 1 catálogo, 2 raíz, 3-11 fuentes y flujos comunes, y desde 20 las páginas (página,
    // contenido) por parejas.
    std::vector<std::pair<int, std::string>> o = {
        {3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"},
        {4, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
            "/CharProcs << /a 13 0 R /b 13 0 R >> /Encoding << /Type /Encoding /Differences [97 /a /b] >> "
            "/FirstChar 97 /LastChar 98 /Widths [1000 1000] /Resources << >> >>"},
        {5, "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
            "/CharProcs << /g1 13 0 R /g2 13 0 R >> /Encoding << /Type /Encoding /Differences [97 /g1 /g2] >> "
            "/FirstChar 97 /LastChar 98 /Widths [1000 1000] /Resources << >> >>"},
        {6, "<< /Type /Font /Subtype /Type0 /BaseFont /Arial /Encoding /Identity-H /DescendantFonts [8 0 R] "
            "/ToUnicode 7 0 R >>"},
        {7, prueba::flujo(cmap_cid)},
        {8, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arial /CIDSystemInfo << /Registry (Adobe) "
            "/Ordering (Identity) /Supplement 0 >> /FontDescriptor 14 0 R /CIDToGIDMap /Identity >>"},
        {9, "<< /Type /Font /Subtype /Type0 /BaseFont /Arial /Encoding /Identity-H /DescendantFonts [8 0 R] >>"},
        {10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding /ToUnicode 11 0 R >>"},
        {11, prueba::flujo(cmap_z)},
        {12, prueba::flujo("BT /F 12 Tf 72 600 Td (Formulario) Tj ET",
                           "/Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F 3 0 R >> >>")},
        {13, prueba::flujo("1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f")},
        {14, "<< /Type /FontDescriptor /FontName /Arial /Flags 32 /FontBBox [0 0 1000 1000] /ItalicAngle 0 "
             "/Ascent 900 /Descent -200 /CapHeight 700 /StemV 80 >>"},
    };
    // The field sabida says whether the sieve must give a set for the page; when false it must
    // return nothing rather than a partial set.
    struct Caso {
        const char* que;
        std::string recursos;
        std::string contenido;
        bool sabida;
    };
    // The position in this list is the page index used by the checks below (0, 2, 3, 5, 6 and 8),
    // so new cases belong at the end.
    const std::vector<Caso> casos = {
        {"simple sin ToUnicode", "/Font << /F 3 0 R >>", texto + "(Hola mundo) Tj ET", true},
        {"Type3 con nombres de glifo", "/Font << /F 4 0 R >>", texto + "(abba) Tj ET", true},
        {"Type3 con nombres propios", "/Font << /F 5 0 R >>", texto + "(ab) Tj ET", false},
        {"compuesta con ToUnicode", "/Font << /F 6 0 R >>", texto + "<00010002> Tj ET", true},
        {"compuesta sin ToUnicode", "/Font << /F 9 0 R >>", texto + "<00010002> Tj ET", false},
        {"ToUnicode que cambia letras", "/Font << /F 10 0 R >>", texto + "[(a) -300 (a)] TJ ET", true},
        {"formulario XObject", "/XObject << /X 12 0 R >> /Font << /F 3 0 R >>", "q /X Do Q " + texto + "(Hola) Tj ET",
         true},
        {"texto real", "/Font << /F 3 0 R >>", "/Span << /ActualText (Secreto) >> BDC " + texto + "(Hola) Tj ET EMC",
         false},
        {"imagen en línea", "/Font << /F 3 0 R >>",
         "q 10 0 0 10 0 0 cm BI /W 1 /H 1 /BPC 8 /CS /G ID \x80 EI Q " + texto + "(Hola) Tj ET", false},
        {"texto sin fuente", "/Font << /F 3 0 R >>", "BT 72 700 Td (Hola) Tj ET", false},
    };
    std::string kids;
    for (std::size_t i = 0; i < casos.size(); ++i) {
        // Case i takes objects 20 + 2i and 21 + 2i: case 3 has its page in 26 and its content in
        // 27.
        int n = 20 + 2 * int(i);
        o.push_back({n, pagina(casos[i].recursos, n + 1)});
        o.push_back({n + 1, prueba::flujo(casos[i].contenido)});
        kids += std::to_string(n) + " 0 R ";
    }
    o.push_back({1, "<< /Type /Catalog /Pages 2 0 R >>"});
    o.push_back({2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(casos.size()) + " >>"});
    // Pairs sort by object number first, which brings the catalog and the root, added last, to the
    // front.
    std::sort(o.begin(), o.end());
    const std::string pdf = prueba::armar_pdf_numerado(o);

    auto p = pdfium::inicializar_pdfium();
    ASSERT_TRUE(p);
    auto d = pdfium::Documento::abrir(**p, compartido(pdf));
    ASSERT_TRUE(d) << d.error().texto();
    ASSERT_EQ(d->paginas(), int(casos.size()));
    motor::CribaTexto c = criba_de(*d);
    for (std::size_t i = 0; i < casos.size(); ++i)
        EXPECT_EQ(c.caracteres(int(i)).has_value(), casos[i].sabida) << casos[i].que;
    // Five of the ten cases are known, and the limit of 100 covers all the pages, so the count
    // must be exactly 5. This also proves that no known page was skipped inside the check.
    EXPECT_EQ(comprobar(*d, c, 100, "fijas"), int(std::count_if(casos.begin(), casos.end(), [](const Caso& x) { return x.sabida; })));
    auto forma = [](char32_t x) { return busqueda::codigo_busqueda(x, false); };
    // Page 0 says "Hola mundo", which has no z, so the sieve must be able to rule it out.
    EXPECT_FALSE(c.puede_tener(0, {U'z'}, forma));
    EXPECT_TRUE(c.puede_tener(0, {U'h', U'o', U' ', U'm'}, forma));
    EXPECT_TRUE(c.puede_tener(5, {U'z'}, forma));  // la a se lee z
    // With no set for the page the answer has to be yes, or the search would lose pages the sieve
    // does not understand.
    EXPECT_TRUE(c.puede_tener(2, {U'z'}, forma));  // no se sabe

    // La búsqueda, que se salta lo que la criba descarta, encuentra lo mismo que sin ella.
    EstadoMotor e = prueba::estado_real();
    auto id = registrar_documento(e, pdf, std::nullopt, "x.pdf", std::nullopt, std::nullopt);
    ASSERT_TRUE(id);
    auto paginas_de = [&](std::string_view q) {
        // Holds one entry per match, not per page: a page with two matches would appear twice.
        std::vector<uint64_t> r;
        auto b = orden_buscar(e, *id, q, false);
        // Without this check a failed search would return an empty list and pass for one with no
        // matches.
        EXPECT_TRUE(b) << q;
        if (b)
            for (const auto& x : *b) r.push_back(x.pagina);
        return r;
    };
    // The word is only in the form XObject, object 12, which page 6 draws with Do.
    EXPECT_EQ(paginas_de("formulario"), (std::vector<uint64_t>{6}));
    // Both letters a read as z, and the -300 in TJ moves the second one 300/1000 × 12 = 3.6 points
    // to the right, a gap that must come out as a space.
    EXPECT_EQ(paginas_de("z z"), (std::vector<uint64_t>{5}));
    // The query is in lower case and the page has "Ñu", so this also covers case folding outside
    // ASCII.
    EXPECT_EQ(paginas_de("ñu"), (std::vector<uint64_t>{3}));
    // Con /ActualText sale ese texto, y sin fuente no sale nada.
    EXPECT_EQ(paginas_de("Hola"), (std::vector<uint64_t>{0, 6, 8}));
    EXPECT_TRUE(paginas_de("zzqqx").empty());
}

TEST(Criba, IncluyeLoQueSacaPdfiumEnElCorpus) {
    auto archivos = prueba::archivos_corpus(1u << 20);
    if (archivos.empty()) GTEST_SKIP() << "no hay corpus en " << BREVIAN_CORPUS;
    auto p = pdfium::inicializar_pdfium();
    ASSERT_TRUE(p);
    int sabidas = 0, documentos = 0;
    for (const auto& ruta : archivos) {
        auto bytes = compartido(prueba::leer(ruta));
        auto d = pdfium::Documento::abrir(**p, bytes);
        // Files that do not open are passed over; the minimum of documents at the end keeps the
        // test from passing when too many fail.
        if (!d) continue;
        ++documentos;
        motor::CribaTexto c = criba_de(*d);
        // At most the first 30 pages of each document are compared, and the file name identifies
        // it in a failure message.
        sabidas += comprobar(*d, c, 30, ruta.filename().string());
    }
    EXPECT_GT(documentos, 300);
    // Pages the sieve does not know are skipped silently, so a sieve that never answered would
    // pass every comparison; this minimum catches it.
    EXPECT_GT(sabidas, 100);
    std::printf("documentos %d, páginas sabidas %d\n", documentos, sabidas);
}
