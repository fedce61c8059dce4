#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#include <zlib.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "motor/comun/imagen.hpp"
#include "motor/comun/imagen/interno.hpp"

namespace brevian::motor::detalle_imagen {

namespace {

// El nivel 1 con filtro Sub (la vista, las miniaturas y las imágenes de páginas exportadas) no
// pasa por libpng ni por el compresor de zlib. Las filas se filtran con Sub; el LZ77 busca
// repeticiones a distancia 1, de un píxel y de una fila (el blanco, los fondos lisos y lo que se
// repite de la fila de arriba) con máscaras de 29 posiciones a la vez, y las demás (letras que
// se repiten) en una tabla de hash de 6 bytes sin cadenas, que se sondea cada vez menos mientras
// no acierta (una foto casi no tiene). Cada trozo de unos 128 KB va en un bloque Huffman
// dinámico hecho con sus propias frecuencias (literales de 12 bits como mucho: cuatro por
// vaciado del acumulador), o guardado tal cual si así ocupa menos.

static_assert(std::endian::native == std::endian::little, "el escritor de bits vuelca palabras LE");

constexpr std::size_t kBytesTrozo = 128 * 1024;  // bytes filtrados por bloque (al menos una fila)
constexpr std::size_t kRelleno = 16;              // antes y después de las filas del búfer
constexpr uint32_t kMinimoRepeticion = 4;

uint32_t cargar32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint64_t cargar64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Bytes iguales al principio de a y b, hasta max.
uint32_t largo_comun(const uint8_t* a, const uint8_t* b, uint32_t max) {
    uint32_t n = 0;
    while (n + 8 <= max) {
        uint64_t x = cargar64(a + n) ^ cargar64(b + n);
        if (x) return n + static_cast<uint32_t>(std::countr_zero(x) >> 3);
        n += 8;
    }
    while (n < max && a[n] == b[n]) ++n;
    return n;
}

// Un símbolo de Deflate con sus bits extra: símbolo, cuántos bits extra y su valor.
struct SimboloExtra {
    uint16_t simbolo;
    uint8_t bits;
    uint16_t valor;
};

constexpr uint16_t kBaseLargo[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kExtraLargo[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// Largos de 3 a 258 (258 lleva su propio símbolo, 285).
constexpr auto kLargos = [] {
    std::array<SimboloExtra, 259> t{};
    for (int c = 0; c < 29; ++c)
        for (int l = kBaseLargo[c]; l < kBaseLargo[c] + (1 << kExtraLargo[c]) && l <= 258; ++l)
            t[l] = {static_cast<uint16_t>(257 + c), kExtraLargo[c], static_cast<uint16_t>(l - kBaseLargo[c])};
    return t;
}();

SimboloExtra codigo_distancia(uint32_t d) {
    uint32_t x = d - 1;
    if (x < 4) return {static_cast<uint16_t>(x), 0, 0};
    int n = std::bit_width(x) - 1;
    return {static_cast<uint16_t>(2 * n + ((x >> (n - 1)) & 1)), static_cast<uint8_t>(n - 1),
            static_cast<uint16_t>(x & ((1u << (n - 1)) - 1))};
}

// Una repetición larga va en trozos de 258 como mucho, sin dejar un resto menor de 3.
template <class F>
void partir_repeticion(uint32_t largo, F&& f) {
    while (largo > 258) {
        uint32_t l = largo - 258 < 3 ? largo - 3 : 258;
        f(l);
        largo -= l;
    }
    f(largo);
}

// Longitudes de un código de Huffman para las frecuencias dadas, ninguna mayor que `limite`.
// Con un solo símbolo usado se le añade otro: todo decodificador acepta un código completo.
void longitudes_huffman(const uint32_t* frec, int n, int limite, uint8_t* lon) {
    struct Hoja {
        uint32_t f;
        uint16_t s;
    };
    std::array<Hoja, 288> h;
    int m = 0;
    std::fill(lon, lon + n, uint8_t{0});
    for (int s = 0; s < n; ++s)
        if (frec[s]) h[m++] = {frec[s], static_cast<uint16_t>(s)};
    if (m == 0) return;
    if (m == 1) {
        lon[h[0].s] = 1;
        lon[h[0].s == 0 ? 1 : 0] = 1;
        return;
    }
    std::sort(h.begin(), h.begin() + m, [](Hoja a, Hoja b) { return a.f != b.f ? a.f < b.f : a.s < b.s; });
    // Dos colas: hojas ordenadas y nodos internos, que salen ya en orden.
    std::array<uint32_t, 288> peso;
    std::array<uint16_t, 288> padre_hoja, padre_nodo, prof;
    int hi = 0, ni = 0;
    for (int k = 0; k < m - 1; ++k) {
        uint32_t suma = 0;
        for (int j = 0; j < 2; ++j) {
            if (hi < m && (ni >= k || h[hi].f <= peso[ni])) {
                suma += h[hi].f;
                padre_hoja[hi++] = static_cast<uint16_t>(k);
            } else {
                suma += peso[ni];
                padre_nodo[ni++] = static_cast<uint16_t>(k);
            }
        }
        peso[k] = suma;
    }
    prof[m - 2] = 0;
    for (int k = m - 3; k >= 0; --k) prof[k] = static_cast<uint16_t>(prof[padre_nodo[k]] + 1);
    std::array<uint32_t, 16> cuenta{};
    for (int i = 0; i < m; ++i) ++cuenta[std::min(prof[padre_hoja[i]] + 1, limite)];
    // Las hojas subidas al límite sobran en la suma de Kraft: se baja una del límite y se parte
    // una hoja más corta en dos, hasta que el código vuelve a ser completo.
    uint32_t total = 0;
    for (int l = 1; l <= limite; ++l) total += cuenta[l] << (limite - l);
    while (total > (1u << limite)) {
        --cuenta[limite];
        for (int l = limite - 1; l > 0; --l)
            if (cuenta[l]) {
                --cuenta[l];
                cuenta[l + 1] += 2;
                break;
            }
        --total;
    }
    // Las longitudes más largas, para los símbolos menos frecuentes.
    int i = 0;
    for (int l = limite; l > 0; --l)
        for (uint32_t c = 0; c < cuenta[l]; ++c) lon[h[i++].s] = static_cast<uint8_t>(l);
}

// Código canónico de cada símbolo, con los bits al revés (se escriben desde el menos significativo).
void codigos_canonicos(const uint8_t* lon, int n, uint16_t* codigo) {
    std::array<uint16_t, 16> cuenta{}, siguiente{};
    for (int i = 0; i < n; ++i) ++cuenta[lon[i]];
    cuenta[0] = 0;
    uint32_t c = 0;
    for (int b = 1; b < 16; ++b) {
        c = (c + cuenta[b - 1]) << 1;
        siguiente[b] = static_cast<uint16_t>(c);
    }
    for (int i = 0; i < n; ++i) {
        if (!lon[i]) {
            codigo[i] = 0;
            continue;
        }
        uint32_t v = siguiente[lon[i]]++;
        v = ((v & 0x5555) << 1) | ((v >> 1) & 0x5555);
        v = ((v & 0x3333) << 2) | ((v >> 2) & 0x3333);
        v = ((v & 0x0F0F) << 4) | ((v >> 4) & 0x0F0F);
        v = ((v & 0x00FF) << 8) | ((v >> 8) & 0x00FF);
        codigo[i] = static_cast<uint16_t>(v >> (16 - lon[i]));
    }
}

// Bits de Deflate, del menos significativo al más, en un acumulador de 64. Se vacía con una
// escritura de 8 bytes: quien lo usa deja siempre 8 bytes libres detrás de p.
struct EscritorBits {
    uint8_t* p = nullptr;
    uint64_t acum = 0;
    unsigned n = 0;  // bits pendientes; nunca más de 63 entre dos vaciados

    void poner(uint64_t v, unsigned k) {
        acum |= v << n;
        n += k;
    }
    void vaciar() {
        std::memcpy(p, &acum, 8);
        p += n >> 3;
        acum >>= n & 56;
        n &= 7;
    }
    void alinear() {
        poner(0, (8 - (n & 7)) & 7);
        vaciar();
    }
};

// Lo que precede a cada repetición: cuántos literales y la repetición misma.
struct Secuencia {
    uint32_t literales;
    uint32_t largo;      // 0 en la última, que solo lleva literales
    SimboloExtra dist;   // código de la distancia
};

constexpr int kSimbolosLit = 286, kSimbolosDist = 30;

struct Frecuencias {
    std::array<uint32_t, kSimbolosLit> lit{};
    std::array<uint32_t, kSimbolosDist> dist{};
};

constexpr int kBitsHash = 15;
constexpr uint32_t kVentana = 32768;
constexpr uint32_t kMinimoHash = 6;  // una distancia lejana cuesta hasta 13 bits extra
constexpr int kLimiteLit = 12;
// Tras 2^kPasoFallos sondas de hash fallidas seguidas, se sondea una posición de cada dos; tras
// el doble, de cada tres... Solo un acierto de kReinicio bytes vuelve a sondearlas todas: las
// fotos dan muchos aciertos cortos que no ahorran nada.
constexpr uint32_t kPasoFallos = 5;
constexpr uint32_t kPasoMaximo = 32;
constexpr uint32_t kReinicio = 10;

// Búsqueda de repeticiones: a distancia 1, de un píxel y de una fila filtrada (si cabe en la
// ventana) y en la última posición con los mismos 6 bytes (una tabla de hash sin cadenas).
struct Buscador {
    std::array<uint32_t, 3> d{1, 1, 1};
    std::array<SimboloExtra, 3> codigo{};
    std::vector<uint32_t> hash = std::vector<uint32_t>(std::size_t{1} << kBitsHash);
    uint32_t base = 0;  // posición en el flujo (módulo 2^32) del byte 0 del búfer
    uint32_t fallos = 0;
};

#if defined(__SSE2__)
// Bit k: p[k] es igual a p[k - d] (k < 32).
uint32_t iguales(const uint8_t* p, uint32_t d) {
    auto carga = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(carga(p), carga(p - d)))) |
           static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(carga(p + 16), carga(p + 16 - d)))) << 16;
}
// Bit k: empiezan en k cuatro bytes iguales (exacto para k < 29).
uint32_t cuatro(uint32_t m) { return m & (m >> 1) & (m >> 2) & (m >> 3); }
#endif

