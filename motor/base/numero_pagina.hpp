// El número de página que se dice al usuario a partir de un índice desde 0.
#pragma once

#include <string>

namespace brevian {

// El número de página (desde 1) de un índice desde 0, como texto, sin desbordarse: el índice
// 2^64 - 1 es la página 18446744073709551616, no la 0.
inline std::string numero_de_pagina(unsigned long long indice) {
    if (indice == ~0ULL) return "18446744073709551616";
    return std::to_string(indice + 1);
}

}  // namespace brevian
