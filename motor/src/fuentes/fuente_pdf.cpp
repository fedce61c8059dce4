/*
 * Reads the fonts in a page's resources and works out which code writes each character and how
 * wide each code is, so that new text can be set in a font the document already has.
 * fuentes_de_pagina finds the resources, possibly inherited, and fills one FuentePdf per font
 * dictionary. Codes come from the ToUnicode CMap, which leer_tounicode splits with fichas and
 * decodes with utf16be; simple fonts without one fall back on their encoding. Codes are kept as
 * raw bytes, one for simple fonts and two for Identity-H, and that string links codigos with
 * anchos.
 */
#include "motor/src/fuentes/fuente_pdf.hpp"

#include <cctype>

#include "motor/src/contenido_pagina.hpp"
#include "motor/src/fuentes/catalogo.hpp"
#include "motor/src/winansi.hpp"

namespace brevian::motor {

namespace {

// Trozos hexadecimales <...> y corchetes de un CMap, con las palabras clave.
struct Ficha {
    enum { Hex, Palabra, Abre, Cierra } tipo;
    std::string valor;
};

// Scans the CMap without a full PostScript parser: characters that start no token, such as the
// count before beginbfchar, are passed over one by one. The cap of 2,000,000 tokens bounds the
// memory a huge CMap can take.
std::vector<Ficha> fichas(std::string_view s) {
    std::vector<Ficha> r;
    for (std::size_t i = 0; i < s.size() && r.size() < 2000000;) {
        char c = s[i];
        if (c == '<' && i + 1 < s.size() && s[i + 1] != '<') {
            std::string hex, bytes;
            std::size_t j = i + 1;
            for (; j < s.size() && s[j] != '>'; ++j)
                if (std::isxdigit(static_cast<unsigned char>(s[j]))) hex.push_back(s[j]);
            // An odd digit count is completed with a final zero, as PDF does for hex strings: <5>
            // becomes the byte 0x50.
            if (hex.size() % 2) hex.push_back('0');
            for (std::size_t k = 0; k < hex.size(); k += 2)
                bytes.push_back(static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16)));
            r.push_back({Ficha::Hex, bytes});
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
        } else {
            ++i;
        }
    }
    return r;
}

// Joins a surrogate pair into one character: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
// U+1F600. A surrogate without its partner is passed on unchanged, and an odd last byte is
// dropped.
std::u32string utf16be(std::string_view b) {
    std::u32string r;
    for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
        char32_t u = (static_cast<char32_t>(static_cast<uint8_t>(b[i])) << 8) | static_cast<uint8_t>(b[i + 1]);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < b.size()) {
            char32_t lo = (static_cast<char32_t>(static_cast<uint8_t>(b[i + 2])) << 8) | static_cast<uint8_t>(b[i + 3]);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            }
        }
        r.push_back(u);
    }
    return r;
}

// Adds one to a code read as a big-endian number and keeps its length, which matters because codes
// are compared as strings: 00 FF becomes 01 00, and FF FF wraps to 00 00.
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

// Big-endian value, used to compare the ends of a range: 01 2C gives 300.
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