void contar_literales(const uint8_t* p, std::size_t n, uint32_t* frec) {
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        ++frec[p[k]];
        ++frec[p[k + 1]];
        ++frec[p[k + 2]];
        ++frec[p[k + 3]];
    }
    for (; k < n; ++k) ++frec[p[k]];
}

// Secuencias de datos[ini, fin). `origen` es la posición en el búfer del primer byte del flujo:
// no se mira más atrás.
void buscar_repeticiones(const uint8_t* datos, std::size_t ini, std::size_t fin, std::ptrdiff_t origen,
                         Buscador& b, std::vector<Secuencia>& sec, Frecuencias& fr) {
    sec.clear();
    uint32_t* tabla = b.hash.data();
    // Desde `seguro`, toda la ventana cae dentro del flujo.
    const std::size_t seguro = static_cast<std::size_t>(std::max<std::ptrdiff_t>(origen + kVentana, 0));
    uint32_t fallos = b.fallos;
    std::size_t sonda = ini;  // siguiente posición en la que se sondea el hash

    // Sonda del hash en j, que entra en la tabla: el largo de la repetición que da (0 si no
    // llega a kMinimoHash bytes) o, si `atras` es menor que la ventana, dentro de esos bytes.
    auto sondear = [&](std::size_t j, uint32_t& dist, uint32_t atras) -> uint32_t {
        const uint8_t* p = datos + j;
        const uint64_t w6 = cargar64(p) << 16;
        const uint32_t h = static_cast<uint32_t>((w6 * 0x9E3779B97F4A7C15ull) >> (64 - kBitsHash));
        const uint32_t aqui = b.base + static_cast<uint32_t>(j);
        const uint32_t d = aqui - tabla[h];
        tabla[h] = aqui;
        uint32_t l = 0;
        if (d - 1 < atras && (cargar64(p - d) << 16) == w6)
            l = largo_comun(p, p - d, static_cast<uint32_t>(std::min<std::size_t>(fin - j, 1u << 30)));
        if (l >= kMinimoHash) {
            fallos = l >= kReinicio ? 0 : fallos + 1;
            dist = d;
        } else {
            ++fallos;
            l = 0;
        }
        sonda = j + 1 + std::min(fallos >> kPasoFallos, kPasoMaximo - 1);
        return l;
    };

    std::size_t i = ini, lit0 = ini;
    while (i < fin) {
        uint32_t mejor = 0, dist = 0, dh = 0;
        int fija = -1;  // índice de la distancia fija elegida
        std::size_t j = i;
        sonda = std::max(sonda, i);
#if defined(__SSE2__)
        if (i >= seguro && fin - i >= 32) {
            // 29 posiciones de una vez: las sondas de hash hasta la primera en la que
            // empieza una repetición fija, cuyo largo dan las máscaras de bytes iguales.
            const uint8_t* p = datos + i;
            const uint32_t m[3] = {iguales(p, b.d[0]), iguales(p, b.d[1]), iguales(p, b.d[2])};
            const uint32_t f = (cuatro(m[0]) | cuatro(m[1]) | cuatro(m[2])) & 0x1FFFFFFF;
            const unsigned k = f ? static_cast<unsigned>(std::countr_zero(f)) : 29;
            while (sonda < i + k && !mejor) {
                j = sonda;
                mejor = sondear(j, dist, kVentana);
            }
            if (!mejor) {
                if (!f) {
                    i += 29;
                    continue;
                }
                j = i + k;
                for (int c = 0; c < 3; ++c) {
                    uint32_t l = static_cast<uint32_t>(std::countr_one(m[c] >> k));
                    if (l == 32 - k)
                        l += largo_comun(p + 32, p + 32 - b.d[c],
                                         static_cast<uint32_t>(std::min<std::size_t>(fin - i - 32, 1u << 30)));
                    if (l > mejor) {
                        mejor = l;
                        fija = c;
                    }
                }
                if (mejor < 32 && sonda <= j) {
                    uint32_t l = sondear(j, dh, kVentana);
                    if (l > mejor) {
                        mejor = l;
                        dist = dh;
                        fija = -1;
                    }
                }
            }
        } else
#endif
        {
            const uint8_t* p = datos + j;
            const uint32_t max = static_cast<uint32_t>(std::min<std::size_t>(fin - j, 1u << 30));
            const std::size_t atras = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(j) - origen);
            for (int c = 0; c < 3; ++c)
                if (b.d[c] <= atras) {
                    uint32_t l = largo_comun(p, p - b.d[c], max);
                    if (l > mejor) {
                        mejor = l;
                        fija = c;
                    }
                }
            if (mejor < kMinimoRepeticion) mejor = 0;
            if (mejor < 32 && sonda <= j) {
                uint32_t l = sondear(j, dh, static_cast<uint32_t>(std::min<std::size_t>(atras, kVentana)));
                if (l > mejor) {
                    mejor = l;
                    dist = dh;
                    fija = -1;
                }
            }
            if (!mejor) {
                ++i;
                continue;
            }
        }
        if (fija >= 0) dist = b.d[fija];
        // Lo que la repetición alcanza hacia atrás, sobre los literales que la preceden.
        while (j > lit0 && static_cast<std::ptrdiff_t>(j - dist) > origen && datos[j - 1] == datos[j - 1 - dist]) {
            --j;
            ++mejor;
        }
        contar_literales(datos + lit0, j - lit0, fr.lit.data());
        const SimboloExtra cd = fija >= 0 ? b.codigo[fija] : codigo_distancia(dist);
        sec.push_back({static_cast<uint32_t>(j - lit0), mejor, cd});
        partir_repeticion(mejor, [&](uint32_t l) {
            ++fr.lit[kLargos[l].simbolo];
            ++fr.dist[cd.simbolo];
        });
        i = j + mejor;
        lit0 = i;
    }
    contar_literales(datos + lit0, fin - lit0, fr.lit.data());
    sec.push_back({static_cast<uint32_t>(fin - lit0), 0, {}});
    b.fallos = fallos;
}

