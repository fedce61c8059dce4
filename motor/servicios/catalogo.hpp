// Ayudas de los servicios del motor que modifican el catálogo.
#pragma once

#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::motor::servicios {

// Catálogo para modificarlo (por referencia desde /Root, o directo en el trailer).
inline Resultado<pdf::Diccionario*> catalogo_mut(pdf::Documento& doc) {
    pdf::Objeto* raiz = doc.trailer.obtener("Root");
    if (raiz)
        if (auto id = raiz->como_referencia()) raiz = doc.objeto_mut(*id);
    if (!raiz || !raiz->es_diccionario()) return fallo("el documento no tiene catálogo");
    return raiz->como_diccionario();
}

}  // namespace brevian::motor::servicios
