/*
 * Turns a password into a PDF file key and uses that key to encrypt or decrypt the data of single
 * objects. A password goes through preparar_contrasena and then clave_de_propietario or
 * clave_de_usuario, which give a key only when the check against the stored values passes. The key
 * travels in EstadoCifrado to clave_objeto, which mixes in the object identity for RC4 and AES-128
 * and leaves it alone for AESV3. estado_r6 works in the other direction: from two passwords and a
 * given file key it builds the stored values of a new revision 6 state.
 */
#include "motor/pdf/seguridad.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <sys/random.h>

#include <cerrno>
#include <unicode/ustring.h>
#include <unicode/usprep.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace brevian::pdf {

namespace {

constexpr unsigned char kRelleno[32] = {
    0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E, 0x56, 0xFF, 0xFA, 0x01, 0x08,
    0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68, 0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// The length is given explicitly because the table contains zero bytes, which would cut it short
// if it were read as a C string.
std::string_view relleno() { return {reinterpret_cast<const char*>(kRelleno), 32}; }

// Takes the oldest error in OpenSSL's queue and clears the rest, so that a later failure does not
// report a stale one.
std::string error_openssl() {
    unsigned long e = ERR_get_error();
    if (e == 0) return "error de OpenSSL";
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    ERR_clear_error();
    return buf;
}

std::string resumen(const EVP_MD* md, std::string_view datos) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(datos.data(), datos.size(), out, &n, md, nullptr) != 1) {
        // Solo si OpenSSL no puede resumir: un resumen vacío no coincide con nada.
        ERR_clear_error();
        return {};
    }
    return std::string(reinterpret_cast<char*>(out), n);
}

// Owns one OpenSSL context and frees it on every return path. c is null if the allocation failed,
// so users test it first. Must not be copied: both copies would free the same context.
struct CtxCifrado {
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    ~CtxCifrado() { EVP_CIPHER_CTX_free(c); }
};

const EVP_CIPHER* cifra_aes(std::size_t clave, bool cbc) {
    if (clave == 16) return cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    if (clave == 32) return cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    return nullptr;
}

// 2^30 fits in an int, which is how EVP takes lengths, and is a multiple of 16, so each full piece
// ends on a block boundary.
constexpr std::size_t kTrozo = std::size_t{1} << 30;

// AES sin relleno sobre bloques completos; iv vacío para ECB.
Resultado<std::string> aes_crudo(std::string_view clave, std::string_view iv, std::string_view datos,
                                 bool cifrar) {
    const EVP_CIPHER* cf = cifra_aes(clave.size(), !iv.empty());
    if (!cf) return fallo("clave AES de {} bytes", clave.size());
    if (datos.size() % 16) return fallo("datos AES que no llenan un bloque");
    CtxCifrado ctx;
    if (!ctx.c) return fallo(error_openssl());
    auto k = reinterpret_cast<const unsigned char*>(clave.data());
    auto v = iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.data());
    if (EVP_CipherInit_ex(ctx.c, cf, nullptr, k, v, cifrar ? 1 : 0) != 1) return fallo(error_openssl());
    EVP_CIPHER_CTX_set_padding(ctx.c, 0);
    std::string out;
    // The callback below can only return a length, so success is carried out in this flag and
    // turned into an error afterwards. The 16 spare bytes are room for the extra block that EVP
    // may write beyond its input length.
    bool bien = true;
    // Sin rellenar antes con ceros: OpenSSL escribe cada byte que se queda.
    out.resize_and_overwrite(datos.size() + 16, [&](char* p, std::size_t) {
        auto u = reinterpret_cast<unsigned char*>(p);
        auto d = reinterpret_cast<const unsigned char*>(datos.data());
        std::size_t hecho = 0;
        // Por trozos: EVP cuenta con int.
        for (std::size_t i = 0; bien && i < datos.size(); i += kTrozo) {
            int n = 0;
            const auto t = static_cast<int>(std::min(kTrozo, datos.size() - i));
            bien = EVP_CipherUpdate(ctx.c, u + hecho, &n, d + i, t) == 1;
            hecho += static_cast<std::size_t>(n);
        }
        int n2 = 0;
        bien = bien && EVP_CipherFinal_ex(ctx.c, u + hecho, &n2) == 1;
        return bien ? hecho + static_cast<std::size_t>(n2) : 0;
    });
    if (!bien) return fallo(error_openssl());
    return out;
}

