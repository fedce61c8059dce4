/*
 * Decides whether a certificate is revoked, from a CRL or an OCSP response, and can fetch either
 * one over HTTP. The fetching functions take the address from the certificate's extensions and
 * check only the outer shape of what arrives. The verifying functions parse the DER, tie it to the
 * certificate and its issuer, check the signature with OpenSSL and then build the verdict. When a
 * Frescura is given, dates are compared last, with kHolguraRevocacion as slack for clocks that
 * differ. Parsed elements are views into the input bytes, which must outlive them.
 */
#include "motor/firma/revocacion.hpp"

#include <openssl/err.h>
#include <openssl/ocsp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>

#include "motor/firma/claves.hpp"
#include "motor/firma/der.hpp"
#include "motor/firma/resumen.hpp"

namespace brevian::firma {

namespace {

using der::Elemento;
using der::Lector;

// The one responseType that verificar_ocsp accepts.
constexpr std::string_view kOidOcspBasica = "1.3.6.1.5.5.7.48.1.1";
// Used both to build the request and to find the echoed value in the response, so the two sides
// must share it.
constexpr std::string_view kOidNonce = "1.3.6.1.5.5.7.48.1.2";
constexpr std::string_view kOidFirmaOcsp = "1.3.6.1.5.5.7.3.9";

// Los enumerados se leen como enteros.
Resultado<int64_t> enumerado(const Elemento& e) {
    // ENUMERATED and INTEGER encode their content the same way, so a copy with the tag changed can
    // go through der::entero. The tag is tested first because that change would hide a wrong type.
    if (!e.es(der::kEnumerado)) return fallo("DER: se esperaba ENUMERATED");
    Elemento c = e;
    c.etiqueta = der::kEntero;
    return der::entero(c);
}

// Firma de una estructura ASN.1: el BIT STRING sin bits sobrantes.
std::optional<std::string_view> bits_de_firma(const Elemento& e) {
    // The first content byte of a BIT STRING counts the unused bits of the last byte. Content 00
    // A1 B2 yields A1 B2, while 03 A1 B0 or empty content yields nullopt. Callers use this as a
    // check of form; OpenSSL verifies the signature itself.
    if (!e.es(der::kBits) || e.contenido.empty() || e.contenido[0] != 0) return std::nullopt;
    return e.contenido.substr(1);
}

// La vigencia de la información ahora: sin fecha futura y, si `vigente`, cubriendo `ahora`.
Resultado<void> frescura_ahora(const EstadoRevocacion& e, const Frescura& f, std::string_view que, bool vigente) {
    // This check runs even when `vigente` is false: information dated beyond the slack is refused
    // whatever it says, a revocation included.
    if (e.emitida > f.ahora + kHolguraRevocacion) return fallo("{} tiene fecha futura", que);
    if (!vigente) return {};
    // Without nextUpdate the issue date stands in for it, so the information stays current only
    // for the length of the slack. If the slack were 300, emitida 1000 and no proxima, it would
    // pass up to ahora 1300 and fail at 1301; with proxima 5000 it would pass up to 5300.
    if (e.emitida - kHolguraRevocacion > f.ahora || f.ahora > e.proxima.value_or(e.emitida) + kHolguraRevocacion)
        return fallo("{} no está vigente (emitida {})", que, fecha_utc_texto(e.emitida));
    return {};
}

// Lo que tiene que probar: emitida después del momento, o vigente en él.
Resultado<void> frescura_probar(const EstadoRevocacion& e, const Frescura& f, std::string_view que) {
    // A revocation is accepted whatever its age, because a later moment does not make it less
    // informative.
    if (e.revocado()) return {};
    // Suppose a slack of 300, emitida 1000 and probar 4000. With proxima 5000 the range 700 to
    // 5300 covers the moment and the check passes. Without proxima the range ends at 1300, so it
    // fails below as too old. Information issued after the moment, say emitida 9000, does not
    // cover it but passes, since it is not older than what it must prove.
    const bool cubre = e.emitida - kHolguraRevocacion <= f.probar &&
                       f.probar <= e.proxima.value_or(e.emitida) + kHolguraRevocacion;
    if (e.emitida + kHolguraRevocacion < f.probar && !cubre)
        return fallo("{} es anterior al momento que debe probar ({})", que, fecha_utc_texto(f.probar));
    return {};
}

// Lets unique_ptr release the OpenSSL object on every exit, including the early returns hidden in
// the BRV_PROBAR macros.
struct LiberarBasica {
    void operator()(OCSP_BASICRESP* b) const { OCSP_BASICRESP_free(b); }
};

// La firma de la respuesta básica (sus bytes en DER) con OpenSSL: el firmante es el emisor o
// un respondedor delegado suyo, con su camino verificado en `producida`.
bool firma_ocsp_valida(std::string_view basica, const Certificado& emisor, const Anclas* anclas, int64_t producida) {
    // d2i advances the pointer it receives, so it gets a local copy and `basica` keeps its start.
    const auto* p = reinterpret_cast<const unsigned char*>(basica.data());
    std::unique_ptr<OCSP_BASICRESP, LiberarBasica> bs(d2i_OCSP_BASICRESP(nullptr, &p, static_cast<long>(basica.size())));
    // The candidates help OpenSSL find the signer and build its chain, but being listed here gives
    // them no trust. Trust comes from the store below.
    std::vector<Certificado> candidatos{emisor};
    if (anclas) candidatos.insert(candidatos.end(), anclas->intermedios.begin(), anclas->intermedios.end());
    // With anchors the chain must end in one of their roots; without them the issuer itself is the
    // only trusted certificate. An `anclas` whose root list is empty is not the same as a null
    // one: the issuer is then not added as trusted.
    auto almacen = ossl::almacen_de(anclas ? anclas->raices : std::vector<Certificado>{emisor}, producida);
    auto certs = ossl::pila_de(candidatos);
    // Only 1 means success. OCSP_basic_verify can also return 0 or a negative value, so its result
    // must not be used directly as a boolean.
    const bool ok = bs && almacen && certs && OCSP_basic_verify(bs.get(), certs.get(), almacen.get(), 0) == 1;
    // Empties the error queue so that a failure here is not reported later by an unrelated OpenSSL
    // call.
    ERR_clear_error();
    return ok;
}

}  // namespace

// Answers whether the candidate's key made the signature over c's tbsCertificate bytes. It does
// not compare names or dates, so callers that need those must check them separately. A tbs of 2^28
// bytes or more counts as not verified.
bool verificar_emisor(const Certificado& c, const Certificado& candidato) {
    // El lector estricto deja el tbsCertificate en DER: sus bytes son su recodificación.
    // La firma sin bits sobrantes ya la exige decodificar_certificado.
    if (c.tbs.size() >= (std::size_t{1} << 28)) return false;
    return verificar_firma_clave(candidato.spki, c.alg_firma, std::nullopt, c.tbs, c.firma).has_value();
}

// ---------------------------------------------------------------- CRL

Resultado<std::string> obtener_crl(const ClienteHttp& cliente, const Certificado& c) {
    std::vector<std::string> direcciones;
    if (const Extension* x = c.extension("2.5.29.31")) {
        // The parsing sits in a lambda so that BRV_PROBAR returns from it and not from
        // obtener_crl. One malformed point discards the addresses already gathered, and the
        // function then ends as if the certificate named no CRL.
        auto leer = [&]() -> Resultado<std::vector<std::string>> {
            std::vector<std::string> v;
            BRV_PROBAR(Elemento sec, der::unico(x->valor, "cRLDistributionPoints"));
            if (!sec.es(der::kSecuencia)) return fallo("DER: cRLDistributionPoints");
            BRV_PROBAR(auto puntos, der::hijos(sec));
            for (const auto& p : puntos) {
                if (!p.es(der::kSecuencia)) return fallo("DER: DistributionPoint");
                Lector lp(p.contenido);
                BRV_PROBAR(auto nombre, lp.opcional(der::contexto(0, true)));
                // A point without a distributionPoint name offers nothing to download, so it is
                // skipped and is not an error.
                if (!nombre) continue;
                BRV_PROBAR(Elemento forma, der::unico(nombre->contenido, "distributionPoint"));
                if (!forma.es(der::contexto(0, true))) continue;  // nameRelativeToCRLIssuer
                Lector ln(forma.contenido);
                std::vector<Elemento> generales;
                while (!ln.vacio()) {
                    BRV_PROBAR(Elemento g, ln.siguiente());
                    generales.push_back(g);
                }
                for (auto& u : direcciones_uri(generales)) v.push_back(std::move(u));
            }
            return v;
        };
        if (auto v = leer()) direcciones = std::move(*v);
    }
    std::optional<Error> ultimo;
    for (const auto& d : direcciones) {
        // Addresses with other schemes are passed over without recording an error, so a
        // certificate that lists only those ends with the "no indica CRL" message.
        if (!esquema_web(d)) continue;
        auto cuerpo = descargar_http(cliente, d);
        if (!cuerpo) {
            // A failed address does not stop the search. Only the last error is kept, and it is
            // returned if no later address gives a usable body.
            ultimo = std::move(cuerpo.error());
            continue;
        }
        // Checks just that the body is a single DER sequence, which rejects an HTML page or a PEM
        // file and moves on to the next address. The signature and dates are left to
        // verificar_crl.
        auto e = der::unico(*cuerpo, "CertificateList");
        if (e && e->es(der::kSecuencia)) return std::move(*cuerpo);
        ultimo = Error(formatear("{}: no es una CRL en DER", d));
    }
    if (ultimo) return std::unexpected(std::move(*ultimo));
    return fallo("el certificado no indica CRL");
}

Resultado<EstadoRevocacion> verificar_crl(std::string_view bytes, const Certificado& c, const Certificado& emisor,
                                          const Frescura* frescura) {
    BRV_PROBAR(Elemento lista, der::unico(bytes, "CertificateList"));
    if (!lista.es(der::kSecuencia)) return fallo("DER: CertificateList no es una secuencia");
    Lector l(lista.contenido);
    BRV_PROBAR(Elemento tbs, l.esperar(der::kSecuencia, "tbsCertList"));
    BRV_PROBAR(Elemento alg, l.esperar(der::kSecuencia, "signatureAlgorithm"));
    BRV_PROBAR(Elemento firma, l.esperar(der::kBits, "signatureValue"));
    // Rejecting trailing elements means that nothing unread can sit beside the three parts of the
    // list.
    BRV_PROBAR_VACIO(l.fin("CertificateList"));

    Lector lt(tbs.contenido);
    BRV_PROBAR(auto version, lt.opcional(der::kEntero));
    (void)version;
    BRV_PROBAR(Elemento alg_t, lt.esperar(der::kSecuencia, "signature"));
    (void)alg_t;
    BRV_PROBAR(Elemento nombre, lt.esperar(der::kSecuencia, "issuer"));
    BRV_PROBAR(Elemento este, lt.siguiente());
    EstadoRevocacion r;
    BRV_PROBAR(r.emitida, der::tiempo(este));
    // nextUpdate is optional and may use either time type, so the next tag is looked at before
    // reading. When it is absent, proxima stays empty and the freshness checks use emitida in its
    // place.
    if (lt.mirar() == der::kUtcTime || lt.mirar() == der::kGeneralizedTime) {
        BRV_PROBAR(Elemento sig, lt.siguiente());
        BRV_PROBAR(int64_t p, der::tiempo(sig));
        r.proxima = p;
    }
    // The list is omitted when nothing is revoked, so its absence leads to a Bueno verdict and not
    // to an error.
    BRV_PROBAR(auto revocados, lt.opcional(der::kSecuencia));
    BRV_PROBAR(auto ext, lt.opcional(der::contexto(0, true)));
    BRV_PROBAR_VACIO(lt.fin("tbsCertList"));

    // Names are compared as whole DER encodings, so the same name written with another string type
    // counts as a different issuer.
    if (nombre.completo != emisor.sujeto.der) return fallo("la CRL es de otro emisor");
    auto bits = bits_de_firma(firma);
    if (!bits) return fallo("firma de CRL mal codificada");
    (void)alg;
    {
        // The signature is checked over the same bytes that were parsed above, so the fields read
        // by hand are the signed ones. The key is borrowed from `x`, which must live until
        // X509_CRL_verify returns and is why the key is not freed. A decoding failure gives -1 and
        // takes the same error path as a bad signature.
        const auto* p = reinterpret_cast<const unsigned char*>(lista.completo.data());
        X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(lista.completo.size()));
        auto x = ossl::x509_de(emisor);
        EVP_PKEY* clave = x ? X509_get0_pubkey(x.get()) : nullptr;
        const int v = crl && clave ? X509_CRL_verify(crl, clave) : -1;
        X509_CRL_free(crl);
        if (v != 1) return con_contexto(Error(ossl::error_openssl()), "la CRL no está firmada por el emisor");
    }

