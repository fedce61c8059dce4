// Objetivo de libFuzzer para lo que pasa por PDFium (ver scripts/fuzz.sh): el análisis de
// párrafos de las primeras páginas y la inserción de la entrada entera en un documento de dos
// páginas. Una inserción que dice haber salido bien tiene todas las páginas.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "motor/edicion/analisis/parrafos.hpp"
#include "motor/paginas/paginas.hpp"
#include "motor/pdfium/pdfium.hpp"
#include "tests/motor/pdf_prueba.hpp"
#include "bench/fuzz/pdfium_fuzz.hpp"

using namespace brevian;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, std::size_t tam) {
    static const pdfium::Pdfium* p = &pdfium_del_fuzz();
    static const std::string destino = prueba::pdf_simple(2, "Destino");
    std::string_view entrada(reinterpret_cast<const char*>(datos), tam);

    auto doc = pdfium::Documento::abrir(*p, std::make_shared<const std::string>(entrada));
    if (doc) {
        const int n = doc->paginas();
        // Pagina::cargar mide antes lo que pesa la página: una bomba no llega a PDFium.
        for (int i = 0; i < n && i < 3; ++i) {
            auto pagina = pdfium::Pagina::cargar(*doc, i);
            if (pagina) (void)motor::parrafos_de_pagina(*pagina);
        }
    }
    if (doc && doc->paginas() > 0 && doc->paginas() <= 200) {
        const int fuente = doc->paginas();
        auto r = motor::insertar_desde_archivo_pdf(*p, destino, entrada, std::nullopt, 1);
        if (r) {
            auto junto = pdfium::Documento::abrir(*p, std::make_shared<const std::string>(*r));
            if (!junto || junto->paginas() != 2 + fuente) std::abort();
        }
    }
    return 0;
}
