// Construcción de PDF pequeños para las pruebas.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace prueba {

// Objetos (número, cuerpo) con tabla clásica correcta; trailer_extra va dentro del trailer.
inline std::string pdf(const std::vector<std::pair<int, std::string>>& objetos,
                       const std::string& trailer_extra = "/Root 1 0 R") {
    std::string s = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::pair<int, std::size_t>> pos;
    int max = 0;
    for (const auto& [n, cuerpo] : objetos) {
        pos.push_back({n, s.size()});
        s += std::to_string(n) + " 0 obj\n" + cuerpo + "\nendobj\n";
        max = std::max(max, n);
    }
    std::size_t xref = s.size();
    s += "xref\n0 " + std::to_string(max + 1) + "\n0000000000 65535 f \n";
    for (int i = 1; i <= max; ++i) {
        std::size_t off = 0;
        bool hay = false;
        for (auto& [n, p] : pos)
            if (n == i) off = p, hay = true;
        char linea[32];
        std::snprintf(linea, sizeof linea, "%010zu 00000 %c \n", off, hay ? 'n' : 'f');
        s += linea;
    }
    s += "trailer\n<< /Size " + std::to_string(max + 1) + " " + trailer_extra + " >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
    return s;
}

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
    return pdf(o);
}

}  // namespace prueba
