/*
 * Recognises thin drawn bars as underlines of text lines and takes them out of a page. Detection
 * lists the path objects of the PDFium page with their boxes, matches the boxes to lines and marks
 * the text runs they cover. Removal works on the object model read from the same bytes, so PDFium
 * positions are first translated into counts of painting operators. A removal shifts the positions
 * of later objects, so models noted before it must then be corrected with the list of removed
 * positions.
 */
#include "motor/src/edicion/subrayados.hpp"

#include <algorithm>
#include <memory>

#include "motor/pdf/contenido.hpp"
#include "motor/src/analisis/pagina_editable.hpp"
#include "motor/src/cirugia/cirugia.hpp"
#include "motor/src/documento.hpp"
#include "motor/src/edicion/estilos.hpp"

namespace brevian::motor {

// A box goes to the first line that accepts it, so one drawing gives at most one segment and the
// result keeps the order of `trazados`.
std::vector<SegmentoSubrayado> segmentos_de_subrayado(
    const std::vector<std::pair<uint64_t, std::array<float, 4>>>& trazados, const std::vector<LineaTexto>& lineas) {
    std::vector<SegmentoSubrayado> r;
    for (const auto& [pos, c] : trazados) {
        float izq = c[0], abajo = c[1], der = c[2], arriba = c[3];
        for (const auto& l : lineas) {
            float s = l.tamano, b = l.base;
            // For a line of size 12 with base 700, the top of the bar must lie between 695.2 and
            // 699.76, its thickness may reach 1.8 and its width must be at least 3.6. Below size
            // 10 the fixed 1.5 is the thickness limit.
            if (izq >= l.izquierda - 0.5f * s && der <= l.derecha + 0.5f * s && arriba <= b - 0.02f * s &&
                arriba >= b - 0.4f * s && arriba - abajo <= std::max(0.15f * s, 1.5f) && der - izq >= 0.3f * s) {
                r.push_back({pos, izq, abajo, der, arriba});
                break;
            }
        }
    }
    return r;
}

void marcar_subrayados(std::vector<LineaTexto>& lineas, const std::vector<SegmentoSubrayado>& segmentos) {
    for (auto& l : lineas)
        for (auto& t : l.tramos) {
            // Blank and zero-width runs keep the flag they had; the negated comparison also skips
            // edges that are NaN.
            if (t.blanco || !(t.x < t.derecha)) continue;
            float cubierto = 0;
            for (const auto& s : segmentos)
                if (s.arriba <= t.y && s.arriba >= t.y - 0.4f * t.tamano)
                    cubierto += std::max(0.0f, std::min(t.derecha, s.derecha) - std::max(t.x, s.izquierda));
            // Half the width is enough: a run from 100 to 140 needs 20 points of bar, which may
            // add up from several segments.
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
            // The index counts the page's objects of all types, text included, and
            // preparar_parrafo_subrayado compares it with its own count of the same kind.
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


namespace {

// Cambia por "n" (acabar el trazado sin pintarlo) los operadores que pintan los dibujos de
// esos ordinales entre los que pintan algo que no es texto. Los flujos tocados se escriben
// como objetos nuevos de la página.
Resultado<void> quitar_dibujos(pdf::Documento& doc, pdf::IdObjeto pagina, const std::set<uint64_t>& ordinales) {
    // The count runs on from one content stream of the page to the next, so it must not restart
    // inside the loop.
    uint64_t n = 0;
    bool alguno = false;
    pdf::Array contenidos;
    for (pdf::IdObjeto id : doc.contenidos_pagina(pagina)) {
        BRV_PROBAR(const pdf::Objeto* o, doc.obtener(id));
        const pdf::Flujo* f = o->como_flujo();
        if (!f) return fallo("el objeto {} {} no es un flujo", id.numero, id.generacion);
        auto planos = doc.datos_planos(*f);
        std::string datos = planos ? std::move(*planos) : f->datos.copia();
        BRV_PROBAR(auto ops, pdf::analizar_contenido(datos));
        bool tocado = false;
        for (auto& op : ops) {
            int clase = clase_grafica(op.operador);
            if (clase == 0) continue;
            // The counter advances before the class is tested, so images, forms and shadings use
            // up an ordinal too, although class 2 alone is replaced.
            if (ordinales.count(n++) && clase == 2) {
                op = pdf::Operacion{"n", {}};
                tocado = true;
            }
        }
        // An untouched stream stays in the array under its own id. A changed one becomes a new
        // object, so another page that shares the old stream still draws the same.
        if (!tocado) {
            contenidos.emplace_back(id);
            continue;
        }
        alguno = true;
        pdf::Flujo nuevo;
        nuevo.fijar_datos_planos(pdf::codificar_contenido(ops));
        if (f->dic.contiene("Filter")) pdf::comprimir_flujo(nuevo);
        contenidos.emplace_back(doc.anadir(std::move(nuevo)));
    }
    if (!alguno) return {};
    pdf::Objeto* p = doc.objeto_mut(pagina);
    if (!p || !p->como_diccionario()) return fallo("página inexistente");
    p->como_diccionario()->fijar("Contents", pdf::Objeto(std::move(contenidos)));
    return {};
}

}  // namespace

// An empty optional is not an error: it means the index is past the last paragraph, no bar was
// found, or the two readings of the page could not be paired. Failures to load, analyse or save
// come back as errors.
Resultado<std::optional<ParrafoSinSubrayados>> preparar_parrafo_subrayado(const pdfium::Pdfium& pdfium,
                                                                          std::string_view bytes, uint32_t pagina,
                                                                          std::size_t indice) {
    BRV_PROBAR(pdf::Documento doc, cargar_documento(bytes));
    BRV_PROBAR(PaginaEditable ed, pagina_editable(doc, pagina + 1));
    BRV_PROBAR(pdfium::Documento pd, pdfium::Documento::abrir(pdfium, std::make_shared<const std::string>(bytes)));
    BRV_PROBAR(pdfium::Pagina pg, pdfium::Pagina::cargar(pd, static_cast<int>(pagina)));
    BRV_PROBAR(auto parrafos, analizar_parrafos(pg, &ed));
    if (indice >= parrafos.size()) return std::nullopt;
    ParrafoTexto copia = parrafos[indice];
    // This marks `copia` in place, and tramos_de_parrafo reads that marked copy at the end.
    auto segmentos = detectar_subrayados(pg, copia.lineas);
    if (segmentos.empty()) return std::nullopt;
    std::set<uint64_t> posiciones = posiciones_de_subrayados(segmentos);

    // Los objetos de PDFium que no son texto, emparejados por orden con los operadores que
    // pintan algo que no es texto.
    std::vector<std::pair<uint64_t, int>> objetos;  // (posición, tipo)
    {
        auto g = pdfium.bloquear();
        int n = g->FPDFPage_CountObjects(pg.crudo(g));
        for (int i = 0; i < n; ++i) {
            int tipo = g->FPDFPageObj_GetType(g->FPDFPage_GetObject(pg.crudo(g), i));
            if (tipo != pdfium::FPDF_PAGEOBJ_TEXT) objetos.emplace_back(static_cast<uint64_t>(i), tipo);
        }
    }
    auto ps = doc.paginas();
    auto it = ps.find(pagina + 1);
    if (it == ps.end()) return fallo("página inexistente");
    auto clases = clases_graficas(doc, it->second);
    // With different counts, pairing by order would slip and the wrong drawing could be removed.
    if (!clases || clases->size() != objetos.size()) return std::nullopt;
    std::set<uint64_t> ordinales;
    std::vector<uint64_t> quitados;
    for (std::size_t k = 0; k < objetos.size(); ++k) {
        // On a page with text, path, text, path, the paths have positions 1 and 3 but ordinals 0
        // and 1.
        auto [pos, tipo] = objetos[k];
        int c = (*clases)[k];
        bool casa = (c == 2 && tipo == pdfium::FPDF_PAGEOBJ_PATH) ||
                    (c == 3 && (tipo == pdfium::FPDF_PAGEOBJ_IMAGE || tipo == pdfium::FPDF_PAGEOBJ_FORM)) ||
                    (c == 4 && tipo == pdfium::FPDF_PAGEOBJ_SHADING);
        if (!casa) return std::nullopt;
        if (posiciones.count(pos)) {
            ordinales.insert(k);
            // Positions go in ascending order, which descontar_quitados needs for its binary
            // search.
            quitados.push_back(pos);
        }
    }
    if (quitados.empty()) return std::nullopt;
    BRV_PROBAR_VACIO(quitar_dibujos(doc, it->second, ordinales));
    ParrafoSinSubrayados r;
    BRV_PROBAR(r.bytes, guardar_documento(std::move(doc)));
    r.quitados = std::move(quitados);
    r.tramos = tramos_de_parrafo(copia);
    return std::optional<ParrafoSinSubrayados>(std::move(r));
}

void descontar_quitados(std::vector<TramoNuevo>& tramos, const std::vector<uint64_t>& quitados) {
    for (auto& t : tramos)
        if (t.modelo) {
            // With `quitados` {2, 5}, a model of 7 has two removed objects before it and becomes
            // 5, and a model of 3 becomes 2.
            auto antes = std::lower_bound(quitados.begin(), quitados.end(), *t.modelo) - quitados.begin();
            *t.modelo -= static_cast<uint64_t>(antes);
        }
}

}  // namespace brevian::motor
