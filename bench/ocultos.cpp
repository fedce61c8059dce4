// ocultos ENTRADA SALIDA OPCION...: quita la información oculta elegida (metadatos, adjuntos,
// marcadores, comentarios, formularios, javascript_y_acciones, enlaces, capas_ocultas,
// datos_privados, miniaturas, o todas) y escribe el informe, un texto por línea.
#include <iostream>
#include <string>

#include "bench/salida.hpp"
#include "motor/censura/oculto.hpp"
#include "src/contextos.hpp"
#include "src/escritura_atomica.hpp"

using namespace brevian;
using brevian::motor::censura::Opciones;

// Maps option names onto the booleans of Opciones through one table, then runs a single removal
// pass with the resulting set. Names are checked before the input is read, so an unknown one
// returns 2 with no output written. Later failures return 1, and the report is printed only after
// the output file has been written.
int main(int argc, char** argv) {
    if (argc < 4) {
        std::cerr << "uso: ocultos ENTRADA SALIDA OPCION...\n";
        return 2;
    }
    Opciones op;
    // The rows point into op, so setting *campo changes the options passed on later; a new option
    // needs a row here to be reachable.
    std::pair<const char*, bool*> nombres[] = {
        {"metadatos", &op.metadatos},     {"adjuntos", &op.adjuntos},
        {"marcadores", &op.marcadores},   {"comentarios", &op.comentarios},
        {"formularios", &op.formularios}, {"javascript_y_acciones", &op.javascript_y_acciones},
        {"enlaces", &op.enlaces},         {"capas_ocultas", &op.capas_ocultas},
        {"datos_privados", &op.datos_privados}, {"miniaturas", &op.miniaturas}};
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        bool hallada = false;
        // There is no early exit because "todas" has to match each row, not just the first.
        for (auto& [n, campo] : nombres)
            if (a == n || a == "todas") *campo = hallada = true;
        if (!hallada) {
            std::cerr << "opción desconocida: " << a << "\n";
            return 2;
        }
    }
    auto entrada = app::leer_archivo(argv[1]);
    if (!entrada) return fallar(entrada.error());
    auto r = motor::censura::quitar_oculto_pdf(*entrada, op);
    if (!r) return fallar(r.error());
    if (auto w = app::escribir_archivo_atomico(argv[2], r->first); !w) return fallar(w.error());
    for (const std::string& t : r->second) std::cout << t << "\n";
    return 0;
}
