// Cliente de sellos de tiempo RFC 3161: petición, comprobación de la respuesta y
// verificación de un sello.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/firma/certificado.hpp"
#include "motor/firma/resumen.hpp"

namespace brevian::firma {

// Lo más que puede apartarse genTime del reloj del equipo para aceptar un sello nuevo.
inline constexpr int64_t kToleranciaSelloSegundos = 10 * 60;

class ClienteTsa {
public:
    virtual ~ClienteTsa() = default;
    // Envía una TimeStampReq en DER y devuelve el cuerpo de la respuesta.
    virtual Resultado<std::string> enviar(std::string_view peticion) const = 0;
};

// El fallo de un servidor de sellos de tiempo que no se alcanza.
inline constexpr std::string_view kSinConexionTsa =
    "No hay conexión con el servidor de sellos de tiempo: firma sin sello o inténtalo más tarde";

struct ConfigTsa final : ClienteTsa {
    std::string url;
    std::optional<std::string> usuario;
    std::string contrasena;
    std::chrono::milliseconds espera{20000};
    Resultado<std::string> enviar(std::string_view peticion) const override;
};

Resultado<std::string> enviar_peticion_tsa(const ConfigTsa& c, std::string_view peticion);

struct TstInfo {
    int64_t version = 0;
    std::string politica;
    std::string alg_imprint;  // OID
    std::string imprint;
    std::string serie;
    int64_t gen_time = 0;
    std::optional<std::string> nonce;  // contenido del INTEGER
};

struct SelloVerificado {
    Certificado tsa;
    std::vector<Certificado> certificados;
    int64_t gen_time = 0;
};

// Pide un sello sobre los datos y lo comprueba antes de devolverlo: imprint, algoritmo,
// nonce, firma y certificado de la TSA, y la hora frente al reloj del equipo.
Resultado<std::string> pedir_sello(const ClienteTsa& cliente, AlgoritmoResumen a, std::string_view datos);
// Lo mismo sobre trozos seguidos, sin juntarlos.
Resultado<std::string> pedir_sello(const ClienteTsa& cliente, AlgoritmoResumen a, const Trozos& datos);
Resultado<TstInfo> leer_sello(std::string_view token);
Resultado<SelloVerificado> verificar_sello(std::string_view token, const Trozos& datos);

}  // namespace brevian::firma
