// Cadenas de texto PDF, fechas PDF, escapes XML y Base64: funciones puras.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "motor/pdf/objeto.hpp"

namespace brevian::motor {

// Texto (UTF-8) de un objeto cadena; vacío si el objeto no es una cadena (las referencias
// no se siguen). Con FE FF es UTF-16BE, con EF BB BF es UTF-8; sin marca, PDFDocEncoding.
std::optional<std::string> decodificar_texto_pdf(const pdf::Objeto& o);
// Lo mismo sobre los bytes crudos de una cadena.
std::string decodificar_bytes_texto_pdf(std::string_view bytes);

// Cadena PDF para un texto UTF-8: literal si es ASCII (sin 0x18-0x1F), si no hexadecimal
// FE FF + UTF-16BE.
pdf::Objeto codificar_texto_pdf(std::string_view texto);

// Fecha PDF en UTC, "D:AAAAMMDDhhmmssZ". Los segundos negativos cuentan como 0.
std::string fecha_pdf(int64_t segundos_unix);
std::string fecha_pdf_ahora();

// Escape para contenido y atributos XML: & < > " como entidades; fuera los caracteres de
// control salvo tabulador, salto de línea y retorno, y U+FFFE/U+FFFF.
std::string escapar_xml(std::string_view texto);
// Escape del paquete XMP: el mismo conjunto de reglas, para que el paquete sea XML válido.
std::string escapar_xml_xmp(std::string_view texto);

// Base64 estándar con relleno "=", sin saltos de línea.
std::string codificar_base64(std::string_view bytes);
// Base64 estándar; el relleno es opcional y se saltan los espacios y saltos de línea.
// Nada si hay otro carácter o sobran bits.
std::optional<std::string> decodificar_base64(std::string_view texto);

}  // namespace brevian::motor
