/*
 * Text helpers that build file names, convert between bytes and hexadecimal, and pick PDF paths
 * out of an argument list. They share no state: results go into a returned value or are appended
 * to the caller's string. Names for split parts start from a base that is used as given; only the
 * bookmark title passes through the sanitizer, which works byte by byte on UTF-8.
 */
#include "src/nombres_archivo.hpp"

#include <filesystem>

namespace brevian::app {

void sanear_nombre_archivo(std::string_view texto, std::string& salida) {
    // Marks where this call's output starts, so the checks at the end ignore what the caller
    // already had in the string.
    const std::size_t inicio = salida.size();
    for (std::size_t i = 0; i < texto.size(); ++i) {
        const auto b = static_cast<unsigned char>(texto[i]);
        switch (b) {
            case '/': case '\\': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
                salida.push_back('_');
                continue;
            default: break;
        }
        if (b < 0x20 || b == 0x7F) {
            salida.push_back('_');
        } else if (b == 0xC2 && i + 1 < texto.size() && static_cast<unsigned char>(texto[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(texto[i + 1]) <= 0x9F) {
            // The pair C2 85 becomes a single underscore, while C2 A9 fails the range test and is
            // copied unchanged.
            salida.push_back('_');  // control C1 (U+0080..U+009F)
            ++i;
        } else {
            salida.push_back(static_cast<char>(b));
        }
    }
    std::string_view hecho(salida.data() + inicio, salida.size() - inicio);
    if (hecho.empty()) {
        salida.push_back('_');
    } else if (hecho == "." || hecho == "..") {
        for (std::size_t i = inicio; i < salida.size(); ++i) salida[i] = '_';
    }
}

std::string sanear_nombre_archivo(std::string_view texto) {
    std::string s;
    s.reserve(texto.size());
    sanear_nombre_archivo(texto, s);
    return s;
}

// Repeated endings go too: "a.pdf.pdf" gives "a", and ".pdf" alone gives an empty string.
std::string base_sin_pdf(std::string_view nombre) {
    while (nombre.ends_with(".pdf")) nombre.remove_suffix(4);
    return std::string(nombre);
}

std::string nombre_parte(std::string_view base, std::size_t numero) {
    std::string s(base);
    s += "_parte";
    s += std::to_string(numero);
    return s;
}

std::string nombre_parte_marcador(std::string_view base, std::size_t numero, std::string_view titulo) {
    std::string s(base);
    s += '_';
    if (numero < 10) s += '0';
    s += std::to_string(numero);
    s += '_';
    const std::size_t antes = s.size();
    sanear_nombre_archivo(titulo, s);
    // Un nombre demasiado largo no se puede crear: se corta en un límite de carácter.
    constexpr std::size_t MAXIMO = 240;
    if (s.size() > MAXIMO && antes < MAXIMO) {
        // The byte at the cut is the first one dropped. If it is a UTF-8 continuation byte, the
        // cut moves back to the lead byte: a three-byte character at 238 to 240 is removed whole,
        // leaving 238 bytes.
        std::size_t corte = MAXIMO;
        while (corte > antes && (static_cast<unsigned char>(s[corte]) & 0xC0) == 0x80) --corte;
        s.resize(corte);
        if (s.size() == antes) s.push_back('_');
    }
    return s;
}

void anadir_hex_mayusculas(const std::uint8_t* datos, std::size_t n, std::string& salida) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    salida.reserve(salida.size() + 2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        salida.push_back(HEX[datos[i] >> 4]);
        salida.push_back(HEX[datos[i] & 0xF]);
    }
}

std::vector<std::uint8_t> bytes_desde_hex(std::string_view texto) {
    auto valor = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<std::uint8_t> r;
    // Pairs sit at fixed offsets, so "4g41" yields only 0x41, and an odd last digit is ignored.
    for (std::size_t i = 0; i + 1 < texto.size(); i += 2) {
        int a = valor(texto[i]), b = valor(texto[i + 1]);
        if (a >= 0 && b >= 0) r.push_back(static_cast<std::uint8_t>(a * 16 + b));
    }
    return r;
}

std::vector<std::string> filtrar_rutas_pdf(const std::vector<std::string>& args, std::size_t saltar,
                                           const std::optional<std::string>& base) {
    std::vector<std::string> r;
    for (std::size_t i = saltar; i < args.size(); ++i) {
        const auto& a = args[i];
        // Keeps the subtraction below from wrapping around on short arguments.
        if (a.size() < 4) continue;
        // Lowercasing works on this copy, so the returned path keeps its original case.
        std::string cola = a.substr(a.size() - 4);
        for (char& c : cola)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (cola != ".pdf") continue;
        if (base && !std::filesystem::path(a).is_absolute())
            r.push_back((std::filesystem::path(*base) / a).string());
        else
            r.push_back(a);
    }
    return r;
}

}  // namespace brevian::app