std::string ceros(std::size_t n) { return std::string(n, '\0'); }

void anadir_le32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Hash de la revisión 6 (bucle SHA-256/384/512 sobre AES-128); con R5 es SHA-256 simple.
Resultado<std::string> hash_r6(std::string_view pw, std::string_view sal, std::string_view udata) {
    // The first digest is 32 bytes, just enough for the first round's key and IV. An empty digest
    // means the hash failed and must stop here, before kk + 16 is read.
    std::string k = sha256(std::string(pw) + std::string(sal) + std::string(udata));
    if (k.size() != 32) return fallo("SHA-256 no disponible");
    std::string k1;
    CtxCifrado ctx;
    if (!ctx.c) return fallo(error_openssl());
    std::string e;
    for (int ronda = 0;; ++ronda) {
        std::string bloque = std::string(pw) + k + std::string(udata);
        k1.clear();
        k1.reserve(bloque.size() * 64);
        // Repeating the block 64 times makes the length a multiple of 16 whatever the password
        // size, so AES can run without padding.
        for (int i = 0; i < 64; ++i) k1 += bloque;
        // Bytes 0-15 of k are the AES key and 16-31 the IV. kk points into k, so k may only be
        // replaced once the encryption is done.
        auto kk = reinterpret_cast<const unsigned char*>(k.data());
        if (EVP_EncryptInit_ex(ctx.c, EVP_aes_128_cbc(), nullptr, kk, kk + 16) != 1)
            return fallo(error_openssl());
        EVP_CIPHER_CTX_set_padding(ctx.c, 0);
        e.assign(k1.size(), '\0');
        int n = 0;
        if (EVP_EncryptUpdate(ctx.c, reinterpret_cast<unsigned char*>(e.data()), &n,
                              reinterpret_cast<const unsigned char*>(k1.data()),
                              static_cast<int>(k1.size())) != 1)
            return fallo(error_openssl());
        unsigned suma = 0;
        // The choice depends on the first 16 bytes read as one big number modulo 3. Since 256
        // leaves remainder 1 when divided by 3, adding the bytes gives the same remainder.
        for (int i = 0; i < 16; ++i) suma += static_cast<unsigned char>(e[i]);
        switch (suma % 3) {
            case 0: k = sha256(e); break;
            case 1: k = sha384(e); break;
            default: k = sha512(e); break;
        }
        if (k.size() < 32) return fallo("SHA-2 no disponible");
        unsigned ultimo = static_cast<unsigned char>(e.back());
        // At least 64 rounds run. At ronda 63 the loop ends if the last byte of e is 32 or less,
        // and the limit grows by one per round, so by ronda 286 it reaches 255 and the loop must
        // end.
        if (ronda >= 63 && ultimo <= static_cast<unsigned>(ronda + 1 - 32)) break;
    }
    // k may hold 32, 48 or 64 bytes depending on the last digest; the first 32 are the result.
    return k.substr(0, 32);
}

Resultado<std::string> hash_r56(int r, std::string_view pw, std::string_view sal,
                                std::string_view udata) {
    if (r == 5) return sha256(std::string(pw) + std::string(sal) + std::string(udata));
    return hash_r6(pw, sal, udata);
}

