/*
 * Opens a PKCS #12 archive with its password and returns its single private key and its
 * certificates. Data goes from the outer PFX through the optional MAC check to a list of
 * ContentInfo blocks, each plain or encrypted, whose bags give up keys and certificates. The
 * parameters that set the cost of key derivation come from the archive itself, so one work budget
 * is shared by the MAC and the decryptions and is charged before each derivation. Passwords in BMP
 * form, derived keys and decrypted key material are wiped on the way out, also when an error
 * returns early.
 */
#include "motor/firma/pkcs12.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/kdf.h>
#include <openssl/pkcs12.h>

#include "motor/firma/resumen.hpp"
#include "motor/comun/utf8.hpp"

namespace brevian::firma {

namespace {

using der::Elemento;
using der::Lector;

// The first two are PKCS #7 content types, data and encryptedData. The rest name the PKCS #12
// scheme with SHA-1 and 3DES, then PBES2 and the two key derivations accepted inside it.
constexpr std::string_view kIdData = "1.2.840.113549.1.7.1";
constexpr std::string_view kIdCifrado = "1.2.840.113549.1.7.6";
constexpr std::string_view kPbe3Des = "1.2.840.113549.1.12.1.3";
constexpr std::string_view kPbes2 = "1.2.840.113549.1.5.13";
constexpr std::string_view kPbkdf2 = "1.2.840.113549.1.5.12";
constexpr std::string_view kScrypt = "1.3.6.1.4.1.11591.4.11";

// Shared by the length, padding and derivation failures, because a wrong password and a damaged
// file look the same at those points.
const char* const kMalaContrasena = "contraseña incorrecta o archivo dañado";

// Contraseña como BMPString con su terminador de dos ceros.
Resultado<std::string> contrasena_bmp(std::string_view utf8) {
    std::string s;
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t c = motor::utf8::siguiente(utf8, i);
        // One unit of two bytes per character, without surrogate pairs, so characters above the
        // basic plane are refused.
        if (c > 0xFFFE)
            return fallo("la contraseña tiene caracteres fuera del plano básico: no cabe en un BMPString");
        s.push_back(static_cast<char>(c >> 8));
        s.push_back(static_cast<char>(c & 0xFF));
    }
    // The terminator is part of the derivation input: "Aé" becomes 00 41 00 E9 00 00, and an empty
    // password becomes 00 00.
    s.append(2, '\0');
    return s;
}

// Guarda un secreto y lo borra al salir.
struct Secreto {
    std::string s;
    // Being a destructor, it also runs on the early returns of BRV_PROBAR.
    ~Secreto() { borrar_secreto(s); }
};

// An AlgorithmIdentifier taken apart. `parametros` is empty when the field is absent, which each
// scheme has to check before using it.
struct Algoritmo {
    std::string oid;
    std::optional<Elemento> parametros;
};

Resultado<Algoritmo> leer_algoritmo(const Elemento& e) {
    if (!e.es(der::kSecuencia)) return fallo("DER: AlgorithmIdentifier no es una secuencia");
    Lector l(e.contenido);
    Algoritmo a;
    BRV_PROBAR(Elemento o, l.esperar(der::kOid, "algorithm"));
    BRV_PROBAR(a.oid, der::oid(o));
    if (!l.vacio()) {
        BRV_PROBAR(Elemento p, l.siguiente());
        a.parametros = p;
    }
    // The sequence holds the OID and at most one parameter element; anything after that is an
    // error.
    BRV_PROBAR_VACIO(l.fin("AlgorithmIdentifier"));
    return a;
}

// Reads a count for the MAC and for the 3DES scheme. Values above the limit are an error, while
// zero and negatives are raised to 1. PBES2 does not come through here: descifrar_pbes2 applies
// its own range check and rejects values below 1.
Resultado<int64_t> iteraciones(const Elemento& e) {
    BRV_PROBAR(int64_t n, der::entero(e));
    if (n > kMaxIteracionesP12)
        return fallo("el PKCS #12 pide {} iteraciones y se admiten como mucho {}: archivo no admitido", n,
                     kMaxIteracionesP12);
    return n < 1 ? 1 : n;
}

// Trabajo de derivación de claves que le queda a un archivo: una unidad por iteración y
// bloque de salida (PBKDF2 y RFC 7292) o por cada 64 bytes que mezcla scrypt.
struct Trabajo {
    uint64_t restante = kMaxTrabajoP12;
    Resultado<void> gastar(uint64_t n) {
        // Comparing before subtracting keeps the unsigned counter from wrapping round. A refused
        // charge leaves the budget as it was.
        if (n > restante)
            return fallo("el PKCS #12 pide más de {} iteraciones para derivar sus claves: archivo no admitido",
                         kMaxTrabajoP12);
        restante -= n;
        return {};
    }
};

// Division rounded up. With the 20-byte output of SHA-1, a 24-byte key takes (24 + 19) / 20 = 2
// blocks and an 8-byte vector takes (8 + 19) / 20 = 1.
uint64_t bloques(std::size_t largo, std::size_t bloque) { return (largo + bloque - 1) / bloque; }

// Derivación del apéndice B.2 de RFC 7292.
Resultado<std::string> derivar_p12(const EVP_MD* md, std::string_view bmp, std::string_view sal, int id,
                                   int64_t iter, std::size_t n) {
    // `bmp` must already carry its terminator. `id` selects what is derived: 1 the cipher key, 2
    // the initial vector, 3 the MAC key. The OpenSSL call takes a non-const password, so it works
    // on a copy that is wiped before the result is examined.
    std::string out(n, '\0');
    std::string pass(bmp);
    int ok = PKCS12_key_gen_uni(reinterpret_cast<unsigned char*>(pass.data()), static_cast<int>(pass.size()),
                                reinterpret_cast<unsigned char*>(const_cast<char*>(sal.data())),
                                static_cast<int>(sal.size()), id, static_cast<int>(iter), static_cast<int>(n),
                                reinterpret_cast<unsigned char*>(out.data()), md);
    borrar_secreto(pass);
    if (ok != 1) return fallo("derivación PKCS #12 fallida");
    return out;
}

// Descifrado CBC sin relleno de OpenSSL; el relleno PKCS #7 se comprueba aquí.
Resultado<std::string> descifrar_cbc(const EVP_CIPHER* c, std::string_view clave, std::string_view iv,
                                     std::string_view datos) {
    // OpenSSL reads as many key and vector bytes as the cipher needs without knowing the length of
    // these buffers, so both sizes must match exactly. Empty data is refused because PKCS #7
    // padding adds at least one byte, so a real ciphertext has at least one block.
    const std::size_t bloque = static_cast<std::size_t>(EVP_CIPHER_get_block_size(c));
    if (datos.empty() || datos.size() % bloque || iv.size() != static_cast<std::size_t>(EVP_CIPHER_get_iv_length(c)) ||
        clave.size() != static_cast<std::size_t>(EVP_CIPHER_get_key_length(c)))
        return fallo(kMalaContrasena);
    // One block more than the input, the room EVP_DecryptUpdate may need for its output.
    std::string out(datos.size() + bloque, '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n1 = 0, n2 = 0;
    // The chain stops at the first failing step. n1 and n2 start at zero, so the resize below is
    // well defined even if no decryption took place.
    bool ok = ctx &&
              EVP_DecryptInit_ex(ctx, c, nullptr, reinterpret_cast<const unsigned char*>(clave.data()),
                                 reinterpret_cast<const unsigned char*>(iv.data())) == 1 &&
              EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
              EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n1,
                                reinterpret_cast<const unsigned char*>(datos.data()), static_cast<int>(datos.size())) == 1 &&
              EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n1, &n2) == 1;
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<std::size_t>(n1 + n2));
    // With padding switched off, the output must be as long as the input; any other length counts
    // as a failure.
    if (!ok || out.size() != datos.size()) {
        borrar_secreto(out);
        return fallo(kMalaContrasena);
    }
    // The last byte gives the padding length and that many final bytes must equal it. An ending of
    // 03 03 03 is valid and drops three bytes; 00, or a value larger than the block, is rejected.
    // A whole block of padding is allowed and can leave an empty result.
    unsigned char r = static_cast<unsigned char>(out.back());
    bool valido = r >= 1 && r <= bloque;
    for (std::size_t i = 0; valido && i < r; ++i) valido = static_cast<unsigned char>(out[out.size() - 1 - i]) == r;
    if (!valido) {
        borrar_secreto(out);
        return fallo(kMalaContrasena);
    }
    out.resize(out.size() - r);
    return out;
}

