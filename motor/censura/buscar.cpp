// Búsqueda para censurar: un texto libre y los patrones de datos personales sobre el texto
// de cada página que da PDFium; cada acierto es una zona con sus cajas por línea.
#include <algorithm>
#include <cmath>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <map>
#include <set>

#include "motor/anotaciones/anotacion.hpp"
#include "motor/censura/censura.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/comun/texto_pdf.hpp"
#include "motor/comun/unicode.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/pdf/contenido.hpp"
#include "motor/pdfium/lectura_texto.hpp"

namespace brevian::motor::censura {

namespace {

// Entry i of the table and position i of the searched sequence are the same character, so a Tramo
// found in the text also selects the boxes. An entry without a box still takes part in matching
// but adds no area to the zone.
struct Caracter {
    char32_t c = U' ';  // el de la secuencia: espacio si PDFium no da un carácter válido
    std::optional<Caja> caja;
};

using Tramo = std::pair<std::size_t, std::size_t>;  // [inicio, fin)

bool es_ascii_digito(char32_t c) { return c >= U'0' && c <= U'9'; }
bool es_ascii_mayuscula(char32_t c) { return c >= U'A' && c <= U'Z'; }

// Mayúsculas completas de Unicode (una ß da SS), en UTF-8.
std::string mayusculas(std::u32string_view s) {
    // The root locale keeps the result independent of the machine's language. The full mapping can
    // lengthen the text, so es_dni_nie and es_iban measure the converted string and not their
    // argument.
    icu::UnicodeString u = icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(s.data()),
                                                          static_cast<int32_t>(s.size()));
    std::string r;
    u.toUpper(icu::Locale::getRoot()).toUTF8String(r);
    return r;
}

// Turns one page into the table that buscar_en searches. An error loading the page or its text
// goes back to the caller, while a character with no box is only left without one.
Resultado<std::vector<Caracter>> tabla_de_caracteres(const pdfium::Documento& vista, int indice) {
    BRV_PROBAR(pdfium::Pagina pagina, pdfium::Pagina::cargar(vista, indice));
    BRV_PROBAR(pdfium::TextoPagina texto, pdfium::TextoPagina::cargar(pagina));
    // The guard must live until the return, because the box calls in the loop go through it.
    auto g = vista.pdfium().bloquear();
    pdfium::FPDF_TEXTPAGE tp = texto.crudo(g);
    const std::vector<char32_t> unicode = pdfium::unicode_de_pagina(g, texto);
    const int n = static_cast<int>(unicode.size());
    std::vector<Caracter> r;
    r.reserve(unicode.size());
    for (int i = 0; i < n; ++i) {
        char32_t u = unicode[static_cast<std::size_t>(i)];
        pdfium::FS_RECTF b;
        std::optional<Caja> caja;
        // The box is stored as left, bottom, right, top with the smaller value first. zona_de and
        // solapan compare by index and count on that order.
        if (g->FPDFText_GetLooseCharBox(tp, i, &b))
            caja = Caja{std::min(b.left, b.right), std::min(b.bottom, b.top), std::max(b.left, b.right),
                        std::max(b.bottom, b.top)};
        // La segunda mitad de un carácter de dos no es otro carácter: su caja va con la primera.
        if (u == pdfium::kMitadUnida && !r.empty()) {
            // The joined half widens the previous entry's box, or supplies it if the first half
            // had none. Adding no entry means that, from here on, table positions fall behind
            // PDFium's own indices, so the two must not be mixed.
            std::optional<Caja>& p = r.back().caja;
            if (!p) p = caja;
            else if (caja)
                p = Caja{std::min((*p)[0], (*caja)[0]), std::min((*p)[1], (*caja)[1]), std::max((*p)[2], (*caja)[2]),
                         std::max((*p)[3], (*caja)[3])};
            continue;
        }
        Caracter& c = r.emplace_back();
        // Surrogates and values above 0x10FFFF keep the default space. The entry and its box stay
        // in place, and the positions after it do not move.
        if (!((u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF)) c.c = u;
        c.caja = caja;
    }
    return r;
}

// Appends the hits to r from left to right without overlaps: "aa" in "aaaa" gives [0,2) and [2,4).
// Folding turns one character into one character, so the positions found are valid in the original
// sequence and in the table.
void aciertos_de_texto(const std::u32string& sec, std::string_view consulta, const Busqueda& b,
                       std::vector<Tramo>& r) {
    auto plegar = [&](char32_t c) { return b.mayusculas ? c : unicode::minuscula(c); };
    std::u32string aguja;
    // utf8::siguiente moves i forward itself, which is why the loop has no increment.
    for (std::size_t i = 0; i < consulta.size();) aguja.push_back(plegar(utf8::siguiente(consulta, i)));
    const std::size_t n = sec.size(), k = aguja.size();
    // An empty needle would match everywhere with length zero, and i += k would never advance.
    if (k == 0) return;
    // Written as i + k <= n because n - k would wrap around, being unsigned, when the query is
    // longer than the text.
    for (std::size_t i = 0; i + k <= n;) {
        std::size_t j = 0;
        while (j < k && plegar(sec[i + j]) == aguja[j]) ++j;
        if (j < k) {
            ++i;
            continue;
        }
        // The start and end of the text count as word edges. A rejected match advances by one and
        // not by k, so a later overlapping start is still tried. For "ana" in "banana ana",
        // positions 1 and 3 are rejected by the letter before them and [7,10) is accepted.
        if (b.palabras_completas &&
            ((i > 0 && unicode::es_alfanumerico(sec[i - 1])) || (i + k < n && unicode::es_alfanumerico(sec[i + k])))) {
            ++i;
            continue;
        }
        r.emplace_back(i, i + k);
        i += k;
    }
}

bool cumple(Patron p, std::u32string_view recortado) {
    // An address is tested as written, since the normalization below would remove the dots its
    // domain needs.
    if (p == Patron::Correo) return es_correo(recortado);
    // Separators are dropped so that each check sees one compact string: "12.345.678-Z" becomes
    // "12345678Z". Other characters stay and make the check fail.
    std::u32string norm;
    for (char32_t c : recortado)
        if (!utf8::es_espacio(c) && c != U'(' && c != U')' && c != U'-' && c != U'.') norm.push_back(c);
    switch (p) {
        case Patron::Telefono: return es_telefono(norm);
        case Patron::DniNie: return es_dni_nie(norm);
        case Patron::Iban: return es_iban(norm);
        case Patron::Tarjeta: return es_tarjeta(norm);
        case Patron::Correo: break;
    }
    return false;
}

// From each word start it tries windows of one to seven consecutive words. Each pattern offers its
// longest match, and the one that ends furthest wins. Scanning resumes at the end of the winner,
// so the spans added here do not overlap one another.
void aciertos_de_patrones(const std::u32string& sec, const std::vector<Patron>& patrones, std::vector<Tramo>& r) {
    const std::size_t n = sec.size();
    auto fin_palabra = [&](std::size_t i) {
        while (i < n && !utf8::es_espacio(sec[i])) ++i;
        return i;
    };
    for (std::size_t p = 0; p < n;) {
        while (p < n && utf8::es_espacio(sec[p])) ++p;
        if (p >= n) break;
        const std::size_t m = p;
        // fines[k] is the end of the window holding k + 1 words, with the spaces between them
        // included. Data written in groups needs this: a 24-character IBAN in groups of four takes
        // six words.
        std::vector<std::size_t> fines{fin_palabra(m)};
        while (fines.size() < 7) {
            std::size_t q = fines.back();
            while (q < n && utf8::es_espacio(sec[q])) ++q;
            if (q >= n) break;
            fines.push_back(fin_palabra(q));
        }
        std::optional<Tramo> ganador;
        for (Patron pat : patrones) {
            // An address cannot contain spaces here, so only the first word is tried.
            const std::size_t candidatos = pat == Patron::Correo ? 1 : fines.size();
            // The decrement inside the condition visits candidatos - 1 down to 0 with an unsigned
            // index, so the longest window comes first and the break below keeps it.
            for (std::size_t k = candidatos; k-- > 0;) {
                std::u32string_view t(sec.data() + m, fines[k] - m);
                // Punctuation that closes a sentence or a parenthesis is not part of the data.
                // Trimming the end needs no count, because the span's end is computed from the
                // size that remains.
                while (!t.empty() && std::u32string_view(U",.):;").find(t.back()) != std::u32string_view::npos)
                    t.remove_suffix(1);
                std::size_t delante = 0;
                while (!t.empty() && (t.front() == U'<' || t.front() == U'(')) {
                    t.remove_prefix(1);
                    ++delante;
                }
                if (t.empty() || !cumple(pat, t)) continue;
                Tramo tramo{m + delante, m + delante + t.size()};
                // The comparison is strict, so when two patterns end at the same place the one
                // listed first in patrones keeps the span.
                if (!ganador || tramo.second > ganador->second) ganador = tramo;
                break;
            }
        }
        if (ganador) {
            r.push_back(*ganador);
            // The winning text is never empty, so its end lies beyond m and the outer loop
            // advances.
            p = ganador->second;
        } else {
            // Without a winner only the first word is skipped, since a match may still begin at
            // the second.
            p = fines.front();
        }
    }
}

// Gathers the boxes of a span into one rectangle per line and copies its text. It returns nothing
// when no character of the span has a box, as there would be no area to mark.
std::optional<ZonaCensura> zona_de(const std::vector<Caracter>& tabla, const std::u32string& sec, Tramo t,
                                   uint64_t pagina) {
    ZonaCensura z;
    z.pagina = pagina;
    for (std::size_t i = t.first; i < t.second; ++i) {
        if (!tabla[i].caja) continue;
        const Caja& b = *tabla[i].caja;
        if (!z.cajas.empty()) {
            Caja& u = z.cajas.back();
            // Same line means that the bottoms differ by less than half the height gathered so
            // far. With a box from 700 to 712, a character at 703 joins it (3 < 6) and one at 686
            // starts a new box. Only the last box is compared, so the characters must come in
            // reading order.
            if (std::fabs(b[1] - u[1]) < 0.5f * (u[3] - u[1])) {
                u = {std::fmin(u[0], b[0]), std::fmin(u[1], b[1]), std::fmax(u[2], b[2]), std::fmax(u[3], b[3])};
                continue;
            }
        }
        z.cajas.push_back(b);
    }
    if (z.cajas.empty()) return std::nullopt;
    std::string texto;
    for (std::size_t i = t.first; i < t.second; ++i) {
        char32_t c = sec[i];
        // A CR LF pair inside the span becomes a single space, and a lone CR or LF also becomes
        // one.
        if (c == U'\r' && i + 1 < t.second && sec[i + 1] == U'\n') ++i;
        utf8::anadir(texto, c == U'\r' || c == U'\n' ? U' ' : c);
    }
    z.texto = std::move(texto);
    return z;
}

// --- Comentarios y campos ---------------------------------------------------------------

// Texto de un flujo de apariencia: las cadenas que muestra, una línea por operador.
void texto_de_apariencia(const pdf::Documento& doc, const pdf::Objeto* ap, std::string& r, int profundidad = 0) {
    const pdf::Objeto* o = ap ? doc.resolver(*ap) : nullptr;
    // The starting object is at depth 0 and its states at depth 1, so the limit leaves some room
    // and also stops dictionaries that refer back to themselves.
    if (!o || profundidad > 2) return;
    if (const pdf::Flujo* f = o->como_flujo()) {
        auto datos = doc.datos_planos(*f, 4u << 20);
        // Data that cannot be obtained gives an empty list of operations, so this appearance adds
        // no text and the search goes on.
        auto ops = datos ? pdf::analizar_contenido(*datos) : Resultado<std::vector<pdf::Operacion>>(std::vector<pdf::Operacion>{});
        if (!ops) return;
        for (const pdf::Operacion& op : *ops) {
            // These are the four PDF operators that show text. The quote operator also takes two
            // spacing numbers, which are passed over because they are not strings.
            if (op.operador != "Tj" && op.operador != "TJ" && op.operador != "'" && op.operador != "\"") continue;
            for (const pdf::Objeto& a : op.operandos) {
                const pdf::Array* lista = a.como_array();
                if (a.es_cadena()) {
                    if (auto t = decodificar_texto_pdf(a)) r += *t;
                } else if (lista) {
                    // A TJ array mixes strings with position adjustments. Joining only the strings
                    // restores words split by kerning: [(Ho) -20 (la)] gives "Hola".
                    for (const pdf::Objeto& e : *lista)
                        if (e.es_cadena())
                            if (auto t = decodificar_texto_pdf(e)) r += *t;
                }
            }
            r += '\n';
        }
        return;
    }
    // Un diccionario de estados: cada uno.
    if (const pdf::Diccionario* d = o->como_diccionario())
        for (const auto& [k, v] : *d) texto_de_apariencia(doc, &v, r, profundidad + 1);
}

// El texto rico (XHTML) sin etiquetas, con las entidades más comunes.
std::string sin_etiquetas(std::string_view s) {
    std::string r;
    // Everything is replaced in a single pass, so a decoded character is not read again:
    // "A&amp;B<br/>C" gives "A&B C", and "&amp;lt;" gives "&lt;" and not "<".
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '<') {
            std::size_t f = s.find('>', i);
            // A tag that is never closed ends the text there.
            if (f == std::string_view::npos) break;
            i = f;
            r += ' ';
        } else if (s[i] == '&') {
            std::size_t f = s.find(';', i);
            // With no semicolon ahead the entity is empty and matches no name, so the ampersand is
            // kept as it is.
            std::string_view ent = f == std::string_view::npos ? std::string_view() : s.substr(i + 1, f - i - 1);
            const char* rep = ent == "amp" ? "&" : ent == "lt" ? "<" : ent == "gt" ? ">" : ent == "quot" ? "\"" :
                              ent == "apos" ? "'" : nullptr;
            if (rep) {
                r += rep;
                i = f;
            } else {
                r += '&';
            }
        } else {
            r += s[i];
        }
    }
    return r;
}

