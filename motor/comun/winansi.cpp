/*
 * Converts characters to and from WinAnsi bytes and provides the text helpers that go with it:
 * splitting, trimming, lowercasing and hex output. Functions that work by character walk the UTF-8
 * with utf8::siguiente(), so a malformed sequence counts as U+FFFD and cannot stall the loop.
 * Splitting into lines copies the text, whereas splitting at or trimming spaces returns views into
 * the caller's buffer, which must outlive them.
 */
#include "motor/comun/winansi.hpp"

#include <unicode/uchar.h>

#include "motor/comun/utf8.hpp"

namespace brevian::motor {

namespace {

// Código de página 1252 en 0x80-0x9F; 0 donde no asigna carácter.
constexpr char32_t k1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

bool es_espacio(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

}  // namespace

// The 0x100 bound keeps U+0000 from matching the zeros that mark empty slots. U+20AC is found at
// index 0 and gives 0x80; line breaks and tabs become '?', so lines have to be cut before
// encoding.
uint8_t byte_winansi(char32_t c) {
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return static_cast<uint8_t>(c);
    if (c >= 0x100)
        for (int i = 0; i < 32; ++i)
            if (k1252[i] == c) return static_cast<uint8_t>(0x80 + i);
    return '?';
}

char32_t caracter_winansi(uint8_t b) {
    if (b >= 0x80 && b <= 0x9F) return k1252[b - 0x80] ? k1252[b - 0x80] : U'\uFFFD';
    return b;
}

std::string codificar_winansi(std::string_view texto) {
    std::string r;
    r.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size();)
        r.push_back(static_cast<char>(byte_winansi(utf8::siguiente(texto, i))));
    return r;
}

// "a\n\nb" gives "a", "" and "b"; "a\n" gives just "a", and empty text gives no lines. A '\r' with
// no '\n' after it stays in its line.
std::vector<std::string> partir_texto(std::string_view texto) {
    std::vector<std::string> lineas;
    while (!texto.empty()) {
        auto p = texto.find('\n');
        if (p == std::string_view::npos) {
            lineas.emplace_back(texto);
            break;
        }
        std::string_view l = texto.substr(0, p);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        lineas.emplace_back(l);
        texto.remove_prefix(p + 1);
    }
    return lineas;
}

std::vector<std::string_view> trozos_entre_espacios(std::string_view texto) {
    std::vector<std::string_view> trozos;
    // npos means that no piece is open; otherwise this is the byte where the current one began.
    std::size_t inicio = std::string_view::npos;
    for (std::size_t i = 0; i < texto.size();) {
        std::size_t antes = i;
        char32_t c = utf8::siguiente(texto, i);
        if (es_espacio(c)) {
            if (inicio != std::string_view::npos) trozos.push_back(texto.substr(inicio, antes - inicio));
            inicio = std::string_view::npos;
        } else if (inicio == std::string_view::npos) {
            inicio = antes;
        }
    }
    // Text that does not end in a space still has its last piece open.
    if (inicio != std::string_view::npos) trozos.push_back(texto.substr(inicio));
    return trozos;
}

std::string_view recortar_espacios(std::string_view texto) {
    // ini == texto.size() means nothing but spaces so far, and fin follows the end of the last
    // non-space. For " ab " they end at 1 and 3; if all are spaces, ini stays above fin or equal
    // to it and the result is empty.
    std::size_t ini = texto.size(), fin = 0;
    for (std::size_t i = 0; i < texto.size();) {
        std::size_t antes = i;
        if (es_espacio(utf8::siguiente(texto, i))) continue;
        if (ini == texto.size()) ini = antes;
        fin = i;
    }
    return ini < fin ? texto.substr(ini, fin - ini) : std::string_view();
}

std::string texto_de_cajas(std::vector<CajaCaracter> cajas) {
    std::string r;
    r.reserve(cajas.size());
    for (const auto& [c, etiqueta] : cajas) utf8::anadir(r, c);
    return r;
}

// Maps one character to one, but the byte length may change: U+0130 takes two bytes and its
// lowercase 'i' one. Offsets into the original therefore don't carry over.
std::string minusculas(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size();)
        utf8::anadir(r, static_cast<char32_t>(u_tolower(static_cast<UChar32>(utf8::siguiente(s, i)))));
    return r;
}

std::string texto_de_caracteres(const std::vector<char32_t>& caracteres) {
    std::string r;
    r.reserve(caracteres.size());
    for (char32_t c : caracteres) utf8::anadir(r, c);
    return r;
}

void anadir_hex_de_bytes(std::string_view bytes, std::string& salida) {
    static constexpr char kHex[] = "0123456789abcdef";
    salida.reserve(salida.size() + bytes.size() * 2);
    for (char c : bytes) {
        // Without the unsigned cast, a byte from 0x80 up could be negative and index outside kHex.
        auto b = static_cast<unsigned char>(c);
        salida.push_back(kHex[b >> 4]);
        salida.push_back(kHex[b & 15]);
    }
}

}  // namespace brevian::motor
