/*
 * Turns shapes into PDF path operators, returned as text for a content stream: ellipses, line
 * endings and cloudy borders. The geometry is worked out with small vector helpers, and each
 * number goes through formatear_numero. The ellipse and the cloud only close their path, leaving
 * the painting operator to the caller, whereas line endings come with theirs.
 */
#include "motor/anotaciones/trazados.hpp"

#include <algorithm>
#include <cmath>

#include "motor/base/formato.hpp"
#include "motor/paginas/capas.hpp"

namespace brevian::motor {

namespace {

Punto mas(Punto a, Punto b) { return {a.x + b.x, a.y + b.y}; }
Punto menos(Punto a, Punto b) { return {a.x - b.x, a.y - b.y}; }
Punto por(Punto a, float k) { return {a.x * k, a.y * k}; }

std::string numero(float v) { return formatear_numero(v); }

}  // namespace

std::string operador_color(const Color& c, bool relleno) {
    return numero(c[0]) + " " + numero(c[1]) + " " + numero(c[2]) + (relleno ? " rg" : " RG");
}

std::string formatear_punto(Punto p) { return numero(p.x) + " " + numero(p.y); }

// Four Bézier curves, counterclockwise from the rightmost point; k is the usual factor that makes
// a cubic follow a quarter of a circle. For {0, 0, 20, 10} it starts at (20, 5) with its first
// control point near (20, 7.76).
std::string trazado_elipse(const Caja& c) {
    const float k = 0.5522848f;
    float cx = (c[0] + c[2]) / 2, cy = (c[1] + c[3]) / 2, rx = (c[2] - c[0]) / 2, ry = (c[3] - c[1]) / 2;
    auto P = [](float x, float y) { return formatear_punto({x, y}); };
    std::string s = P(cx + rx, cy) + " m ";
    s += P(cx + rx, cy + k * ry) + " " + P(cx + k * rx, cy + ry) + " " + P(cx, cy + ry) + " c ";
    s += P(cx - k * rx, cy + ry) + " " + P(cx - rx, cy + k * ry) + " " + P(cx - rx, cy) + " c ";
    s += P(cx - rx, cy - k * ry) + " " + P(cx - k * rx, cy - ry) + " " + P(cx, cy - ry) + " c ";
    s += P(cx + k * rx, cy - ry) + " " + P(cx + rx, cy - k * ry) + " " + P(cx + rx, cy) + " c h\n";
    return s;
}

// p is the end to decorate and q the point the line comes from, so u points outwards and n is its
// left-hand normal. The size M grows with the line width but never drops below 7: w = 1 gives 7
// and w = 2 gives 9. The lower bound on the length avoids a division by zero when p and q
// coincide.
std::string trazado_extremo(Extremo e, Punto p, Punto q, float w, const std::optional<Color>& interior) {
    if (e == Extremo::Ninguno) return "";
    Punto dpq = menos(p, q);
    float largo = std::sqrt(dpq.x * dpq.x + dpq.y * dpq.y);
    Punto u = por(dpq, 1.0f / std::max(largo, 0.001f));
    Punto n{-u.y, u.x};
    float M = std::max(4.5f * w, 7.0f);
    std::string prefijo = interior ? operador_color(*interior, true) + "\n" : "";
    // Both operators close the path and stroke it; b also fills it.
    std::string letra = interior ? "b" : "s";
    auto F = formatear_punto;
    switch (e) {
        case Extremo::Cuadrado: {
            float a = 0.35f * M;
            Punto au = por(u, a), an = por(n, a);
            return prefijo + F(menos(menos(p, au), an)) + " m " + F(menos(mas(p, au), an)) + " l " +
                   F(mas(mas(p, au), an)) + " l " + F(mas(menos(p, au), an)) + " l h " + letra + "\n";
        }
        case Extremo::Circulo: {
            float r = 0.35f * M;
            return prefijo + trazado_elipse({p.x - r, p.y - r, p.x + r, p.y + r}) + letra + "\n";
        }
        case Extremo::Rombo: {
            float b = 0.45f * M;
            return prefijo + F(menos(p, por(u, b))) + " m " + F(menos(p, por(n, b))) + " l " + F(mas(p, por(u, b))) +
                   " l " + F(mas(p, por(n, b))) + " l h " + letra + "\n";
        }
        case Extremo::FlechaAbierta:
        case Extremo::FlechaCerrada:
        case Extremo::FlechaAbiertaInv:
        case Extremo::FlechaCerradaInv: {
            // The tip is at p in both directions; only the base changes side. For a line going
            // right to (100, 0) with M = 7, the base is at x = 93, or 107 when inverted, with its
            // corners 3.5 above and below.
            bool inv = e == Extremo::FlechaAbiertaInv || e == Extremo::FlechaCerradaInv;
            Punto base = inv ? mas(p, por(u, M)) : menos(p, por(u, M));
            Punto a = mas(base, por(n, 0.5f * M)), b = menos(base, por(n, 0.5f * M));
            if (e == Extremo::FlechaAbierta || e == Extremo::FlechaAbiertaInv)
                return F(a) + " m " + F(p) + " l " + F(b) + " l S\n";
            return prefijo + F(a) + " m " + F(p) + " l " + F(b) + " l h " + letra + "\n";
        }
        case Extremo::Tope:
            return F(mas(p, por(n, 0.5f * M))) + " m " + F(menos(p, por(n, 0.5f * M))) + " l S\n";
        case Extremo::Barra: {
            // v is u turned 120 degrees, so the bar crosses the line at 60 degrees.
            Punto v = mas(por(u, -0.5f), por(n, 0.8660254f));
            return F(mas(p, por(v, 0.5f * M))) + " m " + F(menos(p, por(v, 0.5f * M))) + " l S\n";
        }
        case Extremo::Ninguno: break;
    }
    return "";
}

std::vector<Punto> vertices_de_nube(const Caja& c, bool elipse, float i) {
    float x0 = c[0] + i, y0 = c[1] + i, x1 = c[2] - i, y1 = c[3] - i;
    if (!elipse) return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2, rx = (x1 - x0) / 2, ry = (y1 - y0) / 2;
    // The ellipse gets more vertices as it grows, between 10 and 48: radii of 120 and 60 give 30.
    float cuenta = std::min(48.0f, std::max(10.0f, (rx + ry) / 6));
    int n = std::isnan(cuenta) ? 10 : static_cast<int>(cuenta);
    return puntos_de_curva(cx, cy, rx, ry, n, 0, n);
}

// Each side is split into equal arcs of at most 2d, unless the cap on arcs is reached. A side of
// 45 with d = 5 gives 5 arcs of 9, and control points 6.5 out raise each arc by 4.875, about d.
std::string trazado_nube(const std::vector<Punto>& p, float d) {
    std::string s;
    if (p.empty()) return "h\n";
    Punto c{0, 0};
    for (const auto& x : p) c = mas(c, x);
    c = por(c, 1.0f / static_cast<float>(p.size()));
    float L = 2 * d, B = 1.3f * d;
    bool primero = true;
    for (std::size_t k = 0; k < p.size(); ++k) {
        Punto a = p[k], e = p[(k + 1) % p.size()];
        Punto v = menos(e, a);
        float len = std::sqrt(v.x * v.x + v.y * v.y);
        float arcos = std::ceil(len / L);
        std::size_t N = 1;
        // The cap is compared as a float before the cast, since converting a value too large for
        // the integer is undefined. A side of zero length still gets one arc.
        if (arcos > 1) N = arcos >= static_cast<float>(kMaxArcosLado) ? kMaxArcosLado : static_cast<std::size_t>(arcos);
        Punto nv = por(Punto{-v.y, v.x}, 1.0f / std::max(len, 0.001f));
        Punto mid = por(mas(a, e), 0.5f);
        Punto dm = menos(mid, c);
        // The normal is flipped when it points to the centre of the vertices, so arcs bulge away
        // from it whichever way the points run.
        if (dm.x * nv.x + dm.y * nv.y < 0) nv = por(nv, -1);
        Punto o = por(nv, B);
        for (std::size_t j = 0; j < N; ++j) {
            Punto si = mas(a, por(v, static_cast<float>(j) / static_cast<float>(N)));
            Punto t = mas(a, por(v, static_cast<float>(j + 1) / static_cast<float>(N)));
            if (primero) {
                s += formatear_punto(si) + " m ";
                primero = false;
            }
            s += formatear_punto(mas(si, o)) + " " + formatear_punto(mas(t, o)) + " " + formatear_punto(t) + " c ";
        }
    }
    return s + "h\n";
}

}  // namespace brevian::motor
