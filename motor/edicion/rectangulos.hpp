// Rectángulos rellenos encima de una página (las barras de subrayado).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::motor {

struct RectanguloSubrayado {
    float izquierda = 0, abajo = 0, derecha = 0, arriba = 0;  // puntos PDF
    std::array<uint8_t, 4> color{0, 0, 0, 255};               // el relleno usa rojo, verde y azul
};

// Página desde 1. Cada rectángulo es q, rg, re, f, Q en un flujo nuevo sobre el contenido,
// en el espacio de usuario inicial de la página. Sin rectángulos devuelve los mismos bytes.
Resultado<std::string> rellenar_rectangulos(std::string_view bytes, uint32_t pagina,
                                            const std::vector<RectanguloSubrayado>& rectangulos);
Resultado<void> rellenar_rectangulos(pdf::Documento& doc, uint32_t pagina,
                                     const std::vector<RectanguloSubrayado>& rectangulos);

}  // namespace brevian::motor
