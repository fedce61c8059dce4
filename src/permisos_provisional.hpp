// Permisos de un documento protegido, mientras el módulo de seguridad del motor no está en
// esta rama: mismas definiciones y espacios de nombres, para que se sustituyan sin más.
#pragma once

#include <cstdint>

namespace brevian::motor {

enum class Impresion { No, BajaResolucion, AltaResolucion };

namespace seguridad {
enum class Cambios { Ninguno, Paginas, Formularios, Comentarios, Todos };
}  // namespace seguridad

struct Permisos {
    Impresion impresion = Impresion::AltaResolucion;
    seguridad::Cambios cambios = seguridad::Cambios::Todos;
    bool copiar = true;
    bool accesibilidad = true;
    bool operator==(const Permisos&) const = default;
};

}  // namespace brevian::motor
