// Añadir contenido encima de una página y leer sus recursos heredados.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/pdf/contenido.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::motor {

// Añade operaciones encima del contenido de la página. La primera vez encierra el contenido
// anterior entre q y Q, para que su estado gráfico no alcance lo añadido.
Resultado<void> anadir_contenido_pagina(pdf::Documento& doc, pdf::IdObjeto pagina,
                                        std::vector<pdf::Operacion> ops);

// Copia del diccionario de recursos que se aplica a la página (heredado por /Parent, como
// mucho 64 diccionarios), o nada.
std::optional<pdf::Diccionario> recursos_de_pagina(const pdf::Documento& doc,
                                                   pdf::IdObjeto pagina);

// Pone `objeto` en la categoría de los recursos propios de la página (copiados de los
// heredados), "Font" o "ExtGState", bajo el primer nombre <prefijo><n> libre y lo devuelve.
Resultado<std::string> poner_en_recursos(pdf::Documento& doc, pdf::IdObjeto pagina, std::string_view categoria,
                                         std::string_view prefijo, pdf::Objeto objeto);

}  // namespace brevian::motor
