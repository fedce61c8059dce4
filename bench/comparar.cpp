// Compara dos PDF y, si se dan salidas, escribe las dos copias anotadas:
// comparar [--solo-texto] ANTES DESPUES [SALIDA_ANTES SALIDA_DESPUES]
#include <iostream>
#include <string_view>
#include <vector>

#include "motor/anotaciones/comparar.hpp"
#include "bench/salida.hpp"
#include "src/escritura_atomica.hpp"
#include "src/contextos.hpp"

using namespace brevian;
using brevian::app::escribir_archivo_atomico;
using brevian::app::leer_archivo;

// Compares two PDFs held in memory and prints the counts, then annotates both copies if output
// paths were given. The flag is removed before the paths are counted, so it is recognised only in
// first place and the indexes below are the same with or without it.
int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    bool solo_texto = !args.empty() && args[0] == "--solo-texto";
    if (solo_texto) args.erase(args.begin());
    if (args.size() != 2 && args.size() != 4) {
        std::cerr << "uso: comparar [--solo-texto] ANTES DESPUES [SALIDA_ANTES SALIDA_DESPUES]\n";
        return 2;
    }
    auto p = pdfium::inicializar_pdfium();
    if (!p) return fallar(p.error());
    auto a = leer_archivo(std::string(args[0]));
    if (!a) return fallar(a.error());
    auto b = leer_archivo(std::string(args[1]));
    if (!b) return fallar(b.error());
    auto r = motor::comparar_archivos_pdf(**p, *a, *b, solo_texto);
    if (!r) return fallar(r.error());
    std::cout << "páginas " << r->paginas_antes << " y " << r->paginas_despues << ": " << r->insertados
              << " insertados, " << r->eliminados << " eliminados, " << r->sustituidos << " sustituidos, "
              << r->visuales << " visuales\n";
    if (args.size() == 4) {
        // Works from the changes already found above, so the copies show the same differences that
        // were counted.
        auto c = motor::anotar_diferencias_pdf(**p, *a, *b, r->cambios);
        if (!c) return fallar(c.error());
        // The copies are written one after the other: if the second fails, the first is already in
        // place.
        if (auto w = escribir_archivo_atomico(std::string(args[2]), c->first); !w) return fallar(w.error());
        if (auto w = escribir_archivo_atomico(std::string(args[3]), c->second); !w) return fallar(w.error());
    }
    return 0;
}
