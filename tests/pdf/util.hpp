// Construcción de PDF pequeños para las pruebas.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/motor/pdf_prueba.hpp"

namespace prueba {

// Documento mínimo de n páginas: 1 catálogo, 2 árbol, 3.. páginas, y un contenido común.
inline std::string pdf_paginas(int n) {
    std::vector<std::pair<int, std::string>> o;
    o.push_back({1, "<< /Type /Catalog /Pages 2 0 R >>"});
    std::string kids;
    for (int i = 0; i < n; ++i) kids += std::to_string(4 + i) + " 0 R ";
    o.push_back({2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(n) + " >>"});
    o.push_back({3, "<< /Length 10 >>\nstream\nBT (x) ET\n\nendstream"});
    for (int i = 0; i < n; ++i)
        o.push_back({4 + i, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 3 0 R >>"});
    return armar_pdf_numerado(o);
}

}  // namespace prueba
