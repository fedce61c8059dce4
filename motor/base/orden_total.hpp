// Orden total de IEEE 754 para floats: -NaN < -inf < … < -0 < +0 < … < +inf < NaN.
#pragma once

#include <bit>
#include <cstdint>

namespace brevian {

inline int32_t clave_total(float f) {
    int32_t i = std::bit_cast<int32_t>(f);
    return i ^ static_cast<int32_t>(static_cast<uint32_t>(i >> 31) >> 1);
}
inline bool menor_total(float a, float b) { return clave_total(a) < clave_total(b); }

}  // namespace brevian
