#include "motor/paginas/tamanos.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>
#include <vector>

namespace brevian::motor {

namespace {

using pdf::IdObjeto;

constexpr int kMaxNiveles = 64;

bool mismo(IdObjeto a, IdObjeto b) { return a.numero == b.numero && a.generacion == b.generacion; }

// Diccionario (no flujo) del objeto indirecto, o nullptr.
const pdf::Diccionario* diccionario_llano(const pdf::Documento& doc, IdObjeto id) {
    const pdf::Objeto* o = doc.objeto(id);
    if (!o || !o->es_diccionario()) return nullptr;
    return o->como_diccionario();
}

// Un número como lo lee el visor: enteros de 32 bits y reales en float; nada si no lo es o
// se sale de lo que el visor lee igual.
std::optional<float> numero(const pdf::Documento& doc, const pdf::Objeto& o) {
    const pdf::Objeto* r = o.es_referencia() ? doc.resolver(o) : &o;
    if (!r) return std::nullopt;
    if (r->es_entero()) {
        int64_t e = *r->como_entero();
        if (e > INT_MAX || e < -INT_MAX) return std::nullopt;
        return static_cast<float>(e);
    }
    if (r->es_real()) {
        double v = *r->como_numero();
        if (!std::isfinite(v) || std::fabs(v) > 1e30) return std::nullopt;
        return static_cast<float>(v);
    }
    return std::nullopt;
}

struct Caja {
    float izq = 0, abajo = 0, der = 0, arriba = 0;
    bool vacia() const { return izq >= der || abajo >= arriba; }
};

// Estado de un atributo heredable: ausente en toda la cadena, su valor, o algo raro.
enum class Hallado { No, Si, Raro };

// La página y sus antecesores por /Parent, leídos a medida que hacen falta: las claves que
// se buscan en la misma página recorren la cadena una sola vez.
class Linaje {
public:
    Linaje(const pdf::Documento& doc, IdObjeto pagina) : doc_(doc), siguiente_(pagina) {}

    // Diccionario del nivel n, o nullptr donde acaba la cadena; entonces `fin` dice si acaba
    // sin /Parent (No) o de forma rara (un ciclo, un padre que no se lee o que no es una
    // referencia, o demasiados niveles).
    const pdf::Diccionario* nivel(std::size_t n, Hallado& fin) {
        while (n >= nodos_.size() && fin_ == Hallado::Si) extender();
        if (n < nodos_.size()) return nodos_[n];
        fin = fin_;
        return nullptr;
    }

private:
    void extender() {
        if (nodos_.size() > std::size_t(kMaxNiveles)) {
            fin_ = Hallado::Raro;
            return;
        }
        for (const IdObjeto& v : ids_)
            if (mismo(v, siguiente_)) {
                fin_ = Hallado::Raro;
                return;
            }
        const pdf::Diccionario* d = diccionario_llano(doc_, siguiente_);
        if (!d) {
            fin_ = Hallado::Raro;
            return;
        }
        ids_.push_back(siguiente_);
        nodos_.push_back(d);
        const pdf::Objeto* padre = d->obtener("Parent");
        if (!padre) {
            fin_ = Hallado::No;
            return;
        }
        auto ref = padre->como_referencia();
        if (!ref) {
            fin_ = Hallado::Raro;
            return;
        }
        siguiente_ = *ref;
    }

    const pdf::Documento& doc_;
    IdObjeto siguiente_;
    Hallado fin_ = Hallado::Si;  // Si: la cadena sigue
    std::vector<IdObjeto> ids_;
    std::vector<const pdf::Diccionario*> nodos_;
};

// El valor de la clave en la página o en el primer antecesor por /Parent que la tiene.
Hallado heredado(const pdf::Documento& doc, Linaje& linaje, std::string_view clave, const pdf::Objeto*& valor) {
    for (std::size_t n = 0;; ++n) {
        Hallado fin = Hallado::Raro;
        const pdf::Diccionario* d = linaje.nivel(n, fin);
        if (!d) return fin;
        if (const pdf::Objeto* v = d->obtener(clave)) {
            const pdf::Objeto* r = v->es_referencia() ? doc.resolver(*v) : v;
            if (!r || r->es_nulo()) return Hallado::Raro;
            valor = r;
            return Hallado::Si;
        }
    }
}

// Caja heredada, normalizada; la ausente queda vacía.
std::optional<Caja> caja(const pdf::Documento& doc, Linaje& linaje, std::string_view clave) {
    const pdf::Objeto* v = nullptr;
    switch (heredado(doc, linaje, clave, v)) {
        case Hallado::No: return Caja{};
        case Hallado::Raro: return std::nullopt;
        case Hallado::Si: break;
    }
    const pdf::Array* a = v->como_array();
    if (!a || a->size() != 4) return std::nullopt;
    float n[4];
    for (std::size_t i = 0; i < 4; ++i) {
        auto x = numero(doc, (*a)[i]);
        if (!x) return std::nullopt;
        n[i] = *x;
    }
    Caja c{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]), std::max(n[1], n[3])};
    return c;
}

}  // namespace

