#include "src/comandos/despacho.hpp"

namespace brevian::app {

// ------------------------------------------------------------ argumentos

namespace detalle {
std::string fallo_argumento(std::string_view clave, std::string_view orden, std::string_view det) {
    std::string s = "invalid args `";
    s += clave;
    s += "` for command `";
    s += orden;
    s += "`: ";
    s += det;
    return s;
}
}  // namespace detalle

// ------------------------------------------------------------ tabla y despacho

Tabla::Tabla(std::vector<Orden> ordenes) : ordenes_(std::move(ordenes)) {
    for (const auto& o : ordenes_)
        if (o.nombre.size() <= MAX) por_largo_[o.nombre.size()].push_back(&o);
}

const Orden* Tabla::buscar(std::string_view nombre) const {
    if (nombre.size() > MAX) return nullptr;
    for (const Orden* o : por_largo_[nombre.size()])
        if (o->nombre == nombre) return o;
    return nullptr;
}

bool despachar(const Tabla& tabla, Invocacion inv) {
    static Contexto sin_contexto;
    if (!inv.contexto) inv.contexto = &sin_contexto;
    const Orden* o = tabla.buscar(inv.nombre);
    if (!o) {
        inv.respuesta.error("Command " + inv.nombre + " not found");
        return false;
    }
    if (!o->disponible()) {
        inv.respuesta.error(mensaje_no_disponible(o->nombre));
        return true;
    }
    if (o->modo == Modo::Sincrona || !inv.contexto || !inv.contexto->lanzar) {
        o->ejecutar(*o, inv);
        return true;
    }
    Contexto* ctx = inv.contexto;
    ctx->lanzar([o, inv = std::move(inv)]() mutable { o->ejecutar(*o, inv); });
    return true;
}

bool despachar_comando(Invocacion inv) {
    return despachar(tabla_comandos(), std::move(inv));
}

}  // namespace brevian::app
