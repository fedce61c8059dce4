// Las anotaciones sobre el corpus: el listado coincide con qpdf y PDFium, y ninguna
// operación se cae ni se cuelga con los archivos dañados.
#include <filesystem>
#include <map>
#include <set>

#include "motor/anotaciones/aplanar.hpp"
#include "motor/anotaciones/comparar.hpp"
#include "motor/anotaciones/edicion.hpp"
#include "motor/anotaciones/xfdf.hpp"
#include "tests/anotaciones/comun.hpp"

using namespace prueba;
using namespace brevian::motor;
namespace fs = std::filesystem;

namespace {

// Gives an empty list when the corpus folder is missing, so the tests can skip instead of failing.
// The filter is a plain substring of the file name, and the default "" matches each .pdf.
std::vector<fs::path> corpus(const std::string& filtro = "") {
    std::vector<fs::path> r;
    if (fs::is_directory(BREVIAN_CORPUS))
        for (const auto& e : fs::directory_iterator(BREVIAN_CORPUS))
            if (e.path().extension() == ".pdf" && e.path().filename().string().find(filtro) != std::string::npos)
                r.push_back(e.path());
    // directory_iterator promises no order; sorting makes runs visit the files in the same
    // sequence.
    std::sort(r.begin(), r.end());
    return r;
}

std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
}

using Rect = std::array<double, 4>;
// The corners of a /Rect may come in either order: (10, 40, 5, 20) becomes {5, 20, 10, 40}, so
// readers that keep the file's order still compare equal to those that don't.
Rect normal(double a, double b, double c, double d) { return {std::min(a, c), std::min(b, d), std::max(a, c), std::max(b, d)}; }

// Por página: la clase y el /Rect de cada anotación de una clase que el registro modela.
using Vistas = std::vector<std::multiset<std::pair<std::string, Rect>>>;

// The multisets are sorted by subtype and then by rectangle, so walking both at once pairs the
// annotations whatever their order in /Annots. The 0.01 margin absorbs the float coordinates that
// PDFium returns.
bool cerca(const Vistas& a, const Vistas& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t p = 0; p < a.size(); ++p) {
        if (a[p].size() != b[p].size()) return false;
        for (auto ia = a[p].begin(), ib = b[p].begin(); ia != a[p].end(); ++ia, ++ib) {
            if (ia->first != ib->first) return false;
            for (int k = 0; k < 4; ++k)
                if (std::abs(ia->second[k] - ib->second[k]) > 0.01) return false;
        }
    }
    return true;
}

// Keys are PDFium's annotation subtype numbers. Kinds absent here, such as links (2), are ignored
// on the PDFium side, so the table has to agree with subtipo_modelado, which filters the qpdf
// side.
const std::map<int, std::string> kSubtiposPdfium = {{1, "Text"},       {3, "FreeText"}, {4, "Line"},      {5, "Square"},
                                                    {6, "Circle"},     {7, "Polygon"},  {8, "PolyLine"},  {9, "Highlight"},
                                                    {10, "Underline"}, {11, "Squiggly"}, {12, "StrikeOut"}, {13, "Stamp"},
                                                    {14, "Caret"},     {15, "Ink"}};

}  // namespace

