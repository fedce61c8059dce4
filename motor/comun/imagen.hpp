// Imágenes de mapa de bits: decodificación de archivos (PNG, JPEG, TIFF, GIF, WebP, BMP),
// codificación (PNG, JPEG, TIFF) y cambio de tamaño (Lanczos 3 y triángulo).
// Todo es puro: bytes de entrada, bytes o píxeles de salida.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"

namespace brevian::motor {

// Tope de píxeles por omisión al decodificar (ancho × alto, antes de reservar memoria):
// 64 Mpx, unos 256 MB en RGBA.
inline constexpr uint64_t kMaxPixeles = uint64_t{1} << 26;

// Píxeles de 8 bits por canal, filas de arriba abajo sin relleno.
// canales: 1 gris, 3 RGB, 4 RGBA (alfa no premultiplicado).
struct Imagen {
    uint32_t ancho = 0;
    uint32_t alto = 0;
    uint8_t canales = 0;
    std::vector<uint8_t> pixeles;

    std::size_t bytes_por_fila() const { return std::size_t{ancho} * canales; }
    bool valida() const {
        return (canales == 1 || canales == 3 || canales == 4) &&
               pixeles.size() == std::size_t{ancho} * alto * canales;
    }
};

// Imagen con los píxeles ya reservados (a cero). Falla si ancho × alto supera max_pixeles
// o si el tamaño no cabe en memoria direccionable.
Resultado<Imagen> crear_imagen(uint32_t ancho, uint32_t alto, uint8_t canales,
                               uint64_t max_pixeles = kMaxPixeles);

enum class FormatoArchivo { Png, Jpeg, Tiff, Gif, Webp, Bmp };

// Formato por los primeros bytes, o nada.
std::optional<FormatoArchivo> reconocer_formato(std::string_view datos);

// Decodifica cualquier formato reconocido a RGBA de 8 bits (la primera página o el primer
// cuadro si hay varios). Falla sin reservar nada si el archivo declara más de max_pixeles.
Resultado<Imagen> decodificar_imagen(std::string_view datos, uint64_t max_pixeles = kMaxPixeles);

// Decodificadores de cada formato a RGBA.
Resultado<Imagen> decodificar_png(std::string_view datos, uint64_t max_pixeles = kMaxPixeles);
Resultado<Imagen> decodificar_tiff(std::string_view datos, uint64_t max_pixeles = kMaxPixeles);
Resultado<Imagen> decodificar_gif(std::string_view datos, uint64_t max_pixeles = kMaxPixeles);
Resultado<Imagen> decodificar_webp(std::string_view datos, uint64_t max_pixeles = kMaxPixeles);
Resultado<Imagen> decodificar_bmp(std::string_view datos, uint64_t max_pixeles = kMaxPixeles);

// Cabecera de un JPEG (marcadores hasta el primer SOF), sin decodificar los datos.
struct CabeceraJpeg {
    uint32_t ancho = 0;
    uint32_t alto = 0;
    uint8_t componentes = 0;  // 1 gris, 3 YCbCr/RGB, 4 CMYK/YCCK
    bool adobe = false;       // hay marcador APP14 de Adobe
    bool cmyk = false;        // 4 componentes (CMYK o YCCK)
};
Resultado<CabeceraJpeg> leer_cabecera_jpeg(std::string_view datos);

// Decodifica un JPEG a gris (1 componente) o RGB (3 componentes; también para CMYK e YCCK,
// convertidos). lado_minimo > 0 permite que libjpeg reduzca al decodificar (escalas M/8)
// mientras el lado mayor resultante sea al menos lado_minimo. El tope de píxeles se aplica
// al tamaño declarado.
Resultado<Imagen> decodificar_jpeg(std::string_view datos, uint64_t max_pixeles = kMaxPixeles,
                                   uint32_t lado_minimo = 0);

// Orientación EXIF (1 a 8) de un JPEG: la etiqueta 0x0112 de su segmento APP1 "Exif"; 1
// si no tiene o no se entiende.
uint8_t orientacion_exif_jpeg(std::string_view datos);
// La imagen girada o volteada para verse derecha según una orientación EXIF (1 a 8; las
// demás la dejan como está).
Imagen orientar_exif(Imagen img, uint8_t orientacion);

// Conversiones entre número de canales (gris por luminancia Rec. 601; quitar el alfa lo
// descarta sin componer sobre fondo).
Imagen a_rgba(const Imagen& img);
// Los píxeles en dos planos, fila a fila desde arriba: RGB (3 bytes por píxel) y alfa (1).
struct PlanosRgbAlfa {
    std::string rgb;
    std::string alfa;
    bool transparente = false;  // algún alfa por debajo de 255
};
PlanosRgbAlfa separar_rgb_alfa(Imagen img);
Imagen a_rgb(const Imagen& img);
Imagen a_gris(const Imagen& img);

enum class FiltroPng { Ninguno, Sub, Arriba, Media, Paeth, Adaptativo };

// PNG de la imagen (gris, RGB o RGBA) con el nivel de zlib (0-9) y el filtro de filas.
Resultado<std::string> codificar_png(const Imagen& img, int nivel_zlib = 6,
                                     FiltroPng filtro = FiltroPng::Adaptativo);
// Lo mismo sobre filas ajenas con su paso en bytes (el búfer de un mapa de bits, sin
// copiarlo). Las páginas que se muestran y se exportan usan nivel 1 y FiltroPng::Sub, que no
// pasa por libpng: un compresor propio, varias veces más rápido, que en páginas de texto
// ocupa algo más que zlib de nivel 1 (de un 20 a un 30 %) y en fotos algo menos. Con
// `rgb_si_opaca`, unas filas RGBA sin ningún alfa por debajo de 255 se guardan en RGB.
Resultado<std::string> codificar_png(const uint8_t* pixeles, uint32_t ancho, uint32_t alto, std::size_t paso,
                                     uint8_t canales, int nivel_zlib, FiltroPng filtro,
                                     bool rgb_si_opaca = false);
// JPEG de base con la calidad dada (acotada a 1..100). Gris o RGB; un RGBA pierde el alfa.
Resultado<std::string> codificar_jpeg(const Imagen& img, int calidad);
// TIFF de una página, Deflate con predictor horizontal. Gris, RGB o RGBA.
Resultado<std::string> codificar_tiff(const Imagen& img);

enum class FiltroRemuestreo { Lanczos3, Triangulo };

// Cambia el tamaño a ancho × alto (ambos ≥ 1). Con alfa, los colores se promedian
// premultiplicados. Falla si la imagen no es válida o el destino supera max_pixeles.
Resultado<Imagen> redimensionar(const Imagen& img, uint32_t ancho, uint32_t alto,
                                FiltroRemuestreo filtro, uint64_t max_pixeles = kMaxPixeles);

}  // namespace brevian::motor
