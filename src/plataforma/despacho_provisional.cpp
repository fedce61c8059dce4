// Despachador mínimo para cuando la aplicación no trae el suyo (src/despacho.cpp): conoce
// las órdenes del arranque y contesta "Command {nombre} not found" a las demás.
#include "src/arranque.hpp"
#include "src/despacho.hpp"
#include "motor/base/formato.hpp"

namespace brevian::app {

void despachar_comando(std::string nombre, nlohmann::ordered_json args, Responder r) {
    using J = nlohmann::ordered_json;
    if (nombre == "archivos_iniciales") return r(J(archivos_iniciales()));
    if (nombre == "autor_sistema") return r(J(autor_sistema()));
    if (nombre == "tiempo_arranque") return r(J(tiempo_arranque_ms()));
    if (nombre == "abrir_web") {
        if (!args.is_object() || !args.contains("url")) return r(std::unexpected(std::string("invalid args `url` for command `abrir_web`: command abrir_web missing required key url")));
        if (!args["url"].is_string()) return r(std::unexpected(std::string("invalid args `url` for command `abrir_web`: invalid type")));
        if (auto e = abrir_web(args["url"].get<std::string>())) return r(std::unexpected(*e));
        return r(J(nullptr));
    }
    r(std::unexpected(formatear("Command {} not found", nombre)));
}

}  // namespace brevian::app
