// Guardado de un documento por medio de un temporal junto al destino.
#include <sys/random.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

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

constexpr std::string_view kSufijoTemporal = ".pdf.brevian-tmp";

// ¿Es `nombre` uno de los temporales de ruta_temporal para `destino` (sin marca o con una de
// marca_aleatoria)? Sus nombres no llevan pid (0).
EsTemporal es_temporal_de(const std::filesystem::path& destino) {
    std::string fijo = ruta_temporal(destino).filename().native();
    std::string base = fijo.substr(0, fijo.size() - kSufijoTemporal.size()) + ".";
    return [fijo, base](const std::string& n) -> std::optional<pid_t> {
        if (n == fijo) return 0;
        if (n.size() != base.size() + 12 + kSufijoTemporal.size() || !n.starts_with(base) ||
            !n.ends_with(kSufijoTemporal))
            return std::nullopt;
        for (std::size_t i = base.size(); i < base.size() + 12; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(n[i])) || std::isupper(static_cast<unsigned char>(n[i])))
                return std::nullopt;
        return 0;
    };
}

// Los de cualquier destino: ".pdf.brevian-tmp" detrás de un nombre (con su marca o sin ella).
std::optional<pid_t> es_temporal_de_guardado(const std::string& n) {
    if (n.size() <= kSufijoTemporal.size() || !n.ends_with(kSufijoTemporal)) return std::nullopt;
    return 0;
}

}  // namespace

void limpiar_temporales_de_carpeta(const std::filesystem::path& carpeta, const std::string& salvo) {
    limpiar_temporales_de(carpeta, [&salvo](const std::string& n) -> std::optional<pid_t> {
        if (n == salvo) return std::nullopt;
        if (auto pid = es_temporal_oculto(n)) return pid;
        return es_temporal_de_guardado(n);
    });
}

std::filesystem::path ruta_temporal(const std::filesystem::path& destino, std::string_view marca) {
    std::string nombre = destino.filename().native();
    std::size_t punto = nombre.rfind('.');
    std::string base = (punto == std::string::npos || punto == 0) ? nombre : nombre.substr(0, punto);
    if (!marca.empty()) {
        base += '.';
        base += marca;
    }
    base += kSufijoTemporal;
    return destino.parent_path() / base;
}

Resultado<void> escribir_reemplazando(const std::filesystem::path& destino,
                                      std::string_view datos) {
    return escribir_reemplazando(destino, [datos](int fd) { return escribir_todo(fd, datos); });
}

Resultado<void> escribir_reemplazando(const std::filesystem::path& destino,
                                      const std::function<Resultado<void>(int fd)>& escribir) {
    // El primer temporal es el de nombre fijo; si ya existe (otro guardado, un enlace puesto
    // ahí), no se toca y se prueba otro con una marca al azar.
    // Antes se borran los temporales que dejó un guardado anterior que no acabó (matado).
    Temporal temporal{
        [](const std::filesystem::path& d, unsigned intento) {
            return ruta_temporal(d, intento == 0 ? std::string() : marca_aleatoria());
        },
        [](const std::filesystem::path& d) { limpiar_temporales_viejos(d, es_temporal_de(d)); },
        "no se pudo escribir {}"};
    return escribir_archivo_atomico(destino, escribir, temporal);
}

}  // namespace brevian::app
