/*
 * Exercises the image layer from both ends: pictures built in memory are encoded, decoded again
 * and compared, and files written byte by byte or with libjpeg, libtiff, giflib and libwebp are
 * handed to the decoders. The helpers at the top supply the inputs (a repeatable pattern, small
 * file writers, page-like bitmaps) and the yardsticks (a PNG reader that does not use libpng, a
 * premultiplied comparison, a zlib level 1 size). The later tests cover declared sizes over the
 * pixel limit, damaged files and resampling. Random data comes from generators with fixed seeds,
 * so a failure repeats on the next run.
 */
#include "motor/comun/imagen.hpp"

#include <gif_lib.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <gtest/gtest.h>
#include <webp/encode.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

using namespace brevian::motor;

namespace {

// Repeatable test picture in which the x * y term keeps rows from being shifted copies of each
// other. Values wrap at 256: pixel (1, 2) in channel 1 gives 7 + 26 + 61 + 2 = 96. With four
// channels the alpha varies too. The result of crear_imagen is dereferenced unchecked, so the size
// must be one it accepts.
Imagen patron(uint32_t w, uint32_t h, uint8_t canales) {
    Imagen img = *crear_imagen(w, h, canales);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < canales; ++c)
                img.pixeles[(std::size_t(y) * w + x) * canales + c] =
                    static_cast<uint8_t>((x * 7 + y * 13 + c * 61 + x * y) & 0xFF);
    return img;
}

// Most significant byte first, as PNG wants its lengths, sizes and CRCs: 0x0000EA60 is appended as
// 00 00 EA 60.
void be32(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s.push_back(char((v >> (i * 8)) & 0xFF));
}
// Least significant byte first, for the BMP headers and the "II" variant of TIFF.
void le32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (i * 8)) & 0xFF));
}
void le16(std::string& s, uint16_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}

// Appends one PNG chunk: length, type, data, CRC. The length counts the data alone, while the CRC
// covers type and data together, which is why both are joined in cuerpo first. An empty chunk
// still takes 12 bytes.
void trozo_png(std::string& s, const char* tipo, const std::string& datos) {
    be32(s, uint32_t(datos.size()));
    std::string cuerpo = std::string(tipo, 4) + datos;
    s += cuerpo;
    be32(s, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(cuerpo.data()), uInt(cuerpo.size()))));
}

