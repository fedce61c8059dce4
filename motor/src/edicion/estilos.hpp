// Estilos de un texto nuevo sin formato a partir de los tramos del párrafo que sustituye:
// las palabras que siguen conservan sus estilos y las nuevas toman los de las que
// reemplazan o de sus vecinas.
#pragma once

#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/src/analisis/parrafos.hpp"
#include "motor/src/edicion/parrafo.hpp"

namespace brevian::motor {

// Los tramos con estilo de un párrafo analizado (texto de texto_de_parrafo).
std::vector<TramoNuevo> tramos_de_parrafo(const ParrafoTexto& p);

// Falla con "párrafo sin tramos" si no hay tramos viejos y sí palabras nuevas.
Resultado<std::vector<TramoNuevo>> trasladar_estilos(const std::vector<TramoNuevo>& viejos,
                                                     std::string_view texto);

}  // namespace brevian::motor
