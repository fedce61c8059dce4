// El historial sobre los PDF (muchos dañados) del corpus: registrar no se cae, y cada par de
// archivos vecinos sirve de edición que se deshace y rehace byte a byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "src/descriptor.hpp"

using namespace brevian;
using namespace brevian::app;
namespace fs = std::filesystem;

namespace {
// With the error code, a missing directory gives an empty list instead of an exception. Files of 4
// MiB (4 << 20 bytes) or more are left out. Directory order is unspecified, so sorting is what
// makes the neighbouring pairs repeatable.
std::vector<fs::path> corpus() {
    std::vector<fs::path> r;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(BREVIAN_CORPUS, ec))
        if (e.path().extension() == ".pdf" && e.file_size() < (4u << 20)) r.push_back(e.path());
    std::sort(r.begin(), r.end());
    return r;
}
std::string leer(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
}
}  // namespace

TEST(Corpus, RegistrarDescribirYEditarConArchivosDelCorpus) {
    auto archivos = corpus();
    if (archivos.empty()) GTEST_SKIP() << "no hay corpus en " << BREVIAN_CORPUS;
    auto p = pdfium::inicializar_pdfium();
    ASSERT_TRUE(p) << p.error().texto();
    EstadoMotor e;
    e.pdfium = *p;
    std::optional<uint32_t> id;
    std::vector<std::string> versiones;
    int abiertos = 0;
    for (const auto& ruta : archivos) {
        std::string b = leer(ruta);
        // The first file that can be registered becomes the base document; those that fail before
        // it are skipped.
        if (!id) {
            auto r = registrar_documento(e, b, ruta, ruta.filename().string(), std::nullopt,
                                         std::nullopt);
            if (!r) continue;
            id = *r;
            versiones.push_back(std::move(b));
            continue;
        }
        // A rejected edit adds nothing to versiones, which must mirror the document's history
        // exactly.
        if (aplicar_edicion(e, *id, b, ruta.filename().string(), TipoCambio::Contenido)) {
            ++abiertos;
            versiones.push_back(std::move(b));
            // kMaxHistorial undo steps connect kMaxHistorial + 1 states, counting the current one,
            // so the oldest is dropped beyond that.
            if (versiones.size() > kMaxHistorial + 1) versiones.erase(versiones.begin());
            describir_documento(e, *id);  // puede fallar en archivos dañados; no debe caerse
        }
    }
    ASSERT_TRUE(id);
    EXPECT_GT(abiertos, 100);
    auto& doc = e.documentos.at(*id);
    // The last version is the current one, so the first undo must give the one before it: with 3
    // versions, indices 1 and 0 are compared.
    for (std::size_t i = versiones.size() - 1; i-- > 0;) {
        auto r = deshacer_rehacer(e, *id, true);
        ASSERT_TRUE(r) << r.error().texto();
        // Comparing inside ASSERT_TRUE prints the index on failure and not the whole contents of
        // both files.
        ASSERT_TRUE(doc.bytes() == versiones[i]) << i;
    }
    for (std::size_t i = 1; i < versiones.size(); ++i) {
        ASSERT_TRUE(deshacer_rehacer(e, *id, false));
        ASSERT_TRUE(doc.bytes() == versiones[i]) << i;
    }
}
