/*
 * Compares two PDFs by text and by appearance, and can mark the result on both. Each page becomes
 * a list of words in reading order with their boxes, and a diff over the words of the whole
 * documents gives the text changes. Unless only text is wanted, the pages both documents share are
 * then rendered to grey and compared in 8-pixel cells, discarding areas that a text change already
 * explains. anotar_diferencias later turns each change into annotations on one side or both. Boxes
 * are left, bottom, right, top in page points throughout.
 */
#include "motor/anotaciones/comparar.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "motor/anotaciones/diario.hpp"
#include "motor/anotaciones/diferencias.hpp"
#include "motor/anotaciones/edicion.hpp"
#include "motor/comun/documento.hpp"
#include "motor/servicios/exportar.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/pdfium/lectura_texto.hpp"

namespace brevian::motor {

using namespace brevian::pdfium;

namespace {

// Starts empty boxes inverted, with minimums at +kMax and maximums at -kMax, so the first real box
// replaces all four edges.
constexpr float kMax = std::numeric_limits<float>::max();

// Orden total de IEEE 754 como entero sin signo.
uint32_t clave_total(float f) {
    uint32_t b = std::bit_cast<uint32_t>(f);
    // Negative numbers are inverted so that larger magnitudes sort lower, and positive ones get
    // the top bit so that they sort above: -1 gives 0x407FFFFF and 1 gives 0xBF800000. Sorting by
    // this key also places NaN consistently, whereas < with NaN breaks the ordering
    // std::stable_sort requires.
    return (b & 0x80000000u) ? ~b : (b | 0x80000000u);
}

// Grows c to include o, skipping NaN edges one by one so that a bad coordinate does not spoil the
// others.
void ensanchar(Caja& c, const Caja& o) {
    if (!std::isnan(o[0])) c[0] = std::min(c[0], o[0]);
    if (!std::isnan(o[1])) c[1] = std::min(c[1], o[1]);
    if (!std::isnan(o[2])) c[2] = std::max(c[2], o[2]);
    if (!std::isnan(o[3])) c[3] = std::max(c[3], o[3]);
}

// Palabras de una página en orden de lectura: por líneas de arriba abajo y, dentro de
// cada una, de izquierda a derecha.
void ordenar_lectura(std::vector<Palabra>& p) {
    // Page coordinates grow upwards, so the highest bottom edge comes first. Grouping below looks
    // only at the latest line, which works because the words arrive in this order.
    std::stable_sort(p.begin(), p.end(),
                     [](const Palabra& a, const Palabra& b) { return clave_total(a.caja[1]) > clave_total(b.caja[1]); });
    std::vector<std::vector<Palabra>> lineas;
    for (auto& w : p) {
        if (!lineas.empty()) {
            // The reference is the first word of the line, not the last one added; otherwise
            // slightly descending words could chain separate lines together.
            const Palabra& f = lineas.back().front();
            float h1 = f.caja[3] - f.caja[1], h2 = w.caja[3] - w.caja[1];
            // Uses the smaller of the two heights, or the valid one if the other is NaN. Heights
            // of 10 and 12 let the bottoms differ by less than 5 points.
            float hm = std::isnan(h1) ? h2 : std::isnan(h2) ? h1 : std::min(h1, h2);
            float fac = std::isnan(hm) ? 1.0f : std::max(hm, 1.0f);
            // A NaN bottom edge makes this comparison false, so such a word opens a line of its
            // own.
            if (std::fabs(f.caja[1] - w.caja[1]) < 0.5f * fac) {
                lineas.back().push_back(std::move(w));
                continue;
            }
        }
        lineas.emplace_back();
        lineas.back().push_back(std::move(w));
    }
    p.clear();
    for (auto& l : lineas) {
        std::stable_sort(l.begin(), l.end(),
                         [](const Palabra& a, const Palabra& b) { return clave_total(a.caja[0]) < clave_total(b.caja[0]); });
        for (auto& w : l) p.push_back(std::move(w));
    }
}

std::string unir_textos(std::span<const Palabra> t) {
    std::string s;
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (i) s += ' ';
        s += t[i].texto;
    }
    return s;
}

// Diferencias por página cuando el documento entero no cabe en los límites del diff.
std::vector<OperacionDiff> diff_por_paginas(const std::vector<Palabra>& A, const std::vector<Palabra>& B,
                                            const std::vector<std::string_view>& ta,
                                            const std::vector<std::string_view>& tb) {
    // Walks both lists page by page, pairing pages with the same number. It relies on the words
    // being stored in ascending page order, as the extraction leaves them.
    std::vector<OperacionDiff> r;
    std::size_t ia = 0, ib = 0;
    uint64_t pagina = 0;
    while (ia < A.size() || ib < B.size()) {
        std::size_t fa = ia, fb = ib;
        while (fa < A.size() && A[fa].pagina <= pagina) ++fa;
        while (fb < B.size() && B[fb].pagina <= pagina) ++fb;
        std::span<const std::string_view> sa(ta.data() + ia, fa - ia), sb(tb.data() + ib, fb - ib);
        auto ops = diferencias_paciencia(sa, sb);
        if (!ops) {
            using C = OperacionDiff::Clase;
            C c = sa.empty() ? C::Insertar : sb.empty() ? C::Borrar : C::Reemplazar;
            // A page that exceeds the limits by itself becomes a single operation covering all its
            // words: an insertion or a deletion if one side is empty, otherwise a replacement.
            ops = std::vector<OperacionDiff>{{c, 0, sa.size(), 0, sb.size()}};
        }
        for (auto o : *ops) {
            // The page diff counts from its own first word; adding the start returns to positions
            // in the full list. On a page that starts at word 500, position 3 becomes 503.
            o.a += ia;
            o.b += ib;
            r.push_back(o);
        }
        ia = fa;
        ib = fb;
        ++pagina;
    }
    return r;
}

// One byte per pixel, rows from top to bottom with no padding, so pixel (x, y) is at y * ancho +
// x.
struct Gris {
    int ancho = 0, alto = 0;
    std::vector<uint8_t> v;
};

// Renders the page at exactly the size requested and reduces it to luminance. The guard g is held
// until the pixels have been read.
Resultado<Gris> dibujar_gris(const Pagina& pag, int ancho, int alto) {
    const Pdfium& p = pag.documento().pdfium();
    BRV_PROBAR(MapaBits mapa, MapaBits::crear(p, ancho, alto, FPDFBitmap_BGRA));
    auto g = p.bloquear();
    FPDF_BITMAP bm = mapa.crudo(g);
    // The page is drawn over whatever the bitmap holds, so it is painted white first; areas
    // without content then compare equal in both documents.
    g->FPDFBitmap_FillRect(bm, 0, 0, ancho, alto, 0xFFFFFFFF);
    // The reversed order makes the bytes come out as red, green, blue, which is what the weights
    // in the loop below expect. Removing the flag would swap the weights of red and blue.
    const int banderas = FPDF_ANNOT | FPDF_REVERSE_BYTE_ORDER;
    g->FPDF_RenderPageBitmap(bm, pag.crudo(g), 0, 0, ancho, alto, 0, banderas);
    // PDFium draws form fields in a separate pass; without it, a change in a field's value would
    // not show up in the image.
    if (auto f = pag.documento().formulario(g)) g->FPDF_FFLDraw(f, bm, pag.crudo(g), 0, 0, ancho, alto, 0, banderas);
    const auto* buf = static_cast<const uint8_t*>(g->FPDFBitmap_GetBuffer(bm));
    int paso = g->FPDFBitmap_GetStride(bm);
    if (!buf || paso < ancho * 4) return fallo("PDFium no pudo dibujar la página {}", pag.indice() + 1);
    Gris r{ancho, alto, std::vector<uint8_t>(static_cast<std::size_t>(ancho) * alto)};
    for (int y = 0; y < alto; ++y) {
        // Rows are located with the stride because it may be larger than ancho * 4.
        const uint8_t* f = buf + static_cast<std::size_t>(y) * paso;
        uint8_t* o = r.v.data() + static_cast<std::size_t>(y) * ancho;
        for (int x = 0; x < ancho; ++x, f += 4)
            o[x] = static_cast<uint8_t>(std::lround(0.2126 * f[0] + 0.7152 * f[1] + 0.0722 * f[2]));
    }
    return r;
}

// Ancho entero del mapa de bits: truncado y saturado como un entero de 32 bits.
int truncar_ancho(float v) {
    // Handles NaN, negative and oversized values before the cast, since converting an out-of-range
    // float to int is undefined. The 0 makes the caller skip the page.
    if (std::isnan(v) || v <= 0) return 0;
    if (v >= 2147483647.0f) return std::numeric_limits<int>::max();
    return static_cast<int>(v);
}

// Áreas cambiadas de una página, en el orden en que las encuentra el barrido.
std::vector<Caja> areas_cambiadas(const Gris& a, const Gris& b, float alto_pagina, float puntos_por_pixel) {
    // Rounds up so that a partial cell at the edge counts: 612 pixels give 77 columns.
    int cols = (a.ancho + 7) / 8, filas = (a.alto + 7) / 8;
    std::vector<uint8_t> cambiada(static_cast<std::size_t>(cols) * filas, 0);
    // Both images must have the same size, as the dimensions of a govern the reading of b;
    // comparar_documentos ensures it.
    for (int y = 0; y < a.alto; ++y) {
        const uint8_t* pa = a.v.data() + static_cast<std::size_t>(y) * a.ancho;
        const uint8_t* pb = b.v.data() + static_cast<std::size_t>(y) * b.ancho;
        // One pixel that differs by 41 levels or more out of 255 marks its whole cell; smaller
        // differences are ignored.
        for (int x = 0; x < a.ancho; ++x)
            if (std::abs(int(pa[x]) - int(pb[x])) >= 41) cambiada[static_cast<std::size_t>(y / 8) * cols + x / 8] = 1;
    }
    std::vector<Caja> r;
    std::vector<uint8_t> visto(cambiada.size(), 0);
    std::vector<int> pila;
    // Groups neighbouring changed cells with a flood fill on an explicit stack, so a large area
    // cannot exhaust the call stack. Each group contributes one bounding rectangle.
    for (int i = 0; i < cols * filas; ++i) {
        if (!cambiada[i] || visto[i]) continue;
        int minc = i % cols, maxc = minc, minf = i / cols, maxf = minf;
        visto[i] = 1;
        pila.assign(1, i);
        while (!pila.empty()) {
            int c = pila.back();
            pila.pop_back();
            int cx = c % cols, cy = c / cols;
            minc = std::min(minc, cx);
            maxc = std::max(maxc, cx);
            minf = std::min(minf, cy);
            maxf = std::max(maxf, cy);
            // Diagonal neighbours count too, so an oblique stroke stays in one area.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int nx = cx + dx, ny = cy + dy;
                    if ((dx || dy) && nx >= 0 && ny >= 0 && nx < cols && ny < filas) {
                        int n = ny * cols + nx;
                        if (cambiada[n] && !visto[n]) {
                            // Marked when pushed rather than when popped, so no cell enters the
                            // stack twice.
                            visto[n] = 1;
                            pila.push_back(n);
                        }
                    }
                }
        }
        float k = puntos_por_pixel;
        // Goes from cells to points and flips the vertical axis, as rows count downwards and the
        // page upwards. Columns 2 to 3 of row 0, at one point per pixel on a page 792 high, give
        // 16, 784, 32, 792.
        r.push_back({8.0f * minc * k, alto_pagina - (8.0f * maxf + 8) * k, (8.0f * maxc + 8) * k,
                     alto_pagina - 8.0f * minf * k});
    }
    return r;
}