// PKCS #12 scheme with SHA-1 and 3DES in CBC mode. The key and the vector both come from the
// password and the same salt, through two derivations that differ only in their id, so the archive
// stores no vector for it.
Resultado<std::string> descifrar_3des(const std::optional<Elemento>& params, std::string_view contrasena,
                                      std::string_view cifrado, Trabajo& trabajo) {
    if (!params) return fallo("faltan parámetros PBE");
    if (!params->es(der::kSecuencia)) return fallo("DER: pkcs-12PbeParams no es una secuencia");
    Lector l(params->contenido);
    BRV_PROBAR(Elemento sal, l.esperar(der::kOctetos, "salt"));
    BRV_PROBAR(Elemento it, l.esperar(der::kEntero, "iterations"));
    BRV_PROBAR_VACIO(l.fin("pkcs-12PbeParams"));
    BRV_PROBAR(int64_t n, iteraciones(it));
    // Charged before deriving: 2 blocks for the key plus 1 for the vector, so 2048 iterations cost
    // 6144 units. coste_derivacion must keep the same formula.
    BRV_PROBAR_VACIO(trabajo.gastar(static_cast<uint64_t>(n) * (bloques(24, 20) + bloques(8, 20))));
    Secreto bmp;
    BRV_PROBAR(bmp.s, contrasena_bmp(contrasena));
    Secreto clave, iv;
    BRV_PROBAR(clave.s, derivar_p12(EVP_sha1(), bmp.s, sal.contenido, 1, n, 24));
    BRV_PROBAR(iv.s, derivar_p12(EVP_sha1(), bmp.s, sal.contenido, 2, n, 8));
    if (clave.s.size() != 24 || iv.s.size() != 8) return fallo("clave 3DES inválida");
    return descifrar_cbc(EVP_des_ede3_cbc(), clave.s, iv.s, cifrado);
}

