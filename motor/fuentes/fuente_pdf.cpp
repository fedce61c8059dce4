/*
 * Turns the font dictionaries of a PDF page into three views: which code writes a character and
 * how wide it is, what the font is called and looks like, and how to measure a shown string. The
 * first view comes from codigos_de_fuentes, which feeds ToUnicode streams through leer_tounicode
 * and otherwise falls back on Encoding. The other two start in fuentes_de_pagina and
 * metricas_de_pagina, which find the page's Font resources and pass one dictionary at a time to
 * describir_fuente_pdf or metricas_fuente_pdf. The resulting metrics are what ancho_de_codigos
 * adds up. Nothing is kept between calls; cubre_texto is separate and works on a font file under
 * the FreeType lock.
 */
#include "motor/fuentes/fuente_pdf.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>

#include <unicode/uchar.h>

#include "motor/fuentes/freetype_comun.hpp"
#include "motor/comun/texto_pdf.hpp"
#include "motor/comun/utf8.hpp"

#include "motor/base/archivo.hpp"
#include "motor/base/formato.hpp"
#include "motor/comun/contenido_pagina.hpp"
#include "motor/fuentes/catalogo.hpp"
#include "motor/comun/winansi.hpp"

namespace brevian::motor {

namespace {

// Trozos hexadecimales <...>, números enteros y corchetes de un CMap, con las palabras clave.
struct Ficha {
    enum { Hex, Palabra, Abre, Cierra, Numero } tipo;
    // Holds decoded bytes for Hex, the word itself for Palabra, up to nine digits for Numero, and
    // nothing for the brackets.
    std::string valor;
};

// Splits the CMap in one pass, stepping over bytes that start no token. The limit on the token
// count bounds memory when the input is huge.
std::vector<Ficha> fichas(std::string_view s) {
    std::vector<Ficha> r;
    for (std::size_t i = 0; i < s.size() && r.size() < 2000000;) {
        char c = s[i];
        if (c == '<' && i + 1 < s.size() && s[i + 1] != '<') {
            std::string hex, bytes;
            std::size_t j = i + 1;
            for (; j < s.size() && s[j] != '>'; ++j)
                if (std::isxdigit(static_cast<unsigned char>(s[j]))) hex.push_back(s[j]);
            // An odd number of digits is completed with a zero on the right, as PDF hex strings
            // require: <4> is the byte 0x40, not 0x04.
            if (hex.size() % 2) hex.push_back('0');
            for (std::size_t k = 0; k < hex.size(); k += 2)
                bytes.push_back(static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16)));
            r.push_back({Ficha::Hex, bytes});
            // Without a closing '>' j is already s.size(), so this moves past the end and the loop
            // stops.
            i = j + 1;
        } else if (c == '[') {
            r.push_back({Ficha::Abre, {}});
            ++i;
        } else if (c == ']') {
            r.push_back({Ficha::Cierra, {}});
            ++i;
        } else if (std::isalpha(static_cast<unsigned char>(c))) {
            std::size_t j = i;
            while (j < s.size() && std::isalnum(static_cast<unsigned char>(s[j]))) ++j;
            r.push_back({Ficha::Palabra, std::string(s.substr(i, j - i))});
            i = j;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            std::size_t j = i;
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
            // Nine digits fit easily in 64 bits, so the later std::stoull cannot throw for
            // overflow. The whole run of digits is still skipped.
            r.push_back({Ficha::Numero, std::string(s.substr(i, std::min<std::size_t>(j - i, 9)))});
            i = j;
        } else {
            ++i;
        }
    }
    return r;
}

// Reads big-endian pairs and joins surrogates: D8 3D DE 00 gives 0x10000 + (0x3D << 10) + 0x200 =
// U+1F600. A surrogate without its partner is kept as it is, and an odd last byte is dropped.
std::u32string utf16be(std::string_view b) {
    std::u32string r;
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
        char32_t u = (static_cast<char32_t>(static_cast<uint8_t>(b[i])) << 8) | static_cast<uint8_t>(b[i + 1]);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < b.size()) {
            char32_t lo = (static_cast<char32_t>(static_cast<uint8_t>(b[i + 2])) << 8) | static_cast<uint8_t>(b[i + 3]);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                // Together with the loop's own step this moves four bytes, so the low surrogate is
                // not read again as a character.
                i += 2;
            }
        }
        r.push_back(u);
    }
    return r;
}

