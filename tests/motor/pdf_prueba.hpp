// PDF pequeños escritos a mano para las pruebas.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace prueba {

struct PaginaPrueba {
    double ancho = 612;
    double alto = 792;
    int giro = 0;
    std::string contenido = "BT /F1 12 Tf 72 720 Td (Hola) Tj ET";
    std::string extra = "";  // claves añadidas al diccionario de la página
};

// PDF con esas páginas; `catalogo` se añade tal cual al diccionario del catálogo y los
// `objetos` van detrás de las páginas, numerados desde 4 + 2 × páginas.
inline std::string pdf_prueba(const std::vector<PaginaPrueba>& paginas,
                              const std::string& catalogo = "",
                              const std::vector<std::string>& objetos = {}) {
    std::string s = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> desp;
    auto objeto = [&](const std::string& cuerpo) {
        desp.push_back(s.size());
        s += std::to_string(desp.size()) + " 0 obj\n" + cuerpo + "\nendobj\n";
    };
    std::string kids;
    for (std::size_t i = 0; i < paginas.size(); ++i)
        kids += std::to_string(4 + 2 * i) + " 0 R ";
    objeto("<< /Type /Catalog /Pages 2 0 R " + catalogo + ">>");
    objeto("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(paginas.size()) +
           " >>");
    objeto("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    for (std::size_t i = 0; i < paginas.size(); ++i) {
        const auto& p = paginas[i];
        char caja[128];
        std::snprintf(caja, sizeof caja, "[0 0 %g %g]", p.ancho, p.alto);
        std::string pag = "<< /Type /Page /Parent 2 0 R /MediaBox " + std::string(caja) +
                          " /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                          std::to_string(5 + 2 * i) + " 0 R";
        if (p.giro) pag += " /Rotate " + std::to_string(p.giro);
        objeto(pag + " " + p.extra + " >>");
        objeto("<< /Length " + std::to_string(p.contenido.size()) + " >>\nstream\n" +
               p.contenido + "\nendstream");
    }
    for (const auto& o : objetos) objeto(o);
    std::size_t xref = s.size();
    s += "xref\n0 " + std::to_string(desp.size() + 1) + "\n0000000000 65535 f \n";
    for (auto d : desp) {
        char linea[32];
        std::snprintf(linea, sizeof linea, "%010zu 00000 n \n", d);
        s += linea;
    }
    s += "trailer\n<< /Size " + std::to_string(desp.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
    return s;
}

inline std::string pdf_simple(std::size_t n, const std::string& texto = "Hola") {
    std::vector<PaginaPrueba> p(n);
    for (auto& x : p) x.contenido = "BT /F1 12 Tf 72 720 Td (" + texto + ") Tj ET";
    return pdf_prueba(p);
}

}  // namespace prueba