// Clave de archivo de R2-R4 (algoritmo 2) con una contraseña ya en bytes.
std::string clave_r2_4(const ParametrosCifrado& p, std::string_view pw) {
    // Makes exactly 32 bytes: a 5-byte password is followed by the first 27 bytes of the padding,
    // and a password of 32 or more uses none of it.
    std::string rellena(pw.substr(0, 32));
    rellena.append(relleno().substr(0, 32 - rellena.size()));
    std::string ent = rellena;
    ent.append(std::string_view(p.o).substr(0, 32));
    anadir_le32(ent, static_cast<uint32_t>(p.p));
    ent.append(p.id0);
    // The order of the pieces fed to MD5 is fixed by the format. These four bytes enter only when
    // metadata stays in the clear, so that flag changes the file key.
    if (p.r >= 4 && !p.cifrar_metadatos) ent.append("\xFF\xFF\xFF\xFF");
    std::string h = md5(ent);
    const auto n = static_cast<std::size_t>(p.bytes_clave());
    // Each extra pass hashes only the first n bytes of the previous digest, so the key length
    // affects the result and not just the final cut.
    if (p.r >= 3)
        for (int i = 0; i < 50; ++i) h = md5(std::string_view(h).substr(0, n));
    return h.substr(0, n);
}

std::string xor_clave(std::string_view clave, unsigned char x) {
    std::string k(clave);
    for (auto& c : k) c = static_cast<char>(static_cast<unsigned char>(c) ^ x);
    return k;
}

// Recomputes what U should hold for this file key and compares. Revision 2 encrypts the padding
// once and checks all 32 bytes; later ones encrypt a digest of the padding and id0 twenty times,
// and check only the 16 bytes that the digest fills.
bool usuario_r2_4(const ParametrosCifrado& p, const std::string& clave) {
    if (p.r == 2) return rc4(clave, relleno()) == std::string_view(p.u).substr(0, 32);
    std::string x = md5(std::string(relleno()) + p.id0);
    x = rc4(clave, x);
    // The plain key was used just above, so the XOR values run from 1 to 19. clave_de_propietario
    // undoes the same kind of chain by going from 19 down to 0.
    for (unsigned char i = 1; i <= 19; ++i) x = rc4(xor_clave(clave, i), x);
    return p.u.size() >= 16 && x == std::string_view(p.u).substr(0, 16);
}

// PDFDocEncoding de los puntos de código 0x80-0x9E (0x7F, 0x9F y 0xAD no existen).
constexpr char32_t kPdfDoc80[31] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E};
constexpr char32_t kPdfDoc18[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};

