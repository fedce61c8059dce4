// Inspección y eliminación de la información oculta.
#include "motor/censura/oculto.hpp"

#include <map>
#include <set>

#include "motor/anotaciones/lista.hpp"
#include "motor/comun/documento.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/comun/contenido_pagina.hpp"
#include "motor/servicios/adjuntos.hpp"
#include "motor/servicios/marcadores.hpp"

namespace brevian::motor::censura {

using pdf::Array;
using pdf::Diccionario;
using pdf::IdObjeto;
using pdf::Objeto;

namespace {

// Gives no id when Root is missing or is written directly in the trailer; catalogo_mut handles
// that second case by itself.
std::optional<IdObjeto> id_catalogo(const pdf::Documento& doc) {
    const Objeto* raiz = doc.trailer.obtener("Root");
    return raiz ? raiz->como_referencia() : std::nullopt;
}

// Turns a null catalog into an error, so that callers can pass it on and then use the pointer
// without testing it.
Resultado<const Diccionario*> catalogo(const pdf::Documento& doc) {
    const Diccionario* c = doc.catalogo();
    if (!c) return fallo("el documento no tiene catálogo");
    return c;
}

// Catálogo para cambiarlo, anotado en el diario.
Resultado<Diccionario*> catalogo_mut(Diario& d) {
    if (auto id = id_catalogo(d.doc())) {
        auto r = pdf::diccionario_mut(d.doc(), *id);
        if (r) return r;
    }
    // Reached when Root has no id or its object could not be opened for change. The pointer then
    // leads into the trailer, outside the journal, and undoing the change depends on the copy that
    // quitar_oculto keeps.
    Objeto* raiz = d.doc().trailer.obtener("Root");
    if (!raiz || !raiz->como_diccionario()) return fallo("el documento no tiene catálogo");
    return raiz->como_diccionario();
}

Resultado<Diccionario*> dic_mut(Diario& d, IdObjeto id) {
    return pdf::diccionario_mut(d.doc(), id);
}

// A missing or non-name Subtype gives an empty string, which callers treat as one more kind of
// comment, since it is not Link or Widget.
std::string subtipo(const Diccionario& a) {
    const Objeto* st = a.obtener("Subtype");
    const pdf::Nombre* n = st ? st->como_nombre() : nullptr;
    return n ? utf8::reemplazar_invalidos(n->bytes) : std::string();
}

}  // namespace

// --- Inspección ---------------------------------------------------------------------------

namespace {

// Lo que lleva el documento de cada clase. La eliminación lo mira con las mismas reglas que la
// inspección, antes de quitar nada, para decir solo lo que había.
struct Hallazgos {
    bool metadatos = false;
    std::size_t adjuntos = 0;
    bool marcadores = false;
    // Annotations split by subtype: Widget goes to campos, Link to enlaces, and the rest except
    // Popup to comentarios.
    uint64_t comentarios = 0, campos = 0, enlaces = 0;
    bool miniaturas = false, javascript = false, capas = false, privados = false;
};

// Sin `estricto`, unos marcadores que no se pueden leer cuentan como marcadores (hay algo
// que quitar) en vez de hacerlo fallar.
Resultado<Hallazgos> hallar(const pdf::Documento& doc, bool estricto) {
    Hallazgos h;
    BRV_PROBAR(const Diccionario* cat, catalogo(doc));
    // The presence of the key is enough here, as for the other catalog entries below; what it
    // holds is not looked at.
    h.metadatos = doc.trailer.contiene("Info") || cat->contiene("Metadata");
    // Una entrada del árbol por archivo: contarlas no descomprime ninguno.
    h.adjuntos = arbol_de_adjuntos(doc).size();
    auto marcadores = leer_marcadores(doc);
    if (!marcadores && estricto) return std::unexpected(std::move(marcadores).error());
    h.marcadores = !marcadores || !marcadores->empty();

    // Groups annotations by subtype, both those with their own object and those written inside the
    // page's array. The thumbnail key shares the map. Three Highlight, one Link and one Popup give
    // three comments and one link.
    std::map<std::string, uint64_t> cuenta;
    for (IdObjeto p : ids_de_paginas_documento(doc)) {
        for (IdObjeto a : anotaciones_de_pagina(doc, p))
            if (const Diccionario* ad = doc.diccionario(a)) ++cuenta[subtipo(*ad)];
        for (const AnotacionEnLinea& a : anotaciones_en_linea(doc, p)) ++cuenta[subtipo(*a.d)];
        BRV_PROBAR(const Objeto* po, doc.obtener(p));
        const Diccionario* pd = po->como_diccionario();
        if (!pd) return fallo("el objeto {} {} no es un diccionario", p.numero, p.generacion);
        if (pd->contiene("Thumb")) ++cuenta["__miniatura"];
    }
    for (const auto& [k, n] : cuenta)
        if (k != "Link" && k != "Popup" && k != "Widget" && k != "__miniatura") h.comentarios += n;
    h.campos = cuenta.contains("Widget") ? cuenta["Widget"] : 0;
    h.enlaces = cuenta.contains("Link") ? cuenta["Link"] : 0;
    h.miniaturas = cuenta.contains("__miniatura");

    const Diccionario* nombres = cat->obtener("Names") ? doc.diccionario(*cat->obtener("Names")) : nullptr;
    // An OpenAction counts whatever it does, even if it merely opens a page, because the removal
    // also takes the key away without looking inside.
    h.javascript = (nombres && nombres->contiene("JavaScript")) || cat->contiene("OpenAction") || cat->contiene("AA");
    h.capas = cat->contiene("OCProperties");
    h.privados = cat->contiene("PieceInfo");
    for (IdObjeto p : ids_de_paginas_documento(doc)) {
        // One match is enough, whether in the catalog or in an earlier page, so the search stops
        // there.
        if (h.privados) break;
        const Diccionario* pd = doc.diccionario(p);
        h.privados = pd && pd->contiene("PieceInfo");
    }
    return h;
}

}  // namespace

// Reads in strict mode, so bookmarks that cannot be read make the inspection fail. Classes that
// were not found add no line, and an empty list means that none of them was found.
Resultado<std::vector<std::string>> examinar_oculto(const pdf::Documento& doc) {
    BRV_PROBAR(Hallazgos h, hallar(doc, true));
    std::vector<std::string> r;
    if (h.metadatos) r.push_back("Metadatos");
    if (h.adjuntos > 0) r.push_back(formatear("Archivos adjuntos ({})", h.adjuntos));
    if (h.marcadores) r.push_back("Marcadores");
    if (h.comentarios > 0) r.push_back(formatear("Comentarios y marcas ({})", h.comentarios));
    if (h.campos > 0) r.push_back(formatear("Campos de formulario ({})", h.campos));
    if (h.enlaces > 0) r.push_back(formatear("Enlaces ({})", h.enlaces));
    if (h.miniaturas) r.push_back("Miniaturas de página");
    if (h.javascript) r.push_back("JavaScript o acciones");
    if (h.capas) r.push_back("Capas (contenido opcional)");
    if (h.privados) r.push_back("Datos privados de aplicaciones");
    return r;
}

Resultado<std::vector<std::string>> examinar_oculto_pdf(std::string_view bytes) {
    BRV_PROBAR(pdf::Documento doc, cargar_documento(bytes));
    return examinar_oculto(doc);
}

// --- Contenido opcional -------------------------------------------------------------------

namespace {

// Keeps just the references, because groups are compared by object id. A missing key or a value
// that is not an array gives an empty list.
std::vector<IdObjeto> referencias_de_clave(const pdf::Documento& doc, const Diccionario& d, std::string_view clave) {
    std::vector<IdObjeto> r;
    const Objeto* o = d.obtener(clave);
    const Objeto* a = o ? doc.resolver(*o) : nullptr;
    if (!a || !a->como_array()) return r;
    for (const Objeto& e : *a->como_array())
        if (auto id = e.como_referencia()) r.push_back(*id);
    return r;
}

}  // namespace

// Works out the hidden groups from the default configuration D. With OCGs 5, 6, 7, BaseState OFF
// and ON holding 6, the result is 5 and 7. Without BaseState and with OFF holding 7, it is just 7.
GruposOcultos grupos_ocultos(const pdf::Documento& doc, const Objeto& oc_properties) {
    GruposOcultos r;
    const Objeto* ocp = doc.resolver(oc_properties);
    if (!ocp || !ocp->como_diccionario() || ocp->es_flujo()) return r;
    const Diccionario& ocd = *ocp->como_diccionario();
    // Stands in for a missing D. It has to outlive the pointer below, so it is declared at
    // function level; its lookups find nothing and no group ends up hidden.
    Diccionario vacio;
    const Diccionario* d = ocd.obtener("D") ? doc.diccionario(*ocd.obtener("D")) : nullptr;
    if (!d) d = &vacio;
    const Objeto* base = d->obtener("BaseState");
    if (base && base->es_nombre("OFF")) {
        auto on = referencias_de_clave(doc, *d, "ON");
        std::set<IdObjeto> encendidos(on.begin(), on.end());
        for (IdObjeto g : referencias_de_clave(doc, ocd, "OCGs"))
            if (!encendidos.contains(g)) r.insert(g);
    } else {
        // With any other base state the ON list is not consulted, so a group named in both lists
        // counts as hidden.
        for (IdObjeto g : referencias_de_clave(doc, *d, "OFF")) r.insert(g);
    }
    return r;
}

// Answers visible for whatever it cannot interpret, so content is dropped only when its group is
// known to be hidden. An OCG is looked up directly in the set; an OCMD combines several groups
// according to its policy.
bool contenido_opcional_visible(const pdf::Documento& doc, const Objeto& valor, const GruposOcultos& ocultos) {
    auto ref = valor.como_referencia();
    if (!ref) return true;
    const Diccionario* d = doc.diccionario(*ref);
    if (!d) return true;
    const Objeto* tipo = d->obtener("Type");
    if (!tipo || !tipo->es_nombre()) return true;
    if (tipo->es_nombre("OCG")) return !ocultos.contains(*ref);
    if (!tipo->es_nombre("OCMD")) return true;
    std::vector<IdObjeto> grupos;
    // OCGs can be a list or a single group. For the single one the id comes from the unresolved
    // value, since the resolved dictionary does not carry it.
    if (const Objeto* g = d->obtener("OCGs")) {
        const Objeto* gr = doc.resolver(*g);
        if (gr && gr->como_array()) {
            for (const Objeto& e : *gr->como_array())
                if (auto id = e.como_referencia()) grupos.push_back(*id);
        } else if (gr && gr->es_diccionario() && g->es_referencia()) {
            grupos.push_back(*g->como_referencia());
        }
    }
    // Without groups there is nothing to hide. This also keeps the final comparison from reading 0
    // < 0 as hidden.
    if (grupos.empty()) return true;
    std::size_t ocultas = 0;
    for (IdObjeto g : grupos) ocultas += ocultos.contains(g);
    const Objeto* p = d->obtener("P");
    const pdf::Nombre* pol = p ? p->como_nombre() : nullptr;
    std::string_view politica = pol ? std::string_view(pol->bytes) : "AnyOn";
    // With two groups and one of them hidden, AllOn gives false, AnyOff true, AllOff false and
    // AnyOn true. A missing or unknown policy ends in the last line, as AnyOn.
    if (politica == "AllOn") return ocultas == 0;
    if (politica == "AnyOff") return ocultas > 0;
    if (politica == "AllOff") return ocultas == grupos.size();
    return ocultas < grupos.size();
}

Filtrado filtrar_operaciones_ocultas(std::vector<pdf::Operacion> ops, const Diccionario& propiedades,
                                     const Diccionario& xobjetos, const pdf::Documento& doc,
                                     const GruposOcultos& ocultos) {
    Filtrado f;
    // One entry per open marked block, saying whether that block is itself hidden. The counter
    // below adds up the true entries, so a visible block nested in a hidden one is still known to
    // be inside.
    std::vector<bool> pila;
    std::size_t ocultas_abiertas = 0;
    for (pdf::Operacion& op : ops) {
        // Taken before the operator changes the counter. That way the EMC that closes a hidden
        // block still counts as inside and leaves together with its BDC.
        const bool dentro = ocultas_abiertas > 0;
        const std::string& o = op.operador;
        bool quitar = false, cuenta = false;
        if (o == "BDC") {
            bool h = false;
            // The block can be hidden only when its tag is OC and its second operand is a name
            // found in the page's Properties.
            if (op.operandos.size() >= 2 && op.operandos[0].es_nombre("OC") && op.operandos[1].como_nombre())
                if (const Objeto* e = propiedades.obtener(op.operandos[1].como_nombre()->bytes))
                    h = !contenido_opcional_visible(doc, *e, ocultos);
            pila.push_back(h);
            ocultas_abiertas += h;
            quitar = dentro || h;
        } else if (o == "BMC") {
            pila.push_back(false);
            quitar = dentro;
        } else if (o == "EMC") {
            // An EMC with no open block is kept and leaves the counter untouched.
            if (!pila.empty()) {
                quitar = dentro;
                ocultas_abiertas -= pila.back();
                pila.pop_back();
            }
        } else if (o == "Do") {
            quitar = cuenta = dentro;
            // Outside hidden blocks, a form or image can carry its own OC entry. If that is hidden
            // the call is removed and counted; the drawn object itself is not changed here.
            if (!dentro && !op.operandos.empty() && op.operandos[0].como_nombre())
                if (const Objeto* e = xobjetos.obtener(op.operandos[0].como_nombre()->bytes))
                    if (auto ref = e->como_referencia())
                        if (const Objeto* x = doc.objeto(*ref); x && x->como_flujo())
                            if (const Objeto* oc = x->como_flujo()->dic.obtener("OC"))
                                quitar = cuenta = !contenido_opcional_visible(doc, *oc, ocultos);
        } else {
            quitar = cuenta = dentro;
        }
        // Marks are removed without being counted. A hidden BDC, a BMC, a Tj and two EMC lose five
        // operations but add one to quitadas; cambio is still set, so the stream gets rewritten.
        if (quitar) {
            f.cambio = true;
            f.quitadas += cuenta;
        } else {
            f.operaciones.push_back(std::move(op));
        }
    }
    return f;
}

namespace {

// A failure to read the resources becomes an empty dictionary, so lookups by name simply find
// nothing.
Diccionario recursos_efectivos(const pdf::Documento& doc, IdObjeto pagina) {
    return recursos_de_pagina(doc, pagina).value_or(Diccionario{});
}

// Returns a copy rather than a pointer, so the result does not depend on later changes to the
// document while the page is being rewritten.
Diccionario sub(const pdf::Documento& doc, const Diccionario& d, std::string_view clave) {
    const Objeto* o = d.obtener(clave);
    const Diccionario* r = o ? doc.diccionario(*o) : nullptr;
    return r ? *r : Diccionario{};
}

// /Annots sin las entradas (referencias o diccionarios escritos dentro) que `quitar` rechaza.
template <class F>
Array filtrar_annots(const pdf::Documento& doc, IdObjeto pagina, F quitar) {
    Array r;
    const Diccionario* pd = doc.diccionario(pagina);
    const Objeto* a = pd ? pd->obtener("Annots") : nullptr;
    const Objeto* ar = a ? doc.resolver(*a) : nullptr;
    if (!ar || !ar->como_array()) return r;
    for (const Objeto& e : *ar->como_array()) {
        const Diccionario* d = e.es_referencia() ? doc.diccionario(e) : e.como_diccionario();
        // Entries that do not lead to a dictionary are dropped too. The predicate runs once per
        // remaining entry, which lets quitar_oculto count inside it.
        if (!d || quitar(e, *d)) continue;
        r.push_back(e);
    }
    return r;
}

}  // namespace

Resultado<uint64_t> eliminar_contenido_oculto(Diario& diario, const std::vector<IdObjeto>& paginas) {
    pdf::Documento& doc = diario.doc();
    BRV_PROBAR(const Diccionario* cat, catalogo(doc));
    const Objeto* ocp = cat->obtener("OCProperties");
    // Worked out before anything is removed, because OCProperties disappears at the end of this
    // function and the state of the layers goes with it.
    GruposOcultos ocultos = ocp ? grupos_ocultos(doc, *ocp) : GruposOcultos{};
    uint64_t total = 0;
    for (IdObjeto p : paginas) {
        BRV_PROBAR(const Objeto* po, doc.obtener(p));
        if (!po->como_diccionario()) return fallo("el objeto {} {} no es un diccionario", p.numero, p.generacion);
        Diccionario rec = recursos_efectivos(doc, p);
        Diccionario props = sub(doc, rec, "Properties");
        Diccionario xobj = sub(doc, rec, "XObject");
        for (IdObjeto c : doc.contenidos_pagina(p)) {
            BRV_PROBAR(const Objeto* co, doc.obtener(c));
            const pdf::Flujo* f = co->como_flujo();
            if (!f) return fallo("el objeto {} {} no es un flujo", c.numero, c.generacion);
            // If the stream cannot be decoded, its stored bytes go to the parser as they are; a
            // parsing error ends the whole operation.
            auto datos = doc.datos_planos(*f);
            std::string bytes = datos ? std::move(*datos) : f->datos.copia();
            BRV_PROBAR(auto ops, pdf::analizar_contenido(bytes));
            Filtrado fl = filtrar_operaciones_ocultas(std::move(ops), props, xobj, doc, ocultos);
            total += fl.quitadas;
            // Streams that lose nothing are not opened for change and keep their original bytes.
            if (!fl.cambio) continue;
            BRV_PROBAR(pdf::Flujo * fm, pdf::flujo_mut(doc, c));
            fm->fijar_datos_planos(pdf::codificar_contenido(fl.operaciones));
            pdf::comprimir_flujo(*fm);
        }
        // Annotations that belong to a hidden layer go as well, but they are not added to the
        // total, which counts content operations.
        Array quedan = filtrar_annots(doc, p, [&](const Objeto&, const Diccionario& d) {
            const Objeto* oc = d.obtener("OC");
            return oc && !contenido_opcional_visible(doc, *oc, ocultos);
        });
        BRV_PROBAR(Diccionario * pd, dic_mut(diario, p));
        pd->fijar("Annots", std::move(quedan));
    }
    BRV_PROBAR(Diccionario * cm, catalogo_mut(diario));
    cm->quitar("OCProperties");
    // Los grupos que aún nombra el contenido fusionado no guardan sus nombres ni sus datos
    // de uso (autor, idioma…): ya no hay capas que mostrar.
    for (IdObjeto id : doc.ids()) {
        const Diccionario* d = doc.diccionario(id);
        if (!d || !d->es_tipo("OCG") || (d->size() == 2 && d->obtener("Name") && d->obtener("Name")->es_cadena() &&
                                         d->obtener("Name")->como_cadena()->bytes.empty()))
            continue;
        // The dictionary is replaced under the same id, so what still refers to the group keeps
        // finding an OCG, without its remaining keys.
        BRV_PROBAR(Diccionario * g, dic_mut(diario, id));
        Diccionario vacio;
        vacio.anadir("Type", Objeto::nombre("OCG"));
        vacio.anadir("Name", Objeto::literal(""));
        *g = std::move(vacio);
    }
    return total;
}

// --- Eliminación --------------------------------------------------------------------------

namespace {

// Looks at this action alone; the ones chained after it are the business of cadena_peligrosa.
// Types outside the list, such as GoTo or URI, return false, as does an action without S.
bool accion_peligrosa(const Diccionario& a) {
    const Objeto* s = a.obtener("S");
    if (!s) return false;
    for (const char* n : {"Launch", "Rendition", "ResetForm", "ImportData", "SubmitForm", "JavaScript"})
        if (s->es_nombre(n)) return true;
    return false;
}

// ¿Hay alguna acción peligrosa en la cadena de esta acción (por /Next, con tope)?
bool cadena_peligrosa(const pdf::Documento& doc, const Objeto& accion, int profundidad = 0) {
    // Too deep a chain counts as dangerous. An action whose Next points back to itself therefore
    // ends here instead of recursing forever.
    if (profundidad > 64) return true;
    const Objeto* r = doc.resolver(accion);
    if (!r) return false;
    // Next admits one action or a list of them, so each element is followed one level deeper and a
    // single dangerous one is enough.
    if (const Array* a = r->como_array()) {
        for (const Objeto& e : *a)
            if (cadena_peligrosa(doc, e, profundidad + 1)) return true;
        return false;
    }
    const Diccionario* d = r->como_diccionario();
    if (!d) return false;
    if (accion_peligrosa(*d)) return true;
    const Objeto* sig = d->obtener("Next");
    return sig && cadena_peligrosa(doc, *sig, profundidad + 1);
}

// Quita del diccionario la acción /A si su cadena lleva algo peligroso: se conserva la
// primera acción cuando ella misma es inofensiva (sin su /Next), y /AA entero.
void limpiar_acciones(const pdf::Documento& doc, Diccionario& d) {
    d.quitar("AA");
    const Objeto* a = d.obtener("A");
    if (!a || !cadena_peligrosa(doc, *a)) return;
    const Diccionario* cabeza = doc.diccionario(*a);
    // A GoTo followed by JavaScript stays as a plain GoTo; a JavaScript followed by GoTo loses the
    // whole A entry. The copy goes into this dictionary, so an action object shared with others
    // keeps its Next.
    if (cabeza && !accion_peligrosa(*cabeza)) {
        Diccionario copia = *cabeza;
        copia.quitar("Next");
        d.fijar("A", Objeto(std::move(copia)));
    } else {
        d.quitar("A");
    }
}

// Uses the same conditions as limpiar_acciones, so callers can avoid opening for change the
// objects that would stay the same.
bool necesita_limpieza(const pdf::Documento& doc, const Diccionario& d) {
    const Objeto* a = d.obtener("A");
    return d.contiene("AA") || (a && cadena_peligrosa(doc, *a));
}

// Acciones de los campos (y de sus widgets) y de los marcadores que queden.
void limpiar_arbol(Diario& diario, const Objeto& nodo, const char* hijos, const char* siguiente,
                   std::set<IdObjeto>& vistos, int profundidad) {
    pdf::Documento& doc = diario.doc();
    auto ref = nodo.como_referencia();
    // The set of visited ids cuts cycles and repeated nodes. Nodes written directly, without a
    // reference, are not walked.
    if (!ref || profundidad > 64 || !vistos.insert(*ref).second) return;
    const Diccionario* d = doc.diccionario(*ref);
    if (!d) return;
    if (necesita_limpieza(doc, *d))
        if (auto m = dic_mut(diario, *ref)) limpiar_acciones(doc, **m);
    // Looked up again because the cleaning may have changed the object since the first pointer was
    // taken.
    d = doc.diccionario(*ref);
    if (!d) return;
    if (const Objeto* k = d->obtener(hijos)) {
        if (const Objeto* kr = doc.resolver(*k); kr && kr->como_array()) {
            // The recursion edits the document while the list is being walked, so it works on a
            // copy.
            Array copia = *kr->como_array();
            for (const Objeto& e : copia) limpiar_arbol(diario, e, hijos, siguiente, vistos, profundidad + 1);
        } else {
            // A single child instead of a list, as with First in bookmarks; the others are reached
            // through its siblings.
            Objeto hijo = *k;
            limpiar_arbol(diario, hijo, hijos, siguiente, vistos, profundidad + 1);
        }
    }
    d = doc.diccionario(*ref);
    if (siguiente && d)
        if (const Objeto* s = d->obtener(siguiente)) {
            Objeto sig = *s;
            // Siblings keep the same depth, so the limit of 64 applies to nesting: a flat list of
            // 500 bookmarks is walked to its end.
            limpiar_arbol(diario, sig, hijos, siguiente, vistos, profundidad);
        }
}

// Names can be an object of its own or be written inside the catalog, and each form has its own
// step. If there is no Names, it succeeds without doing anything.
Resultado<void> quitar_de_names(Diario& diario, std::string_view clave) {
    pdf::Documento& doc = diario.doc();
    BRV_PROBAR(const Diccionario* cat, catalogo(doc));
    if (const Objeto* n = cat->obtener("Names"); n && n->es_referencia()) {
        BRV_PROBAR(Diccionario * nd, dic_mut(diario, *n->como_referencia()));
        nd->quitar(clave);
    }
    BRV_PROBAR(Diccionario * cm, catalogo_mut(diario));
    if (Objeto* n = cm->obtener("Names"); n && n->como_diccionario()) n->como_diccionario()->quitar(clave);
    return {};
}

}  // namespace

Resultado<std::vector<std::string>> quitar_oculto(pdf::Documento& doc, const Opciones& op) {
    std::vector<std::string> informe;
    Diario diario(doc);
    // El diario no ve el trailer: se guarda aparte y se devuelve si algo falla.
    struct Trailer {
        pdf::Documento& doc;
        Diccionario copia;
        // Stays false until the end, so an early return for any error puts the saved trailer back
        // from the destructor.
        bool hecho = false;
        ~Trailer() {
            if (!hecho) doc.trailer = std::move(copia);
        }
    } trailer{doc, doc.trailer};

    BRV_PROBAR(const Diccionario* cat, catalogo(doc));
    std::vector<IdObjeto> paginas = ids_de_paginas_documento(doc);
    // Pages are checked before the first change, so a broken one is reported while the document is
    // still intact.
    for (IdObjeto p : paginas) {
        BRV_PROBAR(const Objeto* po, doc.obtener(p));
        if (!po->como_diccionario()) return fallo("el objeto {} {} no es un diccionario", p.numero, p.generacion);
    }
    // Found here rather than halfway through, where quitar_de_names would fail on the same object
    // with other classes already removed.
    if (const Objeto* n = cat->obtener("Names"); n && n->es_referencia() && !doc.diccionario(*n))
        return fallo("el objeto {} {} no es un diccionario", n->como_referencia()->numero,
                     n->como_referencia()->generacion);
    // El informe nombra una clase solo si el documento la tenía, como la inspección.
    BRV_PROBAR(const Hallazgos habia, hallar(doc, false));

    // Layers go first, while the catalog still describes them and before flattening the fields
    // touches the document.
    if (op.capas_ocultas && cat->contiene("OCProperties")) {
        BRV_PROBAR(uint64_t n, eliminar_contenido_oculto(diario, paginas));
        informe.push_back(formatear("Capas: contenido oculto eliminado ({} operaciones) y capas fusionadas", n));
    }
    if (op.formularios) {
        BRV_PROBAR(bool aplanado, aplanar_campos(doc));
        // Placed at the front of the report although the layers were handled earlier.
        if (aplanado) informe.insert(informe.begin(), "Campos de formulario (aplanados)");
    }
    if (op.metadatos) {
        doc.trailer.quitar("Info");
        // Metadata can hang from other objects besides the catalog, so the document's dictionaries
        // are searched one by one.
        for (IdObjeto id : doc.ids()) {
            const Diccionario* d = doc.diccionario(id);
            if (!d || !d->contiene("Metadata")) continue;
            if (auto m = dic_mut(diario, id)) (*m)->quitar("Metadata");
        }
        // A catalog written directly in the trailer has no id of its own for the loop above, so it
        // is handled separately.
        BRV_PROBAR(Diccionario * cm, catalogo_mut(diario));
        cm->quitar("Metadata");
        if (habia.metadatos) informe.push_back("Metadatos");
        // Los textos alternativos y de sustitución de la estructura lógica describen el
        // contenido fuera de la vista.
        BRV_PROBAR(uint64_t n, quitar_textos_de_estructura(diario, {}, {}, true));
        if (n > 0) informe.push_back(formatear("Textos alternativos ({})", n));
    }
    if (op.adjuntos) {
        // Attachments hang from two places cleared here, the name tree and AF. Those placed on a
        // page as FileAttachment annotations go in the page loop further down.
        BRV_PROBAR_VACIO(quitar_de_names(diario, "EmbeddedFiles"));
        BRV_PROBAR(Diccionario * cm, catalogo_mut(diario));
        cm->quitar("AF");
        if (habia.adjuntos > 0) informe.push_back("Archivos adjuntos");
    }
    if (op.marcadores) {
        BRV_PROBAR(Diccionario * cm, catalogo_mut(diario));
        cm->quitar("Outlines");
        if (habia.marcadores) informe.push_back("Marcadores");
    }
    if (op.javascript_y_acciones) {
        BRV_PROBAR_VACIO(quitar_de_names(diario, "JavaScript"));
        BRV_PROBAR(Diccionario * cm, catalogo_mut(diario));
        cm->quitar("OpenAction");
        cm->quitar("AA");
        for (IdObjeto p : paginas) {
            BRV_PROBAR(Diccionario * pd, dic_mut(diario, p));
            pd->quitar("AA");
        }
        // Campos del formulario y marcadores que quedan.
        std::set<IdObjeto> vistos;
        // Read again because the catalog has been edited since the first pointer was taken.
        cat = doc.catalogo();
        if (const Diccionario* af = cat->obtener("AcroForm") ? doc.diccionario(*cat->obtener("AcroForm")) : nullptr)
            if (const Objeto* campos = af->obtener("Fields"); campos && doc.resolver(*campos))
                if (const Array* lista = doc.resolver(*campos)->como_array()) {
                    Array copia = *lista;
                    // Fields hang from Kids, which is a list, so no sibling key is needed.
                    // Bookmarks below are chained by First and Next and share the same set of
                    // visited ids.
                    for (const Objeto& c : copia) limpiar_arbol(diario, c, "Kids", nullptr, vistos, 0);
                }
        cat = doc.catalogo();
        // If the bookmarks were removed above, Outlines is no longer there and this walk does not
        // take place.
        if (const Diccionario* ol = cat->obtener("Outlines") ? doc.diccionario(*cat->obtener("Outlines")) : nullptr)
            if (const Objeto* primero = ol->obtener("First")) {
                Objeto p = *primero;
                limpiar_arbol(diario, p, "First", "Next", vistos, 0);
            }
        if (habia.javascript) informe.push_back("JavaScript y acciones");
    }

    int64_t comentarios = 0, enlaces = 0;
    for (IdObjeto p : paginas) {
        // The order of the tests decides what is counted. With comentarios on, a FileAttachment
        // counts as a comment; with just adjuntos on, it goes without being counted. Widgets go
        // with the forms, already flattened by then.
        Array nuevas = filtrar_annots(doc, p, [&](const Objeto&, const Diccionario& d) {
            std::string st = subtipo(d);
            if (st == "Link" && op.enlaces) return ++enlaces, true;
            if (st != "Link" && st != "Widget" && op.comentarios) return ++comentarios, true;
            if (st == "Widget" && op.formularios) return true;
            if (st == "FileAttachment" && op.adjuntos) return true;
            return false;
        });
        if (op.javascript_y_acciones) {
            for (Objeto& e : nuevas) {
                if (auto ref = e.como_referencia()) {
                    // The dictionary can be dereferenced without a test because filtrar_annots
                    // dropped the references that did not lead to one.
                    if (!necesita_limpieza(doc, *doc.diccionario(*ref))) continue;
                    BRV_PROBAR(Diccionario * ad, dic_mut(diario, *ref));
                    limpiar_acciones(doc, *ad);
                } else if (Diccionario* ad = e.como_diccionario()) {
                    // This annotation lives inside the copied list, so its cleaning reaches the
                    // page when the list is stored below.
                    limpiar_acciones(doc, *ad);
                }
            }
        }
        BRV_PROBAR(Diccionario * pd, dic_mut(diario, p));
        // A page left without annotations loses the key instead of keeping an empty list,
        // including the one that eliminar_contenido_oculto may have written.
        if (nuevas.empty()) pd->quitar("Annots");
        else pd->fijar("Annots", std::move(nuevas));
        if (op.miniaturas) pd->quitar("Thumb");
        if (op.datos_privados) pd->quitar("PieceInfo");
    }
    // These totals come from what the filter removed in this pass, not from the earlier count in
    // hallar.
    if (comentarios > 0) informe.push_back(formatear("Comentarios y marcas ({})", comentarios));
    if (enlaces > 0) informe.push_back(formatear("Enlaces ({})", enlaces));
    if (op.miniaturas && habia.miniaturas) informe.push_back("Miniaturas");
    if (op.datos_privados) {
        BRV_PROBAR(Diccionario * cm, catalogo_mut(diario));
        cm->quitar("PieceInfo");
        if (habia.privados) informe.push_back("Datos privados de aplicaciones");
    }
    // AcroForm goes last: flattening and the cleaning of field actions come earlier, and the
    // latter reads the fields from it.
    if (op.formularios) {
        BRV_PROBAR(Diccionario * cm, catalogo_mut(diario));
        cm->quitar("AcroForm");
    }
    // No step after this one returns an error. The journal is confirmed and the trailer released
    // together, so objects and trailer are either both kept or both left to be undone; pruning
    // comes afterwards, on the final state.
    diario.confirmar();
    trailer.hecho = true;
    doc.podar();
    // Siempre: el archivo se reescribe entero, sin revisiones anteriores ni objetos sueltos.
    informe.push_back("Revisiones anteriores (el archivo se reescribe entero)");
    return informe;
}

// Returns the new file together with its report. If loading, removing or saving fails, just the
// error comes back, never a report without its file.
Resultado<std::pair<std::string, std::vector<std::string>>> quitar_oculto_pdf(std::string_view bytes,
                                                                              const Opciones& opciones) {
    BRV_PROBAR(pdf::Documento doc, cargar_documento(bytes));
    BRV_PROBAR(auto informe, quitar_oculto(doc, opciones));
    BRV_PROBAR(std::string salida, guardar_documento(std::move(doc)));
    return std::pair{std::move(salida), std::move(informe)};
}

}  // namespace brevian::motor::censura
