// Formulario de prueba para las mediciones y sus datos:
//   generar_formulario pdf SALIDA PÁGINAS CAMPOS    campos de texto con apariencia, CAMPOS por página
//   generar_formulario xfdf SALIDA PÁGINAS CAMPOS   un valor para cada uno de esos campos
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "bench/archivo.hpp"
#include "motor/pdf/documento.hpp"

using namespace brevian::pdf;

namespace {

// Writes a PDF form, or the XFDF data that fills it, depending on the mode. Both modes build field
// names here from zero-based indexes, so page 0, field 0 is campo_1_1 in either output; run them
// with the same page and field counts and every value meets its field. The PDF path fixes ids 1 to
// 4 for the shared objects, adds appearances, widgets and pages in nested loops, and fills in the
// page tree, form and catalog last, once their lists are complete.
std::string nombre_campo(int p, int k) { return "campo_" + std::to_string(p + 1) + "_" + std::to_string(k + 1); }

Objeto caja(double x0, double y0, double x1, double y1) {
    return Objeto(Array{Objeto(x0), Objeto(y0), Objeto(x1), Objeto(y1)});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "uso: generar_formulario pdf|xfdf SALIDA PÁGINAS CAMPOS\n";
        return 1;
    }
    const std::string modo = argv[1];
    // Text that atoi cannot read gives 0 and so becomes 1. The cap of 30 fields keeps the rows on
    // the page: the last one starts at y = 740 - 24 * 29 = 44. It applies to both modes, so their
    // names still agree.
    const int paginas = std::max(1, std::atoi(argv[3])), campos = std::max(1, std::min(30, std::atoi(argv[4])));
    if (modo == "xfdf") {
        std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" "
                        "xml:space=\"preserve\">\n<fields>\n";
        for (int p = 0; p < paginas; ++p)
            for (int k = 0; k < campos; ++k)
                s += "<field name=\"" + nombre_campo(p, k) + "\"><value>Valor " + std::to_string(p + 1) + "." +
                     std::to_string(k + 1) + " con algo de texto</value></field>\n";
        s += "</fields>\n</xfdf>\n";
        return bench::escribir(argv[2], s) ? 0 : 1;
    }
    Documento doc = Documento::nuevo();
    const IdObjeto cat{1, 0}, raiz{2, 0}, fuente{3, 0}, formulario{4, 0};
    // Ids 1 to 4 are assigned by hand, so max_id must account for them before the first anadir
    // asks for a new one.
    doc.max_id = 4;
    Diccionario f;
    f.fijar("Type", Objeto::nombre("Font"));
    f.fijar("Subtype", Objeto::nombre("Type1"));
    f.fijar("BaseFont", Objeto::nombre("Helvetica"));
    f.fijar("Encoding", Objeto::nombre("WinAnsiEncoding"));
    doc.fijar(fuente, Objeto(f));
    Diccionario fuentes;
    fuentes.fijar("Helv", Objeto(fuente));
    Diccionario recursos_forma;
    recursos_forma.fijar("Font", Objeto(fuentes));

    Array hijos, fields;
    for (int p = 0; p < paginas; ++p) {
        // The page id is reserved with an empty object because each widget's P must point to the
        // page before its dictionary exists; the fijar on pid at the end of the loop fills it in.
        const IdObjeto pid = doc.anadir(Objeto());
        Array annots;
        std::string texto = "BT /Helv 10 Tf 50 770 Td (Página " + std::to_string(p + 1) + ") Tj ET\n";
        for (int k = 0; k < campos; ++k) {
            // Rows are 24 units apart and 20 high, leaving a gap of 4: field 0 spans 740 to 760,
            // field 1 spans 716 to 736.
            const double y = 740 - 24.0 * k;
            Diccionario fd;
            fd.fijar("Type", Objeto::nombre("XObject"));
            fd.fijar("Subtype", Objeto::nombre("Form"));
            // Same 300 by 20 size as the widget's Rect below, so the appearance is shown unscaled.
            fd.fijar("BBox", caja(0, 0, 300, 20));
            fd.fijar("Resources", Objeto(recursos_forma));
            IdObjeto ap = doc.anadir(Objeto(Flujo(std::move(fd), std::string("/Tx BMC\nq 0.5 G 0.5 0.5 299 19 re S Q\nEMC\n"))));
            Diccionario n;
            n.fijar("N", Objeto(ap));
            // Field and widget share one dictionary (FT and T beside Subtype and Rect), which is
            // why the same id goes into both the page's Annots and the form's Fields.
            Diccionario w;
            w.fijar("Type", Objeto::nombre("Annot"));
            w.fijar("Subtype", Objeto::nombre("Widget"));
            w.fijar("FT", Objeto::nombre("Tx"));
            w.fijar("T", Objeto::literal(nombre_campo(p, k)));
            w.fijar("Rect", caja(150, y, 450, y + 20));
            w.fijar("P", Objeto(pid));
            w.fijar("F", Objeto(4));
            w.fijar("DA", Objeto::literal("/Helv 10 Tf 0 g"));
            w.fijar("AP", Objeto(std::move(n)));
            IdObjeto wid = doc.anadir(Objeto(std::move(w)));
            annots.emplace_back(wid);
            fields.emplace_back(wid);
            texto += "BT /Helv 10 Tf 50 " + std::to_string(static_cast<int>(y) + 6) + " Td (Etiqueta " +
                     std::to_string(k + 1) + ":) Tj ET\n";
        }
        // Compressed here because the labels are appended to texto during the field loop.
        Flujo contenido(Diccionario{}, texto);
        comprimir_flujo(contenido);
        Diccionario rec;
        rec.fijar("Font", Objeto(fuentes));
        Diccionario pag;
        pag.fijar("Type", Objeto::nombre("Page"));
        pag.fijar("Parent", Objeto(raiz));
        pag.fijar("MediaBox", caja(0, 0, 612, 792));
        pag.fijar("Resources", Objeto(std::move(rec)));
        pag.fijar("Contents", Objeto(doc.anadir(Objeto(std::move(contenido)))));
        pag.fijar("Annots", Objeto(std::move(annots)));
        doc.fijar(pid, Objeto(std::move(pag)));
        hijos.emplace_back(pid);
    }
    Diccionario r;
    r.fijar("Type", Objeto::nombre("Pages"));
    r.fijar("Kids", Objeto(std::move(hijos)));
    r.fijar("Count", Objeto(static_cast<int64_t>(paginas)));
    doc.fijar(raiz, Objeto(std::move(r)));
    Diccionario af;
    af.fijar("Fields", Objeto(std::move(fields)));
    af.fijar("DA", Objeto::literal("/Helv 0 Tf 0 g"));
    // DR supplies the Helv font that the DA strings name; without it a viewer could not resolve
    // the name when it redraws a field.
    af.fijar("DR", Objeto(recursos_forma));
    doc.fijar(formulario, Objeto(std::move(af)));
    Diccionario c;
    c.fijar("Type", Objeto::nombre("Catalog"));
    c.fijar("Pages", Objeto(raiz));
    c.fijar("AcroForm", Objeto(formulario));
    doc.fijar(cat, Objeto(std::move(c)));
    doc.trailer.fijar("Root", Objeto(cat));
    auto s = escribir(doc);
    if (!s) {
        std::cerr << s.error().texto() << "\n";
        return 1;
    }
    if (!bench::escribir(argv[2], *s)) {
        std::cerr << "no se pudo escribir " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
