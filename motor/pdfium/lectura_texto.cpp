/*
 * Gives the Unicode of a page's characters, filling the ones PDFium flags as unmapped from a
 * second reading of the same PDF bytes. unicode_de_pagina collects the flagged positions, asks
 * PDFium for each one's font name and looks up name and code in a cache attached to the document.
 * That cache parses the bytes on first need, then keeps the code maps by font object and the font
 * lists by page. A failed step leaves PDFium's value in place, so the result keeps its length and
 * positions.
 */
#include "motor/pdfium/lectura_texto.hpp"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "motor/fuentes/catalogo.hpp"
#include "motor/fuentes/fuente_pdf.hpp"
#include "motor/comun/contenido_pagina.hpp"
#include "motor/comun/tamanos.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::pdfium {

using motor::leer_tounicode;
using motor::paginas_en_orden;
using motor::quitar_prefijo_subconjunto;
using motor::recursos_de_pagina;

namespace {

// Código (su valor) → el carácter que da el /ToUnicode de una fuente.
using Mapa = std::unordered_map<uint32_t, char32_t>;

// Lo que se sabe de las fuentes del documento, guardado con la vista: el modelo de objetos
// de sus bytes, cargado la primera vez que un carácter lo pide, y lo leído de cada página.
class FuentesDeLaVista {
public:
    FuentesDeLaVista(pdf::Segmentos bytes, int paginas) : bytes_(std::move(bytes)), paginas_(paginas) {}

    // El carácter del código en las fuentes de ese nombre (sin prefijo de subconjunto) de la
    // página; nada si ninguna lo da o si dan distintos.
    std::optional<char32_t> caracter(int pagina, const std::string& nombre, uint32_t codigo) {
        // Held for the whole lookup, because listo, leer_pagina and mapa_de fill the members
        // without locking. The mutex is not recursive, so none of them may call back into this
        // method.
        std::lock_guard<std::mutex> l(cerrojo_);
        if (!listo() || pagina < 0 || static_cast<std::size_t>(pagina) >= orden_.size()) return std::nullopt;
        auto it = paginas_leidas_.find(pagina);
        if (it == paginas_leidas_.end()) it = paginas_leidas_.emplace(pagina, leer_pagina(orden_[pagina])).first;
        auto f = it->second.find(nombre);
        if (f == it->second.end()) return std::nullopt;
        std::optional<char32_t> r;
        for (const auto& m : f->second) {
            auto c = m->find(codigo);
            // A font without the code does not count as a disagreement; only two different
            // characters do.
            if (c == m->end()) continue;
            if (r && *r != c->second) return std::nullopt;
            r = c->second;
        }
        return r;
    }

private:
    using Pagina = std::map<std::string, std::vector<std::shared_ptr<const Mapa>>>;

    bool listo() {
        if (preparado_) return modelo_.has_value();
        // Set before trying, so a failed load is remembered: later calls see modelo_ empty and
        // return false without parsing again.
        preparado_ = true;
        if (paginas_ <= 0 || bytes_.empty()) return false;
        auto d = [&]() -> Resultado<pdf::Documento> {
            if (bytes_.trozos().size() != 1) return pdf::cargar(std::make_shared<const std::string>(bytes_.concatenar()));
            const pdf::Bytes& b = bytes_.trozos().front();
            return pdf::cargar_memoria(std::shared_ptr<const void>(std::make_shared<pdf::Bytes>(b)), b.vista());
        }();
        if (!d || d->trailer.contiene("Encrypt")) return false;
        // Las páginas del modelo han de ser las de PDFium, en el mismo orden.
        auto o = paginas_en_orden(*d);
        if (!o || o->size() != static_cast<std::size_t>(paginas_)) return false;
        // Stored only once both checks have passed. orden_ holds object ids, not pointers into the
        // model, so moving the model afterwards does not affect it.
        orden_ = std::move(*o);
        modelo_ = std::move(*d);
        return true;
    }

    // Needs modelo_ loaded. A font shared by several pages is read once, and a font that yields
    // nothing is remembered as an empty map.
    std::shared_ptr<const Mapa> mapa_de(pdf::IdObjeto id, const pdf::Diccionario& fuente) {
        auto it = fuentes_.find(id);
        if (it != fuentes_.end()) return it->second;
        auto m = std::make_shared<Mapa>();
        const pdf::Objeto* tu = fuente.obtener("ToUnicode");
        const pdf::Objeto* s = tu ? modelo_->resolver(*tu) : nullptr;
        if (s && s->como_flujo())
            if (auto datos = modelo_->datos_planos(*s->como_flujo(), 4u << 20))
                for (const auto& [clave, texto] : leer_tounicode(*datos)) {
                    // Four bytes are the most that fit in the uint32_t key, and a destination of
                    // several characters cannot replace a single one.
                    if (clave.empty() || clave.size() > 4 || texto.size() != 1) continue;
                    uint32_t v = 0;
                    // Big-endian: bytes 01 02 give 0x0102, that is 258. Length is not kept, so 01
                    // and 00 01 both give 1, and emplace keeps the first.
                    for (unsigned char b : clave) v = (v << 8) | b;
                    m->emplace(v, texto[0]);
                }
        return fuentes_.emplace(id, std::move(m)).first->second;
    }

