/*
 * Reads the outline of a PDF into nested bookmarks, writes such a tree back as linked
 * dictionaries, and resolves destinations to a page index and a height. Reading starts at the
 * catalog's Outlines and follows First down and Next across; writing reserves the ids of a whole
 * level before filling it in, and links the result from the catalog at the end. Both directions
 * rely on the same list of page ids, where the position is the page index. Depth limits and sets
 * of visited ids make the walks end on circular or damaged files.
 */
#include "motor/servicios/marcadores.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "motor/servicios/catalogo.hpp"
#include "motor/comun/documento.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/comun/texto_pdf.hpp"

namespace brevian::motor {

namespace {

// The top level is 0, so levels 0 to 64 are read and anything deeper is left out without an error.
// The limit also bounds the recursion of the reader.
constexpr int kProfundidadMarcadores = 64;
constexpr int kProfundidadArbol = 32;
// Pasos de un destino con nombre que lleva a otro nombre.
constexpr int kPasosDestino = 32;

// Null goes in and comes out as null, so the result of a dictionary lookup can be passed straight
// in. A direct object comes back as the same pointer, valid only as long as its owner.
const pdf::Objeto* resolver(const pdf::Documento& doc, const pdf::Objeto* o) {
    if (!o) return nullptr;
    if (!o->es_referencia()) return o;
    return doc.resolver(*o);
}

// Depth-first search of a name tree. It does not consult the Limits of the nodes, so it finds a
// key even where they are wrong or the names are out of order, at the price of visiting the whole
// tree when the key is absent.
std::optional<pdf::Objeto> buscar_en_arbol(const pdf::Documento& doc, const pdf::Objeto& nodo,
                                           std::string_view clave, int profundidad,
                                           std::set<pdf::IdObjeto>& vistos) {
    if (profundidad > kProfundidadArbol) return std::nullopt;
    // Only a node given by reference has an id to remember; direct nodes are held by the depth
    // limit alone. The set serves the whole search, so a node hanging from two parents is searched
    // once.
    if (auto id = nodo.como_referencia())
        if (!vistos.insert(*id).second) return std::nullopt;
    const pdf::Objeto* n = resolver(doc, &nodo);
    if (!n || !n->es_diccionario()) return std::nullopt;
    const pdf::Diccionario& d = *n->como_diccionario();
    if (const pdf::Objeto* nombres = resolver(doc, d.obtener("Names")); nombres && nombres->es_array()) {
        const pdf::Array& a = *nombres->como_array();
        // Keys and values alternate. The bound i + 1 drops a last key without a value: of five
        // elements, the pairs 0-1 and 2-3 are looked at.
        for (std::size_t i = 0; i + 1 < a.size(); i += 2) {
            const pdf::Objeto* k = resolver(doc, &a[i]);
            // Keys are compared byte by byte, without decoding text. The value is returned as it
            // stands, possibly still a reference, which the caller resolves.
            if (k && k->es_cadena() && k->como_cadena()->bytes == clave) return a[i + 1];
        }
    }
    if (const pdf::Objeto* hijos = resolver(doc, d.obtener("Kids")); hijos && hijos->es_array()) {
        for (const auto& h : *hijos->como_array())
            if (auto r = buscar_en_arbol(doc, h, clave, profundidad + 1, vistos)) return r;
    }
    return std::nullopt;
}

// State of one reading. It keeps references to the document and the page list, which must outlive
// it, and one visited set for all levels.
struct Lectura {
    const pdf::Documento& doc;
    const std::vector<pdf::IdObjeto>& paginas;
    std::set<pdf::IdObjeto> vistos;

