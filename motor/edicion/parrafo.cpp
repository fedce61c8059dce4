/*
 * Replaces the text of one paragraph in a PDF page and keeps the rest of the page in step with it.
 * editar_parrafo_rico leads: it reads the page, settles sizes and fonts, breaks and places the
 * lines, and builds the new operators in memory. Only then does it shift what lies below, embed
 * the new faces, and put the operators where the old ones were. Text operators are addressed by
 * their ordinal in the content and objects by their PDFium index, so both views must describe the
 * same revision. The plain-text variants first derive styled runs and then follow the same path.
 */
#include "motor/edicion/parrafo.hpp"

#include "motor/edicion/composicion.hpp"
#include "motor/edicion/espaciado.hpp"
#include "motor/edicion/estilos.hpp"
#include "motor/edicion/subrayados.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>

#include <unicode/uchar.h>

#include "motor/base/formato.hpp"
#include "motor/pdf/contenido.hpp"
#include "motor/edicion/cirugia/cirugia.hpp"
#include "motor/edicion/cirugia/flujos.hpp"
#include "motor/edicion/cirugia/reflujo.hpp"
#include "motor/edicion/cirugia/sustitucion.hpp"
#include "motor/edicion/enlaces_parrafo.hpp"
#include "motor/formularios/enlaces.hpp"
#include "motor/comun/contenido_pagina.hpp"
#include "motor/comun/documento.hpp"
#include "motor/fuentes/cara.hpp"
#include "motor/fuentes/catalogo.hpp"
#include "motor/fuentes/fuente_pdf.hpp"
#include "motor/comun/winansi.hpp"
#include "motor/fuentes/incrustar.hpp"
#include "motor/comun/utf8.hpp"

namespace brevian::motor {

namespace {

bool es_espacio(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::u32string a_u32(std::string_view s) {
    std::u32string r;
    for (std::size_t i = 0; i < s.size();) r.push_back(utf8::siguiente(s, i));
    return r;
}

pdf::Objeto num(double v) {
    if (!std::isfinite(v)) v = 0;
    double r = std::round(v * 1000) / 1000;
    if (r == std::round(r) && std::fabs(r) < 1e12) return pdf::Objeto(static_cast<int64_t>(r));
    return pdf::Objeto(r);
}

// Muestra del texto del párrafo en la fuente del tramo y su anchura en em, para que la
// sustituta genérica se le parezca en anchura.
void poner_muestra(FuenteDeseada& d, const ParrafoTexto& par, const TramoTexto& fuente) {
    // Names are compared without their subset prefix, so runs set in two subsets of one font add
    // to the same sample.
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
                // Without code widths the advance is measured on the page. It reaches to the start
                // of the next run when that is blank or closer than 0.15 em, so the side space is
                // counted: from 100 to 105.5 with the next run at 106 and size 10, the width is
                // 0.6 em.
                float fin = t.derecha;
                if (i + 1 < l.tramos.size()) {
                    const TramoTexto& n = l.tramos[i + 1];
                    if (n.blanco || n.x - t.derecha < 0.15f * t.tamano) fin = n.x;
                }
                w = (fin - t.x) / t.tamano;
                // A run with an unusable width is left out together with its text; otherwise the
                // sample and its width would no longer describe the same characters.
                if (!(w > 0) || !std::isfinite(w)) continue;
            }
            anchura += w;
            muestra += t.texto;
        }
    std::size_t visibles = 0;
    for (char32_t c : a_u32(muestra))
        if (!es_espacio(c)) ++visibles;
    // With fewer than five visible characters the mean would say little, so the wanted font is
    // left without a sample.
    if (visibles >= 5 && std::isfinite(anchura)) {
        d.muestra = std::move(muestra);
        d.anchura_muestra = anchura;
    }
}

// Cómo se mide y se codifica el texto nuevo en una fuente.
class Tipografia {
public:
    virtual ~Tipografia() = default;
    virtual float avance(char32_t c) const = 0;  // milésimas de em
    // Bytes del carácter en la fuente; anota lo que la fuente tiene que llevar.
    virtual std::string codigo(char32_t c) = 0;
    // The result is in thousandths of an em, like avance; the caller multiplies by the size and
    // divides by 1000.
    float anchura(const std::u32string& t) const {
        float s = 0;
        for (char32_t c : t) s += avance(c);
        return s;
    }
};

// Una cara TrueType nueva: códigos de dos bytes = número de glifo.
class TipografiaCara : public Tipografia {
public:
    // Keeps references to the face and to the list of missing characters, so both must outlive it
    // and stay where they are. The space glyph is noted from the start and gets embedded even if
    // no text writes it.
    TipografiaCara(const CaraTrueType& c, std::vector<char32_t>& ausentes) : cara_(c), ausentes_(ausentes) {
        usados.try_emplace(static_cast<uint16_t>(cara_.glifo(U' ')), U" ");
    }
    float avance(char32_t c) const override { return cara_.avance(cara_.glifo(c)); }
    std::string codigo(char32_t c) override {
        uint32_t g = cara_.glifo(c);
        // Glyph 0 means that the face lacks the character. It is noted as missing unless it is a
        // space.
        if (g == 0 && !es_espacio(c)) ausentes_.push_back(c);
        if (g > 0xFFFF) g = 0;
        // Notes the glyph for the later embedding. When two characters share a glyph, the first
        // one seen remains as its text.
        if (g != 0) usados.try_emplace(static_cast<uint16_t>(g), std::u32string(1, c));
        // High byte first: glyph 0x0123 is written as the bytes 01 23.
        return {static_cast<char>(g >> 8), static_cast<char>(g & 0xFF)};
    }
    std::map<uint16_t, std::u32string> usados;

private:
    const CaraTrueType& cara_;
    std::vector<char32_t>& ausentes_;
};

// La fuente que ya usa el párrafo: sus códigos y sus anchos (o los de una cara con las
// mismas métricas cuando la fuente estándar no trae anchos).
class TipografiaPdf : public Tipografia {
public:
    // Holds a reference to the font's entry in FuentesDePagina, which therefore has to live as
    // long as the text is being measured and written.
    TipografiaPdf(const CodigosFuente& f, std::optional<CaraTrueType> medida) : f_(f), medida_(std::move(medida)) {}
    // Looks for the width of the character's code, then that of the measuring face, and finally
    // the font's default width. The 250 for a space applies only when the first two have nothing.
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
    // An unknown character gives no bytes. decidir_fuentes keeps this font only if mide holds for
    // all the visible characters, so the empty case is left for spaces, which are then placed and
    // not written.
    std::string codigo(char32_t c) override {
        auto it = f_.codigos.find(c);
        return it != f_.codigos.end() ? it->second : std::string();
    }
    // Requires a code and also a source for the width. The fixed width that avance gives to a
    // space does not count, so a space without a code is reported as not measurable.
    bool mide(char32_t c) const {
        auto it = f_.codigos.find(c);
        if (it == f_.codigos.end()) return false;
        return medida_ || f_.anchos.count(it->second) || f_.ancho_por_omision;
    }

private:
    const CodigosFuente& f_;
    std::optional<CaraTrueType> medida_;
};

// Añade a los recursos de la página un estado gráfico con la opacidad dada (BrvGSTexto<n>).
Resultado<std::string> poner_opacidad_en_recursos(pdf::Documento& doc, pdf::IdObjeto pagina, uint8_t alfa) {
    // ca governs fills and CA strokes, and both get the same value; an alpha of 128 is written as
    // 0.502.
    pdf::Diccionario gs;
    gs.fijar("Type", pdf::Objeto::nombre("ExtGState"));
    gs.fijar("ca", num(alfa / 255.0));
    gs.fijar("CA", num(alfa / 255.0));
    return poner_en_recursos(doc, pagina, "ExtGState", "BrvGSTexto", pdf::Objeto(std::move(gs)));
}

// Pone la fuente bajo el nombre ya reservado.
Resultado<void> poner_fuente_en_recursos_con(pdf::Documento& doc, pdf::IdObjeto pagina,
                                             const std::string& nombre, pdf::IdObjeto fuente) {
    // Fills in the name that decidir_fuentes reserved with a null object. It looks for Resources
    // and Font as dictionaries held in the page itself, without resolving references.
    pdf::Objeto* p = doc.objeto_mut(pagina);
    if (!p || !p->como_diccionario()) return fallo("página inexistente");
    pdf::Objeto* rec = p->como_diccionario()->obtener("Resources");
    if (!rec || !rec->como_diccionario()) return fallo("la página no tiene recursos");
    pdf::Objeto* f = rec->como_diccionario()->obtener("Font");
    if (!f || !f->como_diccionario()) return fallo("la página no tiene fuentes");
    f->como_diccionario()->fijar(nombre, pdf::Objeto(fuente));
    return {};
}

}  // namespace