    // Lo que se sabe tratar: número de CRL e identificador de la clave del emisor, y en las
    // entradas el motivo y la fecha de invalidez.
    auto tratada = [](const Extension& x) {
        static constexpr std::array<std::string_view, 4> kTratadas = {"2.5.29.20", "2.5.29.35", "2.5.29.21",
                                                                     "2.5.29.24"};
        // Non-critical extensions may be ignored, but an unknown critical one can change what the
        // list means. A delta CRL, for instance, carries a critical indicator outside this table,
        // so it is refused and not read as a complete list.
        return !x.critica || std::find(kTratadas.begin(), kTratadas.end(), x.oid) != kTratadas.end();
    };
    if (ext) {
        BRV_PROBAR(auto xs, leer_extensiones(*ext));
        for (const auto& x : xs)
            if (!tratada(x)) return fallo("la CRL tiene una extensión crítica que no se trata ({})", x.oid);
    }
    // Good is the starting verdict, and only a matching serial replaces it. Times before 1970 are
    // negative and are raised to 0 before the unsigned conversion, which would otherwise turn them
    // into huge values.
    r.veredicto = Bueno{"CRL", static_cast<uint64_t>(std::max<int64_t>(r.emitida, 0))};
    if (revocados) {
        bool encontrado = false;
        Lector lr(revocados->contenido);
        while (!lr.vacio()) {
            BRV_PROBAR(Elemento entrada, lr.esperar(der::kSecuencia, "revokedCertificate"));
            Lector le(entrada.contenido);
            BRV_PROBAR(Elemento serie, le.esperar(der::kEntero, "userCertificate"));
            BRV_PROBAR(Elemento fecha, le.siguiente());
            BRV_PROBAR(auto ext_e, le.opcional(der::kSecuencia));
            if (ext_e) {
                BRV_PROBAR(auto xs, leer_lista_extensiones(*ext_e));
                for (const auto& x : xs)
                    if (!tratada(x)) return fallo("la CRL tiene una extensión crítica que no se trata ({})", x.oid);
            }
            // The loop goes on after a match so that the remaining entries are still parsed and
            // their critical extensions checked. If a serial appears twice, the first entry
            // decides. Serials are compared as raw INTEGER content, with no numeric conversion, so
            // their length does not matter.
            if (encontrado || serie.contenido != c.serie) continue;
            BRV_PROBAR(int64_t cuando, der::tiempo(fecha));
            r.veredicto = Revocado{"CRL", std::nullopt, static_cast<uint64_t>(std::max<int64_t>(cuando, 0))};
            encontrado = true;
        }
    }
    if (frescura) {
        // Being current now is demanded only of a CRL fetched online that does not revoke the
        // certificate. An expired list can still prove a revocation.
        const bool vigente = frescura->en_linea && !r.revocado();
        BRV_PROBAR_VACIO(frescura_ahora(r, *frescura, "la CRL", vigente));
        BRV_PROBAR_VACIO(frescura_probar(r, *frescura, "la CRL"));
    }
    return r;
}

