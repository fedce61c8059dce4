// Biblioteca de FreeType del proceso, con su cerrojo.
#pragma once

#include <mutex>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace brevian::motor::ft {

std::recursive_mutex& cerrojo();
// Nulo si FreeType no arranca.
FT_Library biblioteca();

}  // namespace brevian::motor::ft

#include <cstdint>
#include <optional>
#include <string>

namespace brevian::motor {

// Texto del nombre `id` de la tabla name: el primer registro en inglés de EE. UU. (1033)
// entre los legibles (Unicode, Windows Unicode o Mac Roman en ASCII), si no el primero.
std::optional<std::string> leer_nombre_fuente(FT_Face cara, uint16_t id);

}  // namespace brevian::motor
