/*
 * Decodes UTF-8 strictly by hand, with es_utf8 stepping through the text by the lengths leer_utf8
 * returns, and leaves encoding and the space test to motor::utf8.
 */
#include "src/utf8.hpp"

#include "motor/comun/utf8.hpp"

namespace brevian::app {

std::size_t leer_utf8(std::string_view s, std::size_t i, char32_t& c) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) {
        auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) return 0;
        c = (c << 6) | (t & 0x3F);
    }
    // Smallest code point allowed for each length, indexed by n, which rejects overlong forms: C0
    // 80 decodes to 0 with n = 2, below 0x80.
    static constexpr char32_t minimo[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < minimo[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return n;
}

bool es_utf8(std::string_view s) {
    char32_t c;
    for (std::size_t i = 0; i < s.size();) {
        auto n = leer_utf8(s, i, c);
        if (!n) return false;
        i += n;
    }
    return true;
}

void anadir_utf8(std::string& s, char32_t c) { motor::utf8::anadir(s, c); }

bool espacio_unicode(char32_t c) { return motor::utf8::es_espacio(c); }

}  // namespace brevian::app
