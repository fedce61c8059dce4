// Errores como valores: una cadena de mensajes en español, del contexto más externo al
// más interno, que se une con ": " al llegar a la frontera de las órdenes, y una clase que
// dice a quien llama qué hacer con el fallo sin leer el texto.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "motor/base/formato.hpp"

namespace brevian {

// Clase de un fallo: la que se da al crearlo, y se conserva al añadirle contexto.
enum class Clase : std::uint8_t {
    General,          // cualquier otro
    Permisos,         // el documento protegido no deja hacerlo sin su contraseña de permisos
    Contrasena,       // el documento pide la contraseña de apertura, o la dada no vale
    SinRuta,          // el documento no tiene archivo donde guardarse
    CambiadoEnDisco,  // el archivo cambió en el disco desde que se leyó
    Certificacion,    // la certificación del documento no admite el cambio
    Cancelado,        // se canceló a petición
    Limite,           // los datos pasan del tamaño admitido
};

// Nombre de la clase tal como cruza el puente ("general", "permisos", …).
constexpr std::string_view nombre_clase(Clase c) {
    switch (c) {
        case Clase::Permisos: return "permisos";
        case Clase::Contrasena: return "contrasena";
        case Clase::SinRuta: return "sin_ruta";
        case Clase::CambiadoEnDisco: return "cambiado_en_disco";
        case Clase::Certificacion: return "certificacion";
        case Clase::Cancelado: return "cancelado";
        case Clase::Limite: return "limite";
        case Clase::General: break;
    }
    return "general";
}

class Error {
public:
    Error() = default;
    explicit Error(std::string mensaje, Clase clase = Clase::General) : clase_(clase) {
        cadena_.push_back(std::move(mensaje));
    }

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
    Clase clase() const { return clase_; }

private:
    std::vector<std::string> cadena_;
    Clase clase_ = Clase::General;
};

// Un error ya unido en su texto, con su clase: lo que cruza la frontera de las órdenes. Es
// el texto (se compara y se escribe como tal) y lleva la clase al lado.
struct TextoError : std::string {
    Clase clase = Clase::General;

    TextoError() = default;
    TextoError(std::string texto, Clase c = Clase::General) : std::string(std::move(texto)), clase(c) {}
    TextoError(const char* texto, Clase c = Clase::General) : std::string(texto), clase(c) {}
    explicit TextoError(const Error& e) : std::string(e.texto()), clase(e.clase()) {}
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

// Un fallo de una clase dada.
inline std::unexpected<Error> fallo(Clase clase, std::string mensaje) {
    return std::unexpected<Error>(Error(std::move(mensaje), clase));
}

template <class A, class... R>
std::unexpected<Error> fallo(Clase clase, std::string_view plantilla, A&& a, R&&... resto) {
    return std::unexpected<Error>(
        Error(formatear(plantilla, std::forward<A>(a), std::forward<R>(resto)...), clase));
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
