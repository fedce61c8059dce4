// La firma sobre archivos dañados: ni fallos ni bucles; lo que firma, pdfsig lo valida.
#include <gtest/gtest.h>

#include <filesystem>

#include "motor/firma/firmar.hpp"
#include "motor/firma/firmas_documento.hpp"
#include "tests/firma/comun.hpp"

using namespace brevian;
using namespace brevian::firma;

// A refusal to sign is an acceptable outcome for a damaged file; what counts is that every call
// returns and that whatever does get signed is sound.
TEST(Corpus, FirmaSinRomperConArchivosDanados) {
    namespace fs = std::filesystem;
    fs::path dir(BREVIAN_CORPUS);
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) GTEST_SKIP() << "sin corpus en " << dir;
    auto f = prueba::firmante("p256");
    int firmados = 0, comprobados = 0;
    prueba::Temporal t;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        // The limit is 4 MiB. If the size can't be read, file_size returns the largest value, so
        // that file is skipped too.
        if (e.path().extension() != ".pdf" || e.file_size(ec) > (4u << 20)) continue;
        std::string bytes = prueba::leer(e.path());
        if (auto doc = pdf::cargar(bytes)) (void)firmas_del_documento(*doc);
        OpcionesFirma op;
        op.lugar = LugarNuevo{std::nullopt, 0, std::array<float, 4>{10, 10, 150, 60}};
        auto r = firmar_pdf(bytes, *f, op);
        if (!r) continue;
        ++firmados;
        // Signing may only append: the original bytes must remain as an untouched prefix.
        ASSERT_TRUE(r->starts_with(bytes)) << e.path();
        // Unos cuantos, por muestra, con pdfsig: el archivo firmado sigue siendo legible.
        if (firmados % 40 == 1) {
            prueba::escribir(t / "f.pdf", *r);
            auto s = prueba::ejecutar("pdfsig " + prueba::q((t / "f.pdf").string()));
            if (s.texto.find("Signature #") != std::string::npos) {
                ++comprobados;
                EXPECT_NE(s.texto.find("Signature is Valid."), std::string::npos) << e.path() << "\n" << s.texto;
            }
        }
    }
    EXPECT_GT(firmados, 100);
    // Samples fall on signed files 1, 41, 81 and 121, so four checks need at least 121 signatures,
    // more than the line above asks for.
    EXPECT_GT(comprobados, 3);
}
