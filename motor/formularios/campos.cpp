/*
 * Reads the interactive form of a PDF and turns it into a flat list of fields with names, types,
 * values, options and widgets. The walk starts from /AcroForm /Fields, climbs from each entry to
 * its topmost listed ancestor and goes down through /Kids; listar_campos then fills in each
 * terminal field found from its inherited attributes. The small readers for attributes, flags,
 * text and appearance states take object ids and give an empty result when an object is missing or
 * of the wrong type. Nothing here changes the document except diccionario_formulario, which moves
 * a direct /AcroForm into an object of its own.
 */
#include "motor/formularios/campos.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "motor/formularios/modelo.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/comun/contenido_pagina.hpp"
#include "motor/comun/texto_pdf.hpp"
#include "motor/comun/utf8.hpp"

namespace brevian::motor::formularios {

using namespace brevian::pdf;

namespace {

// Recorrido en profundidad sin tope de niveles, con pila propia y cada nodo una vez (un nodo
// compartido o un ciclo no se repiten). El nombre completo crece y se acorta con cada nivel:
// un árbol muy hondo no copia el nombre de cada antecesor.
struct Recorrido {
    // campos_terminales initialises these members by position, so their order is part of the
    // contract.
    const Documento& doc;
    // Shared by all the roots of one walk: a field listed twice in /Fields, or reached again
    // through one of its children, comes out once.
    std::set<IdObjeto> visitados;
    std::vector<CampoTerminal> salida;

    // An open node that has named children. Its own widgets wait here until those children are
    // finished.
    struct Nivel {
        IdObjeto id;
        std::vector<IdObjeto> hijos_campo, hijos_widget;
        std::size_t siguiente = 0;
        std::size_t largo_previo = 0;  // del nombre, antes de este nivel
    };
    std::vector<Nivel> pila;
    std::string nombre;

    // Runs one tree to its end. The stack is empty again on return and the name is back to its
    // starting length, so the same object can take the next root.
    void visitar(IdObjeto raiz) {
        entrar(raiz);
        while (!pila.empty()) {
            Nivel& n = pila.back();
            if (n.siguiente < n.hijos_campo.size()) {
                // The index advances before the call, because entering a child can push a level
                // and reallocate the stack, which leaves `n` dangling; `continue` fetches it
                // again.
                entrar(n.hijos_campo[n.siguiente++]);  // puede mover `n`
                continue;
            }
            // A node can mix named children with plain widgets. Its widgets then form a terminal
            // field of their own, emitted after the subfields; with named children only, the node
            // itself is not emitted.
            if (!n.hijos_widget.empty()) salida.push_back({nombre, n.id, std::move(n.hijos_widget)});
            // Cuts the name back to what it was before this level: leaving "b" in "a.b", with a
            // previous length of 1, gives "a".
            nombre.resize(n.largo_previo);
            pila.pop_back();
        }
    }

    // Either emits the node at once as a terminal field or opens a level for visitar to continue.
    // The early returns come before the name is touched, so they have nothing to restore.
    void entrar(IdObjeto id) {
        if (!visitados.insert(id).second) return;
        const Diccionario* d = dic_propio(id);
        if (!d) return;
        const std::size_t previo = nombre.size();
        // A node without /T adds nothing to the name, not even a dot. With /T, "a" followed by "b"
        // becomes "a.b".
        if (const Objeto* t = valor_resuelto(doc, *d, "T"); t && t->es_cadena()) {
            if (!nombre.empty()) nombre += '.';
            nombre += decodificar_texto_pdf(*t).value_or("");
        }
        std::vector<IdObjeto> hijos_campo, hijos_widget;
        if (const Array* kids = array_resuelto(doc, *d, "Kids")) {
            for (IdObjeto k : referencias_de_array(*kids)) {
                // A kid with its own /T is a subfield; the rest count as widgets, including
                // references that do not lead to a dictionary.
                const Diccionario* kd = dic_propio(k);
                (kd && kd->contiene("T") ? hijos_campo : hijos_widget).push_back(k);
            }
        }
        // Without named children this is a terminal field. No level is pushed, so the name must be
        // cut back here. With no kids at all, the field is its own widget.
        if (hijos_campo.empty()) {
            if (hijos_widget.empty()) hijos_widget.push_back(id);
            salida.push_back({nombre, id, std::move(hijos_widget)});
            nombre.resize(previo);
            return;
        }
        pila.push_back({id, std::move(hijos_campo), std::move(hijos_widget), 0, previo});
    }

