// Organización de páginas desde la línea de órdenes, para medir desde fuera:
//   organizar girar ENTRADA SALIDA          gira +90 todas las páginas
//   organizar mitad ENTRADA SALIDA          deja las páginas impares (1, 3, 5…)
//   organizar combinar SALIDA ENTRADA…      une los archivos en orden
//   organizar dividir ENTRADA CARPETA       una parte por página (CARPETA/parte-N.pdf)
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "motor/pdf/documento.hpp"
#include "motor/paginas/paginas.hpp"
#include "motor/pdfium/pdfium.hpp"

using namespace brevian;

namespace {

// Picks an operation from the first argument and works on whole files held in memory. girar and
// mitad need only the object model, to count pages, and a list of positions; combinar and dividir
// share the PDFium handle started after that branch. Errors come back as values, are printed by
// error and end the program with 1. In combinar the output path comes before the inputs, unlike
// the other operations.
bool leer(const std::string& ruta, std::string& datos) {
    std::ifstream f(ruta, std::ios::binary);
    if (!f) return false;
    f.seekg(0, std::ios::end);
    auto n = f.tellg();
    // tellg gives -1 when the position is unavailable, and converting that to size_t would ask for
    // an enormous buffer.
    if (n < 0) return false;
    f.seekg(0);
    datos.resize(static_cast<std::size_t>(n));
    return static_cast<bool>(f.read(datos.data(), n)) || n == 0;
}

bool escribir(const std::string& ruta, const std::string& datos) {
    std::ofstream f(ruta, std::ios::binary);
    return static_cast<bool>(f.write(datos.data(), static_cast<std::streamsize>(datos.size())));
}

int error(const std::string& t) {
    std::cerr << t << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return error("uso: organizar girar|mitad|combinar|dividir …");
    std::string op = argv[1];
    if (op == "girar" || op == "mitad") {
        std::string in;
        if (!leer(argv[2], in)) return error("no se pudo leer " + std::string(argv[2]));
        auto doc = pdf::cargar(in);
        if (!doc) return error(doc.error().texto());
        // Positions count from 0, so i % 2 == 1 selects pages 2, 4 and so on for removal: five
        // pages give {1, 3}, leaving pages 1, 3 and 5.
        std::vector<uint64_t> pos;
        const uint64_t n = doc->num_paginas();
        for (uint64_t i = 0; i < n; ++i)
            if (op == "girar" || i % 2 == 1) pos.push_back(i);
        auto r = op == "girar" ? motor::girar_paginas_pdf(in, pos, 90) : motor::eliminar_paginas_pdf(in, pos);
        if (!r) return error(r.error().texto());
        return escribir(argv[3], *r) ? 0 : error("no se pudo escribir");
    }
    auto p = pdfium::inicializar_pdfium();
    if (!p) return error(p.error().texto());
    if (op == "combinar") {
        // Sized once up front because vistas points into these strings; growing the vector would
        // move them and leave the earlier views dangling.
        std::vector<std::string> datos(static_cast<std::size_t>(argc - 3));
        std::vector<std::string_view> vistas;
        for (int i = 3; i < argc; ++i) {
            if (!leer(argv[i], datos[static_cast<std::size_t>(i - 3)])) return error("no se pudo leer");
            vistas.push_back(datos[static_cast<std::size_t>(i - 3)]);
        }
        auto r = motor::combinar_pdfs(**p, vistas);
        if (!r) return error(r.error().texto());
        return escribir(argv[2], *r) ? 0 : error("no se pudo escribir");
    }
    if (op == "dividir") {
        std::string in;
        if (!leer(argv[2], in)) return error("no se pudo leer");
        auto r = motor::dividir_cada(**p, in, 1);
        if (!r) return error(r.error().texto());
        // Parts are numbered from 1. The folder must already exist, since ofstream does not create
        // it, and a failure midway leaves the earlier parts on disk.
        for (std::size_t i = 0; i < r->size(); ++i)
            if (!escribir(std::string(argv[3]) + "/parte-" + std::to_string(i + 1) + ".pdf", (*r)[i]))
                return error("no se pudo escribir");
        return 0;
    }
    return error("operación desconocida: " + op);
}
