// Verificación de firmas minisign sobre Ed25519 (libsodium): la clave pública, la firma
// del paquete (directa "Ed" o sobre el BLAKE2b-512 del paquete "ED") y la firma global
// que protege el comentario de confianza.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "motor/base/resultado.hpp"

namespace brevian::actualizar {

struct ClaveMinisign {
    std::array<std::uint8_t, 8> id{};
    std::array<std::uint8_t, 32> clave{};
};

struct FirmaMinisign {
    bool prehash = false;  // "ED": la firma es sobre el BLAKE2b-512 del paquete
    std::array<std::uint8_t, 8> id{};
    std::array<std::uint8_t, 64> firma{};
    std::string comentario;  // el comentario de confianza, sin "trusted comment: "
    std::array<std::uint8_t, 64> global{};
};

// `base64` es el Base64 del archivo de la clave pública (o su segunda línea tal cual).
Resultado<ClaveMinisign> leer_clave_minisign(std::string_view base64);
// `base64` es el Base64 del archivo .minisig.
Resultado<FirmaMinisign> leer_firma_minisign(std::string_view base64);

// Comprueba el identificador de la clave y la firma global sobre firma ‖ comentario.
Resultado<void> verificar_comentario(const ClaveMinisign& clave, const FirmaMinisign& firma);
// El valor del campo "version:" del comentario de confianza, o vacío si no lo tiene.
std::string version_del_comentario(std::string_view comentario);

// Comprueba el comentario y la firma del paquete abierto en `fd`, leído desde el principio.
Resultado<void> verificar_paquete(const ClaveMinisign& clave, const FirmaMinisign& firma, int fd);

}  // namespace brevian::actualizar
