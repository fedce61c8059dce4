// Escritura de un archivo entero sin dejar nunca un archivo a medias en su sitio.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "motor/base/resultado.hpp"

namespace brevian::app {

// Escribe los datos en un temporal nuevo de la misma carpeta (creado en exclusiva), lo
// lleva a disco y lo cambia de nombre al destino. Si algo falla, el destino que hubiera
// queda intacto y el temporal se borra. El error es el texto del sistema, sin contexto.
Resultado<void> escribir_archivo_atomico(const std::filesystem::path& destino, std::string_view datos);

// Piezas de la misma escritura para quien nombra su temporal de otra forma.
// El texto del sistema para un errno.
std::string texto_sistema(int e);
// Escribe todos los datos en fd (reintentando lo que se interrumpe) y los lleva a disco.
Resultado<void> escribir_todo(int fd, std::string_view datos);
// Cambia el temporal por el destino (si no puede, borra el temporal) y lleva a disco la
// carpeta. El error es el texto del sistema.
Resultado<void> cambiar_por_temporal(const std::filesystem::path& temporal, const std::filesystem::path& destino);

}  // namespace brevian::app
