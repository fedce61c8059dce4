/*
 * Works out which characters the text of a PDF page may contain by reading its content streams,
 * without rendering. Each font becomes a table from codes to possible characters, and recorrer
 * passes the entry of each shown code to a visitor supplied by caracteres or puede_tener. The sets
 * are deliberately wide, and whatever cannot be interpreted ends the walk as unknown, which
 * becomes nullopt in one method and true in the other. The document model is loaded on the first
 * query and kept with the analysed fonts, all under one mutex.
 */
#include "motor/servicios/criba_texto.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "motor/comun/winansi.hpp"
#include "motor/fuentes/fuente_pdf.hpp"
#include "motor/comun/contenido_pagina.hpp"
#include "motor/comun/tamanos.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/pdf/lexico.hpp"

namespace brevian::motor {

namespace {

using pdf::IdObjeto;

// Lo que el visor intercala por su cuenta: blancos, saltos de línea y la marca de guion.
constexpr std::array<char32_t, 4> kIntercalados{U' ', U'\r', U'\n', 0x02};
// The page is level 0 and a form met at level 8 is refused, so up to eight nested forms are
// followed.
constexpr int kMaxFormularios = 8;
// 64 shifted left by 20 is 67,108,864 bytes, the limit given to datos_planos for one page stream
// or form.
constexpr std::size_t kMaxContenido = std::size_t{64} << 20;

// Nombres de glifo de la lista de Adobe que se saben leer (el resto no se sabe).
const std::unordered_map<std::string_view, std::vector<char32_t>>& nombres_de_glifo() {
    // Built once and never freed, so the references handed out stay valid until the process ends.
    // The keys are views, so the text behind them has to live as long.
    static const auto* t = [] {
        auto* m = new std::unordered_map<std::string_view, std::vector<char32_t>>;
        // A name may appear more than once, and each appearance adds a character: space gives 0x20
        // and 0xA0, hyphen 0x2D and 0xAD.
        static const std::pair<const char*, char32_t> pares[] = {
            {"space", 0x20}, {"space", 0xA0}, {"exclam", 0x21}, {"quotedbl", 0x22}, {"numbersign", 0x23},
            {"dollar", 0x24}, {"percent", 0x25}, {"ampersand", 0x26}, {"quotesingle", 0x27},
            {"quoteright", 0x2019}, {"parenleft", 0x28}, {"parenright", 0x29}, {"asterisk", 0x2A},
            {"plus", 0x2B}, {"comma", 0x2C}, {"hyphen", 0x2D}, {"hyphen", 0xAD}, {"period", 0x2E},
            {"slash", 0x2F}, {"zero", 0x30}, {"one", 0x31}, {"two", 0x32}, {"three", 0x33}, {"four", 0x34},
            {"five", 0x35}, {"six", 0x36}, {"seven", 0x37}, {"eight", 0x38}, {"nine", 0x39}, {"colon", 0x3A},
            {"semicolon", 0x3B}, {"less", 0x3C}, {"equal", 0x3D}, {"greater", 0x3E}, {"question", 0x3F},
            {"at", 0x40}, {"bracketleft", 0x5B}, {"backslash", 0x5C}, {"bracketright", 0x5D},
            {"asciicircum", 0x5E}, {"underscore", 0x5F}, {"grave", 0x60}, {"quoteleft", 0x2018},
            {"braceleft", 0x7B}, {"bar", 0x7C}, {"braceright", 0x7D}, {"asciitilde", 0x7E},
            {"endash", 0x2013}, {"emdash", 0x2014}, {"quotedblleft", 0x201C}, {"quotedblright", 0x201D},
            {"quotesinglbase", 0x201A}, {"quotedblbase", 0x201E}, {"bullet", 0x2022}, {"ellipsis", 0x2026},
            {"dagger", 0x2020}, {"daggerdbl", 0x2021}, {"perthousand", 0x2030}, {"guilsinglleft", 0x2039},
            {"guilsinglright", 0x203A}, {"Euro", 0x20AC}, {"trademark", 0x2122}, {"fi", 0xFB01}, {"fl", 0xFB02},
            {"exclamdown", 0xA1}, {"cent", 0xA2}, {"sterling", 0xA3}, {"currency", 0xA4}, {"yen", 0xA5},
            {"brokenbar", 0xA6}, {"section", 0xA7}, {"dieresis", 0xA8}, {"copyright", 0xA9},
            {"ordfeminine", 0xAA}, {"guillemotleft", 0xAB}, {"logicalnot", 0xAC}, {"registered", 0xAE},
            {"macron", 0xAF}, {"degree", 0xB0}, {"plusminus", 0xB1}, {"twosuperior", 0xB2},
            {"threesuperior", 0xB3}, {"acute", 0xB4}, {"mu", 0xB5}, {"mu", 0x3BC}, {"paragraph", 0xB6},
            {"periodcentered", 0xB7}, {"cedilla", 0xB8}, {"onesuperior", 0xB9}, {"ordmasculine", 0xBA},
            {"guillemotright", 0xBB}, {"onequarter", 0xBC}, {"onehalf", 0xBD}, {"threequarters", 0xBE},
            {"questiondown", 0xBF}, {"AE", 0xC6}, {"Eth", 0xD0}, {"multiply", 0xD7}, {"Oslash", 0xD8},
            {"Thorn", 0xDE}, {"germandbls", 0xDF}, {"ae", 0xE6}, {"eth", 0xF0}, {"divide", 0xF7},
            {"oslash", 0xF8}, {"thorn", 0xFE}, {"OE", 0x152}, {"oe", 0x153}, {"Scaron", 0x160},
            {"scaron", 0x161}, {"Ydieresis", 0x178}, {"Zcaron", 0x17D}, {"zcaron", 0x17E}, {"florin", 0x192},
            {"circumflex", 0x2C6}, {"tilde", 0x2DC}, {"dotlessi", 0x131},
            {"Agrave", 0xC0}, {"Aacute", 0xC1}, {"Acircumflex", 0xC2}, {"Atilde", 0xC3}, {"Adieresis", 0xC4},
            {"Aring", 0xC5}, {"Ccedilla", 0xC7}, {"Egrave", 0xC8}, {"Eacute", 0xC9}, {"Ecircumflex", 0xCA},
            {"Edieresis", 0xCB}, {"Igrave", 0xCC}, {"Iacute", 0xCD}, {"Icircumflex", 0xCE}, {"Idieresis", 0xCF},
            {"Ntilde", 0xD1}, {"Ograve", 0xD2}, {"Oacute", 0xD3}, {"Ocircumflex", 0xD4}, {"Otilde", 0xD5},
            {"Odieresis", 0xD6}, {"Ugrave", 0xD9}, {"Uacute", 0xDA}, {"Ucircumflex", 0xDB}, {"Udieresis", 0xDC},
            {"Yacute", 0xDD}, {"agrave", 0xE0}, {"aacute", 0xE1}, {"acircumflex", 0xE2}, {"atilde", 0xE3},
            {"adieresis", 0xE4}, {"aring", 0xE5}, {"ccedilla", 0xE7}, {"egrave", 0xE8}, {"eacute", 0xE9},
            {"ecircumflex", 0xEA}, {"edieresis", 0xEB}, {"igrave", 0xEC}, {"iacute", 0xED}, {"icircumflex", 0xEE},
            {"idieresis", 0xEF}, {"ntilde", 0xF1}, {"ograve", 0xF2}, {"oacute", 0xF3}, {"ocircumflex", 0xF4},
            {"otilde", 0xF5}, {"odieresis", 0xF6}, {"ugrave", 0xF9}, {"uacute", 0xFA}, {"ucircumflex", 0xFB},
            {"udieresis", 0xFC}, {"yacute", 0xFD}, {"ydieresis", 0xFF},
        };
        for (const auto& [n, c] : pares) (*m)[n].push_back(c);
        // Static because the one-letter keys are views into this string; a local one would leave
        // them dangling.
        static const std::string letras = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        for (std::size_t i = 0; i < letras.size(); ++i)
            (*m)[std::string_view(letras).substr(i, 1)].push_back(static_cast<char32_t>(letras[i]));
        return m;
    }();
    return *t;
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Carácter de un nombre de glifo: de la tabla, o uniXXXX / uXXXX[XX]; nada si no se sabe.
std::optional<std::vector<char32_t>> glifo(std::string_view n) {
    const auto& t = nombres_de_glifo();
    if (auto it = t.find(n); it != t.end()) return it->second;
    std::string_view cifras;
    // uni takes exactly four digits and u takes four to six. uni20AC gives 0x20AC and u1F600 gives
    // 0x1F600, while uni20 reaches the second form and fails on its n.
    if (n.size() == 7 && n.starts_with("uni")) cifras = n.substr(3);
    else if (n.size() >= 5 && n.size() <= 7 && n[0] == 'u') cifras = n.substr(1);
    else return std::nullopt;
    char32_t v = 0;
    for (char c : cifras) {
        int h = hex(c);
        if (h < 0) return std::nullopt;
        v = v * 16 + char32_t(h);
    }
    // Six digits can exceed the Unicode range, and surrogates are not characters on their own;
    // both count as unknown.
    if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
    return std::vector<char32_t>{v};
}

// Escrituras que el visor reordena o refleja: no se sabe.
bool de_derecha_a_izquierda(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
           (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

// Lo que puede dar un código: sus caracteres, o nada si no se sabe.
struct Codigo {
    bool sabido = false;
    std::vector<char32_t> caracteres;

    // The ligature itself stays in the set. All seven share one list of parts, so fi also admits s
    // and t: the set may be too wide, but it does not miss a part.
    void anadir(char32_t c) {
        caracteres.push_back(c);
        // Las ligaduras latinas salen descompuestas.
        if (c >= 0xFB00 && c <= 0xFB06)
            for (char32_t p : {U'f', U'i', U'l', U's', U't', char32_t(0x17F)}) caracteres.push_back(p);
    }
};

// Table of one font. A null from codigo and an entry with sabido false mean the same to recorrer:
// the page cannot be judged if that code is shown.
struct Fuente {
    bool compuesta = false;       // Identity-H/V: códigos de dos bytes
    std::array<Codigo, 256> simples;
    std::unordered_map<uint32_t, Codigo> compuestos;
    const Codigo* codigo(uint32_t c) const {
        if (!compuesta) return c < 256 ? &simples[c] : nullptr;
        auto it = compuestos.find(c);
        return it == compuestos.end() ? nullptr : &it->second;
    }
};

const pdf::Objeto* resuelto(const pdf::Documento& doc, const pdf::Objeto* o) {
    if (!o) return nullptr;
    return o->es_referencia() ? doc.resolver(*o) : o;
}

// Gives null both for an absent object and for one that is not a dictionary; callers that must
// tell them apart check the original pointer.
const pdf::Diccionario* dic_de(const pdf::Documento& doc, const pdf::Objeto* o) {
    const pdf::Objeto* r = resuelto(doc, o);
    return r ? r->como_diccionario() : nullptr;
}

// ToUnicode por valor de código (el visor lo lee así, sin mirar cuántos bytes tiene); nada si no
// se puede leer o usa otro CMap.
std::optional<std::map<uint32_t, std::u32string>> tounicode(const pdf::Documento& doc, const pdf::Objeto* o) {
    const pdf::Objeto* r = resuelto(doc, o);
    if (!r || !r->como_flujo()) return std::nullopt;
    // The decoded CMap is limited to 1 << 22, that is 4,194,304 bytes. One that uses usecmap
    // depends on another CMap that is not followed here, so it is given up whole.
    auto datos = doc.datos_planos(*r->como_flujo(), 1 << 22);
    if (!datos || datos->find("usecmap") != std::string::npos) return std::nullopt;
    std::map<uint32_t, std::u32string> m;
    for (const auto& [clave, texto] : leer_tounicode(*datos)) {
        // Keys longer than four bytes would not fit in the 32-bit code.
        if (clave.empty() || clave.size() > 4) continue;
        uint32_t v = 0;
        // Bytes are joined with the highest first: 01 02 gives 0x0102, or 258. Keys 41 and 00 41
        // both give 0x41, and the one read last wins.
        for (unsigned char b : clave) v = (v << 8) | b;
        m[v] = texto;
    }
    return m;
}

// Codificación base de una fuente simple: qué carácter da cada byte, o nada si no se sabe.
using Base = std::array<std::optional<std::vector<char32_t>>, 256>;

// La mitad baja de WinAnsi, la estándar y MacRoman juntas (ASCII salvo las comillas de la
// estándar); arriba difieren: no se sabe.
// El carácter WinAnsi de un byte; los que no asigna pueden salir como viñeta.
std::vector<char32_t> de_winansi(int c) {
    char32_t w = caracter_winansi(uint8_t(c));
    if (w != 0xFFFD) return {w};
    return {0x2022};
}

// Each byte below 0x80 gets its WinAnsi character and its own value, and the two quote bytes also
// get their curly forms. Entries from 0x80 up stay empty, which means unknown.
Base base_baja() {
    Base b;
    for (int c = 0; c < 0x80; ++c) {
        std::vector<char32_t> v = de_winansi(c);
        v.push_back(char32_t(c));
        if (c == 0x27) v.push_back(0x2019);
        if (c == 0x60) v.push_back(0x2018);
        b[c] = std::move(v);
    }
    return b;
}

Base base_winansi() {
    Base b;
    for (int c = 0; c < 256; ++c) b[c] = de_winansi(c);
    return b;
}

// A ToUnicode map, when present, decides alone. Otherwise the table comes from a base encoding
// with Differences applied on top. Whatever stays in doubt is left with sabido false; the result
// is not null.
std::shared_ptr<Fuente> analizar_simple(const pdf::Documento& doc, const pdf::Diccionario& f,
                                        std::string_view subtipo) {
    auto r = std::make_shared<Fuente>();
    std::optional<std::map<uint32_t, std::u32string>> tu;
    if (const pdf::Objeto* t = f.obtener("ToUnicode")) {
        tu = tounicode(doc, t);
        if (!tu) return r;  // nada sabido
    }
    // La codificación: sólo las que se saben, y nunca en fuentes simbólicas.
    std::optional<Base> base;
    const pdf::Diccionario* desc = dic_de(doc, f.obtener("FontDescriptor"));
    bool incrustada = desc && (desc->contiene("FontFile") || desc->contiene("FontFile2") || desc->contiene("FontFile3"));
    bool simbolica = false;
    // Value 4 in Flags is the Symbolic bit: 36 & 4 is 4 and marks the font, 32 & 4 is 0 and does
    // not.
    if (desc)
        if (const pdf::Objeto* fl = resuelto(doc, desc->obtener("Flags")); fl && fl->como_entero())
            simbolica = (*fl->como_entero() & 4) != 0;
    std::string_view nombre_base = f.nombre("BaseFont").value_or("");
    // The name is checked as well, because the standard Symbol and ZapfDingbats fonts may come
    // without a descriptor.
    if (nombre_base.find("Symbol") != std::string_view::npos || nombre_base.find("Dingbats") != std::string_view::npos)
        simbolica = true;
    const bool truetype = subtipo == "TrueType";
    const pdf::Objeto* enc = resuelto(doc, f.obtener("Encoding"));
    const pdf::Array* diferencias = nullptr;
    bool codificacion_sabida = !simbolica;
    // An unlisted encoding name gives no base, so only codes named in Differences can then be
    // known.
    auto por_nombre = [&](std::string_view n) -> std::optional<Base> {
        if (n == "WinAnsiEncoding") return base_winansi();
        if (n == "StandardEncoding" || n == "MacRomanEncoding") return base_baja();
        return std::nullopt;
    };
    if (codificacion_sabida) {
        // An embedded font without Encoding follows the encoding inside its font program, which is
        // not read here, so base stays empty.
        if (!enc) {
            // Sin /Encoding el visor usa la estándar o WinAnsi según la fuente: abajo coinciden.
            if (!incrustada) base = base_baja();
        } else if (enc->como_nombre()) {
            base = por_nombre(enc->como_nombre()->bytes);
        } else if (const pdf::Diccionario* e = enc->como_diccionario()) {
            // An embedded Type1 font without BaseEncoding also starts from its built-in encoding
            // and gets no base. A BaseEncoding that is present but is not a name gives none
            // either.
            if (const pdf::Objeto* be = resuelto(doc, e->obtener("BaseEncoding")); be && be->como_nombre()) {
                base = por_nombre(be->como_nombre()->bytes);
            } else if (!be && (!incrustada || truetype || subtipo == "Type3")) {
                base = base_baja();
            }
            if (const pdf::Objeto* d = resuelto(doc, e->obtener("Differences"))) {
                diferencias = d->como_array();
                if (!diferencias) codificacion_sabida = false;
            }
        } else {
            codificacion_sabida = false;
        }
    }
    // Sin base sabida, la mitad de los códigos que no cambian las diferencias no se sabe.
    Base codigos;
    if (codificacion_sabida && base) codigos = *base;
    if (codificacion_sabida && diferencias) {
        // A number sets the current code and each name after it takes the next one: [65 /A /B 200
        // /Euro] sets 65, 66 and 200. A name before the first number leaves the whole encoding
        // unknown.
        int64_t c = -1;
        for (const pdf::Objeto& x : *diferencias) {
            const pdf::Objeto* v = resuelto(doc, &x);
            if (!v) {
                codificacion_sabida = false;
                break;
            }
            if (v->es_entero()) {
                c = *v->como_entero();
            } else if (v->como_nombre() && c >= 0) {
                // An unreadable glyph name overwrites the base entry with nothing, since the base
                // character no longer applies. Codes above 255 are counted but not stored.
                if (c < 256) codigos[c] = glifo(v->como_nombre()->bytes);
                ++c;
            } else {
                codificacion_sabida = false;
                break;
            }
        }
    }
    // Here the known characters are copied into the table. With a ToUnicode map the encoding
    // gathered above is not consulted, not even for codes the map lacks.
    for (uint32_t c = 0; c < 256; ++c) {
        Codigo& k = r->simples[c];
        if (tu) {
            auto it = tu->find(c);
            if (it == tu->end() || it->second.empty()) continue;  // el visor miraría la codificación
            k.sabido = true;
            for (char32_t x : it->second) k.anadir(x);
        } else {
            if (!codificacion_sabida || !codigos[c]) continue;
            k.sabido = true;
            for (char32_t x : *codigos[c]) k.anadir(x);
        }
        // The code's own value is admitted too, except 0. If 0x41 maps to Z, the entry holds both
        // Z and A.
        if (c != 0) k.anadir(c);
    }
    return r;
}

// Simple fonts go to analizar_simple. The rest are marked as composite, and an early return leaves
// compuestos empty, so each of their codes is unknown.
std::shared_ptr<Fuente> analizar(const pdf::Documento& doc, const pdf::Diccionario& f) {
    std::string_view subtipo = f.nombre("Subtype").value_or("");
    if (subtipo == "Type1" || subtipo == "MMType1" || subtipo == "TrueType" || subtipo == "Type3")
        return analizar_simple(doc, f, subtipo);
    auto r = std::make_shared<Fuente>();
    r->compuesta = true;
    if (subtipo != "Type0") return r;
    const pdf::Objeto* enc = resuelto(doc, f.obtener("Encoding"));
    // Identity encodings use two bytes per code, which is the step recorrer relies on. Other CMaps
    // may have codes of mixed length.
    if (!enc || !(enc->es_nombre("Identity-H") || enc->es_nombre("Identity-V"))) return r;
    auto tu = tounicode(doc, f.obtener("ToUnicode"));
    if (!tu) return r;
    for (const auto& [c, texto] : *tu) {
        // Two bytes cannot form a code above 0xFFFF, so such entries could not be reached.
        if (c > 0xFFFF || texto.empty()) continue;
        Codigo& k = r->compuestos[c];
        k.sabido = true;
        for (char32_t x : texto) k.anadir(x);
        if (c != 0) k.anadir(c);
    }
    return r;
}

// One right-to-left character among the possible ones is enough to reject the code.
bool sabido_sin_reordenar(const Codigo& k) {
    if (!k.sabido) return false;
    for (char32_t c : k.caracteres)
        if (de_derecha_a_izquierda(c)) return false;
    return true;
}

// Sabido means the content was read to its end, NoSe that something could not be interpreted, and
// Parado that the visitor asked to stop.
enum class Fin { Sabido, NoSe, Parado };

}  // namespace

// State behind CribaTexto. Its methods do not lock: the public ones take cerrojo before calling
// pagina, and that lock also covers the lazy load and the font cache. orden and modelo are filled
// together by listo.
struct CribaTexto::Interno {
    std::mutex cerrojo;
    pdf::Segmentos bytes;
    int paginas = 0;
    bool xref_valida = false;
    bool preparado = false;
    std::optional<pdf::Documento> modelo;
    std::vector<IdObjeto> orden;
    std::map<std::pair<uint32_t, uint16_t>, std::shared_ptr<Fuente>> fuentes;

    // ¿Se puede contar con el modelo? Se carga la primera vez.
    bool listo() {
        if (preparado) return modelo.has_value();
        // Set before the checks, so a failed load is remembered and not tried again on each query.
        preparado = true;
        // Una revisión de varios trozos pediría copiarla entera: ahí no se criba (los obreros
        // la reciben seguida y sí lo hacen).
        if (!xref_valida || paginas <= 0 || bytes.trozos().size() != 1) return false;
        const pdf::Bytes& b = bytes.trozos().front();
        auto d = pdf::cargar_memoria(std::shared_ptr<const void>(std::make_shared<pdf::Bytes>(b)), b.vista());
        if (!d || d->trailer.contiene("Encrypt")) return false;
        auto o = paginas_en_orden(*d);
        // The page count has to agree with the one given by the caller; otherwise an index could
        // point to a different page here.
        if (!o || o->size() != std::size_t(paginas)) return false;
        orden = std::move(*o);
        modelo = std::move(*d);
        return true;
    }

    // Fonts are cached by object number and generation, including a null for ids that are not
    // dictionaries. A direct font has no id and gives null, so text shown with it makes the page
    // unknown. The map owns the font, so the raw pointer stays valid while its entry does.
    const Fuente* fuente(const pdf::Objeto& valor) {
        auto id = valor.como_referencia();
        if (!id) return nullptr;
        auto clave = std::pair{id->numero, id->generacion};
        auto it = fuentes.find(clave);
        if (it == fuentes.end()) {
            const pdf::Diccionario* d = modelo->diccionario(*id);
            it = fuentes.emplace(clave, d ? analizar(*modelo, *d) : nullptr).first;
        }
        return it->second.get();
    }

    using Visitar = std::function<bool(const Codigo&)>;

    // Recorre un flujo de contenido con sus recursos; `actual` es la fuente en curso.
    Fin recorrer(std::string_view datos, const pdf::Diccionario* recursos, const Fuente*& actual, int nivel,
                 std::set<std::pair<uint32_t, uint16_t>>& formularios, const Visitar& visitar) {
        const pdf::Documento& doc = *modelo;
        // Returns the entry unresolved, because fuente and the Do operator need its reference.
        auto recurso = [&](std::string_view tipo, const std::string& nombre) -> const pdf::Objeto* {
            const pdf::Diccionario* t = recursos ? dic_de(doc, recursos->obtener(tipo)) : nullptr;
            return t ? t->obtener(nombre) : nullptr;
        };
        pdf::detalle::Lexico lx(datos);
        // Operands come before their operator, so strings and the last name seen are gathered here
        // until an operator uses them.
        std::vector<std::string> cadenas;
        std::string nombre;
        // Of the graphics state only the font matters here, so q and Q save and restore just that.
        std::vector<const Fuente*> pila;
        bool real_en_marca = false;
        while (true) {
            pdf::detalle::Token t = lx.siguiente();
            switch (t.tipo) {
                case pdf::detalle::Tok::Fin: return Fin::Sabido;
                case pdf::detalle::Tok::Error:
                case pdf::detalle::Tok::AbreLlave:
                case pdf::detalle::Tok::CierraLlave: return Fin::NoSe;
                case pdf::detalle::Tok::Cadena:
                case pdf::detalle::Tok::CadenaHex: cadenas.push_back(std::move(t.bytes)); break;
                case pdf::detalle::Tok::Nombre: nombre = std::move(t.bytes); break;
                case pdf::detalle::Tok::AbreDic: {
                    // The whole dictionary is consumed, so names and strings inside it are not
                    // taken for operands.
                    auto o = pdf::detalle::leer_objeto_desde(lx, std::move(t), 0);
                    if (!o || !o->como_diccionario()) return Fin::NoSe;
                    if (o->como_diccionario()->contiene("ActualText")) real_en_marca = true;
                    break;
                }
                case pdf::detalle::Tok::Palabra: {
                    std::string_view op = t.texto;
                    if (op == "Tj" || op == "TJ" || op == "'" || op == "\"") {
                        // With no strings the loop below does not run, so a missing font matters
                        // only when there is text to show.
                        if (!cadenas.empty() && !actual) return Fin::NoSe;
                        for (const std::string& s : cadenas) {
                            // An odd length cannot be split into two-byte codes, so the string is
                            // not guessed at.
                            if (actual->compuesta && s.size() % 2 != 0) return Fin::NoSe;
                            std::size_t paso = actual->compuesta ? 2 : 1;
                            for (std::size_t i = 0; i + paso <= s.size(); i += paso) {
                                uint32_t c = static_cast<unsigned char>(s[i]);
                                // The first byte is the high one: 01 41 gives 0x0141, or 321.
                                if (paso == 2) c = (c << 8) | static_cast<unsigned char>(s[i + 1]);
                                const Codigo* k = actual->codigo(c);
                                if (!k || !sabido_sin_reordenar(*k)) return Fin::NoSe;
                                if (!visitar(*k)) return Fin::Parado;
                            }
                        }
                    } else if (op == "Tf") {
                        const pdf::Objeto* f = recurso("Font", nombre);
                        // A font that is not found is no failure yet; the walk ends only if text
                        // is shown with it.
                        actual = f ? fuente(*f) : nullptr;
                    } else if (op == "q") {
                        pila.push_back(actual);
                    } else if (op == "Q") {
                        // A Q without its q is ignored and the font stays as it was.
                        if (!pila.empty()) {
                            actual = pila.back();
                            pila.pop_back();
                        }
                    } else if (op == "gs") {
                        const pdf::Diccionario* g = dic_de(doc, recurso("ExtGState", nombre));
                        // A graphics state can also set the font. That route is not followed, so
                        // the font in use would be wrong from here on.
                        if (g && g->contiene("Font")) return Fin::NoSe;
                    } else if (op == "BDC") {
                        // ActualText replaces the text of the marked content, so the shown codes
                        // no longer tell which characters come out.
                        if (real_en_marca) return Fin::NoSe;
                        if (!nombre.empty()) {
                            // nombre holds the last name, so in /Span /MC0 BDC it is MC0. A name
                            // absent from Properties is let through, but an entry that cannot be
                            // read as a dictionary is not.
                            const pdf::Objeto* p = recurso("Properties", nombre);
                            const pdf::Diccionario* d = p ? dic_de(doc, p) : nullptr;
                            if (p && (!d || d->contiene("ActualText"))) return Fin::NoSe;
                        }
                    } else if (op == "BI" || op == "ID" || op == "EI") {
                        // Inline image data is raw bytes that the lexer could take for tokens, so
                        // the page is given up.
                        return Fin::NoSe;
                    } else if (op == "Do") {
                        const pdf::Objeto* x = recurso("XObject", nombre);
                        auto id = x ? x->como_referencia() : std::nullopt;
                        const pdf::Objeto* o = id ? doc.objeto(*id) : nullptr;
                        const pdf::Flujo* fl = o ? o->como_flujo() : nullptr;
                        // A name absent from the resources is skipped. An entry that is there but
                        // does not lead to a stream by reference is unknown.
                        if (x && !fl) return Fin::NoSe;
                        if (fl && fl->dic.es_tipo("Form", "Subtype")) {
                            auto clave = std::pair{id->numero, id->generacion};
                            // formularios holds the forms open at this moment. Failing to insert
                            // one means that it draws itself, directly or through others.
                            if (nivel >= kMaxFormularios || !formularios.insert(clave).second) return Fin::NoSe;
                            auto contenido = doc.datos_planos(*fl, kMaxContenido);
                            if (!contenido) return Fin::NoSe;
                            const pdf::Diccionario* propios = dic_de(doc, fl->dic.obtener("Resources"));
                            // The form starts with the current font but works on its own pointer,
                            // so a Tf inside it does not change the font of the caller.
                            const Fuente* dentro = actual;
                            Fin r = recorrer(*contenido, propios ? propios : recursos, dentro, nivel + 1, formularios,
                                             visitar);
                            // Removed once read, so the same form can be drawn again later on the
                            // page.
                            formularios.erase(clave);
                            if (r != Fin::Sabido) return r;
                        }
                    }
                    // Operands belong to a single operator. Without this, the strings of one Tj
                    // would be read again at the next.
                    cadenas.clear();
                    nombre.clear();
                    real_en_marca = false;
                    break;
                }
                // Numbers and array brackets are passed over, so [(Ho) -20 (la)] TJ simply leaves
                // two strings in cadenas.
                default: break;
            }
        }
    }

    Fin pagina(int indice, const Visitar& visitar) {
        if (!listo() || indice < 0 || std::size_t(indice) >= orden.size()) return Fin::NoSe;
        const pdf::Documento& doc = *modelo;
        IdObjeto pid = orden[std::size_t(indice)];
        const pdf::Diccionario* pd = doc.diccionario(pid);
        if (!pd) return Fin::NoSe;
        const pdf::Diccionario* recursos = nullptr;
        // recursos may point inside this object, so it has to stay alive until recorrer returns.
        std::optional<pdf::Objeto> heredados = atributo_heredado(doc, pid, "Resources");
        if (heredados) {
            recursos = dic_de(doc, &*heredados);
            if (!recursos) return Fin::NoSe;
        }
        auto ids = doc.contenidos_pagina(pid);
        // A page without Contents is simply empty and counts as known. Contents that yields no
        // stream does not.
        if (ids.empty() && pd->contiene("Contents")) return Fin::NoSe;
        std::string datos;
        for (const IdObjeto& id : ids) {
            const pdf::Objeto* o = doc.objeto(id);
            if (!o || !o->como_flujo()) return Fin::NoSe;
            auto d = doc.datos_planos(*o->como_flujo(), kMaxContenido);
            if (!d) return Fin::NoSe;
            // The streams are read as one. Without a separator, a Q ending one and a q starting
            // the next would join into the word Qq.
            if (!datos.empty()) datos.push_back('\n');
            datos += *d;
        }
        const Fuente* actual = nullptr;
        std::set<std::pair<uint32_t, uint16_t>> formularios;
        return recorrer(datos, recursos, actual, 0, formularios, visitar);
    }
};

CribaTexto::CribaTexto(pdf::Segmentos bytes, int paginas, bool xref_valida) : d_(std::make_unique<Interno>()) {
    // Nothing is parsed here; the bytes are kept until the first query calls listo.
    d_->bytes = std::move(bytes);
    d_->paginas = paginas;
    d_->xref_valida = xref_valida;
}

CribaTexto::~CribaTexto() = default;

std::optional<std::vector<char32_t>> CribaTexto::caracteres(int indice) {
    std::lock_guard<std::mutex> l(d_->cerrojo);
    // The set begins with what the viewer may insert, so even an empty page returns those four. It
    // also leaves the result sorted and without duplicates.
    std::set<char32_t> r(kIntercalados.begin(), kIntercalados.end());
    Fin f = d_->pagina(indice, [&](const Codigo& k) {
        r.insert(k.caracteres.begin(), k.caracteres.end());
        return true;
    });
    if (f != Fin::Sabido) return std::nullopt;
    return std::vector<char32_t>(r.begin(), r.end());
}

// False means that the page was read to its end and at least one wanted character cannot appear on
// it. Any doubt gives true, so true does not promise a match.
bool CribaTexto::puede_tener(int indice, const std::vector<char32_t>& buscados,
                             const std::function<char32_t(char32_t)>& forma) {
    // The wanted characters are compared as given with forma(c) of those on the page, so they have
    // to arrive already in that form.
    std::vector<char32_t> faltan(buscados.begin(), buscados.end());
    std::sort(faltan.begin(), faltan.end());
    // Duplicates have to go, since each remaining character gets its own bit and the search below
    // needs a sorted list.
    faltan.erase(std::unique(faltan.begin(), faltan.end()), faltan.end());
    // Characters the viewer may insert prove nothing by their absence from the content, so they
    // are not looked for.
    for (char32_t c : kIntercalados) std::erase(faltan, forma(c));
    // With nothing left to look for, or more characters than the 64 bits of hallados, the page is
    // not ruled out.
    if (faltan.empty() || faltan.size() > 64) return true;
    uint64_t hallados = 0;
    // Three characters give (1 << 3) - 1 = 7, one bit for each. The case of 64 is apart because
    // shifting a 64-bit value by 64 is undefined.
    const uint64_t todos = faltan.size() == 64 ? ~uint64_t{0} : (uint64_t{1} << faltan.size()) - 1;
    std::lock_guard<std::mutex> l(d_->cerrojo);
    Fin f = d_->pagina(indice, [&](const Codigo& k) {
        for (char32_t c : k.caracteres) {
            char32_t x = forma(c);
            auto it = std::lower_bound(faltan.begin(), faltan.end(), x);
            if (it != faltan.end() && *it == x) hallados |= uint64_t{1} << (it - faltan.begin());
        }
        // Returning false once all bits are set ends the walk as Parado, so the rest of the page
        // is not read.
        return hallados != todos;
    });
    return f != Fin::Sabido || hallados == todos;
}

}  // namespace brevian::motor
