/*
 * Builds the PDF content streams that show form fields: text values, list boxes, check boxes and
 * radio buttons. Operators are written into a string, with the origin at the lower left corner of
 * the box, and wrapped in a form XObject that is added to the document. Text is laid out from
 * estimated glyph widths, with colour and size taken from the /DA string. The text and list
 * builders just return the id of the new stream and leave linking it to the caller, while
 * caras_de_boton writes /AP itself. The widget is read before anything is added, so a failed read
 * adds nothing.
 */
#include "motor/formularios/apariencias.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include <unicode/uchar.h>

#include "motor/formularios/campos.hpp"
#include "motor/formularios/modelo.hpp"
#include "motor/comun/contenido_pagina.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/comun/texto_pdf.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/comun/winansi.hpp"

namespace brevian::motor::formularios {

using namespace brevian::pdf;

namespace {

// Width of a character as a fraction of the font size. The switch runs first so that narrow 'I'
// and wide 'M' and 'W' do not fall into the general capital width below; accented capitals from
// 0xC0 up are recognised through ICU.
float ancho_em(char32_t c) {
    switch (c) {
        case ' ': case '(': case ')': case '-': case '/': case 'I': case 'f': case 'r': case 't':
            return 0.32f;
        case '!': case '\'': case ',': case '.': case ':': case ';': case 'i': case 'j': case 'l': case '|':
            return 0.24f;
        case 'M': case 'W': case 'm': case 'w':
            return 0.85f;
        default: break;
    }
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && u_isupper(static_cast<UChar32>(c)))) return 0.68f;
    if (c >= '0' && c <= '9') return 0.556f;
    return 0.54f;
}

// The bytes have to be WinAnsi because the font from recursos_fuente_campo declares that encoding;
// only then are they written as a PDF literal string.
std::string cadena_winansi(std::string_view texto) { return cadena_literal_pdf(codificar_winansi(texto)); }

// Cuts the text into one view per decoded character, so an accented letter of two bytes is one
// item. The views point into `texto`, which must outlive them.
std::vector<std::string_view> caracteres(std::string_view texto) {
    std::vector<std::string_view> r;
    for (std::size_t i = 0; i < texto.size();) {
        std::size_t antes = i;
        utf8::siguiente(texto, i);
        r.push_back(texto.substr(antes, i - antes));
    }
    return r;
}

// Gives nullopt both when the attribute is missing and when it is not an integer, so callers treat
// a malformed /Q or /MaxLen like an absent one.
std::optional<int64_t> entero_heredado(const Documento& doc, IdObjeto campo, std::string_view clave) {
    auto v = atributo_heredado(doc, campo, clave);
    return v ? v->como_entero() : std::nullopt;
}

// Primer /DA que sea una cadena: el del widget, el del campo o sus antecesores, el del
// formulario; si ninguno, el de siempre.
std::string apariencia_por_defecto(const Documento& doc, IdObjeto campo, const Diccionario& widget) {
    // Yields nullptr for a value that is not a string, which makes the search go on to the next
    // level instead of stopping at a bad /DA.
    auto cadena = [&](const Objeto* o) -> const Cadena* {
        return o ? objeto_resuelto(doc, *o).como_cadena() : nullptr;
    };
    if (const Cadena* c = cadena(widget.obtener("DA"))) return utf8::tolerante(c->bytes);
    if (auto v = atributo_heredado(doc, campo, "DA"); v && v->es_cadena())
        return utf8::tolerante(v->como_cadena()->bytes);
    if (const Diccionario* cat = doc.catalogo())
        if (const Diccionario* af = diccionario_resuelto(doc, *cat, "AcroForm"))
            if (const Cadena* c = cadena(af->obtener("DA"))) return utf8::tolerante(c->bytes);
    return "/Helv 0 Tf 0 g";
}

// What is kept of a /DA: the complete colour operator, ready to be copied into a stream, and the
// size, where 0 means automatic. The font name is dropped because the text is set in Helvetica.
struct AparienciaPorDefecto {
    std::string color = "0 g";
    float tamano = 0;
};

