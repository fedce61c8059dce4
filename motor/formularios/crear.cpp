/*
 * Creates a field with its widget and appearance on a page, deletes a field by its full name, and
 * prunes the widgets that a caller's predicate selects. Creation checks the request, prepares the
 * form's default font, builds the field and widget dictionaries, links them into /Fields or a
 * group's /Kids, and adds the widget to the page last. Deletion and pruning cut the links from
 * those lists and from the calculation order /CO. All of it edits the document in place, so an
 * error halfway leaves the earlier steps applied.
 */
#include "motor/formularios/crear.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "motor/formularios/apariencias.hpp"
#include "motor/formularios/enlaces.hpp"
#include "motor/formularios/modelo.hpp"
#include "motor/formularios/rellenar.hpp"
#include "motor/comun/contenido_pagina.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/comun/texto_pdf.hpp"
#include "motor/comun/winansi.hpp"
#include "motor/base/numero_pagina.hpp"

namespace brevian::motor::formularios {

using namespace brevian::pdf;

namespace {

// /Annots o /Fields como lista para reescribirla: una referencia se sigue; si no es un array,
// vacía.
Array array_copiado(const Documento& doc, const Diccionario& d, std::string_view clave) {
    // Returns its own copy. Storing it back with `fijar` makes the entry a direct array, and an
    // array object it used to point to is left unchanged.
    const Array* a = array_resuelto(doc, d, clave);
    return a ? *a : Array{};
}

Objeto real(float v) { return real_pdf(v); }

Objeto color(float r, float g, float b) { return Objeto(Array{real(r), real(g), real(b)}); }

// La acción de un botón: /ResetForm, /URI con la dirección comprobada, o ninguna.
Resultado<std::optional<Diccionario>> accion_de_boton(const CampoNuevo& c) {
    // The first option is the label and the second the action, so with fewer than two there is no
    // action. Text that matches neither form also gives none, not an error.
    if (c.opciones.size() < 2) return std::optional<Diccionario>{};
    std::string_view a = recortar_espacios(c.opciones[1]);
    Diccionario d;
    if (a == "restablecer") {
        d.anadir("S", Objeto::nombre("ResetForm"));
    } else if (a.starts_with("uri:")) {
        // Drops the four characters of "uri:". A rejected address makes crear_campo fail before
        // the document has changed.
        BRV_PROBAR(std::string dir, validar_direccion_enlace(a.substr(4)));
        d.anadir("S", Objeto::nombre("URI"));
        d.anadir("URI", Objeto::literal(std::move(dir)));
    } else {
        return std::optional<Diccionario>{};
    }
    return std::optional<Diccionario>{std::move(d)};
}

IdObjeto cara_de_boton(Documento& doc, std::string_view rotulo, float w, float h) {
    // Half the height, kept between 6 and 14: a height of 20 gives 10, 40 gives 14 and 8 gives 6.
    const float s = std::min(14.0f, std::max(6.0f, h * 0.5f));
    const float tw = ancho_texto_helvetica(rotulo, s);
    // Centres the label, but never starts it less than 2 units from the left edge, so a long one
    // overflows to the right. Vertically it takes 0.72 of the size as letter height: h = 20 and s
    // = 10 give y = 6.4.
    const float x = std::max((w - tw) * 0.5f, 2.0f), y = (h - 0.72f * s) * 0.5f;
    auto n = [](float v) { return formatear_numero(v); };
    std::string c = "q 0.9 0.9 0.88 rg 0 0 " + n(w) + " " + n(h) + " re f 0.6 G 1 w 0.5 0.5 " + n(w - 1) + " " +
                    n(h - 1) + " re S Q\nBT /Helv " + n(s) + " Tf 0 g 1 0 0 1 " + n(x) + " " + n(y) + " Tm " +
                    cadena_literal_pdf(codificar_winansi(rotulo)) + " Tj ET\n";
    Flujo f(diccionario_de_forma(w, h, "Helv"), std::string());
    f.fijar_datos(std::move(c));
    return doc.anadir(Objeto(std::move(f)));
}

// /DA y /DR /Font /Helv del formulario, creándolo si falta; devuelve su id.
Resultado<IdObjeto> preparar_formulario(Documento& doc) {
    BRV_PROBAR(auto existente, diccionario_formulario(doc));
    IdObjeto id;
    // An existing form keeps its id and its other entries. A new one becomes an indirect object
    // with an empty /Fields, and the catalogue points to it.
    if (existente) {
        id = *existente;
    } else {
        Diccionario af;
        af.anadir("Fields", Objeto(Array{}));
        id = doc.anadir(Objeto(std::move(af)));
        BRV_PROBAR(Diccionario * cat, catalogo_formulario(doc));
        cat->fijar("AcroForm", Objeto(id));
    }
    BRV_PROBAR(const Diccionario* af, leer_diccionario(doc, id));
    const Diccionario* dr = diccionario_resuelto(doc, *af, "DR");
    // /DR and its /Font are copied and completed, not replaced, so the fonts and resources other
    // fields use survive. The copies are finished before the form dictionary is opened for
    // writing.
    Diccionario nuevo_dr = dr ? *dr : Diccionario{};
    const Diccionario* fuentes = dr ? diccionario_resuelto(doc, *dr, "Font") : nullptr;
    Diccionario nuevas = fuentes ? *fuentes : Diccionario{};
    // A "Helv" already present is kept, whatever font it is.
    if (!nuevas.contiene("Helv")) nuevas.fijar("Helv", Objeto(recursos_fuente_campo()));
    nuevo_dr.fijar("Font", Objeto(std::move(nuevas)));
    BRV_PROBAR(Diccionario * m, cambiar_diccionario(doc, id));
    // A size of 0 in /DA asks the viewer to choose the size. An existing /DA is respected.
    if (!m->contiene("DA")) m->fijar("DA", Objeto::literal("/Helv 0 Tf 0 g"));
    m->fijar("DR", Objeto(std::move(nuevo_dr)));
    return id;
}

}  // namespace

// Builds one of three shapes: a widget added to an existing option group, a new option group with
// its first widget, or a single dictionary that is both field and widget. Dots are refused in the
// name because they separate the levels of a full name, so a later search could confuse "a.b" with
// a child "b" of "a".
Resultado<void> crear_campo(Documento& doc, const CampoNuevo& c) {
    // Comprobaciones, en este orden, antes de tocar nada.
    if (recortar_espacios(c.nombre).empty() || c.nombre.find('.') != std::string::npos)
        return fallo("el nombre del campo no puede estar vacío ni contener puntos");
    auto paginas = ids_de_paginas_documento(doc);
    if (c.pagina >= paginas.size()) return fallo("la página {} no existe", numero_de_pagina(c.pagina));
    const IdObjeto pagina = paginas[c.pagina];
    std::optional<CampoTerminal> grupo = buscar_campo(doc, c.nombre);
    // Only options may repeat a name: the new button then joins that field as one more widget.
    if (grupo && c.tipo != TipoCampo::Opcion) return fallo("ya existe un campo llamado «{}»", c.nombre);
    if (!doc.catalogo()) return fallo("el documento no tiene catálogo");
    if (const Objeto* af = doc.catalogo()->obtener("AcroForm"))
        if (auto r = af->como_referencia()) BRV_PROBAR_VACIO(leer_diccionario(doc, *r));
    BRV_PROBAR_VACIO(leer_diccionario(doc, pagina));
    if (grupo) BRV_PROBAR_VACIO(leer_diccionario(doc, grupo->id));
    const auto [x0, y0, x1, y1] = c.caja;
    // Has to come before the size test: comparisons with NaN are false, so `w < 2` would let it
    // through.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1))
        return fallo("la caja del campo no es válida");
    const float w = x1 - x0, h = y1 - y0;
    // Also refuses swapped corners: x0 = 100 and x1 = 90 give a width of -10.
    if (w < 2 || h < 2) return fallo("el campo es demasiado pequeño");
    std::optional<Diccionario> accion;
    if (c.tipo == TipoCampo::Boton) {
        // Worked out now, although it is used much later, so that a bad address is refused with
        // the document still unchanged.
        BRV_PROBAR(accion, accion_de_boton(c));
    }

    BRV_PROBAR(IdObjeto formulario, preparar_formulario(doc));
    // Reserves the id with a null object, since /Annots, /Kids and /Fields need it before the
    // dictionary is complete. Each branch below fills it in with `doc.fijar`.
    const IdObjeto wid = doc.anadir(Objeto());

    Diccionario widget;
    widget.anadir("Type", Objeto::nombre("Annot"));
    widget.anadir("Subtype", Objeto::nombre("Widget"));
    widget.anadir("Rect", Objeto(Array{real(x0), real(y0), real(x1), real(y1)}));
    widget.anadir("P", Objeto(pagina));
    // 4 is the Print flag of PDF annotations; without it the field would not appear on paper.
    widget.anadir("F", Objeto(4));
    Diccionario mk;
    mk.anadir("BC", color(0.6f, 0.6f, 0.6f));

    // `f` holds the field's keys and `widget` the annotation's. They are merged for a simple field
    // and kept apart for a new option group; when joining an existing group `f` is not used, as
    // the group keeps its own keys.
    Diccionario f;
    // Each flag is added at most once, so the sum equals a bitwise OR: a required option ends as 2
    // + 32768 + 16384 = 49154.
    uint32_t ff = c.obligatorio ? kObligatorio : 0;
    // Zero, negative or NaN sizes all become 0, the automatic size.
    const float tam = c.tamano > 0 ? c.tamano : 0;
    Objeto da = Objeto::literal("/Helv " + formatear_numero(tam) + " Tf 0 g");
    switch (c.tipo) {
        case TipoCampo::Texto:
            f.anadir("FT", Objeto::nombre("Tx"));
            f.anadir("DA", da);
            if (c.multilinea) ff += kMultilinea;
            break;
        case TipoCampo::Casilla:
        case TipoCampo::Opcion: {
            const bool opcion = c.tipo == TipoCampo::Opcion;
            f.anadir("FT", Objeto::nombre("Btn"));
            if (!grupo) f.anadir("V", Objeto::nombre("Off"));
            if (opcion) ff += kRadio + kSinApagar;
            // The first option names the "on" state, which is the value the field takes when this
            // button is chosen.
            std::string on = c.opciones.empty() ? "Sí" : c.opciones.front();
            IdObjeto encendida = apariencia_campo_nuevo(doc, w, h, opcion, true);
            IdObjeto apagada = apariencia_campo_nuevo(doc, w, h, opcion, false);
            Diccionario n;
            n.anadir(std::move(on), Objeto(encendida));
            n.fijar("Off", Objeto(apagada));
            Diccionario ap;
            ap.anadir("N", Objeto(std::move(n)));
            widget.anadir("MK", Objeto(std::move(mk)));
            widget.anadir("AP", Objeto(std::move(ap)));
            // The new button starts off, matching the "Off" value of a new field; when joining a
            // group, the group's current choice does not change.
            widget.anadir("AS", Objeto::nombre("Off"));
            break;
        }
        case TipoCampo::Combo:
        case TipoCampo::Lista:
            f.anadir("FT", Objeto::nombre("Ch"));
            f.anadir("Opt", Objeto(array_de_cadenas(c.opciones)));
            f.anadir("DA", da);
            if (c.tipo == TipoCampo::Combo) ff += kDesplegable;
            break;
        case TipoCampo::Boton: {
            f.anadir("FT", Objeto::nombre("Btn"));
            ff += kPulsador;
            // A missing or blank label is replaced by a default, so the button does not come out
            // empty.
            std::string rotulo = !c.opciones.empty() && !recortar_espacios(c.opciones[0]).empty() ? c.opciones[0] : "Botón";
            mk.anadir("CA", codificar_texto_pdf(rotulo));
            mk.anadir("BG", color(0.9f, 0.9f, 0.88f));
            IdObjeto cara = cara_de_boton(doc, rotulo, w, h);
            Diccionario ap;
            ap.anadir("N", Objeto(cara));
            widget.anadir("MK", Objeto(std::move(mk)));
            widget.anadir("AP", Objeto(std::move(ap)));
            if (accion) widget.anadir("A", Objeto(std::move(*accion)));
            break;
        }
        case TipoCampo::Firma:
            f.anadir("FT", Objeto::nombre("Sig"));
            break;
    }
    // The button cases have already moved `mk` into the widget; this covers the rest, which only
    // carry the border colour.
    if (!widget.contiene("MK")) widget.anadir("MK", Objeto(std::move(mk)));
    if (c.info) f.anadir("TU", codificar_texto_pdf(*c.info));

    BRV_PROBAR(const Diccionario* p, leer_diccionario(doc, pagina));
    // Prepared here but stored at the very end, once the widget is complete.
    Array annots = array_copiado(doc, *p, "Annots");
    annots.emplace_back(wid);

    // Reads the list again from the form and writes back a copy with the new id at the end.
    auto anadir_a_fields = [&](IdObjeto id) -> Resultado<void> {
        BRV_PROBAR(const Diccionario* af, leer_diccionario(doc, formulario));
        Array fields = array_copiado(doc, *af, "Fields");
        fields.emplace_back(id);
        BRV_PROBAR(Diccionario * m, cambiar_diccionario(doc, formulario));
        m->fijar("Fields", Objeto(std::move(fields)));
        return {};
    };
    // The group can already be reached from the form, so only its /Kids grows and /Fields stays as
    // it is. The widget goes last, in line with the order of the existing buttons.
    if (grupo) {
        widget.anadir("Parent", Objeto(grupo->id));
        BRV_PROBAR(const Diccionario* g, leer_diccionario(doc, grupo->id));
        Array kids = array_copiado(doc, *g, "Kids");
        kids.emplace_back(wid);
        BRV_PROBAR(Diccionario * gm, cambiar_diccionario(doc, grupo->id));
        gm->fijar("Kids", Objeto(std::move(kids)));
        doc.fijar(wid, Objeto(std::move(widget)));
    } else if (c.tipo == TipoCampo::Opcion) {
        // The name goes on the parent and the widget carries no /T; that is how the walk in
        // campos.cpp recognises it as a widget and not as a subfield.
        f.anadir("T", codificar_texto_pdf(c.nombre));
        f.anadir("Ff", Objeto(int64_t{ff}));
        f.anadir("Kids", Objeto(Array{Objeto(wid)}));
        IdObjeto padre = doc.anadir(Objeto(std::move(f)));
        widget.anadir("Parent", Objeto(padre));
        doc.fijar(wid, Objeto(std::move(widget)));
        BRV_PROBAR_VACIO(anadir_a_fields(padre));
    } else {
        // Moves the field's keys into the annotation, so one object plays both roles and is itself
        // listed in /Fields.
        for (auto& [k, v] : f) widget.anadir(k, std::move(v));
        widget.anadir("T", codificar_texto_pdf(c.nombre));
        widget.anadir("Ff", Objeto(int64_t{ff}));
        doc.fijar(wid, Objeto(std::move(widget)));
        BRV_PROBAR_VACIO(anadir_a_fields(wid));
    }
    if (c.tipo == TipoCampo::Texto || c.tipo == TipoCampo::Combo) {
        // Must come after the dictionary is stored, because the appearance is built from `wid`,
        // passed as both field and widget, with an empty value. Lists and signatures get no
        // appearance here.
        BRV_PROBAR(IdObjeto ap, apariencia_valor_campo(doc, wid, wid, "", c.multilinea));
        Diccionario d;
        d.anadir("N", Objeto(ap));
        doc.objeto_mut(wid)->como_diccionario()->fijar("AP", Objeto(std::move(d)));
    }
    BRV_PROBAR(Diccionario * pm, cambiar_diccionario(doc, pagina));
    pm->fijar("Annots", Objeto(std::move(annots)));
    return {};
}

Resultado<std::string> crear_campo_pdf(std::string_view bytes, const CampoNuevo& campo) {
    return editar_pdf(bytes, [&](Documento& doc) { return crear_campo(doc, campo); });
}

Resultado<void> eliminar_campo(Documento& doc, std::string_view nombre) {
    auto campo = buscar_campo(doc, nombre);
    if (!campo) return fallo("no existe el campo «{}»", nombre);
    // Holds the widgets plus the field itself; the two coincide when they share a dictionary, and
    // the set built below absorbs the repeat.
    std::vector<IdObjeto> fuera = campo->widgets;
    fuera.push_back(campo->id);
    BRV_PROBAR(const Diccionario* cd, leer_diccionario(doc, campo->id));
    const Objeto* pr = cd->obtener("Parent");
    std::optional<IdObjeto> padre = pr ? pr->como_referencia() : std::nullopt;
    // The parent is checked before any page is rewritten, so a broken link fails with nothing
    // changed.
    if (padre) BRV_PROBAR_VACIO(leer_diccionario(doc, *padre));
    if (!doc.catalogo()) return fallo("el documento no tiene catálogo");

    // Solo se reescriben las páginas cuyas anotaciones lo nombran.
    const std::set<IdObjeto> conjunto(fuera.begin(), fuera.end());
    for (IdObjeto pagina : ids_de_paginas_documento(doc)) {
        BRV_PROBAR(const Diccionario* p, leer_diccionario(doc, pagina));
        const Array* annots = array_resuelto(doc, *p, "Annots");
        if (!annots || std::none_of(annots->begin(), annots->end(), [&](const Objeto& e) {
                auto r = e.como_referencia();
                return r && conjunto.count(*r);
            }))
            continue;
        Array quedan = quitar_referencias_de_ids(*annots, fuera);
        BRV_PROBAR(Diccionario * pm, cambiar_diccionario(doc, pagina));
        pm->fijar("Annots", Objeto(std::move(quedan)));
    }
    // A nested field hangs from its parent's /Kids and a top-level one from /Fields, so just one
    // of the two lists is edited.
    if (padre) {
        BRV_PROBAR(const Diccionario* pd, leer_diccionario(doc, *padre));
        Array kids = quitar_referencias_a(array_copiado(doc, *pd, "Kids"), campo->id);
        BRV_PROBAR(Diccionario * pm, cambiar_diccionario(doc, *padre));
        pm->fijar("Kids", Objeto(std::move(kids)));
    } else {
        BRV_PROBAR(auto af, diccionario_formulario(doc));
        if (af) {
            BRV_PROBAR(const Diccionario* ad, leer_diccionario(doc, *af));
            Array fields = quitar_referencias_a(array_copiado(doc, *ad, "Fields"), campo->id);
            BRV_PROBAR(Diccionario * am, cambiar_diccionario(doc, *af));
            am->fijar("Fields", Objeto(std::move(fields)));
        }
    }
    // El orden de cálculo lo mantendría en el archivo, con su valor.
    const Diccionario* cat = doc.catalogo();
    const Diccionario* af = cat ? diccionario_resuelto(doc, *cat, "AcroForm") : nullptr;
    if (const Array* co = af ? array_resuelto(doc, *af, "CO") : nullptr) {
        Array orden = quitar_referencias_a(*co, campo->id);
        // The form is opened for writing only if the field really was in /CO; a list left empty is
        // removed with its key.
        if (orden.size() != co->size()) {
            BRV_PROBAR(auto id_af, diccionario_formulario(doc));
            BRV_PROBAR(Diccionario * am, cambiar_diccionario(doc, *id_af));
            if (orden.empty())
                am->quitar("CO");
            else
                am->fijar("CO", Objeto(std::move(orden)));
        }
    }
    // Has to be the last step: a link still in place would keep the deleted objects in the file.
    doc.podar();
    return {};
}

Resultado<std::string> eliminar_campo_pdf(std::string_view bytes, std::string_view nombre) {
    return editar_pdf(bytes, [&](Documento& doc) { return eliminar_campo(doc, nombre); });
}

namespace {

// Más hondo que esto el árbol de campos no se toca (la pila de la recursión).
constexpr int kHondoPoda = 512;

// State of one pruning pass. `quitados` gathers the removed nodes so /CO can be cleaned
// afterwards, and `firmados` the matching widgets that stay because their field is signed.
struct PodaWidgets {
    Documento& doc;
    const std::function<bool(IdObjeto, const Diccionario&)>& fuera;
    std::set<IdObjeto> vistos;
    std::set<IdObjeto> quitados;
    std::vector<IdObjeto> firmados;

