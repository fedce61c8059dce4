/*
 * Recognises thin paths drawn just under text as underlines and can delete them from the page
 * content. Path bounds read from PDFium are filtered against the geometry of the lines, and the
 * survivors mark the text runs they cover. The preparation step then pairs those paths with the
 * operations that draw them and removes these. Object positions on the page tie the steps
 * together, so once something is removed, older positions must go through descontar_quitados.
 */
#include "motor/edicion/subrayados.hpp"

#include <algorithm>
#include <memory>

#include "motor/pdf/contenido.hpp"
#include "motor/edicion/analisis/pagina_editable.hpp"
#include "motor/edicion/cirugia/flujos.hpp"
#include "motor/edicion/cirugia/reflujo.hpp"
#include "motor/comun/documento.hpp"
#include "motor/edicion/estilos.hpp"

namespace brevian::motor {

std::vector<SegmentoSubrayado> segmentos_de_subrayado(
    const std::vector<std::pair<uint64_t, std::array<float, 4>>>& trazados, const std::vector<LineaTexto>& lineas) {
    std::vector<SegmentoSubrayado> r;
    for (const auto& [pos, c] : trazados) {
        float izq = c[0], abajo = c[1], der = c[2], arriba = c[3];
        for (const auto& l : lineas) {
            float s = l.tamano, b = l.base;
            // With size 10, base 100 and a line from 50 to 200, a path passes if it lies within x
            // 45 to 205, its top is between 96 and 99.8, and it is at most 1.5 thick and at least
            // 3 wide.
            if (izq >= l.izquierda - 0.5f * s && der <= l.derecha + 0.5f * s && arriba <= b - 0.02f * s &&
                arriba >= b - 0.4f * s && arriba - abajo <= std::max(0.15f * s, 1.5f) && der - izq >= 0.3f * s) {
                r.push_back({pos, izq, abajo, der, arriba});
                // One matching line is enough; going on could record the same path twice.
                break;
            }
        }
    }
    return r;
}

void marcar_subrayados(std::vector<LineaTexto>& lineas, const std::vector<SegmentoSubrayado>& segmentos) {
    for (auto& l : lineas)
        for (auto& t : l.tramos) {
            // Blank runs and runs without positive width keep the mark they came with.
            if (t.blanco || !(t.x < t.derecha)) continue;
            float cubierto = 0;
            // Overlaps are added up, so an underline drawn in several pieces still counts: a run
            // from 10 to 50 needs 20 points covered.
            for (const auto& s : segmentos)
                if (s.arriba <= t.y && s.arriba >= t.y - 0.4f * t.tamano)
                    cubierto += std::max(0.0f, std::min(t.derecha, s.derecha) - std::max(t.x, s.izquierda));
            t.subrayado = !segmentos.empty() && cubierto >= 0.5f * (t.derecha - t.x);
        }
}

std::vector<SegmentoSubrayado> detectar_subrayados(const pdfium::Pagina& pagina, std::vector<LineaTexto>& lineas) {
    std::vector<std::pair<uint64_t, std::array<float, 4>>> trazados;
    {
        auto g = pagina.documento().pdfium().bloquear();
        pdfium::FPDF_PAGE p = pagina.crudo(g);
        int n = g->FPDFPage_CountObjects(p);
        for (int i = 0; i < n; ++i) {
            pdfium::FPDF_PAGEOBJECT o = g->FPDFPage_GetObject(p, i);
            if (!o || g->FPDFPageObj_GetType(o) != pdfium::FPDF_PAGEOBJ_PATH) continue;
            std::array<float, 4> c{};
            if (!g->FPDFPageObj_GetBounds(o, &c[0], &c[1], &c[2], &c[3])) continue;
            // The index counts objects of every type, not just paths, because it is later compared
            // with the positions in the paired drawings.
            trazados.emplace_back(static_cast<uint64_t>(i), c);
        }
    }
    auto segmentos = segmentos_de_subrayado(trazados, lineas);
    marcar_subrayados(lineas, segmentos);
    return segmentos;
}

std::set<uint64_t> posiciones_de_subrayados(const std::vector<SegmentoSubrayado>& segmentos) {
    std::set<uint64_t> r;
    for (const auto& s : segmentos) r.insert(s.indice_objeto);
    return r;
}


Resultado<std::optional<ParrafoSinSubrayados>> preparar_parrafo_subrayado(const pdfium::Pdfium& pdfium,
                                                                          std::string_view bytes, uint32_t pagina,
                                                                          std::size_t indice) {
    BRV_PROBAR(pdf::Documento doc, cargar_documento_prestado(bytes));
    BRV_PROBAR(PaginaEditable ed, pagina_editable(doc, pagina + 1));
    BRV_PROBAR(pdfium::Documento pd, pdfium::Documento::abrir_segmentos(pdfium, pdf::Segmentos(pdf::Bytes(nullptr, bytes))));
    BRV_PROBAR(pdfium::Pagina pg, pdfium::Pagina::cargar(pd, static_cast<int>(pagina)));
    BRV_PROBAR(auto r, preparar_parrafo_subrayado_en(doc, ed, pg, pagina, indice));
    if (r) {
        // The document is saved only when something was removed; otherwise the empty result passes
        // through without bytes.
        BRV_PROBAR(r->bytes, guardar_documento(std::move(doc)));
    }
    return r;
}

Resultado<std::optional<ParrafoSinSubrayados>> preparar_parrafo_subrayado_en(pdf::Documento& doc,
                                                                             const PaginaEditable& ed,
                                                                             const pdfium::Pagina& pg, uint32_t pagina,
                                                                             std::size_t indice) {
    BRV_PROBAR(auto parrafos, analizar_parrafos(pg, &ed));
    if (indice >= parrafos.size()) return std::nullopt;
    ParrafoTexto copia = parrafos[indice];
    auto segmentos = detectar_subrayados(pg, copia.lineas);
    if (segmentos.empty()) return std::nullopt;
    std::set<uint64_t> posiciones = posiciones_de_subrayados(segmentos);

    // Cada subrayado, emparejado con las operaciones que lo dibujan.
    auto dibujos = emparejar_dibujos_pdfium(doc, pagina + 1, tipos_de_cajas(recoger_cajas_de_pagina(pg)));
    if (!dibujos) return std::nullopt;
    BRV_PROBAR(auto ops, operaciones_de_pagina(doc, pagina + 1));
    std::vector<RegistroDibujo> borrar;
    std::vector<uint64_t> quitados;
    for (const auto& d : *dibujos) {
        // A drawing that yields several objects is left alone, since deleting it would also take
        // away objects that are not underlines.
        if (d.objetos.size() != 1 || !posiciones.count(d.objetos[0]) || d.recorte) continue;
        // borrar_dibujos_pdf no toca un dibujo repartido entre dos flujos.
        if (d.ultima_operacion >= ops.size() || ops[d.primera_operacion].flujo != ops[d.ultima_operacion].flujo)
            continue;
        borrar.push_back({d.primera_operacion, d.ultima_operacion, false});
        quitados.push_back(d.objetos[0]);
    }
    // borrar_dibujos has not run yet, so leaving here removes no drawing.
    if (quitados.empty()) return std::nullopt;
    ParrafoSinSubrayados r;
    BRV_PROBAR_VACIO(borrar_dibujos(doc, pagina + 1, borrar));
    r.quitados = std::move(quitados);
    // copia was analysed before the removal, so any object positions in these runs still use the
    // old numbering.
    r.tramos = tramos_de_parrafo(copia);
    return std::optional<ParrafoSinSubrayados>(std::move(r));
}

void descontar_quitados(std::vector<TramoNuevo>& tramos, const std::vector<uint64_t>& quitados) {
    for (auto& t : tramos)
        if (t.modelo) {
            // Counts the removed positions below the model, which requires quitados in ascending
            // order. With {3, 7} removed, model 9 becomes 7 and model 5 becomes 4.
            auto antes = std::lower_bound(quitados.begin(), quitados.end(), *t.modelo) - quitados.begin();
            *t.modelo -= static_cast<uint64_t>(antes);
        }
}

}  // namespace brevian::motor
