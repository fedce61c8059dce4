// Exporta páginas a PNG: exportar_imagenes ENTRADA CARPETA [PPP] [PÁGINAS]
// Escribe CARPETA/pagina-N.png de las primeras PÁGINAS (todas si no se da).
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "motor/servicios/exportar.hpp"
#include "motor/pdfium/pdfium.hpp"

using namespace brevian;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "uso: exportar_imagenes ENTRADA CARPETA [PPP] [PÁGINAS]\n";
        return 1;
    }
    std::ifstream f(argv[1], std::ios::binary);
    auto bytes = std::make_shared<const std::string>(std::istreambuf_iterator<char>(f),
                                                     std::istreambuf_iterator<char>());
    float ppp = argc > 3 ? std::strtof(argv[3], nullptr) : 150.0f;
    std::optional<std::vector<uint32_t>> paginas;
    if (argc > 4) {
        paginas.emplace();
        for (uint32_t i = 0, n = uint32_t(std::atoi(argv[4])); i < n; ++i) paginas->push_back(i);
    }
    auto p = pdfium::inicializar_pdfium();
    if (!p) {
        std::cerr << p.error().texto() << "\n";
        return 1;
    }
    auto r = motor::renderizar_paginas(**p, bytes, std::nullopt, paginas, ppp, motor::FormatoImagen::Png, 90);
    if (!r) {
        std::cerr << r.error().texto() << "\n";
        return 1;
    }
    for (std::size_t i = 0; i < r->size(); ++i) {
        std::ofstream o(std::string(argv[2]) + "/pagina-" + std::to_string(i + 1) + ".png", std::ios::binary);
        o.write((*r)[i].data(), static_cast<std::streamsize>((*r)[i].size()));
        if (!o) return 1;
    }
    return 0;
}