// Decoded PBES2 parameters. `scrypt` tells which group applies: n, r and p when true, iter and prf
// when false, with prf left null for scrypt. After a successful read `cifra` is set; the length of
// `iv` is not checked until descifrar_cbc.
struct Pbes2 {
    bool scrypt = false;
    std::string sal;
    int64_t iter = 1;
    uint64_t n = 0, r = 0, p = 0;
    std::optional<int64_t> largo_clave;
    const EVP_MD* prf = nullptr;
    const EVP_CIPHER* cifra = nullptr;
    std::string iv;
};

// Only decodes and recognises algorithms; it derives nothing and spends no budget, which is why
// coste_derivacion can call it to estimate the work.
Resultado<Pbes2> leer_pbes2(const Elemento& params) {
    Pbes2 r;
    if (!params.es(der::kSecuencia)) return fallo("DER: PBES2-params no es una secuencia");
    Lector l(params.contenido);
    BRV_PROBAR(Elemento kdf_e, l.esperar(der::kSecuencia, "keyDerivationFunc"));
    BRV_PROBAR(Elemento cif_e, l.esperar(der::kSecuencia, "encryptionScheme"));
    BRV_PROBAR_VACIO(l.fin("PBES2-params"));
    BRV_PROBAR(Algoritmo kdf, leer_algoritmo(kdf_e));
    if (!kdf.parametros || !kdf.parametros->es(der::kSecuencia))
        return fallo("DER: parámetros de la derivación ausentes");
    Lector lk(kdf.parametros->contenido);
    if (kdf.oid == kPbkdf2) {
        BRV_PROBAR(Elemento sal, lk.esperar(der::kOctetos, "salt"));
        r.sal = std::string(sal.contenido);
        BRV_PROBAR(Elemento it, lk.esperar(der::kEntero, "iterationCount"));
        BRV_PROBAR(int64_t n, der::entero(it));
        // Kept as read. The range is checked by the two callers: descifrar_pbes2 reports an error
        // and coste_derivacion returns 0.
        r.iter = n;
        // DER fields come in a fixed order, so the optional key length has to be tried before the
        // optional PRF.
        BRV_PROBAR(auto lc, lk.opcional(der::kEntero));
        if (lc) { BRV_PROBAR(r.largo_clave, der::entero(*lc)); }
        // Sin PRF vale hmacWithSHA1, el de RFC 8018 por omisión.
        r.prf = EVP_sha1();
        BRV_PROBAR(auto prf_e, lk.opcional(der::kSecuencia));
        if (prf_e) {
            BRV_PROBAR(Algoritmo prf, leer_algoritmo(*prf_e));
            if (prf.oid == "1.2.840.113549.2.7") r.prf = EVP_sha1();
            else if (prf.oid == "1.2.840.113549.2.8") r.prf = EVP_sha224();
            else if (prf.oid == "1.2.840.113549.2.9") r.prf = EVP_sha256();
            else if (prf.oid == "1.2.840.113549.2.10") r.prf = EVP_sha384();
            else if (prf.oid == "1.2.840.113549.2.11") r.prf = EVP_sha512();
            else return fallo("PRF de PBKDF2 no admitida: {}", prf.oid);
        }
        BRV_PROBAR_VACIO(lk.fin("PBKDF2-params"));
    } else if (kdf.oid == kScrypt) {
        r.scrypt = true;
        BRV_PROBAR(Elemento sal, lk.esperar(der::kOctetos, "salt"));
        r.sal = std::string(sal.contenido);
        int64_t v[3];
        for (int i = 0; i < 3; ++i) {
            BRV_PROBAR(Elemento e, lk.esperar(der::kEntero, "parámetro de scrypt"));
            BRV_PROBAR(v[i], der::entero(e));
            // Rejected before the conversion to unsigned below, where a -1 would turn into a huge
            // value.
            if (v[i] < 1) return fallo("DER: parámetro de scrypt no positivo");
        }
        r.n = static_cast<uint64_t>(v[0]);
        r.r = static_cast<uint64_t>(v[1]);
        r.p = static_cast<uint64_t>(v[2]);
        BRV_PROBAR(auto lc, lk.opcional(der::kEntero));
        if (lc) { BRV_PROBAR(r.largo_clave, der::entero(*lc)); }
        BRV_PROBAR_VACIO(lk.fin("scrypt-params"));
    } else {
        return fallo("derivación de clave no admitida: {}", kdf.oid);
    }
    BRV_PROBAR(Algoritmo cif, leer_algoritmo(cif_e));
    if (cif.oid == "2.16.840.1.101.3.4.1.2") r.cifra = EVP_aes_128_cbc();
    else if (cif.oid == "2.16.840.1.101.3.4.1.22") r.cifra = EVP_aes_192_cbc();
    else if (cif.oid == "2.16.840.1.101.3.4.1.42") r.cifra = EVP_aes_256_cbc();
    else if (cif.oid == "1.2.840.113549.3.7") r.cifra = EVP_des_ede3_cbc();
    else return fallo("cifrado de PBES2 no admitido: {}", cif.oid);
    // For the ciphers accepted above, the parameter is the initial vector itself, as an OCTET
    // STRING.
    if (!cif.parametros || !cif.parametros->es(der::kOctetos)) return fallo("DER: falta el vector inicial");
    r.iv = std::string(cif.parametros->contenido);
    return r;
}