// PNG con una cabecera que declara ancho × alto y un IDAT diminuto.
std::string png_declarado(uint32_t w, uint32_t h) {
    std::string s = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    be32(ihdr, w);
    be32(ihdr, h);
    // The explicit length of 5 keeps the zero bytes, which would otherwise end the literal. They
    // are depth 8, colour type 6 (RGBA), then compression, filter and interlace at 0.
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    trozo_png(s, "IHDR", ihdr);
    trozo_png(s, "IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
    trozo_png(s, "IEND", "");
    return s;
}

// TIFF little-endian mínimo de una tira que declara ancho × alto.
std::string tiff_declarado(uint32_t w, uint32_t h) {
    std::string s("II*\0", 4);
    // Offset of the first directory, which starts right after this 8-byte header.
    le32(s, 8);
    struct E { uint16_t tag, tipo; uint32_t n, v; };
    // Entries must stay in ascending tag order. Type 4 is a 32-bit value and type 3 a 16-bit one;
    // being little-endian, a short written with le32 still lands in the first bytes of the value
    // field. The strip is declared at offset 200 with 16 bytes.
    E e[] = {{256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1},
             {273, 4, 1, 200}, {277, 3, 1, 1}, {278, 4, 1, h}, {279, 4, 1, 16}};
    le16(s, uint16_t(std::size(e)));
    for (auto& x : e) {
        le16(s, x.tag);
        le16(s, x.tipo);
        le32(s, x.n);
        le32(s, x.v);
    }
    le32(s, 0);
    // Header and directory end at 8 + 2 + 9 * 12 + 4 = 122, so the padding reaches the strip at
    // 200 and supplies its 16 bytes.
    s.resize(216, '\0');
    return s;
}

// Builds a BMP from a 14-byte file header, a 40-byte info header, extra (palette or colour masks)
// and the pixels as given. The caller supplies row padding and row order. A negative h survives
// the cast as two's complement and marks a top-down image.
std::string bmp(int32_t w, int32_t h, uint16_t bpp, const std::string& pixeles,
                const std::string& extra = "", uint32_t compresion = 0) {
    std::string cab;
    le32(cab, 40);
    le32(cab, uint32_t(w));
    le32(cab, uint32_t(h));
    le16(cab, 1);
    le16(cab, bpp);
    le32(cab, compresion);
    le32(cab, uint32_t(pixeles.size()));
    le32(cab, 2835);
    le32(cab, 2835);
    le32(cab, 0);
    le32(cab, 0);
    std::string s = "BM";
    le32(s, uint32_t(14 + cab.size() + extra.size() + pixeles.size()));
    le32(s, 0);
    // Offset of the pixels, which moves with extra: an 8-byte palette puts them at 14 + 40 + 8 =
    // 62.
    le32(s, uint32_t(14 + cab.size() + extra.size()));
    return s + cab + extra + pixeles;
}

// Write callback for giflib, which passes back in UserData the string given to EGifOpen. It must
// return the full count, since giflib takes any other value as a write failure.
int gif_escribir(GifFileType* g, const GifByteType* b, int n) {
    static_cast<std::string*>(g->UserData)->append(reinterpret_cast<const char*>(b), n);
    return n;
}

// Writes a 6 × 5 GIF whose pixel (x, y) has index (x + y) % 4, interlaced or not. The string
// receives bytes until EGifCloseFile writes the trailer, so it is complete only after that call.
std::string gif_de_prueba(bool entrelazado) {
    std::string s;
    int err = 0;
    GifFileType* g = EGifOpen(&s, gif_escribir, &err);
    // giflib accepts only power-of-two sizes for a colour map, hence four entries.
    GifColorType colores[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    ColorMapObject* mapa = GifMakeMapObject(4, colores);
    // Must come before the screen descriptor, because the version goes out in the header written
    // there, and graphic control extensions belong to GIF89.
    EGifSetGifVersion(g, true);
    EGifPutScreenDesc(g, 6, 5, 2, 0, mapa);
    unsigned char gce[4] = {1, 0, 0, 3};  // índice 3 transparente
    // Applies to the image that follows, so it has to be written before the image descriptor.
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, gce);
    EGifPutImageDesc(g, 0, 0, 6, 5, entrelazado, nullptr);
    // Con entrelazado las filas se escriben en el orden de las pasadas.
    std::vector<int> orden;
    // giflib only records the interlace flag and does not reorder lines. The four passes over 5
    // rows give the order 0, 4, 2, 1, 3.
    if (entrelazado) {
        for (int y = 0; y < 5; y += 8) orden.push_back(y);
        for (int y = 4; y < 5; y += 8) orden.push_back(y);
        for (int y = 2; y < 5; y += 4) orden.push_back(y);
        for (int y = 1; y < 5; y += 2) orden.push_back(y);
    } else {
        for (int y = 0; y < 5; ++y) orden.push_back(y);
    }
    for (int y : orden) {
        GifPixelType fila[6];
        // The index depends on the row's final position, not on when it is written, so both
        // variants must decode to the same picture.
        for (int x = 0; x < 6; ++x) fila[x] = GifPixelType((x + y) % 4);
        EGifPutLine(g, fila, 6);
    }
    EGifCloseFile(g, &err);
    GifFreeMapObject(mapa);
    return s;
}

// Con alfa, el color solo cuenta premultiplicado (lo que se ve).
void esperar_igual_premultiplicado(const Imagen& a, const Imagen& b) {
    // Both images must be RGBA, as the loop advances four bytes at a time. ASSERT leaves only this
    // helper; the calling test carries on.
    ASSERT_EQ(a.pixeles.size(), b.pixeles.size());
    for (std::size_t i = 0; i < a.pixeles.size(); i += 4) {
        ASSERT_EQ(a.pixeles[i + 3], b.pixeles[i + 3]) << i;
        // Colour times alpha may differ by up to one level. Under alpha 0 any two colours match;
        // at alpha 128, 200 and 201 become about 100.4 and 100.9 and match too.
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(a.pixeles[i + c] * a.pixeles[i + 3] / 255.0,
                        b.pixeles[i + c] * b.pixeles[i + 3] / 255.0, 1.0)
                << i;
    }
}

// Mean absolute difference per sample, counting every channel. Both images need the same number of
// samples, and at least one.
double error_medio(const Imagen& a, const Imagen& b) {
    double s = 0;
    for (std::size_t i = 0; i < a.pixeles.size(); ++i) s += std::abs(int(a.pixeles[i]) - int(b.pixeles[i]));
    return s / double(a.pixeles.size());
}


// Un PNG leído a mano: cada trozo con su CRC comprobado, los IDAT juntos inflados por zlib
// (que comprueba el Adler-32) y las filas sin filtrar. No pasa por libpng.
struct PngLeido {
    uint32_t ancho = 0, alto = 0;
    // 0xFF is not a PNG colour type, so it shows that no IHDR has been read.
    uint8_t tipo = 0xFF;   // 0 gris, 2 RGB, 6 RGBA
    std::size_t idat = 0;  // bytes comprimidos
    std::vector<uint8_t> pixeles;
};

// Each char passes through uint8_t first: where char is signed, a byte such as 0x89 would
// otherwise spread its sign over the upper bits. The caller makes sure that four bytes remain.
uint32_t leer_be32(const std::string& s, std::size_t i) {
    return uint32_t(uint8_t(s[i])) << 24 | uint32_t(uint8_t(s[i + 1])) << 16 | uint32_t(uint8_t(s[i + 2])) << 8 |
           uint32_t(uint8_t(s[i + 3]));
}

// Returns through r because ASSERT needs a void function. It walks the chunks, then inflates the
// joined IDAT data, then undoes the row filters. After a fatal failure r may be half filled, so
// callers must check HasFatalFailure before using it.
void leer_png_a_mano(const std::string& png, PngLeido& r) {
    ASSERT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    std::string comprimido;
    std::vector<std::string> tipos;
    for (std::size_t i = 8; i < png.size();) {
        // 12 bytes are the fixed part of a chunk: 4 of length, 4 of type and 4 of CRC. The second
        // check adds the declared data length before anything past the header is read.
        ASSERT_LE(i + 12, png.size());
        uint32_t n = leer_be32(png, i);
        ASSERT_LE(i + 12 + n, png.size());
        std::string tipo = png.substr(i + 4, 4);
        // The CRC input starts at the type, 4 bytes into the chunk, and runs for n + 4 bytes. The
        // stored value comes right after the data.
        EXPECT_EQ(leer_be32(png, i + 8 + n),
                  uint32_t(crc32(0, reinterpret_cast<const Bytef*>(png.data() + i + 4), uInt(n + 4))))
            << "CRC de " << tipo;
        if (tipo == "IHDR") {
            ASSERT_EQ(n, 13u);
            r.ancho = leer_be32(png, i + 8);
            r.alto = leer_be32(png, i + 12);
            EXPECT_EQ(png[i + 16], 8);
            r.tipo = uint8_t(png[i + 17]);
            // Compression, filter method and interlace must all be 0; the row walk below relies on
            // there being no interlacing.
            EXPECT_EQ(png.substr(i + 18, 3), std::string(3, '\0'));
        } else if (tipo == "IDAT") {
            // The IDAT chunks form one zlib stream that may be cut anywhere, so they are inflated
            // only once joined.
            comprimido += png.substr(i + 8, n);
        }
        tipos.push_back(tipo);
        i += 12 + n;
    }
    ASSERT_GE(tipos.size(), 3u);
    EXPECT_EQ(tipos.front(), "IHDR");
    EXPECT_EQ(tipos.back(), "IEND");
    r.idat = comprimido.size();
    const std::size_t bpp = r.tipo == 0 ? 1 : r.tipo == 2 ? 3 : 4;
    const std::size_t fila = r.ancho * bpp;
    std::vector<uint8_t> crudo(r.alto * (fila + 1) + 1);  // un byte de más: se ve si sobra algo
    uLongf n = crudo.size();
    ASSERT_EQ(uncompress(crudo.data(), &n, reinterpret_cast<const Bytef*>(comprimido.data()), comprimido.size()),
              Z_OK);
    // Each row is one filter byte plus its pixels. An exact match rules out both missing rows and
    // surplus data.
    ASSERT_EQ(n, r.alto * (fila + 1));
    r.pixeles.assign(r.alto * fila, 0);
    for (std::size_t y = 0; y < r.alto; ++y) {
        const uint8_t filtro = crudo[y * (fila + 1)];
        const uint8_t* f = &crudo[y * (fila + 1) + 1];
        uint8_t* o = &r.pixeles[y * fila];
        // Only None (0), Sub (1) and Up (2) are undone here, so an encoder change that emitted
        // Average or Paeth rows would stop at this check.
        ASSERT_LE(filtro, 2) << "fila " << y;
        for (std::size_t x = 0; x < fila; ++x) {
            // Neighbours come from the bytes already restored in r.pixeles, not from the filtered
            // ones, and count as 0 outside the image. The sum wraps at 256: a filtered 10 with 250
            // to its left restores 4.
            uint8_t izq = x >= bpp ? o[x - bpp] : 0, arriba = y ? o[x - fila] : 0;
            o[x] = uint8_t(f[x] + (filtro == 1 ? izq : filtro == 2 ? arriba : 0));
        }
    }
}

// Filas de un mapa de bits con paso, como las deja PDFium.
struct Mapa {
    uint32_t ancho = 0, alto = 0;
    uint8_t canales = 0;
    // Bytes from the start of one row to the next, at least ancho * canales; whatever is left over
    // is padding.
    std::size_t paso = 0;
    std::vector<uint8_t> px;
    uint8_t* en(uint32_t x, uint32_t y) { return &px[y * paso + std::size_t(x) * canales]; }
};

// Fills pixels and padding with 0xEE, so padding that leaked into the encoded image would show up
// as wrong pixels. A width of 333 with 4 channels and 52 of padding gives a paso of 1384.
Mapa mapa(uint32_t w, uint32_t h, uint8_t canales, std::size_t relleno = 0) {
    Mapa m{w, h, canales, std::size_t(w) * canales + relleno, {}};
    m.px.assign(m.paso * h, 0xEE);
    return m;
}

// Página blanca con líneas de "letras": 40 glifos de 5 × 9 con grises de suavizado, en palabras.
Mapa pagina_de_texto(uint32_t w, uint32_t h) {
    Mapa m = mapa(w, h, 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) std::memset(m.en(x, y), 0xFF, 4);
    std::mt19937 rng(7);
    std::vector<std::array<uint8_t, 45>> glifos(40);
    // About a third of the samples are arbitrary greys and the rest split between black and white.
    // Reusing the same 40 shapes gives a compressor the repeats that real text has.
    for (auto& g : glifos)
        for (auto& v : g) v = rng() % 3 == 0 ? uint8_t(rng() % 256) : rng() % 2 ? 0 : 255;
    // Lines are 12 rows apart and glyphs 9 high, which leaves 3 white rows. The bounds here and on
    // x keep every glyph inside the page.
    for (uint32_t base = 10; base + 9 < h; base += 12)
        for (uint32_t x = 8; x + 6 < w;) {
            // Words have 3 to 8 letters, each advancing 6 pixels, followed by a gap of 5 more.
            uint32_t letras = 3 + rng() % 6;
            for (uint32_t l = 0; l < letras && x + 6 < w; ++l, x += 6) {
                const auto& g = glifos[rng() % glifos.size()];
                for (uint32_t gy = 0; gy < 9; ++gy)
                    for (uint32_t gx = 0; gx < 5; ++gx) {
                        uint8_t* p = m.en(x + gx, base + gy);
                        // Alpha keeps the 255 from the white fill, so the page stays opaque and
                        // can be written as RGB.
                        p[0] = p[1] = p[2] = g[gy * 5 + gx];
                    }
            }
            x += 5;
        }
    return m;
}

// Los píxeles del mapa en las filas sin paso del PNG: RGBA a RGB si salen sin alfa.
std::vector<uint8_t> esperado(const Mapa& m, uint8_t canales_png) {
    // Keeps the first canales_png channels of each pixel and skips the padding, so the map needs
    // at least that many channels.
    std::vector<uint8_t> r;
    for (uint32_t y = 0; y < m.alto; ++y)
        for (uint32_t x = 0; x < m.ancho; ++x)
            for (int c = 0; c < canales_png; ++c) r.push_back(m.px[y * m.paso + std::size_t(x) * m.canales + c]);
    return r;
}

// Lo que da zlib de nivel 1 con las mismas filas filtradas con Sub.
std::size_t zlib_nivel1_sub(const std::vector<uint8_t>& px, uint32_t w, uint32_t h, int bpp) {
    std::vector<uint8_t> filtrado;
    for (uint32_t y = 0; y < h; ++y) {
        filtrado.push_back(1);
        const uint8_t* f = &px[std::size_t(y) * w * bpp];
        for (std::size_t x = 0; x < std::size_t(w) * bpp; ++x)
            filtrado.push_back(uint8_t(f[x] - (x >= std::size_t(bpp) ? f[x - bpp] : 0)));
    }
    // compressBound gives the worst-case size, so compress2 has room; it then replaces n with the
    // real size, which is what gets returned.
    uLongf n = compressBound(filtrado.size());
    std::vector<uint8_t> z(n);
    compress2(z.data(), &n, filtrado.data(), filtrado.size(), 1);
    return n;
}
}  // namespace

