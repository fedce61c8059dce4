// Claves privadas de firma (RSA con la operación de OpenSSL, ECDSA P-256/P-384 con nonces
// deterministas) y verificación de firmas con una clave pública.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "motor/base/resultado.hpp"
#include "motor/firma/resumen.hpp"

namespace brevian::firma {

enum class TipoClave : uint8_t { Rsa = 0, P256 = 1, P384 = 2 };

// Clave RSA privada: la de OpenSSL, que borra sus números al liberarla.
class ClaveRsa {
public:
    ~ClaveRsa();
    ClaveRsa(ClaveRsa&&) noexcept;
    ClaveRsa& operator=(ClaveRsa&&) noexcept;
    ClaveRsa(const ClaveRsa&) = delete;

    // Desde el DER de un RSAPrivateKey (RFC 8017).
    static Resultado<ClaveRsa> desde_der(std::string_view der);
    // RSASSA-PKCS1-v1_5 sobre un resumen ya hecho, tan largo como el módulo.
    Resultado<std::string> firmar_resumen(AlgoritmoResumen a, std::string_view resumen) const;
    // SubjectPublicKeyInfo (rsaEncryption con NULL).
    std::string spki() const;

    struct Numeros;

private:
    explicit ClaveRsa(std::unique_ptr<Numeros> n);
    std::unique_ptr<Numeros> n_;
};

// Escalar secreto de una curva; al destruirse queda en un valor fijo no secreto.
class ClaveEc {
public:
    ClaveEc(TipoClave curva, std::string escalar) : curva_(curva), escalar_(std::move(escalar)) {}
    ~ClaveEc();
    ClaveEc(ClaveEc&&) noexcept = default;
    ClaveEc& operator=(ClaveEc&&) noexcept = default;
    ClaveEc(const ClaveEc&) = delete;

    // Desde el DER de un ECPrivateKey (RFC 5915) de esa curva.
    static Resultado<ClaveEc> desde_der(TipoClave curva, std::string_view der);
    TipoClave curva() const { return curva_; }
    // ECDSA con el nonce de RFC 6979 (HMAC-SHA-256 en P-256, HMAC-SHA-384 en P-384): DER.
    Resultado<std::string> firmar_resumen(std::string_view resumen) const;
    Resultado<std::string> spki() const;

private:
    TipoClave curva_;
    std::string escalar_;  // big-endian, tan largo como el orden
};

std::string_view oid_curva(TipoClave c);

using ClavePrivada = std::variant<std::unique_ptr<ClaveRsa>, ClaveEc, ClaveEc>;

// Ecdsa-Sig-Value DER desde r seguido de s (cada uno tan largo como el orden de la curva);
// error si el largo no cuadra o r o s no están entre 1 y n-1.
Resultado<std::string> ecdsa_der_de_rs(TipoClave curva, std::string_view rs);

// DigestInfo de RSASSA-PKCS1-v1_5.
std::string digest_info(AlgoritmoResumen a, std::string_view resumen);

// Verificación de una firma con una clave pública (SubjectPublicKeyInfo en DER).
// `alg_firma` es el AlgorithmIdentifier de la firma; `resumen` el algoritmo que se sabe
// de otra parte (el de la firma manda si nombra uno). RSASSA-PKCS1-v1_5, RSASSA-PSS (con
// MGF1) y ECDSA en P-256 y P-384.
Resultado<void> verificar_firma_clave(std::string_view spki, std::string_view alg_firma,
                                      std::optional<AlgoritmoResumen> resumen, std::string_view firmado,
                                      std::string_view firma);
// ¿Falla por un algoritmo (de firma, de resumen, de clave o una curva) que no se sabe
// comprobar? Entonces no se sabe si la firma vale, que no es lo mismo que saber que no.
bool algoritmo_no_admitido(const Error& e);
// Lo mismo sobre trozos que se resumen uno tras otro.
Resultado<void> verificar_firma_clave(std::string_view spki, std::string_view alg_firma,
                                      std::optional<AlgoritmoResumen> resumen, const Trozos& firmado,
                                      std::string_view firma);

}  // namespace brevian::firma
