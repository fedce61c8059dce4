// Frontera entre la capa de escritorio y el despachador de órdenes.
// La capa de escritorio llama a despachar_comando en el hilo principal de GTK con el nombre
// de la orden y su objeto de argumentos (null cuando la página no manda ninguno). El
// despachador contesta una sola vez, por r, desde cualquier hilo: el texto JSON del
// resultado tal como lo escribió la orden, o el texto del error con su clase. La capa de
// escritorio lleva la respuesta al hilo principal.
#pragma once

#include <expected>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "motor/base/resultado.hpp"

namespace brevian::app {

using Responder = std::move_only_function<void(std::expected<std::string, TextoError>)>;

void despachar_comando(std::string nombre, nlohmann::ordered_json args, Responder r);

}  // namespace brevian::app
