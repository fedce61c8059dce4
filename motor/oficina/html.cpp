// Una página HTML autocontenida: cada página del PDF es una hoja de su tamaño, con su
// encabezado y pie, el texto como párrafos y listas, tablas, columnas e imágenes en Base64.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include <unicode/uchar.h>

#include "motor/comun/texto_pdf.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/oficina/apoyo.hpp"
#include "motor/oficina/escritores.hpp"

namespace brevian::motor::oficina {

namespace {

// Lengths from the model are written as CSS points, with no unit conversion.
std::string L(float v) { return decimal(v, 1) + "pt"; }

// Keeps a reference to the model, so it must not outlive it. numero_pagina counts from 1.
struct ContextoPaginaHtml {
    const ModeloDocumento& modelo;
    uint64_t numero_pagina;
    uint64_t total_paginas;
};

// El nombre de la fuente viene del PDF: en CSS solo quedan letras, cifras, espacios, guiones,
// guiones bajos y puntos, para que ninguna comilla, barra, llave o punto y coma cierre la
// declaración.
std::string nombre_seguro(std::string_view fuente) {
    std::string r;
    for (std::size_t i = 0; i < fuente.size();) {
        // siguiente moves i forward, hence the loop header has no increment. u_isalnum works on
        // Unicode, so accented letters stay.
        char32_t c = utf8::siguiente(fuente, i);
        if (u_isalnum(static_cast<UChar32>(c)) || c == U' ' || c == U'-' || c == U'_' || c == U'.') utf8::anadir(r, c);
    }
    return r;
}

// The tests are case-sensitive substring searches and their order matters: the monospaced flag or
// "Courier" wins over the sans names, and whatever matches none is serif. "OpenSans-Bold" gives
// sans-serif. The result contains single quotes, and the callers pass it through escapar_xml.
std::string familia_css(const TramoModelo& t) {
    const std::string& f = t.fuente;
    auto tiene = [&](const char* s) { return f.find(s) != std::string::npos; };
    const char* generica = t.monoespaciada || tiene("Courier") ? "monospace"
                           : tiene("Arial") || tiene("Sans") || tiene("Helvetica") || tiene("Inter") ? "sans-serif"
                                                                                                     : "serif";
    return formatear("'{}',{}", nombre_seguro(f), generica);
}

// Writes just the properties that differ from the document's font, its base size and black; a run
// with no differences goes out without a span.
std::string tramos_a_html(const ContextoPaginaHtml& cx, const std::vector<TramoModelo>& tramos) {
    const ModeloDocumento& m = cx.modelo;
    std::string r;
    std::string pagina, total;
    // The page fields are single marker characters in the text; encoded as UTF-8 they can be
    // searched for as bytes.
    utf8::anadir(pagina, kCampoPagina);
    utf8::anadir(total, kCampoPaginas);
    for (const auto& t : tramos) {
        std::string estilo;
        if (t.fuente != m.fuente) estilo += "font-family:" + escapar_xml(familia_css(t)) + ";";
        // The tolerance absorbs small measuring differences: with a base of 12, a run of 12.1 adds
        // nothing and one of 12.5 does.
        if (std::fabs(t.tamano - m.tamano_base) > 0.2f) estilo += "font-size:" + L(t.tamano) + ";";
        if (t.negrita) estilo += "font-weight:bold;";
        if (t.cursiva) estilo += "font-style:italic;";
        if (t.color != Color{0, 0, 0}) estilo += "color:#" + hexadecimal(t.color, false) + ";";
        // Escaping has to come before the line breaks are inserted, or the <br> tags would be
        // escaped too.
        std::string texto = escapar_xml(t.texto);
        // Un salto de línea del texto se vería como un espacio.
        for (std::size_t k = texto.find('\n'); k != std::string::npos; k = texto.find('\n', k)) texto.replace(k, 1, "<br>");
        // On page 3 of 12 the markers become "3" and "12". The search resumes after the inserted
        // number, so it is not scanned again.
        for (auto [campo, valor] : {std::pair{&pagina, cx.numero_pagina}, std::pair{&total, cx.total_paginas}}) {
            std::string v = std::to_string(valor);
            for (std::size_t k = texto.find(*campo); k != std::string::npos; k = texto.find(*campo, k + v.size()))
                texto.replace(k, campo->size(), v);
        }
        r += estilo.empty() ? texto : formatear("<span style=\"{}\">{}</span>", estilo, texto);
    }
    return r;
}

// The three spans are written even when empty: space-between places them by position, and the
// style sheet centres the second one.
std::string linea_fija_html(const ContextoPaginaHtml& cx, const LineaFija& l) {
    return formatear("<div class=\"fija\"><span>{}</span><span>{}</span><span>{}</span></div>",
                     tramos_a_html(cx, l.izquierda), tramos_a_html(cx, l.centro), tramos_a_html(cx, l.derecha));
}

// x is the left edge of the container, in the same coordinates as p.izquierda. With sin_margenes
// the list or the cell takes charge of the spacing, and x goes unused.
std::string parrafo_html(const ContextoPaginaHtml& cx, const ParrafoModelo& p, float x, bool sin_margenes,
                         std::string_view e, bool en_celda = false) {
    // Indexed by the numeric value of the alignment, so the order of these strings must follow the
    // enum.
    static constexpr const char* kAlin[] = {"left", "justify", "center", "right"};
    std::string s = formatear("text-align:{};", kAlin[static_cast<int>(p.alineacion) & 3]);
    if (!sin_margenes) {
        if (p.espacio_antes > 0.5f) s += "margin-top:" + L(p.espacio_antes) + ";";
        bool izquierda = p.alineacion == AlineacionModelo::Izquierda || p.alineacion == AlineacionModelo::Justificada;
        // With the paragraph at 108 and x at 72 the margin is 36pt. Centred and right-aligned text
        // gets none, since its left edge already results from the alignment.
        if (std::fabs(p.izquierda - x) > 0.5f && !p.marcador && izquierda) s += "margin-left:" + L(p.izquierda - x) + ";";
        if (!p.marcador && std::fabs(p.primera_linea) > 0.5f) s += "text-indent:" + L(p.primera_linea) + ";";
    }
    // Como en el DOCX y el RTF: una línea sola de un título o de una celda, a interlineado
    // sencillo (la fila ya da su alto).
    if (p.lineas > 1 || !(p.nivel_titulo || en_celda)) s += "line-height:" + L(p.interlineado) + ";";
    // Browsers make headings bold and larger by default, so both are reset here: the size comes
    // from the run with most characters, or the base size if there is none, and bold is left to
    // the runs.
    if (e.starts_with("h")) {
        auto dom = texto_con_mas_caracteres(p.tramos);
        s += "font-size:" + L(dom ? p.tramos[*dom].tamano : cx.modelo.tamano_base) + ";font-weight:normal;";
    }
    return formatear("<{} style=\"{}\">{}</{}>", e, s, tramos_a_html(cx, p.tramos), e);
}

template <class Ps>
std::string parrafos_html(const ContextoPaginaHtml& cx, const Ps& ps, float x) {
    std::string r;
    // Lists still open, from outermost to innermost, with their level and the tag that closes
    // them.
    std::vector<std::pair<uint8_t, const char*>> pila;
    auto cerrar = [&] {
        r += formatear("</{}>", pila.back().second);
        pila.pop_back();
    };
    for (const ParrafoModelo* p : ps) {
        // A paragraph without a marker closes all the lists. If numbering goes on after it at 3, a
        // new list opens with start="3".
        if (!p->marcador) {
            while (!pila.empty()) cerrar();
            const char* e = p->nivel_titulo == 1 ? "h1" : p->nivel_titulo == 2 ? "h2" : p->nivel_titulo == 3 ? "h3" : "p";
            r += parrafo_html(cx, *p, x, false, e);
            continue;
        }
        const MarcadorLista& mk = *p->marcador;
        const char* lista = mk.numerada ? "ol" : "ul";
        // Closes lists until the item fits or a new one must open. For bullet levels 0, 1, 0, the
        // second item opens an inner list and the third closes it and reuses the outer one. A
        // change between ul and ol at the same level closes the old list and opens another.
        while (true) {
            if (pila.empty() || pila.back().first < mk.nivel) {
                std::string tipo;
                if (mk.estilo == U'A' || mk.estilo == U'I' || mk.estilo == U'a' || mk.estilo == U'i')
                    tipo = formatear(" type=\"{}\"", static_cast<char>(mk.estilo));
                std::string inicio = mk.numerada && mk.numero != 1 ? formatear(" start=\"{}\"", mk.numero) : "";
                // Just the outermost list is shifted from x; inner ones start from their parent's
                // padding. With x at 72, marker at 90 and text at 108, margin and padding are both
                // 18pt; text at 96 would get the 12pt minimum padding, which leaves room for the
                // marker.
                float izq = pila.empty() ? std::max(0.0f, mk.x - x) : 0.0f;
                // The first item's space before becomes the list's top margin, because
                // parrafo_html omits it for items.
                r += formatear("<{}{}{} style=\"margin:{} 0 0 {};padding-left:{}\">", lista, tipo, inicio, L(p->espacio_antes),
                               L(izq), L(std::max(p->izquierda - mk.x, 12.0f)));
                pila.push_back({mk.nivel, lista});
                break;
            }
            if (pila.back().first == mk.nivel && std::string_view(pila.back().second) == lista) break;
            cerrar();
        }
        r += parrafo_html(cx, *p, x, true, "li");
    }
    while (!pila.empty()) cerrar();
    return r;
}

std::string tabla_html(const ContextoPaginaHtml& cx, const TablaModelo& t) {
    float suma = 0;
    for (float w : t.anchos) suma += w;
    // The width is the sum of the columns because table-layout:fixed shares out space from the
    // declared widths, not the content. The left margin is relative to the page margin, so it is
    // negative for a table that starts further left.
    std::string s = formatear("<table class=\"{}\" style=\"margin-top:{};margin-left:{};width:{}\"><colgroup>",
                              t.bordes ? "t b" : "t", L(t.espacio_antes), L(t.x0 - cx.modelo.margen_izquierdo), L(suma));
    for (float w : t.anchos) s += formatear("<col style=\"width:{}\">", L(w));
    s += "</colgroup>";
    for (const auto& f : t.filas) {
        // A row height in CSS acts as a minimum: a row of 20 is written as 18pt and grows if its
        // text needs more.
        s += formatear("<tr style=\"height:{}\">", L(f.alto * 0.9f));
        for (const auto& c : f.celdas) {
            std::string atr;
            if (c.abarca > 1) atr += formatear(" colspan=\"{}\"", c.abarca);
            if (c.sombreado) atr += formatear(" style=\"background:#{}\"", hexadecimal(*c.sombreado, false));
            s += formatear("<td{}>", atr);
            for (const auto& p : c.parrafos) s += parrafo_html(cx, p, 0, true, "p", true);
            s += "</td>";
        }
        s += "</tr>";
    }
    return s + "</table>";
}

std::string imagen_html(const ContextoPaginaHtml& cx, const PaginaModelo& pg, const ImagenModelo& m) {
    const ModeloDocumento& md = cx.modelo;
    float cw = pg.ancho - md.margen_izquierdo - md.margen_derecho;
    // Images are narrowed to the space between margins; as no height is written, the browser keeps
    // their proportions. If that space is NaN, the image's own width is used.
    float w = std::isnan(cw) ? m.x1 - m.x0 : std::min(m.x1 - m.x0, cw);
    // Keeps the image inside the right margin: with 451 available, one 300 wide that starts 228
    // from the margin moves to 151. The zero goes first in std::max because a NaN second argument
    // then yields zero.
    float izq = std::min(std::max(0.0f, cw - w), std::max(0.0f, m.x0 - md.margen_izquierdo));
    return formatear("<img alt=\"\" style=\"width:{};margin:{} 0 0 {}\" src=\"data:image/{};base64,{}\">", L(w),
                     L(m.espacio_antes), L(izq), m.jpeg ? "jpeg" : "png", codificar_base64(m.datos));
}

}  // namespace

// The body rule sets the font, size and colour that tramos_a_html leaves out when they match, so
// the two must change together.
std::string escribir_html(const ModeloDocumento& m) {
    TramoModelo base;
    base.fuente = m.fuente;
    std::string r = "<!doctype html>\n";
    r += formatear("<html lang=\"es\"><head><meta charset=\"utf-8\"><meta name=\"generator\" content=\"Brevian\"><title>{}</title>\n",
                   escapar_xml(m.titulo ? *m.titulo : "Documento"));
    r += "<style>\n";
    r += formatear("body{margin:0;background:#e8e8e8;font-family:{};font-size:{};color:#000}\n", escapar_xml(familia_css(base)),
                   L(m.tamano_base));
    // With border-box the padding counts inside the width, so the sheet keeps the width of the PDF
    // page.
    r += ".pagina{box-sizing:border-box;background:#fff;margin:16px auto;box-shadow:0 1px 4px rgba(0,0,0,.25);position:relative}\n";
    r += ".pagina p,.pagina li,.pagina h1,.pagina h2,.pagina h3{margin:0}\n";
    r += ".fija{display:flex;justify-content:space-between;font-size:9pt}\n";
    r += ".fija span:nth-child(2){text-align:center}\n";
    // Header and footer are placed against .pagina, which is position:relative, and so do not push
    // the body text.
    r += formatear(".enc{position:absolute;left:{};right:{};top:18pt}\n", L(m.margen_izquierdo), L(m.margen_derecho));
    r += formatear(".pie{position:absolute;left:{};right:{};bottom:18pt}\n", L(m.margen_izquierdo), L(m.margen_derecho));
    r += "table.t{border-collapse:collapse;table-layout:fixed}\n";
    r += "table.t td{padding:0 3pt;vertical-align:middle}\n";
    r += "table.b td{border:0.75pt solid #000}\n";
    r += "img{display:block}\n";
    // Al imprimir, cada página en una hoja de su tamaño y sin los márgenes del navegador, que
    // ya están dentro de la página.
    float ancho = m.paginas.empty() ? 595.0f : m.paginas.front().ancho;
    // Without pages the size is A4 in points, which also avoids calling front() on an empty
    // vector.
    float alto = m.paginas.empty() ? 842.0f : m.paginas.front().alto;
    r += formatear("@page{size:{} {};margin:0}\n", L(ancho), L(alto));
    r += "@media print{body{background:none}.pagina{margin:0;box-shadow:none;break-after:page}}\n";
    r += "</style></head><body>\n";
    for (std::size_t i = 0; i < m.paginas.size(); ++i) {
        const PaginaModelo& pg = m.paginas[i];
        ContextoPaginaHtml cx{m, i + 1, m.paginas.size()};
        // min-height lets the sheet grow when the browser's text takes more room than in the PDF.
        r += formatear("<section class=\"pagina\" style=\"width:{};min-height:{};padding:{} {} {} {}\">", L(pg.ancho), L(pg.alto),
                       L(m.margen_superior), L(m.margen_derecho), L(margenes_escritos(m, pg.alto).abajo), L(m.margen_izquierdo));
        if (!pg.encabezado.empty()) {
            r += "<header class=\"enc\">";
            for (const auto& l : pg.encabezado) r += linea_fija_html(cx, l);
            r += "</header>";
        }
        // Consecutive paragraphs are gathered because parrafos_html can only continue a list among
        // those it receives in one call. The pointers refer to pg.bloques, which does not change
        // meanwhile.
        std::vector<const ParrafoModelo*> juntos;
        auto volcar = [&] {
            if (juntos.empty()) return;
            r += parrafos_html(cx, juntos, m.margen_izquierdo);
            juntos.clear();
        };
        for (const auto& b : pg.bloques) {
            if (const auto* p = std::get_if<ParrafoModelo>(&b)) {
                juntos.push_back(p);
                continue;
            }
            // Pending paragraphs go out before the table, image or columns, to keep the order of
            // the page.
            volcar();
            if (const auto* t = std::get_if<TablaModelo>(&b)) r += tabla_html(cx, *t);
            if (const auto* img = std::get_if<ImagenModelo>(&b)) r += imagen_html(cx, pg, *img);
            if (const auto* c = std::get_if<ColumnasModelo>(&b)) {
                std::vector<const ParrafoModelo*> ps;
                for (const auto& p : c->parrafos) ps.push_back(&p);
                // Indents are measured from c->x0, the left edge of the column block, not from the
                // page margin.
                r += formatear("<div style=\"column-count:{};column-gap:{};margin-top:{}\">{}</div>", c->columnas,
                               L(c->separacion), L(c->espacio_antes), parrafos_html(cx, ps, c->x0));
            }
        }
        // Writes the paragraphs that follow the last block of another kind.
        volcar();
        if (!pg.pie.empty()) {
            r += "<footer class=\"pie\">";
            for (const auto& l : pg.pie) r += linea_fija_html(cx, l);
            r += "</footer>";
        }
        r += "</section>\n";
    }
    r += "</body></html>\n";
    return r;
}

}  // namespace brevian::motor::oficina
