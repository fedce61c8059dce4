// Anchuras de texto sobre una cara TrueType, para maquetar texto nuevo con ella.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "motor/fuentes/cara.hpp"

namespace brevian::motor {

// Suma de los avances de los glifos del texto, en unidades de diseño; un carácter sin
// glifo o sin avance suma 0.
float avance_de_texto(const CaraTrueType& cara, std::string_view texto);

// La línea más ancha, en puntos: sus palabras unidas por un espacio, medidas en la cara
// al cuerpo `tam`. Sin líneas, 0.
float ancho_maximo_de_lineas(const std::vector<std::vector<std::string>>& lineas, const CaraTrueType& cara,
                             float tam, float unidades_por_em);

}  // namespace brevian::motor
