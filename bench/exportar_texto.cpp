// Exporta el texto de un PDF: exportar_texto ENTRADA SALIDA
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>

#include "motor/servicios/exportar.hpp"
#include "motor/pdfium/pdfium.hpp"

using namespace brevian;

// Loads ENTRADA whole into a shared string, starts PDFium and extracts the text of the document. A
// failure in either of those two steps prints its error and returns 1 before SALIDA is touched.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "uso: exportar_texto ENTRADA SALIDA\n";
        return 1;
    }
    std::ifstream f(argv[1], std::ios::binary);
    auto bytes = std::make_shared<const std::string>(std::istreambuf_iterator<char>(f),
                                                     std::istreambuf_iterator<char>());
    auto p = pdfium::inicializar_pdfium();
    if (!p) {
        std::cerr << p.error().texto() << "\n";
        return 1;
    }
    auto t = motor::extraer_texto_documento(**p, bytes, std::nullopt);
    if (!t) {
        std::cerr << t.error().texto() << "\n";
        return 1;
    }
    // Opened only now, so a failed extraction leaves an existing SALIDA as it was.
    std::ofstream o(argv[2], std::ios::binary);
    o.write(t->data(), static_cast<std::streamsize>(t->size()));
    return o ? 0 : 1;
}
