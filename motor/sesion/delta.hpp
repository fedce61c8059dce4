// Diferencia de bytes: describe un texto destino como copias de trozos de una base y
// trozos literales, comprimida. Sirve para guardar versiones de un documento que comparten
// casi todos sus bytes con la versión vecina.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "motor/base/resultado.hpp"

namespace brevian::motor {

struct Delta {
    std::string datos;        // operaciones comprimidas con zlib
    uint64_t tam_operaciones = 0;
    uint64_t tam_destino = 0;
    uint32_t adler = 1;       // adler32 del destino, para comprobar la reconstrucción

    // Memoria que ocupa, aproximada.
    std::size_t memoria() const { return sizeof(Delta) + datos.capacity(); }
};

// Diferencia que reconstruye `destino` a partir de `base`.
Delta codificar_delta(std::string_view base, std::string_view destino);

// Reconstruye el destino a partir de la misma base. Falla si la diferencia está dañada o
// no corresponde a esa base.
Resultado<std::string> aplicar_delta(std::string_view base, const Delta& d);

}  // namespace brevian::motor
