// Forma de búsqueda de un texto: vocales acentuadas a su letra base, U+0002 y los saltos
// de línea a espacios, y minúsculas salvo que se distingan mayúsculas.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "src/protocolo/registros.hpp"

namespace brevian::app {

// Un carácter plegado: vocales acentuadas a su letra base, U+0002 y saltos a espacio.
char32_t plegar_caracter(char32_t c);
// Añade a `salida` el texto plegado carácter a carácter (mismo número de caracteres).
void plegar_para_busqueda(std::string_view texto, std::string& salida);
// Plegado y, sin `mayusculas`, minúsculas Unicode completas del texto entero.
std::string normalizar_busqueda(std::string_view texto, bool mayusculas);
// Un punto de código por carácter de página: el primero de su forma de búsqueda, o un
// espacio si queda vacía.
std::vector<char32_t> caracteres_busqueda(const std::vector<std::string>& chars, bool mayusculas);
// Las cajas con anchura (x1 > x0), en orden.
std::vector<Caja> cajas_con_anchura(const std::vector<Caja>& cajas);
// Puntos de código de un texto UTF-8 (las secuencias inválidas dan U+FFFD).
std::vector<char32_t> puntos_de_codigo(std::string_view texto);

}  // namespace brevian::app
