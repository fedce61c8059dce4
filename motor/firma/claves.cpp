/*
 * Loads RSA and EC private keys from DER, signs digests with them, and verifies signatures against
 * a public key given as SubjectPublicKeyInfo. Loading checks the structure and the numbers first,
 * so the signing methods can assume a scalar in range or a key OpenSSL has accepted. RSA signing
 * is delegated to OpenSSL, while ECDSA signing derives its own deterministic nonce and does the
 * modular arithmetic here. Verification goes from the signature's AlgorithmIdentifier to a digest,
 * then from the key's OID to the RSA or EC path. Failures travel as Resultado errors, and some of
 * their texts are matched later by prefix.
 */
#include "motor/firma/claves.hpp"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/obj_mac.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "motor/firma/certificado.hpp"
#include "motor/firma/der.hpp"
#include "motor/firma/verificador.hpp"

namespace brevian::firma {

namespace {

// Scratch space for BIGNUM operations, freed with the scope. It is the secure variant because
// private scalars and nonces pass through its temporaries.
struct BnCtx {
    BN_CTX* c = BN_CTX_secure_new();
    ~BnCtx() { BN_CTX_free(c); }
};

// BIGNUM que se borra al liberarse.
struct Bn {
    // Allocated by the member initializer, so the buffer already exists when the constructor body
    // writes into it.
    BIGNUM* b = BN_new();
    Bn() = default;
    // Reads big-endian bytes as an unsigned number: a leading byte of 0x80 or more does not make
    // it negative.
    explicit Bn(std::string_view be) { BN_bin2bn(reinterpret_cast<const unsigned char*>(be.data()), static_cast<int>(be.size()), b); }
    ~Bn() { BN_clear_free(b); }
    // Copying is disabled because two owners would free the same BIGNUM.
    Bn(const Bn&) = delete;
    operator BIGNUM*() const { return b; }
};

// Big-endian with zeros on the left up to a fixed width: the value 5 with largo 4 gives 00 00 00
// 05. The fixed width matters for points and for nonce input, where a dropped leading zero would
// shift everything after it. The value must fit in largo bytes.
std::string a_bytes(const BIGNUM* b, int largo) {
    std::string s(static_cast<std::size_t>(largo), '\0');
    BN_bn2binpad(b, reinterpret_cast<unsigned char*>(s.data()), largo);
    return s;
}

using ossl::error_openssl;

// Enteros positivos de una secuencia DER.
Resultado<std::vector<std::string_view>> enteros_de(std::string_view der, std::string_view que) {
    BRV_PROBAR(der::Elemento sec, der::unico(der, que));
    if (!sec.es(der::kSecuencia)) return fallo("DER: {} no es una secuencia", que);
    BRV_PROBAR(auto hs, der::hijos(sec));
    std::vector<std::string_view> v;
    for (const auto& h : hs) {
        // The views point into the caller's DER, so that buffer must outlive the returned vector.
        BRV_PROBAR(auto c, der::entero_crudo(h));
        v.push_back(c);
    }
    return v;
}

// Owns the OpenSSL group for the length of one operation. Any type other than P384 selects P-256,
// so callers must rule out RSA themselves.
struct Curva {
    EC_GROUP* g = nullptr;
    explicit Curva(TipoClave t) {
        g = EC_GROUP_new_by_curve_name(t == TipoClave::P384 ? NID_secp384r1 : NID_X9_62_prime256v1);
    }
    ~Curva() { EC_GROUP_free(g); }
};

// Length of the order in bytes. On these two curves the coordinates have the same length, so it
// also sizes X and Y in the public point.
int bytes_orden(TipoClave t) { return t == TipoClave::P384 ? 48 : 32; }

// bits2int de RFC 6979: los bits de la izquierda, tantos como tiene el orden.
void bits_a_entero(std::string_view h, int bits_orden, BIGNUM* out) {
    BN_bin2bn(reinterpret_cast<const unsigned char*>(h.data()), static_cast<int>(h.size()), out);
    // A 64-byte digest with a 256-bit order leaves 512 - 256 = 256 bits to shift out. A 32-byte
    // digest with a 384-bit order gives -128, so the number is used whole.
    int sobran = static_cast<int>(h.size()) * 8 - bits_orden;
    if (sobran > 0) BN_rshift(out, out, sobran);
}

// The result is built from the length OpenSSL reports, so zero bytes inside the MAC are kept.
std::string hmac(const EVP_MD* md, std::string_view k, std::string_view d) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    HMAC(md, k.data(), static_cast<int>(k.size()), reinterpret_cast<const unsigned char*>(d.data()), d.size(), out, &n);
    return std::string(reinterpret_cast<char*>(out), n);
}

}  // namespace