std::optional<unsigned char> a_pdfdoc(char32_t c) {
    if (c < 0x18 || (c >= 0x20 && c < 0x7F)) return static_cast<unsigned char>(c);
    if (c >= 0xA1 && c <= 0xFF && c != 0xAD) return static_cast<unsigned char>(c);
    // Code 0xA0 belongs to the euro sign here, which is why the Latin-1 range above starts at 0xA1
    // and a no-break space has no mapping.
    if (c == 0x20AC) return 0xA0;
    for (int i = 0; i < 8; ++i)
        if (kPdfDoc18[i] == c) return static_cast<unsigned char>(0x18 + i);
    for (int i = 0; i < 31; ++i)
        if (kPdfDoc80[i] == c) return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

// Decodifica UTF-8 estricto; nullopt si no lo es.
std::optional<std::u32string> decodificar_utf8(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        // n is the number of continuation bytes, or -1 for a byte that cannot start a character.
        // For C3 A9, n is 1 and the result is (0x03 << 6) | 0x29 = 0xE9.
        int n = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        if (n < 0 || i + static_cast<std::size_t>(n) >= s.size()) return std::nullopt;
        char32_t c = n == 0 ? b : n == 1 ? (b & 0x1F) : n == 2 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k <= n; ++k) {
            auto t = static_cast<unsigned char>(s[i + k]);
            if ((t >> 6) != 2) return std::nullopt;
            c = (c << 6) | (t & 0x3F);
        }
        static constexpr char32_t minimo[4] = {0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms, surrogates and values past the Unicode limit. C0 80 decodes to
        // 0, below the two-byte minimum of 0x80, so it is refused.
        if (c < minimo[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
        out.push_back(c);
        i += static_cast<std::size_t>(n) + 1;
    }
    return out;
}

Resultado<std::string> saslprep(std::string_view utf8, bool almacenada) {
    UErrorCode st = U_ZERO_ERROR;
    int32_t n16 = 0;
    u_strFromUTF8(nullptr, 0, &n16, utf8.data(), static_cast<int32_t>(utf8.size()), &st);
    // The first call only measures, so a buffer overflow status is the expected outcome. It must
    // be reset before the next call, because ICU functions do nothing when they are handed a
    // failing status.
    if (st != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(st)) return fallo("InvalidUtf8");
    st = U_ZERO_ERROR;
    std::vector<UChar> src(static_cast<std::size_t>(n16) + 1);
    u_strFromUTF8(src.data(), n16 + 1, &n16, utf8.data(), static_cast<int32_t>(utf8.size()), &st);
    if (U_FAILURE(st)) return fallo("InvalidUtf8");

    UStringPrepProfile* perfil = usprep_openByType(USPREP_RFC4013_SASLPREP, &st);
    if (U_FAILURE(st) || !perfil) return fallo("SaslprepUnavailable");
    // Stored passwords refuse code points unassigned in the profile; a password typed to open a
    // file may contain them.
    const int32_t opciones = almacenada ? USPREP_DEFAULT : USPREP_ALLOW_UNASSIGNED;
    std::vector<UChar> dst(static_cast<std::size_t>(n16) * 4 + 16);
    UParseError pe;
    int32_t nd = usprep_prepare(perfil, src.data(), n16, dst.data(),
                                static_cast<int32_t>(dst.size()), opciones, &pe, &st);
    // Normalization can lengthen the text beyond the first estimate. nd then holds the needed
    // length, so a second attempt with that size is enough.
    if (st == U_BUFFER_OVERFLOW_ERROR) {
        st = U_ZERO_ERROR;
        dst.resize(static_cast<std::size_t>(nd) + 1);
        nd = usprep_prepare(perfil, src.data(), n16, dst.data(), static_cast<int32_t>(dst.size()),
                            opciones, &pe, &st);
    }
    // Closed before looking at the status, so the profile is released on failure as well.
    usprep_close(perfil);
    if (U_FAILURE(st)) return fallo("SaslprepProhibited");

    int32_t n8 = 0;
    UErrorCode st2 = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &n8, dst.data(), nd, &st2);
    st2 = U_ZERO_ERROR;
    std::string out(static_cast<std::size_t>(n8) + 1, '\0');
    u_strToUTF8(out.data(), n8 + 1, &n8, dst.data(), nd, &st2);
    if (U_FAILURE(st2)) return fallo("InvalidUtf8");
    out.resize(static_cast<std::size_t>(n8));
    return out;
}

// Derives the key for one object: file key, low three bytes of the number and low two of the
// generation, least significant first, all through MD5. Encrypting under one id and decrypting
// under another therefore gives garbage, except with AESV3, which ignores the id.
std::string clave_objeto(const EstadoCifrado& e, IdObjeto id, MetodoCripta m) {
    if (m == MetodoCripta::AESV3) return e.clave;
    std::string s = e.clave;
    s.push_back(static_cast<char>(id.numero & 0xFF));
    s.push_back(static_cast<char>((id.numero >> 8) & 0xFF));
    s.push_back(static_cast<char>((id.numero >> 16) & 0xFF));
    s.push_back(static_cast<char>(id.generacion & 0xFF));
    s.push_back(static_cast<char>((id.generacion >> 8) & 0xFF));
    if (m == MetodoCripta::AESV2) s += "sAlT";
    std::string h = md5(s);
    // Five more bytes than the file key, up to 16: a 5-byte key gives 10, and a 16-byte key stays
    // at 16.
    return h.substr(0, std::min<std::size_t>(e.clave.size() + 5, 16));
}

Resultado<std::string> aplicar(const EstadoCifrado& e, IdObjeto id, MetodoCripta m,
                               std::string_view datos, bool cifrar) {
    switch (m) {
        case MetodoCripta::Identidad: return std::string(datos);
        // RC4 is its own inverse, so cifrar makes no difference here.
        case MetodoCripta::RC4: return rc4(clave_objeto(e, id, m), datos);
        case MetodoCripta::AESV2:
        case MetodoCripta::AESV3: {
            std::string k = clave_objeto(e, id, m);
            if (!cifrar) return aes_cbc_descifrar(k, datos);
            // Every encryption draws a new IV, so equal data gives different output. Decryption
            // needs none from the caller, since the IV travels as the first 16 bytes.
            BRV_PROBAR(auto iv, bytes_aleatorios(16));
            return aes_cbc_cifrar(k, iv, datos);
        }
    }
    return std::string(datos);
}

}  // namespace