namespace {

// Un uso de fuente de los tramos nuevos: tramos con la misma fuente de modelo, estilo y
// familia pedida comparten fuente.
struct Uso {
    std::string nombre;  // recurso de la fuente del modelo, o su nombre; vacío con familia
    // Points into the paragraph or into the runs of the page, whichever tramo_modelo found;
    // neither may change while the use is alive.
    const TramoTexto* fuente_tramo = nullptr;
    bool negrita = false, cursiva = false;
    std::optional<std::string> familia;
    std::u32string caracteres;  // sin repetir y sin espacios, en orden de aparición
    // Decisión.
    Tipografia* tip = nullptr;
    std::string recurso;
    bool hex = true;
    float espaciado = 0;  // em por glifo
    // When false, the gaps between words come from the position of each piece of text and not from
    // a space character.
    bool escribe_espacios = true;
    InformeFuente informe;
};

// A substitute face shared by the uses that chose the same file and index. tip refers to cara and
// sin_cara of this same object, so it must not be moved once tip is set; that is why it is kept
// behind a unique_ptr.
struct CaraNueva {
    FuenteCatalogo fuente;
    CaraTrueType cara;
    std::unique_ptr<TipografiaCara> tip;
    std::string recurso;
    std::vector<char32_t> sin_cara;  // la sustituta cubre todos: queda vacía
};

// Caja de la página (MediaBox, heredada) o nada.
std::optional<std::array<float, 4>> caja_de_pagina(const pdf::Documento& doc, pdf::IdObjeto pagina) {
    const pdf::Objeto* nodo = doc.objeto(pagina);
    // Climbs through Parent until a valid box turns up. The limit of 64 levels ends the walk if
    // the nodes form a loop, and a malformed box does not stop it: the parent is tried next.
    for (int i = 0; i < 64 && nodo; ++i) {
        const pdf::Diccionario* d = doc.diccionario(*nodo);
        if (!d) break;
        if (const pdf::Objeto* mb = d->obtener("MediaBox"))
            if (const pdf::Objeto* r = doc.resolver(*mb); r && r->como_array() && r->como_array()->size() == 4) {
                std::array<double, 4> v{};
                bool ok = true;
                for (std::size_t k = 0; k < 4; ++k) {
                    auto n = (*r->como_array())[k].como_numero();
                    ok = ok && n && std::isfinite(*n);
                    v[k] = n.value_or(0);
                }
                // The two corners may come in any order, so they are sorted: [612 792 0 0] gives
                // 0, 0, 612, 792.
                if (ok)
                    return std::array<float, 4>{static_cast<float>(std::min(v[0], v[2])),
                                                static_cast<float>(std::min(v[1], v[3])),
                                                static_cast<float>(std::max(v[0], v[2])),
                                                static_cast<float>(std::max(v[1], v[3]))};
            }
        const pdf::Objeto* padre = d->obtener("Parent");
        nodo = padre ? doc.resolver(*padre) : nullptr;
    }
    return std::nullopt;
}

// Nombre visible de la fuente de un párrafo.
std::string nombre_de_fuente_pdf(const CodigosFuente* f, const TramoTexto& t) {
    if (!f) return t.fuente;
    if (!f->nombre_base.empty()) return f->nombre_base;
    return formatear("(sin nombre, {})", f->subtipo);
}

std::string estilo_de_uso(bool negrita, bool cursiva) {
    return negrita && cursiva ? "negrita cursiva" : negrita ? "negrita" : cursiva ? "cursiva" : "normal";
}

// "familia estilo [archivo]" de una sustituta.
std::string nombre_de_sustituta(const FuenteCatalogo& f) {
    return formatear("{} {} [{}]", f.familia, f.estilo, f.ruta_archivo.filename().string());
}

// ['a', 'b', ' ']
std::string lista_de_caracteres(const std::u32string& cs) {
    std::string r = "[";
    for (std::size_t i = 0; i < cs.size(); ++i) {
        if (i) r += ", ";
        r += '\'';
        utf8::anadir(r, cs[i]);
        r += '\'';
    }
    return r + "]";
}

}  // namespace

// Joins the underline pieces into bars and gives each bar its rectangle. Pieces have to arrive in
// writing order, because each one is compared only with the last open bar.
std::vector<RectanguloSubrayado> barras_de_subrayado(const std::vector<PiezaSubrayado>& piezas,
                                                     const std::vector<TramoNuevo>& tramos) {
    struct Barra {
        float izquierda, derecha, base, tam;
        std::array<uint8_t, 4> color;
    };
    std::vector<Barra> barras;
    for (const PiezaSubrayado& p : piezas) {
        if (p.tramo >= tramos.size()) continue;
        const TramoNuevo& t = tramos[p.tramo];
        if (!barras.empty()) {
            Barra& b = barras.back();
            // Same height, same colour including opacity, and less than 0.6 pt between the end of
            // one and the start of the next. The joined bar takes the largest size, so an
            // underline across two sizes has a single thickness.
            if (std::fabs(p.base - b.base) <= 0.01f && t.color == b.color && std::fabs(p.izquierda - b.derecha) < 0.6f) {
                b.derecha = std::max(b.derecha, p.derecha);
                b.tam = std::max(b.tam, t.tam);
                continue;
            }
        }
        barras.push_back({p.izquierda, p.derecha, p.base, t.tam, t.color});
    }
    std::vector<RectanguloSubrayado> r;
    for (const Barra& b : barras) {
        // Bars of 0.1 pt or less are not drawn; written this way, the test also discards a NaN
        // width.
        if (!(b.derecha - b.izquierda > 0.1f)) continue;
        // The bar is centred 0.12 em below the base and is 0.05 em thick, with 0.5 pt as a
        // minimum. For size 12 and base 700 the centre is 698.56 and the half thickness 0.3, so it
        // covers 698.26 to 698.86; at size 8 the minimum applies.
        float c = b.base - 0.12f * b.tam, h = std::max(0.05f * b.tam, 0.5f) * 0.5f;
        r.push_back({b.izquierda, c - h, b.derecha, c + h, b.color});
    }
    return r;
}

namespace {

// La vista de lo que va quedando de un documento cargado de bytes: se reescribe entero.
VistaDelDocumento vista_reescrita(const pdfium::Pdfium& pdfium, const pdf::Documento& doc) {
    // Captures both by reference, so the function must not outlive them. Each call writes the
    // document as it stands at that moment, which lets the edit see its own earlier changes.
    return [&pdfium, &doc]() -> Resultado<pdfium::Documento> {
        BRV_PROBAR(std::string b, pdf::escribir(doc));
        return pdfium::Documento::abrir(pdfium, std::make_shared<const std::string>(std::move(b)));
    };
}

}  // namespace

Resultado<std::pair<std::string, ResultadoParrafo>> editar_parrafo_rico_pdf(
    const pdfium::Pdfium& pdfium, std::string_view bytes, uint32_t pagina, std::size_t indice,
    std::vector<TramoNuevo> tramos, const OpcionesParrafo& op) {
    BRV_PROBAR(pdf::Documento doc, cargar_documento_prestado(bytes));
    BRV_PROBAR(pdfium::Documento pd, pdfium::Documento::abrir_segmentos(pdfium, pdf::Segmentos(pdf::Bytes(nullptr, bytes))));
    BRV_PROBAR(ResultadoParrafo inf,
               editar_parrafo_rico(pdfium, doc, pd, vista_reescrita(pdfium, doc), pagina, indice, std::move(tramos), op));
    // The document is handed over only after the edit has ended, since the view function passed
    // above refers to it. If the edit fails, nothing is saved.
    BRV_PROBAR(std::string salida, guardar_documento(std::move(doc)));
    return std::pair{std::move(salida), std::move(inf)};
}