// Adds one to a code seen as a big-endian number and keeps its length, which matters because codes
// are map keys by their bytes: 00 FF becomes 01 00. A code made up of FF bytes wraps to zeros.
std::string mas_uno(std::string c) {
    for (std::size_t i = c.size(); i-- > 0;) {
        if (static_cast<uint8_t>(c[i]) != 0xFF) {
            c[i] = static_cast<char>(static_cast<uint8_t>(c[i]) + 1);
            return c;
        }
        c[i] = 0;
    }
    return c;
}

// Big-endian value of a code. Past eight bytes the leading ones are shifted out and the last eight
// decide.
uint64_t valor(std::string_view c) {
    uint64_t v = 0;
    for (char x : c) v = (v << 8) | static_cast<uint8_t>(x);
    return v;
}

const pdf::Diccionario* dic(const pdf::Documento& d, const pdf::Objeto* o) { return o ? d.diccionario(*o) : nullptr; }

std::optional<double> numero(const pdf::Documento& d, const pdf::Objeto* o) {
    if (!o) return std::nullopt;
    const pdf::Objeto* r = d.resolver(*o);
    return r ? r->como_numero() : std::nullopt;
}

}  // namespace

// Walks the tokens as a small state machine: a begin word sets modo, a word starting with "end"
// clears it, and operands count only while a mode is active. Each branch leaves i on the last
// token it used, because the loop adds one more. If a code appears twice, the later entry replaces
// the earlier one.
std::map<std::string, std::u32string> leer_tounicode(std::string_view cmap) {
    std::map<std::string, std::u32string> r;
    auto f = fichas(cmap);
    enum { Nada, Char, Range, CidChar, CidRange } modo = Nada;
    // Un destino de un solo byte es ese carácter (como lo lee poppler), no media unidad UTF-16.
    auto destino_de = [](const std::string& b) {
        return b.size() == 1 ? std::u32string(1, static_cast<char32_t>(static_cast<uint8_t>(b[0]))) : utf16be(b);
    };
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i].tipo == Ficha::Palabra) {
            if (f[i].valor == "beginbfchar") modo = Char;
            else if (f[i].valor == "beginbfrange") modo = Range;
            // Con cidchar y cidrange el número es el carácter (lo leen así poppler y MuPDF).
            else if (f[i].valor == "begincidchar") modo = CidChar;
            else if (f[i].valor == "begincidrange") modo = CidRange;
            else if (f[i].valor.rfind("end", 0) == 0) modo = Nada;
            continue;
        }
        if (modo == CidChar && i + 1 < f.size() && f[i].tipo == Ficha::Hex && f[i + 1].tipo == Ficha::Numero) {
            const uint64_t u = std::stoull(f[i + 1].valor);
            // Zero, surrogates and numbers above U+10FFFF are not characters, so nothing is stored
            // for them, though the pair is still consumed.
            if (u > 0 && u <= 0x10FFFF && !(u >= 0xD800 && u <= 0xDFFF)) r[f[i].valor] = std::u32string(1, char32_t(u));
            ++i;
        } else if (modo == CidRange && i + 2 < f.size() && f[i].tipo == Ficha::Hex && f[i + 1].tipo == Ficha::Hex &&
                   f[i + 2].tipo == Ficha::Numero) {
            std::string lo = f[i].valor;
            const std::string& hi = f[i + 1].valor;
            uint64_t u = std::stoull(f[i + 2].valor);
            // Moves past the operands before the checks, so a rejected range is skipped whole and
            // the next one starts on its own first token.
            i += 2;
            // Both ends need the same length because mas_uno never changes it. The cap of 65536
            // codes keeps a tiny CMap from producing an enormous map.
            if (lo.size() != hi.size() || valor(hi) < valor(lo) || valor(hi) - valor(lo) > 65535) continue;
            // Counts codes down instead of comparing them. <0041> <0043> 65 has k = 3 and maps the
            // codes 0041, 0042 and 0043 to A, B and C. A number that is no character still
            // advances both sides, so the pairing does not shift.
            for (uint64_t k = valor(hi) - valor(lo) + 1; k > 0 && u <= 0x10FFFF; --k, ++u) {
                if (u > 0 && !(u >= 0xD800 && u <= 0xDFFF)) r[lo] = std::u32string(1, char32_t(u));
                lo = mas_uno(lo);
            }
        } else if (modo == Char && i + 1 < f.size() && f[i].tipo == Ficha::Hex && f[i + 1].tipo == Ficha::Hex) {
            r[f[i].valor] = destino_de(f[i + 1].valor);
            ++i;
        } else if (modo == Range && i + 2 < f.size() && f[i].tipo == Ficha::Hex && f[i + 1].tipo == Ficha::Hex) {
            std::string lo = f[i].valor, hi = f[i + 1].valor;
            if (lo.size() != hi.size() || valor(hi) < valor(lo) || valor(hi) - valor(lo) > 65535) {
                // A rejected range still uses up its three tokens.
                i += 2;
                continue;
            }
            uint64_t n = valor(hi) - valor(lo) + 1;
            if (f[i + 2].tipo == Ficha::Hex) {
                std::u32string destino = destino_de(f[i + 2].valor);
                std::string c = lo;
                // Only the last character of the destination grows: <10> <12> <00660066> gives
                // "ff", "fg" and "fh". An empty destination must end the loop, since back() on an
                // empty string is undefined.
                for (uint64_t k = 0; k < n && !destino.empty(); ++k) {
                    r[c] = destino;
                    destino.back() += 1;
                    c = mas_uno(c);
                }
                i += 2;
            } else if (f[i + 2].tipo == Ficha::Abre) {
                std::size_t j = i + 3;
                std::string c = lo;
                // In the bracketed form the codes take their destinations one by one: <01> <02>
                // [<0041> <0078>] maps 01 to A and 02 to x. Entries beyond the range are consumed
                // but not stored.
                for (uint64_t k = 0; j < f.size() && f[j].tipo == Ficha::Hex; ++j, ++k) {
                    if (k < n) r[c] = destino_de(f[j].valor);
                    c = mas_uno(c);
                }
                // j rests on the token that ended the list, normally the closing bracket, and the
                // outer loop steps over it.
                i = j;
            }
        }
    }
    return r;
}