    // Reads an item and its following siblings. Siblings go in a loop and only children recurse,
    // so a long flat list does not deepen the stack.
    std::vector<Marcador> cadena(pdf::IdObjeto id, int profundidad) {
        std::vector<Marcador> r;
        for (;;) {
            // A repeated item, too much depth or, below, an object that is no dictionary ends this
            // chain but keeps what was read before it.
            if (!vistos.insert(id).second || profundidad > kProfundidadMarcadores) break;
            const pdf::Objeto* o = doc.objeto(id);
            if (!o || !o->es_diccionario()) break;
            const pdf::Diccionario& d = *o->como_diccionario();
            Marcador m;
            // A title that cannot be decoded becomes empty; the bookmark and its children stay.
            if (const pdf::Objeto* t = resolver(doc, d.obtener("Title")))
                m.titulo = decodificar_texto_pdf(*t).value_or("");
            // Dest wins over the action A. Of the actions only GoTo gives a target; with others
            // the bookmark keeps no page.
            if (const pdf::Objeto* dest = d.obtener("Dest")) {
                std::tie(m.pagina, m.y) = destinos_con_nombre(doc, *dest, paginas);
            } else if (const pdf::Objeto* a = resolver(doc, d.obtener("A"));
                       a && a->es_diccionario()) {
                const pdf::Diccionario& ad = *a->como_diccionario();
                if (ad.nombre("S") == "GoTo")
                    if (const pdf::Objeto* dd = ad.obtener("D"))
                        std::tie(m.pagina, m.y) = destinos_con_nombre(doc, *dd, paginas);
            }
            // A positive Count means open, and zero or a negative one closed. Without a direct
            // integer the default of the bookmark stays.
            if (const pdf::Objeto* c = d.obtener("Count"); c && c->es_entero())
                m.abierto = *c->como_entero() > 0;
            // Children are read before the next sibling, so an item linked both ways ends up as a
            // child and cuts the sibling chain when met again.
            if (const pdf::Objeto* f = d.obtener("First"))
                if (auto fid = f->como_referencia()) m.hijos = cadena(*fid, profundidad + 1);
            const pdf::Objeto* sig = d.obtener("Next");
            r.push_back(std::move(m));
            auto sid = sig ? sig->como_referencia() : std::nullopt;
            if (!sid) break;
            id = *sid;
        }
        return r;
    }
};

struct Escritura {
    pdf::Documento& doc;
    const std::vector<pdf::IdObjeto>& paginas;

    pdf::IdObjeto reservar() { return doc.reservar(); }

    // What a parent needs to know of a written level: its two ends, and how many items show in it,
    // counting those under open items.
    struct Lista {
        pdf::IdObjeto primero, ultimo;
        int64_t visibles = 0;
    };

