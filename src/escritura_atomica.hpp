// Escritura de un archivo entero sin dejar nunca un archivo a medias en su sitio.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "motor/base/resultado.hpp"

namespace brevian::app {

// Nombre del temporal del intento `intento` (desde 0) para `destino`, en su misma carpeta.
using NombreTemporal =
    std::function<std::filesystem::path(const std::filesystem::path& destino, unsigned intento)>;

// ".<nombre>.<pid>-<n>-<intento>.tmp": oculto y distinto en cada escritura del proceso.
std::filesystem::path temporal_oculto(const std::filesystem::path& destino, unsigned intento);

struct Temporal {
    NombreTemporal nombre = temporal_oculto;
    // Plantilla del contexto de los fallos al crear o escribir el temporal, llenada con su
    // ruta; vacía, sin contexto. El fallo al ponerlo en lugar del destino nunca lo lleva.
    std::string_view contexto;
};

// Pone los datos en el temporal abierto; su error es el texto del sistema.
using EscribirEn = std::function<Resultado<void>(int fd)>;

// Escribe en un temporal nuevo junto al destino (creado en exclusiva y sin seguir enlaces;
// si ese nombre ya existe, prueba el del intento siguiente, hasta 16), lo lleva a disco con
// los permisos del archivo que sustituye y lo cambia de nombre al destino, con la carpeta
// también en disco. Si algo falla, el destino que hubiera queda intacto y el temporal se
// borra. El error es el texto del sistema, con el contexto de `temporal` donde toca.
Resultado<void> escribir_archivo_atomico(const std::filesystem::path& destino, const EscribirEn& escribir,
                                         const Temporal& temporal = {});
Resultado<void> escribir_archivo_atomico(const std::filesystem::path& destino, std::string_view datos,
                                         const Temporal& temporal = {});

// Escribe todos los datos en fd, reintentando lo que se interrumpe; el error es el texto
// del sistema.
Resultado<void> escribir_todo(int fd, std::string_view datos);

}  // namespace brevian::app
