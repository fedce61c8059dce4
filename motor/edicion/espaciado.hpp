// Espaciado entre caracteres que muestra en la página la fuente de un párrafo.
#pragma once

#include "motor/edicion/analisis/parrafos.hpp"

namespace brevian::motor {

// Espacio de más por glifo, en em, que deja la fuente del tramo dado en el párrafo: la
// mediana de lo que cada tramo medible ocupa de más hasta el siguiente. 0 con tres tramos
// medibles o menos, o cuando sale menos de 0,01 em.
float estimar_espaciado(const ParrafoTexto& parrafo, const TramoTexto& tramo);

}  // namespace brevian::motor
