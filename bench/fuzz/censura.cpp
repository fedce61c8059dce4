// Objetivo de libFuzzer para la censura (ver scripts/fuzz.sh): la entrada es un PDF; se marca
// una caja de la primera página, se aplica, y lo que sale se vuelve a cargar y a examinar.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "motor/censura/censura.hpp"
#include "motor/censura/oculto.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/pdfium/pdfium.hpp"
#include "bench/fuzz/pdfium_fuzz.hpp"

using namespace brevian;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, std::size_t tam) {
    static const pdfium::Pdfium* p = &pdfium_del_fuzz();
    const std::string_view b(reinterpret_cast<const char*>(datos), tam);
    pdf::OpcionesCarga op;
    op.limite_inflado = 8 << 20;
    auto modelo = pdf::cargar(b, op);
    if (!modelo || modelo->num_paginas() == 0 || modelo->num_paginas() > 4) return 0;
    auto marcado = motor::censura::marcar_censura_pdf(b, {motor::censura::ZonaCensura{0, {{50, 50, 300, 300}}, std::nullopt}},
                                                      motor::censura::Apariencia{}, "fuzz");
    if (!marcado) return 0;
    auto hecho = motor::censura::aplicar_censura_pdf(*p, *marcado);
    if (!hecho) return 0;
    auto otra = pdf::cargar(hecho->first, op);
    if (otra) (void)motor::censura::examinar_oculto(*otra);
    return 0;
}
