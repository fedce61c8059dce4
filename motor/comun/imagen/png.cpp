// PNG con libpng: lectura a RGBA y escritura con cualquier nivel y filtro (el nivel 1 con
// filtro Sub va por png_rapido.cpp).
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <png.h>

#include "motor/comun/imagen.hpp"
#include "motor/comun/imagen/interno.hpp"

namespace brevian::motor {

using namespace detalle_imagen;

namespace {

// Las funciones que llaman a setjmp (las "fases" de libpng y libjpeg) solo tienen variables
// locales triviales: un longjmp no puede saltarse ningún destructor. Los objetos de C++
// (búferes, guardas) viven en el marco de quien las llama.

struct EstadoPng {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const unsigned char* datos = nullptr;
    std::size_t tam = 0;
    // Read position, kept at or below tam by png_leer_cb.
    std::size_t pos = 0;
    // Used when writing; it points to a string owned by the caller and stays null when reading.
    std::string* salida = nullptr;
    // Set again by each phase, because a jump to a function that has already returned is
    // undefined.
    jmp_buf salto;
    char mensaje[256] = {};
};

// libpng requires this callback not to return. The text is copied, cut to the buffer if needed,
// and control goes back to the phase in progress, which returns false.
void png_error_cb(png_structp p, png_const_charp msg) {
    auto* e = static_cast<EstadoPng*>(png_get_error_ptr(p));
    std::snprintf(e->mensaje, sizeof e->mensaje, "%s", msg ? msg : "error desconocido");
    std::longjmp(e->salto, 1);
}
void png_aviso_cb(png_structp, png_const_charp) {}

void png_leer_cb(png_structp p, png_bytep destino, png_size_t n) {
    auto* e = static_cast<EstadoPng*>(png_get_io_ptr(p));
    // Comparing with what is left, rather than adding n to pos, cannot overflow. png_error does
    // not return, so the copy below runs only with enough data.
    if (n > e->tam - e->pos) png_error(p, "datos PNG truncados");
    std::memcpy(destino, e->datos + e->pos, n);
    e->pos += n;
}

// Turns an allocation failure into false, so that no C++ exception crosses libpng's C code. It is
// a separate function so that the exception is finished before png_error jumps.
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
// The output is a string in memory, so there is nothing to flush.
void png_vaciar_cb(png_structp) {}

// Cabecera y transformaciones a RGBA de 8 bits.
bool png_fase_info(EstadoPng* e, uint32_t* ancho, uint32_t* alto) {
    if (setjmp(e->salto)) return false;
    png_set_read_fn(e->png, e, png_leer_cb);
    // Raises libpng's default limits per side to the format's maximum; the pixel limit is applied
    // by comprobar_tamano once the size is known.
    png_set_user_limits(e->png, 0x7FFFFFFF, 0x7FFFFFFF);
    // Limits to 16 MiB the memory a single chunk can request.
    png_set_chunk_malloc_max(e->png, 16u << 20);
    // A checksum mismatch is accepted silently in both critical and ancillary chunks, so it does
    // not stop the decoding by itself.
    png_set_crc_action(e->png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_read_info(e->png, e->info);
    *ancho = png_get_image_width(e->png, e->info);
    *alto = png_get_image_height(e->png, e->info);
    return true;
}

// Brings the different PNG formats to one layout: palettes and low depths are expanded, 16 bits
// are cut to 8, grey becomes RGB, and images without alpha get 255. The transformations must be
// registered before png_read_update_info, which makes png_get_rowbytes report the converted row
// size.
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

// filas needs one pointer per image row, each to a full converted row. png_read_image makes the
// extra passes of an interlaced file itself.
bool png_fase_filas(EstadoPng* e, png_bytepp filas) {
    if (setjmp(e->salto)) return false;
    png_read_image(e->png, filas);
    return true;
}

struct GuardaPngLectura {
    EstadoPng* e;
    // info is still null if its creation failed, so it is passed only when it exists.
    ~GuardaPngLectura() { png_destroy_read_struct(&e->png, e->info ? &e->info : nullptr, nullptr); }
};

// Runs the three reading phases in order, with the size check between the first and the second so
// that no image memory is reserved for a header that exceeds the limit.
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
    // The row pointers below are spaced by bytes_fila inside a buffer sized for ancho * 4, so the
    // two must match.
    if (bytes_fila != std::size_t{ancho} * 4) return fallo("PNG con un formato de píxel inesperado");
    BRV_PROBAR(Imagen img, reservar(ancho, alto, 4, max_pixeles));
    std::vector<png_bytep> filas(alto);
    // These point into img.pixeles, which must not be resized until the rows have been read.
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
    // 128 KiB of compressed output per block instead of libpng's smaller default, which means
    // fewer chunks and fewer calls to png_escribir_cb.
    png_set_compression_buffer_size(e->png, 1 << 17);
    png_set_filter(e->png, PNG_FILTER_TYPE_BASE, filtros);
    // Has to come before png_set_filler, which depends on the colour type that writing the header
    // establishes.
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

}  // namespace

Resultado<Imagen> decodificar_png(std::string_view datos, uint64_t max_pixeles) {
    return png_a_rgba(datos, max_pixeles);
}

// Passes the image on as tightly packed rows to the overload below, which does the work.
Resultado<std::string> codificar_png(const Imagen& img, int nivel_zlib, FiltroPng filtro) {
    if (!img.valida() || img.ancho == 0 || img.alto == 0)
        return fallo("imagen no válida para PNG");
    return codificar_png(img.pixeles.data(), img.ancho, img.alto, img.bytes_por_fila(), img.canales,
                         nivel_zlib, filtro);
}

// Encodes rows that belong to the caller and may have padding: paso is the distance in bytes
// between row starts and must cover ancho * canales. With rgb_si_opaca, an RGBA image without
// transparency is written as RGB.
Resultado<std::string> codificar_png(const uint8_t* pixeles, uint32_t ancho, uint32_t alto, std::size_t paso,
                                     uint8_t canales, int nivel_zlib, FiltroPng filtro, bool rgb_si_opaca) {
    if (!pixeles || ancho == 0 || alto == 0 || (canales != 1 && canales != 3 && canales != 4) ||
        paso < std::size_t{ancho} * canales)
        return fallo("imagen no válida para PNG");
    if (ancho > 0x7FFFFFFF || alto > 0x7FFFFFFF) return fallo("imagen demasiado grande para PNG");
    // Several filters in the mask let libpng choose one per row; a single filter fixes it for the
    // whole image.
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
        // Stops at the first row with transparency, since one is enough to need the alpha channel.
        for (uint32_t y = 0; y < alto && sin_alfa; ++y) {
            sin_alfa = fila_opaca(pixeles + std::size_t{y} * paso, ancho);
        }
    }
    // This combination goes to the libpng-free encoder, as long as a row stays below 1 GiB; longer
    // rows continue through libpng.
    if (nivel_zlib == 1 && filtro == FiltroPng::Sub && std::size_t{ancho} * canales < (std::size_t{1} << 30))
        return png_rapido(pixeles, ancho, alto, paso, canales, sin_alfa ? 3 : canales);
    std::string salida;
    try {
        // A guess of one byte per pixel, capped at 256 MiB, to avoid repeated growth. If the
        // reservation fails the string simply grows as data arrives.
        salida.reserve(std::min<std::size_t>(std::size_t{ancho} * alto, 256u << 20));
    } catch (const std::bad_alloc&) {
    }
    std::vector<png_bytep> filas(alto);
    // libpng's interface wants non-const pointers, but the rows are only read.
    for (uint32_t y = 0; y < alto; ++y) filas[y] = const_cast<png_bytep>(pixeles) + std::size_t{y} * paso;
    EstadoPng e;
    e.salida = &salida;
    e.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e, png_error_cb, png_aviso_cb);
    if (!e.png) return fallo("no se pudo iniciar libpng");
    GuardaPngEscritura guarda{&e};
    e.info = png_create_info_struct(e.png);
    if (!e.info) return fallo("no se pudo iniciar libpng");
    // Levels outside zlib's 0 to 9 are brought to the nearest end, so -1 means no compression here
    // rather than zlib's default.
    if (!png_fase_escribir(&e, ancho, alto, canales, filas.data(), std::clamp(nivel_zlib, 0, 9), filtros, sin_alfa))
        return fallo("no se pudo codificar el PNG: {}", e.mensaje);
    return salida;
}

}  // namespace brevian::motor
