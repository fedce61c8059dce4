#include "motor/comun/tamanos.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cctype>
#include <set>
#include <string_view>
#include <vector>

#include "motor/pdf/contenido.hpp"
#include "motor/pdf/lexico.hpp"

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

// --- Lectura por encima de las hojas ---------------------------------------------------------
//
// Las hojas del árbol (miles en un documento largo) se miran en sus bytes sin analizarlas: sólo
// las claves que cuentan para el árbol y el tamaño, y solo si todo es de la forma corriente.
// Cualquier otra cosa (nombres con #, claves repetidas, valores indirectos, un flujo, lo que no
// se entiende) hace que esa hoja se lea con el modelo, como antes.

enum class Estado : uint8_t { Ausente, Valor, Raro };

struct Hoja {
    Estado tipo = Estado::Ausente;
    std::string_view nombre_tipo;
    bool kids = false;
    Estado padre = Estado::Ausente;
    IdObjeto id_padre{};
    Estado media = Estado::Ausente, recorte = Estado::Ausente, giro = Estado::Ausente;
    Caja caja_media, caja_recorte;
    int64_t grados = 0;
};

class Escaner {
public:
    explicit Escaner(std::string_view d) : d_(d) {}

    bool hoja(Hoja& h) {
        blancos();
        if (!dos('<', '<')) return false;
        uint32_t vistas = 0;  // claves que cuentan, para ver las repetidas
        for (;;) {
            blancos();
            if (i_ >= d_.size()) return false;
            if (dos('>', '>')) break;
            if (d_[i_] != '/') return false;
            std::string_view clave = palabra(1);
            if (clave.find('#') != std::string_view::npos) return false;
            int k = indice_clave(clave);
            if (k >= 0) {
                if (vistas & (1u << k)) return false;
                vistas |= 1u << k;
            }
            blancos();
            switch (k) {
                case 0:  // Type
                    if (i_ < d_.size() && d_[i_] == '/') {
                        h.nombre_tipo = palabra(1);
                        if (h.nombre_tipo.find('#') != std::string_view::npos) return false;
                        h.tipo = Estado::Valor;
                    } else {
                        h.tipo = Estado::Raro;
                        if (!saltar(0)) return false;
                    }
                    break;
                case 1:  // Kids
                    h.kids = true;
                    if (!saltar(0)) return false;
                    break;
                case 2: {  // Parent
                    std::size_t antes = i_;
                    if (referencia(h.id_padre)) {
                        h.padre = Estado::Valor;
                    } else {
                        i_ = antes;
                        h.padre = Estado::Raro;
                        if (!saltar(0)) return false;
                    }
                    break;
                }
                case 3:
                case 4: {  // MediaBox, CropBox
                    Caja& c = k == 3 ? h.caja_media : h.caja_recorte;
                    if (!caja(c)) return false;
                    (k == 3 ? h.media : h.recorte) = Estado::Valor;
                    break;
                }
                case 5: {  // Rotate
                    std::string_view t = palabra(0);
                    if (t.empty()) return false;
                    if (!numero_giro(t, h)) return false;
                    if (siguen_r()) return false;  // una referencia: la lee el modelo
                    h.giro = Estado::Valor;
                    break;
                }
                default:
                    if (!saltar(0)) return false;
            }
        }
        // Un diccionario con flujo no es una página: eso lo decide el modelo.
        blancos();
        return d_.substr(i_, 6) != "stream";
    }

private:
    static int indice_clave(std::string_view c) {
        switch (c.size()) {
            case 4: return c == "Type" ? 0 : c == "Kids" ? 1 : -1;
            case 6: return c == "Parent" ? 2 : c == "Rotate" ? 5 : -1;
            case 7: return c == "CropBox" ? 4 : -1;
            case 8: return c == "MediaBox" ? 3 : -1;
            default: return -1;
        }
    }

