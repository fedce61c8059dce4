/*
 * Turns one PDF page into a list of blocks in reading order. Path objects are sorted by shape into
 * rules, bullet-sized marks and shaded boxes, and the rules are merged before the table search.
 * Tables and columns claim text first through the shared flags in `TramosPagina`; the text left
 * over becomes paragraphs, and images come last. The blocks are then ordered top to bottom by
 * their boxes. PDFium is reached with the lock held in a `Guardia`, which the helpers receive from
 * their caller.
 */
#include "motor/oficina/pagina.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

#include "motor/base/orden_total.hpp"
#include "motor/comun/imagen.hpp"
#include "motor/oficina/apoyo.hpp"
#include "motor/oficina/disposicion.hpp"
#include "motor/oficina/parrafos.hpp"
#include "motor/paginas/paginas_apoyo.hpp"
#include "motor/servicios/exportar.hpp"

namespace brevian::motor::oficina {

using namespace brevian::pdfium;

// Joins pieces of the same rule that were drawn separately. Two pieces belong together when their
// fixed coordinates differ by less than 1.5 points and they overlap or leave a gap of at most 2.
// For example, 0 to 100 at 50 and 101 to 200 at 50.5 become 0 to 200 at 50.
std::vector<SegmentoRegla> unir_segmentos(std::vector<SegmentoRegla> s) {
    std::stable_sort(s.begin(), s.end(), [](const SegmentoRegla& a, const SegmentoRegla& b) {
        if (clave_total(a.posicion) != clave_total(b.posicion)) return menor_total(a.posicion, b.posicion);
        return menor_total(a.inicio, b.inicio);
    });
    std::vector<SegmentoRegla> r;
    for (const auto& x : s) {
        SegmentoRegla* unido = nullptr;
        // Sorting by position first interleaves rules that lie at nearly the same height, so the
        // matching one need not be the last in `r`. The search goes back over at most eight
        // results, newest first.
        for (std::size_t k = 0; k < 8 && k < r.size(); ++k) {
            SegmentoRegla& t = r[r.size() - 1 - k];
            if (std::fabs(t.posicion - x.posicion) < 1.5f && x.inicio <= t.fin + 2 && x.fin >= t.inicio - 2) {
                unido = &t;
                break;
            }
        }
        if (unido) {
            // Only the extent grows. The position stays that of the first piece, so a chain of
            // slightly shifted pieces cannot drift away step by step.
            unido->inicio = std::min(unido->inicio, x.inicio);
            unido->fin = std::max(unido->fin, x.fin);
        } else {
            r.push_back(x);
        }
    }
    return r;
}

namespace {

// Start value for the search of the text limits in `modelar_pagina`. With no visible runs, the
// left limit stays at +kMax and the right one at -kMax.
constexpr float kMax = std::numeric_limits<float>::max();

// Shapes found in the page's path objects, already classified by size and paint. A stroked
// rectangle adds two entries to each list of rules.
struct Cosecha {
    std::vector<SegmentoRegla> horizontales, verticales;
    std::vector<CajaBloque> marcas;
    std::vector<CajaSombreada> sombreadas;
};

// Classifies path objects by their bounding box alone, without following their segments. The tests
// go from thin shapes to large ones and the first that fits wins; a shape that fits none is
// dropped.
Cosecha cosechar_trazos(const Guardia& g, FPDF_PAGE p) {
    Cosecha c;
    int n = g->FPDFPage_CountObjects(p);
    for (int i = 0; i < n; ++i) {
        FPDF_PAGEOBJECT o = g->FPDFPage_GetObject(p, i);
        if (!o || g->FPDFPageObj_GetType(o) != FPDF_PAGEOBJ_PATH) continue;
        float l = 0, b = 0, r = 0, t = 0;
        if (!g->FPDFPageObj_GetBounds(o, &l, &b, &r, &t)) continue;
        float w = r - l, h = t - b;
        int modo = 0;
        FPDF_BOOL trazo = 0;
        bool leido = g->FPDFPath_GetDrawMode(o, &modo, &trazo) != 0;
        // Mode 0 means no fill. If the draw mode cannot be read, the object counts as unfilled, so
        // it can still be a thin rule but not a rectangle, mark or shading.
        bool relleno = leido && modo != 0;
        unsigned int cr = 0, cg = 0, cb = 0, ca = 0;
        bool color_leido = relleno ? g->FPDFPageObj_GetFillColor(o, &cr, &cg, &cb, &ca)
                                   : g->FPDFPageObj_GetStrokeColor(o, &cr, &cg, &cb, &ca);
        Color color{0, 0, 0};
        // An unreadable colour leaves black, and the object is still classified.
        if (color_leido && cr <= 255 && cg <= 255 && cb <= 255) {
            color = {static_cast<uint8_t>(cr), static_cast<uint8_t>(cg), static_cast<uint8_t>(cb)};
        }
        // Fully transparent paint shows nothing on the page, so it must not create table borders
        // or shading.
        if (color_leido && ca == 0) continue;
        float xm = (l + r) * 0.5f, ym = (b + t) * 0.5f;
        if (w <= 2.5f && h >= 6) {
            // Thin boxes count as rules whether stroked or filled, since many producers paint
            // lines as narrow rectangles. A box from x 100 to 101 and y 50 to 300 gives the extent
            // 50 to 300 at 100.5.
            c.verticales.push_back({b, t, xm});
        } else if (w >= 6 && h <= 2.5f) {
            c.horizontales.push_back({l, r, ym});
        } else if (w > 6 && h > 6 && leido && trazo && !relleno && g->FPDFPath_CountSegments(o) <= 6) {
            // An unfilled outline of at most six path segments is taken as a rectangle and split
            // into its four edges, so that cells drawn as boxes can be joined like separate rules.
            c.horizontales.push_back({l, r, b});
            c.horizontales.push_back({l, r, t});
            c.verticales.push_back({b, t, l});
            c.verticales.push_back({b, t, r});
        } else if (w >= 1 && w <= 8 && h >= 1 && h <= 8 && relleno && w / h >= 0.5f && w / h <= 2) {
            // Small filled shapes, at most twice as long in one direction as in the other, are
            // bullet candidates: 4 by 4 passes, 8 by 3 does not, because its ratio is 2.67.
            c.marcas.push_back({l, b, r, t});
        } else if (w > 8 && h > 6 && relleno && color != Color{255, 255, 255}) {
            // White fills are left out, since they would add no visible shading on a white page.
            c.sombreadas.push_back({{l, b, r, t}, color});
        }
    }
    return c;
}

// Píxeles de un mapa de bits de PDFium (gris, BGR, BGRx o BGRA) como imagen de 8 bits; el
// alfa se conserva solo si alguno no es opaco.
std::optional<Imagen> imagen_de_mapa(const Guardia& g, FPDF_BITMAP bm) {
    int w = g->FPDFBitmap_GetWidth(bm), h = g->FPDFBitmap_GetHeight(bm), paso = g->FPDFBitmap_GetStride(bm);
    int formato = g->FPDFBitmap_GetFormat(bm);
    const auto* buf = static_cast<const uint8_t*>(g->FPDFBitmap_GetBuffer(bm));
    int bpp = formato == FPDFBitmap_Gray ? 1 : formato == FPDFBitmap_BGR ? 3 : formato == FPDFBitmap_BGRx || formato == FPDFBitmap_BGRA ? 4 : 0;
    // An unknown format has `bpp` 0 and ends here. The stride may be larger than the row of pixels
    // because of padding, but never smaller.
    if (!buf || w <= 0 || h <= 0 || bpp == 0 || paso < w * bpp) return std::nullopt;
    bool alfa = formato == FPDFBitmap_BGRA;
    if (alfa) {
        alfa = false;
        for (int y = 0; y < h && !alfa; ++y)
            for (int x = 0; x < w; ++x)
                if (buf[std::size_t(y) * paso + std::size_t(x) * 4 + 3] != 255) {
                    alfa = true;
                    break;
                }
    }
    // A BGRA bitmap whose alpha is 255 throughout becomes a three-channel image, which later lets
    // `imagen_de_objeto` treat it as having no transparency.
    uint8_t canales = bpp == 1 ? 1 : alfa ? 4 : 3;
    auto img = crear_imagen(uint32_t(w), uint32_t(h), canales, kMaxPixelesExportacion);
    if (!img) return std::nullopt;
    for (int y = 0; y < h; ++y) {
        const uint8_t* fila = buf + std::size_t(y) * paso;
        // The destination rows are packed, unlike the source rows, which advance by `paso`.
        uint8_t* d = img->pixeles.data() + std::size_t(y) * w * canales;
        if (bpp == 1) {
            std::memcpy(d, fila, std::size_t(w));
            continue;
        }
        for (int x = 0; x < w; ++x, d += canales) {
            const uint8_t* s = fila + std::size_t(x) * bpp;
            // PDFium stores blue first; the image wants red first.
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            if (canales == 4) d[3] = s[3];
        }
    }
    return std::move(*img);
}

// Tamaño en píxeles de la imagen exportada: el suyo, reducido al tope de las páginas.
std::pair<uint32_t, uint32_t> tamano_objetivo(uint32_t w, uint32_t h) {
    // The product is taken in double so that large sides cannot overflow 32 bits. Both sides
    // shrink by the square root of the excess, which keeps the proportions: at four times the
    // limit, 4000 by 2000 would become 2000 by 1000.
    double px = double(w) * double(h);
    if (px <= double(kMaxPixelesExportacion)) return {w, h};
    double k = std::sqrt(double(kMaxPixelesExportacion) / px);
    return {std::max<uint32_t>(1, uint32_t(w * k)), std::max<uint32_t>(1, uint32_t(h * k))};
}

// Prefers the embedded JPEG bytes unchanged; otherwise it decodes through PDFium and encodes a
// PNG. Returns nothing when the image cannot be decoded, resized or encoded within the limits.
std::optional<ImagenModelo> imagen_de_objeto(const Guardia& g, FPDF_DOCUMENT doc, FPDF_PAGE p, FPDF_PAGEOBJECT o,
                                             const CajaBloque& caja) {
    FPDF_IMAGEOBJ_METADATA meta{};
    bool con_meta = g->FPDFImageObj_GetImageMetadata(o, p, &meta) != 0;
    if (!con_meta) meta.width = meta.height = 0;
    ImagenModelo m;
    m.x0 = caja.x0;
    m.y0 = caja.y0;
    m.x1 = caja.x1;
    m.y1 = caja.y1;
    auto filtros = filtros_de_imagen(g, o);
    // Only when DCTDecode is the sole filter are the raw bytes a JPEG file by themselves; with
    // another filter around it they would still be encoded.
    if (filtros.size() == 1 && filtros[0] == "DCTDecode") {
        unsigned long n = g->FPDFImageObj_GetImageDataRaw(o, nullptr, 0);
        if (n >= 2 && n < (1ul << 30)) {
            std::string datos(n, '\0');
            // The second call must return the length announced by the first, and the data must
            // begin with the JPEG start marker FF D8.
            if (g->FPDFImageObj_GetImageDataRaw(o, datos.data(), n) == n && uint8_t(datos[0]) == 0xFF &&
                uint8_t(datos[1]) == 0xD8) {
                auto cab = leer_cabecera_jpeg(datos);
                // JPEGs with other component counts, such as four-channel CMYK, go on to the
                // decoding path and end up as PNG.
                if (cab && (cab->componentes == 1 || cab->componentes == 3)) {
                    m.datos = std::move(datos);
                    m.ancho_px = meta.width;
                    m.alto_px = meta.height;
                    m.jpeg = true;
                    return m;
                }
            }
        }
    }
    // Sin el tamaño de la imagen no se sabe cuánta memoria pediría decodificarla.
    if (!con_meta || meta.width == 0 || meta.height == 0 ||
        uint64_t{meta.width} * meta.height > local::kMaxPixelesPdf)
        return std::nullopt;
    auto [w, h] = tamano_objetivo(meta.width, meta.height);
    std::optional<Imagen> img;
    // PDFium dibuja la imagen (con su máscara) al tamaño de su colocación en la página, no al
    // de la imagen: se mira antes lo que pediría.
    double area = double(caja.x1 - caja.x0) * double(caja.y1 - caja.y0);
    if (area <= double(kMaxPixelesExportacion)) {
        if (FPDF_BITMAP bm = g->FPDFImageObj_GetRenderedBitmap(doc, p, o)) {
            img = imagen_de_mapa(g, bm);
            // `imagen_de_mapa` has copied the pixels, so the bitmap can be released at once, even
            // if the conversion failed.
            g->FPDFBitmap_Destroy(bm);
        }
    }
    // Sin transparencia, los píxeles propios de la imagen valen lo mismo y no hay que
    // remuestrear; con ella, se remuestrea lo dibujado al tamaño de la imagen.
    if (!img || ((img->ancho != w || img->alto != h) && img->canales != 4)) {
        if (FPDF_BITMAP bm = g->FPDFImageObj_GetBitmap(o)) {
            // If this conversion fails, the drawn version stays in `img` as a fallback.
            if (auto propia = imagen_de_mapa(g, bm)) img = std::move(propia);
            g->FPDFBitmap_Destroy(bm);
        }
    }
    if (!img) return std::nullopt;
    // The target is computed again because `img` may now be the image's own bitmap. An 800 by 600
    // image with alpha drawn at 200 by 150 is resampled up to 800 by 600; without alpha, its own
    // pixels set the size.
    std::tie(w, h) = tamano_objetivo(img->canales == 4 ? meta.width : img->ancho, img->canales == 4 ? meta.height : img->alto);
    if (img->ancho != w || img->alto != h) {
        auto otra = redimensionar(*img, w, h, FiltroRemuestreo::Lanczos3, kMaxPixelesExportacion);
        if (!otra) return std::nullopt;
        img = std::move(*otra);
    }
    auto png = codificar_png(*img, 6, FiltroPng::Adaptativo);
    if (!png) return std::nullopt;
    m.datos = std::move(*png);
    m.ancho_px = img->ancho;
    m.alto_px = img->alto;
    return m;
}

// Collects the page's images with their upright boxes, then drops page-sized scans that lie behind
// an invisible text layer.
std::vector<ImagenModelo> imagenes_de_pagina(const Guardia& g, FPDF_DOCUMENT doc, FPDF_PAGE p,
                                             const std::vector<TramoTexto>& visibles, float ancho, float alto) {
    std::vector<ImagenModelo> r;
    int n = g->FPDFPage_CountObjects(p);
    for (int i = 0; i < n; ++i) {
        FPDF_PAGEOBJECT o = g->FPDFPage_GetObject(p, i);
        if (!o || g->FPDFPageObj_GetType(o) != FPDF_PAGEOBJ_IMAGE) continue;
        FS_QUADPOINTSF q{};
        if (!g->FPDFPageObj_GetRotatedBounds(o, &q)) continue;
        CajaBloque c{std::min({q.x1, q.x2, q.x3, q.x4}), std::min({q.y1, q.y2, q.y3, q.y4}),
                     std::max({q.x1, q.x2, q.x3, q.x4}), std::max({q.y1, q.y2, q.y3, q.y4})};
        // Written as negated comparisons so that a NaN side is also rejected.
        if (!(c.x1 - c.x0 >= 4) || !(c.y1 - c.y0 >= 4)) continue;
        if (auto m = imagen_de_objeto(g, doc, p, o, c)) r.push_back(std::move(*m));
    }
    // Página escaneada con capa de texto invisible: el texto ya lleva lo que dice la imagen.
    bool invisible = !visibles.empty();
    // One run that is not a text object in render mode 3, the invisible mode, is enough to keep
    // the images.
    for (const auto& t : visibles) {
        if (!invisible) break;
        FPDF_PAGEOBJECT o = t.indice_objeto <= uint64_t(INT32_MAX) ? g->FPDFPage_GetObject(p, int(t.indice_objeto)) : nullptr;
        invisible = o && g->FPDFPageObj_GetType(o) == FPDF_PAGEOBJ_TEXT && g->FPDFTextObj_GetTextRenderMode(o) == 3;
    }
    // On a 600 by 800 page the threshold is 336,000 square points, so smaller figures survive.
    if (invisible)
        std::erase_if(r, [&](const ImagenModelo& m) { return (m.x1 - m.x0) * (m.y1 - m.y0) >= 0.7f * ancho * alto; });
    return r;
}

bool en_caja(float x, float y, const CajaBloque& b) { return b.x0 <= x && x <= b.x1 && b.y0 <= y && y <= b.y1; }

}  // namespace

// The order of the steps matters: tables and columns must take their runs before the rest is
// grouped into paragraphs, or the same text would appear twice.
Resultado<PaginaModelo> modelar_pagina(const pdfium::Documento& documento, const pdfium::Pagina& pagina,
                                       const PaginaEditable* editable, bool imagenes) {
    PaginaModelo pm;
    pm.ancho = pagina.ancho();
    pm.alto = pagina.alto();
    BRV_PROBAR(auto todos, tramos_de_pagina(pagina, editable));
    auto [visibles, blancos] = separar_por_marca(std::move(todos));
    // These limits cover the whole visible text, tables included, and must be read before
    // `visibles` is moved into `tr`.
    float izq = kMax, der = -kMax;
    for (const auto& t : visibles) {
        izq = std::min(izq, t.x);
        der = std::max(der, t.derecha);
    }
    Cosecha trazos;
    {
        // The inner block releases the lock before the table search, which works on plain data.
        auto g = documento.pdfium().bloquear();
        trazos = cosechar_trazos(g, pagina.crudo(g));
    }
    auto hs = unir_segmentos(std::move(trazos.horizontales));
    auto vs = unir_segmentos(std::move(trazos.verticales));
    TramosPagina tr{std::move(visibles), std::move(blancos), {}};
    // One flag per visible run, at the same index; the table and column searches share them.
    tr.usados.assign(tr.visibles.size(), false);
    auto regladas = tablas_regladas(hs, vs, tr, trazos.sombreadas, trazos.marcas);
    auto alineados = bloques_alineados(tr, trazos.marcas);

    std::vector<CajaBloque> ocupadas;
    for (const auto& t : regladas) ocupadas.push_back({t.x0, t.y0, t.x1, t.y1});
    for (const auto& t : alineados.tablas) ocupadas.push_back({t.x0, t.y0, t.x1, t.y1});
    for (const auto& c : alineados.columnas) ocupadas.push_back({c.x0, c.y0, c.x1, c.y1});
    std::vector<TramoTexto> flujo = elementos_no_marcados(tr.visibles, tr.usados, 0);
    for (const auto& b : tr.blancos) {
        // Blank runs have no flags, so their place decides. The probe is the middle of the run,
        // slightly above its baseline: a blank from x 100 to 104 at y 200 and size 10 is tested at
        // (102, 203).
        float x = (b.x + b.derecha) * 0.5f, y = b.y + 0.3f * b.tamano;
        if (std::none_of(ocupadas.begin(), ocupadas.end(), [&](const CajaBloque& c) { return en_caja(x, y, c); }))
            flujo.push_back(b);
    }
    auto parrafos = modelar_parrafos(agrupar_lineas(std::move(flujo)), izq, der, trazos.marcas);

    std::vector<ImagenModelo> imgs;
    if (imagenes) {
        auto g = documento.pdfium().bloquear();
        imgs = imagenes_de_pagina(g, documento.crudo(g), pagina.crudo(g), tr.visibles, pm.ancho, pm.alto);
    }

    std::vector<BloqueModelo> bloques;
    for (auto& t : regladas) bloques.emplace_back(std::move(t));
    for (auto& t : alineados.tablas) bloques.emplace_back(std::move(t));
    for (auto& p : parrafos) bloques.emplace_back(std::move(p));
    for (auto& m : imgs) bloques.emplace_back(std::move(m));
    for (auto& c : alineados.columnas) bloques.emplace_back(std::move(c));
    // La comparación no es un orden estricto (tolerancia de 2 puntos): inserción estable.
    auto antes = [](const CajaBloque& a, const CajaBloque& b) {
        // Tops less than 2 points apart count as the same row, read left to right: tops 700 and
        // 701 go by x0, while 703 comes before 700 because y grows upwards.
        if (std::fabs(a.y1 - b.y1) < 2) return menor_total(a.x0, b.x0);
        return menor_total(b.y1, a.y1);
    };
    std::vector<CajaBloque> cajas;
    // The boxes are taken before the blocks are moved out, and the sort works on indices only.
    for (const auto& b : bloques) cajas.push_back(caja_de_bloque(b));
    std::vector<std::size_t> orden;
    for (std::size_t i = 0; i < bloques.size(); ++i) {
        // Walks back from the end while the new block comes before the one already placed; a tie
        // keeps the order in which the blocks were added above.
        std::size_t k = orden.size();
        while (k > 0 && antes(cajas[i], cajas[orden[k - 1]])) --k;
        orden.insert(orden.begin() + static_cast<std::ptrdiff_t>(k), i);
    }
    pm.bloques.reserve(bloques.size());
    for (std::size_t i : orden) pm.bloques.push_back(std::move(bloques[i]));
    return pm;
}

}  // namespace brevian::motor::oficina
