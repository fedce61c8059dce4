/*
 * Compares a signed revision with the whole document and sorts the differences into validation
 * data, signatures, filled fields, annotations and other changes. cambios_posteriores gets the
 * signed revision and hands both documents to Comparacion, which first gives the objects of each a
 * role through papeles_de. Objects with a role are then compared by the method for that role, and
 * the remaining ones are judged by who reaches them. The flags and texts gather in one
 * CambiosPosteriores, which resumen_cambios words and juzgar_cambios turns into errors or warnings
 * according to the certification level.
 */
#include "motor/firma/cambios.hpp"

#include <algorithm>
#include <map>

#include "motor/comun/texto_pdf.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/firma/campos.hpp"
#include "motor/firma/objetos_pdf.hpp"
#include "motor/firma/texto_tapado.hpp"
#include "motor/formularios/vigencia.hpp"
#include "motor/pdf/interno.hpp"

namespace brevian::firma {

namespace {

using pdf::Diccionario;
using pdf::IdObjeto;
using pdf::Objeto;

// Quién alcanza un objeto que no tiene papel propio.
enum Dueno : uint8_t { kEstricto = 1, kAnotacion = 2, kValidacion = 4 };

// A node of the field tree. It is terminal when none of its kids counts as a named subfield, and
// only then are firma and widgets filled in; on an intermediate node they stay false and empty.
struct Campo {
    std::string nombre;
    bool terminal = false;
    bool firma = false;             // tipo heredado Sig
    std::vector<IdObjeto> widgets;  // de un terminal: sus hijos, o él mismo si no tiene
};

// El papel de cada objeto que alcanza el catálogo (o el /Info del trailer).
struct Papeles {
    std::vector<IdObjeto> paginas;                // en orden
    std::map<IdObjeto, std::size_t> numero;       // página → su número desde 1
    std::set<IdObjeto> arbol;                     // nodos intermedios del árbol de páginas y sus /Kids indirectos
    // Their own changes are judged by the method for their role, so both recorrer and the final
    // pass over objects leave them alone. An object missing from here would be blamed on whoever
    // reaches it.
    std::set<IdObjeto> propios;                   // los demás objetos con papel propio
    std::map<IdObjeto, IdObjeto> pagina_de;       // anotación (o widget) → su página
    std::set<std::pair<IdObjeto, IdObjeto>> anotaciones;  // (página, anotación) que no son de un campo
    std::map<IdObjeto, std::vector<Objeto>> directas;     // página → anotaciones sin objeto propio
    std::map<IdObjeto, std::vector<IdObjeto>> orden;      // página → su /Annots, widgets incluidos, en orden
    std::map<IdObjeto, Campo> campos;             // nodos del árbol de campos
    std::set<IdObjeto> widgets;
    // Bits of Dueno joined with OR, since one object, such as a shared font, can hang from the
    // page and from an annotation at once. Every owner then has its say in contenido.
    std::map<IdObjeto, uint8_t> duenos;           // objetos sin papel propio → quién los alcanza
    std::map<IdObjeto, std::set<IdObjeto>> de_campo;  // … y los campos terminales que los alcanzan
    std::map<IdObjeto, std::set<IdObjeto>> de_anotacion;  // … y las anotaciones (con objeto) que los alcanzan
    std::map<IdObjeto, std::set<IdObjeto>> de_firma;  // … y los campos de firma (por su /V)

