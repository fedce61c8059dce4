/*
 * Helpers to read and edit the PDF objects that several features need: arrays of numbers and
 * references, images and their masks, attachments in name trees, the placement of appearance forms
 * and typed access to dictionaries. Reading usually goes through one local step that follows a
 * reference and lets null pass, so a chain of optional keys ends in an empty result instead of an
 * error. The functions that filter an array take it by value and return the edited copy, which the
 * caller has to store back. Only cambiar_diccionario takes a mutable document.
 */
#include "motor/comun/objetos_comunes.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "motor/comun/contenido_pagina.hpp"
#include "motor/comun/texto_pdf.hpp"

namespace brevian::motor {

namespace {

// Null goes in and null comes out, so callers can pass the result of obtener directly and check
// once at the end. Direct objects are returned as they are.
const pdf::Objeto* resolver(const pdf::Documento& doc, const pdf::Objeto* o) {
    if (!o) return nullptr;
    if (!o->es_referencia()) return o;
    return doc.resolver(*o);
}

// /UF, si no /F, de un diccionario, resuelto y leído como texto.
std::optional<std::string> texto_uf_o_f(const pdf::Documento& doc, const pdf::Diccionario& d) {
    // /F is only tried when /UF is absent. A /UF that is present but cannot be read as text gives
    // no result.
    const pdf::Objeto* v = d.obtener("UF");
    if (!v) v = d.obtener("F");
    const pdf::Objeto* r = resolver(doc, v);
    return r ? decodificar_texto_pdf(*r) : std::nullopt;
}

// Gives null both when the object is missing and when it is of another type, so callers need a
// single check.
const pdf::Diccionario* dic_resuelto(const pdf::Documento& doc, const pdf::Objeto* o) {
    const pdf::Objeto* r = resolver(doc, o);
    return r && r->es_diccionario() ? r->como_diccionario() : nullptr;
}

}  // namespace

pdf::Objeto real_pdf(float v) {
    // PDF has no notation for infinity or NaN, so they are stored as 0.
    if (!std::isfinite(v)) return pdf::Objeto(0.0);
    // El double de las cifras justas del float: 0.1f se guarda como 0.1.
    std::string t = decimal(v);
    // Widening 0.1f directly would give 0.10000000149, while parsing its short text gives 0.1. The
    // widened value stays as a fallback, because from_chars leaves d alone if it fails.
    double d = v;
    std::from_chars(t.data(), t.data() + t.size(), d);
    return pdf::Objeto(d);
}

// Elements that are not numbers are skipped without leaving a gap, so [1 /X 3] gives {1, 3}.
// Callers that need a fixed length must check the size of the result.
std::vector<float> numeros_de_array(const pdf::Documento& doc, const pdf::Array& a) {
    std::vector<float> r;
    r.reserve(a.size());
    for (const auto& e : a) {
        const pdf::Objeto* o = resolver(doc, &e);
        if (!o) continue;
        if (auto n = o->como_numero(); n && o->es_numero()) r.push_back(static_cast<float>(*n));
    }
    return r;
}

pdf::Array array_de_referencias(std::vector<pdf::IdObjeto> ids) {
    pdf::Array a;
    a.reserve(ids.size());
    for (auto id : ids) a.emplace_back(id);
    return a;
}

// Only indirect references are collected; objects written directly in the array have no id and are
// left out.
std::vector<pdf::IdObjeto> referencias_de_array(const pdf::Array& a) {
    std::vector<pdf::IdObjeto> r;
    r.reserve(a.size());
    for (const auto& e : a)
        if (auto id = e.como_referencia()) r.push_back(*id);
    return r;
}

std::vector<pdf::IdObjeto> ids_de_paginas_documento(const pdf::MapaPaginas& paginas) {
    std::vector<pdf::IdObjeto> r;
    r.reserve(paginas.size());
    for (const auto& [n, id] : paginas) r.push_back(id);
    return r;
}

std::vector<pdf::IdObjeto> ids_de_paginas_documento(const pdf::Documento& doc) {
    return ids_de_paginas_documento(doc.paginas());
}

// Direct objects are kept, since they have no id to compare. Repeated references to a listed id
// are all removed.
pdf::Array quitar_referencias_de_ids(pdf::Array a, const std::vector<pdf::IdObjeto>& ids) {
    std::erase_if(a, [&](const pdf::Objeto& o) {
        auto id = o.como_referencia();
        return id && std::find(ids.begin(), ids.end(), *id) != ids.end();
    });
    return a;
}

pdf::Array quitar_referencias_a(pdf::Array a, pdf::IdObjeto id) {
    // An element that is not a reference yields an empty optional, which never equals id, so it
    // stays.
    std::erase_if(a, [&](const pdf::Objeto& o) { return o.como_referencia() == id; });
    return a;
}

pdf::Array quitar_flujos_ocr(const pdf::Documento& doc, pdf::Array contenidos) {
    return quitar_flujos_de_capas(doc, std::move(contenidos), {"OCR"});
}

// Removes the content streams whose mark is in marcas. A stream without a mark is kept, whatever
// the list contains.
pdf::Array quitar_flujos_de_capas(const pdf::Documento& doc, pdf::Array contenidos,
                                  const std::vector<std::string>& marcas) {
    std::erase_if(contenidos, [&](const pdf::Objeto& e) {
        auto m = marca_de_flujo(doc, e);
        return m && std::find(marcas.begin(), marcas.end(), *m) != marcas.end();
    });
    return contenidos;
}

// Walks every object in the document, not just those reachable from pages. Soft masks are image
// streams too, so they also appear here; anadir_mascaras_suaves serves to tell them apart.
std::vector<pdf::IdObjeto> ids_de_imagenes(const pdf::Documento& doc) {
    std::vector<pdf::IdObjeto> r;
    for (auto id : doc.ids()) {
        const pdf::Objeto* o = doc.objeto(id);
        if (o && o->es_flujo() && o->como_flujo()->dic.nombre("Subtype") == "Image")
            r.push_back(id);
    }
    return r;
}

// Adds to what mascaras already holds, so it can be called with several groups of ids. Ids that
// are missing or are not streams are skipped.
void anadir_mascaras_suaves(const pdf::Documento& doc, const std::vector<pdf::IdObjeto>& ids,
                            std::set<pdf::IdObjeto>& mascaras) {
    for (auto id : ids) {
        const pdf::Objeto* o = doc.objeto(id);
        if (!o || !o->es_flujo()) continue;
        const pdf::Objeto* m = o->como_flujo()->dic.obtener("SMask");
        if (m)
            if (auto r = m->como_referencia()) mascaras.insert(*r);
    }
}

std::vector<std::string> nombres_en_array(const pdf::Array& a) {
    std::vector<std::string> r;
    for (const auto& e : a)
        if (const pdf::Nombre* n = e.como_nombre()) r.push_back(n->bytes);
    return r;
}

std::vector<std::pair<std::string, pdf::IdObjeto>> referencias_con_nombre(
    const pdf::Diccionario& d) {
    std::vector<std::pair<std::string, pdf::IdObjeto>> r;
    for (const auto& [clave, valor] : d)
        if (auto id = valor.como_referencia()) r.emplace_back(clave, *id);
    return r;
}

// Empty when the trailer has no /Info, when the key is missing or when the value is not readable
// text. Both /Info and the value may be references.
std::optional<std::string> leer_campo_info(const pdf::Documento& doc, std::string_view clave) {
    const pdf::Diccionario* info = dic_resuelto(doc, doc.trailer.obtener("Info"));
    if (!info) return std::nullopt;
    const pdf::Objeto* v = resolver(doc, info->obtener(clave));
    return v ? decodificar_texto_pdf(*v) : std::nullopt;
}

// Builds the flat key, value, key, value list of a name tree. It keeps the order received, and PDF
// requires the keys to be sorted, so the entries must come in already ordered.
pdf::Array aplanar_arbol_de_nombres(std::vector<EntradaArbol> entradas) {
    pdf::Array a;
    a.reserve(entradas.size() * 2);
    for (auto& e : entradas) {
        a.push_back(pdf::Objeto::literal(std::move(e.clave)));
        a.push_back(std::move(e.valor));
    }
    return a;
}

// Compares the raw bytes of the key, unlike quitar_entradas_por_nombre, which compares decoded
// text. It edits the vector in place.
void quitar_clave_de_arbol(std::vector<EntradaArbol>& entradas, std::string_view clave) {
    std::erase_if(entradas, [&](const EntradaArbol& e) { return e.clave == clave; });
}

// An entry goes if either its file name or its decoded key matches. With key 0001 and /UF a.pdf,
// both "0001" and "a.pdf" remove it, and if several entries match, all of them go.
std::vector<EntradaArbol> quitar_entradas_por_nombre(const pdf::Documento& doc,
                                                     std::vector<EntradaArbol> entradas,
                                                     std::string_view nombre) {
    std::erase_if(entradas, [&](const EntradaArbol& e) {
        if (const pdf::Diccionario* d = dic_resuelto(doc, &e.valor))
            if (texto_uf_o_f(doc, *d) == nombre) return true;
        return decodificar_bytes_texto_pdf(e.clave) == nombre;
    });
    return entradas;
}

// Prefers the name in the file specification and falls back to the tree key when the value is not
// a dictionary or has no readable name.
std::optional<std::string> nombre_de_entrada(const pdf::Documento& doc, const EntradaArbol& e) {
    if (const pdf::Diccionario* d = dic_resuelto(doc, &e.valor))
        if (auto t = texto_uf_o_f(doc, *d)) return t;
    return decodificar_bytes_texto_pdf(e.clave);
}

// Follows the file specification to its /EF dictionary and from there to the embedded stream,
// resolving references at each step. A break anywhere in the chain gives null.
const pdf::Flujo* flujo_de_adjunto(const pdf::Documento& doc, const pdf::Objeto& valor) {
    const pdf::Objeto* v = resolver(doc, &valor);
    if (!v || !v->es_diccionario()) return nullptr;
    const pdf::Diccionario* ef = dic_resuelto(doc, v->como_diccionario()->obtener("EF"));
    if (!ef) return nullptr;
    const pdf::Objeto* f = ef->obtener("UF");
    if (!f) f = ef->obtener("F");
    const pdf::Objeto* r = resolver(doc, f);
    return r ? r->como_flujo() : nullptr;
}

// Returns one Adjunto per entry, in the same order, even if the name or the data is missing.
std::vector<Adjunto> describir_entradas_adjuntas(const pdf::Documento& doc,
                                                 std::vector<EntradaArbol> entradas) {
    std::vector<Adjunto> r;
    r.reserve(entradas.size());
    for (const auto& e : entradas) {
        Adjunto a;
        a.nombre = nombre_de_entrada(doc, e).value_or("");
        if (const pdf::Diccionario* d = dic_resuelto(doc, &e.valor)) {
            const pdf::Objeto* desc = resolver(doc, d->obtener("Desc"));
            if (desc) a.descripcion = decodificar_texto_pdf(*desc);
        }
        if (const pdf::Flujo* f = flujo_de_adjunto(doc, e.valor)) {
            auto planos = doc.datos_planos(*f);
            // The size is that of the decoded data; if decoding fails, the stored, still encoded
            // length is used.
            a.tamano = planos ? planos->size() : f->datos.size();
        }
        r.push_back(std::move(a));
    }
    return r;
}

// Finds the scale and offset {sx, sy, tx, ty} that fit the form box, once transformed by m, into
// rect. A box 0 0 100 50 with the identity matrix and rect 10 20 60 45 gives {0.5, 0.5, 10, 20}.
std::optional<std::array<float, 4>> colocacion_de_forma(const std::array<float, 4>& caja,
                                                        const std::array<float, 6>& m,
                                                        const std::array<float, 4>& rect) {
    constexpr float kMax = std::numeric_limits<float>::max();
    float min_x = kMax, min_y = kMax, max_x = -kMax, max_y = -kMax;
    // All four corners are needed because m may rotate: a quarter turn takes a 100×50 box to one
    // 50 wide and 100 high, which two corners with a skewed matrix would not always reveal.
    for (float cy : {caja[1], caja[3]})
        for (float cx : {caja[0], caja[2]}) {
            float x = m[0] * cx + m[2] * cy + m[4], y = m[1] * cx + m[3] * cy + m[5];
            if (!std::isnan(x)) min_x = std::min(min_x, x), max_x = std::max(max_x, x);
            if (!std::isnan(y)) min_y = std::min(min_y, y), max_y = std::max(max_y, y);
        }
    // The limits are still crossed only if every corner gave NaN on that axis. The box then
    // collapses to zero, and the minimum size below takes over.
    if (min_x > max_x) min_x = max_x = min_y = max_y = 0;
    if (min_y > max_y) min_y = max_y = 0;
    float w = max_x - min_x, h = max_y - min_y;
    // Avoids dividing by zero for flat boxes, such as a horizontal line. The negated comparison
    // also catches NaN, which a plain w < 0.001f would let through.
    if (!(w >= 0.001f)) w = 0.001f;
    if (!(h >= 0.001f)) h = 0.001f;
    const float sx = (rect[2] - rect[0]) / w, sy = (rect[3] - rect[1]) / h;
    std::array<float, 4> r{sx, sy, rect[0] - min_x * sx, rect[1] - min_y * sy};
    // Overflow or a non-finite rect would end up as invalid numbers in the page content, so no
    // placement is returned.
    for (float v : r)
        if (!std::isfinite(v)) return std::nullopt;
    return r;
}

// Tests the annotation flags of PDF: 2 is Hidden, 4 is Print and 32 is NoView. Without /F the
// annotation is drawn for the screen but not otherwise; with 4 it is drawn in both cases, with 36
// only off screen, and with 2 in neither.
bool se_dibuja_al_aplanar(const pdf::Diccionario& anotacion, DestinoAplanado destino) {
    const pdf::Objeto* f = anotacion.obtener("F");
    const int64_t banderas = f ? f->como_entero().value_or(0) : 0;
    if (banderas & 2) return false;
    if (destino == DestinoAplanado::Pantalla) return !(banderas & 32);
    return banderas & 4;
}

Error error_objeto_no_encontrado(pdf::IdObjeto id) {
    return Error(formatear("object ID {} {} not found", id.numero, id.generacion));
}

Error error_tipo_objeto(std::string_view esperado, const pdf::Objeto& hallado) {
    return Error(formatear("object has wrong type; expected type {} but found type {}", esperado,
                           pdf::nombre_de_tipo(hallado)));
}

namespace {

// Sigue las referencias desde el objeto de id hasta uno que no lo sea; recuerda el último id.
Resultado<std::pair<pdf::IdObjeto, const pdf::Objeto*>> final_de_referencias(const pdf::Documento& doc, pdf::IdObjeto id) {
    // The limit ends cycles such as 5 pointing to 6 and 6 back to 5, which are reported as an
    // object not found.
    for (int saltos = 0; saltos < 32; ++saltos) {
        const pdf::Objeto* o = doc.objeto(id);
        if (!o) return std::unexpected(error_objeto_no_encontrado(id));
        auto r = o->como_referencia();
        // The id returned is that of the object holding the value, which may differ from the one
        // asked for.
        if (!r) return std::pair{id, o};
        id = *r;
    }
    return std::unexpected(error_objeto_no_encontrado(id));
}

}  // namespace

Resultado<const pdf::Diccionario*> leer_diccionario(const pdf::Documento& doc, pdf::IdObjeto id) {
    BRV_PROBAR(auto d, final_de_referencias(doc, id));
    if (!d.second->es_diccionario()) return std::unexpected(error_tipo_objeto("Dictionary", *d.second));
    return d.second->como_diccionario();
}

Resultado<pdf::Diccionario*> cambiar_diccionario(pdf::Documento& doc, pdf::IdObjeto id) {
    BRV_PROBAR(auto d, final_de_referencias(doc, id));
    if (!d.second->es_diccionario()) return std::unexpected(error_tipo_objeto("Dictionary", *d.second));
    // Reopens the object for writing by its final id. If object 5 is just a reference to 6, the
    // dictionary to change is in 6. The type was checked above, before asking for mutable access.
    return doc.objeto_mut(d.first)->como_diccionario();
}

// Always gives a usable object: if the reference cannot be resolved, it returns the reference
// itself, so the result may still be one. The result refers to o or to the document and must not
// outlive them.
const pdf::Objeto& objeto_resuelto(const pdf::Documento& doc, const pdf::Objeto& o) {
    if (!o.es_referencia()) return o;
    const pdf::Objeto* r = doc.resolver(o);
    return r ? *r : o;
}

// Has no widths or font descriptor, which PDF only lets be omitted for its standard 14 fonts. base
// is not checked, so it must be one of those names.
pdf::Diccionario fuente_estandar(std::string_view base) {
    pdf::Diccionario d;
    d.anadir("Type", pdf::Objeto::nombre("Font"));
    d.anadir("Subtype", pdf::Objeto::nombre("Type1"));
    d.anadir("BaseFont", pdf::Objeto::nombre(std::string(base)));
    d.anadir("Encoding", pdf::Objeto::nombre("WinAnsiEncoding"));
    return d;
}

}  // namespace brevian::motor