std::string rc4(std::string_view clave, std::string_view datos) {
    std::array<unsigned char, 256> s;
    for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
    // The key length is a divisor below, so an empty key skips the mixing and the table stays in
    // its initial order.
    if (!clave.empty()) {
        unsigned j = 0;
        for (unsigned i = 0; i < 256; ++i) {
            j = (j + s[i] + static_cast<unsigned char>(clave[i % clave.size()])) & 0xFF;
            std::swap(s[i], s[j]);
        }
    }
    std::string out(datos.size(), '\0');
    unsigned i = 0, j = 0;
    for (std::size_t k = 0; k < datos.size(); ++k) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        out[k] = static_cast<char>(static_cast<unsigned char>(datos[k]) ^ s[(s[i] + s[j]) & 0xFF]);
    }
    return out;
}

std::string md5(std::string_view d) { return resumen(EVP_md5(), d); }
std::string sha256(std::string_view d) { return resumen(EVP_sha256(), d); }
std::string sha384(std::string_view d) { return resumen(EVP_sha384(), d); }
std::string sha512(std::string_view d) { return resumen(EVP_sha512(), d); }

Resultado<std::string> aes_cbc_cifrar(std::string_view clave, std::string_view iv,
                                      std::string_view datos) {
    if (iv.size() != 16) return fallo("vector inicial AES de {} bytes", iv.size());
    std::string rellenos(datos);
    // r goes from 1 to 16. 20 bytes get 12 bytes of value 12, and 16 bytes get a whole extra
    // block, so that decryption can always find a count in the last byte.
    const std::size_t r = 16 - datos.size() % 16;
    rellenos.append(r, static_cast<char>(r));
    BRV_PROBAR(auto c, aes_crudo(clave, iv, rellenos, true));
    return std::string(iv) + c;
}

Resultado<std::string> aes_cbc_descifrar(std::string_view clave, std::string_view datos) {
    if (datos.size() < 16) {
        // Even with no data to decrypt, a key of the wrong size is still reported instead of
        // passing as an empty result.
        if (!cifra_aes(clave.size(), true)) return fallo("clave AES de {} bytes", clave.size());
        return std::string();
    }
    std::string_view iv = datos.substr(0, 16);
    std::string_view cuerpo = datos.substr(16);
    cuerpo = cuerpo.substr(0, cuerpo.size() - cuerpo.size() % 16);
    BRV_PROBAR(auto p, aes_crudo(clave, iv, cuerpo, false));
    if (!p.empty()) {
        auto r = static_cast<unsigned char>(p.back());
        // The padding is removed only if its count is between 1 and 16 and that many final bytes
        // all repeat it. Otherwise the last block is kept whole.
        bool valido = r >= 1 && r <= 16 && r <= p.size();
        for (std::size_t i = 0; valido && i < r; ++i)
            valido = static_cast<unsigned char>(p[p.size() - 1 - i]) == r;
        if (valido) p.resize(p.size() - r);
    }
    return p;
}

Resultado<std::string> bytes_aleatorios(std::size_t n) {
    std::string out(n, '\0');
    std::size_t hecho = 0;
    while (hecho < n) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // resumes where it stopped and EINTR is retried.
        ssize_t r = ::getrandom(out.data() + hecho, n - hecho, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            return fallo("el generador aleatorio del sistema falla: {}", std::strerror(errno));
        }
        hecho += static_cast<std::size_t>(r);
    }
    return out;
}

