// Archivos PKCS #12 (.p12/.pfx) con integridad y privacidad por contraseña.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/firma/certificado.hpp"

namespace brevian::firma {

// Topes contra archivos hechos para parar el motor o agotar la memoria.
inline constexpr std::size_t kMaxBytesP12 = std::size_t{4} << 20;
inline constexpr int64_t kMaxIteracionesP12 = 10'000'000;
// Trabajo de derivación de claves de todo un archivo (el MAC y cada bolsa cifrada), en
// iteraciones por bloque de salida: unos segundos como mucho.
inline constexpr uint64_t kMaxTrabajoP12 = 25'000'000;
inline constexpr uint64_t kMaxMemoriaScrypt = uint64_t{256} << 20;

struct ContenidoP12 {
    std::string clave;  // PrivateKeyInfo (PKCS #8) en DER
    std::vector<Certificado> certificados;
    ContenidoP12() = default;
    ContenidoP12(ContenidoP12&&) noexcept = default;
    ContenidoP12& operator=(ContenidoP12&&) noexcept = default;
    ~ContenidoP12();
};

Resultado<ContenidoP12> leer_p12(std::string_view contenido, std::string_view contrasena);

// Descifra con el AlgorithmIdentifier (DER entero) de un EncryptedContentInfo o de un
// EncryptedPrivateKeyInfo; devuelve el texto plano sin relleno.
Resultado<std::string> descifrar_bolsa_p12(std::string_view algoritmo, std::string_view contrasena,
                                           std::string_view cifrado);

}  // namespace brevian::firma
