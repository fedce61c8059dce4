// Eventos del motor hacia el frontal (el progreso de un trabajo largo). La capa de escritorio
// fija el emisor, que los lleva a las ventanas; sin emisor no van a ninguna parte.
#pragma once

#include <functional>
#include <string>

#include "src/protocolo/json_base.hpp"

namespace brevian::app {

using EmisorEventos = std::function<void(const std::string& nombre, const json::Json& carga)>;

void fijar_emisor_eventos(EmisorEventos emisor);
// Desde cualquier hilo.
void emitir_evento(const std::string& nombre, const json::Json& carga);

}  // namespace brevian::app