    // Diccionario del objeto (no flujo), siguiendo referencias.
    const Diccionario* dic_propio(IdObjeto id) const {
        const Objeto* o = doc.objeto(id);
        if (o) o = &objeto_resuelto(doc, *o);
        return o && o->es_diccionario() ? o->como_diccionario() : nullptr;
    }
};

// Un elemento de /Fields que es hijo de otro campo (lo lista en sus /Kids), como los botones de
// opción cuyos widgets están en /Fields en vez de su padre: el nombre y el recorrido empiezan en
// el antecesor más alto que lo tiene por hijo.
IdObjeto raiz_de_campo(const Documento& doc, IdObjeto id) {
    // Bounds the climb on long /Parent chains; `vistos` ends it on a cycle.
    constexpr int kMaxAntecesores = 64;
    std::set<IdObjeto> vistos{id};
    for (int i = 0; i < kMaxAntecesores; ++i) {
        const Diccionario* d = doc.diccionario(id);
        const Objeto* p = d ? d->obtener("Parent") : nullptr;
        auto padre = p ? p->como_referencia() : std::nullopt;
        const Diccionario* pd = padre ? doc.diccionario(*padre) : nullptr;
        const Array* kids = pd ? array_resuelto(doc, *pd, "Kids") : nullptr;
        // The climb goes on only while the parent has a /Kids that names this node. A /Parent that
        // does not list the child is ignored, and the node stays as its own root.
        if (!kids || !vistos.insert(*padre).second) break;
        auto hijos = referencias_de_array(*kids);
        if (std::find(hijos.begin(), hijos.end(), id) == hijos.end()) break;
        id = *padre;
    }
    return id;
}

// Follows a reference but leaves the catalogue as it is, so it serves a const document; code that
// edits uses diccionario_formulario.
const Diccionario* acroform(const Documento& doc) {
    const Diccionario* cat = doc.catalogo();
    return cat ? diccionario_resuelto(doc, *cat, "AcroForm") : nullptr;
}

// Página de cada widget: por /P si apunta a una página, si no la primera cuyo /Annots lo
// lista. El índice inverso de /Annots se hace una vez y solo si hace falta.
class PaginasDeWidgets {
public:
    explicit PaginasDeWidgets(const Documento& doc) : doc_(doc), ids_(ids_de_paginas_documento(doc)) {
        // emplace keeps the first index if a page id is repeated.
        for (uint32_t i = 0; i < ids_.size(); ++i) por_id_.emplace(ids_[i], i);
    }

