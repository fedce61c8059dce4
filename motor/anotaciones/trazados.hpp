// Trozos de trazado de las apariencias: extremos de línea, bordes de nube y elipses.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "motor/anotaciones/anotacion.hpp"

namespace brevian::motor {

// Operador de color: "r g b rg" (relleno) o "r g b RG" (trazo), sin fin de línea.
std::string operador_color(const Color& c, bool relleno);
std::string formatear_punto(Punto p);
// Elipse cerrada inscrita en la caja, en sentido antihorario desde el punto de la derecha.
std::string trazado_elipse(const Caja& c);
// Extremo dibujado en la punta p, apuntando en sentido contrario a q.
std::string trazado_extremo(Extremo e, Punto p, Punto q, float w, const std::optional<Color>& interior);
std::vector<Punto> vertices_de_nube(const Caja& c, bool elipse, float margen);
// Borde de nube alrededor del polígono cerrado, sin operador de pintura. Los lados muy
// largos tienen un número de arcos acotado.
std::string trazado_nube(const std::vector<Punto>& puntos, float d);

// Arcos por lado como mucho.
inline constexpr std::size_t kMaxArcosLado = 4096;

}  // namespace brevian::motor
