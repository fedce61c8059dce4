/*
 * Reads whole files into memory and builds the texts for system errors and for features that are
 * not available. One reader sizes its buffer from fstat and refuses folders; the other takes
 * normal files only and enforces a byte limit. Both retry reads interrupted by a signal and keep
 * errno before closing the descriptor, since close may change it.
 */
#include "src/contextos.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brevian::app {

std::string texto_errno(int e) {
    // The system may leave buf untouched and return a pointer to a fixed text, so the returned
    // pointer is what gets copied.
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
    // Un solo búfer del tamaño del archivo, leído directamente; lo que haya de más (un
    // archivo que crece mientras se lee) se añade después.
    std::string datos;
    // Some files, such as those in /proc, report size 0; they are then read entirely by the block
    // loop below.
    const std::size_t tam = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    int error = 0;
    // Returns less than n only at the end of the file or on an error. resize_and_overwrite takes
    // that count as the final length of the string.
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
    // A short first read already means end or error, so only a full one is followed by more
    // reading.
    if (!error && datos.size() == tam) {
        char buf[1 << 16];
        while (std::size_t n = leer(buf, sizeof buf)) datos.append(buf, n);
    }
    ::close(fd);
    if (error) return fallo(texto_errno(error));
    return datos;
}

Resultado<std::string> leer_archivo_acotado(const std::filesystem::path& ruta, std::size_t tope) {
    // Sin bloqueo al abrir: una tubería con nombre no espera a quien escriba.
    int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fallo(texto_errno(errno));
    struct stat st {};
    // Because the open does not block, a pipe gets this far and is refused before any read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fallo("no es un archivo normal");
    }
    if (static_cast<std::uint64_t>(st.st_size) > tope) {
        ::close(fd);
        return fallo("el archivo ocupa más de {} bytes", tope);
    }
    std::string datos;
    char buf[1 << 16];
    int error = 0;
    // The loop may go past the limit by up to one buffer, which is how a file that grew after
    // fstat is noticed. With a limit of 100, exactly 100 bytes are accepted after one more read
    // returns 0; 101 are refused.
    while (datos.size() <= tope) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) error = errno;
        if (r <= 0) break;
        datos.append(buf, static_cast<std::size_t>(r));
    }
    ::close(fd);
    if (error) return fallo(texto_errno(error));
    if (datos.size() > tope) return fallo("el archivo ocupa más de {} bytes", tope);
    return datos;
}

std::string mensaje_no_disponible(std::string_view clave) {
    if (clave == "exportar.pdfa")
        return formatear("Aún no disponible: el motor todavía no incluye {}.",
                         "la conversión a PDF/A");
    return formatear("Aún no disponible en esta versión ({}).", clave);
}

}  // namespace brevian::app