// Walks the tokens with a mode that beginbfchar and beginbfrange set and a word starting with
// "end" clears, so hex strings in other sections, such as the codespace, are ignored. If a code
// appears twice, the later entry replaces the earlier one.
std::map<std::string, std::u32string> leer_tounicode(std::string_view cmap) {
    std::map<std::string, std::u32string> r;
    auto f = fichas(cmap);
    enum { Nada, Char, Range } modo = Nada;
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i].tipo == Ficha::Palabra) {
            if (f[i].valor == "beginbfchar") modo = Char;
            else if (f[i].valor == "beginbfrange") modo = Range;
            else if (f[i].valor.rfind("end", 0) == 0) modo = Nada;
            continue;
        }
        if (modo == Char && i + 1 < f.size() && f[i].tipo == Ficha::Hex && f[i + 1].tipo == Ficha::Hex) {
            r[f[i].valor] = utf16be(f[i + 1].valor);
            ++i;
        } else if (modo == Range && i + 2 < f.size() && f[i].tipo == Ficha::Hex && f[i + 1].tipo == Ficha::Hex) {
            std::string lo = f[i].valor, hi = f[i + 1].valor;
            // A range needs ends of equal length, in ascending order, and at most 65,536 codes,
            // which limits the entries a single range can create.
            if (lo.size() != hi.size() || valor(hi) < valor(lo) || valor(hi) - valor(lo) > 65535) {
                i += 2;
                continue;
            }
            uint64_t n = valor(hi) - valor(lo) + 1;
            if (f[i + 2].tipo == Ficha::Hex) {
                // One destination for the whole range: its last character goes up by one with each
                // code. <0041> <0043> <0061> gives 0041 → a, 0042 → b, 0043 → c. In a longer text
                // the earlier characters stay the same, and an empty destination yields no
                // entries.
                std::u32string destino = utf16be(f[i + 2].valor);
                std::string c = lo;
                for (uint64_t k = 0; k < n && !destino.empty(); ++k) {
                    r[c] = destino;
                    destino.back() += 1;
                    c = mas_uno(c);
                }
                i += 2;
            } else if (f[i + 2].tipo == Ficha::Abre) {
                // Array form, with one destination per code, in order. Elements beyond the range
                // are consumed but not stored, so i lands on the closing bracket and the loop's
                // ++i steps over it.
                std::size_t j = i + 3;
                std::string c = lo;
                for (uint64_t k = 0; j < f.size() && f[j].tipo == Ficha::Hex; ++j, ++k) {
                    if (k < n) r[c] = utf16be(f[j].valor);
                    c = mas_uno(c);
                }
                i = j;
            }
        }
    }
    return r;
}