TEST(Imagen, ReconoceFormatos) {
    struct Caso { std::string datos; std::optional<FormatoArchivo> f; };
    // Literals with zero bytes inside carry an explicit length, or they would be cut short. The
    // WAVE case shares the RIFF start with WebP, so those four letters alone must not be enough.
    Caso casos[] = {
        {"\x89PNG\r\n\x1a\n....", FormatoArchivo::Png},
        {"\xFF\xD8\xFF\xE0", FormatoArchivo::Jpeg},
        {std::string("II*\0", 4), FormatoArchivo::Tiff},
        {std::string("MM\0*", 4), FormatoArchivo::Tiff},
        {"GIF89a", FormatoArchivo::Gif},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), FormatoArchivo::Webp},
        {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), std::nullopt},
        {bmp(1, 1, 24, std::string(4, '\0')), FormatoArchivo::Bmp},
        {"", std::nullopt},
        {"%PDF-1.7", std::nullopt},
    };
    for (auto& c : casos) EXPECT_EQ(reconocer_formato(c.datos), c.f) << c.datos;
    auto r = decodificar_imagen("hola, esto es texto");
    ASSERT_FALSE(r);
}

TEST(Imagen, PngIdaYVueltaConCadaFiltro) {
    for (uint8_t canales : {1, 3, 4}) {
        Imagen img = patron(37, 23, canales);
        for (FiltroPng f : {FiltroPng::Ninguno, FiltroPng::Sub, FiltroPng::Arriba, FiltroPng::Media,
                            FiltroPng::Paeth, FiltroPng::Adaptativo}) {
            auto png = codificar_png(img, 1, f);
            ASSERT_TRUE(png) << png.error().texto();
            auto vuelta = decodificar_png(*png);
            ASSERT_TRUE(vuelta) << vuelta.error().texto();
            // The PNG decoder delivers RGBA whatever was encoded, hence the comparison against
            // a_rgba.
            EXPECT_EQ(vuelta->canales, 4);
            EXPECT_EQ(vuelta->pixeles, a_rgba(img).pixeles) << int(canales);
        }
    }
    // Desde un búfer con relleno al final de cada fila: la misma imagen.
    Imagen rgba = patron(37, 23, 4);
    // A row has 37 * 4 = 148 bytes and the step is 160, leaving 12 bytes of 0xEE that must not
    // reach the image. The step of 100 tried below is shorter than a row and has to be refused.
    std::vector<uint8_t> con_paso(23 * 160, 0xEE);
    for (uint32_t y = 0; y < 23; ++y) std::memcpy(&con_paso[y * 160], &rgba.pixeles[y * 37 * 4], 37 * 4);
    auto png = codificar_png(con_paso.data(), 37, 23, 160, 4, 1, FiltroPng::Sub);
    ASSERT_TRUE(png) << png.error().texto();
    EXPECT_EQ(decodificar_png(*png)->pixeles, rgba.pixeles);
    EXPECT_FALSE(codificar_png(con_paso.data(), 37, 23, 100, 4, 1, FiltroPng::Sub));  // paso corto
    EXPECT_FALSE(codificar_png(nullptr, 37, 23, 160, 4, 1, FiltroPng::Sub));
    // Con nivel 9 sale más pequeño que con nivel 0.
    Imagen img = patron(64, 64, 3);
    EXPECT_LT(codificar_png(img, 9)->size(), codificar_png(img, 0)->size());
}

