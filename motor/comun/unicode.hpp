// Propiedades de caracteres de Unicode, con las tablas de ICU.
#pragma once

#include <unicode/uchar.h>

namespace brevian::motor::unicode {

// Alphabetic o número (decimal, de letra u otro).
inline bool es_alfanumerico(char32_t c) {
    const auto u = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(u, UCHAR_ALPHABETIC)) return true;
    const int8_t t = u_charType(u);
    return t == U_DECIMAL_DIGIT_NUMBER || t == U_LETTER_NUMBER || t == U_OTHER_NUMBER;
}

// Primer carácter de la minúscula.
inline char32_t minuscula(char32_t c) { return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c))); }

}  // namespace brevian::motor::unicode