// n literales con códigos de 12 bits como mucho: cuatro caben con los 7 que pueden quedar
// pendientes. Devuelve dónde sigue la salida.
[[gnu::always_inline]] inline uint8_t* escribir_literales(const uint8_t* q, std::size_t n_lit,
                                                         const uint16_t* __restrict cod,
                                                         const uint8_t* __restrict lon, uint64_t& acum_,
                                                         unsigned& n_, uint8_t* p) {
    uint64_t acum = acum_;
    unsigned n = n_;
    const uint8_t* fin = q + n_lit;
    for (; fin - q >= 4; q += 4) {
        const unsigned a = q[0], b = q[1], c = q[2], d = q[3];
        acum |= uint64_t{cod[a]} << n;
        n += lon[a];
        acum |= uint64_t{cod[b]} << n;
        n += lon[b];
        acum |= uint64_t{cod[c]} << n;
        n += lon[c];
        acum |= uint64_t{cod[d]} << n;
        n += lon[d];
        std::memcpy(p, &acum, 8);
        p += n >> 3;
        acum >>= n & 56;
        n &= 7;
    }
    for (; q < fin; ++q) {
        acum |= uint64_t{cod[*q]} << n;
        n += lon[*q];
    }
    std::memcpy(p, &acum, 8);
    p += n >> 3;
    acum >>= n & 56;
    n &= 7;
    acum_ = acum;
    n_ = n;
    return p;
}

