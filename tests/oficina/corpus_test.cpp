// La exportación sobre los PDF dañados del corpus: nada se cae ni se cuelga, y los paquetes
// que salen se leen enteros.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "motor/oficina/construir.hpp"
#include "motor/oficina/escritores.hpp"
#include "motor/oficina/exportar.hpp"
#include "tests/oficina/paquete.hpp"
#include "tests/paginas/util.hpp"

using namespace brevian;
using namespace brevian::motor::oficina;

// Runs each corpus PDF through opening, modelling and the DOCX, XLSX, HTML, RTF and PPTX writers,
// checking that outputs are non-empty. Files that fail to open or model are skipped, and a final
// count limits how many may drop out.
TEST(OficinaCorpus, ExportacionSinCaidas) {
    auto archivos = prueba::pdfs_del_corpus();
    // An empty corpus must stop here, since the closing check would otherwise compare 0 > 0 and
    // fail.
    if (archivos.empty()) GTEST_SKIP() << "no hay corpus en " << BREVIAN_CORPUS;
    const auto& lib = prueba::motor_pdfium();
    std::size_t modelados = 0;
    for (const auto& ruta : archivos) {
        std::ifstream f(ruta, std::ios::binary);
        auto datos = std::make_shared<const std::string>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        if (datos->size() > (8u << 20)) continue;
        SCOPED_TRACE(ruta.filename().string());
        auto abierto = abrir_para_exportar(lib, datos, std::nullopt);
        if (!abierto) continue;
        // Borrowed from abierto, so valid only within this iteration; null when there is no object
        // document.
        const pdf::Documento* objetos = abierto->objetos ? &*abierto->objetos : nullptr;
        OpcionesModelo op;
        // A 21-page file is modelled from its first five pages, a 20-page one without this
        // restriction.
        if (abierto->pdf.paginas() > 20) op.paginas = std::vector<uint64_t>{0, 1, 2, 3, 4};
        auto m = construir_modelo(abierto->pdf, objetos, op);
        if (!m) continue;
        ++modelados;
        for (auto z : {escribir_docx(*m), escribir_xlsx(*m)}) {
            ASSERT_TRUE(z);
            EXPECT_FALSE(prueba::nombres(*z).empty());
        }
        EXPECT_FALSE(escribir_html(*m).empty());
        EXPECT_FALSE(escribir_rtf(*m).empty());
        auto pptx = exportar_pptx(abierto->pdf, objetos, OpcionesModelo{std::vector<uint64_t>{0}, true, true});
        // Unlike DOCX and XLSX, a failed PPTX export is tolerated.
        if (pptx) {
            EXPECT_FALSE(prueba::nombres(*pptx).empty());
        }
    }
    // Skipped files, oversized ones included, stay in the divisor: 10 files need at least 6
    // modelled.
    EXPECT_GT(modelados, archivos.size() / 2);
}
