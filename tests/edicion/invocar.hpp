// Una orden por el despachador, esperando su respuesta.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>

#include "src/comandos/despacho.hpp"
#include "src/motor_hilo.hpp"

namespace prueba {

struct Respondida {
    bool ok = false;
    std::string cuerpo;
};

inline Respondida invocar(brevian::app::Contexto& ctx, std::string nombre, brevian::app::json::Json args) {
    using namespace brevian::app;
    std::promise<Respondida> p;
    auto f = p.get_future();
    Invocacion inv;
    inv.nombre = std::move(nombre);
    inv.carga.valor = std::move(args);
    inv.contexto = &ctx;
    inv.respuesta = Respuesta([&p](bool ok, std::string c) { p.set_value({ok, std::move(c)}); });
    despachar_comando(std::move(inv));
    return f.get();
}

// Solo los cambios de comentarios: las ediciones de contenido se rechazan al confirmar.
inline brevian::app::SeguridadDocumento solo_comentarios() {
    brevian::app::SeguridadDocumento s;
    s.contrasena_apertura = "";
    s.permisos.impresion = brevian::app::Impresion::AltaResolucion;
    s.permisos.cambios = brevian::app::Cambios::Comentarios;
    s.permisos.copiar = true;
    s.permisos.accesibilidad = true;
    return s;
}

// Un hilo del motor de verdad y su contexto de órdenes, para probar órdenes de documento.
struct MotorDePrueba {
    brevian::app::Contexto ctx;
    std::optional<brevian::app::HiloMotor> motor;

    void iniciar() {
        auto m = brevian::app::iniciar_motor();
        ASSERT_TRUE(m) << m.error().texto();
        motor.emplace(std::move(*m));
        ctx.motor = &*motor;
    }
    // Registra un documento con esos bytes; 0 si no se abre.
    uint32_t abrir(std::string bytes, std::optional<brevian::app::SeguridadDocumento> seg = std::nullopt) {
        using namespace brevian::app;
        auto f = ejecutar_en_motor(*motor, [bytes = std::move(bytes), seg](EstadoMotor& e) {
            return registrar_documento(e, bytes, std::nullopt, "prueba.pdf", seg, std::nullopt);
        });
        auto id = f.get();
        EXPECT_TRUE(id) << id.error();
        return id ? *id : 0;
    }
};

}  // namespace prueba
