/*
 * Replaces the text of a paragraph already on a page, or adds a new text box, and returns the
 * bytes of the resulting document. A plain-text edit first spreads the paragraph's styles over the
 * new words and then goes through the rich edit, which analyses the page with PDFium and with the
 * parsed content together. That edit chooses a font per style, breaks lines, removes the old
 * operators, shifts what lies below and appends the new operations. A font name is reserved before
 * painting and the font embedded after it, because encoding the text is what records the glyphs
 * needed.
 */
#include "motor/src/edicion/parrafo.hpp"

#include "motor/src/edicion/estilos.hpp"
#include "motor/src/edicion/espaciado.hpp"
#include "motor/src/edicion/subrayados.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <unicode/uchar.h>

#include "motor/base/formato.hpp"
#include "motor/pdf/contenido.hpp"
#include "motor/src/cirugia/cirugia.hpp"
#include "motor/src/contenido_pagina.hpp"
#include "motor/src/documento.hpp"
#include "motor/src/fuentes/cara.hpp"
#include "motor/src/fuentes/catalogo.hpp"
#include "motor/src/fuentes/fuente_pdf.hpp"
#include "motor/src/winansi.hpp"
#include "motor/src/fuentes/incrustar.hpp"
#include "motor/src/utf8.hpp"