// Lo que muestra o guarda como texto una anotación: su contenido, su texto rico, el valor de
// su campo (también heredado) y las cadenas de su apariencia.
std::vector<std::string> textos_de_anotacion(const pdf::Documento& doc, const pdf::Diccionario& a) {
    // Each source is a separate element, so a match cannot begin in one and end in another.
    std::vector<std::string> r;
    auto cadena = [&](const pdf::Objeto* o) {
        const pdf::Objeto* v = o ? doc.resolver(*o) : nullptr;
        if (v && v->es_cadena())
            if (auto t = decodificar_texto_pdf(*v)) r.push_back(std::move(*t));
    };
    cadena(a.obtener("Contents"));
    if (const pdf::Objeto* rc = a.obtener("RC")) {
        const pdf::Objeto* v = doc.resolver(*rc);
        if (v && v->es_cadena()) {
            if (auto t = decodificar_texto_pdf(*v)) r.push_back(sin_etiquetas(*t));
        } else if (v && v->como_flujo()) {
            if (auto d = doc.datos_planos(*v->como_flujo(), 4u << 20)) r.push_back(sin_etiquetas(utf8::tolerante(*d)));
        }
    }
    if (a.es_tipo("Widget", "Subtype")) {
        const pdf::Diccionario* campo = &a;
        // Climbs through Parent until the nearest V, which is the inherited value of a form field.
        // The limit of 32 levels ends the climb if the chain is circular.
        for (int i = 0; campo && i < 32; ++i) {
            if (const pdf::Objeto* v = campo->obtener("V")) {
                const pdf::Objeto* vr = doc.resolver(*v);
                // A field with several selected options holds an array, and each string is
                // searched on its own.
                if (vr && vr->como_array()) {
                    for (const pdf::Objeto& e : *vr->como_array()) cadena(&e);
                } else {
                    cadena(v);
                }
                break;
            }
            const pdf::Objeto* padre = campo->obtener("Parent");
            campo = padre ? doc.diccionario(*padre) : nullptr;
        }
    }
    if (const pdf::Diccionario* ap = a.obtener("AP") ? doc.diccionario(*a.obtener("AP")) : nullptr) {
        std::string t;
        texto_de_apariencia(doc, ap->obtener("N"), t);
        if (!t.empty()) r.push_back(std::move(t));
    }
    return r;
}

