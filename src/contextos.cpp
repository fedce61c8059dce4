#include "src/contextos.hpp"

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
    int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fallo(texto_errno(errno));
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fallo(texto_errno(EISDIR));
    }
    std::string datos;
    if (st.st_size > 0) datos.reserve(static_cast<std::size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            return fallo(texto_errno(e));
        }
        if (n == 0) break;
        datos.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return datos;
}

std::string mensaje_no_disponible(std::string_view clave) {
    if (clave == "exportar.pdfa")
        return formatear("Aún no disponible: el motor todavía no incluye {}.",
                         "la conversión a PDF/A");
    return formatear("Aún no disponible en esta versión ({}).", clave);
}

}  // namespace brevian::app