// Operators follow their operands, so each one found looks back at the tokens before it, and a
// later operator replaces an earlier one. With "0 0 1 rg /Helv 12 Tf", the token at index 3 gives
// the colour "0 0 1 rg" and the one at index 6 reads size 12 from index 5.
AparienciaPorDefecto analizar_da(std::string_view da) {
    AparienciaPorDefecto r;
    auto t = trozos_entre_espacios(da);
    for (std::size_t i = 0; i < t.size(); ++i) {
        // Joins the n operands before position i with the operator itself. The index checks below
        // guarantee i >= n, without which the unsigned subtraction would wrap.
        auto unir = [&](std::size_t n) {
            std::string s;
            for (std::size_t k = i - n; k < i; ++k) (s += t[k]) += ' ';
            return s + std::string(t[i]);
        };
        if (t[i] == "g" && i >= 1) r.color = unir(1);
        else if (t[i] == "rg" && i >= 3) r.color = unir(3);
        else if (t[i] == "k" && i >= 4) r.color = unir(4);
        else if (t[i] == "Tf" && i >= 2) {
            std::string_view n = t[i - 1];
            float v = 0;
            auto [p, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
            // The whole token must be a finite number; something like "12pt" counts as 0, that is,
            // automatic size.
            r.tamano = ec == std::errc() && p == n.data() + n.size() && std::isfinite(v) ? v : 0;
        }
    }
    return r;
}

// Tm sets an absolute position, so each line stands alone and callers pass box coordinates rather
// than offsets from the previous line.
void linea_tm(std::string& s, float x, float y, std::string_view texto) {
    s += "1 0 0 1 " + formatear_numero(x) + " " + formatear_numero(y) + " Tm " + cadena_winansi(texto) +
         " Tj\n";
}

Objeto real(float v) { return real_pdf(v); }

// Operador de color de /MK /BC o /BG (gris, RGB o CMYK; `trazo` para el del borde); nada si
// falta o no tiene componentes.
std::optional<std::string> color_de_mk(const Documento& doc, const Diccionario* mk, std::string_view clave, bool trazo) {
    const Objeto* o = mk ? mk->obtener(clave) : nullptr;
    const Array* a = o ? objeto_resuelto(doc, *o).como_array() : nullptr;
    if (!a) return std::nullopt;
    std::vector<float> c = numeros_de_array(doc, *a);
    // The number of components selects the colour space: 1 grey, 3 RGB, 4 CMYK. Any other count,
    // including an empty array, means no colour and nothing is painted.
    if (c.size() != 1 && c.size() != 3 && c.size() != 4) return std::nullopt;
    std::string s;
    for (float v : c) s += formatear_numero(v) + " ";
    const char* op = c.size() == 1 ? "g" : c.size() == 3 ? "rg" : "k";
    s += trazo ? std::string(op == std::string_view("g") ? "G" : op == std::string_view("rg") ? "RG" : "K") : op;
    return s;
}

// Fondo y borde de /MK del widget en una caja de w × h.
std::string fondo_y_borde(const Documento& doc, const Diccionario& w, float ancho, float alto) {
    const Diccionario* mk = diccionario_resuelto(doc, w, "MK");
    std::string c;
    auto n = [](float v) { return formatear_numero(v); };
    // The background goes first so that the border is painted over it; each has its own q/Q, which
    // keeps its colour from reaching what follows.
    if (auto bg = color_de_mk(doc, mk, "BG", false)) c += "q " + *bg + " 0 0 " + n(ancho) + " " + n(alto) + " re f Q\n";
    if (auto bc = color_de_mk(doc, mk, "BC", true)) {
        // One point applies when /BS or its /W is missing or not numeric; an explicit 0 leaves the
        // border out.
        float grosor = 1;
        if (const Diccionario* bs = diccionario_resuelto(doc, w, "BS"))
            if (const Objeto* g = bs->obtener("W"))
                if (auto v = objeto_resuelto(doc, *g).como_numero()) grosor = static_cast<float>(*v);
        // A stroke is centred on its path, so the rectangle is inset by half the thickness to stay
        // inside the box. A 2-point border in a 100 × 20 box is drawn as "1 1 98 18 re".
        if (std::isfinite(grosor) && grosor > 0)
            c += "q " + *bc + " " + n(grosor) + " w " + n(grosor / 2) + " " + n(grosor / 2) + " " + n(ancho - grosor) +
                 " " + n(alto - grosor) + " re S Q\n";
    }
    return c;
}

}  // namespace