// Aciertos en los comentarios y campos de una página: una zona, la caja de la anotación, por
// cada texto distinto hallado en ella.
void buscar_en_anotaciones(const pdf::Documento& doc, pdf::IdObjeto pagina, uint64_t indice, const Busqueda& b,
                           std::vector<ZonaCensura>& r) {
    const pdf::Diccionario* pd = doc.diccionario(pagina);
    const pdf::Objeto* annots = pd ? pd->obtener("Annots") : nullptr;
    const pdf::Objeto* ar = annots ? doc.resolver(*annots) : nullptr;
    if (!ar || !ar->como_array()) return;
    for (const pdf::Objeto& e : *ar->como_array()) {
        // An entry of Annots may be a reference or a dictionary written in place, and both are
        // accepted.
        const pdf::Diccionario* a = e.es_referencia() ? doc.diccionario(e) : e.como_diccionario();
        if (!a) continue;
        const pdf::Objeto* st = a->obtener("Subtype");
        if (st && (st->es_nombre("Popup") || st->es_nombre("Redact") || st->es_nombre("Link"))) continue;
        std::vector<float> n = leer_numeros(doc, a->obtener("Rect"));
        if (n.size() != 4) continue;
        // Rect may give any two opposite corners, so they are sorted first. An annotation with no
        // area is then skipped, as its zone would cover nothing.
        const Caja caja{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]), std::max(n[1], n[3])};
        if (!(caja[2] > caja[0] && caja[3] > caja[1])) continue;
        // The same words often appear in the contents, the field value and the appearance. The set
        // lives for one annotation, so equal text in another annotation still gives its own zone.
        std::set<std::string> hallados;
        for (const std::string& t : textos_de_anotacion(doc, *a)) {
            std::u32string sec;
            for (std::size_t i = 0; i < t.size();) sec.push_back(utf8::siguiente(t, i));
            std::vector<Tramo> aciertos;
            if (b.texto && !b.texto->empty()) aciertos_de_texto(sec, *b.texto, b, aciertos);
            if (!b.patrones.empty()) aciertos_de_patrones(sec, b.patrones, aciertos);
            for (Tramo tr : aciertos) {
                std::string texto;
                for (std::size_t i = tr.first; i < tr.second; ++i)
                    utf8::anadir(texto, sec[i] == U'\r' || sec[i] == U'\n' ? U' ' : sec[i]);
                // insert takes a copy of the text, which leaves it intact to be moved into the
                // zone afterwards.
                if (hallados.insert(texto).second) r.push_back(ZonaCensura{indice, {caja}, std::move(texto)});
            }
        }
    }
}