int ParametrosCifrado::bytes_clave() const {
    if (r >= 5) return 32;
    if (r <= 2) return 5;
    int n = longitud / 8;
    // Lengths that are not whole bytes or fall outside 40 to 128 bits become 16 bytes: 40 gives 5,
    // while 44 and 256 give 16.
    if (longitud % 8 || n < 5 || n > 16) n = 16;
    return n;
}

FiltroCripta ParametrosCifrado::filtro_cripta(std::string_view nombre) const {
    if (v < 4) return {MetodoCripta::RC4, bytes_clave()};
    // A default FiltroCripta has method Identidad, so the data passes through unchanged.
    if (nombre == "Identity") return {};
    auto it = filtros.find(nombre);
    if (it == filtros.end()) return {};
    return it->second;
}

Resultado<std::string> preparar_contrasena(std::string_view utf8, int revision, bool almacenada) {
    if (revision < 2 || revision > 6) return fallo("UnsupportedRevision");
    if (revision >= 5) {
        BRV_PROBAR(std::string s, saslprep(utf8, almacenada));
        // The limit is in bytes, not characters, so the cut may fall inside a multibyte character.
        // The key functions apply the same limit.
        if (s.size() > 127) s.resize(127);
        return s;
    }
    auto cp = decodificar_utf8(utf8);
    // The fallback covers the whole password: a single character without a mapping discards what
    // was converted and uses the first 32 original bytes.
    if (!cp) return std::string(utf8.substr(0, 32));
    std::string out;
    for (char32_t c : *cp) {
        auto b = a_pdfdoc(c);
        if (!b) return std::string(utf8.substr(0, 32));
        out.push_back(static_cast<char>(*b));
    }
    if (out.size() > 32) out.resize(32);
    return out;
}

std::optional<std::string> clave_de_usuario(const ParametrosCifrado& p, std::string_view pw) {
    if (p.r >= 2 && p.r <= 4) {
        std::string k = clave_r2_4(p, pw);
        if (usuario_r2_4(p, k)) return k;
        // With no declared length, a failed 40-bit attempt is repeated at 128 bits. Setting
        // longitud_dada in the copy stops the recursion after that one retry. Revision 2 is left
        // out because its key is 5 bytes in any case.
        if (p.r >= 3 && !p.longitud_dada && p.longitud != 128) {
            ParametrosCifrado q = p;
            q.longitud = 128;
            q.longitud_dada = true;
            return clave_de_usuario(q, pw);
        }
        return std::nullopt;
    }
    if (p.r != 5 && p.r != 6) return std::nullopt;
    pw = pw.substr(0, 127);
    std::string_view u(p.u);
    // U is read as a 32-byte hash, an 8-byte salt for checking the password and another 8-byte
    // salt for the key that unwraps UE.
    auto h = hash_r56(p.r, pw, u.substr(32, 8), "");
    // The check has to come before the decryption below: AES without padding gives 32 bytes for
    // any key, so a wrong password would go unnoticed there.
    if (!h || *h != u.substr(0, 32)) return std::nullopt;
    auto kk = hash_r56(p.r, pw, u.substr(40, 8), "");
    if (!kk) return std::nullopt;
    auto clave = aes_crudo(*kk, ceros(16), std::string_view(p.ue).substr(0, 32), false);
    if (!clave) return std::nullopt;
    return *clave;
}

