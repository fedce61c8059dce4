/*
 * Detaches removed pages from the rest of the document: structure tree, named destinations,
 * bookmarks, annotations, open action, article threads and form fields lose what leads to them,
 * and references still found afterwards become null. The entry point fills one working object
 * whose sets are shared by its steps. The first step gathers the annotations and structure keys of
 * the removed pages; the structure and destination steps then add the elements and names that
 * disappear, and later steps look them up. This makes the order of the steps part of the logic.
 * Name and number trees go through one common pruner that takes a rule for each pair.
 */
#include "motor/paginas/quitadas.hpp"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>

#include "motor/comun/objetos_comunes.hpp"
#include "motor/formularios/crear.hpp"
#include "motor/formularios/modelo.hpp"
#include "motor/servicios/marcadores.hpp"

namespace brevian::motor {

using namespace brevian::pdf;
using formularios::array_resuelto;

namespace {

// Más hondo que esto no se baja en los árboles de nombres ni en la estructura lógica.
constexpr int kHondo = 256;

// Answers only when the value itself is a reference; a direct value gives nothing, as a missing
// key does.
std::optional<IdObjeto> referencia(const Diccionario& d, std::string_view clave) {
    const Objeto* o = d.obtener(clave);
    return o ? o->como_referencia() : std::nullopt;
}

// Escribe (o quita, sin valor) la clave al final de `ruta`, contada desde el catálogo, en el
// objeto que la guarda: el último objeto indirecto del camino. Solo ese objeto cambia.
Resultado<void> escribir_en_catalogo(Documento& doc, const std::vector<std::string_view>& ruta,
                                     std::optional<Objeto> valor) {
    // `dueno` is the last indirect object passed and `dentro` the direct keys below it. For the
    // path Names, Dests with a direct /Names, the owner is the catalog and `dentro` holds Names.
    // If /Names is the reference 12 0 R, the owner is object 12 and `dentro` is empty.
    const Objeto* root = doc.trailer.obtener("Root");
    std::optional<IdObjeto> dueno = root ? root->como_referencia() : std::nullopt;
    const Diccionario* d = root ? doc.diccionario(*root) : nullptr;
    std::vector<std::string_view> dentro;  // claves de diccionarios directos dentro del dueño
    // Stops before the last key, which may be absent because it is the one to write. A missing key
    // earlier in the path is an error.
    for (std::size_t i = 0; i + 1 < ruta.size(); ++i) {
        const Objeto* v = d ? d->obtener(ruta[i]) : nullptr;
        if (!v) return fallo("el catálogo no tiene /{}", ruta[i]);
        if (auto r = v->como_referencia()) {
            dueno = r;
            dentro.clear();
            d = doc.diccionario(*r);
        } else {
            dentro.push_back(ruta[i]);
            d = v->como_diccionario();
        }
    }
    Diccionario* m = nullptr;
    if (dueno) {
        BRV_PROBAR(m, diccionario_mut(doc, *dueno));
    } else {
        // A catalog held directly in the trailer has no object of its own, so it is changed there.
        Objeto* r = doc.trailer.obtener("Root");
        m = r ? r->como_diccionario() : nullptr;
    }
    // Walks the direct keys again from the writable owner, since the first walk only had read
    // access.
    for (auto k : dentro) {
        Objeto* v = m ? m->obtener(k) : nullptr;
        m = v ? v->como_diccionario() : nullptr;
    }
    if (!m) return fallo("el documento no tiene catálogo");
    if (valor)
        m->fijar(std::string(ruta.back()), std::move(*valor));
    else
        m->quitar(ruta.back());
    return {};
}

// Lo que pasa con un nodo al podar: nada, cambia, o se queda vacío y sale de donde estaba.
enum class Poda { Igual, Cambia, Vacio };
// Lo que pasa con un par de un árbol de nombres o de números.
enum class Par { Queda, Cambia, Sale };

// Poda de un árbol de nombres (/Names) o de números (/Nums): los pares que `par` elige salen
// (o cambian su valor), las hojas que cambian rehacen /Limits y los nodos que se quedan vacíos
// salen de /Kids. Los nodos indirectos se fijan en su sitio; uno directo que cambia se deja en
// `nuevo` para quien lo contiene.
struct PodaArbol {
    Documento& doc;
    // Key of the leaf pairs, "Names" or "Nums". It is a view, so the text must outlive the pruner.
    std::string_view hojas;
    // A rule that alters `valor` must return Cambia. With Queda, the new value would be written
    // only if another pair of the same leaf happened to change.
    std::function<Par(const Objeto& clave, Objeto& valor)> par;
    // Indirect nodes already entered. A second visit counts as Igual, which stops cycles and keeps
    // the rule from running twice on the same leaf.
    std::set<IdObjeto> vistos;

    struct Nodo {
        Poda poda = Poda::Igual;
        std::optional<Objeto> primera, ultima;  // claves extremas de lo que queda
    };

