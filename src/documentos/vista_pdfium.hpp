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

#include "motor/pdfium/pdfium.hpp"
#include "src/documentos/busqueda.hpp"
#include "src/protocolo/registros.hpp"

namespace brevian::app {

// Par, Caja, Afin y TextoPagina son los registros de las órdenes (src/protocolo/registros.hpp):
// Caja = x0, y0, x1, y1; Afin = a, b, c, d, e, f con (a·x + c·y + e, b·x + d·y + f).

// Punto PDF de la página a vista (FPDF_PageToDevice sobre 16·W × 16·H, dividido entre 16);
// si PDFium falla, (x, H − y). Nunca falla.
Par pdf_a_vista(const pdfium::Pagina& pagina, float x, float y);

// Transformación de PDF a vista medida con tres puntos.
Afin afin_pagina(const pdfium::Pagina& pagina);
Par aplicar_afin(const Afin& t, float x, float y);

// Todos los caracteres de la página, o el error de PDFium si su capa de texto no carga.
// Caja de vista del carácter i de la capa de texto (vacía si es generado o no tiene caja).
Caja caja_caracter(const pdfium::Guardia& g, pdfium::FPDF_TEXTPAGE tp, int i, const Afin& t);
Resultado<TextoPagina> caracteres_pagina(const pdfium::Pagina& pagina);

// Texto UTF-8 de un punto de código de PDFium: vacío si no es un valor escalar Unicode.
std::string texto_de_codigo(unsigned int codigo);

// La forma de búsqueda (plegar_para_busqueda, normalizar_busqueda, caracteres_busqueda,
// cajas_con_anchura) está en src/documentos/busqueda.hpp; aquí, lo que la búsqueda añade.
namespace busqueda {

// Forma de búsqueda de un solo carácter de página (lo que caracteres_busqueda da por él).
char32_t codigo_busqueda(char32_t c, bool mayusculas);
// Quita el espacio en blanco Unicode de los dos extremos.
std::string_view recortar_blancos(std::string_view texto);

}  // namespace busqueda

}  // namespace brevian::app