// ---------------------------------------------------------------- OCSP

namespace {

// Holds the parts of a BasicOCSPResponse as views into the bytes given to leer_basica, so it must
// not outlive them. The order of `respuestas` is that of the message, and verificar_ocsp relies on
// it to find the same entry through OpenSSL.
struct Basica {
    Elemento tbs;
    Elemento alg;
    Elemento firma;
    std::vector<Elemento> certificados;
    int64_t producida = 0;
    std::vector<Elemento> respuestas;
    std::optional<Elemento> extensiones;
};

// Called after 0, 4 and values outside 0 to 6 have been handled, so the default stands for status
// 6 alone.
std::string_view nombre_estado_ocsp(int64_t e) {
    switch (e) {
        case 1: return "MalformedRequest";
        case 2: return "InternalError";
        case 3: return "TryLater";
        case 5: return "SigRequired";
        default: return "Unauthorized";
    }
}

std::optional<std::string> nombre_motivo(int64_t m) {
    // The empty string fills code 7, which has no meaning assigned, and keeps the later names at
    // their own index: 8 gives RemoveFromCRL. An unknown code yields nullopt, so the certificate
    // still counts as revoked, only without a cause.
    static constexpr std::array<std::string_view, 11> kNombres = {
        "Unspecified", "KeyCompromise", "CaCompromise", "AffiliationChanged", "Superseded", "CessationOfOperation",
        "CertificateHold", "", "RemoveFromCRL", "PrivilegeWithdrawn", "AaCompromise"};
    if (m < 0 || m > 10 || m == 7) return std::nullopt;
    return std::string(kNombres[static_cast<std::size_t>(m)]);
}

Resultado<Basica> leer_basica(std::string_view bytes) {
    Basica b;
    BRV_PROBAR(Elemento sec, der::unico(bytes, "BasicOCSPResponse"));
    if (!sec.es(der::kSecuencia)) return fallo("DER: BasicOCSPResponse no es una secuencia");
    Lector l(sec.contenido);
    BRV_PROBAR(b.tbs, l.esperar(der::kSecuencia, "tbsResponseData"));
    BRV_PROBAR(b.alg, l.esperar(der::kSecuencia, "signatureAlgorithm"));
    BRV_PROBAR(b.firma, l.esperar(der::kBits, "signature"));
    BRV_PROBAR(auto certs, l.opcional(der::contexto(0, true)));
    BRV_PROBAR_VACIO(l.fin("BasicOCSPResponse"));
    // The embedded certificates are optional; when they are missing the vector stays empty.
    if (certs) {
        BRV_PROBAR(Elemento lista, der::unico(certs->contenido, "certs"));
        if (!lista.es(der::kSecuencia)) return fallo("DER: certs no es una secuencia");
        BRV_PROBAR(b.certificados, der::hijos(lista));
    }
    Lector lt(b.tbs.contenido);
    BRV_PROBAR(auto version, lt.opcional(der::contexto(0, true)));
    (void)version;
    BRV_PROBAR(Elemento quien, lt.siguiente());
    // The responder may be identified by name [1] or by key hash [2]. Only the form is checked
    // here, since firma_ocsp_valida establishes who signed.
    if (!quien.es(der::contexto(1, true)) && !quien.es(der::contexto(2, true)))
        return fallo("DER: responderID mal formado");
    BRV_PROBAR(Elemento producida, lt.esperar(der::kGeneralizedTime, "producedAt"));
    BRV_PROBAR(b.producida, der::tiempo(producida));
    BRV_PROBAR(Elemento respuestas, lt.esperar(der::kSecuencia, "responses"));
    BRV_PROBAR(b.respuestas, der::hijos(respuestas));
    BRV_PROBAR(b.extensiones, lt.opcional(der::contexto(1, true)));
    BRV_PROBAR_VACIO(lt.fin("tbsResponseData"));
    return b;
}

// El extnValue del nonce de unas extensiones, si está.
Resultado<std::optional<std::string>> nonce_de(const std::optional<Elemento>& extensiones) {
    // No extensions and no nonce among them both give an empty optional. An error is kept for
    // extensions that cannot be read, so the caller can tell the cases apart.
    if (!extensiones) return std::optional<std::string>();
    BRV_PROBAR(auto xs, leer_extensiones(*extensiones));
    for (const auto& x : xs)
        if (x.oid == kOidNonce) return std::optional<std::string>(x.valor);
    return std::optional<std::string>();
}

}  // namespace