// Missing resources or a missing Font dictionary give an empty map, and an entry that is not a
// dictionary is left out, so callers must be ready not to find a name.
std::map<std::string, FuentePdf> fuentes_de_pagina(const pdf::Documento& doc, pdf::IdObjeto pagina) {
    std::map<std::string, FuentePdf> r;
    auto rec = recursos_de_pagina(doc, pagina);
    if (!rec) return r;
    const pdf::Diccionario* fuentes = dic(doc, rec->obtener("Font"));
    if (!fuentes) return r;
    for (const auto& [nombre, valor_f] : *fuentes) {
        const pdf::Diccionario* d = doc.diccionario(valor_f);
        if (!d) continue;
        FuentePdf f;
        f.subtipo = std::string(d->nombre("Subtype").value_or(""));
        f.nombre_base = std::string(d->nombre("BaseFont").value_or(""));
        f.subconjunto = quitar_prefijo_subconjunto(f.nombre_base).size() != f.nombre_base.size();
        const pdf::Diccionario* desc = dic(doc, d->obtener("FontDescriptor"));
        const pdf::Diccionario* cid = nullptr;
        // A Type0 font keeps its descriptor and widths in its descendant, so desc is taken from
        // the first one. An encoding other than Identity-H leaves compuesta false.
        if (f.subtipo == "Type0") {
            if (const pdf::Objeto* df = d->obtener("DescendantFonts"))
                if (const pdf::Objeto* a = doc.resolver(*df); a && a->como_array() && !a->como_array()->empty())
                    cid = doc.diccionario(a->como_array()->front());
            if (cid) desc = dic(doc, cid->obtener("FontDescriptor"));
            f.compuesta = d->nombre("Encoding").value_or("") == "Identity-H";
        }
        if (desc) {
            f.incrustada = desc->contiene("FontFile") || desc->contiene("FontFile2") || desc->contiene("FontFile3");
            auto flags = numero(doc, desc->obtener("Flags")).value_or(0);
            // The bit with value 4 marks a symbolic font, whose bytes need not follow a standard
            // encoding; such a font gets codes from ToUnicode alone.
            f.simbolica = (static_cast<int64_t>(flags) & 4) != 0;
            if (auto mw = numero(doc, desc->obtener("MissingWidth"))) f.ancho_por_omision = static_cast<float>(*mw);
        }
        // Caracteres.
        if (const pdf::Objeto* tu = d->obtener("ToUnicode")) {
            if (const pdf::Objeto* s = doc.resolver(*tu); s && s->como_flujo()) {
                if (auto datos = doc.datos_planos(*s->como_flujo(), 1 << 22)) {
                    // Set as soon as the stream is decoded, even if no entry proves usable, and it
                    // then rules out the encoding fallback below.
                    f.con_tounicode = true;
                    // Keeps entries that stand for one character and whose code has the font's
                    // length; a code for the ligature "fi" can't write a single letter. The map
                    // runs in code order and try_emplace keeps the first, so if 20 and A0 both
                    // mean a space, 20 is used.
                    for (const auto& [codigo, texto] : leer_tounicode(*datos))
                        if (texto.size() == 1 && codigo.size() == (f.compuesta ? 2u : 1u))
                            f.codigos.try_emplace(texto[0], codigo);
                }
            }
        }
        if (!f.con_tounicode && !f.compuesta && !f.simbolica) {
            const pdf::Objeto* enc = d->obtener("Encoding");
            std::string base = enc ? std::string(d->nombre("Encoding").value_or("")) : std::string();
            bool diferencias = false;
            if (const pdf::Diccionario* e = dic(doc, enc)) {
                base = std::string(e->nombre("BaseEncoding").value_or(""));
                diferencias = e->contiene("Differences");
            }
            // Differences can reassign any byte, so a font that has them gets no codes here rather
            // than doubtful ones.
            if (!diferencias) {
                if (base == "WinAnsiEncoding") {
                    // A '?' from byte_winansi is taken as no equivalent, except for the question
                    // mark itself; without that test other characters would be written as question
                    // marks.
                    for (char32_t c = 0x20; c < 0x2100; ++c) {
                        uint8_t b = byte_winansi(c);
                        if (b != '?' || c == U'?') f.codigos.try_emplace(c, std::string(1, static_cast<char>(b)));
                    }
                } else if (base.empty() || base == "StandardEncoding") {
                    // In StandardEncoding the bytes 0x27 and 0x60 are curly quotes, so the two
                    // ASCII characters are left out; the rest of this range matches ASCII.
                    for (char32_t c = 0x20; c <= 0x7E; ++c)
                        if (c != U'\'' && c != U'`') f.codigos.try_emplace(c, std::string(1, static_cast<char>(c)));
                }
            }
        }
        // Anchos.
        if (cid) {
            // DW replaces any MissingWidth read above; 1000 is the PDF default when it is absent.
            f.ancho_por_omision = static_cast<float>(numero(doc, cid->obtener("DW")).value_or(1000));
            if (const pdf::Objeto* w = cid->obtener("W"))
                if (const pdf::Objeto* a = doc.resolver(*w); a && a->como_array()) {
                    const auto& v = *a->como_array();
                    // W mixes two forms: a first code with an array of widths, or a first code, a
                    // last code and one width. [3 [500 600] 10 12 250] gives 3 → 500, 4 → 600 and
                    // 10 to 12 → 250. Each form moves i by its own length, and a first item that
                    // is not a number ends the reading, since the position is then lost.
                    for (std::size_t i = 0; i + 1 < v.size();) {
                        auto c1 = v[i].como_numero();
                        if (!c1) break;
                        const pdf::Objeto* sig = doc.resolver(v[i + 1]);
                        auto poner = [&](double c, double wv) {
                            if (c < 0 || c > 65535) return;
                            // Same two-byte key as in codigos, high byte first: 300 is 01 2C.
                            std::string cod{static_cast<char>(static_cast<int>(c) >> 8), static_cast<char>(static_cast<int>(c) & 0xFF)};
                            f.anchos[cod] = static_cast<float>(wv);
                        };
                        if (sig && sig->como_array()) {
                            double c = *c1;
                            for (const auto& x : *sig->como_array()) {
                                if (auto wv = x.como_numero()) poner(c, *wv);
                                c += 1;
                                if (c > 65535) break;
                            }
                            i += 2;
                        } else if (i + 2 < v.size()) {
                            auto c2 = v[i + 1].como_numero();
                            auto wv = v[i + 2].como_numero();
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
            if (const pdf::Objeto* a = doc.resolver(*w); a && a->como_array() && primero >= 0 && primero < 256) {
                // Widths start at FirstChar and go up one code per element, so with FirstChar 32
                // the third width belongs to code 34. An element that is not a number still uses
                // up its code, which keeps the later ones aligned.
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

}  // namespace brevian::motor
