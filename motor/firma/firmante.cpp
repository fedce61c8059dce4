/*
 * Opens a PKCS #12 file as a signer and signs with its key. abrir_firmante_archivo reads the
 * private key, derives the public key from it, uses that to find the signer's certificate and puts
 * the others in order as its chain. The key sits in a variant whose index doubles as its
 * TipoClave, and firmar chooses the algorithm by that index.
 */
#include "motor/firma/firmante.hpp"

#include "motor/firma/pkcs12.hpp"

namespace brevian::firma {

Resultado<std::string> FirmanteArchivo::firmar(AlgoritmoResumen a, std::string_view datos) const {
    std::string r = resumen_de(a, datos);
    // Index 0 is RSA, 1 is P-256 and 2 is P-384. tipo_clave() casts the same index, so the order
    // of the variant and that of TipoClave must change together. RSA also takes the digest
    // algorithm, because PKCS #1 v1.5 encodes it inside the signature.
    if (clave_.index() == 0) return std::get<0>(clave_)->firmar_resumen(a, r);
    if (clave_.index() == 1) return std::get<1>(clave_).firmar_resumen(r);
    return std::get<2>(clave_).firmar_resumen(r);
}

Resultado<std::unique_ptr<FirmanteArchivo>> abrir_firmante_archivo(std::string_view contenido,
                                                                   std::string_view contrasena) {
    BRV_PROBAR(ContenidoP12 p12, leer_p12(contenido, contrasena));
    const char* kIlegible = "clave privada PKCS #8 ilegible";
    auto info = der::unico(p12.clave, "PrivateKeyInfo");
    // Turns a wrong outer tag into an error of info, so that both failures leave by the same exit
    // with the same context.
    if (info && !info->es(der::kSecuencia)) info = std::unexpected(Error("DER: PrivateKeyInfo no es una secuencia"));
    if (!info) return con_contexto(info.error(), kIlegible);
    der::Lector l(info->contenido);
    std::string oid;
    std::optional<std::string> params;
    std::string_view privada;
    {
        // The lambda gathers the early exits of all these reads, so the context is added in one
        // place.
        auto leer = [&]() -> Resultado<void> {
            BRV_PROBAR(der::Elemento v, l.esperar(der::kEntero, "version"));
            BRV_PROBAR(int64_t ver, der::entero(v));
            if (ver != 0 && ver != 1) return fallo("DER: versión de PrivateKeyInfo {}", ver);
            BRV_PROBAR(der::Elemento alg, l.esperar(der::kSecuencia, "privateKeyAlgorithm"));
            der::Lector la(alg.contenido);
            BRV_PROBAR(der::Elemento o, la.esperar(der::kOid, "algorithm"));
            BRV_PROBAR(oid, der::oid(o));
            if (!la.vacio()) {
                BRV_PROBAR(der::Elemento p, la.siguiente());
                // Keeps the whole element, tag included; it stays empty when the algorithm has no
                // parameters.
                params = std::string(p.completo);
            }
            BRV_PROBAR(der::Elemento k, l.esperar(der::kOctetos, "privateKey"));
            // A view into the bytes of p12.clave, which must stay alive until the key has been
            // parsed. Whatever follows this field is not read.
            privada = k.contenido;
            return {};
        };
        if (auto r = leer(); !r) return con_contexto(r.error(), kIlegible);
    }

    std::string spki;
    std::optional<ClavePrivada> clave;
    if (oid == "1.2.840.113549.1.1.1") {
        auto k = ClaveRsa::desde_der(privada);
        if (!k) return con_contexto(k.error(), "clave RSA ilegible");
        spki = k->spki();
        clave.emplace(std::in_place_index<0>, std::make_unique<ClaveRsa>(std::move(*k)));
    } else if (oid == "1.2.840.10045.2.1") {
        auto curva = curva_de(params);
        TipoClave t;
        if (curva == std::optional<std::string>("1.3.132.0.34")) t = TipoClave::P384;
        else if (curva == std::optional<std::string>("1.2.840.10045.3.1.7")) t = TipoClave::P256;
        else return fallo("curva elíptica no admitida: {} (se admiten P-256 y P-384)", texto_curva(curva));
        auto k = ClaveEc::desde_der(t, privada);
        if (!k) return con_contexto(k.error(), t == TipoClave::P384 ? "clave P-384 ilegible" : "clave P-256 ilegible");
        BRV_PROBAR(spki, k->spki());
        // The index given here is what tipo_clave() will report, so each curve must go to its own
        // place.
        if (t == TipoClave::P384) clave.emplace(std::in_place_index<2>, std::move(*k));
        else clave.emplace(std::in_place_index<1>, std::move(*k));
    } else {
        return fallo("tipo de clave no admitido: {}", oid);
    }

    auto& resto = p12.certificados;
    // The certificate is found by comparing its public key, byte for byte, with the one derived
    // from the private key, not by position or name. With duplicates the first one wins.
    std::size_t i = 0;
    while (i < resto.size() && resto[i].spki != spki) ++i;
    if (i == resto.size()) return fallo("el archivo no contiene el certificado de su clave privada");
    Certificado propio = std::move(resto[i]);
    resto.erase(resto.begin() + static_cast<std::ptrdiff_t>(i));

    // Cadena hacia arriba desde el firmante; luego lo que sobra, en el orden del archivo.
    std::vector<Certificado> cadena;
    const Certificado* actual = &propio;
    // Climbs by matching names only; no signature is checked. If the file holds the signer, a root
    // and the intermediate, in that order, the chain comes out as intermediate, root. Each turn
    // takes one certificate out of resto, so the loop ends even if the names form a cycle.
    while (!es_autoemitido(*actual) && !resto.empty()) {
        std::size_t j = 0;
        while (j < resto.size() && !(resto[j].sujeto == actual->emisor)) ++j;
        if (j == resto.size()) break;
        cadena.push_back(std::move(resto[j]));
        resto.erase(resto.begin() + static_cast<std::ptrdiff_t>(j));
        // Must be set again after every push_back, since growing the vector can move the
        // certificates it points to.
        actual = &cadena.back();
    }
    for (auto& c : resto) cadena.push_back(std::move(c));
    return std::make_unique<FirmanteArchivo>(std::move(propio), std::move(*clave), std::move(cadena));
}

Resultado<TipoClave> tipo_de_clave(const Certificado& c) {
    if (c.alg_clave == "1.2.840.10045.2.1") {
        auto curva = curva_de(c.parametros_clave);
        if (curva == std::optional<std::string>("1.3.132.0.34")) return TipoClave::P384;
        if (curva == std::optional<std::string>("1.2.840.10045.3.1.7")) return TipoClave::P256;
        return fallo("curva no admitida: {}", texto_curva(curva));
    }
    if (c.alg_clave == "1.2.840.113549.1.1.1") return TipoClave::Rsa;
    return fallo("tipo de clave no admitido: {}", c.alg_clave);
}

}  // namespace brevian::firma