// The result is proportional to the size: "Il" is 0.32 + 0.24 = 0.56 em, hence 5.6 points at size
// 10. Passing size 1 therefore gives the width in em, which the automatic sizing relies on.
float ancho_texto_helvetica(std::string_view texto, float tamano) {
    float em = 0;
    for (std::size_t i = 0; i < texto.size();) em += ancho_em(utf8::siguiente(texto, i));
    return em * tamano;
}

Diccionario recursos_fuente_campo() { return fuente_estandar("Helvetica"); }

Diccionario diccionario_de_forma(float ancho, float alto, std::string_view fuente) {
    Diccionario d;
    d.anadir("Type", Objeto::nombre("XObject"));
    d.anadir("Subtype", Objeto::nombre("Form"));
    d.anadir("BBox", Objeto(Array{Objeto(0), Objeto(0), real(ancho), real(alto)}));
    // Button faces contain only paths and pass no font, so they get no /Resources.
    if (!fuente.empty()) {
        Diccionario fuentes;
        fuentes.anadir(std::string(fuente), Objeto(recursos_fuente_campo()));
        Diccionario recursos;
        recursos.anadir("Font", Objeto(std::move(fuentes)));
        d.anadir("Resources", Objeto(std::move(recursos)));
    }
    return d;
}

