// Exportación a formatos de oficina: el modelo del documento y el escritor del formato.
// Solo se lee el documento; ningún cambio llega a él.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "motor/base/resultado.hpp"
#include "motor/oficina/modelo.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/pdfium/pdfium.hpp"

namespace brevian::motor::oficina {

enum class FormatoOficina { Rtf, Docx, Xlsx, Pptx, Html };

// "rtf", "docx", "xlsx", "pptx" o "html", exactamente.
std::optional<FormatoOficina> formato_oficina(std::string_view nombre);

// Sobre el documento PDFium de la revisión actual y, si se puede leer y no está cifrado, su
// modelo de objetos.
Resultado<std::string> exportar(FormatoOficina formato, const pdfium::Documento& pdf, const pdf::Documento* objetos,
                                const OpcionesModelo& opciones);

// Desde los bytes de un PDF (con su contraseña, si la tiene).
Resultado<std::string> exportar(FormatoOficina formato, const pdfium::Pdfium& pdfium,
                                std::shared_ptr<const std::string> bytes, const std::optional<std::string>& contrasena,
                                const OpcionesModelo& opciones);

Resultado<std::string> exportar_rtf(const pdfium::Documento& pdf, const pdf::Documento* objetos, const OpcionesModelo& o);
Resultado<std::string> exportar_docx(const pdfium::Documento& pdf, const pdf::Documento* objetos, const OpcionesModelo& o);
Resultado<std::string> exportar_xlsx(const pdfium::Documento& pdf, const pdf::Documento* objetos, const OpcionesModelo& o);
Resultado<std::string> exportar_html(const pdfium::Documento& pdf, const pdf::Documento* objetos, const OpcionesModelo& o);
// Una diapositiva por página: de fondo la página dibujada sin su texto y, encima, un cuadro
// de texto por párrafo del modelo.
Resultado<std::string> exportar_pptx(const pdfium::Documento& pdf, const pdf::Documento* objetos, const OpcionesModelo& o);

// Resolución de los fondos de las diapositivas (se reduce en páginas enormes).
inline constexpr float kPppFondo = 150.0f;

}  // namespace brevian::motor::oficina
