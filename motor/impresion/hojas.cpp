/*
 * Rearranges the pages of a PDF onto sheets of the chosen paper. componer_hojas is the entry: it
 * checks the paper, reads the first page as the reference for orientation and picks a path by
 * mode, passing PDF bytes from step to step. Grids of several cells are laid out by PDFium in
 * paginas_por_hoja; one page per sheet is done by ajustar_a_hojas, which edits the PDF objects
 * directly. Booklets and posters first reorder, repeat or crop the pages and then join one of
 * those two paths.
 */
#include "motor/impresion/hojas.hpp"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <memory>

#include "motor/comun/documento.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/paginas/paginas.hpp"
#include "motor/pdf/filtros.hpp"

namespace brevian::motor::impresion {

namespace {

using pdfium::Documento;

Resultado<Documento> abrir(const pdfium::Pdfium& p, std::string_view bytes) {
    return Documento::abrir(p, std::make_shared<const std::string>(bytes));
}

struct Tamano {
    float ancho = 0, alto = 0;
};

Resultado<Tamano> primera_pagina(const pdfium::Pdfium& p, std::string_view bytes) {
    BRV_PROBAR(auto doc, abrir(p, bytes));
    BRV_PROBAR(auto pag, pdfium::Pagina::cargar(doc, 0));
    return Tamano{pag.ancho(), pag.alto()};
}

uint64_t contar_paginas(const Documento& d) { return static_cast<uint64_t>(std::max(d.paginas(), 0)); }

// ¿Alguna página pasa de la hoja en más de medio punto?
bool alguna_pagina_mayor(const Documento& d, float ancho, float alto) {
    for (int i = 0; i < d.paginas(); ++i) {
        auto t = d.tamano_pagina(i);
        if (!t) continue;
        // Width is held against width: an A4 landscape page exceeds a portrait A4 sheet, 841.89
        // against 595.28. Pages whose size cannot be read do not count.
        if (t->width > ancho + 0.5f || t->height > alto + 0.5f) return true;
    }
    return false;
}

}  // namespace

bool orientacion_pedida(std::string_view orientacion, bool automatica) {
    if (orientacion == "vertical") return false;
    if (orientacion == "horizontal") return true;
    return automatica;
}

// n has to be a multiple of 4, which the caller sees to by padding. Each turn gives one folded
// sheet, front pair and back pair: with n = 8, 7 0 1 6 and then 5 2 3 4. With a remainder, pages
// from the middle would be left out.
std::vector<uint64_t> orden_folleto(uint64_t n) {
    std::vector<uint64_t> r;
    r.reserve(n);
    for (uint64_t s = 0; s < n / 4; ++s) {
        r.push_back(n - 1 - 2 * s);
        r.push_back(2 * s);
        r.push_back(2 * s + 1);
        r.push_back(n - 2 - 2 * s);
    }
    return r;
}

// Pieces go by rows from the top left, while y grows upwards in a PDF, so rows are subtracted from
// c[3]. For 0 0 600 800 with t = 2, piece 1 is 300 400 600 800.
std::array<float, 4> pieza_poster(std::array<float, 4> c, unsigned t, unsigned k) {
    unsigned fila = k / t, columna = k % t;
    float ancho = (c[2] - c[0]) / static_cast<float>(t), alto = (c[3] - c[1]) / static_cast<float>(t);
    return {c[0] + static_cast<float>(columna) * ancho, c[3] - static_cast<float>(fila + 1) * alto,
            c[0] + static_cast<float>(columna + 1) * ancho, c[3] - static_cast<float>(fila) * alto};
}

namespace {

// FPDF_FILEWRITE que junta los bloques en una cadena.
struct Escritor {
    // Must stay the first member: PDFium hands back a pointer to it, and escribir_bloque converts
    // that into the Escritor around it.
    pdfium::FPDF_FILEWRITE base;
    std::string* destino;
};
int escribir_bloque(pdfium::FPDF_FILEWRITE* yo, const void* datos, unsigned long tam) {
    reinterpret_cast<Escritor*>(yo)->destino->append(static_cast<const char*>(datos), tam);
    return 1;
}

}  // namespace

Resultado<std::string> paginas_por_hoja(const pdfium::Pdfium& p, std::string_view bytes, float ancho, float alto,
                                        unsigned columnas, unsigned filas) {
    BRV_PROBAR(auto fuente, abrir(p, bytes));
    auto g = p.bloquear();
    // The result is a new document that this function owns, so it is closed below before ok is
    // checked and a failed save does not leave it open.
    pdfium::FPDF_DOCUMENT hojas = g->FPDF_ImportNPagesToOne(fuente.crudo(g), ancho, alto, columnas, filas);
    if (!hojas)
        return fallo("PDFium no pudo poner las páginas en las hojas: {}", pdfium::texto_error_pdfium(g->FPDF_GetLastError()));
    std::string salida;
    Escritor e{{1, &escribir_bloque}, &salida};
    bool ok = g->FPDF_SaveAsCopy(hojas, &e.base, pdfium::FPDF_NO_INCREMENTAL);
    g->FPDF_CloseDocument(hojas);
    if (!ok) return fallo("PDFium no pudo escribir el documento");
    return salida;
}

namespace {

// Matriz que lleva la caja visible de una página, con su giro, a una hoja de ancho × alto:
// ampliada o reducida sin deformar y centrada.
std::array<double, 6> matriz_ajuste(Rectangulo c, int64_t giro, double ancho, double alto) {
    double a = 1, b = 0, cc = 0, d = 1, e = -c.x0, f = -c.y0;
    double w = c.x1 - c.x0, h = c.y1 - c.y0;
    // Brings the angle into 0 to 359, so -90 becomes 270; one that is not a multiple of 90 is
    // drawn unturned. The cases turn the box clockwise and put its lower left corner back at the
    // origin, swapping w and h for quarter turns.
    switch (((giro % 360) + 360) % 360) {
        case 90: a = 0, b = -1, cc = 1, d = 0, e = -c.y0, f = c.x1, std::swap(w, h); break;
        case 180: a = -1, b = 0, cc = 0, d = -1, e = c.x1, f = c.y1; break;
        case 270: a = 0, b = 1, cc = -1, d = 0, e = c.y1, f = -c.x0, std::swap(w, h); break;
        default: break;
    }
    // The tighter side decides. Letter on A4: the smaller of 0.973 and 1.063 is 0.973, which
    // leaves 35.8 points above and below. e and f are scaled too, because the shift to the origin
    // comes before the scaling.
    double s = std::min(ancho / w, alto / h);
    double tx = (ancho - w * s) / 2, ty = (alto - h * s) / 2;
    return {s * a, s * b, s * cc, s * d, s * e + tx, s * f + ty};
}

}  // namespace

Resultado<std::string> ajustar_a_hojas(std::string_view bytes, float ancho, float alto) {
    BRV_PROBAR(pdf::Documento doc, cargar_documento(bytes));
    for (pdf::IdObjeto id : ids_de_paginas_documento(doc)) {
        Rectangulo caja{0, 0, 612, 792};
        if (auto v = atributo_heredado(doc, id, "MediaBox"))
            if (auto r = leer_rectangulo(doc, *v)) caja = *r;
        if (auto v = atributo_heredado(doc, id, "CropBox"))
            if (auto r = leer_rectangulo(doc, *v))
                caja = {std::max(caja.x0, r->x0), std::max(caja.y0, r->y0), std::min(caja.x1, r->x1),
                        std::min(caja.y1, r->y1)};
        // Written as a negated >= so that NaN is caught too. Such a page is left as it was, since
        // a side near zero would make the scale in matriz_ajuste explode.
        if (!(caja.x1 - caja.x0 >= 1.0f) || !(caja.y1 - caja.y0 >= 1.0f)) continue;
        std::string contenido;
        for (pdf::IdObjeto c : doc.contenidos_pagina(id)) {
            const pdf::Objeto* o = doc.objeto(c);
            const pdf::Flujo* fl = o ? o->como_flujo() : nullptr;
            if (!fl) continue;
            // Decoded one by one, because each stream has its own filters, and joined with a line
            // break so that the last token of one does not merge with the first of the next.
            BRV_PROBAR(std::string datos, doc.datos_planos(*fl));
            contenido += datos;
            contenido += "\n";
        }
        pdf::Diccionario forma;
        forma.anadir("Type", pdf::Objeto::nombre("XObject"));
        forma.anadir("Subtype", pdf::Objeto::nombre("Form"));
        forma.anadir("BBox", pdf::Objeto(pdf::Array{real_pdf(caja.x0), real_pdf(caja.y0), real_pdf(caja.x1),
                                                    real_pdf(caja.y1)}));
        // The names the content uses for fonts and images must resolve inside the form, since the
        // page gets new Resources that hold just BrvHoja.
        if (auto r = atributo_heredado(doc, id, "Resources")) forma.anadir("Resources", *r);
        forma.anadir("Filter", pdf::Objeto::nombre("FlateDecode"));
        pdf::IdObjeto xobjeto =
            doc.anadir(pdf::Objeto(pdf::Flujo(std::move(forma), pdf::codificar_flate(contenido, 6))));
        auto m = matriz_ajuste(caja, giro_de_pagina(doc, id), ancho, alto);
        std::string dibujo = formatear("q {} {} {} {} {} {} cm /BrvHoja Do Q\n", decimal(m[0], 6), decimal(m[1], 6),
                                       decimal(m[2], 6), decimal(m[3], 6), decimal(m[4], 4), decimal(m[5], 4));
        pdf::IdObjeto flujo = doc.anadir(pdf::Objeto(pdf::Flujo(pdf::Diccionario{}, std::move(dibujo))));
        pdf::Diccionario xo;
        xo.anadir("BrvHoja", pdf::Objeto(xobjeto));
        pdf::Diccionario recursos;
        recursos.anadir("XObject", pdf::Objeto(std::move(xo)));
        BRV_PROBAR(pdf::Diccionario * d, pdf::diccionario_mut(doc, id));
        // These entries describe the old page in its own coordinates. The crop and the turn
        // already went into the BBox and the matrix, so both have to be read before this point.
        for (const char* clave : {"CropBox", "BleedBox", "TrimBox", "ArtBox", "Rotate", "Annots", "UserUnit"})
            d->quitar(clave);
        d->fijar("MediaBox", pdf::Objeto(pdf::Array{pdf::Objeto(0), pdf::Objeto(0), real_pdf(ancho), real_pdf(alto)}));
        d->fijar("Resources", pdf::Objeto(std::move(recursos)));
        d->fijar("Contents", pdf::Objeto(flujo));
    }
    doc.podar();
    return guardar_documento(std::move(doc));
}

namespace {

// Cada página de `bytes` pasa a ser la pieza que le toca de su página de origen: las
// t × t copias seguidas de una página se recortan, en una sola pasada, a sus piezas. La
// pieza queda como caja de medios y de recorte, así que quien ponga la página en una hoja
// solo ve la pieza.
Resultado<std::string> recortar_piezas(std::string_view bytes, unsigned t) {
    BRV_PROBAR(pdf::Documento doc, cargar_documento(bytes));
    auto ids = ids_de_paginas_documento(doc);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        Rectangulo media{0, 0, 612, 792};
        if (auto v = atributo_heredado(doc, ids[i], "MediaBox"))
            if (auto r = leer_rectangulo(doc, *v)) media = *r;
        // Relies on the order built by the poster mode, t × t copies of a page in a row: with t =
        // 2, index 5 is piece 1 of the second original page.
        auto k = static_cast<unsigned>(i % (std::size_t{t} * t));
        auto c = pieza_poster({media.x0, media.y0, media.x1, media.y1}, t, k);
        if (!(c[2] - c[0] >= 1.0f) || !(c[3] - c[1] >= 1.0f))
            return fallo("el recorte deja la página {} vacía", i + 1);
        BRV_PROBAR(pdf::Diccionario * d, pdf::diccionario_mut(doc, ids[i]));
        pdf::Array caja{real_pdf(c[0]), real_pdf(c[1]), real_pdf(c[2]), real_pdf(c[3])};
        d->fijar("MediaBox", pdf::Objeto(caja));
        d->fijar("CropBox", pdf::Objeto(std::move(caja)));
    }
    return guardar_documento(std::move(doc));
}

}  // namespace

