// Documentos de prueba para medir las anotaciones:
//   generar_anotado anotado SALIDA PÁGINAS POR_PÁGINA   texto y anotaciones de varias clases
//   generar_anotado versiones ANTES DESPUES PÁGINAS     dos versiones con cambios repartidos
//   generar_anotado xfdf SALIDA PÁGINAS CUÁNTAS         XFDF con anotaciones repartidas
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "motor/anotaciones/edicion.hpp"
#include "motor/anotaciones/xfdf.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/paginas/capas.hpp"
#include "motor/pdfium/pdfium.hpp"
#include "src/escritura_atomica.hpp"
#include "src/contextos.hpp"

using namespace brevian;
using brevian::app::escribir_archivo_atomico;
using brevian::app::leer_archivo;
using namespace brevian::pdf;
using namespace brevian::motor;

namespace {

// Documento de páginas con esos contenidos, en Helvetica (/F1).
Documento documento(const std::vector<std::string>& contenidos) {
    Documento doc = Documento::nuevo();
    const IdObjeto cat{1, 0}, raiz{2, 0}, fuente{3, 0};
    // Ids 1 to 3 are taken by hand because the pages refer to the font and to the tree root before
    // the root is written; objects added later must be numbered after them.
    doc.max_id = 3;
    doc.fijar(fuente, Objeto(fuente_estandar("Helvetica")));
    Array kids;
    for (const auto& c : contenidos) {
        Flujo flujo(Diccionario{}, c);
        comprimir_flujo(flujo);
        IdObjeto idc = doc.anadir(Objeto(std::move(flujo)));
        Diccionario fuentes;
        fuentes.fijar("F1", Objeto(fuente));
        Diccionario rec;
        rec.fijar("Font", Objeto(std::move(fuentes)));
        Diccionario p;
        p.fijar("Type", Objeto::nombre("Page"));
        p.fijar("Parent", Objeto(raiz));
        p.fijar("MediaBox", Objeto(array_de_reales(Caja{0, 0, 612, 792})));
        p.fijar("Resources", Objeto(std::move(rec)));
        p.fijar("Contents", Objeto(idc));
        IdObjeto id = doc.anadir(Objeto(std::move(p)));
        // Kids follows the order of contenidos, so element i becomes page i.
        kids.emplace_back(Referencia{id});
    }
    Diccionario r;
    r.fijar("Type", Objeto::nombre("Pages"));
    // Count has to be read before the next line moves kids away.
    r.fijar("Count", Objeto(static_cast<int64_t>(kids.size())));
    r.fijar("Kids", Objeto(std::move(kids)));
    doc.fijar(raiz, Objeto(std::move(r)));
    Diccionario c;
    c.fijar("Type", Objeto::nombre("Catalog"));
    c.fijar("Pages", Objeto(raiz));
    doc.fijar(cat, Objeto(std::move(c)));
    doc.trailer.fijar("Root", Objeto(cat));
    return doc;
}

std::vector<std::string> vocabulario() {
    std::vector<std::string> v;
    // The seed is fixed and mt19937 is fully specified by the standard, so each run yields the
    // same 3000 words and the measurements stay comparable.
    std::mt19937 g(99);
    for (int i = 0; i < 3000; ++i) {
        std::string w;
        // Lengths run from 3 to 10 letters. Only a to z are used, so contenido can put the words
        // inside a PDF string without escaping parentheses or backslashes.
        int n = 3 + static_cast<int>(g() % 8);
        for (int k = 0; k < n; ++k) w.push_back(static_cast<char>('a' + g() % 26));
        v.push_back(w);
    }
    return v;
}

// Páginas de 45 líneas de 10 palabras.
using Paginas = std::vector<std::vector<std::vector<std::string>>>;

std::string contenido(const std::vector<std::vector<std::string>>& lineas, const std::string& extra = "") {
    // The ' operator moves down by the leading before it shows its string. With 760 and 15, the
    // first line lands at 745 and the 45th at 85.
    std::string s = "BT /F1 10 Tf 50 760 Td 15 TL\n";
    for (const auto& l : lineas) {
        std::string t;
        for (const auto& w : l) t += (t.empty() ? "" : " ") + w;
        s += "(" + t + ") '\n";
    }
    // extra goes after ET because the path operators it carries are not allowed inside a text
    // object.
    return s + "ET\n" + extra;
}

// k picks both the kind (k % 10) and the column (k % 5). For k = 7 the caller passes y = 515, x is
// 260, and the result is a polygon with its base from 260 to 340 and its tip at (300, 555).
Anotacion de_clase(int k, uint64_t p, float y) {
    float x = 60 + static_cast<float>(k % 5) * 100;
    Caja c{x, y, x + 80, y + 40};
    // Kinds described by a box receive c; those with their own points receive an empty box and
    // carry the coordinates in the geometry.
    switch (k % 10) {
        case 0: return anotacion_por_defecto(Tipo::Nota, p, {}, c, "Bench");
        case 1:
            // Corner order is upper left, upper right, lower left, lower right, not a walk around
            // the edge.
            return anotacion_por_defecto(Tipo::Resaltado, p,
                                         Geometria::Cuadrilateros{{{x, y + 12, x + 90, y + 12, x, y, x + 90, y}}}, {}, "Bench");
        case 2: return anotacion_por_defecto(Tipo::Rectangulo, p, {}, c, "Bench");
        case 3:
            return anotacion_por_defecto(Tipo::Dibujo, p, Geometria::Trazos{{{{x, y}, {x + 20, y + 30}, {x + 60, y + 5}}}},
                                         {}, "Bench");
        case 4: return anotacion_por_defecto(Tipo::Linea, p, Geometria::Segmento{{x, y}, {x + 80, y + 40}}, {}, "Bench");
        case 5: return anotacion_por_defecto(Tipo::Elipse, p, {}, c, "Bench");
        case 6: {
            auto a = anotacion_por_defecto(Tipo::CuadroTexto, p, Geometria::Texto{"Comentario de prueba", 10, {}}, c, "Bench");
            return a;
        }
        case 7:
            return anotacion_por_defecto(Tipo::Poligono, p, Geometria::Vertices{{{x, y}, {x + 80, y}, {x + 40, y + 40}}}, {},
                                         "Bench");
        case 8: return anotacion_por_defecto(Tipo::Sello, p, Geometria::Sello{"REVISADO"}, c, "Bench");
        default:
            return anotacion_por_defecto(Tipo::Tachado, p,
                                         Geometria::Cuadrilateros{{{x, y + 12, x + 90, y + 12, x, y, x + 90, y}}}, {}, "Bench");
    }
}

Resultado<Documento> anotado(int paginas, int por_pagina) {
    auto voc = vocabulario();
    std::mt19937 g(1);
    std::vector<std::string> cont;
    for (int p = 0; p < paginas; ++p) {
        std::vector<std::vector<std::string>> l(45, std::vector<std::string>(10));
        for (auto& x : l)
            for (auto& w : x) w = voc[g() % voc.size()];
        cont.push_back(contenido(l));
    }
    Documento doc = documento(cont);
    // Plain pages need no text measuring, so PDFium is not started for them.
    if (por_pagina == 0) return doc;
    auto pdfium = pdfium::inicializar_pdfium();
    if (!pdfium) return std::unexpected(pdfium.error());
    BRV_PROBAR(auto m, nuevo_medidor_texto(**pdfium));
    // One journal, one index and one measurer serve the whole batch; the journal is confirmed
    // once, after the last annotation.
    Diario d(doc);
    IndiceAnotaciones ind(doc);
    for (int p = 0; p < paginas; ++p)
        for (int k = 0; k < por_pagina; ++k)
            BRV_PROBAR_VACIO(agregar_anotacion_en(d, m, de_clase(k, static_cast<uint64_t>(p), 60 + 65.0f * k), &ind));
    d.confirmar();
    return doc;
}

// Returns a process exit code, 0 or 1, which main passes on directly. The document is taken by
// value because saving consumes it.
int escribir(const std::string& ruta, Documento doc) {
    auto s = guardar_documento(std::move(doc));
    if (!s) {
        std::cerr << s.error().texto() << "\n";
        return 1;
    }
    auto w = escribir_archivo_atomico(ruta, *s);
    if (!w) {
        std::cerr << w.error().texto() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.size() == 4 && a[0] == "anotado") {
        auto doc = anotado(std::stoi(a[2]), std::stoi(a[3]));
        if (!doc) {
            std::cerr << doc.error().texto() << "\n";
            return 1;
        }
        return escribir(a[1], std::move(*doc));
    }
    if (a.size() == 4 && a[0] == "versiones") {
        auto voc = vocabulario();
        std::mt19937 g(5);
        int n = std::stoi(a[3]);
        std::vector<std::string> antes, despues;
        for (int p = 0; p < n; ++p) {
            std::vector<std::vector<std::string>> l(45, std::vector<std::string>(10));
            for (auto& x : l)
                for (auto& w : x) w = voc[g() % voc.size()];
            // The old version is stored before l is edited, so both files share all the text that
            // the edits below leave alone.
            antes.push_back(contenido(l, "0.8 g 400 40 120 60 re f\n"));
            // Una página de cada tres cambia: una palabra, una línea nueva o una borrada; cada
            // diez, el recuadro gris también.
            if (p % 3 == 0) l[g() % 45][g() % 10] = voc[g() % voc.size()];
            // The remainders overlap on purpose-free terms: page 1 gains a line, page 2 loses one,
            // page 4 stays the same, and page 57 gets a changed word, an insertion and a deletion.
            if (p % 7 == 1) l.insert(l.begin() + static_cast<long>(g() % 40), std::vector<std::string>(10, voc[g() % voc.size()]));
            if (p % 11 == 2) l.erase(l.begin() + static_cast<long>(g() % 40));
            // Back to 45 lines: after an insertion the last line drops off, and after a deletion
            // an empty one is added, which contenido writes as an empty string.
            l.resize(45);
            // Same rectangle in both versions; only its grey differs, so page 5 changes in the
            // drawing and not in the text.
            despues.push_back(contenido(l, p % 10 == 5 ? "0.2 g 400 40 120 60 re f\n" : "0.8 g 400 40 120 60 re f\n"));
        }
        // A nonzero code stops here, before the second file is written.
        if (int r = escribir(a[1], documento(antes))) return r;
        return escribir(a[2], documento(despues));
    }
    if (a.size() == 4 && a[0] == "xfdf") {
        int paginas = std::stoi(a[2]), cuantas = std::stoi(a[3]);
        // Rounds up so that at least cuantas annotations come out: 10 over 3 pages gives 4 per
        // page, 12 in all.
        auto doc = anotado(paginas, (cuantas + paginas - 1) / paginas);
        if (!doc) {
            std::cerr << doc.error().texto() << "\n";
            return 1;
        }
        auto x = exportar_xfdf(*doc);
        auto w = escribir_archivo_atomico(a[1], x);
        return w ? 0 : 1;
    }
    std::cerr << "uso: generar_anotado anotado SALIDA PÁGINAS POR_PÁGINA | versiones ANTES DESPUES PÁGINAS | "
                 "xfdf SALIDA PÁGINAS CUÁNTAS\n";
    return 2;
}
