// Lo que recibe el manejador de una orden además de sus argumentos: la respuesta única de
// la invocación y el contexto de la aplicación.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "motor/base/resultado.hpp"
#include "src/protocolo/descripciones.hpp"

namespace brevian::app {

// ------------------------------------------------------------ respuesta única

class Respuesta {
public:
    // Recibe (éxito, cuerpo): el JSON del valor, o el texto del error.
    using Destino = std::function<void(bool, std::string)>;
    // Igual, y la clase del error (General en un éxito).
    using DestinoConClase = std::function<void(bool, std::string, Clase)>;

    Respuesta() = default;
    explicit Respuesta(Destino destino);
    explicit Respuesta(DestinoConClase destino);

    // Cada una devuelve false si la invocación ya tenía respuesta (no se envía otra).
    bool exito(std::string cuerpo_json);
    bool error(TextoError texto);
    bool error(const Error& e) { return error(TextoError(e)); }
    bool nulo() { return exito("null"); }
    template <class T>
    bool valor(const T& x) {
        return exito(json::a_json(x));
    }
    template <class T>
    bool resultado(const Resultado<T>& r) {
        if (!r) return error(r.error());
        if constexpr (std::is_void_v<T>)
            return nulo();
        else
            return valor(*r);
    }
    bool respondida() const;

private:
    struct Estado;
    std::shared_ptr<Estado> estado_;
};

// Texto con el que se responde una invocación que se pierde sin respuesta.
inline constexpr std::string_view SIN_RESPUESTA = "el motor no respondió (fallo interno al procesar la orden)";

// ------------------------------------------------------------ estado de la aplicación

class HiloMotor;

// Lo que las órdenes toman del estado de la aplicación en vez del JSON.
struct Contexto {
    // Arranca una tarea sin esperarla (las órdenes de tipo tarea); vacío: en el mismo hilo.
    std::function<void(std::move_only_function<void()>)> lanzar;
    // El hilo del motor; nulo mientras no existe.
    HiloMotor* motor = nullptr;
};

}  // namespace brevian::app
