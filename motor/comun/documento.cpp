#include "motor/comun/documento.hpp"

namespace brevian::motor {

Error error_leer_pdf(Error e) { return Error(formatear("no se pudo leer el PDF: {}", e.texto())); }

Error error_adjunto_inexistente(std::string_view nombre) {
    return Error(formatear("no hay ningún adjunto llamado «{}»", nombre));
}

Error error_cifrado_no_compatible(Error e) {
    return Error(formatear("cifrado no compatible: {}", e.texto()));
}

Error error_contrasena_incorrecta() { return Error("la contraseña no es correcta"); }

Error error_preparar_cifrado(Error e) {
    return Error(formatear("no se pudo preparar el cifrado: {}", e.texto()));
}

Error error_cifrar(Error e) { return Error(formatear("no se pudo cifrar: {}", e.texto())); }

Error error_documento_protegido() {
    return Error("el documento está protegido: ábrelo con su contraseña antes de modificarlo");
}

namespace {

Resultado<pdf::Documento> comprobar_cargado(Resultado<pdf::Documento> doc) {
    if (!doc) return std::unexpected(error_leer_pdf(std::move(doc).error()));
    if (doc->trailer.contiene("Encrypt") || doc->cifrado_al_cargar())
        return std::unexpected(error_documento_protegido());
    return doc;
}

}  // namespace

Resultado<pdf::Documento> cargar_documento(std::string_view bytes) {
    return comprobar_cargado(pdf::cargar(bytes));
}

Resultado<pdf::Documento> cargar_documento(std::shared_ptr<const std::string> bytes) {
    return comprobar_cargado(pdf::cargar(std::move(bytes)));
}

Resultado<pdf::Documento> cargar_documento(const pdf::Bytes& bytes) {
    return comprobar_cargado(pdf::cargar_memoria(bytes.dueno(), bytes.vista()));
}

Resultado<pdf::Documento> cargar_documento_prestado(std::string_view bytes) {
    return comprobar_cargado(pdf::cargar_memoria(nullptr, bytes));
}

Resultado<std::string> guardar_documento(pdf::Documento doc) {
    auto ids = doc.ids();
    if (!ids.empty()) {
        uint32_t max = 0;
        for (const auto& id : ids) max = std::max(max, id.numero);
        doc.max_id = max;
    }
    return pdf::escribir(doc);
}

}  // namespace brevian::motor
