// Genera un PDF con fotos sintéticas del tamaño de una cámara: páginas A4 con un JPEG de
// 4000 × 3000 o una imagen Flate (como las que salen de un PNG) de 3000 × 2000.
// Uso: pdf_fotos salida.pdf [jpegs] [pngs] [ancho alto de los JPEG]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <zlib.h>

#include "motor/comun/imagen.hpp"

using namespace brevian;

namespace {

// Campos suaves a baja resolución, ampliados, con grano fino encima.
motor::Imagen foto(uint32_t w, uint32_t h, unsigned semilla) {
    // The seed fixes both the waves and the grain, so a given page number and size yield the same
    // picture on each run of the same build.
    std::mt19937 azar(semilla);
    std::uniform_real_distribution<float> u(0, 1);
    // One coarse cell covers 8 pixels. The 2 extra cells cover the division remainder and the x0 +
    // 1 neighbour: a width of 4007 gives 502 cells, and its last pixel reads cells 500 and 501.
    const uint32_t f = 8, bw = w / f + 2, bh = h / f + 2;
    std::vector<float> base(std::size_t(bw) * bh * 3);
    struct Onda { float fx, fy, fase, amp; int c; };
    std::vector<Onda> ondas;
    // i % 3 gives each channel six waves, with amplitudes from 20 to 60.
    for (int i = 0; i < 18; ++i) ondas.push_back({u(azar) * 0.15f, u(azar) * 0.15f, u(azar) * 6.28f, 20 + u(azar) * 40, i % 3});
    for (uint32_t y = 0; y < bh; ++y)
        for (uint32_t x = 0; x < bw; ++x)
            for (int c = 0; c < 3; ++c) {
                float v = 110 + 30 * c;
                // Waves above amplitude 50 reach all three channels and shift overall brightness;
                // the weaker ones affect only their own channel and so vary the colour.
                for (auto& o : ondas)
                    if (o.c == c || o.amp > 50) v += o.amp * std::sin(o.fx * x + o.fy * y + o.fase) * 0.5f;
                base[(std::size_t(y) * bw + x) * 3 + c] = v;
            }
    motor::Imagen img = *motor::crear_imagen(w, h, 3);
    uint32_t ruido = semilla * 2654435761u;
    for (uint32_t y = 0; y < h; ++y) {
        float fy = float(y) / f;
        uint32_t y0 = uint32_t(fy);
        float ty = fy - y0;
        for (uint32_t x = 0; x < w; ++x) {
            float fx = float(x) / f;
            uint32_t x0 = uint32_t(fx);
            float tx = fx - x0;
            // Unsigned arithmetic wraps modulo 2^32, which this generator relies on. The next line
            // takes the top byte because the low bits of such a sequence repeat quickly; 0 becomes
            // -7 and 255 about +6.95. One value serves all three channels, so the grain is grey.
            ruido = ruido * 1664525u + 1013904223u;
            float grano = float(int(ruido >> 24) - 128) / 128.0f * 7.0f;
            for (int c = 0; c < 3; ++c) {
                auto b = [&](uint32_t xx, uint32_t yy) { return base[(std::size_t(yy) * bw + xx) * 3 + c]; };
                // Bilinear blend of four cells: at x = 12, fx is 1.5, so cells 1 and 2 weigh half
                // each.
                float v = (b(x0, y0) * (1 - tx) + b(x0 + 1, y0) * tx) * (1 - ty) +
                          (b(x0, y0 + 1) * (1 - tx) + b(x0 + 1, y0 + 1) * tx) * ty + grano;
                // The clamp must come before the cast, as converting an out-of-range float to
                // uint8_t is undefined.
                img.pixeles[(std::size_t(y) * w + x) * 3 + c] = uint8_t(std::clamp(v, 0.0f, 255.0f));
            }
        }
    }
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "uso: pdf_fotos salida.pdf [jpegs] [pngs] [ancho alto]\n";
        return 2;
    }
    int jpegs = argc > 2 ? std::atoi(argv[2]) : 8;
    int pngs = argc > 3 ? std::atoi(argv[3]) : 4;
    // A custom size needs both numbers; a width alone is ignored and 4000 × 3000 stays.
    uint32_t ancho_jpeg = argc > 5 ? uint32_t(std::atoi(argv[4])) : 4000;
    uint32_t alto_jpeg = argc > 5 ? uint32_t(std::atoi(argv[5])) : 3000;
    std::vector<std::string> objetos;
    auto anadir = [&](std::string s) {
        objetos.push_back(std::move(s));
        // The size after insertion is the object number, because PDF objects here count from 1
        // while the vector counts from 0.
        return int(objetos.size());
    };
    auto flujo = [](const std::string& dic, const std::string& datos) {
        return "<< " + dic + " /Length " + std::to_string(datos.size()) + " >>\nstream\n" + datos + "\nendstream";
    };
    // Reserves object 1 for the page tree: pages must name it as /Parent, but its /Kids list is
    // known only after the loop.
    int arbol = anadir("");
    int raiz = anadir("<< /Type /Catalog /Pages " + std::to_string(arbol) + " 0 R >>");
    std::vector<int> paginas;
    for (int i = 0; i < jpegs + pngs; ++i) {
        bool es_jpeg = i < jpegs;
        uint32_t w = es_jpeg ? ancho_jpeg : 3000, h = es_jpeg ? alto_jpeg : 2000;
        motor::Imagen img = foto(w, h, unsigned(i + 1));
        std::string datos, filtro;
        if (es_jpeg) {
            datos = *motor::codificar_jpeg(img, 92);
            filtro = "/DCTDecode";
        } else {
            // compressBound is the worst-case size. compress2 takes n as the capacity and returns
            // the real length in it, hence the second resize.
            uLongf n = compressBound(uLong(img.pixeles.size()));
            datos.resize(n);
            compress2(reinterpret_cast<Bytef*>(datos.data()), &n, img.pixeles.data(), uLong(img.pixeles.size()), 6);
            datos.resize(n);
            filtro = "/FlateDecode";
        }
        int im = anadir(flujo("/Type /XObject /Subtype /Image /Width " + std::to_string(w) + " /Height " + std::to_string(h) +
                                  " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter " + filtro,
                              datos));
        // A lo ancho de una A4 apaisada con márgenes: 770 × 577 puntos (o 770 × 513).
        float ancho = 770, alto = ancho * h / w;
        char cm[128];
        // The matrix stretches the unit square of the image to its size in points. The 36 centres
        // it across, (842 - 770) / 2; at 4000 × 3000 the height is 577.5 and the bottom margin
        // 8.75.
        std::snprintf(cm, sizeof cm, "q %.2f 0 0 %.2f 36 %.2f cm /Im Do Q", ancho, alto, (595 - alto) / 2);
        int c = anadir(flujo("", cm));
        paginas.push_back(anadir("<< /Type /Page /Parent " + std::to_string(arbol) +
                                 " 0 R /MediaBox [0 0 842 595] /Resources << /XObject << /Im " + std::to_string(im) +
                                 " 0 R >> >> /Contents " + std::to_string(c) + " 0 R >>"));
        std::cerr << "página " << i + 1 << ": " << (es_jpeg ? "JPEG " : "Flate ") << w << "×" << h << ", "
                  << datos.size() / 1024 << " KB\n";
    }
    std::string kids;
    for (int p : paginas) kids += std::to_string(p) + " 0 R ";
    objetos[arbol - 1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(paginas.size()) + " >>";
    // The comment bytes above 127 tell tools that the file is binary.
    std::string s = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> pos;
    for (std::size_t i = 0; i < objetos.size(); ++i) {
        // The offset must be taken before the object is appended, since the xref table points at
        // its first byte.
        pos.push_back(s.size());
        s += std::to_string(i + 1) + " 0 obj\n" + objetos[i] + "\nendobj\n";
    }
    std::size_t xref = s.size();
    s += "xref\n0 " + std::to_string(objetos.size() + 1) + "\n0000000000 65535 f \n";
    for (auto p : pos) {
        char b[32];
        // Each entry must be exactly 20 bytes, including the space before the newline, so that
        // readers can jump straight to entry N.
        std::snprintf(b, sizeof b, "%010zu 00000 n \n", p);
        s += b;
    }
    // /Size counts entry 0 too: the default 12 pages make 2 + 12 × 3 = 38 objects and a /Size of
    // 39.
    s += "trailer\n<< /Size " + std::to_string(objetos.size() + 1) + " /Root " + std::to_string(raiz) +
         " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    std::ofstream(argv[1], std::ios::binary) << s;
    std::cerr << argv[1] << ": " << s.size() / 1024 << " KB\n";
}
