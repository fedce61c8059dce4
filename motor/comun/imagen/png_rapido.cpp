#include "motor/comun/imagen.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <thread>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/decode.h>
#include <zlib.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "motor/base/biblioteca.hpp"

namespace brevian::motor {

namespace {

// Las funciones que llaman a setjmp (las "fases" de libpng y libjpeg) solo tienen variables
// locales triviales: un longjmp no puede saltarse ningún destructor. Los objetos de C++
// (búferes, guardas) viven en el marco de quien las llama.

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

const unsigned char* u8(std::string_view d) {
    return reinterpret_cast<const unsigned char*>(d.data());
}

// ---------------------------------------------------------------- PNG

struct EstadoPng {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const unsigned char* datos = nullptr;
    std::size_t tam = 0;
    std::size_t pos = 0;
    std::string* salida = nullptr;
    jmp_buf salto;
    char mensaje[256] = {};
};

void png_error_cb(png_structp p, png_const_charp msg) {
    auto* e = static_cast<EstadoPng*>(png_get_error_ptr(p));
    std::snprintf(e->mensaje, sizeof e->mensaje, "%s", msg ? msg : "error desconocido");
    std::longjmp(e->salto, 1);
}
void png_aviso_cb(png_structp, png_const_charp) {}

void png_leer_cb(png_structp p, png_bytep destino, png_size_t n) {
    auto* e = static_cast<EstadoPng*>(png_get_io_ptr(p));
    if (n > e->tam - e->pos) png_error(p, "datos PNG truncados");
    std::memcpy(destino, e->datos + e->pos, n);
    e->pos += n;
}

bool anadir_salida(std::string* s, const void* datos, std::size_t n) noexcept {
    try {
        s->append(static_cast<const char*>(datos), n);
        return true;
    } catch (...) {
        return false;
    }
}

void png_escribir_cb(png_structp p, png_bytep datos, png_size_t n) {
    auto* e = static_cast<EstadoPng*>(png_get_io_ptr(p));
    if (!anadir_salida(e->salida, datos, n)) png_error(p, "sin memoria para el PNG");
}
void png_vaciar_cb(png_structp) {}

// Cabecera y transformaciones a RGBA de 8 bits.
bool png_fase_info(EstadoPng* e, uint32_t* ancho, uint32_t* alto) {
    if (setjmp(e->salto)) return false;
    png_set_read_fn(e->png, e, png_leer_cb);
    png_set_user_limits(e->png, 0x7FFFFFFF, 0x7FFFFFFF);
    png_set_chunk_malloc_max(e->png, 16u << 20);
    png_set_crc_action(e->png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_read_info(e->png, e->info);
    *ancho = png_get_image_width(e->png, e->info);
    *alto = png_get_image_height(e->png, e->info);
    return true;
}

bool png_fase_preparar(EstadoPng* e, std::size_t* bytes_fila) {
    if (setjmp(e->salto)) return false;
    png_set_expand(e->png);
    png_set_strip_16(e->png);
    png_set_gray_to_rgb(e->png);
    png_set_add_alpha(e->png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(e->png);
    png_read_update_info(e->png, e->info);
    *bytes_fila = png_get_rowbytes(e->png, e->info);
    return true;
}

bool png_fase_filas(EstadoPng* e, png_bytepp filas) {
    if (setjmp(e->salto)) return false;
    png_read_image(e->png, filas);
    return true;
}

struct GuardaPngLectura {
    EstadoPng* e;
    ~GuardaPngLectura() { png_destroy_read_struct(&e->png, e->info ? &e->info : nullptr, nullptr); }
};

Resultado<Imagen> png_a_rgba(std::string_view datos, uint64_t max_pixeles) {
    EstadoPng e;
    e.datos = u8(datos);
    e.tam = datos.size();
    e.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &e, png_error_cb, png_aviso_cb);
    if (!e.png) return fallo("no se pudo iniciar libpng");
    GuardaPngLectura guarda{&e};
    e.info = png_create_info_struct(e.png);
    if (!e.info) return fallo("no se pudo iniciar libpng");
    uint32_t ancho = 0, alto = 0;
    if (!png_fase_info(&e, &ancho, &alto)) return fallo("PNG no válido: {}", e.mensaje);
    BRV_PROBAR_VACIO(comprobar_tamano(ancho, alto, 4, max_pixeles));
    std::size_t bytes_fila = 0;
    if (!png_fase_preparar(&e, &bytes_fila)) return fallo("PNG no válido: {}", e.mensaje);
    if (bytes_fila != std::size_t{ancho} * 4) return fallo("PNG con un formato de píxel inesperado");
    BRV_PROBAR(Imagen img, reservar(ancho, alto, 4, max_pixeles));
    std::vector<png_bytep> filas(alto);
    for (uint32_t y = 0; y < alto; ++y) filas[y] = img.pixeles.data() + std::size_t{y} * bytes_fila;
    if (!png_fase_filas(&e, filas.data())) return fallo("PNG no válido: {}", e.mensaje);
    return img;
}

bool png_fase_escribir(EstadoPng* e, uint32_t ancho, uint32_t alto, int canales, png_bytepp filas,
                       int nivel, int filtros, bool sin_alfa) {
    if (setjmp(e->salto)) return false;
    png_set_write_fn(e->png, e, png_escribir_cb, png_vaciar_cb);
    int tipo = canales == 1                 ? PNG_COLOR_TYPE_GRAY
               : canales == 3 || sin_alfa ? PNG_COLOR_TYPE_RGB
                                          : PNG_COLOR_TYPE_RGBA;
    png_set_IHDR(e->png, e->info, ancho, alto, 8, tipo, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(e->png, nivel);
    png_set_compression_buffer_size(e->png, 1 << 17);
    png_set_filter(e->png, PNG_FILTER_TYPE_BASE, filtros);
    png_write_info(e->png, e->info);
    // Filas RGBA escritas como RGB: libpng salta el cuarto byte de cada píxel.
    if (canales == 4 && sin_alfa) png_set_filler(e->png, 0, PNG_FILLER_AFTER);
    png_write_image(e->png, filas);
    png_write_end(e->png, nullptr);
    return true;
}

struct GuardaPngEscritura {
    EstadoPng* e;
    ~GuardaPngEscritura() { png_destroy_write_struct(&e->png, e->info ? &e->info : nullptr); }
};

// ---------------------------------------------------------------- PNG rápido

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

// ---------------------------------------------------------------- JPEG

struct ErrorJpeg {
    jpeg_error_mgr pub;
    jmp_buf salto;
    char mensaje[JMSG_LENGTH_MAX + 64];
};

void jpeg_salir_cb(j_common_ptr c) {
    auto* e = reinterpret_cast<ErrorJpeg*>(c->err);
    (*c->err->format_message)(c, e->mensaje);
    std::longjmp(e->salto, 1);
}
void jpeg_mensaje_cb(j_common_ptr, int) {}

// Un JPEG progresivo con miles de barridos puede tardar minutos: se corta antes.
constexpr int kMaxBarridosJpeg = 500;
struct ProgresoJpeg {
    jpeg_progress_mgr pub;
    ErrorJpeg* error;
};
void jpeg_progreso_cb(j_common_ptr c) {
    if (!c->is_decompressor) return;
    auto* d = reinterpret_cast<j_decompress_ptr>(c);
    if (d->input_scan_number > kMaxBarridosJpeg) {
        auto* p = reinterpret_cast<ProgresoJpeg*>(c->progress);
        std::snprintf(p->error->mensaje, sizeof p->error->mensaje,
                      "el JPEG tiene más de %d barridos", kMaxBarridosJpeg);
        std::longjmp(p->error->salto, 1);
    }
}

struct EstadoJpegLectura {
    jpeg_decompress_struct cinfo;
    ErrorJpeg error;
    ProgresoJpeg progreso;
    bool creado = false;
};

bool jpeg_fase_cabecera(EstadoJpegLectura* e, const unsigned char* datos, unsigned long tam) {
    e->cinfo.err = jpeg_std_error(&e->error.pub);
    e->error.pub.error_exit = jpeg_salir_cb;
    e->error.pub.emit_message = jpeg_mensaje_cb;
    if (setjmp(e->error.salto)) return false;
    jpeg_create_decompress(&e->cinfo);
    e->creado = true;
    e->progreso.pub.progress_monitor = jpeg_progreso_cb;
    e->progreso.error = &e->error;
    e->cinfo.progress = &e->progreso.pub;
    e->cinfo.mem->max_memory_to_use = 1L << 30;
    jpeg_mem_src(&e->cinfo, datos, tam);
    jpeg_read_header(&e->cinfo, TRUE);
    return true;
}

bool jpeg_fase_inicio(EstadoJpegLectura* e) {
    if (setjmp(e->error.salto)) return false;
    jpeg_start_decompress(&e->cinfo);
    return true;
}

bool jpeg_fase_filas(EstadoJpegLectura* e, unsigned char* pix, std::size_t bytes_fila) {
    if (setjmp(e->error.salto)) return false;
    while (e->cinfo.output_scanline < e->cinfo.output_height) {
        JSAMPROW fila = pix + std::size_t{e->cinfo.output_scanline} * bytes_fila;
        if (jpeg_read_scanlines(&e->cinfo, &fila, 1) != 1) break;
    }
    return true;
}

struct GuardaJpegLectura {
    EstadoJpegLectura* e;
    ~GuardaJpegLectura() {
        if (e->creado) jpeg_destroy_decompress(&e->cinfo);
    }
};

struct EstadoJpegEscritura {
    jpeg_compress_struct cinfo;
    ErrorJpeg error;
    unsigned char* salida = nullptr;
    unsigned long tam = 0;
    bool creado = false;
};

bool jpeg_fase_codificar(EstadoJpegEscritura* e, const Imagen* img, int calidad) {
    e->cinfo.err = jpeg_std_error(&e->error.pub);
    e->error.pub.error_exit = jpeg_salir_cb;
    e->error.pub.emit_message = jpeg_mensaje_cb;
    if (setjmp(e->error.salto)) return false;
    jpeg_create_compress(&e->cinfo);
    e->creado = true;
    jpeg_mem_dest(&e->cinfo, &e->salida, &e->tam);
    e->cinfo.image_width = img->ancho;
    e->cinfo.image_height = img->alto;
    e->cinfo.input_components = img->canales;
    // Con RGBA, libjpeg-turbo lee las filas tal cual y no codifica el alfa.
    e->cinfo.in_color_space = img->canales == 1 ? JCS_GRAYSCALE : img->canales == 4 ? JCS_EXT_RGBX : JCS_RGB;
    jpeg_set_defaults(&e->cinfo);
    jpeg_set_quality(&e->cinfo, calidad, TRUE);
    e->cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&e->cinfo, TRUE);
    std::size_t bytes_fila = img->bytes_por_fila();
    while (e->cinfo.next_scanline < e->cinfo.image_height) {
        JSAMPROW fila = const_cast<unsigned char*>(img->pixeles.data()) +
                        std::size_t{e->cinfo.next_scanline} * bytes_fila;
        jpeg_write_scanlines(&e->cinfo, &fila, 1);
    }
    jpeg_finish_compress(&e->cinfo);
    return true;
}

struct GuardaJpegEscritura {
    EstadoJpegEscritura* e;
    ~GuardaJpegEscritura() {
        if (e->creado) jpeg_destroy_compress(&e->cinfo);
        std::free(e->salida);
    }
};

// ---------------------------------------------------------------- TIFF

// libtiff (y lo que trae: zstd, lzma, jbig, Lerc...) se carga la primera vez que se lee o se
// escribe un TIFF.
#define BRV_TIFF_FUNCIONES(X)                                                                \
    X(TIFFClientOpenExt) X(TIFFClose) X(TIFFOpenOptionsAlloc) X(TIFFOpenOptionsFree)        \
    X(TIFFOpenOptionsSetErrorHandlerExtR) X(TIFFOpenOptionsSetWarningHandlerExtR)           \
    X(TIFFOpenOptionsSetMaxSingleMemAlloc) X(TIFFGetField) X(TIFFSetField) X(TIFFRGBAImageOK) \
    X(TIFFReadRGBAImageOriented) X(TIFFDefaultStripSize) X(TIFFWriteScanline) X(TIFFFlush)

struct Libtiff {
    BRV_TIFF_FUNCIONES(BRV_BIBLIOTECA_CAMPO)
};

Resultado<const Libtiff*> libtiff() {
    static auto* b = new BibliotecaDiferida<Libtiff>(
        "libtiff", "libtiff.so.6", [](Enlazador& e, Libtiff& t) { BRV_TIFF_FUNCIONES(BRV_BIBLIOTECA_ENLAZAR) });
    return b->cargar();
}

struct MemoriaTiff {
    const unsigned char* datos = nullptr;  // lectura
    std::string* salida = nullptr;         // escritura
    uint64_t tam = 0;
    uint64_t pos = 0;
    std::string mensaje;
};

tmsize_t tiff_leer(thandle_t h, void* buf, tmsize_t n) {
    auto* m = static_cast<MemoriaTiff*>(h);
    if (n < 0) return -1;
    uint64_t total = m->salida ? m->salida->size() : m->tam;
    if (m->pos >= total) return 0;
    uint64_t k = std::min<uint64_t>(static_cast<uint64_t>(n), total - m->pos);
    const unsigned char* base = m->salida ? u8(*m->salida) : m->datos;
    std::memcpy(buf, base + m->pos, k);
    m->pos += k;
    return static_cast<tmsize_t>(k);
}

tmsize_t tiff_escribir(thandle_t h, void* buf, tmsize_t n) {
    auto* m = static_cast<MemoriaTiff*>(h);
    if (!m->salida || n < 0) return -1;
    try {
        uint64_t fin = m->pos + static_cast<uint64_t>(n);
        if (fin > m->salida->size()) m->salida->resize(fin);
        std::memcpy(m->salida->data() + m->pos, buf, static_cast<std::size_t>(n));
        m->pos = fin;
    } catch (...) {
        return -1;
    }
    return n;
}

toff_t tiff_buscar(thandle_t h, toff_t off, int desde) {
    auto* m = static_cast<MemoriaTiff*>(h);
    uint64_t total = m->salida ? m->salida->size() : m->tam;
    uint64_t base = desde == SEEK_SET ? 0 : desde == SEEK_CUR ? m->pos : total;
    uint64_t nueva = base + off;
    if (nueva > (uint64_t{1} << 40)) return static_cast<toff_t>(-1);
    m->pos = nueva;
    return nueva;
}
int tiff_cerrar(thandle_t) { return 0; }
toff_t tiff_tamano(thandle_t h) {
    auto* m = static_cast<MemoriaTiff*>(h);
    return m->salida ? m->salida->size() : m->tam;
}
int tiff_mapear(thandle_t, void**, toff_t*) { return 0; }
void tiff_desmapear(thandle_t, void*, toff_t) {}

int tiff_error_cb(TIFF*, void* usuario, const char* modulo, const char* fmt, va_list ap) {
    auto* m = static_cast<MemoriaTiff*>(usuario);
    if (m->mensaje.empty()) {
        char buf[512];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        m->mensaje = buf;
    }
    return 1;
}
int tiff_aviso_cb(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct GuardaTiff {
    const Libtiff& f;
    TIFF* tif = nullptr;
    TIFFOpenOptions* op = nullptr;
    ~GuardaTiff() {
        if (tif) f.TIFFClose(tif);
        if (op) f.TIFFOpenOptionsFree(op);
    }
};

TIFFOpenOptions* opciones_tiff(const Libtiff& f, MemoriaTiff* m, uint64_t max_pixeles) {
    TIFFOpenOptions* op = f.TIFFOpenOptionsAlloc();
    if (!op) return nullptr;
    f.TIFFOpenOptionsSetErrorHandlerExtR(op, tiff_error_cb, m);
    f.TIFFOpenOptionsSetWarningHandlerExtR(op, tiff_aviso_cb, m);
    uint64_t tope = std::clamp<uint64_t>(max_pixeles * 8, 64u << 20, uint64_t{1} << 31);
    f.TIFFOpenOptionsSetMaxSingleMemAlloc(op, static_cast<tmsize_t>(tope));
    return op;
}

std::string mensaje_tiff(const MemoriaTiff& m) {
    return m.mensaje.empty() ? std::string("datos ilegibles") : m.mensaje;
}

// ---------------------------------------------------------------- GIF

struct MemoriaGif {
    const unsigned char* datos;
    std::size_t tam;
    std::size_t pos;
};

int gif_leer(GifFileType* g, GifByteType* buf, int n) {
    auto* m = static_cast<MemoriaGif*>(g->UserData);
    if (n <= 0) return 0;
    std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), m->tam - m->pos);
    std::memcpy(buf, m->datos + m->pos, k);
    m->pos += k;
    return static_cast<int>(k);
}

const char* error_gif(int codigo) {
    const char* t = GifErrorString(codigo);
    return t ? t : "datos ilegibles";
}

struct GuardaGif {
    GifFileType* g = nullptr;
    ~GuardaGif() {
        int err = 0;
        if (g) DGifCloseFile(g, &err);
    }
};

// ---------------------------------------------------------------- BMP

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const unsigned char* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

struct Mascara {
    uint32_t mascara = 0;
    int desplazamiento = 0;
    int bits = 0;
    explicit Mascara(uint32_t m = 0) : mascara(m) {
        if (m) {
            desplazamiento = std::countr_zero(m);
            bits = std::min(std::popcount(m >> desplazamiento), 16);
        }
    }
    uint8_t leer(uint32_t v, uint8_t si_vacia) const {
        if (!mascara) return si_vacia;
        uint32_t x = (v & mascara) >> desplazamiento;
        uint32_t maximo = (uint32_t{1} << bits) - 1;
        x = std::min(x, maximo);
        return static_cast<uint8_t>((x * 255 + maximo / 2) / maximo);
    }
};

// ---------------------------------------------------------------- remuestreo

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

Pesos calcular_pesos(uint32_t origen, uint32_t destino, FiltroRemuestreo filtro) {
    Pesos p;
    double escala = double(origen) / double(destino);
    double ampliar = std::max(escala, 1.0);  // al reducir, el filtro se ensancha
    double radio = (filtro == FiltroRemuestreo::Lanczos3 ? 3.0 : 1.0) * ampliar;
    p.inicio.resize(destino);
    p.cuenta.resize(destino);
    p.desplazamiento.resize(destino);
    std::vector<double> tmp;
    for (uint32_t i = 0; i < destino; ++i) {
        double centro = (i + 0.5) * escala - 0.5;
        int64_t a = static_cast<int64_t>(std::ceil(centro - radio));
        int64_t b = static_cast<int64_t>(std::floor(centro + radio));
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
        p.desplazamiento[i] = p.pesos.size();
        for (double w : tmp) p.pesos.push_back(static_cast<float>(w / suma));
    }
    return p;
}

// Los bucles del remuestreo son el grueso del tiempo al comprimir: se vectorizan.
#pragma GCC push_options
#pragma GCC optimize("O3")

template <int C>
void remuestrear(const Imagen& src, Imagen& dst, const Pesos& px, const Pesos& py) {
    const uint32_t W = src.ancho, H = src.alto, W2 = dst.ancho, H2 = dst.alto;
    constexpr bool alfa = C == 4;
    // Paso horizontal: H filas de W2 píxeles en coma flotante.
    std::vector<float> medio(std::size_t{W2} * H * C);
    std::vector<float> fila(std::size_t{W} * C);
    for (uint32_t y = 0; y < H; ++y) {
        const uint8_t* s = src.pixeles.data() + std::size_t{y} * W * C;
        for (uint32_t x = 0; x < W; ++x) {
            if constexpr (alfa) {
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
            v = std::clamp(v, 0.0f, 255.0f);
            return static_cast<uint8_t>(v + 0.5f);
        };
        for (uint32_t x = 0; x < W2; ++x) {
            if constexpr (alfa) {
                float a = std::clamp(acc[x * 4 + 3], 0.0f, 255.0f);
                if (a < 0.5f) {
                    d[x * 4 + 0] = d[x * 4 + 1] = d[x * 4 + 2] = d[x * 4 + 3] = 0;
                } else {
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
            float* __restrict g = f;
            const float wk = w[k];
            for (std::size_t i = 0; i < n; ++i) g[i] += wk * float(s[i]);
        }
        uint8_t* d = dst.pixeles.data() + std::size_t{y} * W2 * C;
        if constexpr (C == 3) {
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
    unsigned hilos = std::min<unsigned>(std::max(1u, std::thread::hardware_concurrency()), 4);
    if (trabajo < (1u << 20) || H2 < 64) hilos = 1;
    std::vector<std::vector<float>> filas(hilos, std::vector<float>(n));
    uint32_t trozo = (H2 + hilos - 1) / hilos;
    std::vector<std::pair<uint32_t, uint32_t>> propios;
    std::vector<std::thread> trabajadores;
    bool lanzar = true;
    for (unsigned t = 0; t < hilos; ++t) {
        uint32_t a = t * trozo, b = std::min(H2, a + trozo);
        if (a >= b) break;
        if (t > 0 && lanzar) {
            try {
                trabajadores.emplace_back(remuestrear_opaco_filas<C>, std::cref(src), std::ref(dst),
                                          std::cref(px), std::cref(py), a, b, filas[t].data());
                continue;
            } catch (const std::system_error&) {
                lanzar = false;  // sin hilos: el resto lo hace este
            }
        }
        propios.emplace_back(a, b);
    }
    for (auto [a, b] : propios) remuestrear_opaco_filas<C>(src, dst, px, py, a, b, filas[0].data());
    for (auto& t : trabajadores) t.join();
}

#pragma GCC pop_options

}  // namespace

// ---------------------------------------------------------------- público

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

Resultado<Imagen> decodificar_png(std::string_view datos, uint64_t max_pixeles) {
    return png_a_rgba(datos, max_pixeles);
}

Resultado<CabeceraJpeg> leer_cabecera_jpeg(std::string_view datos) {
    if (datos.size() > 0xFFFFFFFFu) return fallo("JPEG demasiado grande");
    EstadoJpegLectura e{};
    GuardaJpegLectura guarda{&e};
    if (!jpeg_fase_cabecera(&e, u8(datos), static_cast<unsigned long>(datos.size())))
        return fallo("JPEG no válido: {}", e.error.mensaje);
    CabeceraJpeg c;
    c.ancho = e.cinfo.image_width;
    c.alto = e.cinfo.image_height;
    c.componentes = static_cast<uint8_t>(std::clamp(e.cinfo.num_components, 0, 255));
    c.adobe = e.cinfo.saw_Adobe_marker;
    c.cmyk = e.cinfo.num_components == 4;
    return c;
}

Resultado<Imagen> decodificar_jpeg(std::string_view datos, uint64_t max_pixeles,
                                   uint32_t lado_minimo) {
    if (datos.size() > 0xFFFFFFFFu) return fallo("JPEG demasiado grande");
    EstadoJpegLectura e{};
    GuardaJpegLectura guarda{&e};
    if (!jpeg_fase_cabecera(&e, u8(datos), static_cast<unsigned long>(datos.size())))
        return fallo("JPEG no válido: {}", e.error.mensaje);
    BRV_PROBAR_VACIO(comprobar_tamano(e.cinfo.image_width, e.cinfo.image_height,
                                      std::max(e.cinfo.num_components, 1), max_pixeles));
    int comp = e.cinfo.num_components;
    bool cmyk = false;
    if (comp == 1) {
        e.cinfo.out_color_space = JCS_GRAYSCALE;
    } else if (comp == 3) {
        e.cinfo.out_color_space = JCS_RGB;
    } else if (comp == 4) {
        e.cinfo.out_color_space = JCS_CMYK;
        cmyk = true;
    } else {
        return fallo("JPEG con {} componentes", comp);
    }
    if (lado_minimo > 0) {
        uint64_t lado = std::max(e.cinfo.image_width, e.cinfo.image_height);
        unsigned m = 8;
        while (m > 1 && (lado * (m - 1) + 7) / 8 >= lado_minimo) --m;
        e.cinfo.scale_num = m;
        e.cinfo.scale_denom = 8;
    }
    if (!jpeg_fase_inicio(&e)) return fallo("JPEG no válido: {}", e.error.mensaje);
    uint8_t canales_salida = static_cast<uint8_t>(e.cinfo.output_components);
    if (canales_salida != (comp == 1 ? 1 : comp == 3 ? 3 : 4))
        return fallo("JPEG con un formato de salida inesperado");
    Imagen crudo;
    crudo.ancho = e.cinfo.output_width;
    crudo.alto = e.cinfo.output_height;
    crudo.canales = canales_salida;
    BRV_PROBAR_VACIO(comprobar_tamano(crudo.ancho, crudo.alto, canales_salida, max_pixeles));
    try {
        crudo.pixeles.assign(std::size_t{crudo.ancho} * crudo.alto * canales_salida, 0);
    } catch (const std::bad_alloc&) {
        return fallo("no hay memoria para una imagen de {}×{}", crudo.ancho, crudo.alto);
    }
    if (!jpeg_fase_filas(&e, crudo.pixeles.data(), crudo.bytes_por_fila()))
        return fallo("JPEG no válido: {}", e.error.mensaje);
    if (!cmyk) return crudo;
    // CMYK (o YCCK ya convertido por libjpeg). Los archivos con marcador de Adobe guardan
    // los valores invertidos.
    bool invertido = e.cinfo.saw_Adobe_marker;
    BRV_PROBAR(Imagen rgb, reservar(crudo.ancho, crudo.alto, 3, max_pixeles));
    std::size_t n = std::size_t{crudo.ancho} * crudo.alto;
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t* p = &crudo.pixeles[i * 4];
        int c = p[0], m = p[1], y = p[2], k = p[3];
        if (!invertido) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        rgb.pixeles[i * 3 + 0] = static_cast<uint8_t>((c * k + 127) / 255);
        rgb.pixeles[i * 3 + 1] = static_cast<uint8_t>((m * k + 127) / 255);
        rgb.pixeles[i * 3 + 2] = static_cast<uint8_t>((y * k + 127) / 255);
    }
    return rgb;
}

Resultado<Imagen> decodificar_tiff(std::string_view datos, uint64_t max_pixeles) {
    BRV_PROBAR(const Libtiff* cargada, libtiff());
    const Libtiff& f = *cargada;
    MemoriaTiff m;
    m.datos = u8(datos);
    m.tam = datos.size();
    GuardaTiff g{f};
    g.op = opciones_tiff(f, &m, max_pixeles);
    if (!g.op) return fallo("no se pudo iniciar libtiff");
    g.tif = f.TIFFClientOpenExt("memoria", "rm", &m, tiff_leer, tiff_escribir, tiff_buscar,
                              tiff_cerrar, tiff_tamano, tiff_mapear, tiff_desmapear, g.op);
    if (!g.tif) return fallo("TIFF no válido: {}", mensaje_tiff(m));
    uint32_t ancho = 0, alto = 0;
    if (!f.TIFFGetField(g.tif, TIFFTAG_IMAGEWIDTH, &ancho) ||
        !f.TIFFGetField(g.tif, TIFFTAG_IMAGELENGTH, &alto))
        return fallo("TIFF no válido: falta el tamaño");
    BRV_PROBAR_VACIO(comprobar_tamano(ancho, alto, 4, max_pixeles));
    char emsg[1024] = {};
    if (!f.TIFFRGBAImageOK(g.tif, emsg)) return fallo("TIFF no admitido: {}", emsg);
    BRV_PROBAR(Imagen img, reservar(ancho, alto, 4, max_pixeles));
    auto* raster = reinterpret_cast<uint32_t*>(img.pixeles.data());
    if (!f.TIFFReadRGBAImageOriented(g.tif, ancho, alto, raster, ORIENTATION_TOPLEFT, 0))
        return fallo("TIFF no válido: {}", mensaje_tiff(m));
    // libtiff entrega el color premultiplicado por el alfa: se deshace.
    for (std::size_t i = 0; i < std::size_t{ancho} * alto; ++i) {
        uint8_t* p = img.pixeles.data() + i * 4;
        if constexpr (std::endian::native == std::endian::big) {
            uint32_t v = raster[i];
            p[0] = TIFFGetR(v), p[1] = TIFFGetG(v), p[2] = TIFFGetB(v), p[3] = TIFFGetA(v);
        }
        unsigned a = p[3];
        if (a != 255 && a != 0)
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::min(255u, (p[c] * 255u + a / 2) / a));
    }
    return img;
}

Resultado<Imagen> decodificar_gif(std::string_view datos, uint64_t max_pixeles) {
    MemoriaGif m{u8(datos), datos.size(), 0};
    int err = 0;
    GuardaGif g;
    g.g = DGifOpen(&m, gif_leer, &err);
    if (!g.g) return fallo("GIF no válido: {}", error_gif(err));
    GifFileType* gif = g.g;
    uint32_t ancho = static_cast<uint32_t>(std::max(gif->SWidth, 0));
    uint32_t alto = static_cast<uint32_t>(std::max(gif->SHeight, 0));
    int transparente = -1;
    std::optional<Imagen> lienzo;
    std::vector<GifPixelType> linea;
    for (;;) {
        GifRecordType tipo;
        if (DGifGetRecordType(gif, &tipo) == GIF_ERROR)
            return fallo("GIF no válido: {}", error_gif(gif->Error));
        if (tipo == TERMINATE_RECORD_TYPE) break;
        if (tipo == EXTENSION_RECORD_TYPE) {
            int codigo = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &codigo, &ext) == GIF_ERROR)
                return fallo("GIF no válido: {}", error_gif(gif->Error));
            if (codigo == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4)
                transparente = (ext[1] & 1) ? ext[4] : -1;
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR)
                    return fallo("GIF no válido: {}", error_gif(gif->Error));
            }
            continue;
        }
        if (tipo != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif) == GIF_ERROR)
            return fallo("GIF no válido: {}", error_gif(gif->Error));
        const GifImageDesc& d = gif->Image;
        if (d.Width <= 0 || d.Height <= 0) return fallo("GIF no válido: cuadro vacío");
        if (ancho == 0 || alto == 0) {
            ancho = static_cast<uint32_t>(d.Width);
            alto = static_cast<uint32_t>(d.Height);
        }
        BRV_PROBAR_VACIO(comprobar_tamano(ancho, alto, 4, max_pixeles));
        BRV_PROBAR_VACIO(comprobar_tamano(uint64_t(d.Width), uint64_t(d.Height), 1, max_pixeles));
        const ColorMapObject* mapa = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!mapa || !mapa->Colors) return fallo("GIF no válido: sin paleta");
        BRV_PROBAR(Imagen img, reservar(ancho, alto, 4, max_pixeles));
        linea.assign(static_cast<std::size_t>(d.Width), 0);
        auto pintar = [&](int y) {
            int64_t yy = int64_t{d.Top} + y;
            if (yy < 0 || yy >= alto) return;
            for (int x = 0; x < d.Width; ++x) {
                int64_t xx = int64_t{d.Left} + x;
                if (xx < 0 || xx >= ancho) continue;
                int i = linea[static_cast<std::size_t>(x)];
                if (i == transparente || i >= mapa->ColorCount) continue;
                uint8_t* p = img.pixeles.data() + (std::size_t(yy) * ancho + std::size_t(xx)) * 4;
                p[0] = mapa->Colors[i].Red;
                p[1] = mapa->Colors[i].Green;
                p[2] = mapa->Colors[i].Blue;
                p[3] = 255;
            }
        };
        if (d.Interlace) {
            static const int inicio[] = {0, 4, 2, 1}, paso[] = {8, 8, 4, 2};
            for (int pasada = 0; pasada < 4; ++pasada)
                for (int y = inicio[pasada]; y < d.Height; y += paso[pasada]) {
                    if (DGifGetLine(gif, linea.data(), d.Width) == GIF_ERROR)
                        return fallo("GIF no válido: {}", error_gif(gif->Error));
                    pintar(y);
                }
        } else {
            for (int y = 0; y < d.Height; ++y) {
                if (DGifGetLine(gif, linea.data(), d.Width) == GIF_ERROR)
                    return fallo("GIF no válido: {}", error_gif(gif->Error));
                pintar(y);
            }
        }
        lienzo = std::move(img);
        break;  // solo el primer cuadro
    }
    if (!lienzo) return fallo("GIF sin imágenes");
    return std::move(*lienzo);
}