namespace {

using composicion::Colocacion;
using composicion::LineaRica;
using composicion::MarcoLineas;
using composicion::Palabra;
using composicion::TextoColocado;

// La página del párrafo, ya sin los subrayados dibujados que los tramos vuelven a pedir.
struct PaginaLeida {
    PaginaEditable ed;
    // Declared before pg so that, members being destroyed in reverse order, the page is released
    // before the document it was loaded from.
    pdfium::Documento pd;
    pdfium::Pagina pg;
    pdf::IdObjeto id_pag;
};

// Los subrayados dibujados del párrafo se quitan antes; solo entonces cambia la página y se
// vuelve a leer.
Resultado<PaginaLeida> leer_pagina(pdf::Documento& doc, const pdfium::Documento& vista,
                                   const VistaDelDocumento& vista_nueva, uint32_t pagina, std::size_t indice,
                                   std::vector<TramoNuevo>& tramos) {
    BRV_PROBAR(PaginaEditable ed, pagina_editable(doc, pagina + 1));
    // Starts as a copy of the caller's view, because it may be replaced below by one of the
    // changed document.
    pdfium::Documento pd = vista;
    BRV_PROBAR(pdfium::Pagina pg, pdfium::Pagina::cargar(pd, static_cast<int>(pagina)));
    BRV_PROBAR(auto sin_subrayados, preparar_parrafo_subrayado_en(doc, ed, pg, pagina, indice));
    if (sin_subrayados) {
        // The runs were made against the page as it was before the removal, so they are adjusted
        // for the objects taken out. The three reads that follow must all be repeated: mixing an
        // old view with the new content would misplace every ordinal.
        descontar_quitados(tramos, sin_subrayados->quitados);
        BRV_PROBAR(ed, pagina_editable(doc, pagina + 1));
        BRV_PROBAR(pd, vista_nueva());
        BRV_PROBAR(pg, pdfium::Pagina::cargar(pd, static_cast<int>(pagina)));
    }
    BRV_PROBAR(pdf::IdObjeto id_pag, id_de_pagina(doc, pagina + 1));
    return PaginaLeida{std::move(ed), std::move(pd), std::move(pg), id_pag};
}

// Cada objeto de texto de PDFium debe ser un operador de texto del contenido.
Resultado<void> comprobar_objetos_de_texto(const pdfium::Pdfium& pdfium, const PaginaLeida& pl) {
    std::size_t objetos_texto = 0;
    {
        // The PDFium lock is held for the whole count and released at the end of this block.
        auto g = pdfium.bloquear();
        int n = g->FPDFPage_CountObjects(pl.pg.crudo(g));
        for (int i = 0; i < n; ++i)
            if (g->FPDFPageObj_GetType(g->FPDFPage_GetObject(pl.pg.crudo(g), i)) == pdfium::FPDF_PAGEOBJ_TEXT)
                ++objetos_texto;
    }
    // The later steps remove and move text by ordinal, which only makes sense if both readings see
    // the same texts. With different counts an ordinal could point at someone else's text, so the
    // edit stops here.
    if (objetos_texto != pl.ed.fuentes_por_operacion.size())
        return fallo("PDFium ve {} objetos de texto y el contenido tiene {} operaciones: estructura aún no soportada",
                     objetos_texto, pl.ed.fuentes_por_operacion.size());
    return {};
}

// Las palabras del párrafo, para que sus enlaces las sigan (solo si la página tiene).
std::vector<PalabraSituada> palabras_con_enlaces(const pdf::Documento& doc, const PaginaLeida& pl,
                                                 const ParrafoTexto& par) {
    const auto entradas = formularios::entradas_de_annots(doc, pl.id_pag);
    // An empty list doubles as the sign that there are no links to follow: colocar_lineas is told
    // so and mover_enlaces returns at once.
    if (!std::any_of(entradas.begin(), entradas.end(), [&](const pdf::Objeto& e) { return formularios::es_enlace(doc, e); }))
        return {};
    // Pairs each object with the base of its line, so the words are grouped by the lines of the
    // analysis.
    std::vector<std::pair<uint64_t, float>> bases;
    for (const auto& l : par.lineas)
        for (const auto& t : l.tramos) bases.emplace_back(t.indice_objeto, l.base);
    return palabras_de_objetos(pl.pg, bases);
}

// Tramos vacíos fuera; el texto no puede quedar en blanco. Da el texto de cada tramo.
Resultado<std::vector<std::u32string>> textos_de_tramos(std::vector<TramoNuevo>& tramos) {
    // Has to happen before anything is indexed: from here on textos[i] goes with tramos[i], and
    // the uses and the placed pieces refer to runs by that same position.
    std::erase_if(tramos, [](const TramoNuevo& t) { return t.texto.empty(); });
    std::vector<std::u32string> textos;
    // Stays true if no run is left, so an empty list fails in the same way as a text made of
    // spaces.
    bool vacio = true;
    for (const auto& t : tramos) {
        textos.push_back(a_u32(t.texto));
        if (!std::all_of(textos.back().begin(), textos.back().end(), es_espacio)) vacio = false;
    }
    if (vacio) return fallo("el texto nuevo está vacío");
    return textos;
}

// Caja nueva: válida y no más estrecha que dos cuerpos (12 pt como poco).
Resultado<void> comprobar_caja(const OpcionesParrafo& op, float linea_max) {
    if (!op.caja) return {};
    const CajaNueva& c = *op.caja;
    if (!std::isfinite(c.izquierda) || !std::isfinite(c.derecha) || (c.base && !std::isfinite(*c.base)))
        return fallo("la caja de texto nueva no es válida");
    // With lines of size 10 the minimum is 20 pt; with size 5 it would be 10, so the 12 pt floor
    // applies. The 0.01 pt of tolerance absorbs rounding in the caller.
    float ancho = c.derecha - c.izquierda, minimo = std::max(2 * linea_max, 12.0f);
    if (ancho < minimo - 0.01f)
        return fallo("la caja de texto es demasiado estrecha: {} pt (mínimo {} pt)", decimal(ancho, 1),
                     decimal(minimo, 1));
    return {};
}

// Tramo horizontal de la edición y texto de debajo.
struct Entorno {
    float span_izq = 0, span_der = 0;
    std::vector<CajaParrafo> otros;
    float ultima_base_antes = 0;
    bool hay_debajo = false;
    float techo_debajo = 0;
};

Entorno entorno_del_parrafo(const std::vector<ParrafoTexto>& parrafos, std::size_t indice,
                            const OpcionesParrafo& op) {
    const ParrafoTexto& par = parrafos[indice];
    Entorno en;
    en.span_izq = par.marco_izquierda;
    en.span_der = par.marco_derecha;
    // A new box may be narrower than the old text or lie to one side of it, so the span joins the
    // old frame, the new box and every old line. Without a box the frame of the paragraph is
    // enough.
    if (op.caja) {
        en.span_izq = std::min(op.caja->izquierda, en.span_izq);
        en.span_der = std::max(op.caja->derecha, en.span_der);
        for (const auto& l : par.lineas) {
            en.span_izq = std::min(en.span_izq, l.izquierda);
            en.span_der = std::max(en.span_der, l.derecha);
        }
    }
    en.otros = cajas_de_parrafos(parrafos, indice);
    en.ultima_base_antes = par.lineas.back().base;
    en.techo_debajo = -std::numeric_limits<float>::max();
    // A paragraph counts as below if its first base is under the old last base and it shares some
    // width with the span. The highest top among them is kept; the starting value has no meaning
    // unless hay_debajo is true.
    for (const auto& c : en.otros)
        if (c.base < en.ultima_base_antes && c.izquierda < en.span_der && c.derecha > en.span_izq) {
            en.hay_debajo = true;
            en.techo_debajo = std::max(en.techo_debajo, c.arriba);
        }
    return en;
}

// Cuerpo del párrafo viejo (el de su primer tramo con texto), el de los tramos nuevos, que
// toman el viejo si no traen uno, y el interlineado.
struct Cuerpos {
    const TramoTexto* referencia = nullptr;
    float cuerpo_viejo = 0;
    float cuerpo = 1;  // el mayor de los tramos nuevos
    float interlineado_antes = 0, inter = 0;
};

Resultado<Cuerpos> cuerpos_e_interlineado(const ParrafoTexto& par, float linea_max, std::vector<TramoNuevo>& tramos,
                                          const OpcionesParrafo& op) {
    Cuerpos c;
    for (const auto& l : par.lineas)
        for (const auto& t : l.tramos)
            if (!c.referencia && !t.blanco) c.referencia = &t;
    // A paragraph of blanks still needs a reference, and this takes its very first run. It assumes
    // that the first line has at least one.
    if (!c.referencia) c.referencia = &par.lineas.front().tramos.front();
    c.cuerpo_viejo = c.referencia->tamano;
    if (!std::isfinite(c.cuerpo_viejo) || c.cuerpo_viejo <= 0) c.cuerpo_viejo = std::max(linea_max, 1.0f);
    // Changes the caller's runs: from here on every size is finite, above 0 and at most 1000,
    // which the measuring and writing steps rely on.
    for (auto& t : tramos) {
        if (!std::isfinite(t.tam) || t.tam <= 0) t.tam = c.cuerpo_viejo;
        t.tam = std::min(t.tam, 1000.0f);
        c.cuerpo = std::max(c.cuerpo, t.tam);
    }
    if (op.interlineado) {
        // Checked after the sizes because the range depends on the largest one: for size 10, from
        // 8 to 30 pt, with a small margin for rounding at both ends.
        float s = *op.interlineado;
        if (!std::isfinite(s) || s < 0.8f * c.cuerpo - 1e-4f || s > 3 * c.cuerpo + 1e-4f)
            return fallo("el interlineado {} pt no es válido para un cuerpo de {} pt", decimal(s, 1), decimal(c.cuerpo, 1));
    }
    c.interlineado_antes = interlineado_de_parrafo(par);
    c.inter = op.interlineado.value_or(c.interlineado_antes);
    // Used when the spacing of the old paragraph cannot be relied on as a number: 1.2 times the
    // old size, that is 12 pt for size 10.
    if (!std::isfinite(c.inter) || c.inter <= 0) c.inter = 1.2f * c.cuerpo_viejo;
    return c;
}

// Fuentes de la página, caracteres que ya muestra cada una y sus códigos.
struct FuentesDePagina {
    std::map<std::string, CodigosFuente> fuentes;
    std::vector<TramoTexto> tramos;
    std::map<std::string, std::set<char32_t>> conocidos;
};

Resultado<FuentesDePagina> fuentes_de_pagina(const pdf::Documento& doc, const PaginaLeida& pl) {
    FuentesDePagina fp_;
    fp_.fuentes = codigos_de_fuentes(doc, pl.id_pag);
    BRV_PROBAR(fp_.tramos, tramos_de_pagina(pl.pg, &pl.ed));
    for (const auto& t : fp_.tramos) {
        std::u32string u = a_u32(t.texto);
        // The key is the resource name or, without one, the font name. usos_de_fuente builds its
        // name in the same way, so decidir_fuentes can look up here what the font already shows.
        fp_.conocidos[t.recurso_fuente.value_or(t.fuente)].insert(u.begin(), u.end());
        if (!t.recurso_fuente) continue;
        auto it = fp_.fuentes.find(*t.recurso_fuente);
        if (it == fp_.fuentes.end() || t.indice_texto >= pl.ed.cadenas_por_operacion.size()) continue;
        CodigosFuente& fp = it->second;
        // Learns codes from the page itself by pairing the characters of a run with the bytes its
        // operator shows, one byte per character or two in a composite font. Spaces at the ends
        // that have no bytes are trimmed first: "Hola " with four bytes is paired as "Hola".
        std::string bs;
        for (const auto& c : pl.ed.cadenas_por_operacion[t.indice_texto]) bs += c;
        std::size_t ancho = fp.compuesta ? 2 : 1;
        while (!u.empty() && u.size() * ancho > bs.size() && u.back() == U' ') u.pop_back();
        while (!u.empty() && u.size() * ancho > bs.size() && u.front() == U' ') u.erase(0, 1);
        // If the lengths still differ, as when one code stands for several characters, there is no
        // telling which byte goes with which character and the run teaches nothing.
        if (u.size() * ancho != bs.size()) continue;
        // A code already known from the font is kept; the page only fills the gaps.
        for (std::size_t k = 0; k < u.size(); ++k) fp.codigos.try_emplace(u[k], bs.substr(k * ancho, ancho));
    }
    return fp_;
}

// Modelo de los tramos que no lo traen: el primer tramo del párrafo con su negrita y
// cursiva, o el de referencia.
void poner_modelos(std::vector<TramoNuevo>& tramos, const ParrafoTexto& par, const TramoTexto& referencia) {
    // Leaves every run with a model, which the later steps read without checking. The test on
    // t.modelo inside the loops is what makes the first match stay.
    for (auto& t : tramos) {
        if (t.modelo) continue;
        for (const auto& l : par.lineas)
            for (const auto& v : l.tramos)
                if (!t.modelo && !v.blanco && v.negrita == t.negrita && v.cursiva == t.cursiva) t.modelo = v.indice_objeto;
        if (!t.modelo) t.modelo = referencia.indice_objeto;
    }
}

// El tramo del objeto `m`: del párrafo, de la página o el de referencia.
const TramoTexto* tramo_modelo(uint64_t m, const ParrafoTexto& par, const std::vector<TramoTexto>& tramos_pag,
                               const TramoTexto* referencia) {
    // The paragraph is searched before the page because the caller may name an object from either.
    // The result points into one of those lists, or is the reference itself.
    for (const auto& l : par.lineas)
        for (const auto& t : l.tramos)
            if (t.indice_objeto == m) return &t;
    for (const auto& t : tramos_pag)
        if (t.indice_objeto == m) return &t;
    return referencia;
}

// Usos de fuente de los tramos y el uso de cada tramo.
struct Usos {
    std::vector<Uso> usos;
    std::vector<std::size_t> de;  // por tramo
};

Usos usos_de_fuente(const std::vector<TramoNuevo>& tramos, const std::vector<std::u32string>& textos,
                    const ParrafoTexto& par, const std::vector<TramoTexto>& tramos_pag, const TramoTexto* referencia) {
    Usos r;
    std::vector<Uso>& usos = r.usos;
    for (std::size_t i = 0; i < tramos.size(); ++i) {
        const auto& t = tramos[i];
        const TramoTexto* f = tramo_modelo(*t.modelo, par, tramos_pag, referencia);
        std::optional<std::string> familia;
        // A family made only of white space counts as not given, so the run keeps the font of its
        // model.
        if (t.familia && !std::all_of(t.familia->begin(), t.familia->end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }))
            familia = t.familia;
        // With a requested family the name is left empty, so runs with different models fall into
        // one use when family and style agree. fuente_tramo is then the model of the first of
        // them.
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
        r.de.push_back(k);
        // Collects the characters the font will have to provide. Spaces are left out because a
        // font without one can still be used by placing the words.
        for (char32_t c : textos[i])
            if (!es_espacio(c) && usos[k].caracteres.find(c) == std::u32string::npos) usos[k].caracteres.push_back(c);
    }
    return r;
}

