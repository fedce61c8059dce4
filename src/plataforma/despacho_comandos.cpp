// Une la frontera de la capa de escritorio (despacho_comandos.hpp) con el despachador de las
// órdenes (src/comandos/despacho.hpp): un único Contexto para todo el proceso.
#include <memory>

#include "src/arranque.hpp"
#include "src/asincrono.hpp"
#include "src/comandos/despacho.hpp"
#include "src/plataforma/despacho_comandos.hpp"

namespace brevian::app {

namespace {

// Se crean al primer uso (después de arrancar el motor) y no se destruyen: al salir no se
// espera a las tareas que sigan en marcha.
Contexto& contexto() {
    static Contexto* c = [] {
        auto* ctx = new Contexto();
        ctx->lanzar = [](std::move_only_function<void()> t) { grupo_tareas().enviar(std::move(t)); };
        ctx->motor = const_cast<HiloMotor*>(hilo_motor());
        return ctx;
    }();
    return *c;
}

}  // namespace

void despachar_comando(std::string nombre, nlohmann::ordered_json args, Responder r) {
    auto& ctx = contexto();
    auto destino = std::make_shared<Responder>(std::move(r));
    Invocacion inv;
    inv.nombre = std::move(nombre);
    inv.carga.valor = std::move(args);
    inv.contexto = &ctx;
    inv.respuesta = Respuesta([destino](bool ok, std::string cuerpo, Clase clase) {
        if (!ok) return (*destino)(std::unexpected(TextoError(std::move(cuerpo), clase)));
        (*destino)(std::move(cuerpo));
    });
    despachar_comando(std::move(inv));
}

}  // namespace brevian::app
