#include "src/escritura_atomica.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "src/contextos.hpp"

namespace brevian::app {

std::filesystem::path temporal_oculto(const std::filesystem::path& destino, unsigned intento) {
    static std::atomic<unsigned> contador{0};
    std::string nombre = ".";
    nombre += destino.filename().native();
    // Un nombre largo deja sitio para el sufijo.
    if (nombre.size() > 200) nombre.resize(200);
    nombre += formatear(".{}-{}-{}.tmp", static_cast<long>(::getpid()), contador.fetch_add(1), intento);
    return destino.parent_path() / nombre;
}

Resultado<void> escribir_todo(int fd, std::string_view datos) {
    std::size_t hecho = 0;
    while (hecho < datos.size()) {
        ssize_t n = ::write(fd, datos.data() + hecho, datos.size() - hecho);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fallo(texto_errno(errno));
        }
        hecho += static_cast<std::size_t>(n);
    }
    return {};
}

Resultado<void> escribir_archivo_atomico(const std::filesystem::path& destino, const EscribirEn& escribir,
                                         const Temporal& t) {
    if (destino.empty() || !destino.has_filename()) return fallo(texto_errno(EISDIR));
    struct stat st {};
    bool existe = ::stat(destino.c_str(), &st) == 0;
    if (existe && S_ISDIR(st.st_mode)) return fallo(texto_errno(EISDIR));

    std::filesystem::path temporal;
    auto fallo_temporal = [&](Error e) -> std::unexpected<Error> {
        if (t.contexto.empty()) return std::unexpected(std::move(e));
        return con_contexto(std::move(e), formatear(t.contexto, texto_de_ruta(temporal)));
    };
    int fd = -1;
    for (unsigned intento = 0; intento < 16 && fd < 0; ++intento) {
        temporal = t.nombre(destino, intento);
        fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return fallo_temporal(Error(texto_errno(errno)));
    }
    if (fd < 0) return fallo_temporal(Error(texto_errno(EEXIST)));
    // El archivo sustituido conserva sus permisos.
    if (existe && S_ISREG(st.st_mode)) (void)::fchmod(fd, st.st_mode & 07777);

    auto escrito = escribir(fd);
    if (escrito && ::fsync(fd) != 0) escrito = fallo(texto_errno(errno));
    if (::close(fd) != 0 && escrito) escrito = fallo(texto_errno(errno));
    if (!escrito) {
        ::unlink(temporal.c_str());
        return fallo_temporal(std::move(escrito).error());
    }

    if (::rename(temporal.c_str(), destino.c_str()) != 0) {
        int e = errno;
        ::unlink(temporal.c_str());
        return fallo(texto_errno(e));
    }
    // El cambio de nombre queda en disco con la carpeta.
    std::filesystem::path carpeta = destino.parent_path();
    if (carpeta.empty()) carpeta = ".";
    int dfd = ::open(carpeta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        (void)::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

Resultado<void> escribir_archivo_atomico(const std::filesystem::path& destino, std::string_view datos,
                                         const Temporal& temporal) {
    return escribir_archivo_atomico(destino, [datos](int fd) { return escribir_todo(fd, datos); }, temporal);
}

}  // namespace brevian::app