std::optional<std::string> clave_de_propietario(const ParametrosCifrado& p, std::string_view pw) {
    if (p.r >= 2 && p.r <= 4) {
        // In revisions 2 to 4 the owner password does not yield the file key directly. It gives an
        // RC4 key that decrypts O into the padded user password, and that is then tried like any
        // user password.
        std::string rellena(pw.substr(0, 32));
        rellena.append(relleno().substr(0, 32 - rellena.size()));
        std::string h = md5(rellena);
        if (p.r >= 3)
            for (int i = 0; i < 50; ++i) h = md5(h);
        std::string k = h.substr(0, static_cast<std::size_t>(p.bytes_clave()));
        std::string x = p.o.substr(0, 32);
        if (p.r == 2) x = rc4(k, x);
        else
            for (int i = 19; i >= 0; --i) x = rc4(xor_clave(k, static_cast<unsigned char>(i)), x);
        if (auto ku = clave_de_usuario(p, x)) return ku;
        // clave_de_usuario has its own 128-bit retry, but x was decrypted with the shorter key.
        // The owner step must be repeated too, because the length also decides the key used on O.
        if (p.r >= 3 && !p.longitud_dada && p.longitud != 128) {
            ParametrosCifrado q = p;
            q.longitud = 128;
            q.longitud_dada = true;
            return clave_de_propietario(q, pw);
        }
        return std::nullopt;
    }
    if (p.r != 5 && p.r != 6) return std::nullopt;
    pw = pw.substr(0, 127);
    std::string_view o(p.o);
    // The owner hashes also cover the first 48 bytes of U, which ties O and OE to that exact U.
    std::string_view u48 = std::string_view(p.u).substr(0, 48);
    auto h = hash_r56(p.r, pw, o.substr(32, 8), u48);
    if (!h || *h != o.substr(0, 32)) return std::nullopt;
    auto kk = hash_r56(p.r, pw, o.substr(40, 8), u48);
    if (!kk) return std::nullopt;
    auto clave = aes_crudo(*kk, ceros(16), std::string_view(p.oe).substr(0, 32), false);
    if (!clave) return std::nullopt;
    return *clave;
}

Resultado<EstadoCifrado> estado_r6(std::string_view usuario, std::string_view propietario,
                                   uint32_t p, std::string clave_archivo, bool cifrar_metadatos) {
    if (clave_archivo.size() != 32)
        return fallo("la clave de archivo tiene {} bytes y no 32", clave_archivo.size());
    BRV_PROBAR(std::string pu, preparar_contrasena(usuario, 6, true));
    BRV_PROBAR(std::string po, preparar_contrasena(propietario, 6, true));
    // One draw split by position: 0-7 and 8-15 are the user's check and key salts, 16-23 and 24-31
    // the owner's, and 32-35 fill the end of perms.
    BRV_PROBAR(std::string sal, bytes_aleatorios(36));
    std::string_view s(sal);

    EstadoCifrado e;
    ParametrosCifrado& q = e.parametros;
    q.filtro = "Standard";
    q.v = 5;
    q.r = 6;
    q.longitud = 256;
    q.filtros["StdCF"] = FiltroCripta{MetodoCripta::AESV3, 32};
    q.stmf = q.strf = "StdCF";
    q.cifrar_metadatos = cifrar_metadatos;
    // Sets the reserved high bits and clears the lowest two: p = 4 becomes 0xFFFFF0C4.
    q.p = static_cast<int32_t>((p | 0xFFFFF0C0u) & ~3u);

    BRV_PROBAR(auto hu, hash_r6(pu, s.substr(0, 8), ""));
    q.u = hu + std::string(s.substr(0, 16));
    BRV_PROBAR(auto ku, hash_r6(pu, s.substr(8, 8), ""));
    BRV_PROBAR(q.ue, aes_crudo(ku, ceros(16), clave_archivo, true));
    // q.u must be complete by now, hash and both salts, because the owner hashes include it.
    // Changing U afterwards would invalidate O and OE.
    BRV_PROBAR(auto ho, hash_r6(po, s.substr(16, 8), q.u));
    q.o = ho + std::string(s.substr(16, 16));
    BRV_PROBAR(auto ko, hash_r6(po, s.substr(24, 8), q.u));
    BRV_PROBAR(q.oe, aes_crudo(ko, ceros(16), clave_archivo, true));

    // Adds up to exactly one AES block: 4 bytes of permissions, 4 of 0xFF, 1 for the metadata
    // flag, 3 of fixed text and 4 random.
    std::string perms;
    anadir_le32(perms, static_cast<uint32_t>(q.p));
    perms += "\xFF\xFF\xFF\xFF";
    perms += cifrar_metadatos ? 'T' : 'F';
    perms += "adb";
    perms += s.substr(32, 4);
    BRV_PROBAR(q.perms, aes_crudo(clave_archivo, "", perms, true));
    // Moved last, since the encryption of UE, OE and perms above still reads it.
    e.clave = std::move(clave_archivo);
    return e;
}

