// Carga un PDF con el modelo de objetos y lo reescribe entero: reescribir [opciones] ENTRADA SALIDA
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "motor/pdf/documento.hpp"


int main(int argc, char** argv) {
    std::vector<std::string> posicionales;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.size() > 2 && a.starts_with("--")) {
            std::cerr << "opción desconocida: " << a << "\n";
            return 1;
        }
        posicionales.push_back(a);
    }
    if (posicionales.size() != 2) {
        std::cerr << "uso: reescribir ENTRADA SALIDA\n";
        return 1;
    }
    auto doc = brevian::pdf::cargar_archivo(posicionales[0]);
    if (!doc) {
        std::cerr << "no se pudo leer el PDF: " << doc.error().texto() << "\n";
        return 1;
    }
    auto salida = brevian::pdf::escribir(*doc);
    if (!salida) {
        std::cerr << salida.error().texto() << "\n";
        return 1;
    }
    std::FILE* f = std::fopen(posicionales[1].c_str(), "wb");
    if (!f || std::fwrite(salida->data(), 1, salida->size(), f) != salida->size() || std::fclose(f) != 0) {
        std::cerr << "no se pudo escribir " << posicionales[1] << "\n";
        return 1;
    }
    return 0;
}
