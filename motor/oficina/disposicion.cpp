/*
 * Cuts rows of text runs into segments at wide gaps and supplies small filters over gaps, used
 * flags and block boxes. Rows and segments hold indices into the caller's run vector, not copies,
 * so that vector must keep its order while they are in use. convertir_elementos_modelo passes each
 * row to segmentar_fila and keeps the row order. The rest are independent of one another, share no
 * state and return new vectors in input order.
 */
#include "motor/oficina/disposicion.hpp"

#include <algorithm>

#include "motor/base/orden_total.hpp"
#include "motor/oficina/apoyo.hpp"

namespace brevian::motor::oficina {

FilaSegmentada segmentar_fila(std::vector<std::size_t> grupo, const std::vector<TramoTexto>& tramos) {
    // Segments grow from left to right, so the indices must be in x order first; the stable sort
    // keeps runs with equal x in the order received.
    std::stable_sort(grupo.begin(), grupo.end(),
                     [&](std::size_t a, std::size_t b) { return menor_total(tramos[a].x, tramos[b].x); });
    FilaSegmentada f;
    f.tamano = tamano_dominante(grupo, tramos);
    for (std::size_t i : grupo) {
        const TramoTexto& t = tramos[i];
        // A gap joins while it is at most 1.15 times the larger of the row's dominant size and
        // this run's size. With both at 10, a gap of 11 stays in the segment and one of 12 opens
        // another. Overlapping runs give a negative gap and join.
        if (!f.segmentos.empty() && std::max(f.tamano, t.tamano) * 1.15f >= t.x - f.segmentos.back().x1) {
            auto& s = f.segmentos.back();
            s.tramos.push_back(i);
            // A short run lying inside an earlier wide one must not pull the right edge back, or
            // the next gap would be measured too wide.
            s.x1 = std::max(s.x1, t.derecha);
        } else {
            f.segmentos.push_back({{i}, t.x, t.derecha});
        }
    }
    if (!grupo.empty()) f.base = tramos[grupo.front()].y;
    return f;
}

std::vector<FilaSegmentada> convertir_elementos_modelo(std::vector<std::vector<std::size_t>> filas,
                                                       const std::vector<TramoTexto>& tramos) {
    std::vector<FilaSegmentada> r;
    r.reserve(filas.size());
    for (auto& g : filas) r.push_back(segmentar_fila(std::move(g), tramos));
    return r;
}

std::vector<Hueco> huecos_interiores(const std::vector<Hueco>& huecos, float izquierdo, float derecho, float minimo) {
    std::vector<Hueco> r;
    for (const auto& [a, b] : huecos)
        if (a > izquierdo + 0.5f && b < derecho - 0.5f && b - a >= minimo) r.push_back({a, b});
    return r;
}

std::vector<float> diferencias_consecutivas(const std::vector<float>& l) {
    std::vector<float> r;
    for (std::size_t i = 1; i < l.size(); ++i) r.push_back(l[i] - l[i - 1]);
    return r;
}

std::vector<std::size_t> posiciones_libres(const std::vector<bool>& usados, std::size_t inicio, std::size_t fin) {
    std::vector<std::size_t> r;
    for (std::size_t i = inicio; i < fin; ++i)
        if (!usados[i]) r.push_back(i);
    return r;
}

std::vector<TramoTexto> elementos_no_marcados(const std::vector<TramoTexto>& tramos, const std::vector<bool>& usados,
                                              std::size_t primero) {
    std::vector<TramoTexto> r;
    // The flags cover a longer list in which these runs start at `primero`, so `usados` must reach
    // at least primero + tramos.size().
    for (std::size_t i = 0; i < tramos.size(); ++i)
        if (!usados[primero + i]) r.push_back(tramos[i]);
    return r;
}

std::vector<TramoTexto> tramos_por_indices(const std::vector<std::size_t>& indices,
                                           const std::vector<TramoTexto>& tramos) {
    std::vector<TramoTexto> r;
    r.reserve(indices.size());
    for (std::size_t i : indices) r.push_back(tramos[i]);
    return r;
}

std::pair<std::vector<TramoTexto>, std::vector<TramoTexto>> separar_por_marca(std::vector<TramoTexto> tramos) {
    std::pair<std::vector<TramoTexto>, std::vector<TramoTexto>> r;
    for (auto& t : tramos) (t.blanco ? r.second : r.first).push_back(std::move(t));
    return r;
}

std::vector<CajaBloque> cajas_de_elementos(const std::vector<BloqueModelo>& bloques,
                                           const std::vector<ColumnasModelo>& columnas) {
    std::vector<CajaBloque> r;
    // Block boxes come first and column boxes after them, so box bloques.size() is the first
    // column.
    for (const auto& b : bloques) r.push_back(caja_de_bloque(b));
    for (const auto& c : columnas) r.push_back({c.x0, c.y0, c.x1, c.y1});
    return r;
}

std::vector<std::string> filtros_de_imagen(const pdfium::Guardia& g, pdfium::FPDF_PAGEOBJECT imagen) {
    std::vector<std::string> r;
    int n = g->FPDFImageObj_GetImageFilterCount(imagen);
    for (int i = 0; i < n; ++i) {
        // The first call, without a buffer, asks for the length in bytes, which counts the closing
        // NUL that is stripped below.
        unsigned long largo = g->FPDFImageObj_GetImageFilter(imagen, i, nullptr, 0);
        if (largo == 0 || largo > 256) {
            // An empty name holds the place, so result i still belongs to filter i.
            r.emplace_back();
            continue;
        }
        std::string s(largo, '\0');
        g->FPDFImageObj_GetImageFilter(imagen, i, s.data(), largo);
        while (!s.empty() && s.back() == '\0') s.pop_back();
        r.push_back(std::move(s));
    }
    return r;
}

}  // namespace brevian::motor::oficina
