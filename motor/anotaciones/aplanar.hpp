// Aplanar anotaciones: cada una visible y con apariencia se pinta en el contenido de su
// página como XObject de formulario; en /Annots quedan solo enlaces y campos.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "motor/base/resultado.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::motor {

// Sin página: todas. No poda. Qué se pinta lo dice se_dibuja_al_aplanar según el destino.
Resultado<void> aplanar_anotaciones(pdf::Documento& doc, std::optional<uint64_t> pagina,
                                    DestinoAplanado destino = DestinoAplanado::Pantalla);
Resultado<std::string> aplanar_anotaciones_pdf(std::string_view bytes, std::optional<uint64_t> pagina,
                                               DestinoAplanado destino = DestinoAplanado::Pantalla);

}  // namespace brevian::motor
