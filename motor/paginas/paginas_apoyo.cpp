/*
 * Turns one image object into 8-bit grey or RGB samples, or returns nothing. The dictionary is
 * checked first, so an image of an unsupported kind is turned down before any of its stream is
 * decoded. The samples then come either from the JPEG decoder or from the document's own stream
 * decoding, and both paths must yield at least width × height × components bytes.
 */
#include "motor/paginas/paginas_apoyo.hpp"

#include "motor/comun/imagen.hpp"

namespace brevian::motor::local {

using namespace brevian::pdf;

std::optional<ImagenPdf> decodificar_imagen_pdf(const Documento& doc, IdObjeto id) {
    const Objeto* o = doc.objeto(id);
    const Flujo* f = o ? o->como_flujo() : nullptr;
    if (!f) return std::nullopt;
    const Diccionario& d = f->dic;
    if (d.contiene("Decode")) return std::nullopt;
    if (const Objeto* m = d.obtener("ImageMask")) {
        const Objeto* r = doc.resolver(*m);
        if (r && r->como_bool().value_or(false)) return std::nullopt;
    }
    // A missing, unresolvable or non-integer value becomes -1, so the checks below reject it
    // together with zero and negative sizes.
    auto entero = [&](std::string_view k) -> int64_t {
        const Objeto* v = d.obtener(k);
        const Objeto* r = v ? doc.resolver(*v) : nullptr;
        return r ? r->como_entero().value_or(-1) : -1;
    };
    int64_t w = entero("Width"), h = entero("Height");
    if (entero("BitsPerComponent") != 8 || w <= 0 || h <= 0) return std::nullopt;
    if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > kMaxPixelesPdf) return std::nullopt;
    int comp = 0;
    const Objeto* cs = d.obtener("ColorSpace");
    cs = cs ? doc.resolver(*cs) : nullptr;
    if (!cs) return std::nullopt;
    if (cs->es_nombre("DeviceGray")) comp = 1;
    else if (cs->es_nombre("DeviceRGB")) comp = 3;
    else if (const Array* a = cs->como_array(); a && a->size() == 2 && (*a)[0].es_nombre("ICCBased")) {
        const Diccionario* icc = doc.diccionario((*a)[1]);
        const Objeto* n = icc ? icc->obtener("N") : nullptr;
        const Objeto* nr = n ? doc.resolver(*n) : nullptr;
        int64_t nn = nr ? nr->como_entero().value_or(0) : 0;
        // Any other /N, such as 4, leaves comp at 0 and the image is rejected just below.
        if (nn == 1 || nn == 3) comp = static_cast<int>(nn);
    }
    if (!comp) return std::nullopt;
    std::string filtro;
    // Without /Filter the name stays empty and the data takes the non-JPEG path. A chain of two
    // filters, or an empty array, is rejected.
    if (const Objeto* fo = d.obtener("Filter")) {
        const Objeto* r = doc.resolver(*fo);
        if (r && r->como_nombre()) filtro = r->como_nombre()->bytes;
        else if (r && r->como_array() && r->como_array()->size() == 1 && (*r->como_array())[0].como_nombre())
            filtro = (*r->como_array())[0].como_nombre()->bytes;
        else return std::nullopt;
        if (filtro != "FlateDecode" && filtro != "DCTDecode") return std::nullopt;
    }
    // One byte per component: 100 × 50 in RGB gives 15000.
    std::size_t esperado = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * comp;
    ImagenPdf img;
    img.ancho = static_cast<uint32_t>(w);
    img.alto = static_cast<uint32_t>(h);
    img.componentes = static_cast<uint8_t>(comp);
    if (filtro == "DCTDecode") {
        auto j = decodificar_jpeg(f->datos.vista(), kMaxPixelesPdf);
        // The JPEG's own size must match the dictionary, or the buffer would be read with the
        // wrong row width.
        if (!j || j->ancho != img.ancho || j->alto != img.alto) return std::nullopt;
        Imagen px = comp == 1 ? a_gris(*j) : a_rgb(*j);
        img.pixeles = std::move(px.pixeles);
    } else {
        // The first try allows little more than what is needed. For 15000 expected bytes the
        // limits are 16024 and then 95536.
        auto datos = doc.datos_planos(*f, esperado + 1024);
        if (!datos) {
            // Un flujo algo más largo de lo declarado sigue valiendo: se toma lo necesario.
            auto largo = doc.datos_planos(*f, esperado * 2 + 65536);
            if (!largo) return std::nullopt;
            datos = std::move(largo);
        }
        if (datos->size() < esperado) return std::nullopt;
        img.pixeles.assign(datos->begin(), datos->begin() + static_cast<std::ptrdiff_t>(esperado));
    }
    if (img.pixeles.size() < esperado) return std::nullopt;
    return img;
}

}  // namespace brevian::motor::local
