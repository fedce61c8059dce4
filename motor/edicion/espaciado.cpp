/*
 * Estimates the letter spacing of a run, as a fraction of its size, from the distance between the
 * starts of neighbouring runs in the same font across the paragraph.
 */
#include "motor/edicion/espaciado.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "motor/base/orden_total.hpp"
#include "motor/fuentes/fuente_pdf.hpp"

namespace brevian::motor {

namespace {

std::string clave(const TramoTexto& t) { return clave_de_fuente(t.fuente_pdf, t.fuente); }

}  // namespace

float estimar_espaciado(const ParrafoTexto& parrafo, const TramoTexto& tramo) {
    std::string k = clave(tramo);
    std::vector<float> valores;
    for (const auto& l : parrafo.lineas)
        for (std::size_t i = 0; i + 1 < l.tramos.size(); ++i) {
            const TramoTexto& t = l.tramos[i];
            if (!t.ancho_codigos || t.ancho_codigos->second == 0 || t.blanco) continue;
            if (t.texto.find(' ') != std::string::npos || clave(t) != k) continue;
            float tam = t.tamano;
            if (!(tam > 0)) continue;
            const TramoTexto& n = l.tramos[i + 1];
            // A gap over 0.15 of the size (1.5 at size 10) counts as a jump, not as spacing,
            // unless a blank run follows.
            if (!n.blanco && n.x - t.derecha > 0.15f * tam) continue;
            // With size 10, starts 26 apart, a width of 2.5 and 5 codes, this gives (2.6 - 2.5) /
            // 5 = 0.02.
            float v = ((n.x - t.x) / tam - t.ancho_codigos->first) / static_cast<float>(t.ancho_codigos->second);
            valores.push_back(v);
        }
    // Fewer than four samples give 0.
    if (valores.size() <= 3) return 0;
    std::sort(valores.begin(), valores.end(), menor_total);
    float m = valores[valores.size() / 2];
    // Un valor no finito no es un espaciado que se pueda escribir.
    return !std::isfinite(m) || std::fabs(m) < 0.01f ? 0.0f : m;
}

}  // namespace brevian::motor
