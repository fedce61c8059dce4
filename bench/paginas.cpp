// Cuenta las páginas de un PDF con el modelo de objetos: paginas ENTRADA
#include <cstdlib>
#include <iostream>
#include <string>

#include "motor/pdf/documento.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "uso: paginas ENTRADA\n";
        return 1;
    }
    auto doc = brevian::pdf::cargar_archivo(argv[1]);
    if (!doc) {
        std::cerr << "no se pudo leer el PDF: " << doc.error().texto() << "\n";
        return 1;
    }
    std::cout << doc->num_paginas() << std::endl;
    // Sin liberar el documento: el sistema recoge la memoria de golpe.
    std::_Exit(0);
}
