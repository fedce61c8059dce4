// Dibujo de una página a PNG para la vista: lo usan el hilo del motor y los obreros.
#include <algorithm>
#include <cmath>
#include <memory>

#include "motor/base/formato.hpp"
#include "motor/comun/imagen.hpp"
#include "src/pagina_imagen.hpp"

namespace brevian::app {

using namespace pdfium;

// --- Dibujo ------------------------------------------------------------------------------------

TamanoImagen tamano_imagen(float ancho_pt, float alto_pt, float escala) {
    // The comparison is negated because any comparison with NaN is false, so NaN also lands on the
    // minimum.
    if (!(escala >= kEscalaMinima)) escala = kEscalaMinima;  // también NaN
    if (escala > kEscalaMaxima) escala = kEscalaMaxima;
    double w = std::isfinite(ancho_pt) ? std::fabs(ancho_pt) : 0;
    double h = std::isfinite(alto_pt) ? std::fabs(alto_pt) : 0;
    double pixeles = w * h * double(escala) * double(escala);
    // Pixels grow with the square of the scale, hence the root. A 2000 × 2000 pt page at 12 would
    // take 576 million pixels; the scale drops to about 3.162 and each side becomes 6325.
    if (pixeles > kPresupuestoPixeles)
        escala = static_cast<float>(escala * std::sqrt(kPresupuestoPixeles / pixeles));
    // A tiny or non-finite side can end as 0, which pagina_a_png rejects.
    double an = std::round(w * double(escala));
    double al = std::round(h * double(escala));
    TamanoImagen t;
    t.escala = escala;
    t.ancho = static_cast<int>(std::clamp(an, 0.0, kPresupuestoPixeles));
    t.alto = static_cast<int>(std::clamp(al, 0.0, kPresupuestoPixeles));
    // Una página muy estrecha redondea su lado corto hacia arriba: el presupuesto manda.
    if (t.ancho > 0 && t.alto > 0 &&
        double(t.ancho) * double(t.alto) > kPresupuestoPixeles * 1.001) {
        // The long side gives way. A page of 4 × 12000000 pt at scale 1 drops to 0.913, its width
        // of 3.65 rounds up to 4, and the height is cut from 10954451 to 10000000. escala is left
        // as it was.
        if (t.ancho >= t.alto)
            t.ancho = static_cast<int>(kPresupuestoPixeles / t.alto);
        else
            t.alto = static_cast<int>(kPresupuestoPixeles / t.ancho);
    }
    return t;
}

Resultado<std::string> pagina_a_png(const Pagina& pagina, float escala, bool suave) {
    const Documento& doc = pagina.documento();
    TamanoImagen t = tamano_imagen(pagina.ancho(), pagina.alto(), escala);
    if (t.ancho <= 0 || t.alto <= 0)
        return fallo("la página {} no tiene tamaño que dibujar", pagina.indice() + 1);
    const int paso = t.ancho * 4;
    std::unique_ptr<unsigned char[]> px;
    try {
        // The product is computed in size_t and can reach some 160 MB, so running out of memory is
        // reported as an ordinary error.
        px.reset(new unsigned char[static_cast<std::size_t>(paso) * t.alto]);
    } catch (const std::bad_alloc&) {
        return fallo("no hay memoria para una imagen de {} × {}", t.ancho, t.alto);
    }
    {
        // The PDFium lock lasts for this block alone; compressing the PNG afterwards needs just
        // px, so other threads can use PDFium meanwhile.
        auto g = doc.pdfium().bloquear();
        FPDF_BITMAP mapa = g->FPDFBitmap_CreateEx(t.ancho, t.alto, FPDFBitmap_BGRA, px.get(), paso);
        if (!mapa) return fallo("PDFium no pudo crear una imagen de {} × {}", t.ancho, t.alto);
        g->FPDFBitmap_FillRect(mapa, 0, 0, t.ancho, t.alto, 0xFFFFFFFF);
        // The bitmap is declared BGRA, but the reversed order makes PDFium write RGBA, the order
        // PNG stores.
        int banderas = FPDF_ANNOT | FPDF_REVERSE_BYTE_ORDER;
        if (!suave) banderas |= FPDF_RENDER_NO_SMOOTHTEXT;
        FPDF_PAGE p = pagina.crudo(g);
        g->FPDF_RenderPageBitmap(mapa, p, 0, 0, t.ancho, t.alto, 0, banderas);
        // Form fields are not part of the page's normal rendering: they go in a second pass, on
        // top of it and with the same geometry.
        if (FPDF_FORMHANDLE f = doc.formulario(g))
            g->FPDF_FFLDraw(f, mapa, p, 0, 0, t.ancho, t.alto, 0, banderas);
        // This frees the bitmap's handle, not the pixels, which belong to px.
        g->FPDFBitmap_Destroy(mapa);
    }
    return motor::codificar_png(px.get(), static_cast<uint32_t>(t.ancho), static_cast<uint32_t>(t.alto),
                                static_cast<std::size_t>(paso), 4, 1, motor::FiltroPng::Sub, false);
}

}  // namespace brevian::app