    void blancos() {
        while (i_ < d_.size()) {
            unsigned char c = static_cast<unsigned char>(d_[i_]);
            if (pdf::detalle::es_blanco(c)) {
                ++i_;
            } else if (c == '%') {
                while (i_ < d_.size() && d_[i_] != '\n' && d_[i_] != '\r') ++i_;
            } else {
                break;
            }
        }
    }
    bool dos(char a, char b) {
        if (i_ + 1 < d_.size() && d_[i_] == a && d_[i_ + 1] == b) {
            i_ += 2;
            return true;
        }
        return false;
    }
    // Caracteres regulares desde i_ + salto (el de un nombre es la barra).
    std::string_view palabra(std::size_t salto) {
        std::size_t ini = i_ + salto;
        std::size_t j = ini;
        while (j < d_.size() && pdf::detalle::es_regular(static_cast<unsigned char>(d_[j]))) ++j;
        i_ = j;
        return d_.substr(ini, j - ini);
    }
    static bool entero_simple(std::string_view t, uint64_t& v) {
        if (t.empty() || t.size() > 10) return false;
        v = 0;
        for (char c : t) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + uint64_t(c - '0');
        }
        return true;
    }
    // ¿Siguen "G R" tras un entero? Entonces lo que se leía como número era una referencia.
    bool siguen_r() {
        std::size_t antes = i_;
        blancos();
        std::string_view g = palabra(0);
        blancos();
        std::string_view r = palabra(0);
        i_ = antes;
        uint64_t v = 0;
        return entero_simple(g, v) && r == "R";
    }
    bool referencia(IdObjeto& id) {
        uint64_t n = 0, g = 0;
        if (!entero_simple(palabra(0), n) || n > 0xFFFFFFFFull) return false;
        blancos();
        if (!entero_simple(palabra(0), g) || g > 0xFFFF) return false;
        blancos();
        if (palabra(0) != "R") return false;
        id = IdObjeto{static_cast<uint32_t>(n), static_cast<uint16_t>(g)};
        return true;
    }
    // Un número como lo lee el modelo y lo convierte numero(): nada si no lo es o se sale.
    static std::optional<float> numero(std::string_view t) {
        if (uint64_t v = 0; entero_simple(t, v)) {
            if (v > uint64_t(INT_MAX)) return std::nullopt;
            return static_cast<float>(v);
        }
        if (t.empty()) return std::nullopt;
        unsigned char c0 = static_cast<unsigned char>(t[0]);
        if (!((c0 >= '0' && c0 <= '9') || c0 == '+' || c0 == '-' || c0 == '.')) return std::nullopt;
        auto v = pdf::numero_pdf(t);
        if (!v) return std::nullopt;
        if (t.find('.') == std::string_view::npos) {
            if (*v > INT_MAX || *v < -INT_MAX) return std::nullopt;
        } else if (!std::isfinite(*v) || std::fabs(*v) > 1e30) {
            return std::nullopt;
        }
        return static_cast<float>(*v);
    }
    bool numero_giro(std::string_view t, Hoja& h) {
        unsigned char c0 = static_cast<unsigned char>(t[0]);
        if (!((c0 >= '0' && c0 <= '9') || c0 == '+' || c0 == '-' || c0 == '.')) return false;
        auto v = pdf::numero_pdf(t);
        if (!v) return false;
        if (t.find('.') == std::string_view::npos) {
            if (*v > INT_MAX || *v < -INT_MAX) return false;
        } else if (!std::isfinite(*v) || std::fabs(*v) > 2e9) {
            return false;
        }
        h.grados = static_cast<int64_t>(*v);
        return true;
    }
    // [a b c d] de cuatro números directos.
    bool caja(Caja& c) {
        if (i_ >= d_.size() || d_[i_] != '[') return false;
        ++i_;
        float n[4];
        for (int k = 0; k < 4; ++k) {
            blancos();
            auto x = numero(palabra(0));
            if (!x) return false;
            n[k] = *x;
        }
        blancos();
        if (i_ >= d_.size() || d_[i_] != ']') return false;
        ++i_;
        c = Caja{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]), std::max(n[1], n[3])};
        return true;
    }
    // Salta un valor cualquiera; falso si no es de los que el modelo lee sin dudar.
    bool saltar(int nivel) {
        if (nivel > 32) return false;
        blancos();
        if (i_ >= d_.size()) return false;
        char c = d_[i_];
        if (c == '/') {
            palabra(1);
            return true;
        }
        if (c == '(') return cadena();
        if (c == '[') {
            ++i_;
            for (;;) {
                blancos();
                if (i_ >= d_.size()) return false;
                if (d_[i_] == ']') {
                    ++i_;
                    return true;
                }
                if (!saltar(nivel + 1)) return false;
            }
        }
        if (c == '<') {
            if (dos('<', '<')) {
                for (;;) {
                    blancos();
                    if (i_ >= d_.size()) return false;
                    if (dos('>', '>')) return true;
                    if (d_[i_] != '/') return false;
                    palabra(1);
                    if (!saltar(nivel + 1)) return false;
                }
            }
            ++i_;
            while (i_ < d_.size() && d_[i_] != '>') {
                unsigned char h = static_cast<unsigned char>(d_[i_++]);
                if (!std::isxdigit(h) && !pdf::detalle::es_blanco(h)) return false;
            }
            if (i_ >= d_.size()) return false;
            ++i_;
            return true;
        }
        std::string_view t = palabra(0);
        if (t.empty()) return false;
        if (t == "true" || t == "false" || t == "null") return true;
        uint64_t n = 0;
        if (entero_simple(t, n)) {
            // Entero, o "N G R".
            std::size_t antes = i_;
            blancos();
            std::string_view g = palabra(0);
            blancos();
            if (entero_simple(g, n) && palabra(0) == "R") return true;
            i_ = antes;
            return true;
        }
        return pdf::numero_pdf(t).has_value();
    }
    bool cadena() {
        ++i_;
        int nivel = 1;
        while (i_ < d_.size()) {
            char c = d_[i_++];
            if (c == '\\') {
                if (i_ >= d_.size()) return false;
                ++i_;
            } else if (c == '(') {
                ++nivel;
            } else if (c == ')' && --nivel == 0) {
                return true;
            }
        }
        return false;
    }

    std::string_view d_;
    std::size_t i_ = 0;
};

