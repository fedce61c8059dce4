/*
 * Builds and checks a certificate's path to a set of trust anchors with OpenSSL, and turns what
 * fails into Spanish sentences. The helpers in ossl convert decoded certificates into OpenSSL
 * objects. During verification a callback copies every failure into a vector, passed through the
 * context's app data, and lets OpenSSL go on. Afterwards the failures are matched to the caller's
 * chain, worded, stripped of repeated texts and sorted by position in that chain.
 */
#include "motor/firma/verificador.hpp"

#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <ctime>

namespace brevian::firma {

namespace ossl {

// Returns null if the DER does not parse, and empties the error queue so that a later
// error_openssl does not report this failure. d2i_X509 advances the pointer it is given, hence the
// local p.
X509Ptr x509_de(const Certificado& c) {
    const auto* p = reinterpret_cast<const unsigned char*>(c.der.data());
    X509Ptr x(d2i_X509(nullptr, &p, static_cast<long>(c.der.size())));
    if (!x) ERR_clear_error();
    return x;
}

// Roots that do not parse are skipped, so the store can hold fewer certificates than raices. The
// validity dates are checked against t, not against the current time.
AlmacenPtr almacen_de(const std::vector<Certificado>& raices, int64_t t) {
    AlmacenPtr s(X509_STORE_new());
    if (!s) return s;
    for (const auto& r : raices)
        if (auto x = x509_de(r)) X509_STORE_add_cert(s.get(), x.get());  // toma su propia referencia
    ERR_clear_error();  // un certificado repetido no es un fallo
    X509_VERIFY_PARAM* p = X509_STORE_get0_param(s.get());
    // With this flag a path may end at any certificate in the store, even one that is not
    // self-signed, such as an intermediate authority given as an anchor.
    X509_VERIFY_PARAM_set_flags(p, X509_V_FLAG_PARTIAL_CHAIN);
    X509_VERIFY_PARAM_set_time(p, static_cast<time_t>(t));
    return s;
}

// The stack keeps the pushed pointer without adding a reference. Ownership is therefore released
// only when the push succeeds; otherwise x still frees the certificate.
PilaPtr pila_de(const std::vector<Certificado>& certificados) {
    PilaPtr p(sk_X509_new_null());
    if (!p) return p;
    for (const auto& c : certificados)
        if (auto x = x509_de(c))
            if (sk_X509_push(p.get(), x.get())) x.release();
    return p;
}

// Takes the oldest queued error, then discards the rest so they cannot leak into the next call's
// message.
std::string error_openssl() {
    unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (!e) return "error interno de OpenSSL";
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}

}  // namespace ossl

namespace {

struct Fallo {
    int codigo = 0;
    // Holds a DER copy rather than an X509 pointer, because the context is freed before the
    // failures are read. Stays empty if OpenSSL names no current certificate.
    std::string der;  // el certificado en el que falla
};

// OpenSSL also calls this for certificates that pass, with ok set to 1; those record nothing.
int anotar_fallo(int ok, X509_STORE_CTX* ctx) {
    if (ok) return 1;
    auto* fallos = static_cast<std::vector<Fallo>*>(X509_STORE_CTX_get_app_data(ctx));
    Fallo f;
    f.codigo = X509_STORE_CTX_get_error(ctx);
    if (X509* x = X509_STORE_CTX_get_current_cert(ctx)) {
        // Starting from null makes i2d_X509 allocate the buffer itself, so it has to be released
        // with OPENSSL_free.
        unsigned char* d = nullptr;
        const int n = i2d_X509(x, &d);
        if (n > 0) f.der.assign(reinterpret_cast<char*>(d), static_cast<std::size_t>(n));
        OPENSSL_free(d);
    }
    fallos->push_back(std::move(f));
    return 1;  // sigue: se quieren todos los fallos, no solo el primero
}

// La primera extensión crítica que OpenSSL no sabe tratar, en forma de puntos.
std::string critica_desconocida(const Certificado& c) {
    auto x = ossl::x509_de(c);
    if (!x) return {};
    for (int i = 0; i < X509_get_ext_count(x.get()); ++i) {
        X509_EXTENSION* e = X509_get_ext(x.get(), i);
        if (!X509_EXTENSION_get_critical(e) || X509_supported_extension(e)) continue;
        char buf[128];
        // The final 1 forces the numeric dotted form even for an OID whose name OpenSSL knows.
        OBJ_obj2txt(buf, sizeof buf, X509_EXTENSION_get_object(e), 1);
        return buf;
    }
    return {};
}

// An empty result means that another code already reports the same problem. Several codes share
// one sentence on purpose: a leaf without its issuer can raise both
// UNABLE_TO_GET_ISSUER_CERT_LOCALLY and UNABLE_TO_VERIFY_LEAF_SIGNATURE, and verificar_camino then
// keeps a single text.
std::vector<std::string> textos(int codigo, const Certificado& c, int64_t t) {
    const std::string n = cn_del_nombre(c.sujeto);
    switch (codigo) {
        case X509_V_ERR_CERT_NOT_YET_VALID:
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
        case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
            return {formatear("«{}» no era válido en {}", n, fecha_utc_texto(t))};
        case X509_V_ERR_INVALID_CA: {
            // OpenSSL lo da por el basicConstraints y por un keyUsage sin keyCertSign; este
            // último llega además como KEYUSAGE_NO_CERTSIGN.
            const auto bc = restricciones_basicas(c);
            if (!bc || !bc->ca) return {formatear("«{}» emite certificados sin ser una autoridad (basicConstraints)", n)};
            const auto uso = uso_de_clave(c);
            if (uso && !(*uso & kUsoFirmarCertificados)) return {};
            return {formatear("«{}» no es una autoridad válida para emitir certificados", n)};
        }
        case X509_V_ERR_KEYUSAGE_NO_CERTSIGN: return {formatear("«{}» no puede firmar certificados (keyUsage)", n)};
        case X509_V_ERR_PATH_LENGTH_EXCEEDED:
            return {formatear("«{}» no admite tantas autoridades por debajo (pathLenConstraint)", n)};
        case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION: {
            const std::string oid = critica_desconocida(c);
            return {oid.empty() ? formatear("«{}» lleva una extensión crítica que no se reconoce", n)
                                : formatear("«{}» lleva una extensión crítica que no se reconoce ({})", n, oid)};
        }
        case X509_V_ERR_PERMITTED_VIOLATION:
            return {formatear("«{}» tiene un nombre fuera de los que permite su autoridad (nameConstraints)", n)};
        case X509_V_ERR_EXCLUDED_VIOLATION:
            return {formatear("«{}» tiene un nombre que su autoridad excluye (nameConstraints)", n)};
        case X509_V_ERR_SUBTREE_MINMAX:
        case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
        case X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX:
        case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX:
            return {formatear("no se pueden comprobar las restricciones de nombres sobre «{}» (nameConstraints)", n)};
        case X509_V_ERR_INVALID_EXTENSION:
        case X509_V_ERR_INVALID_POLICY_EXTENSION:
            return {formatear("«{}» lleva una extensión mal formada", n)};
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
            return {formatear("falta el certificado del emisor de «{}»", n)};
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            return {formatear("«{}» es autofirmado y no está entre las raíces de confianza", n)};
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:
        case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
        case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
        case X509_V_ERR_NO_ISSUER_PUBLIC_KEY:
            return {formatear("la firma de «{}» no se verifica con la clave de su emisor", n)};
        case X509_V_ERR_CERT_CHAIN_TOO_LONG: return {"cadena de certificados demasiado larga"};
        default: break;
    }
    // Codes without a case of their own still produce a text, with the number to look them up by.
    return {formatear("«{}» no supera la validación del camino de certificación (error {} de OpenSSL)", n, codigo)};
}

}  // namespace

// An empty chain gives an empty list, the same as a path without failures. Only the first
// certificate of cadena is verified; the path is built from anclas, and the rest of cadena serves
// to locate the failures.
std::vector<FalloCamino> verificar_camino(const std::vector<Certificado>& cadena, const Anclas& anclas, int64_t t) {
    std::vector<FalloCamino> r;
    if (cadena.empty()) return r;
    auto hoja = ossl::x509_de(cadena.front());
    auto almacen = ossl::almacen_de(anclas.raices, t);
    auto intermedios = ossl::pila_de(anclas.intermedios);
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    if (!hoja || !almacen || !intermedios || !ctx ||
        !X509_STORE_CTX_init(ctx, almacen.get(), hoja.get(), intermedios.get())) {
        X509_STORE_CTX_free(ctx);
        ERR_clear_error();
        r.push_back({0, formatear("no se pudo verificar el camino de certificación de «{}»", cn_del_nombre(cadena.front().sujeto))});
        return r;
    }
    std::vector<Fallo> fallos;
    // App data and callback go after X509_STORE_CTX_init, which resets both.
    X509_STORE_CTX_set_app_data(ctx, &fallos);
    X509_STORE_CTX_set_verify_cb(ctx, anotar_fallo);
    // The return value is not used: the callback answers 1 to each failure, so the outcome is read
    // from fallos.
    X509_verify_cert(ctx);
    X509_STORE_CTX_free(ctx);
    ERR_clear_error();
    for (const Fallo& f : fallos) {
        const auto it = std::find_if(cadena.begin(), cadena.end(), [&](const Certificado& x) { return x.der == f.der; });
        // A certificate outside cadena gets cadena.size() as its index: with three certificates, a
        // failure in a root that is not among them gets 3 and sorts last.
        const auto indice = static_cast<std::size_t>(it - cadena.begin());
        std::optional<Certificado> otro;
        if (it == cadena.end())
            if (auto d = decodificar_certificado(f.der)) otro = std::move(*d);
        // Without a match or a decodable DER, the text names the leaf, though the index stays at
        // cadena.size().
        const Certificado& c = it != cadena.end() ? *it : otro ? *otro : cadena.front();
        for (auto& texto : textos(f.codigo, c, t))
            if (std::none_of(r.begin(), r.end(), [&](const FalloCamino& x) { return x.texto == texto; }))
                r.push_back({indice, std::move(texto)});
    }
    // OpenSSL mira las fechas de la raíz hacia abajo: se dan en el orden de la cadena.
    std::stable_sort(r.begin(), r.end(), [](const FalloCamino& a, const FalloCamino& b) { return a.indice < b.indice; });
    return r;
}

}  // namespace brevian::firma
