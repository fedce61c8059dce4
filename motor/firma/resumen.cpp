/*
 * Computes SHA-1 and SHA-2 digests through OpenSSL and maps each algorithm code to its name,
 * length and OID. The digest functions all end in resumir, which feeds the pieces in order, so the
 * same bytes cut differently give the same digest. The mapping switches fall back to SHA-512 for
 * codes they do not list, and they must agree with one another. Hex output and the wiping of
 * secrets stand apart from the digests.
 */
#include "motor/firma/resumen.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>


namespace brevian::firma {

// The returned object belongs to OpenSSL, so callers must not free it.
const EVP_MD* md_de(AlgoritmoResumen a) {
    switch (a) {
        case AlgoritmoResumen::Sha1: return EVP_sha1();
        case AlgoritmoResumen::Sha256: return EVP_sha256();
        case AlgoritmoResumen::Sha384: return EVP_sha384();
        default: return EVP_sha512();
    }
}

namespace {

std::string resumir(const EVP_MD* md, const Trozos& trozos) {
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    bool ok = c && EVP_DigestInit_ex(c, md, nullptr) == 1;
    // Once a step fails, ok stops the later EVP calls, so a null context is not used.
    for (auto t : trozos) ok = ok && EVP_DigestUpdate(c, t.data(), t.size()) == 1;
    ok = ok && EVP_DigestFinal_ex(c, out, &n) == 1;
    EVP_MD_CTX_free(c);
    // Solo falla sin memoria: un resumen vacío no coincide con nada.
    return ok ? std::string(reinterpret_cast<char*>(out), n) : std::string();
}

}  // namespace

std::string_view nombre_algoritmo(AlgoritmoResumen a) {
    switch (a) {
        case AlgoritmoResumen::Sha256: return "SHA-256";
        case AlgoritmoResumen::Sha384: return "SHA-384";
        case AlgoritmoResumen::Sha1: return "SHA-1";
        default: return "SHA-512";
    }
}

std::size_t largo_resumen(AlgoritmoResumen a) {
    switch (a) {
        case AlgoritmoResumen::Sha256: return 32;
        case AlgoritmoResumen::Sha384: return 48;
        case AlgoritmoResumen::Sha1: return 20;
        default: return 64;
    }
}

std::string_view oid_resumen(AlgoritmoResumen a) {
    switch (a) {
        case AlgoritmoResumen::Sha256: return "2.16.840.1.101.3.4.2.1";
        case AlgoritmoResumen::Sha384: return "2.16.840.1.101.3.4.2.2";
        case AlgoritmoResumen::Sha1: return "1.3.14.3.2.26";
        default: return "2.16.840.1.101.3.4.2.3";
    }
}

std::string resumen_de(AlgoritmoResumen a, std::string_view datos) {
    // Sha1 becomes SHA-512 here, giving 64 bytes; huella_sha1 and resumen_de_rangos keep the
    // 20-byte digest.
    if (a == AlgoritmoResumen::Sha1) a = AlgoritmoResumen::Sha512;
    return resumir(md_de(a), {datos});
}

std::string resumen_de_trozos(AlgoritmoResumen a, const Trozos& trozos) {
    if (a == AlgoritmoResumen::Sha1) a = AlgoritmoResumen::Sha512;
    return resumir(md_de(a), trozos);
}

std::string resumen_de_rangos(AlgoritmoResumen a, const Trozos& trozos) { return resumir(md_de(a), trozos); }

std::string huella_sha1(std::string_view datos) { return resumir(EVP_sha1(), {datos}); }

Resultado<AlgoritmoResumen> algoritmo_de_oid(std::string_view oid) {
    // Unlike oid_resumen there is no fallback: an OID outside these four is an error.
    if (oid == "1.3.14.3.2.26") return AlgoritmoResumen::Sha1;
    if (oid == "2.16.840.1.101.3.4.2.1") return AlgoritmoResumen::Sha256;
    if (oid == "2.16.840.1.101.3.4.2.2") return AlgoritmoResumen::Sha384;
    if (oid == "2.16.840.1.101.3.4.2.3") return AlgoritmoResumen::Sha512;
    return fallo("algoritmo de resumen no admitido: {}", oid);
}

void anadir_hex(std::string_view bytes, std::string& texto) {
    static const char* k = "0123456789ABCDEF";
    texto.reserve(texto.size() + 2 * bytes.size());
    for (unsigned char b : bytes) {
        // High nibble first: 0x3F gives k[3] and k[15], "3F".
        texto.push_back(k[b >> 4]);
        texto.push_back(k[b & 15]);
    }
}

std::string hex_mayusculas(std::string_view bytes) {
    std::string t;
    anadir_hex(bytes, t);
    return t;
}

void borrar_secreto(void* p, std::size_t n) {
    if (p && n) OPENSSL_cleanse(p, n);
}

void borrar_secreto(std::string& s) {
    // Covers the capacity, since a string that shrank may keep old bytes past its size.
    borrar_secreto(s.data(), s.capacity());
    s.clear();
}

}  // namespace brevian::firma
