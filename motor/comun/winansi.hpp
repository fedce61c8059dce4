// WinAnsiEncoding y utilidades de texto compartidas.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevian::motor {

// Un byte por carácter; lo que WinAnsi no tiene se escribe como '?'.
std::string codificar_winansi(std::string_view texto);
uint8_t byte_winansi(char32_t c);
// El carácter de un byte de WinAnsi (U+FFFD donde no asigna ninguno).
char32_t caracter_winansi(uint8_t b);

// Líneas cortadas en cada '\n' (y un '\r' justo antes); sin línea vacía final.
std::vector<std::string> partir_texto(std::string_view texto);
// Trozos entre espacios Unicode (propiedad White_Space), sin trozos vacíos.
std::vector<std::string_view> trozos_entre_espacios(std::string_view texto);
// El texto sin los espacios Unicode del principio y del final.
std::string_view recortar_espacios(std::string_view texto);

// Minúsculas de Unicode, carácter a carácter.
std::string minusculas(std::string_view texto);

// Carácter con su etiqueta (p. ej. el tramo de donde viene).
using CajaCaracter = std::pair<char32_t, uint64_t>;
std::string texto_de_cajas(std::vector<CajaCaracter> cajas);
std::string texto_de_caracteres(const std::vector<char32_t>& caracteres);

// Añade dos dígitos hexadecimales en minúscula por byte.
void anadir_hex_de_bytes(std::string_view bytes, std::string& salida);

}  // namespace brevian::motor
