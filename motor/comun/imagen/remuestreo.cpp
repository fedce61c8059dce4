// Cambio de tamaño con Lanczos 3 o triángulo, separable (un paso por eje).
#include <algorithm>
#include <cmath>
#include <functional>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "motor/comun/imagen.hpp"
#include "motor/comun/imagen/interno.hpp"

namespace brevian::motor {

using namespace detalle_imagen;

namespace {

// Filter table for one axis. Output i is the weighted sum of cuenta[i] consecutive source samples
// starting at inicio[i]. The weights of all outputs lie end to end in one vector, and the
// resampling loops only read them, so several threads can share one table.
struct Pesos {
    std::vector<uint32_t> inicio;
    std::vector<uint32_t> cuenta;
    std::vector<float> pesos;  // cuenta[i] pesos por salida, a partir de desplazamiento[i]
    std::vector<std::size_t> desplazamiento;
};

double lanczos3(double x) {
    x = std::fabs(x);
    if (x < 1e-8) return 1.0;
    if (x >= 3.0) return 0.0;
    double px = M_PI * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}
double triangulo(double x) {
    x = std::fabs(x);
    return x < 1.0 ? 1.0 - x : 0.0;
}

// Both sizes must be non-zero: destino is a divisor and origen - 1 is used as the last valid
// index. redimensionar checks this before calling.
Pesos calcular_pesos(uint32_t origen, uint32_t destino, FiltroRemuestreo filtro) {
    Pesos p;
    double escala = double(origen) / double(destino);
    double ampliar = std::max(escala, 1.0);  // al reducir, el filtro se ensancha
    // When reducing, the radius grows with the scale so that every source pixel contributes to
    // some output. Halving with the triangle gives radius 2 instead of 1; when enlarging, ampliar
    // stays at 1 and the filter keeps its own width.
    double radio = (filtro == FiltroRemuestreo::Lanczos3 ? 3.0 : 1.0) * ampliar;
    p.inicio.resize(destino);
    p.cuenta.resize(destino);
    p.desplazamiento.resize(destino);
    std::vector<double> tmp;
    for (uint32_t i = 0; i < destino; ++i) {
        // Pixels are matched by their centres, not by their corners. Going from 4 to 2, escala is
        // 2 and the outputs fall at 0.5 and 2.5, halfway between source pixels; without the two
        // halves the image would shift.
        double centro = (i + 0.5) * escala - 0.5;
        int64_t a = static_cast<int64_t>(std::ceil(centro - radio));
        int64_t b = static_cast<int64_t>(std::floor(centro + radio));
        // At the borders the window is cut to existing pixels. In the 4 to 2 triangle case, output
        // 0 covers -1.5..2.5 and keeps pixels 0 to 2 with weights 0.75, 0.75 and 0.25.
        a = std::max<int64_t>(a, 0);
        b = std::min<int64_t>(b, int64_t{origen} - 1);
        tmp.clear();
        double suma = 0;
        for (int64_t j = a; j <= b; ++j) {
            double t = (double(j) - centro) / ampliar;
            double w = filtro == FiltroRemuestreo::Lanczos3 ? lanczos3(t) : triangulo(t);
            tmp.push_back(w);
            suma += w;
        }
        if (tmp.empty() || std::fabs(suma) < 1e-12) {
            // Sin apoyo (no debería pasar): el vecino más cercano.
            int64_t j = std::clamp<int64_t>(std::llround(centro), 0, int64_t{origen} - 1);
            a = j;
            tmp.assign(1, 1.0);
            suma = 1.0;
        }
        p.inicio[i] = static_cast<uint32_t>(a);
        p.cuenta[i] = static_cast<uint32_t>(tmp.size());
        // Must be read before the weights are appended, so that it points at the first one of this
        // output.
        p.desplazamiento[i] = p.pesos.size();
        // Dividing by the sum makes the weights add up to 1 even where the window was cut, so flat
        // areas keep their value. The weights 0.75, 0.75 and 0.25 become about 0.429, 0.429 and
        // 0.143.
        for (double w : tmp) p.pesos.push_back(static_cast<float>(w / suma));
    }
    return p;
}

// Los bucles del remuestreo son el grueso del tiempo al comprimir: se vectorizan.
#pragma GCC push_options
#pragma GCC optimize("O3")

template <int C>
void remuestrear(const Imagen& src, Imagen& dst, const Pesos& px, const Pesos& py) {
    // Here the horizontal pass goes first, so the intermediate buffer holds every source row at
    // the target width.
    const uint32_t W = src.ancho, H = src.alto, W2 = dst.ancho, H2 = dst.alto;
    constexpr bool alfa = C == 4;
    // Paso horizontal: H filas de W2 píxeles en coma flotante.
    std::vector<float> medio(std::size_t{W2} * H * C);
    std::vector<float> fila(std::size_t{W} * C);
    for (uint32_t y = 0; y < H; ++y) {
        const uint8_t* s = src.pixeles.data() + std::size_t{y} * W * C;
        for (uint32_t x = 0; x < W; ++x) {
            if constexpr (alfa) {
                // Colour is weighted by its opacity before filtering; otherwise the hidden colour
                // of transparent pixels would bleed into the edges. A channel of 200 with alpha
                // 128 becomes about 100.4. Alpha itself stays in 0..255.
                float a = s[x * 4 + 3] * (1.0f / 255.0f);
                fila[x * 4 + 0] = s[x * 4 + 0] * a;
                fila[x * 4 + 1] = s[x * 4 + 1] * a;
                fila[x * 4 + 2] = s[x * 4 + 2] * a;
                fila[x * 4 + 3] = s[x * 4 + 3];
            } else {
                for (int c = 0; c < C; ++c) fila[x * C + c] = s[x * C + c];
            }
        }
        float* m = medio.data() + std::size_t{y} * W2 * C;
        for (uint32_t x = 0; x < W2; ++x) {
            float acc[C] = {};
            const float* w = px.pesos.data() + px.desplazamiento[x];
            const float* f = fila.data() + std::size_t{px.inicio[x]} * C;
            for (uint32_t k = 0; k < px.cuenta[x]; ++k)
                for (int c = 0; c < C; ++c) acc[c] += w[k] * f[k * C + c];
            for (int c = 0; c < C; ++c) m[x * C + c] = acc[c];
        }
    }
    // Paso vertical: acumula filas enteras.
    std::vector<float> acc(std::size_t{W2} * C);
    for (uint32_t y = 0; y < H2; ++y) {
        std::fill(acc.begin(), acc.end(), 0.0f);
        const float* w = py.pesos.data() + py.desplazamiento[y];
        for (uint32_t k = 0; k < py.cuenta[y]; ++k) {
            const float* m = medio.data() + std::size_t{py.inicio[y] + k} * W2 * C;
            float wk = w[k];
            for (std::size_t i = 0; i < acc.size(); ++i) acc[i] += wk * m[i];
        }
        uint8_t* d = dst.pixeles.data() + std::size_t{y} * W2 * C;
        auto a8 = [](float v) -> uint8_t {
            // Clamping comes before the conversion because a float outside the range of uint8_t
            // has no defined result. Adding 0.5 rounds to nearest, and 255 + 0.5 still truncates
            // to 255.
            v = std::clamp(v, 0.0f, 255.0f);
            return static_cast<uint8_t>(v + 0.5f);
        };
        for (uint32_t x = 0; x < W2; ++x) {
            if constexpr (alfa) {
                float a = std::clamp(acc[x * 4 + 3], 0.0f, 255.0f);
                // An alpha that would round to 0 gives a fully empty pixel, which also avoids
                // dividing by a value close to zero just below.
                if (a < 0.5f) {
                    d[x * 4 + 0] = d[x * 4 + 1] = d[x * 4 + 2] = d[x * 4 + 3] = 0;
                } else {
                    // Undoes the weighting by alpha: 100.4 with alpha 128 is multiplied by about
                    // 1.99 and returns to 200.
                    float inv = 255.0f / a;
                    for (int c = 0; c < 3; ++c) d[x * 4 + c] = a8(acc[x * 4 + c] * inv);
                    d[x * 4 + 3] = a8(a);
                }
            } else {
                for (int c = 0; c < C; ++c) d[x * C + c] = a8(acc[x * C + c]);
            }
        }
    }
}

using Flotantes4 = float __attribute__((vector_size(16)));

// Produces the target rows in [desde, hasta). For each one it first blends the source rows into f,
// at source width, and then filters that single row horizontally. It writes only its own rows of
// dst, so calls with disjoint ranges can run at once, provided each has its own f with room for
// ancho * C floats.
template <int C>
void remuestrear_opaco_filas(const Imagen& src, Imagen& dst, const Pesos& px, const Pesos& py,
                             uint32_t desde, uint32_t hasta, float* f) {
    const uint32_t W = src.ancho, W2 = dst.ancho;
    const std::size_t n = std::size_t{W} * C;
    // Con tres canales, cada píxel de la fila intermedia va en un vector de cuatro.
    std::vector<Flotantes4> f4(C == 3 ? W : 0);
    for (uint32_t y = desde; y < hasta; ++y) {
        std::fill(f, f + n, 0.0f);
        const float* w = py.pesos.data() + py.desplazamiento[y];
        for (uint32_t k = 0; k < py.cuenta[y]; ++k) {
            const uint8_t* __restrict s = src.pixeles.data() + std::size_t{py.inicio[y] + k} * n;
            // Byte pointers may alias anything, floats included. __restrict promises that s and g
            // do not overlap, which lets the compiler vectorize the sum without checks.
            float* __restrict g = f;
            const float wk = w[k];
            for (std::size_t i = 0; i < n; ++i) g[i] += wk * float(s[i]);
        }
        uint8_t* d = dst.pixeles.data() + std::size_t{y} * W2 * C;
        if constexpr (C == 3) {
            // The fourth lane is padding: it stays at zero through the sum and is not written out.
            for (uint32_t x = 0; x < W; ++x) f4[x] = Flotantes4{f[x * 3], f[x * 3 + 1], f[x * 3 + 2], 0.0f};
            for (uint32_t x = 0; x < W2; ++x) {
                Flotantes4 acc = {0, 0, 0, 0};
                const float* wx = px.pesos.data() + px.desplazamiento[x];
                const Flotantes4* g = f4.data() + px.inicio[x];
                const uint32_t cuenta = px.cuenta[x];
                for (uint32_t k = 0; k < cuenta; ++k) acc += wx[k] * g[k];
                for (int c = 0; c < 3; ++c) {
                    float v = std::clamp(acc[c], 0.0f, 255.0f);
                    d[x * 3 + c] = static_cast<uint8_t>(v + 0.5f);
                }
            }
        } else {
            for (uint32_t x = 0; x < W2; ++x) {
                float acc[C] = {};
                const float* wx = px.pesos.data() + px.desplazamiento[x];
                const float* g = f + std::size_t{px.inicio[x]} * C;
                const uint32_t cuenta = px.cuenta[x];
                for (uint32_t k = 0; k < cuenta; ++k)
                    for (int c = 0; c < C; ++c) acc[c] += wx[k] * g[k * C + c];
                for (int c = 0; c < C; ++c) {
                    float v = std::clamp(acc[c], 0.0f, 255.0f);
                    d[x * C + c] = static_cast<uint8_t>(v + 0.5f);
                }
            }
        }
    }
}

// Sin alfa, primero el paso vertical: recorre filas enteras (se vectoriza bien) y deja
// solo alto_destino filas para el paso horizontal, que es el caro al reducir. Las filas de
// destino son independientes: las grandes se reparten entre unos pocos hilos.
template <int C>
void remuestrear_opaco(const Imagen& src, Imagen& dst, const Pesos& px, const Pesos& py) {
    const uint32_t H2 = dst.alto;
    const std::size_t n = std::size_t{src.ancho} * C;
    uint64_t trabajo = uint64_t{H2} * dst.ancho * C;
    // hardware_concurrency may return 0 when the number is unknown, so at least one thread is
    // assumed.
    unsigned hilos = std::min<unsigned>(std::max(1u, std::thread::hardware_concurrency()), 4);
    // Small jobs do not pay for starting threads. An 800×400 target with three channels is 960000
    // samples, below 1048576, and runs entirely on the calling thread.
    if (trabajo < (1u << 20) || H2 < 64) hilos = 1;
    // One row buffer per strip, allocated before any thread starts. The outer vector is not
    // resized afterwards, so the pointers handed to the threads stay valid.
    std::vector<std::vector<float>> filas(hilos, std::vector<float>(n));
    // Rounded up so that the strips cover every row: 65 rows among 4 give strips of 17, 17, 17 and
    // 14.
    uint32_t trozo = (H2 + hilos - 1) / hilos;
    std::vector<std::pair<uint32_t, uint32_t>> propios;
    std::vector<std::thread> trabajadores;
    bool lanzar = true;
    for (unsigned t = 0; t < hilos; ++t) {
        uint32_t a = t * trozo, b = std::min(H2, a + trozo);
        if (a >= b) break;
        // Strip 0 is kept for the calling thread, which works as well instead of just waiting.
        if (t > 0 && lanzar) {
            try {
                trabajadores.emplace_back(remuestrear_opaco_filas<C>, std::cref(src), std::ref(dst),
                                          std::cref(px), std::cref(py), a, b, filas[t].data());
                continue;
            } catch (const std::system_error&) {
                // The strip that could not be launched falls through to propios, and so do the
                // ones after it.
                lanzar = false;  // sin hilos: el resto lo hace este
            }
        }
        propios.emplace_back(a, b);
    }
    // The pending strips run one after another, so they can share filas[0], which no launched
    // thread uses.
    for (auto [a, b] : propios) remuestrear_opaco_filas<C>(src, dst, px, py, a, b, filas[0].data());
    // The threads hold references to the images, the tables and the row buffers, so they must
    // finish before this function returns.
    for (auto& t : trabajadores) t.join();
}

#pragma GCC pop_options

}  // namespace

// Checks the input and the target size, reserves the result, builds one weight table per axis and
// picks the loop by channel count. Problems come back as a failed result.
Resultado<Imagen> redimensionar(const Imagen& img, uint32_t ancho, uint32_t alto,
                                FiltroRemuestreo filtro, uint64_t max_pixeles) {
    if (!img.valida() || img.ancho == 0 || img.alto == 0)
        return fallo("imagen no válida para cambiar de tamaño");
    if (ancho == 0 || alto == 0) return fallo("tamaño de destino vacío ({}×{})", ancho, alto);
    BRV_PROBAR_VACIO(comprobar_tamano(ancho, alto, img.canales, max_pixeles));
    // Con alfa, el búfer intermedio tiene ancho de destino × alto de origen.
    if (img.canales == 4) BRV_PROBAR_VACIO(comprobar_tamano(ancho, img.alto, 16, max_pixeles * 4));
    // Same size means a plain copy with no filtering. It comes after the checks, so the
    // max_pixeles limit applies to this case too.
    if (ancho == img.ancho && alto == img.alto) return img;
    BRV_PROBAR(Imagen dst, reservar(ancho, alto, img.canales, max_pixeles));
    try {
        Pesos px = calcular_pesos(img.ancho, ancho, filtro);
        Pesos py = calcular_pesos(img.alto, alto, filtro);
        switch (img.canales) {
            case 1: remuestrear_opaco<1>(img, dst, px, py); break;
            case 3: remuestrear_opaco<3>(img, dst, px, py); break;
            // This branch reads and writes four bytes per pixel, so any channel count other than 1
            // or 3 is taken to be RGBA.
            default: remuestrear<4>(img, dst, px, py); break;
        }
    } catch (const std::bad_alloc&) {
        return fallo("no hay memoria para cambiar el tamaño de la imagen");
    }
    return dst;
}

}  // namespace brevian::motor
