#include "src/escritura_atomica.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <string>

#include "motor/base/archivo.hpp"
#include "motor/base/procesos.hpp"
#include "src/contextos.hpp"

namespace brevian::app {

namespace {

// El nombre de temporal_oculto sin el sufijo: "." y el nombre del destino, cortado igual.
std::string prefijo_oculto(const std::filesystem::path& destino) {
    std::string nombre = ".";
    nombre += destino.filename().native();
    if (nombre.size() > 200) nombre.resize(200);
    return nombre + ".";
}

bool cifras(std::string_view s) {
    return !s.empty() && s.size() <= 19 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::filesystem::path temporal_oculto(const std::filesystem::path& destino, unsigned intento) {
    static std::atomic<unsigned> contador{0};
    // Un nombre largo deja sitio para el sufijo.
    std::string nombre = prefijo_oculto(destino);
    nombre += formatear("{}-{}-{}.tmp", static_cast<long>(::getpid()), contador.fetch_add(1), intento);
    return destino.parent_path() / nombre;
}

namespace {

// El pid de "<pid>-<n>-<intento>", el sufijo de temporal_oculto sin ".tmp".
std::optional<pid_t> pid_del_sufijo(std::string_view resto) {
    auto g1 = resto.find('-');
    if (g1 == std::string_view::npos) return std::nullopt;
    auto g2 = resto.find('-', g1 + 1);
    if (g2 == std::string_view::npos) return std::nullopt;
    std::string_view pid = resto.substr(0, g1), k = resto.substr(g1 + 1, g2 - g1 - 1), i = resto.substr(g2 + 1);
    if (!cifras(pid) || !cifras(k) || !cifras(i)) return std::nullopt;
    long long v = std::stoll(std::string(pid));
    if (v <= 0 || v > std::numeric_limits<pid_t>::max()) return std::nullopt;
    return static_cast<pid_t>(v);
}

}  // namespace

EsTemporal es_temporal_oculto_de(const std::filesystem::path& destino) {
    return [prefijo = prefijo_oculto(destino)](const std::string& n) -> std::optional<pid_t> {
        if (!n.starts_with(prefijo) || !n.ends_with(".tmp")) return std::nullopt;
        std::string_view resto(n);
        resto.remove_prefix(prefijo.size());
        resto.remove_suffix(4);
        return pid_del_sufijo(resto);
    };
}

std::optional<pid_t> es_temporal_oculto(const std::string& n) {
    // ".<nombre>.<pid>-<n>-<intento>.tmp", con un nombre de al menos un carácter.
    if (n.size() < 3 || n.front() != '.' || !n.ends_with(".tmp")) return std::nullopt;
    std::string_view resto(n);
    resto.remove_suffix(4);
    const auto punto = resto.rfind('.');
    if (punto == std::string_view::npos || punto < 2) return std::nullopt;
    return pid_del_sufijo(resto.substr(punto + 1));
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

// Segundos desde 1970 en que arrancó este proceso, leído una vez por proceso (un hijo de
// fork es otro proceso, más nuevo); 0 si no se sabe.
std::time_t inicio_del_proceso() {
    static std::mutex cerrojo;
    static pid_t de = 0;
    static std::time_t inicio = 0;
    std::lock_guard<std::mutex> l(cerrojo);
    if (de != ::getpid()) {
        inicio = inicio_de_proceso(::getpid());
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

void limpiar_temporales_viejos(const std::filesystem::path& destino, const EsTemporal& es_nuestro) {
    limpiar_temporales_de(destino.parent_path(), es_nuestro);
}

void limpiar_temporales_de(std::filesystem::path carpeta, const EsTemporal& es_nuestro) {
    if (carpeta.empty()) carpeta = ".";
    const std::time_t inicio = inicio_del_proceso();
    DIR* d = ::opendir(carpeta.c_str());
    if (!d) return;
    const int dfd = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        std::string nombre = e->d_name;
        const std::optional<pid_t> pid = es_nuestro(nombre);
        if (!pid) continue;
        int fd = ::openat(dfd, nombre.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        bool viejo = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
        // Del proceso que dice el nombre, que ya no está; sin pid en el nombre, de antes de
        // que arrancara este.
        if (viejo) viejo = *pid > 0 ? proceso_terminado(*pid, st.st_mtime) : inicio != 0 && st.st_mtime < inicio;
        if (viejo) viejo = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        // Se borra con el bloqueo puesto: ninguna otra escritura lo está usando, sea cual sea
        // lo que tenga dentro.
        if (viejo) (void)::unlinkat(dfd, nombre.c_str(), 0);
        ::close(fd);
    }
    ::closedir(d);
}

namespace {

// escribir_archivo_atomico sin el contexto del destino; `con_temporal`, si el error ya lleva
// el del temporal.
Resultado<void> escribir_atomico(const std::filesystem::path& pedido, const EscribirEn& escribir, const Temporal& t,
                                 bool& con_temporal) {
    if (pedido.empty() || !pedido.has_filename()) return fallo(texto_errno(EISDIR));
    BRV_PROBAR_VACIO(ruta_admisible(pedido));
    BRV_PROBAR(const std::filesystem::path destino, resolver_enlace(pedido));
    if (t.antes) t.antes(destino);
    struct stat st {};
    bool existe = ::stat(destino.c_str(), &st) == 0;
    if (existe && S_ISDIR(st.st_mode)) return fallo(texto_errno(EISDIR));
    // Una tubería, un socket o un dispositivo no se sustituyen por un archivo (como al leer).
    if (existe) BRV_PROBAR_VACIO(es_archivo_normal(st.st_mode));
    // Lo que dejaron a medias escrituras nuestras matadas a este destino.
    limpiar_temporales_viejos(destino, es_temporal_oculto_de(destino));

    std::filesystem::path temporal;
    auto fallo_temporal = [&](Error e) -> std::unexpected<Error> {
        if (t.contexto.empty()) return std::unexpected(std::move(e));
        con_temporal = true;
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

}  // namespace

Resultado<void> escribir_archivo_atomico(const std::filesystem::path& pedido, const EscribirEn& escribir,
                                         const Temporal& t) {
    bool con_temporal = false, de_escribir = false;
    auto r = escribir_atomico(
        pedido,
        [&](int fd) {
            auto w = escribir(fd);
            de_escribir = !w;
            return w;
        },
        t, con_temporal);
    if (r || con_temporal || de_escribir) return r;
    return contexto_no_se_pudo_escribir(std::move(r), pedido);
}

Resultado<void> escribir_archivo_atomico(const std::filesystem::path& destino, std::string_view datos,
                                         const Temporal& temporal) {
    // Aquí lo que falla al escribir es del sistema: lleva el destino.
    bool con_temporal = false;
    auto r = escribir_atomico(destino, [datos](int fd) { return escribir_todo(fd, datos); }, temporal, con_temporal);
    if (r || con_temporal) return r;
    return contexto_no_se_pudo_escribir(std::move(r), destino);
}

}  // namespace brevian::app
