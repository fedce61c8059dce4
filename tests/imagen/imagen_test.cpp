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

Imagen patron(uint32_t w, uint32_t h, uint8_t canales) {
    Imagen img = *crear_imagen(w, h, canales);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < canales; ++c)
                img.pixeles[(std::size_t(y) * w + x) * canales + c] =
                    static_cast<uint8_t>((x * 7 + y * 13 + c * 61 + x * y) & 0xFF);
    return img;
}

void be32(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s.push_back(char((v >> (i * 8)) & 0xFF));
}
void le32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (i * 8)) & 0xFF));
}
void le16(std::string& s, uint16_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}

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
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    trozo_png(s, "IHDR", ihdr);
    trozo_png(s, "IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
    trozo_png(s, "IEND", "");
    return s;
}

// TIFF little-endian mínimo de una tira que declara ancho × alto.
std::string tiff_declarado(uint32_t w, uint32_t h) {
    std::string s("II*\0", 4);
    le32(s, 8);
    struct E { uint16_t tag, tipo; uint32_t n, v; };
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
    s.resize(216, '\0');
    return s;
}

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
    le32(s, uint32_t(14 + cab.size() + extra.size()));
    return s + cab + extra + pixeles;
}

int gif_escribir(GifFileType* g, const GifByteType* b, int n) {
    static_cast<std::string*>(g->UserData)->append(reinterpret_cast<const char*>(b), n);
    return n;
}

std::string gif_de_prueba(bool entrelazado) {
    std::string s;
    int err = 0;
    GifFileType* g = EGifOpen(&s, gif_escribir, &err);
    GifColorType colores[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    ColorMapObject* mapa = GifMakeMapObject(4, colores);
    EGifSetGifVersion(g, true);
    EGifPutScreenDesc(g, 6, 5, 2, 0, mapa);
    unsigned char gce[4] = {1, 0, 0, 3};  // índice 3 transparente
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, gce);
    EGifPutImageDesc(g, 0, 0, 6, 5, entrelazado, nullptr);
    // Con entrelazado las filas se escriben en el orden de las pasadas.
    std::vector<int> orden;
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
        for (int x = 0; x < 6; ++x) fila[x] = GifPixelType((x + y) % 4);
        EGifPutLine(g, fila, 6);
    }
    EGifCloseFile(g, &err);
    GifFreeMapObject(mapa);
    return s;
}

// Con alfa, el color solo cuenta premultiplicado (lo que se ve).
void esperar_igual_premultiplicado(const Imagen& a, const Imagen& b) {
    ASSERT_EQ(a.pixeles.size(), b.pixeles.size());
    for (std::size_t i = 0; i < a.pixeles.size(); i += 4) {
        ASSERT_EQ(a.pixeles[i + 3], b.pixeles[i + 3]) << i;
        for (int c = 0; c < 3; ++c)
            ASSERT_NEAR(a.pixeles[i + c] * a.pixeles[i + 3] / 255.0,
                        b.pixeles[i + c] * b.pixeles[i + 3] / 255.0, 1.0)
                << i;
    }
}

double error_medio(const Imagen& a, const Imagen& b) {
    double s = 0;
    for (std::size_t i = 0; i < a.pixeles.size(); ++i) s += std::abs(int(a.pixeles[i]) - int(b.pixeles[i]));
    return s / double(a.pixeles.size());
}

}  // namespace

TEST(Imagen, ReconoceFormatos) {
    struct Caso { std::string datos; std::optional<FormatoArchivo> f; };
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
            EXPECT_EQ(vuelta->canales, 4);
            EXPECT_EQ(vuelta->pixeles, a_rgba(img).pixeles) << int(canales);
        }
    }
    // Desde un búfer con relleno al final de cada fila: la misma imagen.
    Imagen rgba = patron(37, 23, 4);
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