// Derives the key with scrypt or PBKDF2 as the parameters say, then decrypts. Here the password
// goes in as the bytes received, not in the BMP form that the MAC and the 3DES scheme use.
Resultado<std::string> descifrar_pbes2(const std::optional<Elemento>& params, std::string_view contrasena,
                                       std::string_view cifrado, Trabajo& trabajo) {
    if (!params) return con_contexto(Error("DER: faltan los parámetros"), "parámetros PBES2 ilegibles");
    auto leido = leer_pbes2(*params);
    if (!leido) return con_contexto(leido.error(), "parámetros PBES2 ilegibles");
    const Pbes2& p = *leido;
    const std::size_t largo = static_cast<std::size_t>(EVP_CIPHER_get_key_length(p.cifra));
    // The declared key length is optional, but if present it must be the one the cipher uses; 16
    // with AES-256, which needs 32, fails here.
    if (p.largo_clave && *p.largo_clave != static_cast<int64_t>(largo)) return fallo(kMalaContrasena);
    Secreto clave;
    clave.s.assign(largo, '\0');
    // Points into the buffer of `clave.s`, so that string must not change size until the
    // derivation has filled it.
    auto* k = reinterpret_cast<unsigned char*>(clave.s.data());
    if (p.scrypt) {
        // N potencia de dos; memoria 128·r·N acotada, igual que el trabajo total.
        bool potencia = p.n > 1 && (p.n & (p.n - 1)) == 0;
        // The caps on r, p and N are tested first and || stops there, so the products cannot
        // overflow: at most 128 · 64 · 2^24 = 2^37. With N 16384 and r 8 the memory is 128 · 8 ·
        // 16384 bytes, that is 16 MiB.
        bool desmedido = p.r > 64 || p.p > 16 || p.n > (uint64_t{1} << 24) ||
                         128 * p.r * p.n > kMaxMemoriaScrypt || 128 * p.r * p.p > kMaxMemoriaScrypt;
        if (desmedido)
            return fallo("parámetros scrypt desmedidos (N {}, r {}, p {}): archivo no admitido", p.n, p.r, p.p);
        if (!potencia) return fallo(kMalaContrasena);
        // With N 16384, r 8 and p 1 this charges 2 · 16384 · 8 = 262144 units.
        BRV_PROBAR_VACIO(trabajo.gastar(2 * p.n * p.r * p.p));
        // The limit handed to OpenSSL is 1 MiB above our own cap, because it also counts the
        // smaller working buffers against it.
        if (EVP_PBE_scrypt(contrasena.data(), contrasena.size(), reinterpret_cast<const unsigned char*>(p.sal.data()),
                           p.sal.size(), p.n, p.r, p.p, kMaxMemoriaScrypt + (uint64_t{1} << 20), k, largo) != 1)
            return fallo(kMalaContrasena);
    } else {
        // Both ends of the range are checked before the count is converted to uint64_t for the
        // charge and to int for OpenSSL.
        if (p.iter > kMaxIteracionesP12)
            return fallo("el PKCS #12 pide {} iteraciones y se admiten como mucho {}: archivo no admitido", p.iter,
                         kMaxIteracionesP12);
        if (p.iter < 1) return fallo(kMalaContrasena);
        // The cost depends on the PRF as well: a 32-byte key takes two blocks per iteration with
        // SHA-1 (20 bytes) and one with SHA-256.
        BRV_PROBAR_VACIO(trabajo.gastar(static_cast<uint64_t>(p.iter) *
                                        bloques(largo, static_cast<std::size_t>(EVP_MD_get_size(p.prf)))));
        if (PKCS5_PBKDF2_HMAC(contrasena.data(), static_cast<int>(contrasena.size()),
                              reinterpret_cast<const unsigned char*>(p.sal.data()), static_cast<int>(p.sal.size()),
                              static_cast<int>(p.iter), p.prf, static_cast<int>(largo), k) != 1)
            return fallo(kMalaContrasena);
    }
    return descifrar_cbc(p.cifra, clave.s, p.iv, cifrado);
}

