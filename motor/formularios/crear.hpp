// Crear un campo nuevo con su widget y su apariencia, y eliminar un campo con sus widgets.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/formularios/campos.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::motor::formularios {

struct CampoNuevo {
    std::string nombre;  // /T de un campo nuevo de primer nivel
    TipoCampo tipo = TipoCampo::Texto;
    uint32_t pagina = 0;
    std::array<float, 4> caja{0, 0, 0, 0};  // x0 ≤ x1, y0 ≤ y1, en el espacio de la página
    // Casilla y opción: el estado encendido ("Sí" si falta). Combo y lista: los elementos de
    // /Opt. Botón: el rótulo ("Botón" si falta) y la acción, "restablecer" o "uri:" y una dirección.
    std::vector<std::string> opciones;
    float tamano = 0;  // 0: automático
    bool multilinea = false;
    bool obligatorio = false;
    std::optional<std::string> info;
};

// Un botón de opción con el nombre de un campo que ya existe se añade a ese grupo.
Resultado<void> crear_campo(pdf::Documento& doc, const CampoNuevo& campo);
Resultado<std::string> crear_campo_pdf(std::string_view bytes, const CampoNuevo& campo);

// Quita el campo terminal con ese nombre completo de sus páginas y de su padre (o de
// /Fields) y poda lo que queda suelto.
Resultado<void> eliminar_campo(pdf::Documento& doc, std::string_view nombre);
Resultado<std::string> eliminar_campo_pdf(std::string_view bytes, std::string_view nombre);

// Saca del árbol de campos los widgets que `fuera` elige: de los /Kids de su campo, o de
// /Fields si campo y widget son uno. El campo que se queda sin widgets sale de su padre (o de
// /Fields), y un padre que se queda sin hijos también; los que salen dejan el orden de cálculo
// /CO. El /Opt de un botón sigue a sus widgets. Una firma hecha (/FT /Sig con /V) no sale:
// sus widgets elegidos se devuelven, en el orden del árbol.
Resultado<std::vector<pdf::IdObjeto>> quitar_widgets(
    pdf::Documento& doc, const std::function<bool(pdf::IdObjeto, const pdf::Diccionario&)>& fuera);

}  // namespace brevian::motor::formularios