// --- Glifos bajo un texto de sustitución ----------------------------------------------------
//
// Dentro de una sección marcada con /ActualText, PDFium da ese texto en lugar del de los
// glifos: una palabra dibujada allí no se encuentra. La búsqueda lee también, en una copia
// del documento sin esos textos, las páginas que los tienen.

// Lo que lleva el contenido de una página hasta sus textos de sustitución: los flujos (los
// de la página y los de sus formas, a cualquier profundidad) y los objetos donde están
// escritas sus listas de propiedades. `con_sustitucion`: algún flujo nombra ActualText o
// alguna propiedad lo lleva.
struct ContenidoMarcado {
    std::vector<pdf::IdObjeto> flujos;
    std::vector<pdf::IdObjeto> contenedores;  // la página, sus recursos, propiedades y formas
    bool con_sustitucion = false;
};

// Lo que ya se sabe de cada flujo: una forma que usan muchas páginas se lee una vez.
using FlujosVistos = std::map<pdf::IdObjeto, bool>;

// Looks for the name in the decoded bytes without parsing them, and remembers the answer by object
// id. An id that is not a stream, or whose data cannot be read, counts as false.
bool nombra_sustitucion(const pdf::Documento& doc, pdf::IdObjeto id, FlujosVistos& sabidos) {
    if (auto it = sabidos.find(id); it != sabidos.end()) return it->second;
    const pdf::Objeto* o = doc.objeto(id);
    const pdf::Flujo* f = o ? o->como_flujo() : nullptr;
    auto datos = f ? doc.datos_planos(*f) : Resultado<std::string>(std::string());
    const bool si = datos && datos->find("ActualText") != std::string::npos;
    sabidos.emplace(id, si);
    return si;
}