    bool con_papel(IdObjeto id) const { return arbol.contains(id) || propios.contains(id); }
};

const Diccionario* formulario_de(const pdf::Documento& doc) {
    const Diccionario* cat = doc.catalogo();
    const Objeto* af = cat ? cat->obtener("AcroForm") : nullptr;
    return af ? doc.diccionario(*af) : nullptr;
}

// Recorre lo que alcanzan los objetos de la pila sin entrar en los que tienen papel propio;
// `anotar` recibe cada objeto indirecto alcanzado, una vez.
template <class F>
void recorrer(const pdf::Documento& doc, const Papeles& p, std::vector<const Objeto*> pila, F&& anotar) {
    // Each walk starts with an empty set, which ends reference cycles within that walk but lets a
    // later walk report the same object for another owner.
    std::set<IdObjeto> vistos;
    while (!pila.empty()) {
        const Objeto* o = pila.back();
        pila.pop_back();
        if (auto r = o->como_referencia()) {
            // Stopping at objects with a role keeps one owner's walk from leaking into another's,
            // for instance from an annotation into a page and from there into the whole document.
            if (p.con_papel(*r) || !vistos.insert(*r).second) continue;
            anotar(*r);
            o = doc.objeto(*r);
            if (!o) continue;
        }
        if (const Diccionario* d = o->como_diccionario()) {
            for (const auto& [k, v] : *d) pila.push_back(&v);
        } else if (const pdf::Array* a = o->como_array()) {
            for (const auto& e : *a) pila.push_back(&e);
        }
    }
}

// Los valores de un diccionario salvo los de las claves dadas.
void valores_salvo(const Diccionario* d, std::initializer_list<std::string_view> fuera, std::vector<const Objeto*>& pila) {
    if (!d) return;
    for (const auto& [k, v] : *d)
        if (std::find(fuera.begin(), fuera.end(), k) == fuera.end()) pila.push_back(&v);
}

// Walks the fields depth first and records each node with its full name: a /T of "b" under a
// parent named "a" gives "a.b", and a node without /T keeps its parent's name. An indirect /Fields
// or /Kids array gets a role too, so that it is not judged as loose content.
void arbol_de_campos(const pdf::Documento& doc, const Diccionario& form, Papeles& p) {
    const Objeto* fields = form.obtener("Fields");
    if (!fields) return;
    if (auto r = fields->como_referencia()) p.propios.insert(*r);
    const Objeto* arr = doc.resolver(*fields);
    if (!arr || !arr->es_array()) return;
    std::vector<std::pair<IdObjeto, std::string>> pila;
    const auto raices = referencias_de_array(*arr->como_array());
    // Pushed in reverse so that the stack hands them out in document order. That matters when a
    // field is reachable twice, because the first path found is the one that fixes its name.
    for (auto it = raices.rbegin(); it != raices.rend(); ++it) pila.emplace_back(*it, std::string());
    while (!pila.empty()) {
        auto [id, padre] = std::move(pila.back());
        pila.pop_back();
        // Skipping known nodes also ends the walk when /Kids forms a cycle.
        if (p.campos.contains(id)) continue;
        const Objeto* o = doc.objeto(id);
        if (!o || !o->es_diccionario()) continue;
        const Diccionario& d = *o->como_diccionario();
        Campo c;
        c.nombre = padre;
        if (const Objeto* t = d.obtener("T"))
            if (auto texto = motor::decodificar_texto_pdf(*t)) c.nombre = padre.empty() ? *texto : padre + "." + *texto;
        std::vector<IdObjeto> hijos;
        if (const Objeto* k = d.obtener("Kids")) {
            if (auto r = k->como_referencia()) p.propios.insert(*r);
            if (const Objeto* ka = doc.resolver(*k); ka && ka->es_array()) hijos = referencias_de_array(*ka->como_array());
        }
        const auto subcampos = ids_con_nombre_campo(hijos, doc);
        if (subcampos.empty()) {
            c.terminal = true;
            c.firma = tipo_campo_heredado(doc, id) == std::optional<std::string>("Sig");
            // A terminal field without kids is its own widget, with field and annotation merged in
            // one dictionary. Later code detects this case by finding the field's id among its
            // widgets.
            c.widgets = hijos.empty() ? std::vector<IdObjeto>{id} : hijos;
            for (IdObjeto w : c.widgets) p.widgets.insert(w);
        }
        // Copied before c is moved into the map, because the subfields pushed below still need the
        // name as their prefix.
        const std::string nombre = c.nombre;
        p.campos.emplace(id, std::move(c));
        for (auto it = subcampos.rbegin(); it != subcampos.rend(); ++it) pila.emplace_back(*it, nombre);
    }
}

// Assigns roles in a fixed order. Pages come first, so that the tree walk can tell leaves from
// intermediate nodes; fields come before annotations, so that a widget listed in /Annots is not
// taken for a comment. All roles have to be in place before the first call to recorrer, which
// relies on them to know where to stop.
Papeles papeles_de(const pdf::Documento& doc) {
    Papeles p;
    const Diccionario* cat = doc.catalogo();
    if (const Objeto* raiz = doc.trailer.obtener("Root"))
        if (auto r = raiz->como_referencia()) p.propios.insert(*r);
    for (const auto& [n, id] : doc.paginas()) {
        p.paginas.push_back(id);
        p.numero.emplace(id, n);
        p.propios.insert(id);
    }
    // Nodos intermedios: lo que hay bajo /Pages que no es una hoja.
    if (const Objeto* raiz = cat ? cat->obtener("Pages") : nullptr) {
        std::vector<const Objeto*> pila{raiz};
        std::set<IdObjeto> vistos;
        while (!pila.empty()) {
            const Objeto* o = pila.back();
            pila.pop_back();
            auto r = o->como_referencia();
            // Leaves are already in numero and are skipped, so only intermediate nodes reach
            // arbol. The set of visited nodes ends cycles in /Kids.
            if (!r || p.numero.contains(*r) || !vistos.insert(*r).second) continue;
            const Diccionario* d = doc.diccionario(*r);
            if (!d) continue;
            p.arbol.insert(*r);
            if (const Objeto* k = d->obtener("Kids")) {
                if (auto rk = k->como_referencia()) p.arbol.insert(*rk);
                if (const Objeto* a = doc.resolver(*k); a && a->es_array())
                    for (const auto& e : *a->como_array()) pila.push_back(&e);
            }
        }
    }
    const Objeto* af = cat ? cat->obtener("AcroForm") : nullptr;
    if (af)
        if (auto r = af->como_referencia()) p.propios.insert(*r);
    const Diccionario* form = formulario_de(doc);
    if (form) arbol_de_campos(doc, *form, p);
    for (const auto& [id, c] : p.campos) p.propios.insert(id);
    for (IdObjeto w : p.widgets) p.propios.insert(w);
    // Los diccionarios de firma (el /V indirecto de un campo de firma).
    std::map<IdObjeto, IdObjeto> valores;
    // Giving the signature dictionary a role stops other walks at it. What hangs from it is
    // collected separately in de_firma, where stricter rules apply than for an appearance.
    for (const auto& [id, c] : p.campos) {
        if (!c.firma) continue;
        const Diccionario* d = doc.diccionario(id);
        const Objeto* v = d ? d->obtener("V") : nullptr;
        if (auto r = v ? v->como_referencia() : std::nullopt) {
            valores.emplace(*r, id);
            p.propios.insert(*r);
        }
    }
    // Anotaciones de las páginas.
    for (IdObjeto pg : p.paginas) {
        const Diccionario* d = doc.diccionario(pg);
        const Objeto* a = d ? d->obtener("Annots") : nullptr;
        if (!a) continue;
        if (auto r = a->como_referencia()) p.propios.insert(*r);
        const Objeto* arr = doc.resolver(*a);
        if (!arr || !arr->es_array()) continue;
        for (const auto& e : *arr->como_array()) {
            if (auto r = e.como_referencia()) {
                p.orden[pg].push_back(*r);
                // Keeps the first page when several list the same annotation, whereas anotaciones
                // holds one pair for each page and so notices when the annotation is put on
                // another page.
                p.pagina_de.emplace(*r, pg);
                p.propios.insert(*r);
                if (!p.widgets.contains(*r)) p.anotaciones.emplace(pg, *r);
            } else if (e.es_diccionario()) {
                p.directas[pg].push_back(e);
            }
        }
    }

    // Lo demás, por quién lo alcanza.
    std::vector<const Objeto*> estricto;
    // The keys left out lead to parts that have their own walk or role, or point back up the tree.
    // Whatever is reached from here is strict content: a change in it, such as in a page's content
    // stream, is reported as a change of the document itself.
    valores_salvo(cat, {"Pages", "AcroForm", "DSS"}, estricto);
    for (IdObjeto id : p.arbol) valores_salvo(doc.diccionario(id), {"Kids", "Parent"}, estricto);
    for (IdObjeto id : p.paginas) valores_salvo(doc.diccionario(id), {"Annots", "Parent"}, estricto);
    valores_salvo(form, {"Fields"}, estricto);
    // /AP and /V are left out because a new value or appearance may be legitimate filling or
    // signing. They are walked per field further down, so that the verdict can depend on what
    // happened to that field.
    for (const auto& [id, c] : p.campos) valores_salvo(doc.diccionario(id), {"Parent", "Kids", "P", "AP", "V"}, estricto);
    for (IdObjeto w : p.widgets)
        if (!p.campos.contains(w)) valores_salvo(doc.diccionario(w), {"Parent", "P", "AP"}, estricto);
    if (const Objeto* info = doc.trailer.obtener("Info")) estricto.push_back(info);
    recorrer(doc, p, std::move(estricto), [&](IdObjeto id) { p.duenos[id] |= kEstricto; });

    // Cada anotación por su cuenta, para decir de cuál es lo que cambia.
    for (const auto& [pg, anotacion] : p.anotaciones) {
        std::vector<const Objeto*> pila;
        // /IRT and /Popup lead to other annotations and /P and /Parent lead upward, so following
        // them would credit this annotation with objects that belong elsewhere.
        valores_salvo(doc.diccionario(anotacion), {"P", "Parent", "IRT", "Popup"}, pila);
        recorrer(doc, p, std::move(pila), [&, a = anotacion](IdObjeto id) {
            p.duenos[id] |= kAnotacion;
            p.de_anotacion[id].insert(a);
        });
    }
    std::vector<const Objeto*> de_directas;
    for (const auto& [pg, v] : p.directas)
        for (const auto& e : v) valores_salvo(e.como_diccionario(), {"P", "Parent", "IRT", "Popup"}, de_directas);
    recorrer(doc, p, std::move(de_directas), [&](IdObjeto id) { p.duenos[id] |= kAnotacion; });

    if (const Objeto* dss = cat ? cat->obtener("DSS") : nullptr)
        recorrer(doc, p, {dss}, [&](IdObjeto id) { p.duenos[id] |= kValidacion; });

    // Apariencias y valores de cada campo; lo que cuelga de cada diccionario de firma.
    for (const auto& [id, c] : p.campos) {
        // Each field gets its own walk, so an appearance resource shared by two fields is listed
        // under both and is judged once for each of them. A signature field contributes only its
        // appearances here; its /V is handled in the next loop.
        if (!c.terminal) continue;
        std::vector<const Objeto*> pila;
        for (IdObjeto w : c.widgets)
            if (const Diccionario* d = doc.diccionario(w))
                if (const Objeto* ap = d->obtener("AP")) pila.push_back(ap);
        if (!c.firma)
            if (const Diccionario* d = doc.diccionario(id))
                if (const Objeto* v = d->obtener("V")) pila.push_back(v);
        recorrer(doc, p, std::move(pila), [&, campo = id](IdObjeto o) { p.de_campo[o].insert(campo); });
    }
    for (const auto& [valor, campo] : valores) {
        std::vector<const Objeto*> pila;
        valores_salvo(doc.diccionario(valor), {}, pila);
        recorrer(doc, p, std::move(pila), [&, campo = campo](IdObjeto o) { p.de_firma[o].insert(campo); });
    }
    return p;
}

// Claves que difieren entre dos diccionarios (nullptr cuenta como vacío): las cambiadas, las
// añadidas y las quitadas.
template <class F>
void claves_distintas(const Diccionario* d, const Diccionario* antes, F&& clave) {
    // Calls back at most once per key. With {A 1, B 2} now and {B 3, C 4} before, the first loop
    // reports A as added and B as changed, and the second reports C as removed.
    static const Diccionario kVacio;
    if (!d) d = &kVacio;
    if (!antes) antes = &kVacio;
    for (const auto& [k, v] : *d) {
        const Objeto* w = antes->obtener(k);
        if (!w || !(*w == v)) clave(k);
    }
    for (const auto& [k, v] : *antes)
        if (!d->obtener(k)) clave(k);
}

// El mismo objeto en el mismo sitio de los mismos bytes: igual sin leerlo.
bool misma_ubicacion(const pdf::Documento& doc, const pdf::Documento& rev, IdObjeto id) {
    // Holds only when both documents were read from the same bytes, the signed revision being a
    // prefix of the other: then an equal position means equal content. Objects marked as touched
    // in memory are excluded. A false result does not mean a difference, only that the values have
    // to be compared.
    const auto& td = doc.interno().tabla;
    const auto& tr = rev.interno().tabla;
    auto a = td.find(id), b = tr.find(id);
    if (a == td.end() || b == tr.end() || a->second.tocado || b->second.tocado) return false;
    const pdf::Ubicacion& ua = a->second.ub;
    const pdf::Ubicacion& ub = b->second.ub;
    if (ua.tipo != ub.tipo || ua.pos != ub.pos || ua.indice != ub.indice) return false;
    if (ua.tipo == pdf::Ubicacion::Archivo) return true;
    if (ua.tipo != pdf::Ubicacion::EnFlujo) return false;
    // Dentro de un flujo de objetos: vale si el flujo tampoco se movió.
    auto fa = td.find({static_cast<uint32_t>(ua.pos), 0}), fb = tr.find({static_cast<uint32_t>(ua.pos), 0});
    return fa != td.end() && fb != tr.end() && fa->second.ub.tipo == pdf::Ubicacion::Archivo &&
           fb->second.ub.tipo == pdf::Ubicacion::Archivo && fa->second.ub.pos == fb->second.ub.pos;
}

// /V (o /I) de un campo o del primero de sus padres que lo tenga, ya resuelto.
const Objeto* heredado(const pdf::Documento& doc, IdObjeto id, std::string_view clave) {
    // Climbs through /Parent until some node has the key; the visited set ends the climb if the
    // parents form a loop. The nearest entry wins, and a field with none up to the top gives null.
    std::set<IdObjeto> vistos;
    for (std::optional<IdObjeto> actual = id; actual && vistos.insert(*actual).second;) {
        const Diccionario* d = doc.diccionario(*actual);
        if (!d) return nullptr;
        if (const Objeto* v = d->obtener(clave)) return doc.resolver(*v);
        const Objeto* padre = d->obtener("Parent");
        actual = padre ? padre->como_referencia() : std::nullopt;
    }
    return nullptr;
}

bool iguales(const Objeto* a, const Objeto* b) { return (!a && !b) || (a && b && *a == *b); }

// Los elementos de `v` que también están en `otra`, en el orden de `v` y con sus repeticiones.
std::vector<IdObjeto> comunes(const std::vector<IdObjeto>& v, const std::vector<IdObjeto>& otra) {
    // Calling it both ways compares relative order while ignoring additions and removals. Before
    // [1,2] and now [1,9,2] gives [1,2] both times, so the order is unchanged; now [2,1] gives
    // [2,1] against [1,2]. A repeated entry also shows, as [1,1,2] against [1,2].
    const std::set<IdObjeto> en_otra(otra.begin(), otra.end());
    std::vector<IdObjeto> r;
    for (IdObjeto id : v)
        if (en_otra.contains(id)) r.push_back(id);
    return r;
}

// ¿Es la acción de las de JavaScript o de abrir un programa?
bool accion_que_ejecuta(const Diccionario& d) {
    const Objeto* s = d.obtener("S");
    return s && (s->es_nombre("JavaScript") || s->es_nombre("Launch"));
}

// ¿Lleva la anotación una acción (/A, /AA y sus /Next) que ejecuta JavaScript o un programa?
bool ejecuta(const pdf::Documento& doc, const Diccionario& anotacion) {
    // Starts from /A and from every entry of /AA, then follows /Next, which may hold one action or
    // an array of them. One action of the sought kinds anywhere in the chain is enough.
    std::vector<const Objeto*> pila;
    if (const Objeto* a = anotacion.obtener("A")) pila.push_back(a);
    if (const Objeto* aa = anotacion.obtener("AA"))
        if (const Diccionario* d = doc.diccionario(*aa))
            for (const auto& [k, v] : *d) pila.push_back(&v);
    std::set<IdObjeto> vistos;
    while (!pila.empty()) {
        const Objeto* o = pila.back();
        pila.pop_back();
        if (auto r = o->como_referencia()) {
            // Replaces the reference with the object it names and drops references already
            // followed, so a /Next chain that loops back comes to an end.
            if (!vistos.insert(*r).second || !(o = doc.objeto(*r))) continue;
        }
        if (const pdf::Array* a = o->como_array()) {
            for (const auto& e : *a) pila.push_back(&e);
            continue;
        }
        const Diccionario* d = o->es_flujo() ? nullptr : o->como_diccionario();
        if (!d) continue;
        if (accion_que_ejecuta(*d)) return true;
        if (const Objeto* n = d->obtener("Next")) pila.push_back(n);
    }
    return false;
}

// Compares the current document (doc_, with its roles in d_) against the signed revision (rev_,
// with its roles in a_) and writes what it finds into r_. It keeps references to both documents,
// the set of signed fields and the result, so all of them must outlive it.
class Comparacion {
public:
    Comparacion(const pdf::Documento& doc, const pdf::Documento& rev, const std::set<IdObjeto>& firmados,
                CambiosPosteriores& r)
        : doc_(doc), rev_(rev), firmados_(firmados), r_(r), d_(papeles_de(doc)), a_(papeles_de(rev)), texto_(doc) {}