// Boxes count as touching when the gap is under 4 points on both axes: 3 points apart they do,
// exactly 4 they do not.
bool toca(const Caja& a, const Caja& b) {
    return a[2] + 4 > b[0] && b[2] + 4 > a[0] && a[3] + 4 > b[1] && b[3] + 4 > a[1];
}

}  // namespace

std::string_view nombre_tipo_diferencia(TipoDiferencia t) {
    switch (t) {
        case TipoDiferencia::Insertado: return "Insertado";
        case TipoDiferencia::Eliminado: return "Eliminado";
        case TipoDiferencia::Sustituido: return "Sustituido";
        case TipoDiferencia::Visual: return "Visual";
    }
    return "Visual";
}

namespace {

// An empty callback never cancels. One that returns false becomes a Cancelado error, which callers
// pass up like any other.
Resultado<void> avanzar(const ProgresoComparacion& progreso, FaseComparacion fase, uint64_t pagina, uint64_t paginas) {
    if (progreso && !progreso(fase, pagina, paginas)) return fallo(Clase::Cancelado, kComparacionCancelada);
    return {};
}

// Reads the characters of each page, joins them into words at the spaces and sorts each page
// before appending it, so the result is grouped by ascending page.
Resultado<std::vector<Palabra>> extraer_con_progreso(const Documento& doc, const ProgresoComparacion& progreso,
                                                     FaseComparacion fase) {
    std::vector<Palabra> r;
    int n = doc.paginas();
    for (int i = 0; i < n; ++i) {
        // Progress counts pages from 1, while Palabra::pagina counts from 0.
        BRV_PROBAR_VACIO(avanzar(progreso, fase, static_cast<uint64_t>(i) + 1, static_cast<uint64_t>(n)));
        // Una página que PDFium no carga se dice: compararía un documento más corto.
        auto pag = Pagina::cargar(doc, i);
        if (!pag) return con_contexto(std::move(pag).error(), formatear("no se pudo cargar la página {}", i + 1));
        BRV_PROBAR(auto texto, TextoPagina::cargar(*pag));
        std::vector<Palabra> pagina;
        Palabra actual{{}, static_cast<uint64_t>(i), {kMax, kMax, -kMax, -kMax}};
        // Stores the word in progress, if it has text, and starts another with an inverted box. It
        // also runs at the end of the page, so no word spans two pages.
        auto cerrar = [&] {
            if (!actual.texto.empty()) pagina.push_back(std::move(actual));
            actual = Palabra{{}, static_cast<uint64_t>(i), {kMax, kMax, -kMax, -kMax}};
        };
        {
            // The inner block releases the guard before the words are sorted and the next page is
            // loaded.
            auto g = doc.pdfium().bloquear();
            FPDF_TEXTPAGE tp = texto.crudo(g);
            const std::vector<char32_t> unicode = unicode_de_pagina(g, texto);
            const int cuantos = static_cast<int>(unicode.size());
            for (int k = 0; k < cuantos; ++k) {
                char32_t u = unicode[static_cast<std::size_t>(k)];
                FS_RECTF c;
                // La segunda mitad de un carácter de dos: solo su caja.
                if (u == kMitadUnida) {
                    // Without an open word there is no box to widen.
                    if (!actual.texto.empty() && g->FPDFText_GetLooseCharBox(tp, k, &c))
                        ensanchar(actual.caja, {c.left, c.bottom, c.right, c.top});
                    continue;
                }
                // Values that are not valid Unicode scalars are skipped without closing the word,
                // so the letters on either side stay joined.
                if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) continue;
                if (utf8::es_espacio(static_cast<char32_t>(u))) {
                    cerrar();
                    continue;
                }
                utf8::anadir(actual.texto, static_cast<char32_t>(u));
                // If PDFium gives no box the letter still counts. A word with no box at all keeps
                // the inverted one, which unir_cajas_en_lineas discards later.
                if (g->FPDFText_GetLooseCharBox(tp, k, &c)) ensanchar(actual.caja, {c.left, c.bottom, c.right, c.top});
            }
        }
        cerrar();
        ordenar_lectura(pagina);
        for (auto& w : pagina) r.push_back(std::move(w));
    }
    return r;
}

}  // namespace