    // `nuevo` is filled only for a direct node that changes. A node that is too deep, already seen
    // or not a dictionary comes back as Igual with no extremes, so its parent keeps it as it is.
    Nodo nodo(const Objeto& n, Objeto& nuevo, int hondo) {
        auto ref = n.como_referencia();
        if (hondo > kHondo || (ref && !vistos.insert(*ref).second)) return {};
        const Objeto* o = doc.resolver(n);
        if (!o || !o->es_diccionario()) return {};
        // The work is done on a copy, so a node that ends as Igual or Vacio leaves its own object
        // untouched.
        Diccionario d = *o->como_diccionario();
        Nodo r = diccionario(d, hondo);
        if (r.poda == Poda::Cambia) {
            if (ref)
                doc.fijar(*ref, Objeto(std::move(d)));
            else
                nuevo = Objeto(std::move(d));
        }
        return r;
    }

    // Handles the leaf pairs first and then /Kids, gathering the extreme keys of what stays. These
    // go up to the parent, which can then rebuild its own /Limits without reading the leaves
    // again.
    Nodo diccionario(Diccionario& d, int hondo) {
        Nodo r;
        bool cambia = false, habia = false;
        // Relies on pairs and kids arriving in key order: the first call sets `primera` and each
        // later one moves `ultima`. Kids covering a–c and f–k give a and k.
        auto extremos = [&](const Objeto& primera, const Objeto& ultima) {
            if (!r.primera) r.primera = primera;
            r.ultima = ultima;
        };
        if (const Objeto* h = d.obtener(hojas)) {
            const Objeto* hr = doc.resolver(*h);
            if (const Array* a = hr ? hr->como_array() : nullptr) {
                const Array pares = *a;
                Array quedan;
                habia = pares.size() >= 2;
                for (std::size_t i = 0; i + 1 < pares.size(); i += 2) {
                    const Objeto* k = doc.resolver(pares[i]);
                    Objeto valor = pares[i + 1];
                    // A pair whose key cannot be resolved stays, without asking the rule.
                    Par p = k ? par(*k, valor) : Par::Queda;
                    if (p == Par::Sale) {
                        cambia = true;
                        continue;
                    }
                    cambia = cambia || p == Par::Cambia;
                    quedan.push_back(pares[i]);
                    quedan.push_back(std::move(valor));
                }
                // An odd element at the end has no partner; it is carried over rather than lost.
                if (pares.size() % 2) quedan.push_back(pares.back());
                if (quedan.size() >= 2) {
                    const Objeto* p0 = doc.resolver(quedan[0]);
                    // Finds the last key even with an odd element at the end: with 5 entries, 5 is
                    // rounded down to 4 and minus 2 gives index 2, the key of the second pair.
                    const Objeto* pn = doc.resolver(quedan[(quedan.size() & ~std::size_t{1}) - 2]);
                    if (p0 && pn) extremos(*p0, *pn);
                }
                if (cambia) d.fijar(std::string(hojas), Objeto(std::move(quedan)));
            }
        }
        if (const Objeto* ks = d.obtener("Kids")) {
            const Objeto* kr = doc.resolver(*ks);
            if (const Array* a = kr ? kr->como_array() : nullptr) {
                const Array kids = *a;
                Array quedan;
                bool cambian = false;
                habia = habia || !kids.empty();
                for (const Objeto& k : kids) {
                    Objeto nuevo;
                    Nodo h = nodo(k, nuevo, hondo + 1);
                    if (h.poda == Poda::Vacio) {
                        cambian = true;
                        continue;
                    }
                    // An indirect kid that changed was already written in its own object, so its
                    // reference in /Kids still holds. Only a direct one has to be replaced in the
                    // array.
                    if (h.poda == Poda::Cambia && !k.es_referencia()) {
                        quedan.push_back(std::move(nuevo));
                        cambian = true;
                    } else {
                        quedan.push_back(k);
                    }
                    if (h.primera) extremos(*h.primera, *h.ultima);
                    // Un hijo que cambia puede mover los extremos de este nodo.
                    cambia = cambia || h.poda == Poda::Cambia;
                }
                if (cambian) d.fijar("Kids", Objeto(std::move(quedan)));
                cambia = cambia || cambian;
            }
        }
        if (!cambia) {
            // Sin cambios, los extremos que dice /Limits valen para el padre.
            if (const Objeto* l = d.obtener("Limits"))
                if (const Objeto* lr = doc.resolver(*l); lr && lr->como_array() && lr->como_array()->size() == 2)
                    r.primera = (*lr->como_array())[0], r.ultima = (*lr->como_array())[1];
            return r;
        }
        // Reached only after a change. If both pairs of a leaf went out, no key is left, so the
        // node is Vacio and its parent drops it from /Kids; this can climb up to the root.
        if (habia && !r.primera) {
            r.poda = Poda::Vacio;
            return r;
        }
        // Only rewritten where it existed, so a root without /Limits stays without it.
        if (d.contiene("Limits") && r.primera) d.fijar("Limits", Objeto(Array{*r.primera, *r.ultima}));
        r.poda = Poda::Cambia;
        return r;
    }
};

// Pages, annotations and elements are recognised by object id. A direct annotation has no id and
// so never enters these sets.
struct Limpieza {
    Documento& doc;
    std::set<IdObjeto> paginas;         // las quitadas
    std::set<IdObjeto> anots_quedan;    // de las páginas que quedan
    std::set<IdObjeto> anots_fuera;     // de las quitadas y de ninguna que queda
    std::set<int64_t> claves_padres;    // sus /StructParents y /StructParent
    std::set<std::string> nombres_fuera;  // destinos con nombre que llevan a una quitada
    std::set<IdObjeto> elementos_fuera;   // elementos de estructura que se quedan vacíos

