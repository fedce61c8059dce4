// Almacén de certificados del sistema: la base NSS del usuario (sql:$HOME/.pki/nssdb o la de
// BREVIAN_NSSDB) con sus dispositivos PKCS #11. Lista los certificados que pueden firmar y
// firma con su clave sin sacarla del dispositivo; el PIN lo pide quien se haya fijado.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motor/base/resultado.hpp"
#include "motor/firma/certificado.hpp"
#include "motor/firma/firmante.hpp"

namespace brevian::firma {

struct CertificadoAlmacen {
    Certificado certificado;
    std::string nombre;  // cn_del_nombre del sujeto
    std::string emisor;  // cn_del_nombre del emisor
    std::string huella;  // SHA-1 del DER, 20 bytes
};

// Pide el PIN del dispositivo `token`; `reintento` si el anterior no valía. nullopt: cancelado.
// Se llama desde el hilo que firma o lista, que espera la respuesta.
using PedirPin = std::function<std::optional<std::string>(const std::string& token, bool reintento)>;
// Sin nadie fijado, los dispositivos con PIN no se abren.
void fijar_pedir_pin(PedirPin f);

// "sql:…" de la base que se abre.
std::string ruta_almacen();

bool apto_para_firmar(const Certificado& c);

// Certificados con clave privada, vigentes ahora, aptos para firmar y de un tipo de clave
// admitido, en el orden de NSS. Sin la base por omisión: lista vacía.
Resultado<std::vector<CertificadoAlmacen>> listar_certificados_almacen();

struct SesionNss;

class FirmanteAlmacen final : public Firmante {
public:
    FirmanteAlmacen(std::shared_ptr<SesionNss> s, void* cert, Certificado c, std::vector<Certificado> cadena,
                    TipoClave t);
    ~FirmanteAlmacen() override;
    FirmanteAlmacen(const FirmanteAlmacen&) = delete;
    FirmanteAlmacen& operator=(const FirmanteAlmacen&) = delete;
    const Certificado& certificado() const override { return certificado_; }
    const std::vector<Certificado>& cadena() const override { return cadena_; }
    TipoClave tipo_clave() const override { return tipo_; }
    Resultado<std::string> firmar(AlgoritmoResumen a, std::string_view datos) const override;

private:
    std::shared_ptr<SesionNss> sesion_;
    void* cert_;  // CERTCertificate*
    Certificado certificado_;
    std::vector<Certificado> cadena_;
    TipoClave tipo_;
};

// El certificado cuya huella SHA-1 es `huella` (solo 20 bytes pueden coincidir).
Resultado<std::unique_ptr<FirmanteAlmacen>> abrir_firmante_almacen(std::string_view huella);

}  // namespace brevian::firma
