// Propiedades del documento (diccionario Info) y su paquete XMP.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::motor {

struct PropiedadesDocumento {
    std::optional<std::string> titulo;
    std::optional<std::string> autor;
    std::optional<std::string> asunto;
    std::optional<std::string> palabras_clave;
    std::optional<std::string> creador;
    std::optional<std::string> productor;
    std::optional<std::string> creacion;      // fecha PDF tal como está guardada
    std::optional<std::string> modificacion;  // ídem
    std::string version_pdf;
    uint64_t paginas = 0;
    bool cifrado = false;
};

Resultado<PropiedadesDocumento> leer_propiedades(std::string_view bytes);
Resultado<PropiedadesDocumento> leer_propiedades(const pdf::Documento& doc);
// En su sitio; la forma de bytes carga y reescribe.
Resultado<void> escribir_propiedades(pdf::Documento& doc, const std::optional<std::string>& titulo,
                                     const std::optional<std::string>& autor,
                                     const std::optional<std::string>& asunto,
                                     const std::optional<std::string>& palabras_clave);

// Cada texto: ausente deja la entrada, vacío la quita, con texto la fija. Siempre pone
// ModDate y Producer y sustituye el paquete XMP del catálogo.
Resultado<std::string> escribir_propiedades(std::string_view bytes,
                                            const std::optional<std::string>& titulo,
                                            const std::optional<std::string>& autor,
                                            const std::optional<std::string>& asunto,
                                            const std::optional<std::string>& palabras_clave);

// Paquete XMP con esos valores (sin escapar; los vacíos no se escriben) y la fecha PDF
// "D:AAAAMMDDhhmmssZ"; `herramienta` y `creacion` (fecha XMP) son xmp:CreatorTool y
// xmp:CreateDate.
std::string paquete_xmp(std::string_view titulo, std::string_view autor, std::string_view asunto,
                        std::string_view palabras_clave, std::string_view fecha_pdf,
                        std::string_view herramienta = {}, std::string_view creacion = {});

}  // namespace brevian::motor
