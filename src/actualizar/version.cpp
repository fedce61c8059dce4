/*
 * Reads semantic version text, decides whether an offered version is newer than the running one
 * and formats versions for display. leer_version splits the text into a VersionSem, which
 * comparar_version and textos_version then use; on equal numbers, the build held in the metadata
 * decides. version_de_paquete takes a separate path and computes its pair of texts from two packed
 * integers.
 */
#include "src/actualizar/version.hpp"

#include <charconv>
#include <cstdio>

namespace brevian::actualizar {

namespace {

bool es_digito(char c) { return c >= '0' && c <= '9'; }

// Identificadores separados por "." de [0-9A-Za-z-], ninguno vacío.
bool identificadores(std::string_view s) {
    if (s.empty()) return false;
    std::size_t largo = 0;
    for (char c : s) {
        if (c == '.') {
            if (!largo) return false;
            largo = 0;
        } else if (es_digito(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-') {
            ++largo;
        } else {
            return false;
        }
    }
    return largo > 0;
}

bool numero(std::string_view s, std::uint64_t& v) {
    // A lone "0" passes but "01" does not. from_chars reports a value beyond 64 bits through ec,
    // and p short of the end reveals trailing characters.
    if (s.empty() || (s.size() > 1 && s[0] == '0')) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && p == s.data() + s.size();
}

// El número de compilación de los metadatos: dígitos, como mucho un "+" delante.
std::optional<std::uint32_t> build_de(std::string_view m) {
    if (!m.empty() && m[0] == '+') m.remove_prefix(1);
    if (m.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : m) {
        if (!es_digito(c)) return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked at each digit: v is at most 0xFFFFFFFF before the multiplication, so the 64-bit
        // product cannot wrap.
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

}  // namespace

std::optional<VersionSem> leer_version(std::string_view t) {
    VersionSem v;
    // The "+" is cut first because metadata may contain "-", which would otherwise be taken for
    // the start of previa.
    if (auto mas = t.find('+'); mas != std::string_view::npos) {
        v.metadatos = std::string(t.substr(mas + 1));
        if (!identificadores(v.metadatos)) return std::nullopt;
        t = t.substr(0, mas);
    }
    if (auto menos = t.find('-'); menos != std::string_view::npos) {
        v.previa = std::string(t.substr(menos + 1));
        if (!identificadores(v.previa)) return std::nullopt;
        t = t.substr(0, menos);
    }
    std::uint64_t* partes[] = {&v.mayor, &v.menor, &v.parche};
    for (int i = 0; i < 3; ++i) {
        auto punto = t.find('.');
        if ((i < 2) == (punto == std::string_view::npos)) return std::nullopt;
        if (!numero(t.substr(0, punto), *partes[i])) return std::nullopt;
        t = i < 2 ? t.substr(punto + 1) : std::string_view{};
    }
    return v;
}

bool comparar_version(const VersionSem& r, const VersionSem& o, std::uint32_t build) {
    if (o.mayor != r.mayor) return o.mayor > r.mayor;
    if (o.menor != r.menor) return o.menor > r.menor;
    if (o.parche != r.parche) return o.parche > r.parche;
    // Without a numeric build, an equal version does not count as newer.
    auto b = build_de(o.metadatos);
    return b && *b > build;
}

std::pair<std::string, std::string> textos_version(std::string_view ofrecida) {
    auto v = leer_version(ofrecida);
    if (!v) return {std::string(ofrecida), {}};
    return {std::to_string(v->mayor) + "." + std::to_string(v->menor) + "." + std::to_string(v->parche),
            v->metadatos};
}

std::pair<std::string, std::string> version_de_paquete(std::uint16_t menor, std::uint16_t build) {
    const unsigned m = menor, b = build;
    // With menor 2611 and build 40299: 2611 / 100 is 26, 11 * 100 + 27 + 1 is 1128, and the 1419
    // minutes left over give "2339".
    std::string version = "1." + std::to_string(m / 100) + "." + std::to_string((m % 100) * 100 + b / 1440 + 1);
    char texto[8];
    std::snprintf(texto, sizeof texto, "%02u%02u", (b % 1440) / 60, (b % 1440) % 60);
    return {version, texto};
}

}  // namespace brevian::actualizar
