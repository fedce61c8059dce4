// Objetivo de libFuzzer para el cargador del modelo de objetos (ver scripts/fuzz.sh).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "motor/pdf/contenido.hpp"
#include "motor/pdf/documento.hpp"

using namespace brevian::pdf;

// Loads the input and, if that works, resolves its objects, parses page contents, re-encodes and
// parses them again, then writes the document and reloads it. Results are mostly discarded: what
// counts is that nothing crashes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, std::size_t tam) {
    OpcionesCarga op;
    op.limite_inflado = 8 << 20;
    auto doc = cargar(std::string_view(reinterpret_cast<const char*>(datos), tam), op);
    if (!doc) return 0;
    for (auto id : doc->ids()) (void)doc->objeto(id);
    int n = 0;
    for (const auto& [num, id] : doc->paginas()) {
        for (auto c : doc->contenidos_pagina(id)) {
            // n is shared by all pages and the break leaves only the inner loop, so at most 20
            // content streams are decoded per input.
            if (++n > 20) break;
            auto planos = doc->datos_planos(*doc->objeto(c)->como_flujo(), 1 << 20);
            if (planos) {
                auto ops = analizar_contenido(*planos);
                if (ops) (void)analizar_contenido(codificar_contenido(*ops));
            }
        }
    }
    if (auto s = escribir(*doc)) {
        auto otra = cargar(*s, op);
        if (otra) (void)otra->num_paginas();
    }
    (void)escribir_con_flujos_de_objetos(*doc);
    doc->podar();
    return 0;
}
