// Diario de cambios de un Documento: lo que cada objeto valía antes de tocarlo, para
// deshacer, rehacer y saber qué páginas cambian.
#include <map>
#include <optional>

#include "motor/pdf/documento.hpp"
#include "motor/pdf/interno.hpp"

namespace brevian::pdf {

Diario::Diario() : d_(std::make_unique<Datos>()) {}
Diario::~Diario() = default;
Diario::Diario(Diario&&) noexcept = default;
Diario& Diario::operator=(Diario&&) noexcept = default;

// The two flags are worked out by cerrar_diario, so the answer is meant for a closed journal. A
// change in max_id alone does not count.
bool Diario::vacio() const { return d_->objetos.empty() && !d_->trailer_distinto && !d_->cabecera_distinta; }
bool Diario::cambia_cabecera() const { return d_->cabecera_distinta; }
bool Diario::cambia_trailer() const { return d_->trailer_distinto; }

std::vector<IdObjeto> Diario::ids() const {
    std::vector<IdObjeto> v;
    v.reserve(d_->objetos.size());
    for (const auto& [id, e] : d_->objetos) v.push_back(id);
    return v;
}

namespace {

// An estimate: it adds up string capacities through the tree and stops descending below depth 64,
// which bounds the recursion.
std::size_t memoria_objeto(const Objeto& o, int prof = 0) {
    std::size_t n = sizeof(Objeto);
    if (prof > 64) return n;
    if (auto* c = o.como_cadena()) n += c->bytes.capacity();
    else if (auto* nm = o.como_nombre()) n += nm->bytes.capacity();
    else if (auto* a = o.como_array()) {
        for (const auto& x : *a) n += memoria_objeto(x, prof + 1);
    } else if (auto* d = o.como_diccionario()) {
        // Los datos de un flujo no cuentan: se comparten con el archivo o con su valor nuevo.
        for (const auto& [k, v] : *d) n += k.capacity() + memoria_objeto(v, prof + 1);
    }
    return n;
}

}  // namespace

std::size_t Diario::memoria() const {
    std::size_t n = sizeof(Datos);
    for (const auto& [id, e] : d_->objetos) {
        n += sizeof(std::pair<IdObjeto, std::optional<Entrada>>) + 32;
        // Entries still unparsed count only with their fixed size, since their raw bytes are a
        // view of memory held elsewhere.
        if (e && e->obj) n += memoria_objeto(*e->obj);
    }
    for (const auto& [k, v] : d_->trailer) n += k.capacity() + memoria_objeto(v);
    return n;
}

// The first note for an id wins, so the journal keeps the value from when it was opened, however
// many edits follow. The object is cloned because the caller goes on to change the live one in
// place.
void Documento::Interno::anotar_copia(const IdObjeto& id, const Entrada& e) {
    if (!diario || diario->objetos.contains(id)) return;
    Entrada c;
    c.ub = e.ub;
    c.estado = e.estado;
    c.tocado = e.tocado;
    c.crudo_envuelto = e.crudo_envuelto;
    if (e.obj) c.obj = std::make_unique<Objeto>(*e.obj);
    c.crudo = e.crudo;
    c.compacto = e.compacto;
    c.error = e.error;
    diario->objetos.emplace(id, std::move(c));
}

// Moves the entry out instead of copying it, which leaves a hollow one in the table: the caller
// must erase it straight away, as quitar and podar do.
void Documento::Interno::anotar_quitado(const IdObjeto& id, TablaObjetos::iterator it) {
    if (!diario || diario->objetos.contains(id)) return;
    diario->objetos.emplace(id, std::move(it->second));
}

// An empty optional means that the object did not exist, so undoing removes it from the table.
void Documento::Interno::anotar_ausente(const IdObjeto& id) {
    if (!diario || diario->objetos.contains(id)) return;
    diario->objetos.emplace(id, std::nullopt);
}

// Only the trailer and header values are copied now; objects are noted when first touched. Opening
// again while a journal is open discards the earlier notes.
void Documento::abrir_diario() {
    auto d = std::make_unique<Diario::Datos>();
    d->trailer = trailer;
    d->max_id = max_id;
    d->version = version;
    d->comentario_binario = comentario_binario;
    d->forma_xref = forma_xref;
    // Tells intercambiar that the trailer and header values here are real and may be swapped in.
    d->anotado = true;
    d_->diario = std::move(d);
}

bool Documento::diario_abierto() const { return d_->diario != nullptr; }

Diario Documento::cerrar_diario() {
    Diario r;
    if (!d_->diario) return r;
    auto& datos = *d_->diario;
    // Drops entries with no net effect, so that the journal lists real changes only. An object
    // that cannot be read on either side stays listed, since equality cannot be shown.
    for (auto it = datos.objetos.begin(); it != datos.objetos.end();) {
        auto t = d_->tabla.find(it->first);
        std::optional<Entrada>& antes = it->second;
        if (t == d_->tabla.end()) {
            // Created and removed again while the journal was open, so there is nothing to undo.
            if (!antes) {
                it = datos.objetos.erase(it);
                continue;
            }
        } else if (antes) {
            // Un objeto que vuelve a valer lo que valía no cuenta como cambiado: recupera
            // su entrada de antes (con sus bytes originales).
            const Objeto* viejo = d_->leer(it->first, *antes);
            const Objeto* nuevo = d_->leer(it->first, t->second);
            if (viejo && nuevo && *viejo == *nuevo) {
                t->second = std::move(*antes);
                it = datos.objetos.erase(it);
                continue;
            }
        }
        ++it;
    }
    datos.trailer_distinto = !(datos.trailer == trailer);
    datos.cabecera_distinta = datos.version != version || datos.comentario_binario != comentario_binario ||
                              datos.forma_xref != forma_xref;
    // datos refers to the open journal, so its content has to be moved out before the reset below
    // destroys it.
    r.datos() = std::move(datos);
    d_->diario.reset();
    return r;
}

// Closing first detaches the journal, then the swap restores the old values. What the swap leaves
// in d is the undone state, which is discarded here.
void Documento::revertir_diario() {
    if (!d_->diario) return;
    Diario d = cerrar_diario();
    intercambiar(d);
}

// This journal is the older one, so its values win and undoing goes back to before both. If this
// one holds object 5 as A and the later one holds 5 as B and 7 as absent, the result is 5 as A and
// 7 as absent.
void Diario::absorber(Diario posterior) {
    // Los nodos pasan sin copiarse; los que este ya tenía se quedan en `posterior`.
    d_->objetos.merge(posterior.d_->objetos);
}

// Hands over the notes as they are, without the pruning or the flags of cerrar_diario. Changes
// made until reanudar_diario are not noted.
Diario Documento::suspender_diario() {
    Diario r;
    if (d_->diario) r.datos() = std::move(*d_->diario);
    d_->diario.reset();
    return r;
}

void Documento::reanudar_diario(Diario d) {
    auto datos = std::make_unique<Diario::Datos>(std::move(d.datos()));
    d_->diario = std::move(datos);
}

// Swaps the noted state with the current one, so the same call undoes and, repeated, redoes. For
// an added object 9 the first call takes it out of the table into the journal, and the second puts
// it back. The difference flags need no update, because a difference reads the same both ways.
// Nothing done here is noted in an open journal.
void Documento::intercambiar(Diario& d) {
    auto& datos = d.datos();
    for (auto& [id, otro] : datos.objetos) {
        std::optional<Entrada> actual;
        if (auto t = d_->tabla.find(id); t != d_->tabla.end()) {
            actual = std::move(t->second);
            d_->tabla.erase(t);
        }
        if (otro) d_->tabla.emplace(id, std::move(*otro));
        otro = std::move(actual);
    }
    if (!datos.anotado) return;
    std::swap(trailer, datos.trailer);
    std::swap(max_id, datos.max_id);
    std::swap(version, datos.version);
    std::swap(comentario_binario, datos.comentario_binario);
    std::swap(forma_xref, datos.forma_xref);
}

// Compares the noted state with the current one. No value means that the page tree may have
// changed or something could not be read, so the caller cannot rely on a list; an empty list means
// that no page object changed.
std::optional<std::vector<IdObjeto>> Documento::paginas_cambiadas(Diario& d) const {
    auto& datos = d.datos();
    if (datos.cabecera_distinta) return std::nullopt;
    if (datos.trailer_distinto) {
        const Objeto* a = datos.trailer.obtener("Root");
        const Objeto* b = trailer.obtener("Root");
        if (!a || !b || !(*a == *b)) return std::nullopt;
    }
    std::vector<IdObjeto> r;
    // Un compacto sin leer no se analiza si su clase basta; si no, se mira de paso.
    std::unique_ptr<Objeto> paso_antes, paso_ahora;
    // Sets the class of an entry and returns false if it cannot be read. A catalogue is parsed
    // even when its class is known, because its Pages value is compared later. Each side has its
    // own temporary, as both objects must be alive for that comparison.
    auto mirar = [&](const IdObjeto& id, Entrada& e, std::unique_ptr<Objeto>& paso, ClaseEnPaginas& c,
                     const Objeto*& o) {
        o = nullptr;
        if (compacto_sin_leer(e) && e.clase != Catalogo) {
            c = static_cast<ClaseEnPaginas>(e.clase);
            return true;
        }
        o = d_->ver(id, e, paso);
        c = clase_en_paginas(o);
        return o != nullptr;
    };
    for (auto& [id, otro] : datos.objetos) {
        ClaseEnPaginas a = Inocuo, b = Inocuo;
        const Objeto *antes = nullptr, *ahora = nullptr;
        if (otro && !mirar(id, *otro, paso_antes, a, antes)) return std::nullopt;
        auto* n = d_->tabla.nodo(id);
        if (n && !mirar(id, n->second, paso_ahora, b, ahora)) return std::nullopt;
        // El catálogo solo importa por la raíz del árbol.
        if (a == Catalogo || b == Catalogo) {
            const Objeto* pa = a == Catalogo ? antes->como_diccionario()->obtener("Pages") : nullptr;
            const Objeto* pb = b == Catalogo ? ahora->como_diccionario()->obtener("Pages") : nullptr;
            // Becoming or ceasing to be the catalogue counts as a tree change too.
            if (a != b || !pa || !pb || !(*pa == *pb)) return std::nullopt;
            continue;
        }
        if (a == Otro || b == Otro) return std::nullopt;
        if (a == Pagina || b == Pagina) r.push_back(id);
    }
    return r;
}

// The order of the tests matters: Kids outweighs a Page type, and streams are settled before
// dictionaries. Arrays, numbers and references give Otro because they could be an indirect piece
// of the tree. Any dictionary with Parent passes for a page, outline items included, so changes
// are over-reported rather than missed.
ClaseEnPaginas clase_en_paginas(const Objeto* o) {
    // Una página es lo que el árbol cuenta como hoja; un nodo con Kids es árbol.
    if (!o) return Inocuo;
    if (o->es_flujo() || o->es_cadena() || o->es_nombre()) return Inocuo;
    const Diccionario* dic = o->como_diccionario();
    if (!dic) return Otro;
    if (dic->es_tipo("Pages") || dic->contiene("Kids")) return Otro;
    if (dic->es_tipo("Catalog")) return Catalogo;
    if (dic->es_tipo("Page") || dic->contiene("Parent")) return Pagina;
    return Inocuo;
}

// Frees the journal from the document's buffers, so that it can outlive them. Each object is
// parsed while its raw bytes are still at hand, and only then are these dropped; stream data owned
// by the document are copied. Entries that cannot be parsed keep their raw view.
void Documento::materializar(Diario& d) const {
    for (auto& [id, e] : d.datos().objetos) {
        if (!e) continue;
        d_->leer(id, *e);
        if (e->estado != Entrada::Leido) continue;
        e->ub = Ubicacion{};
        e->crudo = {};
        e->compacto.reset();
        e->crudo_envuelto = false;
        e->tocado = true;
        if (Flujo* f = e->obj->como_flujo(); f && f->datos.dueno() == d_->dueno)
            f->datos = Bytes(f->datos.copia());
    }
}

}  // namespace brevian::pdf
