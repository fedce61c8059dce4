// Textos de sustitución de la estructura lógica: ActualText, Alt y E de los elementos cuyo
// contenido se quitó, o de todos.
#include <map>
#include <set>

#include "motor/censura/oculto.hpp"

namespace brevian::motor::censura {

using pdf::Diccionario;
using pdf::IdObjeto;
using pdf::Objeto;

namespace {

bool con_textos(const Diccionario& d) { return d.contiene("ActualText") || d.contiene("Alt") || d.contiene("E"); }

struct Recorrido {
    const pdf::Documento& doc;
    const McidsTocados& mcids;
    const std::set<IdObjeto>& anotaciones;
    bool todos;
    std::set<IdObjeto> vistos;
    std::vector<IdObjeto> cambiar;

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
    bool visitar(const Objeto& nodo, std::optional<IdObjeto> pagina, int profundidad) {
        if (profundidad > 256) return false;
        if (auto n = nodo.como_entero()) return mcid_tocado(*n, pagina);
        auto ref = nodo.como_referencia();
        if (ref && !vistos.insert(*ref).second) return false;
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
            const Objeto* kr = k->es_referencia() ? doc.resolver(*k) : k;
            if (kr && kr->como_array()) {
                for (const Objeto& e : *kr->como_array()) tocado = visitar(e, pagina, profundidad + 1) || tocado;
            } else {
                tocado = visitar(*k, pagina, profundidad + 1);
            }
        }
        if ((tocado || todos) && ref && con_textos(*d)) cambiar.push_back(*ref);
        return tocado;
    }
};

}  // namespace

Resultado<uint64_t> quitar_textos_de_estructura(Diario& diario, const McidsTocados& mcids,
                                                const std::set<IdObjeto>& anotaciones, bool todos) {
    pdf::Documento& doc = diario.doc();
    const Diccionario* cat = doc.catalogo();
    const Objeto* raiz = cat ? cat->obtener("StructTreeRoot") : nullptr;
    const Diccionario* rd = raiz ? doc.diccionario(*raiz) : nullptr;
    const Objeto* k = rd ? rd->obtener("K") : nullptr;
    if (!k || (!todos && mcids.empty() && anotaciones.empty())) return uint64_t{0};
    Recorrido r{doc, mcids, anotaciones, todos, {}, {}};
    if (auto id = raiz->como_referencia()) r.vistos.insert(*id);
    Diccionario inicio;
    inicio.anadir("K", *k);
    r.visitar(Objeto(std::move(inicio)), std::nullopt, 0);
    for (IdObjeto id : r.cambiar) {
        BRV_PROBAR(Diccionario * d, pdf::diccionario_mut(doc, id));
        for (const char* clave : {"ActualText", "Alt", "E"}) d->quitar(clave);
    }
    return uint64_t{r.cambiar.size()};
}

}  // namespace brevian::motor::censura
