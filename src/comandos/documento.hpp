// Órdenes de documento que ya tienen cuerpo en el hilo del motor.
#pragma once

#include "src/comandos/despacho.hpp"

namespace brevian::app::documento {

void info_documento(Contexto&, Respuesta, std::uint32_t id);
void cerrar_documento(Contexto&, Respuesta, std::uint32_t id);
void deshacer(Contexto&, Respuesta, std::uint32_t id);
void rehacer(Contexto&, Respuesta, std::uint32_t id);

}  // namespace brevian::app::documento
