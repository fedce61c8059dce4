// Despacho de órdenes: la tabla declarativa de las 118 órdenes del contrato y la lectura
// de sus argumentos. La respuesta única de cada invocación está en src/protocolo/respuesta.hpp.
//
// Añadir una orden es una fila de la tabla (comandos_tabla.cpp) y una función:
//     fila(Modo::Tarea, "girar_paginas", Args<Doc, Paginas, I64>{{"id", "paginas", "grados"}},
//          &girar_paginas)
//     void girar_paginas(Contexto&, Respuesta, std::uint32_t id, ListaPaginas paginas,
//                        std::int64_t grados);
// Los argumentos llegan ya decodificados, en el orden de la fila; el manejador responde
// una vez por la Respuesta (desde cualquier hilo). Una fila con manejador nulo declara
// los argumentos de una orden que aún no existe: responde el aviso de mensaje_no_disponible.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "motor/base/resultado.hpp"
#include "src/contextos.hpp"
#include "src/protocolo/descripciones.hpp"
#include "src/protocolo/respuesta.hpp"

namespace brevian::app {

// La cola de archivos_iniciales, el instante de tiempo_arranque y el navegador de abrir_web
// son del proceso: src/arranque.hpp.

// ------------------------------------------------------------ invocación

struct Carga {
    json::Json valor;     // el objeto de argumentos (null si no hay)
    bool bytes = false;   // la llamada trajo bytes en vez de JSON
};

struct Invocacion {
    std::string nombre;
    Carga carga;
    Contexto* contexto = nullptr;
    Respuesta respuesta;
};

// ------------------------------------------------------------ argumentos

namespace detalle {
template <class F>
struct EsOpcional : std::false_type {};
template <class F>
struct EsOpcional<json::Opc<F>> : std::true_type {};

std::string fallo_argumento(std::string_view clave, std::string_view orden, std::string_view detalle);

// El valor de la clave en la carga, o nulo si no está; con un fallo en `error` si la carga
// trajo bytes o falta una clave obligatoria.
const json::Json* valor_argumento(const Carga& c, std::string_view orden, std::string_view clave, bool opcional,
                                  std::string& error);
}  // namespace detalle

// Lee un argumento por su clave: un opcional ausente o null no tiene valor; uno
// obligatorio ausente falla; cualquier otro valor se decodifica con la forma F.
template <class F>
json::Dec<typename F::tipo> leer_argumento(const Carga& c, std::string_view orden, std::string_view clave) {
    std::string error;
    const json::Json* v = detalle::valor_argumento(c, orden, clave, detalle::EsOpcional<F>::value, error);
    if (!v) {
        if (!error.empty()) return json::falla(std::move(error));
        return typename F::tipo{};
    }
    auto r = F::leer(*v);
    if (!r) return json::falla(detalle::fallo_argumento(clave, orden, r.error()));
    return r;
}

template <class... Fs>
struct Args {
    std::array<std::string_view, sizeof...(Fs)> claves;
};

struct Orden;

namespace detalle {
// Lector de un argumento sin tipo: decodifica la clave en *destino (un F::tipo) o deja el
// texto del fallo. Uno por forma, no por fila: la tabla entera comparte los mismos.
using Lector = bool (*)(const Carga&, std::string_view orden, std::string_view clave, void* destino,
                        std::string& error);

template <class F>
[[gnu::noinline]] bool leer_en(const Carga& c, std::string_view orden, std::string_view clave, void* destino,
                               std::string& error) {
    auto r = leer_argumento<F>(c, orden, clave);
    if (!r) {
        error = std::move(r).error();
        return false;
    }
    *static_cast<typename F::tipo*>(destino) = std::move(*r);
    return true;
}

// Lee los argumentos de la orden en orden; el primero que falla es la respuesta.
bool leer_todos(const Orden& orden, const Carga& c, std::span<const Lector> lectores, void* const* destinos,
                std::string& error);

template <class... Fs>
struct Lectura {
    using Valores = std::tuple<typename Fs::tipo...>;
    static constexpr std::array<Lector, sizeof...(Fs)> lectores{&leer_en<Fs>...};

