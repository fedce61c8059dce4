// Escritura de un archivo entero sin dejar nunca un archivo a medias en su sitio.
#pragma once

#include <filesystem>
#include <string_view>

#include "motor/base/resultado.hpp"

namespace brevian::app {

// Escribe los datos en un temporal nuevo de la misma carpeta (creado en exclusiva), lo
// lleva a disco y lo cambia de nombre al destino. Si algo falla, el destino que hubiera
// queda intacto y el temporal se borra. El error es el texto del sistema, sin contexto.
Resultado<void> escribir_archivo_atomico(const std::filesystem::path& destino, std::string_view datos);

}  // namespace brevian::app