Resultado<std::string> id_certificado_ocsp(const Certificado& c, const Certificado& emisor) {
    // The algorithm OID has to match the function that makes both hashes. huella_sha1 is used
    // because resumen_de would turn Sha1 into SHA-512. The serial is wrapped from its original
    // content bytes, so a leading zero byte survives and the later byte comparison holds.
    return der::secuencia({der::secuencia({der::oid_de("1.3.14.3.2.26"), der::nulo()}),
                           der::octetos(huella_sha1(emisor.sujeto.der)), der::octetos(huella_sha1(emisor.clave_publica)),
                           der::tlv(der::kEntero, c.serie)});
}

Resultado<RespuestaOcsp> pedir_ocsp(const ClienteHttp& cliente, const Certificado& c, const Certificado& emisor) {
    std::optional<std::string> direccion;
    if (const Extension* aia = c.extension("1.3.6.1.5.5.7.1.1")) {
        auto sec = der::unico(aia->valor, "authorityInfoAccess");
        // A missing or unreadable extension leaves `direccion` empty and ends in the error below.
        // When several addresses are listed, only the first is tried.
        if (sec && sec->es(der::kSecuencia))
            if (auto descripciones = der::hijos(*sec)) {
                auto uris = direcciones_uri(ubicaciones_ocsp(*descripciones));
                if (!uris.empty()) direccion = uris.front();
            }
    }
    if (!direccion) return fallo("el certificado no indica respondedor OCSP");
    BRV_PROBAR(std::string id, id_certificado_ocsp(c, emisor));
    BRV_PROBAR(std::string aleatorio, bytes_aleatorios(16));
    RespuestaOcsp r;
    // The value is kept already wrapped as an OCTET STRING: 16 random bytes become 18 with tag and
    // length. The request wraps it once more as extnValue, and nonce_de strips only that outer
    // layer, so Frescura::nonce must hold this wrapped form for the comparison to succeed.
    r.nonce = der::octetos(aleatorio);
    const std::string extension = der::secuencia({der::oid_de(kOidNonce), der::octetos(r.nonce)});
    // From outside in, the sequences are OCSPRequest, TBSRequest, requestList and Request, which
    // holds the id. The extensions go in [2] beside requestList. The request is not signed.
    const std::string peticion = der::secuencia({der::secuencia(
        {der::secuencia({der::secuencia({id})}), der::tlv(der::contexto(2, true), der::secuencia({extension}))})});
    BRV_PROBAR(r.bytes, enviar_http(cliente, *direccion, "application/ocsp-request", peticion));
    // Catches bodies that are not a DER sequence while the context is still the download. Status,
    // signature and nonce are checked in verificar_ocsp.
    auto e = [&]() -> Resultado<void> {
        BRV_PROBAR(Elemento sec, der::unico(r.bytes, "OCSPResponse"));
        if (!sec.es(der::kSecuencia)) return fallo("DER: OCSPResponse no es una secuencia");
        return {};
    }();
    if (!e) return con_contexto(e.error(), "respuesta OCSP ilegible");
    return r;
}

