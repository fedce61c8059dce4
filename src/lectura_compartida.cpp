// Lectura de un archivo sin copiarlo: se proyecta en memoria y se toma una concesión de
// lectura (F_SETLEASE). Si otro proceso lo abre para escribir o lo trunca, el núcleo avisa y
// lo hace esperar; antes de soltar la concesión, las páginas proyectadas se cambian por una
// copia privada en las mismas direcciones (mremap), así que lo leído no cambia nunca.
// Sin concesión posible (archivo ajeno, sistema de archivos que no las da, ya abierto para
// escribir), el archivo se lee entero como siempre.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "motor/base/archivo.hpp"
#include "src/contextos.hpp"

namespace brevian::app {

namespace {

// Señal de tiempo real del aviso; su manejador solo pasa el descriptor al hilo vigilante.
int senal_aviso() { return SIGRTMIN + 7; }

struct Proyeccion {
    void* dir = nullptr;
    std::size_t tam = 0;
    bool copiada = false;  // ya es una copia en memoria, no el archivo
};

class Vigilante {
public:
    static Vigilante& uno() {
        static Vigilante v;
        return v;
    }
    bool listo() const { return tuberia_[1] >= 0; }

    void registrar(int fd, Proyeccion p) {
        std::lock_guard<std::mutex> l(cerrojo_);
        proyecciones_[fd] = p;
    }
    // Quita la concesión y la proyección (al soltarse los bytes).
    void soltar(int fd) {
        std::lock_guard<std::mutex> l(cerrojo_);
        auto it = proyecciones_.find(fd);
        if (it == proyecciones_.end()) return;
        ::munmap(it->second.dir, it->second.tam);
        (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
        ::close(fd);
        proyecciones_.erase(it);
    }
    // Quita de la memoria del proceso las páginas de `zona` que sean del archivo proyectado:
    // si se vuelven a leer, el núcleo las trae otra vez de la caché del archivo. Con el
    // cerrojo, para no hacerlo sobre la copia de privatizar, que se perdería.
    void soltar_paginas(std::string_view zona) {
        if (zona.empty()) return;
        static const uintptr_t pagina = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
        std::lock_guard<std::mutex> l(cerrojo_);
        const auto a = reinterpret_cast<uintptr_t>(zona.data()), b = a + zona.size();
        for (const auto& [fd, p] : proyecciones_) {
            const auto ini = reinterpret_cast<uintptr_t>(p.dir), fin = ini + p.tam;
            if (p.copiada || b <= ini || a >= fin) continue;
            // La proyección empieza en una página y acaba dentro de la última: se suelta cada
            // página que toque la zona.
            const uintptr_t desde = std::max(ini, a & ~(pagina - 1)), hasta = std::min(fin, b);
            (void)::madvise(reinterpret_cast<void*>(desde), hasta - desde, MADV_DONTNEED);
        }
    }

private:
    Vigilante() {
        if (::pipe2(tuberia_, O_CLOEXEC | O_NONBLOCK) != 0) {
            tuberia_[0] = tuberia_[1] = -1;
            return;
        }
        int fl = ::fcntl(tuberia_[0], F_GETFL);
        (void)::fcntl(tuberia_[0], F_SETFL, fl & ~O_NONBLOCK);
        struct sigaction sa {};
        sa.sa_sigaction = &Vigilante::aviso;
        sa.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&sa.sa_mask);
        if (::sigaction(senal_aviso(), &sa, nullptr) != 0) {
            ::close(tuberia_[0]);
            ::close(tuberia_[1]);
            tuberia_[0] = tuberia_[1] = -1;
            return;
        }
        std::thread([this] { vigilar(); }).detach();
    }

    static void aviso(int, siginfo_t* info, void*) {
        int fd = info->si_fd;
        int guardado = errno;
        (void)!::write(uno().tuberia_[1], &fd, sizeof fd);
        errno = guardado;
    }

    void vigilar() {
        for (;;) {
            int fd = -1;
            ssize_t n = ::read(tuberia_[0], &fd, sizeof fd);
            if (n < 0 && errno == EINTR) continue;
            if (n != static_cast<ssize_t>(sizeof fd)) return;
            privatizar(fd);
        }
    }

    // Cambia las páginas del archivo por una copia en las mismas direcciones y suelta el
    // archivo: quien quería escribir ya puede.
    void privatizar(int fd) {
        std::lock_guard<std::mutex> l(cerrojo_);
        auto it = proyecciones_.find(fd);
        if (it == proyecciones_.end()) return;
        Proyeccion p = it->second;
        void* copia = ::mmap(nullptr, p.tam, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (copia != MAP_FAILED) {
            std::memcpy(copia, p.dir, p.tam);
            ::mprotect(copia, p.tam, PROT_READ);
            if (::mremap(copia, p.tam, p.tam, MREMAP_MAYMOVE | MREMAP_FIXED, p.dir) == MAP_FAILED)
                ::munmap(copia, p.tam);
            else
                it->second.copiada = true;
        }
        (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
    }

    std::mutex cerrojo_;
    std::unordered_map<int, Proyeccion> proyecciones_;
    int tuberia_[2] = {-1, -1};
};

// Proyección con concesión, o nada si no se puede.
std::optional<pdf::Bytes> proyectar(const std::filesystem::path& ruta) {
    Vigilante& v = Vigilante::uno();
    if (!v.listo()) return std::nullopt;
    // Lo que no es un archivo normal (o pasa del límite) lo rechaza leer_archivo después.
    auto abierto = abrir_para_leer(ruta);
    if (!abierto) return std::nullopt;
    int fd = abierto->soltar();
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        ::fcntl(fd, F_SETSIG, senal_aviso()) != 0 || ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    // Con la concesión tomada nadie puede estar escribiendo: el tamaño ya no cambia.
    if (::fstat(fd, &st) != 0 || st.st_size <= 0) {
        (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
        ::close(fd);
        return std::nullopt;
    }
    const std::size_t tam = static_cast<std::size_t>(st.st_size);
    void* dir = ::mmap(nullptr, tam, PROT_READ, MAP_PRIVATE, fd, 0);
    if (dir == MAP_FAILED) {
        (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
        ::close(fd);
        return std::nullopt;
    }
    v.registrar(fd, {dir, tam});
    std::shared_ptr<const void> dueno(dir, [fd](const void*) { Vigilante::uno().soltar(fd); });
    return pdf::Bytes(std::move(dueno), std::string_view(static_cast<const char*>(dir), tam));
}

}  // namespace

void soltar_paginas_leidas(std::string_view zona) { Vigilante::uno().soltar_paginas(zona); }

Resultado<pdf::Bytes> leer_archivo_compartido(const std::filesystem::path& ruta) {
    if (auto p = proyectar(ruta)) return std::move(*p);
    BRV_PROBAR(std::string d, leer_archivo(ruta));
    return pdf::Bytes(std::move(d));
}

}  // namespace brevian::app
