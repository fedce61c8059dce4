// Textos de sustitución de la estructura lógica: ActualText, Alt y E de los elementos cuyo
// contenido se quitó, o de todos.
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "motor/censura/oculto.hpp"

namespace brevian::motor::censura {

using pdf::Diccionario;
using pdf::IdObjeto;
using pdf::Objeto;

namespace {

bool con_textos(const Diccionario& d) { return d.contiene("ActualText") || d.contiene("Alt") || d.contiene("E"); }

// Dónde está un elemento: el objeto indirecto que lo guarda y, si va escrito dentro de él, el
// camino de claves (/K) e índices hasta él.
struct Lugar {
    IdObjeto dueno;
    std::vector<std::variant<std::string, std::size_t>> camino;

    Lugar con(std::variant<std::string, std::size_t> paso) const {
        Lugar l = *this;
        l.camino.push_back(std::move(paso));
        return l;
    }
};

struct Recorrido {
    const pdf::Documento& doc;
    const McidsTocados& mcids;
    const std::set<IdObjeto>& anotaciones;
    bool todos;
    std::set<IdObjeto> vistos;
    std::vector<Lugar> cambiar;

    bool mcid_tocado(int64_t mcid, std::optional<IdObjeto> pagina) const {
        if (pagina) {
            auto it = mcids.find(*pagina);
            return it != mcids.end() && it->second.contains(mcid);
        }
        // Sin página conocida, cualquiera de las tocadas.
        for (const auto& [pg, s] : mcids)
            if (s.contains(mcid)) return true;
        return false;
    }

    // ¿Se tocó algo del contenido de este nodo (elemento, referencia de contenido o de objeto)?
    // `lugar` es el del nodo si va escrito dentro de otro objeto.
    bool visitar(const Objeto& nodo, Lugar lugar, std::optional<IdObjeto> pagina, int profundidad) {
        if (profundidad > 256) return false;
        if (auto n = nodo.como_entero()) return mcid_tocado(*n, pagina);
        auto ref = nodo.como_referencia();
        if (ref && !vistos.insert(*ref).second) return false;
        if (ref) lugar = Lugar{*ref, {}};
        const Diccionario* d = ref ? doc.diccionario(*ref) : nodo.como_diccionario();
        if (!d) return false;
        if (const Objeto* pg = d->obtener("Pg"); pg && pg->como_referencia()) pagina = pg->como_referencia();
        const Objeto* tipo = d->obtener("Type");
        if (tipo && tipo->es_nombre("MCR")) {
            const Objeto* m = d->obtener("MCID");
            return m && m->como_entero() && mcid_tocado(*m->como_entero(), pagina);
        }
        if (tipo && tipo->es_nombre("OBJR")) {
            const Objeto* o = d->obtener("Obj");
            return o && o->como_referencia() && anotaciones.contains(*o->como_referencia());
        }
        bool tocado = false;
        if (const Objeto* k = d->obtener("K")) {
            // Un /K indirecto que es un array guarda él sus elementos escritos dentro.
            auto kref = k->como_referencia();
            const Objeto* kr = kref ? doc.resolver(*k) : k;
            if (kr && kr->como_array()) {
                Lugar del_array = kref ? Lugar{*kref, {}} : lugar.con("K");
                const pdf::Array& a = *kr->como_array();
                for (std::size_t i = 0; i < a.size(); ++i)
                    tocado = visitar(a[i], del_array.con(i), pagina, profundidad + 1) || tocado;
            } else {
                tocado = visitar(*k, lugar.con("K"), pagina, profundidad + 1);
            }
        }
        if ((tocado || todos) && con_textos(*d)) cambiar.push_back(std::move(lugar));
        return tocado;
    }
};

// El diccionario de ese lugar, para cambiarlo (marca su objeto como tocado).
Resultado<Diccionario*> diccionario_en(pdf::Documento& doc, const Lugar& l) {
    Objeto* o = doc.objeto_mut(l.dueno);
    for (const auto& paso : l.camino) {
        if (!o) break;
        if (const auto* clave = std::get_if<std::string>(&paso)) {
            Diccionario* d = o->como_diccionario();
            o = d ? d->obtener(*clave) : nullptr;
        } else {
            pdf::Array* a = o->como_array();
            const std::size_t i = std::get<std::size_t>(paso);
            o = a && i < a->size() ? &(*a)[i] : nullptr;
        }
    }
    Diccionario* d = o ? o->como_diccionario() : nullptr;
    if (!d) return fallo("no se encuentra el elemento de la estructura en el objeto {} {}", l.dueno.numero,
                         l.dueno.generacion);
    return d;
}

}  // namespace

Resultado<uint64_t> quitar_textos_de_estructura(Diario& diario, const McidsTocados& mcids,
                                                const std::set<IdObjeto>& anotaciones, bool todos) {
    pdf::Documento& doc = diario.doc();
    const Diccionario* cat = doc.catalogo();
    const Objeto* raiz = cat ? cat->obtener("StructTreeRoot") : nullptr;
    const Diccionario* rd = raiz ? doc.diccionario(*raiz) : nullptr;
    const Objeto* k = rd ? rd->obtener("K") : nullptr;
    if (!k || (!todos && mcids.empty() && anotaciones.empty())) return uint64_t{0};
    // La raíz es un objeto, o va escrita dentro del catálogo.
    Lugar lugar_raiz;
    if (auto id = raiz->como_referencia()) {
        lugar_raiz.dueno = *id;
    } else {
        const Objeto* rc = doc.trailer.obtener("Root");
        auto cat_id = rc ? rc->como_referencia() : std::nullopt;
        if (!cat_id) return uint64_t{0};
        lugar_raiz = Lugar{*cat_id, {std::string("StructTreeRoot")}};
    }
    Recorrido r{doc, mcids, anotaciones, todos, {}, {}};
    if (auto id = raiz->como_referencia()) r.vistos.insert(*id);
    Diccionario inicio;
    inicio.anadir("K", *k);
    r.visitar(Objeto(std::move(inicio)), lugar_raiz, std::nullopt, 0);
    for (const Lugar& l : r.cambiar) {
        BRV_PROBAR(Diccionario * d, diccionario_en(doc, l));
        for (const char* clave : {"ActualText", "Alt", "E"}) d->quitar(clave);
    }
    return uint64_t{r.cambiar.size()};
}

}  // namespace brevian::motor::censura
