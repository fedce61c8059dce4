// El texto de la capa de PDFium leído como lo leen los demás lectores.
//
// Cuando PDFium no sabe qué carácter es un código (FPDFText_HasUnicodeMapError), da el propio
// código: U+0001…U+0014 de un subconjunto numerado desde 1, o U+F0xx de una fuente compuesta
// que usa la zona de símbolos. Eso pasa con un /ToUnicode que él no entiende y poppler y
// MuPDF sí (destinos de un byte, entradas begincidchar y begincidrange). Aquí esos
// caracteres toman el texto que da el /ToUnicode de su fuente leído con leer_tounicode, si es
// un solo carácter. La fuente se busca por su nombre base entre las de la página (y las de
// sus formas); si dos con el mismo nombre dan textos distintos para el código, se queda el
// de PDFium.
#pragma once

#include <vector>

#include "motor/pdfium/pdfium.hpp"

namespace brevian::pdfium {

// unicode_de_texto con esos caracteres leídos por su /ToUnicode. Lo usan todos los que
// sacan el texto de una página: el texto de página, la búsqueda, la exportación, la
// comparación, el OCR y la censura.
std::vector<char32_t> unicode_de_pagina(const Guardia& g, const TextoPagina& texto);

}  // namespace brevian::pdfium
