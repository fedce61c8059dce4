// Manejador de seguridad estándar: revisiones 2 a 6, RC4, AES-128 y AES-256.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "motor/base/resultado.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/pdf/objeto.hpp"

namespace brevian::pdf {

// Primitivas. Las de OpenSSL solo fallan por errores internos de la biblioteca.
std::string rc4(std::string_view clave, std::string_view datos);
std::string md5(std::string_view datos);
std::string sha256(std::string_view datos);
std::string sha384(std::string_view datos);
std::string sha512(std::string_view datos);
// AES-CBC con relleno PKCS#7; la clave de 16 o 32 bytes elige AES-128 o AES-256. La
// salida empieza por el vector inicial.
Resultado<std::string> aes_cbc_cifrar(std::string_view clave, std::string_view iv,
                                      std::string_view datos);
// Entrada: vector inicial y bloques. Tolerante: menos de 16 bytes dan vacío, un resto que
// no llena un bloque se descarta y un relleno inválido se deja tal cual.
Resultado<std::string> aes_cbc_descifrar(std::string_view clave, std::string_view datos);
// Bytes de la fuente de aleatoriedad del sistema; si falla, error (nunca algo más débil).
Resultado<std::string> bytes_aleatorios(std::size_t n);

enum class MetodoCripta { Identidad, RC4, AESV2, AESV3 };

struct FiltroCripta {
    MetodoCripta metodo = MetodoCripta::Identidad;
    int longitud = 16;  // bytes de clave (RC4 y AESV2)
};

// Parámetros leídos del diccionario Encrypt y del primer elemento del ID del trailer.
struct ParametrosCifrado {
    std::string filtro;  // /Filter: Standard para este manejador
    int v = 0;
    int r = 0;
    int longitud = 40;  // bits
    bool longitud_dada = true;  // sin /Length válido, R3-R4 prueban también 128 bits
    std::string o, u, oe, ue, perms;
    int32_t p = 0;
    bool cifrar_metadatos = true;
    std::map<std::string, FiltroCripta, std::less<>> filtros;  // /CF
    std::string stmf = "Identity", strf = "Identity", eff;
    std::string id0;

    // Bytes de la clave de archivo: 5 en R2, Length/8 en R3-R4, 32 en R5-R6.
    int bytes_clave() const;
    // Filtro de cripta por nombre (Identity y desconocidos: identidad; V < 4: RC4).
    FiltroCripta filtro_cripta(std::string_view nombre) const;
};

// Lee /Encrypt (referencia o directo) y el ID. Error con una descripción del problema
// cuando el diccionario no es del manejador estándar o le falta algo que necesita.
Resultado<ParametrosCifrado> leer_parametros(const Documento& doc);

// Contraseña en la forma que usa la revisión: R2-R4, PDFDocEncoding (si algún carácter no
// cabe, los bytes UTF-8 tal cual); R5-R6, SASLprep cortado a 127 bytes. Los errores son
// identificadores: "UnsupportedRevision", "InvalidUtf8", "SaslprepProhibited".
// almacenada: perfil de cadenas guardadas (sin puntos de código sin asignar), para cifrar.
Resultado<std::string> preparar_contrasena(std::string_view utf8, int revision,
                                           bool almacenada = false);

// Clave de archivo si la contraseña preparada es la de permisos (propietario) o la de
// apertura (usuario); nullopt si no lo es.
std::optional<std::string> clave_de_propietario(const ParametrosCifrado& p,
                                                std::string_view preparada);
std::optional<std::string> clave_de_usuario(const ParametrosCifrado& p,
                                            std::string_view preparada);

// Estado de cifrado: parámetros y clave de archivo.
struct EstadoCifrado {
    ParametrosCifrado parametros;
    std::string clave;
};

// Estado de revisión 6 (AES-256, StdCF con AESV3 para flujos y cadenas). p sin los bits
// reservados: se ponen aquí (7, 8 y 13 a 32). Las contraseñas son UTF-8.
Resultado<EstadoCifrado> estado_r6(std::string_view usuario, std::string_view propietario,
                                   uint32_t p, std::string clave_archivo,
                                   bool cifrar_metadatos = true);

// Cifra o descifra los datos de una cadena o un flujo del objeto id con el método dado
// (AES con vector inicial aleatorio delante).
// Cifra y añade al final de `salida` sin copias intermedias; da cuántos bytes añadirá antes
// de hacerlo con largo_cifrado.
std::size_t largo_cifrado(MetodoCripta m, std::size_t plano);
Resultado<void> cifrar_datos_en(const EstadoCifrado& e, IdObjeto id, MetodoCripta m, std::string_view datos,
                                std::string& salida);
Resultado<std::string> cifrar_datos(const EstadoCifrado& e, IdObjeto id, MetodoCripta m,
                                    std::string_view datos);
Resultado<std::string> descifrar_datos(const EstadoCifrado& e, IdObjeto id, MetodoCripta m,
                                       std::string_view datos);

// Diccionario Encrypt que describe el estado (el que se escribe en el archivo).
Diccionario diccionario_encrypt(const EstadoCifrado& e);

// Descifrado y cifrado de cadenas y flujos con un estado.
std::shared_ptr<const Descifrador> crear_descifrador(EstadoCifrado e);
std::shared_ptr<const Cifrador> crear_cifrador(EstadoCifrado e);

}  // namespace brevian::pdf