// Escribe un trozo ya recorrido como un bloque Huffman dinámico, o guardado si así ocupa menos.
void escribir_bloque(EscritorBits& e, const uint8_t* datos, std::size_t tam, const std::vector<Secuencia>& sec,
                     Frecuencias& fr, bool final) {
    fr.lit[256] = 1;
    std::array<uint8_t, kSimbolosLit + kSimbolosDist> lon{};
    uint8_t* lon_lit = lon.data();
    uint8_t* lon_dist = lon.data() + kSimbolosLit;
    longitudes_huffman(fr.lit.data(), kSimbolosLit, kLimiteLit, lon_lit);
    longitudes_huffman(fr.dist.data(), kSimbolosDist, 15, lon_dist);
    if (!std::any_of(lon_dist, lon_dist + kSimbolosDist, [](uint8_t l) { return l; })) lon_dist[0] = lon_dist[1] = 1;
    int hlit = kSimbolosLit, hdist = kSimbolosDist;
    while (hlit > 257 && !lon_lit[hlit - 1]) --hlit;
    while (hdist > 1 && !lon_dist[hdist - 1]) --hdist;

    // Las longitudes, con las repeticiones 16, 17 y 18 del código de longitudes.
    struct Cl {
        uint8_t s, extra;
    };
    std::array<Cl, kSimbolosLit + kSimbolosDist> cl;
    int ncl = 0;
    std::array<uint32_t, 19> fcl{};
    auto rle = [&](const uint8_t* l, int n) {
        for (int i = 0; i < n;) {
            uint8_t v = l[i];
            int r = 1;
            while (i + r < n && l[i + r] == v) ++r;
            i += r;
            if (v == 0) {
                for (; r >= 11; r -= std::min(r, 138)) cl[ncl++] = {18, static_cast<uint8_t>(std::min(r, 138) - 11)};
                if (r >= 3) {
                    cl[ncl++] = {17, static_cast<uint8_t>(r - 3)};
                    r = 0;
                }
            } else {
                cl[ncl++] = {v, 0};
                --r;
                for (; r >= 3; r -= std::min(r, 6)) cl[ncl++] = {16, static_cast<uint8_t>(std::min(r, 6) - 3)};
            }
            for (; r > 0; --r) cl[ncl++] = {v, 0};
        }
    };
    rle(lon_lit, hlit);
    rle(lon_dist, hdist);
    for (int i = 0; i < ncl; ++i) ++fcl[cl[i].s];
    std::array<uint8_t, 19> lon_cl;
    longitudes_huffman(fcl.data(), 19, 7, lon_cl.data());
    static constexpr uint8_t kOrdenCl[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    static constexpr uint8_t kExtraCl[19] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 7};
    int hclen = 19;
    while (hclen > 4 && !lon_cl[kOrdenCl[hclen - 1]]) --hclen;

    // Lo que ocupa cada forma.
    uint64_t bits = 3 + 14 + 3 * uint64_t(hclen);
    for (int i = 0; i < ncl; ++i) bits += lon_cl[cl[i].s] + kExtraCl[cl[i].s];
    for (int s = 0; s < kSimbolosLit; ++s)
        bits += uint64_t(fr.lit[s]) * (lon_lit[s] + (s > 256 ? kExtraLargo[s - 257] : 0));
    for (int s = 0; s < kSimbolosDist; ++s)
        bits += uint64_t(fr.dist[s]) * (lon_dist[s] + (s >= 4 ? s / 2 - 1 : 0));
    std::size_t guardados = std::max<std::size_t>(1, (tam + 65534) / 65535);
    if (bits > uint64_t(tam) * 8 + guardados * 42) {
        for (std::size_t hecho = 0, j = 0; j < guardados; ++j) {
            std::size_t n = std::min<std::size_t>(tam - hecho, 65535);
            e.poner(final && j + 1 == guardados ? 1 : 0, 3);
            e.alinear();
            uint32_t ln = static_cast<uint32_t>(n) | (static_cast<uint32_t>(~n & 0xFFFF) << 16);
            std::memcpy(e.p, &ln, 4);
            std::memcpy(e.p + 4, datos + hecho, n);
            e.p += 4 + n;
            hecho += n;
        }
        return;
    }

    std::array<uint16_t, kSimbolosLit> cod_lit;
    std::array<uint16_t, kSimbolosDist> cod_dist;
    std::array<uint16_t, 19> cod_cl;
    codigos_canonicos(lon_lit, kSimbolosLit, cod_lit.data());
    codigos_canonicos(lon_dist, kSimbolosDist, cod_dist.data());
    codigos_canonicos(lon_cl.data(), 19, cod_cl.data());

    e.poner(final ? 1 : 0, 1);
    e.poner(2, 2);
    e.poner(hlit - 257, 5);
    e.poner(hdist - 1, 5);
    e.poner(hclen - 4, 4);
    e.vaciar();
    for (int i = 0; i < hclen; ++i) {
        e.poner(lon_cl[kOrdenCl[i]], 3);
        e.vaciar();
    }
    for (int i = 0; i < ncl; ++i) {
        uint8_t s = cl[i].s;
        e.poner(cod_cl[s], lon_cl[s]);
        e.poner(cl[i].extra, kExtraCl[s]);
        e.vaciar();
    }

    // Repeticiones: el símbolo del largo o de la distancia con sus bits extra detrás.
    struct Codigo {
        uint32_t v, n;
    };
    std::array<Codigo, 259> largo;
    for (int l = 3; l <= 258; ++l) {
        SimboloExtra x = kLargos[l];
        largo[l] = {cod_lit[x.simbolo] | uint32_t(x.valor) << lon_lit[x.simbolo],
                    uint32_t(lon_lit[x.simbolo]) + x.bits};
    }
    // El estado del escritor, en variables locales: las escrituras de bytes no lo obligan a
    // releerlo de memoria.
    uint64_t acum = e.acum;
    unsigned n = e.n;
    uint8_t* p = e.p;
    auto poner = [&](uint64_t v, unsigned k) {
        acum |= v << n;
        n += k;
    };
    auto vaciar = [&] {
        std::memcpy(p, &acum, 8);
        p += n >> 3;
        acum >>= n & 56;
        n &= 7;
    };
    const uint8_t* q = datos;
    for (const Secuencia& s : sec) {
        p = escribir_literales(q, s.literales, cod_lit.data(), lon_lit, acum, n, p);
        q += s.literales;
        if (s.largo) {
            const SimboloExtra x = s.dist;
            const Codigo dc = {cod_dist[x.simbolo] | uint32_t(x.valor) << lon_dist[x.simbolo],
                               uint32_t(lon_dist[x.simbolo]) + x.bits};
            partir_repeticion(s.largo, [&](uint32_t l) {
                poner(largo[l].v, largo[l].n);
                poner(dc.v, dc.n);
                vaciar();
            });
            q += s.largo;
        }
    }
    e.acum = acum;
    e.n = n;
    e.p = p;
    e.poner(cod_lit[256], lon_lit[256]);
    e.vaciar();
}

