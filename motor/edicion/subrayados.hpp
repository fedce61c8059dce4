// Subrayados que el documento dibuja como trazos finos bajo el texto de un párrafo.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "motor/edicion/analisis/parrafos.hpp"
#include "motor/edicion/parrafo.hpp"
#include "motor/pdfium/pdfium.hpp"

namespace brevian::motor {

struct SegmentoSubrayado {
    uint64_t indice_objeto = 0;  // posición entre todos los objetos de la página
    float izquierda = 0, abajo = 0, derecha = 0, arriba = 0;
};

// Trazados de la página que subrayan alguna de las líneas, en el orden de los objetos;
// marca `subrayado` en los tramos con tinta que quedan cubiertos al menos a la mitad.
std::vector<SegmentoSubrayado> detectar_subrayados(const pdfium::Pagina& pagina, std::vector<LineaTexto>& lineas);

// Lo mismo sobre segmentos ya encontrados (sin PDFium).
std::vector<SegmentoSubrayado> segmentos_de_subrayado(
    const std::vector<std::pair<uint64_t, std::array<float, 4>>>& trazados, const std::vector<LineaTexto>& lineas);
void marcar_subrayados(std::vector<LineaTexto>& lineas, const std::vector<SegmentoSubrayado>& segmentos);

std::set<uint64_t> posiciones_de_subrayados(const std::vector<SegmentoSubrayado>& segmentos);

// Un párrafo cuyos subrayados están dibujados, con esos dibujos ya quitados de la página.
struct ParrafoSinSubrayados {
    std::string bytes;                // el documento sin los dibujos (solo la forma de bytes)
    std::vector<uint64_t> quitados;   // posiciones de objeto quitadas, en orden
    std::vector<TramoNuevo> tramos;   // los del párrafo, con su subrayado
};

// Nada cuando el párrafo no existe, no tiene subrayados dibujados o sus dibujos no se
// pueden emparejar con el contenido. `pagina` e `indice` desde 0.
Resultado<std::optional<ParrafoSinSubrayados>> preparar_parrafo_subrayado(const pdfium::Pdfium& p,
                                                                          std::string_view bytes, uint32_t pagina,
                                                                          std::size_t indice);
// Lo mismo sobre el documento, la página editable y la página de PDFium de esa revisión:
// los dibujos se quitan del documento en su sitio.
Resultado<std::optional<ParrafoSinSubrayados>> preparar_parrafo_subrayado_en(pdf::Documento& doc,
                                                                             const PaginaEditable& ed,
                                                                             const pdfium::Pagina& pg, uint32_t pagina,
                                                                             std::size_t indice);

// Los modelos de los tramos, contados de nuevo sin los objetos quitados.
void descontar_quitados(std::vector<TramoNuevo>& tramos, const std::vector<uint64_t>& quitados);

}  // namespace brevian::motor
