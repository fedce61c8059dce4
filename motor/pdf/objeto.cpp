/*
 * Implements lookup, editing and comparison for the PDF object values. A dictionary is a plain
 * vector of pairs searched from the front, which keeps insertion order and makes each lookup
 * linear. Streams keep /Length in step with their data by going through the dictionary's own
 * methods. Objeto's typed readers look into its variant and answer with an empty optional or a
 * null pointer when the type differs.
 */
#include "motor/pdf/objeto.hpp"

#include <algorithm>
#include <cmath>

namespace brevian::pdf {

// If anadir or the constructor left a repeated key, the first entry wins. The pointer goes into
// the vector, so adding or removing entries can invalidate it.
const Objeto* Diccionario::obtener(std::string_view clave) const {
    for (const auto& e : entradas_)
        if (e.first == clave) return &e.second;
    return nullptr;
}

Objeto* Diccionario::obtener(std::string_view clave) {
    for (auto& e : entradas_)
        if (e.first == clave) return &e.second;
    return nullptr;
}

void Diccionario::fijar(std::string clave, Objeto valor) {
    if (auto* o = obtener(clave)) {
        *o = std::move(valor);
        return;
    }
    entradas_.emplace_back(std::move(clave), std::move(valor));
}

void Diccionario::anadir(std::string clave, Objeto valor) {
    entradas_.emplace_back(std::move(clave), std::move(valor));
}

std::optional<Objeto> Diccionario::quitar(std::string_view clave) {
    for (auto it = entradas_.begin(); it != entradas_.end(); ++it) {
        if (it->first == clave) {
            Objeto o = std::move(it->second);
            // Erasing shifts the later entries down, which preserves their order. Only the first
            // match is removed.
            entradas_.erase(it);
            return o;
        }
    }
    return std::nullopt;
}

// The view points at the stored name's bytes, so it must not outlive that entry or a change to it.
std::optional<std::string_view> Diccionario::nombre(std::string_view clave) const {
    const Objeto* o = obtener(clave);
    if (!o) return std::nullopt;
    if (const Nombre* n = o->como_nombre()) return std::string_view(n->bytes);
    return std::nullopt;
}

bool Diccionario::es_tipo(std::string_view tipo, std::string_view clave) const {
    auto n = nombre(clave);
    return n && *n == tipo;
}

std::size_t Diccionario::size() const { return entradas_.size(); }
bool Diccionario::empty() const { return entradas_.empty(); }

// Order does not count: each entry is looked up by key in the other dictionary, so /A 1 /B 2
// equals /B 2 /A 1.
bool Diccionario::operator==(const Diccionario& o) const {
    if (entradas_.size() != o.entradas_.size()) return false;
    for (const auto& e : entradas_) {
        const Objeto* v = o.obtener(e.first);
        if (!v || !(*v == e.second)) return false;
    }
    return true;
}

void Flujo::fijar_datos(std::string nuevos) {
    // The size is taken before the string is moved into Bytes, as it could not be relied on
    // afterwards.
    int64_t n = static_cast<int64_t>(nuevos.size());
    datos = Bytes(std::move(nuevos));
    dic.fijar("Length", Objeto(n));
}

void Flujo::fijar_datos_planos(std::string planos) {
    // The filter entries must go, or readers would try to decode bytes that are already plain.
    dic.quitar("Filter");
    dic.quitar("DecodeParms");
    fijar_datos(std::move(planos));
}

bool Flujo::operator==(const Flujo& o) const {
    // Compares the bytes themselves, so two streams with separate buffers can be equal.
    return dic == o.dic && datos.vista() == o.datos.vista();
}

std::optional<bool> Objeto::como_bool() const {
    if (auto* b = std::get_if<bool>(&v_)) return *b;
    return std::nullopt;
}

std::optional<int64_t> Objeto::como_entero() const {
    if (auto* i = std::get_if<int64_t>(&v_)) return *i;
    return std::nullopt;
}

std::optional<double> Objeto::como_numero() const {
    // Integers beyond 2^53 may be rounded when converted to double.
    if (auto* i = std::get_if<int64_t>(&v_)) return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&v_)) return *d;
    return std::nullopt;
}

const Diccionario* Objeto::como_diccionario() const {
    if (auto* d = std::get_if<Diccionario>(&v_)) return d;
    if (auto* f = std::get_if<Flujo>(&v_)) return &f->dic;
    return nullptr;
}

Diccionario* Objeto::como_diccionario() {
    if (auto* d = std::get_if<Diccionario>(&v_)) return d;
    if (auto* f = std::get_if<Flujo>(&v_)) return &f->dic;
    return nullptr;
}

std::optional<IdObjeto> Objeto::como_referencia() const {
    if (auto* r = std::get_if<Referencia>(&v_)) return r->id;
    return std::nullopt;
}

bool Objeto::es_nombre(std::string_view n) const {
    auto* p = std::get_if<Nombre>(&v_);
    return p && p->bytes == n;
}

// A stream gives "Stream" here, because es_diccionario checks the exact alternative, whereas
// como_diccionario also accepts streams. The final return covers the one alternative not tested,
// Referencia.
std::string_view nombre_de_tipo(const Objeto& o) {
    if (o.es_nulo()) return "Null";
    if (o.es_bool()) return "Boolean";
    if (o.es_entero()) return "Integer";
    if (o.es_real()) return "Real";
    if (o.es_cadena()) return "String";
    if (o.es_nombre()) return "Name";
    if (o.es_array()) return "Array";
    if (o.es_diccionario()) return "Dictionary";
    if (o.es_flujo()) return "Stream";
    return "Reference";
}

}  // namespace brevian::pdf
