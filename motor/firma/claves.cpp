#include "motor/firma/claves.hpp"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>

#include "motor/firma/certificado.hpp"
#include "motor/firma/der.hpp"

namespace brevian::firma {

namespace {

struct BnCtx {
    BN_CTX* c = BN_CTX_secure_new();
    ~BnCtx() { BN_CTX_free(c); }
};

// BIGNUM que se borra al liberarse.
struct Bn {
    BIGNUM* b = BN_new();
    Bn() = default;
    explicit Bn(std::string_view be) { BN_bin2bn(reinterpret_cast<const unsigned char*>(be.data()), static_cast<int>(be.size()), b); }
    ~Bn() { BN_clear_free(b); }
    Bn(const Bn&) = delete;
    operator BIGNUM*() const { return b; }
};

std::string a_bytes(const BIGNUM* b, int largo) {
    std::string s(static_cast<std::size_t>(largo), '\0');
    BN_bn2binpad(b, reinterpret_cast<unsigned char*>(s.data()), largo);
    return s;
}

std::string error_openssl() {
    unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (!e) return "error interno de OpenSSL";
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    return buf;
}

// Enteros positivos de una secuencia DER.
Resultado<std::vector<std::string_view>> enteros_de(std::string_view der, std::string_view que) {
    BRV_PROBAR(der::Elemento sec, der::unico(der, que));
    if (!sec.es(der::kSecuencia)) return fallo("DER: {} no es una secuencia", que);
    BRV_PROBAR(auto hs, der::hijos(sec));
    std::vector<std::string_view> v;
    for (const auto& h : hs) {
        BRV_PROBAR(auto c, der::entero_crudo(h));
        v.push_back(c);
    }
    return v;
}

struct Curva {
    EC_GROUP* g = nullptr;
    explicit Curva(TipoClave t) {
        g = EC_GROUP_new_by_curve_name(t == TipoClave::P384 ? NID_secp384r1 : NID_X9_62_prime256v1);
    }
    ~Curva() { EC_GROUP_free(g); }
};

int bytes_orden(TipoClave t) { return t == TipoClave::P384 ? 48 : 32; }

// bits2int de RFC 6979: los bits de la izquierda, tantos como tiene el orden.
void bits_a_entero(std::string_view h, int bits_orden, BIGNUM* out) {
    BN_bin2bn(reinterpret_cast<const unsigned char*>(h.data()), static_cast<int>(h.size()), out);
    int sobran = static_cast<int>(h.size()) * 8 - bits_orden;
    if (sobran > 0) BN_rshift(out, out, sobran);
}

std::string hmac(const EVP_MD* md, std::string_view k, std::string_view d) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    HMAC(md, k.data(), static_cast<int>(k.size()), reinterpret_cast<const unsigned char*>(d.data()), d.size(), out, &n);
    return std::string(reinterpret_cast<char*>(out), n);
}

}  // namespace

struct ClaveRsa::Numeros {
    Bn n, e, d, p, q, dp, dq, qinv;
    int bytes = 0;
};

ClaveRsa::ClaveRsa(std::unique_ptr<Numeros> n) : n_(std::move(n)) {}
ClaveRsa::~ClaveRsa() = default;
ClaveRsa::ClaveRsa(ClaveRsa&&) noexcept = default;
ClaveRsa& ClaveRsa::operator=(ClaveRsa&&) noexcept = default;

Resultado<ClaveRsa> ClaveRsa::desde_der(std::string_view der) {
    BRV_PROBAR(auto v, enteros_de(der, "RSAPrivateKey"));
    if (v.size() != 9) return fallo("RSAPrivateKey con {} enteros (se esperaban 9)", v.size());
    if (v[0] != std::string_view("\0", 1)) return fallo("RSAPrivateKey de varios primos: no admitida");
    auto k = std::make_unique<Numeros>();
    BIGNUM* destinos[] = {k->n, k->e, k->d, k->p, k->q, k->dp, k->dq, k->qinv};
    for (int i = 0; i < 8; ++i) {
        std::string_view c = v[static_cast<std::size_t>(i) + 1];
        if (static_cast<unsigned char>(c[0]) & 0x80) return fallo("RSAPrivateKey con un número negativo");
        BN_bin2bn(reinterpret_cast<const unsigned char*>(c.data()), static_cast<int>(c.size()), destinos[i]);
    }
    for (BIGNUM* s : {k->d.b, k->p.b, k->q.b, k->dp.b, k->dq.b, k->qinv.b}) BN_set_flags(s, BN_FLG_CONSTTIME);
    if (BN_is_zero(k->n) || BN_is_zero(k->p) || BN_is_zero(k->q) || BN_num_bits(k->n) < 512)
        return fallo("módulo RSA inválido");
    BnCtx ctx;
    Bn pq;
    if (!BN_mul(pq, k->p, k->q, ctx.c) || BN_cmp(pq, k->n) != 0) return fallo("los primos RSA no dan el módulo");
    k->bytes = BN_num_bytes(k->n);
    return ClaveRsa(std::move(k));
}

