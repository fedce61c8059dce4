/*
 * Draws watermarks, headers, footers and backgrounds on PDF pages as separate content streams, and
 * finds or removes them later by the mark in their dictionaries. An apply function validates its
 * input, removes earlier layers of its own types from the whole document, picks the pages, builds
 * a string of PDF operators and then adds resources and stream page by page. The page's own
 * content is wrapped once between two marked streams that save and restore the graphics state, and
 * removal drops that wrapping when no other mark is left. Text is measured with PDFium through a
 * cache that lasts for one apply call.
 */
#include "motor/paginas/capas.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "motor/comun/documento.hpp"
#include "motor/paginas/paginas.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/comun/texto_pdf.hpp"
#include "motor/comun/winansi.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/base/numero_pagina.hpp"

namespace brevian::motor {

using namespace brevian::pdf;

// --- Escritores y medidor -----------------------------------------------------------------

std::size_t MedidorTexto::Hash::operator()(const Clave& c) const noexcept {
    // Mixes the same three fields that Clave compares, so equal keys hash alike. The
    // multiplication spreads sizes that are close together over many bits.
    return std::hash<std::string>{}(c.texto) ^ (std::size_t{c.tam} * 0x9E3779B97F4A7C15ull) ^ (c.negrita ? 1 : 0);
}

// The measurer owns a new PDFium document, used as the home of its fonts and text objects, so
// measuring does not touch the PDF being edited.
Resultado<MedidorTexto> nuevo_medidor_texto(const pdfium::Pdfium& pdfium) {
    MedidorTexto m;
    BRV_PROBAR(m.documento, pdfium::Documento::crear(pdfium));
    return m;
}

namespace {

// Cache key in hundredths of a point, truncated: 12.5 gives 1250, and sizes that differ by less
// than that can share one cached width. NaN, zero and negatives give 0 and huge values saturate,
// because converting an out-of-range double to an integer is undefined.
uint32_t clave_tamano(float t) {
    double v = static_cast<double>(t) * 100.0;
    if (std::isnan(v) || v <= 0) return 0;
    if (v >= 4294967295.0) return 4294967295u;
    return static_cast<uint32_t>(v);
}

// Puntos de código de un UTF-8 (lo no válido, U+FFFD).
std::u32string utf32(std::string_view t) {
    std::u32string v;
    std::size_t i = 0;
    while (i < t.size()) {
        auto b = static_cast<unsigned char>(t[i]);
        // Number of continuation bytes announced by the high bits of the lead byte, or -1 if it
        // cannot start a sequence. For C3 B1, C3 >> 5 is 6, so n is 1, c starts as 3 and ends as
        // (3 << 6) | 0x31 = 0xF1.
        int n = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        char32_t c = n == 0 ? b : n == 1 ? (b & 0x1F) : n == 2 ? (b & 0x0F) : (b & 0x07);
        // Checked before the loop so that a sequence cut off by the end of the text is rejected
        // without reading past it.
        bool ok = n >= 0 && i + static_cast<std::size_t>(n) < t.size();
        for (int k = 1; ok && k <= n; ++k) {
            auto x = static_cast<unsigned char>(t[i + k]);
            if ((x & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (x & 0x3F);
        }
        if (!ok) {
            v.push_back(0xFFFD);
            // Advances a single byte, so a good character after a broken lead byte survives: C3 41
            // gives U+FFFD and then A.
            ++i;
        } else {
            v.push_back(c);
            i += static_cast<std::size_t>(n) + 1;
        }
    }
    return v;
}

// Empty text counts as blank, since the loop finds nothing to object to.
bool en_blanco(std::string_view t) {
    for (char32_t c : utf32(t))
        if (!utf8::es_espacio(c)) return false;
    return true;
}

}  // namespace

Resultado<float> medir_texto_estandar(MedidorTexto& m, std::string_view texto, float tamano, bool negrita) {
    MedidorTexto::Clave clave{std::string(texto), negrita, clave_tamano(tamano)};
    // A hit returns before PDFium is locked. The watermark relies on this when it asks for the
    // same width on each page.
    if (auto it = m.anchos.find(clave); it != m.anchos.end()) return it->second;
    const pdfium::Pdfium& p = m.documento.pdfium();
    auto g = p.bloquear();
    pdfium::FPDF_FONT fuente =
        g->FPDFText_LoadStandardFont(m.documento.crudo(g), negrita ? "Helvetica-Bold" : "Helvetica");
    if (!fuente) return fallo("PDFium no pudo cargar la fuente estándar");
    float ancho = 0;
    // Blank text gets width 0 without creating a text object. That 0 is cached below, but medidas
    // does not count it.
    if (!en_blanco(texto)) {
        pdfium::FPDF_PAGEOBJECT obj = g->FPDFPageObj_CreateTextObj(m.documento.crudo(g), fuente, tamano);
        if (!obj) {
            g->FPDFFont_Close(fuente);
            return fallo("PDFium no pudo crear el objeto de texto");
        }
        std::vector<pdfium::FPDF_WCHAR> u16;
        for (char32_t c : utf32(texto)) {
            // Above U+FFFF a character becomes a surrogate pair: U+1F600 leaves 0xF600, whose
            // upper bits give D83D and lower ten bits DE00.
            if (c >= 0x10000) {
                c -= 0x10000;
                u16.push_back(static_cast<pdfium::FPDF_WCHAR>(0xD800 + (c >> 10)));
                u16.push_back(static_cast<pdfium::FPDF_WCHAR>(0xDC00 + (c & 0x3FF)));
            } else {
                u16.push_back(static_cast<pdfium::FPDF_WCHAR>(c));
            }
        }
        // FPDFText_SetText takes no length and reads up to this zero.
        u16.push_back(0);
        pdfium::FS_QUADPOINTSF q{};
        bool ok = g->FPDFText_SetText(obj, u16.data()) && g->FPDFPageObj_GetRotatedBounds(obj, &q);
        // The object was not inserted in any page, so it still belongs to this function.
        // Destroying it before testing ok covers both outcomes.
        g->FPDFPageObj_Destroy(obj);
        if (!ok) {
            g->FPDFFont_Close(fuente);
            return fallo("PDFium no pudo medir el texto");
        }
        // The bounds arrive as four corners, so the width is the spread of their x values and does
        // not depend on corner order.
        float xs[4] = {q.x1, q.x2, q.x3, q.x4};
        ancho = *std::max_element(xs, xs + 4) - *std::min_element(xs, xs + 4);
        ++m.medidas;
    }
    g->FPDFFont_Close(fuente);
    // Reached only after success, so a failed measurement is not cached and will be tried again.
    m.anchos.emplace(std::move(clave), ancho);
    return ancho;
}

// --- Marco de página, páginas elegidas, recursos ------------------------------------------

Resultado<std::vector<std::pair<uint64_t, IdObjeto>>> paginas_elegidas(
    const Documento& doc, const std::optional<std::vector<uint64_t>>& paginas) {
    auto ids = ids_de_paginas_documento(doc);
    std::vector<std::pair<uint64_t, IdObjeto>> v;
    if (!paginas) {
        for (std::size_t i = 0; i < ids.size(); ++i) v.emplace_back(i, ids[i]);
        return v;
    }
    // Keeps the order and the repeats of the request: {2, 0, 2} yields three pairs. Bates
    // numbering depends on this order. Indices start at 0, and one past the end fails the whole
    // call.
    for (uint64_t p : *paginas) {
        if (p >= ids.size()) return fallo("la página {} no existe", numero_de_pagina(p));
        v.emplace_back(p, ids[p]);
    }
    return v;
}

std::optional<std::array<float, 4>> caja_heredada(const Documento& doc, IdObjeto pagina, std::string_view clave) {
    auto v = atributo_heredado(doc, pagina, clave);
    if (!v) return std::nullopt;
    const Objeto* r = doc.resolver(*v);
    const Array* a = r ? r->como_array() : nullptr;
    if (!a) return std::nullopt;
    std::vector<float> n;
    for (const auto& x : *a) {
        const Objeto* e = doc.resolver(x);
        // Elements that do not resolve to a number are skipped, so the size test below also
        // rejects arrays with a bad entry.
        if (auto num = e ? e->como_numero() : std::nullopt) n.push_back(static_cast<float>(*num));
    }
    if (n.size() != 4) return std::nullopt;
    // PDF allows any two opposite corners, so they are sorted: [612 792 0 0] becomes {0, 0, 612,
    // 792}. Callers can then count on widths and heights that are not negative.
    return std::array<float, 4>{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]),
                                std::max(n[1], n[3])};
}

// The matrix maps an upright frame, with its origin at the lower left of the page as displayed, to
// the page's own coordinates. Layers can then be laid out as if the page were not rotated and its
// box began at 0,0.
MarcoPagina marco_visible_pagina(const Documento& doc, IdObjeto pagina) {
    auto caja = caja_heredada(doc, pagina, "CropBox");
    if (!caja) caja = caja_heredada(doc, pagina, "MediaBox");
    if (!caja) caja = std::array<float, 4>{0, 0, 612, 792};
    auto [x0, y0, x1, y1] = *caja;
    float w = x1 - x0, h = y1 - y0;
    // El mismo giro que al girar páginas: entero o real, heredado, siguiendo referencias.
    int64_t g = giro_de_pagina(doc, pagina) % 360;
    // The remainder keeps the sign in C++, so -90 arrives here as -90 and becomes 270.
    if (g < 0) g += 360;
    MarcoPagina m;
    switch (g) {
        // Frame point (x, y) goes to (x1 - y, y0 + x). For a 612 by 792 box the origin lands on
        // (612, 0), the corner a clockwise quarter turn brings to the lower left, and the frame
        // measures 792 by 612.
        case 90: m = {{0, 1, -1, 0, x1, y0}, h, w}; break;
        case 180: m = {{-1, 0, 0, -1, x1, y1}, w, h}; break;
        case 270: m = {{0, -1, 1, 0, x0, y1}, h, w}; break;
        default: m = {{1, 0, 0, 1, x0, y0}, w, h}; break;
    }
    return m;
}

// Returns a copy, so the caller can add entries without altering a dictionary that other pages may
// share. A missing key or a value of another type gives an empty dictionary, while a reference to
// an object that cannot be found is an error.
Resultado<Diccionario> subdiccionario(const Documento& doc, const Diccionario& d, std::string_view clave) {
    const Objeto* v = d.obtener(clave);
    if (!v) return Diccionario{};
    const Objeto* r = v;
    if (auto ref = v->como_referencia()) {
        r = doc.objeto(*ref);
        if (!r) return fallo("no se encuentra el objeto {} {} de /{}", ref->numero, ref->generacion, clave);
    }
    if (r->es_diccionario()) return *r->como_diccionario();
    return Diccionario{};
}

Resultado<void> asegurar_recursos_capa(Documento& doc, IdObjeto pagina,
                                       const std::optional<std::pair<std::string, float>>& estado) {
    Diccionario rec;
    if (auto v = atributo_heredado(doc, pagina, "Resources")) {
        const Objeto* r = &*v;
        if (auto ref = v->como_referencia()) {
            r = doc.objeto(*ref);
            if (!r) return fallo("no se encuentra el objeto {} {} de /Resources", ref->numero, ref->generacion);
        }
        if (!r->es_diccionario()) return fallo("/Resources de la página no es un diccionario");
        // Works on a copy that ends up in the page itself: the resources may be inherited or
        // shared, and changing them in place would reach other pages.
        rec = *r->como_diccionario();
    }
    BRV_PROBAR(auto fuentes, subdiccionario(doc, rec, "Font"));
    fuentes.fijar("BrvHelv", Objeto(fuente_estandar("Helvetica")));
    fuentes.fijar("BrvHelvB", Objeto(fuente_estandar("Helvetica-Bold")));
    rec.fijar("Font", Objeto(std::move(fuentes)));
    if (estado) {
        BRV_PROBAR(auto estados, subdiccionario(doc, rec, "ExtGState"));
        Diccionario gs;
        gs.anadir("Type", Objeto::nombre("ExtGState"));
        // Lowercase ca is the opacity for fills and uppercase CA the one for strokes; both get the
        // same value.
        gs.anadir("ca", Objeto(double{estado->second}));
        gs.anadir("CA", Objeto(double{estado->second}));
        estados.fijar(estado->first, Objeto(std::move(gs)));
        rec.fijar("ExtGState", Objeto(std::move(estados)));
    }
    // The page is fetched for writing after the steps that can fail on its resources, so those
    // failures leave it unchanged.
    Objeto* p = doc.objeto_mut(pagina);
    Diccionario* d = p ? p->como_diccionario() : nullptr;
    if (!d) return fallo("la página {} {} no es un diccionario", pagina.numero, pagina.generacion);
    d->fijar("Resources", Objeto(std::move(rec)));
    return {};
}

// --- Flujos de capa -----------------------------------------------------------------------

namespace {

// Deliberately distinct from the names in nombre_tipo_capa: tipo_capa_de_nombre gives nothing for
// it, so wrappers are not reported or removed as layers.
constexpr std::string_view kEnvoltura = "Envoltura";

std::string_view propiedades_capa(TipoCapa t) {
    switch (t) {
        case TipoCapa::Encabezado: return "<</Type /Pagination /Subtype /Header>>";
        case TipoCapa::Pie: return "<</Type /Pagination /Subtype /Footer>>";
        case TipoCapa::MarcaAgua: return "<</Type /Pagination /Subtype /Watermark>>";
        case TipoCapa::Fondo: return "<</Type /Background>>";
    }
    return "";
}

}  // namespace

// These names are stored in the PDF as the value of /BrevianCapa. Changing one would leave layers
// in already saved documents unrecognised.
std::string_view nombre_tipo_capa(TipoCapa t) {
    switch (t) {
        case TipoCapa::Encabezado: return "Encabezado";
        case TipoCapa::Pie: return "Pie";
        case TipoCapa::MarcaAgua: return "MarcaAgua";
        case TipoCapa::Fondo: return "Fondo";
    }
    return "";
}

std::optional<TipoCapa> tipo_capa_de_nombre(std::string_view n) {
    // Searches through nombre_tipo_capa so that both directions agree. A new enum value has to be
    // added to this list too, or its layers will not be found again.
    for (auto t : {TipoCapa::Encabezado, TipoCapa::Pie, TipoCapa::MarcaAgua, TipoCapa::Fondo})
        if (nombre_tipo_capa(t) == n) return t;
    return std::nullopt;
}

// The new object is not on any page yet; the caller has to list the returned id in a page's
// /Contents.
IdObjeto crear_flujo_marcado(Documento& doc, std::string_view marca, std::string datos) {
    Diccionario d;
    d.anadir("BrevianCapa", Objeto::nombre(std::string(marca)));
    Flujo f(std::move(d), std::move(datos));
    f.dic.fijar("Length", Objeto(static_cast<int64_t>(f.datos.size())));
    comprimir_flujo(f);
    return doc.anadir(Objeto(std::move(f)));
}

Resultado<void> anadir_flujo_capa(Documento& doc, IdObjeto pagina, IdObjeto flujo, bool delante) {
    Array entradas = contenidos_de_pagina(doc, pagina);
    // One wrapper entry is enough to show that the page was wrapped before. Without this test each
    // added layer would nest another pair.
    bool envuelta = std::any_of(entradas.begin(), entradas.end(),
                                [&](const Objeto& e) { return marca_de_flujo(doc, e) == kEnvoltura; });
    if (!envuelta) {
        // The original content may leave a changed matrix or colour behind, and Q undoes that
        // before a front layer draws. With content A, a front layer F gives [q, A, Q, F], and a
        // back layer B added next gives [B, q, A, Q, F].
        IdObjeto q = crear_flujo_marcado(doc, kEnvoltura, "q\n");
        IdObjeto Q = crear_flujo_marcado(doc, kEnvoltura, "\nQ\n");
        entradas.insert(entradas.begin(), Objeto(q));
        entradas.push_back(Objeto(Q));
    }
    if (delante) entradas.push_back(Objeto(flujo));
    else entradas.insert(entradas.begin(), Objeto(flujo));
    Objeto* p = doc.objeto_mut(pagina);
    Diccionario* d = p ? p->como_diccionario() : nullptr;
    if (!d) return fallo("la página {} {} no es un diccionario", pagina.numero, pagina.generacion);
    d->fijar("Contents", Objeto(std::move(entradas)));
    return {};
}

Resultado<void> anadir_capa_pagina(Documento& doc, IdObjeto pagina, TipoCapa tipo, std::string_view dibujo,
                                   bool delante) {
    std::string datos = "/Artifact ";
    datos += propiedades_capa(tipo);
    // The inner q keeps the layer's own matrix, colour and opacity from leaking into whatever is
    // drawn after it, which matters most for a back layer.
    datos += " BDC\nq\n";
    datos += dibujo;
    datos += "\nQ\nEMC\n";
    IdObjeto capa = crear_flujo_marcado(doc, nombre_tipo_capa(tipo), std::move(datos));
    return anadir_flujo_capa(doc, pagina, capa, delante);
}

Array quitar_envolturas(const Documento& doc, Array entradas) {
    Array v;
    for (auto& e : entradas)
        if (marca_de_flujo(doc, e) != kEnvoltura) v.push_back(std::move(e));
    return v;
}

Resultado<std::vector<TipoCapa>> capas_presentes_pdf(std::string_view bytes) {
    BRV_PROBAR(auto doc, pdf::cargar_memoria(nullptr, bytes));
    return capas_presentes(doc);
}

// Lists each type once, in the order in which it first turns up going through the pages.
std::vector<TipoCapa> capas_presentes(const Documento& doc) {
    std::vector<TipoCapa> v;
    for (const auto& id : ids_de_paginas_documento(doc))
        for (const auto& e : contenidos_de_pagina(doc, id))
            if (auto m = marca_de_flujo(doc, e))
                if (auto t = tipo_capa_de_nombre(*m); t && std::find(v.begin(), v.end(), *t) == v.end())
                    v.push_back(*t);
    return v;
}

Resultado<std::string> quitar_capas_pdf(std::string_view bytes, const std::vector<TipoCapa>& tipos) {
    return sobre_bytes(bytes, [&](Documento& d) { return quitar_capas(d, tipos); });
}

// Removing the watermark from [q, A, Q, watermark] leaves [q, A, Q], and with no other mark the
// wrappers go too, leaving [A]. If a header were still there, the wrappers would stay, because it
// relies on them.
Resultado<void> quitar_capas(Documento& doc, const std::vector<TipoCapa>& tipos) {
    for (const auto& id : ids_de_paginas_documento(doc)) {
        Array entradas = contenidos_de_pagina(doc, id);
        if (entradas.empty()) continue;
        Array quedan;
        bool otra_marca = false;
        for (auto& e : entradas) {
            auto m = marca_de_flujo(doc, e);
            auto t = m ? tipo_capa_de_nombre(*m) : std::nullopt;
            if (t && std::find(tipos.begin(), tipos.end(), *t) != tipos.end()) continue;
            // Counts marks that match no known layer type as well, since such a stream may also
            // depend on the wrapping.
            if (m && *m != kEnvoltura) otra_marca = true;
            quedan.push_back(std::move(e));
        }
        if (!otra_marca) quedan = quitar_envolturas(doc, std::move(quedan));
        Objeto* p = doc.objeto_mut(id);
        Diccionario* d = p ? p->como_diccionario() : nullptr;
        if (!d) return fallo("la página {} {} no es un diccionario", id.numero, id.generacion);
        d->fijar("Contents", Objeto(std::move(quedan)));
    }
    // Runs after the loop, when the pages' /Contents no longer name the removed streams.
    doc.podar();
    return {};
}

// --- Marca de agua, encabezado y pie, fondo -----------------------------------------------

namespace {

std::string seis(const std::array<float, 6>& m) {
    std::string s;
    for (int i = 0; i < 6; ++i) {
        if (i) s.push_back(' ');
        s += formatear_numero(m[static_cast<std::size_t>(i)]);
    }
    return s;
}

std::string tres(const std::array<float, 3>& c) {
    return formatear_numero(c[0]) + " " + formatear_numero(c[1]) + " " + formatear_numero(c[2]);
}

// NaN becomes 0 here because clamp would let it through; 1.7 becomes 1. Colours take the stricter
// path of color_acotado, which fails on NaN.
float acotar01(float v) {
    if (std::isnan(v)) return 0;
    return std::clamp(v, 0.0f, 1.0f);
}

// Color RGB con cada componente acotado a 0–1; uno que no es un número no se puede acotar.
Resultado<std::array<float, 3>> color_acotado(std::array<float, 3> c) {
    for (float& v : c) {
        if (std::isnan(v)) return fallo("el color tiene un componente que no es un número");
        v = std::clamp(v, 0.0f, 1.0f);
    }
    return c;
}

// Medidas (tamaños, márgenes, giros) que han de ser números finitos.
Resultado<void> medidas_finitas(std::initializer_list<float> v) {
    for (float x : v)
        if (!std::isfinite(x)) return fallo("una medida no es un número finito");
    return {};
}

void reemplazar_todo(std::string& s, std::string_view de, std::string_view por) {
    std::size_t i = 0;
    while ((i = s.find(de, i)) != std::string::npos) {
        s.replace(i, de.size(), por);
        // Continues after the inserted text, so a value that contains the token itself is not
        // expanded again and the loop ends. The token must not be empty.
        i += por.size();
    }
}

}  // namespace

Resultado<std::string> aplicar_marca_agua(const pdfium::Pdfium& pdfium, std::string_view bytes,
                                          const MarcaAgua& marca) {
    // The same test as in the document form, made here so that a blank text fails before the PDF
    // is loaded.
    if (en_blanco(marca.texto)) return fallo("la marca de agua no tiene texto");
    return sobre_bytes(bytes, [&](Documento& d) { return aplicar_marca_agua(pdfium, d, marca); });
}

Resultado<void> aplicar_marca_agua(const pdfium::Pdfium& pdfium, Documento& doc, const MarcaAgua& marca) {
    if (en_blanco(marca.texto)) return fallo("la marca de agua no tiene texto");
    // Colour and measures are checked before old layers are removed, so bad values leave the
    // document as it was.
    BRV_PROBAR(const auto color, color_acotado(marca.color));
    BRV_PROBAR_VACIO(medidas_finitas({marca.tamano, marca.rotacion}));
    // Clears old watermarks on pages outside the selection too, so applying again replaces the
    // earlier mark instead of stacking a second one.
    BRV_PROBAR_VACIO(quitar_capas(doc, {TipoCapa::MarcaAgua}));
    BRV_PROBAR(auto medidor, nuevo_medidor_texto(pdfium));
    std::string fuente = marca.negrita ? "BrvHelvB" : "BrvHelv";
    float opacidad = acotar01(marca.opacidad);
    float angulo = marca.rotacion * 0.017453292f;
    float s = std::sin(angulo), c = std::cos(angulo);
    BRV_PROBAR(auto paginas, paginas_elegidas(doc, marca.paginas));
    std::string texto_pdf = cadena_literal_pdf(codificar_winansi(marca.texto));
    for (const auto& [i, id] : paginas) {
        MarcoPagina marco = marco_visible_pagina(doc, id);
        BRV_PROBAR(float w100, medir_texto_estandar(medidor, marca.texto, 100, marca.negrita));
        // Width of the text at 100 points, kept at 1 or more because the automatic size divides by
        // it.
        float k = std::max(w100, 1.0f);
        float tam = marca.tamano;
        // A size of 0 or less asks for an automatic one, with the text filling 80 % of the smaller
        // of the width and 1.2 times the height. On a 612 by 792 page with k = 500 that is 612 *
        // 0.8 * 100 / 500 = 97.92, within the limits of 8 and 300.
        if (!(tam > 0)) {
            float m = std::min(marco.ancho, 1.2f * marco.alto);
            tam = std::clamp(m * 0.8f * 100 / k, 8.0f, 300.0f);
        }
        std::string d;
        // The order of the matrices matters: first the upright frame, then the move to its centre,
        // then the turn. The text therefore rotates around the middle of the visible page.
        d += seis(marco.matriz) + " cm\n";
        d += "/BrvGSMarca gs\n";
        d += tres(color) + " rg\n";
        d += "1 0 0 1 " + formatear_numero(marco.ancho * 0.5f) + " " + formatear_numero(marco.alto * 0.5f) + " cm\n";
        d += formatear_numero(c) + " " + formatear_numero(s) + " " + formatear_numero(-s) + " " + formatear_numero(c) +
             " 0 0 cm\n";
        d += "BT\n";
        d += "/" + fuente + " " + formatear_numero(tam) + " Tf\n";
        // Centres the text on the origin by going back half its width at the final size: with k =
        // 500 and 97.92 points, -244.8. The baseline drops by 0.35 of the size so that the
        // letters, not their baseline, sit around the centre.
        d += "1 0 0 1 " + formatear_numero((k * tam / -100) * 0.5f) + " " + formatear_numero(tam * -0.35f) + " Tm\n";
        d += texto_pdf + " Tj\n";
        d += "ET";
        // The name has to match the gs operator written into the drawing above.
        BRV_PROBAR_VACIO(asegurar_recursos_capa(doc, id, std::pair<std::string, float>{"BrvGSMarca", opacidad}));
        BRV_PROBAR_VACIO(anadir_capa_pagina(doc, id, TipoCapa::MarcaAgua, d, marca.delante));
    }
    return {};
}

Resultado<std::string> aplicar_encabezado_pie(const pdfium::Pdfium& pdfium, std::string_view bytes,
                                              const EncabezadoPie& ep) {
    if (ep.bates && ep.bates->digitos > kMaxDigitosBates)
        return fallo("el número de Bates no puede tener más de {} dígitos", kMaxDigitosBates);
    return sobre_bytes(bytes, [&](Documento& d) { return aplicar_encabezado_pie(pdfium, d, ep); });
}

Resultado<void> aplicar_encabezado_pie(const pdfium::Pdfium& pdfium, Documento& doc, const EncabezadoPie& ep) {
    if (ep.bates && ep.bates->digitos > kMaxDigitosBates)
        return fallo("el número de Bates no puede tener más de {} dígitos", kMaxDigitosBates);
    BRV_PROBAR(const auto color, color_acotado(ep.color));
    BRV_PROBAR_VACIO(medidas_finitas({ep.tamano, ep.margenes[0], ep.margenes[1], ep.margenes[2], ep.margenes[3]}));
    // Both types go together, so a call with just a header text also takes away an earlier footer.
    BRV_PROBAR_VACIO(quitar_capas(doc, {TipoCapa::Encabezado, TipoCapa::Pie}));
    std::size_t total = doc.num_paginas();
    BRV_PROBAR(auto medidor, nuevo_medidor_texto(pdfium));
    std::string fuente = ep.negrita ? "BrvHelvB" : "BrvHelv";
    float tam = ep.tamano > 0 ? ep.tamano : 9.0f;
    BRV_PROBAR(auto paginas, paginas_elegidas(doc, ep.paginas));
    std::string f = fecha_pdf_ahora();
    std::string fecha = f.substr(8, 2) + "/" + f.substr(6, 2) + "/" + f.substr(2, 4);
    for (std::size_t j = 0; j < paginas.size(); ++j) {
        auto [i, id] = paginas[j];
        MarcoPagina marco = marco_visible_pagina(doc, id);
        std::string bates;
        if (ep.bates) {
            // Counts positions in the chosen list, not page numbers: starting at 1 with six
            // digits, the third chosen page gets 000003. A number longer than the requested digits
            // is written whole.
            std::string num = std::to_string(ep.bates->inicio + j);
            if (num.size() < ep.bates->digitos) num.insert(0, ep.bates->digitos - num.size(), '0');
            bates = ep.bates->prefijo + num + ep.bates->sufijo;
        }
        struct Fila {
            const std::array<std::string, 3>* textos;
            TipoCapa tipo;
            float y;
        };
        // Baselines in the upright frame. With a height of 792, margins of 36 and size 9, the
        // header sits at 747 and the footer at 36.
        Fila filas[2] = {{&ep.arriba, TipoCapa::Encabezado, marco.alto - ep.margenes[0] - tam},
                         {&ep.abajo, TipoCapa::Pie, ep.margenes[1]}};
        for (const auto& fila : filas) {
            std::string d = seis(marco.matriz) + " cm\n" + tres(color) + " rg\nBT\n/" + fuente + " " +
                            formatear_numero(tam) + " Tf\n";
            bool alguno = false;
            for (int ranura = 0; ranura < 3; ++ranura) {
                // A copy, because the template is needed again with its tokens intact for the next
                // page.
                std::string t = (*fila.textos)[static_cast<std::size_t>(ranura)];
                reemplazar_todo(t, "<<n>>", std::to_string(i + 1));
                reemplazar_todo(t, "<<N>>", std::to_string(total));
                reemplazar_todo(t, "<<fecha>>", fecha);
                reemplazar_todo(t, "<<bates>>", bates);
                // Tested after the replacements, so a slot holding just the Bates token disappears
                // when no Bates numbering was requested.
                if (en_blanco(t)) continue;
                BRV_PROBAR(float w, medir_texto_estandar(medidor, t, tam, ep.negrita));
                // Left, centre and right slots. With a frame 612 wide, text 100 wide and margins
                // of 36, x is 36, 256 or 476; the centre one ignores the side margins.
                float x = ranura == 0 ? ep.margenes[2]
                          : ranura == 1 ? (marco.ancho - w) * 0.5f
                                        : (marco.ancho - ep.margenes[3]) - w;
                // Tm sets the text matrix outright, so a slot's position does not depend on the
                // text shown before it.
                d += "1 0 0 1 " + formatear_numero(x) + " " + formatear_numero(fila.y) + " Tm\n";
                d += cadena_literal_pdf(codificar_winansi(t)) + " Tj\n";
                alguno = true;
            }
            d += "ET";
            // With no text in the row the page gets neither stream nor wrapper from it.
            if (!alguno) continue;
            BRV_PROBAR_VACIO(asegurar_recursos_capa(doc, id, std::nullopt));
            BRV_PROBAR_VACIO(anadir_capa_pagina(doc, id, fila.tipo, d, true));
        }
    }
    return {};
}

Resultado<std::string> aplicar_fondo(std::string_view bytes, std::array<float, 3> color, float opacidad,
                                     const std::optional<std::vector<uint64_t>>& paginas) {
    return sobre_bytes(bytes, [&](Documento& d) { return aplicar_fondo(d, color, opacidad, paginas); });
}

Resultado<void> aplicar_fondo(Documento& doc, std::array<float, 3> color, float opacidad,
                              const std::optional<std::vector<uint64_t>>& paginas_pedidas) {
    BRV_PROBAR(color, color_acotado(color));
    BRV_PROBAR_VACIO(quitar_capas(doc, {TipoCapa::Fondo}));
    BRV_PROBAR(auto paginas, paginas_elegidas(doc, paginas_pedidas));
    float op = acotar01(opacidad);
    for (const auto& [i, id] : paginas) {
        // Uses the box in page coordinates without the rotation matrix: the rectangle fills the
        // whole box, so it looks the same at any quarter turn.
        auto caja = caja_heredada(doc, id, "CropBox");
        if (!caja) caja = caja_heredada(doc, id, "MediaBox");
        if (!caja) caja = std::array<float, 4>{0, 0, 612, 792};
        auto [x0, y0, x1, y1] = *caja;
        // The re operator takes a corner and a size, not two corners: a box of 10 20 610 812 is
        // written as 10 20 600 792.
        std::string d = "/BrvGSFondo gs\n" + tres(color) + " rg\n" + formatear_numero(x0) + " " +
                        formatear_numero(y0) + " " + formatear_numero(x1 - x0) + " " + formatear_numero(y1 - y0) +
                        " re f";
        BRV_PROBAR_VACIO(asegurar_recursos_capa(doc, id, std::pair<std::string, float>{"BrvGSFondo", op}));
        // Passing false puts the stream ahead of the opening wrapper, so the page's content is
        // painted over it.
        BRV_PROBAR_VACIO(anadir_capa_pagina(doc, id, TipoCapa::Fondo, d, false));
    }
    return {};
}

}  // namespace brevian::motor