TEST(Imagen, TiffIdaYVuelta) {
    for (uint8_t canales : {1, 3, 4}) {
        Imagen img = patron(50, 31, canales);
        auto tif = codificar_tiff(img);
        ASSERT_TRUE(tif) << tif.error().texto();
        ASSERT_EQ(reconocer_formato(*tif), FormatoArchivo::Tiff);
        auto vuelta = decodificar_tiff(*tif);
        ASSERT_TRUE(vuelta) << vuelta.error().texto();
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
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long tam = 0;
    jpeg_mem_dest(&c, &buf, &tam);
    c.image_width = 16;
    c.image_height = 8;
    c.input_components = 4;
    c.in_color_space = JCS_CMYK;
    jpeg_set_defaults(&c);
    jpeg_set_colorspace(&c, JCS_YCCK);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    // Rojo: C 0, M 100 %, Y 100 %, K 0, invertido.
    std::vector<unsigned char> fila(16 * 4);
    for (int x = 0; x < 16; ++x) fila[x * 4 + 0] = 255, fila[x * 4 + 1] = 0, fila[x * 4 + 2] = 0, fila[x * 4 + 3] = 255;
    while (c.next_scanline < 8) {
        JSAMPROW f = fila.data();
        jpeg_write_scanlines(&c, &f, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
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
        std::vector<unsigned char> fila(w / 8);
        for (uint32_t y = 0; y < h; ++y) {
            // Mitad izquierda negra (1 = negro con MINISWHITE) en las filas pares.
            for (uint32_t i = 0; i < w / 8; ++i) fila[i] = (y % 2 == 0 && i < w / 16) ? 0xFF : 0x00;
            ASSERT_GE(TIFFWriteScanline(t, fila.data(), y, 0), 0);
        }
        TIFFClose(t);
        std::ifstream f(ruta, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        std::filesystem::remove(ruta);
        auto img = decodificar_imagen(ss.str());
        ASSERT_TRUE(img) << img.error().texto();
        ASSERT_EQ(img->ancho, w);
        ASSERT_EQ(img->alto, h);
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
    esperar_igual_premultiplicado(*r, img);
}

TEST(Imagen, BmpVariantes) {
    // 24 bits de abajo arriba, 2×2 con relleno de fila a 4 bytes.
    std::string p24 = std::string("\x00\x00\xFF" "\x00\xFF\x00" "\0\0", 8) +  // fila de abajo
                      std::string("\xFF\x00\x00" "\xFF\xFF\xFF" "\0\0", 8);   // fila de arriba
    auto r = decodificar_bmp(bmp(2, 2, 24, p24));
    ASSERT_TRUE(r) << r.error().texto();
    std::vector<uint8_t> esperado = {0, 0, 255, 255, 255, 255, 255, 255,  // arriba: azul, blanco
                                     255, 0, 0, 255, 0, 255, 0, 255};     // abajo: rojo, verde
    EXPECT_EQ(r->pixeles, esperado);

    // 8 bits con paleta, de arriba abajo (alto negativo).
    std::string paleta = std::string("\x00\x00\xFF\x00" "\x00\xFF\x00\x00", 8);
    r = decodificar_bmp(bmp(3, -1, 8, std::string("\x01\x00\x01\x00", 4), paleta));
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(r->pixeles, (std::vector<uint8_t>{0, 255, 0, 255, 255, 0, 0, 255, 0, 255, 0, 255}));

    // 32 bits con máscaras y alfa.
    std::string mascaras;
    for (uint32_t m : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) le32(mascaras, m);
    std::string px;
    le32(px, 0x80102030);
    r = decodificar_bmp(bmp(1, 1, 32, px, mascaras, 6));
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(r->pixeles, (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x80}));

    // 16 bits 5-5-5 por omisión.
    std::string p16;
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
        jpg[i + 5] = char(0xEA), jpg[i + 6] = char(0x60), jpg[i + 7] = char(0xEA), jpg[i + 8] = char(0x60);
        jpeg_enorme = jpg;
    }
    std::string gif_enorme = gif_de_prueba(false);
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
        EXPECT_NE(r.error().texto().find("demasiado grande"), std::string::npos)
            << c.nombre << ": " << r.error().texto();
        EXPECT_LT(ms.count(), 500) << c.nombre;
    }
    // El tope es un parámetro: el mismo PNG pequeño pasa o no según el tope.
    auto png = *codificar_png(patron(100, 100, 3));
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
        for (std::size_t corte = 0; corte < v.size(); corte += std::max<std::size_t>(1, v.size() / 40))
            (void)decodificar_imagen(v.substr(0, corte));
        for (int i = 0; i < 60; ++i) {
            std::string m = v;
            for (int k = 0; k < 4; ++k) m[azar() % m.size()] = char(azar());
            auto r = decodificar_imagen(m);
            if (r) {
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