Resultado<std::string> componer_hojas(const pdfium::Pdfium& p, std::string_view bytes, const OpcionesHojas& o) {
    float a = o.papel[0], b = o.papel[1];
    // Comparisons with NaN are false, so the tests against 1 would let it through without
    // isfinite.
    if (!std::isfinite(a) || !std::isfinite(b) || a < 1.0f || b < 1.0f)
        return fallo("el papel no es válido: {} × {} puntos (cada lado, de 1 punto en adelante)", a, b);
    float corto = std::min(a, b), largo = std::max(a, b);
    auto hoja = [&](bool apaisada) { return apaisada ? Tamano{largo, corto} : Tamano{corto, largo}; };
    // PDFium copia las páginas tal cual cuando la rejilla es de una: ese caso lo hace
    // ajustar_a_hojas.
    auto en_hojas = [&](std::string_view pdf, unsigned columnas, unsigned filas, bool apaisada) {
        Tamano h = hoja(apaisada);
        if (columnas == 1 && filas == 1) return ajustar_a_hojas(pdf, h.ancho, h.alto);
        return paginas_por_hoja(p, pdf, h.ancho, h.alto, columnas, filas);
    };

    BRV_PROBAR(Tamano ref, primera_pagina(p, bytes));
    bool ancha = ref.ancho > ref.alto;

    if (o.modo == "real") return std::string(bytes);
    if (o.modo == "ajustar") return en_hojas(bytes, 1, 1, orientacion_pedida(o.orientacion, ancha));
    if (o.modo == "varias") {
        unsigned columnas = std::max<unsigned>(o.por_hoja[0], 1), filas = std::max<unsigned>(o.por_hoja[1], 1);
        // Two columns by one row give landscape sheets and a square grid portrait ones, unless the
        // orientation was asked for. A zero in por_hoja counts as 1.
        return en_hojas(bytes, columnas, filas, orientacion_pedida(o.orientacion, columnas > filas));
    }
    if (o.modo == "reducir") {
        BRV_PROBAR(auto doc, abrir(p, bytes));
        bool apaisada = orientacion_pedida(o.orientacion, ancha);
        Tamano h = hoja(apaisada);
        if (alguna_pagina_mayor(doc, h.ancho, h.alto)) return en_hojas(bytes, 1, 1, apaisada);
        return std::string(bytes);
    }
    if (o.modo == "folleto") {
        uint64_t n;
        {
            BRV_PROBAR(auto doc, abrir(p, bytes));
            n = contar_paginas(doc);
        }
        std::string actual(bytes);
        // Six pages become eight. The blanks go at the end, in the size of the first page, until
        // orden_folleto can fill whole folded sheets.
        while (n % 4 != 0) {
            BRV_PROBAR(actual, insertar_en_blanco_pdf(p, actual, n, ref.ancho, ref.alto));
            ++n;
        }
        BRV_PROBAR(std::string ordenado, extraer_paginas_pdf(p, actual, orden_folleto(n)));
        // Two pages side by side on a landscape sheet, whatever orientation was asked for: eight
        // pages give four sheet faces.
        return en_hojas(ordenado, 2, 1, true);
    }
    if (o.modo == "poster") {
        unsigned t = std::clamp<unsigned>(o.poster, 2, 6);
        uint64_t n;
        {
            BRV_PROBAR(auto doc, abrir(p, bytes));
            n = contar_paginas(doc);
        }
        std::vector<uint64_t> lista;
        lista.reserve(n * t * t);
        for (uint64_t i = 0; i < n; ++i) lista.insert(lista.end(), std::size_t{t} * t, i);
        BRV_PROBAR(std::string repetidas, extraer_paginas_pdf(p, bytes, lista));
        BRV_PROBAR(std::string piezas, recortar_piezas(repetidas, t));
        // A piece keeps the proportions of its page, as both sides are divided by t, so the
        // orientation taken from the first page also suits its pieces.
        return en_hojas(piezas, 1, 1, orientacion_pedida(o.orientacion, ancha));
    }
    return fallo("modo de impresión desconocido: {}", o.modo);
}

}  // namespace brevian::motor::impresion