void recorrer_recursos(const pdf::Documento& doc, const pdf::Objeto* recursos, ContenidoMarcado& c,
                       std::set<pdf::IdObjeto>& vistos, FlujosVistos& sabidos, int profundidad) {
    // A form without its own Resources arrives here as null and ends the branch.
    if (!recursos || profundidad > 16) return;
    // Only indirect objects are listed, because copia_sin_sustitucion edits by id. Whatever is
    // written in place is reached through the object that contains it.
    if (auto r = recursos->como_referencia()) c.contenedores.push_back(*r);
    const pdf::Diccionario* rd = doc.diccionario(*recursos);
    if (!rd) return;
    if (const pdf::Objeto* props = rd->obtener("Properties")) {
        if (auto r = props->como_referencia()) c.contenedores.push_back(*r);
        if (const pdf::Diccionario* pd = doc.diccionario(*props))
            for (const auto& [k, v] : *pd) {
                if (auto r = v.como_referencia()) c.contenedores.push_back(*r);
                const pdf::Diccionario* d = doc.diccionario(v);
                // The stream may name only the property and leave the replacement text in this
                // dictionary, so searching the stream's bytes is not enough to mark the page.
                if (d && d->contiene("ActualText")) c.con_sustitucion = true;
            }
    }
    const pdf::Objeto* xo = rd->obtener("XObject");
    const pdf::Diccionario* xd = xo ? doc.diccionario(*xo) : nullptr;
    if (!xd) return;
    for (const auto& [k, v] : *xd) {
        auto r = v.como_referencia();
        // Each form is walked once per page, which also breaks cycles between forms that use each
        // other.
        if (!r || !vistos.insert(*r).second) continue;
        const pdf::Diccionario* fd = doc.diccionario(*r);
        auto st = fd ? fd->nombre("Subtype") : std::nullopt;
        if (!st || *st != "Form") continue;
        c.flujos.push_back(*r);
        c.contenedores.push_back(*r);
        if (nombra_sustitucion(doc, *r, sabidos)) c.con_sustitucion = true;
        recorrer_recursos(doc, fd->obtener("Resources"), c, vistos, sabidos, profundidad + 1);
    }
}

ContenidoMarcado contenido_marcado(const pdf::Documento& doc, pdf::IdObjeto pagina, FlujosVistos& sabidos) {
    ContenidoMarcado c;
    c.contenedores.push_back(pagina);
    for (pdf::IdObjeto id : doc.contenidos_pagina(pagina)) {
        c.flujos.push_back(id);
        if (nombra_sustitucion(doc, id, sabidos)) c.con_sustitucion = true;
    }
    // Los recursos, de la página o heredados.
    const pdf::Objeto* recursos = nullptr;
    const pdf::Diccionario* d = doc.diccionario(pagina);
    for (int n = 0; d && n < 32; ++n) {
        // The nearest Resources wins, so an entry on the page hides those of its ancestors.
        if ((recursos = d->obtener("Resources"))) break;
        const pdf::Objeto* padre = d->obtener("Parent");
        d = padre ? doc.diccionario(*padre) : nullptr;
    }
    std::set<pdf::IdObjeto> vistos;
    recorrer_recursos(doc, recursos, c, vistos, sabidos, 0);
    return c;
}

