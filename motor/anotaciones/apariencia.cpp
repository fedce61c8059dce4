/*
 * Turns one annotation into the PDF operators that paint it, in page coordinates, plus the
 * resource dictionary those operators refer to. apariencia_anotacion checks the numbers, opens a
 * saved graphics state, appends operators to a single string according to the annotation type and
 * closes the state. Text boxes, callouts and typewriter text go through apariencia_texto and
 * stamps through apariencia_sello; both append to that same string and take text widths from the
 * MedidorTexto. The names written in the operators (GSa, Helv, HelvB) must match the keys that
 * recursos creates, so the two sides have to change together.
 */
#include "motor/anotaciones/apariencia.hpp"

#include <algorithm>
#include <cmath>

#include "motor/anotaciones/trazados.hpp"
#include "motor/base/formato.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/comun/winansi.hpp"

namespace brevian::motor {

using namespace brevian::pdf;

namespace {

std::string N(float v) { return formatear_numero(v); }

// Builds the dictionary under the names the content uses: GSa for opacity, Helv for running text,
// HelvB for stamp titles. A key renamed here without its operator leaves the content pointing at a
// missing resource.
Diccionario recursos(const Anotacion& a) {
    float op = std::clamp(a.opacidad, 0.0f, 1.0f);
    Diccionario gs;
    gs.anadir("Type", Objeto::nombre("ExtGState"));
    // In PDF, ca applies to fills and CA to strokes, so both are set for the opacity to cover the
    // whole drawing.
    gs.anadir("ca", Objeto(static_cast<double>(op)));
    gs.anadir("CA", Objeto(static_cast<double>(op)));
    // Multiply darkens what lies below instead of covering it, so highlighted text stays readable
    // under the colour.
    if (a.tipo == Tipo::Resaltado) gs.anadir("BM", Objeto::nombre("Multiply"));
    Diccionario ext;
    ext.anadir("GSa", Objeto(std::move(gs)));
    Diccionario r;
    r.anadir("ExtGState", Objeto(std::move(ext)));
    // Las fuentes, solo para las que escriben texto (cuadros de texto y sellos).
    const bool texto = a.tipo == Tipo::CuadroTexto || a.tipo == Tipo::Llamada || a.tipo == Tipo::Maquina;
    if (texto || a.tipo == Tipo::Sello) {
        Diccionario fuentes;
        fuentes.anadir("Helv", Objeto(fuente_estandar("Helvetica")));
        if (a.tipo == Tipo::Sello) fuentes.anadir("HelvB", Objeto(fuente_estandar("Helvetica-Bold")));
        r.anadir("Font", Objeto(std::move(fuentes)));
    }
    return r;
}

// Depends on the declaration order of Tipo: types from CuadroTexto onwards accept dashes, except
// Maquina and Sello. Moving a value across CuadroTexto in the enumeration changes the answer.
bool discontinua(Tipo t) {
    auto v = static_cast<int>(t);
    return v >= static_cast<int>(Tipo::CuadroTexto) && t != Tipo::Maquina && t != Tipo::Sello;
}

std::unexpected<Error> geometria_no_valida(const Anotacion& a) {
    return fallo("geometría {} no válida para {}", texto_depuracion(a.geometria), nombre_tipo(a.tipo));
}

// Draws a zigzag along the bottom edge, from (q[4], q[5]) to x = q[6], at a constant base height.
// With h = 12 the step is 2, the low points sit 0.72 above the edge and the high ones 1.2 above
// those.
void ondulado(std::string& s, const Cuadrilatero& q, float h) {
    float x3 = q[4], y3 = q[5], x4 = q[6];
    float paso = std::max(h / 6, 1.5f);
    // Very long quads get a wider step so that the output stays bounded: 20000 points at a step of
    // 1.5 would need 13333 waves, so the step becomes 2.
    if ((x4 - x3) / paso > static_cast<float>(kMaxOndas)) paso = (x4 - x3) / static_cast<float>(kMaxOndas);
    float bajo = y3 + 0.06f * h, alto = bajo + 0.6f * paso;
    s += N(x3) + " " + N(bajo) + " m ";
    float x = x3;
    bool arriba = true;
    // The count is a second brake besides x; <= leaves one spare turn for the remainder that
    // rounding may leave before x4.
    for (std::size_t n = 0; x < x4 && n <= kMaxOndas; ++n) {
        float nx = std::min(x + paso, x4);
        if (!(nx > x)) nx = x4;  // sin avance por precisión: se termina en el extremo
        x = nx;
        s += N(x) + " " + N(arriba ? alto : bajo) + " l ";
        arriba = !arriba;
    }
    s += "S\n";
}

}  // namespace

std::string literal_winansi(std::string_view texto) { return cadena_literal_pdf(codificar_winansi(texto)); }

// Wraps greedily: a word joins the current line while the measured width does not exceed ancho.
// Runs of spaces become one space, explicit line breaks are kept, and a word wider than ancho
// stays whole on its own line.
Resultado<std::vector<std::string>> partir_en_lineas(std::string_view texto, float tamano, float ancho,
                                                     MedidorTexto& m) {
    std::vector<std::string> lineas;
    std::size_t i = 0;
    // With <= an empty text still yields one empty line, and "a\n" yields "a" and an empty line; <
    // would lose that last one.
    while (i <= texto.size()) {
        std::size_t j = texto.find('\n', i);
        if (j == std::string_view::npos) j = texto.size();
        std::string actual;
        for (auto palabra : trozos_entre_espacios(texto.substr(i, j - i))) {
            if (actual.empty()) {
                actual = std::string(palabra);
                continue;
            }
            std::string candidata = actual + " " + std::string(palabra);
            // The whole candidate line is measured, space included, rather than adding up word
            // widths. The first word of a line is taken without measuring.
            BRV_PROBAR(float w, medir_texto_estandar(m, candidata, tamano, false));
            if (w > ancho) {
                lineas.push_back(std::move(actual));
                actual = std::string(palabra);
            } else {
                actual = std::move(candidata);
            }
        }
        lineas.push_back(std::move(actual));
        i = j + 1;
    }
    return lineas;
}

// Requires a Texto geometry, because the pointer is dereferenced without a check;
// apariencia_anotacion verifies it before calling. Paints background, frame, callout line and text
// in that order, so each one lies over the previous.
Resultado<void> apariencia_texto(const Anotacion& a, MedidorTexto& m, std::string& s) {
    const auto& t = *a.geometria.como<Geometria::Texto>();
    auto [x0, y0, x1, y1] = a.rect;
    float w = std::max(a.grosor, 0.0f);
    bool marco = a.tipo == Tipo::CuadroTexto || a.tipo == Tipo::Llamada;
    bool nube = marco && a.estilo == Estilo::Nube;
    std::string cs = operador_color(a.color, false);
    if (marco) {
        if (a.relleno)
            s += operador_color(*a.relleno, true) + "\n" + N(x0) + " " + N(y0) + " " + N(x1 - x0) + " " +
                 N(y1 - y0) + " re f\n";
        // The pen never goes below 0.5, so a frame of thickness 0 is still drawn, while the insets
        // below use the real thickness w.
        float bw = std::max(a.grosor, 0.5f);
        if (nube) {
            // The lobe size follows the thickness with a minimum of 5. For w = 1, sc is 5 and the
            // vertices move 1.3 * 5 + 1 = 7.5 points inwards, leaving room for the lobes.
            float sc = std::max(3 * w, 5.0f);
            s += cs + " " + N(bw) + " w 1 j\n";
            s += trazado_nube(vertices_de_nube(a.rect, false, 1.3f * sc + w), sc);
            s += "S\n";
        } else {
            // A stroke is centred on its path, so moving the path in by w / 2 puts its outer edge
            // on the rectangle.
            s += cs + " " + N(bw) + " w " + N(x0 + w / 2) + " " + N(y0 + w / 2) + " " + N((x1 - x0) - w) + " " +
                 N((y1 - y0) - w) + " re S\n";
        }
        // Cancels the dash pattern that apariencia_anotacion may have set before the call; the
        // frame may be dashed, the callout line and its ending are solid.
        s += "[] 0 d\n";
        // Two points are the minimum, since the ending is drawn at l[0] and takes l[1] as its
        // other reference point.
        if (a.tipo == Tipo::Llamada && t.llamada && t.llamada->size() >= 2) {
            const auto& l = *t.llamada;
            s += cs + " " + N(bw) + " w ";
            for (std::size_t j = 0; j < l.size(); ++j) s += formatear_punto(l[j]) + (j ? " l " : " m ");
            s += "S\n[] 0 d\n";
            s += trazado_extremo(a.extremos[0], l[0], l[1], bw, std::nullopt);
        }
    }
    // The text margin in a cloud is twice the 1.3 * sc inset plus the thickness: 2.6 * 5 + 1 = 14
    // for w = 1. Other boxes use 3 points.
    float margen = nube ? 2.6f * std::max(3 * w, 5.0f) + w : 3.0f;
    float tam = t.tamano > 0 ? t.tamano : 11.0f;
    // In framed types a.color already paints the frame, so their text is black; Maquina has no
    // frame and uses it for the letters.
    Color color = a.tipo == Tipo::Maquina ? a.color : Color{0, 0, 0};
    float disponible = std::max((x1 - x0) - 2 * margen, 10.0f);
    BRV_PROBAR(auto lineas, partir_en_lineas(t.texto, tam, disponible, m));
    s += "BT /Helv " + N(tam) + " Tf " + operador_color(color, true) + "\n";
    // Each line sets an absolute matrix, so none depends on the one before. With y1 = 100, margin
    // 3 and size 11, the baselines fall at 86, 72.8 and so on, 1.2 sizes apart.
    for (std::size_t k = 0; k < lineas.size(); ++k)
        s += "1 0 0 1 " + N(x0 + margen) + " " + N(y1 - margen - tam - static_cast<float>(k) * 1.2f * tam) +
             " Tm " + literal_winansi(lineas[k]) + " Tj\n";
    s += "ET\n";
    return {};
}

// Draws a rounded frame, a bold title from the first non-blank line and the remaining non-blank
// lines below it, smaller. The geometry must be a Sello, which the caller checks, as the pointer
// is used directly.
Resultado<void> apariencia_sello(const Anotacion& a, MedidorTexto& m, std::string& s) {
    const auto& texto = a.geometria.como<Geometria::Sello>()->texto;
    auto [x0, y0, x1, y1] = a.rect;
    float wp = x1 - x0, h = y1 - y0;
    std::vector<std::string> piezas;
    std::size_t i = 0;
    while (i <= texto.size()) {
        std::size_t j = texto.find('\n', i);
        if (j == std::string::npos) j = texto.size();
        // Trimming first makes a line of spaces count as empty, so it can neither become the title
        // nor take up height.
        piezas.emplace_back(recortar_espacios(std::string_view(texto).substr(i, j - i)));
        i = j + 1;
    }
    std::string titulo;
    std::vector<std::string> lineas;
    std::size_t k = 0;
    while (k < piezas.size() && piezas[k].empty()) ++k;
    if (k < piezas.size()) {
        titulo = piezas[k];
        for (++k; k < piezas.size(); ++k)
            if (!piezas[k].empty()) lineas.push_back(piezas[k]);
    }
    float n = static_cast<float>(lineas.size());
    // b is the height of the title band: the whole stamp when there is only a title, 58 % of it
    // otherwise.
    float sz = 0, b = h;
    if (!lineas.empty()) {
        // Shares the lower 42 % among the lines, at 1.25 sizes per line, and keeps the result
        // between 4 and 11. With h = 60 and two lines: (25.2 - 6) / 2.5 = 7.68.
        sz = std::min(std::max((0.42f * h - 6) / (1.25f * n), 4.0f), 11.0f);
        b = 0.58f * h;
    }
    // Measured at size 1 so that t1 * T gives the width at size T, for both fitting and centring.
    BRV_PROBAR(float t1, medir_texto_estandar(m, titulo, 1, true));
    s += operador_color(a.color, false) + " 2.5 w\n";
    float r = std::min(0.18f * h, 8.0f);
    // The 2-point inset exceeds half of the 2.5 pen, which keeps the stroke 0.75 points inside the
    // rectangle.
    float X0 = x0 + 2, Y0 = y0 + 2, X1 = x1 - 2, Y1 = y1 - 2;
    auto P = [](float x, float y) { return N(x) + " " + N(y); };
    // Each corner is a Bézier curve with both control points on the corner itself, so r is where
    // the curve starts and ends, not the radius of a circle.
    s += P(X0 + r, Y0) + " m " + P(X1 - r, Y0) + " l " + P(X1, Y0) + " " + P(X1, Y0) + " " + P(X1, Y0 + r) + " c " +
         P(X1, Y1 - r) + " l " + P(X1, Y1) + " " + P(X1, Y1) + " " + P(X1 - r, Y1) + " c " + P(X0 + r, Y1) + " l " +
         P(X0, Y1) + " " + P(X0, Y1) + " " + P(X0, Y1 - r) + " c " + P(X0, Y0 + r) + " l " + P(X0, Y0) + " " +
         P(X0, Y0) + " " + P(X0 + r, Y0) + " c S\n";
    std::string cf = operador_color(a.color, true);
    float cociente = std::max(wp - 14, 8.0f) / std::max(t1, 0.01f);
    // The height proposes a size of at least 6, but the width has the last word and can take it
    // below that. With b = 34.8, width 100 and t1 = 5, the height asks for 21.6 and the width
    // allows 86 / 5 = 17.2.
    float T = std::isnan(cociente) ? std::max(0.62f * b, 6.0f) : std::min(std::max(0.62f * b, 6.0f), cociente);
    float d = lineas.empty() ? 0 : 0.04f * h;
    // Centres the title in its band, counting 0.72 * T as the height of the letters; d lowers it
    // slightly when there are lines below.
    s += "BT /HelvB " + N(T) + " Tf " + cf + " 1 0 0 1 " + N(x0 + (wp - t1 * T) / 2) + " " +
         N(y1 - b + (b - 0.72f * T) / 2 - d) + " Tm " + literal_winansi(titulo) + " Tj ET\n";
    // Baseline of the top small line: the block of n lines is centred in the space under the title
    // and y then goes down. For h = 60 and two lines it starts at y0 + 17.15.
    float y = (y0 + 4.5f) + (h - b - 4.5f - 1.25f * sz * n) / 2 + 1.25f * sz * (n - 1) + 0.3f * sz;
    for (const auto& l : lineas) {
        BRV_PROBAR(float u1, medir_texto_estandar(m, l, 1, false));
        float q = std::max(wp - 12, 6.0f) / std::max(u1, 0.01f);
        // A line that is too wide shrinks on its own; the step between lines keeps using sz, so
        // the spacing stays even.
        float si = std::isnan(q) ? sz : std::min(sz, q);
        BRV_PROBAR(float ui, medir_texto_estandar(m, l, si, false));
        s += "BT /Helv " + N(si) + " Tf " + cf + " 1 0 0 1 " + N(x0 + (wp - ui) / 2) + " " + N(y) + " Tm " +
             literal_winansi(l) + " Tj ET\n";
        y -= 1.25f * sz;
    }
    return {};
}

// Entry point for every type. A geometry that does not match the type ends in an error, and the
// string is only handed over once the closing Q is in place.
Resultado<Apariencia> apariencia_anotacion(const Anotacion& a, MedidorTexto& m) {
    // Comes first because the coordinates are written as text into the content, where an infinity
    // or a NaN has no valid form.
    if (!anotacion_finita(a)) return fallo("el comentario tiene números no válidos (infinitos o indefinidos)");
    std::string s = "q /GSa gs\n";
    auto [x0, y0, x1, y1] = a.rect;
    float w = std::max(a.grosor, 0.0f);
    // std::max returns a NaN first argument unchanged; the negated comparison catches it and
    // leaves 0.
    if (!(w >= 0)) w = 0;
    std::string cs = operador_color(a.color, false), cf = operador_color(a.color, true);
    std::string ci = a.relleno ? operador_color(*a.relleno, true) + "\n" : "";
    const Geometria& g = a.geometria;

    // The cloud style replaces the normal outline of rectangles and ellipses, so it is resolved
    // before the switch and never reaches the dash setting.
    if (a.estilo == Estilo::Nube && (a.tipo == Tipo::Rectangulo || a.tipo == Tipo::Elipse)) {
        float sc = std::max(3 * w, 5.0f);
        s += ci + cs + " " + N(w) + " w 1 j\n";
        s += trazado_nube(vertices_de_nube(a.rect, a.tipo == Tipo::Elipse, w + 1.3f * sc), sc);
        s += a.relleno ? "B\n" : "S\n";
    } else {
        if (a.estilo == Estilo::Discontinuo && discontinua(a.tipo)) {
            // The dash grows with the thickness: w = 3 gives l = 2 and the pattern [8 6], while w
            // up to 1.5 gives [4 3].
            float l = std::max(w / 1.5f, 1.0f);
            s += "[" + N(4 * l) + " " + N(3 * l) + "] 0 d\n";
        }
        switch (a.tipo) {
            case Tipo::Nota:
                // The icon has a fixed size, 19 by 19, and hangs from the top left corner; x1 and
                // y0 play no part.
                s += cf + " 0.2 0.2 0.2 RG 0.8 w " + N(x0 + 0.5f) + " " + N(y1 - 19.5f) + " 19 19 re B\n" +
                     "0.2 0.2 0.2 RG 1 w " + N(x0 + 4) + " " + N(y1 - 6) + " m " + N(x0 + 16) + " " + N(y1 - 6) +
                     " l " + N(x0 + 4) + " " + N(y1 - 10) + " m " + N(x0 + 16) + " " + N(y1 - 10) + " l " +
                     N(x0 + 4) + " " + N(y1 - 14) + " m " + N(x0 + 12) + " " + N(y1 - 14) + " l S\n";
                break;
            case Tipo::Resaltado: {
                auto* q = g.como<Geometria::Cuadrilateros>();
                if (!q) return geometria_no_valida(a);
                s += cf + "\n";
                // The quad lists its corners as top left, top right, bottom left, bottom right.
                // The path visits the fourth before the third; following the stored order would
                // cross the sides like a bow tie.
                for (const auto& c : q->lista)
                    s += N(c[0]) + " " + N(c[1]) + " m " + N(c[2]) + " " + N(c[3]) + " l " + N(c[6]) + " " + N(c[7]) +
                         " l " + N(c[4]) + " " + N(c[5]) + " l h f\n";
                break;
            }
            case Tipo::Subrayado:
            case Tipo::Tachado:
            case Tipo::Ondulado: {
                auto* q = g.como<Geometria::Cuadrilateros>();
                if (!q) return geometria_no_valida(a);
                s += cs + "\n";
                for (const auto& c : q->lista) {
                    // The height is taken on the left edge, with a minimum of 1 so that a flat
                    // quad still gives usable offsets. Line thickness and position derive from it:
                    // h = 14 gives a pen of 1.
                    float h = std::max(std::fabs(c[1] - c[5]), 1.0f);
                    s += N(std::max(h / 14, 0.6f)) + " w\n";
                    if (a.tipo == Tipo::Ondulado) {
                        ondulado(s, c, h);
                    } else {
                        // Measured up from the bottom edge: with h = 14 and the edge at 100, the
                        // underline goes at 100.98 and the strikethrough at 106.3.
                        float y = c[5] + (a.tipo == Tipo::Subrayado ? 0.07f : 0.45f) * h;
                        s += N(c[4]) + " " + N(y) + " m " + N(c[6]) + " " + N(y) + " l S\n";
                    }
                }
                break;
            }
            case Tipo::Insercion:
                s += cf + "\n" + N(x0) + " " + N(y0) + " m " + N((x0 + x1) / 2) + " " + N(y1) + " l " + N(x1) + " " +
                     N(y0) + " l h f\n";
                break;
            case Tipo::Dibujo: {
                auto* t = g.como<Geometria::Trazos>();
                if (!t) return geometria_no_valida(a);
                s += cs + " " + N(w) + " w 1 J 1 j\n";
                for (const auto& tr : t->lista) {
                    for (std::size_t j = 0; j < tr.size(); ++j)
                        s += N(tr[j].x) + " " + N(tr[j].y) + (j ? " l " : " m ");
                    // A lone moveto paints nothing, so a stroke of one point gets a 0.1 segment
                    // that the round cap turns into a dot.
                    if (tr.size() == 1) s += N(tr[0].x + 0.1f) + " " + N(tr[0].y) + " l ";
                    s += "S\n";
                }
                break;
            }
            case Tipo::Linea:
            case Tipo::Flecha: {
                auto* sg = g.como<Geometria::Segmento>();
                if (!sg) return geometria_no_valida(a);
                // The dash is reset after the segment so that the endings drawn next come out
                // solid.
                s += cs + " " + N(w) + " w 1 J\n" + formatear_punto(sg->inicio) + " m " + formatear_punto(sg->fin) +
                     " l S\n[] 0 d\n";
                Extremo e0 = a.extremos[0], e1 = a.extremos[1];
                // An arrow without endings would look like a plain line, so it receives an open
                // one at its final point; Linea keeps both as they are.
                if (a.tipo == Tipo::Flecha && e0 == Extremo::Ninguno && e1 == Extremo::Ninguno)
                    e1 = Extremo::FlechaAbierta;
                // The first point is where the ending goes and the second is the opposite end of
                // the segment, hence the swapped arguments in the second call.
                s += trazado_extremo(e0, sg->inicio, sg->fin, w, a.relleno);
                s += trazado_extremo(e1, sg->fin, sg->inicio, w, a.relleno);
                break;
            }
            case Tipo::Rectangulo:
                s += ci + cs + " " + N(w) + " w " + N(x0 + w / 2) + " " + N(y0 + w / 2) + " " + N((x1 - x0) - w) +
                     " " + N((y1 - y0) - w) + " re " + (a.relleno ? "B" : "S") + "\n";
                break;
            case Tipo::Elipse:
                s += ci + cs + " " + N(w) + " w\n" +
                     trazado_elipse({x0 + w / 2, y0 + w / 2, x1 - w / 2, y1 - w / 2}) + (a.relleno ? "B\n" : "S\n");
                break;
            case Tipo::CuadroTexto:
            case Tipo::Llamada:
            case Tipo::Maquina:
                if (!g.como<Geometria::Texto>()) return geometria_no_valida(a);
                BRV_PROBAR_VACIO(apariencia_texto(a, m, s));
                break;
            case Tipo::Sello:
                if (!g.como<Geometria::Sello>()) return geometria_no_valida(a);
                BRV_PROBAR_VACIO(apariencia_sello(a, m, s));
                break;
            case Tipo::Poligono:
            case Tipo::Nube:
            case Tipo::Polilinea: {
                auto* v = g.como<Geometria::Vertices>();
                if (!v || v->lista.size() < 2) return geometria_no_valida(a);
                bool cerrado = a.tipo != Tipo::Polilinea;
                // The fill colour is emitted only for closed shapes; a polyline ignores relleno
                // and is just stroked.
                if (cerrado) s += ci;
                s += cs + " " + N(w) + " w 1 j\n";
                if (a.tipo == Tipo::Nube) {
                    s += trazado_nube(v->lista, std::max(3 * w, 5.0f));
                } else {
                    for (std::size_t j = 0; j < v->lista.size(); ++j)
                        s += formatear_punto(v->lista[j]) + (j ? " l " : " m ");
                    if (a.tipo == Tipo::Poligono) s += "h ";
                }
                s += (!cerrado || !a.relleno) ? "S\n" : "B\n";
                break;
            }
        }
    }
    s += "Q\n";
    return Apariencia{std::move(s), recursos(a)};
}

}  // namespace brevian::motor
