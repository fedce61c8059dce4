// Documento RTF en ASCII de 7 bits: tablas de fuentes y colores, encabezado y pie con
// campos de página, párrafos, tablas, imágenes y secciones de columnas.
#include <algorithm>
#include <cmath>

#include "motor/comun/utf8.hpp"
#include "motor/comun/winansi.hpp"
#include "motor/oficina/apoyo.hpp"
#include "motor/oficina/escritores.hpp"

namespace brevian::motor::oficina {

namespace {

// Veinteavos de punto (twips), enteros.
std::string T(float puntos) {
    // RTF takes whole numbers as parameters, so the value is rounded: 56.7 points give 1134.
    int64_t twips = redondear(puntos * 20.0f);
    return std::to_string(twips);
}

// Turns UTF-8 into plain ASCII. The characters kCampoPagina and kCampoPaginas become PAGE and
// NUMPAGES fields, whose stored result \"1\" stands until the reader updates them. Other control
// characters, from 0x7F to 0x9F included, are dropped.
std::string escapar_rtf(std::string_view s) {
    std::string r;
    // There is no increment here because utf8::siguiente moves i past the character it reads.
    for (std::size_t i = 0; i < s.size();) {
        char32_t c = utf8::siguiente(s, i);
        // The space ends the control word and the reader swallows it; without it, a following
        // letter would become part of the word.
        if (c == U'\t') r += "\\tab ";
        else if (c == U'\n') r += "\\line ";
        else if (c == U'\\') r += "\\\\";
        else if (c == U'{') r += "\\{";
        else if (c == U'}') r += "\\}";
        else if (c == kCampoPagina) r += "{\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}";
        else if (c == kCampoPaginas) r += "{\\field{\\*\\fldinst NUMPAGES}{\\fldrslt 1}}";
        else if (c >= 0x20 && c <= 0x7E) r += static_cast<char>(c);
        else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) continue;
        else {
            auto unidad = [&](uint16_t u) { r += "\\u" + std::to_string(static_cast<int16_t>(u)) + "?"; };
            // Characters beyond 16 bits are written as a surrogate pair: U+1F600 leaves v = 0xF600
            // and gives 0xD83D and 0xDE00, that is -10179 and -8704.
            if (c >= 0x10000) {
                char32_t v = c - 0x10000;
                unidad(static_cast<uint16_t>(0xD800 + (v >> 10)));
                unidad(static_cast<uint16_t>(0xDC00 + (v & 0x3FF)));
            } else {
                unidad(static_cast<uint16_t>(c));
            }
        }
    }
    return r;
}

// Writes the body and, while doing so, collects the fonts and colours it meets. The tables that
// define those numbers can therefore be written only once the body is finished.
struct EscritorRtf {
    const ModeloDocumento& modelo;
    std::vector<std::string> fuentes;
    std::vector<Color> colores;
    // Width between the margins, in points; escribir_rtf sets it before any header, footer or
    // image is written.
    float ancho_texto = 0;

    // Returns the position of the font, adding it at the end if it is new. Entries are not moved
    // or removed afterwards, so numbers already written stay valid.
    std::size_t fuente(const std::string& f) {
        auto it = std::find(fuentes.begin(), fuentes.end(), f);
        if (it != fuentes.end()) return static_cast<std::size_t>(it - fuentes.begin());
        fuentes.push_back(f);
        return fuentes.size() - 1;
    }
    // Counts from 1, because entry 0 of the colour table is the empty one that stands for the
    // automatic colour.
    std::size_t color(const Color& c) {
        auto it = std::find(colores.begin(), colores.end(), c);
        if (it != colores.end()) return static_cast<std::size_t>(it - colores.begin()) + 1;
        colores.push_back(c);
        return colores.size();
    }

