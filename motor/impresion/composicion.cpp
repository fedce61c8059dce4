#include "motor/impresion/composicion.hpp"

#include <algorithm>
#include <memory>

#include "motor/anotaciones/aplanar.hpp"
#include "motor/anotaciones/edicion.hpp"
#include "motor/anotaciones/lista.hpp"
#include "motor/comun/documento.hpp"
#include "motor/formularios/aplanar.hpp"
#include "motor/formularios/campos.hpp"
#include "motor/paginas/paginas.hpp"

namespace brevian::motor::impresion {

std::vector<uint64_t> seleccionar_paginas(const std::optional<std::vector<uint64_t>>& paginas, uint64_t n,
                                          std::string_view subconjunto, bool inverso) {
    std::vector<uint64_t> r;
    if (paginas) {
        for (uint64_t i : *paginas)
            if (i < n) r.push_back(i);
    } else {
        r.reserve(n);
        for (uint64_t i = 0; i < n; ++i) r.push_back(i);
    }
    if (subconjunto == "impares") std::erase_if(r, [](uint64_t i) { return i % 2 != 0; });
    if (subconjunto == "pares") std::erase_if(r, [](uint64_t i) { return i % 2 == 0; });
    if (inverso) std::reverse(r.begin(), r.end());
    return r;
}

namespace {

// Sin comentarios: se quitan todos (con sus respuestas y ventanas); los enlaces quedan. Con
// comentarios: se pintan en las páginas. En los dos casos los campos del formulario se
// pintan, para que sus valores salgan también en las hojas que recomponen las páginas.
// Todo en una sola lectura del documento.
Resultado<std::string> etapa_contenido(std::string_view bytes, std::string_view contenido) {
    BRV_PROBAR(pdf::Documento doc, cargar_documento(bytes));
    auto comentarios = listar_anotaciones(doc);
    bool campos = !formularios::listar_campos(doc).campos.empty();
    if (comentarios.empty() && !campos) return std::string(bytes);
    if (contenido == "documento") {
        for (const auto& a : comentarios) BRV_PROBAR_VACIO(eliminar_anotacion(doc, a.id));
    } else if (!comentarios.empty()) {
        BRV_PROBAR_VACIO(aplanar_anotaciones(doc, std::nullopt, DestinoAplanado::Impresion));
    }
    if (campos) BRV_PROBAR_VACIO(formularios::aplanar_formulario(doc, DestinoAplanado::Impresion));
    doc.podar();
    return guardar_documento(std::move(doc));
}

}  // namespace

Resultado<std::string> preparar_impresion(const pdfium::Pdfium& p, std::string_view bytes,
                                          const OpcionesComposicion& o) {
    BRV_PROBAR(std::string actual, etapa_contenido(bytes, o.contenido));
    uint64_t n;
    {
        BRV_PROBAR(auto doc, pdfium::Documento::abrir(p, std::make_shared<const std::string>(actual)));
        n = static_cast<uint64_t>(std::max(doc.paginas(), 0));
    }
    auto lista = seleccionar_paginas(o.paginas, n, o.subconjunto, o.orden_inverso);
    if (lista.empty()) return fallo("no hay páginas que imprimir con esa selección");
    BRV_PROBAR(std::string elegidas, extraer_paginas_pdf(p, actual, lista));
    return componer_hojas(p, elegidas, o.hojas);
}

}  // namespace brevian::motor::impresion
