// Hojas de impresión: el PDF de las páginas elegidas, ya en orden, puesto en las hojas de
// papel en que se imprime (tal cual, ajustado, reducido, varias por hoja, folleto o póster).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/pdfium/pdfium.hpp"

namespace brevian::motor::impresion {

struct OpcionesHojas {
    std::string modo;                     // real, ajustar, reducir, varias, folleto, poster
    std::array<uint8_t, 2> por_hoja{};    // columnas y filas de "varias" (0 cuenta como 1)
    uint8_t poster = 0;                   // hojas por lado de "poster" (de 2 a 6)
    std::array<float, 2> papel{};         // los dos lados del papel en puntos, en cualquier orden
    std::string orientacion;              // vertical, horizontal; otra cosa: la automática
};

// Las hojas en PDF, o el error. El papel tiene que ser finito y de al menos 1 punto por lado.
Resultado<std::string> componer_hojas(const pdfium::Pdfium& p, std::string_view bytes, const OpcionesHojas& o);

// "vertical" → false, "horizontal" → true, cualquier otra cosa → la automática.
bool orientacion_pedida(std::string_view orientacion, bool automatica);

// Orden de las páginas (desde 0) de un folleto de n páginas, n múltiplo de 4.
std::vector<uint64_t> orden_folleto(uint64_t n);

// La caja de la pieza k (fila a fila desde arriba a la izquierda) de una página partida en
// t × t piezas.
std::array<float, 4> pieza_poster(std::array<float, 4> caja, unsigned t, unsigned k);

// Cada página en una hoja de ancho × alto: su caja visible (recorte dentro de medios, con su
// giro) ampliada o reducida sin deformar y centrada.
Resultado<std::string> ajustar_a_hojas(std::string_view bytes, float ancho, float alto);

// N páginas por hoja con PDFium: hojas de ancho × alto con columnas × filas de páginas.
Resultado<std::string> paginas_por_hoja(const pdfium::Pdfium& p, std::string_view bytes, float ancho, float alto,
                                        unsigned columnas, unsigned filas);

}  // namespace brevian::motor::impresion
