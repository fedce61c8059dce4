// Certificados X.509 decodificados, sus nombres en texto y las fechas de la firma.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/firma/der.hpp"

namespace brevian::firma {

// Un atributo de un RDN: tipo, etiqueta del valor y bytes del valor.
struct AtributoNombre {
    std::string tipo;       // OID con puntos
    std::string valor_der;  // el valor entero (etiqueta, longitud y contenido)
    uint8_t etiqueta = 0;
    std::string_view contenido() const;
};
using Rdn = std::vector<AtributoNombre>;

// Name de X.509. Dos nombres son iguales si sus DER lo son: mismos RDN, atributos, tipos,
// etiquetas y bytes, sin normalizar nada.
struct NombreX509 {
    std::vector<Rdn> rdns;
    std::string der;
    bool operator==(const NombreX509& o) const { return der == o.der; }
};
Resultado<NombreX509> decodificar_nombre(std::string_view der);

struct Extension {
    std::string oid;
    bool critica = false;
    std::string valor;  // contenido del OCTET STRING
};

struct Certificado {
    std::string der;  // el certificado entero, tal como se leyó
    std::string tbs;
    int version = 1;
    std::string serie;  // contenido del INTEGER
    NombreX509 emisor;
    NombreX509 sujeto;
    int64_t no_antes = 0;
    int64_t no_despues = 0;
    std::string spki;  // SubjectPublicKeyInfo entero
    std::string alg_clave;  // OID del algoritmo de la clave
    std::optional<std::string> parametros_clave;  // DER de los parámetros
    std::string clave_publica;  // octetos del BIT STRING
    std::vector<Extension> extensiones;
    std::string alg_firma;  // AlgorithmIdentifier de la firma (DER)
    std::string firma;

    // La extensión si está exactamente una vez.
    const Extension* extension(std::string_view oid) const;
};

Resultado<Certificado> decodificar_certificado(std::string_view der);

// Extensions dentro de un [n] EXPLICIT (certificado, CRL, OCSP) o como SEQUENCE suelta.
Resultado<std::vector<Extension>> leer_extensiones(const der::Elemento& envoltura);
Resultado<std::vector<Extension>> leer_lista_extensiones(const der::Elemento& secuencia);

// Extensiones de uso; nada si faltan, están repetidas o no se leen.
struct RestriccionesBasicas {
    bool ca = false;
    std::optional<int64_t> longitud;  // pathLenConstraint
};
std::optional<RestriccionesBasicas> restricciones_basicas(const Certificado& c);
// Bits de keyUsage: el bit i es el i-ésimo nombrado (0 digitalSignature, 1 nonRepudiation,
// 5 keyCertSign, 6 cRLSign).
enum : uint16_t { kUsoFirmaDigital = 1u << 0, kUsoNoRepudio = 1u << 1, kUsoFirmarCertificados = 1u << 5, kUsoFirmarCrl = 1u << 6 };
std::optional<uint16_t> uso_de_clave(const Certificado& c);
std::optional<std::vector<std::string>> usos_extendidos(const Certificado& c);
// notBefore <= t <= notAfter, en segundos enteros.
bool vigente_en(const Certificado& c, int64_t t);

// "None" o "Some(ObjectIdentifier(1.2.3))" para los mensajes de curva.
std::string texto_curva(const std::optional<std::string>& oid);
// OID de los parámetros de una clave EC, si lo son.
std::optional<std::string> curva_de(const std::optional<std::string>& parametros);

// Nombres y fechas.
std::string texto_rfc4514(const NombreX509& n);
std::string cn_del_nombre(const NombreX509& n);
bool es_autoemitido(const Certificado& c);
std::string texto_dn(const NombreX509& n);
std::string fecha_utc_texto(int64_t segundos);
std::string fecha_pdf_utc(std::chrono::system_clock::time_point t);
// Segundos enteros desde 1970 (hacia cero) de un instante.
int64_t segundos_desde_1970(std::chrono::system_clock::time_point t);

// Fecha civil de un número de días desde 1970 (floor), y su inversa.
struct FechaCivil {
    int64_t ano;
    unsigned mes, dia;
};
FechaCivil civil_de_dias(int64_t dias);

// Listas.
std::vector<std::string> direcciones_uri(const std::vector<der::Elemento>& nombres_generales);
std::vector<der::Elemento> ubicaciones_ocsp(const std::vector<der::Elemento>& descripciones);
std::vector<Certificado> certificados_legibles(const std::vector<std::string>& ders);
std::vector<Certificado> certificados_de_cms(const std::vector<der::Elemento>& elecciones);
std::vector<std::string> nombres_de_certificados(const std::vector<Certificado>& c);
std::vector<std::size_t> lineas_de_texto(std::string_view texto, char32_t caracter);
std::string etiqueta_subconjunto(uint64_t v, unsigned desde, unsigned hasta);

}  // namespace brevian::firma
