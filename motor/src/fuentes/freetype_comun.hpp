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
