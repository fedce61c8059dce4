// Exporta un PDF a un formato de oficina, elegido por la extensión de la salida:
// exportar ENTRADA SALIDA.{docx,xlsx,pptx,rtf,html} [--sin-imagenes] [--paginas 0,3]
#include <charconv>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "motor/oficina/exportar.hpp"
#include "motor/pdfium/pdfium.hpp"

using namespace brevian;

namespace {

// Gives back the exit code as well as printing, so callers can end with a single return.
int uso() {
    std::cerr << "uso: exportar ENTRADA SALIDA.{docx,xlsx,pptx,rtf,html} [--sin-imagenes] [--paginas 0,3]\n";
    return 2;
}

}  // namespace

// Checks the format and every option before reading the input, so a mistake on the command line
// costs no work and creates no output.
int main(int argc, char** argv) {
    if (argc < 3) return uso();
    std::string_view salida = argv[2];
    // The last dot decides: informe.v2.docx is taken as docx, and a name with no dot ends in the
    // usage text.
    auto punto = salida.rfind('.');
    auto formato = punto == std::string_view::npos ? std::nullopt : motor::oficina::formato_oficina(salida.substr(punto + 1));
    if (!formato) return uso();
    motor::oficina::OpcionesModelo op;
    for (int i = 3; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--sin-imagenes") {
            op.imagenes = false;
        } else if (a == "--paginas" && i + 1 < argc) {
            // Creates the list even before any number is read, which tells a given selection apart
            // from none.
            op.paginas.emplace();
            std::string_view l = argv[++i];
            while (!l.empty()) {
                auto coma = l.find(',');
                // For 0,3 the first turn takes 0 and leaves 3; the second finds no comma, takes
                // the rest and empties the list.
                std::string_view n = l.substr(0, coma);
                uint64_t v = 0;
                auto [p, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
                // The whole item must be a number: 3x stops before its end, and the gap in 1,,2
                // has no digits, so both are refused.
                if (ec != std::errc() || p != n.data() + n.size()) return uso();
                op.paginas->push_back(v);
                l = coma == std::string_view::npos ? std::string_view() : l.substr(coma + 1);
            }
        } else {
            return uso();
        }
    }
    std::ifstream f(argv[1], std::ios::binary);
    if (!f) {
        std::cerr << "no se pudo leer " << argv[1] << "\n";
        return 1;
    }
    auto bytes = std::make_shared<const std::string>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    auto p = pdfium::inicializar_pdfium();
    if (!p) {
        std::cerr << p.error().texto() << "\n";
        return 1;
    }
    auto r = motor::oficina::exportar(*formato, **p, bytes, std::nullopt, op);
    if (!r) {
        std::cerr << r.error().texto() << "\n";
        return 1;
    }
    std::ofstream o(argv[2], std::ios::binary);
    o.write(r->data(), static_cast<std::streamsize>(r->size()));
    return o ? 0 : 1;
}
