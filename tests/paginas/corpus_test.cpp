// Las operaciones de páginas, capas e imágenes sobre los PDF dañados del corpus: ninguna se
// cae ni se cuelga; lo que escriben se vuelve a leer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "motor/pdf/documento.hpp"
#include "motor/paginas/capas.hpp"
#include "motor/paginas/imagenes.hpp"
#include "motor/paginas/paginas.hpp"
#include "tests/paginas/util.hpp"

using namespace brevian;
using namespace brevian::motor;

TEST(Corpus, OperacionesSinCaidas) {
    auto archivos = prueba::pdfs_del_corpus();
    if (archivos.empty()) GTEST_SKIP() << "no hay corpus en " << BREVIAN_CORPUS;
    const auto& lib = prueba::motor_pdfium();
    std::size_t editados = 0;
    for (const auto& ruta : archivos) {
        std::ifstream f(ruta, std::ios::binary);
        std::string datos((std::istreambuf_iterator<char>(f)), {});
        // Files above 8 MiB are passed over, yet they stay in archivos.size(), so they still count
        // in the total that the last check divides by.
        if (datos.size() > (8u << 20)) continue;
        SCOPED_TRACE(ruta.filename().string());
        auto doc = pdf::cargar(datos);
        // A file that cannot be loaded leaves n at 0 and the loop goes on: the calls without a
        // guard still receive its raw bytes.
        std::size_t n = doc ? doc->num_paginas() : 0;
        (void)datos_de_paginas(datos);
        (void)capas_presentes_pdf(datos);
        (void)imagenes_de_pagina_pdf(datos, 0);
        std::vector<uint64_t> todas;
        for (uint64_t i = 0; i < std::min<std::size_t>(n, 50); ++i) todas.push_back(i);
        auto g = girar_paginas_pdf(datos, todas, 90);
        if (g) {
            ++editados;
            EXPECT_TRUE(pdf::cargar(*g));
        }
        if (n > 1) (void)eliminar_paginas_pdf(datos, {0});
        (void)quitar_capas_pdf(datos, {TipoCapa::Fondo});
        if (n > 0 && n < 200) {
            (void)aplicar_fondo(datos, {1, 1, 0}, 0.5f, std::vector<uint64_t>{0});
            (void)recortar_imagen_pdf(datos, 0, 0, {0, 0, 50, 50});
            (void)extraer_paginas_pdf(lib, datos, {0});
        }
    }
    // Errors are tolerated file by file, so this keeps the test from passing when hardly anything
    // works. The division is whole: with 10 files the limit is 2, and at least 3 must have been
    // rotated.
    EXPECT_GT(editados, archivos.size() / 4);
}
