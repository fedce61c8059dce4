// Recorre el corpus de PDF dañados: cargar, tocar cada objeto, contar páginas, reescribir y
// volver a cargar. Sobre unos pocos archivos compara con las herramientas externas.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "motor/pdf/contenido.hpp"
#include "motor/pdf/documento.hpp"

namespace fs = std::filesystem;
using namespace brevian::pdf;

namespace {

// Binary mode keeps the bytes as they are on disk; a file that cannot be opened gives an empty
// string.
std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::vector<fs::path> corpus() {
    std::vector<fs::path> v;
    std::error_code ec;
    // With the error_code, a missing directory gives an empty range instead of an exception, and
    // the caller can then skip the test.
    for (const auto& e : fs::directory_iterator(BREVIAN_CORPUS, ec)) {
        std::string ext = e.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (e.is_regular_file() && ext == ".pdf") v.push_back(e.path());
    }
    // Directory order is unspecified; sorting makes runs visit the files in the same order.
    std::sort(v.begin(), v.end());
    return v;
}

// Salida estándar y código de salida de una orden (rutas de prueba, sin entrada externa).
std::pair<int, std::string> ejecutar(const std::string& orden) {
    std::string salida;
    FILE* p = popen((orden + " 2>/dev/null").c_str(), "r");
    if (!p) return {-1, ""};
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) salida.append(buf, n);
    // The exit code is only meaningful if the shell ended normally; otherwise -1 is returned, as
    // when popen fails, but with the output read so far.
    int st = pclose(p);
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, salida};
}

// popen runs the order through the shell, whose command -v exits with 0 only when it finds the
// program.
bool hay(const char* programa) {
    return ejecutar(std::string("command -v ") + programa).first == 0;
}

// Gravedad de qpdf --check: 0 bien, 3 avisos, 2 errores.
int gravedad(int rc) { return rc == 0 ? 0 : rc == 3 ? 1 : 2; }

}  // namespace

// A file may fail to load, provided the error has a text. One that loads must keep its page count,
// xref form and version through writing and reloading. The ASSERT checks end the whole run, while
// the EXPECT checks let the loop go on to the next file.
TEST(Corpus, CargarTocarReescribirYRecargar) {
    auto archivos = corpus();
    if (archivos.empty()) GTEST_SKIP() << "no está el corpus en " << BREVIAN_CORPUS;
    int cargados = 0, reescritos = 0;
    auto inicio = std::chrono::steady_clock::now();
    for (const auto& ruta : archivos) {
        SCOPED_TRACE(ruta.filename().string());
        std::string bytes = leer(ruta);
        auto t0 = std::chrono::steady_clock::now();
        auto doc = cargar(bytes);
        if (!doc) {
            EXPECT_FALSE(doc.error().texto().empty());
            continue;
        }
        ++cargados;
        // The results are dropped on purpose: the point is that looking up each listed object
        // survives damaged input.
        for (auto id : doc->ids()) (void)doc->objeto(id);
        auto paginas = doc->paginas();
        int contenidos = 0;
        for (const auto& [n, id] : paginas) {
            for (auto c : doc->contenidos_pagina(id)) {
                // The counter spans the whole document and break leaves only the inner loop, so at
                // most 50 streams are decoded per file; once past that, later pages stop at their
                // first stream.
                if (++contenidos > 50) break;
                // The dereferences rely on contenidos_pagina giving only ids of existing stream
                // objects. A stream that cannot be decoded is tolerated, and so is content that
                // does not parse.
                auto datos = doc->datos_planos(*doc->objeto(c)->como_flujo(), 16 << 20);
                if (datos) (void)analizar_contenido(*datos);
            }
        }
        auto salida = escribir(*doc);
        if (!salida) {
            // Solo se admite no poder reescribir un flujo de objetos cifrado sin descifrar.
            EXPECT_TRUE(doc->cifrado_al_cargar()) << salida.error().texto();
            continue;
        }
        auto otra = cargar(*salida);
        ASSERT_TRUE(otra) << otra.error().texto();
        EXPECT_EQ(otra->num_paginas(), paginas.size());
        EXPECT_EQ(otra->forma_xref, doc->forma_xref);
        EXPECT_EQ(otra->version, doc->version);
        ++reescritos;
        // The second writer, with object streams, is tried only on files that were not encrypted
        // when loaded.
        if (!doc->cifrado_al_cargar()) {
            auto comp = escribir_con_flujos_de_objetos(*doc);
            ASSERT_TRUE(comp);
            auto tercera = cargar(*comp);
            ASSERT_TRUE(tercera);
            EXPECT_EQ(tercera->num_paginas(), paginas.size());
        }
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - t0)
                      .count();
        // The time covers loading, both rewrites and their reloads, but not reading the file;
        // files left early by continue are not timed.
        EXPECT_LT(ms, 20000);
    }
    // Strict comparison over integer division: with 95 files, 95 * 9 / 10 is 85, so at least 86
    // must load, and of those 86 at least 78 must be rewritten.
    EXPECT_GT(cargados, static_cast<int>(archivos.size() * 9 / 10));
    EXPECT_GT(reescritos, cargados * 9 / 10);
    std::printf("corpus: %zu archivos, %d cargados, %d reescritos en %lld ms\n", archivos.size(),
                cargados, reescritos,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - inicio)
                                           .count()));
}

