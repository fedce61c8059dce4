// Piezas que comparten los archivos de imágenes (motor/comun/imagen.cpp e imagen/*.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "motor/base/resultado.hpp"
#include "motor/comun/imagen.hpp"

namespace brevian::motor::detalle_imagen {

// Falla si ancho × alto no tiene píxeles, supera max_pixeles o no cabe en memoria con
// `canales` bytes por píxel.
Resultado<void> comprobar_tamano(uint64_t ancho, uint64_t alto, uint64_t canales, uint64_t max_pixeles);
// Imagen a cero del tamaño dado, tras comprobar_tamano.
Resultado<Imagen> reservar(uint32_t ancho, uint32_t alto, uint8_t canales, uint64_t max_pixeles);

inline const unsigned char* u8(std::string_view d) {
    return reinterpret_cast<const unsigned char*>(d.data());
}

// PNG de nivel 1 con filtro Sub sin libpng (imagen/png_rapido.cpp). canales: los de las filas
// de entrada; salida: los del PNG (3 con filas RGBA opacas).
Resultado<std::string> png_rapido(const uint8_t* pixeles, uint32_t ancho, uint32_t alto, std::size_t paso,
                                  int canales, int salida);
// Ningún alfa de la fila RGBA por debajo de 255.
bool fila_opaca(const uint8_t* f, uint32_t ancho);

}  // namespace brevian::motor::detalle_imagen
