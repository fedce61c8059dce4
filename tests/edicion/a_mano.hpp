// PDF escritos a mano, objeto a objeto, con su tabla de referencias.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace prueba {

// El objeto i (desde 1) es cuerpos[i - 1]; el catálogo es el 1.
inline std::string pdf_a_mano(const std::vector<std::string>& cuerpos) {
    std::string s = "%PDF-1.7\n";
    std::vector<std::size_t> pos;
    for (std::size_t i = 0; i < cuerpos.size(); ++i) {
        pos.push_back(s.size());
        s += std::to_string(i + 1) + " 0 obj\n" + cuerpos[i] + "\nendobj\n";
    }
    std::size_t xref = s.size();
    s += "xref\n0 " + std::to_string(cuerpos.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t p : pos) {
        char b[32];
        std::snprintf(b, sizeof b, "%010zu 00000 n \n", p);
        s += b;
    }
    s += "trailer\n<< /Size " + std::to_string(cuerpos.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
    return s;
}

inline std::string flujo(const std::string& datos) {
    return "<< /Length " + std::to_string(datos.size()) + " >>\nstream\n" + datos + "\nendstream";
}

// Una página de 612 × 792 con estos recursos y este contenido: objetos 1 a 4.
inline std::vector<std::string> pagina_a_mano(const std::string& recursos, const std::string& contenido) {
    return {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + recursos + " /Contents 4 0 R >>",
            flujo(contenido)};
}

}  // namespace prueba