// Quita ActualText de un diccionario y de los diccionarios y arrays escritos dentro.
void quitar_sustitucion(pdf::Objeto& o, int profundidad = 0) {
    // No document is passed in, so references are not followed. Each indirect object must
    // therefore be in contenedores to be changed.
    if (profundidad > 32) return;
    if (pdf::Diccionario* d = o.como_diccionario()) {
        d->quitar("ActualText");
        for (auto& [k, v] : *d) quitar_sustitucion(v, profundidad + 1);
    } else if (pdf::Array* a = o.como_array()) {
        for (pdf::Objeto& e : *a) quitar_sustitucion(e, profundidad + 1);
    } else if (pdf::Flujo* f = o.como_flujo()) {
        // This changes only the stream's dictionary. The marks inside its content are handled by
        // copia_sin_sustitucion.
        f->dic.quitar("ActualText");
        for (auto& [k, v] : f->dic) quitar_sustitucion(v, profundidad + 1);
    }
}

// La copia del documento (sus bytes) sin textos de sustitución en las páginas marcadas.
Resultado<std::string> copia_sin_sustitucion(const pdf::Documento& doc, const std::vector<pdf::IdObjeto>& paginas) {
    // Writing and loading again gives an independent document, so doc is left untouched. The page
    // ids come from doc and are used on the copy, so the object numbering has to survive this
    // step.
    BRV_PROBAR(std::string bytes, pdf::escribir(doc));
    BRV_PROBAR(pdf::Documento copia, pdf::cargar(bytes));
    // sabidos keeps the answer from before the edits, so a stream already rewritten still answers
    // true when another page uses it. cambiados is what stops it from being rewritten twice.
    FlujosVistos sabidos, cambiados;
    for (pdf::IdObjeto p : paginas) {
        ContenidoMarcado c = contenido_marcado(copia, p, sabidos);
        for (pdf::IdObjeto id : c.contenedores)
            if (pdf::Objeto* o = copia.objeto_mut(id)) quitar_sustitucion(*o);
        for (pdf::IdObjeto id : c.flujos) {
            if (!nombra_sustitucion(copia, id, sabidos) || !cambiados.emplace(id, true).second) continue;
            // A true answer from nombra_sustitucion means that the id is a stream, so the result
            // is used without a check.
            pdf::Flujo* f = copia.objeto_mut(id)->como_flujo();
            BRV_PROBAR(std::string datos, copia.datos_planos(*f));
            BRV_PROBAR(auto ops, pdf::analizar_contenido(datos));
            // Only the operands of BDC can carry a property list written in place. The operators
            // themselves stay, so each section opened is still closed by its EMC.
            for (pdf::Operacion& op : ops)
                if (op.operador == "BDC")
                    for (pdf::Objeto& x : op.operandos) quitar_sustitucion(x);
            f->fijar_datos_planos(pdf::codificar_contenido(ops));
        }
    }
    return pdf::escribir(copia);
}

// The comparisons are strict, so boxes that only share an edge do not overlap.
bool solapan(const Caja& a, const Caja& b) { return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3]; }

// ¿Es la zona (de la copia) un acierto que ya estaba (el mismo texto en el mismo sitio)?
bool repetida(const ZonaCensura& z, const std::vector<ZonaCensura>& r, std::size_t desde) {
    // Starting at desde limits the comparison to hits of the current page. The text must be
    // identical, and every box of z must overlap some box of the same earlier hit.
    for (std::size_t k = desde; k < r.size(); ++k) {
        if (r[k].texto != z.texto) continue;
        if (std::all_of(z.cajas.begin(), z.cajas.end(), [&](const Caja& c) {
                return std::any_of(r[k].cajas.begin(), r[k].cajas.end(), [&](const Caja& o) { return solapan(c, o); });
            }))
            return true;
    }
    return false;
}

}  // namespace

// Expects text without separators: "+34600000000" loses the plus sign and passes with 11 digits.
bool es_telefono(std::u32string_view s) {
    while (!s.empty() && s.front() == U'+') s.remove_prefix(1);
    return s.size() >= 9 && s.size() <= 15 && std::all_of(s.begin(), s.end(), es_ascii_digito);
}

bool es_dni_nie(std::u32string_view normalizado) {
    const std::string s = mayusculas(normalizado);
    // Checking the length first makes index 8 valid. The size is in UTF-8 bytes, so a character
    // outside ASCII takes up more than one and cannot pass as a digit or letter.
    if (s.size() != 9) return false;
    auto digitos = [&](std::size_t a, std::size_t b) {
        return std::all_of(s.begin() + a, s.begin() + b, [](char c) { return c >= '0' && c <= '9'; });
    };
    if (!es_ascii_mayuscula(s[8])) return false;
    // Accepts eight digits and a letter, or X, Y or Z with seven digits and a letter. "12345678z"
    // passes because it has already been converted to capitals.
    return digitos(0, 8) || ((s[0] == 'X' || s[0] == 'Y' || s[0] == 'Z') && digitos(1, 8));
}

