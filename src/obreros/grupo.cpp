#include "src/obreros/grupo.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <thread>

#include "src/contextos.hpp"
#include "src/obreros/trabajos.hpp"

extern char** environ;

namespace brevian::app::obreros {

namespace {

using Reloj = std::chrono::steady_clock;

Ajustes leer_ajustes() {
    Ajustes a;
    if (const char* v = std::getenv("BREVIAN_OBREROS")) {
        std::string_view s(v);
        std::size_t n = 0;
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
        if (ec == std::errc() && p == s.data() + s.size()) a.obreros = n == 0 ? SIZE_MAX : n;
    }
    // Las fotos a la vez, por la memoria del equipo: una dieciseisava parte, y al menos 256 MB.
    const long paginas = ::sysconf(_SC_PHYS_PAGES), tam = ::sysconf(_SC_PAGESIZE);
    if (paginas > 0 && tam > 0) a.tope_fotos = std::max(a.tope_fotos, uint64_t(paginas) * uint64_t(tam) / 16);
    return a;
}

// El programa obrero: el de los ajustes, el que está junto al ejecutable, o el construido.
std::filesystem::path programa_obrero() {
    if (!ajustes().programa.empty()) return ajustes().programa;
    std::error_code ec;
    auto propio = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto junto = propio.parent_path() / "brevian-obrero";
        if (std::filesystem::is_regular_file(junto, ec)) return junto;
    }
    return BREVIAN_OBRERO_CONSTRUIDO;
}

// libpdfium lleva su FreeType, pero si el proceso ya tiene otra cargada (la de GTK), PDFium
// usa esa y el texto se dibuja algo distinto. El obrero carga la misma para dibujar igual.
std::string freetype_del_proceso() {
    void* s = ::dlsym(RTLD_DEFAULT, "FT_Init_FreeType");
    Dl_info info{};
    if (!s || !::dladdr(s, &info) || !info.dli_fname) return {};
    std::string ruta = info.dli_fname;
    if (ruta.find("pdfium") != std::string::npos) return {};
    return ruta;
}

// Descriptor duplicado por encima de los que el obrero recibe (3 y 4), con cierre al exec.
int por_encima(int fd) {
    if (fd < 0) return fd;
    int d = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return d;
}

bool enviar_todo(int fd, std::string_view datos) {
    while (!datos.empty()) {
        ssize_t n = ::send(fd, datos.data(), datos.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        datos.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

Ajustes& ajustes() {
    static Ajustes a = leer_ajustes();
    return a;
}

std::size_t obreros_por_grupo() {
    std::size_t n = ajustes().obreros;
    if (n == SIZE_MAX) return 0;  // BREVIAN_OBREROS=0
    // Un número dado se respeta aunque pase de los núcleos (hasta 64); sin él, los núcleos
    // menos uno.
    if (n != 0) return std::min<std::size_t>(n, 64);
    std::size_t nucleos = std::thread::hardware_concurrency();
    return nucleos <= 1 ? 0 : nucleos - 1;
}

struct Grupo::Obrero {
    pid_t pid = -1;
    int fd = -1;
    bool listo = false;
    // El marco que está llegando: su cabecera (largo, tipo y página) y su cuerpo, que se
    // guarda a su tamaño justo y pasa tal cual a la respuesta.
    std::array<char, 9> cabecera{};
    std::size_t en_cabecera = 0;
    std::string cuerpo;
    std::size_t falta = 0;  // bytes del cuerpo por llegar
    bool en_cuerpo = false;
    uint64_t pide = 0;       // turno de fotos pedido y aún no dado
    uint64_t concedido = 0;  // bytes del turno que tiene
    bool esperando = false;  // espera su turno (callado sin plazo)
    bool prestado = false;      // lo tiene un recorrido o una página suelta
    std::ptrdiff_t trozo = -1;  // trozo en curso, o -1 si está libre
    std::size_t pos = 0;        // siguiente posición esperada del trozo
    Reloj::time_point plazo{};
};

Grupo::Grupo(pdf::Segmentos bytes, int paginas) : bytes_(std::move(bytes)), paginas_(paginas) {}

Grupo::~Grupo() {
    terminar();
    for (auto& o : obreros_)
        if (o->fd >= 0) ::close(o->fd);
    if (memfd_ >= 0) ::close(memfd_);
}

void Grupo::matar(Obrero& o) {
    std::lock_guard<std::mutex> l(cerrojo_);
    if (o.pid <= 0) return;
    ::kill(o.pid, SIGKILL);
    while (::waitpid(o.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    o.pid = -1;
}

void Grupo::terminar() {
    std::lock_guard<std::mutex> l(cerrojo_);
    terminado_ = true;
    for (auto& o : obreros_) {
        if (o->pid <= 0) continue;
        ::kill(o->pid, SIGKILL);
        while (::waitpid(o->pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        o->pid = -1;
    }
    libre_.notify_all();
}

std::vector<pid_t> Grupo::procesos() const {
    std::lock_guard<std::mutex> l(cerrojo_);
    std::vector<pid_t> r;
    for (auto& o : obreros_)
        if (o->pid > 0) r.push_back(o->pid);
    return r;
}

// Copia la revisión a un memfd y lo sella: nadie puede cambiarlo ya, ni crecer ni menguar.
bool Grupo::preparar_memoria() {
    if (memfd_ >= 0) return true;
    int fd = por_encima(::memfd_create("brevian-revision", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (fd < 0) return false;
    // Por tramos: lo leído de un archivo proyectado se suelta tras copiarlo, así que la copia
    // no deja el archivo entero en la memoria del proceso.
    constexpr std::size_t kTramo = 4u << 20;
    uint64_t pos = 0;
    for (const pdf::Bytes& t : bytes_.trozos()) {
        std::string_view v = t.vista();
        while (!v.empty()) {
            std::string_view tramo = v.substr(0, kTramo);
            ssize_t n = ::pwrite(fd, tramo.data(), tramo.size(), static_cast<off_t>(pos));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::close(fd);
                return false;
            }
            soltar_paginas_leidas(tramo.substr(0, static_cast<std::size_t>(n)));
            v.remove_prefix(static_cast<std::size_t>(n));
            pos += static_cast<uint64_t>(n);
        }
    }
    if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return false;
    }
    memfd_ = fd;
    return true;
}

// Con el cerrojo tomado.
void Grupo::arrancar(std::size_t cuantos) {
    if (terminado_ || !preparar_memoria()) {
        sin_obreros_ = true;
        return;
    }
    std::string programa = programa_obrero().string();
    std::string prueba = ajustes().prueba;
    std::string freetype = freetype_del_proceso();
    if (!freetype.empty()) freetype = "--freetype=" + freetype;
    for (std::size_t i = 0; i < cuantos; ++i) {
        int par[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, par) != 0) break;
        int nuestro = par[0], suyo = por_encima(par[1]);
        posix_spawn_file_actions_t acciones;
        posix_spawn_file_actions_init(&acciones);
        posix_spawn_file_actions_adddup2(&acciones, memfd_, 3);
        posix_spawn_file_actions_adddup2(&acciones, suyo, 4);
        posix_spawn_file_actions_addclosefrom_np(&acciones, 5);
        std::vector<char*> argv{programa.data()};
        if (!freetype.empty()) argv.push_back(freetype.data());
        if (!prueba.empty()) argv.push_back(prueba.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        int e = ::posix_spawn(&pid, programa.c_str(), &acciones, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&acciones);
        ::close(suyo);
        if (e != 0) {
            ::close(nuestro);
            if (obreros_.empty()) sin_obreros_ = true;
            break;
        }
        auto o = std::make_unique<Obrero>();
        o->pid = pid;
        o->fd = nuestro;
        obreros_.push_back(std::move(o));
    }
}

// Con el cerrojo tomado: quita los muertos que nadie tiene y arranca los que falten.
void Grupo::reponer() {
    std::erase_if(obreros_, [](const std::unique_ptr<Obrero>& o) {
        if (o->pid > 0 || o->prestado) return false;
        if (o->fd >= 0) ::close(o->fd);
        return true;
    });
    const std::size_t quiero = obreros_por_grupo();
    if (!sin_obreros_ && !terminado_ && obreros_.size() < quiero) arrancar(quiero - obreros_.size());
}

std::vector<Grupo::Obrero*> Grupo::prestar(std::size_t cuantos, std::size_t dejar) {
    std::vector<Obrero*> r;
    std::lock_guard<std::mutex> l(cerrojo_);
    reponer();
    std::size_t libres = 0;
    for (auto& o : obreros_)
        if (o->pid > 0 && !o->prestado) ++libres;
    for (auto& o : obreros_) {
        if (r.size() >= cuantos || libres <= dejar) break;
        if (o->pid <= 0 || o->prestado) continue;
        o->prestado = true;
        --libres;
        r.push_back(o.get());
    }
    return r;
}

void Grupo::devolver(const std::vector<Obrero*>& lista) {
    {
        std::lock_guard<std::mutex> l(cerrojo_);
        for (Obrero* o : lista) o->prestado = false;
    }
    libre_.notify_all();
}

bool Grupo::hay_obreros_vivos() const {
    std::lock_guard<std::mutex> l(cerrojo_);
    for (auto& o : obreros_)
        if (o->pid > 0) return true;
    return false;
}

std::size_t Grupo::reserva() {
    // Con cuatro o más, un recorrido deja uno libre para las páginas sueltas (miniaturas).
    return obreros_por_grupo() >= 4 ? 1 : 0;
}

// Los obreros prestados vuelven al grupo al salir, pase lo que pase.
struct Grupo::Prestamo {
    Grupo& g;
    const std::vector<Obrero*>& v;
    ~Prestamo() { g.devolver(v); }
};

Resultado<void> Grupo::recorrer(const std::string& pedido, const std::vector<int>& paginas,
                                const Local& local, const Entregar& entregar) {
    auto en_proceso = [&]() -> Resultado<void> {
        for (int p : paginas) {
            if (terminado()) return fallo("documento cerrado");
            if (!entregar(p, local(p))) break;
        }
        return {};
    };
    if (terminado()) return fallo("documento cerrado");
    const std::size_t quiero = obreros_por_grupo();
    if (quiero == 0 || paginas.size() < std::max<std::size_t>(1, ajustes().min_paginas)) return en_proceso();
    const std::size_t dejar = reserva();
    std::vector<Obrero*> vivos = prestar(quiero - dejar, dejar);
    // Otro recorrido tiene los obreros: éste espera a que los suelte, no se hace aparte.
    while (vivos.empty() && hay_obreros_vivos()) {
        if (terminado()) return fallo("documento cerrado");
        {
            std::unique_lock<std::mutex> l(cerrojo_);
            libre_.wait_for(l, std::chrono::milliseconds(200));
        }
        vivos = prestar(quiero - dejar, dejar);
    }
    if (vivos.empty()) return en_proceso();
    Prestamo prestamo{*this, vivos};
    return recorrer_con(vivos, pedido, paginas, local, entregar);
}

Resultado<std::string> Grupo::una(const std::string& pedido, int pagina, const Local& local) {
    if (terminado()) return fallo("documento cerrado");
    if (obreros_por_grupo() == 0 || std::size_t(std::max(paginas_, 0)) < ajustes().min_paginas) return local(pagina);
    std::vector<Obrero*> uno = prestar(1, 0);
    if (uno.empty()) return local(pagina);
    Prestamo prestamo{*this, uno};
    std::optional<Resultado<std::string>> r;
    BRV_PROBAR_VACIO(recorrer_con(uno, pedido, {pagina}, local, [&](int, Resultado<std::string> x) {
        r = std::move(x);
        return false;
    }));
    if (!r) return local(pagina);
    return std::move(*r);
}

Resultado<void> Grupo::recorrer_con(const std::vector<Obrero*>& vivos, const std::string& pedido,
                                    const std::vector<int>& paginas, const Local& local,
                                    const Entregar& entregar) {
    const std::size_t total = paginas.size();
    // Trozos pequeños para repartir bien: unos ocho por obrero, de 1 a 32 páginas.
    const std::size_t tam = std::clamp<std::size_t>(total / (vivos.size() * 8), 1, 32);
    std::vector<std::pair<std::size_t, std::size_t>> trozos;
    for (std::size_t i = 0; i < total; i += tam) trozos.emplace_back(i, std::min(total, i + tam));
    std::vector<std::optional<Resultado<std::string>>> hechas(total);
    std::set<std::size_t> locales;  // posiciones que se hacen en el proceso
    std::size_t siguiente = 0, entregadas = 0;
    bool parar = false;

    // Turnos de fotos: los bytes de los que dibujan y los que esperan, por orden de petición.
    uint64_t en_vuelo = 0;
    std::size_t con_turno = 0;
    std::vector<Obrero*> cola;
    auto devolver_turno = [&](Obrero& o) {
        if (o.concedido) {
            en_vuelo -= o.concedido;
            o.concedido = 0;
            --con_turno;
        }
        if (o.esperando) std::erase(cola, &o);
        o.esperando = false;
    };
    auto fallar = [&](Obrero& o) {
        matar(o);
        devolver_turno(o);
        if (o.trozo >= 0) {
            auto [ini, fin] = trozos[static_cast<std::size_t>(o.trozo)];
            (void)ini;
            for (std::size_t p = o.pos; p < fin; ++p) locales.insert(p);
            rehechas_ += fin - o.pos;
        }
        o.trozo = -1;
    };
    // Respuestas hechas que esperan a las anteriores para entregarse (cuántas y sus bytes).
    // Pasado el tope no se reparte más: un obrero atascado en una página no hace que el
    // proceso guarde las imágenes de todas las siguientes.
    std::size_t en_espera = 0, esperando = 0;
    auto guardar = [&](std::size_t pos, Resultado<std::string> r) {
        if (r) en_espera += r->size();
        hechas[pos] = std::move(r);
        if (++esperando > max_en_espera_.load()) max_en_espera_ = esperando;
    };
    // Un marco entero: la cabecera ya leída y el cuerpo en o.cuerpo. False si no es lo
    // esperado.
    auto marco_completo = [&](Obrero& o, uint8_t tipo, uint32_t valor) -> bool {
        if (!o.listo) {
            if (tipo != uint8_t(Marco::Listo) || valor != uint32_t(paginas_) || !o.cuerpo.empty()) return false;
            o.listo = true;
        } else {
            if (o.trozo < 0 || o.esperando) return false;
            auto fin = trozos[static_cast<std::size_t>(o.trozo)].second;
            if (valor != uint32_t(paginas[o.pos])) return false;
            if (tipo == uint8_t(Marco::Pide)) {
                trabajos::Lector l(o.cuerpo);
                if (o.concedido || !l.u64(o.pide) || o.pide == 0 || !l.fin()) return false;
                o.esperando = true;
                cola.push_back(&o);
                o.cuerpo = std::string();
                return true;
            }
            devolver_turno(o);
            if (tipo == uint8_t(Marco::Hecha)) {
                guardar(o.pos, std::move(o.cuerpo));
            } else if (tipo == uint8_t(Marco::Fallida) && o.cuerpo.empty()) {
                locales.insert(o.pos);
            } else {
                return false;
            }
            if (++o.pos == fin) o.trozo = -1;
        }
        o.cuerpo = std::string();
        o.plazo = Reloj::now() + ajustes().espera;
        return true;
    };
    // Lo recibido de un obrero, a los marcos; false si algo no es lo esperado.
    auto recibir = [&](Obrero& o, std::string_view datos) -> bool {
        while (!datos.empty()) {
            if (o.en_cuerpo) {
                std::size_t k = std::min(o.falta, datos.size());
                o.cuerpo.append(datos.data(), k);
                datos.remove_prefix(k);
                o.falta -= k;
            } else {
                std::size_t k = std::min(o.cabecera.size() - o.en_cabecera, datos.size());
                std::memcpy(o.cabecera.data() + o.en_cabecera, datos.data(), k);
                datos.remove_prefix(k);
                o.en_cabecera += k;
                uint32_t largo = 0;
                if (o.en_cabecera >= 4) {
                    trabajos::Lector l(std::string_view(o.cabecera.data(), 4));
                    l.u32(largo);
                    if (largo < 5 || largo > kMaxMarco) return false;
                }
                if (o.en_cabecera < o.cabecera.size()) continue;
                o.falta = largo - 5;
                o.cuerpo = std::string();
                // El largo lo dice el obrero: se reserva a lo sumo lo de una imagen grande.
                o.cuerpo.reserve(std::min<std::size_t>(o.falta, 256u << 20));
                o.en_cuerpo = true;
            }
            if (o.en_cuerpo && o.falta == 0) {
                trabajos::Lector l(std::string_view(o.cabecera.data() + 4, 5));
                uint8_t tipo = 0;
                uint32_t valor = 0;
                l.u8(tipo);
                l.u32(valor);
                o.en_cabecera = 0;
                o.en_cuerpo = false;
                if (!marco_completo(o, tipo, valor)) return false;
            }
        }
        return true;
    };

    std::vector<pollfd> fds;
    std::vector<Obrero*> ocupados;
    std::string marco;
    char buf[1 << 16];
    while (true) {
        if (terminado()) return fallo("documento cerrado");
        while (entregadas < total && hechas[entregadas]) {
            if (*hechas[entregadas]) en_espera -= (*hechas[entregadas])->size();
            --esperando;
            if (!parar && !entregar(paginas[entregadas], std::move(*hechas[entregadas]))) parar = true;
            hechas[entregadas].reset();
            ++entregadas;
        }
        if (entregadas == total) parar = true;
        // Trabajo nuevo a los libres.
        bool alguno_vivo = false;
        for (Obrero* o : vivos) {
            if (o->pid <= 0) continue;
            alguno_vivo = true;
            if (o->trozo >= 0 || parar || siguiente == trozos.size() || en_espera > ajustes().tope_en_espera) continue;
            auto [ini, fin] = trozos[siguiente];
            marco.clear();
            trabajos::poner_u32(marco, 0);
            marco.push_back(static_cast<char>(Marco::Pedido));
            trabajos::poner_u32(marco, static_cast<uint32_t>(fin - ini));
            for (std::size_t p = ini; p < fin; ++p) trabajos::poner_u32(marco, static_cast<uint32_t>(paginas[p]));
            marco += pedido;
            uint32_t largo = static_cast<uint32_t>(marco.size() - 4);
            for (int k = 0; k < 4; ++k) marco[static_cast<std::size_t>(k)] = static_cast<char>((largo >> (8 * k)) & 0xFF);
            o->trozo = static_cast<std::ptrdiff_t>(siguiente++);
            o->pos = ini;
            o->plazo = Reloj::now() + ajustes().espera;
            if (!enviar_todo(o->fd, marco)) fallar(*o);
        }
        // Turnos, en orden, mientras quepan (uno solo pasa siempre).
        while (!cola.empty() && (en_vuelo == 0 || en_vuelo + cola.front()->pide <= ajustes().tope_fotos)) {
            Obrero& o = *cola.front();
            cola.erase(cola.begin());
            o.esperando = false;
            marco.clear();
            trabajos::poner_u32(marco, 5);
            marco.push_back(static_cast<char>(Marco::Sigue));
            trabajos::poner_u32(marco, static_cast<uint32_t>(paginas[o.pos]));
            if (!enviar_todo(o.fd, marco)) {
                fallar(o);
                continue;
            }
            o.concedido = o.pide;
            en_vuelo += o.pide;
            if (++con_turno > max_fotos_.load()) max_fotos_ = con_turno;
            o.plazo = Reloj::now() + ajustes().espera;
        }
        if (!alguno_vivo && !parar) {
            // Sin obreros: lo que queda sin repartir se hace aquí.
            for (; siguiente < trozos.size(); ++siguiente)
                for (std::size_t p = trozos[siguiente].first; p < trozos[siguiente].second; ++p) locales.insert(p);
        }
        if (parar) {
            // Al parar se quitan las páginas pendientes aquí y se espera a los ocupados.
            locales.clear();
        }
        ocupados.clear();
        fds.clear();
        for (Obrero* o : vivos)
            if (o->pid > 0 && o->trozo >= 0) {
                ocupados.push_back(o);
                fds.push_back({o->fd, POLLIN, 0});
            }
        if (parar && ocupados.empty()) break;
        if (!locales.empty()) {
            // La primera página pendiente aquí, y una mirada sin esperar a los obreros.
            std::size_t p = *locales.begin();
            locales.erase(locales.begin());
            guardar(p, local(paginas[p]));
        }
        if (ocupados.empty()) continue;
        int espera_ms = 0;
        if (locales.empty() && !(entregadas < total && hechas[entregadas])) {
            auto ahora = Reloj::now();
            auto primero = ahora + std::chrono::seconds(1);
            for (Obrero* o : ocupados)
                if (!o->esperando) primero = std::min(primero, o->plazo);
            auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(primero - ahora).count();
            espera_ms = static_cast<int>(std::clamp<long long>(falta + 1, 0, 1000));
        }
        int r = ::poll(fds.data(), fds.size(), espera_ms);
        if (r < 0 && errno != EINTR) {
            for (Obrero* o : ocupados) fallar(*o);
            continue;
        }
        auto ahora = Reloj::now();
        for (std::size_t k = 0; k < ocupados.size(); ++k) {
            Obrero& o = *ocupados[k];
            if (r > 0 && fds[k].revents) {
                bool roto = false;
                while (!roto) {
                    ssize_t n = ::recv(o.fd, buf, sizeof buf, MSG_DONTWAIT);
                    if (n > 0) {
                        roto = !recibir(o, std::string_view(buf, static_cast<std::size_t>(n)));
                        continue;
                    }
                    if (n < 0 && errno == EINTR) continue;
                    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
                    roto = true;  // fin del socket o error: el obrero murió
                }
                if (roto) {
                    fallar(o);
                    continue;
                }
            }
            if (o.trozo >= 0 && !o.esperando && o.plazo < ahora) fallar(o);
        }
    }
    return {};
}

}  // namespace brevian::app::obreros