TEST(CorpusAnotaciones, LecturaComoQpdfYPdfium) {
    auto archivos = corpus("annotations-");
    for (const auto& c : corpus("comment-annotation")) archivos.push_back(c);
    if (archivos.empty()) GTEST_SKIP() << "no hay corpus en " << BREVIAN_CORPUS;
    std::size_t leidas = 0;
    for (const auto& ruta : archivos) {
        SCOPED_TRACE(ruta.filename().string());
        std::string pdf = leer(ruta);
        auto d = brevian::pdf::cargar(pdf);
        // A damaged file that doesn't load is passed over; the minimum checked after the loop
        // stops the test from passing on skips alone.
        if (!d) continue;
        // Las nuestras.
        Vistas nuestras;
        // Counts what listar_anotaciones should return as separate entries: annotations that
        // neither answer another one nor belong to a group.
        std::size_t arriba = 0;
        auto paginas = ids_de_paginas_documento(*d);
        for (uint64_t i = 0; i < paginas.size(); ++i) {
            // Each page gets its set even when it has no annotations, because cerca compares the
            // page count and then index by index.
            nuestras.emplace_back();
            for (auto id : anotaciones_de_pagina(*d, paginas[i])) {
                auto a = leer_anotacion(*d, i, id);
                if (!a) continue;
                auto r = leer_numeros(*d, d->diccionario(id)->obtener("Rect"));
                if (r.size() != 4) continue;
                nuestras.back().insert({std::string(*d->diccionario(id)->nombre("Subtype")), normal(r[0], r[1], r[2], r[3])});
                if (!a->objeto_irt && !es_de_grupo(*d, id)) ++arriba;
            }
        }
        auto lista = listar_anotaciones(*d);
        EXPECT_EQ(lista.size(), arriba);
        leidas += lista.size();

        // qpdf: los objetos de /Annots de cada página.
        auto j = qpdf_json(pdf);
        // Without usable qpdf output the PDFium comparison is skipped too, since this moves on to
        // the next file.
        if (j.is_discarded()) continue;
        const auto& objs = j["qpdf"][1];
        // Turns a reference such as "12 0 R" into the key "obj:12 0 R" and gives the value, or the
        // dictionary if the object is a stream. A missing object gives a static null, so the
        // returned reference stays valid.
        auto valor = [&](const std::string& ref) -> const nlohmann::json& {
            static const nlohmann::json nulo;
            auto it = objs.find("obj:" + ref);
            if (it == objs.end()) return nulo;
            return it->contains("value") ? (*it)["value"] : (*it)["stream"]["dict"];
        };
        Vistas de_qpdf;
        for (const auto& pid : paginas) {
            de_qpdf.emplace_back();
            const auto& pag = valor(std::to_string(pid.numero) + " " + std::to_string(pid.generacion) + " R");
            if (!pag.is_object() || !pag.contains("/Annots")) continue;
            nlohmann::json annots = pag["/Annots"];
            // /Annots may itself be a reference, which qpdf writes as a string. annots is a copy,
            // so it can be replaced by the array it points to.
            if (annots.is_string()) annots = valor(annots.get<std::string>().substr(0));
            if (!annots.is_array()) continue;
            for (const auto& ref : annots) {
                if (!ref.is_string()) continue;
                const auto& a = valor(ref.get<std::string>());
                if (!a.is_object() || !a.contains("/Subtype") || !a["/Subtype"].is_string() || !a.contains("/Rect")) continue;
                // qpdf keeps the slash of names: "/Square" has to become "Square" to match ours.
                std::string sub = a["/Subtype"].get<std::string>().substr(1);
                if (!subtipo_modelado(sub) || !a["/Rect"].is_array() || a["/Rect"].size() != 4) continue;
                const auto& r = a["/Rect"];
                if (!r[0].is_number()) continue;
                de_qpdf.back().insert({sub, normal(r[0].get<double>(), r[1].get<double>(), r[2].get<double>(), r[3].get<double>())});
            }
        }
        EXPECT_TRUE(cerca(nuestras, de_qpdf)) << "qpdf";

        // PDFium.
        using namespace brevian::pdfium;
        auto pd = Documento::abrir(motor_pdfium(), std::make_shared<const std::string>(pdf));
        if (!pd) continue;
        Vistas de_pdfium;
        for (int i = 0; i < pd->paginas(); ++i) {
            // Added before loading the page, so a page PDFium can't open counts as empty and
            // doesn't shift the ones after it.
            de_pdfium.emplace_back();
            auto pag = Pagina::cargar(*pd, i);
            if (!pag) continue;
            // PDFium isn't thread-safe, so the raw calls go through g. It is declared after pag
            // and therefore released before pag is destroyed.
            auto g = motor_pdfium().bloquear();
            int n = g->FPDFPage_GetAnnotCount(pag->crudo(g));
            for (int k = 0; k < n; ++k) {
                FPDF_ANNOTATION an = g->FPDFPage_GetAnnot(pag->crudo(g), k);
                auto s = kSubtiposPdfium.find(g->FPDFAnnot_GetSubtype(an));
                FS_RECTF r;
                if (s != kSubtiposPdfium.end() && g->FPDFAnnot_GetRect(an, &r))
                    de_pdfium.back().insert({s->second, normal(r.left, r.bottom, r.right, r.top)});
                // Each handle from FPDFPage_GetAnnot must be closed, also for kinds outside the
                // table; a continue placed above this line would leak it.
                g->FPDFPage_CloseAnnot(an);
            }
        }
        EXPECT_TRUE(cerca(nuestras, de_pdfium)) << "PDFium";
    }
    EXPECT_GT(leidas, 5u);
}

// The (void) calls may fail on damaged files; what matters is that they return. The document must
// still save after all the edits.
TEST(CorpusAnotaciones, NadaSeCaeNiSeCuelga) {
    auto archivos = corpus();
    if (archivos.empty()) GTEST_SKIP() << "no hay corpus en " << BREVIAN_CORPUS;
    auto m = medidor();
    std::size_t editados = 0;
    for (const auto& ruta : archivos) {
        std::string pdf = leer(ruta);
        // 8u << 20 is 8 MiB; larger files are left out to bound the running time.
        if (pdf.size() > (8u << 20)) continue;
        SCOPED_TRACE(ruta.filename().string());
        auto doc = cargar_documento(pdf);
        if (!doc) continue;
        // Taken before the edits, so the note added below isn't in it. An id may already be gone
        // when its turn comes, because borrar_tinta can remove other ink on the same page.
        auto lista = listar_anotaciones(*doc);
        std::string x = exportar_xfdf(*doc);
        (void)aplanar_anotaciones_pdf(pdf, std::nullopt);
        auto nota = anotacion_por_defecto(Tipo::Nota, 0, {}, {10, 10, 40, 40}, "corpus");
        if (agregar_anotacion(*doc, m, nota)) ++editados;
        for (const auto& a : lista) {
            (void)mover_anotacion(*doc, m, a.id, 1, 1);
            (void)responder_anotacion(*doc, m, a.id, "", "r");
            (void)borrar_tinta(*doc, m, a.pagina, {{a.rect[0], a.rect[1]}, {a.rect[2], a.rect[3]}}, 5);
            (void)eliminar_anotacion(*doc, a.id);
        }
        (void)importar_xfdf_pdf(motor_pdfium(), pdf, x);
        // Compares the file with itself, up to 20 pages; the last argument becomes true from 6
        // pages on.
        if (doc->num_paginas() <= 20) (void)comparar_archivos_pdf(motor_pdfium(), pdf, pdf, doc->num_paginas() > 5);
        // Saving moves the document out, so this has to be the last use of doc.
        EXPECT_TRUE(guardar_documento(std::move(*doc)));
    }
    // Skipped files count in archivos but not in editados: with 100 files, more than 25 must have
    // accepted the note.
    EXPECT_GT(editados, archivos.size() / 4);
}
