// Lo que el contenido de una página dice de su texto: por cada operador que muestra texto,
// la fuente en vigor y las cadenas que muestra.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/fuentes/fuente_pdf.hpp"

namespace brevian::motor {

struct OperacionTexto {
    std::optional<std::string> fuente;  // nombre del recurso, sin la barra
    std::vector<std::string> cadenas;
};

struct PaginaEditable {
    std::vector<std::optional<std::string>> fuentes_por_operacion;
    std::vector<std::vector<std::string>> cadenas_por_operacion;
    std::map<std::string, FuentePdf> fuentes;       // por nombre de recurso
    std::map<std::string, MetricasFuente> metricas;  // las que tienen anchos conocidos
};

// ¿Es un operador que muestra texto (Tj, TJ, ' o ")?
bool es_operador_de_texto(std::string_view op);

// Operadores de texto de los flujos de contenido de la página (número desde 1), en orden.
Resultado<std::vector<OperacionTexto>> leer_contenido_pagina(const pdf::Documento& doc,
                                                             uint32_t pagina);
Resultado<PaginaEditable> pagina_editable(const pdf::Documento& doc, uint32_t pagina);
// Tope de los bytes inflados del contenido de una página, sus flujos y los formularios
// XObject que alcanzan sus recursos, todos juntos.
inline constexpr std::size_t kMaxContenidoInflado = std::size_t{256} << 20;

// Datos sin filtros de un flujo de contenido. Inflar más de kMaxContenidoInflado es un error
// (una bomba de compresión no llega a la memoria); si los filtros no se pueden quitar de otro
// modo (desconocidos, datos dañados), quedan los bytes guardados.
Resultado<std::string> contenido_plano(const pdf::Documento& doc, const pdf::Flujo& f);

// Falla si el contenido de la página (desde 1) con sus formularios XObject pasa inflado de
// kMaxContenidoInflado: antes de dársela a PDFium, que lo inflaría entero.
Resultado<void> comprobar_contenido_pagina(const pdf::Documento& doc, uint32_t pagina);
Resultado<PaginaEditable> pagina_editable_pdf(std::string_view bytes, uint32_t pagina);

}  // namespace brevian::motor
