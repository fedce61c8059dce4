// Escritura de un archivo por medio de un temporal junto al destino.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "src/contextos.hpp"
#include "src/documentos/documentos.hpp"
#include "src/escritura_atomica.hpp"

namespace brevian::app {

namespace {

std::string marca_aleatoria() {
    unsigned char b[6] = {};
    if (::getrandom(b, sizeof b, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof b)) {
        // Sin azar del sistema basta con algo distinto en cada intento.
        static unsigned contador = 0;
        unsigned v = static_cast<unsigned>(::getpid()) * 2654435761u + ++contador;
        std::memcpy(b, &v, sizeof v);
    }
    static const char* hex = "0123456789abcdef";
    std::string s;
    for (unsigned char c : b) {
        s.push_back(hex[c >> 4]);
        s.push_back(hex[c & 15]);
    }
    return s;
}

}  // namespace

std::filesystem::path ruta_temporal(const std::filesystem::path& destino, std::string_view marca) {
    std::string nombre = destino.filename().native();
    std::size_t punto = nombre.rfind('.');
    std::string base = (punto == std::string::npos || punto == 0) ? nombre : nombre.substr(0, punto);
    if (!marca.empty()) {
        base += '.';
        base += marca;
    }
    base += ".pdf.brevian-tmp";
    return destino.parent_path() / base;
}

Resultado<void> escribir_reemplazando(const std::filesystem::path& destino,
                                      std::string_view datos) {
    return escribir_reemplazando(destino, [datos](int fd) { return escribir_todo(fd, datos); });
}

Resultado<void> escribir_reemplazando(const std::filesystem::path& destino,
                                      const std::function<Resultado<void>(int fd)>& escribir) {
    // El temporal se crea en exclusiva y sin seguir enlaces: lo que ya hubiera con ese
    // nombre (otro guardado, un enlace puesto ahí) no se toca, y se prueba otro nombre.
    std::filesystem::path temporal;
    int fd = -1;
    for (int intento = 0; intento < 16 && fd < 0; ++intento) {
        temporal = ruta_temporal(destino, intento == 0 ? std::string() : marca_aleatoria());
        fd = ::open(temporal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return fallo("no se pudo escribir {}: {}", texto_de_ruta(temporal), texto_sistema(errno));
    }
    if (fd < 0)
        return fallo("no se pudo escribir {}: {}", texto_de_ruta(temporal), texto_sistema(EEXIST));

    // El archivo que se sustituye conserva sus permisos.
    struct stat st {};
    if (::stat(destino.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        (void)::fchmod(fd, st.st_mode & 07777);

    auto escrito = escribir(fd);
    if (escrito && ::fsync(fd) != 0) escrito = fallo(texto_sistema(errno));
    int cerrado = ::close(fd);
    if (escrito && cerrado != 0) escrito = fallo(texto_sistema(errno));
    if (!escrito) {
        ::unlink(temporal.c_str());
        return con_contexto(std::move(escrito).error(),
                            formatear("no se pudo escribir {}", texto_de_ruta(temporal)));
    }
    return cambiar_por_temporal(temporal, destino);
}

}  // namespace brevian::app
