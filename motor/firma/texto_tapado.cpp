/*
 * Estimates where a page's own content draws text and answers whether a rectangle overlaps it. The
 * content streams are joined and parsed, then a small interpreter follows the matrices and text
 * state operator by operator and turns each string shown into an upright box in page space. The
 * query side keeps the boxes by page number, so a page is interpreted once per object. A page that
 * is missing or can't be parsed yields no boxes, so nothing counts as covering its text.
 */
#include "motor/firma/texto_tapado.hpp"

#include <algorithm>
#include <cmath>

#include "motor/fuentes/fuente_pdf.hpp"
#include "motor/pdf/contenido.hpp"
#include "motor/servicios/optimizar.hpp"

namespace brevian::firma {

namespace {

using motor::optimizar::kIdentidad;
using motor::optimizar::Matriz;
using motor::optimizar::multiplicar_matrices;

constexpr std::size_t kMaxContenido = std::size_t{64} << 20;

// Los flujos de /Contents seguidos, sin filtros.
std::string contenido_de(const pdf::Documento& doc, pdf::IdObjeto pagina) {
    std::string r;
    const pdf::Diccionario* d = doc.diccionario(pagina);
    const pdf::Objeto* c = d ? d->obtener("Contents") : nullptr;
    const pdf::Objeto* o = c ? doc.resolver(*c) : nullptr;
    if (!o) return r;
    std::vector<const pdf::Objeto*> flujos;
    if (o->es_array())
        for (const auto& e : *o->como_array()) flujos.push_back(doc.resolver(e));
    else
        flujos.push_back(o);
    for (const pdf::Objeto* f : flujos) {
        const pdf::Flujo* fl = f ? f->como_flujo() : nullptr;
        if (!fl) continue;
        auto datos = doc.datos_planos(*fl, kMaxContenido);
        if (!datos || r.size() + datos->size() > kMaxContenido) continue;
        r += *datos;
        // Without a separator, a stream ending in Q followed by one starting with BT would read as
        // the single token QBT.
        r += '\n';
    }
    return r;
}

float numero(const pdf::Objeto& o) {
    const double v = o.como_numero().value_or(0);
    return std::isfinite(v) ? static_cast<float>(v) : 0.0f;
}

}  // namespace

std::vector<CajaTexto> cajas_de_texto(const pdf::Documento& doc, uint32_t pagina) {
    std::vector<CajaTexto> r;
    const auto ps = doc.paginas();
    const auto it = ps.find(pagina);
    if (it == ps.end()) return r;
    auto ops = pdf::analizar_contenido(contenido_de(doc, it->second));
    if (!ops) return r;
    const auto metricas = motor::metricas_de_pagina(doc, pagina);

    Matriz ctm = kIdentidad, tm = kIdentidad, tlm = kIdentidad;
    std::vector<Matriz> pila;
    const motor::MetricasFuente* fuente = nullptr;
    float cuerpo = 0, tc = 0, tw = 0, tz = 1, tl = 0;
    auto linea = [&](float tx, float ty) {
        // The offset is measured in the line matrix's units: under a scale of 2, a move of 10
        // shifts the text by 20. Starting from tlm, not tm, ignores the advance of text already
        // shown.
        tlm = multiplicar_matrices({1, 0, 0, 1, tx, ty}, tlm);
        tm = tlm;
    };
    // Avance, en espacio de texto, de una cadena mostrada.
    auto avance = [&](const pdf::Objeto& s) -> float {
        const pdf::Cadena* c = s.como_cadena();
        if (!c) return 0;
        const std::string& b = c->bytes;
        float w = 0.5f * static_cast<float>(b.size());
        uint64_t glifos = b.size();
        // Known metrics replace the glyph count as well as the width, because character spacing is
        // added per glyph and one glyph may take several bytes.
        if (fuente)
            if (auto a = motor::ancho_de_codigos(*fuente, b)) std::tie(w, glifos) = *a;
        const auto espacios = static_cast<float>(std::count(b.begin(), b.end(), ' '));
        return (w * cuerpo + tc * static_cast<float>(glifos) + tw * espacios) * tz;
    };
    auto mostrar = [&](float ancho) {
        // No box with any area can come out here, but the text matrix still moves so that the next
        // string starts in its place.
        if (cuerpo == 0 || ancho == 0) {
            tm = multiplicar_matrices({1, 0, 0, 1, ancho, 0}, tm);
            return;
        }
        const Matriz m = multiplicar_matrices(tm, ctm);
        CajaTexto caja{INFINITY, INFINITY, -INFINITY, -INFINITY};
        // The box runs from 0.2 of the size below the baseline to 0.8 above it: size 10 covers -2
        // to 8. All four corners are transformed because rotation can put the extremes at
        // different ones.
        for (const auto& [x, y] : {std::pair{0.0f, -0.2f * cuerpo}, std::pair{ancho, -0.2f * cuerpo},
                                   std::pair{0.0f, 0.8f * cuerpo}, std::pair{ancho, 0.8f * cuerpo}}) {
            const float px = x * m[0] + y * m[2] + m[4], py = x * m[1] + y * m[3] + m[5];
            caja = {std::min(caja[0], px), std::min(caja[1], py), std::max(caja[2], px), std::max(caja[3], py)};
        }
        if (std::isfinite(caja[0]) && std::isfinite(caja[1]) && std::isfinite(caja[2]) && std::isfinite(caja[3]))
            r.push_back(caja);
        tm = multiplicar_matrices({1, 0, 0, 1, ancho, 0}, tm);
    };
    for (const pdf::Operacion& op : *ops) {
        const std::string& n = op.operador;
        const auto& a = op.operandos;
        if (n == "q") {
            if (pila.size() < 256) pila.push_back(ctm);
        } else if (n == "Q") {
            if (!pila.empty()) {
                ctm = pila.back();
                pila.pop_back();
            }
        } else if (n == "cm" && a.size() == 6) {
            ctm = multiplicar_matrices({numero(a[0]), numero(a[1]), numero(a[2]), numero(a[3]), numero(a[4]), numero(a[5])}, ctm);
        } else if (n == "BT") {
            tm = tlm = kIdentidad;
        } else if (n == "Tm" && a.size() == 6) {
            tm = tlm = {numero(a[0]), numero(a[1]), numero(a[2]), numero(a[3]), numero(a[4]), numero(a[5])};
        } else if ((n == "Td" || n == "TD") && a.size() == 2) {
            // With "0 -14 TD" the leading becomes 14, so a later T* moves by the same -14.
            if (n == "TD") tl = -numero(a[1]);
            linea(numero(a[0]), numero(a[1]));
        } else if (n == "TL" && a.size() == 1) {
            tl = numero(a[0]);
        } else if (n == "T*") {
            linea(0, -tl);
        } else if (n == "Tc" && a.size() == 1) {
            tc = numero(a[0]);
        } else if (n == "Tw" && a.size() == 1) {
            tw = numero(a[0]);
        } else if (n == "Tz" && a.size() == 1) {
            tz = numero(a[0]) / 100;
        } else if (n == "Tf" && a.size() == 2) {
            cuerpo = numero(a[1]);
            const auto f = a[0].como_nombre() ? metricas.find(a[0].como_nombre()->bytes) : metricas.end();
            // An unknown font leaves a null pointer and avance falls back to half the size per
            // byte. The pointer refers into metricas, which must not change during the loop.
            fuente = f == metricas.end() ? nullptr : &f->second;
        } else if (n == "Tj" && a.size() == 1) {
            mostrar(avance(a[0]));
        } else if ((n == "'" || n == "\"") && !a.empty()) {
            if (n == "\"" && a.size() == 3) {
                tw = numero(a[0]);
                tc = numero(a[1]);
            }
            linea(0, -tl);
            mostrar(avance(a.back()));
        } else if (n == "TJ" && a.size() == 1 && a[0].como_array()) {
            // Numbers in the array are thousandths of the font size and are subtracted: -200 at
            // size 10, unscaled, adds 2. The whole array yields one box for its net advance.
            float total = 0;
            for (const auto& e : *a[0].como_array())
                total += e.como_cadena() ? avance(e) : -numero(e) / 1000 * cuerpo * tz;
            mostrar(total);
        }
    }
    return r;
}

bool TextoDePaginas::tapa(uint32_t pagina, const CajaTexto& rect) {
    auto it = cajas_.find(pagina);
    // Stored boxes are not recomputed, so the document must outlive this object and stay unchanged
    // while it is used.
    if (it == cajas_.end()) it = cajas_.emplace(pagina, cajas_de_texto(doc_, pagina)).first;
    const float x0 = std::min(rect[0], rect[2]), x1 = std::max(rect[0], rect[2]);
    const float y0 = std::min(rect[1], rect[3]), y1 = std::max(rect[1], rect[3]);
    // The comparisons are strict: a rectangle that only touches a box doesn't cover it, nor does
    // one without width or height.
    for (const CajaTexto& c : it->second)
        if (std::min(x1, c[2]) > std::max(x0, c[0]) && std::min(y1, c[3]) > std::max(y0, c[1])) return true;
    return false;
}

}  // namespace brevian::firma