// El modelo de cada uso tiene que ser un objeto de texto de la página.
Resultado<void> comprobar_modelos(const pdfium::Pdfium& pdfium, const pdfium::Pagina& pg,
                                  const std::vector<TramoNuevo>& tramos, const std::vector<std::size_t>& uso_de) {
    auto g = pdfium.bloquear();
    int n = g->FPDFPage_CountObjects(pg.crudo(g));
    std::set<std::size_t> vistos;
    for (std::size_t i = 0; i < tramos.size(); ++i) {
        // One check per use is enough: only the first run that belongs to it is looked at.
        if (!vistos.insert(uso_de[i]).second) continue;
        uint64_t m = *tramos[i].modelo;
        // The index comes from the caller and is compared as a 64-bit value before it is narrowed
        // to int, so a huge one cannot turn into a valid index.
        if (n < 0 || m >= static_cast<uint64_t>(n)) return fallo("la página no tiene el objeto {}", m);
        if (g->FPDFPageObj_GetType(g->FPDFPage_GetObject(pg.crudo(g), static_cast<int>(m))) != pdfium::FPDF_PAGEOBJ_TEXT)
            return fallo("el modelo no es texto");
    }
    return {};
}

// Las tipografías que usan los usos: las fuentes propias de la página y las caras nuevas.
struct Tipografias {
    std::vector<std::unique_ptr<TipografiaPdf>> propias;
    std::vector<std::unique_ptr<CaraNueva>> caras;
};

