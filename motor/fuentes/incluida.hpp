// Noto Sans Regular, incluida en el programa: la usan las apariencias de firma y la capa de
// texto reconocido para lo que no cabe en WinAnsi.
#pragma once

#include <string_view>

#include "motor/base/resultado.hpp"
#include "motor/fuentes/cara.hpp"

namespace brevian::motor {

std::string_view bytes_fuente_incluida();
// Se analiza en cada uso: FreeType solo lee el directorio de tablas.
Resultado<CaraTrueType> cara_incluida();

}  // namespace brevian::motor
