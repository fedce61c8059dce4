// Libro de Excel (SpreadsheetML): una hoja por tabla, o una por página si no hay tablas,
// con los números, porcentajes, importes y fechas reconocidos y sus formatos.
#include <algorithm>
#include <charconv>
#include <cstdio>

#include "motor/comun/texto_pdf.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/comun/winansi.hpp"
#include "motor/oficina/apoyo.hpp"
#include "motor/oficina/celdas.hpp"
#include "motor/oficina/escritores.hpp"
#include "motor/oficina/espacios.hpp"
#include "motor/oficina/zip.hpp"

namespace brevian::motor::oficina {

namespace {

// Turns a ModeloDocumento into an .xlsx package held in a string. escribir_xlsx first runs
// texto_del_modelo over the whole document to settle how decimals are read, then reduces tables or
// paragraphs to HojaXlsx rows whose cells are already recognised as number or text. A second pass
// writes one worksheet part per sheet and, through indice_de_estilo, collects the styles and
// number formats in use. The content types, workbook and relationship strings grow alongside that
// pass, and the style sheet can be built only after it, because cells refer to styles by position.
constexpr const char* kCabeceraXml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";

// Joins the cell's paragraphs with union_ between them and none at the ends; a cell without
// paragraphs gives an empty string. texto_del_modelo passes a line break, while the sheet passes a
// space so the cell stays on one line between paragraphs.
std::string textos_de_celda(const CeldaModelo& c, const char* union_) {
    std::string s;
    for (std::size_t i = 0; i < c.parrafos.size(); ++i) {
        if (i) s += union_;
        s += texto_de_tramos(c.parrafos[i].tramos);
    }
    return s;
}

struct CeldaXlsx {
    // valor.formato decides the kind of cell: when set, valor.valor is written as a number with
    // that format; when unset, valor.texto is written as a string.
    ValorCelda valor;
    // Zero-based column. Cell references add 1 before calling letras.
    uint64_t columna = 0;
    bool negrita = false;
    // Number of columns covered, counting its own; 2 or more produces a horizontal merge.
    uint64_t abarca = 1;
};

struct HojaXlsx {
    std::string nombre;
    // A row holds just the cells the model gives, so the position in the vector is not the column;
    // CeldaXlsx::columna is.
    std::vector<std::vector<CeldaXlsx>> filas;
};

// One distinct combination of number format and bold. Its position in the estilos vector is the
// number written in a cell's s attribute, so entries may be appended but not reordered or removed.
struct EstiloCelda {
    std::string formato;
    bool negrita = false;
    bool operator==(const EstiloCelda&) const = default;
};

// A single run decides for the whole paragraph: the one picked by texto_con_mas_caracteres. With
// no run picked the result is false.
bool negrita_de(const std::vector<TramoModelo>& tramos) {
    auto i = texto_con_mas_caracteres(tramos);
    return i && tramos[*i].negrita;
}

// Folds only A to Z, byte by byte, so accented letters must match exactly. It is used because
// Excel rejects two sheets whose names differ only in case.
bool iguales_sin_caja_ascii(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto baja = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
        if (baja(a[i]) != baja(b[i])) return false;
    }
    return true;
}

// Counts code points, not bytes, so the cut never splits a UTF-8 sequence; a shorter string is
// returned whole.
std::string primeros(const std::u32string& u, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n && i < u.size(); ++i) utf8::anadir(s, u[i]);
    return s;
}

// Produces a name Excel accepts: drops the characters it forbids, keeps at most 31 and avoids the
// names in dados. The caller must add the result to dados, or the next call cannot see it.
std::string nombre_de_hoja(std::string_view propuesto, const std::vector<std::string>& dados) {
    std::u32string base;
    for (char32_t c : utf8::a_u32(propuesto))
        if (std::u32string_view(U"[]:*?/\\").find(c) == std::u32string_view::npos) base.push_back(c);
    if (base.size() > 31) base.resize(31);
    auto choca = [&](const std::string& c) {
        return std::any_of(dados.begin(), dados.end(), [&](const std::string& d) { return iguales_sin_caja_ascii(c, d); });
    };
    std::string candidato = primeros(base, 31);
    // Numbering starts at 2 and the base is shortened to make room for the suffix. For a repeated
    // 31-character name, " (2)" takes 4, so 27 characters of the base remain and the total is
    // again 31. The suffix is plain ASCII, so its byte size equals its character count.
    for (uint64_t n = 2; choca(candidato); ++n) {
        std::string sufijo = formatear(" ({})", n);
        candidato = primeros(base, 31 - sufijo.size()) + sufijo;
    }
    return candidato;
}

