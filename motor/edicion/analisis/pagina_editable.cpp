/*
 * Gathers one page's text operations, fonts and metrics into a single PaginaEditable, from a
 * loaded document or from raw bytes.
 */
#include "motor/edicion/analisis/pagina_editable.hpp"

#include "motor/pdf/contenido.hpp"
#include "motor/pdf/filtros.hpp"
#include "motor/comun/contenido_pagina.hpp"

#include <algorithm>
#include <set>

namespace brevian::motor {

Resultado<PaginaEditable> pagina_editable(const pdf::Documento& doc, uint32_t pagina) {
    BRV_PROBAR(auto ops, leer_contenido_pagina(doc, pagina));
    PaginaEditable p;
    // Both vectors grow together, one entry per operation, because tramos_de_pagina indexes them
    // by its running count of text objects, including those with empty text.
    for (auto& o : ops) {
        p.fuentes_por_operacion.push_back(std::move(o.fuente));
        p.cadenas_por_operacion.push_back(std::move(o.cadenas));
    }
    BRV_PROBAR(p.fuentes, fuentes_de_pagina(doc, pagina));
    p.metricas = metricas_de_pagina(doc, pagina);
    return p;
}

Resultado<PaginaEditable> pagina_editable_pdf(std::string_view bytes, uint32_t pagina) {
    // This document lives only for the call, so each call parses the bytes again.
    BRV_PROBAR(auto doc, pdf::cargar_memoria(nullptr, bytes));
    return pagina_editable(doc, pagina);
}

}  // namespace brevian::motor