// Decisión de fuente de cada uso: la del párrafo si puede llevar el texto nuevo, si no
// una sustituta del catálogo.
Resultado<Tipografias> decidir_fuentes(pdf::Documento& doc, pdf::IdObjeto id_pag, const ParrafoTexto& par,
                                       FuentesDePagina& pagina, std::vector<Uso>& usos) {
    Tipografias tips;
    std::vector<std::unique_ptr<TipografiaPdf>>& propias = tips.propias;
    std::vector<std::unique_ptr<CaraNueva>>& caras = tips.caras;
    std::map<std::string, CodigosFuente>& fuentes = pagina.fuentes;
    std::map<std::string, std::set<char32_t>>& conocidos = pagina.conocidos;
    for (auto& u : usos) {
        const TramoTexto& fuente_tramo = *u.fuente_tramo;
        CodigosFuente* fp = nullptr;
        const std::optional<std::string>& rec = fuente_tramo.recurso_fuente;
        // fp stays null when the run has no resource name or the page does not know it. The font
        // then has no codes and the choice goes to a substitute.
        if (rec) {
            auto it = fuentes.find(*rec);
            if (it != fuentes.end()) fp = &it->second;
        }
        InformeFuente& inf_u = u.informe;
        inf_u.estilo = estilo_de_uso(u.negrita, u.cursiva);
        inf_u.fuente_original = nombre_de_fuente_pdf(fp, fuente_tramo);
        bool mismo_estilo = u.negrita == fuente_tramo.negrita && u.cursiva == fuente_tramo.cursiva;
        std::unique_ptr<TipografiaPdf> propia;
        bool con_metricas = false;
        if (fp && !u.familia && fp->subtipo != "Type3") {
            std::optional<CaraTrueType> medida;  // estándar sin anchos: una cara de las mismas métricas
            // A font that is not embedded and has no widths is measured with another face. Only
            // substitutes up to FamiliaEquivalente are accepted, since a more distant one would
            // give wrong widths; if loading it fails, the font simply has no metrics.
            if (fp->anchos.empty() && !fp->incrustada && !fp->ancho_por_omision) {
                FuenteDeseada d = fuente_deseada(fp->nombre_base, fuente_tramo.negrita, fuente_tramo.cursiva);
                if (auto s2 = elegir_fuente_sustituta(catalogo_fuentes(), d, U"x");
                    s2 && s2->nivel <= NivelSustitucion::FamiliaEquivalente)
                    if (auto datos = cargar_cara_fuente(s2->fuente))
                        if (auto c = CaraTrueType::abrir(std::move(*datos), s2->fuente.indice_cara)) medida = std::move(*c);
            }
            // Has to be worked out before the next line, which moves medida away.
            con_metricas = !fp->anchos.empty() || fp->ancho_por_omision || medida;
            propia = std::make_unique<TipografiaPdf>(*fp, std::move(medida));
        }
        // Caracteres que la página aún no muestra en esta fuente (o que no se saben codificar).
        static const std::set<char32_t> kNinguno;
        // With a requested family nothing counts as known, so all its characters end up listed as
        // missing from the original font.
        const std::set<char32_t>& conoc = u.familia ? kNinguno : conocidos[u.nombre];
        // A font that is embedded or a subset may hold only the glyphs already in use, so it is
        // trusted only for characters that the page shows with it. A font without an entry falls
        // into the same group.
        bool limitada = !fp || fp->subconjunto || fp->incrustada;
        std::vector<char32_t> faltan;
        for (char32_t c : u.caracteres)
            if (!conoc.count(c) || (propia && !propia->mide(c))) faltan.push_back(c);
        std::sort(faltan.begin(), faltan.end());
        bool ascii = std::all_of(u.caracteres.begin(), u.caracteres.end(), [](char32_t c) { return c >= 0x20 && c <= 0x7E; });
        bool codifica = propia && std::all_of(u.caracteres.begin(), u.caracteres.end(), [&](char32_t c) { return propia->mide(c); });
        // The first condition that applies gives the reason, and having none is what keeps the
        // original font. Example: a subset that shows "casa" accepts "saca", but "casas nuevas"
        // lacks n, u, e and v and goes to a substitute with those in the message.
        std::optional<std::string> motivo;
        if (u.familia)
            motivo = formatear("fuente elegida: {}", *u.familia);
        else if (!mismo_estilo)
            motivo = "el texto nuevo pide un estilo que no tiene la fuente original";
        else if (!con_metricas)
            motivo = "la fuente original no admite texto nuevo (Type 3 o sin métricas)";
        else if (limitada) {
            if (!faltan.empty())
                motivo = formatear("la fuente incrustada (subconjunto) no contiene: {}", texto_de_caracteres(faltan));
        } else if (fp->simbolica)
            motivo = "la fuente original es simbólica y no está incrustada";
        else if (!ascii || !codifica)
            motivo = "la fuente original no está incrustada y su codificación no tiene todos los caracteres";
        // Worked out before the branch because it applies in both cases: a substitute also takes
        // on the letter spacing of the old text.
        u.espaciado = estimar_espaciado(par, fuente_tramo);
        if (!std::isfinite(u.espaciado)) u.espaciado = 0;
        if (!motivo) {
            u.tip = propia.get();
            u.recurso = *rec;
            u.hex = fp->compuesta;
            // The space is written only if it has a code and a width and, in a limited font, if
            // the page already shows it in that font.
            u.escribe_espacios = propia->mide(U' ') && (conoc.count(U' ') || !limitada);
            inf_u.fuente_usada = inf_u.fuente_original;
            // Moving the pointer does not move the typeface, so u.tip stays valid.
            propias.push_back(std::move(propia));
            continue;
        }
        inf_u.motivo = motivo;
        inf_u.glifos_ausentes = faltan;
        std::u32string cars = u.caracteres;
        // The substitute must also have a space, although spaces are not among the characters of
        // the use.
        cars.push_back(U' ');
        // El deseo sale de la descripción de la fuente del tramo; el estilo, del uso.
        FuenteDeseada deseo = fuente_tramo.fuente_pdf
                                  ? fuente_deseada_de_pdf(*fuente_tramo.fuente_pdf)
                                  : fuente_deseada(fp && !fp->nombre_base.empty() ? fp->nombre_base : fuente_tramo.fuente,
                                                   u.negrita, u.cursiva);
        // The weight is changed only when it contradicts the requested style, with 600 and above
        // taken as bold. A 600 with bold requested stays at 600; a 500 goes to 700.
        if (u.negrita != (deseo.peso > 599)) deseo.peso = u.negrita ? 700 : 400;
        deseo.cursiva = u.cursiva;
        if (u.familia) deseo.nombres = {normalizar_nombre_fuente(*u.familia)};
        poner_muestra(deseo, par, fuente_tramo);
        auto sust = elegir_fuente_sustituta(catalogo_fuentes(), deseo, cars);
        if (!sust) return fallo("no hay ninguna fuente de sustitución con los caracteres {}", lista_de_caracteres(cars));
        inf_u.fuente_usada = nombre_de_sustituta(sust->fuente);
        inf_u.nivel = sust->nivel;
        // It is not reported as a substitution when the user asked for a family and the catalogue
        // found it at one of the levels up to MismaFamiliaIncluida.
        inf_u.sustituida = !(u.familia && sust->nivel <= NivelSustitucion::MismaFamiliaIncluida);
        CaraNueva* cn = nullptr;
        // Looks for the same file and face index among those already opened, so that several uses
        // gather their glyphs in one face and a single font is embedded.
        for (auto& c : caras)
            if (c->fuente.ruta_archivo == sust->fuente.ruta_archivo && c->fuente.indice_cara == sust->fuente.indice_cara)
                cn = c.get();
        if (!cn) {
            BRV_PROBAR(std::string datos_cara, cargar_cara_fuente(sust->fuente));
            auto c = CaraTrueType::abrir(std::move(datos_cara), sust->fuente.indice_cara);
            if (!c) return con_contexto(c.error(), formatear("cargando {}", sust->fuente.ruta_archivo.string()));
            auto nueva = std::make_unique<CaraNueva>(CaraNueva{sust->fuente, std::move(*c), nullptr, std::string(), {}});
            caras.push_back(std::move(nueva));
            cn = caras.back().get();
            // Created once the face is in its final place, because it keeps references to members
            // of cn.
            cn->tip = std::make_unique<TipografiaCara>(cn->cara, cn->sin_cara);
            // Only reserves a name with a null object. The operators need the name now, but the
            // font cannot be built until the used glyphs are known; incrustar_caras fills it in.
            BRV_PROBAR(cn->recurso, poner_en_recursos(doc, id_pag, "Font", "BrvF", pdf::Objeto(pdf::Nulo{})));
        }
        u.tip = cn->tip.get();
        u.recurso = cn->recurso;
        u.hex = true;
        u.escribe_espacios = cn->cara.glifo(U' ') != 0;
    }
    return tips;
}

// Lo que se decidió de las fuentes, en el informe.
void informar_fuentes(const std::vector<Uso>& usos, ResultadoParrafo& inf) {
    // The first use gives the original font and the first reason found is the general one. The
    // fonts in use are chained, as in "A + B", and each use also keeps its own report.
    for (std::size_t k = 0; k < usos.size(); ++k) {
        const InformeFuente& f = usos[k].informe;
        if (k == 0) inf.fuente_original = f.fuente_original;
        inf.fuente_usada += (k ? " + " : "") + f.fuente_usada;
        inf.sustituida = inf.sustituida || f.sustituida;
        if (!inf.motivo && f.motivo) inf.motivo = f.motivo;
        inf.glifos_ausentes.insert(inf.glifos_ausentes.end(), f.glifos_ausentes.begin(), f.glifos_ausentes.end());
        inf.informes_fuente.push_back(f);
    }
    // unique removes only neighbouring repeats, so the list has to be sorted first.
    std::sort(inf.glifos_ausentes.begin(), inf.glifos_ausentes.end());
    inf.glifos_ausentes.erase(std::unique(inf.glifos_ausentes.begin(), inf.glifos_ausentes.end()), inf.glifos_ausentes.end());
}