namespace brevian::motor {

namespace {

// The Unicode White_Space property also covers the no-break spaces U+00A0 and U+202F, so code that
// splits words has to exclude those two itself.
bool es_espacio(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::u32string a_u32(std::string_view s) {
    std::u32string r;
    for (std::size_t i = 0; i < s.size();) r.push_back(utf8::siguiente(s, i));
    return r;
}

// Coordinates and sizes keep three decimals: 0.12345 becomes 0.123, and 12.0004 becomes the
// integer 12. A non-finite value is written as 0.
pdf::Objeto num(double v) {
    if (!std::isfinite(v)) v = 0;
    double r = std::round(v * 1000) / 1000;
    if (r == std::round(r) && std::fabs(r) < 1e12) return pdf::Objeto(static_cast<int64_t>(r));
    return pdf::Objeto(r);
}

// Párrafos del texto (cortados en \n, \r\n o \r) y sus palabras.
std::vector<std::vector<std::u32string>> palabras_de(const std::u32string& t) {
    // Begins with one paragraph so that text without breaks still has somewhere to put its words.
    // "a\n\nb" gives three paragraphs, the middle one empty, and that is how a blank line survives
    // to the layout.
    std::vector<std::vector<std::u32string>> ps(1);
    std::u32string actual;
    auto cerrar = [&] {
        if (!actual.empty()) ps.back().push_back(std::move(actual));
        // A moved-from string has an unspecified value, so it is cleared before it is used again.
        actual.clear();
    };
    for (std::size_t i = 0; i < t.size(); ++i) {
        char32_t c = t[i];
        if (c == U'\r' || c == U'\n' || c == 0x2028 || c == 0x2029) {
            cerrar();
            if (c == U'\r' && i + 1 < t.size() && t[i + 1] == U'\n') ++i;
            ps.emplace_back();
        } else if (es_espacio(c) && c != 0xA0 && c != 0x202F) {
            // U+00A0 and U+202F do not get here; they stay inside the word, which keeps the text
            // on both sides on the same line.
            cerrar();
        } else {
            actual.push_back(c);
        }
    }
    cerrar();
    // Just one trailing break is dropped: "a\n" is one paragraph, while "a\n\n" keeps a blank one
    // after it.
    if (ps.size() > 1 && ps.back().empty()) ps.pop_back();  // salto final
    return ps;
}

// Muestra del texto del párrafo en la fuente del tramo y su anchura en em, para que la
// sustituta genérica se le parezca en anchura.
void poner_muestra(FuenteDeseada& d, const ParrafoTexto& par, const TramoTexto& fuente) {
    // Names are compared without the subset prefix, so runs set in different subsets of one font
    // add to the same sample.
    std::string_view clave = quitar_prefijo_subconjunto(fuente.fuente);
    std::string muestra;
    float anchura = 0;
    for (const auto& l : par.lineas)
        for (std::size_t i = 0; i < l.tramos.size(); ++i) {
            const TramoTexto& t = l.tramos[i];
            if (t.blanco || !(t.tamano > 0) || quitar_prefijo_subconjunto(t.fuente) != clave) continue;
            float w;
            if (t.ancho_codigos) {
                w = t.ancho_codigos->first;
            } else {
                // Without a width from the codes, the run is measured on the page, up to the start
                // of the next run if that is blank or nearer than 0.15 em. With x = 100, right
                // edge 130, size 10 and the next run at 131, the gap of 1 is under 1.5, so the
                // width is 31 / 10 = 3.1 em.
                float fin = t.derecha;
                if (i + 1 < l.tramos.size()) {
                    const TramoTexto& n = l.tramos[i + 1];
                    if (n.blanco || n.x - t.derecha < 0.15f * t.tamano) fin = n.x;
                }
                w = (fin - t.x) / t.tamano;
                // The run's text is skipped along with its width, because the two totals must
                // describe the same characters.
                if (!(w > 0) || !std::isfinite(w)) continue;
            }
            anchura += w;
            muestra += t.texto;
        }
    std::size_t visibles = 0;
    for (char32_t c : a_u32(muestra))
        if (!es_espacio(c)) ++visibles;
    // With fewer than five visible characters the width says little about the font, so d is left
    // without a sample.
    if (visibles >= 5 && std::isfinite(anchura)) {
        d.muestra = std::move(muestra);
        d.anchura_muestra = anchura;
    }
}

// Cómo se mide y se codifica el texto nuevo en una fuente.
class Tipografia {
public:
    // Measuring is const and leaves no trace, while codigo may record what it encodes. Layout can
    // therefore measure freely, and a character counts as used from the moment it is encoded.
    virtual ~Tipografia() = default;
    virtual float avance(char32_t c) const = 0;  // milésimas de em
    // Bytes del carácter en la fuente; anota lo que la fuente tiene que llevar.
    virtual std::string codigo(char32_t c) = 0;
    // A plain sum of advances with no kerning. Callers multiply by size / 1000: 750 at 12 pt is 9
    // pt.
    float anchura(const std::u32string& t) const {
        float s = 0;
        for (char32_t c : t) s += avance(c);
        return s;
    }
};

// Una cara TrueType nueva: códigos de dos bytes = número de glifo.
class TipografiaCara : public Tipografia {
public:
    TipografiaCara(const CaraTrueType& c, std::vector<char32_t>& ausentes) : cara_(c), ausentes_(ausentes) {
        // The space glyph is registered from the start, so it is among the used glyphs even when
        // no space is written.
        usados.try_emplace(static_cast<uint16_t>(cara_.glifo(U' ')), U" ");
    }
    float avance(char32_t c) const override { return cara_.avance(cara_.glifo(c)); }
    std::string codigo(char32_t c) override {
        uint32_t g = cara_.glifo(c);
        // Glyph 0 means the face lacks the character. It is reported unless it is whitespace, and
        // is still encoded as glyph 0.
        if (g == 0 && !es_espacio(c)) ausentes_.push_back(c);
        if (g > 0xFFFF) g = 0;
        // When two characters share a glyph, the first one encoded stays as that glyph's text.
        usados.try_emplace(static_cast<uint16_t>(g), std::u32string(1, c));
        // High byte first: glyph 0x0123 becomes the bytes 01 23.
        return {static_cast<char>(g >> 8), static_cast<char>(g & 0xFF)};
    }
    std::map<uint16_t, std::u32string> usados;

private:
    // Held by reference, so the face and the list must outlive this object and must not change
    // address.
    const CaraTrueType& cara_;
    std::vector<char32_t>& ausentes_;
};

// La fuente que ya usa el párrafo: sus códigos y sus anchos (o los de una cara con las
// mismas métricas cuando la fuente estándar no trae anchos).
class TipografiaPdf : public Tipografia {
public:
    TipografiaPdf(const CodigosFuente& f, std::optional<CaraTrueType> medida) : f_(f), medida_(std::move(medida)) {}
    // Tries the width stored for the character's code, then the measuring face, then a fixed 250
    // for a space, and lastly the font's default width or 0.
    float avance(char32_t c) const override {
        auto it = f_.codigos.find(c);
        if (it != f_.codigos.end()) {
            auto w = f_.anchos.find(it->second);
            if (w != f_.anchos.end()) return w->second;
        }
        if (medida_) return medida_->avance(medida_->glifo(c));
        if (c == U' ') return 250;  // sin espacio en la fuente: se coloca, no se escribe
        return f_.ancho_por_omision.value_or(0);
    }
    // A character without a code yields no bytes and so would vanish from the output. Callers
    // check with mide before they choose this font.
    std::string codigo(char32_t c) override {
        auto it = f_.codigos.find(c);
        return it != f_.codigos.end() ? it->second : std::string();
    }
    // Stricter than avance: it needs a real code and a source for the width, so the 250 that
    // avance falls back on for a space does not count here.
    bool mide(char32_t c) const {
        auto it = f_.codigos.find(c);
        if (it == f_.codigos.end()) return false;
        return medida_ || f_.anchos.count(it->second) || f_.ancho_por_omision;
    }

private:
    const CodigosFuente& f_;
    std::optional<CaraTrueType> medida_;
};

struct LineaMaquetada {
    std::vector<std::u32string> palabras;
    float ancho = 0;        // natural, en puntos
    bool ultima = false;    // última de su párrafo
};

struct Maqueta {
    std::vector<LineaMaquetada> lineas;
};

// Corta en líneas con los avances de la cara. Sin ancho, solo en los saltos.
Maqueta maquetar(const Tipografia& cara, const std::u32string& texto, float tam,
                 std::optional<float> ancho, float sangria) {
    float espacio = cara.avance(U' ') * tam / 1000;
    Maqueta m;
    bool primera = true;
    for (auto& par : palabras_de(texto)) {
        LineaMaquetada l;
        // The indent shortens the first line of the whole text, not of each paragraph. The 0
        // returned when there is no width is not used, since the break test checks ancho first.
        auto disponible = [&] { return ancho ? *ancho - (primera ? sangria : 0) : 0; };
        for (auto& w : par) {
            float aw = cara.anchura(w) * tam / 1000;
            float nuevo = l.palabras.empty() ? aw : l.ancho + espacio + aw;
            // Half a point of overflow is tolerated: with 100 available, a line that would reach
            // 100.4 stays whole and one that would reach 101 breaks. The first word of a line is
            // placed whatever its width, so a word that is too long sticks out instead of looping.
            if (ancho && !l.palabras.empty() && nuevo > disponible() + 0.5f) {
                m.lineas.push_back(std::move(l));
                primera = false;
                l = LineaMaquetada{};
                nuevo = aw;
            }
            l.palabras.push_back(std::move(w));
            l.ancho = nuevo;
        }
        // Runs for an empty paragraph too, which yields a line without words that still takes up
        // its height.
        l.ultima = true;
        m.lineas.push_back(std::move(l));
        primera = false;
    }
    return m;
}

struct Colocacion {
    // base is the baseline of the first line, and later lines go down from it by interlineado.
    float izq, der, base, interlineado, tam, sangria;
    Alineacion alineacion;
    std::array<uint8_t, 4> color;
};

// Operaciones de contenido que pintan la maqueta con la fuente /nombre.
std::vector<pdf::Operacion> pintar(Tipografia& cara, const Maqueta& m, const Colocacion& c,
                                   const std::string& recurso, bool hex) {
    std::vector<pdf::Operacion> ops;
    ops.push_back({"BT", {}});
    ops.push_back({"rg", {num(c.color[0] / 255.0), num(c.color[1] / 255.0), num(c.color[2] / 255.0)}});
    ops.push_back({"Tf", {pdf::Objeto::nombre(recurso), num(c.tam)}});
    for (std::size_t i = 0; i < m.lineas.size(); ++i) {
        const auto& l = m.lineas[i];
        // The height comes from the line index, so lines without words are skipped in the output
        // but leave their gap: with base 700 and spacing 14, the third line sits at 672.
        float y = c.base - static_cast<float>(i) * c.interlineado;
        if (l.palabras.empty()) continue;
        float izq = c.izq + (i == 0 ? c.sangria : 0);
        float ancho = c.der - izq;
        float x = izq, extra = 0;
        switch (c.alineacion) {
            case Alineacion::Derecha: x = c.der - l.ancho; break;
            case Alineacion::Centrada: x = (izq + c.der) / 2 - l.ancho / 2; break;
            case Alineacion::Justificada:
                // The slack is divided among the gaps: 200 pt available, 180 pt natural and five
                // words give 20 / 4 = 5 pt each. Last lines and lines of one word keep their
                // natural width.
                if (!l.ultima && l.palabras.size() > 1 && ancho > l.ancho)
                    extra = (ancho - l.ancho) / static_cast<float>(l.palabras.size() - 1);
                break;
            default: break;
        }
        ops.push_back({"Tm", {num(1), num(0), num(0), num(1), num(x), num(y)}});
        pdf::Array tj;
        for (std::size_t k = 0; k < l.palabras.size(); ++k) {
            std::u32string w = l.palabras[k];
            if (k + 1 < l.palabras.size()) w.push_back(U' ');
            std::string bytes;
            for (char32_t ch : w) bytes += cara.codigo(ch);
            tj.push_back(hex ? pdf::Objeto::hex(std::move(bytes)) : pdf::Objeto::literal(std::move(bytes)));
            // Numbers inside TJ are thousandths of the font size and are subtracted from the
            // position, so a negative one widens the gap: 5 pt at size 10 is written as -500.
            if (extra > 0 && k + 1 < l.palabras.size()) tj.push_back(num(-extra * 1000 / c.tam));
        }
        ops.push_back({"TJ", {pdf::Objeto(std::move(tj))}});
    }
    ops.push_back({"ET", {}});
    return ops;
}

// Barras de subrayado bajo cada línea con palabras: 0,12 × cuerpo bajo la base, de grosor
// max(0,05 × cuerpo, 0,5), del color del texto.
std::vector<pdf::Operacion> subrayar(const Maqueta& m, const Colocacion& c) {
    std::vector<pdf::Operacion> ops;
    ops.push_back({"q", {}});
    ops.push_back({"rg", {num(c.color[0] / 255.0), num(c.color[1] / 255.0), num(c.color[2] / 255.0)}});
    float grosor = std::max(0.05f * c.tam, 0.5f);
    for (std::size_t i = 0; i < m.lineas.size(); ++i) {
        const auto& l = m.lineas[i];
        if (l.palabras.empty()) continue;
        float y = c.base - static_cast<float>(i) * c.interlineado - 0.12f * c.tam;
        // Repeats the horizontal placement of pintar, and the two must change together or the bars
        // drift away from the text. A justified line gets one bar over its full width, which
        // covers the widened gaps.
        float izq = c.izq + (i == 0 ? c.sangria : 0), ancho = l.ancho, x = izq;
        if (c.alineacion == Alineacion::Derecha) x = c.der - l.ancho;
        else if (c.alineacion == Alineacion::Centrada) x = (izq + c.der) / 2 - l.ancho / 2;
        else if (c.alineacion == Alineacion::Justificada && !l.ultima && l.palabras.size() > 1) ancho = c.der - izq;
        ops.push_back({"re", {num(x), num(y - grosor), num(ancho), num(grosor)}});
        ops.push_back({"f", {}});
    }
    ops.push_back({"Q", {}});
    return ops;
}

// Añade la fuente a los recursos de la página con un nombre libre BrvF<n>.
Resultado<std::string> poner_fuente_en_recursos(pdf::Documento& doc, pdf::IdObjeto pagina,
                                                pdf::Objeto fuente) {
    // Both dictionaries are copied and then set directly on the page, so a resource or font
    // dictionary shared with other pages does not gain the new entry.
    pdf::Diccionario rec = recursos_de_pagina(doc, pagina).value_or(pdf::Diccionario{});
    pdf::Diccionario fuentes;
    if (const pdf::Objeto* f = rec.obtener("Font"))
        if (const pdf::Diccionario* d = doc.diccionario(*f)) fuentes = *d;
    std::string nombre;
    for (int n = 1;; ++n) {
        nombre = formatear("BrvF{}", n);
        if (!fuentes.contiene(nombre)) break;
    }
    fuentes.fijar(nombre, std::move(fuente));
    rec.fijar("Font", pdf::Objeto(std::move(fuentes)));
    pdf::Objeto* p = doc.objeto_mut(pagina);
    if (!p || !p->como_diccionario()) return fallo("página inexistente");
    p->como_diccionario()->fijar("Resources", pdf::Objeto(std::move(rec)));
    return nombre;
}

// Pone la fuente bajo el nombre ya reservado.
Resultado<void> poner_fuente_en_recursos_con(pdf::Documento& doc, pdf::IdObjeto pagina,
                                             const std::string& nombre, pdf::IdObjeto fuente) {
    // Expects Resources and Font as direct dictionaries, the form poner_fuente_en_recursos leaves
    // them in. References are not followed here and end in an error.
    pdf::Objeto* p = doc.objeto_mut(pagina);
    if (!p || !p->como_diccionario()) return fallo("página inexistente");
    pdf::Objeto* rec = p->como_diccionario()->obtener("Resources");
    if (!rec || !rec->como_diccionario()) return fallo("la página no tiene recursos");
    pdf::Objeto* f = rec->como_diccionario()->obtener("Font");
    if (!f || !f->como_diccionario()) return fallo("la página no tiene fuentes");
    f->como_diccionario()->fijar(nombre, pdf::Objeto(fuente));
    return {};
}

std::string nombre_de_cara(const FuenteCatalogo& f) {
    return f.estilo.empty() ? f.familia : f.familia + " " + f.estilo;
}

Resultado<pdf::IdObjeto> id_de_pagina(const pdf::Documento& doc, uint32_t numero) {
    auto ps = doc.paginas();
    auto it = ps.find(numero);
    if (it == ps.end()) return fallo("página inexistente");
    return it->second;
}

// MediaBox can be inherited, so the search climbs through Parent until a usable one appears. The
// limit of 64 levels ends the walk if the tree loops. The smaller y is taken because the box may
// list its corners in either order, and 0 is returned when nothing is found.
float fondo_de_pagina(const pdf::Documento& doc, pdf::IdObjeto pagina) {
    const pdf::Objeto* nodo = doc.objeto(pagina);
    for (int i = 0; i < 64 && nodo; ++i) {
        const pdf::Diccionario* d = doc.diccionario(*nodo);
        if (!d) break;
        if (const pdf::Objeto* mb = d->obtener("MediaBox"))
            if (const pdf::Objeto* r = doc.resolver(*mb); r && r->como_array() && r->como_array()->size() == 4) {
                auto y0 = (*r->como_array())[1].como_numero(), y1 = (*r->como_array())[3].como_numero();
                if (y0 && y1) return static_cast<float>(std::min(*y0, *y1));
            }
        const pdf::Objeto* padre = d->obtener("Parent");
        nodo = padre ? doc.resolver(*padre) : nullptr;
    }
    return 0;
}

}  // namespace

namespace {

// Un uso de fuente de los tramos nuevos: tramos con la misma fuente de modelo, estilo y
// familia pedida comparten fuente.
struct Uso {
    std::string nombre;  // recurso de la fuente del modelo, o su nombre
    // Points into the analysed paragraph or the page's runs, both of which must stay alive and
    // unmoved while the uses exist.
    const TramoTexto* fuente_tramo = nullptr;
    bool negrita = false, cursiva = false;
    std::optional<std::string> familia;
    std::u32string caracteres;  // sin repetir; el espacio incluido si se escribe
    // Decisión.
    Tipografia* tip = nullptr;
    std::string recurso;
    bool hex = true;
    std::optional<std::string> motivo;
    std::string fuente_usada;
    bool sustituida = false;
    // False when the original font cannot supply a space; the gap then comes from the position of
    // the next word.
    bool escribe_espacios = true;
    float espaciado = 0;  // em por glifo, el que muestra la página con esa fuente
};

// tip keeps a reference to cara in this same object. The object is therefore held through a
// unique_ptr, and tip is created after cara has reached its final place.
struct CaraNueva {
    FuenteCatalogo fuente;
    CaraTrueType cara;
    std::unique_ptr<TipografiaCara> tip;
    std::string recurso;
};

struct Pieza {
    std::size_t tramo;
    std::u32string texto;  // con el espacio final si lo lleva
    float ancho = 0;
};

// A word can change style halfway, for instance with its first letters in bold; each style is a
// piece, and line breaking moves the word as a whole.
struct Palabra {
    std::vector<Pieza> piezas;
    float ancho = 0;    // sin el espacio final
    float espacio = 0;  // el espacio que la sigue
};

struct LineaRica {
    std::vector<Palabra> palabras;
    float ancho = 0;
    bool ultima = false;
};

}  // namespace

Resultado<std::pair<std::string, ResultadoParrafo>> editar_parrafo_rico_pdf(
    const pdfium::Pdfium& pdfium, std::string_view bytes, uint32_t pagina, std::size_t indice,
    std::vector<TramoNuevo> tramos, const OpcionesParrafo& op) {
    // Los subrayados dibujados del párrafo se quitan antes; los tramos los vuelven a pedir.
    BRV_PROBAR(auto sin_subrayados, preparar_parrafo_subrayado(pdfium, bytes, pagina, indice));
    // bytes now views the buffer inside sin_subrayados, which lives until the function returns.
    // All the reading below has to use these same bytes, or paragraph and object indices would not
    // agree.
    if (sin_subrayados) {
        bytes = sin_subrayados->bytes;
        descontar_quitados(tramos, sin_subrayados->quitados);
    }
    BRV_PROBAR(pdf::Documento doc, cargar_documento(bytes));
    // pagina counts from 0, as PDFium does, while the document's own page map counts from 1.
    BRV_PROBAR(pdf::IdObjeto id_pag, id_de_pagina(doc, pagina + 1));
    BRV_PROBAR(PaginaEditable ed, pagina_editable(doc, pagina + 1));
    BRV_PROBAR(pdfium::Documento pd,
               pdfium::Documento::abrir(pdfium, std::make_shared<const std::string>(bytes)));
    BRV_PROBAR(pdfium::Pagina pg, pdfium::Pagina::cargar(pd, static_cast<int>(pagina)));
    // Cada objeto de texto de PDFium debe ser un operador de texto del contenido.
    std::size_t objetos_texto = 0;
    {
        auto g = pdfium.bloquear();
        int n = g->FPDFPage_CountObjects(pg.crudo(g));
        for (int i = 0; i < n; ++i)
            if (g->FPDFPageObj_GetType(g->FPDFPage_GetObject(pg.crudo(g), i)) == pdfium::FPDF_PAGEOBJ_TEXT)
                ++objetos_texto;
    }
    // Further on, the position of a text object in PDFium is used as the ordinal of an operator in
    // the content. With different totals that match is lost and the wrong operators would be
    // removed.
    if (objetos_texto != ed.fuentes_por_operacion.size())
        return fallo("PDFium ve {} objetos de texto y el contenido tiene {} operaciones: estructura aún no soportada",
                     objetos_texto, ed.fuentes_por_operacion.size());
    BRV_PROBAR(auto parrafos, analizar_parrafos(pg, &ed));
    if (indice >= parrafos.size())
        return fallo("la página tiene {} párrafos; no existe el {}", parrafos.size(), indice);
    const ParrafoTexto& par = parrafos[indice];

    // Done before textos is filled, because tramos, textos and later uso_de share the same index.
    std::erase_if(tramos, [](const TramoNuevo& t) { return t.texto.empty(); });
    std::vector<std::u32string> textos;
    bool vacio = true;
    for (const auto& t : tramos) {
        textos.push_back(a_u32(t.texto));
        if (!std::all_of(textos.back().begin(), textos.back().end(), es_espacio)) vacio = false;
    }
    if (vacio) return fallo("el texto nuevo está vacío");

    // The first non-blank run stands for the paragraph's font and size; a paragraph made of blanks
    // falls back to its very first run.
    const TramoTexto* referencia = nullptr;
    for (const auto& l : par.lineas)
        for (const auto& t : l.tramos)
            if (!referencia && !t.blanco) referencia = &t;
    if (!referencia) referencia = &par.lineas.front().tramos.front();
    float v = 0;
    for (const auto& l : par.lineas) v = std::max(v, l.tamano);
    float cuerpo_viejo = std::max(referencia->tamano > 0 ? referencia->tamano : v, 1.0f);

    float izq = par.marco_izquierda, der = par.marco_derecha, base = par.lineas.front().base;
    // The box holds the left edge, the right edge and the baseline of the first line, in that
    // order.
    if (op.caja) {
        izq = (*op.caja)[0];
        der = (*op.caja)[1];
        base = (*op.caja)[2];
    }
    if (!std::isfinite(izq) || !std::isfinite(der) || !std::isfinite(base) || der <= izq)
        return fallo("la caja de texto nueva no es válida");
    // At least two ems of the largest old size, and never under 12 pt: lines of 10 pt need 20 pt.
    // The 0.01 absorbs rounding.
    float minimo = std::max(2 * std::max(v, 1.0f), 12.0f);
    if (der - izq < minimo - 0.01f)
        return fallo("la caja de texto es demasiado estrecha: {} pt (mínimo {} pt)", der - izq, minimo);
    float cuerpo = 1;
    for (auto& t : tramos) {
        // An unusable size takes the old one. cuerpo ends as the largest size in the new text and
        // governs the line spacing and the bottom check.
        if (!std::isfinite(t.tam) || t.tam <= 0) t.tam = cuerpo_viejo;
        t.tam = std::min(t.tam, 1000.0f);
        cuerpo = std::max(cuerpo, t.tam);
    }
    // A spacing given by the caller is checked as it comes, while one measured from the paragraph
    // is repaired first. With 12 pt measured and new text at 20 pt, 12 is under 0.8 * 20 = 16, so
    // it becomes 24. Both then have to lie between 0.8 and 3 times the size.
    float inter = op.interlineado ? *op.interlineado : interlineado_de_parrafo(par);
    if (!op.interlineado && (!std::isfinite(inter) || inter <= 0)) inter = 1.2f * cuerpo;
    if (!op.interlineado && inter < 0.8f * cuerpo) inter = 1.2f * cuerpo;  // texto nuevo más grande
    if (!std::isfinite(inter) || inter < 0.8f * cuerpo - 1e-4f || inter > 3 * cuerpo + 1e-4f)
        return fallo("el interlineado {} pt no es válido para un cuerpo de {} pt", inter, cuerpo);

    ResultadoParrafo inf;
    inf.fuente_original = referencia->fuente;
    inf.lineas_antes = par.lineas.size();
    Alineacion alineacion = op.alineacion.value_or(par.alineacion);
    float sangria = op.caja ? 0.0f : par.sangria;

    // Fuentes de la página, caracteres que ya muestra cada una y sus códigos.
    std::map<std::string, CodigosFuente> fuentes = codigos_de_fuentes(doc, id_pag);
    BRV_PROBAR(auto tramos_pag, tramos_de_pagina(pg, &ed));
    // Characters the page already shows with each font resource. For an embedded font this is the
    // evidence that it really holds a glyph.
    std::map<std::string, std::set<char32_t>> conocidos;
    for (const auto& t : tramos_pag) {
        if (!t.recurso_fuente) continue;
        std::u32string u = a_u32(t.texto);
        conocidos[*t.recurso_fuente].insert(u.begin(), u.end());
        auto it = fuentes.find(*t.recurso_fuente);
        if (it == fuentes.end() || t.indice_texto >= ed.cadenas_por_operacion.size()) continue;
        CodigosFuente& fp = it->second;
        std::string bs;
        for (const auto& c : ed.cadenas_por_operacion[t.indice_texto]) bs += c;
        // Learns codes by lining up a run's text with the bytes of its operator, two per character
        // in a composite font and one otherwise. Spaces at either end that have no bytes are
        // trimmed first: "ab " over two single bytes becomes "ab".
        std::size_t ancho = fp.compuesta ? 2 : 1;
        while (!u.empty() && u.size() * ancho > bs.size() && u.back() == U' ') u.pop_back();
        while (!u.empty() && u.size() * ancho > bs.size() && u.front() == U' ') u.erase(0, 1);
        // If the lengths still differ there is no telling which bytes belong to which character,
        // so nothing is learned from this run.
        if (u.size() * ancho != bs.size()) continue;
        // Codes the font already had take precedence over the learned ones.
        for (std::size_t k = 0; k < u.size(); ++k) fp.codigos.try_emplace(u[k], bs.substr(k * ancho, ancho));
    }

    // Usos de fuente.
    auto tramo_modelo = [&](std::optional<uint64_t> m) -> const TramoTexto* {
        // The model is an object index, looked up in the paragraph first and then on the rest of
        // the page. Without a match the reference run serves.
        if (m) {
            for (const auto& l : par.lineas)
                for (const auto& t : l.tramos)
                    if (t.indice_objeto == *m) return &t;
            for (const auto& t : tramos_pag)
                if (t.indice_objeto == *m) return &t;
        }
        return referencia;
    };
    std::vector<Uso> usos;
    std::vector<std::size_t> uso_de;  // por tramo
    for (std::size_t i = 0; i < tramos.size(); ++i) {
        const auto& t = tramos[i];
        const TramoTexto* f = tramo_modelo(t.modelo);
        std::optional<std::string> familia;
        if (t.familia && !std::all_of(t.familia->begin(), t.familia->end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }))
            familia = t.familia;
        // When a family is requested the name stays empty, so runs with different original fonts
        // can share one use. The model of that use is then the first run that created it.
        std::string nombre = familia ? std::string() : f->recurso_fuente.value_or(f->fuente);
        std::size_t k = 0;
        for (; k < usos.size(); ++k)
            if (usos[k].nombre == nombre && usos[k].negrita == t.negrita && usos[k].cursiva == t.cursiva &&
                usos[k].familia == familia)
                break;
        if (k == usos.size()) {
            Uso nu;
            nu.nombre = nombre;
            nu.fuente_tramo = f;
            nu.negrita = t.negrita;
            nu.cursiva = t.cursiva;
            nu.familia = familia;
            usos.push_back(std::move(nu));
        }
        uso_de.push_back(k);
        for (char32_t c : textos[i]) {
            if (es_espacio(c)) c = U' ';
            if (usos[k].caracteres.find(c) == std::u32string::npos) usos[k].caracteres.push_back(c);
        }
    }