    void todo() {
        catalogo();
        paginas();
        anotaciones();
        formulario();
        objetos();
        // Has to run last: formulario and objetos are what put fields into rellenados_ through
        // relleno.
        rellenados();
    }

private:
    void cambio(std::string t) { r_.cambios.push_back(std::move(t)); }
    void nota(std::string t) { r_.notas.push_back(std::move(t)); }
    // Un valor de campo cambiado: lo permite una certificación P 2 o P 3.
    void relleno(IdObjeto campo) {
        // Only the flag and the field's id are kept here. Because the ids form a set, a field
        // noticed through its /V, its /AP and its appearance stream is described just once.
        r_.formularios = true;
        rellenados_.insert(campo);
    }
    // "Square en la página 1": la clase de una anotación (o widget) y su página.
    static std::string anotacion_txt(const Papeles& p, IdObjeto pg, const Diccionario* d, std::string_view donde = "en") {
        const Objeto* st = d ? d->obtener("Subtype") : nullptr;
        const std::string clase = st && st->como_nombre() ? clave_txt(st->como_nombre()->bytes) : "anotación";
        auto n = p.numero.find(pg);
        return n == p.numero.end() ? clase : formatear("{} {} la página {}", clase, donde, n->second);
    }
    // ¿Tapa texto de su página el rectángulo de la anotación o widget, si se ve?
    bool tapa(IdObjeto pg, const Diccionario* d) {
        // Always measured on the current document, since texto_ is built from it. A page that is
        // no longer there, a hidden annotation or a /Rect without exactly four numbers gives
        // false. With /F 4, for example, 4 & 34 is 0 and the rectangle is examined.
        auto n = d_.numero.find(pg);
        if (!d || n == d_.numero.end()) return false;
        const Objeto* f = d->obtener("F");
        if (f && f->es_entero() && (*f->como_entero() & (2 | 32))) return false;  // Hidden, NoView
        const Objeto* rect = d->obtener("Rect");
        const Objeto* r = rect ? doc_.resolver(*rect) : nullptr;
        const auto v = r && r->es_array() ? numeros_de_objetos(*r->como_array()) : std::vector<float>{};
        return v.size() == 4 && texto_.tapa(static_cast<uint32_t>(n->second), {v[0], v[1], v[2], v[3]});
    }

