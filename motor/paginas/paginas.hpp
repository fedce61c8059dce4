// Organización de páginas: girar, eliminar, reordenar y mover dentro de un documento;
// extraer, insertar, reemplazar, combinar y recortar entre documentos; dividir; y
// etiquetas de página.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/comun/contenido_pagina.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/pdfium/pdfium.hpp"

namespace brevian::motor {

// Rectángulo normalizado (x0 <= x1, y0 <= y1) en el espacio de la página.
struct Rectangulo {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const Rectangulo&) const = default;
};

// --- Árbol de páginas -------------------------------------------------------------------

// Cada operación cambia el documento en su sitio; la forma `_pdf` va de bytes a bytes.
// Giro: los grados deben ser múltiplo de 90; cada posición listada gira una vez.
Resultado<void> girar_paginas(pdf::Documento& doc, const std::vector<uint64_t>& paginas, int64_t grados);
Resultado<std::string> girar_paginas_pdf(std::string_view bytes, const std::vector<uint64_t>& paginas,
                                         int64_t grados);
Resultado<void> eliminar_paginas(pdf::Documento& doc, const std::vector<uint64_t>& paginas);
Resultado<std::string> eliminar_paginas_pdf(std::string_view bytes, const std::vector<uint64_t>& paginas);
// orden: permutación de 0..n-1.
Resultado<void> reordenar_paginas(pdf::Documento& doc, const std::vector<uint64_t>& orden);
Resultado<std::string> reordenar_paginas_pdf(std::string_view bytes, const std::vector<uint64_t>& orden);
// destino: cuántas de las páginas que se quedan van delante del bloque movido.
Resultado<void> mover_paginas(pdf::Documento& doc, const std::vector<uint64_t>& paginas, uint64_t destino);
Resultado<std::string> mover_paginas_pdf(std::string_view bytes, const std::vector<uint64_t>& paginas,
                                         uint64_t destino);

// Deja el árbol plano con esas páginas en ese orden (copiando lo heredado) y poda.
Resultado<void> reconstruir_arbol_paginas(pdf::Documento& doc, const std::vector<pdf::IdObjeto>& paginas);
// Array de cuatro números, normalizado; nada si no lo es.
std::optional<Rectangulo> leer_rectangulo(const pdf::Documento& doc, const pdf::Objeto& o);
// /Rotate guardado (heredado, entero o real truncado, siguiendo referencias); 0 si no hay.
int64_t giro_de_pagina(const pdf::Documento& doc, pdf::IdObjeto pagina);

// --- Páginas entre documentos -----------------------------------------------------------

struct TamanoPapel {
    std::string_view nombre;
    uint32_t ancho_mm;  // vertical: ancho <= alto
    uint32_t alto_mm;
};
// Tamaños normalizados: series ISO A, B y C, norteamericanos y otros pliegos comunes.
std::span<const TamanoPapel> tamanos_papel();
// Tamaño en puntos de una página en blanco: el normalizado si coincide en milímetros
// enteros (vertical o apaisado), si no el dado.
std::pair<float, float> tamano_pagina_en_blanco(float ancho, float alto);
// Límite de lado de una página nueva, en puntos.
inline constexpr float kLadoMaximoPagina = 14400.0f;

// Documento nuevo de PDFium (PDF 1.7) con páginas en blanco de esos tamaños (ancho, alto),
// en orden; sin tamaños, un documento sin páginas.
Resultado<std::string> documento_nuevo_pdf(const pdfium::Pdfium& pdfium,
                                           const std::vector<std::pair<float, float>>& paginas);

// Las que pasan por PDFium dan bytes nuevos enteros. Las formas sin `_pdf` leen la revisión
// de una vista ya abierta o de sus trozos, sin copiarla.
Resultado<std::string> extraer_paginas_pdf(const pdfium::Pdfium& pdfium, std::string_view bytes,
                                           const std::vector<uint64_t>& paginas);
Resultado<std::string> extraer_paginas(const pdfium::Documento& fuente, const std::vector<uint64_t>& paginas);
Resultado<std::string> insertar_en_blanco(const pdfium::Pdfium& pdfium, const pdf::Segmentos& actual,
                                          uint64_t posicion, float ancho, float alto);
Resultado<std::string> insertar_desde_archivo(const pdfium::Pdfium& pdfium, const pdf::Segmentos& destino,
                                              std::string_view fuente,
                                              const std::optional<std::vector<uint64_t>>& fuente_paginas,
                                              uint64_t posicion);
Resultado<std::string> reemplazar_paginas(const pdfium::Pdfium& pdfium, const pdf::Segmentos& destino,
                                          const std::vector<uint64_t>& paginas_destino, std::string_view fuente,
                                          const std::vector<uint64_t>& paginas_fuente);
Resultado<std::string> insertar_en_blanco_pdf(const pdfium::Pdfium& pdfium, std::string_view bytes,
                                              uint64_t posicion, float ancho, float alto);