    static bool leer(const Orden& orden, const Carga& c, Valores& v, std::string& error) {
        return std::apply(
            [&](auto&... x) {
                void* const destinos[sizeof...(Fs) + 1] = {static_cast<void*>(&x)..., nullptr};
                return leer_todos(orden, c, lectores, destinos, error);
            },
            v);
    }
};
}  // namespace detalle

// ------------------------------------------------------------ tabla

enum class Modo { Sincrona, Tarea };

template <class... Fs>
using Manejador = void (*)(Contexto&, Respuesta, typename Fs::tipo...);

struct Orden {
    std::string_view nombre;
    Modo modo = Modo::Tarea;
    std::vector<std::string_view> claves;
    // Manejador guardado sin tipo; nulo si la orden aún no existe.
    void (*manejador)() = nullptr;
    // Lee los argumentos y llama al manejador (con la respuesta de la invocación).
    void (*ejecutar)(const Orden&, Invocacion&) = nullptr;
    // Solo lee los argumentos: el texto del primer fallo, o nada.
    std::optional<std::string> (*probar)(const Orden&, const Carga&) = nullptr;

    bool disponible() const { return manejador != nullptr; }
};

namespace detalle {
// La parte de una fila que no depende de los tipos de sus argumentos.
Orden fila(Modo modo, std::string_view nombre, std::span<const std::string_view> claves, void (*manejador)(),
           void (*ejecutar)(const Orden&, Invocacion&), std::optional<std::string> (*probar)(const Orden&, const Carga&));
}  // namespace detalle

template <class... Fs>
Orden fila(Modo modo, std::string_view nombre, Args<Fs...> args, Manejador<Fs...> h) {
    using L = detalle::Lectura<Fs...>;
    auto ejecutar = [](const Orden& orden, Invocacion& inv) {
        typename L::Valores a;
        std::string error;
        if (!L::leer(orden, inv.carga, a, error)) {
            inv.respuesta.error(std::move(error));
            return;
        }
        auto h = reinterpret_cast<Manejador<Fs...>>(orden.manejador);
        std::apply([&](auto&&... xs) { h(*inv.contexto, inv.respuesta, std::move(xs)...); }, std::move(a));
    };
    auto probar = [](const Orden& orden, const Carga& c) -> std::optional<std::string> {
        typename L::Valores a;
        std::string error;
        if (!L::leer(orden, c, a, error)) return error;
        return std::nullopt;
    };
    return detalle::fila(modo, nombre, args.claves, reinterpret_cast<void (*)()>(h), ejecutar, probar);
}

// Tabla de órdenes: búsqueda por longitud y luego por comparación exacta, sin reservar.
class Tabla {
public:
    explicit Tabla(std::vector<Orden> ordenes);
    const Orden* buscar(std::string_view nombre) const;
    std::span<const Orden> ordenes() const { return ordenes_; }

private:
    std::vector<Orden> ordenes_;
    static constexpr std::size_t MAX = 32;
    std::array<std::vector<const Orden*>, MAX + 1> por_largo_;
};

// La tabla de las 118 órdenes del contrato.
const Tabla& tabla_comandos();

// Despacha con la tabla dada: true si el nombre es una orden (ya respondida, o respondida
// después por su tarea; la que aún no tiene cuerpo, con el aviso de función no disponible);
// false si no, tras responder "Command {nombre} not found".
bool despachar(const Tabla& tabla, Invocacion inv);

// Despacha con la tabla del contrato.
bool despachar_comando(Invocacion inv);

// ------------------------------------------------------------ órdenes síncronas

// mensaje_no_disponible (el aviso de una función que esta versión no trae) está en
// src/contextos.hpp.

// Descripción de un archivo para info_archivos.
InfoArchivo describir_archivo(std::string ruta);

}  // namespace brevian::app
