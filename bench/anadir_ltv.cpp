// Añade los datos de validación a largo plazo de todas las firmas de un PDF:
//   anadir_ltv ENTRADA SALIDA [--sin-red] [--bucle-local]
// Escribe el informe en la salida estándar.
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "bench/archivo.hpp"
#include "motor/firma/ltv.hpp"

using namespace brevian::firma;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "uso: anadir_ltv ENTRADA SALIDA [--sin-red] [--bucle-local]\n";
        return 2;
    }
    ClienteHttp cliente;
    bool red = true;
    for (int i = 3; i < argc; ++i) {
        std::string o = argv[i];
        if (o == "--sin-red") red = false;
        else if (o == "--bucle-local") cliente.permitir_bucle_local = true;
        else {
            std::cerr << "opción desconocida: " << o << "\n";
            return 2;
        }
    }
    std::string_view entrada = bench::proyectar(argv[1]);
    if (entrada.empty()) {
        std::cerr << "no se pudo leer " << argv[1] << "\n";
        return 1;
    }
    auto r = anadir_ltv(entrada, DatosLtv{}, red ? &cliente : nullptr);
    if (!r) {
        std::cerr << texto_fallo_ltv(r.error()) << "\n";
        return 1;
    }
    if (!bench::escribir(argv[2], r->first)) {
        std::cerr << "no se pudo escribir " << argv[2] << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    std::cout << texto_informe_ltv(r->second) << "\n";
    return 0;
}