    bool es_quitada(std::optional<IdObjeto> p) const { return p && paginas.contains(*p); }
    // El diccionario (no flujo) de ese objeto, siguiendo referencias, para cambiarlo; nada si no
    // lo es: lo que no se entiende se deja, y lo que nombre una página quitada lo anula el final.
    Diccionario* mut(IdObjeto id) const {
        auto m = cambiar_diccionario(doc, id);
        return m ? *m : nullptr;
    }

    // ¿Un destino explícito (array, o diccionario con /D) lleva a una página quitada?
    bool explicito_a_quitada(const Objeto& destino) const {
        // Only an array that starts with a reference to a page can match, such as [7 0 R /Fit]
        // when page 7 is removed. An empty array or one that starts with a number does not.
        const Objeto* o = doc.resolver(destino);
        if (o && o->es_diccionario()) {
            const Objeto* d = o->como_diccionario()->obtener("D");
            o = d ? doc.resolver(*d) : nullptr;
        }
        const Array* a = o ? o->como_array() : nullptr;
        return a && !a->empty() && es_quitada((*a)[0].como_referencia());
    }
    // Names and strings are looked up in `nombres_fuera`, so the answer is complete only after
    // destinos_con_nombre has run. Both kinds share one set, as both forms of named destination
    // put their names there.
    bool a_quitada(const Objeto& destino) const {
        const Objeto* o = doc.resolver(destino);
        if (!o) return false;
        if (const Nombre* n = o->como_nombre()) return nombres_fuera.contains(n->bytes);
        if (const Cadena* c = o->como_cadena()) return nombres_fuera.contains(c->bytes);
        return explicito_a_quitada(*o);
    }
    // Only GoTo actions are considered; one of another kind is left to the final pass.
    bool accion_a_quitada(const Objeto& accion) const {
        const Diccionario* d = doc.diccionario(accion);
        if (!d || d->nombre("S") != "GoTo") return false;
        const Objeto* dd = d->obtener("D");
        return dd && a_quitada(*dd);
    }
    bool salta_a_quitada(const Diccionario& d) const {
        const Objeto* x = d.obtener("Dest");
        const Objeto* a = d.obtener("A");
        return (x && a_quitada(*x)) || (a && accion_a_quitada(*a));
    }
    // Sin destino ni acción que lleven a una quitada. ¿Cambió?
    bool sin_salto(Diccionario& d) const {
        bool cambia = false;
        if (const Objeto* x = d.obtener("Dest"); x && a_quitada(*x)) cambia = d.quitar("Dest").has_value();
        // quitar stands before `|| cambia`, so an earlier removal of /Dest does not short-circuit
        // this one.
        if (const Objeto* x = d.obtener("A"); x && accion_a_quitada(*x)) cambia = d.quitar("A").has_value() || cambia;
        return cambia;
    }

    // The kept pages must be read first: an annotation listed by both a kept and a removed page
    // counts as kept. If annotation 20 is on pages 3 and 7 and only 7 goes, it enters
    // `anots_quedan` and never `anots_fuera`.
    void reunir(const std::vector<IdObjeto>& quitadas, const std::vector<IdObjeto>& quedan) {
        const Diccionario* cat = doc.catalogo();
        const bool con_estructura = cat && cat->contiene("StructTreeRoot");
        for (IdObjeto p : quedan) {
            const Diccionario* d = doc.diccionario(p);
            const Array* a = d ? array_resuelto(doc, *d, "Annots") : nullptr;
            if (a)
                for (IdObjeto x : referencias_de_array(*a)) anots_quedan.insert(x);
        }
        for (IdObjeto p : quitadas) {
            const Diccionario* d = doc.diccionario(p);
            if (!d) continue;
            if (const Objeto* s = d->obtener("StructParents"); s && s->como_entero())
                claves_padres.insert(*s->como_entero());
            const Array* a = array_resuelto(doc, *d, "Annots");
            if (!a) continue;
            for (IdObjeto x : referencias_de_array(*a)) {
                // The insertion comes before the structure test, so `anots_fuera` is filled in any
                // document. Without a structure tree the annotations need not be opened, since
                // their /StructParent would serve nothing.
                if (anots_quedan.contains(x) || !anots_fuera.insert(x).second || !con_estructura) continue;
                const Diccionario* ad = doc.diccionario(x);
                const Objeto* s = ad ? ad->obtener("StructParent") : nullptr;
                if (s && s->como_entero()) claves_padres.insert(*s->como_entero());
            }
        }
    }