    // Una anotación nueva o cambiada en su página, y si tapa texto.
    void nota_anotacion(IdObjeto pg, const Diccionario* d) {
        nota(anotacion_txt(d_, pg, d) + (tapa(pg, d) ? " que tapa texto de la página" : ""));
    }

    // Cada campo rellenado, con su nombre; si una apariencia suya no muestra el valor, es un
    // cambio más, como una apariencia cambiada sin cambiar el valor.
    void rellenados() {
        for (IdObjeto campo : rellenados_) {
            auto it = d_.campos.find(campo);
            if (it == d_.campos.end()) continue;
            const std::string nombre = it->second.nombre;
            bool tapa_texto = false;
            for (IdObjeto w : it->second.widgets) {
                auto pg = d_.pagina_de.find(w);
                if (pg == d_.pagina_de.end()) continue;
                const Diccionario* wd = doc_.diccionario(w);
                tapa_texto = tapa_texto || tapa(pg->second, wd);
                // The comparison is with an explicit false on purpose: an empty optional, where no
                // answer could be reached, does not count as a mismatch.
                if (motor::formularios::apariencia_muestra_valor(doc_, campo, w) == std::optional<bool>(false))
                    cambio(formatear("campo «{}»: la apariencia no muestra su valor", nombre));
            }
            r_.rellenos.push_back(formatear("campo «{}»{}", nombre, tapa_texto ? " que tapa texto de la página" : ""));
        }
    }
    static std::string clave_txt(const std::string& k) { return motor::utf8::reemplazar_invalidos(k); }
    std::string nombre(IdObjeto campo) const {
        // The current document is preferred; the signed one supplies the name when the field has
        // since been removed. A field in neither gives an empty name.
        auto it = d_.campos.find(campo);
        if (it == d_.campos.end()) it = a_.campos.find(campo);
        return it == a_.campos.end() ? std::string() : it->second.nombre;
    }

