/*
 * Builds, parses and checks CMS SignedData for signatures whose document digest the caller has
 * already computed. The building path encodes the signed attributes, has the signer sign them,
 * optionally timestamps the signature value and wraps it all in a ContentInfo. The reading path
 * turns the bytes into DatosFirmados, whose elements are views into one shared buffer. A checker
 * then matches a SignerInfo to its certificate with certificado_del_firmante and passes both to
 * verificar_atributos_firmados, which ties together digest, certificate and signature.
 */
#include "motor/firma/cms.hpp"

namespace brevian::firma {

namespace {

using der::Elemento;
using der::Lector;

constexpr std::string_view kContentType = "1.2.840.113549.1.9.3";
constexpr std::string_view kMessageDigest = "1.2.840.113549.1.9.4";
constexpr std::string_view kSigningCertV2 = "1.2.840.113549.1.9.16.2.47";
constexpr std::string_view kSigningCert = "1.2.840.113549.1.9.16.2.12";
constexpr std::string_view kSelloFirma = "1.2.840.113549.1.9.16.2.14";

// The value goes into the SET as it comes, so it must already be complete DER with its own tag and
// length.
std::string atributo(std::string_view oid, std::string_view valor) {
    return der::secuencia({der::oid_de(oid), der::tlv(der::kConjunto, valor)});
}

// With RSA the identifier names only the key type and the digest is read from digestAlgorithm;
// with ECDSA the digest is part of the identifier. The curve plays no part: P-256 and P-384 with
// SHA-384 both give 1.2.840.10045.4.3.3.
std::string_view oid_firma(TipoClave t, AlgoritmoResumen a) {
    if (t == TipoClave::Rsa) return "1.2.840.113549.1.1.1";
    if (a == AlgoritmoResumen::Sha384) return "1.2.840.10045.4.3.3";
    if (a == AlgoritmoResumen::Sha512) return "1.2.840.10045.4.3.4";
    return "1.2.840.10045.4.3.2";
}

// Looks only at the content and not at the outer tag, so the same code serves the signed [0] and
// the unsigned [1]. Order and repeated attributes are kept as found.
Resultado<std::vector<AtributoCms>> leer_atributos(const Elemento& e) {
    std::vector<AtributoCms> v;
    Lector l(e.contenido);
    while (!l.vacio()) {
        BRV_PROBAR(Elemento a, l.esperar(der::kSecuencia, "Attribute"));
        Lector la(a.contenido);
        AtributoCms at;
        BRV_PROBAR(Elemento o, la.esperar(der::kOid, "attrType"));
        BRV_PROBAR(at.oid, der::oid(o));
        BRV_PROBAR(Elemento vals, la.esperar(der::kConjunto, "attrValues"));
        BRV_PROBAR_VACIO(la.fin("Attribute"));
        BRV_PROBAR(at.valores, der::hijos(vals));
        v.push_back(std::move(at));
    }
    return v;
}

// Reads the fields strictly in their encoded order, because each call to the reader consumes one
// element. The two attribute sets may be absent; anything left after them is an error.
Resultado<InfoFirmante> leer_info(const Elemento& e) {
    InfoFirmante si;
    if (!e.es(der::kSecuencia)) return fallo("DER: SignerInfo no es una secuencia");
    Lector l(e.contenido);
    BRV_PROBAR(Elemento v, l.esperar(der::kEntero, "version"));
    BRV_PROBAR(si.version, der::entero(v));
    BRV_PROBAR(si.sid, l.siguiente());
    BRV_PROBAR(Elemento alg, l.esperar(der::kSecuencia, "digestAlgorithm"));
    BRV_PROBAR(si.alg_resumen, der::oid_de_algoritmo(alg));
    BRV_PROBAR(auto firmados, l.opcional(der::contexto(0, true)));
    if (firmados) {
        // The whole element is kept beside the parsed list because verification needs the original
        // attribute bytes, not a re-encoding of them.
        si.atributos_firmados = firmados;
        BRV_PROBAR(si.firmados, leer_atributos(*firmados));
    }
    BRV_PROBAR(Elemento af, l.esperar(der::kSecuencia, "signatureAlgorithm"));
    si.alg_firma = af.completo;
    BRV_PROBAR(Elemento f, l.esperar(der::kOctetos, "signature"));
    si.firma = f.contenido;
    BRV_PROBAR(auto no, l.opcional(der::contexto(1, true)));
    if (no) { BRV_PROBAR(si.no_firmados, leer_atributos(*no)); }
    BRV_PROBAR_VACIO(l.fin("SignerInfo"));
    return si;
}

}  // namespace

Resultado<std::string> construir_cms(const Firmante& firmante, AlgoritmoResumen algoritmo, std::string_view resumen,
                                     const SelladorFirma* sellar) {
    // Any other algorithm becomes SHA-256. The digest is embedded as given, so in that case the
    // caller must have computed it with SHA-256 too.
    if (algoritmo != AlgoritmoResumen::Sha384 && algoritmo != AlgoritmoResumen::Sha512)
        algoritmo = AlgoritmoResumen::Sha256;
    const Certificado& cert = firmante.certificado();
    std::string hash_cert = resumen_de(AlgoritmoResumen::Sha256, cert.der);
    std::string serie = der::tlv(der::kEntero, cert.serie);
    // Tag [4] is the directoryName choice of GeneralName. It wraps the issuer explicitly, since
    // Name is itself a CHOICE and cannot have its tag replaced.
    std::string emisor_general = der::secuencia({der::tlv(der::contexto(4, true), cert.emisor.der)});
    // No hash algorithm is written before the hash: SHA-256 is the default of ESSCertIDv2 and DER
    // leaves defaults out. The hash above must therefore stay SHA-256 whatever the signature uses.
    std::string ess = der::secuencia({der::octetos(hash_cert), der::secuencia({emisor_general, serie})});
    std::string cert_v2 = der::secuencia({der::secuencia({ess})});

    der::Conjunto firmados;
    firmados.insertar(atributo(kContentType, der::oid_de(kOidData)));
    firmados.insertar(atributo(kMessageDigest, der::octetos(resumen)));
    firmados.insertar(atributo(kSigningCertV2, cert_v2));
    // What gets signed is the attributes under the SET tag (0x31), while SignerInfo stores them
    // under [0] (0xA0). Only the tag may differ between the two encodings; inserting another
    // attribute after this point would break the signature.
    BRV_PROBAR(std::string firma, firmante.firmar(algoritmo, firmados.codificar(der::kConjunto)));

    std::string alg_resumen = der::secuencia({der::oid_de(oid_resumen(algoritmo))});
    // RSA carries explicit NULL parameters, whereas ECDSA identifiers have no parameters field at
    // all.
    std::string alg_firma = firmante.tipo_clave() == TipoClave::Rsa
                                ? der::secuencia({der::oid_de(oid_firma(TipoClave::Rsa, algoritmo)), der::nulo()})
                                : der::secuencia({der::oid_de(oid_firma(firmante.tipo_clave(), algoritmo))});
    // Stays empty without a timestamp and then adds no bytes to the SignerInfo.
    std::string no_firmados;
    if (sellar) {
        // The timestamp covers the signature value, so it can only be requested after signing. It
        // travels as an unsigned attribute because the signed ones are already fixed.
        auto token = (*sellar)(firma);
        if (!token) return con_contexto(token.error(), "no se pudo obtener el sello de tiempo");
        BRV_PROBAR(Elemento t, der::unico(*token, "sello de tiempo"));
        der::Conjunto c;
        c.insertar(atributo(kSelloFirma, t.completo));
        no_firmados = c.codificar(der::contexto(1, true));
    }
    // Version 1 goes with identifying the signer by issuer and serial number; a
    // subjectKeyIdentifier would call for version 3.
    std::string info = der::secuencia({der::entero_de(1), der::secuencia({cert.emisor.der, serie}), alg_resumen,
                                       firmados.codificar(der::contexto(0, true)), alg_firma, der::octetos(firma),
                                       no_firmados});
    der::Conjunto certificados;
    certificados.insertar(cert.der);
    for (const auto& c : firmante.cadena()) certificados.insertar(c.der);
    der::Conjunto infos;
    infos.insertar(info);
    der::Conjunto algoritmos;
    algoritmos.insertar(alg_resumen);
    // encapContentInfo holds just the type and no eContent, which makes the signature detached:
    // the document has to be supplied separately to check it.
    std::string sd = der::secuencia({der::entero_de(1), algoritmos.codificar(), der::secuencia({der::oid_de(kOidData)}),
                                     certificados.codificar(der::contexto(0, true)), infos.codificar()});
    return der::secuencia({der::oid_de(kOidSignedData), der::tlv(der::contexto(0, true), sd)});
}

namespace {

Resultado<DatosFirmados> leer_cms_der(std::string bytes) {
    DatosFirmados d;
    // The buffer is moved to shared ownership before any parsing, so the views taken below stay
    // valid when the result is moved or copied. They must not outlive the last copy of `bytes`.
    d.bytes = std::make_shared<const std::string>(std::move(bytes));
    d.largo = d.bytes->size();
    std::string_view b = *d.bytes;
    // Grouped in a lambda so that any failure in the outer wrapper gets the same context message,
    // unlike later failures inside SignedData.
    auto ci = [&]() -> Resultado<std::pair<std::string, Elemento>> {
        BRV_PROBAR(Elemento e, der::unico(b, "ContentInfo"));
        if (!e.es(der::kSecuencia)) return fallo("DER: ContentInfo no es una secuencia");
        Lector l(e.contenido);
        BRV_PROBAR(Elemento t, l.esperar(der::kOid, "contentType"));
        BRV_PROBAR(std::string tipo, der::oid(t));
        BRV_PROBAR(Elemento c, l.esperar(der::contexto(0, true), "content"));
        BRV_PROBAR_VACIO(l.fin("ContentInfo"));
        return std::pair(tipo, c);
    }();
    if (!ci) return con_contexto(ci.error(), "el contenido de la firma no es CMS");
    if (ci->first != kOidSignedData) return fallo("el CMS no es SignedData ({})", ci->first);
    BRV_PROBAR(Elemento sd, der::unico(ci->second.contenido, "SignedData"));
    if (!sd.es(der::kSecuencia)) return fallo("DER: SignedData no es una secuencia");
    Lector l(sd.contenido);
    BRV_PROBAR(Elemento v, l.esperar(der::kEntero, "version"));
    BRV_PROBAR(d.version, der::entero(v));
    BRV_PROBAR(Elemento algs, l.esperar(der::kConjunto, "digestAlgorithms"));
    BRV_PROBAR(auto hs, der::hijos(algs));
    for (const auto& h : hs) {
        BRV_PROBAR(std::string o, der::oid_de_algoritmo(h));
        d.algoritmos.push_back(std::move(o));
    }
    BRV_PROBAR(Elemento encap, l.esperar(der::kSecuencia, "encapContentInfo"));
    {
        Lector le(encap.contenido);
        BRV_PROBAR(Elemento t, le.esperar(der::kOid, "eContentType"));
        BRV_PROBAR(d.tipo_contenido, der::oid(t));
        // A detached signature has no [0] here, and `contenido` then stays without a value.
        BRV_PROBAR(auto c, le.opcional(der::contexto(0, true)));
        if (c) {
            BRV_PROBAR(Elemento oct, der::unico(c->contenido, "eContent"));
            d.contenido = oct;
        }
        BRV_PROBAR_VACIO(le.fin("encapContentInfo"));
    }
    // A missing certificate set leaves the optional without a value, which differs from a set that
    // is present but empty.
    BRV_PROBAR(auto certs, l.opcional(der::contexto(0, true)));
    if (certs) { BRV_PROBAR(d.certificados, der::hijos(*certs)); }
    // CRLs are consumed only so that the reader reaches signerInfos; their content is dropped.
    BRV_PROBAR(auto crls, l.opcional(der::contexto(1, true)));
    (void)crls;
    BRV_PROBAR(Elemento infos, l.esperar(der::kConjunto, "signerInfos"));
    BRV_PROBAR_VACIO(l.fin("SignedData"));
    BRV_PROBAR(auto lista, der::hijos(infos));
    for (const auto& e : lista) {
        BRV_PROBAR(InfoFirmante si, leer_info(e));
        d.firmantes.push_back(std::move(si));
    }
    return d;
}

}  // namespace

Resultado<DatosFirmados> leer_cms(std::string_view entrada) {
    // Only the first element is parsed, which leaves out the zero padding behind it.
    auto d = leer_cms_der(std::string(der::primer_elemento(entrada)));
    if (d) return d;
    // Hay firmantes que escriben BER (longitudes indefinidas): se lee su recodificación DER.
    auto ber = der::ber_a_der(entrada);
    // If recoding changes nothing, the input was already DER and a second attempt would fail the
    // same way. Here and below, the error returned is the one from the first attempt.
    if (!ber || ber->der == entrada.substr(0, ber->usado)) return d;
    auto r = leer_cms_der(std::move(ber->der));
    if (!r) return d;
    r->ber = true;
    // The parser set `largo` to the recoded size, but callers need the space taken in the input.
    // For instance, 30 80 05 00 00 00 takes 6 bytes and recodes to 30 02 05 00, which is 4.
    r->largo = ber->usado;
    return r;
}

// The result points into the given vector, so it lasts only while that vector is alive and
// unmodified. The first match wins, and null means that no certificate fits or that the identifier
// cannot be read.
const Certificado* certificado_del_firmante(const Elemento& sid, const std::vector<Certificado>& certificados) {
    if (sid.es(der::kSecuencia)) {
        Lector l(sid.contenido);
        auto emisor = l.esperar(der::kSecuencia, "issuer");
        auto serie = l.esperar(der::kEntero, "serialNumber");
        if (!emisor || !serie) return nullptr;
        for (const auto& c : certificados)
            if (c.emisor.der == emisor->completo && c.serie == serie->contenido) return &c;
        return nullptr;
    }
    if (sid.es(der::contexto(0, false))) {
        for (const auto& c : certificados) {
            const Extension* ski = c.extension("2.5.29.14");
            if (!ski) continue;
            // The extension value wraps the identifier in an OCTET STRING, while the implicit [0]
            // of the sid holds the bare bytes. One layer has to come off before comparing.
            auto e = der::unico(ski->valor, "subjectKeyIdentifier");
            if (e && e->es(der::kOctetos) && e->contenido == sid.contenido) return &c;
        }
    }
    return nullptr;
}

// Null covers both a missing attribute and one with no values. With a repeated OID the first
// occurrence decides, even if it is empty.
const Elemento* valor_atributo(const std::vector<AtributoCms>& atributos, std::string_view oid) {
    for (const auto& a : atributos)
        if (a.oid == oid) return a.valores.empty() ? nullptr : &a.valores.front();
    return nullptr;
}

// The attributes are compared first and the signature over them is checked last, so a returned
// algorithm means that the compared values are also covered by the signature. The caller must have
// computed `resumen` with the algorithm named in si.alg_resumen.
Resultado<AlgoritmoResumen> verificar_atributos_firmados(const InfoFirmante& si, const Certificado& cert,
                                                         std::string_view resumen, std::string_view tipo_esperado) {
    BRV_PROBAR(AlgoritmoResumen alg, algoritmo_de_oid(si.alg_resumen));
    if (!si.atributos_firmados) return fallo("la firma no lleva atributos firmados (CAdES los exige)");
    const Elemento* tipo = valor_atributo(si.firmados, kContentType);
    if (!tipo) return fallo("falta el atributo content-type");
    BRV_PROBAR(std::string tipo_oid, der::oid(*tipo));
    if (tipo_oid != tipo_esperado) return fallo("content-type {} y se esperaba {}", tipo_oid, tipo_esperado);
    const Elemento* md = valor_atributo(si.firmados, kMessageDigest);
    if (!md) return fallo("falta el atributo message-digest");
    if (!md->es(der::kOctetos)) return fallo("DER: message-digest no es un OCTET STRING");
    if (md->contenido != resumen) return fallo("el resumen firmado no coincide con el del documento: el contenido ha cambiado");

    // When both versions are present, v2 decides and v1 is not looked at. Only the first entry is
    // compared, since that is the one that identifies the signer's certificate.
    if (const Elemento* v2 = valor_atributo(si.firmados, kSigningCertV2)) {
        if (!v2->es(der::kSecuencia)) return fallo("DER: SigningCertificateV2 no es una secuencia");
        Lector l(v2->contenido);
        BRV_PROBAR(Elemento certs, l.esperar(der::kSecuencia, "certs"));
        BRV_PROBAR(auto lista, der::hijos(certs));
        if (lista.empty()) return fallo("signing-certificate-v2 vacío");
        if (!lista[0].es(der::kSecuencia)) return fallo("DER: ESSCertIDv2 no es una secuencia");
        Lector le(lista[0].contenido);
        // Default when the entry names no algorithm, as in those written by construir_cms.
        AlgoritmoResumen a = AlgoritmoResumen::Sha256;
        BRV_PROBAR(auto alg_e, le.opcional(der::kSecuencia));
        if (alg_e) {
            BRV_PROBAR(std::string o, der::oid_de_algoritmo(*alg_e));
            BRV_PROBAR(a, algoritmo_de_oid(o));
        }
        BRV_PROBAR(Elemento hash, le.esperar(der::kOctetos, "certHash"));
        if (resumen_de_rangos(a, {cert.der}) != hash.contenido)
            return fallo("el atributo signing-certificate-v2 no corresponde al certificado del firmante");
    } else if (const Elemento* v1 = valor_atributo(si.firmados, kSigningCert)) {
        if (!v1->es(der::kSecuencia)) return fallo("DER: SigningCertificate no es una secuencia");
        Lector l(v1->contenido);
        BRV_PROBAR(Elemento certs, l.esperar(der::kSecuencia, "certs"));
        BRV_PROBAR(auto lista, der::hijos(certs));
        if (lista.empty()) return fallo("signing-certificate vacío");
        if (!lista[0].es(der::kSecuencia)) return fallo("DER: ESSCertID no es una secuencia");
        Lector le(lista[0].contenido);
        BRV_PROBAR(Elemento hash, le.esperar(der::kOctetos, "certHash"));
        // The older attribute has no algorithm field: its hash is SHA-1 by definition, 20 bytes.
        if (huella_sha1(cert.der) != hash.contenido)
            return fallo("el atributo signing-certificate no corresponde al certificado del firmante");
    } else {
        return fallo("falta el atributo signing-certificate(-v2) que exige PAdES (§12.8.3.4.3 f)");
    }
    // Restores the SET tag that was in place when signing, over the content bytes exactly as
    // received. Hashing the stored [0] form would make valid signatures fail.
    std::string firmado = der::tlv(der::kConjunto, si.atributos_firmados->contenido);
    // The digest is passed along because an identifier such as plain rsaEncryption does not name
    // one.
    BRV_PROBAR_VACIO(verificar_firma_clave(cert.spki, si.alg_firma, alg, firmado, si.firma));
    return alg;
}

}  // namespace brevian::firma
