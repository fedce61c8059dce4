// Ayudas de los conductores: escribir el error y devolver el código de fallo.
#pragma once

#include <iostream>

#include "motor/base/resultado.hpp"

inline int fallar(const brevian::Error& e) {
    std::cerr << e.texto() << "\n";
    return 1;
}
