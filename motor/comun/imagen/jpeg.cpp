// JPEG con libjpeg: cabecera, lectura (gris, RGB; CMYK e YCCK convertidos a RGB) y escritura.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include <jpeglib.h>

#include "motor/comun/imagen.hpp"
#include "motor/comun/imagen/interno.hpp"

namespace brevian::motor {

using namespace detalle_imagen;

namespace {

// Las funciones que llaman a setjmp (las "fases" de libpng y libjpeg) solo tienen variables
// locales triviales: un longjmp no puede saltarse ningún destructor. Los objetos de C++
// (búferes, guardas) viven en el marco de quien las llama.

struct ErrorJpeg {
    // Has to stay the first member: libjpeg only knows a pointer to this part, and the callbacks
    // cast it back to the whole ErrorJpeg.
    jpeg_error_mgr pub;
    // Valid only while the function that called setjmp is still running, so each phase sets it
    // again before it calls libjpeg.
    jmp_buf salto;
    char mensaje[JMSG_LENGTH_MAX + 64];
};

// Replaces the default handler, which would end the process. It stores the formatted text and
// jumps to the current phase, which then returns false; libjpeg does not allow this callback to
// return.
void jpeg_salir_cb(j_common_ptr c) {
    auto* e = reinterpret_cast<ErrorJpeg*>(c->err);
    (*c->err->format_message)(c, e->mensaje);
    std::longjmp(e->salto, 1);
}
// Drops warnings and trace messages. Damage that libjpeg can recover from therefore neither prints
// nor stops the decoding.
void jpeg_mensaje_cb(j_common_ptr, int) {}

// Un JPEG progresivo con miles de barridos puede tardar minutos: se corta antes.
constexpr int kMaxBarridosJpeg = 500;
struct ProgresoJpeg {
    // First member for the same reason as in ErrorJpeg: cinfo.progress points here and is cast
    // back.
    jpeg_progress_mgr pub;
    ErrorJpeg* error;
};
// libjpeg calls this during its work. Past the scan limit it writes its own message and leaves by
// the same jump as a library error, so callers handle both alike.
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

// Lives in the caller's frame and is shared by the three reading phases, which run in order:
// header, start, rows. Being outside the setjmp functions, its contents survive a jump.
struct EstadoJpegLectura {
    jpeg_decompress_struct cinfo;
    ErrorJpeg error;
    ProgresoJpeg progreso;
    // Tells the guard whether cinfo was initialised and has to be destroyed.
    bool creado = false;
};

bool jpeg_fase_cabecera(EstadoJpegLectura* e, const unsigned char* datos, unsigned long tam) {
    // The error manager goes in before jpeg_create_decompress, because creation itself can fail
    // and needs somewhere to report it.
    e->cinfo.err = jpeg_std_error(&e->error.pub);
    e->error.pub.error_exit = jpeg_salir_cb;
    e->error.pub.emit_message = jpeg_mensaje_cb;
    if (setjmp(e->error.salto)) return false;
    jpeg_create_decompress(&e->cinfo);
    e->creado = true;
    // Set after creation, since jpeg_create_decompress clears the structure except for a few
    // fields such as err.
    e->progreso.pub.progress_monitor = jpeg_progreso_cb;
    e->progreso.error = &e->error;
    e->cinfo.progress = &e->progreso.pub;
    // Asks libjpeg to keep its working memory within 1 GiB. cinfo.mem exists only once the object
    // has been created.
    e->cinfo.mem->max_memory_to_use = 1L << 30;
    // libjpeg keeps a pointer to the data instead of copying it, so the buffer must outlive the
    // later phases.
    jpeg_mem_src(&e->cinfo, datos, tam);
    jpeg_read_header(&e->cinfo, TRUE);
    return true;
}

// Colour space and scale must be chosen before this, because here libjpeg fixes the output width,
// height and components. A progressive file has its scans read at this point, so the scan limit
// can trigger here.
bool jpeg_fase_inicio(EstadoJpegLectura* e) {
    if (setjmp(e->error.salto)) return false;
    jpeg_start_decompress(&e->cinfo);
    return true;
}

// pix must hold output_height rows of bytes_fila bytes. libjpeg advances output_scanline itself;
// if it returns no row, the loop ends and the remaining rows keep the caller's zeros.
bool jpeg_fase_filas(EstadoJpegLectura* e, unsigned char* pix, std::size_t bytes_fila) {
    if (setjmp(e->error.salto)) return false;
    while (e->cinfo.output_scanline < e->cinfo.output_height) {
        JSAMPROW fila = pix + std::size_t{e->cinfo.output_scanline} * bytes_fila;
        if (jpeg_read_scanlines(&e->cinfo, &fila, 1) != 1) break;
    }
    return true;
}

// Declared after the state, so it runs before the state goes away. Destroying is valid at whatever
// stage decoding stopped.
struct GuardaJpegLectura {
    EstadoJpegLectura* e;
    ~GuardaJpegLectura() {
        if (e->creado) jpeg_destroy_decompress(&e->cinfo);
    }
};

struct EstadoJpegEscritura {
    jpeg_compress_struct cinfo;
    ErrorJpeg error;
    // Allocated by jpeg_mem_dest. The final address and size are written when compression
    // finishes, so both are read after that.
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
    // Derives its settings from in_color_space, so the input format must be set earlier; quality
    // and coding options come later or they would be overwritten.
    jpeg_set_defaults(&e->cinfo);
    jpeg_set_quality(&e->cinfo, calidad, TRUE);
    // Computes Huffman tables for this image, which takes an extra pass and gives a smaller file.
    e->cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&e->cinfo, TRUE);
    std::size_t bytes_fila = img->bytes_por_fila();
    while (e->cinfo.next_scanline < e->cinfo.image_height) {
        // libjpeg asks for non-const rows but only reads them.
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
        // jpeg_mem_dest allocates with malloc, so free is the matching release; a null pointer is
        // harmless.
        std::free(e->salida);
    }
};

}  // namespace