Resultado<std::vector<Palabra>> extraer_pagina_comparable(const Documento& doc) {
    // The phase is only a filler: with an empty callback it is never reported.
    return extraer_con_progreso(doc, {}, FaseComparacion::TextoAntes);
}

Resultado<std::vector<Palabra>> extraer_pagina_comparable(const Pdfium& p, std::string_view bytes) {
    auto doc = Documento::abrir(p, std::make_shared<const std::string>(bytes));
    if (!doc) return con_contexto(std::move(doc).error(), "no se pudo abrir el PDF");
    return extraer_pagina_comparable(*doc);
}

// Merges a run of words into one box per line. Only the page of the first word is represented;
// words that continue on later pages appear in the text of the change but not in its boxes.
std::optional<CajasLinea> unir_cajas_en_lineas(std::span<const Palabra> tramo) {
    if (tramo.empty()) return std::nullopt;
    CajasLinea r{tramo[0].pagina, {}};
    for (const auto& w : tramo) {
        // The negated comparison discards zero widths, inverted boxes and NaN edges alike.
        if (w.pagina != r.pagina || !(w.caja[2] > w.caja[0])) continue;
        if (!r.cajas.empty()) {
            Caja& L = r.cajas.back();
            // Compares with the latest box only, which suffices because the words come in reading
            // order. For a box 12 high, a bottom edge less than 6 points away belongs to the same
            // line.
            if (std::fabs(w.caja[1] - L[1]) < 0.5f * std::max(L[3] - L[1], 1.0f)) {
                ensanchar(L, w.caja);
                continue;
            }
        }
        r.cajas.push_back(w.caja);
    }
    return r;
}

