// Cuenta las páginas de un PDF con el modelo de objetos: paginas ENTRADA
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "motor/pdf/documento.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "uso: paginas ENTRADA\n";
        return 1;
    }
    std::ifstream f(argv[1], std::ios::binary);
    if (!f) {
        std::cerr << "no se pudo leer " << argv[1] << "\n";
        return 1;
    }
    f.seekg(0, std::ios::end);
    auto n = f.tellg();
    f.seekg(0);
    auto datos = std::make_shared<std::string>(n < 0 ? std::size_t{0} : static_cast<std::size_t>(n), '\0');
    f.read(datos->data(), static_cast<std::streamsize>(datos->size()));
    auto doc = brevian::pdf::cargar(std::shared_ptr<const std::string>(datos));
    if (!doc) {
        std::cerr << "no se pudo leer el PDF: " << doc.error().texto() << "\n";
        return 1;
    }
    std::cout << doc->num_paginas() << "\n";
    return 0;
}
