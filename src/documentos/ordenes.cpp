/*
 * Connects document orders to the engine functions of the same name in app. Most handlers first
 * ask sin_motor, which replies with an error if there is no engine, and then pass on *ctx.motor,
 * the arguments and a callback from responder_con that will send the reply. The recovery orders
 * take other routes: listing and discarding copies do their work directly and reply at once, while
 * restoring goes through al_motor because it needs EstadoMotor.
 */
#include "src/documentos/ordenes.hpp"

#include "src/al_motor.hpp"
#include "src/documentos/documentos.hpp"
#include "src/documentos/recuperacion.hpp"
#include "src/protocolo/descripciones.hpp"

namespace brevian::app::ordenes_documento {

namespace {

// Sin hilo del motor, la orden dice que se detuvo.
bool sin_motor(Contexto& ctx, Respuesta& r) {
    // True means the error reply has already been given, so the caller must return at once and not
    // touch ctx.motor.
    if (ctx.motor) return false;
    r.error(kMotorDetenido);
    return true;
}

}  // namespace

void abrir_pdf(Contexto& ctx, Respuesta r, std::string ruta, std::optional<std::string> contrasena) {
    if (sin_motor(ctx, r)) return;
    // The app:: prefix is needed: without it the name would find this handler's own namespace
    // first.
    app::abrir_pdf(*ctx.motor, std::move(ruta), std::move(contrasena), responder_con<InfoDocumento>(r));
}
void info_documento(Contexto& ctx, Respuesta r, std::uint32_t id) {
    if (sin_motor(ctx, r)) return;
    app::info_documento(*ctx.motor, id, responder_con<InfoDocumento>(r));
}
void guardar(Contexto& ctx, Respuesta r, std::uint32_t id, std::optional<std::string> ruta,
             std::optional<bool> sobrescribir) {
    if (sin_motor(ctx, r)) return;
    // An absent flag counts as false, so overwriting has to be asked for explicitly.
    app::guardar(*ctx.motor, id, std::move(ruta), sobrescribir.value_or(false), responder_con<InfoDocumento>(r));
}
void cerrar_documento(Contexto& ctx, Respuesta r, std::uint32_t id) {
    if (sin_motor(ctx, r)) return;
    app::cerrar_documento(*ctx.motor, id, responder_con<void>(r));
}
void deshacer(Contexto& ctx, Respuesta r, std::uint32_t id) {
    if (sin_motor(ctx, r)) return;
    app::deshacer(*ctx.motor, id, responder_con<InfoDocumento>(r));
}
void rehacer(Contexto& ctx, Respuesta r, std::uint32_t id) {
    if (sin_motor(ctx, r)) return;
    app::rehacer(*ctx.motor, id, responder_con<InfoDocumento>(r));
}
void texto_pagina(Contexto& ctx, Respuesta r, std::uint32_t id, std::uint64_t pagina) {
    if (sin_motor(ctx, r)) return;
    app::texto_pagina(*ctx.motor, id, pagina, responder_con<TextoPagina>(r));
}
void buscar(Contexto& ctx, Respuesta r, std::uint32_t id, std::string consulta, bool mayusculas) {
    if (sin_motor(ctx, r)) return;
    app::buscar(*ctx.motor, id, std::move(consulta), mayusculas,
                responder_con<std::vector<Coincidencia>>(r));
}
void firmas(Contexto& ctx, Respuesta r, std::uint32_t id) {
    if (sin_motor(ctx, r)) return;
    app::firmas(*ctx.motor, id, responder_con<std::vector<FirmaVista>>(r));
}

// Needs no engine, because the list comes from the files in the recovery folder.
void recuperaciones(Contexto&, Respuesta r) { r.valor(copias_recuperables()); }
void restaurar_recuperacion(Contexto& ctx, Respuesta r, std::string clave) {
    // The lambda owns the key, so it doesn't depend on this handler's parameter still existing
    // when it runs.
    al_motor<InfoDocumento>(ctx, std::move(r),
                            [clave = std::move(clave)](EstadoMotor& e) { return orden_restaurar_recuperacion(e, clave); });
}
void descartar_recuperacion(Contexto&, Respuesta r, std::string clave) {
    // Discarding returns no result, so a key that matched nothing gets the same null reply as one
    // that was deleted.
    app::descartar_recuperacion(clave);
    r.nulo();
}

}  // namespace brevian::app::ordenes_documento