// La codificación de las páginas (nivel 1, Sub, RGB si es opaca) tiene su propio compresor: lo
// que escribe se lee a mano (CRC, zlib, filtros) y con libpng, y queda igual que la entrada.
TEST(Imagen, PngRapidoIdaYVuelta) {
    std::mt19937 rng(3);
    auto ruido = [&](Mapa& m) {
        for (auto& v : m.px) v = uint8_t(rng());
    };
    // Cada fila: tramos lisos, repetidos de la de arriba y sueltos.
    auto mezcla = [&](Mapa& m) {
        // The conditions are tried in order. Pixel (0, 0) is random, (0, 1) is flat with 10, 50,
        // 90, and (5, 1) copies the one above. In row 0, with nothing above, x itself is used.
        // Alpha is mixed too, so opaque cases need opaco afterwards.
        for (uint32_t y = 0; y < m.alto; ++y)
            for (uint32_t x = 0; x < m.ancho; ++x) {
                uint8_t* p = m.en(x, y);
                for (int c = 0; c < m.canales; ++c)
                    p[c] = (x / 7 + y) % 3 == 0 ? uint8_t(rng())
                           : (x / 5) % 2 == 0  ? uint8_t(40 * c + 10)
                           : y > 0             ? m.en(x, y - 1)[c]
                                               : uint8_t(x);
            }
    };
    // Writes the fourth channel, so it is only valid on maps with 4 channels.
    auto opaco = [](Mapa& m) {
        for (uint32_t y = 0; y < m.alto; ++y)
            for (uint32_t x = 0; x < m.ancho; ++x) m.en(x, y)[3] = 255;
    };
    struct Caso {
        std::string nombre;
        Mapa m;
        bool rgb_si_opaca;
        uint8_t tipo;  // el del PNG
    };
    std::vector<Caso> casos;
    {
        Mapa m = mapa(1, 1, 4);
        opaco(m);
        casos.push_back({"1×1 RGBA opaco", m, true, 2});
        Mapa g = mapa(1, 1, 1);
        casos.push_back({"1×1 gris", g, true, 0});
    }
    {
        Mapa m = mapa(50000, 3, 3);  // una fila de 150 KB: más que un bloque
        mezcla(m);
        casos.push_back({"fila más larga que un bloque", m, true, 2});
    }
    {
        Mapa m = mapa(612, 792, 4);
        std::fill(m.px.begin(), m.px.end(), 0xFF);
        casos.push_back({"blanca", m, true, 2});
    }
    {
        Mapa m = mapa(300, 200, 3);
        ruido(m);
        casos.push_back({"ruido", m, true, 2});
    }
    casos.push_back({"texto", pagina_de_texto(612, 792), true, 2});
    {
        Mapa m = mapa(333, 41, 4, 52);  // paso mayor que la fila
        mezcla(m);
        opaco(m);
        casos.push_back({"paso mayor, opaca", m, true, 2});
        // t is copied once m is already opaque. With the odd pixel in the very last position, an
        // opacity check that stopped early would wrongly choose RGB.
        Mapa t = m;
        t.en(332, 40)[3] = 254;  // un solo píxel transparente, el último
        casos.push_back({"paso mayor, con alfa", t, true, 6});
        // Same opaque pixels, but without the request the PNG must keep its alpha channel.
        casos.push_back({"opaca sin pedir RGB", m, false, 6});
    }
    {
        Mapa g = mapa(999, 77, 1, 3);
        mezcla(g);
        casos.push_back({"gris", g, true, 0});
    }
    // Anchos pequeños: filas que no son múltiplo de 8 ni de 16 bytes y colas de cada bucle.
    for (uint32_t w = 1; w <= 40; ++w) {
        for (uint8_t canales : {1, 3, 4}) {
            // Height and padding change with the width: w = 7 gives 3 rows and 1 byte of padding.
            // RGB reduction is off here, so the type follows directly from the channel count.
            Mapa m = mapa(w, 1 + w % 5, canales, w % 3);
            mezcla(m);
            casos.push_back({std::to_string(w) + " px, " + std::to_string(canales) + " canales", m, false,
                             uint8_t(canales == 1 ? 0 : canales == 3 ? 2 : 6)});
        }
        Mapa m = mapa(w, 2 + w % 3, 4, w % 5);
        mezcla(m);
        opaco(m);
        casos.push_back({std::to_string(w) + " px, RGBA opaco", m, true, 2});
    }

    for (auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const Mapa& m = c.m;
        auto png = codificar_png(m.px.data(), m.ancho, m.alto, m.paso, m.canales, 1, FiltroPng::Sub, c.rgb_si_opaca);
        ASSERT_TRUE(png) << png.error().texto();
        PngLeido leido;
        leer_png_a_mano(*png, leido);
        // An ASSERT inside leer_png_a_mano returns only from that function; without this check the
        // test would go on with a half-filled leido.
        if (HasFatalFailure()) return;
        EXPECT_EQ(leido.ancho, m.ancho);
        EXPECT_EQ(leido.alto, m.alto);
        ASSERT_EQ(leido.tipo, c.tipo);
        const uint8_t canales_png = c.tipo == 0 ? 1 : c.tipo == 2 ? 3 : 4;
        const std::vector<uint8_t> px = esperado(m, canales_png);
        // Comparing inside EXPECT_TRUE keeps a failure from printing whole pixel vectors.
        EXPECT_TRUE(leido.pixeles == px);
        auto vuelta = decodificar_png(*png);
        ASSERT_TRUE(vuelta) << vuelta.error().texto();
        Imagen img{m.ancho, m.alto, canales_png, px};
        EXPECT_TRUE(vuelta->pixeles == a_rgba(img).pixeles);

        // Size before compression, with one filter byte per row. The white page gives 792 * (612 *
        // 3 + 1) = 1454904 bytes, so its PNG must stay under 9699.
        const std::size_t crudo = std::size_t(m.alto) * (std::size_t(m.ancho) * canales_png + 1);
        if (c.nombre == "blanca") {
            EXPECT_LT(png->size(), crudo / 150) << "zlib de nivel 1: " << zlib_nivel1_sub(px, m.ancho, m.alto, 3);
        }
        // Lo incompresible va guardado: unos bytes por cada 64 KB y por bloque.
        if (c.nombre == "ruido") {
            // For 300 × 200 RGB the raw size is 180200, so the limit is 180580 bytes for the whole
            // file.
            EXPECT_LT(png->size(), crudo + crudo / 1000 + 200);
        }
        if (c.nombre == "texto") {
            const std::size_t z1 = zlib_nivel1_sub(px, m.ancho, m.alto, canales_png);
            // Compares compressed data alone, without chunk headers, since zlib_nivel1_sub returns
            // just the zlib stream. Up to one and a half times zlib's size is accepted.
            EXPECT_LT(leido.idat, z1 * 3 / 2) << "zlib de nivel 1: " << z1;
            EXPECT_LT(leido.idat, crudo / 4);
        }
    }
}