// La clave para OpenSSL: su EVP_PKEY borra los números privados al liberarse.
struct ClaveRsa::Numeros {
    // Stays null until the DER has been decoded; EVP_PKEY_free accepts null, so a failed load can
    // still destroy the object.
    EVP_PKEY* clave = nullptr;
    ~Numeros() { EVP_PKEY_free(clave); }
};

// The special members are defined here because unique_ptr needs the complete Numeros type to
// destroy it. After a move the source holds no key and must not be used to sign or export.
ClaveRsa::ClaveRsa(std::unique_ptr<Numeros> n) : n_(std::move(n)) {}
ClaveRsa::~ClaveRsa() = default;
ClaveRsa::ClaveRsa(ClaveRsa&&) noexcept = default;
ClaveRsa& ClaveRsa::operator=(ClaveRsa&&) noexcept = default;

// Parses the DER twice: first by hand, to reject bad structure and inconsistent numbers with
// specific messages, then with OpenSSL to obtain the usable key.
Resultado<ClaveRsa> ClaveRsa::desde_der(std::string_view der) {
    BRV_PROBAR(auto v, enteros_de(der, "RSAPrivateKey"));
    if (v.size() != 9) return fallo("RSAPrivateKey con {} enteros (se esperaban 9)", v.size());
    // Version 0 means exactly two primes. The explicit length is needed because a view built from
    // the bare literal would stop at the zero byte and be empty.
    if (v[0] != std::string_view("\0", 1)) return fallo("RSAPrivateKey de varios primos: no admitida");
    // DER integers are two's complement, so a set top bit means negative: 128 is written 00 80,
    // while 80 alone is -128. The version at index 0 was already compared.
    for (std::size_t i = 1; i < 9; ++i)
        if (static_cast<unsigned char>(v[i][0]) & 0x80) return fallo("RSAPrivateKey con un número negativo");
    {
        // Positions follow the RSAPrivateKey sequence: 1 is the modulus, 4 and 5 are the primes.
        // The block ends here so that these copies are cleared before OpenSSL decodes the key.
        Bn n(v[1]), p(v[4]), q(v[5]), pq;
        BnCtx ctx;
        if (BN_is_zero(n) || BN_is_zero(p) || BN_is_zero(q) || BN_num_bits(n) < 512) return fallo("módulo RSA inválido");
        // Checks p * q = n, so a key whose primes belong to another modulus is refused at load
        // time and not when signing.
        if (!BN_mul(pq, p, q, ctx.c) || BN_cmp(pq, n) != 0) return fallo("los primos RSA no dan el módulo");
    }
    auto k = std::make_unique<Numeros>();
    // d2i_PrivateKey advances the pointer it receives, hence this separate variable.
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    k->clave = d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der.size()));
    if (!k->clave) return fallo("clave RSA: {}", error_openssl());
    return ClaveRsa(std::move(k));
}

std::string ClaveRsa::spki() const {
    // With a null pointer i2d_PUBKEY allocates the buffer itself, and it has to be released with
    // OPENSSL_free. An encoding failure comes back as an empty string.
    unsigned char* d = nullptr;
    const int n = i2d_PUBKEY(n_->clave, &d);
    std::string r = n > 0 ? std::string(reinterpret_cast<char*>(d), static_cast<std::size_t>(n)) : std::string();
    OPENSSL_free(d);
    return r;
}

