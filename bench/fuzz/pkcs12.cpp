// Objetivo de libFuzzer para el lector de PKCS #12 (ver scripts/fuzz.sh), con la contraseña
// de las semillas y con la vacía.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "motor/firma/firmante.hpp"
#include "motor/firma/pkcs12.hpp"

using namespace brevian::firma;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, std::size_t tam) {
    const std::string_view b(reinterpret_cast<const char*>(datos), tam);
    for (std::string_view contrasena : {"clave", ""}) {
        (void)leer_p12(b, contrasena);
        (void)abrir_firmante_archivo(b, contrasena);
    }
    return 0;
}
