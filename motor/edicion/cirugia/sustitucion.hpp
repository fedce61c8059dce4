// Tras escribir el texto nuevo de un párrafo al final del contenido: quitar los operadores
// de texto del párrafo viejo y llevar los bloques de texto nuevos al sitio donde se pintaba.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::motor {

// `ordinales_parrafo`: ordinales de texto del párrafo viejo; `total_esperado`: operaciones
// de texto que debe tener la página ahora; `primer_ordinal_nuevo`: el del primer texto
// nuevo; `primera_operacion_nueva`: índice de operación donde empieza el contenido nuevo.
Resultado<std::string> sustituir_operadores_parrafo(std::string_view bytes, uint32_t pagina,
                                                    const std::set<uint64_t>& ordinales_parrafo,
                                                    uint64_t total_esperado, uint64_t primer_ordinal_nuevo,
                                                    uint64_t primera_operacion_nueva);
// Lo mismo sobre un documento cargado, sin guardarlo.
Resultado<void> sustituir_operadores_en(pdf::Documento& doc, uint32_t pagina,
                                        const std::set<uint64_t>& ordinales_parrafo, uint64_t total_esperado,
                                        uint64_t primer_ordinal_nuevo, uint64_t primera_operacion_nueva);

}  // namespace brevian::motor
