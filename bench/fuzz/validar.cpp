// Objetivo de libFuzzer para la validación de un PDF firmado (ver scripts/fuzz.sh): las
// firmas, sus revisiones, los cambios posteriores y los datos de validación, sin red.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "motor/firma/ltv.hpp"
#include "motor/firma/validacion.hpp"

using namespace brevian::firma;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, std::size_t tam) {
    const std::string_view b(reinterpret_cast<const char*>(datos), tam);
    auto r = validar_firmas_pdf(b, OpcionesValidacion{});
    if (r)
        for (const auto& v : *r)
            if (v.sello) (void)texto_sello(*v.sello);
    (void)anadir_ltv(std::string(b), DatosLtv{}, nullptr);
    return 0;
}
