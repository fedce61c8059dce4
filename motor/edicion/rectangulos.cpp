/*
 * Paints solid rectangles on a page by turning them into content operators. The form that takes
 * bytes goes through sobre_bytes into the one that works on the document in place, which hands a
 * single operator list to anadir_contenido_pagina.
 */
#include "motor/edicion/rectangulos.hpp"

#include <cmath>

#include "motor/pdf/contenido.hpp"
#include "motor/comun/contenido_pagina.hpp"
#include "motor/comun/documento.hpp"

namespace brevian::motor {

namespace {

// Real con tres decimales, la mitad lejos de cero.
pdf::Objeto tres_decimales(float v) {
    double r = std::round(static_cast<double>(v) * 1000.0) / 1000.0;
    // NaN and infinity have no PDF number form, so they are written as 0.
    if (!std::isfinite(r)) r = 0;
    return pdf::Objeto(r);
}

}  // namespace

Resultado<std::string> rellenar_rectangulos(std::string_view bytes, uint32_t pagina,
                                            const std::vector<RectanguloSubrayado>& rectangulos) {
    // Returns before the document is opened, so a bad page number raises no error here.
    if (rectangulos.empty()) return std::string(bytes);
    return sobre_bytes(bytes, [&](pdf::Documento& d) { return rellenar_rectangulos(d, pagina, rectangulos); });
}

Resultado<void> rellenar_rectangulos(pdf::Documento& doc, uint32_t pagina,
                                     const std::vector<RectanguloSubrayado>& rectangulos) {
    if (rectangulos.empty()) return {};
    auto ps = doc.paginas();
    auto it = ps.find(pagina);
    if (it == ps.end()) return fallo("página inexistente");
    std::vector<pdf::Operacion> ops;
    ops.reserve(5 * rectangulos.size());
    for (const auto& r : rectangulos) {
        ops.push_back({"q", {}});
        // Byte colours are scaled to 0..1: 128 becomes 0.502.
        ops.push_back({"rg",
                       {tres_decimales(r.color[0] / 255.0f), tres_decimales(r.color[1] / 255.0f),
                        tres_decimales(r.color[2] / 255.0f)}});
        // re takes a corner plus width and height: edges 10 and 60.5 give a width of 50.5.
        ops.push_back({"re",
                       {tres_decimales(r.izquierda), tres_decimales(r.abajo), tres_decimales(r.derecha - r.izquierda),
                        tres_decimales(r.arriba - r.abajo)}});
        ops.push_back({"f", {}});
        ops.push_back({"Q", {}});
    }
    return anadir_contenido_pagina(doc, it->second, std::move(ops));
}

}  // namespace brevian::motor