// Fila filtrada con Sub (con su byte de filtro delante), de `cin` canales a `cout` (4 → 3
// descarta el alfa). Puede escribir un byte pasado el final de la fila.
void filtrar_sub(const uint8_t* __restrict f, uint32_t ancho, int cin, int cout, uint8_t* __restrict o) {
    *o++ = 1;
    std::size_t x = 1;
    if (cin == cout) {
        const std::size_t n = std::size_t{ancho} * cin;
        std::memcpy(o, f, static_cast<std::size_t>(cin));
        std::size_t k = static_cast<std::size_t>(cin);
#if defined(__SSE2__)
        for (; k + 16 <= n; k += 16) {
            __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + k));
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + k - cin));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + k), _mm_sub_epi8(a, b));
        }
#endif
        for (; k < n; ++k) o[k] = static_cast<uint8_t>(f[k] - f[k - cin]);
        return;
    }
    o[0] = f[0];
    o[1] = f[1];
    o[2] = f[2];
#if defined(__SSE2__)
    // Cuatro píxeles de una vez: cada diferencia RGBA se escribe con 4 bytes que la siguiente pisa.
    for (; x + 4 <= ancho; x += 4) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + x * 4));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + x * 4 - 4));
        __m128i d = _mm_sub_epi8(a, b);
        uint8_t* q = o + x * 3;
        uint32_t v;
        v = static_cast<uint32_t>(_mm_cvtsi128_si32(d));
        std::memcpy(q, &v, 4);
        v = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(d, 4)));
        std::memcpy(q + 3, &v, 4);
        v = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(d, 8)));
        std::memcpy(q + 6, &v, 4);
        v = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(d, 12)));
        std::memcpy(q + 9, &v, 4);
    }
