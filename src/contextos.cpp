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

namespace {

// Lee lo que quede de fd (tam: lo que se espera) y lo cierra.
Resultado<std::string> leer_y_cerrar(int fd, std::size_t tam) {
    // Un solo búfer del tamaño del archivo, leído directamente; lo que haya de más (un
    // archivo que crece mientras se lee) se añade después.
    std::string datos;
    int error = 0;
    auto leer = [&](char* p, std::size_t n) {
        std::size_t hecho = 0;
        while (hecho < n) {
            ssize_t r = ::read(fd, p + hecho, n - hecho);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) error = errno;
            if (r <= 0) break;
            hecho += static_cast<std::size_t>(r);
        }
        return hecho;
    };
    datos.resize_and_overwrite(tam, leer);
    if (!error && datos.size() == tam) {
        char buf[1 << 16];
        while (std::size_t n = leer(buf, sizeof buf)) datos.append(buf, n);
    }
    ::close(fd);
    if (error) return fallo(texto_errno(error));
    return datos;
}

}  // namespace

Resultado<std::string> leer_archivo(const std::filesystem::path& ruta) {
    int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fallo(texto_errno(errno));
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fallo(texto_errno(EISDIR));
    }
    return leer_y_cerrar(fd, st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0);
}

Resultado<std::string> leer_archivo_normal(const std::filesystem::path& ruta, uint64_t maximo) {
    // Sin esperar a que una tubería tenga escritor; el modo sin bloqueo se quita al ver
    // que es un archivo normal.
    int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return fallo(texto_errno(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        int e = errno;
        ::close(fd);
        return fallo(texto_errno(e));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fallo(S_ISDIR(st.st_mode) ? texto_errno(EISDIR) : "no es un archivo normal");
    }
    if (static_cast<uint64_t>(st.st_size) > maximo) {
        ::close(fd);
        return fallo("el archivo es demasiado grande ({} MB; como mucho {} MB)",
                     (static_cast<uint64_t>(st.st_size) + 1048575) / 1048576, maximo / 1048576);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    BRV_PROBAR(std::string datos, leer_y_cerrar(fd, static_cast<std::size_t>(st.st_size)));
    if (datos.size() > maximo) return fallo("el archivo es demasiado grande (como mucho {} MB)", maximo / 1048576);
    return datos;
}

std::string mensaje_no_disponible(std::string_view clave) {
    if (clave == "exportar.pdfa")
        return formatear("Aún no disponible: el motor todavía no incluye {}.",
                         "la conversión a PDF/A");
    return formatear("Aún no disponible en esta versión ({}).", clave);
}

}  // namespace brevian::app
