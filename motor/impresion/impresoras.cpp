/*
 * Keeps the process-wide printing state (current service, dialog presenter, accepted settings per
 * printer) and turns raw queue data into a display state. The state lives in function-local
 * statics, all guarded by one mutex that the public accessors take.
 */
#include "motor/impresion/impresoras.hpp"

#include <map>
#include <mutex>

namespace brevian::motor::impresion {

namespace {

std::mutex& cerrojo() {
    static std::mutex m;
    return m;
}
std::unique_ptr<Servicio>& actual() {
    static std::unique_ptr<Servicio> s;
    return s;
}
Presentador& presentador_fijado() {
    static Presentador p;
    return p;
}
std::map<std::string, Ajustes, std::less<>>& recordados() {
    static std::map<std::string, Ajustes, std::less<>> m;
    return m;
}

bool termina_en(std::string_view s, std::string_view fin) {
    return s.size() >= fin.size() && s.substr(s.size() - fin.size()) == fin;
}

}  // namespace

Servicio& servicio() {
    std::lock_guard l(cerrojo());
    // Created on first use, or again after fijar_servicio(nullptr). servicio_cups() runs with the
    // non-recursive mutex held, so it must not call back into these accessors.
    if (!actual()) actual() = servicio_cups();
    return *actual();
}

void fijar_servicio(std::unique_ptr<Servicio> s) {
    std::lock_guard l(cerrojo());
    // Destroys the previous service, so references obtained earlier from servicio() must no longer
    // be in use.
    actual() = std::move(s);
}

void fijar_presentador(Presentador p) {
    std::lock_guard l(cerrojo());
    presentador_fijado() = std::move(p);
}

Presentador presentador() {
    std::lock_guard l(cerrojo());
    // Returns a copy, so the callback runs without the lock.
    return presentador_fijado();
}

std::optional<Ajustes> ajustes_recordados(std::string_view nombre) {
    std::lock_guard l(cerrojo());
    auto it = recordados().find(nombre);
    if (it == recordados().end()) return std::nullopt;
    return it->second;
}

void recordar_ajustes(std::string nombre, Ajustes a) {
    std::lock_guard l(cerrojo());
    recordados()[std::move(nombre)] = std::move(a);
}

std::string estado_de(int estado, std::string_view razones, bool acepta, int en_cola) {
    bool parada = estado == 5 || !acepta;
    std::size_t i = 0;
    // With state 3, "media-low-report,paused-warning" yields "media-low", then "paused", hence
    // "detenida". Empty reasons give one empty piece, which matches nothing.
    while (!parada && i <= razones.size()) {
        std::size_t fin = razones.find(',', i);
        if (fin == std::string_view::npos) fin = razones.size();
        std::string_view r = razones.substr(i, fin - i);
        i = fin + 1;
        if (termina_en(r, "-error")) {
            parada = true;
            break;
        }
        for (std::string_view sufijo : {"-report", "-warning"})
            if (termina_en(r, sufijo)) r.remove_suffix(sufijo.size());
        if (r == "paused" || r == "offline") parada = true;
    }
    if (parada) return "detenida";
    // Reached only when not stopped: a stopped queue with pending jobs stays "detenida".
    if (estado == 4 || en_cola > 0) return "ocupada";
    return "lista";
}

}  // namespace brevian::motor::impresion
