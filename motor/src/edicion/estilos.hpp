// Estilos de un texto nuevo sin formato a partir de los tramos del párrafo que sustituye:
// las palabras que siguen conservan sus estilos y las nuevas toman los de las que
// reemplazan o de sus vecinas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/src/analisis/parrafos.hpp"
#include "motor/src/edicion/parrafo.hpp"

namespace brevian::motor {

// Los tramos con estilo de un párrafo analizado (texto de texto_de_parrafo).
std::vector<TramoNuevo> tramos_de_parrafo(const ParrafoTexto& p);

// Un tramo con estilo del editor rico: texto, negrita, cursiva, subrayado, color, cuerpo,
// objeto modelo y familia.
using TramoRico = TramoNuevo;

// Los tramos con estilo de un párrafo analizado, en orden de lectura: se unen los caracteres
// seguidos de igual negrita, cursiva, color, subrayado y fuente y cuerpos a menos de 0,05 pt;
// un espacio va siempre con el tramo anterior.
std::vector<TramoRico> estilos_de_tramos(const ParrafoTexto& p);

// Párrafo y tramos con estilo para el editor rico, sobre una copia recién abierta de los bytes.
Resultado<std::pair<ParrafoTexto, std::vector<TramoRico>>> tramos_de_parrafo_pdf(const pdfium::Pdfium& p,
                                                                                 std::string_view bytes,
                                                                                 uint32_t pagina,
                                                                                 std::size_t indice);

// Falla con "párrafo sin tramos" si no hay tramos viejos y sí palabras nuevas.
Resultado<std::vector<TramoNuevo>> trasladar_estilos(const std::vector<TramoNuevo>& viejos,
                                                     std::string_view texto);

}  // namespace brevian::motor
