/*
 * Turns the bytes of a PDF into UTF-8 text or into encoded page images by way of PDFium. Both
 * image routes share one step, which loads a page, draws it to RGBA pixels and encodes them; the
 * text route goes through the pages in order and joins their text. The functions that take bytes
 * open the document themselves, and the first error ends the work and is returned. Drawing and
 * reading characters happen with PDFium's lock held.
 */
#include "motor/servicios/exportar.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "motor/comun/imagen.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/base/numero_pagina.hpp"
#include "motor/pdfium/lectura_texto.hpp"

namespace brevian::motor {

namespace {

using namespace brevian::pdfium;

Resultado<pdfium::Documento> abrir(const Pdfium& p, std::shared_ptr<const std::string> bytes,
                                   const std::optional<std::string>& contrasena) {
    // An absent password goes on as a null pointer, so it stays distinct from an empty one.
    return pdfium::Documento::abrir(p, std::move(bytes), contrasena ? contrasena->c_str() : nullptr);
}

}  // namespace

Resultado<std::string> codificar_imagen(const Imagen& img, FormatoImagen formato, uint8_t calidad) {
    switch (formato) {
        case FormatoImagen::Png:
            // La codificación de la vista: rápida, filtro fijo, y RGB si la página es opaca.
            if (!img.valida() || img.ancho == 0 || img.alto == 0) return fallo("imagen no válida para PNG");
            return codificar_png(img.pixeles.data(), img.ancho, img.alto, img.bytes_por_fila(), img.canales, 1,
                                 FiltroPng::Sub, true);
        // The clamp makes a quality of 0 count as 10 and 255 as 100; PNG and TIFF ignore the
        // value.
        case FormatoImagen::Jpeg: return codificar_jpeg(a_rgb(img), std::clamp<int>(calidad, 10, 100));
        case FormatoImagen::Tiff: return codificar_tiff(a_rgb(img));
    }
    // Reached only by a value outside the enumeration, such as a number cast to it.
    return fallo("formato de imagen desconocido");
}

// The height comes from the rounded width, not from the dpi, to keep the proportions of the page:
// 595 × 842 points at 150 dpi give round(1239.58) = 1240 and round(1754.76) = 1755 pixels.
Resultado<Imagen> pagina_a_rgba(const Pagina& pagina, float dpi) {
    const Pdfium& p = pagina.documento().pdfium();
    float ancho_pt = pagina.ancho(), alto_pt = pagina.alto();
    // The negated comparisons also turn away NaN; the width is a divisor further down.
    if (!(ancho_pt > 0) || !(alto_pt > 0) || !std::isfinite(ancho_pt) || !std::isfinite(alto_pt))
        return fallo("la página {} no tiene un tamaño válido", pagina.indice() + 1);
    float ancho_f = std::round(dpi * (ancho_pt / 72.0f));
    double ancho = std::max(1.0, double(ancho_f));
    double alto = std::max(1.0, std::round(ancho * double(alto_pt) / double(ancho_pt)));
    // Una página enorme a mucha resolución no cabe en memoria: se reduce al tope.
    if (ancho * alto > double(kMaxPixelesExportacion)) {
        // The factor applies to both sides, hence the square root: 10000 × 10000 gives k ≈ 0.632
        // and 6324 × 6324, just under 40 million. Rounding down keeps the product within the
        // limit.
        double k = std::sqrt(double(kMaxPixelesExportacion) / (ancho * alto));
        ancho = std::max(1.0, std::floor(ancho * k));
        alto = std::max(1.0, std::floor(alto * k));
    }
    // A very long strip can still get here, because the short side stays at 1 or more: 1 × 100
    // million shrinks only to 1 × 63 million. The bound also keeps w, h and w * 4 within int.
    if (ancho > 1e6 || alto > 1e6)
        return fallo("la página {} tiene unas proporciones que no se pueden exportar", pagina.indice() + 1);
    int w = int(ancho), h = int(alto);
    BRV_PROBAR(Imagen img, crear_imagen(uint32_t(w), uint32_t(h), 4, kMaxPixelesExportacion + 1));
    {
        // PDFium dibuja directamente en los píxeles de la imagen (RGBA con REVERSE_BYTE_ORDER).
        auto g = p.bloquear();
        // The bitmap writes into memory owned by img, in rows of w * 4 bytes, so img has to
        // outlive it. At the end of the block the bitmap goes first and the lock after it.
        MapaBits mapa = MapaBits::adoptar(p, g->FPDFBitmap_CreateEx(w, h, FPDFBitmap_BGRA, img.pixeles.data(), w * 4));
        if (!mapa) return fallo("PDFium no pudo crear una imagen de {} × {}", w, h);
        FPDF_BITMAP bm = mapa.crudo(g);
        FPDF_PAGE pg = pagina.crudo(g);
        const int banderas = FPDF_ANNOT | FPDF_REVERSE_BYTE_ORDER;
        // PDFium paints over what is already there, so the areas a page leaves blank need this
        // white base.
        g->FPDFBitmap_FillRect(bm, 0, 0, w, h, 0xFFFFFFFF);
        g->FPDF_RenderPageBitmap(bm, pg, 0, 0, w, h, 0, banderas);
        // The page rendering leaves out form fields; they go on top with the same size and flags
        // so that they land in place.
        if (auto f = pagina.documento().formulario(g)) g->FPDF_FFLDraw(f, bm, pg, 0, 0, w, h, 0, banderas);
    }
    return img;
}

Resultado<std::string> texto_de_pagina(const Pagina& pagina) {
    BRV_PROBAR(TextoPagina tp, TextoPagina::cargar(pagina));
    std::string s;
    auto g = pagina.documento().pdfium().bloquear();
    const std::vector<char32_t> u = unicode_de_pagina(g, tp);
    s.reserve(u.size() + u.size() / 4);
    // CR LF y CR sueltos pasan a LF (sin contar lo que se salta entre uno y otro).
    bool tras_cr = false;
    for (char32_t c : u) {
        // Surrogates and values beyond U+10FFFF have no UTF-8 form. Leaving before the flag
        // changes lets CR, U+D800, LF still count as one line break.
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) continue;
        // The CR already wrote the break. Clearing the flag keeps a further LF: CR LF LF gives two
        // breaks.
        if (c == '\n' && tras_cr) {
            tras_cr = false;
            continue;
        }
        tras_cr = c == '\r';
        if (c < 0x80) {
            s.push_back(tras_cr ? '\n' : static_cast<char>(c));
        } else {
            utf8::anadir(s, c);
        }
    }
    return s;
}