#endif
    for (; x < ancho; ++x) {
        const uint8_t* a = f + x * 4;
        uint8_t* b = o + x * 3;
        b[0] = static_cast<uint8_t>(a[0] - a[-4]);
        b[1] = static_cast<uint8_t>(a[1] - a[-3]);
        b[2] = static_cast<uint8_t>(a[2] - a[-2]);
    }
}

// Adler-32 de zlib, de 16 en 16 bytes con SSE2: unas cuatro veces más rápido que adler32() de
// zlib 1.2, que suma byte a byte.
uint32_t adler32_rapido(uint32_t adler, const uint8_t* p, std::size_t n) {
    constexpr uint32_t kMod = 65521;
    uint32_t s1 = adler & 0xFFFF, s2 = adler >> 16;
#if defined(__SSE2__)
    const __m128i cero = _mm_setzero_si128();
    const __m128i pesos_a = _mm_set_epi16(9, 10, 11, 12, 13, 14, 15, 16);
    const __m128i pesos_b = _mm_set_epi16(1, 2, 3, 4, 5, 6, 7, 8);
    auto sumar = [](__m128i v) {
        v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0x4E));
        v = _mm_add_epi32(v, _mm_shuffle_epi32(v, 0xB1));
        return static_cast<uint64_t>(static_cast<uint32_t>(_mm_cvtsi128_si32(v)));
    };
    while (n >= 16) {
        // 5552 bytes como mucho entre dos reducciones: ninguna suma de 32 bits desborda.
        const std::size_t bloque = std::min<std::size_t>(n, 5552) & ~std::size_t{15};
        __m128i v1 = cero, v2 = cero, previas = cero;
        for (std::size_t k = 0; k < bloque; k += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
            previas = _mm_add_epi32(previas, v1);
            v1 = _mm_add_epi32(v1, _mm_sad_epu8(v, cero));
            v2 = _mm_add_epi32(v2, _mm_madd_epi16(_mm_unpacklo_epi8(v, cero), pesos_a));
            v2 = _mm_add_epi32(v2, _mm_madd_epi16(_mm_unpackhi_epi8(v, cero), pesos_b));
        }
        uint64_t t2 = s2 + uint64_t{s1} * bloque + 16 * sumar(previas) + sumar(v2);
        s1 = static_cast<uint32_t>((s1 + sumar(v1)) % kMod);
        s2 = static_cast<uint32_t>(t2 % kMod);
        p += bloque;
        n -= bloque;
    }
