// Una orden por el despachador, esperando su respuesta.
#pragma once

#include <future>
#include <string>

#include "src/comandos/despacho.hpp"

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

}  // namespace prueba