Resultado<EstadoRevocacion> verificar_ocsp(std::string_view bytes, const Certificado& c, const Certificado& emisor,
                                           const Frescura* frescura, const Anclas* anclas) {
    BRV_PROBAR(Elemento resp, der::unico(bytes, "OCSPResponse"));
    if (!resp.es(der::kSecuencia)) return fallo("DER: OCSPResponse no es una secuencia");
    Lector l(resp.contenido);
    BRV_PROBAR(Elemento st, l.esperar(der::kEnumerado, "responseStatus"));
    BRV_PROBAR(int64_t estado, enumerado(st));
    // Status 4 is not assigned, so it is treated as malformed, unlike the known failures reported
    // a few lines below.
    if (estado < 0 || estado > 6 || estado == 4) return fallo("DER: responseStatus {} desconocido", estado);
    BRV_PROBAR(auto cuerpo, l.opcional(der::contexto(0, true)));
    BRV_PROBAR_VACIO(l.fin("OCSPResponse"));
    // Error responses normally carry no body, so the status is reported before the missing body
    // is.
    if (estado != 0) return fallo("respuesta OCSP no satisfactoria ({})", nombre_estado_ocsp(estado));
    if (!cuerpo) return fallo("respuesta OCSP vacía");
    BRV_PROBAR(Elemento rb, der::unico(cuerpo->contenido, "ResponseBytes"));
    if (!rb.es(der::kSecuencia)) return fallo("DER: ResponseBytes no es una secuencia");
    Lector lb(rb.contenido);
    BRV_PROBAR(Elemento tipo, lb.esperar(der::kOid, "responseType"));
    BRV_PROBAR(Elemento oct, lb.esperar(der::kOctetos, "response"));
    BRV_PROBAR_VACIO(lb.fin("ResponseBytes"));
    BRV_PROBAR(std::string tipo_oid, der::oid(tipo));
    if (tipo_oid != kOidOcspBasica) return fallo("tipo de respuesta OCSP no admitido");
    BRV_PROBAR(Basica b, leer_basica(oct.contenido));

    // Rebuilds the id that pedir_ocsp sends, so the response is searched for this certificate and
    // issuer even when it was not requested in this run.
    BRV_PROBAR(std::string id, id_certificado_ocsp(c, emisor));
    std::string_view hash_nombre, serie;
    {
        BRV_PROBAR(Elemento e, der::unico(id, "CertID"));
        Lector li(e.contenido);
        (void)li.siguiente();
        BRV_PROBAR(Elemento h, li.siguiente());
        (void)li.siguiente();
        BRV_PROBAR(Elemento s, li.siguiente());
        // Las vistas apuntan a `id`, que vive hasta el final.
        hash_nombre = h.contenido;
        serie = s.contenido;
    }
    std::optional<Elemento> unica;
    std::size_t indice = 0;
    for (const auto& sr : b.respuestas) {
        ++indice;
        // Entries that cannot be read are skipped, but they have already been counted, which keeps
        // `indice` in step with the positions in the message.
        if (!sr.es(der::kSecuencia)) continue;
        Lector ls(sr.contenido);
        auto cid = ls.esperar(der::kSecuencia, "certID");
        if (!cid) continue;
        Lector lc(cid->contenido);
        auto alg_h = lc.esperar(der::kSecuencia, "hashAlgorithm");
        auto nombre = lc.esperar(der::kOctetos, "issuerNameHash");
        auto clave = lc.esperar(der::kOctetos, "issuerKeyHash");
        auto num = lc.esperar(der::kEntero, "serialNumber");
        if (!alg_h || !nombre || !clave || !num) continue;
        // The name hash compared is SHA-1, so an entry identified with another hash function does
        // not match. The first match wins. If it is the third entry, `indice` has reached 3 and
        // drops to 2, the zero-based position that OCSP_resp_get0 expects.
        if (num->contenido == serie && nombre->contenido == hash_nombre) {
            unica = sr;
            --indice;
            break;
        }
    }
    if (!unica) return fallo("la respuesta OCSP no se refiere a este certificado");

    if (!bits_de_firma(b.firma)) return fallo("firma OCSP mal codificada");
    // No verdict is built before this point. The signature covers the same bytes that leer_basica
    // parsed, and the signer's chain is judged at producedAt, so an old response can still be
    // verified after its responder certificate expires.
    if (!firma_ocsp_valida(oct.contenido, emisor, anclas, b.producida))
        return fallo("la respuesta OCSP no está firmada por el emisor ni por un respondedor autorizado");

    EstadoRevocacion r;
    Lector ls(unica->contenido);
    (void)ls.siguiente();
    BRV_PROBAR(Elemento st_c, ls.siguiente());
    BRV_PROBAR(Elemento este, ls.esperar(der::kGeneralizedTime, "thisUpdate"));
    BRV_PROBAR(r.emitida, der::tiempo(este));
    BRV_PROBAR(auto prox, ls.opcional(der::contexto(0, true)));
    if (prox) {
        BRV_PROBAR(Elemento t, der::unico(prox->contenido, "nextUpdate"));
        BRV_PROBAR(int64_t p, der::tiempo(t));
        r.proxima = p;
    }
    const auto a_sin_signo = [](int64_t t) { return static_cast<uint64_t>(std::max<int64_t>(t, 0)); };
    if (st_c.es(der::contexto(0, false))) {
        // The good verdict carries producedAt, whereas verificar_crl uses thisUpdate for the same
        // field.
        r.veredicto = Bueno{"OCSP", a_sin_signo(b.producida)};
    } else if (st_c.es(der::contexto(1, true))) {
        Lector lr(st_c.contenido);
        BRV_PROBAR(Elemento t, lr.esperar(der::kGeneralizedTime, "revocationTime"));
        BRV_PROBAR(int64_t cuando, der::tiempo(t));
        Revocado rev{"OCSP", std::nullopt, a_sin_signo(cuando)};
        BRV_PROBAR(auto motivo, lr.opcional(der::contexto(0, true)));
        // The reason is optional, and without it the revocation stands with no cause.
        if (motivo) {
            BRV_PROBAR(Elemento m, der::unico(motivo->contenido, "revocationReason"));
            BRV_PROBAR(int64_t n, enumerado(m));
            rev.causa = nombre_motivo(n);
        }
        r.veredicto = std::move(rev);
    } else if (st_c.es(der::contexto(2, false))) {
        // Unknown is a verdict and not an error, so it still goes through the freshness checks
        // below.
        r.veredicto = Desconocido{"el respondedor OCSP no conoce el certificado"};
    } else {
        return fallo("DER: certStatus mal formado");
    }
    if (frescura) {
        BRV_PROBAR(auto nonce, nonce_de(b.extensiones));
        // A response without a nonce is accepted, because responders may ignore it, but it must
        // then prove that it is current by its dates. A nonce that does come back must be equal.
        // With no expected nonce, nothing is compared.
        const bool devuelto = nonce && !frescura->nonce.empty();
        if (devuelto && *nonce != frescura->nonce) return fallo("el nonce de la respuesta OCSP no es el de la petición");
        // thisUpdate y nextUpdate frente a ahora con OCSP_check_validity: nunca futura y, pedida
        // en línea sin nonce devuelto, vigente (sin nextUpdate, emitida hace poco).
        const auto* p = reinterpret_cast<const unsigned char*>(oct.contenido.data());
        std::unique_ptr<OCSP_BASICRESP, LiberarBasica> bs(d2i_OCSP_BASICRESP(nullptr, &p, static_cast<long>(oct.contenido.size())));
        // este_u and proxima_u will point inside `bs`, so `bs` has to stay alive until the date
        // checks are done.
        OCSP_SINGLERESP* sr = bs ? OCSP_resp_get0(bs.get(), static_cast<int>(indice)) : nullptr;
        ASN1_GENERALIZEDTIME *este_u = nullptr, *proxima_u = nullptr;
        if (!sr || OCSP_single_get0_status(sr, nullptr, nullptr, &este_u, &proxima_u) < 0 || !este_u) {
            ERR_clear_error();
            return fallo("DER: SingleResponse ilegible");
        }
        // With no nextUpdate and a maximum age of -1, the only date limit left is that thisUpdate
        // must not be later than now plus the slack. OCSP_check_validity reads the system clock,
        // not frescura->ahora.
        const bool futura = OCSP_check_validity(este_u, nullptr, kHolguraRevocacion, -1) != 1;
        const bool vigente = frescura->en_linea && !devuelto && !r.revocado();
        // With nextUpdate, that date sets the limit and -1 turns the age limit off. Without it,
        // the slack becomes the maximum age of thisUpdate. A matching nonce already shows that the
        // response is new, and a revocation needs no such proof, so both skip this check.
        const bool caducada =
            vigente && OCSP_check_validity(este_u, proxima_u, kHolguraRevocacion, proxima_u ? -1 : kHolguraRevocacion) != 1;
        ERR_clear_error();
        if (futura) return fallo("la respuesta OCSP tiene fecha futura");
        if (caducada) return fallo("la respuesta OCSP no está vigente (emitida {})", fecha_utc_texto(r.emitida));
        // Runs last and separately, because a response that is current now may still be unable to
        // prove the state at frescura->probar.
        BRV_PROBAR_VACIO(frescura_probar(r, *frescura, "la respuesta OCSP"));
    }
    return r;
}

}  // namespace brevian::firma
