// Escritores del modelo: cada uno lee un ModeloDocumento y devuelve los bytes del archivo.
// Los paquetes ZIP solo fallan si superan los topes del formato ZIP.
#pragma once

#include <string>

#include "motor/base/resultado.hpp"
#include "motor/oficina/modelo.hpp"

namespace brevian::motor::oficina {

Resultado<std::string> escribir_docx(const ModeloDocumento& modelo);
Resultado<std::string> escribir_xlsx(const ModeloDocumento& modelo);
std::string escribir_html(const ModeloDocumento& modelo);
std::string escribir_rtf(const ModeloDocumento& modelo);

// Texto plano del cuerpo: un párrafo por línea; las filas de tabla con sus celdas separadas
// por tabuladores (los párrafos de una celda, por saltos de línea).
std::string texto_del_modelo(const ModeloDocumento& modelo);

}  // namespace brevian::motor::oficina