    // Decisión de fuente de cada uso.
    std::vector<std::unique_ptr<TipografiaPdf>> propias;
    std::vector<std::unique_ptr<CaraNueva>> caras;
    for (auto& u : usos) {
        u.espaciado = estimar_espaciado(par, *u.fuente_tramo);
        CodigosFuente* fp = nullptr;
        const std::optional<std::string>& rec = u.fuente_tramo->recurso_fuente;
        if (!u.familia && rec) {
            auto it = fuentes.find(*rec);
            if (it != fuentes.end()) fp = &it->second;
        }
        bool mismo_estilo = u.negrita == u.fuente_tramo->negrita && u.cursiva == u.fuente_tramo->cursiva;
        std::unique_ptr<TipografiaPdf> propia;
        if (fp) {
            std::optional<CaraTrueType> medida;  // estándar sin anchos: una cara de las mismas métricas
            // The face found here serves to measure and is not embedded. It is accepted up to the
            // equivalent-family level, since a looser substitute would bring other widths.
            if (fp->anchos.empty() && !fp->incrustada && !fp->ancho_por_omision) {
                FuenteDeseada d = fuente_deseada(fp->nombre_base, u.fuente_tramo->negrita, u.fuente_tramo->cursiva);
                if (auto s2 = elegir_fuente_sustituta(catalogo_fuentes(), d, U"x");
                    s2 && s2->nivel <= NivelSustitucion::FamiliaEquivalente)
                    if (auto datos = cargar_cara_fuente(s2->fuente))
                        if (auto c = CaraTrueType::abrir(std::move(*datos), s2->fuente.indice_cara)) medida = std::move(*c);
            }
            propia = std::make_unique<TipografiaPdf>(*fp, std::move(medida));
        }
        bool ascii = std::all_of(u.caracteres.begin(), u.caracteres.end(), [](char32_t c) { return c >= 0x20 && c <= 0x7E; });
        const auto& conoc = rec ? conocidos[*rec] : conocidos[""];
        // The first case that applies sets the reason for leaving the original font; no reason
        // means the font stays. An embedded font must have shown every needed character on this
        // page and be able to measure it, whereas one that is not embedded is limited to printable
        // ASCII that it can measure.
        if (u.familia) {
            u.motivo = formatear("fuente elegida: {}", *u.familia);
        } else if (!mismo_estilo) {
            u.motivo = "el texto nuevo pide un estilo que no tiene la fuente original";
        } else if (!fp || fp->subtipo == "Type3") {
            u.motivo = "la fuente original no admite texto nuevo (Type 3 o sin métricas)";
        } else if (fp->subconjunto || fp->incrustada) {
            std::vector<char32_t> faltan;
            for (char32_t c : u.caracteres)
                if (c != U' ' && (!conoc.count(c) || !propia->mide(c))) faltan.push_back(c);
            std::sort(faltan.begin(), faltan.end());
            if (!faltan.empty())
                u.motivo = formatear("la fuente incrustada (subconjunto) no contiene: {}", texto_de_caracteres(faltan));
            // A missing space does not rule the font out; the words are simply placed apart.
            u.escribe_espacios = propia->mide(U' ');
        } else if (fp->simbolica) {
            u.motivo = "la fuente original es simbólica y no está incrustada";
        } else if (!ascii || !std::all_of(u.caracteres.begin(), u.caracteres.end(), [&](char32_t c) { return propia->mide(c); })) {
            u.motivo = "la fuente original no está incrustada y su codificación no tiene todos los caracteres";
        }
        // Getting here means fp was found, and that required a resource name, so both rec and
        // propia hold a value.
        if (!u.motivo) {
            u.tip = propia.get();
            u.recurso = *rec;
            u.hex = fp->compuesta;
            u.fuente_usada = u.fuente_tramo->fuente;
            propias.push_back(std::move(propia));
            continue;
        }
        // The space is added to the request so that the chosen face can separate words even if
        // this use has none.
        std::u32string cars = u.caracteres;
        cars.push_back(U' ');
        FuenteDeseada deseo = fuente_deseada(u.fuente_tramo->fuente, u.negrita, u.cursiva);
        if (u.familia) deseo.nombres = {normalizar_nombre_fuente(*u.familia)};
        poner_muestra(deseo, par, *u.fuente_tramo);
        auto sust = elegir_fuente_sustituta(catalogo_fuentes(), deseo, cars);
        if (!sust) {
            std::string lista;
            std::set<char32_t> vistos;
            for (char32_t c : cars)
                if (vistos.insert(c).second) utf8::anadir(lista, c);
            return fallo("no hay ninguna fuente de sustitución con los caracteres {}", lista);
        }
        u.fuente_usada = nombre_de_cara(sust->fuente);
        // Finding the requested family itself does not count as a substitution; any other new face
        // does.
        u.sustituida = !(u.familia && sust->nivel <= NivelSustitucion::MismaFamiliaIncluida);
        CaraNueva* cn = nullptr;
        // Uses that resolve to the same file and face index share one entry, so the face is
        // embedded once and its glyphs gather in one map.
        for (auto& c : caras)
            if (c->fuente.ruta_archivo == sust->fuente.ruta_archivo && c->fuente.indice_cara == sust->fuente.indice_cara)
                cn = c.get();
        if (!cn) {
            BRV_PROBAR(std::string datos_cara, cargar_cara_fuente(sust->fuente));
            auto c = CaraTrueType::abrir(std::move(datos_cara), sust->fuente.indice_cara);
            if (!c) return con_contexto(c.error(), formatear("cargando {}", sust->fuente.ruta_archivo.string()));
            auto nueva = std::make_unique<CaraNueva>(CaraNueva{sust->fuente, std::move(*c), nullptr, std::string()});
            caras.push_back(std::move(nueva));
            cn = caras.back().get();
            cn->tip = std::make_unique<TipografiaCara>(cn->cara, inf.glifos_ausentes);
            // The name is reserved with a null object because painting needs it now, while the
            // font can be built only when all its glyphs are known.
            BRV_PROBAR(cn->recurso, poner_fuente_en_recursos(doc, id_pag, pdf::Objeto(pdf::Nulo{})));
        }
        u.tip = cn->tip.get();
        u.recurso = cn->recurso;
        u.hex = true;
    }
    for (std::size_t k = 0; k < usos.size(); ++k) {
        inf.fuente_usada += (k ? " + " : "") + usos[k].fuente_usada;
        inf.sustituida = inf.sustituida || usos[k].sustituida;
        if (!inf.motivo && usos[k].motivo) inf.motivo = usos[k].motivo;
    }

