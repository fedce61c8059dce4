// Tramos de texto del análisis hechos a mano para las pruebas del modelado.
#pragma once

#include <string>

#include "motor/edicion/analisis/parrafos.hpp"

namespace prueba {

inline brevian::motor::TramoTexto tramo_texto(std::string texto, float x, float derecha, float y = 700,
                                             float tamano = 10) {
    brevian::motor::TramoTexto t;
    t.texto = std::move(texto);
    t.fuente = "Helvetica";
    t.x = x;
    t.derecha = derecha;
    t.y = y;
    t.tamano = tamano;
    return t;
}

}  // namespace prueba
