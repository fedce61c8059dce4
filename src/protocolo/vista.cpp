/*
 * Moves points and boxes between PDF space and view space through an integer device grid. Toward
 * the view, a mapped position is rounded, saturated and divided by 16; toward PDF, the input is
 * multiplied by 16 and rounded before it is mapped. One converter delegates the mapping to PDFium
 * and the other computes it from a box and a rotation. The free functions at the end use just the
 * common interface, so they give boxes, strokes, quads and the affine matrix for either one.
 */
#include "src/protocolo/vista.hpp"

#include <cmath>
#include <limits>

namespace brevian::app {

float redondear(float v) { return std::round(v); }

std::int32_t saturar(float v) {
    if (std::isnan(v)) return 0;
    // The bound is 2^31, which a float holds exactly, while INT32_MAX has no exact float. The
    // tests come before the cast because converting an out-of-range float to an integer is
    // undefined behaviour.
    if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

float minimo(float a, float b) {
    if (std::isnan(a)) return b;
    // Comparisons with NaN are false, so without this test a NaN in b would be returned. Two NaNs
    // still give NaN.
    if (std::isnan(b)) return a;
    return a < b ? a : b;
}

float maximo(float a, float b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return a > b ? a : b;
}

Caja normalizar(Caja c) {
    return {minimo(c[0], c[2]), minimo(c[1], c[3]), maximo(c[0], c[2]), maximo(c[1], c[3])};
}

// A side of 612 points gives 9792 units.
std::int32_t lado_dispositivo(float lado) { return saturar(redondear(16.0f * lado)); }

// Si PDFium no hace la conversión, (x, alto − y).
Par ConversorPdfium::pdf_a_vista(float x, float y) const {
    auto g = p_.documento().pdfium().bloquear();
    int w = lado_dispositivo(p_.ancho()), h = lado_dispositivo(p_.alto());
    int dx = 0, dy = 0;
    if (!g->FPDF_PageToDevice(p_.crudo(g), 0, 0, w, h, 0, x, y, &dx, &dy))
        return {x, g->FPDF_GetPageHeightF(p_.crudo(g)) - y};
    return {static_cast<float>(dx) / 16.0f, static_cast<float>(dy) / 16.0f};
}

Par ConversorPdfium::vista_a_pdf(float x, float y) const {
    auto g = p_.documento().pdfium().bloquear();
    int w = lado_dispositivo(p_.ancho()), h = lado_dispositivo(p_.alto());
    double px = 0, py = 0;
    // The device point is an integer, so the input snaps to 1/16 of a point: x = 10.04 gives
    // 160.64, rounded to 161, which stands for 10.0625.
    if (!g->FPDF_DeviceToPage(p_.crudo(g), 0, 0, w, h, 0, saturar(redondear(x * 16)), saturar(redondear(y * 16)),
                              &px, &py))
        return {x, g->FPDF_GetPageHeightF(p_.crudo(g)) - y};
    return {static_cast<float>(px), static_cast<float>(py)};
}

PaginaGeometrica::PaginaGeometrica(Caja recorte, int giro) : caja_(normalizar(recorte)) {
    // The remainder of a negative number is negative, hence the added turn: -90 gives 270 and 450
    // gives 90. An angle such as 45 then becomes 0, so the switches below see four values.
    giro_ = ((giro % 360) + 360) % 360;
    if (giro_ % 90) giro_ = 0;
}

float PaginaGeometrica::ancho() const {
    float w = caja_[2] - caja_[0], h = caja_[3] - caja_[1];
    // A quarter turn swaps the sides: a 612 × 792 box at 90 is shown 792 wide and 612 high.
    return (giro_ == 90 || giro_ == 270) ? h : w;
}

float PaginaGeometrica::alto() const {
    float w = caja_[2] - caja_[0], h = caja_[3] - caja_[1];
    return (giro_ == 90 || giro_ == 270) ? w : h;
}

// Posición en puntos de vista (sin escala) de un punto PDF según el giro.
void PaginaGeometrica::a_dispositivo(double x, double y, std::int32_t W, std::int32_t H, double& dx,
                                     double& dy) const {
    const double x0 = caja_[0], y0 = caja_[1], x1 = caja_[2], y1 = caja_[3];
    double vx, vy;
    // With box (0, 0, 612, 792) at 90, the PDF origin lands at the top left of the view and (0,
    // 792) at (792, 0).
    switch (giro_) {
        case 90: vx = y - y0; vy = x - x0; break;
        case 180: vx = x1 - x; vy = y - y0; break;
        case 270: vx = y1 - y; vy = x1 - x; break;
        default: vx = x - x0; vy = y1 - y; break;
    }
    const double w = ancho(), h = alto();
    // The scale is W / w and not a fixed 16, because W was rounded: 612.3 points give 9797 units.
    // A side of zero yields 0 instead of a division by zero.
    dx = w > 0 ? vx * W / w : 0;
    dy = h > 0 ? vy * H / h : 0;
}

void PaginaGeometrica::desde_dispositivo(double dx, double dy, std::int32_t W, std::int32_t H, double& x,
                                         double& y) const {
    const double x0 = caja_[0], y0 = caja_[1], x1 = caja_[2], y1 = caja_[3];
    const double w = ancho(), h = alto();
    const double vx = W > 0 ? dx * w / W : 0, vy = H > 0 ? dy * h / H : 0;
    // Each case inverts the one with the same angle in a_dispositivo, so both switches must change
    // together.
    switch (giro_) {
        case 90: y = vx + y0; x = vy + x0; break;
        case 180: x = x1 - vx; y = vy + y0; break;
        case 270: y = y1 - vx; x = x1 - vy; break;
        default: x = vx + x0; y = y1 - vy; break;
    }
}

Par PaginaGeometrica::pdf_a_vista(float x, float y) const {
    const std::int32_t W = lado_dispositivo(ancho()), H = lado_dispositivo(alto());
    double dx, dy;
    a_dispositivo(x, y, W, H, dx, dy);
    // Como el dispositivo: coordenadas enteras redondeadas y saturadas.
    const auto ix = saturar(redondear(static_cast<float>(dx)));
    const auto iy = saturar(redondear(static_cast<float>(dy)));
    return {static_cast<float>(ix) * 0.0625f, static_cast<float>(iy) * 0.0625f};
}

Par PaginaGeometrica::vista_a_pdf(float x, float y) const {
    const std::int32_t dx = saturar(redondear(x * 16.0f)), dy = saturar(redondear(y * 16.0f));
    const std::int32_t W = lado_dispositivo(ancho()), H = lado_dispositivo(alto());
    double px, py;
    desde_dispositivo(dx, dy, W, H, px, py);
    return {static_cast<float>(px), static_cast<float>(py)};
}

Afin afin_pagina(const ConversorPagina& p) {
    // Measuring over 1000 points dilutes the grid's rounding: two ends off by up to 1/32 of a
    // point each shift a coefficient by about 0.00006 at most.
    const Par o = p.pdf_a_vista(0, 0);
    const Par ux = p.pdf_a_vista(1000, 0);
    const Par uy = p.pdf_a_vista(0, 1000);
    return {(ux[0] - o[0]) / 1000.0f, (ux[1] - o[1]) / 1000.0f, (uy[0] - o[0]) / 1000.0f,
            (uy[1] - o[1]) / 1000.0f, o[0],                       o[1]};
}

Caja caja_a_vista(const ConversorPagina& p, Caja c) {
    c = normalizar(c);
    const Par a = p.pdf_a_vista(c[0], c[1]);
    const Par b = p.pdf_a_vista(c[2], c[3]);
    // The y axis flips between the spaces, so the converted corners come out of order and need
    // sorting again.
    return normalizar({a[0], a[1], b[0], b[1]});
}

std::vector<Caja> cajas_a_vista(const ConversorPagina& p, const std::vector<Caja>& cajas) {
    std::vector<Caja> r;
    r.reserve(cajas.size());
    for (const auto& c : cajas) r.push_back(caja_a_vista(p, c));
    return r;
}

Caja caja_a_pdf(const ConversorPagina& p, Caja c) {
    const Par a = p.vista_a_pdf(c[0], c[1]);
    const Par b = p.vista_a_pdf(c[2], c[3]);
    return normalizar({a[0], a[1], b[0], b[1]});
}

std::vector<Par> puntos_a_pdf(const ConversorPagina& p, const std::vector<Par>& puntos) {
    std::vector<Par> r;
    r.reserve(puntos.size());
    for (const auto& q : puntos) r.push_back(p.vista_a_pdf(q[0], q[1]));
    return r;
}

std::vector<std::vector<Par>> trazos_a_pdf(const ConversorPagina& p, const std::vector<std::vector<Par>>& trazos) {
    std::vector<std::vector<Par>> r;
    r.reserve(trazos.size());
    for (const auto& t : trazos) r.push_back(puntos_a_pdf(p, t));
    return r;
}

std::vector<Cuadrilatero> rectangulos_a_cuadrilateros(const ConversorPagina& p, const std::vector<Caja>& cajas) {
    std::vector<Cuadrilatero> r;
    r.reserve(cajas.size());
    for (const auto& c : cajas) {
        // All four corners are converted so that, on a rotated page too, the first two remain the
        // ends of the edge at c[1] in the view.
        const Par a = p.vista_a_pdf(c[0], c[1]);
        const Par b = p.vista_a_pdf(c[2], c[1]);
        const Par d = p.vista_a_pdf(c[0], c[3]);
        const Par e = p.vista_a_pdf(c[2], c[3]);
        r.push_back({a[0], a[1], b[0], b[1], d[0], d[1], e[0], e[1]});
    }
    return r;
}

// The absolute value accepts reversed corners. A side of exactly 1 point, or NaN, counts as not
// visible.
bool widget_firma_visible(const Caja& rect) {
    return std::fabs(rect[2] - rect[0]) > 1.0f && std::fabs(rect[3] - rect[1]) > 1.0f;
}

}  // namespace brevian::app