    // --- Estructura lógica ---

    struct Estructura {
        Limpieza& l;
        // Elements already entered, so that a cycle in /K ends and a shared element is pruned
        // once.
        std::set<IdObjeto> vistos;

        // Un hijo de /K: un número de contenido marcado, una referencia de contenido (MCR) o de
        // objeto (OBJR), o un elemento. `pg` es la página que vale para él.
        Poda hijo(const Objeto& k, std::optional<IdObjeto> pg, Objeto& nuevo, int hondo) {
            if (hondo > kHondo) return Poda::Igual;
            // A bare number belongs to the page inherited from above. With /K [0 1] under an
            // element whose /Pg was removed, both numbers go.
            if (k.como_entero()) return l.es_quitada(pg) ? Poda::Vacio : Poda::Igual;
            auto ref = k.como_referencia();
            // A repeated reference gets the result of the first visit, so every parent drops an
            // element that went out. One still being processed higher up counts as staying.
            if (ref && !vistos.insert(*ref).second) return l.elementos_fuera.contains(*ref) ? Poda::Vacio : Poda::Igual;
            const Diccionario* d = ref ? l.doc.diccionario(*ref) : k.como_diccionario();
            if (!d) return Poda::Igual;
            // An element's own /Pg takes precedence over the inherited page, and the result is
            // what its children inherit.
            std::optional<IdObjeto> propia = referencia(*d, "Pg");
            std::optional<IdObjeto> vale = propia ? propia : pg;
            if (d->es_tipo("MCR")) return l.es_quitada(vale) ? Poda::Vacio : Poda::Igual;
            if (d->es_tipo("OBJR")) {
                auto obj = referencia(*d, "Obj");
                // For an object reference the annotation matters more than the page. Even if /Pg
                // was removed, the entry stays when the annotation is also on a kept page.
                bool fuera = (obj && l.anots_fuera.contains(*obj)) ||
                             (l.es_quitada(vale) && !(obj && l.anots_quedan.contains(*obj)));
                return fuera ? Poda::Vacio : Poda::Igual;
            }
            Diccionario copia = *d;
            Poda p = elemento(copia, vale, propia, hondo);
            if (p == Poda::Vacio) {
                // Recorded here for the parent tree, the ID tree and the bookmarks, which look
                // these ids up later.
                if (ref) l.elementos_fuera.insert(*ref);
            } else if (p == Poda::Cambia) {
                if (ref)
                    l.doc.fijar(*ref, Objeto(std::move(copia)));
                else
                    nuevo = Objeto(std::move(copia));
            }
            return p;
        }

        // Los hijos de /K que quedan. Vacío si todo su contenido estaba en páginas quitadas (o
        // no tenía contenido y su /Pg era una de ellas).
        Poda elemento(Diccionario& d, std::optional<IdObjeto> pg, std::optional<IdObjeto> propia, int hondo) {
            // `sin_hijos` stays true with no /K or with an empty array. It tells an element that
            // never had content from one that lost it.
            bool cambia = false, sin_hijos = true;
            if (const Objeto* k = d.obtener("K")) {
                const Objeto kv = *k;
                // /K may refer to an array or to a single child. In the second case `kv` goes to
                // hijo as the reference, because its id is needed for `vistos` and
                // `elementos_fuera`.
                const Objeto* kr = kv.es_referencia() ? l.doc.resolver(kv) : &kv;
                if (kr && kr->como_array()) {
                    const Array hijos = *kr->como_array();
                    Array quedan;
                    sin_hijos = hijos.empty();
                    for (const Objeto& e : hijos) {
                        Objeto nuevo;
                        Poda p = hijo(e, pg, nuevo, hondo + 1);
                        if (p == Poda::Vacio) {
                            cambia = true;
                            continue;
                        }
                        if (p == Poda::Cambia && !e.es_referencia()) {
                            quedan.push_back(std::move(nuevo));
                            cambia = true;
                        } else {
                            quedan.push_back(e);
                        }
                    }
                    if (cambia) {
                        // An array emptied by the pruning takes its element with it. One that was
                        // empty from the start does not get here, as nothing changed.
                        if (quedan.empty()) return Poda::Vacio;
                        // The shorter list goes directly into the element, even if the old one was
                        // an indirect array. From [4 0 R 5 0 R] with 4 gone, /K becomes [5 0 R].
                        d.fijar("K", Objeto(std::move(quedan)));
                    }
                } else {
                    sin_hijos = false;
                    Objeto nuevo;
                    Poda p = hijo(kv, pg, nuevo, hondo + 1);
                    if (p == Poda::Vacio) return Poda::Vacio;
                    if (p == Poda::Cambia && !kv.es_referencia()) {
                        d.fijar("K", std::move(nuevo));
                        cambia = true;
                    }
                }
            }
            // Comes after the children because they needed this page to be judged. Numbers that
            // inherited it are already out, so if children remain the /Pg can go without leaving
            // them on a wrong page.
            if (l.es_quitada(propia)) {
                if (sin_hijos) return Poda::Vacio;
                d.quitar("Pg");
                cambia = true;
            }
            return cambia ? Poda::Cambia : Poda::Igual;
        }
    };

