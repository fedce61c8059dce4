// Nombres de archivo hechos con texto del usuario o del documento, y textos hexadecimales.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brevian::app {

// Añade el texto a `salida` cambiando por "_" los caracteres que no caben en un nombre
// de archivo: / \ : * ? " < > |, los de control y NUL. Nunca deja un nombre vacío, "." ni
// "..": esos se vuelven "_" o guiones bajos.
void sanear_nombre_archivo(std::string_view texto, std::string& salida);
std::string sanear_nombre_archivo(std::string_view texto);

// El nombre del documento sin todas las terminaciones ".pdf" (distingue mayúsculas).
std::string base_sin_pdf(std::string_view nombre);
// "informe_parte1", "informe_parte12"...
std::string nombre_parte(std::string_view base, std::size_t numero);
// Parte de una división por marcadores: base, "_", número de al menos dos cifras, "_" y
// el título saneado (recortado para que el nombre no pase de 240 bytes).
std::string nombre_parte_marcador(std::string_view base, std::size_t numero, std::string_view titulo);

// Cada byte como dos cifras hexadecimales mayúsculas.
void anadir_hex_mayusculas(const std::uint8_t* datos, std::size_t n, std::string& salida);
// Lee el texto por parejas desde el principio; las que no son dos cifras se saltan.
std::vector<std::uint8_t> bytes_desde_hex(std::string_view texto);

// Argumentos de la línea de órdenes que son PDF (terminan en ".pdf" sin mirar mayúsculas),
// tras saltar los primeros; con carpeta base, los relativos se unen a ella.
std::vector<std::string> filtrar_rutas_pdf(const std::vector<std::string>& args, std::size_t saltar,
                                           const std::optional<std::string>& base);

}  // namespace brevian::app
