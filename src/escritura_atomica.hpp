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
    // Se llama con el destino ya resuelto antes de crear el temporal (para limpiar restos de
    // escrituras anteriores); vacía, nada.
    std::function<void(const std::filesystem::path& destino)> antes;
    // Plantilla del contexto de los fallos al crear o escribir el temporal, llenada con su
    // ruta; vacía, sin contexto. El fallo al ponerlo en lugar del destino nunca lo lleva.
    std::string_view contexto;
};

// Pone los datos en el temporal abierto; su error es el texto del sistema.
using EscribirEn = std::function<Resultado<void>(int fd)>;

// Escribe en un temporal nuevo junto al destino (creado en exclusiva y sin seguir enlaces;
// si ese nombre ya existe, prueba el del intento siguiente, hasta 16), lo lleva a disco con
// los permisos del archivo que sustituye y lo cambia de nombre al destino, con la carpeta
// también en disco. Si el destino es un enlace simbólico, se escribe en el archivo al que
// lleva (resuelto una vez) y el enlace queda. El temporal está bloqueado (flock) mientras se
// escribe. Si algo falla, el destino que hubiera queda intacto y el temporal se borra. Una
// ruta con un carácter nulo se rechaza. El error es el texto del sistema, con el contexto de
// `temporal` donde toca.
Resultado<void> escribir_archivo_atomico(const std::filesystem::path& destino, const EscribirEn& escribir,
                                         const Temporal& temporal = {});
Resultado<void> escribir_archivo_atomico(const std::filesystem::path& destino, std::string_view datos,
                                         const Temporal& temporal = {});

// El archivo al que lleva `ruta` siguiendo sus enlaces simbólicos (la ruta misma si no es un
// enlace o aún no existe); las carpetas intermedias no se tocan.
Resultado<std::filesystem::path> resolver_enlace(const std::filesystem::path& ruta);

// Borra junto a `destino` los temporales (los nombres que acepta `es_nuestro`) que dejó
// otro proceso que ya no escribe: archivos normales del mismo usuario, más antiguos que este
// proceso, que nadie tiene bloqueados y que empiezan como un PDF (o están vacíos).
void limpiar_temporales_viejos(const std::filesystem::path& destino,
                               const std::function<bool(const std::string& nombre)>& es_nuestro);

// Escribe todos los datos en fd, reintentando lo que se interrumpe; el error es el texto
// del sistema.
Resultado<void> escribir_todo(int fd, std::string_view datos);

}  // namespace brevian::app
