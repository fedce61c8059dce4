// Resúmenes (SHA-1 y SHA-2), sus identificadores y bytes aleatorios del sistema.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/types.h>

#include "motor/base/resultado.hpp"
#include "motor/pdf/seguridad.hpp"

namespace brevian::firma {

enum class AlgoritmoResumen : uint8_t { Sha256 = 0, Sha384 = 1, Sha512 = 2, Sha1 = 255 };

std::string_view nombre_algoritmo(AlgoritmoResumen a);
std::size_t largo_resumen(AlgoritmoResumen a);
// Identificador con puntos (SHA-2 fuera de Sha256/Sha384 cuenta como SHA-512).
std::string_view oid_resumen(AlgoritmoResumen a);
// El resumen de OpenSSL (SHA-512 para cualquier otro código, SHA-1 para Sha1).
const EVP_MD* md_de(AlgoritmoResumen a);

using Trozos = std::vector<std::string_view>;

// SHA-256 para Sha256, SHA-384 para Sha384 y SHA-512 para cualquier otro código.
std::string resumen_de(AlgoritmoResumen a, std::string_view datos);
// El de los trozos uno tras otro, sin juntarlos.
std::string resumen_de_trozos(AlgoritmoResumen a, const Trozos& trozos);
// Como resumen_de_trozos, y SHA-1 para Sha1.
std::string resumen_de_rangos(AlgoritmoResumen a, const Trozos& trozos);
std::string huella_sha1(std::string_view datos);

// Algoritmo de un AlgorithmIdentifier de resumen, por su OID entero.
Resultado<AlgoritmoResumen> algoritmo_de_oid(std::string_view oid);

std::string hex_mayusculas(std::string_view bytes);
void anadir_hex(std::string_view bytes, std::string& texto);

// Bytes de getrandom(2); nunca de otra fuente.
using pdf::bytes_aleatorios;

// Sobrescribe con ceros (sin que el compilador lo quite).
void borrar_secreto(std::string& s);
void borrar_secreto(void* p, std::size_t n);

}  // namespace brevian::firma
