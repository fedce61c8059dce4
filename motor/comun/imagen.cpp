#include "motor/comun/imagen.hpp"

#include <algorithm>
#include <limits>
#include <new>

#include "motor/comun/imagen/interno.hpp"

namespace brevian::motor::detalle_imagen {

Resultado<void> comprobar_tamano(uint64_t ancho, uint64_t alto, uint64_t canales,
                                 uint64_t max_pixeles) {
    if (ancho == 0 || alto == 0) return fallo("la imagen no tiene píxeles ({}×{})", ancho, alto);
    if (ancho > 0xFFFFFFFFu || alto > 0xFFFFFFFFu)
        return fallo("la imagen es demasiado grande ({}×{})", ancho, alto);
    uint64_t px = ancho * alto;  // ambos < 2^32: no desborda 64 bits
    if (px > max_pixeles)
        return fallo("la imagen es demasiado grande ({}×{} píxeles; el tope es {})", ancho, alto,
                     max_pixeles);
    if (px > std::numeric_limits<std::size_t>::max() / std::max<uint64_t>(canales, 1) / 4)
        return fallo("la imagen es demasiado grande ({}×{})", ancho, alto);
    return {};
}

Resultado<Imagen> reservar(uint32_t ancho, uint32_t alto, uint8_t canales, uint64_t max_pixeles) {
    BRV_PROBAR_VACIO(comprobar_tamano(ancho, alto, canales, max_pixeles));
    Imagen img;
    img.ancho = ancho;
    img.alto = alto;
    img.canales = canales;
    try {
        img.pixeles.resize(std::size_t{ancho} * alto * canales);
    } catch (const std::bad_alloc&) {
        return fallo("no hay memoria para una imagen de {}×{}", ancho, alto);
    }
    return img;
}

}  // namespace brevian::motor::detalle_imagen

namespace brevian::motor {

using namespace detalle_imagen;

Resultado<Imagen> crear_imagen(uint32_t ancho, uint32_t alto, uint8_t canales,
                               uint64_t max_pixeles) {
    if (canales != 1 && canales != 3 && canales != 4)
        return fallo("número de canales no admitido: {}", int{canales});
    return reservar(ancho, alto, canales, max_pixeles);
}

std::optional<FormatoArchivo> reconocer_formato(std::string_view d) {
    auto empieza = [&](std::string_view p) { return d.substr(0, p.size()) == p; };
    if (empieza("\x89PNG\r\n\x1a\n")) return FormatoArchivo::Png;
    if (empieza("\xFF\xD8\xFF")) return FormatoArchivo::Jpeg;
    if (empieza(std::string_view("II*\0", 4)) || empieza(std::string_view("MM\0*", 4)))
        return FormatoArchivo::Tiff;
    if (empieza("GIF87a") || empieza("GIF89a")) return FormatoArchivo::Gif;
    if (d.size() >= 12 && empieza("RIFF") && d.substr(8, 4) == "WEBP") return FormatoArchivo::Webp;
    if (empieza("BM") && d.size() >= 26) return FormatoArchivo::Bmp;
    return std::nullopt;
}

Resultado<Imagen> decodificar_imagen(std::string_view datos, uint64_t max_pixeles) {
    auto f = reconocer_formato(datos);
    if (!f) return fallo("los datos no son PNG, JPEG, TIFF, GIF, WebP ni BMP");
    switch (*f) {
        case FormatoArchivo::Png: return decodificar_png(datos, max_pixeles);
        case FormatoArchivo::Jpeg: {
            BRV_PROBAR(Imagen img, decodificar_jpeg(datos, max_pixeles));
            return a_rgba(img);
        }
        case FormatoArchivo::Tiff: return decodificar_tiff(datos, max_pixeles);
        case FormatoArchivo::Gif: return decodificar_gif(datos, max_pixeles);
        case FormatoArchivo::Webp: return decodificar_webp(datos, max_pixeles);
        case FormatoArchivo::Bmp: return decodificar_bmp(datos, max_pixeles);
    }
    return fallo("formato desconocido");
}

}  // namespace brevian::motor
