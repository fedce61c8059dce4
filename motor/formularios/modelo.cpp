#include "motor/formularios/modelo.hpp"

#include <algorithm>

#include "motor/comun/objetos_comunes.hpp"

namespace brevian::motor::formularios {

using namespace brevian::pdf;

Error error_objeto_no_encontrado(IdObjeto id) {
    return Error(formatear("object ID {} {} not found", id.numero, id.generacion));
}

Error error_tipo_objeto(std::string_view esperado, const Objeto& hallado) {
    return Error(formatear("object has wrong type; expected type {} but found type {}", esperado,
                           nombre_de_tipo(hallado)));
}

namespace {

// Sigue las referencias desde el objeto de id hasta uno que no lo sea; recuerda el último id.
Resultado<std::pair<IdObjeto, const Objeto*>> destino(const Documento& doc, IdObjeto id) {
    for (int saltos = 0; saltos < 32; ++saltos) {
        const Objeto* o = doc.objeto(id);
        if (!o) return std::unexpected(error_objeto_no_encontrado(id));
        auto r = o->como_referencia();
        if (!r) return std::pair{id, o};
        id = *r;
    }
    return std::unexpected(error_objeto_no_encontrado(id));
}

}  // namespace

Resultado<const Diccionario*> leer_diccionario(const Documento& doc, IdObjeto id) {
    BRV_PROBAR(auto d, destino(doc, id));
    if (!d.second->es_diccionario()) return std::unexpected(error_tipo_objeto("Dictionary", *d.second));
    return d.second->como_diccionario();
}

Resultado<Diccionario*> diccionario_mut(Documento& doc, IdObjeto id) {
    BRV_PROBAR(auto d, destino(doc, id));
    if (!d.second->es_diccionario()) return std::unexpected(error_tipo_objeto("Dictionary", *d.second));
    return doc.objeto_mut(d.first)->como_diccionario();
}

Resultado<Diccionario*> catalogo_formulario(Documento& doc) {
    Objeto* raiz = doc.trailer.obtener("Root");
    if (!raiz) return fallo("el documento no tiene catálogo");
    if (auto id = raiz->como_referencia()) return diccionario_mut(doc, *id);
    if (!raiz->es_diccionario()) return std::unexpected(error_tipo_objeto("Dictionary", *raiz));
    return raiz->como_diccionario();
}

const Objeto& objeto_resuelto(const Documento& doc, const Objeto& o) {
    if (!o.es_referencia()) return o;
    const Objeto* r = doc.resolver(o);
    return r ? *r : o;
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

std::array<float, 4> rectangulo_normalizado(const Documento& doc, const Diccionario& d) {
    const Array* a = array_resuelto(doc, d, "Rect");
    if (!a) return {0, 0, 0, 0};
    std::vector<float> v = numeros_de_array(doc, *a);
    if (v.size() != 4) return {0, 0, 0, 0};
    return {std::min(v[0], v[2]), std::min(v[1], v[3]), std::max(v[0], v[2]), std::max(v[1], v[3])};
}

}  // namespace brevian::motor::formularios
