// Cuerpos de las órdenes que responden dentro del despachador.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "src/comandos/despacho.hpp"
#include "src/comandos/sincronas.hpp"

// POSIX leaves it to the program to declare this variable. abrir_con_xdg hands it to posix_spawnp
// so that xdg-open inherits the environment of this process, which it needs to find the desktop
// session.
extern char** environ;

namespace brevian::app {

namespace {

// Guards instante_arranque, which is not atomic: the flag is stored with release after the instant
// is written, so a thread that loads true with acquire also sees the finished instant.
std::atomic<bool> arranque_marcado{false};
std::chrono::steady_clock::time_point instante_arranque;
std::once_flag una_vez_arranque;

// Decodes each sequence by hand; the first byte gives its length n, or 0 if it cannot start one.
// For C3 A9, n is 2, c starts at 0x03 and ends as (0x03 << 6) | 0x29 = 0xE9, which is accepted.
// Empty text is valid.
bool utf8_valido(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
        // Must come before the inner loop, which reads up to s[i + n - 1]; a sequence cut off by
        // the end of the text is rejected here.
        if (n == 0 || i + n > s.size()) return false;
        char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < n; ++k) {
            auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            c = (c << 6) | (t & 0x3F);
        }
        // Smallest code point allowed for each length, indexed by n. It rejects overlong forms: C0
        // AF decodes to 0x2F with n = 2, below 0x80.
        static constexpr char32_t minimo[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < minimo[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        i += n;
    }
    return true;
}

// The address travels as its own argument, with no shell to interpret it. Success only means that
// the process was started: the exit status of xdg-open is not reported.
Resultado<> abrir_con_xdg(const std::string& url) {
    pid_t pid;
    const char* argv[] = {"xdg-open", url.c_str(), nullptr};
    // posix_spawnp returns the error number directly, so r is what gets translated, not errno.
    int r = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, const_cast<char* const*>(argv), environ);
    if (r != 0) return fallo(std::strerror(r));
    // Sin esperar al navegador: otro hilo recoge al hijo cuando termine.
    std::thread([pid] {
        int estado;
        waitpid(pid, &estado, 0);
    }).detach();
    return {};
}

}  // namespace

void marcar_arranque() {
    // Only the first call sets the instant; repeated calls leave it as it was.
    std::call_once(una_vez_arranque, [] {
        instante_arranque = std::chrono::steady_clock::now();
        arranque_marcado.store(true, std::memory_order_release);
    });
}