// La hoja leída por encima, o nada si hay que leerla con el modelo.
std::optional<Hoja> hoja_por_encima(const pdf::Documento& doc, IdObjeto id) {
    auto texto = doc.texto_sin_analizar(id);
    if (!texto) return std::nullopt;
    Hoja h;
    if (!Escaner(*texto).hoja(h)) return std::nullopt;
    return h;
}

// Lo heredable de un nodo intermedio para las hojas que cuelgan de él: el valor que vale en él
// o en sus antecesores, leído con el modelo como para cualquier página.
struct Herencia {
    Hallado estado = Hallado::No;
    const pdf::Objeto* valor = nullptr;
};

std::optional<Caja> caja_de(const pdf::Documento& doc, const Herencia& h) {
    if (h.estado == Hallado::No) return Caja{};
    if (h.estado == Hallado::Raro) return std::nullopt;
    const pdf::Array* a = h.valor->como_array();
    if (!a || a->size() != 4) return std::nullopt;
    float n[4];
    for (std::size_t i = 0; i < 4; ++i) {
        auto x = numero(doc, (*a)[i]);
        if (!x) return std::nullopt;
        n[i] = *x;
    }
    return Caja{std::min(n[0], n[2]), std::min(n[1], n[3]), std::max(n[0], n[2]), std::max(n[1], n[3])};
}

std::optional<Caja> caja(const pdf::Documento& doc, Linaje& linaje, std::string_view clave) {
    Herencia h;
    h.estado = heredado(doc, linaje, clave, h.valor);
    return caja_de(doc, h);
}

// Grados de /Rotate en cuartos de vuelta, de 0 a 3 (los que no son múltiplo de 90, truncados).
int cuartos_de_vuelta(int64_t grados) {
    int giro = static_cast<int>((grados / 90) % 4);
    return giro < 0 ? giro + 4 : giro;
}

// El giro en cuartos de vuelta de un valor heredado; nada si no es un número que se lee igual.
std::optional<int> giro_de(const Herencia& h) {
    if (h.estado == Hallado::Raro) return std::nullopt;
    if (h.estado == Hallado::No) return 0;
    int64_t grados = 0;
    const pdf::Objeto* g = h.valor;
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
    return cuartos_de_vuelta(grados);
}

// Ancho y alto de las cajas y el giro ya resueltos.
std::optional<std::pair<float, float>> medidas(std::optional<Caja> media, std::optional<Caja> recorte,
                                               std::optional<int> giro) {
    if (!media || !recorte || !giro) return std::nullopt;
    if (media->vacia()) *media = Caja{0, 0, 612, 792};
    Caja b = *media;
    if (!recorte->vacia()) {
        b = Caja{std::max(recorte->izq, media->izq), std::max(recorte->abajo, media->abajo),
                 std::min(recorte->der, media->der), std::min(recorte->arriba, media->arriba)};
        if (b.izq > b.der || b.abajo > b.arriba) b = Caja{};
    }
    float ancho = b.der - b.izq, alto = b.arriba - b.abajo;
    if (*giro == 1 || *giro == 3) std::swap(ancho, alto);
    return std::pair{ancho, alto};
}

// Lo heredable de un nodo intermedio, calculado la primera vez que una hoja lo pide.
struct HerenciaNodo {
    bool hecha = false;
    Herencia media, recorte, giro;
};

void heredar(const pdf::Documento& doc, IdObjeto nodo, HerenciaNodo& h) {
    if (h.hecha) return;
    Linaje linaje(doc, nodo);
    h.media.estado = heredado(doc, linaje, "MediaBox", h.media.valor);
    h.recorte.estado = heredado(doc, linaje, "CropBox", h.recorte.valor);
    h.giro.estado = heredado(doc, linaje, "Rotate", h.giro.valor);
    h.hecha = true;
}

