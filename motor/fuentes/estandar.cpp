/*
 * Supplies glyph widths for simple PDF fonts that rely on the viewer knowing them. The entry point
 * first turns away fonts that carry their own widths or program, then maps the base font name to
 * one of nine faces. Symbol and Dingbats read widths straight from a table indexed by code. The
 * other faces go through glyph names: a base encoding gives one name per code, /Differences
 * overrides some, and each name is looked up in a sorted list.
 */
#include "motor/fuentes/estandar.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "motor/fuentes/catalogo.hpp"

namespace brevian::motor {

namespace {

#include "motor/fuentes/metricas_estandar.inc"

// The order matters: the first six values index the rows of kAnchosGlifos. Courier and the two
// symbolic faces come last because they take their widths by other routes.
enum class Cara { Helvetica, HelveticaNegrita, Times, TimesNegrita, TimesCursiva, TimesNegritaCursiva, Courier,
                  Symbol, Dingbats };

std::string minusculas_sin_espacios(std::string_view s) {
    std::string r;
    for (char c : s)
        if (c != ' ' && c != '_') r.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return r;
}

// The strict comparison keeps a string that is nothing but the suffix, so this step never empties
// a name.
void quitar_final(std::string& s, std::string_view fin) {
    if (s.size() > fin.size() && s.ends_with(fin)) s.resize(s.size() - fin.size());
}

// La cara estándar de un /BaseFont: los 14 nombres y los de las fuentes de anchos iguales
// que escriben los programas (ArialMT, Arial,Bold, TimesNewRomanPS-BoldItalicMT…).
std::optional<Cara> cara_estandar(std::string_view base) {
    std::string s = minusculas_sin_espacios(quitar_prefijo_subconjunto(base));
    if (s == "symbol") return Cara::Symbol;
    if (s == "zapfdingbats") return Cara::Dingbats;
    std::string familia = s, estilo;
    if (auto p = s.find_first_of(",-"); p != std::string::npos) {
        familia = s.substr(0, p);
        estilo = s.substr(p + 1);
    }
    // "mt" goes before "ps" so that a combined "psmt" ending is removed whole.
    // TimesNewRomanPS-BoldItalicMT becomes "timesnewroman" and "bolditalic".
    for (std::string* t : {&familia, &estilo}) {
        quitar_final(*t, "mt");
        quitar_final(*t, "ps");
    }
    if (estilo == "roman" || estilo == "regular" || estilo == "normal") estilo.clear();
    const bool negrita = estilo.starts_with("bold") || estilo.ends_with("bold");
    std::string resto = estilo;
    for (std::string_view q : {"bold", "italic", "oblique"})
        if (auto p = resto.find(q); p != std::string::npos) resto.erase(p, q.size());
    // Leftover text means a style with no known widths: Arial-Black leaves "black" and is rejected
    // rather than measured as plain Arial.
    if (!resto.empty()) return std::nullopt;
    const bool cursiva = estilo.find("italic") != std::string::npos || estilo.find("oblique") != std::string::npos;
    // Slant is ignored here because the oblique faces share the widths of the upright ones.
    if (familia == "helvetica" || familia == "arial")
        return negrita ? Cara::HelveticaNegrita : Cara::Helvetica;
    if (familia == "times" || familia == "timesroman" || familia == "timesnewroman") {
        if (negrita) return cursiva ? Cara::TimesNegritaCursiva : Cara::TimesNegrita;
        return cursiva ? Cara::TimesCursiva : Cara::Times;
    }
    if (familia == "courier" || familia == "couriernew") return Cara::Courier;
    return std::nullopt;
}

std::optional<uint16_t> ancho_de_glifo(Cara cara, std::string_view nombre) {
    const auto* fin = kGlifos + kNumGlifos;
    // The binary search needs kGlifos sorted in byte order. The name is checked before the Courier
    // shortcut, so an unknown glyph has no width even there.
    const auto* it = std::lower_bound(kGlifos, fin, nombre, [](const char* a, std::string_view b) { return a < b; });
    if (it == fin || nombre != *it) return std::nullopt;
    if (cara == Cara::Courier) return 600;
    return kAnchosGlifos[static_cast<int>(cara)][it - kGlifos];
}

}  // namespace

std::optional<std::map<uint32_t, float>> anchos_fuente_estandar(const pdf::Documento& doc,
                                                                 const pdf::Diccionario& fuente) {
    if (fuente.contiene("Widths")) return std::nullopt;
    const pdf::Objeto* st = fuente.obtener("Subtype");
    if (st && !st->es_nombre("Type1") && !st->es_nombre("TrueType") && !st->es_nombre("MMType1")) return std::nullopt;
    if (const pdf::Objeto* fd = fuente.obtener("FontDescriptor"))
        if (const pdf::Diccionario* d = doc.diccionario(*fd))
            if (d->contiene("FontFile") || d->contiene("FontFile2") || d->contiene("FontFile3")) return std::nullopt;
    const pdf::Objeto* bf = fuente.obtener("BaseFont");
    const pdf::Nombre* base = bf ? bf->como_nombre() : nullptr;
    auto cara = base ? cara_estandar(base->bytes) : std::nullopt;
    if (!cara) return std::nullopt;

    std::map<uint32_t, float> r;
    const pdf::Objeto* enc = fuente.obtener("Encoding");
    if (*cara == Cara::Symbol || *cara == Cara::Dingbats) {
        if (enc) return std::nullopt;  // solo su codificación propia
        const uint16_t* t = *cara == Cara::Symbol ? kAnchosSymbol : kAnchosZapfDingbats;
        for (uint32_t c = 0; c < 256; ++c)
            if (t[c]) r[c] = t[c];
        return r;
    }
    const pdf::Objeto* e = enc ? doc.resolver(*enc) : nullptr;
    const pdf::Diccionario* ed = e && !e->es_flujo() ? e->como_diccionario() : nullptr;
    // Without a BaseEncoding, a dictionary falls back to StandardEncoding. A stream is not a name,
    // so it ends in the rejection below.
    const pdf::Objeto* nombre_base = ed ? ed->obtener("BaseEncoding") : e;
    const char* const* tabla = kCodificacionEstandar;
    if (nombre_base && nombre_base->es_nombre("WinAnsiEncoding"))
        tabla = kCodificacionWinAnsi;
    else if (nombre_base && !nombre_base->es_nombre("StandardEncoding"))
        return std::nullopt;
    std::array<std::string, 256> glifos;
    for (std::size_t c = 0; c < 256; ++c) glifos[c] = tabla[c];
    if (const pdf::Objeto* dif = ed ? ed->obtener("Differences") : nullptr) {
        const pdf::Objeto* dr = doc.resolver(*dif);
        if (!dr || !dr->como_array()) return std::nullopt;
        // A number sets the code and each following name takes the next one: [65 /B /C] puts B at
        // 65 and C at 66. Names before the first number, or past 255, are dropped.
        int64_t codigo = -1;
        for (const pdf::Objeto& o : *dr->como_array()) {
            if (auto n = o.como_entero()) {
                codigo = *n;
            } else if (const pdf::Nombre* g = o.como_nombre()) {
                if (codigo >= 0 && codigo < 256) glifos[static_cast<std::size_t>(codigo)] = g->bytes;
                if (codigo >= 0) ++codigo;
            }
        }
    }
    for (uint32_t c = 0; c < 256; ++c)
        if (!glifos[c].empty())
            if (auto w = ancho_de_glifo(*cara, glifos[c])) r[c] = *w;
    return r;
}

}  // namespace brevian::motor
