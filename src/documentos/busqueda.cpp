/*
 * Reduces text to the form in which searches compare it. Folding replaces one character by one
 * character, and lowercasing comes afterwards, over the already folded text. Queries can be
 * normalized whole, while page characters go one at a time so that their positions survive.
 */
#include "src/documentos/busqueda.hpp"
#include "motor/comun/utf8.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace brevian::app {

char32_t plegar_caracter(char32_t c) {
    switch (c) {
        case 0x02: case 0x0A: case 0x0D: return U' ';
        // Accented capitals fold to capitals, so a case-sensitive search still tells É from e.
        // Letters not listed stay as they are: Ñ (0xD1) does not become N.
        case 0xC0: case 0xC1: case 0xC2: case 0xC4: return U'A';
        case 0xC8: case 0xC9: case 0xCA: case 0xCB: return U'E';
        case 0xCC: case 0xCD: case 0xCE: case 0xCF: return U'I';
        case 0xD2: case 0xD3: case 0xD4: case 0xD6: return U'O';
        case 0xD9: case 0xDA: case 0xDB: case 0xDC: return U'U';
        case 0xE0: case 0xE1: case 0xE2: case 0xE4: return U'a';
        case 0xE8: case 0xE9: case 0xEA: case 0xEB: return U'e';
        case 0xEC: case 0xED: case 0xEE: case 0xEF: return U'i';
        case 0xF2: case 0xF3: case 0xF4: case 0xF6: return U'o';
        case 0xF9: case 0xFA: case 0xFB: case 0xFC: return U'u';
        default: return c;
    }
}

std::vector<char32_t> puntos_de_codigo(std::string_view s) {
    std::vector<char32_t> r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t c;
        std::size_t n = motor::utf8::leer(s, i, c);
        r.push_back(n ? c : motor::utf8::kReemplazo);
        // An invalid sequence advances one byte, which guarantees that the loop ends.
        i += n ? n : 1;
    }
    return r;
}

void plegar_para_busqueda(std::string_view texto, std::string& salida) {
    for (char32_t c : puntos_de_codigo(texto)) motor::utf8::anadir(salida, plegar_caracter(c));
}

std::string normalizar_busqueda(std::string_view texto, bool mayusculas) {
    std::string plegado;
    plegado.reserve(texto.size());
    plegar_para_busqueda(texto, plegado);
    if (mayusculas) return plegado;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(plegado.data(), static_cast<int32_t>(plegado.size())));
    u.toLower(icu::Locale::getRoot());
    std::string r;
    u.toUTF8String(r);
    return r;
}

std::vector<char32_t> caracteres_busqueda(const std::vector<std::string>& chars, bool mayusculas) {
    std::vector<char32_t> r;
    r.reserve(chars.size());
    for (const auto& c : chars) {
        auto forma = normalizar_busqueda(c, mayusculas);
        auto cps = puntos_de_codigo(forma);
        // Exactly one entry per input, so index k still refers to chars[k]: for İ only the i is
        // kept, and an empty string still takes up a place.
        r.push_back(cps.empty() ? U' ' : cps.front());
    }
    return r;
}

std::vector<Caja> cajas_con_anchura(const std::vector<Caja>& cajas) {
    std::vector<Caja> r;
    // Boxes of zero or negative width are dropped, so positions in the result may not match those
    // in the input.
    for (const auto& c : cajas)
        if (c[2] > c[0]) r.push_back(c);
    return r;
}

}  // namespace brevian::app