// For AES, counts the 16-byte IV plus padded blocks: 0 bytes give 32, 16 give 48 and 20 also give
// 48. cifrar_datos_en relies on this being exact, so it must agree with the padding in use.
std::size_t largo_cifrado(MetodoCripta m, std::size_t plano) {
    if (m == MetodoCripta::AESV2 || m == MetodoCripta::AESV3) return 16 + (plano / 16 + 1) * 16;
    return plano;
}

// On failure salida goes back to its earlier size and contents. With AES, datos must not point
// into salida, because growing the string can move its buffer.
Resultado<void> cifrar_datos_en(const EstadoCifrado& e, IdObjeto id, MetodoCripta m, std::string_view datos,
                                std::string& salida) {
    if (m != MetodoCripta::AESV2 && m != MetodoCripta::AESV3) {
        BRV_PROBAR(std::string c, aplicar(e, id, m, datos, true));
        salida.append(c);
        return {};
    }
    // AES-CBC con relleno PKCS#7 (el de PDF): el vector inicial y los bloques, directos al final.
    std::string k = clave_objeto(e, id, m);
    const EVP_CIPHER* cf = cifra_aes(k.size(), true);
    if (!cf) return fallo("clave AES de {} bytes", k.size());
    BRV_PROBAR(std::string iv, bytes_aleatorios(16));
    CtxCifrado ctx;
    if (!ctx.c) return fallo(error_openssl());
    if (EVP_EncryptInit_ex(ctx.c, cf, nullptr, reinterpret_cast<const unsigned char*>(k.data()),
                           reinterpret_cast<const unsigned char*>(iv.data())) != 1)
        return fallo(error_openssl());
    const std::size_t antes = salida.size();
    const std::size_t total = largo_cifrado(m, datos.size());
    bool bien = true;
    // The first antes bytes survive the resize, so writing starts after them: IV first, then the
    // blocks. Padding is left on, as OpenSSL has it by default, and Final writes the last padded
    // block.
    salida.resize_and_overwrite(antes + total, [&](char* p, std::size_t) {
        std::memcpy(p + antes, iv.data(), 16);
        auto u = reinterpret_cast<unsigned char*>(p + antes + 16);
        auto d = reinterpret_cast<const unsigned char*>(datos.data());
        std::size_t hecho = 0;
        for (std::size_t i = 0; bien && i < datos.size(); i += kTrozo) {
            int n = 0;
            const auto t = static_cast<int>(std::min(kTrozo, datos.size() - i));
            bien = EVP_EncryptUpdate(ctx.c, u + hecho, &n, d + i, t) == 1;
            hecho += static_cast<std::size_t>(n);
        }
        int n2 = 0;
        bien = bien && EVP_EncryptFinal_ex(ctx.c, u + hecho, &n2) == 1;
        return bien ? antes + 16 + hecho + static_cast<std::size_t>(n2) : antes;
    });
    // A length other than the announced one also counts as failure, so a caller that has already
    // used largo_cifrado never gets a different size.
    if (!bien || salida.size() != antes + total) {
        salida.resize(antes);
        return fallo(error_openssl());
    }
    return {};
}

Resultado<std::string> cifrar_datos(const EstadoCifrado& e, IdObjeto id, MetodoCripta m,
                                    std::string_view datos) {
    return aplicar(e, id, m, datos, true);
}

Resultado<std::string> descifrar_datos(const EstadoCifrado& e, IdObjeto id, MetodoCripta m,
                                       std::string_view datos) {
    return aplicar(e, id, m, datos, false);
}

}  // namespace brevian::pdf