// Recomputes the HMAC over `a`, the bytes inside the authSafe OCTET STRING, with a key derived
// from the password, and compares it with the stored digest. A mismatch is reported as a wrong
// password.
Resultado<void> comprobar_mac(const Elemento& mac_data, std::string_view a, std::string_view contrasena,
                              Trabajo& trabajo) {
    if (!mac_data.es(der::kSecuencia)) return fallo("DER: MacData no es una secuencia");
    Lector l(mac_data.contenido);
    BRV_PROBAR(Elemento di, l.esperar(der::kSecuencia, "mac"));
    BRV_PROBAR(Elemento sal, l.esperar(der::kOctetos, "macSalt"));
    // The count is optional in MacData and 1 is its default.
    int64_t iter = 1;
    BRV_PROBAR(auto it, l.opcional(der::kEntero));
    if (it) { BRV_PROBAR(iter, iteraciones(*it)); }
    BRV_PROBAR_VACIO(l.fin("MacData"));
    Lector ld(di.contenido);
    BRV_PROBAR(Elemento alg_e, ld.esperar(der::kSecuencia, "digestAlgorithm"));
    BRV_PROBAR(Elemento valor, ld.esperar(der::kOctetos, "digest"));
    BRV_PROBAR_VACIO(ld.fin("DigestInfo"));
    BRV_PROBAR(Algoritmo alg, leer_algoritmo(alg_e));
    const EVP_MD* md = nullptr;
    if (alg.oid == "1.3.14.3.2.26") md = EVP_sha1();
    else if (alg.oid == "2.16.840.1.101.3.4.2.1") md = EVP_sha256();
    else if (alg.oid == "2.16.840.1.101.3.4.2.2") md = EVP_sha384();
    else if (alg.oid == "2.16.840.1.101.3.4.2.3") md = EVP_sha512();
    else return fallo("algoritmo de MAC del PKCS #12 no admitido: {}", alg.oid);
    Secreto bmp;
    BRV_PROBAR(bmp.s, contrasena_bmp(contrasena));
    const std::size_t u = static_cast<std::size_t>(EVP_MD_get_size(md));
    // The derived key is exactly one digest long, so each iteration costs a single unit.
    BRV_PROBAR_VACIO(trabajo.gastar(static_cast<uint64_t>(iter)));
    Secreto clave;
    BRV_PROBAR(clave.s, derivar_p12(md, bmp.s, sal.contenido, 3, iter, u));
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    HMAC(md, clave.s.data(), static_cast<int>(clave.s.size()), reinterpret_cast<const unsigned char*>(a.data()),
         a.size(), out, &n);
    // Compares only the `n` bytes that HMAC wrote, not the whole buffer.
    if (std::string_view(reinterpret_cast<char*>(out), n) != valor.contenido)
        return fallo("contraseña incorrecta (el MAC del archivo no coincide)");
    return {};
}

// Lo que costará descifrar con ese algoritmo, sin derivar nada (0 si no se entiende o pasa de
// los topes de una derivación: ese error saldrá al descifrar).
uint64_t coste_derivacion(std::string_view algoritmo) {
    auto e = der::unico(algoritmo, "AlgorithmIdentifier");
    // A failed read is turned into an empty error so that one test covers both steps; the text is
    // not needed because descifrar reads the same bytes again and reports it.
    auto a = e ? leer_algoritmo(*e) : Resultado<Algoritmo>(std::unexpected(Error()));
    if (!a || !a->parametros || !a->parametros->es(der::kSecuencia)) return 0;
    if (a->oid == kPbe3Des) {
        Lector l(a->parametros->contenido);
        auto sal = l.esperar(der::kOctetos, "salt");
        auto it = l.esperar(der::kEntero, "iterations");
        auto n = it ? der::entero(*it) : Resultado<int64_t>(std::unexpected(Error()));
        if (!sal || !n || *n < 1 || *n > kMaxIteracionesP12) return 0;
        // Same formula as the charge in descifrar_3des. If they drift apart, the estimate no
        // longer matches what is really spent.
        return static_cast<uint64_t>(*n) * (bloques(24, 20) + bloques(8, 20));
    }
    if (a->oid != kPbes2) return 0;
    auto p = leer_pbes2(*a->parametros);
    if (!p) return 0;
    // Repeats the caps of descifrar_pbes2 on N, r and p, which also keep this product far from
    // overflowing.
    if (p->scrypt) return p->n > (uint64_t{1} << 24) || p->r > 64 || p->p > 16 ? 0 : 2 * p->n * p->r * p->p;
    if (p->iter < 1 || p->iter > kMaxIteracionesP12) return 0;
    const auto largo = static_cast<std::size_t>(EVP_CIPHER_get_key_length(p->cifra));
    return static_cast<uint64_t>(p->iter) * bloques(largo, static_cast<std::size_t>(EVP_MD_get_size(p->prf)));
}

