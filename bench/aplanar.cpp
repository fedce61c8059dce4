// Aplana todas las anotaciones de un PDF: aplanar ENTRADA SALIDA
#include <iostream>

#include "motor/anotaciones/aplanar.hpp"
#include "bench/salida.hpp"
#include "src/escritura_atomica.hpp"
#include "src/contextos.hpp"

using namespace brevian;
using brevian::app::escribir_archivo_atomico;
using brevian::app::leer_archivo;

// Reads the whole input, flattens it in memory and only then writes the output, so a failure in
// reading or flattening leaves the output path untouched. Wrong usage exits with 2, other failures
// through fallar.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "uso: aplanar ENTRADA SALIDA\n";
        return 2;
    }
    auto bytes = leer_archivo(argv[1]);
    if (!bytes) return fallar(bytes.error());
    auto r = motor::aplanar_anotaciones_pdf(*bytes, std::nullopt);
    if (!r) return fallar(r.error());
    auto w = escribir_archivo_atomico(argv[2], *r);
    return w ? 0 : fallar(w.error());
}
