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
}  // namespace detalle

// Lee un argumento por su clave: un opcional ausente o null no tiene valor; uno
// obligatorio ausente falla; cualquier otro valor se decodifica con la forma F.
template <class F>
json::Dec<typename F::tipo> leer_argumento(const Carga& c, std::string_view orden, std::string_view clave) {
    if (c.bytes)
        return json::falla(detalle::fallo_argumento(
            clave, orden,
            "command " + std::string(orden) + " expected a value for key " + std::string(clave) +
                " but the IPC call used a bytes payload"));
    const json::Json* v = nullptr;
    if (c.valor.is_object()) {
        auto it = c.valor.find(clave);
        if (it != c.valor.end()) v = &*it;
    }
    if (!v) {
        if constexpr (detalle::EsOpcional<F>::value)
            return typename F::tipo{};
        else
            return json::falla(detalle::fallo_argumento(
                clave, orden, "command " + std::string(orden) + " missing required key " + std::string(clave)));
    }
    auto r = F::leer(*v);
    if (!r) return json::falla(detalle::fallo_argumento(clave, orden, r.error()));
    return r;
}

template <class... Fs>
struct Args {
    std::array<std::string_view, sizeof...(Fs)> claves;
};

// Decodifica todos los argumentos en orden; el primero que falla es la respuesta.
template <class... Fs, std::size_t... I>
json::Dec<std::tuple<typename Fs::tipo...>> leer_argumentos_(const Carga& c, std::string_view orden,
                                                             const std::array<std::string_view, sizeof...(Fs)>& claves,
                                                             std::index_sequence<I...>) {
    (void)c;
    (void)orden;
    (void)claves;
    std::tuple<std::optional<typename Fs::tipo>...> parcial;
    std::string error;
    bool ok = true;
    (void)((ok && [&] {
        auto r = leer_argumento<Fs>(c, orden, claves[I]);
        if (!r) {
            error = std::move(r).error();
            ok = false;
        } else {
            std::get<I>(parcial) = std::move(*r);
        }
        return ok;
    }()) && ...);
    if (!ok) return json::falla(std::move(error));
    return std::tuple<typename Fs::tipo...>(std::move(*std::get<I>(parcial))...);
}

template <class... Fs>
json::Dec<std::tuple<typename Fs::tipo...>> leer_argumentos(const Carga& c, std::string_view orden,
                                                            const std::array<std::string_view, sizeof...(Fs)>& claves) {
    return leer_argumentos_<Fs...>(c, orden, claves, std::index_sequence_for<Fs...>{});
}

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

template <class... Fs>
Orden fila(Modo modo, std::string_view nombre, Args<Fs...> args, Manejador<Fs...> h) {
    Orden o;
    o.nombre = nombre;
    o.modo = modo;
    o.claves.assign(args.claves.begin(), args.claves.end());
    o.manejador = reinterpret_cast<void (*)()>(h);
    o.ejecutar = [](const Orden& orden, Invocacion& inv) {
        std::array<std::string_view, sizeof...(Fs)> claves;
        for (std::size_t i = 0; i < claves.size(); ++i) claves[i] = orden.claves[i];
        auto a = leer_argumentos<Fs...>(inv.carga, orden.nombre, claves);
        if (!a) {
            inv.respuesta.error(std::move(a).error());
            return;
        }
        auto h = reinterpret_cast<Manejador<Fs...>>(orden.manejador);
        std::apply([&](auto&&... xs) { h(*inv.contexto, inv.respuesta, std::move(xs)...); }, std::move(*a));
    };
    o.probar = [](const Orden& orden, const Carga& c) -> std::optional<std::string> {
        std::array<std::string_view, sizeof...(Fs)> claves;
        for (std::size_t i = 0; i < claves.size(); ++i) claves[i] = orden.claves[i];
        auto a = leer_argumentos<Fs...>(c, orden.nombre, claves);
        if (!a) return std::move(a).error();
        return std::nullopt;
    };
    return o;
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