// Works through a font in a fixed order: names, descriptor, characters, widths. The later steps
// depend on compuesta, simbolica and con_tounicode being settled by then. A page without resources
// or fonts gives an empty map, and an entry that is not a dictionary is left out.
std::map<std::string, CodigosFuente> codigos_de_fuentes(const pdf::Documento& doc, pdf::IdObjeto pagina) {
    std::map<std::string, CodigosFuente> r;
    auto rec = recursos_de_pagina(doc, pagina);
    if (!rec) return r;
    const pdf::Diccionario* fuentes = dic(doc, rec->obtener("Font"));
    if (!fuentes) return r;
    for (const auto& [nombre, valor_f] : *fuentes) {
        const pdf::Diccionario* d = doc.diccionario(valor_f);
        if (!d) continue;
        CodigosFuente f;
        f.subtipo = std::string(d->nombre("Subtype").value_or(""));
        f.nombre_base = std::string(d->nombre("BaseFont").value_or(""));
        // The name had a subset tag if removing it makes the name shorter.
        f.subconjunto = quitar_prefijo_subconjunto(f.nombre_base).size() != f.nombre_base.size();
        const pdf::Diccionario* desc = dic(doc, d->obtener("FontDescriptor"));
        const pdf::Diccionario* cid = nullptr;
        if (f.subtipo == "Type0") {
            if (const pdf::Objeto* df = d->obtener("DescendantFonts"))
                if (const pdf::Objeto* a = doc.resolver(*df); a && a->como_array() && !a->como_array()->empty())
                    cid = doc.diccionario(a->como_array()->front());
            // A Type0 font keeps its descriptor and widths in its descendant, so both are looked
            // up there. Only Identity-H sets compuesta; the two-byte codes of other encodings are
            // then refused by the length test further down.
            if (cid) desc = dic(doc, cid->obtener("FontDescriptor"));
            f.compuesta = d->nombre("Encoding").value_or("") == "Identity-H";
        }
        if (desc) {
            f.incrustada = desc->contiene("FontFile") || desc->contiene("FontFile2") || desc->contiene("FontFile3");
            auto flags = numero(doc, desc->obtener("Flags")).value_or(0);
            // 4 is the Symbolic bit of the PDF Flags entry.
            f.simbolica = (static_cast<int64_t>(flags) & 4) != 0;
            if (auto mw = numero(doc, desc->obtener("MissingWidth"))) f.ancho_por_omision = static_cast<float>(*mw);
        }
        // Caracteres.
        if (const pdf::Objeto* tu = d->obtener("ToUnicode")) {
            if (const pdf::Objeto* s = doc.resolver(*tu); s && s->como_flujo()) {
                if (auto datos = doc.datos_planos(*s->como_flujo(), 1 << 22)) {
                    // Set as soon as the stream can be read, even if no entry proves usable, and
                    // from then on the Encoding fallback is not tried.
                    f.con_tounicode = true;
                    // The map goes from one character to its code, so ligature entries such as
                    // "ffi" cannot be used, nor can codes of the wrong length. When several codes
                    // give the same character, try_emplace keeps the first, which is the lowest
                    // because the source map is sorted by bytes.
                    for (const auto& [codigo, texto] : leer_tounicode(*datos))
                        if (texto.size() == 1 && codigo.size() == (f.compuesta ? 2u : 1u))
                            f.codigos.try_emplace(texto[0], codigo);
                }
            }
        }
        // Encoding can stand in for ToUnicode only in simple fonts with ordinary letters; a
        // symbolic font may draw something else at those codes.
        if (!f.con_tounicode && !f.compuesta && !f.simbolica) {
            const pdf::Objeto* enc = d->obtener("Encoding");
            // Encoding may be a name or a dictionary. A name is the base itself; a dictionary
            // carries it in BaseEncoding. No Encoding leaves base empty, which is handled below
            // like StandardEncoding.
            std::string base = enc ? std::string(d->nombre("Encoding").value_or("")) : std::string();
            bool diferencias = false;
            if (const pdf::Diccionario* e = dic(doc, enc)) {
                base = std::string(e->nombre("BaseEncoding").value_or(""));
                diferencias = e->contiene("Differences");
            }
            // Differences can assign other glyphs to the codes, so with that entry no code is
            // derived from the base.
            if (!diferencias) {
                if (base == "WinAnsiEncoding") {
                    for (char32_t c = 0x20; c < 0x2100; ++c) {
                        uint8_t b = byte_winansi(c);
                        // A '?' for some other character is taken as "no such code", so it counts
                        // only for the question mark itself.
                        if (b != '?' || c == U'?') f.codigos.try_emplace(c, std::string(1, static_cast<char>(b)));
                    }
                } else if (base.empty() || base == "StandardEncoding") {
                    // StandardEncoding agrees with ASCII in this range except at 0x27 and 0x60,
                    // which are curly quotes there, so those two characters get no code.
                    for (char32_t c = 0x20; c <= 0x7E; ++c)
                        if (c != U'\'' && c != U'`') f.codigos.try_emplace(c, std::string(1, static_cast<char>(c)));
                }
            }
        }
        // Anchos.
        if (cid) {
            // Replaces any MissingWidth read above, since DW is the entry that rules CID fonts;
            // 1000 is its default.
            f.ancho_por_omision = static_cast<float>(numero(doc, cid->obtener("DW")).value_or(1000));
            if (const pdf::Objeto* w = cid->obtener("W"))
                if (const pdf::Objeto* a = doc.resolver(*w); a && a->como_array()) {
                    const auto& v = *a->como_array();
                    // W mixes two forms, "c [w w ...]" and "first last w". With [3 [500 600] 10 12
                    // 250], code 3 measures 500, code 4 measures 600, and codes 10 to 12 measure
                    // 250. A start that is not a number ends the reading and keeps what was stored
                    // before it.
                    for (std::size_t i = 0; i + 1 < v.size();) {
                        auto c1 = v[i].como_numero();
                        if (!c1) break;
                        const pdf::Objeto* sig = doc.resolver(v[i + 1]);
                        auto poner = [&](double c, double wv) {
                            // Codes outside this range have no two-byte form. The key is written
                            // high byte first, like the codes in the codigos map: 300 becomes 01
                            // 2C.
                            if (c < 0 || c > 65535) return;
                            std::string cod{static_cast<char>(static_cast<int>(c) >> 8), static_cast<char>(static_cast<int>(c) & 0xFF)};
                            f.anchos[cod] = static_cast<float>(wv);
                        };
                        if (sig && sig->como_array()) {
                            double c = *c1;
                            for (const auto& x : *sig->como_array()) {
                                if (auto wv = x.como_numero()) poner(c, *wv);
                                // Advances even when the element is not a number, so the widths
                                // after it stay with their own codes.
                                c += 1;
                                if (c > 65535) break;
                            }
                            i += 2;
                        } else if (i + 2 < v.size()) {
                            auto c2 = v[i + 1].como_numero();
                            auto wv = v[i + 2].como_numero();
                            // A reversed, oversized or non-numeric range stores nothing, yet its
                            // three elements are passed over so that reading goes on at the next
                            // entry.
                            if (c2 && wv && *c2 >= *c1 && *c2 - *c1 <= 65535)
                                for (double c = *c1; c <= *c2; c += 1) poner(c, *wv);
                            i += 3;
                        } else {
                            break;
                        }
                    }
                }
        } else if (const pdf::Objeto* w = d->obtener("Widths")) {
            auto primero = numero(doc, d->obtener("FirstChar")).value_or(0);
            // FirstChar has to be a one-byte code, otherwise the whole table is ignored. Inside
            // it, elements that are not numbers use up a code without storing a width.
            if (const pdf::Objeto* a = doc.resolver(*w); a && a->como_array() && primero >= 0 && primero < 256) {
                int c = static_cast<int>(primero);
                for (const auto& x : *a->como_array()) {
                    if (c > 255) break;
                    const pdf::Objeto* xr = doc.resolver(x);
                    if (auto wv = xr ? xr->como_numero() : std::nullopt)
                        f.anchos[std::string(1, static_cast<char>(c))] = static_cast<float>(*wv);
                    ++c;
                }
            }
        }
        r.emplace(nombre, std::move(f));
    }
    return r;
}

