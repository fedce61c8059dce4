// Genera un PDF grande de prueba: generar_grande SALIDA [PÁGINAS]
// Cada página lleva texto comprimido y una imagen propia (ruido RGB, casi incompresible).
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

#include "motor/pdf/documento.hpp"

using namespace brevian::pdf;

// Builds a PDF of many pages, 2000 unless told otherwise, and writes it to disk. Pages collect in
// a list that becomes a tree node every 50 pages, and the root is written last because it needs
// the ids of all the nodes. Every page adds its own content and image objects, while the font is
// shared, so file size grows in step with the page count.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "uso: generar_grande SALIDA [PÁGINAS]\n";
        return 1;
    }
    int paginas = argc > 2 ? std::atoi(argv[2]) : 2000;
    if (paginas < 1) paginas = 1;
    // The seed is fixed so that runs with the same page count get the same pixels and their
    // measurements can be compared.
    std::mt19937 azar(12345);
    Documento doc = Documento::nuevo();
    const IdObjeto cat{1, 0}, raiz{2, 0}, fuente{3, 0};
    doc.max_id = 3;
    Diccionario f;
    f.fijar("Type", Objeto::nombre("Font"));
    f.fijar("Subtype", Objeto::nombre("Type1"));
    f.fijar("BaseFont", Objeto::nombre("Helvetica"));
    doc.fijar(fuente, Objeto(f));
    // Árbol de dos niveles: nodos de 50 páginas.
    Array hijos_raiz;
    IdObjeto nodo{};
    Array hijos;
    // Stores the collected pages under the current nodo, so it must run before nodo takes a new
    // id. The empty check covers the first call, at page 0, when there is no node yet.
    auto cerrar_nodo = [&] {
        if (hijos.empty()) return;
        Diccionario n;
        n.fijar("Type", Objeto::nombre("Pages"));
        n.fijar("Parent", Objeto(raiz));
        // The count is taken before the next line moves hijos away.
        n.fijar("Count", Objeto(static_cast<int64_t>(hijos.size())));
        n.fijar("Kids", Objeto(std::move(hijos)));
        doc.fijar(nodo, Objeto(std::move(n)));
        hijos = Array{};
    };
    for (int p = 0; p < paginas; ++p) {
        // At p = 50 this closes pages 0 to 49 under the old node and then reserves the next id,
        // which the following pages use as Parent before the node itself is written.
        if (p % 50 == 0) {
            cerrar_nodo();
            nodo = doc.anadir(Objeto());
            hijos_raiz.push_back(Objeto(nodo));
        }
        // TL sets the 12-unit line step that the ' operator applies before drawing, so the 60
        // lines run from y = 768 down to y = 60.
        std::string texto = "BT /F1 10 Tf 50 780 Td 12 TL\n";
        for (int l = 0; l < 60; ++l) {
            texto += "(Página " + std::to_string(p + 1) + ", línea " + std::to_string(l + 1) +
                     ": texto de relleno para medir la carga y el guardado del documento) '\n";
        }
        texto += "ET\nq 200 0 0 200 200 100 cm /Im0 Do Q\n";
        Flujo contenido(Diccionario{}, texto);
        comprimir_flujo(contenido);
        IdObjeto id_contenido = doc.anadir(Objeto(std::move(contenido)));
        std::string pixeles(80 * 80 * 3, '\0');
        for (char& c : pixeles) c = static_cast<char>(azar() & 0xFF);
        Diccionario im;
        im.fijar("Type", Objeto::nombre("XObject"));
        im.fijar("Subtype", Objeto::nombre("Image"));
        im.fijar("Width", Objeto(80));
        im.fijar("Height", Objeto(80));
        im.fijar("ColorSpace", Objeto::nombre("DeviceRGB"));
        im.fijar("BitsPerComponent", Objeto(8));
        IdObjeto id_imagen = doc.anadir(Objeto(Flujo(std::move(im), std::move(pixeles))));
        Diccionario xo;
        xo.fijar("Im0", Objeto(id_imagen));
        Diccionario fuentes;
        fuentes.fijar("F1", Objeto(fuente));
        Diccionario recursos;
        recursos.fijar("Font", Objeto(std::move(fuentes)));
        recursos.fijar("XObject", Objeto(std::move(xo)));
        Diccionario pag;
        pag.fijar("Type", Objeto::nombre("Page"));
        pag.fijar("Parent", Objeto(nodo));
        pag.fijar("MediaBox", Objeto(Array{Objeto(0), Objeto(0), Objeto(612), Objeto(792)}));
        pag.fijar("Resources", Objeto(std::move(recursos)));
        pag.fijar("Contents", Objeto(id_contenido));
        hijos.push_back(Objeto(doc.anadir(Objeto(std::move(pag)))));
    }
    // Closes the last group, which the loop leaves open: 120 pages give nodes of 50, 50 and 20.
    cerrar_nodo();
    Diccionario r;
    r.fijar("Type", Objeto::nombre("Pages"));
    r.fijar("Kids", Objeto(std::move(hijos_raiz)));
    // Count is the number of pages below the root, not of its direct children: 120 pages give 120
    // here with three Kids.
    r.fijar("Count", Objeto(static_cast<int64_t>(paginas)));
    doc.fijar(raiz, Objeto(std::move(r)));
    Diccionario c;
    c.fijar("Type", Objeto::nombre("Catalog"));
    c.fijar("Pages", Objeto(raiz));
    doc.fijar(cat, Objeto(std::move(c)));
    doc.trailer.fijar("Root", Objeto(cat));
    auto s = escribir(doc);
    if (!s) {
        std::cerr << s.error().texto() << "\n";
        return 1;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    // fclose is checked too, since buffered data may not reach the disk until then.
    if (!out || std::fwrite(s->data(), 1, s->size(), out) != s->size() || std::fclose(out) != 0) {
        std::cerr << "no se pudo escribir " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
