// Carga y guardado de documentos para las operaciones de edición, y errores comunes del
// núcleo de documentos.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::motor {

// Carga sin contraseña; rechaza los documentos cifrados.
Resultado<pdf::Documento> cargar_documento(std::string_view bytes);
// Igual, compartiendo los bytes sin copiarlos.
Resultado<pdf::Documento> cargar_documento(std::shared_ptr<const std::string> bytes);
Resultado<pdf::Documento> cargar_documento(const pdf::Bytes& bytes);
// Igual, sobre memoria ajena que debe vivir más que el documento (sin copia).
Resultado<pdf::Documento> cargar_documento_prestado(std::string_view bytes);
// Reescritura completa (sin actualización incremental); Size sale de la tabla de objetos.
Resultado<std::string> guardar_documento(pdf::Documento doc);

// Las operaciones cambian un documento en su sitio; su forma de bytes a bytes es cargar,
// aplicar el núcleo y reescribir.
template <class F>
Resultado<std::string> sobre_bytes(std::string_view bytes, F&& nucleo) {
    BRV_PROBAR(pdf::Documento doc, cargar_documento_prestado(bytes));
    BRV_PROBAR_VACIO(nucleo(doc));
    return guardar_documento(std::move(doc));
}

Error error_leer_pdf(Error e);
Error error_adjunto_inexistente(std::string_view nombre);
Error error_cifrado_no_compatible(Error e);
Error error_contrasena_incorrecta();
Error error_preparar_cifrado(Error e);
Error error_cifrar(Error e);
Error error_documento_protegido();

}  // namespace brevian::motor
