// Una página escrita a mano, objeto a objeto (el PDF lo arma armar_pdf).
#pragma once

#include <string>
#include <vector>

#include "tests/motor/pdf_prueba.hpp"

namespace prueba {

// Una página de 612 × 792 con estos recursos y este contenido: objetos 1 a 4.
inline std::vector<std::string> pagina_a_mano(const std::string& recursos, const std::string& contenido) {
    return {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources " + recursos + " /Contents 4 0 R >>",
            flujo(contenido)};
}

}  // namespace prueba