// Builds SEQUENCE { SEQUENCE { OID, NULL }, OCTET STRING }. For SHA-256 that is 19 bytes of header
// before the 32 of the digest, 51 in all. Any algorithm other than the first three listed is
// encoded as SHA-512.
std::string digest_info(AlgoritmoResumen a, std::string_view resumen) {
    if (a != AlgoritmoResumen::Sha1 && a != AlgoritmoResumen::Sha256 && a != AlgoritmoResumen::Sha384)
        a = AlgoritmoResumen::Sha512;
    return der::secuencia({der::secuencia({der::oid_de(oid_resumen(a)), der::nulo()}), der::octetos(resumen)});
}

Resultado<std::string> ClaveRsa::firmar_resumen(AlgoritmoResumen a, std::string_view resumen) const {
    // RSASSA-PKCS1-v1_5 con el DigestInfo del resumen: la operación privada (con cegado y en
    // tiempo constante) es la de OpenSSL.
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(n_->clave, nullptr);
    // The buffer starts at the maximum size for the key; OpenSSL writes the real length into largo
    // and the string is trimmed to it.
    std::string firma(static_cast<std::size_t>(EVP_PKEY_get_size(n_->clave)), '\0');
    std::size_t largo = firma.size();
    // The order is required: init first, then padding, then digest. Setting the signature digest
    // makes OpenSSL add the DigestInfo, so resumen must be the bare digest with the length that
    // algorithm produces. A null context stops the chain at once.
    const bool ok = ctx && EVP_PKEY_sign_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 &&
                    EVP_PKEY_CTX_set_signature_md(ctx, md_de(a)) == 1 &&
                    EVP_PKEY_sign(ctx, reinterpret_cast<unsigned char*>(firma.data()), &largo,
                                  reinterpret_cast<const unsigned char*>(resumen.data()), resumen.size()) == 1;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) return fallo("operación RSA: {}", error_openssl());
    firma.resize(largo);
    return firma;
}

ClaveEc::~ClaveEc() {
    borrar_secreto(escalar_);
    escalar_.assign(1, '\x01');
}

std::string_view oid_curva(TipoClave c) { return c == TipoClave::P384 ? "1.3.132.0.34" : "1.2.840.10045.3.1.7"; }

// Reads the fields in their fixed order: version, privateKey, optional [0] parameters, optional
// [1] public key. The curve comes from the caller, and the DER can only confirm it.
Resultado<ClaveEc> ClaveEc::desde_der(TipoClave curva, std::string_view d) {
    BRV_PROBAR(der::Elemento sec, der::unico(d, "ECPrivateKey"));
    if (!sec.es(der::kSecuencia)) return fallo("DER: ECPrivateKey no es una secuencia");
    der::Lector l(sec.contenido);
    BRV_PROBAR(der::Elemento ver, l.esperar(der::kEntero, "version"));
    BRV_PROBAR(int64_t v, der::entero(ver));
    if (v != 1) return fallo("ECPrivateKey de versión {}", v);
    BRV_PROBAR(der::Elemento priv, l.esperar(der::kOctetos, "privateKey"));
    BRV_PROBAR(auto params, l.opcional(der::contexto(0, true)));
    // The parameters may be absent, in which case curva stands alone. If present, they must be the
    // OID of that same curve.
    if (params) {
        auto o = der::unico(params->contenido, "parameters");
        if (!o || !o->es(der::kOid) || der::oid(*o).value_or("") != oid_curva(curva))
            return fallo("los parámetros de la clave no son de la curva");
    }
    BRV_PROBAR(auto pub, l.opcional(der::contexto(1, true)));
    (void)pub;  // La pública se calcula del escalar.
    BRV_PROBAR_VACIO(l.fin("ECPrivateKey"));
    const std::size_t n = static_cast<std::size_t>(bytes_orden(curva));
    // The scalar must have the exact width, leading zeros included, because signing feeds these
    // bytes unchanged to the nonce derivation.
    if (priv.contenido.size() != n) return fallo("escalar de {} bytes (se esperaban {})", priv.contenido.size(), n);
    Curva g(curva);
    Bn x(priv.contenido);
    // A valid scalar lies between 1 and the order minus 1. Zero would give the point at infinity
    // as public key.
    if (BN_is_zero(x) || BN_cmp(x, EC_GROUP_get0_order(g.g)) >= 0) return fallo("escalar fuera del orden de la curva");
    return ClaveEc(curva, std::string(priv.contenido));
}