    // Only a dictionary in /V counts as a signature, so an unsigned signature field can be removed
    // like any other.
    bool firma_hecha(IdObjeto campo) const {
        if (tipo_de_campo(doc, campo) != TipoCampo::Firma) return false;
        auto v = atributo_heredado(doc, campo, "V");
        return v && v->es_diccionario();
    }

    // Lo que queda de una lista de nodos (/Fields o /Kids), y las posiciones que salen; nada si
    // no sale ninguno.
    Resultado<std::optional<Array>> lista(const Array& nodos, int hondo, std::vector<std::size_t>& salen) {
        Array quedan;
        // Positions are added to `salen` in ascending order, which the binary search in `nodo`
        // depends on. Elements that are not references stay.
        for (std::size_t i = 0; i < nodos.size(); ++i) {
            auto r = nodos[i].como_referencia();
            bool queda = true;
            if (r) {
                BRV_PROBAR(queda, nodo(*r, hondo));
            }
            if (queda)
                quedan.push_back(nodos[i]);
            else
                salen.push_back(i);
        }
        if (salen.empty()) return std::optional<Array>{};
        return std::optional<Array>{std::move(quedan)};
    }

    // ¿Se queda el nodo en su lista?
    Resultado<bool> nodo(IdObjeto id, int hondo) {
        // Beyond the depth limit, or on meeting a node again, the answer is to keep it; this also
        // ends cycles.
        if (hondo > kHondoPoda || !vistos.insert(id).second) return true;
        const Objeto* o = doc.objeto(id);
        const Objeto* r = o ? &objeto_resuelto(doc, *o) : nullptr;
        const Diccionario* d = r && r->es_diccionario() ? r->como_diccionario() : nullptr;
        if (!d) return true;
        const Array* k = array_resuelto(doc, *d, "Kids");
        // A node without kids is a leaf, and only leaves are put to the predicate here. A signed
        // one that matches is kept and reported.
        if (!k || k->empty()) {
            if (!fuera(id, *d)) return true;
            if (firma_hecha(id)) {
                firmados.push_back(id);
                return true;
            }
            quitados.insert(id);
            return false;
        }
        const Array kids = *k;  // la recursión puede cambiar el documento
        // A signed field stays whole: its /Kids is not rewritten, and its matching direct widgets
        // are only reported.
        if (firma_hecha(id)) {
            for (IdObjeto w : referencias_de_array(kids)) {
                const Diccionario* wd = doc.diccionario(w);
                if (wd && !wd->contiene("T") && fuera(w, *wd)) firmados.push_back(w);
            }
            return true;
        }
        std::vector<std::size_t> salen;
        BRV_PROBAR(auto quedan, lista(kids, hondo + 1, salen));
        if (!quedan) return true;
        // A field left without kids goes too, so the removal climbs level by level: the caller's
        // list drops it in turn. Its own /Kids is not rewritten.
        if (quedan->empty()) {
            quitados.insert(id);
            return false;
        }
        // Un botón con /Opt lleva un valor de exportación por widget, en el orden de /Kids.
        std::optional<Array> opt;
        // Equal sizes are required because entries and widgets pair up by position. With three
        // kids and `salen` = {1}, /Opt [1 2 3] becomes [1 3].
        if (const Array* a = array_resuelto(doc, *d, "Opt"); a && a->size() == kids.size()) {
            auto ft = atributo_heredado(doc, id, "FT");
            // Limited to buttons: in a choice field /Opt lists the choices and has nothing to do
            // with the number of widgets.
            if (ft && ft->es_nombre("Btn")) {
                opt.emplace();
                for (std::size_t i = 0; i < a->size(); ++i)
                    if (!std::binary_search(salen.begin(), salen.end(), i)) opt->push_back((*a)[i]);
            }
        }
        BRV_PROBAR(Diccionario * m, cambiar_diccionario(doc, id));
        m->fijar("Kids", Objeto(std::move(*quedan)));
        if (opt) m->fijar("Opt", Objeto(std::move(*opt)));
        return true;
    }
};

}  // namespace

// Works on the field tree and /CO only: page /Annots are not touched and the document is not
// pruned, so both are left to the caller. Returns the ids of the signature widgets that matched
// but were kept.
Resultado<std::vector<IdObjeto>> quitar_widgets(Documento& doc,
                                                const std::function<bool(IdObjeto, const Diccionario&)>& fuera) {
    const Diccionario* cat = doc.catalogo();
    const Diccionario* af = cat ? diccionario_resuelto(doc, *cat, "AcroForm") : nullptr;
    const Array* campos = af ? array_resuelto(doc, *af, "Fields") : nullptr;
    if (!campos) return std::vector<IdObjeto>{};
    PodaWidgets p{doc, fuera, {}, {}, {}};
    std::vector<std::size_t> salen;
    // Passes a copy of /Fields, since the recursion can change the document while the list is
    // being walked.
    BRV_PROBAR(auto quedan, p.lista(Array(*campos), 0, salen));
    if (!quedan) return std::move(p.firmados);
    BRV_PROBAR(auto id_af, diccionario_formulario(doc));
    if (!id_af) return std::move(p.firmados);
    BRV_PROBAR(Diccionario * m, cambiar_diccionario(doc, *id_af));
    m->fijar("Fields", Objeto(std::move(*quedan)));
    if (const Array* co = array_resuelto(doc, *m, "CO")) {
        Array orden;
        for (const Objeto& e : *co) {
            auto r = e.como_referencia();
            // Drops only references to removed nodes; entries that are not references are kept as
            // they are.
            if (!r || !p.quitados.contains(*r)) orden.push_back(e);
        }
        if (orden.size() != co->size()) {
            if (orden.empty())
                m->quitar("CO");
            else
                m->fijar("CO", Objeto(std::move(orden)));
        }
    }
    return std::move(p.firmados);
}

}  // namespace brevian::motor::formularios