// Text comes first because its boxes decide which visual areas are new. The changes keep that
// order: those from the text, then the visual ones page by page.
Resultado<ResultadoComparacion> comparar_documentos(const Documento& antes, const Documento& despues, bool solo_texto,
                                                    const ProgresoComparacion& progreso) {
    BRV_PROBAR(auto A, extraer_con_progreso(antes, progreso, FaseComparacion::TextoAntes));
    BRV_PROBAR(auto B, extraer_con_progreso(despues, progreso, FaseComparacion::TextoDespues));
    ResultadoComparacion res;
    res.paginas_antes = static_cast<uint64_t>(std::max(antes.paginas(), 0));
    res.paginas_despues = static_cast<uint64_t>(std::max(despues.paginas(), 0));

    std::vector<std::string_view> ta, tb;
    ta.reserve(A.size());
    tb.reserve(B.size());
    // The views point into the strings of A and B, so neither list may change while ta and tb are
    // in use.
    for (const auto& w : A) ta.push_back(w.texto);
    for (const auto& w : B) tb.push_back(w.texto);
    // Sin tiempo ilimitado: si el documento entero no cabe en los límites, página a página.
    auto ops = diferencias_paciencia(ta, tb);
    if (!ops) ops = diff_por_paginas(A, B, ta, tb);
    for (const auto& o : *ops) {
        std::span<const Palabra> va(A.data() + o.a, o.na), vb(B.data() + o.b, o.nb);
        Diferencia d;
        switch (o.clase) {
            // This continue belongs to the loop, so equal runs never reach the push_back after the
            // switch.
            case OperacionDiff::Clase::Igual: continue;
            case OperacionDiff::Clase::Borrar:
                ++res.eliminados;
                d.tipo = TipoDiferencia::Eliminado;
                d.texto_antes = unir_textos(va);
                d.antes = unir_cajas_en_lineas(va);
                break;
            case OperacionDiff::Clase::Insertar:
                ++res.insertados;
                d.tipo = TipoDiferencia::Insertado;
                d.texto_despues = unir_textos(vb);
                d.despues = unir_cajas_en_lineas(vb);
                break;
            case OperacionDiff::Clase::Reemplazar:
                ++res.sustituidos;
                d.tipo = TipoDiferencia::Sustituido;
                d.texto_antes = unir_textos(va);
                d.texto_despues = unir_textos(vb);
                d.antes = unir_cajas_en_lineas(va);
                d.despues = unir_cajas_en_lineas(vb);
                break;
        }
        res.cambios.push_back(std::move(d));
    }
    // Leaves before any page is rendered, so visuales stays at its initial value.
    if (solo_texto) return res;

    // Cajas de texto cambiado por página, para no contar dos veces lo que ya explica el texto.
    std::map<uint64_t, std::vector<Caja>> explicadas;
    // Boxes from both sides go under their page number, because an image difference at that
    // position may come from text removed or text added.
    for (const auto& d : res.cambios) {
        for (const auto* l : {&d.antes, &d.despues})
            if (*l) explicadas[(*l)->pagina].insert(explicadas[(*l)->pagina].end(), (*l)->cajas.begin(), (*l)->cajas.end());
    }
    int n = std::min(antes.paginas(), despues.paginas());
    for (int i = 0; i < n; ++i) {
        BRV_PROBAR_VACIO(avanzar(progreso, FaseComparacion::Imagenes, static_cast<uint64_t>(i) + 1, static_cast<uint64_t>(n)));
        BRV_PROBAR(auto pa, Pagina::cargar(antes, i));
        BRV_PROBAR(auto pb, Pagina::cargar(despues, i));
        float wa = pa.ancho(), ha = pa.alto(), wb = pb.ancho(), hb = pb.alto();
        uint64_t ui = static_cast<uint64_t>(i);
        // A page whose size changes by more than one point is reported once, without boxes. It is
        // counted and listed, but notas_de creates no annotation for it.
        if (std::fabs(wa - wb) > 1.0f || std::fabs(ha - hb) > 1.0f) {
            ++res.visuales;
            res.cambios.push_back({"Tamaño de página distinto", "", CajasLinea{ui, {}}, CajasLinea{ui, {}},
                                   TipoDiferencia::Visual});
            continue;
        }
        // Las dos a la misma escala, como mucho la de un punto por píxel y dentro del tope
        // de píxeles de una imagen de página.
        double area = double(wa) * double(ha);
        // Pixels grow with the square of the scale, hence the root: a page with four times the
        // permitted area is drawn at 0.5.
        double escala = area > double(kMaxPixelesExportacion) ? std::sqrt(double(kMaxPixelesExportacion) / area) : 1.0;
        if (!std::isfinite(escala)) continue;
        auto medida = [&](float w, float h) {
            int W = truncar_ancho(static_cast<float>(w * escala));
            // The height derives from the width already truncated, so the proportions hold; the W
            // > 0 test also avoids dividing by a zero page width.
            int H = W > 0 ? static_cast<int>(std::clamp(std::round(double(h) * W / w), 0.0, 2147483647.0)) : 0;
            return std::pair{W, H};
        };
        auto [Wa, Ha] = medida(wa, ha);
        auto [Wb, Hb] = medida(wb, hb);
        // The 1 % allowance covers rounding the height, which can push the product slightly over
        // the limit.
        if (Wa < 1 || Ha < 1 || double(Wa) * Ha > double(kMaxPixelesExportacion) * 1.01) continue;
        // Sizes within the one-point tolerance can still truncate to different pixel counts, and
        // areas_cambiadas needs identical ones.
        if (Wa != Wb || Ha != Hb) continue;
        BRV_PROBAR(Gris ga, dibujar_gris(pa, Wa, Ha));
        BRV_PROBAR(Gris gb, dibujar_gris(pb, Wb, Hb));
        // Points per pixel, to bring the areas back to page units: a page 1224 wide drawn in 612
        // pixels gives 2.
        float k = escala < 1.0 ? wa / static_cast<float>(Wa) : 1.0f;
        const auto& cajas = explicadas[ui];
        for (const Caja& area_c : areas_cambiadas(ga, gb, ha, k)) {
            if (std::any_of(cajas.begin(), cajas.end(), [&](const Caja& b) { return toca(area_c, b); })) continue;
            ++res.visuales;
            res.cambios.push_back({"", "", CajasLinea{ui, {area_c}}, CajasLinea{ui, {area_c}}, TipoDiferencia::Visual});
        }
    }
    return res;
}

