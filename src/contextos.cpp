#include "src/contextos.hpp"

#include "motor/base/archivo.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brevian::app {

std::string texto_errno(int e) {
    char buf[256];
    // Versión GNU de strerror_r: devuelve el texto.
    return std::string(strerror_r(e, buf, sizeof buf));
}

Resultado<std::string> leer_archivo(const std::filesystem::path& ruta) {
    return leer_archivo_entero(ruta);
}

std::string mensaje_no_disponible(std::string_view clave) {
    if (clave == "exportar.pdfa")
        return formatear("Aún no disponible: el motor todavía no incluye {}.",
                         "la conversión a PDF/A");
    return formatear("Aún no disponible en esta versión ({}).", clave);
}

}  // namespace brevian::app
