// Objetivo de libFuzzer para el lector de PKCS #12 (ver scripts/fuzz.sh), con la contraseña
// de las semillas y con la vacía.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "motor/firma/firmante.hpp"

using namespace brevian::firma;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, std::size_t tam) {
    const std::string_view b(reinterpret_cast<const char*>(datos), tam);
    // abrir_firmante_archivo lee el archivo con leer_p12 y sigue con la clave: llamar también a
    // leer_p12 doblaba las derivaciones de claves, lo que más tarda con ASan.
    for (std::string_view contrasena : {"clave", ""}) (void)abrir_firmante_archivo(b, contrasena);
    return 0;
}