namespace {

// Longitud del IBAN de cada país que lo usa; los que no están aquí valen de 15 a 34.
struct LongitudIban {
    // Two letters and the terminating zero, which string::compare needs to find the end of the
    // code.
    char pais[3];
    uint8_t longitud;
};
constexpr LongitudIban kLongitudesIban[] = {
    {"AD", 24}, {"AE", 23}, {"AL", 28}, {"AT", 20}, {"AZ", 28}, {"BA", 20}, {"BE", 16}, {"BG", 22}, {"BH", 22},
    {"BR", 29}, {"BY", 28}, {"CH", 21}, {"CR", 22}, {"CY", 28}, {"CZ", 24}, {"DE", 22}, {"DK", 18}, {"DO", 28},
    {"EE", 20}, {"EG", 29}, {"ES", 24}, {"FI", 18}, {"FO", 18}, {"FR", 27}, {"GB", 22}, {"GE", 22}, {"GI", 23},
    {"GL", 18}, {"GR", 27}, {"GT", 28}, {"HR", 21}, {"HU", 28}, {"IE", 22}, {"IL", 23}, {"IQ", 23}, {"IS", 26},
    {"IT", 27}, {"JO", 30}, {"KW", 30}, {"KZ", 20}, {"LB", 28}, {"LC", 32}, {"LI", 21}, {"LT", 20}, {"LU", 20},
    {"LV", 21}, {"LY", 25}, {"MC", 27}, {"MD", 24}, {"ME", 22}, {"MK", 19}, {"MR", 27}, {"MT", 31}, {"MU", 30},
    {"NL", 18}, {"NO", 15}, {"PK", 24}, {"PL", 28}, {"PS", 29}, {"PT", 25}, {"QA", 29}, {"RO", 24}, {"RS", 22},
    {"SA", 24}, {"SC", 31}, {"SE", 24}, {"SI", 19}, {"SK", 24}, {"SM", 27}, {"ST", 25}, {"SV", 28}, {"TL", 23},
    {"TN", 24}, {"TR", 26}, {"UA", 29}, {"VA", 22}, {"VG", 24}, {"XK", 20},
};

}  // namespace

// The cheap checks on length and characters come first, and the remainder is computed last because
// its arithmetic assumes only digits and capital letters.
bool es_iban(std::u32string_view normalizado) {
    const std::string s = mayusculas(normalizado);
    if (s.size() < 15 || s.size() > 34) return false;
    for (const LongitudIban& l : kLongitudesIban)
        if (s.compare(0, 2, l.pais) == 0 && s.size() != l.longitud) return false;
    for (char c : s)
        if (!es_ascii_digito(static_cast<unsigned char>(c)) && !es_ascii_mayuscula(static_cast<unsigned char>(c)))
            return false;
    if (!es_ascii_mayuscula(s[0]) || !es_ascii_mayuscula(s[1]) || !es_ascii_digito(s[2]) || !es_ascii_digito(s[3]))
        return false;
    // Reading starts at index 4 and wraps around, so the country and check digits come last
    // without building a rotated string. A letter is worth two digits, A = 10 to Z = 35, hence the
    // factor of 100: a remainder of 5 followed by E gives 514 % 97 = 29. Reducing at each step
    // keeps the values small.
    unsigned resto = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[(i + 4) % s.size()];
        resto = es_ascii_digito(c) ? (resto * 10 + unsigned(c - '0')) % 97
                                   : (resto * 100 + unsigned(c - 'A' + 10)) % 97;
    }
    return resto == 1;
}

bool es_tarjeta(std::u32string_view s) {
    if (s.size() < 13 || s.size() > 19 || !std::all_of(s.begin(), s.end(), es_ascii_digito)) return false;
    unsigned suma = 0;
    // Luhn checksum, counted from the right. Every second digit is doubled, less 9 if it exceeds
    // 9, so 8 gives 7. A 4 followed by fifteen ones adds up to 8 + 14 + 8 = 30, a multiple of 10,
    // and passes.
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned d = s[s.size() - 1 - i] - U'0';
        if (i % 2 == 1) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
        suma += d;
    }
    return suma % 10 == 0;
}

bool es_correo(std::u32string_view s) {
    const std::size_t arroba = s.find(U'@');
    if (arroba == std::u32string_view::npos || arroba == 0 || s.find(U'@', arroba + 1) != std::u32string_view::npos)
        return false;
    std::u32string_view dominio = s.substr(arroba + 1);
    return dominio.find(U'.') != std::u32string_view::npos && dominio.back() != U'.';
}

