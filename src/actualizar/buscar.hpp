// Comprobación de actualizaciones: el manifiesto de los puntos configurados, la entrada de
// la plataforma y el comentario firmado que nombra la versión.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "motor/base/resultado.hpp"
#include "src/arranque.hpp"
#include "src/protocolo/registros.hpp"

namespace brevian::actualizar {

// La dirección de un punto con sus marcadores sustituidos (también en su forma codificada).
std::string direccion_punto(std::string_view plantilla, std::string_view version, std::string_view tipo);

// Lee un manifiesto: la actualización si es más nueva que `actual`, nada si no lo es.
Resultado<std::optional<app::ActualizacionPendiente>> leer_manifiesto(std::string_view cuerpo,
                                                                     const AjustesActualizador& a,
                                                                     std::string_view actual);

// Pide el manifiesto a cada punto en orden: nada con un 204 o si no hay versión nueva.
Resultado<std::optional<app::ActualizacionPendiente>> comprobar(const AjustesActualizador& a,
                                                               std::string_view actual);

app::InfoActualizacion describir_actualizacion(const app::ActualizacionPendiente& u);

}  // namespace brevian::actualizar