std::optional<std::vector<IdObjeto>> paginas_en_orden(const pdf::Documento& doc) {
    const pdf::Diccionario* cat = doc.catalogo();
    if (!cat) return std::nullopt;
    const pdf::Objeto* p = cat->obtener("Pages");
    auto raiz = p ? p->como_referencia() : std::nullopt;
    if (!raiz) return std::nullopt;
    std::vector<IdObjeto> hojas;
    std::set<std::pair<uint32_t, uint16_t>> nodos;
    // Pila de (nodo, siguiente hijo, nivel): recorrido en profundidad en el orden de /Kids.
    struct Marco {
        IdObjeto nodo;
        const pdf::Array* hijos;
        std::size_t siguiente;
    };
    auto hijos_de = [&](IdObjeto id) -> const pdf::Array* {
        const pdf::Diccionario* d = diccionario_llano(doc, id);
        if (!d) return nullptr;
        if (d->contiene("Type") && !d->es_tipo("Pages")) return nullptr;
        const pdf::Objeto* k = d->obtener("Kids");
        const pdf::Objeto* r = k ? (k->es_referencia() ? doc.resolver(*k) : k) : nullptr;
        return r ? r->como_array() : nullptr;
    };
    const pdf::Array* h = hijos_de(*raiz);
    if (!h) return std::nullopt;
    nodos.insert({raiz->numero, raiz->generacion});
    std::vector<Marco> pila{{*raiz, h, 0}};
    while (!pila.empty()) {
        Marco& m = pila.back();
        if (m.siguiente == m.hijos->size()) {
            pila.pop_back();
            continue;
        }
        const pdf::Objeto& hijo = (*m.hijos)[m.siguiente++];
        auto id = hijo.como_referencia();
        if (!id) return std::nullopt;
        const pdf::Diccionario* d = diccionario_llano(doc, *id);
        if (!d) return std::nullopt;
        const pdf::Objeto* padre = d->obtener("Parent");
        auto ref_padre = padre ? padre->como_referencia() : std::nullopt;
        if (!ref_padre || !mismo(*ref_padre, m.nodo)) return std::nullopt;
        if (!d->contiene("Kids")) {
            if (d->contiene("Type") && !d->es_tipo("Page")) return std::nullopt;
            hojas.push_back(*id);
            continue;
        }
        if (!nodos.insert({id->numero, id->generacion}).second) return std::nullopt;
        if (pila.size() >= std::size_t(kMaxNiveles)) return std::nullopt;
        const pdf::Array* nietos = hijos_de(*id);
        if (!nietos) return std::nullopt;
        pila.push_back({*id, nietos, 0});
    }
    // Los nodos se leyeron donde dice la tabla de referencias: si hubo que buscarlos fuera,
    // el visor puede estar viendo otros objetos.
    if (!doc.xref_integra()) return std::nullopt;
    return hojas;
}

std::optional<std::pair<float, float>> tamano_visible(const pdf::Documento& doc, IdObjeto pagina) {
    Linaje linaje(doc, pagina);
    auto media = caja(doc, linaje, "MediaBox");
    if (!media) return std::nullopt;
    if (media->vacia()) *media = Caja{0, 0, 612, 792};
    auto recorte = caja(doc, linaje, "CropBox");
    if (!recorte) return std::nullopt;
    Caja b = *media;
    if (!recorte->vacia()) {
        b = Caja{std::max(recorte->izq, media->izq), std::max(recorte->abajo, media->abajo),
                 std::min(recorte->der, media->der), std::min(recorte->arriba, media->arriba)};
        if (b.izq > b.der || b.abajo > b.arriba) b = Caja{};
    }
    float ancho = b.der - b.izq, alto = b.arriba - b.abajo;
    const pdf::Objeto* g = nullptr;
    int giro = 0;
    switch (heredado(doc, linaje, "Rotate", g)) {
        case Hallado::Raro: return std::nullopt;
        case Hallado::No: break;
        case Hallado::Si: {
            int64_t grados = 0;
            if (g->es_entero()) {
                grados = *g->como_entero();
                if (grados > INT_MAX || grados < -INT_MAX) return std::nullopt;
            } else if (g->es_real()) {
                double v = *g->como_numero();
                if (!std::isfinite(v) || std::fabs(v) > 2e9) return std::nullopt;
                grados = static_cast<int64_t>(v);
            } else {
                return std::nullopt;
            }
            giro = static_cast<int>((grados / 90) % 4);
            if (giro < 0) giro += 4;
        }
    }
    if (giro == 1 || giro == 3) std::swap(ancho, alto);
    return std::pair{ancho, alto};
}

}  // namespace brevian::motor
