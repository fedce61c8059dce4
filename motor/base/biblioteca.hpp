// Bibliotecas compartidas cargadas con dlopen en lugar de enlazadas: las que sólo usa una
// parte del programa (red, impresión) no se pagan al arrancar cada proceso.
//
// Una tabla de funciones se declara con los tipos de las cabeceras de la biblioteca:
//
//   #define BRV_CURL(X) X(curl_easy_init) X(curl_easy_cleanup)
//   struct Curl { BRV_CURL(BRV_BIBLIOTECA_CAMPO) };
//   static auto* curl = new BibliotecaDiferida<Curl>("libcurl", "libcurl.so.4",
//       [](Enlazador& e, Curl& t) { BRV_CURL(BRV_BIBLIOTECA_ENLAZAR) });
//   BRV_PROBAR(const Curl* c, curl->cargar());
//
// Sin destruirse nunca: los hilos que sigan vivos al salir el proceso aún pueden usarla.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "motor/base/resultado.hpp"

namespace brevian {

// Abre la biblioteca `archivo` (nombre que busca el cargador, como "libcurl.so.4", o ruta)
// con RTLD_NOW | RTLD_LOCAL. El error es lo que dice dlerror, sin más contexto.
Resultado<void*> abrir_biblioteca(const std::string& archivo);

// Busca los símbolos de una biblioteca abierta; el primero que falta queda anotado.
class Enlazador {
public:
    explicit Enlazador(void* asidero) : asidero_(asidero) {}
    void* buscar(const char* simbolo);
    template <class F>
    void operator()(const char* simbolo, F*& destino) {
        destino = reinterpret_cast<F*>(buscar(simbolo));
    }
    // El primer símbolo que no se encontró (vacío si están todos).
    const std::string& falta() const { return falta_; }
    // Error «la biblioteca no exporta <símbolo>» si faltó alguno.
    Resultado<void> completo() const;

private:
    void* asidero_;
    std::string falta_;
};

// Campo de una tabla con el tipo de la función declarada en la cabecera, y su enlace.
#define BRV_BIBLIOTECA_CAMPO(f) decltype(&::f) f = nullptr;
#define BRV_BIBLIOTECA_ENLAZAR(f) e(#f, t.f);

namespace detalle {
Resultado<void> cargar_tabla(const std::string& nombre, const std::string& archivo,
                             const std::function<Resultado<void>(Enlazador&)>& enlazar);
}

// Una biblioteca que se abre y se enlaza la primera vez que se pide, una sola vez en todo el
// proceso (también si la piden varios hilos a la vez), y no se cierra. El error, si lo hubo,
// se da siempre: «no se pudo cargar <nombre> (<archivo>): <motivo>».
// `enlazar` busca los símbolos de la tabla con el enlazador; `iniciar`, si se da, corre una vez
// con la tabla ya completa (como curl_global_init).
template <class Tabla>
class BibliotecaDiferida {
public:
    using Enlazar = void (*)(Enlazador& e, Tabla& t);
    using Iniciar = Resultado<void> (*)(const Tabla& t);

    BibliotecaDiferida(std::string nombre, std::string archivo, Enlazar enlazar, Iniciar iniciar = nullptr)
        : nombre_(std::move(nombre)), archivo_(std::move(archivo)), enlazar_(enlazar), iniciar_(iniciar) {}

    Resultado<const Tabla*> cargar() {
        std::call_once(una_, [this] {
            resultado_ = detalle::cargar_tabla(nombre_, archivo_, [this](Enlazador& e) -> Resultado<void> {
                enlazar_(e, tabla_);
                if (!e.falta().empty()) return {};
                return iniciar_ ? iniciar_(tabla_) : Resultado<void>{};
            });
        });
        if (!resultado_) return std::unexpected(resultado_.error());
        return &tabla_;
    }

private:
    std::string nombre_, archivo_;
    Enlazar enlazar_;
    Iniciar iniciar_;
    std::once_flag una_;
    Resultado<void> resultado_;
    Tabla tabla_{};
};

}  // namespace brevian
