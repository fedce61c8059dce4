/*
 * Places a font file in the program's read-only data at build time and offers it as raw bytes or
 * as an opened face.
 */
#include "motor/fuentes/incluida.hpp"

#include <string>

__asm__(".section .rodata\n"
        ".global brv_fuente_incluida\n"
        ".balign 16\n"
        "brv_fuente_incluida:\n"
        ".incbin \"" BREVIAN_FUENTE_INCLUIDA "\"\n"
        ".global brv_fuente_incluida_fin\n"
        "brv_fuente_incluida_fin:\n"
        ".previous\n");
extern "C" const char brv_fuente_incluida[];
extern "C" const char brv_fuente_incluida_fin[];

namespace brevian::motor {

std::string_view bytes_fuente_incluida() {
    // The length is the distance between the two labels, which sit right before and right after
    // the file.
    return {brv_fuente_incluida, static_cast<std::size_t>(brv_fuente_incluida_fin - brv_fuente_incluida)};
}

Resultado<CaraTrueType> cara_incluida() {
    auto c = CaraTrueType::abrir(std::string(bytes_fuente_incluida()));
    if (!c) return con_contexto(c.error(), "Noto Sans incluida");
    return c;
}

}  // namespace brevian::motor
