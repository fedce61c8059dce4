// Añade un sello de tiempo de documento (RFC 3161) en una actualización incremental:
//   sellar ENTRADA SALIDA URL
#include <iostream>

#include "bench/archivo.hpp"
#include "motor/firma/firmar.hpp"

using namespace brevian::firma;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "uso: sellar ENTRADA SALIDA URL\n";
        return 2;
    }
    std::string_view entrada = bench::proyectar(argv[1]);
    if (entrada.empty()) {
        std::cerr << "no se pudo leer " << argv[1] << "\n";
        return 1;
    }
    ConfigTsa tsa;
    tsa.url = argv[3];
    auto r = sellar_documento_pdf(entrada, tsa, OpcionesSello{});
    if (!r) {
        std::cerr << r.error().texto() << "\n";
        return 1;
    }
    if (!bench::escribir(argv[2], *r)) {
        std::cerr << "no se pudo escribir " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