    // ¿Cambió el valor del campo terminal (o ya no está)?
    bool valor_cambiado(IdObjeto campo) const {
        // Compares the effective value, inherited from the parents if need be, so a new /V on a
        // parent counts as a change in the child. A field missing from either side counts as
        // changed.
        if (!d_.campos.contains(campo) || !a_.campos.contains(campo)) return true;
        return !iguales(heredado(doc_, campo, "V"), heredado(rev_, campo, "V")) ||
               !iguales(heredado(doc_, campo, "I"), heredado(rev_, campo, "I"));
    }
    // ¿Es un campo de firma que se firmó después, con una firma que consta como íntegra?
    bool firmado_despues(IdObjeto campo) const {
        // Three things are needed: a signature field, its presence in firmados, and a /V that
        // differs from the one in the signed revision. A field that did not exist then has no
        // earlier /V, so any /V it has now differs. Rewriting the dictionary behind an unchanged
        // reference does not qualify; formulario looks for that separately.
        auto it = d_.campos.find(campo);
        if (it == d_.campos.end() || !it->second.firma || !firmados_.contains(campo)) return false;
        const Diccionario* ahora = doc_.diccionario(campo);
        const Diccionario* antes = a_.campos.contains(campo) ? rev_.diccionario(campo) : nullptr;
        const Objeto* v = ahora ? ahora->obtener("V") : nullptr;
        const Objeto* w = antes ? antes->obtener("V") : nullptr;
        return !iguales(v, w);
    }
    // Un sello de documento es información de validación mientras no se vea; uno que se
    // dibuja en una página es una firma más.
    void firma_nueva(IdObjeto campo) {
        // The choice matters to a certification with P 1, which juzgar_cambios lets pass with new
        // validation data but not with new signatures.
        const Diccionario* d = doc_.diccionario(campo);
        if (d && es_sello_documento(doc_, *d) && !se_ve(campo)) r_.validacion = true;
        else r_.firmas = true;
    }
    // ¿Tiene el campo un widget en una página, con apariencia, superficie y sin ocultar?
    bool se_ve(IdObjeto campo) const {
        auto it = d_.campos.find(campo);
        if (it == d_.campos.end()) return false;
        for (IdObjeto w : it->second.widgets) {
            const Diccionario* d = d_.pagina_de.contains(w) ? doc_.diccionario(w) : nullptr;
            if (!d || !d->contiene("AP")) continue;
            const Objeto* f = d->obtener("F");
            if (f && f->es_entero() && (*f->como_entero() & (2 | 32))) continue;  // Hidden, NoView
            const Objeto* rect = d->obtener("Rect");
            const Objeto* r = rect ? doc_.resolver(*rect) : nullptr;
            const auto v = r && r->es_array() ? numeros_de_objetos(*r->como_array()) : std::vector<float>{};
            // Corners are compared for inequality, not order, so a rectangle given from its
            // opposite corner still counts as visible. One such as [0 0 0 0], with no width or
            // height, does not.
            if (v.size() == 4 && v[2] != v[0] && v[3] != v[1]) return true;
        }
        return false;
    }

    void catalogo() {
        claves_distintas(doc_.catalogo(), rev_.catalogo(), [&](const std::string& k) {
            // /AcroForm is passed over because formulario compares its entries one by one. Every
            // other key outside /DSS has no permitted reason to differ.
            if (k == "DSS") r_.validacion = true;
            else if (k != "AcroForm") cambio("catálogo: /" + clave_txt(k));
        });
    }

    void paginas() {
        // Pages are matched by object id, not by position. If the signed order is 3, 5 and the
        // current one 3, 7, 5, only page 2 is reported, as added.
        const std::set<IdObjeto> ahora(d_.paginas.begin(), d_.paginas.end());
        const std::set<IdObjeto> antes(a_.paginas.begin(), a_.paginas.end());
        bool altas_bajas = false;
        for (std::size_t i = 0; i < a_.paginas.size(); ++i)
            if (!ahora.contains(a_.paginas[i])) {
                cambio(formatear("página {} eliminada (objeto {})", i + 1, a_.paginas[i].numero));
                altas_bajas = true;
            }
        for (std::size_t i = 0; i < d_.paginas.size(); ++i)
            if (!antes.contains(d_.paginas[i])) {
                cambio(formatear("página {} añadida (objeto {})", i + 1, d_.paginas[i].numero));
                altas_bajas = true;
            }
        // Inserting or removing a page already makes the lists differ, so a new order is reported
        // only when the set of pages is the same.
        if (!altas_bajas && d_.paginas != a_.paginas) cambio("orden de las páginas cambiado");
        for (const auto& [id, n] : d_.numero) {
            if (!antes.contains(id)) continue;
            claves_distintas(doc_.diccionario(id), rev_.diccionario(id), [&, n = n, id = id](const std::string& k) {
                // Annotations have their own rules, and the tree above the page is judged through
                // arbol. A content stream rewritten under the same reference leaves this
                // dictionary equal and is found by objetos instead.
                if (k != "Annots" && k != "Parent")
                    cambio(formatear("página {} (objeto {}): /{}", n, id.numero, clave_txt(k)));
            });
        }
    }

