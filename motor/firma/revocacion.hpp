// Revocación de certificados: la comprobación de que un emisor firmó un certificado, las
// CRL (descarga y comprobación) y el cliente OCSP (petición y comprobación de respuestas).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "motor/base/resultado.hpp"
#include "motor/firma/certificado.hpp"
#include "motor/firma/http.hpp"
#include "motor/firma/verificador.hpp"

namespace brevian::firma {

struct Bueno {
    std::string fuente;  // "OCSP" o "CRL"
    uint64_t momento = 0;  // producedAt de OCSP, thisUpdate de la CRL
};
struct Revocado {
    std::string fuente;
    std::optional<std::string> causa;  // solo OCSP
    uint64_t momento = 0;  // la revocación
};
struct Desconocido {
    std::string detalle;
};

struct EstadoRevocacion {
    std::variant<Bueno, Revocado, Desconocido> veredicto;
    // Vigencia de la información: thisUpdate y nextUpdate (de la respuesta o de la CRL).
    int64_t emitida = 0;
    std::optional<int64_t> proxima;

    bool bueno() const { return std::holds_alternative<Bueno>(veredicto); }
    const Revocado* revocado() const { return std::get_if<Revocado>(&veredicto); }
};

// Holgura entre relojes al comparar fechas de la información de revocación.
inline constexpr int64_t kHolguraRevocacion = 5 * 60;

// Qué tiene que cubrir una respuesta o una CRL para servir. Una que diga «bueno» (o
// «desconocido») sirve si se emitió después de `probar` o si su vigencia (thisUpdate a
// nextUpdate) lo incluye; la que diga «revocado» sirve siempre. Nunca sirve una emitida
// después de `ahora`. Consultada en línea, además debe estar vigente `ahora` salvo que
// devuelva el nonce de la petición, y si lo devuelve debe ser el mismo.
struct Frescura {
    int64_t probar = 0;
    int64_t ahora = 0;
    bool en_linea = false;
    std::string nonce;  // extnValue del nonce enviado; vacío si no se envió
};

// ¿La clave del candidato verifica la firma del certificado? No compara nombres.
bool verificar_emisor(const Certificado& certificado, const Certificado& candidato);

// CRL del certificado desde sus puntos de distribución http y https, tal como llega.
Resultado<std::string> obtener_crl(const ClienteHttp& cliente, const Certificado& certificado);
// Sin `frescura` no se miran fechas; las extensiones críticas que no se tratan (CRL
// delta, punto de distribución emisor, emisores indirectos) la dejan inservible siempre.
Resultado<EstadoRevocacion> verificar_crl(std::string_view crl, const Certificado& certificado,
                                          const Certificado& emisor, const Frescura* frescura = nullptr);

// CertID con SHA-1 (RFC 6960).
Resultado<std::string> id_certificado_ocsp(const Certificado& certificado, const Certificado& emisor);

struct RespuestaOcsp {
    std::string bytes;  // el cuerpo tal como llegó
    std::string nonce;  // extnValue del nonce que se envió
};
// Pide el estado al primer respondedor OCSP del certificado, con un nonce.
Resultado<RespuestaOcsp> pedir_ocsp(const ClienteHttp& cliente, const Certificado& certificado,
                                    const Certificado& emisor);
// La firma y quién la hace las comprueba OCSP_basic_verify en el momento producedAt: el
// emisor o un respondedor delegado suyo (id-kp-OCSPSigning) con su camino hasta `anclas`;
// sin ellas, el emisor es el ancla.
Resultado<EstadoRevocacion> verificar_ocsp(std::string_view respuesta, const Certificado& certificado,
                                           const Certificado& emisor, const Frescura* frescura = nullptr,
                                           const Anclas* anclas = nullptr);

}  // namespace brevian::firma
