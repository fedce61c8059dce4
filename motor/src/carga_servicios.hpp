// Carga y guardado de documentos para los servicios del motor: un documento cifrado no se
// modifica, y al guardar el número de objeto más alto sale de la tabla.
#pragma once

#include <string>
#include <string_view>

#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::motor::servicios {

inline Resultado<pdf::Documento> cargar(std::string_view bytes) {
    auto doc = pdf::cargar(bytes);
    if (!doc) return fallo("no se pudo leer el PDF: {}", doc.error().texto());
    if (doc->trailer.contiene("Encrypt") || doc->cifrado_al_cargar())
        return fallo("el documento está protegido: ábrelo con su contraseña antes de modificarlo");
    return doc;
}

inline Resultado<std::string> guardar(pdf::Documento doc) {
    auto ids = doc.ids();
    if (!ids.empty()) doc.max_id = ids.back().numero;
    for (auto id : ids)
        if (id.numero > doc.max_id) doc.max_id = id.numero;
    return pdf::escribir(doc);
}

// Catálogo para modificarlo (por referencia desde /Root, o directo en el trailer).
inline Resultado<pdf::Diccionario*> catalogo_mut(pdf::Documento& doc) {
    pdf::Objeto* raiz = doc.trailer.obtener("Root");
    if (raiz)
        if (auto id = raiz->como_referencia()) raiz = doc.objeto_mut(*id);
    if (!raiz || !raiz->es_diccionario()) return fallo("el documento no tiene catálogo");
    return raiz->como_diccionario();
}

}  // namespace brevian::motor::servicios