    // The braces confine the formatting to the run. \\fs counts half points, so 10.5 becomes 21,
    // and the space before the text ends the last control word.
    std::string tramos_rtf(const std::vector<TramoModelo>& ts) {
        std::string r;
        for (const auto& t : ts) {
            std::size_t f = fuente(t.fuente), c = color(t.color);
            r += formatear("{\\f{}\\fs{}\\cf{}{}{} {}}", f, redondear(t.tamano * 2.0f), c, t.negrita ? "\\b" : "",
                           t.cursiva ? "\\i" : "", escapar_rtf(t.texto));
        }
        return r;
    }

    // Places the three pieces with a centred tab stop at half the width and a right one at the
    // full width. With a right piece but no centre, both tabs are still written, so that the right
    // piece reaches the second stop.
    std::string linea_fija_rtf(const LineaFija& l) {
        std::string r = formatear("\\pard\\plain\\tqc\\tx{}\\tqr\\tx{} ", T(ancho_texto * 0.5f), T(ancho_texto));
        r += tramos_rtf(l.izquierda);
        if (!l.centro.empty() || !l.derecha.empty()) r += "\\tab " + tramos_rtf(l.centro);
        if (!l.derecha.empty()) r += "\\tab " + tramos_rtf(l.derecha);
        return r + "\\par\n";
    }

    // `origen` is the x from which the indent is measured: the margin for normal text, the left
    // edge of the block for columns. Inside a table there is no indent and no closing \\par, since
    // tabla_rtf separates or ends the paragraph. The negative \\sl means exact spacing: 14.4
    // points give \\sl-288.
    std::string parrafo_rtf(const ParrafoModelo& p, bool en_tabla, bool salto, float origen) {
        static constexpr const char* kAlin[] = {"\\ql", "\\qj", "\\qc", "\\qr"};
        std::string r = "\\pard\\plain";
        if (en_tabla) r += "\\intbl";
        if (salto) r += "\\pagebb";
        // Model levels start at 1 and outline levels at 0. \\keepn keeps the title on the page of
        // the paragraph that follows.
        if (p.nivel_titulo) r += formatear("\\outlinelevel{}\\keepn", int{*p.nivel_titulo} - 1);
        r += kAlin[static_cast<int>(p.alineacion) & 3];
        if (!en_tabla) {
            // Alignment alone places centred and right-aligned text; an indent on top of it would
            // shift the line.
            bool cero = !p.marcador && (p.alineacion == AlineacionModelo::Centrada || p.alineacion == AlineacionModelo::Derecha);
            std::string izq = cero ? "0" : T(p.izquierda - origen);
            r += formatear("\\li{}\\fi{}\\sb{}", izq, T(p.primera_linea), T(p.espacio_antes));
            // The stop at the left indent makes the tab after the marker land where the following
            // lines begin.
            if (p.marcador) r += "\\tx" + izq;
        }
        // Como en el DOCX: una línea sola de un título o de una celda, a interlineado sencillo.
        if (!((p.nivel_titulo || en_tabla) && p.lineas < 2)) r += formatear("\\sl-{}\\slmult0", T(p.interlineado));
        r += ' ';
        if (p.marcador && !p.tramos.empty()) {
            TramoModelo m = p.tramos.front();
            // The marker copies the font, size and colour of the first run but not its bold or
            // italic.
            m.negrita = m.cursiva = false;
            m.texto = (p.marcador->numerada || p.marcador->de_texto ? p.marcador->texto : std::string("\u2022")) + "\t";
            r += tramos_rtf({m});
        }
        r += tramos_rtf(p.tramos);
        if (!en_tabla) r += "\\par\n";
        return r;
    }

