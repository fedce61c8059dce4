/*
 * Supports page-level work on PDFs: converts text strings, finds inherited resources, appends
 * content, decodes simple images and reads the bookmark tree. Text passes through code points:
 * caracteres_utf8 takes UTF-8 apart, anadir_utf8 puts it together, and the conversions build on
 * them. leer_marcadores loads its own document, numbers the pages with ids_de_paginas_documento
 * and resolves targets with pagina_de_destino. Documents may be malformed, so the walks along
 * Parent, name trees and bookmarks have fixed limits, and unsuitable data tends to give an empty
 * result instead of an error.
 */
#include "motor/src/paginas_apoyo.hpp"

#include <ctime>
#include <unordered_map>
#include <unordered_set>

#include "motor/src/documento.hpp"
#include "motor/src/imagen.hpp"

namespace brevian::motor::local {

using namespace brevian::pdf;

// Keeps the order of doc.paginas(); leer_marcadores relies on it to turn a place in this list into
// a page position counted from zero.
std::vector<IdObjeto> ids_de_paginas_documento(const Documento& doc) {
    std::vector<IdObjeto> v;
    auto m = doc.paginas();
    v.reserve(m.size());
    for (const auto& [n, id] : m) v.push_back(id);
    return v;
}

namespace {

// U+20AC, for example, takes the three-byte branch and gives E2 82 AC. Surrogates and values above
// U+10FFFF are not checked here, so callers replace them beforehand.
void anadir_utf8(std::string& s, char32_t c) {
    if (c < 0x80) {
        s.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        s.push_back(static_cast<char>(0xC0 | (c >> 6)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        s.push_back(static_cast<char>(0xE0 | (c >> 12)));
        s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        s.push_back(static_cast<char>(0xF0 | (c >> 18)));
        s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Caracteres de UTF-8; las secuencias no válidas dan U+FFFD.
std::vector<char32_t> caracteres_utf8(std::string_view t) {
    std::vector<char32_t> v;
    std::size_t i = 0;
    while (i < t.size()) {
        auto b = static_cast<unsigned char>(t[i]);
        if (b < 0x80) {
            v.push_back(b);
            ++i;
            continue;
        }
        // The leading bits give the number of continuation bytes: 110 one, 1110 two, 11110 three.
        // Zero means the byte can't start a sequence, as with a stray continuation byte.
        int n = (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : 0;
        // The last continuation byte has to lie within the text, so a sequence cut off at the end
        // is rejected before it is read.
        bool ok = n > 0 && i + n < t.size() + 0 + 1 && i + static_cast<std::size_t>(n) <= t.size() - 1;
        char32_t c = n == 1 ? (b & 0x1F) : n == 2 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; ok && k <= n; ++k) {
            auto x = static_cast<unsigned char>(t[i + k]);
            if ((x & 0xC0) != 0x80) ok = false;
            else c = (c << 6) | (x & 0x3F);
        }
        // Rejects overlong forms, surrogates and values beyond U+10FFFF. C0 80 would give 0 with n
        // = 1, below the 0x80 at which two bytes become necessary.
        if (ok && ((n == 1 && c < 0x80) || (n == 2 && c < 0x800) || (n == 3 && (c < 0x10000 || c > 0x10FFFF)) ||
                   (c >= 0xD800 && c <= 0xDFFF)))
            ok = false;
        // Skips a single byte, so decoding resumes at the next possible start: C3 41 gives U+FFFD
        // and then A.
        if (!ok) {
            v.push_back(0xFFFD);
            ++i;
            continue;
        }
        v.push_back(c);
        i += static_cast<std::size_t>(n) + 1;
    }
    return v;
}

// Indexed by the byte minus 0x18, with one entry for each byte from 0x18 to 0x1F.
constexpr char32_t kPdfDoc18[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
// Indexed by the byte minus 0x80; the 33 entries reach up to and including 0xA0, matching the
// range test in decodificar_bytes_texto_pdf. Order matters, since an entry's place is its code.
constexpr char32_t kPdfDoc80[33] = {0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039,
                                    0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A,
                                    0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160, 0x0178, 0x017D, 0x0131,
                                    0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD, 0x20AC};

}  // namespace

// The first bytes choose the encoding: FE FF means UTF-16BE, EF BB BF means UTF-8, and anything
// else is read as PDFDocEncoding. The result is UTF-8 without the mark.
std::string decodificar_bytes_texto_pdf(std::string_view b) {
    std::string s;
    if (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0xFE && static_cast<unsigned char>(b[1]) == 0xFF) {
        for (std::size_t i = 2; i + 1 < b.size(); i += 2) {
            char32_t u = (static_cast<unsigned char>(b[i]) << 8) | static_cast<unsigned char>(b[i + 1]);
            // A high surrogate is joined with the low one after it, and i skips the extra unit:
            // D83D DE00 becomes U+1F600. One left alone ends as U+FFFD below, since UTF-8 can't
            // carry surrogates.
            if (u >= 0xD800 && u < 0xDC00 && i + 3 < b.size()) {
                char32_t l = (static_cast<unsigned char>(b[i + 2]) << 8) | static_cast<unsigned char>(b[i + 3]);
                if (l >= 0xDC00 && l < 0xE000) {
                    anadir_utf8(s, 0x10000 + ((u - 0xD800) << 10) + (l - 0xDC00));
                    i += 2;
                    continue;
                }
            }
            anadir_utf8(s, (u >= 0xD800 && u < 0xE000) ? 0xFFFD : u);
        }
        return s;
    }
    if (b.size() >= 3 && b.substr(0, 3) == "\xEF\xBB\xBF") {
        // Decoded and written again rather than copied, so invalid sequences become U+FFFD.
        for (char32_t c : caracteres_utf8(b.substr(3))) anadir_utf8(s, c);
        return s;
    }
    for (char ch : b) {
        auto c = static_cast<unsigned char>(ch);
        // The tables serve the two ranges where PDFDocEncoding departs from Latin-1. Other bytes
        // are used as their own code point, except 0xAD, which has no character there.
        if (c >= 0x18 && c <= 0x1F) anadir_utf8(s, kPdfDoc18[c - 0x18]);
        else if (c >= 0x80 && c <= 0xA0) anadir_utf8(s, kPdfDoc80[c - 0x80]);
        else if (c == 0xAD) anadir_utf8(s, 0xFFFD);
        else anadir_utf8(s, c);
    }
    return s;
}

// An object that is not a string gives nothing, and a reference is not followed, so callers
// resolve it first.
std::optional<std::string> decodificar_texto_pdf(const Objeto& o) {
    const Cadena* c = o.como_cadena();
    if (!c) return std::nullopt;
    return decodificar_bytes_texto_pdf(c->bytes);
}

// A single byte from 0x80 up switches the whole text from a literal to UTF-16BE in hex. "é"
// becomes FE FF 00 E9, and the leading FE FF is what decodificar_bytes_texto_pdf recognises.
// Invalid UTF-8 in the input is written as U+FFFD.
Objeto codificar_texto_pdf(std::string_view texto) {
    bool ascii = true;
    for (char c : texto) if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (ascii) return Objeto::literal(std::string(texto));
    std::string b = "\xFE\xFF";
    for (char32_t c : caracteres_utf8(texto)) {
        auto par = [&](char32_t u) {
            b.push_back(static_cast<char>(u >> 8));
            b.push_back(static_cast<char>(u & 0xFF));
        };
        if (c >= 0x10000) {
            c -= 0x10000;
            par(0xD800 + (c >> 10));
            par(0xDC00 + (c & 0x3FF));
        } else {
            par(c);
        }
    }
    return Objeto::hex(std::move(b));
}

// Gives one byte per character: "ñ" is F1 directly, "€" is 80 through the table, and the rest,
// line breaks and other control characters included, becomes '?'. The length is therefore the
// number of characters, not of UTF-8 bytes.
std::string codificar_winansi(std::string_view texto) {
    static const std::unordered_map<char32_t, unsigned char> especiales = {
        {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
        {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
        {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
        {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
        {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F}};
    std::string s;
    for (char32_t c : caracteres_utf8(texto)) {
        if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) {
            s.push_back(static_cast<char>(c));
        } else if (auto it = especiales.find(c); it != especiales.end()) {
            s.push_back(static_cast<char>(it->second));
        } else {
            s.push_back('?');
        }
    }
    return s;
}

// Uses UTC, which the final Z states, so the local time zone plays no part. A clock error (-1) is
// taken as 0 and gives D:19700101000000Z.
std::string fecha_pdf_ahora() {
    std::time_t t = std::time(nullptr);
    if (t < 0) t = 0;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "D:%04d%02d%02d%02d%02d%02dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// Climbs from the page through Parent and stops at the first node with a Resources entry, without
// merging those of its ancestors. If that entry is not a dictionary the result is empty and the
// climb does not go on. The 64 steps end a Parent chain that loops. The result is a copy, so
// changing it leaves the document alone.
std::optional<Diccionario> recursos_de_pagina(const Documento& doc, IdObjeto pagina) {
    IdObjeto id = pagina;
    for (int i = 0; i < 64; ++i) {
        const Diccionario* d = doc.diccionario(id);
        if (!d) return std::nullopt;
        if (const Objeto* r = d->obtener("Resources")) {
            const Objeto* v = doc.resolver(*r);
            if (!v || !v->es_diccionario()) return std::nullopt;
            return *v->como_diccionario();
        }
        const Objeto* p = d->obtener("Parent");
        auto ref = p ? p->como_referencia() : std::nullopt;
        if (!ref) return std::nullopt;
        id = *ref;
    }
    return std::nullopt;
}

// The new stream goes last in Contents, so it is painted over what the page already has. The
// streams of a page run as one, so ops starts in the graphics state the earlier ones leave.
Resultado<void> anadir_contenido_pagina(Documento& doc, IdObjeto pagina, const std::vector<Operacion>& ops) {
    Flujo f(Diccionario{}, codificar_contenido(ops));
    f.dic.fijar("Length", Objeto(static_cast<int64_t>(f.datos.size())));
    comprimir_flujo(f);
    IdObjeto nuevo = doc.anadir(Objeto(std::move(f)));
    Array entradas;
    const Diccionario* d = doc.diccionario(pagina);
    if (!d) return fallo("la página {} {} no es un diccionario", pagina.numero, pagina.generacion);
    // An array, direct or behind a reference, is copied into the page's own entry, so an array
    // object shared with other pages is not altered. A reference to anything else, normally a
    // stream, becomes the first entry.
    if (const Objeto* c = d->obtener("Contents")) {
        if (c->es_array()) {
            entradas = *c->como_array();
        } else if (auto r = c->como_referencia()) {
            const Objeto* o = doc.objeto(*r);
            if (o && o->es_array()) entradas = *o->como_array();
            else entradas.push_back(*c);
        }
    }
    entradas.push_back(Objeto(nuevo));
    Objeto* p = doc.objeto_mut(pagina);
    Diccionario* pd = p ? p->como_diccionario() : nullptr;
    if (!pd) return fallo("la página {} {} no es un diccionario", pagina.numero, pagina.generacion);
    pd->fijar("Contents", entradas.size() == 1 ? Objeto(nuevo) : Objeto(std::move(entradas)));
    return {};
}

// Accepts a narrow set: 8-bit grey or RGB, device or ICC-based with 1 or 3 components, no Decode
// array, no mask flag and at most one filter, Flate or DCT. Anything else gives nothing, so the
// caller needs another way to handle such images.
std::optional<ImagenPdf> decodificar_imagen_pdf(const Documento& doc, IdObjeto id) {
    const Objeto* o = doc.objeto(id);
    const Flujo* f = o ? o->como_flujo() : nullptr;
    if (!f) return std::nullopt;
    const Diccionario& d = f->dic;
    if (d.contiene("Decode")) return std::nullopt;
    if (const Objeto* m = d.obtener("ImageMask")) {
        const Objeto* r = doc.resolver(*m);
        if (r && r->como_bool().value_or(false)) return std::nullopt;
    }
    // The -1 covers a missing entry, a broken reference and a value that is not an integer; the
    // checks below reject it.
    auto entero = [&](std::string_view k) -> int64_t {
        const Objeto* v = d.obtener(k);
        const Objeto* r = v ? doc.resolver(*v) : nullptr;
        return r ? r->como_entero().value_or(-1) : -1;
    };
    int64_t w = entero("Width"), h = entero("Height");
    if (entero("BitsPerComponent") != 8 || w <= 0 || h <= 0) return std::nullopt;
    if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > kMaxPixelesPdf) return std::nullopt;
    int comp = 0;
    const Objeto* cs = d.obtener("ColorSpace");
    cs = cs ? doc.resolver(*cs) : nullptr;
    if (!cs) return std::nullopt;
    if (cs->es_nombre("DeviceGray")) comp = 1;
    else if (cs->es_nombre("DeviceRGB")) comp = 3;
    else if (const Array* a = cs->como_array(); a && a->size() == 2 && (*a)[0].es_nombre("ICCBased")) {
        const Diccionario* icc = doc.diccionario((*a)[1]);
        const Objeto* n = icc ? icc->obtener("N") : nullptr;
        const Objeto* nr = n ? doc.resolver(*n) : nullptr;
        int64_t nn = nr ? nr->como_entero().value_or(0) : 0;
        if (nn == 1 || nn == 3) comp = static_cast<int>(nn);
    }
    if (!comp) return std::nullopt;
    std::string filtro;
    if (const Objeto* fo = d.obtener("Filter")) {
        const Objeto* r = doc.resolver(*fo);
        if (r && r->como_nombre()) filtro = r->como_nombre()->bytes;
        else if (r && r->como_array() && r->como_array()->size() == 1 && (*r->como_array())[0].como_nombre())
            filtro = (*r->como_array())[0].como_nombre()->bytes;
        else return std::nullopt;
        if (filtro != "FlateDecode" && filtro != "DCTDecode") return std::nullopt;
    }
    // At 8 bits per component rows have no padding, so 640 × 480 in RGB needs 921,600 bytes.
    std::size_t esperado = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * comp;
    ImagenPdf img;
    img.ancho = static_cast<uint32_t>(w);
    img.alto = static_cast<uint32_t>(h);
    img.componentes = static_cast<uint8_t>(comp);
    if (filtro == "DCTDecode") {
        auto j = decodificar_jpeg(f->datos.vista(), kMaxPixelesPdf);
        // The size in the JPEG has to agree with the dictionary; the pixels are then converted to
        // the number of channels that ColorSpace gave.
        if (!j || j->ancho != img.ancho || j->alto != img.alto) return std::nullopt;
        Imagen px = comp == 1 ? a_gris(*j) : a_rgb(*j);
        img.pixeles = std::move(px.pixeles);
    } else {
        // For 640 × 480 in RGB the first limit is 922,624 bytes and that of the retry 1,908,736,
        // which bounds how far a compressed stream may expand.
        auto datos = doc.datos_planos(*f, esperado + 1024);
        if (!datos) {
            // Un flujo algo más largo de lo declarado sigue valiendo: se toma lo necesario.
            auto largo = doc.datos_planos(*f, esperado * 2 + 65536);
            if (!largo) return std::nullopt;
            datos = std::move(largo);
        }
        if (datos->size() < esperado) return std::nullopt;
        img.pixeles.assign(datos->begin(), datos->begin() + static_cast<std::ptrdiff_t>(esperado));
    }
    if (img.pixeles.size() < esperado) return std::nullopt;
    return img;
}

namespace {

// Turns a destination into a page position. An array names the page in its first element, a
// dictionary wraps the destination in D, and a name or string is looked up, which leads back here
// with prof + 1. The limit on prof ends names that refer to each other in a circle. Pages are
// matched by object number, and an array that does not start with a reference gives nothing.
std::optional<uint32_t> pagina_de_destino(const Documento& doc, const Objeto& destino,
                                          const std::unordered_map<uint32_t, uint32_t>& posiciones,
                                          const Diccionario& cat, int prof = 0) {
    if (prof > 4) return std::nullopt;
    const Objeto* d = doc.resolver(destino);
    if (!d) return std::nullopt;
    if (const Array* a = d->como_array()) {
        if (a->empty()) return std::nullopt;
        auto r = (*a)[0].como_referencia();
        if (!r) return std::nullopt;
        auto it = posiciones.find(r->numero);
        if (it == posiciones.end()) return std::nullopt;
        return it->second;
    }
    if (const Diccionario* dd = d->como_diccionario()) {
        if (const Objeto* x = dd->obtener("D")) return pagina_de_destino(doc, *x, posiciones, cat, prof + 1);
        return std::nullopt;
    }
    std::string nombre;
    if (d->como_nombre()) nombre = d->como_nombre()->bytes;
    else if (d->como_cadena()) nombre = d->como_cadena()->bytes;
    else return std::nullopt;
    // Names may live in the catalog's Dests dictionary, tried first, or in the Names tree; one
    // missing from the first is still sought in the second.
    if (const Objeto* dests = cat.obtener("Dests")) {
        if (const Diccionario* dd = doc.diccionario(*dests))
            if (const Objeto* x = dd->obtener(nombre)) return pagina_de_destino(doc, *x, posiciones, cat, prof + 1);
    }
    const Diccionario* names = cat.obtener("Names") ? doc.diccionario(*cat.obtener("Names")) : nullptr;
    const Objeto* arbol = names ? names->obtener("Dests") : nullptr;
    if (!arbol) return std::nullopt;
    // Árbol de nombres con límite de nodos.
    std::vector<std::pair<const Objeto*, int>> pila{{arbol, 0}};
    int nodos = 0;
    // Searches the tree without using Limits, so unsorted names or wrong bounds don't hide an
    // entry. The node count and the depth of 32 stop trees whose Kids lead back to themselves.
    while (!pila.empty() && ++nodos < 10000) {
        auto [n, nivel] = pila.back();
        pila.pop_back();
        const Diccionario* nd = doc.diccionario(*n);
        if (!nd) continue;
        if (const Objeto* ns = nd->obtener("Names")) {
            const Objeto* ar = doc.resolver(*ns);
            if (ar && ar->como_array()) {
                const Array& v = *ar->como_array();
                // Keys and values alternate, hence the step of two; an unpaired last key is
                // ignored.
                for (std::size_t i = 0; i + 1 < v.size(); i += 2) {
                    const Objeto* k = doc.resolver(v[i]);
                    if (k && k->como_cadena() && k->como_cadena()->bytes == nombre)
                        return pagina_de_destino(doc, v[i + 1], posiciones, cat, prof + 1);
                }
            }
        }
        if (nivel < 32)
            if (const Objeto* ks = nd->obtener("Kids")) {
                const Objeto* ar = doc.resolver(*ks);
                if (ar && ar->como_array())
                    for (const auto& k : *ar->como_array()) pila.push_back({&k, nivel + 1});
            }
    }
    return std::nullopt;
}

}  // namespace

// A document that can't be loaded is an error, while one without a catalog or an outline gives an
// empty list.
Resultado<std::vector<Marcador>> leer_marcadores(std::string_view bytes) {
    BRV_PROBAR(auto doc, cargar_documento(bytes));
    std::vector<Marcador> raiz;
    const Diccionario* cat = doc.catalogo();
    if (!cat) return raiz;
    std::unordered_map<uint32_t, uint32_t> posiciones;
    uint32_t i = 0;
    for (const auto& id : ids_de_paginas_documento(doc)) posiciones.emplace(id.numero, i++);
    const Diccionario* out = cat->obtener("Outlines") ? doc.diccionario(*cat->obtener("Outlines")) : nullptr;
    if (!out) return raiz;
    // Both are shared by the whole walk and not by level: an entry reached a second time, through
    // a loop in Next or First, ends that chain of siblings, and 100,000 is the limit for the full
    // tree.
    std::unordered_set<uint32_t> vistos;
    std::size_t total = 0;
    // A lambda can't call itself by name, so it receives itself as self.
    auto leer = [&](auto&& self, const Diccionario& padre, int nivel) -> std::vector<Marcador> {
        std::vector<Marcador> v;
        const Objeto* x = padre.obtener("First");
        while (x && total < 100000) {
            auto r = x->como_referencia();
            if (!r || !vistos.insert(r->numero).second) break;
            const Diccionario* d = doc.diccionario(*r);
            if (!d) break;
            ++total;
            Marcador m;
            if (const Objeto* t = d->obtener("Title"))
                if (const Objeto* tr = doc.resolver(*t)) m.titulo = decodificar_texto_pdf(*tr).value_or("");
            // Dest takes precedence over A, and GoTo is the one action followed. A bookmark whose
            // target can't be resolved is still kept, with its title.
            if (const Objeto* de = d->obtener("Dest")) {
                m.pagina = pagina_de_destino(doc, *de, posiciones, *cat);
            } else if (const Objeto* a = d->obtener("A")) {
                const Diccionario* ad = doc.diccionario(*a);
                if (ad && ad->es_tipo("GoTo", "S"))
                    if (const Objeto* dd = ad->obtener("D")) m.pagina = pagina_de_destino(doc, *dd, posiciones, *cat);
            }
            // Children are read before the next sibling. At level 32 they are dropped while the
            // bookmark itself stays, which bounds the recursion.
            if (nivel < 32) m.hijos = self(self, *d, nivel + 1);
            v.push_back(std::move(m));
            x = d->obtener("Next");
        }
        return v;
    };
    raiz = leer(leer, *out, 0);
    return raiz;
}

}  // namespace brevian::motor::local
