// BMP sin biblioteca: cabeceras de núcleo y de información, paletas, máscaras de bits y RLE.
#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "motor/comun/imagen.hpp"
#include "motor/comun/imagen/interno.hpp"

namespace brevian::motor {

using namespace detalle_imagen;

namespace {

// Turns an uncompressed, bit-mask or RLE BMP held in memory into an RGBA image with the top row
// first. The little-endian readers feed the header parse, which settles size, depth and
// compression before the colour masks and the palette are loaded. Then the path splits: RLE data
// is first unpacked into one palette index per pixel, while other data goes row by row straight
// into the output. Sizes and offsets taken from the header are checked first, and a failed check
// returns an error instead of an image.
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const unsigned char* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// One colour channel of a 16 or 32 bit pixel: isolates its bits and rescales them to 0..255. A
// zero mask means the channel is absent, and leer then returns the caller's default.
struct Mascara {
    uint32_t mascara = 0;
    int desplazamiento = 0;
    int bits = 0;
    explicit Mascara(uint32_t m = 0) : mascara(m) {
        if (m) {
            desplazamiento = std::countr_zero(m);
            // The cap of 16 bits keeps x * 255 in leer within 32 bits.
            bits = std::min(std::popcount(m >> desplazamiento), 16);
        }
    }
    uint8_t leer(uint32_t v, uint8_t si_vacia) const {
        if (!mascara) return si_vacia;
        uint32_t x = (v & mascara) >> desplazamiento;
        uint32_t maximo = (uint32_t{1} << bits) - 1;
        x = std::min(x, maximo);
        // Rounds to nearest. With 5 bits maximo is 31, so 31 gives 255 and 16 gives (4080 + 15) /
        // 31 = 132. A non-zero mask has at least one bit, so maximo cannot be 0.
        return static_cast<uint8_t>((x * 255 + maximo / 2) / maximo);
    }
};

}  // namespace

Resultado<Imagen> decodificar_bmp(std::string_view datos, uint64_t max_pixeles) {
    const unsigned char* d = u8(datos);
    const std::size_t n = datos.size();
    if (n < 26 || d[0] != 'B' || d[1] != 'M') return fallo("BMP no válido: cabecera corta");
    uint32_t inicio_pixeles = le32(d + 10);
    uint32_t tam_cab = le32(d + 14);
    // The sum is done in 64 bits because tam_cab comes from the file and could wrap a 32-bit
    // addition. Past this point a header of 40 bytes or more guarantees that the fields up to
    // offset 49 exist.
    if (tam_cab < 12 || 14 + uint64_t{tam_cab} > n) return fallo("BMP no válido: cabecera corta");
    int64_t ancho = 0, alto = 0;
    uint32_t bpp = 0, compresion = 0, colores = 0;
    // Short headers store 16-bit unsigned sizes and 3-byte palette entries; they have no
    // compression field, so compresion stays 0.
    bool nucleo = tam_cab < 40;
    if (nucleo) {
        ancho = le16(d + 18);
        alto = le16(d + 20);
        bpp = le16(d + 24);
    } else {
        ancho = static_cast<int32_t>(le32(d + 18));
        alto = static_cast<int32_t>(le32(d + 22));
        bpp = le16(d + 28);
        compresion = le32(d + 30);
        colores = le32(d + 46);
    }
    bool arriba_abajo = alto < 0;
    // The sign only says that the rows run top to bottom. int64_t makes negating the smallest
    // 32-bit value well defined.
    if (alto < 0) alto = -alto;
    if (ancho <= 0 || alto <= 0) return fallo("BMP no válido: tamaño {}×{}", ancho, alto);
    BRV_PROBAR_VACIO(comprobar_tamano(uint64_t(ancho), uint64_t(alto), 4, max_pixeles));
    const bool rle = (compresion == 1 && bpp == 8) || (compresion == 2 && bpp == 4);
    if (compresion != 0 && compresion != 3 && compresion != 6 && !rle)
        return fallo("BMP con una compresión no admitida ({})", compresion);
    if (rle && arriba_abajo) return fallo("BMP no válido: RLE de arriba abajo");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return fallo("BMP con {} bits por píxel", bpp);
    // Máscaras de color.
    Mascara mr, mg, mb, ma;
    std::size_t fin_cab = 14 + tam_cab;
    // Defaults for files without masks of their own: 5 bits per channel at 16 bpp, 8 at 32 bpp. ma
    // stays empty, so those images come out opaque.
    if (bpp == 16) mr = Mascara(0x7C00), mg = Mascara(0x03E0), mb = Mascara(0x001F);
    if (bpp == 32) mr = Mascara(0xFF0000), mg = Mascara(0xFF00), mb = Mascara(0xFF);
    if (compresion == 3 || compresion == 6) {
        if (bpp != 16 && bpp != 32) return fallo("BMP con máscaras y {} bits por píxel", bpp);
        // The masks sit at offset 54 whether they follow a 40-byte header or belong to a longer
        // one.
        std::size_t pos = 14 + 40;
        std::size_t k = compresion == 6 ? 4 : 3;
        if (tam_cab == 40) fin_cab += 4 * k;
        if (tam_cab >= 56) k = 4;
        if (pos + 4 * k > n) return fallo("BMP no válido: faltan las máscaras");
        mr = Mascara(le32(d + pos));
        mg = Mascara(le32(d + pos + 4));
        mb = Mascara(le32(d + pos + 8));
        if (k == 4) ma = Mascara(le32(d + pos + 12));
    }
    // Paleta.
    std::vector<uint8_t> paleta;  // RGB
    if (bpp <= 8) {
        uint32_t maximo = 1u << bpp;
        // Zero means a full palette, and a larger count than the depth can address is cut: at 4
        // bpp both give 16 entries.
        uint32_t cuenta = (colores == 0 || colores > maximo) ? maximo : colores;
        std::size_t tam_entrada = nucleo ? 3 : 4;
        for (uint32_t i = 0; i < cuenta; ++i) {
            std::size_t p = fin_cab + i * tam_entrada;
            // A palette that runs into the pixel data or past the end is kept as far as it goes;
            // indices beyond it later fall back to entry 0.
            if (p + 3 > n || p + 3 > inicio_pixeles) break;
            paleta.push_back(d[p + 2]);
            paleta.push_back(d[p + 1]);
            paleta.push_back(d[p + 0]);
        }
        if (paleta.empty()) return fallo("BMP no válido: sin paleta");
    }
    const std::size_t colores_paleta = paleta.size() / 3;
    if (rle) {
        // RLE8 / RLE4: pares (cuenta, valor) y escapes 0 0 fin de fila, 0 1 fin, 0 2 salto,
        // 0 n literales. Lo que no se pinta queda con el índice 0.
        if (inicio_pixeles > n) return fallo("BMP no válido: datos truncados");
        std::vector<uint8_t> indices;
        try {
            indices.assign(std::size_t(ancho) * std::size_t(alto), 0);
        } catch (const std::bad_alloc&) {
            return fallo("no hay memoria para una imagen de {}×{}", ancho, alto);
        }
        int64_t x = 0, y = 0;  // y cuenta desde la fila de abajo
        // Drops pixels outside the image but still advances x, so runs that overshoot the row
        // cannot write out of bounds.
        auto poner = [&](uint8_t i) {
            if (x < ancho && y < alto) indices[std::size_t(alto - 1 - y) * std::size_t(ancho) + std::size_t(x)] = i;
            ++x;
        };
        std::size_t i = inicio_pixeles;
        // Reaching the end of the data without an end marker is accepted, and what was painted so
        // far is kept.
        while (i + 1 < n && y < alto) {
            uint8_t a = d[i], b = d[i + 1];
            i += 2;
            if (a > 0) {
                // In RLE4 the two nibbles of the value alternate, high first: count 5 with 0x3A
                // paints 3, A, 3, A, 3.
                for (int k = 0; k < a; ++k) poner(bpp == 8 ? b : (k % 2 ? b & 0x0F : b >> 4));
            } else if (b == 0) {
                x = 0;
                ++y;
            } else if (b == 1) {
                break;
            } else if (b == 2) {
                if (i + 1 >= n) break;
                x += d[i];
                y += d[i + 1];
                i += 2;
            } else {
                // RLE4 packs two literals per byte, rounded up: 5 literals take 3 bytes.
                std::size_t bytes = bpp == 8 ? b : (b + 1u) / 2;
                if (i + bytes > n) return fallo("BMP no válido: datos truncados");
                for (int k = 0; k < b; ++k) {
                    uint8_t v = bpp == 8 ? d[i + k] : (k % 2 ? d[i + k / 2] & 0x0F : d[i + k / 2] >> 4);
                    poner(v);
                }
                // Literal blocks are padded to an even length, so those 3 bytes advance i by 4.
                // Without the padding byte the next pair would be read out of step.
                i += bytes + (bytes & 1);
            }
        }
        BRV_PROBAR(Imagen img, reservar(uint32_t(ancho), uint32_t(alto), 4, max_pixeles));
        for (std::size_t k = 0; k < indices.size(); ++k) {
            std::size_t c = indices[k] < colores_paleta ? indices[k] : 0;
            uint8_t* p = img.pixeles.data() + k * 4;
            p[0] = paleta[c * 3], p[1] = paleta[c * 3 + 1], p[2] = paleta[c * 3 + 2], p[3] = 255;
        }
        return img;
    }
    // Stored rows are padded to 4 bytes: 3 pixels at 24 bpp are 72 bits, which become 12 bytes.
    uint64_t bytes_fila = ((uint64_t(ancho) * bpp + 31) / 32) * 4;
    if (inicio_pixeles > n || bytes_fila * uint64_t(alto) > n - inicio_pixeles)
        return fallo("BMP no válido: datos truncados");
    BRV_PROBAR(Imagen img, reservar(uint32_t(ancho), uint32_t(alto), 4, max_pixeles));
    bool alfa_usado = false;
    for (int64_t y = 0; y < alto; ++y) {
        const unsigned char* fila = d + inicio_pixeles + uint64_t(y) * bytes_fila;
        // Bottom-up files, the usual case, are flipped here so that the output starts at the top
        // row.
        int64_t yd = arriba_abajo ? y : alto - 1 - y;
        uint8_t* out = img.pixeles.data() + std::size_t(yd) * std::size_t(ancho) * 4;
        for (int64_t x = 0; x < ancho; ++x) {
            uint8_t* p = out + x * 4;
            if (bpp <= 8) {
                uint32_t bit = uint32_t(x) * bpp;
                uint32_t byte = fila[bit / 8];
                // The leftmost pixel is in the high bits. At 4 bpp, x = 1 gives bit = 4 and a
                // shift of 0, the low nibble.
                uint32_t i = (byte >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                if (i >= colores_paleta) i = 0;
                p[0] = paleta[i * 3], p[1] = paleta[i * 3 + 1], p[2] = paleta[i * 3 + 2], p[3] = 255;
            } else if (bpp == 24) {
                p[0] = fila[x * 3 + 2], p[1] = fila[x * 3 + 1], p[2] = fila[x * 3], p[3] = 255;
            } else {
                uint32_t v = bpp == 16 ? le16(fila + x * 2) : le32(fila + x * 4);
                p[0] = mr.leer(v, 0), p[1] = mg.leer(v, 0), p[2] = mb.leer(v, 0);
                p[3] = ma.leer(v, 255);
                if (p[3] != 0) alfa_usado = true;
            }
        }
    }
    // Un alfa todo a cero suele ser un relleno sin significado: la imagen es opaca.
    if (ma.mascara && !alfa_usado)
        for (std::size_t i = 3; i < img.pixeles.size(); i += 4) img.pixeles[i] = 255;
    return img;
}

}  // namespace brevian::motor