Resultado<ResultadoComparacion> comparar_archivos_pdf(const Pdfium& p, std::string_view antes, std::string_view despues,
                                                      bool solo_texto, const ProgresoComparacion& progreso) {
    // The document receives its own shared copy of the bytes, so it does not depend on the
    // caller's buffer.
    auto a = Documento::abrir(p, std::make_shared<const std::string>(antes));
    if (!a) return con_contexto(std::move(a).error(), "no se pudo abrir el PDF");
    auto b = Documento::abrir(p, std::make_shared<const std::string>(despues));
    if (!b) return con_contexto(std::move(b).error(), "no se pudo abrir el PDF");
    return comparar_documentos(*a, *b, solo_texto, progreso);
}

namespace {

std::vector<Cuadrilatero> cuadros_de(const CajasLinea& l) {
    std::vector<Cuadrilatero> q;
    // Corners go top left, top right, bottom left, bottom right, the order in which the appearance
    // code reads a quad. The box 10, 20, 50, 32 gives 10 32 50 32 10 20 50 20.
    for (const auto& c : l.cajas) q.push_back({c[0], c[3], c[2], c[3], c[0], c[1], c[2], c[1]});
    return q;
}

// Annotation for each side; either may be missing. An insertion or a visual change fills only
// despues, a deletion only antes, and a replacement can fill both.
struct Nota {
    std::optional<Anotacion> despues, antes;
};

// Has no side effects, which lets anotar_diferencias_pdf call it once just to learn which
// documents will change.
Nota notas_de(const Diferencia& d) {
    std::string texto;
    Color color;
    switch (d.tipo) {
        case TipoDiferencia::Insertado:
            texto = "Insertado: " + d.texto_despues;
            color = {0.1f, 0.65f, 0.3f};
            break;
        case TipoDiferencia::Eliminado:
            texto = "Eliminado: " + d.texto_antes;
            color = {0.85f, 0.1f, 0.1f};
            break;
        case TipoDiferencia::Sustituido:
            texto = "«" + d.texto_antes + "» → «" + d.texto_despues + "»";
            color = {0.15f, 0.4f, 0.9f};
            break;
        case TipoDiferencia::Visual:
            texto = "Cambio en imagen o gráfico";
            color = {0.95f, 0.55f, 0.1f};
            break;
    }
    Nota n;
    // Without boxes there is nowhere to put the mark, so the change gets no annotation on this
    // side.
    if (d.despues && !d.despues->cajas.empty() && d.tipo != TipoDiferencia::Eliminado) {
        Anotacion a = d.tipo == TipoDiferencia::Visual
                          ? anotacion_por_defecto(Tipo::Rectangulo, d.despues->pagina, Geometria::Rectangulo{},
                                                  d.despues->cajas[0], "Comparar")
                          : anotacion_por_defecto(Tipo::Resaltado, d.despues->pagina,
                                                  Geometria::Cuadrilateros{cuadros_de(*d.despues)}, {0, 0, 0, 0},
                                                  "Comparar");
        a.color = color;
        a.contenido = texto;
        n.despues = std::move(a);
    }
    // The old text is struck through in red for replacements as well, whatever colour the other
    // side uses.
    if (d.antes && !d.antes->cajas.empty() &&
        (d.tipo == TipoDiferencia::Eliminado || d.tipo == TipoDiferencia::Sustituido)) {
        Anotacion a = anotacion_por_defecto(Tipo::Tachado, d.antes->pagina, Geometria::Cuadrilateros{cuadros_de(*d.antes)},
                                            {0, 0, 0, 0}, "Comparar");
        a.color = {0.85f, 0.1f, 0.1f};
        a.contenido = texto;
        n.antes = std::move(a);
    }
    return n;
}

}  // namespace