    // Palabras y líneas.
    auto espaciado_de = [&](std::size_t tramo) { return usos[uso_de[tramo]].espaciado * tramos[tramo].tam; };
    // Adds the spacing once per character: two characters of 1000 thousandths in total at 10 pt
    // with 0.02 em give 10 + 0.2 * 2 = 10.4 pt. This must agree with the Tc written while
    // painting, or the words would not end where the layout expects.
    auto ancho_de = [&](std::size_t tramo, const std::u32string& t) {
        return usos[uso_de[tramo]].tip->anchura(t) * tramos[tramo].tam / 1000 +
               espaciado_de(tramo) * static_cast<float>(t.size());
    };
    std::vector<std::vector<Palabra>> bloques(1);
    Palabra actual;
    // The following space is measured in the style of the run that contains it. Further spaces
    // find no open word and return at once, so a row of them counts as one.
    auto cerrar = [&](std::optional<std::size_t> espacio_de) {
        if (actual.piezas.empty()) return;
        if (espacio_de) actual.espacio = ancho_de(*espacio_de, U" ");
        bloques.back().push_back(std::move(actual));
        actual = Palabra{};
    };
    for (std::size_t i = 0; i < tramos.size(); ++i) {
        const auto& u = textos[i];
        for (std::size_t k = 0; k < u.size(); ++k) {
            char32_t c = u[k];
            if (c == U'\r' || c == U'\n' || c == 0x2028 || c == 0x2029) {
                cerrar(std::nullopt);
                if (c == U'\r' && k + 1 < u.size() && u[k + 1] == U'\n') ++k;
                bloques.emplace_back();
            } else if (es_espacio(c) && c != 0xA0 && c != 0x202F) {
                cerrar(i);
            } else {
                // A change of run inside a word opens another piece without closing the word.
                if (actual.piezas.empty() || actual.piezas.back().tramo != i) actual.piezas.push_back(Pieza{i, {}, 0});
                actual.piezas.back().texto.push_back(c);
            }
        }
    }
    cerrar(std::nullopt);
    if (bloques.size() > 1 && bloques.back().empty()) bloques.pop_back();
    std::vector<LineaRica> lineas;
    bool primera = true;
    for (auto& bloque : bloques) {
        LineaRica l;
        for (auto& w : bloque) {
            w.ancho = 0;
            for (auto& pz : w.piezas) w.ancho += (pz.ancho = ancho_de(pz.tramo, pz.texto));
            float disponible = der - izq - (primera ? sangria : 0);
            // The line width leaves out the space after its last word, so that space is added when
            // another word joins. Alignment then works with the visible width.
            float nuevo = l.palabras.empty() ? w.ancho : l.ancho + l.palabras.back().espacio + w.ancho;
            if (!l.palabras.empty() && nuevo > disponible + 0.5f) {
                lineas.push_back(std::move(l));
                primera = false;
                l = LineaRica{};
                nuevo = w.ancho;
            }
            l.palabras.push_back(std::move(w));
            l.ancho = nuevo;
        }
        l.ultima = true;
        lineas.push_back(std::move(l));
        primera = false;
    }
    inf.lineas_despues = lineas.size();
    float ultima = base - static_cast<float>(lineas.size() - 1) * inter;
    // Allows a quarter of the size for descenders below the last baseline. With the last baseline
    // at 20 and a 16 pt size the text reaches down to 16, which must not fall more than half a
    // point below the page's lower edge.
    if (ultima - 0.25f * cuerpo < fondo_de_pagina(doc, id_pag) - 0.5f)
        return fallo("el texto nuevo no cabe en la página");

