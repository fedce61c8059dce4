// Subconjunto de una fuente TrueType que conserva los números de glifo: los glifos que no
// se usan quedan vacíos, y se quitan las tablas que un PDF no necesita.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "motor/base/resultado.hpp"

namespace brevian::motor {

// `bytes` es un archivo con una sola cara, o una colección con `indice_cara`. El glifo 0 y
// los componentes de los glifos compuestos se incluyen siempre.
Resultado<std::string> subconjuntar_truetype(std::string_view bytes, uint32_t indice_cara,
                                             const std::set<uint32_t>& glifos);

}  // namespace brevian::motor
