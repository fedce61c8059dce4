#include "src/comandos/documento.hpp"

#include "src/comandos/al_motor.hpp"

namespace brevian::app::documento {

namespace {

void paso(Contexto& ctx, Respuesta r, std::uint32_t id, bool atras) {
    al_motor<InfoDocumento>(ctx, std::move(r), [id, atras](EstadoMotor& e) -> Resultado<InfoDocumento> {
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
