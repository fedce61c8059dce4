// Exporta páginas a PNG: exportar_imagenes ENTRADA CARPETA [PPP] [PÁGINAS]
// Escribe CARPETA/pagina-N.png de las primeras PÁGINAS (todas si no se da), cada una en
// cuanto está hecha.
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
    // Cada página se escribe en cuanto está hecha: en memoria, la que se dibuja y su PNG.
    auto r = motor::renderizar_paginas(**p, bytes, std::nullopt, paginas, ppp, motor::FormatoImagen::Png, 90,
                                       [&](std::size_t i, std::string png) -> Resultado<void> {
                                           std::ofstream o(std::string(argv[2]) + "/pagina-" + std::to_string(i + 1) + ".png",
                                                           std::ios::binary);
                                           o.write(png.data(), static_cast<std::streamsize>(png.size()));
                                           if (!o) return fallo("no se pudo escribir la página {}", i + 1);
                                           return {};
                                       });
    if (!r) {
        std::cerr << r.error().texto() << "\n";
        return 1;
    }
    return 0;
}