std::string ClaveRsa::spki() const {
    std::string pub = der::secuencia({der::entero_sin_signo(a_bytes(n_->n, BN_num_bytes(n_->n))),
                                      der::entero_sin_signo(a_bytes(n_->e, BN_num_bytes(n_->e)))});
    return der::secuencia({der::secuencia({der::oid_de("1.2.840.113549.1.1.1"), der::nulo()}), der::bits_de(pub)});
}

std::string digest_info(AlgoritmoResumen a, std::string_view resumen) {
    if (a != AlgoritmoResumen::Sha1 && a != AlgoritmoResumen::Sha256 && a != AlgoritmoResumen::Sha384)
        a = AlgoritmoResumen::Sha512;
    return der::secuencia({der::secuencia({der::oid_de(oid_resumen(a)), der::nulo()}), der::octetos(resumen)});
}

Resultado<std::string> ClaveRsa::firmar_resumen(AlgoritmoResumen a, std::string_view resumen) const {
    const Numeros& k = *n_;
    std::string t = digest_info(a, resumen);
    const std::size_t largo = static_cast<std::size_t>(k.bytes);
    if (largo < t.size() + 11) return fallo("el módulo RSA es demasiado corto para el resumen");
    std::string em(largo, '\xFF');
    em[0] = 0;
    em[1] = 1;
    em[largo - t.size() - 1] = 0;
    em.replace(largo - t.size(), t.size(), t);

    BnCtx ctx;
    Bn m(em), r, rinv, mb, m1, m2, h, s, comp;
    // Cegado: r uniforme en [1, n), con sus bytes del generador del sistema.
    const int bits = BN_num_bits(k.n);
    for (int intento = 0;; ++intento) {
        if (intento > 64) return fallo("no se pudo cegar la operación RSA");
        BRV_PROBAR(std::string azar, bytes_aleatorios(largo));
        int sobran = static_cast<int>(largo) * 8 - bits;
        if (sobran > 0) azar[0] = static_cast<char>(static_cast<unsigned char>(azar[0]) & (0xFF >> sobran));
        BN_bin2bn(reinterpret_cast<const unsigned char*>(azar.data()), static_cast<int>(azar.size()), r);
        borrar_secreto(azar);
        if (BN_is_zero(r) || BN_cmp(r, k.n) >= 0) continue;
        if (BN_mod_inverse(rinv, r, k.n, ctx.c)) break;
        ERR_clear_error();
    }
    bool ok = BN_mod_exp(mb, r, k.e, k.n, ctx.c) && BN_mod_mul(mb, mb, m, k.n, ctx.c);
    // CRT: m1 = c^dP mod p, m2 = c^dQ mod q, h = qInv (m1 - m2) mod p, s = m2 + h q.
    ok = ok && BN_mod_exp_mont_consttime(m1, mb, k.dp, k.p, ctx.c, nullptr) &&
         BN_mod_exp_mont_consttime(m2, mb, k.dq, k.q, ctx.c, nullptr) && BN_mod_sub(h, m1, m2, k.p, ctx.c) &&
         BN_mod_mul(h, h, k.qinv, k.p, ctx.c) && BN_mul(s, h, k.q, ctx.c) && BN_add(s, s, m2) &&
         BN_mod_mul(s, s, rinv, k.n, ctx.c);
    // Comprobación: s^e debe devolver el mensaje (un fallo de cálculo no sale del motor).
    ok = ok && BN_mod_exp(comp, s, k.e, k.n, ctx.c);
    if (!ok) return fallo("operación RSA: {}", error_openssl());
    if (BN_cmp(comp, m) != 0) return fallo("la clave RSA está dañada: la firma no se verifica");
    return a_bytes(s, k.bytes);
}

ClaveEc::~ClaveEc() {
    borrar_secreto(escalar_);
    escalar_.assign(1, '\x01');
}

