// GIF con giflib: el primer cuadro a RGBA.
#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include <gif_lib.h>

#include "motor/comun/imagen.hpp"
#include "motor/comun/imagen/interno.hpp"

namespace brevian::motor {

using namespace detalle_imagen;

namespace {

// Decodes the first frame of an in-memory GIF onto a transparent RGBA canvas. giflib pulls its
// bytes through gif_leer, which advances the position kept in this struct. The decoder walks the
// records in file order, remembering the transparent index until an image descriptor arrives; then
// it paints that frame line by line and stops. The guard closes the giflib handle on each way out,
// errors included.
struct MemoriaGif {
    const unsigned char* datos;
    std::size_t tam;
    // Stays at or below tam, which keeps the subtraction in gif_leer from wrapping.
    std::size_t pos;
};

// At the end of the data it copies fewer bytes than requested and returns that count; giflib takes
// the short read as an error.
int gif_leer(GifFileType* g, GifByteType* buf, int n) {
    auto* m = static_cast<MemoriaGif*>(g->UserData);
    if (n <= 0) return 0;
    std::size_t k = std::min<std::size_t>(static_cast<std::size_t>(n), m->tam - m->pos);
    std::memcpy(buf, m->datos + m->pos, k);
    m->pos += k;
    return static_cast<int>(k);
}

// GifErrorString returns null for codes it does not know, hence the fallback text.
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

}  // namespace

Resultado<Imagen> decodificar_gif(std::string_view datos, uint64_t max_pixeles) {
    MemoriaGif m{u8(datos), datos.size(), 0};
    int err = 0;
    GuardaGif g;
    g.g = DGifOpen(&m, gif_leer, &err);
    if (!g.g) return fallo("GIF no válido: {}", error_gif(err));
    GifFileType* gif = g.g;
    uint32_t ancho = static_cast<uint32_t>(std::max(gif->SWidth, 0));
    uint32_t alto = static_cast<uint32_t>(std::max(gif->SHeight, 0));
    // -1 matches no palette index, so by default nothing is transparent.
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
            // ext[0] is the block length; bit 0 of ext[1] says whether the index in ext[4]
            // applies. This block precedes the frame it describes.
            if (codigo == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4)
                transparente = (ext[1] & 1) ? ext[4] : -1;
            // The remaining sub-blocks have to be consumed, or the next record type would be read
            // from the middle of the extension.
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
        // A screen size with a zero side is replaced by the size of the frame.
        if (ancho == 0 || alto == 0) {
            ancho = static_cast<uint32_t>(d.Width);
            alto = static_cast<uint32_t>(d.Height);
        }
        BRV_PROBAR_VACIO(comprobar_tamano(ancho, alto, 4, max_pixeles));
        // The frame has its own size and may exceed the canvas, so it is checked separately.
        BRV_PROBAR_VACIO(comprobar_tamano(uint64_t(d.Width), uint64_t(d.Height), 1, max_pixeles));
        // The frame's own palette takes precedence over the global one.
        const ColorMapObject* mapa = d.ColorMap ? d.ColorMap : gif->SColorMap;
        if (!mapa || !mapa->Colors) return fallo("GIF no válido: sin paleta");
        BRV_PROBAR(Imagen img, reservar(ancho, alto, 4, max_pixeles));
        linea.assign(static_cast<std::size_t>(d.Width), 0);
        // Paints one decoded line, clipping what falls outside the canvas. Transparent indices and
        // those beyond the palette are skipped, which leaves the zeroed, fully transparent pixel.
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
            // Interlaced lines arrive in four passes. With a height of 10 the order is 0, 8, then
            // 4, then 2, 6, then 1, 3, 5, 7, 9. giflib delivers lines as stored, so y has to
            // follow this order.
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
        // Whatever follows the frame is not read, so damage there does not cause an error.
        break;  // solo el primer cuadro
    }
    if (!lienzo) return fallo("GIF sin imágenes");
    return std::move(*lienzo);
}

}  // namespace brevian::motor