// Single entry to both schemes, for encrypted keys and for whole encrypted blocks. `algoritmo` is
// the complete element, tag and length included, since it is parsed again here. Each scheme
// charges `trabajo` itself.
Resultado<std::string> descifrar(std::string_view algoritmo, std::string_view contrasena, std::string_view cifrado,
                                 Trabajo& trabajo) {
    BRV_PROBAR(Elemento e, der::unico(algoritmo, "AlgorithmIdentifier"));
    BRV_PROBAR(Algoritmo a, leer_algoritmo(e));
    if (a.oid == kPbe3Des) return descifrar_3des(a.parametros, contrasena, cifrado, trabajo);
    if (a.oid == kPbes2) return descifrar_pbes2(a.parametros, contrasena, cifrado, trabajo);
    return fallo("cifrado del PKCS #12 no admitido: {} (se admiten PBES2 y PBE-SHA1-3DES; RC2 y RC4 son inseguros)",
                 a.oid);
}

// Reads one SafeContents in two passes: the first adds up what its encrypted keys will cost, the
// second extracts. Results are appended to `claves` and `certificados`, which accumulate over
// several calls. On an error `claves` may already hold plain keys, so the caller is responsible
// for wiping it in either case.
Resultado<void> leer_bolsas(std::string_view safe_contents, std::string_view contrasena, std::vector<std::string>& claves,
                            std::vector<Certificado>& certificados, Trabajo& trabajo) {
    auto sec = der::unico(safe_contents, "SafeContents");
    if (sec && !sec->es(der::kSecuencia)) sec = std::unexpected(Error("DER: SafeContents no es una secuencia"));
    std::vector<Elemento> bolsas;
    if (sec) {
        auto hs = der::hijos(*sec);
        if (hs) bolsas = std::move(*hs);
        else sec = std::unexpected(hs.error());
    }
    if (!sec) return con_contexto(sec.error(), "SafeContents ilegible");
    // Lo que piden todas las claves cifradas de la lista, antes de derivar ninguna.
    uint64_t total = 0;
    // Bags that cannot be read are passed over here without an error; the second pass meets them
    // again and reports it.
    for (const auto& b : bolsas) {
        Lector l(b.contenido);
        auto id = l.esperar(der::kOid, "bagId");
        auto oid = id ? der::oid(*id) : Resultado<std::string>(std::unexpected(Error()));
        auto valor_e = l.esperar(der::contexto(0, true), "bagValue");
        if (!oid || *oid != "1.2.840.113549.1.12.10.1.2" || !valor_e) continue;
        auto valor = der::unico(valor_e->contenido, "bagValue");
        if (!valor || !valor->es(der::kSecuencia)) continue;
        Lector lv(valor->contenido);
        // An overflowing sum is pinned to the maximum, so it cannot wrap round to a small total
        // that would pass the next test.
        if (auto alg = lv.esperar(der::kSecuencia, "encryptionAlgorithm"))
            if (__builtin_add_overflow(total, coste_derivacion(alg->completo), &total)) total = UINT64_MAX;
        // Called for its error message: the total exceeds the budget, so nothing is subtracted.
        // When the total fits, nothing is charged here either, as each decryption pays for itself
        // later. Two 3DES keys with 2048 iterations add up to 12288 units.
        if (total > trabajo.restante) return trabajo.gastar(total);
    }
    for (const auto& b : bolsas) {
        if (!b.es(der::kSecuencia)) return con_contexto(Error("DER: SafeBag no es una secuencia"), "SafeContents ilegible");
        Lector l(b.contenido);
        BRV_PROBAR(Elemento id_e, l.esperar(der::kOid, "bagId"));
        BRV_PROBAR(std::string id, der::oid(id_e));
        // There is no end check after this element because a SafeBag may carry optional
        // attributes, such as a friendly name, which are not used.
        BRV_PROBAR(Elemento valor_e, l.esperar(der::contexto(0, true), "bagValue"));
        BRV_PROBAR(Elemento valor, der::unico(valor_e.contenido, "bagValue"));
        if (id == "1.2.840.113549.1.12.10.1.1") {
            if (!valor.es(der::kSecuencia)) return fallo("DER: PrivateKeyInfo no es una secuencia");
            // An unencrypted key is copied whole, tag and length included, the same form in which
            // a decrypted one is stored.
            claves.emplace_back(valor.completo);
        } else if (id == "1.2.840.113549.1.12.10.1.2") {
            if (!valor.es(der::kSecuencia)) return fallo("DER: EncryptedPrivateKeyInfo no es una secuencia");
            Lector lv(valor.contenido);
            BRV_PROBAR(Elemento alg, lv.esperar(der::kSecuencia, "encryptionAlgorithm"));
            BRV_PROBAR(Elemento datos, lv.esperar(der::kOctetos, "encryptedData"));
            BRV_PROBAR_VACIO(lv.fin("EncryptedPrivateKeyInfo"));
            BRV_PROBAR(std::string plano, descifrar(alg.completo, contrasena, datos.contenido, trabajo));
            claves.push_back(std::move(plano));
        } else if (id == "1.2.840.113549.1.12.10.1.3") {
            if (!valor.es(der::kSecuencia)) return fallo("DER: CertBag no es una secuencia");
            Lector lv(valor.contenido);
            BRV_PROBAR(Elemento tipo_e, lv.esperar(der::kOid, "certId"));
            BRV_PROBAR(std::string tipo, der::oid(tipo_e));
            BRV_PROBAR(Elemento cv, lv.esperar(der::contexto(0, true), "certValue"));
            BRV_PROBAR_VACIO(lv.fin("CertBag"));
            // Only X.509 certificates are taken; a CertBag of another type is skipped without an
            // error. Bags whose id matches none of the three branches are skipped as well.
            if (tipo != "1.2.840.113549.1.9.22.1") continue;
            BRV_PROBAR(Elemento oct, der::unico(cv.contenido, "certValue"));
            if (!oct.es(der::kOctetos)) return fallo("DER: certValue no es un OCTET STRING");
            BRV_PROBAR(Certificado c, decodificar_certificado(oct.contenido));
            certificados.push_back(std::move(c));
        }
    }
    return {};
}

}  // namespace

