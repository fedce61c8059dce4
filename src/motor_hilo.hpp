// Hilo del motor: un hilo propio ("brevian-motor") que ejecuta, de una en una y en orden
// de llegada, las órdenes que trabajan con los documentos abiertos.
//
// Una orden que trabaja con un documento decodifica sus argumentos y luego:
//
//   ejecutar_en_motor<InfoDocumento>(
//       motor,
//       [id, grados](EstadoMotor& e) -> Resultado<InfoDocumento> {
//           BRV_PROBAR_VACIO(documento_editable(e, id, TipoCambio::Paginas));
//           BRV_PROBAR(std::string nuevos, girar(...));
//           BRV_PROBAR_VACIO(aplicar_edicion(e, id, std::move(nuevos), "Girar páginas",
//                                            TipoCambio::Paginas));
//           return describir_documento(e, id);
//       },
//       [responder](RespuestaMotor<InfoDocumento> r) { ... });  // en el grupo bloqueante
#pragma once

#include <chrono>
#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "motor/base/resultado.hpp"
#include "motor/pdfium/pdfium.hpp"
#include "src/asincrono.hpp"
#include "src/estado_motor.hpp"

namespace brevian::app {

inline constexpr const char* kMotorDetenido = "el hilo del motor se ha detenido";
inline constexpr const char* kMotorNoRespondio =
    "el motor no respondió (fallo interno al procesar la orden)";
inline constexpr const char* kNoCargaMotor = "Brevian no puede cargar el motor PDF: ";

// Una orden para el hilo del motor: se ejecuta una vez con el estado del motor.
using OrdenMotor = std::move_only_function<void(EstadoMotor&)>;

// Lo que hace el hilo del motor cuando descansa: `tarea` tras `tras` sin órdenes (y otra vez
// cada `tras` mientras no lleguen); `al_acabar`, al terminar, con los documentos aún abiertos.
struct ReposoMotor {
    std::chrono::milliseconds tras{0};
    std::function<void(EstadoMotor&)> tarea;
    std::function<void(EstadoMotor&)> al_acabar;
};

namespace detalle {
struct CanalOrdenes;
struct RanuraError {
    std::mutex cerrojo;
    std::optional<std::string> texto;
};
}  // namespace detalle

// Asa del hilo del motor. Copiarla da otro emisor del mismo canal; el hilo termina cuando
// se sueltan todas las copias y la cola queda vacía.
class HiloMotor {
public:
    HiloMotor(const HiloMotor& o);
    HiloMotor(HiloMotor&& o) noexcept = default;
    HiloMotor& operator=(const HiloMotor& o);
    HiloMotor& operator=(HiloMotor&& o) noexcept;
    ~HiloMotor();

    // Encola la orden; nunca bloquea. false si el hilo ya terminó (la orden se suelta).
    bool enviar(OrdenMotor orden) const;
    // Para el hilo tras la orden en curso (las pendientes se sueltan sin ejecutarse) y lo
    // espera, para que nada de las bibliotecas se libere al salir mientras aún corre.
    void detener() const;
    // El texto que guardó el hilo al no poder arrancar, si lo hay.
    std::optional<std::string> error_arranque() const;
    const std::shared_ptr<detalle::RanuraError>& ranura_error() const { return error_; }

private:
    friend Resultado<HiloMotor> iniciar_motor(
        std::move_only_function<Resultado<const pdfium::Pdfium*>()> cargador, ReposoMotor reposo);
    HiloMotor(std::shared_ptr<detalle::CanalOrdenes> c, std::shared_ptr<detalle::RanuraError> e);
    void soltar();

