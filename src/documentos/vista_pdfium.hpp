// Coordenadas de vista sobre páginas de PDFium, texto de página y forma de búsqueda.
//
// Espacio de vista: la página tal como se muestra (con su giro y su caja visible), en
// puntos desde la esquina superior izquierda, y hacia abajo, con resolución de 1/16 de
// punto. Espacio PDF: el de la propia página (y hacia arriba).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "motor/src/pdfium.hpp"

namespace brevian::app {

using Par = std::array<float, 2>;
using Caja = std::array<float, 4>;  // x0, y0, x1, y1
using Afin = std::array<float, 6>;  // a, b, c, d, e, f: (a·x + c·y + e, b·x + d·y + f)

// Caracteres de una página con su caja de vista, al mismo índice que los de PDFium.
struct TextoPagina {
    std::vector<std::string> chars;
    std::vector<Caja> cajas;
};

// Punto PDF de la página a vista (FPDF_PageToDevice sobre 16·W × 16·H, dividido entre 16);
// si PDFium falla, (x, H − y). Nunca falla.
Par pdf_a_vista(const pdfium::Pagina& pagina, float x, float y);

// Transformación de PDF a vista medida con tres puntos.
Afin afin_pagina(const pdfium::Pagina& pagina);
Par aplicar_afin(const Afin& t, float x, float y);

// Todos los caracteres de la página, o el error de PDFium si su capa de texto no carga.
Resultado<TextoPagina> caracteres_pagina(const pdfium::Pagina& pagina);

// Texto UTF-8 de un punto de código de PDFium: vacío si no es un valor escalar Unicode.
std::string texto_de_codigo(unsigned int codigo);

namespace busqueda {

// Añade `texto` plegado: vocales acentuadas (grave, aguda, circunfleja, diéresis) a su
// letra base, U+0002 y los saltos de línea a espacio; lo demás tal cual.
void plegar_para_busqueda(std::string_view texto, std::string& salida);
// Plegado y, salvo con `mayusculas`, minúsculas Unicode completas del texto entero.
std::string normalizar_busqueda(std::string_view texto, bool mayusculas);
// Un punto de código por carácter de página: el primero de su forma de búsqueda, o un
// espacio si queda vacía.
std::vector<char32_t> caracteres_busqueda(const std::vector<std::string>& chars,
                                          bool mayusculas);
// Forma de búsqueda de un solo carácter de página (lo que caracteres_busqueda da por él).
char32_t codigo_busqueda(char32_t c, bool mayusculas);
// Las cajas con x1 > x0, en orden.
std::vector<Caja> cajas_con_anchura(const std::vector<Caja>& cajas);
// Puntos de código de un texto UTF-8 (una secuencia no válida da U+FFFD).
std::vector<char32_t> puntos_de_codigo(std::string_view texto);
// Quita el espacio en blanco Unicode de los dos extremos.
std::string_view recortar_blancos(std::string_view texto);

}  // namespace busqueda

}  // namespace brevian::app
