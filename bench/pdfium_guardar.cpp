// pdfium_guardar ENTRADA SALIDA: PDFium abre el archivo y lo vuelve a escribir entero
// (FPDF_SaveAsCopy), el suelo de una edición hecha por PDFium.
#include <iostream>
#include <memory>
#include <string>

#include "bench/salida.hpp"
#include "motor/pdfium/pdfium.hpp"
#include "src/contextos.hpp"
#include "src/escritura_atomica.hpp"

using namespace brevian;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "uso: pdfium_guardar ENTRADA SALIDA\n";
        return 2;
    }
    auto pdfium = pdfium::inicializar_pdfium();
    if (!pdfium) return fallar(pdfium.error());
    auto entrada = app::leer_archivo(argv[1]);
    if (!entrada) return fallar(entrada.error());
    auto doc = pdfium::Documento::abrir(**pdfium, std::make_shared<const std::string>(std::move(*entrada)));
    if (!doc) return fallar(doc.error());
    auto bytes = pdfium::guardar_pdfium(*doc);
    if (!bytes) return fallar(bytes.error());
    if (auto w = app::escribir_archivo_atomico(argv[2], *bytes); !w) return fallar(w.error());
    return 0;
}
