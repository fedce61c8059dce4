// Errores como valores: una cadena de mensajes en español, del contexto más externo al
// más interno, que se une con ": " al llegar a la frontera de las órdenes.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "motor/base/formato.hpp"

namespace brevian {

class Error {
public:
    Error() = default;
    explicit Error(std::string mensaje) { cadena_.push_back(std::move(mensaje)); }

    // Añade un mensaje de contexto por fuera de los que ya tiene.
    Error& contexto(std::string mensaje) & {
        cadena_.insert(cadena_.begin(), std::move(mensaje));
        return *this;
    }
    Error&& contexto(std::string mensaje) && { return std::move(contexto(std::move(mensaje))); }

    // Toda la cadena unida con ": ".
    std::string texto() const {
        std::string t;
        for (std::size_t i = 0; i < cadena_.size(); ++i) {
            if (i) t += ": ";
            t += cadena_[i];
        }
        return t;
    }
    // El mensaje más externo.
    const std::string& mensaje() const {
        static const std::string vacio;
        return cadena_.empty() ? vacio : cadena_.front();
    }
    const std::vector<std::string>& cadena() const { return cadena_; }

private:
    std::vector<std::string> cadena_;
};

template <class T = void>
using Resultado = std::expected<T, Error>;

inline std::unexpected<Error> fallo(std::string mensaje) {
    return std::unexpected<Error>(Error(std::move(mensaje)));
}

template <class... A>
std::unexpected<Error> fallo(std::string_view plantilla, A&&... args) {
    return std::unexpected<Error>(Error(formatear(plantilla, std::forward<A>(args)...)));
}

// Propaga el error de r con un mensaje de contexto más.
inline std::unexpected<Error> con_contexto(Error e, std::string mensaje) {
    return std::unexpected<Error>(std::move(e).contexto(std::move(mensaje)));
}

}  // namespace brevian

// Devuelve el error de una expresión Resultado, o deja su valor en var.
#define BRV_TRY_CONCAT_(a, b) a##b
#define BRV_TRY_NOMBRE_(l) BRV_TRY_CONCAT_(brv_r_, l)
#define BRV_PROBAR(var, expr)                                          \
    auto BRV_TRY_NOMBRE_(__LINE__) = (expr);                           \
    if (!BRV_TRY_NOMBRE_(__LINE__))                                    \
        return std::unexpected(std::move(BRV_TRY_NOMBRE_(__LINE__)).error()); \
    var = std::move(*BRV_TRY_NOMBRE_(__LINE__))
#define BRV_PROBAR_VACIO(expr)                                         \
    do {                                                               \
        auto brv_r_ = (expr);                                          \
        if (!brv_r_) return std::unexpected(std::move(brv_r_).error()); \
    } while (0)