    void anotaciones() {
        // Raising the flag here also covers removals of annotations without an object of their
        // own, for which no note is written below.
        if (d_.anotaciones != a_.anotaciones || d_.directas != a_.directas) r_.anotaciones = true;
        // El orden de /Annots es el de dibujo: lo que ya estaba, en otro orden o repetido, tapa
        // otra cosa.
        for (const auto& [pg, ahora] : d_.orden)
            if (auto it = a_.orden.find(pg); it != a_.orden.end() && comunes(ahora, it->second) != comunes(it->second, ahora)) {
                r_.anotaciones = true;
                nota(formatear("orden de las anotaciones de la página {} cambiado", d_.numero.at(pg)));
            }
        // Una anotación nueva o cambiada; lo que ejecuta no es un comentario.
        auto juzgar = [&](IdObjeto pg, const Objeto* o, std::optional<IdObjeto> id) {
            r_.anotaciones = true;
            // An annotation that runs something is recorded twice: as an annotation, which P 3
            // tolerates, and as a change, which no certification level does.
            const Diccionario* d = o && !o->es_flujo() ? o->como_diccionario() : nullptr;
            nota_anotacion(pg, d);
            if (!d || !ejecuta(doc_, *d)) return;
            const std::string cual = id ? formatear(" (objeto {})", id->numero) : std::string();
            cambio(formatear("página {}: anotación{} con una acción que ejecuta JavaScript o un programa", d_.numero.at(pg), cual));
        };
        for (const auto& [pg, id] : d_.anotaciones) {
            // An annotation created later has no object in the signed revision, so it differs from
            // null and goes through the same path as a modified one.
            if (!iguales(doc_.objeto(id), rev_.objeto(id))) {
                juzgar(pg, doc_.objeto(id), id);
            } else if (!a_.anotaciones.contains({pg, id})) {
                // Ya firmada, pero puesta ahora en la página.
                const Diccionario* d = doc_.diccionario(id);
                nota_anotacion(pg, d);
            }
        }
        for (const auto& [pg, v] : d_.directas) {
            // Without an id, a direct annotation can only be matched by value within the same
            // page. One that was edited therefore looks like a new one.
            auto it = a_.directas.find(pg);
            for (const auto& e : v)
                if (it == a_.directas.end() || std::find(it->second.begin(), it->second.end(), e) == it->second.end())
                    juzgar(pg, &e, std::nullopt);
        }
        // Las quitadas de su página.
        for (const auto& [pg, id] : a_.anotaciones)
            if (!d_.anotaciones.contains({pg, id})) nota(anotacion_txt(a_, pg, rev_.diccionario(id), "quitada de"));
    }

    // ¿Cuenta el cambio de esta clave de un widget (o de un campo que es su propio widget)?
    bool clave_de_relleno(const std::string& k, IdObjeto campo) {
        // Has an effect besides its answer: when it accepts the key it also records the signature
        // or the filling that explains it. False means the caller must report the key as a change.
        // So a new /AP is accepted alongside a new /V, but not when the value stayed the same.
        if (k != "AP" && k != "AS" && k != "M") return false;
        if (firmado_despues(campo)) {
            firma_nueva(campo);
            return true;
        }
        if (valor_cambiado(campo)) {
            relleno(campo);
            return true;
        }
        return false;
    }

    void formulario() {
        claves_distintas(formulario_de(doc_), formulario_de(rev_), [&](const std::string& k) {
            // /Fields is covered by the comparison of fields below, and /SigFlags is ignored, so
            // setting it while adding a signature is not held against the document.
            if (k != "Fields" && k != "SigFlags") cambio("formulario: /" + clave_txt(k));
        });
        for (const auto& [id, c] : a_.campos)
            if (!d_.campos.contains(id)) cambio(formatear("campo «{}» eliminado", c.nombre));
        for (const auto& par : d_.campos) {
            const IdObjeto id = par.first;
            const Campo& c = par.second;
            auto previo = a_.campos.find(id);
            const bool despues = c.terminal && firmado_despues(id);
            // A field missing from the signed revision is tolerated only if it arrived already
            // signed and is listed in firmados. An empty signature field added later is a change
            // like any other new field.
            if (previo == a_.campos.end()) {
                if (despues) firma_nueva(id);
                else cambio(formatear("campo «{}» añadido", c.nombre));
                continue;
            }
            // When field and widget share one dictionary, appearance keys turn up in this
            // comparison and deserve the leniency given to widgets. On a field with separate
            // widgets the same keys are reported as changes.
            const bool es_widget = std::find(c.widgets.begin(), c.widgets.end(), id) != c.widgets.end();
            claves_distintas(doc_.diccionario(id), rev_.diccionario(id), [&](const std::string& k) {
                if (k == "V" || k == "I") {
                    // Filling in an ordinary field needs no further proof. For a signature field,
                    // a different /V is accepted only as a later signature, so removing or
                    // replacing it otherwise is reported.
                    if (!c.firma) relleno(id);
                    else if (despues) firma_nueva(id);
                    else cambio(formatear("campo «{}»: /{}", c.nombre, k));
                } else if (!(es_widget && clave_de_relleno(k, id))) {
                    cambio(formatear("campo «{}»: /{}", c.nombre, clave_txt(k)));
                }
            });
            if (!c.terminal) continue;
            const auto& antes = previo->second.widgets;
            auto tiene = [](const std::vector<IdObjeto>& v, IdObjeto w) { return std::find(v.begin(), v.end(), w) != v.end(); };
            for (IdObjeto w : antes)
                if (!tiene(c.widgets, w)) cambio(formatear("campo «{}»: widget quitado (objeto {})", c.nombre, w.numero));
            for (IdObjeto w : c.widgets) {
                if (!tiene(antes, w)) {
                    if (despues) firma_nueva(id);
                    else cambio(formatear("campo «{}»: widget añadido (objeto {})", c.nombre, w.numero));
                    continue;
                }
                // A widget that is the field itself was already compared above; comparing it again
                // would only repeat the work.
                if (w != id)
                    claves_distintas(doc_.diccionario(w), rev_.diccionario(w), [&](const std::string& k) {
                        if (!clave_de_relleno(k, id)) cambio(formatear("campo «{}»: /{}", c.nombre, clave_txt(k)));
                    });
                // Dónde se ve: un widget que sale de su página o aparece en otra.
                auto pd = d_.pagina_de.find(w), pa = a_.pagina_de.find(w);
                const bool en_d = pd != d_.pagina_de.end(), en_a = pa != a_.pagina_de.end();
                // Leaving a page is reported even for a field signed later, whereas being placed
                // on one, or moved to another, is accepted in that case as part of signing.
                if (en_a && !en_d)
                    cambio(formatear("campo «{}»: quitado de la página {}", c.nombre, a_.numero.at(pa->second)));
                else if (en_d && (!en_a || pa->second != pd->second) && !despues)
                    cambio(formatear("campo «{}»: puesto en la página {}", c.nombre, d_.numero.at(pd->second)));
            }
            // Un diccionario de firma ya firmado que una revisión posterior vuelve a escribir.
            if (c.firma) {
                const Diccionario* d = doc_.diccionario(id);
                const Objeto* v = d ? d->obtener("V") : nullptr;
                // A field signed afterwards normally points to an object unknown to the signed
                // revision, so antes_v is null and nothing is reported. If that object did exist,
                // any difference, its disappearance included, is a change.
                if (auto ref = v ? v->como_referencia() : std::nullopt)
                    if (const Objeto* antes_v = rev_.objeto(*ref); antes_v && !iguales(doc_.objeto(*ref), antes_v))
                        cambio(formatear("campo «{}»: diccionario de firma cambiado", c.nombre));
            }
        }
    }

