/*
 * Searches for updates and installs them, through the store when the copy has a package identity
 * and otherwise through a signed package fetched over HTTPS. A search leaves what it found in the
 * shared Pendiente; an installation takes it from there, downloads it to a private folder,
 * verifies it, installs it and tries to restart. The steps that touch the running application come
 * in through EntornoInstalacion, whose real versions are built here. Both commands run in a
 * blocking group, so the identity, the event emitter and the Pendiente are reached under a mutex.
 */
#include "src/actualizar/ordenes.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>

#include "motor/firma/http.hpp"
#include "src/actualizar/buscar.hpp"
#include "src/actualizar/minisign.hpp"
#include "src/actualizar/paquete.hpp"
#include "src/actualizar/version.hpp"
#include "src/asincrono.hpp"
#include "src/estado_motor.hpp"
#include "src/motor_hilo.hpp"

namespace brevian::actualizar {

namespace fs = std::filesystem;

namespace {

// Default identity: by answering false it sends search and installation to the program's own
// updater. Its two failures appear only if a caller skips that question.
class SinIdentidad final : public IdentidadPaquete {
public:
    bool tiene_identidad() const override { return false; }
    Resultado<std::optional<std::pair<std::uint16_t, std::uint16_t>>> buscar_actualizacion_tienda() override {
        return fallo("esta copia no se instaló desde una tienda de aplicaciones");
    }
    Resultado<FinTienda> instalar_actualizacion_tienda() override {
        return fallo("esta copia no se instaló desde una tienda de aplicaciones");
    }
    void abrir_descargas_tienda() override {}
};

// Guards the two pointers below. Users copy them under the lock and work with the copy after
// releasing it.
std::mutex cerrojo_global;
std::shared_ptr<IdentidadPaquete> identidad_actual = std::make_shared<SinIdentidad>();
std::function<void(const std::string&, const app::json::Json&)> emisor_eventos;

void diagnostico(const std::string& linea) {
    // The line is put together first and written with a single call, so that messages from several
    // threads do not mix halfway.
    std::string l = "[actualizaciones] " + linea + "\n";
    std::fwrite(l.data(), 1, l.size(), stderr);
    std::fflush(stderr);
}

// Carpeta privada (0700) que se borra con lo que tenga al salir del ámbito.
class CarpetaPrivada {
public:
    Resultado<void> crear() {
        // mkdtemp replaces the X characters in place, so it needs a writable string. ruta_ is set
        // only on success, and the destructor therefore has nothing to delete after a failure.
        std::string p = (fs::temp_directory_path() / "brevian-actualizacion-XXXXXX").string();
        if (!::mkdtemp(p.data())) return fallo("no se puede crear la carpeta de descarga: {}", std::strerror(errno));
        ruta_ = p;
        return {};
    }
    ~CarpetaPrivada() {
        // The error_code form keeps a failed deletion from throwing out of the destructor.
        std::error_code ec;
        if (!ruta_.empty()) fs::remove_all(ruta_, ec);
    }
    const fs::path& ruta() const { return ruta_; }

private:
    fs::path ruta_;
};

}  // namespace

std::shared_ptr<IdentidadPaquete> identidad_paquete() {
    std::lock_guard l(cerrojo_global);
    // The returned copy keeps the identity alive for its user even if another one is set
    // meanwhile.
    return identidad_actual;
}

void fijar_identidad_paquete(std::shared_ptr<IdentidadPaquete> i) {
    std::lock_guard l(cerrojo_global);
    // A null argument restores the default, so the stored pointer is not null and the commands can
    // dereference it directly.
    identidad_actual = i ? std::move(i) : std::make_shared<SinIdentidad>();
}

void fijar_emisor_eventos(std::function<void(const std::string&, const app::json::Json&)> emisor) {
    std::lock_guard l(cerrojo_global);
    emisor_eventos = std::move(emisor);
}

Resultado<std::optional<app::InfoActualizacion>> buscar_actualizacion(app::Pendiente& p, IdentidadPaquete& id,
                                                                      const AjustesActualizador& a) {
    // The store route neither reads nor changes p: the pending value belongs to the program's own
    // updater.
    if (id.tiene_identidad()) {
        auto r = id.buscar_actualizacion_tienda();
        if (!r) {
            diagnostico("Microsoft Store: no se ha podido comprobar: " + r.error().texto());
            return std::unexpected(std::move(r).error());
        }
        if (!*r) return std::optional<app::InfoActualizacion>{};
        auto [v, b] = version_de_paquete((*r)->first, (*r)->second);
        diagnostico(formatear("Microsoft Store: disponible {} (build {})", v, b));
        app::InfoActualizacion i;
        i.tienda = true;
        i.version = v;
        i.build = b;
        i.actual = VERSION_ACTUAL;
        i.build_actual = BUILD_ACTUAL_TEXTO;
        return std::optional(std::move(i));
    }
    if (!configuradas(a)) return fallo(kSinConfigurar);
    auto r = comprobar(a, VERSION_ACTUAL);
    if (!r) {
        diagnostico("no se ha podido comprobar: " + r.error().texto());
        return std::unexpected(std::move(r).error());
    }
    // The lock comes after the network request, so a slow server does not hold up others. When the
    // request fails, the update found earlier stays pending.
    std::lock_guard l(p.cerrojo);
    if (!*r) {
        // An update found by an earlier search is dropped once the endpoints no longer offer one,
        // so it can't be installed later.
        p.valor.reset();
        return std::optional<app::InfoActualizacion>{};
    }
    // The description must be made before the move below empties the result.
    auto i = describir_actualizacion(**r);
    diagnostico(formatear("disponible {} (build {}); instalada {} (build {})", i.version, i.build, i.actual,
                          BUILD_ACTUAL_TEXTO));
    p.valor = std::move(**r);
    return std::optional(std::move(i));
}

Resultado<void> descargar_paquete(const app::ActualizacionPendiente& u, const fs::path& ruta,
                                  const std::function<void(const app::ProgresoActualizacion&)>& progreso) {
    // The announced size, if there is one, replaces the general cap. With 1000 announced and 990
    // received, a chunk of 20 stops the download before any of it is written.
    const std::uint64_t tope = u.tamano ? *u.tamano : u.ajustes.tope_paquete;
    // O_EXCL demands a path that does not exist yet, so nothing already there is overwritten or
    // followed.
    int fd = ::open(ruta.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fallo("no se puede crear {}: {}", ruta.string(), std::strerror(errno));
    firma::PeticionHttp p;
    p.url = u.url;
    p.solo_https = true;
    p.redirecciones = 5;
    p.ca = u.ajustes.ca;
    // El tiempo límite de las peticiones vale para el manifiesto; la descarga solo se corta
    // si deja de avanzar durante ese tiempo.
    p.espera = std::chrono::hours(6);
    p.sin_avance = std::chrono::duration_cast<std::chrono::seconds>(u.ajustes.espera);
    p.limite = static_cast<std::size_t>(tope);
    p.contexto = "GET " + u.url;
    std::uint64_t descargado = 0;
    bool excedido = false;
    std::string error_escritura;
    auto r = firma::pedir_http_por_trozos(p, [&](std::string_view t, std::optional<uint64_t> total) {
        // The assignment sets the flag and yields true, so its negation returns false, as the
        // write error does further down.
        if (descargado + t.size() > tope) return !(excedido = true);
        for (std::size_t hecho = 0; hecho < t.size();) {
            // write may take fewer bytes than asked, so the loop goes on from hecho until the
            // chunk is complete.
            ssize_t w = ::write(fd, t.data() + hecho, t.size() - hecho);
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                error_escritura = std::strerror(errno);
                return false;
            }
            hecho += static_cast<std::size_t>(w);
        }
        descargado += t.size();
        if (progreso) progreso({descargado, total});
        return true;
    });
    // Closing comes before the checks so that no return below leaves the descriptor open. Its
    // result is kept because close can report a late write error.
    const bool cerrado = ::close(fd) == 0;
    // The local causes, size and disk, are tested before the request's result, so their message
    // wins over whatever the client reports for a stopped transfer.
    if (excedido || (!r && r.error().clase() == Clase::Limite))
        return fallo("el paquete pasa de {} bytes", tope);
    if (!error_escritura.empty()) return fallo("no se puede escribir el paquete: {}", error_escritura);
    BRV_PROBAR(long estado, std::move(r));
    if (estado < 200 || estado > 299) return fallo("{}: estado HTTP {}", u.url, estado);
    if (!cerrado) return fallo("no se puede escribir el paquete: {}", std::strerror(errno));
    // Catches a short download; a longer one has already been stopped by the cap.
    if (u.tamano && descargado != *u.tamano)
        return fallo("el paquete tiene {} bytes y el manifiesto anuncia {}", descargado, *u.tamano);
    return {};
}

namespace {

// Descarga, verifica e instala desde el mismo descriptor que se verificó.
Resultado<fs::path> descargar_e_instalar(const app::ActualizacionPendiente& u, EntornoInstalacion& e) {
    // What can be refused without the package is refused first: a copy managed elsewhere, an
    // unreadable key or signature, a version that does not match. No download is spent on those.
    if (e.gestionada_fuera)
        if (auto t = e.gestionada_fuera()) return fallo("{}", *t);
    BRV_PROBAR(auto clave, leer_clave_minisign(u.ajustes.clave_publica));
    BRV_PROBAR(auto firma, leer_firma_minisign(u.firma));
    if (u.ajustes.version_firmada) {
        // The comment is not verified yet here. The comparison becomes proof when
        // verificar_paquete checks the comment's signature below, so that call must stay. A
        // comment without a version gives an empty text, which does not match a named version.
        auto firmada = version_del_comentario(firma.comentario);
        if (firmada != u.version) return fallo("la firma no es de la versión {}", u.version);
    }
    CarpetaPrivada carpeta;
    BRV_PROBAR_VACIO(carpeta.crear());
    const fs::path ruta = carpeta.ruta() / "paquete";
    BRV_PROBAR_VACIO(descargar_paquete(u, ruta, e.progreso));
    int fd = ::open(ruta.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fallo("no se puede abrir el paquete descargado: {}", std::strerror(errno));
    // Declared after carpeta, so it is destroyed first: the descriptor closes before the folder is
    // deleted.
    struct Cierre {
        int fd;
        ~Cierre() { ::close(fd); }
    } cierre{fd};
    // Sin nombre en disco: nadie puede cambiar lo que se va a leer después de verificarlo.
    ::unlink(ruta.c_str());
    BRV_PROBAR_VACIO(verificar_paquete(clave, firma, fd));
    // The installer reads from the descriptor's own position, so it is set to the start without
    // relying on how verification read the file.
    if (::lseek(fd, 0, SEEK_SET) != 0) return fallo("no se puede leer el paquete: {}", std::strerror(errno));
    return e.instalar(fd, u);
}

}  // namespace

Resultado<std::optional<std::string>> instalar_actualizacion(app::Pendiente& p, IdentidadPaquete& id,
                                                            EntornoInstalacion& e, bool solo_reiniciar) {
    // The store route goes first and takes no notice of solo_reiniciar or p. Completion returns
    // nothing, cancellation is an error, and any other failure also opens the store's downloads
    // page.
    if (id.tiene_identidad()) {
        auto r = id.instalar_actualizacion_tienda();
        if (r && *r == FinTienda::Completada) return std::optional<std::string>{};
        if (r) return fallo("Se ha cancelado la instalación de la actualización en Microsoft Store.");
        auto texto = r.error().texto();
        diagnostico("Microsoft Store: no se ha podido instalar: " + texto);
        id.abrir_descargas_tienda();
        return fallo("{} Se ha abierto Microsoft Store para que la instales desde Descargas y actualizaciones.", texto);
    }
    if (solo_reiniciar) {
        std::optional<fs::path> programa;
        {
            std::lock_guard l(p.cerrojo);
            // The path is copied, not taken out, so another attempt can follow if this one fails.
            // The lock is released before restarting.
            programa = p.instalada;
        }
        if (!programa) return fallo("{}", kSinPendiente);
        diagnostico("reiniciando con " + programa->string());
        // reiniciar returns only when it failed, so this branch ends in an error.
        auto error = e.reiniciar(*programa);
        return fallo("No se ha podido reiniciar Brevian: {}", error);
    }
    std::optional<app::ActualizacionPendiente> u;
    {
        std::lock_guard l(p.cerrojo);
        // The pending update is read and cleared in one step, so of two installations at once only
        // one gets it and the other answers kSinPendiente. It is not put back after a failure: a
        // new search is needed.
        u = std::exchange(p.valor, std::nullopt);
    }
    if (!u) return fallo("{}", kSinPendiente);
    auto r = descargar_e_instalar(*u, e);
    if (!r) {
        auto texto = r.error().texto();
        diagnostico(formatear("no se ha podido instalar {}: {}", u->version, texto));
        return fallo("No se ha podido instalar la actualización: {}", texto);
    }
    // Un documento con cambios se perdería al reiniciar: la versión queda instalada y el
    // usuario reinicia cuando haya guardado.
    if (e.hay_cambios && e.hay_cambios()) {
        diagnostico(formatear("instalada {}; hay documentos con cambios, no se reinicia", u->version));
        std::lock_guard l(p.cerrojo);
        // Remembering the program lets a later call with solo_reiniciar start it without
        // downloading again.
        p.instalada = *r;
        return std::optional<std::string>(kGuardaYReinicia);
    }
    diagnostico(formatear("instalada {}; reiniciando", u->version));
    // On success the process is replaced and nothing below runs. What follows is the failure path,
    // which records the program for a later restart and returns a notice instead of an error,
    // since the installation did succeed.
    auto error = e.reiniciar(*r);
    {
        std::lock_guard l(p.cerrojo);
        p.instalada = *r;
    }
    return std::optional<std::string>(formatear("Actualización instalada, pero no se ha podido reiniciar Brevian ({}): reinícialo", error));
}

EntornoInstalacion entorno_aplicacion() {
    EntornoInstalacion e;
    e.progreso = [](const app::ProgresoActualizacion& p) {
        std::function<void(const std::string&, const app::json::Json&)> emisor;
        {
            std::lock_guard l(cerrojo_global);
            // The emitter is copied under the lock and called outside it, so it may take its time,
            // or even set another emitter, without a deadlock.
            emisor = emisor_eventos;
        }
        if (emisor) emisor("actualizacion-progreso", app::json::Json::parse(app::json::a_json(p)));
    };
    e.gestionada_fuera = []() -> std::optional<std::string> {
        const auto a = ajustes();
        if (!a.exigir_arbol) return std::nullopt;
        std::error_code ec;
        auto programa = fs::read_symlink("/proc/self/exe", ec);
        auto raiz = a.raiz.empty() ? raiz_predeterminada() : a.raiz;
        // The program counts as ours only if its path could be read and lies in the user's tree.
        // If the link can't be read, the copy is treated as managed by someone else and is not
        // updated.
        if (!ec && en_arbol_de_usuario(programa, raiz)) return std::nullopt;
        return std::string("esta copia de Brevian la instaló el gestor de paquetes del sistema: actualízala con él");
    };
    e.instalar = [](int fd, const app::ActualizacionPendiente& u) {
        auto raiz = u.ajustes.raiz.empty() ? raiz_predeterminada() : u.ajustes.raiz;
        return instalar_en_arbol(fd, raiz, u.version);
    };
    e.hay_cambios = [] {
        const app::HiloMotor* m = app::hilo_motor();
        // Without an engine thread there is no document to lose.
        if (!m) return false;
        std::promise<bool> pr;
        auto f = pr.get_future();
        // The documents are examined through the engine's state, and this thread blocks in f.get()
        // until the answer arrives. An error counts as unsaved changes, so in doubt the program is
        // not restarted.
        app::ejecutar_en_motor<bool>(
            *m,
            [](app::EstadoMotor& s) -> Resultado<bool> {
                for (const auto& [id, d] : s.documentos)
                    if (d.modificado) return true;
                return false;
            },
            [pr = std::move(pr)](app::RespuestaMotor<bool> r) mutable { pr.set_value(!r || *r); });
        return f.get();
    };
    e.reiniciar = [](const fs::path& programa) -> std::string {
        // argv needs writable characters, hence the copy. The new program gets just its own path:
        // the current arguments are not passed on.
        std::string p = programa.string();
        char* argv[] = {p.data(), nullptr};
        ::execv(p.c_str(), argv);
        return std::strerror(errno);
    };
    return e;
}

}  // namespace brevian::actualizar

namespace brevian::app::ordenes_actualizar {

void actualizacion_buscar(Contexto&, Respuesta r) {
    // Network and waiting stay off the calling thread. The reply has three forms: an error, null
    // when there is nothing new, or the description of the update.
    grupo_bloqueante().enviar([r]() mutable {
        auto a = actualizar::ajustes();
        auto i = actualizar::buscar_actualizacion(pendiente(), *actualizar::identidad_paquete(), a);
        if (!i) r.error(i.error());
        else if (!*i) r.nulo();
        else r.valor(**i);
    });
}

void actualizacion_instalar(Contexto&, Respuesta r, std::optional<bool> reiniciar) {
    grupo_bloqueante().enviar([r, reiniciar]() mutable {
        auto e = actualizar::entorno_aplicacion();
        // reiniciar is passed as solo_reiniciar: true restarts into what is already installed,
        // while false or a missing value does the whole installation.
        auto i = actualizar::instalar_actualizacion(pendiente(), *actualizar::identidad_paquete(), e,
                                                    reiniciar.value_or(false));
        if (!i) r.error(i.error());
        else if (!*i) r.nulo();
        else r.valor(**i);
    });
}

}  // namespace brevian::app::ordenes_actualizar
