// Firma un PDF con un certificado de un .p12, en una sola actualización incremental:
//   firmar ENTRADA SALIDA P12 CLAVE [--tsa URL] [--caja P,x0,y0,x1,y1] [--certificar N]
// La entrada se proyecta en memoria: la firma copia el archivo una vez y lo resume una vez.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "bench/archivo.hpp"
#include "motor/firma/firmar.hpp"

using namespace brevian::firma;

namespace {

std::string leer(const char* ruta) {
    std::ifstream f(ruta, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::cerr << "uso: firmar ENTRADA SALIDA P12 CLAVE [--tsa URL] [--caja P,x0,y0,x1,y1] [--certificar N]\n";
        return 2;
    }
    OpcionesFirma op;
    ConfigTsa tsa;
    for (int i = 5; i + 1 < argc; i += 2) {
        std::string o = argv[i];
        if (o == "--tsa") {
            tsa.url = argv[i + 1];
            op.tsa = &tsa;
        } else if (o == "--caja") {
            unsigned p = 0;
            float x0, y0, x1, y1;
            if (std::sscanf(argv[i + 1], "%u,%f,%f,%f,%f", &p, &x0, &y0, &x1, &y1) != 5) {
                std::cerr << "--caja P,x0,y0,x1,y1\n";
                return 2;
            }
            op.lugar = LugarNuevo{std::nullopt, p, std::array<float, 4>{x0, y0, x1, y1}};
        } else if (o == "--certificar") {
            op.certificar = static_cast<uint8_t>(std::atoi(argv[i + 1]));
        } else {
            std::cerr << "opción desconocida: " << o << "\n";
            return 2;
        }
    }
    std::string_view entrada = bench::proyectar(argv[1]);
    if (entrada.empty()) {
        std::cerr << "no se pudo leer " << argv[1] << "\n";
        return 1;
    }
    auto firmante = abrir_firmante_archivo(leer(argv[3]), argv[4]);
    if (!firmante) {
        std::cerr << firmante.error().texto() << "\n";
        return 1;
    }
    auto r = firmar_pdf(entrada, **firmante, op);
    if (!r) {
        std::cerr << r.error().texto() << "\n";
        return 1;
    }
    if (!bench::escribir(argv[2], *r)) {
        std::cerr << "no se pudo escribir " << argv[2] << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    return 0;
}