TEST(Imagen, TiffIdaYVuelta) {
    for (uint8_t canales : {1, 3, 4}) {
        Imagen img = patron(50, 31, canales);
        auto tif = codificar_tiff(img);
        ASSERT_TRUE(tif) << tif.error().texto();
        ASSERT_EQ(reconocer_formato(*tif), FormatoArchivo::Tiff);
        auto vuelta = decodificar_tiff(*tif);
        ASSERT_TRUE(vuelta) << vuelta.error().texto();
        // With alpha, only the visible colour has to match, within one level; grey and RGB must
        // come back exactly.
        if (canales == 4)
            esperar_igual_premultiplicado(*vuelta, img);
        else
            EXPECT_EQ(vuelta->pixeles, a_rgba(img).pixeles) << int(canales);
    }
}

TEST(Imagen, JpegIdaYVueltaYCabecera) {
    // Degradado suave: el JPEG lo conserva con poco error.
    for (uint8_t canales : {1, 3}) {
        Imagen img = *crear_imagen(120, 80, canales);
        for (uint32_t y = 0; y < 80; ++y)
            for (uint32_t x = 0; x < 120; ++x)
                for (int c = 0; c < canales; ++c)
                    img.pixeles[(y * 120 + x) * canales + c] = uint8_t(x * 2 + c * 10 + y / 2);
        auto jpg = codificar_jpeg(img, 90);
        ASSERT_TRUE(jpg) << jpg.error().texto();
        auto cab = leer_cabecera_jpeg(*jpg);
        ASSERT_TRUE(cab);
        EXPECT_EQ(cab->ancho, 120u);
        EXPECT_EQ(cab->alto, 80u);
        EXPECT_EQ(cab->componentes, canales);
        EXPECT_FALSE(cab->cmyk);
        auto vuelta = decodificar_jpeg(*jpg);
        ASSERT_TRUE(vuelta) << vuelta.error().texto();
        // Unlike the PNG decoder, this one keeps the channel count of the file, so grey stays at
        // one channel.
        EXPECT_EQ(vuelta->canales, canales);
        EXPECT_LT(error_medio(*vuelta, img), 2.0);
        // Más calidad, más bytes.
        EXPECT_LT(codificar_jpeg(img, 20)->size(), codificar_jpeg(img, 95)->size());
    }
    // Calidad fuera de rango: se acota, no falla.
    EXPECT_TRUE(codificar_jpeg(patron(8, 8, 3), 0));
    EXPECT_TRUE(codificar_jpeg(patron(8, 8, 3), 500));
    // RGBA pierde el alfa.
    auto rgba = codificar_jpeg(patron(8, 8, 4), 80);
    ASSERT_TRUE(rgba);
    EXPECT_EQ(leer_cabecera_jpeg(*rgba)->componentes, 3);
}