// Contenido nuevo: el texto colocado y las barras de subrayado, con sus estados.
struct ContenidoNuevo {
    std::vector<pdf::Operacion> ops;
    std::vector<float> espaciados;  // por objeto de texto
    std::vector<RectanguloSubrayado> subrayados;
};

// El texto se pinta luego en el sitio del párrafo, con el estado que rija allí: se parte
// de los valores iniciales del estado de texto (q ... Q lo devuelve después).
Resultado<ContenidoNuevo> escribir_contenido(pdf::Documento& doc, uint32_t pagina, pdf::IdObjeto id_pag,
                                             const Colocacion& col, const std::vector<TramoNuevo>& tramos,
                                             const Usos& usos) {
    ContenidoNuevo cn;
    std::vector<pdf::Operacion>& ops = cn.ops;
    ops.push_back({"BT", {}});
    ops.push_back({"Tc", {num(0)}});
    ops.push_back({"Tw", {num(0)}});
    ops.push_back({"Tz", {num(100)}});
    ops.push_back({"Ts", {num(0)}});
    ops.push_back({"Tr", {num(0)}});
    // Index of the run whose colour and font are in force; a run split over several lines writes
    // them once as long as no other comes in between.
    std::optional<std::size_t> estilo_puesto;
    float tc_puesto = 0;
    // Con estados gráficos en la página, la opacidad del sitio no se sabe: se fija siempre.
    std::optional<uint8_t> alfa_puesto = 255;
    {
        BRV_PROBAR(auto actuales, operaciones_de_pagina(doc, pagina + 1));
        if (std::any_of(actuales.begin(), actuales.end(), [](const auto& o) { return o.operacion.operador == "gs"; }))
            alfa_puesto.reset();
    }
    std::map<uint8_t, std::string> opacidades;
    // Sets the opacity only if it changes, and creates one graphics state per distinct value. An
    // empty alfa_puesto is equal to no value, so in that case the first call writes it even for
    // 255.
    auto poner_alfa = [&](uint8_t alfa) -> Resultado<void> {
        if (alfa == alfa_puesto) return {};
        auto it = opacidades.find(alfa);
        if (it == opacidades.end()) {
            BRV_PROBAR(std::string nombre, poner_opacidad_en_recursos(doc, id_pag, alfa));
            it = opacidades.emplace(alfa, std::move(nombre)).first;
        }
        ops.push_back({"gs", {pdf::Objeto::nombre(it->second)}});
        alfa_puesto = alfa;
        return {};
    };
    for (const TextoColocado& tc : col.colocados) {
        const TramoNuevo& t = tramos[tc.tramo];
        const Uso& u = usos.usos[usos.de[tc.tramo]];
        // Converts the spacing from em to points: 0.02 em at size 12 is 0.24 pt.
        float tc_valor = u.espaciado * t.tam;
        if (estilo_puesto != tc.tramo) {
            BRV_PROBAR_VACIO(poner_alfa(t.color[3]));
            ops.push_back({"rg", {num(t.color[0] / 255.0), num(t.color[1] / 255.0), num(t.color[2] / 255.0)}});
            ops.push_back({"Tf", {pdf::Objeto::nombre(u.recurso), num(t.tam)}});
            estilo_puesto = tc.tramo;
        }
        if (tc_valor != tc_puesto) {
            ops.push_back({"Tc", {num(tc_valor)}});
            tc_puesto = tc_valor;
        }
        // Each piece carries its own absolute position, so a difference between the measured and
        // the real width is not passed on to the next piece.
        ops.push_back({"Tm", {num(1), num(0), num(0), num(1), num(tc.x), num(tc.base)}});
        std::string bs;
        // Besides giving the bytes, codigo notes the glyph in a new face. That is why the faces
        // can be embedded only after this function has run.
        for (char32_t c : tc.texto) bs += u.tip->codigo(c);
        // Two-byte codes go as a hexadecimal string and those of a simple font as a literal one.
        // One Tj per placed piece: llevar_al_sitio counts on it to know how many text operators
        // are new.
        ops.push_back({"Tj", {u.hex ? pdf::Objeto::hex(std::move(bs)) : pdf::Objeto::literal(std::move(bs))}});
        cn.espaciados.push_back(tc_valor);
    }
    // Leaves spacing at 0 and opacity at 255, so that neither carries over into what is painted
    // next.
    if (tc_puesto != 0) ops.push_back({"Tc", {num(0)}});
    BRV_PROBAR_VACIO(poner_alfa(255));
    ops.push_back({"ET", {}});
    cn.subrayados = barras_de_subrayado(col.subrayados, tramos);
    if (!cn.subrayados.empty()) {
        // The bars go after the text and inside q and Q, so their fill colour does not reach the
        // rest of the page.
        ops.push_back({"q", {}});
        for (const auto& b : cn.subrayados) {
            BRV_PROBAR_VACIO(poner_alfa(b.color[3]));
            ops.push_back({"rg", {num(b.color[0] / 255.0), num(b.color[1] / 255.0), num(b.color[2] / 255.0)}});
            ops.push_back({"re", {num(b.izquierda), num(b.abajo), num(b.derecha - b.izquierda), num(b.arriba - b.abajo)}});
            ops.push_back({"f", {}});
        }
        ops.push_back({"Q", {}});
    }
    return cn;
}

// Dónde queda el texto nuevo.
struct Disposicion {
    MarcoLineas marco;
    float base = 0, ultima = 0, inter = 0;
    bool movido = false;  // la primera base cambió más de 0,05 pt
    Alineacion alineacion = Alineacion::Izquierda;
};

// Comprobaciones y avisos, y las medidas del informe.
void comprobar_y_medir(const pdf::Documento& doc, pdf::IdObjeto id_pag, const ParrafoTexto& par,
                       const OpcionesParrafo& op, const Entorno& en, const Cuerpos& cu, const Disposicion& d,
                       const std::vector<TextoColocado>& colocados, const std::vector<TramoNuevo>& tramos,
                       ResultadoParrafo& inf) {
    const float izq = d.marco.izquierda, der = d.marco.derecha;
    // Applies only if the paragraph stayed in place and its last line went down by more than 0.5
    // pt. With size 10, a last base going from 700 to 688 and a neighbour whose top is at 690, the
    // text reaches 685.5 and the overlap is reported.
    inf.solapa_siguiente = !d.movido && en.hay_debajo && d.ultima < en.ultima_base_antes - 0.5f &&
                           en.techo_debajo > d.ultima - 0.25f * cu.cuerpo_viejo;
    if (op.caja) {
        // The text may begin to the left of the frame, so the box is widened to the leftmost
        // placed piece.
        float x0 = izq;
        for (const auto& tc : colocados) x0 = std::min(x0, tc.x);
        std::array<float, 4> nueva{x0, d.ultima - 0.25f * cu.cuerpo_viejo, der,
                                   d.base + 0.8f * par.lineas.front().tamano};
        if (se_solapa_con_otro_texto(nueva, en.otros,
                                     {d.movido, op.recolocar, en.ultima_base_antes, en.span_izq, en.span_der}))
            inf.avisos.push_back("la caja de texto nueva se solapa con otro texto de la página");
    }
    if (auto pag = caja_de_pagina(doc, id_pag)) {
        const auto [px0, py0, px1, py1] = *pag;
        bool fuera = std::any_of(colocados.begin(), colocados.end(), [&](const TextoColocado& tc) {
            float tam = tramos[tc.tramo].tam;
            // A piece is judged by its base and its starting point. At the bottom a quarter of its
            // size is left for descenders: with size 12, a base less than 3 pt above the edge
            // counts as outside.
            return tc.base < py0 + 0.25f * tam || tc.base > py1 || tc.x < px0 || tc.x > px1;
        });
        if (fuera) inf.avisos.push_back("parte del texto queda fuera de la página");
    }
    inf.textos_nuevos = colocados.size();
    inf.primera_base = d.base;
    inf.izquierda = izq;
    inf.derecha = der;
    inf.ultima_base_antes = en.ultima_base_antes;
    inf.izquierda_total = en.span_izq;
    inf.derecha_total = en.span_der;
    for (const auto& l : par.lineas) {
        inf.izquierda_total = std::min(inf.izquierda_total, l.izquierda);
        inf.derecha_total = std::max(inf.derecha_total, l.derecha);
    }
    inf.interlineado = d.inter;
    inf.interlineado_antes = cu.interlineado_antes;
    inf.cuerpo = cu.cuerpo_viejo;
    inf.movido = d.movido;
    inf.sangria = par.sangria;
    inf.alineacion = d.alineacion;
    // These are the runs as actually used, with the sizes and models that were filled in along the
    // way.
    inf.tramos = tramos;
}

