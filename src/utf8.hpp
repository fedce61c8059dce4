// UTF-8 a mano para las piezas de la aplicación: leer y escribir puntos de código.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace brevian::app {

// Lee el punto de código UTF-8 que empieza en s[i] (i < s.size()); devuelve su longitud, o 0
// si la secuencia no es válida (corta, sobrelarga, sustituta o mayor que U+10FFFF).
std::size_t leer_utf8(std::string_view s, std::size_t i, char32_t& c);
// ¿Es todo el texto UTF-8 válido?
bool es_utf8(std::string_view s);
// Añade c codificado en UTF-8.
void anadir_utf8(std::string& s, char32_t c);
// Espacios de Unicode (los de White_Space).
bool espacio_unicode(char32_t c);

}  // namespace brevian::app
