// ¿Tapa una anotación o una apariencia el texto de su página? Para los informes de cambios
// después de firmar: cajas aproximadas del texto que dibuja el contenido de la página, sin
// PDFium.
#pragma once

#include <array>
#include <map>
#include <vector>

#include "motor/pdf/documento.hpp"

namespace brevian::firma {

using CajaTexto = std::array<float, 4>;  // x0 y0 x1 y1 en el espacio de la página

// Por cada operador que muestra texto en los flujos de contenido de la página (no en sus
// formularios XObject), la caja de lo que dibuja: de su origen a su avance, con la altura del
// cuerpo. Sin anchos conocidos, medio cuerpo por byte.
std::vector<CajaTexto> cajas_de_texto(const pdf::Documento& doc, uint32_t pagina);

// Las cajas de cada página, leídas la primera vez que se pregunta por ella.
class TextoDePaginas {
public:
    explicit TextoDePaginas(const pdf::Documento& doc) : doc_(doc) {}
    // ¿Se solapa `rect` (en cualquier orden de esquinas) con texto de la página (desde 1)?
    bool tapa(uint32_t pagina, const CajaTexto& rect);

private:
    const pdf::Documento& doc_;
    std::map<uint32_t, std::vector<CajaTexto>> cajas_;
};

}  // namespace brevian::firma
