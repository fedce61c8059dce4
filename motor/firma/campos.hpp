// Campos de firma: el árbol de campos del formulario y la preparación del campo y el widget
// que reciben una firma o un sello de documento.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/firma/actualizacion.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::firma {

struct CampoTerminal {
    std::string nombre;  // nombre completo, con los nombres parciales unidos por "."
    pdf::IdObjeto id;
};

std::optional<std::string> tipo_campo_heredado(const pdf::Documento& doc, pdf::IdObjeto id);
// Nombre completo de un campo por su cadena de /Parent.
std::string nombre_completo_campo(const pdf::Documento& doc, pdf::IdObjeto id);
std::vector<CampoTerminal> campos_del_documento(const pdf::Documento& doc);
std::string nombre_campo_libre(const pdf::Documento& doc, std::string_view prefijo);

struct LugarExistente {
    std::string nombre;
};
struct LugarNuevo {
    std::optional<std::string> nombre;
    uint32_t pagina = 0;
    std::optional<std::array<float, 4>> caja;  // x0 y0 x1 y1 en el espacio de la página
};
using LugarFirma = std::variant<LugarExistente, LugarNuevo>;

struct CampoPreparado {
    pdf::IdObjeto campo;
    pdf::IdObjeto widget;
    float ancho = 0;
    float alto = 0;
};

// Busca o crea el campo, apunta su /V al objeto `valor` y deja /SigFlags con 3.
Resultado<CampoPreparado> preparar_campo_firma(ActualizacionIncremental& u, const LugarFirma& lugar, uint32_t valor,
                                               std::string_view prefijo);

}  // namespace brevian::firma
