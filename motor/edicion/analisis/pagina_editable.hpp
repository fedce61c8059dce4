// Lo que el contenido de una página dice de su texto: por cada operador que muestra texto,
// la fuente en vigor y las cadenas que muestra.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/comun/contenido_pagina.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/fuentes/fuente_pdf.hpp"

namespace brevian::motor {

struct PaginaEditable {
    std::vector<std::optional<std::string>> fuentes_por_operacion;
    std::vector<std::vector<std::string>> cadenas_por_operacion;
    std::map<std::string, FuentePdf> fuentes;       // por nombre de recurso
    std::map<std::string, MetricasFuente> metricas;  // las que tienen anchos conocidos
};

Resultado<PaginaEditable> pagina_editable(const pdf::Documento& doc, uint32_t pagina);
Resultado<PaginaEditable> pagina_editable_pdf(std::string_view bytes, uint32_t pagina);

}  // namespace brevian::motor
