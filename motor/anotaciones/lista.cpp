/*
 * Reads the annotations in the pages' /Annots arrays, looks them up by id, threads them into
 * comments with replies and review states, and rewrites the arrays. An entry may be a reference or
 * a dictionary written inside the array. The lookups that return a location see only references,
 * so sacar_de_linea turns inline entries into objects of their own for code that needs one. Other
 * functions work out which annotations hang from others through /IRT and /Parent, which a caller
 * needs before taking some off a page.
 */
#include "motor/anotaciones/lista.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>

#include "motor/comun/documento.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/comun/texto_pdf.hpp"

namespace brevian::motor {

using namespace brevian::pdf;

namespace {

// Follows a reference, so a direct array and an indirect one look alike. A missing page, missing
// key or wrong type gives null, which readers take as a page without annotations. The pointer
// leads into the document, so it must not be kept across a change to that array.
const Array* annots_de(const Documento& doc, IdObjeto pagina) {
    const Diccionario* d = doc.diccionario(pagina);
    const Objeto* a = d ? d->obtener("Annots") : nullptr;
    const Objeto* r = a ? doc.resolver(*a) : nullptr;
    return r ? r->como_array() : nullptr;
}

// The first match wins, in page order and then array order, if an id is repeated. The page index
// in the result starts at zero.
std::optional<UbicacionAnotacion> buscar(const Documento& doc, std::string_view id, bool modelada) {
    auto paginas = ids_de_paginas_documento(doc);
    for (uint64_t i = 0; i < paginas.size(); ++i)
        for (IdObjeto a : anotaciones_de_pagina(doc, paginas[i])) {
            const Diccionario* d = doc.diccionario(a);
            if (!d) continue;
            // With modelada, an entry of another subtype is passed over even if its id matches,
            // and the search continues.
            if (modelada) {
                auto s = d->nombre("Subtype");
                if (!s || !subtipo_modelado(*s)) continue;
            }
            if (id_de_anotacion(*d, doc, a) == id) return UbicacionAnotacion{i, paginas[i], a};
        }
    return std::nullopt;
}

// Compares the reference as written, without resolving it. A missing key or a direct value gives
// false.
bool ref_a(const Diccionario& d, std::string_view clave, IdObjeto id) {
    const Objeto* o = d.obtener(clave);
    auto r = o ? o->como_referencia() : std::nullopt;
    return r && *r == id;
}

}  // namespace

// Inline dictionaries have no object id and cannot appear here, so positions in this result may
// differ from positions in /Annots.
std::vector<IdObjeto> anotaciones_de_pagina(const Documento& doc, IdObjeto pagina) {
    const Array* a = annots_de(doc, pagina);
    return a ? referencias_de_array(*a) : std::vector<IdObjeto>{};
}

// The caller passes only ids, so inline dictionaries are carried over here or they would be lost.
// From [A {x} B {y}] with ids B, C the result is [B {y} C {x}]: y follows B, and x, whose anchor A
// is gone, goes last.
Resultado<void> fijar_anotaciones_de_pagina(Documento& doc, IdObjeto pagina, std::vector<IdObjeto> ids) {
    // Diccionarios en línea del array anterior, cada uno tras la referencia que lo precedía.
    std::vector<std::pair<std::optional<IdObjeto>, Objeto>> en_linea;
    // Copies the inline entries before the page is opened for writing. Entries that are neither a
    // reference nor a dictionary are not carried over.
    if (const Array* viejo = annots_de(doc, pagina)) {
        std::optional<IdObjeto> ancla;
        for (const auto& e : *viejo) {
            if (auto r = e.como_referencia()) ancla = r;
            else if (e.es_diccionario()) en_linea.emplace_back(ancla, e);
        }
    }
    Objeto* o = doc.objeto_mut(pagina);
    if (!o) return fallo("object ID {} {} not found", pagina.numero, pagina.generacion);
    Diccionario* d = o->como_diccionario();
    if (!d) return fallo("object has wrong type; expected type dictionary");
    Array nuevo;
    nuevo.reserve(ids.size() + en_linea.size());
    std::vector<bool> puesto(en_linea.size(), false);
    // The puesto flags keep an inline entry from being inserted twice when ids repeats its anchor.
    auto poner_tras = [&](std::optional<IdObjeto> ancla) {
        for (std::size_t k = 0; k < en_linea.size(); ++k)
            if (!puesto[k] && en_linea[k].first == ancla) {
                nuevo.push_back(en_linea[k].second);
                puesto[k] = true;
            }
    };
    // Entries that came before the first reference have no anchor and stay at the front.
    poner_tras(std::nullopt);
    for (IdObjeto id : ids) {
        nuevo.emplace_back(Referencia{id});
        poner_tras(id);
    }
    for (std::size_t k = 0; k < en_linea.size(); ++k)
        if (!puesto[k]) nuevo.push_back(std::move(en_linea[k].second));
    // An empty result removes the key instead of leaving an empty array. Otherwise the page
    // receives a direct array, even if /Annots was a reference; the array object it pointed to is
    // not modified.
    if (nuevo.empty()) d->quitar("Annots");
    else d->fijar("Annots", Objeto(std::move(nuevo)));
    return {};
}

// The index is the position in the array, while k counts dictionaries only: in [ref {a} ref {b}]
// the indices are 1 and 3 and the counts 0 and 1. The d pointers last only while the array is
// unchanged.
std::vector<AnotacionEnLinea> anotaciones_en_linea(const Documento& doc, IdObjeto pagina) {
    std::vector<AnotacionEnLinea> r;
    const Array* a = annots_de(doc, pagina);
    if (!a) return r;
    std::size_t k = 0;
    for (std::size_t i = 0; i < a->size(); ++i)
        if (const Diccionario* d = (*a)[i].como_diccionario()) r.push_back({i, d, id_en_linea(*d, doc, pagina, k++)});
    return r;
}

// Converts all the inline entries of the page that holds the id, not just the one asked for:
// taking out one would shift the count that id_en_linea receives for those after it. Returns false
// if no page has that id inline.
Resultado<bool> sacar_de_linea(Documento& doc, std::string_view id) {
    for (IdObjeto p : ids_de_paginas_documento(doc)) {
        auto lista = anotaciones_en_linea(doc, p);
        if (std::none_of(lista.begin(), lista.end(), [&](const AnotacionEnLinea& e) { return e.id == id; })) continue;
        const Objeto* annots = doc.diccionario(p)->obtener("Annots");
        const auto ref = annots->como_referencia();
        // Edits a copy, since the entries in lista still point into the original array. Each
        // dictionary is replaced by a reference at the same index, so the order of the page does
        // not change.
        Array nuevo = *annots_de(doc, p);
        for (const AnotacionEnLinea& e : lista) {
            Objeto copia = nuevo[e.indice];
            Diccionario* d = copia.como_diccionario();
            const Objeto* nm = d->obtener("NM");
            const Objeto* nmr = nm ? doc.resolver(*nm) : nullptr;
            auto actual = nmr ? decodificar_texto_pdf(*nmr) : std::nullopt;
            // Writes the id into /NM when it is absent, unreadable or different, so that the
            // object carries the id under which it was listed.
            if (actual != e.id) d->fijar("NM", codificar_texto_pdf(e.id));
            nuevo[e.indice] = Objeto(Referencia{doc.anadir(std::move(copia))});
        }
        // An indirect array is replaced inside its own object, so the page's reference stays
        // valid; a direct one is replaced in the page dictionary.
        if (ref) {
            Objeto* o = doc.objeto_mut(*ref);
            if (!o) return fallo("object ID {} {} not found", ref->numero, ref->generacion);
            *o = Objeto(std::move(nuevo));
        } else {
            BRV_PROBAR(Diccionario * pd, diccionario_mut(doc, p));
            pd->fijar("Annots", Objeto(std::move(nuevo)));
        }
        return true;
    }
    return false;
}

// On each page, references are tried before inline entries. A match that cannot be read does not
// end the search, so a later entry with the same id can still be returned.
std::optional<AnotacionLeida> leer_anotacion_por_id(const Documento& doc, std::string_view id) {
    auto paginas = ids_de_paginas_documento(doc);
    for (uint64_t i = 0; i < paginas.size(); ++i) {
        for (IdObjeto a : anotaciones_de_pagina(doc, paginas[i]))
            if (const Diccionario* d = doc.diccionario(a); d && id_de_anotacion(*d, doc, a) == id)
                if (auto l = leer_anotacion(doc, i, a)) return l;
        for (const AnotacionEnLinea& e : anotaciones_en_linea(doc, paginas[i]))
            if (e.id == id)
                if (auto l = leer_anotacion_de(doc, i, *e.d, e.id)) return l;
    }
    return std::nullopt;
}

// Group members belong to another annotation, like the strikeout of a replacement mark, and are
// not listed as comments. A missing object or one that is not a dictionary gives false.
bool es_de_grupo(const Documento& doc, IdObjeto id) {
    const Objeto* o = doc.objeto(id);
    const Diccionario* d = o ? o->como_diccionario() : nullptr;
    auto rt = d ? d->nombre("RT") : std::nullopt;
    return rt && *rt == "Group";
}

std::optional<UbicacionAnotacion> buscar_anotacion(const Documento& doc, std::string_view id) {
    return buscar(doc, id, false);
}

std::optional<UbicacionAnotacion> buscar_anotacion_modelada(const Documento& doc, std::string_view id) {
    return buscar(doc, id, true);
}

// Works in passes: read the entries, index them, find the root of each reply, sort them into
// comments, replies and states, and finally attach. The maps below hold indices and pointers into
// leidas, so it must not grow after the reading pass.
ListaAnotaciones listar_anotaciones_con_hilos(const Documento& doc) {
    struct Leida {
        AnotacionLeida a;
        std::optional<IdObjeto> id;  // nada: escrita dentro de /Annots
    };
    std::vector<Leida> leidas;
    auto paginas = ids_de_paginas_documento(doc);
    for (uint64_t i = 0; i < paginas.size(); ++i) {
        const Array* annots = annots_de(doc, paginas[i]);
        if (!annots) continue;
        std::size_t k = 0;  // diccionarios escritos en el array
        for (const Objeto& e : *annots) {
            if (auto id = e.como_referencia()) {
                if (es_de_grupo(doc, *id)) continue;
                if (auto a = leer_anotacion(doc, i, *id)) leidas.push_back({std::move(*a), *id});
            } else if (const Diccionario* d = e.como_diccionario()) {
                // The count advances before group members are skipped, so the ids agree with those
                // of anotaciones_en_linea.
                std::string id = id_en_linea(*d, doc, paginas[i], k++);
                auto rt = d->nombre("RT");
                if (rt && *rt == "Group") continue;
                if (auto a = leer_anotacion_de(doc, i, *d, std::move(id))) leidas.push_back({std::move(*a), std::nullopt});
            }
        }
    }

    // Primera leída por objeto y por id.
    std::map<IdObjeto, std::size_t> por_objeto;
    std::unordered_map<std::string, std::size_t> por_id;
    for (std::size_t k = 0; k < leidas.size(); ++k) {
        if (leidas[k].id) por_objeto.emplace(*leidas[k].id, k);
        por_id.emplace(leidas[k].a.anotacion.id, k);
    }
    // An entry with /IRT and a state is not a conversation reply; it is collected separately as a
    // state of its target.
    auto es_respuesta = [&](std::size_t k) { return leidas[k].a.objeto_irt && !leidas[k].a.estado_leido; };
    // Raíz del hilo de cada respuesta, subiendo por /IRT de respuesta en respuesta: el
    // comentario de primer nivel al que lleva, kHuerfana si lleva a algo que no está en la
    // lista, kCiclo si vuelve sobre sí. Cada cadena se recorre una vez (lo ya resuelto se
    // reutiliza).
    constexpr std::size_t kSinResolver = SIZE_MAX, kHuerfana = SIZE_MAX - 1, kCiclo = SIZE_MAX - 2,
                          kEnCamino = SIZE_MAX - 3;
    std::vector<std::size_t> raiz(leidas.size(), kSinResolver);
    std::vector<std::size_t> camino;
    // Example: 0 is a comment, 1 answers 0 and 2 answers 1. The walk from 1 reaches 0 and stores
    // root 0; the walk from 2 stops at 1, already resolved, and also stores 0.
    for (std::size_t k = 0; k < leidas.size(); ++k) {
        if (!es_respuesta(k) || raiz[k] != kSinResolver) continue;
        camino.clear();
        std::size_t x = k, fin = kSinResolver;
        while (true) {
            // This test has to come before the next one, which would take the mark for a finished
            // result. Marks from earlier walks have been overwritten by then, so finding one means
            // that this walk has closed a loop.
            if (raiz[x] == kEnCamino) {
                fin = kCiclo;
                break;
            }
            if (raiz[x] != kSinResolver) {
                fin = raiz[x];
                break;
            }
            if (!es_respuesta(x)) {
                fin = x;
                break;
            }
            raiz[x] = kEnCamino;
            camino.push_back(x);
            auto it = por_objeto.find(*leidas[x].a.objeto_irt);
            if (it == por_objeto.end()) {
                fin = kHuerfana;
                break;
            }
            x = it->second;
        }
        // The whole path receives the same result, so a reply that merely leads into a cycle
        // counts as part of it: with 0 and 1 answering each other and 2 answering 0, all three get
        // kCiclo.
        for (std::size_t c : camino) raiz[c] = fin;
    }

    std::map<IdObjeto, std::string> estados;  // el último de revisión gana
    std::map<IdObjeto, std::vector<const Anotacion*>> respuestas_estado;
    std::map<std::size_t, std::vector<const Anotacion*>> respuestas;
    ListaAnotaciones r;
    for (std::size_t k = 0; k < leidas.size(); ++k) {
        auto& l = leidas[k];
        // Records the direct parent, not the root, so the nesting can still be recovered after the
        // replies are flattened below.
        if (l.a.objeto_irt) {
            if (auto it = por_objeto.find(*l.a.objeto_irt); it != por_objeto.end())
                l.a.anotacion.responde_a = leidas[it->second].a.anotacion.id;
        }
        if (l.a.objeto_irt && l.a.estado_leido) {
            // Las marcas de visto (modelo Marked) no cambian el estado de revisión.
            if (modelo_de_estado(*l.a.estado_leido, l.a.modelo_estado_leido) == "Review")
                estados[*l.a.objeto_irt] = *l.a.estado_leido;
            l.a.anotacion.estado = l.a.estado_leido;
            l.a.anotacion.modelo_estado = l.a.modelo_estado_leido;
            respuestas_estado[*l.a.objeto_irt].push_back(&l.a.anotacion);
        } else if (l.a.objeto_irt) {
            if (raiz[k] == kCiclo) {
                // En un ciclo no hay comentario de primer nivel: sale como uno, con su
                // responde_a, y se cuenta.
                r.anotaciones.push_back(l.a.anotacion);
                ++r.en_ciclo;
            } else if (raiz[k] != kHuerfana) {
                // Replies of any depth go into one flat list under the root, in reading order.
                // Orphans are left out of the result.
                respuestas[raiz[k]].push_back(&l.a.anotacion);
            }
        } else {
            r.anotaciones.push_back(l.a.anotacion);
        }
    }
    // Adds to the annotation the state replies aimed at its object, whatever their model, and sets
    // its own state only if one of them follows the Review model.
    auto con_estados = [&](Anotacion& a, IdObjeto o) {
        if (auto it = respuestas_estado.find(o); it != respuestas_estado.end())
            for (const Anotacion* x : it->second) a.estados.push_back(*x);
        if (auto it = estados.find(o); it != estados.end()) a.estado = it->second;
    };
    // Una respuesta puede llevar su propio estado (otra respuesta de estado que apunta a ella).
    for (std::size_t k = 0; k < leidas.size(); ++k)
        if (es_respuesta(k) && leidas[k].id && raiz[k] != kCiclo && raiz[k] != kHuerfana &&
            por_objeto.at(*leidas[k].id) == k)
            con_estados(leidas[k].a.anotacion, *leidas[k].id);
    // Has to run after the replies have received their states, because they are copied into the
    // comment here and later changes would not reach the copy.
    for (auto& a : r.anotaciones) {
        // Entries from a cycle carry responde_a and get neither replies nor states here.
        if (a.responde_a) continue;
        // The lookup cannot miss, as each entry of r was copied from leidas, whose ids are all
        // indexed.
        const std::size_t k = por_id.at(a.id);
        if (auto it = respuestas.find(k); it != respuestas.end())
            for (const Anotacion* x : it->second) a.respuestas.push_back(*x);
        if (!leidas[k].id) continue;  // nada puede responder por /IRT a lo que no es objeto
        con_estados(a, *leidas[k].id);
    }
    return r;
}

std::vector<Anotacion> listar_anotaciones(const Documento& doc) { return listar_anotaciones_con_hilos(doc).anotaciones; }

Resultado<std::vector<Anotacion>> listar_anotaciones_pdf(std::string_view bytes) {
    BRV_PROBAR(auto doc, cargar_documento(bytes));
    return listar_anotaciones(doc);
}

// Drops the ids in quitar and those whose /Parent is one of them, so popups go with their
// annotation: from A, the popup of A and B, removing A leaves B. Replies are not followed through
// /IRT, and ids without a readable dictionary are kept.
std::vector<IdObjeto> anotaciones_no_dependientes(const Documento& doc, const std::vector<IdObjeto>& ids,
                                                  const std::vector<IdObjeto>& quitar) {
    std::set<IdObjeto> fuera(quitar.begin(), quitar.end());
    std::vector<IdObjeto> r;
    for (IdObjeto id : ids) {
        if (fuera.contains(id)) continue;
        const Objeto* o = doc.objeto(id);
        const Diccionario* d = o ? o->como_diccionario() : nullptr;
        const Objeto* p = d ? d->obtener("Parent") : nullptr;
        auto pr = p ? p->como_referencia() : std::nullopt;
        if (pr && fuera.contains(*pr)) continue;
        r.push_back(id);
    }
    return r;
}

// Returns the members whose /IRT points directly at cabeza, in the order of ids. Ordinary replies
// do not qualify.
std::vector<IdObjeto> miembros_de_grupo(const Documento& doc, const std::vector<IdObjeto>& ids, IdObjeto cabeza) {
    std::vector<IdObjeto> r;
    for (IdObjeto id : ids) {
        if (!es_de_grupo(doc, id)) continue;
        // es_de_grupo was true, so the object exists and is a dictionary; without that check this
        // dereference could hit null.
        const Diccionario* d = doc.objeto(id)->como_diccionario();
        if (ref_a(*d, "IRT", cabeza)) r.push_back(id);
    }
    return r;
}

// Collects the roots and whatever reaches them through /IRT or /Parent at any depth, among the
// referenced annotations of this one page. The roots come first, without duplicates.
Resultado<std::vector<IdObjeto>> dependientes_de(const Documento& doc, IdObjeto pagina, std::vector<IdObjeto> raices) {
    std::vector<IdObjeto> conjunto;
    std::set<IdObjeto> vistos;
    for (IdObjeto r : raices)
        if (vistos.insert(r).second) conjunto.push_back(r);
    auto lista = anotaciones_de_pagina(doc, pagina);
    // Runs parallel to lista, with the same index for an id and its dictionary. One missing or
    // mistyped entry makes the whole call fail, so the caller does not get a partial set.
    std::vector<const Diccionario*> dics;
    dics.reserve(lista.size());
    for (IdObjeto a : lista) {
        const Objeto* o = doc.objeto(a);
        if (!o) return fallo("object ID {} {} not found", a.numero, a.generacion);
        const Objeto* r = doc.resolver(*o);
        const Diccionario* d = r ? r->como_diccionario() : nullptr;
        if (!d) return fallo("object has wrong type; expected type dictionary");
        dics.push_back(d);
    }
    // The vector grows while it is traversed, hence the index instead of an iterator. If R2
    // answers R1 and R1 answers A, the pass for A adds R1 and the pass for R1 adds R2, even when
    // R2 comes first on the page. vistos admits each id once, so cycles end.
    for (std::size_t k = 0; k < conjunto.size(); ++k) {
        IdObjeto e = conjunto[k];
        for (std::size_t i = 0; i < lista.size(); ++i)
            if ((ref_a(*dics[i], "IRT", e) || ref_a(*dics[i], "Parent", e)) && vistos.insert(lista[i]).second)
                conjunto.push_back(lista[i]);
    }
    return conjunto;
}

}  // namespace brevian::motor