// JPEG CMYK con marcador de Adobe (valores invertidos, como los escribe Photoshop).
TEST(Imagen, JpegCmykDeAdobe) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    // With a null buffer and size 0, jpeg_mem_dest allocates the output itself, and the caller
    // must release it with free.
    unsigned char* buf = nullptr;
    unsigned long tam = 0;
    jpeg_mem_dest(&c, &buf, &tam);
    c.image_width = 16;
    c.image_height = 8;
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    // The defaults are derived from in_color_space, so that field is set first. The switch to YCCK
    // comes afterwards, or the defaults would overwrite it.
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, JCS_YCCK);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    // Rojo: C 0, M 100 %, Y 100 %, K 0, invertido.
    std::vector<unsigned char> fila(16 * 4);
    for (int x = 0; x < 16; ++x) fila[x * 4 + 0] = 255, fila[x * 4 + 1] = 0, fila[x * 4 + 2] = 0, fila[x * 4 + 3] = 255;
    // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own. The
    // same red row is written eight times.
    while (c.next_scanline < 8) {
        JSAMPROW f = fila.data();
        jpeg_write_scanlines(&c, &f, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // buf and tam are final only after jpeg_finish_compress, and the bytes are copied before buf
    // is freed.
    std::string datos(reinterpret_cast<char*>(buf), tam);
    free(buf);
    auto cab = leer_cabecera_jpeg(datos);
    ASSERT_TRUE(cab) << cab.error().texto();
    EXPECT_EQ(cab->componentes, 4);
    EXPECT_TRUE(cab->cmyk);
    EXPECT_TRUE(cab->adobe);
    auto img = decodificar_jpeg(datos);
    ASSERT_TRUE(img) << img.error().texto();
    ASSERT_EQ(img->canales, 3);
    EXPECT_NEAR(img->pixeles[0], 255, 4);
    EXPECT_NEAR(img->pixeles[1], 0, 4);
    EXPECT_NEAR(img->pixeles[2], 0, 4);
}

// TIFF bitonal con CCITT G4 y G3, escrito con libtiff.
TEST(Imagen, TiffCcitt) {
    for (int compresion : {COMPRESSION_CCITTFAX4, COMPRESSION_CCITTFAX3}) {
        auto ruta = std::filesystem::temp_directory_path() / ("brevian_ccitt_" + std::to_string(compresion) + ".tif");
        TIFF* t = TIFFOpen(ruta.c_str(), "w");
        ASSERT_TRUE(t);
        const uint32_t w = 64, h = 32;
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_COMPRESSION, compresion);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
        // One bit per pixel: 64 pixels fit in 8 bytes, and filling the first 4 blackens x from 0
        // to 31.
        std::vector<unsigned char> fila(w / 8);
        for (uint32_t y = 0; y < h; ++y) {
            // Mitad izquierda negra (1 = negro con MINISWHITE) en las filas pares.
            for (uint32_t i = 0; i < w / 8; ++i) fila[i] = (y % 2 == 0 && i < w / 16) ? 0xFF : 0x00;
            ASSERT_GE(TIFFWriteScanline(t, fila.data(), y, 0), 0);
        }
        // Closing writes out the pending strip and the directory; reading the file earlier would
        // find it incomplete.
        TIFFClose(t);
        std::ifstream f(ruta, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        std::filesystem::remove(ruta);
        auto img = decodificar_imagen(ss.str());
        ASSERT_TRUE(img) << img.error().texto();
        ASSERT_EQ(img->ancho, w);
        ASSERT_EQ(img->alto, h);
        // Reads only red, enough for a black and white image. The checks at x = 31 and x = 32 in
        // row 30 pin the exact edge between the halves.
        auto px = [&](uint32_t x, uint32_t y) { return img->pixeles[(y * w + x) * 4]; };
        EXPECT_EQ(px(0, 0), 0);
        EXPECT_EQ(px(40, 0), 255);
        EXPECT_EQ(px(0, 1), 255);
        EXPECT_EQ(px(31, 30), 0);
        EXPECT_EQ(px(32, 30), 255);
    }
}

TEST(Imagen, JpegReducidoAlDecodificar) {
    Imagen img = patron(800, 600, 3);
    auto jpg = *codificar_jpeg(img, 80);
    struct Caso { uint32_t minimo, ancho; };
    // The decoder halves the size up to three times, giving 800, 400, 200 or 100, and must take
    // the smallest width not below the minimum. So 100 gives 100, but 101 already needs 200. A
    // minimum of 0 asks for full size.
    for (Caso c : {Caso{0, 800}, Caso{100, 100}, Caso{101, 200}, Caso{350, 400}, Caso{799, 800}}) {
        auto r = decodificar_jpeg(jpg, kMaxPixeles, c.minimo);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->ancho, c.ancho) << c.minimo;
        EXPECT_GE(r->ancho, c.minimo);
    }
}

TEST(Imagen, GifPrimerCuadroConTransparencia) {
    for (bool entrelazado : {false, true}) {
        auto r = decodificar_gif(gif_de_prueba(entrelazado));
        ASSERT_TRUE(r) << r.error().texto();
        ASSERT_EQ(r->ancho, 6u);
        ASSERT_EQ(r->alto, 5u);
        // The palette has white at index 3, but being the transparent index it must come out with
        // all four channels at 0.
        const uint8_t esperado[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {0, 0, 0, 0}};
        for (uint32_t y = 0; y < 5; ++y)
            for (uint32_t x = 0; x < 6; ++x)
                EXPECT_EQ(0, std::memcmp(&r->pixeles[(y * 6 + x) * 4], esperado[(x + y) % 4], 4))
                    << x << "," << y << " entrelazado " << entrelazado;
    }
}

TEST(Imagen, WebpSinPerdidas) {
    Imagen img = patron(33, 17, 4);
    uint8_t* salida = nullptr;
    std::size_t n = WebPEncodeLosslessRGBA(img.pixeles.data(), 33, 17, 33 * 4, &salida);
    ASSERT_GT(n, 0u);
    std::string datos(reinterpret_cast<char*>(salida), n);
    WebPFree(salida);
    auto r = decodificar_imagen(datos);
    ASSERT_TRUE(r) << r.error().texto();
    // Without its exact option, lossless WebP may change the colour of fully transparent pixels,
    // so only the premultiplied values are compared.
    esperar_igual_premultiplicado(*r, img);
}

