/*
 * Keeps the objects of a PDF in a table indexed by id and parses each one when it is first needed.
 * Methods that change an object first leave its earlier state in the open journal, if there is
 * one, and then mark the entry as touched. New objects get numbers above everything stored or
 * cited, and can be packed back into serialised text to save memory. On top of the table sit the
 * walks that follow references: page order, page contents, filter decoding and the pruning of what
 * the trailer cannot reach.
 */
#include "motor/pdf/documento.hpp"

#include <algorithm>
#include <unordered_set>

#include "motor/pdf/filtros.hpp"
#include "motor/pdf/interno.hpp"

namespace brevian::pdf {

namespace {

constexpr int kMaxReferencias = 32;     // saltos al seguir referencias
// A page tree node at this depth is not expanded, so the pages below it are left out.
constexpr int kMaxProfundidadArbol = 128;

}  // namespace

Documento::Documento() : d_(std::make_unique<Interno>()) {}
Documento::~Documento() = default;
Documento::Documento(Documento&&) noexcept = default;
Documento& Documento::operator=(Documento&&) noexcept = default;

Documento Documento::nuevo() { return Documento(); }

const Objeto* Documento::objeto(IdObjeto id) const { return d_->objeto(id); }

// The object is read first, then copied to the journal, and only then handed out, since the caller
// changes it in place without further notice. The pointer belongs to the entry: replacing,
// removing or compacting the object invalidates it. Returns null if the object is missing or
// unreadable, and then nothing is marked or noted.
Objeto* Documento::objeto_mut(IdObjeto id) {
    auto it = d_->tabla.find(id);
    if (it == d_->tabla.end()) return nullptr;
    if (!d_->leer(id, it->second)) return nullptr;
    d_->anotar_copia(id, it->second);
    Entrada& e = it->second;
    e.tocado = true;
    // Un compacto que se cambia deja de escribirse con sus bytes.
    if (e.ub.tipo == Ubicacion::Compacto) {
        e.ub = Ubicacion{};
        e.crudo = {};
        e.compacto.reset();
    }
    return e.obj.get();
}

// Tells a missing object from one that is present but unreadable, adding the stored parse error if
// there is one.
Resultado<const Objeto*> Documento::obtener(IdObjeto id) const {
    auto it = d_->tabla.find(id);
    if (it == d_->tabla.end())
        return fallo("no existe el objeto {} {}", id.numero, id.generacion);
    if (const Objeto* o = d_->leer(id, it->second)) return o;
    if (it->second.error.empty())
        return fallo("no se puede leer el objeto {} {}", id.numero, id.generacion);
    return fallo("no se puede leer el objeto {} {}: {}", id.numero, id.generacion, it->second.error);
}

bool Documento::existe(IdObjeto id) const { return d_->tabla.contains(id); }

// The type is checked through the read-only path, so a failure leaves the object untouched and the
// journal without a note. After a successful obtener the object is loaded, which is why the result
// of objeto_mut is used without a test.
Resultado<Diccionario*> diccionario_mut(Documento& doc, IdObjeto id) {
    BRV_PROBAR(const Objeto* o, doc.obtener(id));
    if (!o->como_diccionario()) return fallo("el objeto {} {} no es un diccionario", id.numero, id.generacion);
    return doc.objeto_mut(id)->como_diccionario();
}

Resultado<Flujo*> flujo_mut(Documento& doc, IdObjeto id) {
    BRV_PROBAR(const Objeto* o, doc.obtener(id));
    if (!o->es_flujo()) return fallo("el objeto {} {} no es un flujo", id.numero, id.generacion);
    return doc.objeto_mut(id)->como_flujo();
}

// Follows references until it reaches a value. A chain of 31 still resolves; at 32 the loop runs
// out and gives null, which also ends references that point to each other.
const Objeto* Documento::resolver(const Objeto& o) const {
    const Objeto* p = &o;
    for (int i = 0; i < kMaxReferencias; ++i) {
        auto r = p->como_referencia();
        if (!r) return p;
        p = objeto(*r);
        if (!p) return nullptr;
    }
    return nullptr;
}

const Diccionario* Documento::diccionario(const Objeto& o) const {
    const Objeto* r = resolver(o);
    return r ? r->como_diccionario() : nullptr;
}

const Diccionario* Documento::diccionario(IdObjeto id) const {
    const Objeto* o = objeto(id);
    return o ? diccionario(*o) : nullptr;
}

// Replaces the object, or creates it if the id is new. Since the old value is not edited but
// discarded, an open journal can take it by move, without the copy that objeto_mut needs.
void Documento::fijar(IdObjeto id, Objeto o) {
    if (d_->diario && !d_->diario->objetos.contains(id)) {
        auto it = d_->tabla.find(id);
        if (it == d_->tabla.end()) {
            d_->anotar_ausente(id);
        } else {
            d_->diario->objetos.emplace(id, std::move(it->second));
            // The moved-from entry is reset so that no leftover field reaches the new value.
            it->second = Entrada{};
        }
    }
    Entrada& e = d_->tabla[id];
    e.ub = Ubicacion{};
    e.obj = std::make_unique<Objeto>(std::move(o));
    e.estado = Entrada::Leido;
    e.tocado = true;
    e.crudo = {};
    e.compacto.reset();
    e.error.clear();
    // Keeps later automatic numbers above an id chosen by the caller.
    max_id = std::max(max_id, id.numero);
}

namespace {

// Trozos grandes: el sistema los da aparte (mmap) y los recupera enteros al soltarlos, y de
// lo reservado solo ocupa memoria lo que se escribe.
constexpr std::size_t kTrozoCompactos = std::size_t{64} << 20;

// ¿Vuelve a leerse igual lo que escribe el escritor? Un flujo solo arriba del todo, y sin
// anidar tanto como para que el analizador lo corte. Lo que el escritor deja fuera no se
// compacta: así lo compactado se escribe sin analizarlo.
bool compactable(const Objeto& o, int prof = 0) {
    // Whether the writer leaves an object out is asked for the whole object only, not for its
    // parts.
    if (prof == 0 && omitible_al_escribir(o)) return false;
    if (prof > 64) return false;
    if (auto* a = o.como_array()) {
        for (const auto& x : *a)
            if (!compactable(x, prof + 1)) return false;
    } else if (auto* f = o.como_flujo()) {
        if (prof > 0) return false;
        for (const auto& [k, v] : f->dic)
            if (!compactable(v, prof + 1)) return false;
    } else if (auto* d = o.como_diccionario()) {
        for (const auto& [k, v] : *d)
            if (!compactable(v, prof + 1)) return false;
    }
    return true;
}

}  // namespace

// Replaces a parsed new object with its serialised text, to be parsed again on demand. Pointers to
// the parsed object die here, so callers must not hold any. Returns false, changing nothing, if
// the entry is not new, not loaded or would not read back the same.
bool Documento::Interno::compactar(const IdObjeto& id, Entrada& e) {
    if (e.ub.tipo != Ubicacion::Nueva || e.estado != Entrada::Leido || !e.obj || !compactable(*e.obj)) return false;
    std::string texto;
    volcar_sin_cifrar(texto, id, *e.obj);
    // Entries hold views into the chunk, so it must never reallocate: text that does not fit in
    // the spare capacity starts a new chunk. The old one lives on through the entries that share
    // it.
    if (!trozo || trozo->capacity() - trozo->size() < texto.size()) {
        trozo = std::make_shared<std::string>();
        trozo->reserve(std::max(kTrozoCompactos, texto.size()));
    }
    const std::size_t pos = trozo->size();
    // The append stays within the reserved capacity, so earlier views remain valid.
    trozo->append(texto);
    // Entre "obj" y "endobj", como el crudo de lo leído del archivo.
    const std::size_t ini = texto.find(" obj") + 4;
    constexpr std::size_t kFin = sizeof("endobj\n") - 1;
    // For the text "7 0 obj<</A 1>>endobj\n", 22 bytes long, ini is 3 + 4 = 7 and kFin is 7, which
    // leaves the 8 bytes of the dictionary.
    e.ub = Ubicacion{Ubicacion::Compacto, ini, 0};
    e.crudo = std::string_view(*trozo).substr(pos + ini, texto.size() - ini - kFin);
    e.compacto = trozo;
    e.crudo_envuelto = false;
    // Taken while the object still exists; paginas_cambiadas uses it later to avoid parsing the
    // text.
    e.clase = clase_en_paginas(e.obj.get());
    e.obj.reset();
    e.estado = Entrada::SinLeer;
    e.error.clear();
    return true;
}

// Points compacted entries at the same bytes inside a section that holds them, so that the chunks
// can be freed. Each pair gives an id and the offset where its text starts.
void Documento::recolocar_compactos(const Bytes& seccion, const std::vector<std::pair<IdObjeto, std::size_t>>& en) {
    const std::string_view v = seccion.vista();
    for (const auto& [id, desde] : en) {
        auto* n = d_->tabla.nodo(id);
        if (!n || n->second.ub.tipo != Ubicacion::Compacto) continue;
        Entrada& e = n->second;
        // The offset is checked first because the unsigned subtraction would wrap. An entry whose
        // bytes are not found there keeps its chunk.
        if (desde > v.size() || v.size() - desde < e.crudo.size()) continue;
        std::string_view ahi = v.substr(desde, e.crudo.size());
        if (ahi != e.crudo) continue;
        e.crudo = ahi;
        // Shares ownership of the section, without which the new view could dangle.
        e.compacto = seccion.dueno();
    }
    // El trozo en curso se suelta cuando nadie lo use; lo siguiente va a uno nuevo.
    d_->trozo.reset();
}

std::size_t Documento::compactar_nuevos(uint32_t desde) {
    std::size_t n = 0;
    // The test against 0 makes a start at 0 do nothing, and also ends the loop if k wraps after
    // the largest 32-bit number. Only generation 0 is looked up.
    for (uint32_t k = desde; k != 0 && k <= max_id; ++k)
        if (auto* nodo = d_->tabla.nodo(IdObjeto{k, 0}))
            if (d_->compactar(nodo->first, nodo->second)) ++n;
    return n;
}

// max_id does not drop when an object is removed, so its number is not handed out again; the last
// key of the table covers higher numbers that max_id does not reflect.
uint32_t Documento::numero_mas_alto() const {
    uint32_t n = max_id;
    if (!d_->tabla.empty()) n = std::max(n, d_->tabla.rbegin()->first.numero);
    return n;
}

namespace {
// Larger numbers in Size or in references are ignored when looking for the floor, so one absurd
// value does not push new objects up there.
constexpr uint32_t kMayorNumeroPdf = 8388607;
}  // namespace

// Besides stored objects it respects numbers that are merely cited: a new object given the number
// of a dangling reference would suddenly become its target. With 20 as the highest object, Size 31
// and a dangling reference to 35, the floor is max(30, 35) and the result is 36.
uint32_t Documento::numero_libre() const {
    if (!d_->piso_numeros) {
        // Una vez por documento: lo que se añade después pasa por reservar() y sube max_id.
        uint32_t piso = 0;
        if (const Objeto* s = trailer.obtener("Size"))
            if (auto v = s->como_entero(); v && *v > 0 && *v - 1 <= kMayorNumeroPdf) piso = static_cast<uint32_t>(*v - 1);
        // An explicit stack avoids deep recursion. References are recorded but not followed, so
        // cycles cannot trap the walk.
        std::vector<const Objeto*> pila;
        auto recorrer = [&](const Objeto& raiz) {
            pila.push_back(&raiz);
            while (!pila.empty()) {
                const Objeto* o = pila.back();
                pila.pop_back();
                if (auto r = o->como_referencia()) {
                    if (r->numero <= kMayorNumeroPdf) piso = std::max(piso, r->numero);
                } else if (const Array* a = o->como_array()) {
                    for (const Objeto& x : *a) pila.push_back(&x);
                } else if (const Diccionario* d = o->como_diccionario()) {
                    for (const auto& [k, v] : *d) pila.push_back(&v);
                }
            }
        };
        // This loads every readable object, which makes the first call the costly one.
        for (auto& [id, e] : d_->tabla)
            if (const Objeto* o = d_->leer(id, e)) recorrer(*o);
        for (const auto& [k, v] : trailer) recorrer(v);
        d_->piso_numeros = piso;
    }
    return std::max(numero_mas_alto(), *d_->piso_numeros) + 1;
}

// Raising max_id at once makes two calls in a row give different ids, even though neither is in
// the table until fijar stores it.
IdObjeto Documento::reservar() {
    IdObjeto id{numero_libre(), 0};
    max_id = id.numero;
    return id;
}

IdObjeto Documento::anadir(Objeto o) {
    IdObjeto id = reservar();
    fijar(id, std::move(o));
    return id;
}

// References to the id elsewhere are left as they are. The journal takes the entry before it is
// erased.
bool Documento::quitar(IdObjeto id) {
    auto it = d_->tabla.find(id);
    if (it == d_->tabla.end()) return false;
    d_->anotar_quitado(id, it);
    d_->tabla.erase(it);
    return true;
}

std::vector<IdObjeto> Documento::ids() const {
    std::vector<IdObjeto> v;
    v.reserve(d_->tabla.size());
    for (const auto& [id, e] : d_->tabla) v.push_back(id);
    return v;
}

std::size_t Documento::num_objetos() const { return d_->tabla.size(); }

const Diccionario* Documento::catalogo() const {
    const Objeto* r = trailer.obtener("Root");
    return r ? diccionario(*r) : nullptr;
}

// Maps page numbers, from 1, to ids in reading order. The map is empty if Root or Pages is
// missing, or if Pages is not a reference.
MapaPaginas Documento::paginas() const {
    MapaPaginas m;
    const Diccionario* cat = catalogo();
    if (!cat) return m;
    const Objeto* raiz = cat->obtener("Pages");
    if (!raiz) return m;
    auto id_raiz = raiz->como_referencia();
    if (!id_raiz) return m;
    std::unordered_set<uint64_t> vistos;
    auto clave = [](IdObjeto id) { return (uint64_t{id.numero} << 16) | id.generacion; };
    // Pila de (nodo, profundidad); los hijos se apilan al revés para conservar el orden.
    std::vector<std::pair<IdObjeto, int>> pila{{*id_raiz, 0}};
    uint32_t n = 0;
    // Solo los nodos intermedios se visitan una vez (eso corta los ciclos); una hoja que
    // aparece dos veces en Kids cuenta dos veces, como en los visores.
    while (!pila.empty()) {
        auto [id, prof] = pila.back();
        pila.pop_back();
        const Diccionario* d = diccionario(id);
        if (!d) continue;
        const Objeto* kids = d->obtener("Kids");
        const Objeto* rk = kids ? resolver(*kids) : nullptr;
        const Array* hijos = rk ? rk->como_array() : nullptr;
        // A node typed Page is a leaf even if it has Kids. An untyped one is a leaf when it has no
        // Kids array, while a Pages node without one adds no page.
        bool es_hoja = d->es_tipo("Page") || (!hijos && !d->es_tipo("Pages"));
        if (es_hoja) {
            m.emplace_hint(m.end(), ++n, id);
            continue;
        }
        if (!vistos.insert(clave(id)).second) continue;
        if (!hijos || prof >= kMaxProfundidadArbol) continue;
        for (auto it = hijos->rbegin(); it != hijos->rend(); ++it)
            if (auto r = it->como_referencia())
                if (!vistos.contains(clave(*r))) pila.push_back({*r, prof + 1});
    }
    return m;
}

std::size_t Documento::num_paginas() const { return paginas().size(); }

std::vector<IdObjeto> Documento::contenidos_pagina(IdObjeto pagina) const {
    std::vector<IdObjeto> v;
    const Diccionario* d = diccionario(pagina);
    if (!d) return v;
    const Objeto* c = d->obtener("Contents");
    if (!c) return v;
    auto es_flujo = [&](IdObjeto id) {
        const Objeto* o = objeto(id);
        return o && o->es_flujo();
    };
    // A reference to an array is not a stream, so it falls through and is resolved below together
    // with direct arrays. Elements that are not references to streams are skipped.
    if (auto r = c->como_referencia()) {
        if (es_flujo(*r)) {
            v.push_back(*r);
            return v;
        }
    }
    const Objeto* a = resolver(*c);
    if (a && a->como_array())
        for (const auto& x : *a->como_array())
            if (auto r = x.como_referencia(); r && es_flujo(*r)) v.push_back(*r);
    return v;
}

namespace {

// Fills in only the values present; with missing or unusable entries p keeps its initial ones.
bool parametros(const Documento& doc, const Objeto* pm, ParametrosPredictor& p) {
    const Diccionario* d = pm ? doc.diccionario(*pm) : nullptr;
    if (!d) return true;
    auto ent = [&](const char* k, int& v) {
        if (const Objeto* x = d->obtener(k)) {
            const Objeto* r = doc.resolver(*x);
            // The clamp makes the cast to int fit: -500 becomes -1, still visibly negative, and
            // 5000000000 becomes 1073741824.
            if (r)
                if (auto e = r->como_entero()) v = static_cast<int>(std::clamp<int64_t>(*e, -1, 1 << 30));
        }
    };
    ent("Predictor", p.predictor);
    ent("Colors", p.colores);
    ent("BitsPerComponent", p.bits_por_componente);
    ent("Columns", p.columnas);
    ent("EarlyChange", p.cambio_temprano);
    return true;
}

}  // namespace

// Undoes the filters of a stream in the order listed, each one taking the output of the one
// before. A limit of 0 means the limit from the document's options. The stream itself is not
// changed.
Resultado<std::string> Documento::datos_planos(const Flujo& f, std::size_t limite) const {
    if (limite == 0) limite = d_->op.limite_inflado;
    const Objeto* filtro = f.dic.obtener("Filter");
    if (filtro) filtro = resolver(*filtro);
    if (!filtro || filtro->es_nulo()) return f.datos.copia();
    std::vector<std::string> nombres;
    if (auto* n = filtro->como_nombre()) {
        nombres.push_back(n->bytes);
    } else if (auto* a = filtro->como_array()) {
        for (const auto& x : *a) {
            const Objeto* r = resolver(x);
            if (!r || !r->como_nombre()) return fallo("/Filter no válido");
            nombres.push_back(r->como_nombre()->bytes);
        }
    } else {
        return fallo("/Filter no válido");
    }
    if (nombres.size() > kMaxFiltros) return fallo("demasiados filtros en un flujo");
    const Objeto* parms = f.dic.obtener("DecodeParms");
    if (!parms) parms = f.dic.obtener("DP");
    if (parms) parms = resolver(*parms);
    std::string datos = f.datos.copia();
    if (datos.size() > limite && nombres.empty()) return fallo("flujo demasiado grande");
    for (std::size_t i = 0; i < nombres.size(); ++i) {
        const std::string& n = nombres[i];
        const Objeto* pm = parms;
        // An array of parameters pairs up with the filters by position, and a filter beyond its
        // end gets the defaults. A single dictionary applies to each filter.
        if (pm && pm->como_array()) {
            const Array& a = *pm->como_array();
            pm = i < a.size() ? &a[i] : nullptr;
        }
        ParametrosPredictor p;
        parametros(*this, pm, p);
        auto r = decodificar_con_filtro(n, datos, p, limite);
        // There are two levels of failure: an empty result means that the filter is not handled at
        // all, while a result holding an error means that decoding failed.
        if (!r) {
            if (n == "Crypt") continue;  // el descifrado ya lo hizo el cargador
            if (n == "DCTDecode" || n == "DCT" || n == "JPXDecode" || n == "JBIG2Decode" || n == "CCITTFaxDecode" ||
                n == "CCF")
                return fallo("el filtro {} no se decodifica: los datos de la imagen quedan como están", n);
            return fallo("filtro desconocido «{}»", n);
        }
        if (!*r) return con_contexto(std::move(*r).error(), formatear("filtro {}", n));
        datos = std::move(**r);
    }
    return datos;
}

// Collects the ids reachable from the trailer. Values that live in the document wait on pila as
// pointers; ids cited by objects parsed in passing wait in citados, because those objects do not
// last.
ConjuntoIds alcanzables(const Documento& doc) {
    const auto& tabla = doc.interno().tabla;
    // Solo entran ids de la tabla: números hasta el doble de sus entradas, casi todos.
    ConjuntoIds alcanzados(2 * tabla.size() + 1024);
    std::vector<const Objeto*> pila;
    // Los compactos se analizan de paso, uno a uno: lo que citan espera aquí.
    std::vector<IdObjeto> citados;
    std::unique_ptr<Objeto> de_paso;
    auto visitar = [&](IdObjeto r) {
        auto* n = const_cast<TablaObjetos&>(tabla).nodo(r);
        // Dangling references are ignored, and an id already in the set is not visited again,
        // which ends cycles. The id goes in before the read, so an unreadable object still counts
        // as reachable.
        if (!n || !alcanzados.insertar(r)) return;
        const Objeto* x = doc.interno().ver(n->first, n->second, de_paso);
        if (!x) return;
        if (x != de_paso.get()) {
            pila.push_back(x);
            return;
        }
        // This temporary is walked to the end now, since no pointer into it may survive the reset;
        // only ids, held by value, leave it.
        std::vector<const Objeto*> dentro{x};
        while (!dentro.empty()) {
            const Objeto* o = dentro.back();
            dentro.pop_back();
            if (auto c = o->como_referencia()) citados.push_back(*c);
            else if (auto* a = o->como_array())
                for (const auto& y : *a) dentro.push_back(&y);
            else if (auto* d = o->como_diccionario())
                for (const auto& [k, v] : *d) dentro.push_back(&v);
        }
        de_paso.reset();
    };
    for (const auto& [k, v] : doc.trailer) pila.push_back(&v);
    while (!pila.empty() || !citados.empty()) {
        // Cited ids are taken one at a time, once no pointers are pending, so only one temporary
        // is alive at any moment.
        if (pila.empty()) {
            IdObjeto r = citados.back();
            citados.pop_back();
            visitar(r);
            continue;
        }
        const Objeto* o = pila.back();
        pila.pop_back();
        if (auto r = o->como_referencia()) {
            visitar(*r);
        } else if (auto* a = o->como_array()) {
            for (const auto& x : *a) pila.push_back(&x);
        } else if (auto* d = o->como_diccionario()) {
            for (const auto& [k, v] : *d) pila.push_back(&v);
        }
    }
    return alcanzados;
}

// Removes what the trailer cannot reach and returns how many entries went. The set is complete
// before the first removal, and with an open journal the entries move there, so the pruning can be
// undone.
std::size_t Documento::podar() {
    const ConjuntoIds alcanzados = alcanzables(*this);
    std::size_t quitados = 0;
    for (auto it = d_->tabla.begin(); it != d_->tabla.end();) {
        if (!alcanzados.contiene(it->first)) {
            d_->anotar_quitado(it->first, it);
            it = d_->tabla.erase(it);
            ++quitados;
        } else {
            ++it;
        }
    }
    return quitados;
}

bool Documento::cifrado_al_cargar() const { return d_->cifrado; }
// A table that had to be repaired does not count as intact, whatever the first flag says.
bool Documento::xref_integra() const { return d_->xref_integra && !d_->reparado; }
uint64_t Documento::startxref() const { return d_->startxref; }

// Counts cross-reference sections, less one if the object placed first in the file carries
// Linearized. A linearized file with two sections thus gives 1.
uint32_t Documento::revisiones() const {
    uint32_t n = d_->secciones_xref;
    if (n < 2 || d_->origen.empty()) return n;
    // La sección de la primera página de un archivo linealizado no es una revisión.
    auto primero = std::min_element(d_->origen.begin(), d_->origen.end(),
                                    [](const auto& a, const auto& b) { return a.second < b.second; });
    for (auto& [id, e] : d_->tabla)
        if (id.numero == primero->first) {
            const Objeto* o = d_->leer(id, e);
            if (o && o->como_diccionario() && o->como_diccionario()->contiene("Linearized")) --n;
            break;
        }
    return n;
}

}  // namespace brevian::pdf
