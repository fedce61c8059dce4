// Entrada y salida de archivos de los conductores: la entrada se proyecta en memoria (sin
// copiarla) y la salida se escribe de una vez.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

namespace bench {

// Vista de todo el archivo, proyectado; vacía si no se puede.
inline std::string_view proyectar(const char* ruta) {
    int fd = ::open(ruta, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_size == 0) {
        ::close(fd);
        return {};
    }
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return {};
    return {static_cast<const char*>(p), static_cast<std::size_t>(st.st_size)};
}

inline bool escribir(const char* ruta, std::string_view datos) {
    int fd = ::open(ruta, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t hecho = 0;
    while (hecho < datos.size()) {
        ssize_t n = ::write(fd, datos.data() + hecho, datos.size() - hecho);
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        hecho += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0;
}

}  // namespace bench