    uint32_t pagina(IdObjeto widget, const Diccionario& d) {
        if (const Objeto* p = d.obtener("P"))
            if (auto r = p->como_referencia())
                if (auto it = por_id_.find(*r); it != por_id_.end()) return it->second;
        // The unset optional means the index has not been built yet. Because emplace does not
        // overwrite, a widget listed by several pages belongs to the first of them.
        if (!anotaciones_) {
            anotaciones_.emplace();
            for (uint32_t i = 0; i < ids_.size(); ++i) {
                const Diccionario* pd = doc_.diccionario(ids_[i]);
                const Array* annots = pd ? array_resuelto(doc_, *pd, "Annots") : nullptr;
                if (!annots) continue;
                for (IdObjeto a : referencias_de_array(*annots)) anotaciones_->emplace(a, i);
            }
        }
        auto it = anotaciones_->find(widget);
        // Page 0 is also the answer for a widget that no page lists.
        return it != anotaciones_->end() ? it->second : 0;
    }

private:
    const Documento& doc_;
    std::vector<IdObjeto> ids_;
    std::map<IdObjeto, uint32_t> por_id_;
    std::optional<std::map<IdObjeto, uint32_t>> anotaciones_;
};

}  // namespace

std::string_view nombre_tipo_campo(TipoCampo t) {
    switch (t) {
        case TipoCampo::Texto: return "Texto";
        case TipoCampo::Casilla: return "Casilla";
        case TipoCampo::Opcion: return "Opcion";
        case TipoCampo::Combo: return "Combo";
        case TipoCampo::Lista: return "Lista";
        case TipoCampo::Boton: return "Boton";
        case TipoCampo::Firma: return "Firma";
    }
    // Reached only by a value outside the enumeration.
    return "Texto";
}

// An empty array gives an empty string, not an absent value; elements without text are skipped.
std::optional<std::string> valor_de_campo(const Documento& doc, IdObjeto id) {
    auto v = atributo_heredado(doc, id, "V");
    if (!v) return std::nullopt;
    if (const Array* a = v->como_array()) {
        std::string r;
        bool primero = true;
        for (const auto& e : *a) {
            auto t = texto_de_objeto(doc, e);
            if (!t) continue;
            // The flag is needed because the result may still be empty after a first element: ["",
            // "b"] must give "\nb".
            if (!primero) r.push_back('\n');
            r += *t;
            primero = false;
        }
        return r;
    }
    return texto_de_objeto(doc, *v);
}

std::vector<CampoTerminal> campos_terminales(const Documento& doc) {
    const Diccionario* af = acroform(doc);
    const Array* campos = af ? array_resuelto(doc, *af, "Fields") : nullptr;
    if (!campos) return {};
    Recorrido r{doc, {}, {}, {}, {}};
    for (IdObjeto id : referencias_de_array(*campos)) r.visitar(raiz_de_campo(doc, id));
    // The member has to be moved explicitly; returning it by name would copy the vector.
    return std::move(r.salida);
}

// Each call walks the whole tree again, so looking up many names is cheaper over a single
// campos_terminales list.
std::optional<CampoTerminal> buscar_campo(const Documento& doc, std::string_view nombre) {
    for (auto& c : campos_terminales(doc))
        if (c.nombre == nombre) return std::move(c);
    return std::nullopt;
}

// A reference is returned without checking what it points to; callers find that out when they read
// the dictionary.
Resultado<std::optional<IdObjeto>> diccionario_formulario(Documento& doc) {
    BRV_PROBAR(Diccionario * cat, catalogo_formulario(doc));
    Objeto* af = cat->obtener("AcroForm");
    if (!af) return std::optional<IdObjeto>{};
    if (auto r = af->como_referencia()) return std::optional<IdObjeto>{*r};
    if (!af->es_diccionario()) return std::optional<IdObjeto>{};
    // Copied first, because the entry it comes from is replaced below by a reference to the new
    // object.
    Objeto copia = *af;
    IdObjeto id = doc.anadir(std::move(copia));
    cat->fijar("AcroForm", Objeto(id));
    return std::optional<IdObjeto>{id};
}

std::optional<Objeto> atributo_heredado(const Documento& doc, IdObjeto campo, std::string_view clave) {
    // The qualification picks the shared function; unqualified, this would call itself. Only the
    // value is resolved, so the elements of a returned array may still be references.
    auto v = motor::atributo_heredado(doc, campo, clave);
    if (!v) return std::nullopt;
    return objeto_resuelto(doc, *v);
}

uint32_t banderas_campo(const Documento& doc, IdObjeto campo) {
    auto ff = atributo_heredado(doc, campo, "Ff");
    auto n = ff ? ff->como_entero() : std::nullopt;
    // Going through uint64_t makes the mask well defined for negative numbers too: -1 gives
    // 0xFFFFFFFF, and 4294967297 gives 1.
    return n ? static_cast<uint32_t>(static_cast<uint64_t>(*n) & 0xFFFFFFFFu) : 0;
}

std::optional<TipoCampo> tipo_de_campo(const Documento& doc, IdObjeto campo) {
    auto ft = atributo_heredado(doc, campo, "FT");
    if (!ft || !ft->es_nombre()) return std::nullopt;
    uint32_t f = banderas_campo(doc, campo);
    if (ft->es_nombre("Tx")) return TipoCampo::Texto;
    if (ft->es_nombre("Ch")) return f & kDesplegable ? TipoCampo::Combo : TipoCampo::Lista;
    if (ft->es_nombre("Btn")) {
        // The push-button flag is tested first, so it wins if the radio flag is set as well.
        if (f & kPulsador) return TipoCampo::Boton;
        return f & kRadio ? TipoCampo::Opcion : TipoCampo::Casilla;
    }
    if (ft->es_nombre("Sig")) return TipoCampo::Firma;
    return std::nullopt;
}

std::optional<std::string> texto_de_objeto(const Documento& doc, const Objeto& o) {
    const Objeto& r = objeto_resuelto(doc, o);
    if (const Nombre* n = r.como_nombre()) return utf8::tolerante(n->bytes);
    return decodificar_texto_pdf(r);
}

// An empty result can mean no state dictionary or one holding only "Off"; tiene_estados_apariencia
// tells the two apart.
std::vector<std::string> estados_apariencia(const Documento& doc, IdObjeto widget) {
    const Objeto* o = doc.objeto(widget);
    if (!o) return {};
    const Objeto& w = objeto_resuelto(doc, *o);
    if (!w.es_diccionario()) return {};
    const Diccionario* ap = diccionario_resuelto(doc, *w.como_diccionario(), "AP");
    const Diccionario* n = ap ? diccionario_resuelto(doc, *ap, "N") : nullptr;
    if (!n) return {};
    std::vector<std::string> r;
    for (const auto& [clave, valor] : *n)
        if (clave != "Off") r.push_back(utf8::tolerante(clave));
    return r;
}

// True even if "Off" is the only state. In that case estados_de_widget returns an empty list and
// does not try /AS or /Opt.
bool tiene_estados_apariencia(const Documento& doc, IdObjeto widget) {
    const Objeto* o = doc.objeto(widget);
    if (!o) return false;
    const Objeto& w = objeto_resuelto(doc, *o);
    const Diccionario* ap = w.es_diccionario() ? diccionario_resuelto(doc, *w.como_diccionario(), "AP") : nullptr;
    return ap && diccionario_resuelto(doc, *ap, "N");
}

// An /AP of another type, or a widget that is not a dictionary, gives false: only a plain absence
// counts.
bool sin_apariencia_normal(const Documento& doc, IdObjeto widget) {
    const Diccionario* w = doc.diccionario(widget);
    if (!w) return false;
    const Objeto* ap = w->obtener("AP");
    if (!ap) return true;
    const Objeto& r = objeto_resuelto(doc, *ap);
    return r.es_diccionario() && !r.como_diccionario()->contiene("N");
}

std::vector<std::string> estados_de_widget(const Documento& doc, const CampoTerminal& campo, std::size_t i) {
    if (i >= campo.widgets.size()) return {};
    const IdObjeto widget = campo.widgets[i];
    if (tiene_estados_apariencia(doc, widget)) return estados_apariencia(doc, widget);
    std::vector<std::string> r;
    if (const Diccionario* w = doc.diccionario(widget)) {
        if (const Nombre* as = w->obtener("AS") ? objeto_resuelto(doc, *w->obtener("AS")).como_nombre() : nullptr) {
            if (as->bytes != "Off") r.push_back(utf8::tolerante(as->bytes));
        }
    }
    // Widget and option are paired by position: with /Opt [(A) (B)] and neither appearances nor
    // /AS, widget 1 gets "B".
    if (r.empty())
        if (auto opt = atributo_heredado(doc, campo.id, "Opt"); opt && opt->es_array() && i < opt->como_array()->size())
            if (auto t = texto_de_objeto(doc, (*opt->como_array())[i]); t && !t->empty() && *t != "Off") r.push_back(*t);
    return r;
}

// From [[(m) (Male)] (x)] it returns "m" and "x". Empty pairs and entries without text are
// skipped.
std::vector<std::string> valores_de_opciones(const Documento& doc, const Array& opt) {
    std::vector<std::string> r;
    for (const auto& e : opt) {
        const Objeto* x = &objeto_resuelto(doc, e);
        if (const Array* par = x->como_array()) {
            if (par->empty()) continue;
            x = &par->front();
        }
        if (auto t = texto_de_objeto(doc, *x)) r.push_back(std::move(*t));
    }
    return r;
}

// Must skip exactly the entries that valores_de_opciones skips, or labels and values would no
// longer line up by index.
std::vector<std::string> etiquetas_de_opciones(const Documento& doc, const Array& opt) {
    std::vector<std::string> r;
    for (const auto& e : opt) {
        const Objeto* x = &objeto_resuelto(doc, e);
        std::optional<std::string> etiqueta;
        if (const Array* par = x->como_array()) {
            if (par->empty()) continue;
            x = &par->front();
            if (par->size() > 1) etiqueta = texto_de_objeto(doc, (*par)[1]);
        }
        // Como en valores_de_opciones: sin valor, la opción no está.
        auto valor = texto_de_objeto(doc, *x);
        if (!valor) continue;
        // A pair whose second element has no text falls back to its value.
        r.push_back(etiqueta ? std::move(*etiqueta) : std::move(*valor));
    }
    return r;
}

// Gathers the whole form in one pass over the terminal fields. The attributes come from the field
// id, while page and rectangle come from each widget.
Formulario listar_campos(const Documento& doc) {
    Formulario f;
    if (const Diccionario* af = acroform(doc); af && af->contiene("XFA")) {
        f.tiene_xfa = true;
        const Diccionario* cat = doc.catalogo();
        const Objeto* nr = cat ? cat->obtener("NeedsRendering") : nullptr;
        f.xfa_dinamico = nr && nr->como_bool().value_or(false);
    }
    // One instance for the whole listing, so the /Annots index is built at most once.
    PaginasDeWidgets paginas(doc);
    for (const CampoTerminal& t : campos_terminales(doc)) {
        auto tipo = tipo_de_campo(doc, t.id);
        // A field of unknown type is left out of the list, although buscar_campo still finds it.
        if (!tipo) continue;
        uint32_t ff = banderas_campo(doc, t.id);
        Campo c;
        c.nombre = t.nombre;
        c.tipo = *tipo;
        c.valor = valor_de_campo(doc, t.id);
        bool boton_estado = *tipo == TipoCampo::Casilla || *tipo == TipoCampo::Opcion;
        if (boton_estado) {
            // Only neighbouring repeats collapse: states 1, 1, 2 give 1, 2, while 1, 2, 1 stay as
            // three.
            for (std::size_t i = 0; i < t.widgets.size(); ++i)
                for (auto& e : estados_de_widget(doc, t, i))
                    if (c.opciones.empty() || c.opciones.back() != e) c.opciones.push_back(std::move(e));
            // For a checkbox or option, "Off" means nothing is chosen, so it is reported as no
            // value.
            if (c.valor == "Off") c.valor.reset();
        } else if (*tipo == TipoCampo::Combo || *tipo == TipoCampo::Lista) {
            if (auto opt = atributo_heredado(doc, t.id, "Opt"); opt && opt->es_array()) {
                c.opciones = valores_de_opciones(doc, *opt->como_array());
                c.etiquetas = etiquetas_de_opciones(doc, *opt->como_array());
            }
        }
        for (std::size_t i = 0; i < t.widgets.size(); ++i) {
            const IdObjeto w = t.widgets[i];
            const Objeto* o = doc.objeto(w);
            if (o) o = &objeto_resuelto(doc, *o);
            // Widgets that are not dictionaries are dropped, so positions in `c.widgets` may
            // differ from those in `t.widgets`.
            if (!o || !o->es_diccionario()) continue;
            const Diccionario& d = *o->como_diccionario();
            WidgetCampo wc;
            wc.pagina = paginas.pagina(w, d);
            wc.rect = rectangulo_normalizado(doc, d);
            // Only checkboxes and options fall back to /AS and /Opt; in a choice field /Opt holds
            // the choices, not widget states.
            auto estados = boton_estado ? estados_de_widget(doc, t, i) : estados_apariencia(doc, w);
            if (!estados.empty()) wc.estado_on = std::move(estados.front());
            c.widgets.push_back(std::move(wc));
        }
        if (auto ml = atributo_heredado(doc, t.id, "MaxLen"); ml && ml->es_entero()) c.max_len = *ml->como_entero();
        if (auto tu = atributo_heredado(doc, t.id, "TU")) c.info = decodificar_texto_pdf(*tu);
        if (*tipo == TipoCampo::Firma) {
            auto v = atributo_heredado(doc, t.id, "V");
            // Any non-null /V counts as signed here, whereas the pruning in crear.cpp requires a
            // dictionary.
            c.firmado = v && !v->es_nulo();
        }
        c.solo_lectura = ff & kSoloLectura;
        c.obligatorio = ff & kObligatorio;
        // These flags are read only for the type they belong to; the same bit set on another type
        // is ignored.
        c.multilinea = *tipo == TipoCampo::Texto && (ff & kMultilinea);
        c.contrasena = *tipo == TipoCampo::Texto && (ff & kContrasena);
        c.seleccion_multiple = *tipo == TipoCampo::Lista && (ff & kSeleccionMultiple);
        f.campos.push_back(std::move(c));
    }
    return f;
}

Resultado<Formulario> listar_campos_pdf(std::string_view bytes) {
    BRV_PROBAR(Documento doc, pdf::cargar(bytes));
    return listar_campos(doc);
}

}  // namespace brevian::motor::formularios
