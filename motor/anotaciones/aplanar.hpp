// Aplanar anotaciones: cada una visible y con apariencia se pinta en el contenido de su
// página como XObject de formulario; en /Annots quedan solo enlaces y campos.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::motor {

// Sin página: todas. No poda.
Resultado<void> aplanar_anotaciones(pdf::Documento& doc, std::optional<uint64_t> pagina);
Resultado<std::string> aplanar_anotaciones_pdf(std::string_view bytes, std::optional<uint64_t> pagina);

}  // namespace brevian::motor
