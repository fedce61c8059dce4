// Ayudas del modelo de objetos que usan las páginas, las capas y las imágenes: ids de
// páginas, textos PDF, WinAnsi, recursos y contenido de página, imágenes editables y
// marcadores de primer nivel. Provisionales hasta que el núcleo las publique con estos
// mismos nombres; viven en su propio espacio para no chocar con ellas.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/pdf/contenido.hpp"
#include "motor/pdf/documento.hpp"

namespace brevian::motor::local {

// Ids de las páginas en orden del árbol; la primera es la posición 0.
std::vector<pdf::IdObjeto> ids_de_paginas_documento(const pdf::Documento& doc);

// Texto a cadena PDF: ASCII como literal; lo demás UTF-16BE con FE FF, en hexadecimal.
pdf::Objeto codificar_texto_pdf(std::string_view texto);
// Cadena PDF a UTF-8: FE FF UTF-16BE, EF BB BF UTF-8, el resto PDFDocEncoding.
std::optional<std::string> decodificar_texto_pdf(const pdf::Objeto& o);
std::string decodificar_bytes_texto_pdf(std::string_view bytes);

// Un byte WinAnsi por carácter; lo que no cabe, "?".
std::string codificar_winansi(std::string_view texto);

// D:AAAAMMDDHHmmSSZ en UTC.
std::string fecha_pdf_ahora();

// Copia de los recursos efectivos de la página (propios o heredados).
std::optional<pdf::Diccionario> recursos_de_pagina(const pdf::Documento& doc, pdf::IdObjeto pagina);

// Añade las operaciones como un flujo nuevo detrás del contenido de la página.
Resultado<void> anadir_contenido_pagina(pdf::Documento& doc, pdf::IdObjeto pagina,
                                        const std::vector<pdf::Operacion>& ops);

// Píxeles de 8 bits de una imagen editable: gris o RGB.
struct ImagenPdf {
    uint32_t ancho = 0;
    uint32_t alto = 0;
    uint8_t componentes = 0;  // 1 o 3
    std::vector<uint8_t> pixeles;
};
// Tope de píxeles al decodificar imágenes de un PDF.
inline constexpr uint64_t kMaxPixelesPdf = uint64_t{1} << 26;
std::optional<ImagenPdf> decodificar_imagen_pdf(const pdf::Documento& doc, pdf::IdObjeto id);

// Elemento del esquema: título y posición de la página de su destino.
struct Marcador {
    std::string titulo;
    std::optional<uint32_t> pagina;
    std::vector<Marcador> hijos;
};
// Elementos de primer nivel (con sus hijos) del esquema del documento.
Resultado<std::vector<Marcador>> leer_marcadores(std::string_view bytes);

}  // namespace brevian::motor::local