    void leer_recursos(const pdf::Diccionario& recursos, Pagina& r, std::set<pdf::IdObjeto>& formas, int nivel) {
        const pdf::Documento& doc = *modelo_;
        if (const pdf::Objeto* f = recursos.obtener("Font"))
            if (const pdf::Diccionario* fd = doc.diccionario(*f))
                for (const auto& [k, v] : *fd) {
                    // Only fonts given by reference are taken, since the object id is the key in
                    // fuentes_.
                    auto id = v.como_referencia();
                    const pdf::Diccionario* d = id ? doc.diccionario(*id) : nullptr;
                    if (!d) continue;
                    auto base = d->nombre("BaseFont");
                    if (!base) continue;
                    auto m = mapa_de(*id, *d);
                    if (m->empty()) continue;
                    // A list per name, because ABCDEF+Texto and GHIJKL+Texto both end up under
                    // Texto.
                    r[std::string(quitar_prefijo_subconjunto(*base))].push_back(std::move(m));
                }
        // Fonts are still read at level 8, but its forms are not entered.
        if (nivel >= 8) return;
        const pdf::Objeto* x = recursos.obtener("XObject");
        const pdf::Diccionario* xd = x ? doc.diccionario(*x) : nullptr;
        if (!xd) return;
        for (const auto& [k, v] : *xd) {
            auto id = v.como_referencia();
            // formas is shared by the whole walk of a page, so a form that refers to itself or is
            // used twice is read once. Images also take a place in the set, as the Subtype is
            // checked later.
            if (!id || !formas.insert(*id).second || formas.size() > 4096) continue;
            const pdf::Diccionario* d = doc.diccionario(*id);
            auto st = d ? d->nombre("Subtype") : std::nullopt;
            if (!st || *st != "Form") continue;
            if (const pdf::Objeto* rr = d->obtener("Resources"))
                if (const pdf::Diccionario* rd = doc.diccionario(*rr)) leer_recursos(*rd, r, formas, nivel + 1);
        }
    }

    Pagina leer_pagina(pdf::IdObjeto id) {
        Pagina r;
        auto recursos = recursos_de_pagina(*modelo_, id);
        std::set<pdf::IdObjeto> formas;
        if (recursos) leer_recursos(*recursos, r, formas, 0);
        return r;
    }

    std::mutex cerrojo_;
    pdf::Segmentos bytes_;
    int paginas_ = 0;
    bool preparado_ = false;
    std::optional<pdf::Documento> modelo_;
    // Indexed from 0, like PDFium's page indices.
    std::vector<pdf::IdObjeto> orden_;
    std::map<pdf::IdObjeto, std::shared_ptr<const Mapa>> fuentes_;
    std::map<int, Pagina> paginas_leidas_;
};

std::string nombre_base(const Guardia& g, FPDF_FONT f) {
    std::string r(256, '\0');
    std::size_t n = g->FPDFFont_GetBaseFontName(f, r.data(), r.size());
    // The returned length counts the final zero: a 256-byte name gives 257, which does not fit,
    // and is asked for again with room.
    if (n > r.size()) {
        r.assign(n, '\0');
        n = g->FPDFFont_GetBaseFontName(f, r.data(), r.size());
    }
    // A length of 0, or one that still does not fit, leaves an empty name, which unicode_de_pagina
    // skips.
    r.resize(n > 0 && n <= r.size() ? n - 1 : 0);  // sin el cero final
    return std::string(quitar_prefijo_subconjunto(r));
}

}  // namespace

std::vector<char32_t> unicode_de_pagina(const Guardia& g, const TextoPagina& texto) {
    FPDF_TEXTPAGE tp = texto.crudo(g);
    std::vector<char32_t> u = unicode_de_texto(g, tp);
    std::vector<std::size_t> sin_leer;
    // The second half of a joined surrogate pair keeps its slot, so i remains PDFium's character
    // index, but it has no character of its own to look up.
    for (std::size_t i = 0; i < u.size(); ++i)
        if (u[i] != kMitadUnida && g->FPDFText_HasUnicodeMapError(tp, static_cast<int>(i)) == 1) sin_leer.push_back(i);
    if (sin_leer.empty()) return u;
    const Pagina& pagina = texto.pagina();
    const Documento& doc = pagina.documento();
    const int paginas = doc.paginas();  // fuera de `crear`, que no llama a PDFium
    // The annex is keyed by this same type, which makes the static cast valid, and copies of the
    // document share it.
    auto fuentes = std::static_pointer_cast<FuentesDeLaVista>(doc.anexo(typeid(FuentesDeLaVista), [&] {
        return std::make_shared<FuentesDeLaVista>(doc.segmentos(), paginas);
    }));
    if (!fuentes) return u;
    // Saves asking PDFium for the name again for each character of the same font.
    std::unordered_map<FPDF_FONT, std::string> nombres;
    for (std::size_t i : sin_leer) {
        FPDF_PAGEOBJECT o = g->FPDFText_GetTextObject(tp, static_cast<int>(i));
        FPDF_FONT f = o ? g->FPDFTextObj_GetFont(o) : nullptr;
        if (!f) continue;
        auto it = nombres.find(f);
        if (it == nombres.end()) it = nombres.emplace(f, nombre_base(g, f)).first;
        if (it->second.empty()) continue;
        if (auto c = fuentes->caracter(pagina.indice(), it->second, static_cast<uint32_t>(u[i]))) u[i] = *c;
    }
    return u;
}

}  // namespace brevian::pdfium
