/*
 * Resolves references on the way to a key's value, so callers read inline and indirect objects
 * alike. The typed lookups build on valor_resuelto and answer a missing key or a wrong type with
 * nullptr.
 */
#include "motor/formularios/modelo.hpp"

#include <algorithm>

#include "motor/comun/objetos_comunes.hpp"

namespace brevian::motor::formularios {

using namespace brevian::pdf;

// An indirect /Root is fetched by id through cambiar_diccionario, while an inline one is handed
// out as a pointer into the trailer itself, so edits through it land in doc.
Resultado<Diccionario*> catalogo_formulario(Documento& doc) {
    Objeto* raiz = doc.trailer.obtener("Root");
    if (!raiz) return fallo("el documento no tiene catálogo");
    if (auto id = raiz->como_referencia()) return cambiar_diccionario(doc, *id);
    if (!raiz->es_diccionario()) return std::unexpected(error_tipo_objeto("Dictionary", *raiz));
    return raiz->como_diccionario();
}

const Objeto* valor_resuelto(const Documento& doc, const Diccionario& d, std::string_view clave) {
    const Objeto* v = d.obtener(clave);
    return v ? &objeto_resuelto(doc, *v) : nullptr;
}

const Array* array_resuelto(const Documento& doc, const Diccionario& d, std::string_view clave) {
    const Objeto* v = valor_resuelto(doc, d, clave);
    return v ? v->como_array() : nullptr;
}

const Diccionario* diccionario_resuelto(const Documento& doc, const Diccionario& d,
                                        std::string_view clave) {
    const Objeto* v = valor_resuelto(doc, d, clave);
    return v && v->es_diccionario() ? v->como_diccionario() : nullptr;
}

// Opposite corners may come in either order: [200 700 100 650] gives {100, 650, 200, 700}.
std::array<float, 4> rectangulo_normalizado(const Documento& doc, const Diccionario& d) {
    const Array* a = array_resuelto(doc, d, "Rect");
    if (!a) return {0, 0, 0, 0};
    std::vector<float> v = numeros_de_array(doc, *a);
    if (v.size() != 4) return {0, 0, 0, 0};
    return {std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
}

}  // namespace brevian::motor::formularios