TEST(Imagen, BmpVariantes) {
    // 24 bits de abajo arriba, 2×2 con relleno de fila a 4 bytes.
    std::string p24 = std::string("\x00\x00\xFF" "\x00\xFF\x00" "\0\0", 8) +  // fila de abajo
                      std::string("\xFF\x00\x00" "\xFF\xFF\xFF" "\0\0", 8);   // fila de arriba
    // Each row holds 2 * 3 = 6 bytes of pixels in blue, green, red order, plus 2 of padding to
    // reach a multiple of 4.
    auto r = decodificar_bmp(bmp(2, 2, 24, p24));
    ASSERT_TRUE(r) << r.error().texto();
    std::vector<uint8_t> esperado = {0, 0, 255, 255, 255, 255, 255, 255,  // arriba: azul, blanco
                                     255, 0, 0, 255, 0, 255, 0, 255};     // abajo: rojo, verde
    EXPECT_EQ(r->pixeles, esperado);

    // 8 bits con paleta, de arriba abajo (alto negativo).
    std::string paleta = std::string("\x00\x00\xFF\x00" "\x00\xFF\x00\x00", 8);
    // Palette entries are blue, green, red and an unused byte, so index 0 is red and index 1
    // green. Three indices take three bytes, and a fourth fills the row.
    r = decodificar_bmp(bmp(3, -1, 8, std::string("\x01\x00\x01\x00", 4), paleta));
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(r->pixeles, (std::vector<uint8_t>{0, 255, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255}));

    // 32 bits con máscaras y alfa.
    std::string mascaras;
    // The masks go in red, green, blue, alpha order between the header and the pixels. With them
    // 0x80102030 splits into alpha 0x80 and colour 10 20 30 in hexadecimal.
    for (uint32_t m : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) le32(mascaras, m);
    std::string px;
    le32(px, 0x80102030);
    r = decodificar_bmp(bmp(1, 1, 32, px, mascaras, 6));
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(r->pixeles, (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x80}));

    // 16 bits 5-5-5 por omisión.
    std::string p16;
    // All five red bits are set, and 31 must expand to a full 255 rather than 248. The second le16
    // pads the row to 4 bytes.
    le16(p16, 0x7C00);
    le16(p16, 0);
    r = decodificar_bmp(bmp(1, 1, 16, p16));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->pixeles, (std::vector<uint8_t>{255, 0, 0, 255}));

    // RLE8 de 4×2 (de abajo arriba): fila de abajo 3 × índice 1 y un literal 0; fila de
    // arriba un salto de 2 y 2 × índice 1.
    std::string rle8 = std::string("\x03\x01\x00\x03\x00\x00\x00" "\x00\x00\x00" "\x00\x02\x02\x00\x02\x01\x00\x01", 18);
    r = decodificar_bmp(bmp(4, 2, 8, rle8, paleta, 1));
    ASSERT_TRUE(r) << r.error().texto();
    // Index 1 of the palette is green, so this tells it apart from index 0 and from pixels the
    // jump left unwritten.
    auto verde = [&](int x, int y) { return r->pixeles[(y * 4 + x) * 4 + 1] == 255; };
    EXPECT_TRUE(!verde(0, 0) && !verde(1, 0) && verde(2, 0) && verde(3, 0));
    EXPECT_TRUE(verde(0, 1) && verde(1, 1) && verde(2, 1) && !verde(3, 1));
    // RLE4: 5 píxeles alternando índices 1 y 0.
    r = decodificar_bmp(bmp(5, 1, 4, std::string("\x05\x10\x00\x01", 4), paleta, 2));
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(r->pixeles[1], 255);
    EXPECT_EQ(r->pixeles[4 + 1], 0);
    EXPECT_EQ(r->pixeles[8 + 1], 255);
    // RLE con saltos y cuentas fuera de la imagen: no escribe fuera.
    EXPECT_TRUE(decodificar_bmp(bmp(2, 2, 8, std::string("\x00\x02\xFF\xFF\xFF\x01\x00\x05\x01\x01\x01\x01\x01\x00", 14), paleta, 1)));
    // Datos más cortos que lo declarado, RLE con una profundidad que no le toca, profundidad
    // rara: error.
    EXPECT_FALSE(decodificar_bmp(bmp(100, 100, 24, std::string(50, '\0'))));
    EXPECT_FALSE(decodificar_bmp(bmp(2, 2, 24, std::string(8, '\0'), "", 1)));
    EXPECT_FALSE(decodificar_bmp(bmp(2, 2, 7, std::string(8, '\0'))));
    // The negative of INT32_MIN does not fit in 32 bits, so this width has to be refused before
    // any sign change.
    EXPECT_FALSE(decodificar_bmp(bmp(INT32_MIN, 1, 24, std::string(8, '\0'))));
}

// Archivos diminutos que declaran imágenes enormes: se rechazan sin reservar ni tardar.
TEST(Imagen, TopeDePixelesAntesDeReservar) {
    std::string jpeg_enorme;
    {
        auto jpg = *codificar_jpeg(patron(16, 16, 3), 80);
        // Cambia el tamaño del SOF0 a 60000 × 60000.
        std::size_t i = jpg.find("\xFF\xC0");
        ASSERT_NE(i, std::string::npos);
        // After the two marker bytes come two of length and one of precision, so height is at i +
        // 5 and width at i + 7, both big-endian. EA 60 is 60000.
        jpg[i + 5] = char(0xEA), jpg[i + 6] = char(0x60), jpg[i + 7] = char(0xEA), jpg[i + 8] = char(0x60);
        jpeg_enorme = jpg;
    }
    std::string gif_enorme = gif_de_prueba(false);
    // Bytes 6 to 9 hold the logical screen size, which becomes 65535 × 65535 while the frame
    // inside stays 6 × 5.
    gif_enorme[6] = gif_enorme[7] = gif_enorme[8] = gif_enorme[9] = char(0xFF);
    struct Caso { const char* nombre; std::string datos; };
    Caso casos[] = {
        {"png", png_declarado(100000, 100000)},
        {"png ancho máximo", png_declarado(0x7FFFFFFF, 1)},
        {"tiff", tiff_declarado(100000, 100000)},
        {"tiff alto máximo", tiff_declarado(1, 0xFFFFFFFF)},
        {"jpeg", jpeg_enorme},
        {"gif", gif_enorme},
        {"bmp", bmp(1 << 20, 1 << 20, 24, std::string(64, '\0'))},
    };
    for (auto& c : casos) {
        auto t0 = std::chrono::steady_clock::now();
        auto r = decodificar_imagen(c.datos);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        ASSERT_FALSE(r) << c.nombre;
        // These files also lack the data they declare, so a plain error would prove little: the
        // message must show that the size was refused first. Rewording that message breaks this
        // check.
        EXPECT_NE(r.error().texto().find("demasiado grande"), std::string::npos)
            << c.nombre << ": " << r.error().texto();
        EXPECT_LT(ms.count(), 500) << c.nombre;
    }
    // El tope es un parámetro: el mismo PNG pequeño pasa o no según el tope.
    auto png = *codificar_png(patron(100, 100, 3));
    // The limit is inclusive: 100 × 100 is exactly 10000 pixels, allowed at 10000 and refused at
    // 9999.
    EXPECT_TRUE(decodificar_imagen(png, 10000));
    EXPECT_FALSE(decodificar_imagen(png, 9999));
}

