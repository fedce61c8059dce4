// Lectura y escritura de UTF-8 sin dependencias, tolerante con bytes mal formados.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brevian::motor::utf8 {

inline constexpr char32_t kReemplazo = 0xFFFD;

// Lee el carácter que empieza en s[i] (i < s.size()): da su longitud y lo deja en c, o 0 si
// la secuencia no es válida (corta, sobrelarga, sustituta o mayor que U+10FFFF). Entonces
// `parte`, si se pide, es su parte máxima válida (al menos un byte).
inline std::size_t leer(std::string_view s, std::size_t i, char32_t& c, std::size_t* parte = nullptr) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char p = b(i);
    if (p < 0x80) {
        c = p;
        return 1;
    }
    int n;
    char32_t cp;
    unsigned char min2 = 0x80, max2 = 0xBF;
    if (p >= 0xC2 && p <= 0xDF) {
        n = 1;
        cp = p & 0x1F;
    } else if (p >= 0xE0 && p <= 0xEF) {
        n = 2;
        cp = p & 0x0F;
        if (p == 0xE0) min2 = 0xA0;
        if (p == 0xED) max2 = 0x9F;
    } else if (p >= 0xF0 && p <= 0xF4) {
        n = 3;
        cp = p & 0x07;
        if (p == 0xF0) min2 = 0x90;
        if (p == 0xF4) max2 = 0x8F;
    } else {
        if (parte) *parte = 1;
        return 0;
    }
    std::size_t j = i + 1;
    for (int k = 0; k < n; ++k, ++j) {
        unsigned char lo = k == 0 ? min2 : 0x80, hi = k == 0 ? max2 : 0xBF;
        if (j >= s.size() || b(j) < lo || b(j) > hi) {
            if (parte) *parte = j - i;
            return 0;
        }
        cp = (cp << 6) | (b(j) & 0x3F);
    }
    c = cp;
    return j - i;
}

// Lee el carácter que empieza en s[i] y avanza i. Una secuencia mal formada da U+FFFD y
// consume su parte máxima válida (al menos un byte), como pide Unicode para el reemplazo.
inline char32_t siguiente(std::string_view s, std::size_t& i) {
    char32_t c = kReemplazo;
    std::size_t parte = 1;
    std::size_t n = leer(s, i, c, &parte);
    i += n ? n : parte;
    return n ? c : kReemplazo;
}

// ¿Es todo el texto UTF-8 válido?
inline bool valido(std::string_view s) {
    char32_t c;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = leer(s, i, c);
        if (!n) return false;
        i += n;
    }
    return true;
}

// El texto con cada byte que no empieza una secuencia válida cambiado por U+FFFD.
inline std::string reemplazar_invalidos(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    char32_t c;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = leer(s, i, c);
        if (n) {
            r.append(s.substr(i, n));
            i += n;
        } else {
            r.append("\xEF\xBF\xBD");
            ++i;
        }
    }
    return r;
}

inline void anadir(std::string& s, char32_t c) {
    if (c >= 0xD800 && c <= 0xDFFF) c = kReemplazo;
    if (c < 0x80) {
        s.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        s.push_back(static_cast<char>(0xC0 | (c >> 6)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        s.push_back(static_cast<char>(0xE0 | (c >> 12)));
        s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c <= 0x10FFFF) {
        s.push_back(static_cast<char>(0xF0 | (c >> 18)));
        s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        anadir(s, kReemplazo);
    }
}

// Los bytes como UTF-8, con cada secuencia mal formada cambiada por U+FFFD.
inline std::string tolerante(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) anadir(r, siguiente(s, i));
    return r;
}

// Todos los caracteres del texto, con U+FFFD por cada secuencia mal formada.
inline std::u32string a_u32(std::string_view s) {
    std::u32string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) r.push_back(siguiente(s, i));
    return r;
}

// Espacios de Unicode (los de la propiedad White_Space).
inline bool es_espacio(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace brevian::motor::utf8
