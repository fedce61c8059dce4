/*
 * Answers the document commands by handing a lambda to the engine and turning its outcome into one
 * reply: the error text, null for void work, or the value. Without an engine in the context,
 * al_motor answers at once and the lambda never runs.
 */
#include "src/comandos/documento.hpp"

#include "src/motor_hilo.hpp"

namespace brevian::app::documento {

namespace {

// Envía el trabajo al motor y responde con su resultado desde el grupo bloqueante.
template <class T, class F>
void al_motor(Contexto& ctx, Respuesta r, F trabajo) {
    if (!ctx.motor) {
        r.error(kMotorDetenido);
        return;
    }
    ejecutar_en_motor<T>(*ctx.motor, std::move(trabajo), [r](RespuestaMotor<T> res) mutable {
        if (!res) {
            r.error(std::move(res).error());
        } else if constexpr (std::is_void_v<T>) {
            r.nulo();
        } else {
            r.valor(*res);
        }
    });
}

void paso(Contexto& ctx, Respuesta r, std::uint32_t id, bool atras) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, atras](EstadoMotor& e) -> Resultado<InfoDocumento> {
        // Checking the id first makes an unknown document fail before the undo or redo is tried.
        // The description comes last so that the reply shows the state after the step.
        BRV_PROBAR_VACIO(buscar_documento(e, id));
        BRV_PROBAR_VACIO(deshacer_rehacer(e, id, atras));
        return describir_documento(e, id);
    });
}

}  // namespace

void info_documento(Contexto& ctx, Respuesta r, std::uint32_t id) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id](EstadoMotor& e) { return describir_documento(e, id); });
}

void cerrar_documento(Contexto& ctx, Respuesta r, std::uint32_t id) {
    al_motor<void>(ctx, std::move(r), [id](EstadoMotor& e) -> Resultado<void> {
        quitar_documento(e, id);
        return {};
    });
}

void deshacer(Contexto& ctx, Respuesta r, std::uint32_t id) { paso(ctx, std::move(r), id, true); }
void rehacer(Contexto& ctx, Respuesta r, std::uint32_t id) { paso(ctx, std::move(r), id, false); }

}  // namespace brevian::app::documento
