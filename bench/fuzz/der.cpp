// Objetivo de libFuzzer para los lectores DER de la firma (ver scripts/fuzz.sh): un
// certificado, un CMS con sus atributos y certificados, un sello de tiempo, y una respuesta
// OCSP y una CRL frente a los certificados que traiga el CMS.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "motor/firma/certificado.hpp"
#include "motor/firma/cms.hpp"
#include "motor/firma/revocacion.hpp"
#include "motor/firma/tsa.hpp"

using namespace brevian::firma;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, std::size_t tam) {
    const std::string_view b(reinterpret_cast<const char*>(datos), tam);
    if (auto c = decodificar_certificado(b)) {
        (void)cn_del_nombre(c->sujeto);
        (void)verificar_emisor(*c, *c);
        (void)verificar_ocsp(b, *c, *c);
        (void)verificar_crl(b, *c, *c);
    }
    (void)leer_sello(b);
    (void)verificar_sello(b, {b.substr(0, tam / 2)});
    auto cms = leer_cms(b);
    if (!cms) return 0;
    const auto certs = cms->certificados ? certificados_de_cms(*cms->certificados) : std::vector<Certificado>{};
    for (const auto& si : cms->firmantes) {
        const Certificado* c = certificado_del_firmante(si.sid, certs);
        if (!c) continue;
        (void)verificar_atributos_firmados(si, *c, std::string(32, '\0'), kOidData);
        if (const auto* t = valor_atributo(si.no_firmados, "1.2.840.113549.1.9.16.2.14")) (void)leer_sello(t->completo);
    }
    for (const auto& c : certs) {
        (void)cn_del_nombre(c.emisor);
        if (!certs.empty()) (void)verificar_ocsp(b, c, certs.front());
    }
    return 0;
}