// Works out box, style and size first, then writes the text in one of three layouts: wrapped
// lines, comb cells or a single aligned line. Multiline takes precedence over comb. All reading
// through `w` ends before the new stream is added.
Resultado<IdObjeto> apariencia_valor_campo(Documento& doc, IdObjeto campo, IdObjeto widget,
                                           std::string_view texto_dado, bool multilinea) {
    BRV_PROBAR(const Diccionario* w, leer_diccionario(doc, widget));
    auto [x0, y0, x1, y1] = rectangulo_normalizado(doc, *w);
    const float W = x1 - x0, H = y1 - y0;
    AparienciaPorDefecto da = analizar_da(apariencia_por_defecto(doc, campo, *w));
    const int64_t q = entero_heredado(doc, campo, "Q").value_or(0);
    const uint32_t ff = banderas_campo(doc, campo);
    const int64_t max_len = entero_heredado(doc, campo, "MaxLen").value_or(0);
    int64_t giro = 0;
    if (const Diccionario* mk = diccionario_resuelto(doc, *w, "MK"))
        if (const Objeto* r = mk->obtener("R")) giro = r->como_entero().value_or(0);
    // Brings the angle into 0..359, since % keeps the sign: -90 becomes 270 and 450 becomes 90.
    // The comparisons below depend on it.
    giro = (giro % 360 + 360) % 360;

    std::string texto(texto_dado);
    // One asterisk per character, not per byte, so the password itself is not written into the
    // stream.
    if (ff & kContrasena) texto.assign(caracteres(texto_dado).size(), '*');
    const bool de_lado = giro == 90 || giro == 270;
    // At 90 or 270 degrees the text runs along the other side, so layout uses swapped dimensions.
    // Every measure from here on must use BW and BH, not W and H.
    const float BW = de_lado ? H : W, BH = de_lado ? W : H;

    float S = da.tamano;
    if (!(S > 0)) {
        if (multilinea) {
            S = 10;
        } else {
            // Fits the line height of 1.15 em between 2-point margins, shrinks it if the text is
            // too wide, and limits the result to 4..12. With BH = 20 the height allows 13.9; a
            // text of 12.5 em in BW = 104 lowers that to 100 / 12.5 = 8. At the lower limit a long
            // text may still overflow and is clipped.
            S = (BH - 4) / 1.15f;
            if (!texto.empty()) S = std::min(S, (BW - 4) / std::max(ancho_texto_helvetica(texto, 1), 0.01f));
            S = std::clamp(S, 4.0f, 12.0f);
        }
    }

    // The clip rectangle, one point inside the box, must come before BT because path operators are
    // not allowed within a text object. The name /BrvHelv has to match the one given to
    // diccionario_de_forma below.
    std::string c = "/Tx BMC\nq\n1 1 " + formatear_numero(BW - 2) + " " + formatear_numero(BH - 2) +
                    " re W n\nBT\n/BrvHelv " + formatear_numero(S) + " Tf\n" + da.color + "\n";
    if (multilinea) {
        // First baseline, one font size below the top margin. With BH = 50 and S = 10 it is 38,
        // and the next line falls at 26.5. Lines that run past the bottom are still written but
        // clipped.
        float y = BH - 2 - S;
        auto escribir = [&](const std::string& linea) {
            linea_tm(c, 2, y, linea);
            y -= 1.15f * S;
        };
        std::string_view resto = texto;
        while (true) {
            auto fin = resto.find('\n');
            std::string_view parrafo = resto.substr(0, fin);
            std::string linea;
            for (std::string_view palabra : trozos_entre_espacios(parrafo)) {
                // The first word of a line is accepted unmeasured: one wider than the box gets its
                // own line and is clipped, not split, and no blank line appears before it.
                if (linea.empty()) {
                    linea = palabra;
                    continue;
                }
                std::string junta = linea + " " + std::string(palabra);
                if (ancho_texto_helvetica(junta, S) <= BW - 4) {
                    linea = std::move(junta);
                } else {
                    escribir(linea);
                    linea = palabra;
                }
            }
            // Writes the pending line of the paragraph. For an empty paragraph it is an empty
            // string, which still moves y down and so preserves the blank line.
            escribir(linea);
            if (fin == std::string_view::npos) break;
            resto.remove_prefix(fin + 1);
        }
    } else if ((ff & kPeine) && max_len > 0) {
        // One cell per allowed character, each centred in its own; max_len > 0 was checked, so the
        // division is valid. With BW = 100 and /MaxLen 5, a digit at index 2 and size 10 starts at
        // 40 + (20 - 5.56) / 2 = 47.22. Characters beyond /MaxLen are not drawn.
        const float celda = BW / static_cast<float>(max_len);
        const float y = (BH - 0.72f * S) / 2;
        auto cs = caracteres(texto);
        for (std::size_t i = 0; i < cs.size() && static_cast<int64_t>(i) < max_len; ++i) {
            float ancho = ancho_texto_helvetica(cs[i], S);
            linea_tm(c, static_cast<float>(i) * celda + (celda - ancho) / 2, y, cs[i]);
        }
    } else {
        float ancho = ancho_texto_helvetica(texto, S);
        // /Q 2 aligns right and 1 centres; any other value aligns left. A right-aligned text wider
        // than the box gets a negative x and loses its beginning to the clip.
        float x = q == 2 ? BW - 2 - ancho : q == 1 ? (BW - ancho) / 2 : 2;
        linea_tm(c, x, (BH - 0.72f * S) / 2, texto);
    }
    c += "ET\nQ\nEMC\n";

    Diccionario d = diccionario_de_forma(BW, BH, "BrvHelv");
    if (giro != 0) {
        Array m;
        if (giro == 90) m = {real(0), real(1), real(-1), real(0), real(H), real(0)};
        else if (giro == 180) m = {real(-1), real(0), real(0), real(-1), real(W), real(H)};
        else m = {real(0), real(-1), real(1), real(0), real(0), real(W)};
        d.anadir("Matrix", Objeto(std::move(m)));
    }
    Flujo f(std::move(d), std::string());
    f.fijar_datos(std::move(c));
    comprimir_flujo(f);
    return doc.anadir(Objeto(std::move(f)));
}

