// Escritura de un archivo entero sin dejar nunca un archivo a medias en su sitio.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "motor/base/resultado.hpp"

namespace brevian::app {

// Nombre del temporal del intento `intento` (desde 0) para `destino`, en su misma carpeta.
using NombreTemporal =
    std::function<std::filesystem::path(const std::filesystem::path& destino, unsigned intento)>;

// ".<nombre>.<pid>-<n>-<intento>.tmp": oculto y distinto en cada escritura del proceso.
std::filesystem::path temporal_oculto(const std::filesystem::path& destino, unsigned intento);

// Lo que dice de un nombre de la carpeta si es un temporal nuestro: nada si no lo es; si lo
// es, el pid del proceso que lo escribe cuando el nombre lo lleva, o 0 si no lo lleva.
using EsTemporal = std::function<std::optional<pid_t>(const std::string& nombre)>;
// Los nombres de temporal_oculto para `destino`, con su pid.
EsTemporal es_temporal_oculto_de(const std::filesystem::path& destino);
// Los de temporal_oculto para cualquier destino, con su pid.
std::optional<pid_t> es_temporal_oculto(const std::string& nombre);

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
// lleva (resuelto una vez) y el enlace queda. Un destino que existe y no es un archivo normal
// (tubería, socket, dispositivo) se rechaza, como al leer. Antes de escribir se borran los
// temporales de temporal_oculto que dejaron junto al destino escrituras nuestras que ya no
// siguen (limpiar_temporales_viejos). El temporal está bloqueado (flock) mientras se
// escribe. Si algo falla, el destino que hubiera queda intacto y el temporal se borra. Una
// ruta con un carácter nulo se rechaza. El error va bajo "no se pudo escribir DESTINO" (la
// ruta pedida), o bajo el contexto de `temporal` si falló al crear o escribir el temporal y
// lo tiene; sin ese contexto, lo que falla dentro de `escribir` llega tal cual (los datos de
// la otra forma, que se escriben aquí, llevan el destino).
Resultado<void> escribir_archivo_atomico(const std::filesystem::path& destino, const EscribirEn& escribir,
                                         const Temporal& temporal = {});
Resultado<void> escribir_archivo_atomico(const std::filesystem::path& destino, std::string_view datos,
                                         const Temporal& temporal = {});

// El archivo al que lleva `ruta` siguiendo sus enlaces simbólicos (la ruta misma si no es un
// enlace o aún no existe); las carpetas intermedias no se tocan.
Resultado<std::filesystem::path> resolver_enlace(const std::filesystem::path& ruta);

// Borra junto a `destino` los temporales (los nombres que acepta `es_nuestro`) que dejó
// otro proceso que ya no escribe, tengan lo que tengan dentro: archivos normales del mismo
// usuario que nadie tiene bloqueados y cuyo proceso ya terminó (el pid del nombre ya no es
// el que lo escribía, proceso_terminado) o, si el nombre no lleva pid, más antiguos que este
// proceso.
void limpiar_temporales_viejos(const std::filesystem::path& destino, const EsTemporal& es_nuestro);
// Lo mismo con los de toda la carpeta.
void limpiar_temporales_de(std::filesystem::path carpeta, const EsTemporal& es_nuestro);

// Escribe todos los datos en fd, reintentando lo que se interrumpe; el error es el texto
// del sistema.
Resultado<void> escribir_todo(int fd, std::string_view datos);

}  // namespace brevian::app
