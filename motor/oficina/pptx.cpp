// Presentación (PresentationML): por cada página, la página dibujada sin sus objetos de
// texto como fondo y un cuadro de texto editable por párrafo del modelo.
#include <algorithm>
#include <cmath>

#include "motor/comun/imagen.hpp"
#include "motor/comun/texto_pdf.hpp"
#include "motor/comun/utf8.hpp"
#include "motor/oficina/apoyo.hpp"
#include "motor/oficina/construir.hpp"
#include "motor/oficina/espacios.hpp"
#include "motor/oficina/exportar.hpp"
#include "motor/oficina/zip.hpp"
#include "motor/servicios/exportar.hpp"

namespace brevian::motor::oficina {

namespace {

// Turns the page model into the parts of a presentation package held in memory. exportar_pptx
// first gets the model, fixes one slide size from its first page, and then writes a background
// picture, a slide and its relationships per page. During that loop it also grows three strings,
// the content types, the slide ids and the presentation relationships, so the parts that hold them
// can be written only after it. Text goes through forma_texto_pptx, which appends shapes to one
// string and takes scale and shape ids from a ContextoForma made anew for each slide. The
// relationship ids written into the XML must match those given to relacion for the same part.
constexpr const char* kCabeceraXml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";

// Goes into the root element of parts that use the a:, r: and p: prefixes; without these
// declarations the prefixes would be unbound and the XML would not load.
std::string tres_espacios() {
    return formatear("xmlns:a=\"{}\" xmlns:r=\"{}\" xmlns:p=\"{}\"", ns::kDibujo, ns::kRelaciones, ns::kPresentacion);
}

// A point is 1/72 inch and an inch is 914400 EMU, hence 12700 EMU per point: 595 points give
// 7556500. The offsets, extents and slide size in this format are whole numbers, so the product is
// rounded.
int64_t emu(float puntos) { return redondear(puntos * 12700.0f); }

// A shape tree has to open with the properties of its own root group. That group takes id 1, which
// is why the ids of the text shapes start at 2.
constexpr const char* kPreambulo =
    "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x=\"0\" "
    "y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr>";

// State shared by the calls that write one slide. sx and sy take page points to slide points,
// because a page may differ in size from the first one, which sets the size of the whole
// presentation.
struct ContextoForma {
    float sx, sy;
    // Held by reference, so the page must outlive the context; its height is needed to turn the y
    // axis over.
    const PaginaModelo& pagina;
    // Next free shape id; forma_texto_pptx raises it after each shape so that ids do not repeat
    // within the slide.
    uint64_t id = 2;
};

// Appends one p:sp with a single a:p to `formas`. It works on a copy, since scaling and the
// insertion of the marker would otherwise alter the model. The order matters: scale first, then
// derive the box from the scaled values, then write the runs.
void forma_texto_pptx(ContextoForma& cx, const ParrafoModelo& original, std::string& formas) {
    ParrafoModelo p = original;
    float b = p.primera_base;
    // Differences of up to 1 % are left alone, so pages of practically the same size keep their
    // exact font sizes.
    if (std::fabs(cx.sx - 1) > 0.01f || std::fabs(cx.sy - 1) > 0.01f) {
        // Positions follow their own axis, but letters cannot be stretched, so sizes and line
        // spacing take the smaller factor and the text does not outgrow its box. With sx 1.2 and
        // sy 0.9, a 10 point run becomes 9 points.
        float m = std::min(cx.sx, cx.sy);
        p.x0 *= cx.sx;
        p.x1 *= cx.sx;
        p.y0 *= cx.sy;
        p.y1 *= cx.sy;
        b *= cx.sy;
        p.interlineado *= m;
        p.tamano *= m;
        for (auto& t : p.tramos) t.tamano *= m;
    }
    uint64_t L = p.lineas;
    // A single line has no distance to a next line to go by, so its height is taken as 1.2 times
    // the font size: 12 points give 14.4.
    float F = L < 2 ? p.tamano * 1.2f : p.interlineado;
    float w = p.x1 - p.x0, K = L == 1 ? 0.06f * w + 4 : 0.0f;
    // The spare width goes to the side where it does not move the text. With K = 16, right-aligned
    // text starts its box 16 points earlier and keeps its right edge, centred text 8 points
    // earlier and keeps its centre, and the others grow to the right.
    float izq = p.alineacion == AlineacionModelo::Derecha    ? p.x0 - K
                : p.alineacion == AlineacionModelo::Centrada ? p.x0 - K / 2
                                                             : p.x0;
    // Page y grows upwards from the bottom and slide y downwards from the top. The top of the
    // first line is taken as 0.8 of the line height above its baseline: with height 842, baseline
    // 700 and F 14.4, the box starts at 842 - 700 - 11.52 = 130.48.
    float arriba = cx.sy * cx.pagina.alto - b - 0.8f * F;
    // Indexed by the numeric value of AlineacionModelo, so the entries must keep the order of that
    // enumeration. The mask with 3 keeps the index inside the four entries.
    static constexpr const char* kAlin[] = {"l", "just", "ctr", "r"};
    // Insets are zero so that the text begins exactly at the computed edge. Wrapping is on only
    // from two lines up, so that a single line cannot break in two. The top is held at 0 or more
    // and the extents at 1 point or more. Line spacing is in hundredths of a point, so 14.4
    // becomes 1440. buNone avoids an automatic bullet beside the marker, which is written as text.
    // The a:p stays open until the runs have been added.
    formas += formatear(
        "<p:sp><p:nvSpPr><p:cNvPr id=\"{}\" name=\"Texto {}\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off "
        "x=\"{}\" y=\"{}\"/><a:ext cx=\"{}\" cy=\"{}\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/>"
        "</p:spPr><p:txBody><a:bodyPr wrap=\"{}\" lIns=\"0\" tIns=\"0\" rIns=\"0\" bIns=\"0\" rtlCol=\"0\" "
        "anchor=\"t\"><a:noAutofit/></a:bodyPr><a:lstStyle/><a:p><a:pPr algn=\"{}\"><a:lnSpc><a:spcPts val=\"{}\"/></a:lnSpc>"
        "<a:spcBef><a:spcPts val=\"0\"/></a:spcBef><a:buNone/></a:pPr>",
        cx.id, cx.id, emu(izq), emu(std::max(arriba, 0.0f)), emu(std::max(w + K, 1.0f)),
        emu(std::max(static_cast<float>(L) * F, 1.0f)), L >= 2 ? "square" : "none", kAlin[static_cast<int>(p.alineacion) & 3],
        redondear(F * 100.0f));
    // The marker becomes an extra first run with the font, size and colour of the paragraph's
    // first run. If it is not a text marker the run stays empty and the loop below skips it: the
    // background loses its text objects but keeps its drawn shapes.
    if (p.marcador && !p.tramos.empty()) {
        TramoModelo m = p.tramos.front();
        m.texto.clear();
        if (p.marcador->de_texto) {
            std::string t = p.marcador->texto + " ";
            std::size_t i = 0;
            // Skips leading spaces one whole UTF-8 character at a time: j moves past the
            // character, and i follows only if it was a space. The marker \"  1.\" thus ends as
            // \"1. \", and one made of spaces alone ends empty.
            while (i < t.size()) {
                std::size_t j = i;
                if (!utf8::es_espacio(utf8::siguiente(t, j))) break;
                i = j;
            }
            m.texto = t.substr(i);
        }
        p.tramos.insert(p.tramos.begin(), std::move(m));
    }
    for (const auto& t : p.tramos) {
        if (t.texto.empty()) continue;
        // Font size in hundredths of a point, so 10.5 becomes 1050, held within the 100 to 400000
        // range that the format admits.
        int64_t sz = std::clamp<int64_t>(redondear(t.tamano * 100.0f), 100, 400000);
        // Escaped because the font name goes inside an attribute, where a quote or an ampersand
        // would break the XML.
        std::string f = escapar_xml(t.fuente);
        std::string pr = formatear(
            "<a:rPr lang=\"es-ES\" sz=\"{}\" b=\"{}\" i=\"{}\" dirty=\"0\"><a:solidFill><a:srgbClr val=\"{}\"/></a:solidFill>"
            "<a:latin typeface=\"{}\"/><a:cs typeface=\"{}\"/></a:rPr>",
            sz, t.negrita ? 1 : 0, t.cursiva ? 1 : 0, hexadecimal(t.color, true), f, f);
        // Un salto de línea del texto es un a:br, no un carácter dentro de a:t.
        std::size_t a = 0;
        // Cuts the run at each line break and repeats the same properties for every piece. Empty
        // pieces give no a:r, so \"a\\n\\nb\" yields a run, two breaks and a run. The loop ends
        // after the piece that has no further break.
        while (true) {
            std::size_t nl = t.texto.find('\n', a);
            std::string_view trozo = std::string_view(t.texto).substr(a, nl == std::string::npos ? std::string::npos : nl - a);
            if (!trozo.empty()) formas += formatear("<a:r>{}<a:t>{}</a:t></a:r>", pr, escapar_xml(trozo));
            if (nl == std::string::npos) break;
            // The break carries the run's properties too, so that a blank line has the height of
            // the surrounding text.
            formas += "<a:br>" + pr + "</a:br>";
            a = nl + 1;
        }
    }
    formas += "</a:p></p:txBody></p:sp>";
    // Raised here at the end because the id and the visible name of this shape both use the
    // current value.
    ++cx.id;
}

// El fondo de una diapositiva: la página sin sus objetos de texto, en JPEG.
Resultado<std::string> fondo_de_pagina(const pdfium::Documento& pdf, int indice) {
    // The page is loaded here for this call alone, so the removals below act on this handle and it
    // must be the one that is rendered afterwards.
    BRV_PROBAR(pdfium::Pagina pagina, pdfium::Pagina::cargar(pdf, indice));
    {
        // The guard gives access to PDFium's functions and to the raw page. It lives only inside
        // this block, so it is gone before the rendering starts.
        auto g = pdf.pdfium().bloquear();
        pdfium::FPDF_PAGE p = pagina.crudo(g);
        // Sin FPDFPage_GenerateContent el documento no cambia: solo esta página cargada.
        for (int i = g->FPDFPage_CountObjects(p); i-- > 0;) {
            // The walk goes from the last index to the first because removing an object shifts
            // those after it; going forwards would skip the neighbour of each removed one.
            pdfium::FPDF_PAGEOBJECT o = g->FPDFPage_GetObject(p, i);
            if (!o || g->FPDFPageObj_GetType(o) != pdfium::FPDF_PAGEOBJ_TEXT) continue;
            // A text object that stayed would show twice, once in the picture and once in the text
            // box, so the export fails instead. The message counts pages from 1 while indice
            // counts from 0.
            if (!g->FPDFPage_RemoveObject(p, o)) return fallo("PDFium no pudo quitar un objeto de texto de la página {}", indice + 1);
            // Once removed, the object no longer belongs to the page and closing the page would
            // not free it.
            g->FPDFPageObj_Destroy(o);
        }
    }
    BRV_PROBAR(Imagen img, pagina_a_rgba(pagina, kPppFondo));
    return codificar_jpeg(img, 85);
}

// The slide master. Its rId1 must lead to the layout in the master's own relationships part. The
// layout id 2147483649 has to differ from the master id 2147483648 used in presentation.xml, since
// both share one range that starts at 2^31.
std::string partes_fijas_patron() {
    std::string s = formatear(
        "{}<p:sldMaster {}><p:cSld><p:bg><p:bgRef idx=\"1001\"><a:schemeClr val=\"bg1\"/></p:bgRef></p:bg><p:spTree>{}"
        "</p:spTree></p:cSld><p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" "
        "accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" "
        "folHlink=\"folHlink\"/><p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/></p:sldLayoutIdLst>"
        "<p:txStyles><p:titleStyle><a:lvl1pPr><a:defRPr sz=\"3200\"/></a:lvl1pPr></p:titleStyle><p:bodyStyle><a:lvl1pPr>"
        "<a:defRPr sz=\"1800\"/></a:lvl1pPr></p:bodyStyle><p:otherStyle><a:lvl1pPr><a:defRPr sz=\"1800\"/></a:lvl1pPr>"
        "</p:otherStyle></p:txStyles></p:sldMaster>",
        kCabeceraXml, tres_espacios(), kPreambulo);
    return s;
}

// The theme. The schema demands the full set of twelve colours and at least three entries in each
// style list, which is why the same fill and the same empty effect are repeated three times.
std::string tema() {
    std::string colores;
    // The entries must keep this order, because the schema fixes the sequence of elements inside
    // clrScheme.
    static constexpr std::pair<const char*, const char*> kColores[] = {
        {"dk1", "000000"},     {"lt1", "FFFFFF"},     {"dk2", "1F2937"},     {"lt2", "F3F4F6"},
        {"accent1", "2563EB"}, {"accent2", "0EA5E9"}, {"accent3", "10B981"}, {"accent4", "F59E0B"},
        {"accent5", "8B5CF6"}, {"accent6", "64748B"}, {"hlink", "2563EB"},   {"folHlink", "7C3AED"}};
    for (auto [n, v] : kColores)
        colores += formatear("<a:{}><a:srgbClr val=\"{}\"/></a:{}>", n, v, n);
    std::string relleno = "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
    std::string lineas;
    // Line widths in EMU: 0.5, 1 and 1.5 points.
    for (const char* w : {"6350", "12700", "19050"}) lineas += formatear("<a:ln w=\"{}\">{}</a:ln>", w, relleno);
    return formatear(
        "{}<a:theme xmlns:a=\"{}\" name=\"Brevian\"><a:themeElements><a:clrScheme name=\"Brevian\">{}</a:clrScheme><a:fontScheme "
        "name=\"Brevian\"><a:majorFont><a:latin typeface=\"Arial\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont>"
        "<a:minorFont><a:latin typeface=\"Arial\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:minorFont></a:fontScheme>"
        "<a:fmtScheme name=\"Brevian\"><a:fillStyleLst>{}{}{}</a:fillStyleLst><a:lnStyleLst>{}</a:lnStyleLst><a:effectStyleLst>"
        "<a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/>"
        "</a:effectStyle></a:effectStyleLst><a:bgFillStyleLst>{}{}{}</a:bgFillStyleLst></a:fmtScheme></a:themeElements>"
        "<a:objectDefaults/><a:extraClrSchemeLst/></a:theme>",
        kCabeceraXml, ns::kDibujo, colores, relleno, relleno, relleno, lineas, relleno, relleno, relleno);
}

// The arguments go into attributes as they come, without escaping here, so callers must pass text
// that is already valid XML. Relative targets are resolved from the folder of the part that owns
// the relationship, hence the \"../\" in those of slides, layout and master.
std::string relacion(const char* id, const char* tipo, std::string_view destino) {
    return formatear("<Relationship Id=\"{}\" Type=\"{}\" Target=\"{}\"/>", id, tipo, destino);
}

std::string relaciones(const std::string& cuerpo) {
    return formatear("{}<Relationships xmlns=\"{}\">{}</Relationships>", kCabeceraXml, ns::kRelacionesPaquete, cuerpo);
}

}  // namespace

// Page i of the model is paired with entry i of `lista`, which gives its index in the PDF. Both
// come from the same page selection, so their order must stay the same or slides would get the
// background of another page.
Resultado<std::string> exportar_pptx(const pdfium::Documento& pdf, const pdf::Documento* objetos, const OpcionesModelo& o) {
    BRV_PROBAR(ModeloDocumento modelo, construir_modelo(pdf, objetos, o));
    // A negative page count would turn into a huge unsigned number, so it is raised to 0 first.
    uint64_t n = static_cast<uint64_t>(std::max(0, pdf.paginas()));
    std::vector<uint64_t> lista = indices_validos(o.paginas, n);
    // 595 by 842 points, the A4 size, kept when the model has no pages.
    int64_t cx = 7556500, cy = 10693400;
    if (!modelo.paginas.empty()) {
        // A presentation has a single slide size, so the first page sets it. The format admits
        // from 1 inch (914400) to 56 inches (51206400) per side.
        cx = std::clamp<int64_t>(emu(modelo.paginas.front().ancho), 914400, 51206400);
        cy = std::clamp<int64_t>(emu(modelo.paginas.front().alto), 914400, 51206400);
    }
    // The generic type for the xml extension does not say what a part is, so parts with a specific
    // role need an Override, added below. The element stays open until the slides have added
    // theirs.
    std::string tipos = formatear(
        "{}<Types xmlns=\"{}\"><Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
        "ContentType=\"application/xml\"/><Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>",
        kCabeceraXml, ns::kTiposContenido);
    static constexpr std::pair<const char*, const char*> kPartes[] = {
         {"/ppt/presentation.xml", "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"},
          {"/ppt/slideMasters/slideMaster1.xml", "application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml"},
          {"/ppt/slideLayouts/slideLayout1.xml", "application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml"},
          {"/ppt/theme/theme1.xml", "application/vnd.openxmlformats-officedocument.theme+xml"},
          {"/ppt/presProps.xml", "application/vnd.openxmlformats-officedocument.presentationml.presProps+xml"},
          {"/ppt/viewProps.xml", "application/vnd.openxmlformats-officedocument.presentationml.viewProps+xml"},
          {"/ppt/tableStyles.xml", "application/vnd.openxmlformats-officedocument.presentationml.tableStyles+xml"},
          {"/docProps/core.xml", "application/vnd.openxmlformats-package.core-properties+xml"},
          {"/docProps/app.xml", "application/vnd.openxmlformats-officedocument.extended-properties+xml"}};
    for (auto [parte, tipo] : kPartes)
        tipos += formatear("<Override PartName=\"{}\" ContentType=\"{}\"/>", parte, tipo);
    // rId1 must be the master, since presentation.xml cites it under that id. Slides use the
    // prefix rIdS, so their numbers cannot clash with these five.
    std::string rels_pres = relacion("rId1", ns::kRelPatron, "slideMasters/slideMaster1.xml") +
                            relacion("rId2", ns::kRelTema, "theme/theme1.xml") +
                            relacion("rId3", ns::kRelPropPresentacion, "presProps.xml") +
                            relacion("rId4", ns::kRelPropVista, "viewProps.xml") +
                            relacion("rId5", ns::kRelEstilosTabla, "tableStyles.xml");
    std::string ids;
    EscritorZip zip;
    // The smaller of the two counts keeps the indexing of both lists in range.
    std::size_t diapositivas = std::min<std::size_t>(modelo.paginas.size(), lista.size());
    for (std::size_t k = 1; k <= diapositivas; ++k) {
        const PaginaModelo& pg = modelo.paginas[k - 1];
        BRV_PROBAR(std::string jpeg, fondo_de_pagina(pdf, static_cast<int>(lista[k - 1])));
        anadir_archivo_zip(zip, formatear("ppt/media/fondo{}.jpeg", k), jpeg, false);
        int64_t ancho_emu = emu(pg.ancho), alto_emu = emu(pg.alto);
        // Factors from this page to the common slide size: on a 595 point wide slide, a page of
        // 1190 gets 0.5. A side that rounds to 0 EMU takes 1 to avoid a division by zero.
        ContextoForma ctx{ancho_emu ? static_cast<float>(static_cast<double>(cx) / static_cast<double>(ancho_emu)) : 1.0f,
                          alto_emu ? static_cast<float>(static_cast<double>(cy) / static_cast<double>(alto_emu)) : 1.0f, pg};
        std::string formas;
        // Tables and column blocks are taken apart into one text box per paragraph, as rules and
        // shading are already in the background. Images get no shape for the same reason.
        for (const auto& b : pg.bloques) {
            if (const auto* p = std::get_if<ParrafoModelo>(&b)) forma_texto_pptx(ctx, *p, formas);
            if (const auto* t = std::get_if<TablaModelo>(&b))
                for (const auto& f : t->filas)
                    for (const auto& c : f.celdas)
                        for (const auto& p : c.parrafos) forma_texto_pptx(ctx, p, formas);
            if (const auto* c = std::get_if<ColumnasModelo>(&b))
                for (const auto& p : c->parrafos) forma_texto_pptx(ctx, p, formas);
        }
        // rId2 must be the picture in this slide's relationships. The stretch fills the whole
        // slide, so the background is scaled by the same two factors as the text positions.
        std::string diapositiva = formatear(
            "{}<p:sld {}><p:cSld><p:bg><p:bgPr><a:blipFill dpi=\"0\" rotWithShape=\"1\"><a:blip r:embed=\"rId2\"/><a:srcRect/>"
            "<a:stretch><a:fillRect/></a:stretch></a:blipFill><a:effectLst/></p:bgPr></p:bg><p:spTree>{}{}</p:spTree></p:cSld>"
            "<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>",
            kCabeceraXml, tres_espacios(), kPreambulo, formas);
        anadir_archivo_zip(zip, formatear("ppt/slides/slide{}.xml", k), diapositiva, true);
        anadir_archivo_zip(zip, formatear("ppt/slides/_rels/slide{}.xml.rels", k),
                           relaciones(relacion("rId1", ns::kRelDiseno, "../slideLayouts/slideLayout1.xml") +
                                      relacion("rId2", ns::kRelImagen, formatear("../media/fondo{}.jpeg", k))),
                           true);
        tipos += formatear("<Override PartName=\"/ppt/slides/slide{}.xml\" "
                           "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slide+xml\"/>",
                           k);
        // Slide ids must be 256 or more, so the first slide gets 1 + 255. The r:id must equal the
        // one added to rels_pres on the next line.
        ids += formatear("<p:sldId id=\"{}\" r:id=\"rIdS{}\"/>", k + 255, k);
        rels_pres += formatear("<Relationship Id=\"rIdS{}\" Type=\"{}\" Target=\"slides/slide{}.xml\"/>", k, ns::kRelDiapositiva, k);
    }
    tipos += "</Types>";
    // The notes page takes the slide's sides swapped.
    std::string pres = formatear(
        "{}<p:presentation {} saveSubsetFonts=\"1\"><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/>"
        "</p:sldMasterIdLst><p:sldIdLst>{}</p:sldIdLst><p:sldSz cx=\"{}\" cy=\"{}\"/><p:notesSz cx=\"{}\" cy=\"{}\"/>"
        "<p:defaultTextStyle><a:lvl1pPr><a:defRPr lang=\"es-ES\"/></a:lvl1pPr></p:defaultTextStyle></p:presentation>",
        kCabeceraXml, tres_espacios(), ids, cx, cy, cy, cx);
    std::string diseno = formatear(
        "{}<p:sldLayout {} type=\"blank\" preserve=\"1\"><p:cSld name=\"En blanco\"><p:spTree>{}</p:spTree></p:cSld>"
        "<p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sldLayout>",
        kCabeceraXml, tres_espacios(), kPreambulo);
    // These parts come after the loop because the content types, the slide id list and the
    // presentation relationships are complete only now.
    anadir_archivo_zip(zip, "[Content_Types].xml", tipos, true);
    anadir_archivo_zip(zip, "_rels/.rels",
                       relaciones(relacion("rId1", ns::kRelDocumento, "ppt/presentation.xml") +
                                  relacion("rId2", ns::kRelNucleo, "docProps/core.xml") +
                                  relacion("rId3", ns::kRelExtendidas, "docProps/app.xml")),
                       true);
    anadir_archivo_zip(zip, "ppt/presentation.xml", pres, true);
    anadir_archivo_zip(zip, "ppt/_rels/presentation.xml.rels", relaciones(rels_pres), true);
    anadir_archivo_zip(zip, "ppt/slideMasters/slideMaster1.xml", partes_fijas_patron(), true);
    // rId1 answers the layout reference written by partes_fijas_patron.
    anadir_archivo_zip(zip, "ppt/slideMasters/_rels/slideMaster1.xml.rels",
                       relaciones(relacion("rId1", ns::kRelDiseno, "../slideLayouts/slideLayout1.xml") +
                                  relacion("rId2", ns::kRelTema, "../theme/theme1.xml")),
                       true);
    anadir_archivo_zip(zip, "ppt/slideLayouts/slideLayout1.xml", diseno, true);
    anadir_archivo_zip(zip, "ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                       relaciones(relacion("rId1", ns::kRelPatron, "../slideMasters/slideMaster1.xml")), true);
    anadir_archivo_zip(zip, "ppt/theme/theme1.xml", tema(), true);
    anadir_archivo_zip(zip, "ppt/presProps.xml", formatear("{}<p:presentationPr {}/>", kCabeceraXml, tres_espacios()), true);
    anadir_archivo_zip(zip, "ppt/viewProps.xml",
                       formatear("{}<p:viewPr {}><p:normalViewPr><p:restoredLeft sz=\"15620\"/><p:restoredTop sz=\"94660\"/>"
                                 "</p:normalViewPr><p:gridSpacing cx=\"76200\" cy=\"76200\"/></p:viewPr>",
                                 kCabeceraXml, tres_espacios()),
                       true);
    anadir_archivo_zip(zip, "ppt/tableStyles.xml",
                       formatear("{}<a:tblStyleLst xmlns:a=\"{}\" def=\"{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}\"/>",
                                 kCabeceraXml, ns::kDibujo),
                       true);
    return cerrar_paquete(std::move(zip), modelo.titulo);
}

}  // namespace brevian::motor::oficina
