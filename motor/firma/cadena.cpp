/*
 * Builds the chain upward from a starting certificate, adding one issuer per pass until the last
 * one is identical to a root or no issuer turns up. An issuer has to match by name and pass
 * verificar_emisor, and the roots are searched before the candidates.
 */
#include "motor/firma/cadena.hpp"

#include "motor/firma/revocacion.hpp"

namespace brevian::firma {

namespace {

bool identicos(const Certificado& a, const Certificado& b) { return a.der == b.der; }

const Certificado* buscar_emisor(const Certificado& actual, const std::vector<Certificado>& lista) {
    // The first match in list order wins. The identity test keeps a self-issued certificate from
    // being returned as its own issuer.
    for (const auto& c : lista)
        if (c.sujeto == actual.emisor && !identicos(c, actual) && verificar_emisor(actual, c)) return &c;
    return nullptr;
}

}  // namespace

CadenaValidada construir_cadena(const Certificado& certificado, const std::vector<Certificado>& candidatos,
                                const std::vector<Certificado>& raices) {
    CadenaValidada r;
    r.certificados.push_back(certificado);
    for (int paso = 0; paso < 12; ++paso) {
        // Bound again on each pass because the push_back below may move the vector's elements.
        // Twelve passes compare at most twelve certificates with the roots.
        const Certificado& actual = r.certificados.back();
        for (const auto& raiz : raices)
            if (identicos(actual, raiz)) {
                r.confiable = true;
                return r;
            }
        const Certificado* emisor = buscar_emisor(actual, raices);
        if (!emisor) emisor = buscar_emisor(actual, candidatos);
        if (!emisor) {
            const std::string nombre = cn_del_nombre(actual.sujeto);
            r.motivo = es_autoemitido(actual) ? formatear("«{}» es autofirmado y no está entre las raíces de confianza", nombre)
                                              : formatear("falta el certificado del emisor de «{}»", nombre);
            return r;
        }
        Certificado copia = *emisor;
        r.certificados.push_back(std::move(copia));
    }
    r.motivo = "cadena de certificados demasiado larga";
    return r;
}

}  // namespace brevian::firma