    Resultado<void> estructura() {
        const Diccionario* cat = doc.catalogo();
        const Objeto* raiz = cat ? cat->obtener("StructTreeRoot") : nullptr;
        const Diccionario* rd = raiz ? doc.diccionario(*raiz) : nullptr;
        if (!rd) return {};
        const std::optional<IdObjeto> id_raiz = raiz->como_referencia();
        Diccionario copia = *rd;
        Estructura e{*this, {}};
        // Marks the root as seen, so an element that points back to it cannot process it again as
        // a child.
        if (id_raiz) e.vistos.insert(*id_raiz);
        Poda p = e.elemento(copia, std::nullopt, std::nullopt, 0);
        // The root itself is never dropped: when no element is left it loses /K and keeps the
        // rest.
        if (p == Poda::Vacio) copia.quitar("K");
        bool cambia = p != Poda::Igual;
        // Árbol de padres: salen las entradas de las páginas quitadas y de sus anotaciones, y los
        // elementos que salieron pasan a null (o sale la entrada que era solo uno de ellos).
        auto nulos = [&](Array& a) {
            bool c = false;
            for (Objeto& x : a)
                if (auto r = x.como_referencia(); r && elementos_fuera.contains(*r)) x = Objeto(), c = true;
            return c;
        };
        PodaArbol padres{doc, "Nums", [&](const Objeto& clave, Objeto& valor) {
                             if (auto n = clave.como_entero(); n && claves_padres.contains(*n)) return Par::Sale;
                             if (auto r = valor.como_referencia()) {
                                 if (elementos_fuera.contains(*r)) return Par::Sale;
                                 // An indirect array is rewritten in its own object, so the pair
                                 // in the tree does not change and Queda is right.
                                 const Objeto* o = doc.objeto(*r);
                                 if (o && o->como_array()) {
                                     Array a = *o->como_array();
                                     if (nulos(a)) doc.fijar(*r, Objeto(std::move(a)));
                                 }
                                 return Par::Queda;
                             }
                             if (Array* a = valor.como_array(); a && nulos(*a)) return Par::Cambia;
                             return Par::Queda;
                         }, {}};
        PodaArbol ids{doc, "Names", [&](const Objeto&, Objeto& valor) {
                          auto r = valor.como_referencia();
                          return r && elementos_fuera.contains(*r) ? Par::Sale : Par::Queda;
                      }, {}};
        // Must follow the walk of /K, which fills `elementos_fuera`. An indirect tree that changes
        // is already written, so the copy of the root changes only if the tree is direct or
        // disappears.
        for (auto [clave, arbol] : {std::pair{"ParentTree", &padres}, std::pair{"IDTree", &ids}}) {
            const Objeto* n = copia.obtener(clave);
            if (!n) continue;
            Objeto nuevo;
            PodaArbol::Nodo r = arbol->nodo(*n, nuevo, 0);
            if (r.poda == Poda::Vacio) {
                copia.quitar(clave);
                cambia = true;
            } else if (r.poda == Poda::Cambia && !n->es_referencia()) {
                copia.fijar(clave, std::move(nuevo));
                cambia = true;
            }
        }
        if (!cambia) return {};
        if (id_raiz) {
            if (Diccionario* m = mut(*id_raiz)) *m = std::move(copia);
            return {};
        }
        return escribir_en_catalogo(doc, {"StructTreeRoot"}, Objeto(std::move(copia)));
    }

    // --- Destinos y páginas con nombre ---

    // Poda el árbol de nombres de /Names /{clave} con esa regla.
    Resultado<void> arbol_de_nombres(std::string_view clave, std::function<Par(const Objeto&, Objeto&)> regla) {
        const Diccionario* cat = doc.catalogo();
        const Diccionario* nombres = cat ? formularios::diccionario_resuelto(doc, *cat, "Names") : nullptr;
        const Objeto* raiz = nombres ? nombres->obtener(clave) : nullptr;
        if (!raiz) return {};
        // A copy, because pruning writes to the document while the tree is being walked.
        const Objeto copia = *raiz;
        PodaArbol arbol{doc, "Names", std::move(regla), {}};
        Objeto nuevo;
        PodaArbol::Nodo r = arbol.nodo(copia, nuevo, 0);
        // An emptied tree loses its key in /Names. An indirect tree that only changed needs
        // nothing more, as its root was written in place.
        if (r.poda == Poda::Vacio) return escribir_en_catalogo(doc, {"Names", clave}, std::nullopt);
        if (r.poda == Poda::Cambia && !copia.es_referencia())
            return escribir_en_catalogo(doc, {"Names", clave}, std::move(nuevo));
        return {};
    }

