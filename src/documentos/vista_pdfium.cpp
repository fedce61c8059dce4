/*
 * Converts page coordinates from PDF to view space and uses that to give each character of a page
 * its text and box. afin_pagina measures the conversion with three points; caracteres_pagina then
 * applies the resulting transform to the character boxes, with no PDFium coordinate call per
 * character. Functions that take a Guardia rely on the caller holding the PDFium lock, while
 * pdf_a_vista, afin_pagina and caracteres_pagina take it themselves. The functions in busqueda
 * fold and trim text and don't use PDFium.
 */
#include "src/documentos/vista_pdfium.hpp"
#include "motor/comun/utf8.hpp"
#include "src/documentos/busqueda.hpp"
#include "motor/pdfium/lectura_texto.hpp"

#include <climits>
#include <cmath>

#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace brevian::app {

namespace {

using namespace pdfium;

int32_t lado_dispositivo(float lado) {
    // A side of 595.28 points gives 9524.48 and so 9524. Converting a float outside the integer's
    // range is undefined in C++, so the ends are clamped and NaN becomes 0.
    float v = 16.0f * lado;
    if (std::isnan(v)) return 0;
    v = std::round(v);
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// alto stays in points for the fallback in convertir; w and h are in sixteenths of a point.
struct Dispositivo {
    float alto = 0;
    int32_t w = 0, h = 0;
};

Dispositivo medir(const Guardia& g, FPDF_PAGE p) {
    Dispositivo d;
    float an = g->FPDF_GetPageWidthF(p);
    d.alto = g->FPDF_GetPageHeightF(p);
    d.w = lado_dispositivo(an);
    d.h = lado_dispositivo(d.alto);
    return d;
}

Par convertir(const Guardia& g, FPDF_PAGE p, const Dispositivo& d, float x, float y) {
    int dx = 0, dy = 0;
    // PDFium answers in whole sixteenths, so dx = 1601 becomes 100.0625 points. The fallback only
    // flips y: with height 842, y = 800 becomes 42.
    if (p && g->FPDF_PageToDevice(p, 0, 0, d.w, d.h, 0, x, y, &dx, &dy))
        return {static_cast<float>(dx) / 16.0f, static_cast<float>(dy) / 16.0f};
    return {x, d.alto - y};
}

}  // namespace

std::string texto_de_codigo(unsigned int codigo) {
    std::string s;
    if (codigo > 0x10FFFF || (codigo >= 0xD800 && codigo <= 0xDFFF)) return s;
    motor::utf8::anadir(s, static_cast<char32_t>(codigo));
    return s;
}

Par pdf_a_vista(const Pagina& pagina, float x, float y) {
    auto g = pagina.documento().pdfium().bloquear();
    FPDF_PAGE p = pagina.crudo(g);
    return convertir(g, p, medir(g, p), x, y);
}

Afin afin_pagina(const Pagina& pagina) {
    auto g = pagina.documento().pdfium().bloquear();
    FPDF_PAGE p = pagina.crudo(g);
    Dispositivo d = medir(g, p);
    Par o = convertir(g, p, d, 0, 0);
    // The points lie 1000 units apart because each result is rounded to 1/16: over one unit that
    // step would distort the scale by about 6 %, over 1000 it hardly shows.
    Par x = convertir(g, p, d, 1000, 0);
    Par y = convertir(g, p, d, 0, 1000);
    return {(x[0] - o[0]) / 1000.0f, (x[1] - o[1]) / 1000.0f, (y[0] - o[0]) / 1000.0f,
            (y[1] - o[1]) / 1000.0f, o[0], o[1]};
}

Par aplicar_afin(const Afin& t, float x, float y) {
    return {t[0] * x + t[2] * y + t[4], t[1] * x + t[3] * y + t[5]};
}

Caja caja_caracter(const pdfium::Guardia& g, pdfium::FPDF_TEXTPAGE tp, int i, const Afin& t) {
    if (g->FPDFText_IsGenerated(tp, i) == 1) return {0, 0, 0, 0};
    FS_RECTF b{};
    if (!g->FPDFText_GetLooseCharBox(tp, i, &b)) return {0, 0, 0, 0};
    float izq = std::fmin(b.left, b.right), der = std::fmax(b.left, b.right);
    float abajo = std::fmin(b.bottom, b.top), arriba = std::fmax(b.bottom, b.top);
    // Written as a negation so that NaN sides are refused along with zero width.
    if (!(der > izq)) return {0, 0, 0, 0};
    Par p = aplicar_afin(t, izq, abajo);
    Par q = aplicar_afin(t, der, arriba);
    if (std::isnan(q[0]) || std::isnan(q[1])) q = p;
    // The corners are sorted again because the y flip or a page rotation can swap which one is
    // smaller.
    return {std::fmin(p[0], q[0]), std::fmin(p[1], q[1]), std::fmax(p[0], q[0]), std::fmax(p[1], q[1])};
}

Resultado<TextoPagina> caracteres_pagina(const Pagina& pagina) {
    // Done before taking the lock below, since afin_pagina locks PDFium on its own.
    Afin t = afin_pagina(pagina);
    BRV_PROBAR(pdfium::TextoPagina capa, pdfium::TextoPagina::cargar(pagina));
    auto g = pagina.documento().pdfium().bloquear();
    FPDF_TEXTPAGE tp = capa.crudo(g);
    const std::vector<char32_t> u = pdfium::unicode_de_pagina(g, capa);
    const int n = static_cast<int>(u.size());
    TextoPagina r;
    if (n < 1) return r;
    r.chars.reserve(u.size());
    r.cajas.reserve(u.size());
    auto caja = [&](int i) { return caja_caracter(g, tp, i, t); };
    for (int i = 0; i < n; ++i) {
        // Un carácter de dos mitades va entero en la primera, con la caja de las dos; la
        // segunda queda vacía y sin caja, y el índice sigue siendo el de PDFium.
        if (u[i] == pdfium::kMitadUnida) {
            r.chars.emplace_back();
            r.cajas.push_back({0, 0, 0, 0});
            continue;
        }
        r.chars.push_back(texto_de_codigo(u[i]));
        Caja c = caja(i);
        if (i + 1 < n && u[i + 1] == pdfium::kMitadUnida) {
            Caja d = caja(i + 1);
            // An empty half is {0, 0, 0, 0}; joining it with the other would stretch the box to
            // the page corner, so only the half with width counts.
            if (!(c[2] > c[0])) c = d;
            else if (d[2] > d[0])
                c = {std::fmin(c[0], d[0]), std::fmin(c[1], d[1]), std::fmax(c[2], d[2]), std::fmax(c[3], d[3])};
        }
        r.cajas.push_back(c);
    }
    return r;
}

namespace busqueda {

char32_t codigo_busqueda(char32_t c, bool mayusculas) {
    c = plegar_caracter(c);
    if (mayusculas) return c;
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    icu::UnicodeString u(static_cast<UChar32>(c));
    // The root locale keeps the result independent of the user's language; under Turkish rules "I"
    // would lower to a dotless i.
    u.toLower(icu::Locale::getRoot());
    if (u.length() == 0) return U' ';
    // Only the first code point is kept, so one character stays one: "İ" lowers to "i" plus a
    // combining dot and gives "i".
    return static_cast<char32_t>(u.char32At(0));
}

std::string_view recortar_blancos(std::string_view t) {
    std::size_t i = 0;
    while (i < t.size()) {
        char32_t c = 0;
        std::size_t n = motor::utf8::leer(t, i, c);
        if (n == 0 || !motor::utf8::es_espacio(c)) break;
        i += n;
    }
    std::size_t j = t.size();
    while (j > i) {
        // Retrocede al principio de la secuencia anterior.
        std::size_t k = j - 1;
        while (k > i && (static_cast<unsigned char>(t[k]) & 0xC0) == 0x80 && j - k < 4) --k;
        char32_t c = 0;
        // The sequence must end exactly at j. For E2 80 83, k has stepped back two bytes and leer
        // must report 3; otherwise trimming stops there.
        if (motor::utf8::leer(t, k, c) != j - k || !motor::utf8::es_espacio(c)) break;
        j = k;
    }
    // The result points into t, so the caller's text must outlive it.
    return t.substr(i, j - i);
}

}  // namespace busqueda

}  // namespace brevian::app
