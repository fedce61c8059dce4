#include "src/comandos/despacho.hpp"

namespace brevian::app {

// ------------------------------------------------------------ Respuesta

struct Respuesta::Estado {
    Destino destino;
    std::atomic<bool> usada{false};

    bool dar(bool exito, std::string cuerpo) {
        if (usada.exchange(true, std::memory_order_acq_rel)) return false;
        if (destino) destino(exito, std::move(cuerpo));
        return true;
    }
    ~Estado() {
        // Ningún camino se queda sin respuesta.
        if (!usada.load(std::memory_order_acquire) && destino) destino(false, std::string(SIN_RESPUESTA));
    }
};

Respuesta::Respuesta(Destino destino) : estado_(std::make_shared<Estado>()) {
    estado_->destino = std::move(destino);
}

bool Respuesta::exito(std::string cuerpo_json) {
    return estado_ && estado_->dar(true, std::move(cuerpo_json));
}

bool Respuesta::error(std::string texto) {
    return estado_ && estado_->dar(false, std::move(texto));
}

bool Respuesta::respondida() const {
    return !estado_ || estado_->usada.load(std::memory_order_acquire);
}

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
    if (!o || !o->disponible()) {
        inv.respuesta.error("Command " + inv.nombre + " not found");
        return false;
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