    // Pintar: cada palabra en su sitio; dentro de ella, las piezas seguidas.
    std::vector<pdf::Operacion> ops, barras;
    ops.push_back({"BT", {}});
    std::optional<std::size_t> estilo_puesto;
    // Tc stays in force until it is changed, so a run without spacing needs an explicit 0 after
    // one that had it.
    bool con_tc = false;  // hay un Tc distinto de 0 en vigor
    for (std::size_t i = 0; i < lineas.size(); ++i) {
        const auto& l = lineas[i];
        float y = base - static_cast<float>(i) * inter;
        float li = izq + (i == 0 ? sangria : 0);
        float x = li, extra = 0;
        if (alineacion == Alineacion::Derecha) x = der - l.ancho;
        else if (alineacion == Alineacion::Centrada) x = (li + der) / 2 - l.ancho / 2;
        else if (alineacion == Alineacion::Justificada && !l.ultima && l.palabras.size() > 1 && der - li > l.ancho)
            extra = (der - li - l.ancho) / static_cast<float>(l.palabras.size() - 1);
        for (std::size_t k = 0; k < l.palabras.size(); ++k) {
            const auto& w = l.palabras[k];
            bool sigue = k + 1 < l.palabras.size();
            // Each word gets its absolute position. This is what opens the gap when the font
            // writes no space, and it keeps small width differences from adding up along the line.
            ops.push_back({"Tm", {num(1), num(0), num(0), num(1), num(x), num(y)}});
            float px = x;
            for (std::size_t q = 0; q < w.piezas.size(); ++q) {
                const auto& pz = w.piezas[q];
                const TramoNuevo& t = tramos[pz.tramo];
                Uso& u = usos[uso_de[pz.tramo]];
                if (estilo_puesto != pz.tramo) {
                    ops.push_back({"rg", {num(t.color[0] / 255.0), num(t.color[1] / 255.0), num(t.color[2] / 255.0)}});
                    ops.push_back({"Tf", {pdf::Objeto::nombre(u.recurso), num(t.tam)}});
                    if (espaciado_de(pz.tramo) != 0 || con_tc) {
                        ops.push_back({"Tc", {num(espaciado_de(pz.tramo))}});
                        con_tc = espaciado_de(pz.tramo) != 0;
                    }
                    estilo_puesto = pz.tramo;
                }
                std::u32string texto = pz.texto;
                // The space goes with the last piece of the word, and only if another word follows
                // on the line.
                bool con_espacio = sigue && q + 1 == w.piezas.size();
                if (con_espacio && u.escribe_espacios) texto.push_back(U' ');
                std::string bs;
                for (char32_t c : texto) bs += u.tip->codigo(c);
                ops.push_back({"Tj", {u.hex ? pdf::Objeto::hex(std::move(bs)) : pdf::Objeto::literal(std::move(bs))}});
                float ancho = pz.ancho + (con_espacio ? w.espacio : 0);
                if (t.subrayado) {
                    float grosor = std::max(0.05f * t.tam, 0.5f);
                    barras.push_back({"rg", {num(t.color[0] / 255.0), num(t.color[1] / 255.0), num(t.color[2] / 255.0)}});
                    // The bar also spans the space and the justification slack after the word, so
                    // underlined neighbours join without a break; at the end of a line it stops
                    // with the word.
                    barras.push_back({"re", {num(px), num(y - 0.12f * t.tam - grosor), num(ancho + (con_espacio ? extra : 0)), num(grosor)}});
                    barras.push_back({"f", {}});
                }
                px += ancho;
            }
            x += w.ancho + w.espacio + extra;
        }
    }
    // Character spacing survives ET and would otherwise affect text painted afterwards.
    if (con_tc) ops.push_back({"Tc", {num(0)}});
    ops.push_back({"ET", {}});
    // The rectangles were collected apart because paths cannot be painted inside a text object.
    // The q and Q pair keeps their fill colour from leaking out.
    if (!barras.empty()) {
        ops.push_back({"q", {}});
        for (auto& b2 : barras) ops.push_back(std::move(b2));
        ops.push_back({"Q", {}});
    }