Resultado<std::string> extraer_texto_documento(const Pdfium& p, std::shared_ptr<const std::string> bytes,
                                               const std::optional<std::string>& contrasena) {
    auto doc = abrir(p, std::move(bytes), contrasena);
    if (!doc) return con_contexto(std::move(doc).error(), "no se pudo abrir el PDF");
    int n = doc->paginas();
    std::string texto;
    for (int i = 0; i < n; ++i) {
        auto pagina = Pagina::cargar_contenido(*doc, i);
        if (!pagina) return con_contexto(std::move(pagina).error(), formatear("no se pudo cargar la página {}", i + 1));
        BRV_PROBAR(std::string t, texto_de_pagina(*pagina));
        // An empty page still gets its separator, so n pages give n - 1 of them.
        if (i > 0) texto += "\n\f";
        texto += t;
    }
    return texto;
}

namespace {

Resultado<std::string> imagen_de(const Documento& doc, uint32_t pagina, float dpi, FormatoImagen formato,
                                 uint8_t calidad) {
    // Starts as the error and is replaced only for a valid index, so a bad index and a failed load
    // get the same context below.
    Resultado<Pagina> pg = fallo("el documento tiene {} páginas", doc.paginas());
    // The first test has to come before the cast: 4294967295 would turn into -1 and pass as less
    // than the page count.
    if (pagina <= uint32_t(INT32_MAX) && int(pagina) < doc.paginas()) pg = Pagina::cargar(doc, int(pagina));
    if (!pg) return con_contexto(std::move(pg).error(), formatear("la página {} no existe", numero_de_pagina(pagina)));
    BRV_PROBAR(Imagen img, pagina_a_rgba(*pg, dpi));
    return codificar_imagen(img, formato, calidad);
}

}  // namespace

Resultado<std::string> renderizar_pagina(const Pdfium& p, std::shared_ptr<const std::string> bytes,
                                         const std::optional<std::string>& contrasena, uint32_t pagina,
                                         float dpi, FormatoImagen formato, uint8_t calidad) {
    // Written as a negation so that NaN fails too, and placed before the opening to spare that
    // work.
    if (!(dpi >= 36.0f && dpi <= 600.0f)) return fallo("la resolución debe estar entre 36 y 600 ppp");
    auto doc = abrir(p, std::move(bytes), contrasena);
    if (!doc) return con_contexto(std::move(doc).error(), "no se pudo abrir el PDF");
    return imagen_de(*doc, pagina, dpi, formato, calidad);
}

Resultado<void> renderizar_paginas(const Pdfium& p, std::shared_ptr<const std::string> bytes,
                                   const std::optional<std::string>& contrasena,
                                   const std::optional<std::vector<uint32_t>>& paginas, float dpi,
                                   FormatoImagen formato, uint8_t calidad,
                                   const std::function<Resultado<void>(std::size_t, std::string)>& entregar) {
    BRV_PROBAR(pdfium::Documento doc, abrir(p, std::move(bytes), contrasena));
    std::vector<uint32_t> indices;
    if (paginas) {
        indices = *paginas;
    } else {
        for (int i = 0; i < doc.paginas(); ++i) indices.push_back(uint32_t(i));
    }
    // With an empty list the resolution does not matter and the call succeeds without delivering
    // anything.
    if (!indices.empty() && !(dpi >= 36.0f && dpi <= 600.0f)) return fallo("la resolución debe estar entre 36 y 600 ppp");
    for (std::size_t k = 0; k < indices.size(); ++k) {
        // k is the place in the list, not the page: {7, 2} delivers 0 with page index 7, then 1
        // with index 2. A repeated index is drawn again, and what was delivered before an error
        // stays delivered.
        BRV_PROBAR(std::string img, imagen_de(doc, indices[k], dpi, formato, calidad));
        BRV_PROBAR_VACIO(entregar(k, std::move(img)));
    }
    return {};
}

Resultado<std::vector<std::string>> renderizar_paginas(const Pdfium& p, std::shared_ptr<const std::string> bytes,
                                                       const std::optional<std::string>& contrasena,
                                                       const std::optional<std::vector<uint32_t>>& paginas,
                                                       float dpi, FormatoImagen formato, uint8_t calidad) {
    std::vector<std::string> r;
    // If a page fails, the images gathered so far are dropped with r and only the error comes
    // back.
    BRV_PROBAR_VACIO(renderizar_paginas(p, std::move(bytes), contrasena, paginas, dpi, formato, calidad,
                                        [&](std::size_t, std::string img) -> Resultado<void> {
                                            r.push_back(std::move(img));
                                            return {};
                                        }));
    return r;
}

}  // namespace brevian::motor
