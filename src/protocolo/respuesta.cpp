#include "src/protocolo/respuesta.hpp"

#include <atomic>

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

}  // namespace brevian::app
