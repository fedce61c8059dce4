// Datos de validación a largo plazo: /DSS con certificados, respuestas OCSP y CRL, y una
// entrada /VRI por firma, en una actualización incremental.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/firma/firmas_documento.hpp"
#include "motor/firma/http.hpp"

namespace brevian::firma {

struct InformeLtv {
    std::size_t firmas = 0;
    std::size_t certificados = 0;
    std::size_t ocsps = 0;
    std::size_t crls = 0;
    std::vector<std::string> sin_revocacion;
};

// `datos` se ofrece antes que el /DSS del documento; sin cliente no hay peticiones.
Resultado<std::pair<std::string, InformeLtv>> anadir_ltv(std::string_view pdf, const DatosLtv& datos,
                                                         const ClienteHttp* cliente);

// "InformeLtv { firmas: 1, … }" y "No se pudo añadir la información LTV: …".
std::string texto_informe_ltv(const InformeLtv& i);
std::string texto_fallo_ltv(const Error& e);

}  // namespace brevian::firma
