/*
 * Measures text on a TrueType face by walking its UTF-8 characters and adding glyph advances. The
 * widest-line function joins the words of each line, measures the result that way and scales it to
 * points.
 */
#include "motor/edicion/anchuras.hpp"

#include <cmath>

#include "motor/comun/utf8.hpp"

namespace brevian::motor {

float avance_de_texto(const CaraTrueType& cara, std::string_view texto) {
    float suma = 0;
    for (std::size_t i = 0; i < texto.size();) {
        uint32_t g = cara.glifo(utf8::siguiente(texto, i));
        if (g != 0) suma += static_cast<float>(cara.avance_en_unidades(g));
    }
    return suma;
}

float ancho_maximo_de_lineas(const std::vector<std::vector<std::string>>& lineas, const CaraTrueType& cara,
                             float tam, float unidades_por_em) {
    float maximo = 0;
    for (const auto& l : lineas) {
        std::string junta;
        for (std::size_t k = 0; k < l.size(); ++k) {
            if (k) junta += ' ';
            junta += l[k];
        }
        // An advance of 5000 units at size 12 with 1000 units per em gives 60 points.
        float w = avance_de_texto(cara, junta) * tam / unidades_por_em;
        // A NaN width, such as 0 advance over 0 units per em, leaves the maximum as it was.
        if (!std::isnan(w) && w > maximo) maximo = w;
    }
    return maximo;
}

}  // namespace brevian::motor