// Returns the position of the format and bold pair in estilos, appending it if new. Formats other
// than General are also recorded once in formatos, whose order later fixes their numFmtId. Both
// vectors must be the same ones throughout the workbook.
std::size_t indice_de_estilo(std::vector<EstiloCelda>& estilos, std::vector<std::string>& formatos, const std::string& f,
                             bool b) {
    if (f != "General" && std::find(formatos.begin(), formatos.end(), f) == formatos.end()) formatos.push_back(f);
    EstiloCelda e{f, b};
    auto it = std::find(estilos.begin(), estilos.end(), e);
    if (it != estilos.end()) return static_cast<std::size_t>(it - estilos.begin());
    estilos.push_back(e);
    return estilos.size() - 1;
}

// Converts a one-based column number to letters; c must be at least 1, since 0 would wrap around
// on the decrement. There is no zero digit in this numbering, hence the decrement in every round:
// 28 becomes 27, giving B and leaving 1, which becomes 0 and gives A, so the result is AB.
std::string letras(uint64_t c) {
    std::string r;
    while (true) {
        --c;
        r.insert(r.begin(), static_cast<char>('A' + c % 26));
        if (c < 26) break;
        c /= 26;
    }
    return r;
}

std::string numero_xlsx(double v) { return decimal(v); }

// Places the paragraph in column 0 with a span of 1, so each paragraph fills a row of its own.
CeldaXlsx celda_de_parrafo(const ParrafoModelo& p, bool coma) {
    return {reconocer_celda(texto_de_tramos(p.tramos), coma), 0, negrita_de(p.tramos), 1};
}

}  // namespace

// Flattens the model in page and block order: a line per paragraph, and table rows with tabs
// between cells. Paragraphs inside a cell are separated by line breaks, so one table row may take
// up several lines.
std::string texto_del_modelo(const ModeloDocumento& m) {
    std::string s;
    for (const auto& pg : m.paginas)
        for (const auto& b : pg.bloques) {
            if (const auto* p = std::get_if<ParrafoModelo>(&b)) s += texto_de_tramos(p->tramos) + "\n";
            if (const auto* t = std::get_if<TablaModelo>(&b))
                for (const auto& f : t->filas) {
                    for (std::size_t i = 0; i < f.celdas.size(); ++i) {
                        if (i) s += '\t';
                        s += textos_de_celda(f.celdas[i], "\n");
                    }
                    s += '\n';
                }
            if (const auto* c = std::get_if<ColumnasModelo>(&b))
                for (const auto& p : c->parrafos) s += texto_de_tramos(p.tramos) + "\n";
        }
    return s;
}