// Operadores del párrafo y, si cambia su altura, los de debajo que hay que mover.
struct Recolocacion {
    std::set<uint64_t> quitar, mover;
    double dy = 0;
    std::optional<BajadaDebajo> bajada;
};

Recolocacion recolocar_debajo(pdf::Documento& doc, uint32_t pagina, const pdfium::Pagina& pg,
                              const ParrafoTexto& par, const OpcionesParrafo& op, float cuerpo_viejo,
                              const Disposicion& d, ResultadoParrafo& inf) {
    const float izq = d.marco.izquierda, der = d.marco.derecha;
    Recolocacion rc;
    // These are ordinals of text operators, not object indices; the steps that edit the content
    // understand only the former.
    for (const auto& l : par.lineas)
        for (const auto& t : l.tramos) rc.quitar.insert(t.indice_texto);
    float viejo_fondo = par.lineas.back().base;
    // Heights grow upwards, so a paragraph that gets longer gives a negative value: from a last
    // base of 700 to 676, dy is -24 and what lies below goes down 24 pt.
    rc.dy = static_cast<double>(d.ultima) - viejo_fondo;
    if (op.recolocar && !d.movido && std::fabs(rc.dy) > 0.01) {
        ParrafoARecolocar pr;
        pr.ultima_base_antes = viejo_fondo;
        pr.cuerpo = cuerpo_viejo;
        pr.izquierda_total = std::min(izq, izquierda_de_parrafo(par));
        pr.derecha_total = std::max(der, derecha_de_parrafo(par));
        // The paragraph's own operators are passed along so that they can be told apart from the
        // content below.
        pr.ordinales_parrafo = rc.quitar;
        auto r = recolocar_en_documento(doc, pagina + 1, recoger_cajas_de_pagina(pg), pg.alto(), pr,
                                        static_cast<float>(rc.dy));
        // A failure here does not cancel the edit: mover stays empty, the text below stays where
        // it is and the report says so.
        if (!r) {
            inf.avisos.push_back("no se ha podido recolocar el contenido de debajo: " + r.error().texto());
        } else {
            rc.mover = std::move(r->textos_a_elevar);
            inf.desplazamiento = static_cast<float>(rc.dy);
            // Tells mover_enlaces what went down, with the same distance and width. The height it
            // starts from is a quarter of the size under the old last base plus 0.5 pt: for base
            // 700 and size 10, 698.
            rc.bajada = BajadaDebajo{static_cast<float>(rc.dy), viejo_fondo - 0.25f * cuerpo_viejo + 0.5f,
                                     pr.izquierda_total, pr.derecha_total, 0.06f * pg.alto()};
            inf.objetos_movidos = r->dibujos_movidos + rc.mover.size();
            for (auto& a : r->avisos) inf.avisos.push_back(std::move(a));
        }
    }
    return rc;
}

// Mueve lo de debajo; el párrafo viejo se quita luego, al llevar el texto nuevo a su sitio.
// Da el número de operaciones de texto del contenido.
Resultado<uint64_t> mover_lo_de_debajo(pdf::Documento& doc, pdf::IdObjeto id_pag, const Recolocacion& rc,
                                       std::size_t operaciones, ResultadoParrafo& inf) {
    // Called even when there is nothing to move, because it also counts the text operators. The
    // set to remove is empty on purpose: removing the paragraph now would shift the ordinals that
    // llevar_al_sitio still has to use.
    BRV_PROBAR(InformeCirugia ic, operar_contenido(doc, id_pag, {}, rc.mover, rc.dy));
    if (ic.operadores != operaciones)
        return fallo("el contenido tiene {} operaciones de texto y se esperaban {}: estructura aún no soportada",
                     ic.operadores, operaciones);
    if (ic.sin_mover > 0)
        inf.avisos.push_back(formatear(
            "no se ha podido recolocar el contenido de debajo: {} operaciones de texto comparten bloque con otras",
            ic.sin_mover));
    return ic.operadores;
}

// Sin recolocar, el párrafo que crece puede llegar al texto de debajo.
void avisar_solape_sin_recolocar(const std::vector<ParrafoTexto>& parrafos, std::size_t indice, float cuerpo_viejo,
                                 const Disposicion& d, ResultadoParrafo& inf) {
    const ParrafoTexto& par = parrafos[indice];
    const float izq = d.marco.izquierda, der = d.marco.derecha;
    float viejo_fondo = par.lineas.back().base;
    // There is nothing to warn about if the content below was already moved, if the paragraph
    // itself changed place, or if its last line did not go down by more than 0.5 pt.
    if (inf.desplazamiento || d.movido || !(d.ultima < viejo_fondo - 0.5f)) return;
    float a2 = std::min(izq, izquierda_de_parrafo(par)), b2 = std::max(der, derecha_de_parrafo(par));
    std::optional<float> techo;
    for (std::size_t k = 0; k < parrafos.size(); ++k) {
        const auto& p = parrafos[k];
        if (k == indice || p.lineas.empty() || !(p.lineas.front().base < viejo_fondo)) continue;
        if (!(izquierda_de_parrafo(p) < b2 && derecha_de_parrafo(p) > a2)) continue;
        // Keeps the highest top among the lines of the paragraphs below that share some width,
        // counting a full size above each base.
        for (const auto& l : p.lineas) techo = std::max(techo.value_or(l.base + l.tamano), l.base + l.tamano);
    }
    if (techo && *techo > d.ultima - 0.25f * cuerpo_viejo)
        inf.avisos.push_back(formatear("el párrafo pasa de {} a {} líneas y se solapa con el siguiente",
                                       inf.lineas_antes, inf.lineas_despues));
}

// Las caras nuevas, con los glifos usados, bajo el nombre que reservaron.
Resultado<void> incrustar_caras(pdf::Documento& doc, pdf::IdObjeto id_pag,
                                const std::vector<std::unique_ptr<CaraNueva>>& caras) {
    // Needs the glyphs gathered in usados, so it has to run after escribir_contenido has encoded
    // the whole text.
    for (auto& c : caras) {
        BRV_PROBAR(pdf::IdObjeto fuente, incrustar_fuente_type0(doc, c->cara, c->tip->usados));
        BRV_PROBAR_VACIO(poner_fuente_en_recursos_con(doc, id_pag, c->recurso, fuente));
    }
    return {};
}

// El texto nuevo se escribe al final y pasa al sitio del párrafo viejo, que se quita; si
// no se puede llevar allí (CTM degenerada), se queda al final.
Resultado<void> llevar_al_sitio(pdf::Documento& doc, uint32_t pagina, pdf::IdObjeto id_pag,
                                std::vector<pdf::Operacion> ops, const std::set<uint64_t>& quitar,
                                uint64_t operadores, std::size_t colocados) {
    // Taken before the operators are moved away in the next call.
    const std::size_t nuevas = ops.size();
    BRV_PROBAR_VACIO(anadir_contenido_pagina(doc, id_pag, std::move(ops)));
    // The content is read again to find where the new part starts: with 250 operators in all and
    // 30 new ones, the first is number 220. Fewer operators than were written means they could not
    // be read back.
    BRV_PROBAR(auto todas, operaciones_de_pagina(doc, pagina + 1));
    if (todas.size() < nuevas) return fallo("el contenido nuevo de la página no se ha podido leer");
    const uint64_t primera_nueva = todas.size() - nuevas;
    // Text operators after appending: those that were there plus one for each placed piece.
    const uint64_t total = operadores + colocados;
    // The third argument says from which ordinal the texts are new. In the second call it equals
    // the total, so no text is taken as new and only the old ones are removed.
    if (!sustituir_operadores_en(doc, pagina + 1, quitar, total, operadores, primera_nueva))
        BRV_PROBAR_VACIO(sustituir_operadores_en(doc, pagina + 1, quitar, total, total, primera_nueva));
    return {};
}

// Los enlaces van con sus palabras, y los de debajo con lo que se ha movido.
void mover_enlaces(pdf::Documento& doc, uint32_t pagina, const std::vector<PalabraSituada>& antes,
                   const std::vector<PalabraSituada>& despues, const std::optional<BajadaDebajo>& bajada,
                   ResultadoParrafo& inf) {
    if (antes.empty()) return;
    // The links of the page are the last thing to change, and a failure is only reported: the new
    // text is already in place and the edit is still valid.
    auto r = seguir_enlaces(doc, pagina, antes, despues, bajada);
    if (!r)
        inf.avisos.push_back("no se han podido mover los enlaces del párrafo: " + r.error().texto());
    else
        for (auto& a : *r) inf.avisos.push_back(std::move(a));
}

}  // namespace

