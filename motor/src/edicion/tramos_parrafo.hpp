// Un párrafo de una página leído como tramos con estilo, para el editor con formato.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/src/analisis/parrafos.hpp"
#include "motor/src/edicion/parrafo.hpp"
#include "motor/src/pdfium.hpp"

namespace brevian::motor {

// Clave que distingue las fuentes de los tramos: el nombre sin etiqueta de subconjunto.
std::string clave_fuente_de_tramo(const TramoTexto& t);

// Los caracteres del párrafo (texto_de_parrafo) agrupados en tramos de un estilo. Un espacio
// se une al tramo anterior; otro carácter, cuando coinciden negrita, cursiva, color, cuerpo
// (menos de 0,05 pt de diferencia), fuente (por su clave) y subrayado. `modelo` es el
// objeto de texto del primer carácter del tramo; `familia` nunca se rellena.
std::vector<TramoNuevo> estilos_de_tramos(const ParrafoTexto& p);

// El párrafo `indice` de la página `pagina` (los dos desde 0) con sus tramos con estilo,
// sacados de una lectura propia de los bytes (modelo de objetos y otro documento de PDFium).
Resultado<std::pair<ParrafoTexto, std::vector<TramoNuevo>>> tramos_de_parrafo_pdf(
    const pdfium::Pdfium& p, std::string_view bytes, uint32_t pagina, std::size_t indice);

}  // namespace brevian::motor
