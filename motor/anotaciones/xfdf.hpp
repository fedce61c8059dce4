// Intercambio de anotaciones en XFDF: exportación de todas las de un documento e
// importación (añadir, reescribir y responder).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motor/anotaciones/anotacion.hpp"
#include "motor/base/resultado.hpp"
#include "motor/comun/xml.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/paginas/capas.hpp"
#include "motor/pdfium/pdfium.hpp"

namespace brevian::motor {

// --- Exportar -----------------------------------------------------------------------------

std::string exportar_xfdf(const pdf::Documento& doc);
Resultado<std::string> exportar_xfdf_pdf(std::string_view bytes);
void escribir_anotacion_xfdf(std::string& salida, const Anotacion& a, const std::optional<std::string>& padre);
// & < > " como entidades; tabulador, salto y retorno como referencias de carácter; el resto
// de los caracteres de control, fuera.
std::string escapar_texto_xfdf(std::string_view texto);
std::string_view elemento_xfdf(Tipo t);
std::string color_xfdf(const Color& c);

// --- Importar -----------------------------------------------------------------------------

struct ElementoXfdf {
    Anotacion anotacion;
    std::string texto;
    std::vector<Trazo> trazos;
    std::vector<Punto> puntos;
    std::optional<std::string> responde_a;
    std::optional<std::string> hijo;
    float tamano = 11;
    // ¿Traía head o tail? Si no, al reescribir se conservan los extremos que había.
    bool con_extremos = false;
};

struct EntradaXfdf {
    Anotacion anotacion;
    std::optional<std::string> responde_a;
    bool con_extremos = false;
};

std::optional<ElementoXfdf> leer_elemento_xfdf(std::string_view nombre, const std::vector<xml::Atributo>& atributos);
EntradaXfdf terminar_elemento_xfdf(ElementoXfdf e);
std::optional<Color> leer_color_xfdf(std::string_view texto);

// Lo más que se importa de un XFDF: uno con más anotaciones (respuestas incluidas) se rechaza.
inline constexpr std::size_t kMaxAnotacionesXfdf = 200'000;

// Las anotaciones del XFDF, en el orden en que terminan sus elementos.
Resultado<std::vector<EntradaXfdf>> leer_xfdf(std::string_view xfdf);
// Lo que entró de un XFDF: anotaciones nuevas y reescritas, respuestas (también las de estado)
// y lo que se dejó (bloqueadas, respuestas que ya estaban o sin comentario al que responder).
struct ResumenXfdf {
    uint64_t nuevas = 0, actualizadas = 0, respuestas = 0, omitidas = 0;
    // Respuestas sin comentario al que responder (o en un ciclo) que entraron como notas.
    uint64_t sueltas = 0;
};

// Aplica las entradas: primero las anotaciones (se añaden, o se reescriben si su nombre ya
// está y no están bloqueadas), luego las respuestas (salvo las que ya están), cada una en el
// hilo al que responde, a cualquier profundidad y en cualquier orden del archivo; una
// respuesta con estado entra como respuesta de estado. Una respuesta a un comentario que no
// está o atrapada en un ciclo de inreplyto entra como nota de primer nivel (`sueltas`).
Resultado<ResumenXfdf> aplicar_xfdf(pdf::Documento& doc, MedidorTexto& m, const std::vector<EntradaXfdf>& entradas);
Resultado<std::string> importar_xfdf_pdf(const pdfium::Pdfium& p, std::string_view bytes, std::string_view xfdf);

}  // namespace brevian::motor