// Computes the public point as scalar times generator, so the result cannot disagree with the
// private key.
Resultado<std::string> ClaveEc::spki() const {
    Curva g(curva_);
    BnCtx ctx;
    Bn x(escalar_), px, py;
    // Asks OpenSSL for constant-time routines, since the scalar is secret.
    BN_set_flags(x, BN_FLG_CONSTTIME);
    EC_POINT* q = EC_POINT_new(g.g);
    bool ok = q && EC_POINT_mul(g.g, q, x, nullptr, nullptr, ctx.c) &&
              EC_POINT_get_affine_coordinates(g.g, q, px, py, ctx.c);
    EC_POINT_free(q);
    if (!ok) return fallo("punto público: {}", error_openssl());
    const int n = bytes_orden(curva_);
    // Uncompressed point: the byte 04, then X and Y at full width, 65 bytes for P-256 and 97 for
    // P-384.
    std::string punto = "\x04" + a_bytes(px, n) + a_bytes(py, n);
    return der::secuencia({der::secuencia({der::oid_de("1.2.840.10045.2.1"), der::oid_de(oid_curva(curva_))}),
                           der::bits_de(punto)});
}

// Converts a signature given as r and s joined at fixed width, 64 or 96 bytes, to the DER sequence
// that verification expects. Both halves must lie between 1 and the order minus 1.
Resultado<std::string> ecdsa_der_de_rs(TipoClave curva, std::string_view rs) {
    const auto n = static_cast<std::size_t>(bytes_orden(curva));
    if (curva == TipoClave::Rsa) return fallo("una clave RSA no da firmas ECDSA");
    if (rs.size() != 2 * n) return fallo("firma ECDSA de {} bytes, se esperaban {}", rs.size(), 2 * n);
    Curva g(curva);
    const BIGNUM* q = EC_GROUP_get0_order(g.g);
    for (std::string_view parte : {rs.substr(0, n), rs.substr(n)}) {
        Bn v(parte);
        if (BN_is_zero(v) || BN_cmp(v, q) >= 0) return fallo("firma ECDSA fuera del orden de la curva");
    }
    return der::secuencia({der::entero_sin_signo(rs.substr(0, n)), der::entero_sin_signo(rs.substr(n))});
}