#endif
    while (n > 0) {
        const std::size_t bloque = std::min<std::size_t>(n, 5552);
        for (std::size_t k = 0; k < bloque; ++k) {
            s1 += p[k];
            s2 += s1;
        }
        s1 %= kMod;
        s2 %= kMod;
        p += bloque;
        n -= bloque;
    }
    return s1 | s2 << 16;
}

void poner_be32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

}  // namespace

// canales: los de las filas de entrada; salida: los del PNG (3 con filas RGBA opacas).
Resultado<std::string> png_rapido(const uint8_t* pixeles, uint32_t ancho, uint32_t alto, std::size_t paso,
                                  int canales, int salida) try {
    const std::size_t fila = std::size_t{ancho} * salida + 1;
    const std::size_t filas_trozo = std::max<std::size_t>(1, kBytesTrozo / fila);
    // Búfer: relleno, los últimos 32 KB del flujo (la ventana), las filas del trozo y relleno.
    std::vector<uint8_t> buf(kRelleno + kVentana + fila * filas_trozo + kRelleno);
    const std::size_t ini = kRelleno + kVentana;
    Buscador b;
    b.d[1] = static_cast<uint32_t>(salida);
    if (fila <= kVentana) b.d[2] = static_cast<uint32_t>(fila);
    for (int c = 0; c < 3; ++c) b.codigo[c] = codigo_distancia(b.d[c]);
    std::ptrdiff_t origen = static_cast<std::ptrdiff_t>(ini);

    std::string s;
    std::size_t pos = 0;  // bytes escritos de s
    // Lo que puede ocupar un trozo de n bytes, guardado, con su IDAT y holgura para el escritor.
    auto asegurar = [&](std::size_t n) {
        std::size_t hace_falta = pos + n + (n / 65535 + 1) * 6 + 64;
        // Sin poner a cero lo nuevo: todo se escribe antes de leerse.
        if (s.size() < hace_falta)
            s.resize_and_overwrite(std::max(hace_falta, s.size() * 2), [](char*, std::size_t k) { return k; });
    };
    asegurar(std::max<std::size_t>(std::size_t{ancho} * alto / 4, 1024));
    auto u = [&] { return reinterpret_cast<uint8_t*>(s.data()); };
    std::memcpy(u(), "\x89PNG\r\n\x1a\n", 8);
    pos = 8;
    uint8_t ihdr[17] = {'I', 'H', 'D', 'R'};
    poner_be32(ihdr + 4, ancho);
    poner_be32(ihdr + 8, alto);
    ihdr[12] = 8;
    ihdr[13] = salida == 1 ? 0 : salida == 3 ? 2 : 6;
    poner_be32(u() + pos, 13);
    std::memcpy(u() + pos + 4, ihdr, 17);
    poner_be32(u() + pos + 21, static_cast<uint32_t>(crc32(0, ihdr, 17)));
    pos += 25;

    EscritorBits e;
    Frecuencias fr;
    std::vector<Secuencia> sec;
    uint32_t adler = 1;
    for (uint32_t y0 = 0; y0 < alto;) {
        uint32_t n = static_cast<uint32_t>(std::min<std::size_t>(filas_trozo, alto - y0));
        for (uint32_t r = 0; r < n; ++r)
            filtrar_sub(pixeles + (y0 + r) * paso, ancho, canales, salida, buf.data() + ini + r * fila);
        const std::size_t tam = n * fila;
        adler = adler32_rapido(adler, buf.data() + ini, tam);
        fr = {};
        buscar_repeticiones(buf.data(), ini, ini + tam, origen, b, sec, fr);

        asegurar(tam + 16);
        const std::size_t idat = pos;
        e.p = u() + pos + 8;
        if (y0 == 0) {
            e.poner(0x0178, 16);  // cabecera zlib: deflate, ventana de 32 KB, "el más rápido"
            e.vaciar();
        }
        y0 += n;
        const bool final = y0 == alto;
        escribir_bloque(e, buf.data() + ini, tam, sec, fr, final);
        if (final) {
            e.alinear();
            poner_be32(e.p, adler);
            e.p += 4;
        }
        const std::size_t fin = static_cast<std::size_t>(e.p - u());
        poner_be32(u() + idat, static_cast<uint32_t>(fin - idat - 8));
        std::memcpy(u() + idat + 4, "IDAT", 4);
        poner_be32(u() + fin, static_cast<uint32_t>(crc32_z(0, u() + idat + 4, fin - idat - 4)));
        pos = fin + 4;
        // Los últimos 32 KB quedan como la ventana del trozo siguiente.
        std::memmove(buf.data() + kRelleno, buf.data() + kRelleno + tam, kVentana);
        origen -= static_cast<std::ptrdiff_t>(tam);
        b.base += static_cast<uint32_t>(tam);
    }
    asegurar(12);
    std::memcpy(u() + pos, "\0\0\0\0IEND\xae\x42\x60\x82", 12);
    s.resize(pos + 12);
    return s;
} catch (const std::bad_alloc&) {
    return fallo("sin memoria para el PNG");
}

// Ningún alfa de la fila RGBA por debajo de 255.
bool fila_opaca(const uint8_t* f, uint32_t ancho) {
    uint32_t x = 0;
    uint32_t y = 0xFFFFFFFFu;
#if defined(__SSE2__)
    __m128i v = _mm_set1_epi8(-1);
    for (; x + 4 <= ancho; x += 4) v = _mm_and_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(f + x * 4)));
    v = _mm_and_si128(v, _mm_shuffle_epi32(v, 0x4E));
    v = _mm_and_si128(v, _mm_shuffle_epi32(v, 0xB1));
    y = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
#endif
    for (; x < ancho; ++x) y &= cargar32(f + std::size_t{x} * 4);
    return (y >> 24) == 0xFF;
}

}  // namespace brevian::motor::detalle_imagen