    // Removes destinations that lead to removed pages and notes their names, so that bookmarks,
    // annotations and the open action that use those names can be recognised later.
    Resultado<void> destinos_con_nombre() {
        BRV_PROBAR_VACIO(arbol_de_nombres("Dests", [&](const Objeto& clave, Objeto& valor) {
            if (!explicito_a_quitada(valor)) return Par::Queda;
            if (const Cadena* c = clave.como_cadena()) nombres_fuera.insert(c->bytes);
            return Par::Sale;
        }));
        // Las páginas con nombre.
        BRV_PROBAR_VACIO(arbol_de_nombres("Pages", [&](const Objeto&, Objeto& valor) {
            return es_quitada(valor.como_referencia()) ? Par::Sale : Par::Queda;
        }));
        // /Dests del catálogo, la forma antigua: un diccionario de nombres.
        const Diccionario* cat = doc.catalogo();
        const Objeto* dests = cat ? cat->obtener("Dests") : nullptr;
        const Diccionario* dd = dests ? doc.diccionario(*dests) : nullptr;
        if (!dd) return {};
        Diccionario quedan;
        for (const auto& [k, v] : *dd) {
            if (explicito_a_quitada(v))
                nombres_fuera.insert(k);
            else
                quedan.anadir(k, v);
        }
        // Entries are only ever left out, so equal sizes mean nothing changed. With 10 names of
        // which 2 lead to removed pages, 8 remain and the dictionary is rewritten.
        if (quedan.size() == dd->size()) return {};
        if (auto r = dests->como_referencia()) {
            if (Diccionario* m = mut(*r)) *m = std::move(quedan);
            return {};
        }
        return escribir_en_catalogo(doc, {"Dests"}, Objeto(std::move(quedan)));
    }

    // --- Marcadores, anotaciones de las páginas que quedan y acción de apertura ---

    Resultado<void> marcadores() {
        // A bookmark that led to a removed page loses its target but keeps its title and its place
        // in the outline, so its children stay reachable.
        for (IdObjeto id : elementos_del_esquema(doc)) {
            const Diccionario* d = doc.diccionario(id);
            auto se = d ? referencia(*d, "SE") : std::nullopt;
            // Tested on the original first, so only the bookmarks that need it are copied.
            if (!d || (!salta_a_quitada(*d) && !(se && elementos_fuera.contains(*se)))) continue;
            Diccionario c = *d;
            bool cambia = sin_salto(c);
            if (auto se = referencia(c, "SE"); se && elementos_fuera.contains(*se))
                cambia = c.quitar("SE").has_value() || cambia;
            if (Diccionario* m = cambia ? mut(id) : nullptr) *m = std::move(c);
        }
        return {};
    }

    // Spares copying annotations that need no change. It must cover the same cases as
    // arreglar_anotacion: one handled only there would never be reached.
    bool lleva_a_quitadas(const Diccionario& d) const {
        auto irt = referencia(d, "IRT");
        return salta_a_quitada(d) || es_quitada(referencia(d, "P")) || (irt && anots_fuera.contains(*irt));
    }
    // Lo de una anotación de la página `pagina` que lleva a las quitadas. ¿Cambió?
    bool arreglar_anotacion(Diccionario& d, IdObjeto pagina) const {
        bool cambia = sin_salto(d);
        // The annotation is in this page's list, so /P is pointed at this page instead of being
        // dropped.
        if (es_quitada(referencia(d, "P"))) d.fijar("P", Objeto(pagina)), cambia = true;
        if (auto irt = referencia(d, "IRT"); irt && anots_fuera.contains(*irt)) {
            d.quitar("IRT");
            // /RT only says what kind of reply /IRT is, so it goes along with it.
            d.quitar("RT");
            cambia = true;
        }
        return cambia;
    }