std::string_view oid_curva(TipoClave c) { return c == TipoClave::P384 ? "1.3.132.0.34" : "1.2.840.10045.3.1.7"; }

Resultado<ClaveEc> ClaveEc::desde_der(TipoClave curva, std::string_view d) {
    BRV_PROBAR(der::Elemento sec, der::unico(d, "ECPrivateKey"));
    if (!sec.es(der::kSecuencia)) return fallo("DER: ECPrivateKey no es una secuencia");
    der::Lector l(sec.contenido);
    BRV_PROBAR(der::Elemento ver, l.esperar(der::kEntero, "version"));
    BRV_PROBAR(int64_t v, der::entero(ver));
    if (v != 1) return fallo("ECPrivateKey de versión {}", v);
    BRV_PROBAR(der::Elemento priv, l.esperar(der::kOctetos, "privateKey"));
    BRV_PROBAR(auto params, l.opcional(der::contexto(0, true)));
    if (params) {
        auto o = der::unico(params->contenido, "parameters");
        if (!o || !o->es(der::kOid) || der::oid(*o).value_or("") != oid_curva(curva))
            return fallo("los parámetros de la clave no son de la curva");
    }
    BRV_PROBAR(auto pub, l.opcional(der::contexto(1, true)));
    (void)pub;  // La pública se calcula del escalar.
    BRV_PROBAR_VACIO(l.fin("ECPrivateKey"));
    const std::size_t n = static_cast<std::size_t>(bytes_orden(curva));
    if (priv.contenido.size() != n) return fallo("escalar de {} bytes (se esperaban {})", priv.contenido.size(), n);
    Curva g(curva);
    Bn x(priv.contenido);
    if (BN_is_zero(x) || BN_cmp(x, EC_GROUP_get0_order(g.g)) >= 0) return fallo("escalar fuera del orden de la curva");
    return ClaveEc(curva, std::string(priv.contenido));
}