    // Un objeto sin papel propio, por quién lo alcanza en `p`.
    void contenido(const Papeles& p, IdObjeto id, const std::string& texto, bool nuevo) {
        // The groups of owners are checked independently, so one object can raise several
        // findings. An object that no walk reached matches none of them and leaves no trace in the
        // result.
        if (auto it = p.duenos.find(id); it != p.duenos.end()) {
            if (it->second & kEstricto) cambio(texto);
            if (it->second & kAnotacion) {
                r_.anotaciones = true;
                // The current object is looked up only when p holds the current roles. For a
                // removed object the roles come from the signed revision and there is no current
                // action to inspect.
                const Diccionario* d = &p == &d_ ? doc_.diccionario(id) : nullptr;
                if (d && accion_que_ejecuta(*d)) cambio(texto + ": acción de una anotación que ejecuta JavaScript o un programa");
                // De qué anotación que ya estaba firmada es lo que cambia (su apariencia, una
                // fuente de ella…); las nuevas y las quitadas ya se nombran solas.
                if (auto de = p.de_anotacion.find(id); de != p.de_anotacion.end())
                    for (IdObjeto a : de->second)
                        if (auto pg = p.pagina_de.find(a);
                            pg != p.pagina_de.end() && d_.anotaciones.contains({pg->second, a}) &&
                            a_.anotaciones.contains({pg->second, a}))
                            nota(formatear("{}: apariencia cambiada ({})", anotacion_txt(d_, pg->second, doc_.diccionario(a)), texto));
            }
            if (it->second & kValidacion) r_.validacion = true;
        }
        if (auto it = p.de_campo.find(id); it != p.de_campo.end())
            for (IdObjeto campo : it->second) {
                // Decides by the state of the field, not by the content of the object: the same
                // rewritten appearance stream is part of a signature, of a filling, or an
                // unexplained change.
                if (firmado_despues(campo)) firma_nueva(campo);
                else if (valor_cambiado(campo)) relleno(campo);
                else cambio(formatear("campo «{}»: apariencia cambiada sin cambiar el valor", nombre(campo)));
            }
        if (auto it = p.de_firma.find(id); it != p.de_firma.end())
            for (IdObjeto campo : it->second) {
                // Only objects absent from the signed revision can belong to a later signature.
                // Modifying or deleting something that already existed then is reported even if
                // the field was signed afterwards.
                if (nuevo && firmado_despues(campo)) firma_nueva(campo);
                else cambio(formatear("campo «{}»: diccionario de firma cambiado", nombre(campo)));
            }
    }

    void objetos() {
        for (const IdObjeto id : doc_.ids()) {
            // A shortcut that spares parsing most objects in a document that only grew by
            // appending; the ones not settled here are compared by value.
            if (misma_ubicacion(doc_, rev_, id)) continue;
            const Objeto* o = doc_.objeto(id);
            // Objects that no longer have a value are left to the second loop, which starts from
            // the ids of the signed revision.
            if (!o) continue;
            const Objeto* antes = rev_.objeto(id);
            if (antes && *antes == *o) continue;
            if (d_.arbol.contains(id)) {
                cambio(formatear("objeto {} {} modificado", id.numero, id.generacion));
                continue;
            }
            if (d_.propios.contains(id)) continue;  // lo juzga su papel
            const char* clase = o->es_flujo() ? "flujo" : "objeto";
            contenido(d_, id, formatear("{} {} {} modificado", clase, id.numero, id.generacion), !antes);
        }
        for (const IdObjeto id : rev_.ids()) {
            // Only objects that had a value and lost it pass. They are looked up in the signed
            // roles, because the current document no longer says who used them.
            if (doc_.objeto(id) || !rev_.objeto(id)) continue;
            const std::string texto = formatear("objeto {} {} eliminado", id.numero, id.generacion);
            if (a_.arbol.contains(id)) cambio(texto);
            else if (!a_.propios.contains(id)) contenido(a_, id, texto, false);
        }
    }

