// TIFF con libtiff, cargada al primer uso: lectura de la primera página a RGBA y escritura
// de una página con Deflate.
#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <tiffio.h>

#include "motor/base/biblioteca.hpp"
#include "motor/comun/imagen.hpp"
#include "motor/comun/imagen/interno.hpp"

namespace brevian::motor {

using namespace detalle_imagen;

namespace {

// libtiff (y lo que trae: zstd, lzma, jbig, Lerc...) se carga la primera vez que se lee o se
// escribe un TIFF.
#define BRV_TIFF_FUNCIONES(X)                                                                \
    X(TIFFClientOpenExt) X(TIFFClose) X(TIFFOpenOptionsAlloc) X(TIFFOpenOptionsFree)        \
    X(TIFFOpenOptionsSetErrorHandlerExtR) X(TIFFOpenOptionsSetWarningHandlerExtR)           \
    X(TIFFOpenOptionsSetMaxSingleMemAlloc) X(TIFFGetField) X(TIFFSetField) X(TIFFRGBAImageOK) \
    X(TIFFReadRGBAImageOriented) X(TIFFDefaultStripSize) X(TIFFWriteScanline) X(TIFFFlush)

// The function list is expanded here and again in libtiff(), so a function added to the list
// reaches both places.
struct Libtiff {
    BRV_TIFF_FUNCIONES(BRV_BIBLIOTECA_CAMPO)
};

// The holder is created once, even with several threads calling, and is deliberately not
// destroyed, so it remains usable while static objects are being torn down at exit.
Resultado<const Libtiff*> libtiff() {
    static auto* b = new BibliotecaDiferida<Libtiff>(
        "libtiff", "libtiff.so.6", [](Enlazador& e, Libtiff& t) { BRV_TIFF_FUNCIONES(BRV_BIBLIOTECA_ENLAZAR) });
    return b->cargar();
}

// State behind the handle that libtiff passes to the callbacks below. A non-null salida selects
// writing; otherwise datos and tam describe the input. It owns neither buffer, so both, and this
// object, must outlive the TIFF handle. pos is the single cursor shared by reads, writes and
// seeks.
struct MemoriaTiff {
    const unsigned char* datos = nullptr;  // lectura
    std::string* salida = nullptr;         // escritura
    uint64_t tam = 0;
    uint64_t pos = 0;
    std::string mensaje;
};

// Reads are cut at the end of the data: with 100 bytes, pos 90 and a request for 20, it copies 10,
// and the next call returns 0. It also works on the output string, because libtiff may read back
// what it has written.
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

// Writes at the cursor and grows the string when needed. After a seek past the end, resize fills
// the gap with zeros: size 8, pos 20 and 4 bytes give size 24, with bytes 8 to 19 at zero.
tmsize_t tiff_escribir(thandle_t h, void* buf, tmsize_t n) {
    auto* m = static_cast<MemoriaTiff*>(h);
    if (!m->salida || n < 0) return -1;
    try {
        uint64_t fin = m->pos + static_cast<uint64_t>(n);
        if (fin > m->salida->size()) m->salida->resize(fin);
        std::memcpy(m->salida->data() + m->pos, buf, static_cast<std::size_t>(n));
        m->pos = fin;
    } catch (...) {
        // Running out of memory is reported as a write error, since a C++ exception must not cross
        // the C code of libtiff.
        return -1;
    }
    return n;
}

toff_t tiff_buscar(thandle_t h, toff_t off, int desde) {
    auto* m = static_cast<MemoriaTiff*>(h);
    uint64_t total = m->salida ? m->salida->size() : m->tam;
    uint64_t base = desde == SEEK_SET ? 0 : desde == SEEK_CUR ? m->pos : total;
    // off is unsigned, so a negative displacement arrives wrapped and the sum wraps back: pos 100
    // plus 2^64 - 10 gives 90.
    uint64_t nueva = base + off;
    // The limit also catches a move to before the start, which wraps to a huge number. On failure
    // pos is left as it was. Positions past the end are accepted: a read there returns 0 and a
    // write extends the output.
    if (nueva > (uint64_t{1} << 40)) return static_cast<toff_t>(-1);
    m->pos = nueva;
    return nueva;
}
// There is nothing to release: the memory belongs to whoever created the MemoriaTiff.
int tiff_cerrar(thandle_t) { return 0; }
toff_t tiff_tamano(thandle_t h) {
    auto* m = static_cast<MemoriaTiff*>(h);
    return m->salida ? m->salida->size() : m->tam;
}
// Returning 0 says that mapping is not available, so libtiff goes through tiff_leer.
int tiff_mapear(thandle_t, void**, toff_t*) { return 0; }
void tiff_desmapear(thandle_t, void*, toff_t) {}

// Keeps only the first error, cut to 511 characters, and ignores later ones. The non-zero return
// tells libtiff that the message is handled, so its global handler does not run.
int tiff_error_cb(TIFF*, void* usuario, const char* modulo, const char* fmt, va_list ap) {
    auto* m = static_cast<MemoriaTiff*>(usuario);
    if (m->mensaje.empty()) {
        char buf[512];
        std::vsnprintf(buf, sizeof buf, fmt, ap);
        m->mensaje = buf;
    }
    return 1;
}
// Warnings are dropped without touching mensaje, because codificar_tiff treats any text there as a
// failure.
int tiff_aviso_cb(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Closes the file before freeing the options on every way out, early returns included. Closing can
// still call the callbacks, so the guard must be declared after the MemoriaTiff it depends on, to
// be destroyed first.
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
    // Cap for a single libtiff allocation: eight bytes per allowed pixel, kept between 64 MiB and
    // 2 GiB. A limit of one million pixels would give 8 MB and is raised to 64 MiB.
    uint64_t tope = std::clamp<uint64_t>(max_pixeles * 8, 64u << 20, uint64_t{1} << 31);
    f.TIFFOpenOptionsSetMaxSingleMemAlloc(op, static_cast<tmsize_t>(tope));
    return op;
}

std::string mensaje_tiff(const MemoriaTiff& m) {
    return m.mensaje.empty() ? std::string("datos ilegibles") : m.mensaje;
}

}  // namespace

// Opens the bytes in place, checks the size declared in the header, and lets libtiff convert
// whatever layout the file has to RGBA directly inside the result image. datos only needs to live
// during the call.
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
    // The size comes from the file header, so it is checked before memory is reserved or pixels
    // are decoded.
    BRV_PROBAR_VACIO(comprobar_tamano(ancho, alto, 4, max_pixeles));
    // TIFFRGBAImageOK requires a buffer of 1024 characters for its message.
    char emsg[1024] = {};
    if (!f.TIFFRGBAImageOK(g.tif, emsg)) return fallo("TIFF no admitido: {}", emsg);
    BRV_PROBAR(Imagen img, reservar(ancho, alto, 4, max_pixeles));
    // libtiff packs each pixel in a uint32_t with red in the low byte. On little-endian machines
    // that is already the R, G, B, A byte order, so no second buffer is needed.
    auto* raster = reinterpret_cast<uint32_t*>(img.pixeles.data());
    // The requested orientation puts the top row first. The final 0 asks libtiff not to stop at
    // the first decoding error.
    if (!f.TIFFReadRGBAImageOriented(g.tif, ancho, alto, raster, ORIENTATION_TOPLEFT, 0))
        return fallo("TIFF no válido: {}", mensaje_tiff(m));
    // libtiff entrega el color premultiplicado por el alfa: se deshace.
    for (std::size_t i = 0; i < std::size_t{ancho} * alto; ++i) {
        uint8_t* p = img.pixeles.data() + i * 4;
        if constexpr (std::endian::native == std::endian::big) {
            // The value must be read whole before the bytes are written, because p and raster[i]
            // are the same memory.
            uint32_t v = raster[i];
            p[0] = TIFFGetR(v), p[1] = TIFFGetG(v), p[2] = TIFFGetB(v), p[3] = TIFFGetA(v);
        }
        unsigned a = p[3];
        // Rounded division: 100 with alpha 128 gives (25500 + 64) / 128 = 199. Alpha 255 needs no
        // change and alpha 0 leaves nothing to recover. The min covers colours greater than their
        // alpha, which would exceed 255.
        if (a != 255 && a != 0)
            for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::min(255u, (p[c] * 255u + a / 2) / a));
    }
    return img;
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
        // The guard lives in an inner block so that the file is closed, with its last writes done,
        // before salida is returned.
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
            // Declares that the colour is not multiplied by alpha. The tag takes a count and a
            // pointer, unlike the single-value ones above.
            uint16_t extra = EXTRASAMPLE_UNASSALPHA;
            f.TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
        }
        f.TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
        // The predictor tag belongs to the codec, so it is only accepted once the compression has
        // been set.
        f.TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        // The default strip height depends on the row size, so width, channels and bit depth must
        // already be set.
        f.TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, f.TIFFDefaultStripSize(t, 0));
        std::vector<uint8_t> fila(img.bytes_por_fila());
        for (uint32_t y = 0; y < img.alto; ++y) {
            // The horizontal predictor replaces the samples with differences in the very buffer it
            // receives, so each row is copied to keep img intact.
            std::memcpy(fila.data(), img.pixeles.data() + std::size_t{y} * fila.size(), fila.size());
            if (f.TIFFWriteScanline(t, fila.data(), y, 0) < 0)
                return fallo("no se pudo codificar el TIFF: {}", mensaje_tiff(m));
        }
        if (!f.TIFFFlush(t)) return fallo("no se pudo codificar el TIFF: {}", mensaje_tiff(m));
    }
    // Checked after closing, since errors raised during the close can only be seen through
    // mensaje.
    if (!m.mensaje.empty()) return fallo("no se pudo codificar el TIFF: {}", m.mensaje);
    return salida;
}

}  // namespace brevian::motor