    std::string tabla_rtf(const TablaModelo& t, bool salto) {
        std::string r;
        // \\pagebb belongs to paragraphs and a row cannot carry it, so a paragraph 1 point high
        // brings the page break before the table.
        if (salto) r += "\\pard\\plain\\pagebb\\sl-20\\slmult0 {\\fs2 }\\par\n";
        int64_t desplazamiento = redondear((t.x0 - modelo.margen_izquierdo) * 20.0f);
        for (const auto& f : t.filas) {
            // A positive \\trrh is a minimum height, so the row can still grow; 0.9 of the
            // measured height leaves some slack for that.
            r += formatear("\\trowd\\trgaph57\\trleft{}\\trrh{}", desplazamiento, T(f.alto * 0.9f));
            int64_t borde = desplazamiento;
            for (const auto& c : f.celdas) {
                float suma = 0;
                // \\cellx holds the right edge of the cell, not its width, so widths accumulate in
                // `borde`. With widths 100, 50 and 80, a cell at column 1 spanning 2 adds 130
                // points, or 2600 twips. The bound keeps the sum inside `anchos`.
                for (uint64_t k = c.columna; k < std::min<uint64_t>(c.columna + c.abarca, t.anchos.size()); ++k)
                    suma += t.anchos[k];
                borde += redondear(suma * 20.0f);
                if (t.bordes)
                    r += "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10";
                if (c.sombreado) r += formatear("\\clcbpat{}", color(*c.sombreado));
                r += formatear("\\clvertalc\\cellx{}", borde);
            }
            r += "\n";
            for (const auto& c : f.celdas) {
                // A cell without paragraphs still needs its \\cell, because the number of \\cell
                // marks must match the \\cellx definitions of the row.
                if (c.parrafos.empty()) r += "\\pard\\plain\\intbl ";
                for (std::size_t k = 0; k < c.parrafos.size(); ++k) {
                    // Goes between paragraphs only; after the last one, \\cell ends it, and a
                    // \\par there would leave a blank line.
                    if (k) r += "\\par ";
                    r += parrafo_rtf(c.parrafos[k], true, false, 0);
                }
                r += "\\cell\n";
            }
            r += "\\row\n";
        }
        // Resets the paragraph so that what follows is not taken as part of the table.
        return r + "\\pard\\plain\n";
    }

    std::string imagen_rtf(const ImagenModelo& m, bool salto) {
        float W = ancho_texto, bw = m.x1 - m.x0, bh = m.y1 - m.y0;
        // An image wider than the text is reduced in proportion: with W 450, one of 600 by 300
        // becomes 450 by 225. Smaller ones keep their size.
        float gw = std::min(W, bw), gh = bw > W ? W / bw * bh : bh;
        // The indent is held between 0 and the free width, so the image does not pass the right
        // margin.
        float izq = std::min(std::max(W - gw, 0.0f), std::max(m.x0 - modelo.margen_izquierdo, 0.0f));
        std::string r = formatear("\\pard\\plain{}\\li{}\\sb{} {\\pict{}\\picw{}\\pich{}\\picwgoal{}\\pichgoal{}\n",
                                  salto ? "\\pagebb" : "", T(izq), T(m.espacio_antes), m.jpeg ? "\\jpegblip" : "\\pngblip",
                                  m.ancho_px, m.alto_px, T(gw), T(gh));
        // 64 bytes make lines of 128 hexadecimal digits; readers ignore line breaks inside the
        // picture data.
        for (std::size_t i = 0; i < m.datos.size(); i += 64) {
            if (i) r += '\n';
            anadir_hex_de_bytes(std::string_view(m.datos).substr(i, 64), r);
        }
        return r + "}\\par\n";
    }
};

// The monospaced test must come first: \"DejaVu Sans Mono\" also contains \"Sans\" and would
// otherwise end up as \\fswiss.
const char* familia_rtf(const std::string& f) {
    if (f.find("Courier") != std::string::npos || f.find("Mono") != std::string::npos) return "\\fmodern";
    if (f.find("Arial") != std::string::npos || f.find("Sans") != std::string::npos ||
        f.find("Helvetica") != std::string::npos)
        return "\\fswiss";
    return "\\froman";
}

}  // namespace

