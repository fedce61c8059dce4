// Genera imágenes para medir PDF desde imágenes: escaneos en gris (PNG, página A4 a 200 ppp
// con líneas de texto simuladas) y fotos de cámara en color (JPEG de 4000 × 3000).
// Uso: generar_imagenes carpeta [escaneos] [fotos]
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "motor/comun/imagen.hpp"

using namespace brevian;

namespace {

// Draws synthetic images pixel by pixel and saves them as numbered files: grey pages with dark
// blocks for words, and colour pictures made of smooth waves plus noise. Each image has its own
// generator seeded from its index, so asking for more images does not change the earlier ones. The
// first encoding failure ends the program with 1.
motor::Imagen escaneo(unsigned semilla) {
    std::mt19937 azar(semilla);
    std::uniform_int_distribution<int> ruido(-6, 6), largo(300, 1500);
    motor::Imagen img{1654, 2339, 1, std::vector<uint8_t>(std::size_t{1654} * 2339)};
    // The noise keeps the paper between 239 and 251, so the cast cannot wrap.
    for (auto& v : img.pixeles) v = static_cast<uint8_t>(245 + ruido(azar));
    for (uint32_t linea = 200; linea + 30 < img.alto - 200; linea += 48) {
        // fin lies between 450 and 1650, below the width of 1654, so no word runs into the next
        // row.
        uint32_t fin = 150 + static_cast<uint32_t>(largo(azar));
        for (uint32_t x = 150; x < fin; x += 14) {
            // Words are 6 to 12 pixels wide on a step of 14, which leaves a gap of at least 2.
            uint32_t ancho = 6 + static_cast<uint32_t>(azar() % 7);
            for (uint32_t y = linea; y < linea + 26; ++y)
                for (uint32_t k = x; k < x + ancho && k < fin; ++k)
                    if (azar() % 4) img.pixeles[std::size_t{y} * img.ancho + k] = static_cast<uint8_t>(30 + azar() % 40);
        }
    }
    return img;
}

motor::Imagen foto(unsigned semilla) {
    std::mt19937 azar(semilla);
    std::uniform_real_distribution<float> u(0, 1);
    const uint32_t w = 4000, h = 3000;
    motor::Imagen img{w, h, 3, std::vector<uint8_t>(std::size_t{w} * h * 3)};
    float fx[3], fy[3], fase[3];
    // Each channel gets its own frequencies and phase; 0.002 to 0.012 radians per pixel means
    // waves of roughly 520 to 3140 pixels.
    for (int c = 0; c < 3; ++c) fx[c] = 0.002f + u(azar) * 0.01f, fy[c] = 0.002f + u(azar) * 0.01f, fase[c] = u(azar) * 6.28f;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                // The sum stays within about 128 ± 102, or 26 to 230; the clamp below matters if
                // these amplitudes are raised.
                float v = 128 + 90 * std::sin(fx[c] * x + fase[c]) * std::cos(fy[c] * y) + (u(azar) - 0.5f) * 24;
                img.pixeles[(std::size_t{y} * w + x) * 3 + c] = static_cast<uint8_t>(std::fmin(255.0f, std::fmax(0.0f, v)));
            }
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "uso: generar_imagenes carpeta [escaneos] [fotos]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int escaneos = argc > 2 ? std::stoi(argv[2]) : 40, fotos = argc > 3 ? std::stoi(argv[3]) : 40;
    for (int i = 0; i < escaneos; ++i) {
        auto png = motor::codificar_png(escaneo(static_cast<unsigned>(i)), 6);
        if (!png) return 1;
        char n[64];
        std::snprintf(n, sizeof n, "/escaneo%02d.png", i);
        std::ofstream(dir + n, std::ios::binary) << *png;
    }
    for (int i = 0; i < fotos; ++i) {
        auto jpg = motor::codificar_jpeg(foto(static_cast<unsigned>(100 + i)), 88);
        if (!jpg) return 1;
        char n[64];
        std::snprintf(n, sizeof n, "/foto%02d.jpg", i);
        std::ofstream(dir + n, std::ios::binary) << *jpg;
    }
    return 0;
}
