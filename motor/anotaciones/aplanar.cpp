/*
 * Draws annotations permanently into the content of their page. For each selected page,
 * aplanar_pagina sorts the annotations into kept, dropped and painted, places each appearance with
 * colocacion, registers it as an XObject in the page's resources and rewrites Contents, Resources
 * and the annotation list. Changes to existing objects made here go through one Diario shared by
 * all the pages, confirmed only after the last of them has succeeded. The new content streams and
 * the annotation list are written straight to the document.
 */
#include "motor/anotaciones/aplanar.hpp"

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "motor/anotaciones/anotacion.hpp"
#include "motor/anotaciones/diario.hpp"
#include "motor/anotaciones/edicion.hpp"
#include "motor/anotaciones/lista.hpp"
#include "motor/paginas/capas.hpp"
#include "motor/comun/objetos_comunes.hpp"

namespace brevian::motor {

using namespace brevian::pdf;

namespace {

Error no_encontrado(IdObjeto id) { return Error(formatear("object ID {} {} not found", id.numero, id.generacion)); }
Error tipo_erroneo(std::string_view esperado) {
    return Error(formatear("object has wrong type; expected type {}", esperado));
}

// Id final de una cadena de referencias, si acaba en un objeto.
std::optional<IdObjeto> id_final(const Documento& doc, IdObjeto id) {
    // The limit of 32 hops ends reference cycles. The id is returned rather than the object
    // because the resources need a reference to the stream and the diary needs an id to modify it.
    for (int i = 0; i < 32; ++i) {
        const Objeto* o = doc.objeto(id);
        if (!o) return std::nullopt;
        auto r = o->como_referencia();
        if (!r) return id;
        id = *r;
    }
    return std::nullopt;
}

struct Pintada {
    std::string linea;
    IdObjeto flujo;
};

// Escala y traslación de la apariencia sobre /Rect.
struct Colocacion {
    // Each state leads to a different outcome in aplanar_pagina: Nada leaves the annotation
    // unpainted and off the kept list, NoFinita keeps it as an annotation, Lista paints it. v
    // holds scale x, scale y, shift x and shift y.
    enum { Nada, NoFinita, Lista } estado = Nada;
    std::array<float, 4> v{};
};

// Maps the box of the appearance, once transformed by its Matrix, onto Rect. With BBox 0 0 100 50,
// no Matrix and Rect 200 300 250 325, both scales are 0.5 and the shift is 200, 300.
Colocacion colocacion(const Documento& doc, const Diccionario& anot, const Flujo& ap) {
    auto bbox = leer_numeros(doc, ap.dic.obtener("BBox"));
    auto rect = leer_numeros(doc, anot.obtener("Rect"));
    if (bbox.size() != 4 || rect.size() != 4) return {};
    auto mat = leer_numeros(doc, ap.dic.obtener("Matrix"));
    if (mat.size() != 6) mat = {1, 0, 0, 1, 0, 0};
    CajaCreciente c;
    // All four corners are transformed because Matrix may rotate; two opposite corners alone would
    // not bound the result.
    const float xs[4] = {bbox[0], bbox[2], bbox[0], bbox[2]}, ys[4] = {bbox[1], bbox[1], bbox[3], bbox[3]};
    for (int k = 0; k < 4; ++k)
        c.mas(mat[0] * xs[k] + mat[2] * ys[k] + mat[4], mat[1] * xs[k] + mat[3] * ys[k] + mat[5]);
    float minx = c.x0, miny = c.y0, ancho, alto;
    // A box still inverted has no usable extent; origin 0 and size 0.001 keep the divisions below
    // defined.
    if (c.x0 > c.x1) {
        minx = miny = 0;
        ancho = alto = 0.001f;
    } else {
        // The minimum avoids dividing by zero when the appearance is flat in one direction.
        ancho = std::max(c.x1 - c.x0, 0.001f);
        alto = std::max(c.y1 - c.y0, 0.001f);
    }
    float sx = (rect[2] - rect[0]) / ancho, sy = (rect[3] - rect[1]) / alto;
    std::array<float, 4> r{sx, sy, rect[0] - minx * sx, rect[1] - miny * sy};
    for (float v : r)
        if (!std::isfinite(v)) return {Colocacion::NoFinita, r};
    return {Colocacion::Lista, r};
}

// Recursos de la página o del antecesor más cercano que los tenga (con los ciclos de
// /Parent cortados).
Resultado<Diccionario> recursos_efectivos(const Documento& doc, IdObjeto pagina) {
    std::set<IdObjeto> vistos;
    IdObjeto id = pagina;
    // The set stops a Parent chain that returns to a visited node, and the size limit stops one
    // that is merely too long.
    while (vistos.insert(id).second && vistos.size() <= 64) {
        const Objeto* o = doc.objeto(id);
        if (!o) return std::unexpected(no_encontrado(id));
        const Diccionario* d = doc.diccionario(*o);
        if (!d) return std::unexpected(tipo_erroneo("dictionary"));
        if (const Objeto* r = d->obtener("Resources")) {
            const Objeto* rr = doc.resolver(*r);
            const Diccionario* rd = rr ? rr->como_diccionario() : nullptr;
            if (!rd) return std::unexpected(tipo_erroneo("dictionary"));
            // Returns a copy. The caller adds its XObjects to it and stores it on the page itself,
            // so an ancestor's dictionary, which other pages may inherit, is not altered.
            return *rd;
        }
        const Objeto* p = d->obtener("Parent");
        auto pr = p ? p->como_referencia() : std::nullopt;
        if (!pr) break;
        id = *pr;
    }
    return Diccionario{};
}

// Flattens one page. The first loop only reads and classifies; changes start once the list to
// paint is complete.
Resultado<void> aplanar_pagina(Diario& diario, IdObjeto pagina) {
    Documento& doc = diario.doc();
    std::vector<IdObjeto> conservadas;
    std::vector<std::pair<IdObjeto, std::array<float, 4>>> pintar;
    for (IdObjeto id : anotaciones_de_pagina(doc, pagina)) {
        const Objeto* o = doc.objeto(id);
        if (!o) return std::unexpected(no_encontrado(id));
        const Diccionario* d = doc.diccionario(*o);
        if (!d) return std::unexpected(tipo_erroneo("dictionary"));
        if (auto s = d->nombre("Subtype")) {
            // Links and form fields are interactive, so they go back to the page's list instead of
            // being painted.
            if (*s == "Link" || *s == "Widget") {
                conservadas.push_back(id);
                continue;
            }
            if (*s == "Popup") continue;
        }
        // Hidden annotations are not painted, since flattening would make them visible; they are
        // not put on the kept list either.
        if (const Objeto* f = d->obtener("F"); f && f->es_entero())
            if (*f->como_entero() & (kBanderaOculta | kBanderaSinVista)) continue;
        const Objeto* ap = d->obtener("AP");
        const Diccionario* apd = ap ? doc.diccionario(*ap) : nullptr;
        const Objeto* n = apd ? apd->obtener("N") : nullptr;
        auto nr = n ? n->como_referencia() : std::nullopt;
        auto flujo_id = nr ? id_final(doc, *nr) : std::nullopt;
        const Objeto* fo = flujo_id ? doc.objeto(*flujo_id) : nullptr;
        const Flujo* f = fo ? fo->como_flujo() : nullptr;
        // Only an N entry that leads by reference to a stream can be painted; a dictionary of
        // states, for instance, ends here.
        if (!f) continue;
        auto c = colocacion(doc, *d, *f);
        // Con números que no se pueden escribir la anotación no se pinta: se queda como estaba.
        if (c.estado == Colocacion::NoFinita) conservadas.push_back(id);
        if (c.estado != Colocacion::Lista) continue;
        pintar.emplace_back(*flujo_id, c.v);
    }
    // With nothing to paint the page stays untouched, its annotation list included.
    if (pintar.empty()) return {};

    BRV_PROBAR(Diccionario recursos, recursos_efectivos(doc, pagina));
    Diccionario xobj;
    if (const Objeto* x = recursos.obtener("XObject")) {
        const Objeto* xr = doc.resolver(*x);
        if (!xr) return std::unexpected(tipo_erroneo("dictionary"));
        if (const Diccionario* xd = xr->como_diccionario()) xobj = *xd;
    }
    std::string dibujo;
    std::size_t siguiente = 0;
    for (const auto& [flujo, c] : pintar) {
        // Un nombre que ya dibuja el contenido (de un aplanado anterior) no se reutiliza.
        std::string nombre;
        // The counter runs on across annotations and skips names already in use: if BrvAn0 exists,
        // the first one becomes BrvAn1.
        do nombre = "BrvAn" + std::to_string(siguiente++);
        while (xobj.contiene(nombre));
        dibujo += "q " + formatear_numero(c[0]) + " 0 0 " + formatear_numero(c[1]) + " " + formatear_numero(c[2]) +
                  " " + formatear_numero(c[3]) + " cm /" + nombre + " Do Q\n";
        const Diccionario& fd = doc.objeto(flujo)->como_flujo()->dic;
        // The Do operator needs a stream marked as a form XObject; one that lacks the marks gets
        // them through the diary, the rest stay unmodified.
        if (!fd.es_tipo("XObject") || !fd.es_tipo("Form", "Subtype")) {
            Flujo* fm = diario.mut(flujo)->como_flujo();
            fm->dic.fijar("Type", Objeto::nombre("XObject"));
            fm->dic.fijar("Subtype", Objeto::nombre("Form"));
        }
        xobj.fijar(nombre, Objeto(flujo));
    }
    recursos.fijar("XObject", Objeto(std::move(xobj)));

    const Diccionario* pd = doc.diccionario(pagina);
    Array contenido;
    if (const Objeto* c = pd ? pd->obtener("Contents") : nullptr) {
        // Contents can be one stream, a reference to an array or a direct array. A referenced
        // array is unpacked into its elements, because the new array may hold only streams, not
        // another array.
        if (auto r = c->como_referencia()) {
            const Objeto* t = doc.objeto(*r);
            if (!t) return std::unexpected(no_encontrado(*r));
            const Objeto* tr = doc.resolver(*t);
            if (tr && tr->como_array()) contenido = *tr->como_array();
            else contenido.emplace_back(*r);
        } else if (auto* a = c->como_array()) {
            contenido = *a;
        }
    }
    Flujo abre(Diccionario{}, std::string());
    abre.fijar_datos_planos("q\n");
    Flujo cierra(Diccionario{}, std::string());
    // The old content ends up between q and Q, so a matrix or clip it leaves active does not
    // displace the new drawing. The leading line break separates Q from the last token before it.
    cierra.fijar_datos_planos("\nQ\n" + dibujo);
    IdObjeto ia = doc.anadir(Objeto(std::move(abre)));
    IdObjeto ic = doc.anadir(Objeto(std::move(cierra)));
    Array nuevo;
    nuevo.reserve(contenido.size() + 2);
    nuevo.emplace_back(ia);
    for (auto& e : contenido) nuevo.push_back(std::move(e));
    nuevo.emplace_back(ic);
    Objeto* po = diario.mut(pagina);
    Diccionario* pm = po ? po->como_diccionario() : nullptr;
    if (!pm) return std::unexpected(tipo_erroneo("dictionary"));
    pm->fijar("Contents", Objeto(std::move(nuevo)));
    pm->fijar("Resources", Objeto(std::move(recursos)));
    return fijar_anotaciones_de_pagina(doc, pagina, std::move(conservadas));
}

}  // namespace

// pagina counts from zero; an index past the last page selects nothing and still succeeds. An
// error on a page returns before confirmar.
Resultado<void> aplanar_anotaciones(Documento& doc, std::optional<uint64_t> pagina) {
    auto paginas = ids_de_paginas_documento(doc);
    Diario diario(doc);
    for (uint64_t i = 0; i < paginas.size(); ++i) {
        if (pagina && *pagina != i) continue;
        BRV_PROBAR_VACIO(aplanar_pagina(diario, paginas[i]));
    }
    diario.confirmar();
    return {};
}

Resultado<std::string> aplanar_anotaciones_pdf(std::string_view bytes, std::optional<uint64_t> pagina) {
    return con_documento(bytes, true, [&](Documento& doc) { return aplanar_anotaciones(doc, pagina); });
}

}  // namespace brevian::motor
