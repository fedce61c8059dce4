#include "src/descriptor.hpp"

#include <climits>

#include "motor/comun/utf8.hpp"
#include "motor/paginas/paginas.hpp"

namespace brevian::app {

Resultado<Etiquetas> etiquetas_de_paginas(const DocumentoAbierto& doc) {
    return motor::datos_de_paginas(doc.bytes());
}

std::string texto_de_ruta(const std::filesystem::path& ruta) {
    return motor::utf8::reemplazar_invalidos(ruta.native());
}

Resultado<InfoDocumento> describir_documento(EstadoMotor& estado, uint32_t id) {
    BRV_PROBAR(DocumentoAbierto* doc, buscar_documento(estado, id));

    int n = doc->pdf.paginas();
    if (n < 0) n = 0;
    std::vector<pdfium::FS_SIZEF> tamanos;
    tamanos.reserve(n);
    for (int i = 0; i < n; ++i) {
        BRV_PROBAR(auto t, doc->pdf.tamano_pagina(i));
        tamanos.push_back(t);
    }

    Etiquetas etiquetas;
    {
        std::lock_guard<std::mutex> l(doc->etiquetas.cerrojo);
        auto& cache = doc->etiquetas.valor;
        if (!cache || cache->first != doc->revision) {
            Etiquetas leidas;
            if (estado.lector_etiquetas) {
                if (auto r = estado.lector_etiquetas(*doc)) leidas = std::move(*r);
            }
            cache.emplace(doc->revision, std::move(leidas));
        }
        etiquetas = cache->second;
    }

    InfoDocumento info;
    info.id = id;
    info.nombre = doc->nombre;
    if (doc->ruta) info.ruta = texto_de_ruta(*doc->ruta);
    info.paginas.reserve(n);
    for (int i = 0; i < n; ++i) {
        InfoPagina p;
        p.ancho = tamanos[i].width;
        p.alto = tamanos[i].height;
        if (static_cast<std::size_t>(i) < etiquetas.size()) p.etiqueta = etiquetas[i];
        info.paginas.push_back(std::move(p));
    }
    info.revision = doc->revision;
    info.modificado = doc->modificado;
    if (!doc->deshacer.empty()) info.deshacer = doc->deshacer.back().etiqueta;
    if (!doc->rehacer.empty()) info.rehacer = doc->rehacer.back().etiqueta;
    info.protegido = doc->seguridad.has_value();
    info.restringido = doc->seguridad && !sin_restricciones(doc->seguridad->permisos) &&
                       !doc->seguridad->contrasena_permisos;
    return info;
}

Resultado<pdfium::Pagina> pagina_documento(EstadoMotor& estado, uint32_t id,
                                           std::size_t indice) {
    BRV_PROBAR(DocumentoAbierto* doc, buscar_documento(estado, id));
    int n = doc->pdf.paginas();
    if (n < 0) n = 0;
    if (indice < static_cast<std::size_t>(n))
        return pdfium::Pagina::cargar(doc->pdf, static_cast<int>(indice));
    return fallo("la página {} no existe (el documento tiene {})", indice + 1, n);
}

}  // namespace brevian::app
