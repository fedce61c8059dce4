#include "src/estado_motor.hpp"

namespace brevian::app {

bool cambio_permitido(Cambios cambios, TipoCambio tipo) {
    switch (cambios) {
        case Cambios::Ninguno: return false;
        case Cambios::Paginas: return tipo == TipoCambio::Paginas;
        case Cambios::Formularios: return tipo == TipoCambio::Formularios;
        case Cambios::Comentarios:
            return tipo == TipoCambio::Formularios || tipo == TipoCambio::Comentarios;
        case Cambios::Todos: return true;
    }
    return false;
}

std::size_t DocumentoAbierto::memoria_historial() const {
    std::size_t n = 0;
    for (const auto& p : deshacer) n += p.cambio.memoria() + p.etiqueta.capacity();
    for (const auto& p : rehacer) n += p.cambio.memoria() + p.etiqueta.capacity();
    return n;
}

Resultado<DocumentoAbierto*> buscar_documento(EstadoMotor& estado, uint32_t id) {
    auto it = estado.documentos.find(id);
    if (it == estado.documentos.end())
        return fallo("no hay ningún documento abierto con id {}", id);
    return &it->second;
}

Resultado<DocumentoAbierto*> documento_editable(EstadoMotor& estado, uint32_t id,
                                                TipoCambio tipo) {
    BRV_PROBAR(DocumentoAbierto* doc, buscar_documento(estado, id));
    if (!doc->seguridad || doc->seguridad->contrasena_permisos) return doc;
    if (!cambio_permitido(doc->seguridad->permisos.cambios, tipo)) return fallo("PERMISOS");
    return doc;
}

Resultado<void> aplicar_edicion(EstadoMotor& estado, uint32_t id, std::string bytes,
                                std::string etiqueta, TipoCambio tipo) {
    BRV_PROBAR_VACIO(documento_editable(estado, id, tipo));
    auto it = estado.documentos.find(id);
    if (it == estado.documentos.end()) return fallo("documento cerrado");
    DocumentoAbierto& doc = it->second;

    auto nuevos = std::make_shared<const std::string>(std::move(bytes));
    auto pdf = pdfium::Documento::abrir(*estado.pdfium, nuevos);
    if (!pdf)
        return con_contexto(std::move(pdf).error(),
                            "el motor devolvió un PDF que PDFium no puede abrir");

    // El paso guarda los bytes anteriores como diferencia respecto de los nuevos.
    PasoHistorial paso{std::move(etiqueta), motor::codificar_delta(*nuevos, doc.bytes())};
    doc.deshacer.push_back(std::move(paso));
    while (doc.deshacer.size() > kMaxHistorial) doc.deshacer.pop_front();
    doc.rehacer.clear();
    doc.pdf = std::move(*pdf);
    ++doc.revision;
    doc.modificado = true;
    return {};
}

Resultado<std::optional<std::string>> bytes_del_paso(const DocumentoAbierto& doc,
                                                     bool deshacer) {
    const PasoHistorial* paso = nullptr;
    if (deshacer && !doc.deshacer.empty()) paso = &doc.deshacer.back();
    if (!deshacer && !doc.rehacer.empty()) paso = &doc.rehacer.back();
    if (!paso) return std::optional<std::string>();
    BRV_PROBAR(std::string b, motor::aplicar_delta(doc.bytes(), paso->cambio));
    return std::optional<std::string>(std::move(b));
}

Resultado<std::optional<std::string>> deshacer_rehacer(EstadoMotor& estado, uint32_t id,
                                                       bool deshacer) {
    auto it = estado.documentos.find(id);
    if (it == estado.documentos.end()) return fallo("documento cerrado");
    DocumentoAbierto& doc = it->second;

    auto paso_bytes = bytes_del_paso(doc, deshacer);
    if (!paso_bytes) return std::unexpected(std::move(paso_bytes).error());
    if (!*paso_bytes) return std::optional<std::string>();

    // Si el paso no se abre, se queda donde estaba: no se pierde historial.
    auto nuevos = std::make_shared<const std::string>(std::move(**paso_bytes));
    BRV_PROBAR(pdfium::Documento pdf, pdfium::Documento::abrir(*estado.pdfium, nuevos));

    auto& origen_d = doc.deshacer;
    auto& origen_r = doc.rehacer;
    std::string etiqueta = deshacer ? origen_d.back().etiqueta : origen_r.back().etiqueta;
    PasoHistorial inverso{etiqueta, motor::codificar_delta(*nuevos, doc.bytes())};
    if (deshacer) {
        origen_d.pop_back();
        origen_r.push_back(std::move(inverso));
    } else {
        origen_r.pop_back();
        origen_d.push_back(std::move(inverso));
    }
    doc.pdf = std::move(pdf);
    ++doc.revision;
    doc.modificado = true;
    return std::optional<std::string>(std::move(etiqueta));
}

Resultado<uint32_t> registrar_documento(EstadoMotor& estado, std::string bytes,
                                        std::optional<std::filesystem::path> ruta,
                                        std::string nombre,
                                        std::optional<SeguridadDocumento> seguridad,
                                        std::optional<std::string> original) {
    auto compartidos = std::make_shared<const std::string>(std::move(bytes));
    BRV_PROBAR(pdfium::Documento pdf, pdfium::Documento::abrir(*estado.pdfium, compartidos));
    if (estado.siguiente_id == 0 || estado.documentos.contains(estado.siguiente_id))
        return fallo("no quedan identificadores de documento libres");
    uint32_t id = estado.siguiente_id++;
    auto [it, nuevo] = estado.documentos.try_emplace(id);
    DocumentoAbierto& doc = it->second;
    doc.pdf = std::move(pdf);
    doc.nombre = std::move(nombre);
    doc.modificado = !ruta.has_value();
    doc.ruta = std::move(ruta);
    doc.seguridad = std::move(seguridad);
    doc.original = std::move(original);
    return id;
}

void quitar_documento(EstadoMotor& estado, uint32_t id) { estado.documentos.erase(id); }

}  // namespace brevian::app
