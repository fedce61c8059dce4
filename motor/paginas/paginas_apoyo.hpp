// Lectura de los píxeles de una imagen de un PDF para editarla (recortes).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "motor/pdf/documento.hpp"

namespace brevian::motor::local {

// Píxeles de 8 bits de una imagen editable: gris o RGB.
struct ImagenPdf {
    uint32_t ancho = 0;
    uint32_t alto = 0;
    uint8_t componentes = 0;  // 1 o 3
    std::vector<uint8_t> pixeles;
};
// Tope de píxeles al decodificar imágenes de un PDF (antes de reservar memoria).
inline constexpr uint64_t kMaxPixelesPdf = uint64_t{1} << 26;
// Nada si la imagen no es editable: máscara, /Decode, bits distintos de 8, espacio de color
// que no sea gris, RGB o ICC de 1 o 3 componentes, filtro que no sea ninguno, Flate o DCT,
// o muestras de menos.
std::optional<ImagenPdf> decodificar_imagen_pdf(const pdf::Documento& doc, pdf::IdObjeto id);

}  // namespace brevian::motor::local
