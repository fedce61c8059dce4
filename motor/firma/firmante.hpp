// Firmantes: el certificado, su cadena y la clave que convierte bytes en una firma.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/firma/certificado.hpp"
#include "motor/firma/claves.hpp"
#include "motor/firma/resumen.hpp"

namespace brevian::firma {

class Firmante {
public:
    virtual ~Firmante() = default;
    virtual const Certificado& certificado() const = 0;
    // Los demás certificados de la cadena, el emisor primero; nunca el del firmante.
    virtual const std::vector<Certificado>& cadena() const = 0;
    virtual TipoClave tipo_clave() const = 0;
    // Firma de los bytes (el firmante los resume): RSASSA-PKCS1-v1_5 o Ecdsa-Sig-Value DER.
    virtual Resultado<std::string> firmar(AlgoritmoResumen a, std::string_view datos) const = 0;
};

class FirmanteArchivo final : public Firmante {
public:
    FirmanteArchivo(Certificado c, ClavePrivada k, std::vector<Certificado> cadena)
        : certificado_(std::move(c)), clave_(std::move(k)), cadena_(std::move(cadena)) {}
    const Certificado& certificado() const override { return certificado_; }
    const std::vector<Certificado>& cadena() const override { return cadena_; }
    TipoClave tipo_clave() const override { return static_cast<TipoClave>(clave_.index()); }
    Resultado<std::string> firmar(AlgoritmoResumen a, std::string_view datos) const override;

private:
    Certificado certificado_;
    ClavePrivada clave_;
    std::vector<Certificado> cadena_;
};

// Abre un .p12/.pfx con su contraseña. No mira validez, usos ni confianza.
Resultado<std::unique_ptr<FirmanteArchivo>> abrir_firmante_archivo(std::string_view contenido,
                                                                   std::string_view contrasena);
Resultado<TipoClave> tipo_de_clave(const Certificado& c);

}  // namespace brevian::firma