// Adds the annotations for all the changes to both documents. The diaries are confirmed only at
// the end, so a cancellation or an error midway returns before either confirmation.
Resultado<void> anotar_diferencias(pdf::Documento& antes, pdf::Documento& despues, MedidorTexto& m,
                                   const std::vector<Diferencia>& cambios, const ProgresoComparacion& progreso,
                                   uint64_t paginas) {
    Diario da(antes), dd(despues);
    IndiceAnotaciones ia(antes), id(despues);
    std::optional<uint64_t> pagina;
    for (const auto& d : cambios) {
        // La página del cambio, una vez por página y sin volver atrás (las diferencias de
        // texto van en orden de páginas; las de imagen, detrás).
        const auto& lugar = d.despues ? d.despues : d.antes;
        if (progreso && lugar && (!pagina || lugar->pagina > *pagina)) {
            pagina = lugar->pagina;
            // The total is raised if needed so that the page reported never exceeds it.
            BRV_PROBAR_VACIO(avanzar(progreso, FaseComparacion::Anotaciones, *pagina + 1, std::max(paginas, *pagina + 1)));
        }
        Nota n = notas_de(d);
        // Each diary goes with the index of its own document: dd with id, da with ia.
        if (n.despues) BRV_PROBAR_VACIO(agregar_anotacion_en(dd, m, *n.despues, &id));
        if (n.antes) BRV_PROBAR_VACIO(agregar_anotacion_en(da, m, *n.antes, &ia));
    }
    dd.confirmar();
    da.confirmar();
    return {};
}

