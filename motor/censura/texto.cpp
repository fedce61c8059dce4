// Cortar glifos de los operadores que muestran texto: los glifos bajo una marca se quitan y
// su avance se sustituye por un ajuste de TJ, de modo que el resto no se mueve. Lo que no se
// puede cortar con seguridad se quita entero.
#include <algorithm>
#include <cmath>

#include "motor/anotaciones/anotacion.hpp"
#include "motor/censura/recorrido.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/comun/winansi.hpp"
#include "motor/fuentes/estandar.hpp"
#include "motor/fuentes/fuente_pdf.hpp"

namespace brevian::motor::censura {

using pdf::Array;
using pdf::Diccionario;
using pdf::Objeto;
using pdf::Operacion;

namespace {

// Follows a reference before reading, so direct and indirect numbers look the same to the callers.
// A null pointer, an unresolved reference and a non-numeric object all give nullopt, which lets
// callers chain value_or or stop parsing.
std::optional<float> numero(const pdf::Documento& doc, const Objeto* o) {
    if (!o) return std::nullopt;
    const Objeto* r = doc.resolver(*o);
    if (!r) return std::nullopt;
    auto n = r->como_numero();
    if (!n) return std::nullopt;
    return static_cast<float>(*n);
}


// Converting an out-of-range float to an integer is undefined behaviour, so the value is clamped
// first. The negated comparison also sends NaN to 0.
uint32_t a_codigo(float v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0f) return 4294967295u;
    return static_cast<uint32_t>(v);
}

// Reads the widths of a Type0 font, where codes take two bytes and, under the Identity encodings,
// equal the CIDs that index /W. An early return before `usable` is set leaves the font unusable,
// and the caller then removes the whole operator. A malformed /W merely ends the loop: the entries
// read so far stay and the other codes fall back to /DW.
AnchosFuente anchos_compuesta(const pdf::Documento& doc, const Diccionario& f) {
    AnchosFuente a;
    a.bytes_por_codigo = 2;
    const Objeto* enc = f.obtener("Encoding");
    if (!enc || !(enc->es_nombre("Identity-H") || enc->es_nombre("Identity-V"))) return a;
    a.vertical = enc->es_nombre("Identity-V");
    const Objeto* desc = f.obtener("DescendantFonts");
    const Objeto* dr = desc ? doc.resolver(*desc) : nullptr;
    if (!dr || !dr->como_array() || dr->como_array()->empty()) return a;
    const Diccionario* d = doc.diccionario(dr->como_array()->front());
    if (!d) return a;
    a.usable = true;
    a.ancho_por_omision = numero(doc, d->obtener("DW")).value_or(1000);
    const Objeto* w = d->obtener("W");
    const Objeto* wr = w ? doc.resolver(*w) : nullptr;
    if (!wr || !wr->como_array()) return a;
    const Array& lista = *wr->como_array();
    std::size_t i = 0;
    // /W mixes two forms: a first code with an array of widths, or first code, last code and one
    // width. For [10 [500 600] 20 22 700], codes 10 and 11 get 500 and 600, and codes 20 to 22 get
    // 700. The index advances by 2 or by 3 accordingly.
    while (i < lista.size()) {
        auto c = numero(doc, &lista[i]);
        if (!c || i + 1 >= lista.size()) break;
        const Objeto* sig = doc.resolver(lista[i + 1]);
        if (!sig) break;
        uint32_t primero = a_codigo(*c);
        if (const Array* grupo = sig->como_array()) {
            for (std::size_t j = 0; j < grupo->size(); ++j)
                if (auto v = numero(doc, &(*grupo)[j])) a.anchos[primero + static_cast<uint32_t>(j)] = *v;
            i += 2;
        } else {
            if (i + 2 >= lista.size()) break;
            auto ultimo = numero(doc, sig);
            auto ancho = numero(doc, &lista[i + 2]);
            if (!ultimo || !ancho) break;
            // Limits one range to 65536 entries, so a huge last code cannot fill the map: with
            // first 100 and last 4000000000 it stops at 65635. The 64-bit counter keeps the sum
            // from wrapping and lets the loop end even when `fin` is the largest 32-bit value. A
            // last code below the first adds nothing.
            uint64_t fin = std::min<uint64_t>(a_codigo(*ultimo), uint64_t{primero} + 65535);
            for (uint64_t k = primero; k <= fin; ++k) a.anchos[static_cast<uint32_t>(k)] = *ancho;
            i += 3;
        }
    }
    return a;
}

// Reads the widths of a one-byte font, converted to thousandths of text space. /Widths is indexed
// from /FirstChar, or from 0 if that is absent, and codes outside it take /MissingWidth, or 0
// without one.
AnchosFuente anchos_simple(const pdf::Documento& doc, const Diccionario& f) {
    AnchosFuente a;
    std::vector<float> w = leer_numeros(doc, f.obtener("Widths"));
    if (w.empty()) {
        // Sin /Widths: las métricas de la fuente estándar que nombra, si lo es.
        if (auto estandar = anchos_fuente_estandar(doc, f)) {
            a.usable = true;
            a.anchos = std::move(*estandar);
            // The standard metrics have no fallback width, so a code missing from the map is
            // unknown rather than zero wide. The rewriting gives up on the operator if it has to
            // remove such a code.
            a.con_omision = false;
        }
        return a;
    }
    a.usable = true;
    uint32_t primero = 0;
    if (auto fc = numero(doc, f.obtener("FirstChar"))) primero = a_codigo(*fc);
    float escala = 1;
    if (f.es_tipo("Type3", "Subtype")) {
        std::vector<float> fm = leer_numeros(doc, f.obtener("FontMatrix"));
        // Type3 widths are in glyph space and the font matrix takes them to text space. With a
        // first matrix element of 0.01 the scale is 10, so a width of 50 becomes 500 thousandths.
        if (!fm.empty()) escala = fm[0] * 1000;
    }
    for (std::size_t i = 0; i < w.size(); ++i) a.anchos[primero + static_cast<uint32_t>(i)] = escala * w[i];
    if (const Diccionario* fd = f.obtener("FontDescriptor") ? doc.diccionario(*f.obtener("FontDescriptor")) : nullptr)
        if (auto mw = numero(doc, fd->obtener("MissingWidth"))) a.ancho_por_omision = escala * *mw;
    return a;
}

// Writes out the kept bytes and the accumulated adjustment, and resets both. An adjustment of
// 0.0001 or less in size is not written but stays in `ajuste`, so it still counts towards later
// ones.
void vaciar_pendientes_tj(Array& resultado, std::string& bytes, float& ajuste) {
    if (!bytes.empty()) {
        resultado.push_back(Objeto::hex(std::move(bytes)));
        bytes.clear();
    }
    if (std::fabs(ajuste) > 0.0001f) {
        resultado.push_back(Objeto(static_cast<double>(ajuste)));
        ajuste = 0;
    }
}

// Qué lee PDFium de cada código: /ToUnicode, o en una fuente simple su /Differences para
// saber qué códigos son espacios.
void caracteres_de_fuente(const pdf::Documento& doc, const Diccionario& f, AnchosFuente& a) {
    if (const Objeto* tu = f.obtener("ToUnicode"))
        if (const Objeto* s = doc.resolver(*tu); s && s->como_flujo())
            if (auto datos = doc.datos_planos(*s->como_flujo(), 4u << 20))
                for (auto& [bytes, texto] : leer_tounicode(*datos)) {
                    // The map is keyed by a number alone, so an entry of another byte length would
                    // collide with a real code. Bytes combine with the high one first: 01 20 gives
                    // 288.
                    if (bytes.size() != a.bytes_por_codigo) continue;
                    uint32_t c = 0;
                    for (unsigned char b : bytes) c = (c << 8) | b;
                    a.unicode[c] = std::move(texto);
                }
    a.espacios.insert(32);
    if (a.bytes_por_codigo == 1)
        if (const Diccionario* enc = f.obtener("Encoding") ? doc.diccionario(*f.obtener("Encoding")) : nullptr)
            if (const Objeto* dif = enc->obtener("Differences"); dif && doc.resolver(*dif) &&
                                                                 doc.resolver(*dif)->como_array()) {
                // In /Differences a number sets the current code and each name after it takes the
                // next one. [32 /space /exclam 65 /A] marks 32 as a space and unmarks 33 and 65.
                // Names before the first number are ignored because the code is still -1.
                int64_t codigo = -1;
                for (const Objeto& o : *doc.resolver(*dif)->como_array()) {
                    if (auto n = o.como_entero()) {
                        codigo = *n;
                    } else if (const pdf::Nombre* g = o.como_nombre(); g && codigo >= 0) {
                        if (g->bytes == "space") a.espacios.insert(static_cast<uint32_t>(codigo));
                        else a.espacios.erase(static_cast<uint32_t>(codigo));
                        ++codigo;
                    }
                }
            }
    // Runs last so that /ToUnicode prevails over both the default 32 and /Differences. Just a text
    // of exactly one space counts; a code mapped to something longer is treated as an ordinary
    // glyph.
    for (const auto& [c, t] : a.unicode) {
        if (t == U" ") a.espacios.insert(c);
        else a.espacios.erase(c);
    }
}

// Una bandera por código a partir de los caracteres de PDFium. PDFium da uno o varios
// caracteres por código (los de su /ToUnicode), pero se salta un espacio que sigue a otro
// (también al que genera él por un ajuste de TJ): un código de espacio sin su carácter se
// queda. Nada si no casan.
std::optional<std::vector<bool>> banderas_por_codigo(const CaracteresObjeto& c, const std::vector<uint32_t>& codigos,
                                                     const AnchosFuente& af) {
    // Without one character per flag there is nothing to align by, so the flags are accepted only
    // if there are exactly as many as codes.
    if (c.caracteres.size() != c.banderas.size()) {
        if (c.banderas.size() != codigos.size()) return std::nullopt;
        return c.banderas;
    }
    std::vector<bool> r;
    r.reserve(codigos.size());
    std::size_t j = 0;
    const std::size_t n = c.caracteres.size();
    for (uint32_t codigo : codigos) {
        if (af.espacios.contains(codigo)) {
            // A space code consumes a character only if a space is next. With codes 32 32 and a
            // single space character, the first takes its flag and the second gets false, so it is
            // kept.
            if (j < n && c.caracteres[j] == U' ') {
                r.push_back(c.banderas[j++]);
            } else {
                r.push_back(false);
            }
            continue;
        }
        auto it = af.unicode.find(codigo);
        // A code may stand for several characters, and one covered character condemns the whole
        // glyph. A ligature mapped to "fi" with flags false and true yields a single true. A code
        // without a mapping is taken as one character.
        const std::size_t k = it != af.unicode.end() && !it->second.empty() ? it->second.size() : 1;
        if (j + k > n) return std::nullopt;
        bool bajo = false;
        for (std::size_t i = 0; i < k; ++i, ++j) {
            // A space where a glyph's character should be means the two sequences have drifted
            // apart. Going on would assign flags to the wrong glyphs.
            if (c.caracteres[j] == U' ') return std::nullopt;
            bajo = bajo || c.banderas[j];
        }
        r.push_back(bajo);
    }
    // Leftover characters also mean a mismatch, even though each code found its share.
    if (j != n) return std::nullopt;
    return r;
}

}  // namespace