ContenidoP12::~ContenidoP12() { borrar_secreto(clave); }

Resultado<std::string> descifrar_bolsa_p12(std::string_view algoritmo, std::string_view contrasena,
                                           std::string_view cifrado) {
    // A single bag gets a budget of its own, not shared with other calls.
    Trabajo trabajo;
    return descifrar(algoritmo, contrasena, cifrado, trabajo);
}

// Structure errors in the outer PFX get the common "not a valid PKCS #12" context, so a file of
// another kind yields a clear message; errors further in keep their own text.
Resultado<ContenidoP12> leer_p12(std::string_view contenido, std::string_view contrasena) {
    // The size is checked before any parsing.
    if (contenido.size() > kMaxBytesP12)
        return fallo("el archivo PKCS #12 ocupa {} bytes y se admiten como mucho {}", contenido.size(), kMaxBytesP12);
    const char* kNoP12 = "no es un archivo PKCS #12 (.p12/.pfx) válido";
    auto pfx = der::unico(contenido, "PFX");
    if (!pfx) return con_contexto(pfx.error(), kNoP12);
    if (!pfx->es(der::kSecuencia)) return con_contexto(Error("DER: PFX no es una secuencia"), kNoP12);
    Lector l(pfx->contenido);
    auto ver = l.esperar(der::kEntero, "version");
    if (!ver) return con_contexto(ver.error(), kNoP12);
    auto v = der::entero(*ver);
    if (!v) return con_contexto(v.error(), kNoP12);
    if (*v != 3) return con_contexto(Error(formatear("DER: versión PFX {}", *v)), kNoP12);
    auto auth = l.esperar(der::kSecuencia, "authSafe");
    if (!auth) return con_contexto(auth.error(), kNoP12);
    std::optional<Elemento> mac;
    // The MAC is optional. Without it, a wrong password shows up only when something is decrypted.
    if (!l.vacio()) {
        auto m = l.esperar(der::kSecuencia, "macData");
        if (!m) return con_contexto(m.error(), kNoP12);
        mac = *m;
    }
    if (auto f = l.fin("PFX"); !f) return con_contexto(f.error(), kNoP12);

    Lector la(auth->contenido);
    auto tipo_e = la.esperar(der::kOid, "contentType");
    if (!tipo_e) return con_contexto(tipo_e.error(), kNoP12);
    BRV_PROBAR(std::string tipo, der::oid(*tipo_e));
    // Password integrity uses the plain data type here; the public-key mode wraps the content in
    // signed data instead.
    if (tipo != kIdData) return fallo("PKCS #12 con integridad de clave pública: no admitido");
    BRV_PROBAR(Elemento c0, la.esperar(der::contexto(0, true), "content"));
    BRV_PROBAR(Elemento oct, der::unico(c0.contenido, "content"));
    if (!oct.es(der::kOctetos)) return fallo("DER: el contenido de authSafe no es un OCTET STRING");
    std::string_view a = oct.contenido;

    // One budget for the whole archive: what the MAC spends is no longer available to the
    // decryptions.
    Trabajo trabajo;
    // The MAC is checked before the content is interpreted, so a wrong password is reported as
    // such and not as a parsing error.
    if (mac) BRV_PROBAR_VACIO(comprobar_mac(*mac, a, contrasena, trabajo));

    auto safe = der::unico(a, "AuthenticatedSafe");
    std::vector<Elemento> infos;
    if (safe && safe->es(der::kSecuencia)) {
        auto hs = der::hijos(*safe);
        if (!hs) return con_contexto(hs.error(), "AuthenticatedSafe ilegible");
        infos = std::move(*hs);
    } else {
        return con_contexto(safe ? Error("DER: no es una secuencia") : safe.error(), "AuthenticatedSafe ilegible");
    }

    std::vector<std::string> claves;
    ContenidoP12 r;
    // Wipes whatever is left in `claves` on each way out of the function. It holds a reference, so
    // it must be declared after the vector: destruction runs in reverse order and the strings
    // still exist when they are wiped.
    struct Borrar {
        std::vector<std::string>& v;
        ~Borrar() {
            for (auto& s : v) borrar_secreto(s);
        }
    } borrar{claves};
    for (const auto& ci : infos) {
        if (!ci.es(der::kSecuencia)) return con_contexto(Error("DER: ContentInfo no es una secuencia"), "AuthenticatedSafe ilegible");
        Lector lc(ci.contenido);
        BRV_PROBAR(Elemento t, lc.esperar(der::kOid, "contentType"));
        BRV_PROBAR(std::string tipo_ci, der::oid(t));
        // Content types other than data and encryptedData match neither branch and are skipped.
        if (tipo_ci == kIdData) {
            BRV_PROBAR(Elemento c, lc.esperar(der::contexto(0, true), "content"));
            BRV_PROBAR(Elemento o, der::unico(c.contenido, "content"));
            if (!o.es(der::kOctetos)) return fallo("DER: el contenido no es un OCTET STRING");
            BRV_PROBAR_VACIO(leer_bolsas(o.contenido, contrasena, claves, r.certificados, trabajo));
        } else if (tipo_ci == kIdCifrado) {
            BRV_PROBAR(Elemento c, lc.esperar(der::contexto(0, true), "content"));
            BRV_PROBAR(Elemento ed, der::unico(c.contenido, "EncryptedData"));
            if (!ed.es(der::kSecuencia)) return fallo("DER: EncryptedData no es una secuencia");
            Lector le(ed.contenido);
            // The version is read to move past it and to require that it is there; its value is
            // not examined.
            BRV_PROBAR(Elemento ver_e, le.esperar(der::kEntero, "version"));
            (void)ver_e;
            BRV_PROBAR(Elemento eci, le.esperar(der::kSecuencia, "encryptedContentInfo"));
            Lector li(eci.contenido);
            BRV_PROBAR(Elemento tipo_i, li.esperar(der::kOid, "contentType"));
            (void)tipo_i;
            BRV_PROBAR(Elemento alg, li.esperar(der::kSecuencia, "contentEncryptionAlgorithm"));
            // The ciphertext sits directly under an implicit [0] tag, with no OCTET STRING around
            // it, hence the primitive form.
            BRV_PROBAR(auto datos, li.opcional(der::contexto(0, false)));
            BRV_PROBAR_VACIO(li.fin("EncryptedContentInfo"));
            if (!datos) return fallo("contenido cifrado vacío");
            BRV_PROBAR(std::string plano, descifrar(alg.completo, contrasena, datos->contenido, trabajo));
            // The result is kept instead of using BRV_PROBAR, so that `plano` is wiped before an
            // error goes up. By then `claves` holds its own copies of the keys.
            auto bolsas = leer_bolsas(plano, contrasena, claves, r.certificados, trabajo);
            borrar_secreto(plano);
            if (!bolsas) return std::unexpected(bolsas.error());
        }
    }
    // Counted over all the blocks together, so two keys in different blocks are refused just like
    // two in one.
    if (claves.size() != 1)
        return fallo("el archivo debe contener exactamente una clave privada y tiene {}", claves.size());
    if (r.certificados.empty()) return fallo("el archivo no contiene certificados");
    // Ownership passes to the result, whose destructor wipes the key.
    r.clave = std::move(claves[0]);
    return r;
}

}  // namespace brevian::firma
