// brevian-obrero: un proceso de trabajo de páginas (src/obreros/grupo.hpp). Recibe la
// revisión en el descriptor 3 (memfd sellado, que proyecta sólo para leer) y los pedidos por
// el socket del descriptor 4. Termina cuando se cierra el socket.
//
// --freetype=RUTA carga esa biblioteca antes que PDFium. Con un argumento de prueba se porta
// mal a propósito: "morir:N" se mata al acabar su página N sin contestarla (siempre deja una a
// medias), "colgar" no contesta nunca, "basura" contesta un marco sin sentido, "despacio:P"
// tarda un segundo de más en la página P (desde 0).
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "motor/base/memoria.hpp"
#include "motor/pdfium/pdfium.hpp"
#include "src/obreros/grupo.hpp"
#include "src/obreros/trabajos.hpp"

using namespace brevian;
using namespace brevian::app;

namespace {

constexpr int kMemoria = 3;
constexpr int kSocket = 4;

bool leer_exacto(char* destino, std::size_t n) {
    while (n > 0) {
        ssize_t r = ::read(kSocket, destino, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        destino += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

bool escribir_todo(std::string_view d) {
    while (!d.empty()) {
        ssize_t r = ::write(kSocket, d.data(), d.size());
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        d.remove_prefix(static_cast<std::size_t>(r));
    }
    return true;
}

bool enviar(obreros::Marco tipo, uint32_t valor, std::string_view datos = {}) {
    std::string m;
    trabajos::poner_u32(m, static_cast<uint32_t>(1 + 4 + datos.size()));
    m.push_back(static_cast<char>(tipo));
    trabajos::poner_u32(m, valor);
    return escribir_todo(m) && escribir_todo(datos);
}

}  // namespace

int main(int argc, char** argv) {
    fijar_umbrales_memoria();
    std::string_view prueba;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a.starts_with("--freetype=")) {
            // La FreeType que usa el proceso principal, antes que PDFium: la misma imagen.
            if (!::dlopen(argv[i] + 11, RTLD_NOW | RTLD_GLOBAL)) return 3;
        } else {
            prueba = a;
        }
    }
    int morir_tras = -1, despacio = -1;
    if (prueba.starts_with("morir:")) morir_tras = std::atoi(prueba.data() + 6);
    if (prueba.starts_with("despacio:")) despacio = std::atoi(prueba.data() + 9);

    // Sólo una memoria sellada contra escritura: lo que se lee no puede cambiar debajo.
    int sellos = ::fcntl(kMemoria, F_GET_SEALS);
    struct stat st {};
    if (sellos < 0 || !(sellos & F_SEAL_WRITE) || !(sellos & F_SEAL_SHRINK) || ::fstat(kMemoria, &st) != 0 ||
        st.st_size <= 0)
        return 2;
    std::size_t tam = static_cast<std::size_t>(st.st_size);
    void* dir = ::mmap(nullptr, tam, PROT_READ, MAP_SHARED, kMemoria, 0);
    if (dir == MAP_FAILED) return 2;
    ::close(kMemoria);
    std::shared_ptr<const void> dueno(dir, [tam](const void* d) { ::munmap(const_cast<void*>(d), tam); });
    pdf::Bytes bytes(dueno, std::string_view(static_cast<const char*>(dir), tam));

    auto p = pdfium::inicializar_pdfium();
    if (!p) return 3;
    auto abierto = pdfium::Documento::abrir_segmentos(**p, pdf::Segmentos(bytes));
    if (!abierto) return 4;
    const int paginas_doc = abierto->paginas();
    // La memoria es de sólo lectura y sellada: lo soltado vuelve de ella si se lee otra vez.
    trabajos::DocumentoDeRecorrido doc(
        std::move(*abierto), [dir, tam] { (void)::madvise(dir, tam, MADV_DONTNEED); }, true);
    // El turno de una página de fotos se pide al proceso, que contesta cuando caben sus
    // imágenes con las de los demás obreros; mientras hay páginas pendientes no manda otra cosa.
    doc.con_turno([](int pagina, uint64_t bytes) {
        std::string d;
        trabajos::poner_u64(d, bytes);
        if (!enviar(obreros::Marco::Pide, static_cast<uint32_t>(pagina), d)) return false;
        char m[9];
        if (!leer_exacto(m, sizeof m)) return false;
        trabajos::Lector l(std::string_view(m, sizeof m));
        uint32_t largo = 0, valor = 0;
        uint8_t tipo = 0;
        return l.u32(largo) && largo == 5 && l.u8(tipo) && tipo == uint8_t(obreros::Marco::Sigue) && l.u32(valor) &&
               valor == static_cast<uint32_t>(pagina);
    });
    if (!enviar(obreros::Marco::Listo, static_cast<uint32_t>(paginas_doc))) return 0;

    int hechas = 0;
    std::string marco;
    while (true) {
        char cab[4];
        if (!leer_exacto(cab, 4)) return 0;
        uint32_t largo = 0;
        trabajos::Lector(std::string_view(cab, 4)).u32(largo);
        if (largo == 0 || largo > obreros::kMaxMarco) return 5;
        marco.resize(largo);
        if (!leer_exacto(marco.data(), largo)) return 0;
        trabajos::Lector l(marco);
        uint8_t tipo = 0;
        uint32_t n = 0;
        if (!l.u8(tipo) || tipo != uint8_t(obreros::Marco::Pedido) || !l.u32(n) || l.resto().size() / 4 < n) return 5;
        std::vector<uint32_t> paginas(n);
        for (auto& pg : paginas) l.u32(pg);
        std::string pedido(l.resto());
        if (prueba == "colgar") {
            // No contesta, pero se va cuando se cierra el socket.
            char c;
            while (::read(kSocket, &c, 1) > 0) {
            }
            return 0;
        }
        for (uint32_t pg : paginas) {
            if (prueba == "basura") {
                escribir_todo(std::string("\x05\x00\x00\x00\x09\x01\x02\x03\x04", 9));
                continue;
            }
            if (int(pg) == despacio) std::this_thread::sleep_for(std::chrono::seconds(1));
            auto r = pg < uint32_t(paginas_doc) ? doc.hacer(int(pg), pedido) : Resultado<std::string>(fallo("página fuera"));
            if (morir_tras >= 0 && ++hechas >= morir_tras) ::raise(SIGKILL);
            bool bien = r ? enviar(obreros::Marco::Hecha, pg, *r) : enviar(obreros::Marco::Fallida, pg);
            if (!bien) return 0;
        }
    }
}