IdObjeto apariencia_campo_nuevo(Documento& doc, float w, float h, bool opcion, bool encendido) {
    auto n = [](float v) { return formatear_numero(v); };
    // The 0.8-point line reaches 0.4 to each side of its path, so the 0.5 inset of the square
    // below keeps it within the box.
    std::string c = "q 0.4 G 0.8 w ";
    if (!opcion) {
        c += "0.5 0.5 " + n(w - 1) + " " + n(h - 1) + " re S\n";
        if (encendido)
            c += "0 G 1.6 w 1 J " + n(0.2f * w) + " " + n(0.5f * h) + " m " + n(0.42f * w) + " " +
                 n(0.25f * h) + " l " + n(0.8f * w) + " " + n(0.78f * h) + " l S\n";
    } else {
        const float cx = 0.5f * w, cy = 0.5f * h, k = 0.5523f;
        auto circulo = [&](float r) {
            const float kr = k * r;
            // Start point followed by four cubic Bézier quarters of three points each, 26 numbers
            // in all, anticlockwise from the right. The control points lie k·r from the ends of
            // each quarter; the loop reads six numbers per curve.
            const float p[26] = {cx + r,  cy,      cx + r,  cy + kr, cx + kr, cy + r,  cx,
                                 cy + r,  cx - kr, cy + r,  cx - r,  cy + kr, cx - r,  cy,
                                 cx - r,  cy - kr, cx - kr, cy - r,  cx,      cy - r,  cx + kr,
                                 cy - r,  cx + r,  cy - kr, cx + r,  cy};
            std::string s = n(p[0]) + " " + n(p[1]) + " m";
            for (int i = 0; i < 4; ++i) {
                for (int j = 0; j < 6; ++j) s += " " + n(p[2 + 6 * i + j]);
                s += " c";
            }
            return s;
        };
        // Leaves a point of margin on the shorter side: a 12 × 12 box gets a circle of radius 5
        // and, when on, a dot of radius 2.25.
        const float r = 0.5f * std::min(w, h) - 1;
        c += circulo(r) + " S\n";
        if (encendido) c += "0 g " + circulo(0.45f * r) + " f\n";
    }
    c += "Q\n";
    Flujo f(diccionario_de_forma(w, h), std::string());
    f.fijar_datos(std::move(c));
    return doc.anadir(Objeto(std::move(f)));
}

Resultado<void> caras_de_boton(Documento& doc, IdObjeto widget, bool opcion, const std::optional<std::string>& encendido) {
    BRV_PROBAR(const Diccionario* w, leer_diccionario(doc, widget));
    auto [x0, y0, x1, y1] = rectangulo_normalizado(doc, *w);
    const float ancho = x1 - x0, alto = y1 - y0;
    Diccionario n;
    // An on state called "Off" would collide with the off face, so it is skipped and only the off
    // face is created.
    if (encendido && *encendido != "Off") n.anadir(*encendido, Objeto(apariencia_campo_nuevo(doc, ancho, alto, opcion, true)));
    n.fijar("Off", Objeto(apariencia_campo_nuevo(doc, ancho, alto, opcion, false)));
    // The dictionary is requested for writing only after both faces have been added. /AP is
    // replaced as a whole, and /AS is not touched here.
    BRV_PROBAR(Diccionario * m, cambiar_diccionario(doc, widget));
    Diccionario ap;
    ap.anadir("N", Objeto(std::move(n)));
    m->fijar("AP", Objeto(std::move(ap)));
    return {};
}