// Gives nothing if the name does not lead to a plain dictionary. A font that exists but cannot be
// measured comes back with `usable` false, which the caller reports with a different reason.
std::optional<AnchosFuente> anchos_de_fuente(const pdf::Documento& doc, const Diccionario& fuentes,
                                             const std::string& nombre) {
    const Objeto* e = fuentes.obtener(nombre);
    const Objeto* r = e ? doc.resolver(*e) : nullptr;
    if (!r || !r->es_diccionario() || r->es_flujo()) return std::nullopt;
    const Diccionario& f = *r->como_diccionario();
    const Objeto* st = f.obtener("Subtype");
    AnchosFuente a = st && st->es_nombre("Type0") ? anchos_compuesta(doc, f) : anchos_simple(doc, f);
    // Must follow the width reading, since it relies on `bytes_por_codigo` to filter the
    // /ToUnicode entries.
    caracteres_de_fuente(doc, f, a);
    return a;
}

// Leaves the operator as it is when no mark touches it, cuts single glyphs when flags, codes and
// widths all agree, and otherwise removes it whole through `entero`. Nothing reaches `salida`
// until the cut has fully succeeded, so giving up midway leaves no partial output. `motivo` is set
// ahead of the checks it explains, because `entero` reads it when called.
void reescribir_operador_texto(const Operacion& op, const MarcasObjetoTexto* marcas, EstadoContenido& e,
                               PaginaCensura& p, std::vector<Operacion>& salida) {
    const bool comillas = op.operador == "\"";
    const bool apostrofo = op.operador == "'";
    if (!marcas || !*marcas) {
        salida.push_back(op);
        return;
    }
    const std::vector<bool>& banderas = (*marcas)->banderas;
    std::size_t ciertas = 0;
    for (bool b : banderas) ciertas += b;
    // Dentro de un texto de sustitución, los caracteres de PDFium son los de ese texto
    // repartidos por el objeto, no sus glifos: no se sabe cuáles tapa la marca, y un objeto
    // que la toca se quita entero aunque ninguno de esos caracteres quede debajo.
    const bool sustitucion = std::any_of(e.marcado.begin(), e.marcado.end(),
                                         [](const SeccionMarcada& s) { return s.sustitucion; });
    // An empty flag list is not proof that nothing is covered, so it goes on to the matching below
    // instead of keeping the operator.
    if (!sustitucion && !banderas.empty() && ciertas == 0) {
        salida.push_back(op);
        return;
    }

    // Quitar el operador entero se lleva también el texto que no estaba bajo las marcas: el
    // aviso dice cuál.
    const char* motivo = "sus caracteres no casan con el contenido";
    const bool todas = std::all_of(banderas.begin(), banderas.end(), [](bool b) { return b; });
    auto entero = [&] {
        ++p.informe->operadores_eliminados_enteros;
        if (sustitucion && !todas) {
            p.informe->avisos.push_back(formatear(
                "página {}: se ha quitado entero un texto que no estaba marcado del todo, porque su texto de "
                "sustitución (ActualText) no dice qué caracteres quedan bajo la marca",
                p.numero));
        } else if (std::string_view fuera = recortar_espacios((*marcas)->fuera); !fuera.empty()) {
            std::string texto;
            std::size_t n = 0;
            // Counts decoded characters rather than bytes, so the notice quotes at most 60 without
            // splitting a UTF-8 sequence. The ellipsis is added just when text remains.
            for (std::size_t i = 0; i < fuera.size() && n < 60; ++n) utf8::anadir(texto, utf8::siguiente(fuera, i));
            if (n == 60 && texto.size() < fuera.size()) texto += "…";
            p.informe->avisos.push_back(formatear(
                "página {}: también se ha quitado «{}», que no estaba marcado, porque {}", p.numero, texto, motivo));
        }
        // The quote operators do more than show text: both move to the next line, and the double
        // quote also sets word and character spacing. Those effects reach later text, so they are
        // written out even though the string goes.
        if (comillas) {
            if (op.operandos.size() >= 1) salida.push_back({"Tw", {op.operandos[0]}});
            if (op.operandos.size() >= 2) salida.push_back({"Tc", {op.operandos[1]}});
            salida.push_back({"T*", {}});
        } else if (apostrofo) {
            salida.push_back({"T*", {}});
        }
    };

    if (sustitucion) return entero();
    motivo = "no tiene fuente";
    if (!e.g.fuente) return entero();
    const AnchosFuente* af = nullptr;
    // Widths are cached by font name in the content state. The pointer stays valid after insertion
    // because std::map does not move its elements.
    if (auto it = e.anchos.find(*e.g.fuente); it != e.anchos.end()) {
        af = &it->second;
    } else if (auto nuevo = anchos_de_fuente(*p.doc, p.fuentes, *e.g.fuente)) {
        af = &e.anchos.emplace(*e.g.fuente, std::move(*nuevo)).first->second;
    }
    if (!af) return entero();
    motivo = af->vertical ? "su fuente es vertical" : "no se conocen los anchos de su fuente";
    if (!af->usable || af->vertical) return entero();
    motivo = "su tamaño o su escala son nulos";
    // The size is a divisor in the adjustment below, and with a zero horizontal scale no TJ number
    // could produce an advance.
    if (std::fabs(e.g.tamano) < 0.000001f || std::fabs(e.g.escala) < 0.000001f) return entero();
    motivo = "sus caracteres no casan con el contenido";

    Array fuente;
    if (op.operador == "TJ") {
        if (op.operandos.empty() || !op.operandos[0].como_array()) return entero();
        fuente = *op.operandos[0].como_array();
    } else if (comillas) {
        // The operands are word spacing, character spacing and string. Checking for three here is
        // what allows the first two to be read without a check when writing the result.
        if (op.operandos.size() < 3) return entero();
        fuente.push_back(op.operandos[2]);
    } else {
        if (op.operandos.empty()) return entero();
        fuente.push_back(op.operandos[0]);
    }

    const std::size_t bpc = af->bytes_por_codigo;
    std::vector<uint32_t> codigos;
    // A first pass gathers the codes of the whole operator, because the flags cover it as a whole
    // and not string by string. It also rejects elements that are neither numbers nor strings, and
    // strings that end in half a code, so the second pass can read them unchecked.
    for (const Objeto& el : fuente) {
        if (el.es_numero()) continue;
        const pdf::Cadena* s = el.como_cadena();
        if (!s || s->bytes.size() % bpc != 0) return entero();
        for (std::size_t k = 0; k < s->bytes.size(); k += bpc) {
            uint32_t codigo = 0;
            for (std::size_t b = 0; b < bpc; ++b) codigo = (codigo << 8) | static_cast<unsigned char>(s->bytes[k + b]);
            codigos.push_back(codigo);
        }
    }
    const std::optional<std::vector<bool>> por_codigo = banderas_por_codigo(**marcas, codigos, *af);
    if (!por_codigo) return entero();
    // Counts again by code, since the earlier count was of characters: a ligature with two covered
    // characters is one removed glyph in the report.
    ciertas = 0;
    for (bool b : *por_codigo) ciertas += b;

    std::size_t g = 0;
    std::string pendientes;
    float ajuste = 0;
    Array resultado;
    for (const Objeto& el : fuente) {
        if (el.es_numero()) {
            // Original adjustments keep their place among the strings. In [(AB) -50 (C)], removing
            // a B 600 wide with no extra spacing gives <41> -600 -50 <43>; consecutive numbers in
            // TJ add up, so C does not move.
            vaciar_pendientes_tj(resultado, pendientes, ajuste);
            resultado.push_back(el);
            continue;
        }
        const pdf::Cadena* s = el.como_cadena();
        for (std::size_t k = 0; k < s->bytes.size(); k += bpc) {
            const uint32_t codigo = codigos[g];
            if ((*por_codigo)[g]) {
                if (!pendientes.empty()) {
                    resultado.push_back(Objeto::hex(std::move(pendientes)));
                    pendientes.clear();
                }
                auto it = af->anchos.find(codigo);
                if (it == af->anchos.end() && !af->con_omision) {
                    motivo = "no se conocen los anchos de su fuente";
                    return entero();
                }
                float ancho = it != af->anchos.end() ? it->second : af->ancho_por_omision;
                // PDF applies word spacing to the single-byte code 32 alone, not to a two-byte
                // code of the same value.
                float sw = (codigo == 32 && bpc == 1) ? e.g.tw : 0;
                // TJ numbers are subtracted in thousandths of the font size, so a negative one
                // moves forward. With width 500, character spacing 1.2 and size 12, the result is
                // -(100 + 500) = -600, which advances 7.2 units, as the glyph did. Horizontal
                // scale multiplies both sides and cancels out. Spacing comes from `e.g` and not
                // from the operands, so the state must be up to date on entry.
                ajuste -= 1000 * (sw + e.g.tc) / e.g.tamano + ancho;
            } else {
                // The gap left by removed glyphs has to be written before the next kept byte, or
                // that glyph would be drawn too early.
                if (std::fabs(ajuste) > 0.0001f) {
                    resultado.push_back(Objeto(static_cast<double>(ajuste)));
                    ajuste = 0;
                }
                pendientes.append(s->bytes, k, bpc);
            }
            ++g;
        }
    }
    vaciar_pendientes_tj(resultado, pendientes, ajuste);
    // TJ neither changes line nor sets spacing, so what the quote operators do is spelled out
    // first, in the order they apply it: spacing, next line, text.
    if (comillas) {
        salida.push_back({"Tw", {op.operandos[0]}});
        salida.push_back({"Tc", {op.operandos[1]}});
        salida.push_back({"T*", {}});
    } else if (apostrofo) {
        salida.push_back({"T*", {}});
    }
    // The result is a TJ whatever the original operator was, since Tj cannot hold adjustments. If
    // all the glyphs go, the array still carries their advance, so the text that follows stays in
    // place.
    salida.push_back({"TJ", {Objeto(std::move(resultado))}});
    p.informe->glifos_eliminados += ciertas;
}

}  // namespace brevian::motor::censura
