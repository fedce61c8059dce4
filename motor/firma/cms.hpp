// CMS SignedData (RFC 5652) de las firmas PAdES: construcción, lectura y verificación.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/firma/certificado.hpp"
#include "motor/firma/der.hpp"
#include "motor/firma/firmante.hpp"

namespace brevian::firma {

inline constexpr std::string_view kOidData = "1.2.840.113549.1.7.1";
inline constexpr std::string_view kOidSignedData = "1.2.840.113549.1.7.2";
inline constexpr std::string_view kOidTstInfo = "1.2.840.113549.1.9.16.1.4";

// Función que sella un valor de firma: devuelve el TimeStampToken en DER.
using SelladorFirma = std::function<Resultado<std::string>(std::string_view)>;

Resultado<std::string> construir_cms(const Firmante& firmante, AlgoritmoResumen algoritmo, std::string_view resumen,
                                     const SelladorFirma* sellar);

struct AtributoCms {
    std::string oid;
    std::vector<der::Elemento> valores;
};

struct InfoFirmante {
    int64_t version = 0;
    der::Elemento sid;  // IssuerAndSerialNumber o [0] subjectKeyIdentifier
    std::string alg_resumen;  // OID
    std::optional<der::Elemento> atributos_firmados;  // el [0] entero
    std::vector<AtributoCms> firmados;
    std::string_view alg_firma;  // AlgorithmIdentifier en DER
    std::string_view firma;
    std::vector<AtributoCms> no_firmados;
};

// Las vistas apuntan a `bytes`, que se comparte entre copias.
struct DatosFirmados {
    std::shared_ptr<const std::string> bytes;  // el CMS en DER
    bool ber = false;        // venía en BER: `bytes` es su recodificación DER
    std::size_t largo = 0;   // lo que ocupaba al principio de la entrada
    int64_t version = 0;
    std::vector<std::string> algoritmos;
    std::string tipo_contenido;
    std::optional<der::Elemento> contenido;  // el eContent (OCTET STRING)
    std::optional<std::vector<der::Elemento>> certificados;
    std::vector<InfoFirmante> firmantes;
};

// Lee el CMS de un /Contents (con su relleno de ceros detrás) o de un sello; uno en BER se
// lee en su recodificación DER.
Resultado<DatosFirmados> leer_cms(std::string_view bytes);
const Certificado* certificado_del_firmante(const der::Elemento& sid, const std::vector<Certificado>& certificados);
// Primer valor de un atributo, si lo tiene.
const der::Elemento* valor_atributo(const std::vector<AtributoCms>& atributos, std::string_view oid);
Resultado<AlgoritmoResumen> verificar_atributos_firmados(const InfoFirmante& si, const Certificado& certificado,
                                                         std::string_view resumen, std::string_view tipo_esperado);

}  // namespace brevian::firma