// The document is changed in several steps and an error may come after some of them: underlines
// may have been removed or names reserved in the resources. After a failure doc should be
// discarded, as the variants that work on bytes do by returning without saving.
Resultado<ResultadoParrafo> editar_parrafo_rico(const pdfium::Pdfium& pdfium, pdf::Documento& doc,
                                                const pdfium::Documento& vista,
                                                const VistaDelDocumento& vista_nueva, uint32_t pagina,
                                                std::size_t indice, std::vector<TramoNuevo> tramos,
                                                const OpcionesParrafo& op) {
    BRV_PROBAR(PaginaLeida pl, leer_pagina(doc, vista, vista_nueva, pagina, indice, tramos));
    BRV_PROBAR_VACIO(comprobar_objetos_de_texto(pdfium, pl));
    BRV_PROBAR(auto parrafos, analizar_parrafos(pl.pg, &pl.ed));
    if (indice >= parrafos.size())
        return fallo("la página tiene {} párrafos; no existe el {}", parrafos.size(), indice);
    // A reference into parrafos; the reference run and the uses also point inside it, so the list
    // must stay untouched until the end.
    const ParrafoTexto& par = parrafos[indice];
    // Has to be read before the content changes, since it is what the new positions are compared
    // with to move the links.
    const std::vector<PalabraSituada> palabras_antes = palabras_con_enlaces(doc, pl, par);

    BRV_PROBAR(const std::vector<std::u32string> textos, textos_de_tramos(tramos));
    float linea_max = 0;
    for (const auto& l : par.lineas) linea_max = std::max(linea_max, l.tamano);
    BRV_PROBAR_VACIO(comprobar_caja(op, linea_max));
    const Entorno entorno = entorno_del_parrafo(parrafos, indice, op);
    BRV_PROBAR(const Cuerpos cuerpos, cuerpos_e_interlineado(par, linea_max, tramos, op));

    ResultadoParrafo inf;
    inf.lineas_antes = par.lineas.size();
    Disposicion disp;
    disp.alineacion = op.alineacion.value_or(par.alineacion);
    disp.inter = cuerpos.inter;

    // Fuentes: las de la página, el modelo de cada tramo, sus usos y la decisión de cada uno.
    BRV_PROBAR(FuentesDePagina fuentes, fuentes_de_pagina(doc, pl));
    // Comes after cuerpos_e_interlineado, which finds the reference run, and before
    // usos_de_fuente, which reads the model of every run.
    poner_modelos(tramos, par, *cuerpos.referencia);
    Usos usos = usos_de_fuente(tramos, textos, par, fuentes.tramos, cuerpos.referencia);
    BRV_PROBAR_VACIO(comprobar_modelos(pdfium, pl.pg, tramos, usos.de));
    BRV_PROBAR(const Tipografias tipografias, decidir_fuentes(doc, pl.id_pag, par, fuentes, usos.usos));
    informar_fuentes(usos.usos, inf);

    // Palabras medidas: cada pieza con su fuente, más el espaciado de la página por glifo.
    auto ancho_de = [&](std::size_t tramo, const std::u32string& t) {
        const Uso& u = usos.usos[usos.de[tramo]];
        float tam = tramos[tramo].tam;
        // Glyph widths are in thousandths and the spacing in em. Five letters that add up to 2500
        // at size 12 take 30 pt, and with 0.02 em of spacing another 1.2. The same spacing is
        // later written as Tc, so lines are broken with the widths they will really have.
        return u.tip->anchura(t) * tam / 1000 + u.espaciado * tam * static_cast<float>(t.size());
    };
    const std::vector<Palabra> palabras = composicion::medir_palabras(textos, ancho_de);

    // Marco y líneas.
    disp.marco = composicion::marco_de_lineas(par, op, disp.alineacion, cuerpos.cuerpo_viejo);
    const std::vector<LineaRica> lineas = composicion::partir_en_lineas(palabras, disp.marco);
    inf.lineas_despues = lineas.size();
    disp.base = op.caja && op.caja->base ? *op.caja->base : par.lineas.front().base;
    disp.movido = std::fabs(disp.base - par.lineas.front().base) > 0.05f;
    // With base 700, spacing 14 and three lines the last base is 672. The empty case is handled
    // apart because size() - 1 would wrap around to a huge number.
    disp.ultima = disp.base - static_cast<float>(lineas.empty() ? 0 : lineas.size() - 1) * disp.inter;

    // Colocación y contenido nuevo.
    std::vector<bool> escribe_espacios;
    // Goes from uses to runs, because the line placement knows only run positions.
    for (std::size_t i = 0; i < tramos.size(); ++i) escribe_espacios.push_back(usos.usos[usos.de[i]].escribe_espacios);
    const Colocacion col = composicion::colocar_lineas(palabras, lineas, disp.marco, disp.alineacion, disp.base,
                                                       disp.inter, tramos, escribe_espacios, !palabras_antes.empty());
    // The operators stay in memory for now. If they were added to the page here, the text count
    // that mover_lo_de_debajo checks would no longer match.
    BRV_PROBAR(ContenidoNuevo nuevo, escribir_contenido(doc, pagina, pl.id_pag, col, tramos, usos));
    inf.espaciados = std::move(nuevo.espaciados);
    inf.subrayados = std::move(nuevo.subrayados);
    comprobar_y_medir(doc, pl.id_pag, par, op, entorno, cuerpos, disp, col.colocados, tramos, inf);

    // Lo de debajo, las fuentes nuevas, el texto en su sitio y los enlaces.
    const Recolocacion rc = recolocar_debajo(doc, pagina, pl.pg, par, op, cuerpos.cuerpo_viejo, disp, inf);
    BRV_PROBAR(const uint64_t operadores,
               mover_lo_de_debajo(doc, pl.id_pag, rc, pl.ed.fuentes_por_operacion.size(), inf));
    avisar_solape_sin_recolocar(parrafos, indice, cuerpos.cuerpo_viejo, disp, inf);
    // Before the text is added, so that every font name it uses already leads to a real font.
    BRV_PROBAR_VACIO(incrustar_caras(doc, pl.id_pag, tipografias.caras));
    BRV_PROBAR_VACIO(llevar_al_sitio(doc, pagina, pl.id_pag, std::move(nuevo.ops), rc.quitar, operadores,
                                     col.colocados.size()));
    mover_enlaces(doc, pagina, palabras_antes, col.palabras, rc.bajada, inf);
    return inf;
}

// Works on bytes from start to end: it opens the same data twice, once to edit and once as the
// PDFium view, and returns the saved result. Page and paragraph count from 0.
Resultado<std::pair<std::string, ResultadoParrafo>> editar_parrafo_pdf(
    const pdfium::Pdfium& pdfium, std::string_view bytes, uint32_t pagina, std::size_t indice,
    std::string_view texto, const OpcionesParrafo& op) {
    BRV_PROBAR(pdf::Documento doc, cargar_documento_prestado(bytes));
    BRV_PROBAR(pdfium::Documento pd, pdfium::Documento::abrir_segmentos(pdfium, pdf::Segmentos(pdf::Bytes(nullptr, bytes))));
    BRV_PROBAR(ResultadoParrafo inf,
               editar_parrafo(pdfium, doc, pd, vista_reescrita(pdfium, doc), pagina, indice, texto, op));
    BRV_PROBAR(std::string salida, guardar_documento(std::move(doc)));
    return std::pair{std::move(salida), std::move(inf)};
}

Resultado<ResultadoParrafo> editar_parrafo(const pdfium::Pdfium& pdfium, pdf::Documento& doc,
                                           const pdfium::Documento& vista, const VistaDelDocumento& vista_nueva,
                                           uint32_t pagina, std::size_t indice, std::string_view texto,
                                           const OpcionesParrafo& op) {
    // El texto nuevo toma los estilos de los tramos del párrafo (palabra a palabra), con sus
    // subrayados dibujados; la edición rica los quita y los vuelve a pintar.
    BRV_PROBAR(auto localizado, tramos_de_parrafo(doc, vista, pagina, indice));
    // These runs carry object indices of the page as it is now. Reading them does not alter the
    // document, so the same view is still good for the edit that follows.
    std::vector<TramoNuevo> del_parrafo = std::move(localizado.second);
    // A text made only of spaces gives an empty list here; it is not an error yet, and
    // editar_parrafo_rico then rejects it as empty.
    BRV_PROBAR(auto tramos, trasladar_estilos(del_parrafo, texto));
    return editar_parrafo_rico(pdfium, doc, vista, vista_nueva, pagina, indice, std::move(tramos), op);
}

}  // namespace brevian::motor