// fuente_paginas ausente: todas las de la fuente, en orden.
Resultado<std::string> insertar_desde_archivo_pdf(const pdfium::Pdfium& pdfium, std::string_view destino,
                                                  std::string_view fuente,
                                                  const std::optional<std::vector<uint64_t>>& fuente_paginas,
                                                  uint64_t posicion);
Resultado<std::string> reemplazar_paginas_pdf(const pdfium::Pdfium& pdfium, std::string_view destino,
                                              const std::vector<uint64_t>& paginas_destino,
                                              std::string_view fuente,
                                              const std::vector<uint64_t>& paginas_fuente);
// Con nombres (uno por archivo), el error de un archivo lleva delante "no se puede combinar {nombre}".
Resultado<std::string> combinar_pdfs(const pdfium::Pdfium& pdfium, const std::vector<std::string_view>& archivos,
                                     const std::vector<std::string>& nombres = {});
// Fija /CropBox a la intersección de la caja con la caja de medios de cada página.
Resultado<void> recortar_margenes(pdf::Documento& doc, const std::vector<uint64_t>& paginas, Rectangulo caja);
Resultado<std::string> recortar_margenes_pdf(std::string_view bytes, const std::vector<uint64_t>& paginas,
                                             Rectangulo caja);

// --- División -----------------------------------------------------------------------------

Resultado<std::vector<std::string>> dividir_por_cortes(const pdfium::Pdfium& pdfium, std::string_view bytes,
                                                       const std::vector<uint64_t>& cortes);
Resultado<std::vector<std::string>> dividir_cada(const pdfium::Pdfium& pdfium, std::string_view bytes,
                                                 uint64_t paginas_por_parte);
Resultado<std::vector<std::string>> dividir_por_tamano(const pdfium::Pdfium& pdfium, std::string_view bytes,
                                                       uint64_t maximo_bytes);
Resultado<std::vector<std::pair<std::string, std::string>>> dividir_por_marcadores(
    const pdfium::Pdfium& pdfium, std::string_view bytes);
// Lo mismo desde la vista de PDFium de una revisión (y su documento, para los marcadores).
Resultado<std::vector<std::string>> dividir_por_cortes(const pdfium::Documento& fuente,
                                                       const std::vector<uint64_t>& cortes);
Resultado<std::vector<std::string>> dividir_cada(const pdfium::Documento& fuente, uint64_t paginas_por_parte);
Resultado<std::vector<std::string>> dividir_por_tamano(const pdfium::Documento& fuente, uint64_t maximo_bytes);
Resultado<std::vector<std::pair<std::string, std::string>>> dividir_por_marcadores(const pdfium::Documento& fuente,
                                                                                  const pdf::Documento& doc);

// Pasos de selección de la división.
// Partes entre cada par de límites consecutivos [c, d); una parte vacía es un error.
Resultado<std::vector<std::string>> partes_por_cortes(const pdfium::Pdfium& pdfium, std::string_view bytes,
                                                      const std::vector<uint64_t>& limites);
// Partes de n páginas; n = 0 es un error.
Resultado<std::vector<std::string>> partes_cada(const pdfium::Pdfium& pdfium, std::string_view bytes,
                                                uint64_t paginas, uint64_t n);
Resultado<std::vector<std::string>> partes_por_cortes(const pdfium::Documento& fuente,
                                                      const std::vector<uint64_t>& limites);
Resultado<std::vector<std::string>> partes_cada(const pdfium::Documento& fuente, uint64_t paginas, uint64_t n);
struct MarcadorPagina {
    std::optional<uint64_t> pagina;
    std::string titulo;
};
// (página, título) de los marcadores cuya página existe.
std::vector<std::pair<uint64_t, std::string>> marcadores_con_pagina(std::vector<MarcadorPagina> marcadores,
                                                                    uint64_t paginas);

// --- Etiquetas de página ------------------------------------------------------------------

struct RangoEtiqueta {
    uint64_t desde = 0;
    std::optional<char32_t> estilo;  // 'D', 'R', 'r', 'A', 'a' o nada
    std::string prefijo;
    int64_t inicio = 1;
};

// Una etiqueta opcional por página, en orden.
std::vector<std::optional<std::string>> datos_de_paginas(const pdf::Documento& doc);
// Con el número de páginas ya sabido (sin recorrer el árbol).
std::vector<std::optional<std::string>> datos_de_paginas(const pdf::Documento& doc, std::size_t paginas);
Resultado<std::vector<std::optional<std::string>>> datos_de_paginas(std::string_view bytes);
Resultado<void> etiquetar_paginas(pdf::Documento& doc, const std::vector<RangoEtiqueta>& rangos);
Resultado<std::string> etiquetar_paginas_pdf(std::string_view bytes, const std::vector<RangoEtiqueta>& rangos);
// Números romanos en minúscula; 0 y negativos dan "".
std::string numero_romano(int64_t n);

}  // namespace brevian::motor