std::string escribir_rtf(const ModeloDocumento& m) {
    // The model's base font goes in first and gets number 0, the one that \\deff0 names as
    // default.
    EscritorRtf e{m, {m.fuente}, {}, 0};
    float ancho = m.paginas.empty() ? 595.0f : m.paginas.front().ancho;
    float alto = m.paginas.empty() ? 842.0f : m.paginas.front().alto;
    e.ancho_texto = ancho - m.margen_izquierdo - m.margen_derecho;
    std::string cuerpo;
    if (!m.encabezado.empty()) {
        cuerpo += "{\\header ";
        for (const auto& l : m.encabezado) cuerpo += e.linea_fija_rtf(l);
        cuerpo += "}\n";
    }
    if (!m.pie.empty()) {
        cuerpo += "{\\footer ";
        for (const auto& l : m.pie) cuerpo += e.linea_fija_rtf(l);
        cuerpo += "}\n";
    }
    for (std::size_t i = 0; i < m.paginas.size(); ++i) {
        const PaginaModelo& p = m.paginas[i];
        // An empty page still takes up a page through an empty paragraph with a break, except the
        // first, which needs none.
        if (p.bloques.empty()) {
            if (i > 0) cuerpo += "\\pard\\plain\\pagebb\\par\n";
            continue;
        }
        // The break goes with the first block of the page and is cleared after it; the first page
        // has none.
        bool salto = i > 0;
        for (const auto& b : p.bloques) {
            if (const auto* q = std::get_if<ParrafoModelo>(&b)) cuerpo += e.parrafo_rtf(*q, false, salto, m.margen_izquierdo);
            if (const auto* t = std::get_if<TablaModelo>(&b)) cuerpo += e.tabla_rtf(*t, salto);
            if (const auto* img = std::get_if<ImagenModelo>(&b)) cuerpo += e.imagen_rtf(*img, salto);
            if (const auto* c = std::get_if<ColumnasModelo>(&b)) {
                // Columns are a property of the section, so the block is enclosed in sections of
                // its own. \\sbknone makes them continue on the same page, and the closing one
                // returns to a single column.
                cuerpo += formatear("\\sect\\sectd\\sbknone\\cols{}\\colsx{}\n", c->columnas, T(c->separacion));
                for (std::size_t k = 0; k < c->parrafos.size(); ++k) {
                    if (k == 0) {
                        // The first paragraph takes the spacing of the whole block, on a copy
                        // because the model is read-only here.
                        ParrafoModelo copia = c->parrafos[0];
                        copia.espacio_antes = c->espacio_antes;
                        cuerpo += e.parrafo_rtf(copia, false, salto, c->x0);
                    } else {
                        cuerpo += e.parrafo_rtf(c->parrafos[k], false, false, c->x0);
                    }
                }
                cuerpo += "\\sect\\sectd\\sbknone\\cols1\n";
            }
            salto = false;
        }
    }
    // The font and colour tables are written from what the body has registered, though they stand
    // before it in the result.
    std::string r = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl";
    for (std::size_t i = 0; i < e.fuentes.size(); ++i) {
        // Un punto y coma terminaría la entrada de la tabla a media palabra.
        std::string nombre = escapar_rtf(e.fuentes[i]);
        std::erase(nombre, ';');
        r += formatear("{\\f{}{}\\fcharset0 {};}", i, familia_rtf(e.fuentes[i]), nombre);
    }
    // The lone semicolon is entry 0, the automatic colour, which is why color() starts at 1.
    r += "}\n{\\colortbl;";
    for (const auto& c : e.colores) r += formatear("\\red{}\\green{}\\blue{};", c[0], c[1], c[2]);
    r += "}\n{\\*\\generator Brevian;}\n";
    if (m.titulo) r += "{\\info{\\title " + escapar_rtf(*m.titulo) + "}}\n";
    MargenesEscritos mg = margenes_escritos(m, alto);
    r += formatear("\\paperw{}\\paperh{}\\margl{}\\margr{}\\margt{}\\margb{}\\headery{}\\footery{}{}\\deflang3082\\fs{}\n",
                   T(ancho), T(alto), T(m.margen_izquierdo), T(m.margen_derecho), T(m.margen_superior), T(mg.abajo),
                   T(mg.encabezado), T(mg.pie), ancho > alto ? "\\landscape" : "", redondear(m.tamano_base * 2.0f));
    return r + cuerpo + "}";
}

}  // namespace brevian::motor::oficina