std::uint64_t milisegundos_desde_arranque() {
    if (!arranque_marcado.load(std::memory_order_acquire)) return 0;
    auto d = std::chrono::steady_clock::now() - instante_arranque;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

InfoArchivo describir_archivo(std::string ruta) {
    InfoArchivo info;
    struct stat st;
    // c_str() would end at an embedded NUL and stat would look at a different, shorter path, so
    // such a path is treated like one that stat cannot find.
    if (ruta.find('\0') != std::string::npos || ::stat(ruta.c_str(), &st) != 0) {
        info.ruta = std::move(ruta);
        return info;
    }
    info.ruta = std::move(ruta);
    // stat follows links, so a link to a normal file counts as existing. A folder gives false
    // here, although its size and date are still filled in.
    info.existe = S_ISREG(st.st_mode);
    info.bytes = static_cast<std::uint64_t>(st.st_size);
    // A date before 1970 would wrap round to a huge unsigned number, so the field is left alone. 2
    // s and 500000000 ns give 2500.
    if (st.st_mtim.tv_sec >= 0)
        info.modificado_ms = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000u +
                             static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000u;
    return info;
}

bool direccion_permitida(std::string_view url) {
    if (!url.starts_with(PREFIJO_WEB)) return false;
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative, pass c
    // <= 0x20 and rule out every non-ASCII address.
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7F || c == '"' || c == '&' || c == '^') return false;
    // Espacios fuera de ASCII: NEL, NBSP, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
    static constexpr std::string_view espacios[] = {"\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\xA8",
                                                    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
    for (auto e : espacios)
        if (url.find(e) != std::string_view::npos) return false;
    // U+2000..U+200A share the bytes E2 80 and differ only in the third, 80 to 8A, so one range
    // check covers them.
    for (std::size_t i = 0; i + 2 < url.size(); ++i)
        if (url[i] == '\xE2' && url[i + 1] == '\x80' && static_cast<unsigned char>(url[i + 2]) >= 0x80 &&
            static_cast<unsigned char>(url[i + 2]) <= 0x8A)
            return false;
    return utf8_valido(url);
}

namespace sincronas {

void abrir_web(Contexto& ctx, Respuesta r, std::string url) {
    if (!direccion_permitida(url)) {
        r.error("dirección no permitida");
        return;
    }
    auto hecho = ctx.abrir_navegador ? ctx.abrir_navegador(url) : abrir_con_xdg(url);
    r.resultado(hecho);
}

void archivos_iniciales(Contexto& ctx, Respuesta r) {
    std::vector<std::string> lista;
    {
        std::lock_guard l(ctx.iniciales_m);
        // The swap empties the shared list under the lock, so a second request does not receive
        // the same files again.
        lista.swap(ctx.iniciales);
    }
    r.valor(lista);
}

void autor_sistema(Contexto&, Respuesta r) {
    for (const char* nombre : {"USER", "USERNAME"}) {
        const char* v = std::getenv(nombre);
        if (v && utf8_valido(v)) {
            r.valor(std::string(v));
            return;
        }
    }
    r.valor(std::string());
}

void fin_prueba(Contexto&, Respuesta r, std::string, std::string, bool) { r.error("no disponible"); }

void info_archivos(Contexto&, Respuesta r, std::vector<std::string> rutas) {
    std::vector<InfoArchivo> lista;
    lista.reserve(rutas.size());
    for (auto& ruta : rutas) lista.push_back(describir_archivo(std::move(ruta)));
    r.valor(lista);
}

void leer_prueba(Contexto&, Respuesta r, std::string) { r.error("no disponible"); }

std::vector<std::string> idiomas_instalados() {
    namespace fs = std::filesystem;
    fs::path carpeta;
    // An empty variable counts as unset. The fallback is vendor/tessdata next to the executable,
    // or under the current folder if the link cannot be read.
    if (const char* t = std::getenv("BREVIAN_TESSDATA"); t && *t) {
        carpeta = t;
    } else {
        std::error_code ec;
        auto exe = fs::read_symlink("/proc/self/exe", ec);
        carpeta = (ec ? fs::path(".") : exe.parent_path()) / "vendor" / "tessdata";
    }
    std::vector<std::string> codigos;
    std::error_code ec;
    fs::directory_iterator it(carpeta, ec);
    // A folder that is missing or cannot be opened yields an empty list, not an error.
    if (ec) return codigos;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        auto nombre = it->path().filename().string();
        static constexpr std::string_view ext = ".traineddata";
        // The strict size comparison drops a file called just ".traineddata"; "spa.traineddata"
        // gives "spa". The osd data serves Tesseract to detect orientation and script and is not a
        // language.
        if (nombre.size() > ext.size() && nombre.ends_with(ext)) {
            auto raiz = nombre.substr(0, nombre.size() - ext.size());
            if (raiz != "osd") codigos.push_back(std::move(raiz));
        }
    }
    return codigos;
}

void ocr_idiomas(Contexto&, Respuesta r) { r.valor(idiomas_instalados()); }

void prueba_e2e(Contexto&, Respuesta r) { r.nulo(); }
void prueba_vista(Contexto&, Respuesta r) { r.nulo(); }

void servicio_pendiente(Contexto&, Respuesta r, std::string clave) { r.error(mensaje_no_disponible(clave)); }

void tiempo_arranque(Contexto&, Respuesta r) { r.valor(milisegundos_desde_arranque()); }

}  // namespace sincronas

}  // namespace brevian::app