// Returns zones in page order: first the text PDFium gives, then what only the copy reveals, then
// the annotations. doc may be null, and then only the first of these is searched.
Resultado<std::vector<ZonaCensura>> buscar_para_censura(const pdfium::Documento& vista, const Busqueda& b,
                                                        const pdf::Documento* doc) {
    std::vector<ZonaCensura> r;
    const bool con_texto = b.texto && !b.texto->empty();
    if (!con_texto && b.patrones.empty()) return r;
    const int paginas = std::max(vista.paginas(), 0);
    const std::vector<pdf::IdObjeto> ids = doc ? ids_de_paginas_documento(*doc) : std::vector<pdf::IdObjeto>{};
    // Páginas con textos de sustitución, que se leen también en la copia sin ellos.
    std::vector<bool> marcada(ids.size(), false);
    std::vector<pdf::IdObjeto> marcadas;
    FlujosVistos sabidos;
    if (doc && !doc->trailer.contiene("Encrypt"))
        for (std::size_t i = 0; i < ids.size() && i < static_cast<std::size_t>(paginas); ++i)
            if (contenido_marcado(*doc, ids[i], sabidos).con_sustitucion) {
                marcada[i] = true;
                marcadas.push_back(ids[i]);
            }
    // Stays empty unless some page is marked, so a document without replacement texts is neither
    // written nor opened a second time.
    std::optional<pdfium::Documento> glifos;
    if (!marcadas.empty()) {
        auto copia = copia_sin_sustitucion(*doc, marcadas);
        if (!copia)
            return con_contexto(std::move(copia).error(),
                                "no se ha podido buscar en el texto dibujado bajo un texto de sustitución (ActualText)");
        auto abierto = pdfium::Documento::abrir(vista.pdfium(), std::make_shared<const std::string>(std::move(*copia)));
        if (!abierto)
            return con_contexto(std::move(abierto).error(),
                                "no se ha podido buscar en el texto dibujado bajo un texto de sustitución (ActualText)");
        glifos = std::move(*abierto);
    }
    // En la copia, desde: donde empiezan los aciertos de la página (los que no se repiten).
    auto buscar_en = [&](const pdfium::Documento& v, int i, std::optional<std::size_t> desde) -> Resultado<void> {
        auto tabla = tabla_de_caracteres(v, i);
        // Una página que no se puede leer invalida la búsqueda entera: sus aciertos faltarían.
        if (!tabla)
            return con_contexto(std::move(tabla).error(), formatear("no se ha podido buscar en la página {}", i + 1));
        std::u32string sec;
        sec.reserve(tabla->size());
        for (const Caracter& c : *tabla) sec.push_back(c.c);
        std::vector<Tramo> aciertos;
        if (con_texto) aciertos_de_texto(sec, *b.texto, b, aciertos);
        if (!b.patrones.empty()) aciertos_de_patrones(sec, b.patrones, aciertos);
        // A free text and a pattern can find the same span, for example when the query is an
        // address and Correo is also requested. unique removes only neighbours, so it needs the
        // sort. Spans that overlap without being equal are all kept.
        std::sort(aciertos.begin(), aciertos.end());
        aciertos.erase(std::unique(aciertos.begin(), aciertos.end()), aciertos.end());
        for (Tramo t : aciertos)
            if (auto z = zona_de(*tabla, sec, t, static_cast<uint64_t>(i)))
                if (!desde || !repetida(*z, r, *desde)) r.push_back(std::move(*z));
        return {};
    };
    for (int i = 0; i < paginas; ++i) {
        // Taken before the page adds anything, so repetida compares the copy's hits with this
        // page's and not with those of earlier pages.
        const std::size_t desde = r.size();
        BRV_PROBAR_VACIO(buscar_en(vista, i, std::nullopt));
        // Los glifos bajo un texto de sustitución: lo que no se halló ya en el mismo sitio.
        if (glifos && marcada[static_cast<std::size_t>(i)]) BRV_PROBAR_VACIO(buscar_en(*glifos, i, desde));
        // Annotations go last so that their zones stay out of the range that repetida examines.
        if (static_cast<std::size_t>(i) < ids.size())
            buscar_en_anotaciones(*doc, ids[static_cast<std::size_t>(i)], static_cast<uint64_t>(i), b, r);
    }
    return r;
}

Resultado<std::vector<ZonaCensura>> buscar_para_censura_pdf(const pdfium::Pdfium& pdfium, std::string_view bytes,
                                                            const Busqueda& b) {
    // The bytes are copied because the view does not own them. Both readers use this one copy, so
    // their page indices refer to the same document.
    auto compartidos = std::make_shared<const std::string>(bytes);
    BRV_PROBAR(pdfium::Documento vista, pdfium::Documento::abrir(pdfium, compartidos));
    auto doc = pdf::cargar(*compartidos);
    // If pdf::cargar fails the search still runs with a null doc, on the page text alone.
    return buscar_para_censura(vista, b, doc ? &*doc : nullptr);
}

}  // namespace brevian::motor::censura