// Archivos elegidos: híbrido, flujos de objetos, incremental, dañados con recuperación.
TEST(Corpus, HerramientasExternasAceptanLaReescritura) {
    if (!hay("qpdf") || !hay("pdftotext")) GTEST_SKIP() << "faltan qpdf o pdftotext";
    if (!fs::exists(BREVIAN_CORPUS)) GTEST_SKIP() << "no está el corpus en " << BREVIAN_CORPUS;
    const char* elegidos[] = {
        "qpdf_qpdf_hybrid-xref.pdf",        "qpdf_qpdf_good17.pdf",
        "compare-for-test_compare_ostream1.pdf", "qpdf_qpdf_incremental-3.pdf",
        "qpdf_qpdf_xref-compressed-in-compressed.pdf", "qpdf_qpdf_append-xref-loop.pdf",
        "qpdf_qpdf_image-streams.pdf",      "qpdf_qpdf_large-inline-image.pdf",
        "qpdf_qpdf_bad35.pdf",              "examples_bookmarks_issue-179.pdf",
    };
    // mkdtemp replaces the XXXXXX in place, so this has to be a writable array and not a pointer
    // to a literal.
    char plantilla[] = "/tmp/brevian-pdf-XXXXXX";
    ASSERT_TRUE(mkdtemp(plantilla));
    fs::path dir(plantilla);
    int probados = 0;
    for (const char* nombre : elegidos) {
        fs::path entrada = fs::path(BREVIAN_CORPUS) / nombre;
        if (!fs::exists(entrada)) continue;
        SCOPED_TRACE(nombre);
        auto doc = cargar(leer(entrada));
        ASSERT_TRUE(doc) << doc.error().texto();
        auto salida = escribir(*doc);
        ASSERT_TRUE(salida) << salida.error().texto();
        fs::path nuestro = dir / "nuestro.pdf", suyo = dir / "suyo.pdf";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // qpdf reads it. Both names are reused in each round.
        std::ofstream(nuestro, std::ios::binary) << *salida;
        // qpdf's own rewrite of the same input is the yardstick. Its exit code is not checked
        // here, since damaged input can make it warn.
        ejecutar("qpdf --object-streams=disable '" + entrada.string() + "' '" + suyo.string() + "'");
        int rc_nuestro = ejecutar("qpdf --check '" + nuestro.string() + "'").first;
        int rc_suyo = ejecutar("qpdf --check '" + suyo.string() + "'").first;
        // Raw codes would sort wrongly, as 3 means warnings and 2 errors. With 3 for ours and 2
        // for theirs, gravedad compares 1 with 2 and the check passes.
        EXPECT_LE(gravedad(rc_nuestro), gravedad(rc_suyo)) << rc_nuestro << " frente a " << rc_suyo;
        auto texto_entrada = ejecutar("pdftotext -q '" + entrada.string() + "' -").second;
        auto texto_suyo = ejecutar("pdftotext -q '" + suyo.string() + "' -").second;
        auto texto_nuestro = ejecutar("pdftotext -q '" + nuestro.string() + "' -").second;
        // Igual que la entrada, o igual que lo que deja qpdf cuando la entrada está rota.
        EXPECT_TRUE(texto_nuestro == texto_entrada || texto_nuestro == texto_suyo);
        ++probados;
    }
    fs::remove_all(dir);
    // Up to two of the ten chosen files may be absent from the corpus; with more missing the test
    // fails rather than passing on too few.
    EXPECT_GE(probados, 8);
}
