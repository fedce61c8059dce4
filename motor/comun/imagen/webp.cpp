// WebP con libwebp: imágenes fijas a RGBA.
#include <algorithm>

#include <webp/decode.h>

#include "motor/comun/imagen.hpp"
#include "motor/comun/imagen/interno.hpp"

namespace brevian::motor {

using namespace detalle_imagen;

// Takes the size from the header, reserves the RGBA image within max_pixeles and decodes straight
// into it, with no intermediate buffer.
Resultado<Imagen> decodificar_webp(std::string_view datos, uint64_t max_pixeles) {
    int ancho = 0, alto = 0;
    if (!WebPGetInfo(u8(datos), datos.size(), &ancho, &alto))
        return fallo("WebP no válido: cabecera ilegible");
    // A negative int would turn into a huge unsigned size, so it is raised to 0 first.
    BRV_PROBAR(Imagen img, reservar(static_cast<uint32_t>(std::max(ancho, 0)),
                                    static_cast<uint32_t>(std::max(alto, 0)), 4, max_pixeles));
    if (!WebPDecodeRGBAInto(u8(datos), datos.size(), img.pixeles.data(), img.pixeles.size(),
                            static_cast<int>(img.bytes_por_fila())))
        return fallo("WebP no válido: datos ilegibles o animación");
    return img;
}

}  // namespace brevian::motor