    // Writes one level under padre and, by recursion, those below. The list must not be empty, as
    // front() and back() are taken; both callers check that first.
    Resultado<Lista> lista(const std::vector<Marcador>& ms, pdf::IdObjeto padre) {
        std::vector<pdf::IdObjeto> ids;
        ids.reserve(ms.size());
        // All ids are reserved first because each item names its next sibling before that one is
        // written.
        for (std::size_t i = 0; i < ms.size(); ++i) ids.push_back(reservar());
        Lista l{ids.front(), ids.back(), 0};
        for (std::size_t i = 0; i < ms.size(); ++i) {
            const Marcador& m = ms[i];
            pdf::Diccionario d;
            d.fijar("Title", codificar_texto_pdf(m.titulo));
            d.fijar("Parent", pdf::Objeto(padre));
            if (i > 0) d.fijar("Prev", pdf::Objeto(ids[i - 1]));
            if (i + 1 < ms.size()) d.fijar("Next", pdf::Objeto(ids[i + 1]));
            if (m.pagina) {
                // Indices start at 0, so with 5 pages the index 5 already fails, and the error
                // ends the whole writing.
                if (*m.pagina >= paginas.size())
                    return fallo("el marcador «{}» apunta a una página que no existe", m.titulo);
                // In an XYZ destination the null left and zoom tell the viewer to keep its current
                // values; a null height does the same.
                pdf::Array dest{pdf::Objeto(paginas[*m.pagina]), pdf::Objeto::nombre("XYZ"),
                                pdf::Objeto(),
                                // Un valor no finito no se puede escribir en sintaxis PDF.
                                m.y && std::isfinite(*m.y) ? pdf::Objeto(static_cast<double>(*m.y))
                                                           : pdf::Objeto(),
                                pdf::Objeto()};
                d.fijar("Dest", std::move(dest));
            }
            l.visibles += 1;
            if (!m.hijos.empty()) {
                BRV_PROBAR(Lista h, lista(m.hijos, ids[i]));
                d.fijar("First", pdf::Objeto(h.primero));
                d.fijar("Last", pdf::Objeto(h.ultimo));
                // The sign carries the open state, which the reader takes back from it. Say A is
                // open with two leaves and B closed with three: A gets 2 and B gets -3, while this
                // level counts 1 + 2 + 1 = 4 visible items.
                int64_t cuenta = m.abierto ? h.visibles : -static_cast<int64_t>(m.hijos.size());
                d.fijar("Count", pdf::Objeto(cuenta));
                if (m.abierto) l.visibles += h.visibles;
            }
            doc.fijar(ids[i], std::move(d));
        }
        return l;
    }
};

// References are not followed: a null or indirect coordinate gives no height.
std::optional<float> numero_directo(const pdf::Objeto& o) {
    if (!o.es_numero()) return std::nullopt;
    return static_cast<float>(*o.como_numero());
}

}  // namespace

// Each call starts with an empty visited set; profundidad counts toward the depth limit from the
// value given.
std::optional<pdf::Objeto> recorrer_arbol_nombres(const pdf::Documento& doc,
                                                  const pdf::Objeto& nodo, std::string_view clave,
                                                  int profundidad) {
    std::set<pdf::IdObjeto> vistos;
    return buscar_en_arbol(doc, nodo, clave, profundidad, vistos);
}

// Follows a destination until it reaches an array. For example, a name leads to a dictionary, its
// D to [12 0 R /XYZ 72 700 null], and if 12 0 R is the fifth page the result is (4, 700). Either
// half can be empty, and both are when nothing is found.
std::pair<std::optional<uint64_t>, std::optional<float>> destinos_con_nombre(
    const pdf::Documento& doc, const pdf::Objeto& destino,
    const std::vector<pdf::IdObjeto>& paginas) {
    pdf::Objeto actual = destino;
    std::set<std::string> nombres_vistos;
    for (int paso = 0; paso < kPasosDestino; ++paso) {
        const pdf::Objeto* o = resolver(doc, &actual);
        if (!o) return {};
        std::string clave;
        if (const pdf::Nombre* n = o->como_nombre())
            clave = n->bytes;
        else if (const pdf::Cadena* c = o->como_cadena())
            clave = c->bytes;
        else if (o->es_diccionario()) {
            const pdf::Objeto* d = resolver(doc, o->como_diccionario()->obtener("D"));
            if (!d || !d->es_array()) return {};
            actual = *d;
            continue;
        } else if (const pdf::Array* a = o->como_array()) {
            std::pair<std::optional<uint64_t>, std::optional<float>> r;
            if (!a->empty())
                if (auto id = (*a)[0].como_referencia()) {
                    // A page outside the list leaves the index empty, though the height below may
                    // still be filled.
                    auto it = std::find(paginas.begin(), paginas.end(), *id);
                    if (it != paginas.end()) r.first = static_cast<uint64_t>(it - paginas.begin());
                }
            if (a->size() >= 2 && (*a)[1].es_nombre()) {
                // The top edge sits in a different place in each form: fourth in [page XYZ left
                // top zoom], third in [page FitH top]. Other forms give no height.
                if ((*a)[1].es_nombre("XYZ") && a->size() >= 4)
                    r.second = numero_directo((*a)[3]);
                else if (((*a)[1].es_nombre("FitH") || (*a)[1].es_nombre("FitBH")) && a->size() >= 3)
                    r.second = numero_directo((*a)[2]);
            }
            return r;
        } else {
            return {};
        }
        // Destino con nombre: un nombre repetido es una cadena circular.
        if (!nombres_vistos.insert(clave).second) return {};
        const pdf::Diccionario* cat = doc.catalogo();
        if (!cat) return {};
        const pdf::Objeto* dests = resolver(doc, cat->obtener("Dests"));
        // The catalog's own Dests dictionary is asked first and the name tree only if it lacks the
        // key; a name and a string are looked up alike in both.
        if (dests && dests->es_diccionario())
            if (const pdf::Objeto* v = dests->como_diccionario()->obtener(clave)) {
                actual = *v;
                continue;
            }
        const pdf::Objeto* nombres = resolver(doc, cat->obtener("Names"));
        if (!nombres || !nombres->es_diccionario()) return {};
        const pdf::Objeto* arbol = nombres->como_diccionario()->obtener("Dests");
        if (!arbol) return {};
        auto v = recorrer_arbol_nombres(doc, *arbol, clave, 0);
        if (!v) return {};
        actual = std::move(*v);
    }
    // The step limit ran out; unwrapping a dictionary also spends a step.
    return {};
}

Resultado<std::vector<Marcador>> leer_marcadores(std::string_view bytes) {
    BRV_PROBAR(pdf::Documento doc, cargar_documento_prestado(bytes));
    return leer_marcadores(doc);
}

// No Outlines reference or no First reference means no bookmarks, which is not an error. An
// Outlines reference that fails to load or is no dictionary is one, while damage further down only
// shortens the list.
Resultado<std::vector<Marcador>> leer_marcadores(const pdf::Documento& doc) {
    auto paginas = ids_de_paginas_documento(doc.paginas());
    const pdf::Diccionario* cat = doc.catalogo();
    if (!cat) return fallo("el documento no tiene catálogo");
    const pdf::Objeto* esquema = cat->obtener("Outlines");
    if (!esquema || !esquema->es_referencia()) return std::vector<Marcador>{};
    BRV_PROBAR(const pdf::Objeto* raiz, doc.obtener(*esquema->como_referencia()));
    if (!raiz->es_diccionario()) return fallo("el esquema de marcadores no es un diccionario");
    const pdf::Objeto* primero = raiz->como_diccionario()->obtener("First");
    if (!primero || !primero->es_referencia()) return std::vector<Marcador>{};
    Lectura l{doc, paginas, {}};
    return l.cadena(*primero->como_referencia(), 0);
}

// Lists the ids of the items, without the root, each parent before its children. It applies the
// same depth limit as the reader but uses its own stack instead of recursion.
std::vector<pdf::IdObjeto> elementos_del_esquema(const pdf::Documento& doc) {
    std::vector<pdf::IdObjeto> ids;
    const pdf::Diccionario* cat = doc.catalogo();
    const pdf::Objeto* esquema = cat ? cat->obtener("Outlines") : nullptr;
    const pdf::Diccionario* raiz = esquema ? doc.diccionario(*esquema) : nullptr;
    const pdf::Objeto* primero = raiz ? raiz->obtener("First") : nullptr;
    auto id = primero ? primero->como_referencia() : std::nullopt;
    if (!id) return ids;
    std::set<pdf::IdObjeto> vistos;
    // (elemento, profundidad) por visitar; los hermanos siguientes van debajo de los hijos.
    std::vector<std::pair<pdf::IdObjeto, int>> pila{{*id, 0}};
    while (!pila.empty()) {
        auto [actual, hondo] = pila.back();
        pila.pop_back();
        // Skipping one item leaves the rest of the stack to be visited.
        if (hondo > kProfundidadMarcadores || !vistos.insert(actual).second) continue;
        const pdf::Objeto* o = doc.objeto(actual);
        if (!o || !o->es_diccionario()) continue;
        ids.push_back(actual);
        const pdf::Diccionario& d = *o->como_diccionario();
        // Next goes in first so that First comes out first: A with child A1 and sibling B gives A,
        // A1, B.
        if (const pdf::Objeto* n = d.obtener("Next"))
            if (auto r = n->como_referencia()) pila.emplace_back(*r, hondo);
        if (const pdf::Objeto* f = d.obtener("First"))
            if (auto r = f->como_referencia()) pila.emplace_back(*r, hondo + 1);
    }
    return ids;
}

Resultado<std::string> escribir_marcadores(std::string_view bytes,
                                           const std::vector<Marcador>& marcadores) {
    return sobre_bytes(bytes, [&](pdf::Documento& d) { return escribir_marcadores(d, marcadores); });
}

Resultado<void> escribir_marcadores(pdf::Documento& doc, const std::vector<Marcador>& marcadores) {
    auto paginas = ids_de_paginas_documento(doc.paginas());
    // An empty list removes the outline from the catalog and leaves PageMode as it was.
    if (marcadores.empty()) {
        BRV_PROBAR(pdf::Diccionario * cat, servicios::catalogo_mut(doc));
        cat->quitar("Outlines");
    } else {
        // The result is not kept: the call makes a catalog that cannot be had fail before any id
        // is reserved.
        BRV_PROBAR_VACIO(servicios::catalogo_mut(doc));
        Escritura e{doc, paginas};
        pdf::IdObjeto raiz = e.reservar();
        BRV_PROBAR(Escritura::Lista l, e.lista(marcadores, raiz));
        pdf::Diccionario d;
        d.fijar("Type", pdf::Objeto::nombre("Outlines"));
        d.fijar("First", pdf::Objeto(l.primero));
        d.fijar("Last", pdf::Objeto(l.ultimo));
        d.fijar("Count", pdf::Objeto(l.visibles));
        doc.fijar(raiz, std::move(d));
        // The catalog is asked for again after the items are in place, and linked only now, so a
        // failed list never becomes the document's outline.
        BRV_PROBAR(pdf::Diccionario * cat, servicios::catalogo_mut(doc));
        cat->fijar("Outlines", pdf::Objeto(raiz));
        // UseOutlines makes the viewer open with the bookmarks panel shown; a mode already in the
        // document is respected.
        if (!cat->contiene("PageMode")) cat->fijar("PageMode", pdf::Objeto::nombre("UseOutlines"));
    }
    // Comes last, when the catalog no longer points to the former outline.
    doc.podar();
    return {};
}

}  // namespace brevian::motor
