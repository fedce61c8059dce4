// Documento de Word (WordprocessingML): cuerpo, secciones, tablas, imágenes, listas,
// encabezado y pie con campos de página.
#include <algorithm>
#include <cmath>

#include "motor/comun/texto_pdf.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/oficina/apoyo.hpp"
#include "motor/oficina/escritores.hpp"
#include "motor/oficina/espacios.hpp"
#include "motor/oficina/zip.hpp"

namespace brevian::motor::oficina {

namespace {

constexpr const char* kCabeceraXml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";

// The part roots built here carry the same prefixes, so fragments made by the other functions can
// use w:, r:, wp:, a: and pic: without declaring them again.
std::string espacios_nombres() {
    return formatear("xmlns:w=\"{}\" xmlns:r=\"{}\" xmlns:wp=\"{}\" xmlns:a=\"{}\" xmlns:pic=\"{}\"", ns::kWord,
                     ns::kRelaciones, ns::kWordDibujo, ns::kDibujo, ns::kImagen);
}

// ⌊v⌉ en texto.
std::string E(float v) { return std::to_string(redondear(v)); }

struct ImagenDocx {
    std::string nombre;
    std::string datos;
};

// What makes two markers share one abstractNum. Level and number are left out, so items 1, 2 and 3
// of a list compare equal.
struct DefinicionLista {
    bool numerada = false;
    // For numbered lists, A, I, a and i choose letters or Roman numerals in numeracion; other
    // values give decimal.
    char32_t estilo = 0x2022;
    std::string texto;
    bool operator==(const DefinicionLista&) const = default;
};

struct InstanciaLista {
    // Counts from 1, because in WordprocessingML a numId of 0 means that the paragraph has no
    // numbering.
    uint64_t id = 0;
    // Index in EstadoDocx::definiciones, written as abstractNumId. Definitions are appended and
    // not reordered, so it stays valid.
    uint64_t definicion = 0;
    uint32_t inicio = 1;
};

// Shared by the body writers, which add images and lists as they meet them. The relationships and
// numbering.xml are built from it afterwards. It holds the model by reference, so the model must
// outlive it.
struct EstadoDocx {
    const ModeloDocumento& modelo;
    std::vector<ImagenDocx> medios;
    std::vector<DefinicionLista> definiciones;
    std::vector<InstanciaLista> instancias;
};

DefinicionLista definicion_de(const MarcadorLista& m) {
    DefinicionLista d{m.numerada, m.estilo, m.texto};
    if (m.numerada) {
        std::u32string u = utf8::a_u32(m.texto);
        // Just the last character of a numbered marker is kept, since Word produces the number
        // itself: "3." gives "." and "b)" gives ")". An empty marker falls back to a full stop.
        d.texto.clear();
        utf8::anadir(d.texto, u.empty() ? U'.' : u.back());
    }
    return d;
}

// Finds or creates the w:num for a marker. The reference points into e.instancias and a later
// insertion can invalidate it, so use it before calling again.
const InstanciaLista& instancia_para(EstadoDocx& e, const MarcadorLista& m, const ParrafoModelo* anterior) {
    DefinicionLista D = definicion_de(m);
    auto it = std::find(e.definiciones.begin(), e.definiciones.end(), D);
    if (it == e.definiciones.end()) it = e.definiciones.insert(e.definiciones.end(), D);
    uint64_t d = static_cast<uint64_t>(it - e.definiciones.begin());
    auto nueva = [&]() -> const InstanciaLista& {
        // A numbered list starts at the number read from the page, so one that resumes at 4 is
        // shown from 4. Zero counts as 1.
        uint32_t inicio = m.numerada ? (m.numero == 0 ? 1 : m.numero) : 1;
        e.instancias.push_back({e.instancias.size() + 1, d, inicio});
        return e.instancias.back();
    };
    // With no previous paragraph, or one without a marker, the list is new. Callers pass null
    // after a table, an image or columns and at the start of each page or cell.
    if (!anterior || !anterior->marcador) return nueva();
    const MarcadorLista& a = *anterior->marcador;
    // A different marker at the same level is another list. At a different level it may be a
    // nested list or the return to the outer one, so the search below goes on.
    if (!(definicion_de(a) == D) && a.nivel == m.nivel) return nueva();
    // Searching from the end picks the most recent list with this definition, so an outer list
    // resumes after its nested items.
    for (auto r = e.instancias.rbegin(); r != e.instancias.rend(); ++r) {
        if (r->definicion != d) continue;
        // Two consecutive top-level numbers must follow on: 3 then 4 continues the list, 3 then 1
        // opens another. The sum is done in 64 bits so that it cannot wrap to zero.
        if (m.numerada && m.nivel == 0 && a.nivel == 0 && uint64_t{a.numero} + 1 != m.numero) return nueva();
        return *r;
    }
    return nueva();
}

// Turns runs into w:r elements. The properties follow the schema's order (rFonts, b, i, color,
// sz), so a new one must go in its proper place.
std::string tramos_docx(const ModeloDocumento& modelo, const std::vector<TramoModelo>& tramos,
                        const TramoModelo* referencia) {
    std::string r;
    for (const auto& t : tramos) {
        std::string pr;
        // The font is omitted only if the run has the document font and the reference run has it
        // too; the defaults in styles.xml then supply it. A null reference, as in headers and
        // footers, makes the font explicit in each run.
        if (!(referencia && t.fuente == referencia->fuente && t.fuente == modelo.fuente)) {
            std::string f = escapar_xml(t.fuente);
            pr += formatear("<w:rFonts w:ascii=\"{}\" w:hAnsi=\"{}\" w:cs=\"{}\"/>", f, f, f);
        }
        if (t.negrita) pr += "<w:b/><w:bCs/>";
        if (t.cursiva) pr += "<w:i/><w:iCs/>";
        if (t.color != Color{0, 0, 0}) pr += formatear("<w:color w:val=\"{}\"/>", hexadecimal(t.color, true));
        // Sizes go in half-points, so 14 pt is written as 28. A difference of up to 0.2 pt from
        // the base size is treated as measuring noise and inherits the default.
        if (std::fabs(t.tamano - modelo.tamano_base) > 0.2f) {
            std::string v = E(t.tamano * 2.0f);
            pr += formatear("<w:sz w:val=\"{}\"/><w:szCs w:val=\"{}\"/>", v, v);
        }
        if (!pr.empty()) pr = "<w:rPr>" + pr + "</w:rPr>";
        std::string pendiente;
        // Closes the accumulated text as one run. It must be called before a field, tab or break,
        // or the text would come out after it. xml:space keeps spaces at the ends, which Word
        // would otherwise drop.
        auto volcar = [&] {
            if (pendiente.empty()) return;
            r += formatear("<w:r>{}<w:t xml:space=\"preserve\">{}</w:t></w:r>", pr, escapar_xml(pendiente));
            pendiente.clear();
        };
        // Goes character by character over UTF-8: i is where the current one starts and j where
        // the next does, so multibyte characters are copied whole.
        for (std::size_t i = 0; i < t.texto.size();) {
            std::size_t j = i;
            char32_t c = utf8::siguiente(t.texto, j);
            if (c == kCampoPagina || c == kCampoPaginas) {
                volcar();
                // The 1 is the stored result of the field, which Word replaces when it works out
                // the page numbers.
                r += formatear("<w:fldSimple w:instr=\" {} \"><w:r>{}<w:t>1</w:t></w:r></w:fldSimple>",
                               c == kCampoPagina ? "PAGE" : "NUMPAGES", pr);
            } else if (c == U'\t') {
                volcar();
                r += formatear("<w:r>{}<w:tab/></w:r>", pr);
            } else if (c == U'\n') {
                // Dentro de w:t un salto de línea no rompe la línea.
                volcar();
                r += formatear("<w:r>{}<w:br/></w:r>", pr);
            } else {
                pendiente.append(t.texto, i, j - i);
            }
            i = j;
        }
        // Text after the last special character is still pending here and would be lost without
        // this call.
        volcar();
    }
    return r;
}

const char* jc(AlineacionModelo a) {
    switch (a) {
        case AlineacionModelo::Justificada: return "both";
        case AlineacionModelo::Centrada: return "center";
        case AlineacionModelo::Derecha: return "right";
        default: return "left";
    }
}

// Writes one paragraph. The pPr children follow the schema's order: style, keepNext, page break,
// numbering, spacing, indentation, alignment. `anterior` serves only to decide whether a list
// continues, and `referencia_izquierda` is the x that counts as zero indentation.
std::string parrafo_docx(EstadoDocx& e, const ParrafoModelo& p, float referencia_izquierda, bool en_tabla,
                         bool salto_de_pagina, const ParrafoModelo* anterior) {
    std::string pr;
    // A title keeps its heading style even with a marker; its numbering is still added below.
    if (p.nivel_titulo)
        pr += formatear("<w:pStyle w:val=\"Heading{}\"/><w:keepNext/>", int{*p.nivel_titulo});
    else if (p.marcador)
        pr += "<w:pStyle w:val=\"ListParagraph\"/>";
    if (salto_de_pagina) pr += "<w:pageBreakBefore/>";
    if (p.marcador) {
        // The id is used at once, before another list can be added.
        const InstanciaLista& in = instancia_para(e, *p.marcador, anterior);
        pr += formatear("<w:numPr><w:ilvl w:val=\"{}\"/><w:numId w:val=\"{}\"/></w:numPr>", int{p.marcador->nivel}, in.id);
    }
    // Word measures spacing in twentieths of a point: 6 pt is 120. In cells it is zero.
    std::string antes = en_tabla ? "0" : E(p.espacio_antes * 20.0f);
    // Una línea sola no tiene interlineado medido: sencillo en los títulos y en las celdas (la
    // fila ya da su alto; con 1,2 cada fila crecía y la tabla empujaba la página a la siguiente).
    // Las demás, la distancia medida entre líneas como mínimo, en puntos: un múltiplo del
    // sencillo depende de la altura de línea de la fuente, que solo en Liberation Serif y Times
    // es 1,15 cuerpos (en Carlito 1,22 y en Noto Sans 1,36: cada línea crecía y casi todas las
    // páginas llenas se partían en dos).
    if ((p.nivel_titulo || en_tabla) && p.lineas < 2) {
        // With the auto rule, 240 means one single line, not 12 pt as it does with atLeast.
        pr += formatear("<w:spacing w:before=\"{}\" w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/>", antes);
    } else {
        // Without a finite line pitch, the font size takes its place. The pitch is then held
        // between 0.96 and 3.45 times the size: for 10 pt text, 12 stays as 240 twentieths, while
        // 50 is cut to 34.5 and written as 690.
        float v = std::isfinite(p.interlineado) ? p.interlineado : p.tamano;
        if (std::isfinite(p.tamano) && p.tamano > 0) v = std::clamp(v, 0.96f * p.tamano, 3.45f * p.tamano);
        pr += formatear("<w:spacing w:before=\"{}\" w:after=\"0\" w:line=\"{}\" w:lineRule=\"atLeast\"/>", antes,
                        std::max<int64_t>(1, redondear(v * 20.0f)));
    }
    // Cell paragraphs get no indentation of their own, so a list in a cell takes the one its level
    // has in numbering.xml. Elsewhere this value overrides the level's.
    if (!en_tabla) {
        // Centred and right-aligned text is placed by its alignment; adding the measured left edge
        // would shift it twice. List items keep theirs.
        bool sin_sangria = !p.marcador && (p.alineacion == AlineacionModelo::Centrada || p.alineacion == AlineacionModelo::Derecha);
        std::string izq = sin_sangria ? "0" : E((p.izquierda - referencia_izquierda) * 20.0f);
        // Word uses two attributes instead of a negative first line: -18 pt becomes a hanging
        // indent of 360.
        std::string primera = p.primera_linea >= 0 ? formatear("w:firstLine=\"{}\"", E(p.primera_linea * 20.0f))
                                                   : formatear("w:hanging=\"{}\"", E(-p.primera_linea * 20.0f));
        pr += formatear("<w:ind w:left=\"{}\" {}/>", izq, primera);
    }
    pr += formatear("<w:jc w:val=\"{}\"/>", jc(p.alineacion));
    // The run with the most characters is the font reference for the paragraph; a paragraph
    // without runs has none.
    auto dom = texto_con_mas_caracteres(p.tramos);
    return formatear("<w:p><w:pPr>{}</w:pPr>{}</w:p>", pr,
                     tramos_docx(e.modelo, p.tramos, dom ? &p.tramos[*dom] : nullptr));
}

// Must run after the whole body is written, when the lists are complete. The schema wants the
// abstractNum elements ahead of the num elements, hence the two separate loops.
std::string numeracion(const EstadoDocx& e) {
    std::string s = formatear("{}<w:numbering {}>", kCabeceraXml, espacios_nombres());
    for (std::size_t k = 0; k < e.definiciones.size(); ++k) {
        const auto& d = e.definiciones[k];
        s += formatear("<w:abstractNum w:abstractNumId=\"{}\"><w:multiLevelType w:val=\"hybridMultilevel\"/>", k);
        // Word lists have nine levels, from 0 to 8. Each one is indented 720 twentieths (36 pt)
        // more than the last: 720 for level 0 and 2160 for level 2.
        for (int l = 0; l <= 8; ++l) {
            int sangria = 720 * (l + 1);
            if (d.numerada) {
                const char* fmt = d.estilo == U'A' ? "upperLetter" : d.estilo == U'I' ? "upperRoman"
                                  : d.estilo == U'a' ? "lowerLetter" : d.estilo == U'i' ? "lowerRoman" : "decimal";
                // The level text is a percent sign, the level counted from 1 and the closing
                // character: level 0 with ")" gives "%1)", which Word shows as "1)".
                s += formatear("<w:lvl w:ilvl=\"{}\"><w:start w:val=\"1\"/><w:numFmt w:val=\"{}\"/><w:lvlText "
                               "w:val=\"%{}{}\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"{}\" "
                               "w:hanging=\"360\"/></w:pPr></w:lvl>",
                               l, fmt, l + 1, escapar_xml(d.texto), sangria);
            } else {
                // The marker found in the document is used for level 0; below it, odd levels take
                // a hollow bullet and even ones a small square.
                std::string simbolo = l == 0 ? d.texto : (l % 2 ? "\u25E6" : "\u25AA");
                s += formatear("<w:lvl w:ilvl=\"{}\"><w:start w:val=\"1\"/><w:numFmt w:val=\"bullet\"/><w:lvlText "
                               "w:val=\"{}\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind w:left=\"{}\" "
                               "w:hanging=\"360\"/></w:pPr></w:lvl>",
                               l, escapar_xml(simbolo), sangria);
            }
        }
        s += "</w:abstractNum>";
    }
    // The override makes each list start at its own number. Without it, lists sharing a definition
    // would run on from one another.
    for (const auto& in : e.instancias)
        s += formatear("<w:num w:numId=\"{}\"><w:abstractNumId w:val=\"{}\"/><w:lvlOverride w:ilvl=\"0\"><w:startOverride "
                       "w:val=\"{}\"/></w:lvlOverride></w:num>",
                       in.id, in.definicion, in.inicio);
    return s + "</w:numbering>";
}

// Builds the XML of a header or footer, according to `elemento` (hdr or ftr). Left, centre and
// right texts share one paragraph and are placed with two tab stops.
std::string parte_encabezado_pie(const ModeloDocumento& m, float ancho_util, const char* elemento,
                                 const std::vector<LineaFija>& lineas) {
    std::string s = formatear("{}<w:{} {}>", kCabeceraXml, elemento, espacios_nombres());
    // Tab positions count from the left margin: a usable width of 451 pt puts the centre at 4510
    // and the right at 9020.
    std::string centro = E(0.5f * ancho_util * 20.0f), derecha = E(ancho_util * 20.0f);
    for (const auto& L : lineas) {
        s += formatear("<w:p><w:pPr><w:tabs><w:tab w:val=\"center\" w:pos=\"{}\"/><w:tab w:val=\"right\" "
                       "w:pos=\"{}\"/></w:tabs><w:spacing w:before=\"0\" w:after=\"0\"/></w:pPr>",
                       centro, derecha);
        const std::vector<TramoModelo>* primero = !L.izquierda.empty() ? &L.izquierda
                                                  : !L.centro.empty()  ? &L.centro
                                                  : !L.derecha.empty() ? &L.derecha
                                                                       : nullptr;
        TramoModelo tab;
        // The tabs copy the format of the first group with text, so they don't bring in another
        // font or size that could change the line's height.
        if (primero) tab = primero->front();
        tab.texto = "\t";
        std::vector<TramoModelo> ts = L.izquierda;
        // The first tab is also needed when there is only right-hand text: it stops at the centre,
        // and the second one reaches the right margin.
        if (!L.centro.empty() || !L.derecha.empty()) {
            ts.push_back(tab);
            ts.insert(ts.end(), L.centro.begin(), L.centro.end());
        }
        if (!L.derecha.empty()) {
            ts.push_back(tab);
            ts.insert(ts.end(), L.derecha.begin(), L.derecha.end());
        }
        s += tramos_docx(m, ts, nullptr) + "</w:p>";
    }
    // A header or footer needs at least one block inside, so an empty one gets a blank paragraph.
    if (lineas.empty()) s += "<w:p/>";
    return s + formatear("</w:{}>", elemento);
}

struct Columnas {
    uint64_t numero;
    float separacion;
};

// Describes one section: header and footer, start type, page size, margins and, if given, columns.
// Margins come from the whole document; just the size, the type and the columns change between
// sections.
std::string propiedades_seccion(const ModeloDocumento& m, float ancho, float alto, const char* tipo,
                                std::optional<Columnas> cols) {
    std::string s = "<w:sectPr>";
    // The ids must match those in document.xml.rels, which are added under the same condition; a
    // reference without its relationship makes the file invalid.
    if (!m.encabezado.empty()) s += "<w:headerReference w:type=\"default\" r:id=\"rIdEnc\"/>";
    if (!m.pie.empty()) s += "<w:footerReference w:type=\"default\" r:id=\"rIdPie\"/>";
    MargenesEscritos mg = margenes_escritos(m, alto);
    float h = mg.encabezado, f = mg.pie, abajo = mg.abajo;
    // Width and height are already those of the page as seen; orient only marks it as landscape
    // and swaps nothing. A page of 595 by 842 pt gives 11900 by 16840.
    s += formatear("<w:type w:val=\"{}\"/><w:pgSz w:w=\"{}\" w:h=\"{}\"{}/><w:pgMar w:top=\"{}\" w:right=\"{}\" "
                   "w:bottom=\"{}\" w:left=\"{}\" w:header=\"{}\" w:footer=\"{}\" w:gutter=\"0\"/>",
                   tipo, E(ancho * 20.0f), E(alto * 20.0f), ancho > alto ? " w:orient=\"landscape\"" : "",
                   E(m.margen_superior * 20.0f), E(m.margen_derecho * 20.0f), E(abajo * 20.0f),
                   E(m.margen_izquierdo * 20.0f), E(20.0f * h), E(20.0f * f));
    if (cols) s += formatear("<w:cols w:num=\"{}\" w:space=\"{}\"/>", cols->numero, E(cols->separacion * 20.0f));
    return s + "</w:sectPr>";
}

// In Word a section's properties go in its last paragraph, so this closes what came before rather
// than opening what follows. The paragraph is exactly 1 pt high (20 twentieths) to take up almost
// no room.
std::string salto_de_seccion(const std::string& antes, const std::string& seccion) {
    return formatear("<w:p><w:pPr>{}<w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\" w:lineRule=\"exact\"/>{}</w:pPr></w:p>",
                     antes, seccion);
}

// Indices past the last column are ignored, so a cell that overruns the grid adds only real
// widths.
float suma_anchos(const std::vector<float>& anchos, std::size_t desde, std::size_t hasta) {
    float s = 0;
    for (std::size_t i = desde; i < hasta && i < anchos.size(); ++i) s += anchos[i];
    return s;
}

// Writes a table with the measured column widths and whatever must go before it, since tables have
// neither a page break nor a space before.
std::string tabla_docx(EstadoDocx& e, const TablaModelo& t, bool salto) {
    const ModeloDocumento& m = e.modelo;
    std::string s;
    // A 1 pt paragraph carries the page break. In that case the space before the table is not
    // written.
    if (salto)
        s += "<w:p><w:pPr><w:pageBreakBefore/><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\" "
             "w:lineRule=\"exact\"/></w:pPr></w:p>";
    else if (t.espacio_antes > 2)
        s += formatear("<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"{}\" w:lineRule=\"exact\"/></w:pPr></w:p>",
                       std::max<int64_t>(20, redondear(t.espacio_antes * 20.0f)));
    std::string bordes;
    if (t.bordes) {
        bordes = "<w:tblBorders>";
        // Border width is in eighths of a point, so 4 is half a point.
        for (const char* lado : {"top", "left", "bottom", "right", "insideH", "insideV"})
            bordes += formatear("<w:{} w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>", lado);
        bordes += "</w:tblBorders>";
    }
    // The fixed layout stops Word from resizing columns to suit their content. The indent is
    // measured from the left margin and turns negative if the table starts outside it.
    s += formatear("<w:tbl><w:tblPr><w:tblW w:w=\"{}\" w:type=\"dxa\"/><w:tblInd w:w=\"{}\" w:type=\"dxa\"/>{}<w:tblLayout "
                   "w:type=\"fixed\"/><w:tblCellMar><w:left w:w=\"57\" w:type=\"dxa\"/><w:right w:w=\"57\" "
                   "w:type=\"dxa\"/></w:tblCellMar><w:tblLook w:val=\"0000\"/></w:tblPr><w:tblGrid>",
                   E(suma_anchos(t.anchos, 0, t.anchos.size()) * 20.0f), E((t.x0 - m.margen_izquierdo) * 20.0f), bordes);
    for (float w : t.anchos) s += formatear("<w:gridCol w:w=\"{}\"/>", E(w * 20.0f));
    s += "</w:tblGrid>";
    for (const auto& f : t.filas) {
        // The row asks for nine tenths of its measured height as a minimum: 20 pt gives 360.
        // Taller text still makes it grow.
        s += formatear("<w:tr><w:trPr><w:trHeight w:val=\"{}\" w:hRule=\"atLeast\"/></w:trPr>", E(f.alto * 0.9f * 20.0f));
        for (const auto& c : f.celdas) {
            // The span is cut at the last column: column 3 spanning 4 in a table of 5 adds up the
            // widths of columns 3 and 4.
            uint64_t fin = std::min<uint64_t>(c.columna + c.abarca, t.anchos.size());
            float ancho = c.columna < fin ? suma_anchos(t.anchos, c.columna, fin) : 0.0f;
            s += formatear("<w:tc><w:tcPr><w:tcW w:w=\"{}\" w:type=\"dxa\"/>", E(ancho * 20.0f));
            if (c.abarca >= 2) s += formatear("<w:gridSpan w:val=\"{}\"/>", c.abarca);
            if (c.sombreado) s += formatear("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"{}\"/>", hexadecimal(*c.sombreado, true));
            s += "<w:vAlign w:val=\"center\"/></w:tcPr>";
            // Starts again in each cell, so a list doesn't continue from one cell into the next.
            const ParrafoModelo* anterior = nullptr;
            for (const auto& p : c.parrafos) {
                s += parrafo_docx(e, p, 0, true, false, anterior);
                anterior = &p;
            }
            // Word requires a paragraph in each cell, even an empty one.
            if (c.parrafos.empty()) s += "<w:p/>";
            s += "</w:tc>";
        }
        s += "</w:tr>";
    }
    return s + "</w:tbl>";
}

// Writes an inline image in its own paragraph and stores its data in e.medios. `U` is the usable
// width in points.
std::string imagen_docx(EstadoDocx& e, const ImagenModelo& img, float U, bool salto) {
    // The number counts from 1 and serves as drawing id, file name and relationship: the first
    // image is rIdM1, which escribir_docx builds again from its position in the list.
    std::size_t n = e.medios.size() + 1;
    // The extension decides the content type, through the Default entries for png and jpeg.
    std::string nombre = formatear("imagen{}.{}", n, img.jpeg ? "jpeg" : "png");
    e.medios.push_back({nombre, img.datos});
    float w0 = img.x1 - img.x0, h0 = img.y1 - img.y0, w = w0, h = h0;
    // An image wider than the usable width is reduced in proportion: 500 by 250 in a width of 400
    // becomes 400 by 200.
    if (U < w0) {
        w = U;
        h = U / w0 * h0;
    }
    // Keeps the image's distance from the margin as long as it fits: 400 pt wide in 451, starting
    // 100 from the margin, it is indented 51. It is never negative.
    float sangria = std::min(std::max(U - w, 0.0f), std::max(img.x0 - e.modelo.margen_izquierdo, 0.0f));
    // DrawingML measures in EMU, 12700 to the point, so 72 pt is 914400.
    std::string cx = E(w * 12700.0f), cy = E(h * 12700.0f);
    return formatear(
        "<w:p><w:pPr>{}<w:spacing w:before=\"{}\" w:after=\"0\"/><w:ind w:left=\"{}\"/></w:pPr><w:r><w:drawing><wp:inline "
        "distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"{}\" cy=\"{}\"/><wp:docPr id=\"{}\" name=\"Imagen "
        "{}\"/><wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr><a:graphic><a:graphicData "
        "uri=\"{}\"><pic:pic><pic:nvPicPr><pic:cNvPr id=\"{}\" name=\"{}\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip "
        "r:embed=\"rIdM{}\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext "
        "cx=\"{}\" cy=\"{}\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></"
        "a:graphic></wp:inline></w:drawing></w:r></w:p>",
        salto ? "<w:pageBreakBefore/>" : "", E(img.espacio_antes * 20.0f), E(sangria * 20.0f), cx, cy, n, n, ns::kImagen, n,
        nombre, n, cx, cy);
}

}  // namespace

// Writes the body first, which fills the state with images and lists, and then the parts that
// depend on it. Sections are closed after their content, so the size and type of the open one are
// carried along until a change or the end.
Resultado<std::string> escribir_docx(const ModeloDocumento& m) {
    EstadoDocx e{m, {}, {}, {}};
    std::string cuerpo;
    // Page size of the section still open; empty until the first page is reached.
    std::optional<std::pair<float, float>> seccion;
    const char* tipo = "nextPage";
    for (std::size_t i = 0; i < m.paginas.size(); ++i) {
        const PaginaModelo& p = m.paginas[i];
        float U = p.ancho - m.margen_izquierdo - m.margen_derecho;
        // Pages after the first need a break, which the first block written carries.
        bool salto = i > 0;
        bool seccion_nueva = false;
        if (!seccion) {
            seccion = {p.ancho, p.alto};
            tipo = "nextPage";
        } else if (std::fabs(p.ancho - seccion->first) > 1 || std::fabs(p.alto - seccion->second) > 1) {
            // A change of more than 1 pt in either dimension needs another section. The old one is
            // closed with its own size and type; the new one already starts on a new page, so the
            // pending break is cancelled.
            cuerpo += salto_de_seccion("", propiedades_seccion(m, seccion->first, seccion->second, tipo, std::nullopt));
            seccion = {p.ancho, p.alto};
            tipo = "nextPage";
            salto = false;
            seccion_nueva = true;
        }
        // A page without blocks has nothing to carry the break, so a blank paragraph keeps its
        // place in the count.
        if (p.bloques.empty() && i > 0 && !seccion_nueva) cuerpo += "<w:p><w:pPr><w:pageBreakBefore/></w:pPr></w:p>";
        // Back to null on each page: a list that goes on overleaf opens another instance, which
        // starts at the number read there.
        const ParrafoModelo* anterior = nullptr;
        for (std::size_t k = 0; k < p.bloques.size(); ++k) {
            const BloqueModelo& b = p.bloques[k];
            if (const auto* q = std::get_if<ParrafoModelo>(&b)) {
                cuerpo += parrafo_docx(e, *q, m.margen_izquierdo, false, salto, anterior);
                anterior = q;
            } else if (const auto* t = std::get_if<TablaModelo>(&b)) {
                cuerpo += tabla_docx(e, *t, salto);
                // Word joins two tables that touch, so a 1 pt paragraph keeps them apart.
                if (k + 1 < p.bloques.size() && std::holds_alternative<TablaModelo>(p.bloques[k + 1]))
                    cuerpo += "<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\" w:lineRule=\"exact\"/></w:pPr></w:p>";
                anterior = nullptr;
            } else if (const auto* img = std::get_if<ImagenModelo>(&b)) {
                cuerpo += imagen_docx(e, *img, U, salto);
                anterior = nullptr;
            } else if (const auto* c = std::get_if<ColumnasModelo>(&b)) {
                // Columns need their own section, so the text before them is closed first with a
                // single column. A pending page break goes on that closing paragraph.
                cuerpo += salto_de_seccion(salto ? "<w:pageBreakBefore/>" : "",
                                           propiedades_seccion(m, seccion->first, seccion->second, tipo, std::nullopt));
                const ParrafoModelo* previo = nullptr;
                for (std::size_t j = 0; j < c->parrafos.size(); ++j) {
                    if (j == 0) {
                        // The first paragraph is copied to give it the block's space before
                        // without touching the model, which is constant.
                        ParrafoModelo copia = c->parrafos[0];
                        copia.espacio_antes = c->espacio_antes;
                        cuerpo += parrafo_docx(e, copia, c->x0, false, false, previo);
                    } else {
                        cuerpo += parrafo_docx(e, c->parrafos[j], c->x0, false, false, previo);
                    }
                    // Points to the model's paragraph and not to the copy, which no longer exists
                    // on the next turn.
                    previo = &c->parrafos[j];
                }
                // Closes the columns as a continuous section, so they begin on the same page as
                // the text before them.
                cuerpo += salto_de_seccion("", propiedades_seccion(m, p.ancho, p.alto, "continuous",
                                                                    Columnas{c->columnas, c->separacion}));
                // What follows goes back to one column on the same page, hence the continuous type
                // for the section now open.
                seccion = {p.ancho, p.alto};
                tipo = "continuous";
                anterior = nullptr;
            }
            // Only the first block of the page carries the break; repeating it would put each
            // block on a page of its own.
            salto = false;
        }
    }
    // A model without pages still needs a page size: A4 in points.
    if (!seccion) {
        seccion = {595.0f, 842.0f};
        tipo = "nextPage";
    }
    if (cuerpo.empty()) cuerpo = "<w:p/>";
    // The last section is the exception: its properties go at the end of the body and not in a
    // paragraph.
    std::string documento = formatear("{}<w:document {}><w:body>{}{}</w:body></w:document>", kCabeceraXml, espacios_nombres(),
                                      cuerpo, propiedades_seccion(m, seccion->first, seccion->second, tipo, std::nullopt));
    // One header and one footer serve all sections, so their tab stops follow the width of the
    // first page.
    float util = (m.paginas.empty() ? 595.0f : m.paginas.front().ancho) - m.margen_izquierdo - m.margen_derecho;
    std::string encabezado = parte_encabezado_pie(m, util, "hdr", m.encabezado);
    std::string pie = parte_encabezado_pie(m, util, "ftr", m.pie);

    // Declares the type of each part. Images go by extension; header and footer are added below
    // only if they have lines, matching the condition under which their files are written.
    std::string tipos = formatear(
        "{}<Types xmlns=\"{}\"><Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
        "ContentType=\"application/xml\"/><Default Extension=\"png\" ContentType=\"image/png\"/><Default Extension=\"jpeg\" "
        "ContentType=\"image/jpeg\"/><Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/><Override "
        "PartName=\"/word/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
        "<Override PartName=\"/word/settings.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/><Override "
        "PartName=\"/word/numbering.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/><Override "
        "PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/><Override "
        "PartName=\"/docProps/app.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>",
        kCabeceraXml, ns::kTiposContenido);
    if (!m.encabezado.empty())
        tipos += "<Override PartName=\"/word/header1.xml\" "
                 "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml\"/>";
    if (!m.pie.empty())
        tipos += "<Override PartName=\"/word/footer1.xml\" "
                 "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml\"/>";
    tipos += "</Types>";
    std::string rels_paquete = formatear(
        "{}<Relationships xmlns=\"{}\"><Relationship Id=\"rId1\" Type=\"{}\" Target=\"word/document.xml\"/><Relationship "
        "Id=\"rId2\" Type=\"{}\" Target=\"docProps/core.xml\"/><Relationship Id=\"rId3\" Type=\"{}\" "
        "Target=\"docProps/app.xml\"/></Relationships>",
        kCabeceraXml, ns::kRelacionesPaquete, ns::kRelDocumento, ns::kRelNucleo, ns::kRelExtendidas);
    std::string rels = formatear(
        "{}<Relationships xmlns=\"{}\"><Relationship Id=\"rIdEst\" Type=\"{}\" Target=\"styles.xml\"/><Relationship "
        "Id=\"rIdAju\" Type=\"{}\" Target=\"settings.xml\"/><Relationship Id=\"rIdNum\" Type=\"{}\" Target=\"numbering.xml\"/>",
        kCabeceraXml, ns::kRelacionesPaquete, ns::kRelEstilos, ns::kRelAjustes, ns::kRelNumeracion);
    if (!m.encabezado.empty())
        rels += formatear("<Relationship Id=\"rIdEnc\" Type=\"{}\" Target=\"header1.xml\"/>", ns::kRelEncabezado);
    if (!m.pie.empty()) rels += formatear("<Relationship Id=\"rIdPie\" Type=\"{}\" Target=\"footer1.xml\"/>", ns::kRelPie);
    // Position k becomes rIdM(k+1), the same number imagen_docx used, so the order of e.medios
    // must not change in between.
    for (std::size_t k = 0; k < e.medios.size(); ++k)
        rels += formatear("<Relationship Id=\"rIdM{}\" Type=\"{}\" Target=\"media/{}\"/>", k + 1, ns::kRelImagen,
                          e.medios[k].nombre);
    rels += "</Relationships>";

    std::string fuente = escapar_xml(m.fuente), cuerpo_pt = E(m.tamano_base * 2.0f);
    // The defaults hold the document's font and base size, which tramos_docx leaves out of runs
    // that match them. Changing one side without the other would alter the text.
    std::string estilos = formatear(
        "{}<w:styles {}><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"{}\" w:hAnsi=\"{}\" w:cs=\"{}\" "
        "w:eastAsia=\"{}\"/><w:sz w:val=\"{}\"/><w:szCs w:val=\"{}\"/><w:lang "
        "w:val=\"es-ES\"/></w:rPr></w:rPrDefault><w:pPrDefault><w:pPr><w:spacing w:after=\"0\" w:line=\"240\" "
        "w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults><w:style w:type=\"paragraph\" w:default=\"1\" "
        "w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/></w:style>",
        kCabeceraXml, espacios_nombres(), fuente, fuente, fuente, fuente, cuerpo_pt, cuerpo_pt);
    // These ids are the ones parrafo_docx builds from the title level, so levels are expected from
    // 1 to 3. The outline level counts from 0.
    for (int n = 1; n <= 3; ++n)
        estilos += formatear(
            "<w:style w:type=\"paragraph\" w:styleId=\"Heading{}\"><w:name w:val=\"heading {}\"/><w:basedOn "
            "w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:uiPriority w:val=\"9\"/><w:qFormat/><w:pPr><w:keepNext/><w:keepLines/>"
            "<w:outlineLvl w:val=\"{}\"/></w:pPr></w:style>",
            n, n, n - 1);
    estilos +=
        "<w:style w:type=\"paragraph\" w:styleId=\"ListParagraph\"><w:name w:val=\"List Paragraph\"/><w:basedOn "
        "w:val=\"Normal\"/><w:uiPriority w:val=\"34\"/><w:qFormat/></w:style><w:style w:type=\"paragraph\" "
        "w:styleId=\"Header\"><w:name w:val=\"header\"/><w:basedOn w:val=\"Normal\"/></w:style><w:style w:type=\"paragraph\" "
        "w:styleId=\"Footer\"><w:name w:val=\"footer\"/><w:basedOn w:val=\"Normal\"/></w:style><w:style w:type=\"table\" "
        "w:default=\"1\" w:styleId=\"TableNormal\"><w:name w:val=\"Normal Table\"/><w:tblPr><w:tblInd w:w=\"0\" "
        "w:type=\"dxa\"/><w:tblCellMar><w:top w:w=\"0\" w:type=\"dxa\"/><w:left w:w=\"108\" w:type=\"dxa\"/><w:bottom "
        "w:w=\"0\" w:type=\"dxa\"/><w:right w:w=\"108\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr></w:style></w:styles>";
    std::string ajustes = formatear(
        "{}<w:settings {}><w:defaultTabStop w:val=\"708\"/><w:compat><w:compatSetting w:name=\"compatibilityMode\" "
        "w:uri=\"{}\" w:val=\"15\"/></w:compat></w:settings>",
        kCabeceraXml, espacios_nombres(), ns::kCompatibilidadWord);

    EscritorZip zip;
    anadir_archivo_zip(zip, "[Content_Types].xml", tipos, true);
    anadir_archivo_zip(zip, "_rels/.rels", rels_paquete, true);
    anadir_archivo_zip(zip, "word/_rels/document.xml.rels", rels, true);
    anadir_archivo_zip(zip, "word/document.xml", documento, true);
    anadir_archivo_zip(zip, "word/styles.xml", estilos, true);
    anadir_archivo_zip(zip, "word/settings.xml", ajustes, true);
    // The lists are read here, once the body has gone through all its paragraphs.
    anadir_archivo_zip(zip, "word/numbering.xml", numeracion(e), true);
    if (!m.encabezado.empty()) anadir_archivo_zip(zip, "word/header1.xml", encabezado, true);
    if (!m.pie.empty()) anadir_archivo_zip(zip, "word/footer1.xml", pie, true);
    for (const auto& im : e.medios) anadir_archivo_zip(zip, "word/media/" + im.nombre, im.datos, false);
    return cerrar_paquete(std::move(zip), m.titulo);
}

}  // namespace brevian::motor::oficina
