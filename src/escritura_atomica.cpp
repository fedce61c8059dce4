#include "src/escritura_atomica.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "motor/base/archivo.hpp"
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

namespace {

// Segundos desde 1970 en que arrancó este proceso (de /proc); 0 si no se sabe.
std::time_t leer_inicio_del_proceso() {
    std::ifstream st("/proc/self/stat");
    std::string linea;
    if (!std::getline(st, linea)) return std::time_t{0};
    std::size_t cierre = linea.rfind(')');
    if (cierre == std::string::npos) return std::time_t{0};
    std::istringstream campos(linea.substr(cierre + 2));
    std::string c;
    unsigned long long ticks = 0;
    // El campo 22 del total es el 20.º tras el nombre.
    for (int i = 0; i < 20 && campos >> c; ++i)
        if (i == 19) ticks = std::stoull(c);
    std::ifstream s("/proc/stat");
    std::string clave;
    long long btime = 0;
    while (s >> clave)
        if (clave == "btime") {
            s >> btime;
            break;
        }
    long hz = ::sysconf(_SC_CLK_TCK);
    if (btime <= 0 || hz <= 0) return std::time_t{0};
    return static_cast<std::time_t>(btime + static_cast<long long>(ticks / static_cast<unsigned long long>(hz)));
}

// Lo mismo, leído una vez por proceso (un hijo de fork es otro proceso, más nuevo).
std::time_t inicio_del_proceso() {
    static std::mutex cerrojo;
    static pid_t de = 0;
    static std::time_t inicio = 0;
    std::lock_guard<std::mutex> l(cerrojo);
    if (de != ::getpid()) {
        inicio = leer_inicio_del_proceso();
        de = ::getpid();
    }
    return inicio;
}

}  // namespace

Resultado<std::filesystem::path> resolver_enlace(const std::filesystem::path& ruta) {
    std::filesystem::path p = ruta;
    for (int i = 0; i < 40; ++i) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::error_code ec;
        std::filesystem::path a = std::filesystem::read_symlink(p, ec);
        if (ec) return fallo(ec.message());
        p = a.is_absolute() ? a : p.parent_path() / a;
    }
    return fallo(texto_errno(ELOOP));
}

void limpiar_temporales_viejos(const std::filesystem::path& destino,
                               const std::function<bool(const std::string& nombre)>& es_nuestro) {
    std::filesystem::path carpeta = destino.parent_path();
    if (carpeta.empty()) carpeta = ".";
    const std::time_t inicio = inicio_del_proceso();
    if (inicio == 0) return;
    DIR* d = ::opendir(carpeta.c_str());
    if (!d) return;
    const int dfd = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        std::string nombre = e->d_name;
        if (!es_nuestro(nombre)) continue;
        int fd = ::openat(dfd, nombre.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        char cabeza[5] = {};
        bool viejo = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                     st.st_mtime < inicio && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (viejo && st.st_size > 0)
            viejo = ::pread(fd, cabeza, sizeof cabeza, 0) == static_cast<ssize_t>(sizeof cabeza) &&
                    std::string_view(cabeza, sizeof cabeza) == "%PDF-";
        // Se borra con el bloqueo puesto: ningún otro guardado lo está escribiendo.
        if (viejo) (void)::unlinkat(dfd, nombre.c_str(), 0);
        ::close(fd);
    }
    ::closedir(d);
}

Resultado<void> escribir_archivo_atomico(const std::filesystem::path& pedido, const EscribirEn& escribir,
                                         const Temporal& t) {
    if (pedido.empty() || !pedido.has_filename()) return fallo(texto_errno(EISDIR));
    BRV_PROBAR_VACIO(ruta_admisible(pedido));
    BRV_PROBAR(const std::filesystem::path destino, resolver_enlace(pedido));
    if (t.antes) t.antes(destino);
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
    // Bloqueado mientras se escribe: limpiar_temporales_viejos no lo toca.
    (void)::flock(fd, LOCK_EX | LOCK_NB);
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