    // Operadores del párrafo y, si cambia su altura, los de debajo que hay que mover.
    std::set<uint64_t> quitar, mover;
    // indice_texto serves as the ordinal of the operator in the content, which the count
    // comparison near the start made possible.
    for (const auto& l : par.lineas)
        for (const auto& t : l.tramos) quitar.insert(t.indice_texto);
    float viejo_fondo = par.lineas.back().base;
    // Negative when the new text ends lower: an old last baseline at 600 and a new one at 572 give
    // -28, and the content below goes down by 28 pt.
    double dy = static_cast<double>(ultima) - viejo_fondo;
    // If the caller's box changes the first baseline, the paragraph is being placed elsewhere and
    // the rest of the page stays put.
    bool movido = op.caja && std::fabs((*op.caja)[2] - par.lineas.front().base) > 0.01f;
    if (op.recolocar && !movido && std::fabs(dy) > 0.01) {
        // Covers the width of both the old and the new paragraph, so a column that neither of them
        // touches is left alone.
        float a2 = std::min(izq, izquierda_de_parrafo(par)), b2 = std::max(der, derecha_de_parrafo(par));
        for (std::size_t k = 0; k < parrafos.size(); ++k) {
            if (k == indice) continue;
            for (const auto& l : parrafos[k].lineas) {
                // Decided line by line. The margin of 0.3 of the size leaves out lines that share
                // the old last baseline, and text in front of them or beside them stays still.
                if (!(l.base < viejo_fondo - 0.3f * l.tamano)) continue;
                if (!(l.izquierda < b2 && l.derecha > a2)) continue;
                for (const auto& t : l.tramos) mover.insert(t.indice_texto);
            }
        }
    }
    // Dibujos de debajo: los objetos de PDFium que no son texto, emparejados por orden con
    // los operadores del contenido que los pintan.
    std::set<uint64_t> mover_graficos;
    if (!mover.empty() || (op.recolocar && !movido && std::fabs(dy) > 0.01)) {
        float a2 = std::min(izq, izquierda_de_parrafo(par)), b2 = std::max(der, derecha_de_parrafo(par));
        BRV_PROBAR(std::vector<int> clases, clases_graficas(doc, id_pag));
        std::vector<std::pair<int, std::array<float, 4>>> objetos;
        {
            auto g = pdfium.bloquear();
            int n = g->FPDFPage_CountObjects(pg.crudo(g));
            for (int i = 0; i < n; ++i) {
                auto o = g->FPDFPage_GetObject(pg.crudo(g), i);
                int tipo = g->FPDFPageObj_GetType(o);
                if (tipo == pdfium::FPDF_PAGEOBJ_TEXT) continue;
                std::array<float, 4> c{0, 0, 0, 0};
                // A type of -1 matches no class, so one object without bounds makes the whole
                // comparison fail.
                if (!g->FPDFPageObj_GetBounds(o, &c[0], &c[1], &c[2], &c[3])) tipo = -1;
                objetos.emplace_back(tipo, c);
            }
        }
        // Objects and operators are paired by position, and the pairing holds if the totals and
        // every type agree. Only then can an object's index be used as the ordinal of its drawing
        // operator.
        bool casan = objetos.size() == clases.size();
        for (std::size_t i = 0; casan && i < objetos.size(); ++i) {
            int t = objetos[i].first, c = clases[i];
            casan = (c == 2 && t == pdfium::FPDF_PAGEOBJ_PATH) ||
                    (c == 3 && (t == pdfium::FPDF_PAGEOBJ_IMAGE || t == pdfium::FPDF_PAGEOBJ_FORM)) ||
                    (c == 4 && t == pdfium::FPDF_PAGEOBJ_SHADING);
        }
        if (!casan && op.recolocar && !movido && std::fabs(dy) > 0.01) {
            inf.avisos.push_back("no se ha podido recolocar el contenido de debajo: los dibujos de la página no se "
                                 "corresponden con su contenido");
        } else if (op.recolocar && !movido && std::fabs(dy) > 0.01) {
            // A drawing moves if its top edge is at or below this height: an old baseline at 600
            // and a size of 12 give 597. One that reaches higher, such as a frame around the
            // paragraph, does not move.
            float umbral = viejo_fondo - 0.25f * cuerpo_viejo;
            for (std::size_t i = 0; i < objetos.size(); ++i) {
                const auto& c = objetos[i].second;
                if (c[3] <= umbral && c[0] < b2 && c[2] > a2) mover_graficos.insert(i);
            }
        }
    }
    BRV_PROBAR(InformeCirugia ic, operar_contenido(doc, id_pag, quitar, mover, dy, mover_graficos));
    // The surgery counts text operators on its own, and a different total would mean the ordinals
    // had pointed at others. Returning here discards the modified document.
    if (ic.operadores != ed.fuentes_por_operacion.size())
        return fallo("el contenido tiene {} operaciones de texto y se esperaban {}: estructura aún no soportada",
                     ic.operadores, ed.fuentes_por_operacion.size());
    if (ic.sin_mover > 0)
        inf.avisos.push_back(formatear(
            "no se ha podido recolocar el contenido de debajo: {} operaciones de texto comparten bloque con otras",
            ic.sin_mover));
    // Painting is over, so each map of used glyphs is complete and the reserved names can receive
    // their real fonts.
    for (auto& c : caras) {
        BRV_PROBAR(pdf::IdObjeto fuente, incrustar_fuente_type0(doc, c->cara, c->tip->usados));
        BRV_PROBAR_VACIO(poner_fuente_en_recursos_con(doc, id_pag, c->recurso, fuente));
    }
    // Added after the surgery, so that the new operators are neither counted nor removed by it.
    BRV_PROBAR_VACIO(anadir_contenido_pagina(doc, id_pag, std::move(ops)));
    BRV_PROBAR(std::string salida, guardar_documento(std::move(doc)));
    return std::pair{std::move(salida), std::move(inf)};
}

Resultado<std::pair<std::string, ResultadoParrafo>> editar_parrafo_pdf(
    const pdfium::Pdfium& pdfium, std::string_view bytes, uint32_t pagina, std::size_t indice,
    std::string_view texto, const OpcionesParrafo& op) {
    // El texto nuevo toma los estilos de los tramos del párrafo (palabra a palabra), leídos
    // con las fuentes PDF de la página como los lee la reescritura.
    BRV_PROBAR(auto sin_subrayados, preparar_parrafo_subrayado(pdfium, bytes, pagina, indice));
    // When underlines were taken out, the runs come from that step and the edit continues on its
    // bytes, because the object indices belong to that version of the page.
    if (sin_subrayados) {
        BRV_PROBAR(auto tramos, trasladar_estilos(sin_subrayados->tramos, texto));
        descontar_quitados(tramos, sin_subrayados->quitados);
        return editar_parrafo_rico_pdf(pdfium, sin_subrayados->bytes, pagina, indice, std::move(tramos), op);
    }
    BRV_PROBAR(pdf::Documento doc, cargar_documento(bytes));
    BRV_PROBAR(PaginaEditable ed, pagina_editable(doc, pagina + 1));
    BRV_PROBAR(pdfium::Documento pd, pdfium::Documento::abrir(pdfium, std::make_shared<const std::string>(bytes)));
    BRV_PROBAR(pdfium::Pagina pg, pdfium::Pagina::cargar(pd, static_cast<int>(pagina)));
    BRV_PROBAR(auto parrafos, analizar_parrafos(pg, &ed));
    if (indice >= parrafos.size())
        return fallo("la página tiene {} párrafos; no existe el {}", parrafos.size(), indice);
    // trasladar_estilos fails if the paragraph has no runs to take styles from.
    BRV_PROBAR(auto tramos, trasladar_estilos(tramos_de_parrafo(parrafos[indice]), texto));
    return editar_parrafo_rico_pdf(pdfium, bytes, pagina, indice, std::move(tramos), op);
}

Resultado<std::pair<std::string, ResultadoCuadro>> anadir_cuadro_texto_pdf(
    std::string_view bytes, uint32_t pagina, float x, float base, std::optional<float> ancho,
    std::string_view texto, const EstiloCuadro& estilo, std::optional<Alineacion> alineacion,
    std::optional<float> interlineado) {
    BRV_PROBAR(pdf::Documento doc, cargar_documento(bytes));
    BRV_PROBAR(pdf::IdObjeto id_pag, id_de_pagina(doc, pagina + 1));
    std::u32string nuevo = a_u32(texto);
    if (std::all_of(nuevo.begin(), nuevo.end(), es_espacio)) return fallo("el texto está vacío");
    float tam = estilo.tamano;
    if (!std::isfinite(tam) || tam < 1 || tam > 400)
        return fallo("el tamaño de letra {} pt no es válido", tam);
    float minimo = std::max(2 * tam, 12.0f);
    // A width is optional, but if present it must hold two ems and at least 12 pt: 24 pt for text
    // of size 12.
    if (!std::isfinite(x) || !std::isfinite(base) || (ancho && (!std::isfinite(*ancho) || *ancho < minimo - 0.01f)))
        return fallo("el cuadro de texto no es válido o es demasiado estrecho (mínimo {} pt)", minimo);
    float inter = interlineado.value_or(1.2f * tam);
    if (!std::isfinite(inter) || inter < 0.8f * tam - 1e-4f || inter > 3 * tam + 1e-4f)
        return fallo("el interlineado {} pt no es válido para un cuerpo de {} pt", inter, tam);
    std::u32string cars = nuevo;
    cars.push_back(U' ');
    FuenteDeseada deseo = fuente_deseada(estilo.familia, estilo.negrita, estilo.cursiva);
    // The requested family goes ahead of the names derived from it, so it is the first in the
    // list.
    deseo.nombres.insert(deseo.nombres.begin(), normalizar_nombre_fuente(estilo.familia));
    auto sust = elegir_fuente_sustituta(catalogo_fuentes(), deseo, cars);
    if (!sust) return fallo("no hay fuente para «{}» con esos caracteres", estilo.familia);
    BRV_PROBAR(std::string datos_cara, cargar_cara_fuente(sust->fuente));
    auto cara = CaraTrueType::abrir(std::move(datos_cara), sust->fuente.indice_cara);
    if (!cara) return fallo("fuente ilegible");
    ResultadoCuadro inf;
    inf.fuente_usada = nombre_de_cara(sust->fuente);
    // Here a substitution is any match from the equivalent-family level on.
    inf.sustituida = sust->nivel >= NivelSustitucion::FamiliaEquivalente;
    std::vector<char32_t> ausentes;
    TipografiaCara tip(*cara, ausentes);
    Maqueta m = maquetar(tip, nuevo, tam, ancho, 0);
    // Without a width the box is as wide as its longest line, which gives right and centred
    // alignment an edge to work against.
    float caja = 0;
    for (const auto& l : m.lineas) caja = std::max(caja, l.ancho);
    Colocacion col{x, x + (ancho ? *ancho : caja), base, inter, tam, 0,
                   alineacion.value_or(Alineacion::Izquierda), estilo.color};
    inf.lineas = m.lineas.size();
    // Same order as in the paragraph edit: reserve the name, paint, embed with the glyphs that
    // painting recorded, and fill in the name.
    BRV_PROBAR(std::string recurso, poner_fuente_en_recursos(doc, id_pag, pdf::Objeto(pdf::Nulo{})));
    // Hexadecimal strings are requested because this face uses two-byte codes that can take any
    // value.
    auto ops = pintar(tip, m, col, recurso, true);
    // The bars are appended after the text's ET, since subrayar emits path operators.
    if (estilo.subrayado)
        for (auto& o : subrayar(m, col)) ops.push_back(std::move(o));
    BRV_PROBAR(pdf::IdObjeto fuente, incrustar_fuente_type0(doc, *cara, tip.usados));
    BRV_PROBAR_VACIO(poner_fuente_en_recursos_con(doc, id_pag, recurso, fuente));
    BRV_PROBAR_VACIO(anadir_contenido_pagina(doc, id_pag, std::move(ops)));
    BRV_PROBAR(std::string salida, guardar_documento(std::move(doc)));
    return std::pair{std::move(salida), std::move(inf)};
}

}  // namespace brevian::motor