    Resultado<void> anotaciones(const std::vector<IdObjeto>& quedan) {
        for (IdObjeto p : quedan) {
            const Diccionario* pd = doc.diccionario(p);
            const Objeto* av = pd ? pd->obtener("Annots") : nullptr;
            const Objeto* ar = av ? doc.resolver(*av) : nullptr;
            if (!ar || !ar->como_array()) continue;
            // Kept to decide where a changed list is written: in its own object if /Annots is a
            // reference, otherwise in the page.
            const std::optional<IdObjeto> id_lista = av->como_referencia();
            const Array lista = *ar->como_array();
            Array nueva;
            bool lista_cambia = false;
            for (const Objeto& e : lista) {
                const Diccionario* d = doc.diccionario(e);
                if (!d) {
                    nueva.push_back(e);
                    continue;
                }
                // La ventana emergente de un comentario que se fue con su página se va con él.
                if (d->nombre("Subtype") == "Popup")
                    if (auto padre = referencia(*d, "Parent"); padre && anots_fuera.contains(*padre)) {
                        lista_cambia = true;
                        continue;
                    }
                // Taken before the annotation is written, since `d` refers to its stored
                // dictionary.
                auto ventana = referencia(*d, "Popup");
                std::optional<Diccionario> c;
                if (lleva_a_quitadas(*d)) c = *d;
                if (c && arreglar_anotacion(*c, p)) {
                    if (auto r = e.como_referencia()) {
                        if (Diccionario* m = mut(*r)) *m = std::move(*c);
                        nueva.push_back(e);
                    } else {
                        nueva.push_back(Objeto(std::move(*c)));
                        // Only a direct annotation changes the list. An indirect one is rewritten
                        // in its object and its reference stays the same.
                        lista_cambia = true;
                    }
                } else {
                    nueva.push_back(e);
                }
                // The popup's /P is corrected through its parent as well, because the popup itself
                // may not be in any kept page's list.
                if (const Diccionario* vd = ventana ? doc.diccionario(*ventana) : nullptr;
                    vd && es_quitada(referencia(*vd, "P")))
                    if (Diccionario* m = mut(*ventana)) m->fijar("P", Objeto(p));
            }
            if (!lista_cambia) continue;
            if (id_lista)
                doc.fijar(*id_lista, Objeto(std::move(nueva)));
            else if (Diccionario* m = mut(p))
                m->fijar("Annots", Objeto(std::move(nueva)));
        }
        return {};
    }

    Resultado<void> apertura() {
        const Diccionario* cat = doc.catalogo();
        const Objeto* a = cat ? cat->obtener("OpenAction") : nullptr;
        const Objeto* r = a ? doc.resolver(*a) : nullptr;
        if (!r) return {};
        // An array is a destination; anything else is tested as an action.
        if (r->como_array() ? explicito_a_quitada(*r) : accion_a_quitada(*r))
            return escribir_en_catalogo(doc, {"OpenAction"}, std::nullopt);
        return {};
    }

    // --- Hilos de artículos ---

    Resultado<void> hilos() {
        const Diccionario* cat = doc.catalogo();
        const Array* lista = cat ? array_resuelto(doc, *cat, "Threads") : nullptr;
        if (!lista) return {};
        const Array copia = *lista;
        Array quedan;
        for (const Objeto& h : copia) {
            auto hid = h.como_referencia();
            const Diccionario* hd = hid ? doc.diccionario(*hid) : nullptr;
            auto primera = hd ? referencia(*hd, "F") : std::nullopt;
            // A thread without a readable first bead cannot be followed, so it stays as it is.
            if (!primera) {
                quedan.push_back(h);
                continue;
            }
            // Las cuentas en orden de /N, cada una una vez.
            std::vector<IdObjeto> siguen;
            std::set<IdObjeto> vistas;
            bool alguna_fuera = false;
            // The beads form a ring, so the walk ends on coming back to one already seen. A bead
            // that cannot be read also ends it.
            for (std::optional<IdObjeto> c = primera; c && vistas.insert(*c).second;) {
                const Diccionario* cd = doc.diccionario(*c);
                if (!cd) break;
                if (es_quitada(referencia(*cd, "P")))
                    alguna_fuera = true;
                else
                    siguen.push_back(*c);
                c = referencia(*cd, "N");
            }
            if (!alguna_fuera) {
                quedan.push_back(h);
                continue;
            }
            if (siguen.empty()) continue;  // el hilo entero estaba en páginas quitadas
            const std::size_t n = siguen.size();
            // Closes the ring again over the beads that stay. With A, B, C and B gone, A and C
            // point to each other in both directions; a single bead points to itself. Adding n
            // before subtracting 1 keeps the unsigned index from going below zero.
            for (std::size_t i = 0; i < n; ++i) {
                Diccionario* m = mut(siguen[i]);
                if (!m) continue;
                m->fijar("N", Objeto(siguen[(i + 1) % n]));
                m->fijar("V", Objeto(siguen[(i + n - 1) % n]));
                // The first bead names its thread. If the old first one went out, the new one
                // needs /T, and /F of the thread moves to it below.
                if (i == 0) m->fijar("T", Objeto(*hid));
            }
            if (Diccionario* m = mut(*hid)) m->fijar("F", Objeto(siguen[0]));
            quedan.push_back(h);
        }
        // Relinked threads keep their reference in the list, so only threads that dropped out
        // entirely make it change.
        if (quedan.size() == copia.size()) return {};
        if (quedan.empty()) return escribir_en_catalogo(doc, {"Threads"}, std::nullopt);
        if (auto r = doc.catalogo()->obtener("Threads")->como_referencia()) {
            doc.fijar(*r, Objeto(std::move(quedan)));
            return {};
        }
        return escribir_en_catalogo(doc, {"Threads"}, Objeto(std::move(quedan)));
    }

    // --- Formulario ---