// Archivos truncados o con bytes cambiados: error o imagen, nunca un fallo del proceso.
TEST(Imagen, EntradasDanadasNoRompenNada) {
    Imagen img = patron(40, 30, 3);
    uint8_t* webp = nullptr;
    std::size_t nw = WebPEncodeRGB(img.pixeles.data(), 40, 30, 120, 80, &webp);
    std::string swebp(reinterpret_cast<char*>(webp), nw);
    WebPFree(webp);
    std::vector<std::string> validos = {*codificar_png(img), *codificar_jpeg(img, 80),
                                        *codificar_tiff(img), gif_de_prueba(true), swebp,
                                        bmp(2, 2, 24, std::string(16, '\x40'))};
    std::mt19937 azar(1234);
    for (const auto& v : validos) {
        // About 40 cuts per file, starting with the empty one. The minimum step of 1 keeps the
        // loop moving for files under 40 bytes.
        for (std::size_t corte = 0; corte < v.size(); corte += std::max<std::size_t>(1, v.size() / 40))
            (void)decodificar_imagen(v.substr(0, corte));
        for (int i = 0; i < 60; ++i) {
            std::string m = v;
            for (int k = 0; k < 4; ++k) m[azar() % m.size()] = char(azar());
            auto r = decodificar_imagen(m);
            if (r) {
                // A damaged file may still decode; what is required then is that the image is
                // consistent.
                EXPECT_TRUE(r->valida());
            }
        }
    }
}

TEST(Imagen, RedimensionarConservaLoConstanteYLoLineal) {
    for (auto f : {FiltroRemuestreo::Lanczos3, FiltroRemuestreo::Triangulo}) {
        Imagen c = *crear_imagen(40, 30, 3);
        std::fill(c.pixeles.begin(), c.pixeles.end(), 77);
        for (auto [w, h] : {std::pair{13u, 7u}, {1u, 1u}, {97u, 61u}, {40u, 5u}}) {
            auto r = redimensionar(c, w, h, f);
            ASSERT_TRUE(r);
            EXPECT_EQ(r->ancho, w);
            EXPECT_EQ(r->alto, h);
            // Exactly 77 everywhere, borders included: this holds only if the filter weights add
            // up to one even where the window leaves the image.
            for (uint8_t v : r->pixeles) ASSERT_EQ(v, 77);
        }
        // Mismo tamaño: los mismos píxeles.
        Imagen p = patron(20, 10, 4);
        EXPECT_EQ(redimensionar(p, 20, 10, f)->pixeles, p.pixeles);
        // Una rampa horizontal sigue siendo rampa lejos de los bordes: valor = centro de muestra.
        Imagen rampa = *crear_imagen(200, 4, 1);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 200; ++x) rampa.pixeles[y * 200 + x] = uint8_t(x);
        auto r = redimensionar(rampa, 50, 4, f);
        ASSERT_TRUE(r);
        // Each output pixel covers four input ones: x = 10 covers 40 to 43, whose mean is 41.5,
        // the same as 10.5 * 4 - 0.5. Five pixels at each end are left out because the filter
        // lacks samples there.
        for (uint32_t x = 5; x < 45; ++x) EXPECT_NEAR(r->pixeles[x], (x + 0.5) * 4 - 0.5, 1.0) << x;
    }
}

TEST(Imagen, RedimensionarPromediaYNoMezclaColorTransparente) {
    // Tablero de 1 píxel reducido a la mitad: gris medio.
    Imagen t = *crear_imagen(64, 64, 1);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) t.pixeles[y * 64 + x] = ((x + y) & 1) ? 255 : 0;
    for (auto f : {FiltroRemuestreo::Lanczos3, FiltroRemuestreo::Triangulo}) {
        auto r = redimensionar(t, 32, 32, f);
        ASSERT_TRUE(r);
        for (uint32_t y = 4; y < 28; ++y)
            for (uint32_t x = 4; x < 28; ++x) EXPECT_NEAR(r->pixeles[y * 32 + x], 127.5, 2.0);
    }
    // Rojo opaco junto a verde transparente: al reducir queda rojo semitransparente.
    Imagen a = *crear_imagen(8, 8, 4);
    // Colour must be weighted by alpha. A plain average would give about 127 of red and 127 of
    // green; weighted, the transparent green contributes nothing, red stays at 255 and alpha drops
    // to about half.
    for (uint32_t i = 0; i < 64; ++i) {
        uint8_t* p = &a.pixeles[i * 4];
        if ((i % 8) < 4) {
            p[0] = 255, p[3] = 255;
        } else {
            p[1] = 255, p[3] = 0;
        }
    }
    auto r = redimensionar(a, 1, 1, FiltroRemuestreo::Triangulo);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->pixeles[0], 255);
    EXPECT_EQ(r->pixeles[1], 0);
    EXPECT_NEAR(r->pixeles[3], 128, 2);
    // Tamaños vacíos o imagen inválida: error.
    EXPECT_FALSE(redimensionar(a, 0, 5, FiltroRemuestreo::Lanczos3));
    EXPECT_FALSE(redimensionar(Imagen{}, 5, 5, FiltroRemuestreo::Lanczos3));
    EXPECT_FALSE(redimensionar(a, 100000, 100000, FiltroRemuestreo::Lanczos3));
}