Resultado<std::string> ClaveEc::spki() const {
    Curva g(curva_);
    BnCtx ctx;
    Bn x(escalar_), px, py;
    BN_set_flags(x, BN_FLG_CONSTTIME);
    EC_POINT* q = EC_POINT_new(g.g);
    bool ok = q && EC_POINT_mul(g.g, q, x, nullptr, nullptr, ctx.c) &&
              EC_POINT_get_affine_coordinates(g.g, q, px, py, ctx.c);
    EC_POINT_free(q);
    if (!ok) return fallo("punto público: {}", error_openssl());
    const int n = bytes_orden(curva_);
    std::string punto = "\x04" + a_bytes(px, n) + a_bytes(py, n);
    return der::secuencia({der::secuencia({der::oid_de("1.2.840.10045.2.1"), der::oid_de(oid_curva(curva_))}),
                           der::bits_de(punto)});
}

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
    if (BN_cmp(h1, q) >= 0) BN_sub(h1, h1, q);
    std::string x_oct = escalar_;
    std::string h_oct = a_bytes(h1, rlen);

    std::string V(hlen, '\x01'), K(hlen, '\0');
    K = hmac(md, K, V + '\0' + x_oct + h_oct);
    V = hmac(md, K, V);
    K = hmac(md, K, V + '\x01' + x_oct + h_oct);
    V = hmac(md, K, V);
    EC_POINT* punto = EC_POINT_new(g.g);
    std::string firma;
    for (int intento = 0; intento < 1000 && firma.empty(); ++intento) {
        std::string t;
        while (t.size() * 8 < static_cast<std::size_t>(qbits)) {
            V = hmac(md, K, V);
            t += V;
        }
        bits_a_entero(t, qbits, k);
        borrar_secreto(t);
        bool valido = !BN_is_zero(k) && BN_cmp(k, q) < 0;
        if (valido) {
            // r = (kG).x mod q; s = k^-1 (e + x r) mod q.
            bool ok = EC_POINT_mul(g.g, punto, k, nullptr, nullptr, ctx.c) &&
                      EC_POINT_get_affine_coordinates(g.g, punto, px, nullptr, ctx.c) &&
                      BN_nnmod(r, px, q, ctx.c) && BN_mod_inverse(kinv, k, q, ctx.c) &&
                      BN_mod_mul(tmp, x, r, q, ctx.c) && BN_mod_add(tmp, tmp, e, q, ctx.c) &&
                      BN_mod_mul(s, kinv, tmp, q, ctx.c);
            if (!ok) {
                EC_POINT_free(punto);
                borrar_secreto(K);
                borrar_secreto(V);
                borrar_secreto(x_oct);
                return fallo("operación ECDSA: {}", error_openssl());
            }
            if (!BN_is_zero(r) && !BN_is_zero(s))
                firma = der::secuencia({der::entero_sin_signo(a_bytes(r, rlen)), der::entero_sin_signo(a_bytes(s, rlen))});
        }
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

Resultado<void> verificar_firma_clave(std::string_view spki, std::string_view alg_firma,
                                      std::optional<AlgoritmoResumen> dado, std::string_view firmado,
                                      std::string_view firma) {
    return verificar_firma_clave(spki, alg_firma, dado, Trozos{firmado}, firma);
}

Resultado<void> verificar_firma_clave(std::string_view spki, std::string_view alg_firma,
                                      std::optional<AlgoritmoResumen> dado, const Trozos& firmado,
                                      std::string_view firma) {
    BRV_PROBAR(der::Elemento alg_e, der::unico(alg_firma, "AlgorithmIdentifier"));
    BRV_PROBAR(std::string oid, der::oid_de_algoritmo(alg_e));
    std::optional<AlgoritmoResumen> a;
    if (oid == "1.2.840.113549.1.1.1" || oid == "1.2.840.10045.2.1") {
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
    } else if (oid == "1.2.840.113549.1.1.10") {
        return fallo("RSASSA-PSS aún no admitido al validar");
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
        params = std::string(p.completo);
    }

    if (alg_clave == "1.2.840.10045.2.1") {
        auto curva = curva_de(params);
        if (!curva || (*curva != "1.3.132.0.34" && *curva != "1.2.840.10045.3.1.7"))
            return fallo("curva no admitida al validar: {}", texto_curva(curva));
        const unsigned char* p = reinterpret_cast<const unsigned char*>(spki.data());
        EVP_PKEY* clave = d2i_PUBKEY(nullptr, &p, static_cast<long>(spki.size()));
        if (!clave) return fallo("la clave pública EC no es un punto válido de la curva: {}", error_openssl());
        auto mal = [&](Error e) { return con_contexto(std::move(e), "firma ECDSA mal codificada"); };
        auto enteros = enteros_de(firma, "Ecdsa-Sig-Value");
        if (!enteros) {
            EVP_PKEY_free(clave);
            return mal(enteros.error());
        }
        if (enteros->size() != 2) {
            EVP_PKEY_free(clave);
            return mal(Error("DER: Ecdsa-Sig-Value sin dos enteros"));
        }
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(clave, nullptr);
        int r = ctx && EVP_PKEY_verify_init(ctx) == 1
                    ? EVP_PKEY_verify(ctx, reinterpret_cast<const unsigned char*>(firma.data()), firma.size(),
                                      reinterpret_cast<const unsigned char*>(resumen.data()), resumen.size())
                    : -1;
        EVP_PKEY_CTX_free(ctx);
        EVP_PKEY_free(clave);
        ERR_clear_error();
        if (r != 1) return fallo("la firma ECDSA no corresponde");
        return {};
    }
    if (alg_clave == "1.2.840.113549.1.1.1") {
        auto k = der::bits_enteros(bits);
        if (!k) return con_contexto(k.error(), "clave pública RSA ilegible");
        auto v = enteros_de(*k, "RSAPublicKey");
        if (!v) return con_contexto(v.error(), "clave pública RSA ilegible");
        if (v->size() != 2) return fallo("clave pública RSA ilegible: DER: RSAPublicKey sin dos enteros");
        Bn n((*v)[0]), e((*v)[1]), s(firma), m;
        BnCtx ctx;
        const int largo = BN_num_bytes(n);
        if (static_cast<int>(firma.size()) != largo || BN_cmp(s, n) >= 0 || !BN_mod_exp(m, s, e, n, ctx.c))
            return fallo("la firma RSA no corresponde");
        std::string t = digest_info(*a, resumen);
        if (static_cast<std::size_t>(largo) < t.size() + 11) return fallo("la firma RSA no corresponde");
        std::string em(static_cast<std::size_t>(largo), '\xFF');
        em[0] = 0;
        em[1] = 1;
        em[em.size() - t.size() - 1] = 0;
        em.replace(em.size() - t.size(), t.size(), t);
        if (a_bytes(m, largo) != em) return fallo("la firma RSA no corresponde");
        return {};
    }
    return fallo("tipo de clave pública no admitido: {}", alg_clave);
}

}  // namespace brevian::firma