// Tamaño de una hoja leída por encima, con lo que no tiene heredado de su nodo.
std::optional<std::pair<float, float>> tamano_hoja(const pdf::Documento& doc, const Hoja& hoja,
                                                   const HerenciaNodo& padre) {
    std::optional<Caja> media = hoja.media == Estado::Valor ? std::optional(hoja.caja_media) : caja_de(doc, padre.media);
    std::optional<Caja> recorte =
        hoja.recorte == Estado::Valor ? std::optional(hoja.caja_recorte) : caja_de(doc, padre.recorte);
    std::optional<int> giro = hoja.giro == Estado::Valor ? cuartos_de_vuelta(hoja.grados) : giro_de(padre.giro);
    return medidas(media, recorte, giro);
}

// Recorrido del árbol en el orden de /Kids; con `tamanos`, el tamaño de cada hoja.
std::optional<std::vector<PaginaArbol>> recorrer(const pdf::Documento& doc, bool tamanos) {
    const pdf::Diccionario* cat = doc.catalogo();
    if (!cat) return std::nullopt;
    const pdf::Objeto* p = cat->obtener("Pages");
    auto raiz = p ? p->como_referencia() : std::nullopt;
    if (!raiz) return std::nullopt;
    std::vector<PaginaArbol> hojas;
    std::set<std::pair<uint32_t, uint16_t>> nodos;
    // Pila de (nodo, sus hijos, siguiente hijo): recorrido en profundidad en el orden de /Kids.
    struct Marco {
        IdObjeto nodo;
        const pdf::Array* hijos;
        std::size_t siguiente;
        HerenciaNodo herencia;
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
    std::vector<Marco> pila;
    pila.push_back({*raiz, h, 0, {}});
    while (!pila.empty()) {
        Marco& m = pila.back();
        if (m.siguiente == m.hijos->size()) {
            pila.pop_back();
            continue;
        }
        const pdf::Objeto& hijo = (*m.hijos)[m.siguiente++];
        auto id = hijo.como_referencia();
        if (!id) return std::nullopt;
        if (auto hoja = hoja_por_encima(doc, *id); hoja && !hoja->kids) {
            if (hoja->padre != Estado::Valor || !mismo(hoja->id_padre, m.nodo)) return std::nullopt;
            if (hoja->tipo == Estado::Raro || (hoja->tipo == Estado::Valor && hoja->nombre_tipo != "Page"))
                return std::nullopt;
            PaginaArbol pa{*id, std::nullopt};
            if (tamanos) {
                heredar(doc, m.nodo, m.herencia);
                pa.tamano = tamano_hoja(doc, *hoja, m.herencia);
            }
            hojas.push_back(pa);
            continue;
        }
        const pdf::Diccionario* d = diccionario_llano(doc, *id);
        if (!d) return std::nullopt;
        const pdf::Objeto* padre = d->obtener("Parent");
        auto ref_padre = padre ? padre->como_referencia() : std::nullopt;
        if (!ref_padre || !mismo(*ref_padre, m.nodo)) return std::nullopt;
        if (!d->contiene("Kids")) {
            if (d->contiene("Type") && !d->es_tipo("Page")) return std::nullopt;
            hojas.push_back({*id, tamanos ? tamano_visible(doc, *id) : std::nullopt});
            continue;
        }
        if (!nodos.insert({id->numero, id->generacion}).second) return std::nullopt;
        if (pila.size() >= std::size_t(kMaxNiveles)) return std::nullopt;
        const pdf::Array* nietos = hijos_de(*id);
        if (!nietos) return std::nullopt;
        pila.push_back({*id, nietos, 0, {}});
    }
    // Los nodos se leyeron donde dice la tabla de referencias: si hubo que buscarlos fuera,
    // el visor puede estar viendo otros objetos.
    if (!doc.xref_integra()) return std::nullopt;
    return hojas;
}

}  // namespace

std::optional<std::vector<IdObjeto>> paginas_en_orden(const pdf::Documento& doc) {
    auto r = recorrer(doc, false);
    if (!r) return std::nullopt;
    std::vector<IdObjeto> ids;
    ids.reserve(r->size());
    for (const auto& p : *r) ids.push_back(p.id);
    return ids;
}

std::optional<std::vector<PaginaArbol>> paginas_con_tamano(const pdf::Documento& doc) { return recorrer(doc, true); }

std::optional<std::pair<float, float>> tamano_visible(const pdf::Documento& doc, IdObjeto pagina) {
    Linaje linaje(doc, pagina);
    auto media = caja(doc, linaje, "MediaBox");
    if (!media) return std::nullopt;
    auto recorte = caja(doc, linaje, "CropBox");
    if (!recorte) return std::nullopt;
    Herencia g;
    g.estado = heredado(doc, linaje, "Rotate", g.valor);
    return medidas(media, recorte, giro_de(g));
}

}  // namespace brevian::motor