Resultado<std::pair<std::string, std::string>> anotar_diferencias_pdf(const Pdfium& p, std::string_view antes,
                                                                      std::string_view despues,
                                                                      const std::vector<Diferencia>& cambios,
                                                                      const ProgresoComparacion& progreso) {
    // A first pass finds out which sides will receive annotations; if neither does, the original
    // bytes are returned without loading the documents.
    bool en_antes = false, en_despues = false;
    for (const auto& d : cambios) {
        Nota n = notas_de(d);
        en_antes |= n.antes.has_value();
        en_despues |= n.despues.has_value();
    }
    std::pair<std::string, std::string> r{std::string(antes), std::string(despues)};
    if (!en_antes && !en_despues) return r;
    BRV_PROBAR(auto m, nuevo_medidor_texto(p));
    BRV_PROBAR(auto da, cargar_documento(antes));
    BRV_PROBAR(auto dd, cargar_documento(despues));
    // A change may belong to either document, so progress is measured against the longer one.
    const uint64_t paginas = std::max(da.num_paginas(), dd.num_paginas());
    BRV_PROBAR_VACIO(anotar_diferencias(da, dd, m, cambios, progreso, paginas));
    // Only an annotated document is saved again; the other keeps its original bytes in r.
    if (en_antes) {
        BRV_PROBAR(r.first, guardar_documento(std::move(da)));
    }
    if (en_despues) {
        BRV_PROBAR(r.second, guardar_documento(std::move(dd)));
    }
    return r;
}

}  // namespace brevian::motor
