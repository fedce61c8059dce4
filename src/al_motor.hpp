// Paso común de las órdenes que trabajan en el hilo del motor.
#pragma once

#include <type_traits>
#include <utility>

#include "src/motor_hilo.hpp"
#include "src/protocolo/respuesta.hpp"

namespace brevian::app {

// Continuación que responde la orden con el resultado del motor: null, el valor o el error.
template <class T>
std::move_only_function<void(RespuestaMotor<T>)> responder_con(Respuesta r) {
    return [r](RespuestaMotor<T> res) mutable {
        if (!res) {
            r.error(std::move(res).error());
        } else if constexpr (std::is_void_v<T>) {
            r.nulo();
        } else {
            r.valor(*res);
        }
    };
}

// Envía el trabajo al motor y responde con su resultado desde el propio hilo del motor: la
// respuesta sólo escribe un valor pequeño y lo entrega, sin esperar a nada.
template <class T, class F>
void al_motor(Contexto& ctx, Respuesta r, F trabajo) {
    if (!ctx.motor) {
        r.error(kMotorDetenido);
        return;
    }
    ejecutar_en_motor_directo<T>(*ctx.motor, std::move(trabajo), responder_con<T>(std::move(r)));
}

}  // namespace brevian::app