namespace {

// Un objeto con una referencia seguida; nullptr si la referencia no lleva a nada.
const pdf::Objeto* uno(const pdf::Documento& d, const pdf::Objeto* o) {
    if (!o) return nullptr;
    if (auto r = o->como_referencia()) return d.objeto(*r);
    return o;
}

const pdf::Diccionario* diccionario_de_clave(const pdf::Documento& d, const pdf::Diccionario& dic,
                                             std::string_view clave) {
    const pdf::Objeto* o = uno(d, dic.obtener(clave));
    return o && o->es_diccionario() ? o->como_diccionario() : nullptr;
}

// Takes both kinds because font names are PDF names while FontFamily is a string.
std::optional<std::string> texto_de_nombre_o_cadena(const pdf::Objeto* o) {
    if (!o) return std::nullopt;
    if (const pdf::Nombre* n = o->como_nombre()) {
        std::string r;
        std::string_view b = n->bytes;
        for (std::size_t i = 0; i < b.size();) utf8::anadir(r, utf8::siguiente(b, i));
        return r;
    }
    if (const pdf::Cadena* c = o->como_cadena()) return decodificar_bytes_texto_pdf(c->bytes);
    return std::nullopt;
}

std::optional<float> numero_de(const pdf::Objeto* o) {
    if (!o) return std::nullopt;
    if (auto v = o->como_numero()) return static_cast<float>(*v);
    return std::nullopt;
}

uint32_t a_codigo(float v) {
    // The negated comparison also catches NaN, which would pass a plain v <= 0 test and then reach
    // the cast.
    if (!(v > 0)) return 0;
    // The literal rounds to 2^32 as a float. Converting a value that large to uint32_t is
    // undefined, so it is clamped first.
    if (v >= 4294967295.0f) return std::numeric_limits<uint32_t>::max();
    return static_cast<uint32_t>(v);
}

std::vector<float> anchos_de_fuente(const pdf::Documento& d, const pdf::Array& a) {
    std::vector<float> r;
    r.reserve(a.size());
    // An element without a number becomes 0 instead of being dropped, because the position in the
    // array identifies the code.
    for (const pdf::Objeto& e : a) r.push_back(numero_de(uno(d, &e)).value_or(0));
    return r;
}

bool es_espacio(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

bool en_blanco(std::string_view s) {
    for (std::size_t i = 0; i < s.size();)
        if (!es_espacio(utf8::siguiente(s, i))) return false;
    return true;
}

}  // namespace

std::optional<uint16_t> peso_de_estilo(std::string_view texto) {
    struct P {
        const char* palabra;
        uint16_t peso;
    };
    // The first match wins, so compound words must come before the words they contain.
    // "semibolditalic" finds "semibold" and gives 600; with "bold" ahead of it the answer would be
    // 700. In the same way "extralight" has to precede "light".
    static constexpr P tabla[] = {{"thin", 100},      {"hairline", 100},   {"extralight", 200}, {"ultralight", 200},
                                  {"light", 300},     {"semibold", 600},   {"demibold", 600},   {"demi", 600},
                                  {"extrabold", 800}, {"ultrabold", 800},  {"black", 900},      {"heavy", 900},
                                  {"bold", 700},      {"medium", 500}};
    std::string t = minusculas(texto);
    for (const auto& p : tabla)
        if (t.find(p.palabra) != std::string::npos) return p.peso;
    return std::nullopt;
}

bool cursiva_de_estilo(std::string_view texto) {
    std::string t = minusculas(texto);
    if (t.find("italic") != std::string::npos || t.find("oblique") != std::string::npos) return true;
    // Only the part after the last hyphen may end in "it": "Foo-BoldIt" is italic, while "Summit"
    // is not.
    if (auto g = t.rfind('-'); g != std::string::npos) {
        std::string_view cola = std::string_view(t).substr(g + 1);
        std::size_t cars = 0;
        for (std::size_t i = 0; i < cola.size(); ++cars) utf8::siguiente(cola, i);
        if (cars >= 2 && cola.ends_with("it")) return true;
    }
    return t == "it";
}

// Gathers the description from the descriptor and the font name. For the weight, a valid
// FontWeight comes first, then a word in the name, then the flags; for the slant, a sign from
// either source is enough.
FuentePdf describir_fuente_pdf(const pdf::Documento& doc, const pdf::Diccionario& fuente) {
    FuentePdf f;
    f.subtipo = texto_de_nombre_o_cadena(fuente.obtener("Subtype")).value_or("");
    const pdf::Diccionario* desc = diccionario_de_clave(doc, fuente, "FontDescriptor");
    // Simple fonts have the descriptor themselves; a Type0 font has it in its first descendant.
    if (!desc) {
        const pdf::Objeto* df = uno(doc, fuente.obtener("DescendantFonts"));
        if (df && df->como_array() && !df->como_array()->empty()) {
            const pdf::Objeto* d0 = uno(doc, &df->como_array()->front());
            if (d0 && d0->es_diccionario()) desc = diccionario_de_clave(doc, *d0->como_diccionario(), "FontDescriptor");
        }
    }
    auto base = texto_de_nombre_o_cadena(fuente.obtener("BaseFont"));
    if (!base && desc) base = texto_de_nombre_o_cadena(desc->obtener("FontName"));
    f.nombre_base = base.value_or("");
    f.nombre_sin_prefijo = std::string(quitar_prefijo_subconjunto(f.nombre_base));
    f.subconjunto = f.nombre_sin_prefijo.size() != f.nombre_base.size();

    auto peso_nombre = peso_de_estilo(f.nombre_sin_prefijo);
    bool cursiva_nombre = cursiva_de_estilo(f.nombre_sin_prefijo);
    // A style may follow a comma, as in "Foo,It". The full name does not pass cursiva_de_estilo
    // there, but "It" alone does. The weight needs no such step because its words are searched for
    // anywhere in the name.
    if (auto coma = f.nombre_sin_prefijo.find(','); coma != std::string::npos)
        cursiva_nombre = cursiva_nombre || cursiva_de_estilo(std::string_view(f.nombre_sin_prefijo).substr(coma + 1));

    bool simbolica_flags = false;
    if (!desc) {
        f.peso = peso_nombre.value_or(400);
        f.cursiva = cursiva_nombre;
    } else {
        if (auto fam = texto_de_nombre_o_cadena(uno(doc, desc->obtener("FontFamily"))); fam && !en_blanco(*fam))
            f.familia = std::move(*fam);
        uint32_t flags = 0;
        if (auto v = numero_de(uno(doc, desc->obtener("Flags")))) flags = a_codigo(*v);
        // Symbolic (4) counts only if Nonsymbolic (32) is clear; with both set, the font is
        // treated as ordinary.
        simbolica_flags = (flags & 4) && !(flags & 32);
        auto angulo = numero_de(uno(doc, desc->obtener("ItalicAngle")));
        // 64 is the Italic flag. The absolute value is used because a slant to the right is
        // negative in ItalicAngle, and angles up to half a degree count as upright.
        f.cursiva = (flags & 64) || cursiva_nombre || (angulo && std::fabs(*angulo) > 0.5f);
        auto fw = numero_de(uno(doc, desc->obtener("FontWeight")));
        if (fw && *fw >= 100 && *fw <= 900)
            f.peso = static_cast<uint16_t>(*fw);
        else if (peso_nombre)
            f.peso = *peso_nombre;
        else
            f.peso = (flags & 262144) ? 700 : 400;
        f.monoespaciada = flags & 1;
        f.incrustada = desc->contiene("FontFile") || desc->contiene("FontFile2") || desc->contiene("FontFile3");
        // Flags that are missing or zero say nothing about serifs, so the class stays unknown
        // instead of becoming sans serif.
        f.clase_serifa = flags == 0 ? ClaseSerifa::Desconocida
                         : (flags & 2) ? ClaseSerifa::ConSerifa
                                       : ClaseSerifa::SinSerifa;
    }
    std::string bajo = minusculas(f.nombre_sin_prefijo);
    // These names outweigh the descriptor. Clearing familia also makes clave_de_fuente use the
    // font's own name, so a symbol font is not grouped with a text family.
    if (bajo.find("symbol") != std::string::npos || bajo.find("dingbats") != std::string::npos ||
        bajo.find("wingdings") != std::string::npos || bajo.find("webdings") != std::string::npos) {
        f.simbolica = true;
        f.familia.reset();
        f.clase_serifa = ClaseSerifa::Desconocida;
    } else {
        f.simbolica = simbolica_flags;
    }
    return f;
}

// Returns nothing when the width of a code cannot be established: a Type0 font without an Identity
// encoding or a usable descendant, or a simple font without FirstChar or Widths.
std::optional<MetricasFuente> metricas_fuente_pdf(const pdf::Documento& doc, const pdf::Diccionario& fuente) {
    const pdf::Objeto* subtipo = fuente.obtener("Subtype");
    if (subtipo && subtipo->es_nombre("Type0")) {
        const pdf::Objeto* enc = fuente.obtener("Encoding");
        // W is indexed by CID, and only with these two encodings do the two bytes of a code equal
        // the CID directly.
        if (!enc || !(enc->es_nombre("Identity-H") || enc->es_nombre("Identity-V"))) return std::nullopt;
        const pdf::Objeto* df = uno(doc, fuente.obtener("DescendantFonts"));
        if (!df || !df->como_array() || df->como_array()->empty()) return std::nullopt;
        const pdf::Objeto* d0 = uno(doc, &df->como_array()->front());
        if (!d0 || !d0->es_diccionario()) return std::nullopt;
        const pdf::Diccionario& cid = *d0->como_diccionario();
        MetricasCompuestas m;
        m.ancho_defecto = numero_de(uno(doc, cid.obtener("DW"))).value_or(1000) / 1000;
        const pdf::Objeto* w = uno(doc, cid.obtener("W"));
        if (w && w->como_array()) {
            // Solo se consultan códigos de dos bytes: los demás no se guardan, y un W que
            // repite tramos enormes deja de leerse al agotar el presupuesto.
            constexpr uint32_t kMaxCodigo = 0xFFFF;
            uint64_t presupuesto = uint64_t{1} << 22;
            const pdf::Array& a = *w->como_array();
            for (std::size_t i = 0; i < a.size() && presupuesto > 0;) {
                uint32_t c = a_codigo(numero_de(uno(doc, &a[i])).value_or(0));
                if (i + 1 >= a.size()) break;
                const pdf::Objeto* sig = uno(doc, &a[i + 1]);
                if (sig && sig->como_array()) {
                    uint32_t k = 0;
                    for (const pdf::Objeto& e : *sig->como_array()) {
                        uint32_t codigo = c + k++;
                        if (codigo <= kMaxCodigo) m.anchos[codigo] = numero_de(uno(doc, &e)).value_or(0) / 1000;
                    }
                    i += 2;
                } else {
                    uint32_t u = a_codigo(numero_de(sig).value_or(0));
                    // A range cut off at the end of the array gets width 0.
                    float ancho = i + 2 < a.size() ? numero_de(uno(doc, &a[i + 2])).value_or(0) : 0;
                    if (u >= c && c <= kMaxCodigo) {
                        // The end is cut to the last two-byte code. A range from 65000 to 70000
                        // with width 500 fills 65000 to 65535 with 0.5.
                        uint64_t fin = std::min<uint64_t>({u, uint64_t{c} + 65535, kMaxCodigo});
                        for (uint64_t k = c; k <= fin && presupuesto > 0; ++k, --presupuesto)
                            m.anchos[static_cast<uint32_t>(k)] = ancho / 1000;
                    }
                    i += 3;
                }
            }
        }
        return m;
    }
    auto primero = numero_de(uno(doc, fuente.obtener("FirstChar")));
    if (!primero) return std::nullopt;
    const pdf::Objeto* w = uno(doc, fuente.obtener("Widths"));
    if (!w || !w->como_array()) return std::nullopt;
    MetricasSimples m;
    m.primer_codigo = a_codigo(*primero);
    m.anchos = anchos_de_fuente(doc, *w->como_array());
    // Type3 widths are in the font's own glyph space, so the first element of FontMatrix replaces
    // the usual 0.001 when it can be read.
    if (subtipo && subtipo->es_nombre("Type3")) {
        const pdf::Objeto* fm = uno(doc, fuente.obtener("FontMatrix"));
        if (fm && fm->como_array() && !fm->como_array()->empty())
            if (auto e = numero_de(uno(doc, &fm->como_array()->front()))) m.escala = *e;
    }
    return m;
}

namespace {

// The result may point inside rec, so the caller owns rec and must keep it alive while using the
// pointer.
const pdf::Diccionario* recursos_fuente(const pdf::Documento& doc, pdf::IdObjeto pagina,
                                        std::optional<pdf::Diccionario>& rec) {
    rec = recursos_de_pagina(doc, pagina);
    return rec ? diccionario_de_clave(doc, *rec, "Font") : nullptr;
}

}  // namespace

// An unknown page is an error here, while a page without fonts gives an empty map.
Resultado<std::map<std::string, FuentePdf>> fuentes_de_pagina(const pdf::Documento& doc, uint32_t pagina) {
    auto ps = doc.paginas();
    auto it = ps.find(pagina);
    if (it == ps.end()) return fallo("página inexistente");
    std::map<std::string, FuentePdf> r;
    std::optional<pdf::Diccionario> rec;
    if (const pdf::Diccionario* fuentes = recursos_fuente(doc, it->second, rec))
        for (const auto& [nombre, valor] : *fuentes)
            if (const pdf::Objeto* d = uno(doc, &valor); d && d->es_diccionario())
                r.emplace(nombre, describir_fuente_pdf(doc, *d->como_diccionario()));
    return r;
}

// An unknown page gives an empty map, and fonts whose widths cannot be established are left out,
// so a missing name means that its text cannot be measured.
std::map<std::string, MetricasFuente> metricas_de_pagina(const pdf::Documento& doc, uint32_t pagina) {
    std::map<std::string, MetricasFuente> r;
    auto ps = doc.paginas();
    auto it = ps.find(pagina);
    if (it == ps.end()) return r;
    std::optional<pdf::Diccionario> rec;
    if (const pdf::Diccionario* fuentes = recursos_fuente(doc, it->second, rec))
        for (const auto& [nombre, valor] : *fuentes)
            if (const pdf::Objeto* d = uno(doc, &valor); d && d->es_diccionario())
                if (auto m = metricas_fuente_pdf(doc, *d->como_diccionario())) r.emplace(nombre, std::move(*m));
    return r;
}

std::optional<std::pair<float, uint64_t>> ancho_de_codigos(const MetricasFuente& m, std::string_view bytes) {
    float suma = 0;
    if (const auto* s = std::get_if<MetricasSimples>(&m)) {
        // A mirrored FontMatrix has a negative first element; the absolute value keeps the width
        // positive.
        float escala = std::fabs(s->escala);
        for (char ch : bytes) {
            uint32_t b = static_cast<uint8_t>(ch);
            // One code outside the table voids the whole measurement, since counting it as zero
            // would give a width that looks valid but is short. With primer_codigo 32, the byte 65
            // reads anchos[33].
            if (b < s->primer_codigo || b - s->primer_codigo >= s->anchos.size()) return std::nullopt;
            suma += s->anchos[b - s->primer_codigo] * escala;
        }
        return std::pair{suma, static_cast<uint64_t>(bytes.size())};
    }
    // Relies on the variant having just two alternatives; a third one would make std::get throw
    // here. Codes absent from the map take ancho_defecto, so they do not void the result.
    const auto& c = std::get<MetricasCompuestas>(m);
    if (bytes.size() % 2) return std::nullopt;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        uint32_t k = (uint32_t{static_cast<uint8_t>(bytes[i])} << 8) | static_cast<uint8_t>(bytes[i + 1]);
        auto it = c.anchos.find(k);
        suma += it != c.anchos.end() ? it->second : c.ancho_defecto;
    }
    return std::pair{suma, static_cast<uint64_t>(bytes.size() / 2)};
}

