// Comprime un PDF con la pasada del motor y escribe el resultado (se cronometra desde fuera).
// Uso: comprimir entrada.pdf salida.pdf [dpi] [calidad]
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>

#include "motor/servicios/optimizar.hpp"

// Loads the input into one shared buffer, compresses it and writes the result, with the figures on
// stderr. The clock covers only the compression call, so the seconds printed leave out reading and
// writing and will be lower than a time taken from outside. Without the optional arguments it uses
// 150 dpi and JPEG quality 75.
int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "uso: comprimir entrada.pdf salida.pdf [dpi] [calidad]\n";
        return 2;
    }
    // Opened at the end so that tellg gives the size for the buffer; the seek to 0 must come
    // before the read.
    std::ifstream f(argv[1], std::ios::binary | std::ios::ate);
    auto datos = std::make_shared<std::string>(static_cast<std::size_t>(f.tellg()), '\0');
    f.seekg(0);
    f.read(datos->data(), static_cast<std::streamsize>(datos->size()));
    std::shared_ptr<const std::string> entrada = std::move(datos);
    brevian::motor::optimizar::Opciones op;
    op.dpi = argc > 3 ? std::strtof(argv[3], nullptr) : 150.0f;
    op.calidad_jpeg = static_cast<uint8_t>(argc > 4 ? std::atoi(argv[4]) : 75);
    auto t0 = std::chrono::steady_clock::now();
    auto r = brevian::motor::comprimir_pdf(entrada, op);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!r) {
        std::cerr << "error: " << r.error().texto() << "\n";
        return 1;
    }
    std::ofstream(argv[2], std::ios::binary) << r->bytes;
    const auto& i = r->informe;
    std::cerr << "antes " << i.tamano_antes << " B, después " << i.tamano_despues << " B, reducidas "
              << i.imagenes_reducidas << ", omitidas " << i.imagenes_omitidas << ", " << s << " s\n";
}
