/*
 * Reads a path whole into a string, accepting just regular files up to a byte limit.
 * leer_archivo_entero chains the two halves: abrir_para_leer checks the path, opens it without
 * blocking and checks the descriptor, then leer_entero reads the size found there plus whatever
 * was appended since. ArchivoLectura carries that size and owns the descriptor, so an early error
 * return still closes it.
 */
#include "motor/base/archivo.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace brevian {

namespace {

std::string texto_de_errno(int e) {
    char buf[256];
    // The GNU strerror_r returns the text and may leave buf unused, so the returned pointer is
    // what counts.
    return std::string(strerror_r(e, buf, sizeof buf));
}

std::string tamano_legible(std::uint64_t n) {
    // Just exact multiples are shortened, so a limit is not rounded: 256 << 20 gives "256 MiB" and
    // one byte more gives "268435457 bytes".
    if (n >= (std::uint64_t{1} << 30) && n % (std::uint64_t{1} << 30) == 0) return formatear("{} GiB", n >> 30);
    if (n >= (std::uint64_t{1} << 20) && n % (std::uint64_t{1} << 20) == 0) return formatear("{} MiB", n >> 20);
    return formatear("{} bytes", n);
}

}  // namespace

Resultado<void> ruta_admisible(std::string_view ruta) {
    if (ruta.empty()) return fallo("la ruta está vacía");
    if (ruta.find('\0') != std::string_view::npos) return fallo("la ruta contiene un carácter nulo");
    return {};
}

Resultado<void> es_archivo_normal(unsigned modo) {
    if (S_ISDIR(modo)) return fallo(texto_de_errno(EISDIR));
    if (S_ISFIFO(modo) || S_ISSOCK(modo)) return fallo("no es un archivo normal sino una tubería o un socket");
    if (S_ISCHR(modo) || S_ISBLK(modo)) return fallo("no es un archivo normal sino un dispositivo");
    if (!S_ISREG(modo)) return fallo("no es un archivo normal");
    return {};
}

ArchivoLectura::~ArchivoLectura() {
    if (fd_ >= 0) ::close(fd_);
}

Resultado<ArchivoLectura> abrir_para_leer(const std::filesystem::path& ruta, std::uint64_t limite) {
    BRV_PROBAR_VACIO(ruta_admisible(ruta));
    // Sin O_NONBLOCK, abrir una tubería sin escritor espera para siempre.
    int fd = ::open(ruta.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return fallo(texto_de_errno(errno));
    // Owned from here with a provisional size of 0, so the error returns below close it.
    ArchivoLectura a(fd, 0);
    struct stat st {};
    if (::fstat(fd, &st) != 0) return fallo(texto_de_errno(errno));
    BRV_PROBAR_VACIO(es_archivo_normal(st.st_mode));
    const std::uint64_t tam = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    if (tam > limite) return fallo("el archivo pasa de {}, lo más que se lee", tamano_legible(limite));
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // The size is fixed at construction, so ownership moves to a second object; a is left with -1
    // and closes nothing.
    ArchivoLectura r(a.soltar(), tam);
    return r;
}

Resultado<std::string> leer_entero(const ArchivoLectura& a, std::uint64_t limite) {
    // Un solo búfer del tamaño del archivo, leído directamente; lo que haya de más (un
    // archivo que crece mientras se lee) se añade después.
    std::string datos;
    const std::size_t tam = static_cast<std::size_t>(a.tam());
    int error = 0;
    auto leer = [&](char* p, std::size_t n) {
        std::size_t hecho = 0;
        // Short reads and EINTR are retried, so a count below n means end of file or an error.
        while (hecho < n) {
            ssize_t r = ::read(a.fd(), p + hecho, n - hecho);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) error = errno;
            if (r <= 0) break;
            hecho += static_cast<std::size_t>(r);
        }
        return hecho;
    };
    datos.resize_and_overwrite(tam, leer);
    // A short first read means the file shrank, so there is no tail to look for. With a reported
    // size of 0, this loop reads everything.
    if (!error && datos.size() == tam) {
        char buf[1 << 16];
        while (std::size_t n = leer(buf, sizeof buf)) {
            if (datos.size() + n > limite)
                return fallo("el archivo pasa de {}, lo más que se lee", tamano_legible(limite));
            datos.append(buf, n);
        }
    }
    if (error) return fallo(texto_de_errno(error));
    return datos;
}

Resultado<std::string> leer_archivo_entero(const std::filesystem::path& ruta, std::uint64_t limite) {
    BRV_PROBAR(ArchivoLectura a, abrir_para_leer(ruta, limite));
    return leer_entero(a, limite);
}

}  // namespace brevian