Resultado<CabeceraJpeg> leer_cabecera_jpeg(std::string_view datos) {
    // Keeps the cast to unsigned long exact on platforms where that type has 32 bits.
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

// Checks the size from the header before libjpeg starts decoding, then picks the output format, an
// optional reduction, and reads the rows. lado_minimo = 0 decodes at full size; otherwise the
// longer side may shrink but not below that value.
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
        // libjpeg does not convert four-component data to RGB, so CMYK is requested and the
        // conversion is done at the end.
        e.cinfo.out_color_space = JCS_CMYK;
        cmyk = true;
    } else {
        return fallo("JPEG con {} componentes", comp);
    }
    if (lado_minimo > 0) {
        // Finds the smallest scale m/8 that still reaches lado_minimo, rounding up as libjpeg
        // does. For a side of 4000 and a minimum of 1000, 2/8 gives 1000 and 1/8 gives 500, so m
        // ends at 2. An image already below the minimum stays at 8/8.
        uint64_t lado = std::max(e.cinfo.image_width, e.cinfo.image_height);
        unsigned m = 8;
        while (m > 1 && (lado * (m - 1) + 7) / 8 >= lado_minimo) --m;
        e.cinfo.scale_num = m;
        e.cinfo.scale_denom = 8;
    }
    if (!jpeg_fase_inicio(&e)) return fallo("JPEG no válido: {}", e.error.mensaje);
    uint8_t canales_salida = static_cast<uint8_t>(e.cinfo.output_components);
    // The buffer size and the conversion below rely on this channel count.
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
        // Brings both variants to the inverted form, where 255 means no ink. Each colour is then c
        // * k / 255 rounded: c = 200 and k = 128 give (25600 + 127) / 255 = 100.
        if (!invertido) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        rgb.pixeles[i * 3 + 0] = static_cast<uint8_t>((c * k + 127) / 255);
        rgb.pixeles[i * 3 + 1] = static_cast<uint8_t>((m * k + 127) / 255);
        rgb.pixeles[i * 3 + 2] = static_cast<uint8_t>((y * k + 127) / 255);
    }
    return rgb;
}

Resultado<std::string> codificar_jpeg(const Imagen& img, int calidad) {
    if (!img.valida() || img.ancho == 0 || img.alto == 0)
        return fallo("imagen no válida para JPEG");
    // 65500 is libjpeg's own limit per side; checking it here gives an error that names the size.
    if (img.ancho > 65500 || img.alto > 65500)
        return fallo("imagen demasiado grande para JPEG ({}×{})", img.ancho, img.alto);
    EstadoJpegEscritura e{};
    GuardaJpegEscritura guarda{&e};
    if (!jpeg_fase_codificar(&e, &img, std::clamp(calidad, 1, 100)))
        return fallo("no se pudo codificar el JPEG: {}", e.error.mensaje);
    if (!e.salida) return fallo("no se pudo codificar el JPEG");
    // Copies the result before the guard frees libjpeg's buffer.
    return std::string(reinterpret_cast<const char*>(e.salida), e.tam);
}

}  // namespace brevian::motor