    Resultado<void> formulario() {
        // A widget goes if it is only on removed pages, or if its /P is one of them and no kept
        // page lists it. The ids returned are signature widgets that were not taken out.
        BRV_PROBAR(auto firmados, formularios::quitar_widgets(doc, [&](IdObjeto id, const Diccionario& d) {
                       return anots_fuera.contains(id) ||
                              (es_quitada(referencia(d, "P")) && !anots_quedan.contains(id));
                   }));
        // El widget de una firma hecha se queda en su campo, fuera de toda página: una firma
        // invisible, que se sigue validando.
        for (IdObjeto w : firmados) {
            const Diccionario* d = doc.diccionario(w);
            // Here /P alone is enough to decide because anotaciones has already run: a widget
            // listed by a kept page had its /P corrected there and no longer matches.
            if (!d || (!anots_fuera.contains(w) && !es_quitada(referencia(*d, "P")))) continue;
            if (Diccionario* m = mut(w)) {
                m->quitar("P");
                m->fijar("Rect", Objeto(Array{Objeto(0), Objeto(0), Objeto(0), Objeto(0)}));
            }
        }
        return {};
    }
};

// Lo que aún nombra una página quitada (de una forma que lo anterior no conoce) la nombra null,
// como lee un lector una referencia a un objeto que no existe.
void anular_referencias(Documento& doc, const std::set<IdObjeto>& paginas) {
    // Packs number and generation into one integer for the hash set: object 5, generation 2, gives
    // 5 × 65536 + 2 = 327682.
    auto clave = [](IdObjeto id) { return (uint64_t{id.numero} << 16) | id.generacion; };
    std::unordered_set<uint64_t> vistos;
    vistos.reserve(doc.num_objetos());
    std::vector<IdObjeto> pendientes;
    std::vector<const Objeto*> pila;
    // Apila las referencias del valor; ¿nombra alguna página quitada?
    auto recorrer = [&](const Objeto& raiz) {
        bool nombra = false;
        pila.assign(1, &raiz);
        while (!pila.empty()) {
            const Objeto* o = pila.back();
            pila.pop_back();
            if (auto r = o->como_referencia()) {
                if (paginas.contains(*r))
                    nombra = true;
                else if (vistos.insert(clave(*r)).second)
                    pendientes.push_back(*r);
            } else if (const Array* a = o->como_array()) {
                for (const Objeto& x : *a) pila.push_back(&x);
            } else if (const Diccionario* d = o->como_diccionario()) {
                for (const auto& [k, v] : *d) pila.push_back(&v);
            }
        }
        return nombra;
    };
    // Stays within one object and does not follow references; each indirect object gets its own
    // turn in the loop below.
    std::function<void(Objeto&)> anular = [&](Objeto& o) {
        if (auto r = o.como_referencia()) {
            if (paginas.contains(*r)) o = Objeto();
        } else if (Array* a = o.como_array()) {
            for (Objeto& x : *a) anular(x);
        } else if (Diccionario* d = o.como_diccionario()) {
            for (auto& [k, v] : *d) anular(v);
        }
    };
    for (const auto& [k, v] : doc.trailer) recorrer(v);
    while (!pendientes.empty()) {
        IdObjeto id = pendientes.back();
        pendientes.pop_back();
        const Objeto* o = doc.objeto(id);
        if (!o || !recorrer(*o)) continue;
        // Write access is requested only for objects that name a removed page, so the others are
        // not marked or altered here.
        if (Objeto* m = doc.objeto_mut(id)) anular(*m);
    }
}

}  // namespace

// A failing step returns its error at once, and what earlier steps changed stays in the document.
Resultado<void> soltar_paginas(Documento& doc, const std::vector<IdObjeto>& quitadas,
                               const std::vector<IdObjeto>& quedan) {
    Limpieza l{doc, {}, {}, {}, {}, {}, {}};
    const std::set<IdObjeto> siguen(quedan.begin(), quedan.end());
    std::vector<IdObjeto> fuera;
    // A page in both lists counts as kept, and repeats count once: removing 7, 7 and 3 while 3
    // stays leaves just 7.
    for (IdObjeto p : quitadas)
        if (!siguen.contains(p) && l.paginas.insert(p).second) fuera.push_back(p);
    if (fuera.empty()) return {};
    l.reunir(fuera, quedan);
    // La estructura antes que los marcadores (/SE); los destinos con nombre antes que lo que
    // los nombra.
    BRV_PROBAR_VACIO(l.estructura());
    BRV_PROBAR_VACIO(l.destinos_con_nombre());
    BRV_PROBAR_VACIO(l.marcadores());
    BRV_PROBAR_VACIO(l.anotaciones(quedan));
    BRV_PROBAR_VACIO(l.apertura());
    BRV_PROBAR_VACIO(l.hilos());
    // Needs the /P values already corrected by the annotation step.
    BRV_PROBAR_VACIO(l.formulario());
    // Runs last because the steps above recognise what to remove by its references to these pages;
    // with those already null, such entries would go unnoticed.
    anular_referencias(doc, l.paginas);
    return {};
}

}  // namespace brevian::motor
