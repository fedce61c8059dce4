// Compresión de documentos: imágenes a JPEG a la resolución con la que se ven, limpieza
// opcional (miniaturas, JavaScript, metadatos), Flate para los flujos sin filtro, poda de
// objetos sueltos y escritura con flujos de objetos.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/pdf/objeto.hpp"
#include "motor/comun/imagen.hpp"

namespace brevian::motor::optimizar {

struct Opciones {
    float dpi = 150.0f;          // píxeles por pulgada del tamaño con que se dibuja
    uint8_t calidad_jpeg = 75;   // calidad del JPEG
    bool quitar_miniaturas = true;
    bool quitar_javascript = false;
    bool quitar_metadatos = false;
};

struct InformeCompresion {
    uint64_t tamano_antes = 0;
    uint64_t tamano_despues = 0;
    uint64_t imagenes_reducidas = 0;  // sustituidas por un JPEG
    uint64_t imagenes_omitidas = 0;   // que no se pudieron decodificar
};

struct ResultadoCompresion {
    std::string bytes;
    InformeCompresion informe;
};

// Matriz [a b c d e f] de PDF.
using Matriz = std::array<float, 6>;
inline constexpr Matriz kIdentidad = {1, 0, 0, 1, 0, 0};

// m1 × m2 (un punto se transforma primero por m1 y luego por m2).
Matriz multiplicar_matrices(const Matriz& m1, const Matriz& m2);

// Imagen de un XObject: gris o RGB de 8 bits, y los canales del espacio de color (1 o 3).
struct ImagenPdf {
    Imagen imagen;
    uint8_t canales_espacio = 0;
};

// Canales de un espacio de color: DeviceGray 1, DeviceRGB 3, ICCBased con N 1 o 3; nada
// en cualquier otro caso (o sin espacio).
std::optional<uint8_t> canales_de_espacio_color(const pdf::Documento& doc, const pdf::Objeto* espacio);

// Nombres de un /Filter (nombre o array de nombres); vacío si no hay o es de otro tipo.
std::vector<std::string> nombres_de_filtros(const pdf::Objeto* filtro);

// Decodifica un XObject de imagen de 8 bits gris o RGB sin filtro, con FlateDecode o con
// DCTDecode. Nada si no se puede. Solo se infla lo que la imagen necesita y el tamaño se
// acota a max_pixeles antes de reservar.
std::optional<ImagenPdf> decodificar_imagen_pdf(const pdf::Documento& doc, pdf::IdObjeto id,
                                                uint64_t max_pixeles = kMaxPixeles);

// Mayor tamaño (puntos) con que se dibuja cada imagen, por id.
using MapaPosiciones = std::map<pdf::IdObjeto, float>;

// Recorre un contenido (y las formas que dibuja, hasta 12 niveles) anotando en mapa el
// mayor eje de la matriz con que se dibuja cada imagen.
void posiciones_de_imagenes(const pdf::Documento& doc, std::string_view contenido,
                            const pdf::Diccionario* recursos, const Matriz& matriz,
                            MapaPosiciones& mapa, uint32_t profundidad);

// La pasada de compresión. Si el resultado no es más pequeño, devuelve la entrada tal cual.
Resultado<ResultadoCompresion> comprimir_pdf(std::string_view bytes, const Opciones& opciones);
// Igual, sin copiar los bytes (los del documento abierto ya están compartidos).
Resultado<ResultadoCompresion> comprimir_pdf(std::shared_ptr<const std::string> bytes,
                                             const Opciones& opciones);

}  // namespace brevian::motor::optimizar

namespace brevian::motor {
using optimizar::InformeCompresion;
using optimizar::comprimir_pdf;
}  // namespace brevian::motor