std::string clave_de_fuente(const FuentePdf* f, std::string_view nombre) {
    if (!f) return std::string(quitar_prefijo_subconjunto(nombre));
    // familia comes before the name, so fonts of one family with equal weight and slant share a
    // key even if their names differ.
    return formatear("{}|{}|{}", f->familia ? *f->familia : f->nombre_sin_prefijo, f->peso,
                     f->cursiva ? "true" : "false");
}

bool cubre_texto(const std::filesystem::path& ruta, uint32_t indice_cara, const std::u32string& caracteres) {
    auto leidos = leer_archivo_entero(ruta, kMaxArchivoFuente);
    if (!leidos) return false;
    // FreeType reads from this buffer without copying it, so it must outlive the face. The file is
    // read before taking the lock, which keeps disk access out of the locked section.
    std::string datos = std::move(*leidos);
    std::lock_guard l(ft::cerrojo());
    FT_Library lib = ft::biblioteca();
    FT_Face cara = nullptr;
    if (!lib || FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(datos.data()),
                                   static_cast<FT_Long>(datos.size()), static_cast<FT_Long>(indice_cara), &cara) != 0)
        return false;
    bool ok = true;
    for (char32_t c : caracteres)
        if (!es_espacio(c) && FT_Get_Char_Index(cara, c) == 0) {
            ok = false;
            break;
        }
    FT_Done_Face(cara);
    return ok;
}

}  // namespace brevian::motor