    std::shared_ptr<detalle::CanalOrdenes> canal_;
    std::shared_ptr<detalle::RanuraError> error_;
};

// Arranca el hilo del motor, que carga PDFium antes de atender órdenes.
Resultado<HiloMotor> iniciar_motor();
// Igual, con otra forma de cargar PDFium (para pruebas) y, si se da, trabajo de reposo.
Resultado<HiloMotor> iniciar_motor(
    std::move_only_function<Resultado<const pdfium::Pdfium*>()> cargador, ReposoMotor reposo = {});

// Lo que recibe una orden: el valor de la respuesta o el texto del error, con su clase.
template <class T>
using RespuestaMotor = std::expected<T, TextoError>;

// Emisor de la respuesta de una orden; si se suelta sin responder, la orden cuenta como
// no respondida.
template <class T>
class Respondedor {
public:
    explicit Respondedor(std::promise<Resultado<T>> p) : p_(std::move(p)) {}
    void responder(Resultado<T> r) {
        if (hecho_) return;
        hecho_ = true;
        p_.set_value(std::move(r));
    }

private:
    std::promise<Resultado<T>> p_;
    bool hecho_ = false;
};

namespace detalle {

template <class T>
RespuestaMotor<T> esperar(std::future<Resultado<T>>& f, const std::shared_ptr<RanuraError>& e) {
    try {
        Resultado<T> r = f.get();
        if (!r) return std::unexpected(TextoError(r.error()));
        if constexpr (std::is_void_v<T>)
            return {};
        else
            return std::move(*r);
    } catch (const std::future_error&) {
        std::lock_guard<std::mutex> l(e->cerrojo);
        if (e->texto) return std::unexpected(*e->texto);
        return std::unexpected(std::string(kMotorNoRespondio));
    }
}

}  // namespace detalle

// La orden recibe el estado y el respondedor, y responde cuando quiere (o nunca). La
// espera corre en el grupo bloqueante; `al_terminar` se llama allí con el resultado, o
// aquí mismo si la orden no se pudo enviar.
template <class T>
void ejecutar_en_motor_con(const HiloMotor& motor,
                           std::move_only_function<void(EstadoMotor&, Respondedor<T>&)> orden,
                           std::move_only_function<void(RespuestaMotor<T>)> al_terminar) {
    std::promise<Resultado<T>> p;
    auto f = p.get_future();
    bool enviada = motor.enviar(
        [orden = std::move(orden), r = Respondedor<T>(std::move(p))](EstadoMotor& e) mutable {
            orden(e, r);
        });
    if (!enviada) {
        // Si el hilo terminó por no poder cargar PDFium, se dice eso y no sólo que paró.
        auto arranque = motor.error_arranque();
        al_terminar(std::unexpected(arranque ? std::move(*arranque) : std::string(kMotorDetenido)));
        return;
    }
    auto ranura = motor.ranura_error();
    auto fin = std::make_shared<std::move_only_function<void(RespuestaMotor<T>)>>(
        std::move(al_terminar));
    try {
        grupo_bloqueante().enviar([f = std::move(f), ranura, fin]() mutable {
            (*fin)(detalle::esperar<T>(f, ranura));
        });
    } catch (const std::exception& ex) {
        (*fin)(std::unexpected(std::string(ex.what())));
    }
}

// El camino de las órdenes: ejecuta `trabajo` (Resultado<T>(EstadoMotor&)) en el hilo del
// motor y llama a `al_terminar` con el valor o el texto del error.
template <class T, class F>
void ejecutar_en_motor(const HiloMotor& motor, F trabajo,
                       std::move_only_function<void(RespuestaMotor<T>)> al_terminar) {
    ejecutar_en_motor_con<T>(
        motor,
        [t = std::move(trabajo)](EstadoMotor& e, Respondedor<T>& r) mutable {
            r.responder(t(e));
        },
        std::move(al_terminar));
}

namespace detalle {

// Continuación que se llama una sola vez: con el resultado, o al soltarse sin él (la orden
// no llegó a correr o falló) con el error del arranque o "el motor no respondió".
template <class T>
class Continuacion {
public:
    Continuacion(std::move_only_function<void(RespuestaMotor<T>)> fin, std::shared_ptr<RanuraError> ranura)
        : fin_(std::move(fin)), ranura_(std::move(ranura)) {}
    Continuacion(const Continuacion&) = delete;
    Continuacion& operator=(const Continuacion&) = delete;
    ~Continuacion() {
        if (!fin_) return;
        std::string texto = kMotorNoRespondio;
        if (ranura_) {
            std::lock_guard<std::mutex> l(ranura_->cerrojo);
            if (ranura_->texto) texto = *ranura_->texto;
        }
        try {
            llamar(std::unexpected(std::move(texto)));
        } catch (...) {
        }
    }
    void llamar(RespuestaMotor<T> r) {
        auto f = std::move(fin_);
        fin_ = nullptr;
        if (f) f(std::move(r));
    }

private:
    std::move_only_function<void(RespuestaMotor<T>)> fin_;
    std::shared_ptr<RanuraError> ranura_;
};

}  // namespace detalle

// Como ejecutar_en_motor, pero `al_terminar` corre en el propio hilo del motor nada más
// acabar `trabajo`, sin pasar por otro hilo. Sólo para continuaciones breves que no
// esperan a nada (y menos al motor): responder una orden con un valor pequeño.
template <class T, class F>
void ejecutar_en_motor_directo(const HiloMotor& motor, F trabajo,
                               std::move_only_function<void(RespuestaMotor<T>)> al_terminar) {
    auto fin = std::make_shared<detalle::Continuacion<T>>(std::move(al_terminar), motor.ranura_error());
    bool enviada = motor.enviar([t = std::move(trabajo), fin](EstadoMotor& e) mutable {
        Resultado<T> r = t(e);
        if (!r)
            fin->llamar(std::unexpected(TextoError(r.error())));
        else if constexpr (std::is_void_v<T>)
            fin->llamar({});
        else
            fin->llamar(std::move(*r));
    });
    if (!enviada) {
        // Si el hilo terminó por no poder cargar PDFium, se dice eso y no sólo que paró.
        auto arranque = motor.error_arranque();
        fin->llamar(std::unexpected(arranque ? std::move(*arranque) : std::string(kMotorDetenido)));
    }
}

// Igual, con la respuesta en un futuro.
template <class F>
auto ejecutar_en_motor(const HiloMotor& motor, F trabajo) {
    using R = std::invoke_result_t<F&, EstadoMotor&>;
    using T = typename R::value_type;
    auto p = std::make_shared<std::promise<RespuestaMotor<T>>>();
    auto f = p->get_future();
    ejecutar_en_motor<T>(motor, std::move(trabajo),
                         [p](RespuestaMotor<T> r) { p->set_value(std::move(r)); });
    return f;
}

}  // namespace brevian::app
