// Exportación de un documento a texto plano y de sus páginas a imágenes (PNG, JPEG, TIFF),
// directamente desde sus bytes con PDFium. No toca archivos.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/comun/imagen.hpp"
#include "motor/pdfium/pdfium.hpp"

namespace brevian::motor {

enum class FormatoImagen { Png = 0, Jpeg = 1, Tiff = 2 };

// Tope de píxeles de una página exportada: si dpi lo supera, la imagen se reduce hasta él.
inline constexpr uint64_t kMaxPixelesExportacion = 40'000'000;

// La página dibujada en RGBA a esos dpi (anotaciones y formulario incluidos), reducida si hace
// falta hasta kMaxPixelesExportacion.
Resultado<Imagen> pagina_a_rgba(const pdfium::Pagina& pagina, float dpi);

// La imagen en ese formato (PNG como la vista: zlib rápido, filtro Sub y RGB si es opaca; JPEG
// de calidad entre 10 y 100; TIFF).
Resultado<std::string> codificar_imagen(const Imagen& img, FormatoImagen formato, uint8_t calidad);

// Texto de una página cargada: sus caracteres en UTF-8, sin retornos de carro.
Resultado<std::string> texto_de_pagina(const pdfium::Pagina& pagina);

// Texto de todas las páginas, separadas por salto de línea y salto de página (0x0A 0x0C).
// Una página que no se puede cargar es un error, no el final del documento.
Resultado<std::string> extraer_texto_documento(const pdfium::Pdfium& pdfium,
                                               std::shared_ptr<const std::string> bytes,
                                               const std::optional<std::string>& contrasena);

// Imagen codificada de una página (índice desde 0) a dpi entre 36 y 600.
Resultado<std::string> renderizar_pagina(const pdfium::Pdfium& pdfium,
                                         std::shared_ptr<const std::string> bytes,
                                         const std::optional<std::string>& contrasena,
                                         uint32_t pagina, float dpi, FormatoImagen formato,
                                         uint8_t calidad);

// Imágenes de las páginas pedidas, en ese orden (todas si no se da la lista), cada una a
// `entregar` (posición en la lista e imagen) en cuanto está hecha: el documento se abre una
// vez y no se guarda más que la página en curso. El primer error acaba.
Resultado<void> renderizar_paginas(
    const pdfium::Pdfium& pdfium, std::shared_ptr<const std::string> bytes,
    const std::optional<std::string>& contrasena, const std::optional<std::vector<uint32_t>>& paginas,
    float dpi, FormatoImagen formato, uint8_t calidad,
    const std::function<Resultado<void>(std::size_t, std::string)>& entregar);
// Lo mismo, todas juntas.
Resultado<std::vector<std::string>> renderizar_paginas(
    const pdfium::Pdfium& pdfium, std::shared_ptr<const std::string> bytes,
    const std::optional<std::string>& contrasena, const std::optional<std::vector<uint32_t>>& paginas,
    float dpi, FormatoImagen formato, uint8_t calidad);

}  // namespace brevian::motor
