// Párrafos del modelo a partir de las líneas de texto de una zona de la página.
#pragma once

#include <vector>

#include "motor/edicion/analisis/parrafos.hpp"
#include "motor/oficina/modelo.hpp"

namespace brevian::motor::oficina {

// Una línea que empieza por un marcador de lista, o que tiene una viñeta dibujada justo a
// su izquierda, empieza párrafo. `vinetas`: cajas de las formas rellenas pequeñas.
std::vector<ParrafoModelo> modelar_parrafos(std::vector<LineaTexto> lineas, float limite_izquierdo,
                                            float limite_derecho, const std::vector<CajaBloque>& vinetas);

}  // namespace brevian::motor::oficina