    const pdf::Documento& doc_;
    const pdf::Documento& rev_;
    const std::set<IdObjeto>& firmados_;
    CambiosPosteriores& r_;
    Papeles d_, a_;
    TextoDePaginas texto_;
    std::set<IdObjeto> rellenados_;
};

}  // namespace

bool es_sello_documento(const pdf::Documento& doc, const Diccionario& d) {
    // Only an indirect /V naming a plain dictionary is recognised; a direct value or a stream
    // gives false.
    const Objeto* v = d.obtener("V");
    if (!v || !v->es_referencia()) return false;
    const Objeto* o = doc.objeto(*v->como_referencia());
    const Diccionario* s = o && !o->es_flujo() ? o->como_diccionario() : nullptr;
    return s && s->es_tipo("DocTimeStamp");
}

bool es_campo_firma(const pdf::Documento& doc, const Diccionario& d) {
    // Looks at the dictionary's own /FT and then at its immediate parent, no higher. The parent
    // has to be given as a reference.
    if (const Objeto* ft = d.obtener("FT"); ft && ft->es_nombre("Sig")) return true;
    const Objeto* p = d.obtener("Parent");
    if (!p || !p->es_referencia()) return false;
    const Objeto* o = doc.objeto(*p->como_referencia());
    const Diccionario* padre = o && !o->es_flujo() ? o->como_diccionario() : nullptr;
    const Objeto* ft = padre ? padre->obtener("FT") : nullptr;
    return ft && ft->es_nombre("Sig");
}

CambiosPosteriores cambios_posteriores(std::string_view bytes, std::size_t fin, const pdf::Documento& doc,
                                       const std::set<IdObjeto>& firmados, const pdf::Documento* revision) {
    CambiosPosteriores r;
    // Nothing follows the signed bytes, so the empty result, with zero later revisions, tells
    // juzgar_cambios to stay silent.
    if (fin >= bytes.size()) return r;
    // Counts the end markers after the signed part. The increment steps past the start of each
    // match, so the same marker is not found twice.
    for (std::size_t p = fin; p + 5 <= bytes.size(); ++p) {
        p = bytes.find("%%EOF", p);
        if (p == std::string_view::npos) break;
        ++r.revisiones_posteriores;
    }
    // Trailing bytes without a marker still count as one revision; with zero, juzgar_cambios would
    // return before looking at any change.
    r.revisiones_posteriores = std::max<std::size_t>(r.revisiones_posteriores, 1);

    // Owns the revision read here, since the pointer below refers to it until the comparison ends.
    // A caller that already has the signed revision loaded passes it in and saves this parse.
    std::optional<pdf::Documento> leida;
    if (!revision) {
        auto rev = pdf::cargar_memoria(nullptr, bytes.substr(0, fin));
        if (!rev) {
            // A signed part that cannot be loaded is treated as a change, so that a failed
            // comparison is never mistaken for the absence of differences. Under a certification
            // it becomes an error.
            r.cambios = {"la revisión firmada no se puede leer por separado"};
            return r;
        }
        leida = std::move(*rev);
        revision = &*leida;
    }
    Comparacion(doc, *revision, firmados, r).todo();
    // The same finding can arrive by several routes, for example once for each altered resource of
    // one field. Sorting brings the duplicates together for unique and makes the text independent
    // of the order of the checks.
    for (auto* v : {&r.cambios, &r.rellenos, &r.notas}) {
        std::sort(v->begin(), v->end());
        v->erase(std::unique(v->begin(), v->end()), v->end());
    }
    return r;
}

std::string resumen_cambios(const CambiosPosteriores& c) {
    // "anotaciones (A; B; y 3 más)": hasta cinco nombres.
    auto con_nombres = [](std::string palabra, const std::vector<std::string>& nombres) {
        if (nombres.empty()) return palabra;
        palabra += " (";
        // Seven names give the first five followed by "; y 2 más"; exactly five are listed without
        // that ending.
        for (std::size_t i = 0; i < nombres.size() && i < 5; ++i) palabra += (i ? "; " : "") + nombres[i];
        if (nombres.size() > 5) palabra += formatear("; y {} más", nombres.size() - 5);
        return palabra + ")";
    };
    std::vector<std::string> partes;
    if (c.validacion) partes.emplace_back("información de validación / sellos de documento");
    if (c.firmas) partes.emplace_back("firmas");
    if (c.formularios) partes.push_back(con_nombres("formularios", c.rellenos));
    if (c.anotaciones) partes.push_back(con_nombres("anotaciones", c.notas));
    // Other changes are also cut at five, but without saying how many were left out; the full list
    // stays in c.cambios.
    for (std::size_t i = 0; i < c.cambios.size() && i < 5; ++i) partes.push_back(c.cambios[i]);
    // Reached when bytes were added but none of the categories applied, for instance when
    // unchanged objects were merely written again.
    if (partes.empty()) return "solo estructura";
    std::string s;
    for (std::size_t i = 0; i < partes.size(); ++i) {
        if (i) s += ", ";
        s += partes[i];
    }
    return s;
}

void juzgar_cambios(const CambiosPosteriores& c, TipoFirma tipo, std::optional<TipoFirma> certificacion,
                    std::vector<std::string>& errores, std::vector<std::string>& avisos) {
    if (c.revisiones_posteriores == 0) return;
    const std::string resumen = resumen_cambios(c);
    if (tipo.clase == TipoFirma::Certificacion && certificacion) {
        // An entry in cambios is forbidden at every level. Beyond that, P 1 also rejects
        // signatures, filled fields and annotations, and P 2 rejects only annotations. A filled
        // field thus gives an error with P 1 and a warning with P 2, while new validation data
        // alone gives a warning in both cases.
        const unsigned p = certificacion->nivel;
        const bool prohibido = !c.cambios.empty() || (p == 1 && (c.firmas || c.formularios || c.anotaciones)) ||
                               (p == 2 && c.anotaciones);
        if (prohibido)
            errores.push_back(formatear("el documento tiene cambios posteriores NO permitidos por la certificación (P {}): {}",
                                        p, resumen));
        else
            avisos.push_back(
                formatear("el documento tiene cambios posteriores permitidos por la certificación (P {}): {}", p, resumen));
        return;
    }
    // For the remaining signatures nothing here is an error. Later signatures and validation data
    // alone get the milder wording, and anything else is described as a modification of the
    // document.
    if (!c.cambios.empty() || c.formularios || c.anotaciones)
        avisos.push_back(formatear("el documento se ha modificado después de esta firma: {}", resumen));
    else
        avisos.push_back(formatear("revisiones posteriores: {}", resumen));
}

}  // namespace brevian::firma