Resultado<std::string> escribir_xlsx(const ModeloDocumento& m) {
    // Decided once from the entire document, including paragraphs that end up in no sheet, and
    // passed to every reconocer_celda call so all sheets read figures the same way.
    bool coma = decidir_coma_decimal(partir_texto(texto_del_modelo(m)));
    std::vector<HojaXlsx> hojas;
    std::vector<std::string> nombres;
    // The reference returned points into hojas and is invalidated by the next call that adds a
    // sheet, so each caller finishes filling its sheet before asking for another.
    auto nueva_hoja = [&](const std::string& propuesto) -> HojaXlsx& {
        std::string n = nombre_de_hoja(propuesto, nombres);
        nombres.push_back(n);
        hojas.push_back({std::move(n), {}});
        return hojas.back();
    };
    uint64_t t = 0;
    for (std::size_t p = 0; p < m.paginas.size(); ++p)
        for (const auto& b : m.paginas[p].bloques)
            if (const auto* tabla = std::get_if<TablaModelo>(&b)) {
                // t runs across the whole document and does not restart per page: with two tables
                // on page 1, the first on page 2 is "Tabla 3 (pág. 2)".
                HojaXlsx& h = nueva_hoja(formatear("Tabla {} (pág. {})", ++t, p + 1));
                for (const auto& f : tabla->filas) {
                    std::vector<CeldaXlsx> fila;
                    for (const auto& c : f.celdas) {
                        // One paragraph judged bold is enough to make the whole cell bold, as a
                        // cell carries a single style.
                        bool negrita = std::any_of(c.parrafos.begin(), c.parrafos.end(),
                                                   [](const ParrafoModelo& q) { return negrita_de(q.tramos); });
                        fila.push_back({reconocer_celda(textos_de_celda(c, " "), coma), c.columna, negrita, c.abarca});
                    }
                    h.filas.push_back(std::move(fila));
                }
            }
    // Pages become sheets only when no table was found anywhere. A page with no paragraphs still
    // gets its sheet, with no rows.
    if (hojas.empty())
        for (std::size_t p = 0; p < m.paginas.size(); ++p) {
            HojaXlsx& h = nueva_hoja(formatear("Página {}", p + 1));
            for (const auto& b : m.paginas[p].bloques) {
                if (const auto* q = std::get_if<ParrafoModelo>(&b)) h.filas.push_back({celda_de_parrafo(*q, coma)});
                if (const auto* c = std::get_if<ColumnasModelo>(&b))
                    for (const auto& q : c->parrafos) h.filas.push_back({celda_de_parrafo(q, coma)});
            }
        }
    // Without pages neither loop above adds anything, and a workbook needs at least one sheet to
    // open.
    if (m.paginas.empty()) hojas.push_back({"Hoja 1", {}});

    // Index 0 is reserved for plain General, the style a cell has when it carries no s attribute.
    std::vector<EstiloCelda> estilos{{"General", false}};
    std::vector<std::string> formatos;
    std::string tipos = formatear(
        "{}<Types xmlns=\"{}\"><Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
        "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/><Override "
        "PartName=\"/xl/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
        "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
        "<Override PartName=\"/docProps/app.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>",
        kCabeceraXml, ns::kTiposContenido);
    std::string libro = formatear("{}<workbook xmlns=\"{}\" xmlns:r=\"{}\"><sheets>", kCabeceraXml, ns::kHoja, ns::kRelaciones);
    std::string rels = formatear("{}<Relationships xmlns=\"{}\">", kCabeceraXml, ns::kRelacionesPaquete);
    EscritorZip zip;
    // The one-based n ties four things together: the sheetN.xml part, its content type, the
    // sheetId and the rIdN relationship. They have to change together.
    for (std::size_t n = 1; n <= hojas.size(); ++n) {
        const HojaXlsx& h = hojas[n - 1];
        // Starts at 1 so that an empty sheet still writes one col element, which the schema
        // requires inside cols.
        uint64_t columnas = 1;
        for (const auto& f : h.filas)
            for (const auto& c : f) columnas = std::max(columnas, c.columna + 1);
        std::vector<float> anchos(columnas, 8.0f);
        std::vector<std::vector<std::string>> valores(h.filas.size());
        for (std::size_t r = 0; r < h.filas.size(); ++r)
            for (const auto& c : h.filas[r]) {
                std::string v = c.valor.formato ? numero_xlsx(c.valor.valor) : std::string();
                // Stored before the merge check below, so that valores[r][k] lines up with
                // h.filas[r][k] when the cells are written.
                valores[r].push_back(v);
                // Text in a merged cell spreads over several columns, so it must not widen the
                // first one.
                if (c.abarca >= 2) continue;
                std::size_t k = c.valor.formato ? v.size() + 3 : caracteres(c.valor.texto);
                // Width stays between 8 and 80: 5 characters of text give 7.5 and remain at 8, 10
                // give 13, and 71 give 80.1, cut to 80. Numbers are measured by their unformatted
                // digits plus 3.
                anchos[c.columna] = std::max(anchos[c.columna], std::min(static_cast<float>(k) * 1.1f + 2, 80.0f));
            }
        std::string s = formatear(
            "{}<worksheet xmlns=\"{}\" xmlns:r=\"{}\"><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews><sheetFormatPr "
            "defaultRowHeight=\"15\"/><cols>",
            kCabeceraXml, ns::kHoja, ns::kRelaciones);
        for (uint64_t i = 1; i <= columnas; ++i) {
            s += formatear("<col min=\"{}\" max=\"{}\" width=\"{}\" customWidth=\"1\"/>", i, i, decimal(anchos[i - 1], 1));
        }
        s += "</cols><sheetData>";
        std::vector<std::string> uniones;
        for (std::size_t r = 0; r < h.filas.size(); ++r) {
            s += formatear("<row r=\"{}\">", r + 1);
            for (std::size_t k = 0; k < h.filas[r].size(); ++k) {
                const CeldaXlsx& c = h.filas[r][k];
                std::string ref = letras(c.columna + 1) + std::to_string(r + 1);
                // The last column is columna + abarca in one-based terms: column 1 spanning 3 on
                // the first row gives B1:D1. This comes before the empty-cell check so that a
                // merged cell without content keeps its merge.
                if (c.abarca > 1) uniones.push_back(formatear("{}:{}{}", ref, letras(c.columna + c.abarca), r + 1));
                if (!c.valor.formato && c.valor.texto.empty()) continue;
                std::size_t est = indice_de_estilo(estilos, formatos, c.valor.formato ? *c.valor.formato : "General", c.negrita);
                // Style 0 is the default, so the attribute is left out.
                std::string atr = est == 0 ? "" : formatear(" s=\"{}\"", est);
                if (c.valor.formato)
                    s += formatear("<c r=\"{}\"{}><v>{}</v></c>", ref, atr, valores[r][k]);
                else
                    s += formatear("<c r=\"{}\"{} t=\"inlineStr\"><is><t xml:space=\"preserve\">{}</t></is></c>", ref, atr,
                                   escapar_xml(c.valor.texto));
            }
            s += "</row>";
        }
        s += "</sheetData>";
        // The schema demands at least one mergeCell inside mergeCells, so the element is omitted
        // when there are none. It must also come after sheetData.
        if (!uniones.empty()) {
            s += formatear("<mergeCells count=\"{}\">", uniones.size());
            for (const auto& u : uniones) s += formatear("<mergeCell ref=\"{}\"/>", u);
            s += "</mergeCells>";
        }
        s += "</worksheet>";
        anadir_archivo_zip(zip, formatear("xl/worksheets/sheet{}.xml", n), s, true);
        tipos += formatear("<Override PartName=\"/xl/worksheets/sheet{}.xml\" "
                           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>",
                           n);
        libro += formatear("<sheet name=\"{}\" sheetId=\"{}\" r:id=\"rId{}\"/>", escapar_xml(h.nombre), n, n);
        rels += formatear("<Relationship Id=\"rId{}\" Type=\"{}\" Target=\"worksheets/sheet{}.xml\"/>", n, ns::kRelHoja, n);
    }
    tipos += "</Types>";
    libro += "</sheets></workbook>";
    // Sheets use rId1 up to the number of sheets, so the style sheet takes the next free
    // identifier.
    rels += formatear("<Relationship Id=\"rId{}\" Type=\"{}\" Target=\"styles.xml\"/></Relationships>", hojas.size() + 1,
                      ns::kRelEstilos);
    std::string rels_paquete = formatear(
        "{}<Relationships xmlns=\"{}\"><Relationship Id=\"rId1\" Type=\"{}\" Target=\"xl/workbook.xml\"/><Relationship "
        "Id=\"rId2\" Type=\"{}\" Target=\"docProps/core.xml\"/><Relationship Id=\"rId3\" Type=\"{}\" "
        "Target=\"docProps/app.xml\"/></Relationships>",
        kCabeceraXml, ns::kRelacionesPaquete, ns::kRelDocumento, ns::kRelNucleo, ns::kRelExtendidas);
    // Built after all sheets, when estilos and formatos are complete. The sections follow the
    // order fixed by the schema: numFmts, fonts, fills, borders, cellStyleXfs, cellXfs,
    // cellStyles.
    std::string est = formatear("{}<styleSheet xmlns=\"{}\">", kCabeceraXml, ns::kHoja);
    if (!formatos.empty()) {
        est += formatear("<numFmts count=\"{}\">", formatos.size());
        // Identifiers below 164 are reserved for built-in formats, so custom ones start there; the
        // third entry of formatos gets 166.
        for (std::size_t i = 0; i < formatos.size(); ++i)
            est += formatear("<numFmt numFmtId=\"{}\" formatCode=\"{}\"/>", 164 + i, escapar_xml(formatos[i]));
        est += "</numFmts>";
    }
    // Font 0 is regular and font 1 bold, the values chosen by fontId below. The first two fills
    // are the ones Excel reserves, none and gray125.
    est += "<fonts count=\"2\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font><font><b/><sz "
           "val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts><fills count=\"2\"><fill><patternFill "
           "patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill></fills><borders "
           "count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs count=\"1\"><xf "
           "numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
    est += formatear("<cellXfs count=\"{}\">", estilos.size());
    // Written in vector order, because the s attribute of the cells already written is the
    // position in this list.
    for (const auto& e : estilos) {
        std::size_t id = 0;
        // General uses built-in identifier 0. Any other format is certain to be found, as
        // indice_de_estilo records it in formatos before adding the style.
        if (e.formato != "General")
            id = 164 + static_cast<std::size_t>(std::find(formatos.begin(), formatos.end(), e.formato) - formatos.begin());
        est += formatear("<xf numFmtId=\"{}\" fontId=\"{}\" fillId=\"0\" borderId=\"0\" xfId=\"0\"{}{}/>", id,
                         e.negrita ? 1 : 0, e.formato != "General" ? " applyNumberFormat=\"1\"" : "",
                         e.negrita ? " applyFont=\"1\"" : "");
    }
    est += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>";
    anadir_archivo_zip(zip, "[Content_Types].xml", tipos, true);
    anadir_archivo_zip(zip, "_rels/.rels", rels_paquete, true);
    anadir_archivo_zip(zip, "xl/workbook.xml", libro, true);
    anadir_archivo_zip(zip, "xl/_rels/workbook.xml.rels", rels, true);
    anadir_archivo_zip(zip, "xl/styles.xml", est, true);
    // docProps/core.xml and docProps/app.xml are declared in the content types and package
    // relationships but not added above, so the package relies on cerrar_paquete to supply them.
    // zip is moved from here and must not be used afterwards.
    return cerrar_paquete(std::move(zip), m.titulo);
}

}  // namespace brevian::motor::oficina
