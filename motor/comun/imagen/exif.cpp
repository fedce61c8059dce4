// Orientación EXIF de un JPEG y el giro que la deshace.
#include <cstring>

#include "motor/comun/imagen.hpp"

namespace brevian::motor {

// Finds the orientation stored in a JPEG's EXIF block and rearranges pixels to undo it. The reader
// walks the JPEG segments up to the image data, enters the first EXIF block and looks for the
// orientation entry in its first directory; whatever it cannot read yields 1, meaning no change.
// That value is what orientar_exif takes, and 1 makes it return the image as it came.
uint8_t orientacion_exif_jpeg(std::string_view datos) {
    const auto* d = reinterpret_cast<const unsigned char*>(datos.data());
    const std::size_t n = datos.size();
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return 1;
    std::size_t p = 2;
    while (p + 4 <= n) {
        if (d[p] != 0xFF) return 1;
        const unsigned char marca = d[p + 1];
        // Repeated 0xFF bytes are padding before a marker, so the walk moves one byte at a time.
        if (marca == 0xFF) {
            ++p;
            continue;
        }
        if (marca == 0xDA || marca == 0xD9) return 1;  // datos de la imagen: ya no hay EXIF
        // The length is big-endian and counts its own two bytes but not the marker, hence the
        // minimum of 2 and the advance of 2 + largo.
        const std::size_t largo = (std::size_t{d[p + 2]} << 8) | d[p + 3];
        if (largo < 2 || p + 2 + largo > n) return 1;
        const unsigned char* s = d + p + 4;
        const std::size_t m = largo - 2;
        // 14 bytes are the 6-byte signature plus the 8-byte TIFF header, so the reads up to t[7]
        // stay inside the segment. Other blocks with this marker are skipped.
        if (marca == 0xE1 && m >= 14 && std::memcmp(s, "Exif\0\0", 6) == 0) {
            const unsigned char* t = s + 6;
            const std::size_t tn = m - 6;
            const bool le = t[0] == 'I' && t[1] == 'I';
            if (!le && !(t[0] == 'M' && t[1] == 'M')) return 1;
            auto u16 = [&](std::size_t o) -> uint32_t {
                return le ? uint32_t{t[o]} | (uint32_t{t[o + 1]} << 8) : (uint32_t{t[o]} << 8) | t[o + 1];
            };
            auto u32 = [&](std::size_t o) -> uint32_t { return le ? u16(o) | (u16(o + 2) << 16) : (u16(o) << 16) | u16(o + 2); };
            if (u16(2) != 42) return 1;
            const std::size_t ifd = u32(4);
            if (ifd + 2 > tn) return 1;
            const std::size_t entradas = u16(ifd);
            for (std::size_t i = 0; i < entradas; ++i) {
                const std::size_t e = ifd + 2 + i * 12;
                if (e + 12 > tn) return 1;
                if (u16(e) == 0x0112) {
                    // A 16-bit value sits at the start of the 4-byte value field in both byte
                    // orders.
                    const uint32_t v = u16(e + 8);
                    return v >= 1 && v <= 8 ? static_cast<uint8_t>(v) : 1;
                }
            }
            return 1;
        }
        p += 2 + largo;
    }
    return 1;
}

Imagen orientar_exif(Imagen img, uint8_t o) {
    if (o < 2 || o > 8 || !img.valida()) return img;
    const std::size_t w = img.ancho, h = img.alto, c = img.canales;
    // Orientations 5 to 8 swap the axes, so width and height trade places.
    const bool transpuesta = o >= 5;
    Imagen r;
    r.ancho = static_cast<uint32_t>(transpuesta ? h : w);
    r.alto = static_cast<uint32_t>(transpuesta ? w : h);
    r.canales = img.canales;
    r.pixeles.resize(img.pixeles.size());
    const std::size_t W = r.ancho, H = r.alto;
    for (std::size_t Y = 0; Y < H; ++Y) {
        for (std::size_t X = 0; X < W; ++X) {
            // Works backwards: for each output pixel it finds the source one, so no output pixel
            // is left unset. With o = 6 and a 3×2 source, the output is 2×3 and its top-left pixel
            // comes from (0, 1), the bottom-left: a clockwise quarter turn.
            std::size_t sx = X, sy = Y;
            switch (o) {
                case 2: sx = w - 1 - X; break;
                case 3: sx = w - 1 - X, sy = h - 1 - Y; break;
                case 4: sy = h - 1 - Y; break;
                case 5: sx = Y, sy = X; break;
                case 6: sx = Y, sy = h - 1 - X; break;
                case 7: sx = w - 1 - Y, sy = h - 1 - X; break;
                case 8: sx = w - 1 - Y, sy = X; break;
                default: break;
            }
            std::memcpy(&r.pixeles[(Y * W + X) * c], &img.pixeles[(sy * w + sx) * c], c);
        }
    }
    return r;
}

}  // namespace brevian::motor