Resultado<Imagen> decodificar_webp(std::string_view datos, uint64_t max_pixeles) {
    int ancho = 0, alto = 0;
    if (!WebPGetInfo(u8(datos), datos.size(), &ancho, &alto))
        return fallo("WebP no válido: cabecera ilegible");
    BRV_PROBAR(Imagen img, reservar(static_cast<uint32_t>(std::max(ancho, 0)),
                                    static_cast<uint32_t>(std::max(alto, 0)), 4, max_pixeles));
    if (!WebPDecodeRGBAInto(u8(datos), datos.size(), img.pixeles.data(), img.pixeles.size(),
                            static_cast<int>(img.bytes_por_fila())))
        return fallo("WebP no válido: datos ilegibles o animación");
    return img;
}

Resultado<Imagen> decodificar_bmp(std::string_view datos, uint64_t max_pixeles) {
    const unsigned char* d = u8(datos);
    const std::size_t n = datos.size();
    if (n < 26 || d[0] != 'B' || d[1] != 'M') return fallo("BMP no válido: cabecera corta");
    uint32_t inicio_pixeles = le32(d + 10);
    uint32_t tam_cab = le32(d + 14);
    if (tam_cab < 12 || 14 + uint64_t{tam_cab} > n) return fallo("BMP no válido: cabecera corta");
    int64_t ancho = 0, alto = 0;
    uint32_t bpp = 0, compresion = 0, colores = 0;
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
    if (bpp == 16) mr = Mascara(0x7C00), mg = Mascara(0x03E0), mb = Mascara(0x001F);
    if (bpp == 32) mr = Mascara(0xFF0000), mg = Mascara(0xFF00), mb = Mascara(0xFF);
    if (compresion == 3 || compresion == 6) {
        if (bpp != 16 && bpp != 32) return fallo("BMP con máscaras y {} bits por píxel", bpp);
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
        uint32_t cuenta = (colores == 0 || colores > maximo) ? maximo : colores;
        std::size_t tam_entrada = nucleo ? 3 : 4;
        for (uint32_t i = 0; i < cuenta; ++i) {
            std::size_t p = fin_cab + i * tam_entrada;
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
        auto poner = [&](uint8_t i) {
            if (x < ancho && y < alto) indices[std::size_t(alto - 1 - y) * std::size_t(ancho) + std::size_t(x)] = i;
            ++x;
        };
        std::size_t i = inicio_pixeles;
        while (i + 1 < n && y < alto) {
            uint8_t a = d[i], b = d[i + 1];
            i += 2;
            if (a > 0) {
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
                std::size_t bytes = bpp == 8 ? b : (b + 1u) / 2;
                if (i + bytes > n) return fallo("BMP no válido: datos truncados");
                for (int k = 0; k < b; ++k) {
                    uint8_t v = bpp == 8 ? d[i + k] : (k % 2 ? d[i + k / 2] & 0x0F : d[i + k / 2] >> 4);
                    poner(v);
                }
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
    uint64_t bytes_fila = ((uint64_t(ancho) * bpp + 31) / 32) * 4;
    if (inicio_pixeles > n || bytes_fila * uint64_t(alto) > n - inicio_pixeles)
        return fallo("BMP no válido: datos truncados");
    BRV_PROBAR(Imagen img, reservar(uint32_t(ancho), uint32_t(alto), 4, max_pixeles));
    bool alfa_usado = false;
    for (int64_t y = 0; y < alto; ++y) {
        const unsigned char* fila = d + inicio_pixeles + uint64_t(y) * bytes_fila;
        int64_t yd = arriba_abajo ? y : alto - 1 - y;
        uint8_t* out = img.pixeles.data() + std::size_t(yd) * std::size_t(ancho) * 4;
        for (int64_t x = 0; x < ancho; ++x) {
            uint8_t* p = out + x * 4;
            if (bpp <= 8) {
                uint32_t bit = uint32_t(x) * bpp;
                uint32_t byte = fila[bit / 8];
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

PlanosRgbAlfa separar_rgb_alfa(Imagen img) {
    Imagen rgba = img.canales == 4 ? std::move(img) : a_rgba(img);
    std::size_t n = std::size_t{rgba.ancho} * rgba.alto;
    PlanosRgbAlfa r{std::string(n * 3, '\0'), std::string(n, '\0'), false};
    const uint8_t* p = rgba.pixeles.data();
    for (std::size_t i = 0; i < n; ++i, p += 4) {
        r.rgb[3 * i] = static_cast<char>(p[0]);
        r.rgb[3 * i + 1] = static_cast<char>(p[1]);
        r.rgb[3 * i + 2] = static_cast<char>(p[2]);
        r.alfa[i] = static_cast<char>(p[3]);
        r.transparente |= p[3] != 255;
    }
    return r;
}

Imagen a_rgba(const Imagen& img) {
    if (img.canales == 4) return img;
    Imagen r;
    r.ancho = img.ancho, r.alto = img.alto, r.canales = 4;
    std::size_t n = std::size_t{img.ancho} * img.alto;
    r.pixeles.resize(n * 4);
    for (std::size_t i = 0; i < n; ++i) {
        uint8_t* p = &r.pixeles[i * 4];
        if (img.canales == 1) {
            p[0] = p[1] = p[2] = img.pixeles[i];
        } else {
            p[0] = img.pixeles[i * 3], p[1] = img.pixeles[i * 3 + 1], p[2] = img.pixeles[i * 3 + 2];
        }
        p[3] = 255;
    }
    return r;
}

Imagen a_rgb(const Imagen& img) {
    if (img.canales == 3) return img;
    Imagen r;
    r.ancho = img.ancho, r.alto = img.alto, r.canales = 3;
    std::size_t n = std::size_t{img.ancho} * img.alto;
    r.pixeles.resize(n * 3);
    for (std::size_t i = 0; i < n; ++i) {
        uint8_t* p = &r.pixeles[i * 3];
        if (img.canales == 1) {
            p[0] = p[1] = p[2] = img.pixeles[i];
        } else {
            std::memcpy(p, &img.pixeles[i * 4], 3);
        }
    }
    return r;
}

Imagen a_gris(const Imagen& img) {
    if (img.canales == 1) return img;
    Imagen r;
    r.ancho = img.ancho, r.alto = img.alto, r.canales = 1;
    std::size_t n = std::size_t{img.ancho} * img.alto;
    r.pixeles.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const uint8_t* p = &img.pixeles[i * img.canales];
        r.pixeles[i] = static_cast<uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2] + 500) / 1000);
    }
    return r;
}

namespace {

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

}  // namespace

Resultado<std::string> codificar_png(const Imagen& img, int nivel_zlib, FiltroPng filtro) {
    if (!img.valida() || img.ancho == 0 || img.alto == 0)
        return fallo("imagen no válida para PNG");
    return codificar_png(img.pixeles.data(), img.ancho, img.alto, img.bytes_por_fila(), img.canales,
                         nivel_zlib, filtro);
}

Resultado<std::string> codificar_png(const uint8_t* pixeles, uint32_t ancho, uint32_t alto, std::size_t paso,
                                     uint8_t canales, int nivel_zlib, FiltroPng filtro, bool rgb_si_opaca) {
    if (!pixeles || ancho == 0 || alto == 0 || (canales != 1 && canales != 3 && canales != 4) ||
        paso < std::size_t{ancho} * canales)
        return fallo("imagen no válida para PNG");
    if (ancho > 0x7FFFFFFF || alto > 0x7FFFFFFF) return fallo("imagen demasiado grande para PNG");
    int filtros = PNG_ALL_FILTERS;
    switch (filtro) {
        case FiltroPng::Ninguno: filtros = PNG_FILTER_NONE; break;
        case FiltroPng::Sub: filtros = PNG_FILTER_SUB; break;
        case FiltroPng::Arriba: filtros = PNG_FILTER_UP; break;
        case FiltroPng::Media: filtros = PNG_FILTER_AVG; break;
        case FiltroPng::Paeth: filtros = PNG_FILTER_PAETH; break;
        case FiltroPng::Adaptativo: filtros = PNG_ALL_FILTERS; break;
    }
    bool sin_alfa = false;
    if (canales == 4 && rgb_si_opaca) {
        sin_alfa = true;
        for (uint32_t y = 0; y < alto && sin_alfa; ++y) {
            sin_alfa = fila_opaca(pixeles + std::size_t{y} * paso, ancho);
        }
    }
    if (nivel_zlib == 1 && filtro == FiltroPng::Sub && std::size_t{ancho} * canales < (std::size_t{1} << 30))
        return png_rapido(pixeles, ancho, alto, paso, canales, sin_alfa ? 3 : canales);
    std::string salida;
    try {
        salida.reserve(std::min<std::size_t>(std::size_t{ancho} * alto, 256u << 20));
    } catch (const std::bad_alloc&) {
    }
    std::vector<png_bytep> filas(alto);
    for (uint32_t y = 0; y < alto; ++y) filas[y] = const_cast<png_bytep>(pixeles) + std::size_t{y} * paso;
    EstadoPng e;
    e.salida = &salida;
    e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e, png_error_cb, png_aviso_cb);
    if (!e.png) return fallo("no se pudo iniciar libpng");
    GuardaPngEscritura guarda{&e};
    e.info = png_create_info_struct(e.png);
    if (!e.info) return fallo("no se pudo iniciar libpng");
    if (!png_fase_escribir(&e, ancho, alto, canales, filas.data(), std::clamp(nivel_zlib, 0, 9), filtros, sin_alfa))
        return fallo("no se pudo codificar el PNG: {}", e.mensaje);
    return salida;
}

Resultado<std::string> codificar_jpeg(const Imagen& img, int calidad) {
    if (!img.valida() || img.ancho == 0 || img.alto == 0)
        return fallo("imagen no válida para JPEG");
    if (img.ancho > 65500 || img.alto > 65500)
        return fallo("imagen demasiado grande para JPEG ({}×{})", img.ancho, img.alto);
    EstadoJpegEscritura e{};
    GuardaJpegEscritura guarda{&e};
    if (!jpeg_fase_codificar(&e, &img, std::clamp(calidad, 1, 100)))
        return fallo("no se pudo codificar el JPEG: {}", e.error.mensaje);
    if (!e.salida) return fallo("no se pudo codificar el JPEG");
    return std::string(reinterpret_cast<const char*>(e.salida), e.tam);
}

Resultado<std::string> codificar_tiff(const Imagen& img) {
    if (!img.valida() || img.ancho == 0 || img.alto == 0)
        return fallo("imagen no válida para TIFF");
    BRV_PROBAR(const Libtiff* cargada, libtiff());
    const Libtiff& f = *cargada;
    std::string salida;
    MemoriaTiff m;
    m.salida = &salida;
    {
        GuardaTiff g{f};
        g.op = opciones_tiff(f, &m, kMaxPixeles);
        if (!g.op) return fallo("no se pudo iniciar libtiff");
        g.tif = f.TIFFClientOpenExt("memoria", "w", &m, tiff_leer, tiff_escribir, tiff_buscar,
                                  tiff_cerrar, tiff_tamano, tiff_mapear, tiff_desmapear, g.op);
        if (!g.tif) return fallo("no se pudo codificar el TIFF: {}", mensaje_tiff(m));
        TIFF* t = g.tif;
        f.TIFFSetField(t, TIFFTAG_IMAGEWIDTH, img.ancho);
        f.TIFFSetField(t, TIFFTAG_IMAGELENGTH, img.alto);
        f.TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, int{img.canales});
        f.TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        f.TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        f.TIFFSetField(t, TIFFTAG_PHOTOMETRIC,
                     img.canales == 1 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        if (img.canales == 4) {
            uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            f.TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        f.TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        f.TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        f.TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, f.TIFFDefaultStripSize(t, 0));
        std::vector<uint8_t> fila(img.bytes_por_fila());
        for (uint32_t y = 0; y < img.alto; ++y) {
            std::memcpy(fila.data(), img.pixeles.data() + std::size_t{y} * fila.size(), fila.size());
            if (f.TIFFWriteScanline(t, fila.data(), y, 0) < 0)
                return fallo("no se pudo codificar el TIFF: {}", mensaje_tiff(m));
        }
        if (!f.TIFFFlush(t)) return fallo("no se pudo codificar el TIFF: {}", mensaje_tiff(m));
    }
    if (!m.mensaje.empty()) return fallo("no se pudo codificar el TIFF: {}", m.mensaje);
    return salida;
}

Resultado<Imagen> redimensionar(const Imagen& img, uint32_t ancho, uint32_t alto,
                                FiltroRemuestreo filtro, uint64_t max_pixeles) {
    if (!img.valida() || img.ancho == 0 || img.alto == 0)
        return fallo("imagen no válida para cambiar de tamaño");
    if (ancho == 0 || alto == 0) return fallo("tamaño de destino vacío ({}×{})", ancho, alto);
    BRV_PROBAR_VACIO(comprobar_tamano(ancho, alto, img.canales, max_pixeles));
    // Con alfa, el búfer intermedio tiene ancho de destino × alto de origen.
    if (img.canales == 4) BRV_PROBAR_VACIO(comprobar_tamano(ancho, img.alto, 16, max_pixeles * 4));
    if (ancho == img.ancho && alto == img.alto) return img;
    BRV_PROBAR(Imagen dst, reservar(ancho, alto, img.canales, max_pixeles));
    try {
        Pesos px = calcular_pesos(img.ancho, ancho, filtro);
        Pesos py = calcular_pesos(img.alto, alto, filtro);
        switch (img.canales) {
            case 1: remuestrear_opaco<1>(img, dst, px, py); break;
            case 3: remuestrear_opaco<3>(img, dst, px, py); break;
            default: remuestrear<4>(img, dst, px, py); break;
        }
    } catch (const std::bad_alloc&) {
        return fallo("no hay memoria para cambiar el tamaño de la imagen");
    }
    return dst;
}

}  // namespace brevian::motor

namespace brevian::motor {

uint8_t orientacion_exif_jpeg(std::string_view datos) {
    const auto* d = reinterpret_cast<const unsigned char*>(datos.data());
    const std::size_t n = datos.size();
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return 1;
    std::size_t p = 2;
    while (p + 4 <= n) {
        if (d[p] != 0xFF) return 1;
        const unsigned char marca = d[p + 1];
        if (marca == 0xFF) {
            ++p;
            continue;
        }
        if (marca == 0xDA || marca == 0xD9) return 1;  // datos de la imagen: ya no hay EXIF
        const std::size_t largo = (std::size_t{d[p + 2]} << 8) | d[p + 3];
        if (largo < 2 || p + 2 + largo > n) return 1;
        const unsigned char* s = d + p + 4;
        const std::size_t m = largo - 2;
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
    const bool transpuesta = o >= 5;
    Imagen r;
    r.ancho = static_cast<uint32_t>(transpuesta ? h : w);
    r.alto = static_cast<uint32_t>(transpuesta ? w : h);
    r.canales = img.canales;
    r.pixeles.resize(img.pixeles.size());
    const std::size_t W = r.ancho, H = r.alto;
    for (std::size_t Y = 0; Y < H; ++Y) {
        for (std::size_t X = 0; X < W; ++X) {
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