// ECDSA with the deterministic nonce of RFC 6979: the same key and digest give the same signature,
// and no random source is needed. HMAC uses SHA-384 for P-384 and SHA-256 otherwise, whichever
// algorithm produced resumen.
Resultado<std::string> ClaveEc::firmar_resumen(std::string_view resumen) const {
    Curva g(curva_);
    BnCtx ctx;
    const BIGNUM* q = EC_GROUP_get0_order(g.g);
    const int qbits = BN_num_bits(q);
    const int rlen = bytes_orden(curva_);
    const EVP_MD* md = curva_ == TipoClave::P384 ? EVP_sha384() : EVP_sha256();
    const std::size_t hlen = static_cast<std::size_t>(EVP_MD_get_size(md));

    Bn x(escalar_), e, k, r, s, kinv, tmp, px;
    BN_set_flags(x, BN_FLG_CONSTTIME);
    BN_set_flags(k, BN_FLG_CONSTTIME);
    bits_a_entero(resumen, qbits, e);
    Bn h1(a_bytes(e, rlen));  // bits2octets: bits2int mod q
    // One subtraction is enough: h1 has at most qbits bits and q has its top bit set, so h1 is
    // less than 2q. The unreduced e is kept for the signature equation, where BN_mod_add reduces
    // it.
    if (BN_cmp(h1, q) >= 0) BN_sub(h1, h1, q);
    std::string x_oct = escalar_;
    std::string h_oct = a_bytes(h1, rlen);

    // Initial HMAC-DRBG state: V all 01 and K all 00, both as long as the hash. The two rounds
    // below mix in key and digest, told apart by the separator bytes 00 and 01; changing the order
    // or a separator changes every nonce.
    std::string V(hlen, '\x01'), K(hlen, '\0');
    K = hmac(md, K, V + '\0' + x_oct + h_oct);
    V = hmac(md, K, V);
    K = hmac(md, K, V + '\x01' + x_oct + h_oct);
    V = hmac(md, K, V);
    EC_POINT* punto = EC_POINT_new(g.g);
    std::string firma;
    // Each pass tries one candidate nonce and ends the loop once a signature exists. The limit
    // keeps it from running forever.
    for (int intento = 0; intento < 1000 && firma.empty(); ++intento) {
        std::string t;
        // Gathers enough output to cover the order. With these curve and hash pairs one HMAC is
        // enough: 32 bytes for 256 bits, 48 for 384.
        while (t.size() * 8 < static_cast<std::size_t>(qbits)) {
            V = hmac(md, K, V);
            t += V;
        }
        bits_a_entero(t, qbits, k);
        borrar_secreto(t);
        // A candidate outside 1 to q - 1 is discarded and not reduced, since reducing it would
        // bias the nonce.
        bool valido = !BN_is_zero(k) && BN_cmp(k, q) < 0;
        if (valido) {
            // r = (kG).x mod q; s = k^-1 (e + x r) mod q.
            bool ok = EC_POINT_mul(g.g, punto, k, nullptr, nullptr, ctx.c) &&
                      EC_POINT_get_affine_coordinates(g.g, punto, px, nullptr, ctx.c) &&
                      BN_nnmod(r, px, q, ctx.c) && BN_mod_inverse(kinv, k, q, ctx.c) &&
                      BN_mod_mul(tmp, x, r, q, ctx.c) && BN_mod_add(tmp, tmp, e, q, ctx.c) &&
                      BN_mod_mul(s, kinv, tmp, q, ctx.c);
            // This early exit has to repeat the cleanup done after the loop.
            if (!ok) {
                EC_POINT_free(punto);
                borrar_secreto(K);
                borrar_secreto(V);
                borrar_secreto(x_oct);
                return fallo("operación ECDSA: {}", error_openssl());
            }
            // If r or s is zero the signature is unusable, so firma stays empty and another nonce
            // is tried.
            if (!BN_is_zero(r) && !BN_is_zero(s))
                firma = der::secuencia({der::entero_sin_signo(a_bytes(r, rlen)), der::entero_sin_signo(a_bytes(s, rlen))});
        }
        // Advances K and V as RFC 6979 prescribes after a rejected candidate; without it the next
        // pass would not follow the standard sequence.
        if (firma.empty()) {
            K = hmac(md, K, V + '\0');
            V = hmac(md, K, V);
        }
    }
    EC_POINT_free(punto);
    borrar_secreto(K);
    borrar_secreto(V);
    borrar_secreto(x_oct);
    if (firma.empty()) return fallo("no se encontró un nonce ECDSA válido");
    return firma;
}

// Tells an unsupported algorithm from a signature that fails, by looking for these prefixes in
// each message of the error chain. The verification code below produces several of them, so
// rewording a message there means changing it here too.
bool algoritmo_no_admitido(const Error& e) {
    static constexpr std::string_view kTextos[] = {"algoritmo de firma no admitido: ", "algoritmo de resumen no admitido: ",
                                                   "tipo de clave pública no admitido: ", "curva no admitida al validar: "};
    for (const auto& m : e.cadena())
        for (std::string_view t : kTextos)
            if (std::string_view(m).starts_with(t)) return true;
    return false;
}

