/*
 * Copies of a Respuesta share one Estado, whose atomic flag lets the first success or error reach
 * the destination and makes later ones return false; when the last copy goes unanswered, the
 * destructor sends an error.
 */
#include "src/protocolo/respuesta.hpp"

#include <atomic>

namespace brevian::app {

// ------------------------------------------------------------ Respuesta

struct Respuesta::Estado {
    DestinoConClase destino;
    std::atomic<bool> usada{false};

    bool dar(bool exito, std::string cuerpo, Clase clase) {
        // exchange sets the flag and returns its old value in one step, so of two racing callers
        // just one goes on to destino.
        if (usada.exchange(true, std::memory_order_acq_rel)) return false;
        if (destino) destino(exito, std::move(cuerpo), clase);
        return true;
    }
    ~Estado() {
        // Ningún camino se queda sin respuesta.
        if (!usada.load(std::memory_order_acquire) && destino)
            destino(false, std::string(SIN_RESPUESTA), Clase::General);
    }
};

Respuesta::Respuesta(DestinoConClase destino) : estado_(std::make_shared<Estado>()) {
    estado_->destino = std::move(destino);
}

Respuesta::Respuesta(Destino destino) : estado_(std::make_shared<Estado>()) {
    // An empty Destino must leave destino empty: a lambda around it would test as non-empty and
    // throw when called.
    if (destino)
        estado_->destino = [d = std::move(destino)](bool ok, std::string cuerpo, Clase) { d(ok, std::move(cuerpo)); };
}

bool Respuesta::exito(std::string cuerpo_json) {
    return estado_ && estado_->dar(true, std::move(cuerpo_json), Clase::General);
}

bool Respuesta::error(TextoError texto) {
    const Clase clase = texto.clase;
    return estado_ && estado_->dar(false, std::move(static_cast<std::string&>(texto)), clase);
}

bool Respuesta::respondida() const {
    return !estado_ || estado_->usada.load(std::memory_order_acquire);
}

}  // namespace brevian::app
