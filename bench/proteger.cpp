// proteger IN OUT APERTURA PERMISOS: cifra IN con AES-256 y todos los permisos; un
// argumento vacío es que no hay esa contraseña.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "motor/proteccion/proteccion.hpp"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "uso: proteger ENTRADA SALIDA APERTURA PERMISOS\n";
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "no se pudo abrir " << argv[1] << "\n";
        return 1;
    }
    in.seekg(0, std::ios::end);
    const auto n = in.tellg();
    in.seekg(0);
    std::string bytes(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n < 0 || !in.read(bytes.data(), n)) {
        std::cerr << "no se pudo leer " << argv[1] << "\n";
        return 1;
    }
    auto r = brevian::motor::proteger_pdf(bytes, argv[3], argv[4], brevian::motor::Permisos{});
    if (!r) {
        std::cerr << r.error().texto() << "\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(r->data(), static_cast<std::streamsize>(r->size()));
    if (!out.flush()) {
        std::cerr << "no se pudo escribir " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