Resultado<void> verificar_firma_clave(std::string_view spki, std::string_view alg_firma,
                                      std::optional<AlgoritmoResumen> dado, std::string_view firmado,
                                      std::string_view firma) {
    // Wraps the contiguous message as a single piece, so both overloads share one verification
    // path.
    return verificar_firma_clave(spki, alg_firma, dado, Trozos{firmado}, firma);
}

namespace {

constexpr std::string_view kOidPss = "1.2.840.113549.1.1.10";
constexpr std::string_view kOidMgf1 = "1.2.840.113549.1.1.8";
constexpr std::string_view kOidRsa = "1.2.840.113549.1.1.1";

// The initial values are the RFC 4055 defaults and apply field by field when one is omitted.
struct ParametrosPss {
    AlgoritmoResumen resumen = AlgoritmoResumen::Sha1;
    AlgoritmoResumen mascara = AlgoritmoResumen::Sha1;  // el de MGF1
    int64_t sal = 20;
};

// El resumen de un AlgorithmIdentifier.
Resultado<AlgoritmoResumen> resumen_de_algoritmo(const der::Elemento& e) {
    if (!e.es(der::kSecuencia)) return fallo("DER: AlgorithmIdentifier no es una secuencia");
    BRV_PROBAR(std::string oid, der::oid_de_algoritmo(e));
    return algoritmo_de_oid(oid);
}

// RSASSA-PSS-params (RFC 4055), con sus valores por omisión.
Resultado<ParametrosPss> parametros_pss(const der::Elemento& alg) {
    ParametrosPss r;
    der::Lector l(alg.contenido);
    BRV_PROBAR(der::Elemento oid, l.esperar(der::kOid, "algorithm"));
    (void)oid;
    // An AlgorithmIdentifier with only the OID means all defaults: SHA-1, MGF1 with SHA-1 and a
    // 20-byte salt.
    if (l.vacio()) return r;
    BRV_PROBAR(der::Elemento params, l.esperar(der::kSecuencia, "RSASSA-PSS-params"));
    BRV_PROBAR_VACIO(l.fin("AlgorithmIdentifier"));
    der::Lector lp(params.contenido);
    // Fields [0] to [3] are optional but ordered. The digest and the mask are independent: SHA-256
    // in [0] with no [1] leaves MGF1 on SHA-1.
    BRV_PROBAR(auto hash, lp.opcional(der::contexto(0, true)));
    if (hash) {
        BRV_PROBAR(der::Elemento h, der::unico(hash->contenido, "hashAlgorithm"));
        BRV_PROBAR(r.resumen, resumen_de_algoritmo(h));
    }
    BRV_PROBAR(auto mgf, lp.opcional(der::contexto(1, true)));
    if (mgf) {
        BRV_PROBAR(der::Elemento m, der::unico(mgf->contenido, "maskGenAlgorithm"));
        if (!m.es(der::kSecuencia)) return fallo("DER: maskGenAlgorithm no es una secuencia");
        der::Lector lm(m.contenido);
        BRV_PROBAR(der::Elemento mo, lm.esperar(der::kOid, "algorithm"));
        BRV_PROBAR(std::string mgf_oid, der::oid(mo));
        if (mgf_oid != kOidMgf1) return fallo("función de máscara de RSASSA-PSS no admitida: {}", mgf_oid);
        BRV_PROBAR(der::Elemento mh, lm.esperar(der::kSecuencia, "MGF1 hashAlgorithm"));
        BRV_PROBAR(r.mascara, resumen_de_algoritmo(mh));
    }
    BRV_PROBAR(auto sal, lp.opcional(der::contexto(2, true)));
    if (sal) {
        BRV_PROBAR(der::Elemento n, der::unico(sal->contenido, "saltLength"));
        BRV_PROBAR(r.sal, der::entero(n));
        // The bound also makes the later conversion to int lossless.
        if (r.sal < 0 || r.sal > 1024) return fallo("saltLength de RSASSA-PSS fuera de rango: {}", r.sal);
    }
    BRV_PROBAR(auto cola, lp.opcional(der::contexto(3, true)));
    if (cola) {
        BRV_PROBAR(der::Elemento n, der::unico(cola->contenido, "trailerField"));
        BRV_PROBAR(int64_t t, der::entero(n));
        if (t != 1) return fallo("trailerField de RSASSA-PSS no admitido: {}", t);
    }
    BRV_PROBAR_VACIO(lp.fin("RSASSA-PSS-params"));
    return r;
}

}  // namespace

