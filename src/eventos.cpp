/*
 * Hands named events from any thread to a single process-wide emitter.
 */
#include "src/eventos.hpp"

#include <mutex>

namespace brevian::app {

namespace {
std::mutex cerrojo;
EmisorEventos emisor_actual;
}  // namespace

void fijar_emisor_eventos(EmisorEventos emisor) {
    std::lock_guard l(cerrojo);
    emisor_actual = std::move(emisor);
}

void emitir_evento(const std::string& nombre, const json::Json& carga) {
    EmisorEventos e;
    {
        std::lock_guard l(cerrojo);
        // Copied so the call runs unlocked: an emitter may itself emit or be replaced meanwhile.
        e = emisor_actual;
    }
    if (e) e(nombre, carga);
}

}  // namespace brevian::app
