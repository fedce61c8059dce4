/*
 * Holds process-wide state that the commands consult and prepares the environment before the
 * application runs. Paths from the command line are repaired and filtered by argumentos_pdf, wait
 * in one locked queue and leave it in a single batch. The web launcher, the start instant and the
 * engine handle are each stored by one function and read by another. The locale and environment
 * functions change settings of the whole process, so they belong before any thread is created,
 * with fijar_configuracion_regional ahead of mensajes_en_espanol.
 */
#include "src/arranque.hpp"

#include "motor/comun/utf8.hpp"
#include "src/motor_hilo.hpp"
#include "src/nombres_archivo.hpp"

#include <atomic>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace brevian::app {

namespace {

std::mutex cerrojo_lanzador;
LanzadorUrl lanzador_url;

// Has no lock of its own, so it must be set before other threads call hilo_motor.
std::optional<HiloMotor> motor_app;

std::once_flag arranque_marcado;
std::chrono::steady_clock::time_point instante_arranque;
// Publishes instante_arranque: the release store follows the write, so a reader that sees true
// also sees the instant.
std::atomic<bool> hay_arranque{false};

}  // namespace

void fijar_configuracion_regional() {
    std::setlocale(LC_ALL, "");
    // Must come second, since LC_ALL also sets the numeric category.
    std::setlocale(LC_NUMERIC, "C");
}

void mensajes_en_espanol() {
    const char* actual = std::setlocale(LC_MESSAGES, nullptr);
    std::string_view nombre = actual ? actual : "C";
    // Con la configuración C o POSIX gettext no traduce aunque LANGUAGE lo pida.
    if (nombre == "C" || nombre == "POSIX") std::setlocale(LC_MESSAGES, "C.UTF-8");
    const char* idiomas = std::getenv("LANGUAGE");
    std::string_view lista = idiomas ? idiomas : "";
    if (lista == "es" || lista.starts_with("es:") || lista.starts_with("es_")) return;
    // An existing preference stays behind Spanish: "fr:en" becomes "es:fr:en".
    std::string nuevo = lista.empty() ? std::string("es") : "es:" + std::string(lista);
    setenv("LANGUAGE", nuevo.c_str(), 1);
}

void publicar_piezas(const std::string& carpeta) {
    namespace fs = std::filesystem;
    fs::path dir(carpeta);
    auto existe = [](const fs::path& p) {
        std::error_code e;
        return fs::exists(p, e);
    };
    auto poner = [](const char* var, const fs::path& valor) {
        if (!std::getenv(var)) setenv(var, valor.c_str(), 0);
    };
    // The first two variables receive the folder, the third the path of the executable file
    // itself.
    if (existe(dir / "pdfium" / "libpdfium.so")) poner("BREVIAN_PDFIUM", dir / "pdfium");
    if (existe(dir / "tessdata" / "spa.traineddata")) poner("BREVIAN_TESSDATA", dir / "tessdata");
    if (auto t = dir / "tesseract" / "tesseract"; existe(t)) poner("BREVIAN_TESSERACT", t);
}

std::string utf8_reparado(std::string_view s) { return motor::utf8::reemplazar_invalidos(s); }

std::vector<std::string> argumentos_pdf(const std::vector<std::string>& argumentos, std::size_t saltar,
                                        const std::optional<std::string>& base) {
    std::vector<std::string> texto;
    texto.reserve(argumentos.size());
    // One output per argument, so saltar still counts the same positions.
    for (const auto& a : argumentos) texto.push_back(utf8_reparado(a));
    return filtrar_rutas_pdf(texto, saltar, base);
}

void fijar_hilo_motor(HiloMotor motor) { motor_app.emplace(std::move(motor)); }
const HiloMotor* hilo_motor() { return motor_app ? &*motor_app : nullptr; }

void ArchivosIniciales::encolar(const std::vector<std::string>& rutas) {
    std::lock_guard l(cerrojo_);
    rutas_.insert(rutas_.end(), rutas.begin(), rutas.end());
}

std::vector<std::string> ArchivosIniciales::tomar() {
    std::lock_guard l(cerrojo_);
    // Emptied under the same lock that encolar takes, so a path goes to one caller and none is
    // lost between copying and clearing.
    return std::exchange(rutas_, {});
}

ArchivosIniciales& archivos_pendientes() {
    static ArchivosIniciales cola;
    return cola;
}

void encolar_archivos_iniciales(const std::vector<std::string>& rutas) { archivos_pendientes().encolar(rutas); }

std::vector<std::string> archivos_iniciales() { return archivos_pendientes().tomar(); }

void marcar_instante_arranque() {
    std::call_once(arranque_marcado, [] {
        instante_arranque = std::chrono::steady_clock::now();
        hay_arranque.store(true, std::memory_order_release);
    });
}

std::uint64_t tiempo_arranque_ms() {
    if (!hay_arranque.load(std::memory_order_acquire)) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - instante_arranque)
                                          .count());
}

bool direccion_web_permitida(std::string_view url) {
    // The prefix ends in a slash, so a longer host name that merely begins alike fails. Validity
    // is checked before the loop decodes code points.
    if (!url.starts_with(prefijo_web) || !motor::utf8::valido(url)) return false;
    char32_t cp = 0;
    for (std::size_t i = 0; i < url.size();) {
        auto n = motor::utf8::leer(url, i, cp);
        i += n;
        if (motor::utf8::es_espacio(cp) || cp == '"' || cp == '&' || cp == '^') return false;
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) return false;
    }
    return true;
}

void fijar_lanzador_url(LanzadorUrl lanzador) {
    std::lock_guard l(cerrojo_lanzador);
    lanzador_url = std::move(lanzador);
}

std::optional<std::string> abrir_web(const std::string& url) {
    if (!direccion_web_permitida(url)) return std::string("dirección no permitida");
    return lanzar_url(url);
}

std::optional<std::string> lanzar_url(const std::string& url) {
    LanzadorUrl l;
    {
        std::lock_guard g(cerrojo_lanzador);
        // Copied so that the call below runs without the lock; a launcher that called
        // fijar_lanzador_url would otherwise deadlock.
        l = lanzador_url;
    }
    if (!l) return std::string("no hay navegador disponible");
    return l(url);
}

std::string autor_sistema() {
    for (const char* nombre : {"USER", "USERNAME"}) {
        const char* v = std::getenv(nombre);
        if (v && motor::utf8::valido(v)) return v;
    }
    return {};
}

// Returned unlocked: callers hold its cerrojo while they read or change the fields.
Pendiente& pendiente() {
    static Pendiente p;
    return p;
}

}  // namespace brevian::app