// Works in three stages: pick the digest from the signature OID, hash the pieces, then decode the
// key and let its OID choose between ECDSA and RSA. An empty result means the signature matches.
Resultado<void> verificar_firma_clave(std::string_view spki, std::string_view alg_firma,
                                      std::optional<AlgoritmoResumen> dado, const Trozos& firmado,
                                      std::string_view firma) {
    BRV_PROBAR(der::Elemento alg_e, der::unico(alg_firma, "AlgorithmIdentifier"));
    BRV_PROBAR(std::string oid, der::oid_de_algoritmo(alg_e));
    std::optional<AlgoritmoResumen> a;
    std::optional<ParametrosPss> pss;
    // These OIDs name a key type and say nothing of the digest, so the caller must supply it. In
    // the other branches the digest comes from the OID or its parameters and dado is not
    // consulted.
    if (oid == kOidRsa || oid == "1.2.840.10045.2.1") {
        if (!dado) return fallo("falta el algoritmo de resumen");
        a = dado;
    } else if (oid == "1.2.840.113549.1.1.5") {
        a = AlgoritmoResumen::Sha1;
    } else if (oid == "1.2.840.113549.1.1.11" || oid == "1.2.840.10045.4.3.2") {
        a = AlgoritmoResumen::Sha256;
    } else if (oid == "1.2.840.113549.1.1.12" || oid == "1.2.840.10045.4.3.3") {
        a = AlgoritmoResumen::Sha384;
    } else if (oid == "1.2.840.113549.1.1.13" || oid == "1.2.840.10045.4.3.4") {
        a = AlgoritmoResumen::Sha512;
    } else if (oid == kOidPss) {
        BRV_PROBAR(pss, parametros_pss(alg_e));
        a = pss->resumen;
    } else {
        return fallo("algoritmo de firma no admitido: {}", oid);
    }
    std::string resumen = resumen_de_rangos(*a, firmado);

    BRV_PROBAR(der::Elemento info, der::unico(spki, "SubjectPublicKeyInfo"));
    der::Lector ls(info.contenido);
    BRV_PROBAR(der::Elemento alg, ls.esperar(der::kSecuencia, "algorithm"));
    BRV_PROBAR(der::Elemento bits, ls.esperar(der::kBits, "subjectPublicKey"));
    der::Lector la(alg.contenido);
    BRV_PROBAR(der::Elemento o, la.esperar(der::kOid, "algorithm"));
    BRV_PROBAR(std::string alg_clave, der::oid(o));
    std::optional<std::string> params;
    if (!la.vacio()) {
        BRV_PROBAR(der::Elemento p, la.siguiente());
        // Keeps the whole element, tag and length included, because curva_de reads it as DER.
        params = std::string(p.completo);
    }

    // Takes ownership of clave and frees it whatever the outcome, so callers must not touch it
    // afterwards. preparar runs after init, when the context accepts its settings.
    auto verificar = [&](EVP_PKEY* clave, auto&& preparar) -> bool {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(clave, nullptr);
        const bool ok = ctx && EVP_PKEY_verify_init(ctx) == 1 && preparar(ctx) &&
                        EVP_PKEY_verify(ctx, reinterpret_cast<const unsigned char*>(firma.data()), firma.size(),
                                        reinterpret_cast<const unsigned char*>(resumen.data()), resumen.size()) == 1;
        EVP_PKEY_CTX_free(ctx);
        EVP_PKEY_free(clave);
        // A failed verification leaves entries in OpenSSL's error queue, which could otherwise
        // surface in the text of a later, unrelated failure.
        ERR_clear_error();
        return ok;
    };
    const unsigned char* p = reinterpret_cast<const unsigned char*>(spki.data());
    if (alg_clave == "1.2.840.10045.2.1") {
        if (pss) return fallo("RSASSA-PSS con una clave EC");
        // Checked before OpenSSL decodes the key, because it knows many more curves than the two
        // admitted here. Missing or unreadable parameters are refused as well.
        auto curva = curva_de(params);
        if (!curva || (*curva != "1.3.132.0.34" && *curva != "1.2.840.10045.3.1.7"))
            return fallo("curva no admitida al validar: {}", texto_curva(curva));
        EVP_PKEY* clave = d2i_PUBKEY(nullptr, &p, static_cast<long>(spki.size()));
        if (!clave) return fallo("la clave pública EC no es un punto válido de la curva: {}", error_openssl());
        // For exits before verificar takes the key: it frees the key and marks the error as bad
        // encoding, distinct from a well-formed signature that does not match.
        auto mal = [&](Error e) {
            EVP_PKEY_free(clave);
            return con_contexto(std::move(e), "firma ECDSA mal codificada");
        };
        auto enteros = enteros_de(firma, "Ecdsa-Sig-Value");
        if (!enteros) return mal(enteros.error());
        if (enteros->size() != 2) return mal(Error("DER: Ecdsa-Sig-Value sin dos enteros"));
        // ECDSA needs no settings; the digest is passed already computed.
        if (!verificar(clave, [](EVP_PKEY_CTX*) { return true; })) return fallo("la firma ECDSA no corresponde");
        return {};
    }
    if (alg_clave == kOidRsa || alg_clave == kOidPss) {
        // A plain RSA key is read by hand first, so a malformed modulus and exponent pair gets its
        // own message. A key whose OID is RSASSA-PSS is tied to that scheme and refuses any other
        // signature algorithm.
        if (alg_clave == kOidRsa) {
            auto k = der::bits_enteros(bits);
            if (!k) return con_contexto(k.error(), "clave pública RSA ilegible");
            auto v = enteros_de(*k, "RSAPublicKey");
            if (!v) return con_contexto(v.error(), "clave pública RSA ilegible");
            if (v->size() != 2) return fallo("clave pública RSA ilegible: DER: RSAPublicKey sin dos enteros");
        } else if (!pss) {
            return fallo("una clave RSASSA-PSS solo firma con RSASSA-PSS");
        }
        EVP_PKEY* clave = d2i_PUBKEY(nullptr, &p, static_cast<long>(spki.size()));
        if (!clave) return fallo("clave pública RSA ilegible: {}", error_openssl());
        const EVP_MD* md = md_de(*a);
        auto preparar = [&](EVP_PKEY_CTX* ctx) {
            if (!pss) return EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1 && EVP_PKEY_CTX_set_signature_md(ctx, md) == 1;
            // The padding must be set first, because OpenSSL accepts the mask digest and salt
            // length only in PSS mode. The salt length must match exactly: a signature made with
            // 32 bytes fails if the parameters say 20.
            return EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PSS_PADDING) == 1 && EVP_PKEY_CTX_set_signature_md(ctx, md) == 1 &&
                   EVP_PKEY_CTX_set_rsa_mgf1_md(ctx, md_de(pss->mascara)) == 1 &&
                   EVP_PKEY_CTX_set_rsa_pss_saltlen(ctx, static_cast<int>(pss->sal)) == 1;
        };
        if (!verificar(clave, preparar)) return fallo("la firma RSA no corresponde");
        return {};
    }
    return fallo("tipo de clave pública no admitido: {}", alg_clave);
}

}  // namespace brevian::firma
