// Los servicios de lectura y escritura sobre archivos dañados: ni fallos ni bucles.
#include <gtest/gtest.h>

#include <filesystem>

#include "motor/servicios/adjuntos.hpp"
#include "motor/servicios/marcadores.hpp"
#include "motor/servicios/propiedades.hpp"
#include "tests/servicios/armar.hpp"

using namespace brevian::motor;

// Passes if nothing crashes or hangs; results are mostly discarded, since an error is a valid
// answer for a damaged file.
TEST(Corpus, ServiciosNoRompenConArchivosDanados) {
    namespace fs = std::filesystem;
    fs::path dir(BREVIAN_CORPUS);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) GTEST_SKIP() << "sin corpus en " << dir;
    int leidos = 0;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        // On failure file_size returns the largest possible value, so a file whose size can't be
        // read is skipped like one over 4 MiB.
        if (e.path().extension() != ".pdf" || e.file_size(ec) > (4u << 20)) continue;
        std::string bytes = prueba::leer_archivo(e.path().string());
        auto p = leer_propiedades(bytes);
        auto m = leer_marcadores(bytes);
        auto a = listar_adjuntos(bytes);
        // Only files whose properties can be read count towards leidos and go on to extraction and
        // rewriting.
        if (!p) continue;
        ++leidos;
        if (a)
            for (const auto& x : *a) (void)datos_adjunto(bytes, x.nombre);
        // Reescrituras en los pequeños: deben terminar, con bytes o con un error.
        if (bytes.size() < (256u << 10)) {
            if (m) (void)escribir_marcadores(bytes, *m);
            (void)anadir_adjunto(bytes, "x.txt", "x", std::nullopt);
            (void)escribir_propiedades(bytes, std::string("T"), std::nullopt, std::nullopt,
                                       std::nullopt);
        }
    }
    // Keeps the test from passing on an almost empty corpus, or when nearly everything is
    // rejected.
    EXPECT_GT(leidos, 100);
}