Resultado<IdObjeto> apariencia_lista_campo(Documento& doc, IdObjeto campo, IdObjeto widget) {
    BRV_PROBAR(const Diccionario* w, leer_diccionario(doc, widget));
    auto [x0, y0, x1, y1] = rectangulo_normalizado(doc, *w);
    const float W = x1 - x0, H = y1 - y0;
    AparienciaPorDefecto da = analizar_da(apariencia_por_defecto(doc, campo, *w));
    const float S = da.tamano > 0 ? da.tamano : 12;

    // Opciones (exportación, texto) y las elegidas.
    std::vector<std::pair<std::string, std::string>> opciones;
    if (auto opt = atributo_heredado(doc, campo, "Opt"); opt && opt->es_array())
        for (const auto& e : *opt->como_array()) {
            // An entry is either a pair of export value and visible text or a single string
            // serving as both. Empty arrays and entries without text are left out.
            const Objeto& x = objeto_resuelto(doc, e);
            if (const Array* par = x.como_array()) {
                if (par->empty()) continue;
                auto exp = texto_de_objeto(doc, par->front());
                auto vis = texto_de_objeto(doc, par->size() > 1 ? (*par)[1] : par->front());
                opciones.emplace_back(exp.value_or(""), vis.value_or(exp.value_or("")));
            } else if (auto t = texto_de_objeto(doc, x)) {
                opciones.emplace_back(*t, *t);
            }
        }
    std::vector<bool> elegida(opciones.size(), false);
    bool por_valor = false;
    if (auto v = atributo_heredado(doc, campo, "V")) {
        std::vector<std::string> valores;
        if (const Array* a = v->como_array()) {
            for (const auto& e : *a)
                if (auto t = texto_de_objeto(doc, e)) valores.push_back(*t);
        } else if (auto t = texto_de_objeto(doc, *v)) {
            valores.push_back(*t);
        }
        // /V is compared with export values, not visible texts; options sharing an export value
        // are all marked.
        for (std::size_t i = 0; i < opciones.size(); ++i)
            if (std::find(valores.begin(), valores.end(), opciones[i].first) != valores.end()) elegida[i] = por_valor = true;
    }
    // /I is consulted whenever /V matched no option, not only when it is absent. The range is
    // checked before the cast because converting a negative or oversized float to an index is
    // undefined.
    if (!por_valor)
        if (auto ind = atributo_heredado(doc, campo, "I"); ind && ind->es_array())
            for (float k : numeros_de_array(doc, *ind->como_array()))
                if (k >= 0 && k < static_cast<float>(opciones.size())) elegida[static_cast<std::size_t>(k)] = true;
    std::size_t arriba = 0;
    // A /TI that is negative or past the last option is ignored and the list starts at the first
    // one.
    if (auto ti = entero_heredado(doc, campo, "TI"); ti && *ti > 0 && static_cast<std::size_t>(*ti) < opciones.size())
        arriba = static_cast<std::size_t>(*ti);

    auto n = [](float v) { return formatear_numero(v); };
    std::string c = "/Tx BMC\n" + fondo_y_borde(doc, *w, W, H) + "q\n1 1 " + n(W - 2) + " " + n(H - 2) + " re W n\n";
    const float renglon = 1.15f * S;
    // Texts are gathered apart from the highlights: rectangles cannot be drawn inside BT..ET, and
    // they must lie beneath the text.
    std::string textos;
    for (std::size_t i = arriba; i < opciones.size(); ++i) {
        const float techo = H - 1 - static_cast<float>(i - arriba) * renglon;
        // Stops once a row would start at or below the clip edge. With H = 50 and S = 10, tops are
        // 49, 37.5, 26, 14.5 and 3, so the fifth row is drawn partly clipped and the sixth is not
        // written.
        if (techo <= 1) break;
        const float suelo = techo - renglon;
        if (elegida[i]) c += "0.6 0.75 0.95 rg 1 " + n(suelo) + " " + n(W - 2) + " " + n(renglon) + " re f\n";
        linea_tm(textos, 2, suelo + (renglon - 0.72f * S) / 2, opciones[i].second);
    }
    // The /DA colour is set after the highlights, which would otherwise leave their fill colour on
    // the text.
    if (!textos.empty()) c += "BT\n/BrvHelv " + n(S) + " Tf\n" + da.color + "\n" + textos + "ET\n";
    c += "Q\nEMC\n";
    Flujo f(diccionario_de_forma(W, H, "BrvHelv"), std::string());
    f.fijar_datos(std::move(c));
    comprimir_flujo(f);
    return doc.anadir(Objeto(std::move(f)));
}

}  // namespace brevian::motor::formularios
