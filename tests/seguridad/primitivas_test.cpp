// Primitivas del manejador de seguridad con vectores conocidos, y claves de archivos
// cifrados por qpdf (parámetros copiados de esos archivos).
#include <gtest/gtest.h>

#include <string>

#include "motor/pdf/seguridad.hpp"

using namespace brevian::pdf;

namespace {

// Turns pairs of hex digits into raw bytes. The condition i + 1 < size stops before an odd last
// digit, so "abc" gives only the byte 0xAB, and an empty string gives an empty result. The vectors
// of revisions 2 to 4 count on that for OE, UE and Perms. A pair that starts with a non-hex
// character makes std::stoi throw.
std::string de_hex(std::string_view h) {
    std::string s;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        s.push_back(static_cast<char>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    return s;
}

// Inverse of de_hex, in lowercase, so results can be compared as text with the published vectors.
std::string a_hex(std::string_view s) {
    static const char* d = "0123456789abcdef";
    std::string h;
    // The bytes are read as unsigned char because a plain char may be negative from 0x80 up, and
    // the shift would then index outside the digit table. For example 0xF1 gives d[15] and d[1],
    // "f1".
    for (unsigned char c : s) {
        h.push_back(d[c >> 4]);
        h.push_back(d[c & 15]);
    }
    return h;
}

}  // namespace

// RC4 encrypts and decrypts with the same operation, so the last check applies the function twice
// with one key and expects the original text back.
TEST(Primitivas, Rc4) {
    EXPECT_EQ(a_hex(rc4("Key", "Plaintext")), "bbf316e8d940af0ad3");
    EXPECT_EQ(a_hex(rc4("Wiki", "pedia")), "1021bf0420");
    EXPECT_EQ(a_hex(rc4("Secret", "Attack at dawn")), "4543cb48deea40ac797757fb1333");
    EXPECT_EQ(rc4("Secret", rc4("Secret", "ida y vuelta")), "ida y vuelta");
}

TEST(Primitivas, Resumenes) {
    EXPECT_EQ(a_hex(md5("abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(a_hex(sha256("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // For the two long digests only the first 16 bytes (32 hex digits) are compared.
    EXPECT_EQ(a_hex(sha384("abc")).substr(0, 32), "cb00753f45a35e8bb5a03d699ac65007");
    EXPECT_EQ(a_hex(sha512("abc")).substr(0, 32), "ddaf35a193617abacc417349ae204131");
}

// Checks three properties of the CBC pair: the output starts with the IV, padding is added even
// when the data fill whole blocks, and decryption reads the IV from the front of its input. That
// is why aes_cbc_descifrar takes no IV argument.
TEST(Primitivas, AesCbc) {
    const std::string iv = de_hex("000102030405060708090a0b0c0d0e0f");
    const std::string pt = de_hex("6bc1bee22e409f96e93d7e117393172a");
    // The key length selects the variant: 32 hex digits are 16 bytes (AES-128), 64 are 32 bytes
    // (AES-256).
    struct Caso {
        const char* clave;
        const char* primer_bloque;
    } casos[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", "7649abac8119b246cee98e9b12e9197d"},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "f58c4c04d6e5f1ba779eabfb5f7bfbd6"},
    };
    for (const auto& c : casos) {
        auto k = de_hex(c.clave);
        auto cif = aes_cbc_cifrar(k, iv, pt);
        ASSERT_TRUE(cif);
        ASSERT_EQ(cif->size(), 48u);  // iv + bloque + bloque de relleno
        // The known vectors have no padding, so only the first ciphertext block can be compared.
        // Bytes 0 to 15 are the IV, 16 to 31 that block, and 32 to 47 the padding block.
        EXPECT_EQ(a_hex(cif->substr(16, 16)), c.primer_bloque);
        auto des = aes_cbc_descifrar(k, *cif);
        ASSERT_TRUE(des);
        EXPECT_EQ(*des, pt);
    }
    const std::string k(16, 'k');
    // Sizes on both sides of the block limit. With 15 bytes a single padding byte is added, with
    // 16 a whole extra block, and with 0 the ciphertext is padding alone, which must decrypt to an
    // empty string.
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 1000u}) {
        std::string datos(n, 'x');
        auto cif = aes_cbc_cifrar(k, iv, datos);
        ASSERT_TRUE(cif);
        EXPECT_EQ(*aes_cbc_descifrar(k, *cif), datos) << n;
    }
    // Datos estropeados: nunca un fallo ni una lectura fuera.
    EXPECT_EQ(*aes_cbc_descifrar(k, "corto"), "");
    // An IV, one whole block and 5 spare bytes. The incomplete block cannot be decrypted, so at
    // most the 16 bytes of the whole one may come out. Their content is not checked because it
    // depends on the key.
    auto raro = aes_cbc_descifrar(k, std::string(16 + 16 + 5, 'z'));
    ASSERT_TRUE(raro);
    EXPECT_LE(raro->size(), 16u);
    // AES accepts keys of 16, 24 or 32 bytes, so 7 must give an error and not a key filled up to
    // size.
    EXPECT_FALSE(aes_cbc_cifrar(std::string(7, 'k'), iv, "x"));
}

TEST(Primitivas, Aleatorios) {
    auto a = bytes_aleatorios(32), b = bytes_aleatorios(32);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    // Two equal draws of 32 random bytes have a probability of 2^-256, so this check does not fail
    // by chance in practice.
    EXPECT_NE(*a, *b);
}

TEST(Contrasenas, Preparacion) {
    // The revision decides both encoding and limit: the rows up to 4 expect single-byte text cut
    // to 32 bytes, those of 5 and 6 expect UTF-8, cut to 127 bytes in the revision 5 row. Some
    // literals are split in two because a \x escape swallows every hex digit after it: "\xF1a"
    // would be read as one oversized character.
    struct Caso {
        std::string entrada;
        int revision;
        std::string esperada;
    } casos[] = {
        {"abc", 4, "abc"},
        {"contraseña", 3, "contrase\xF1" "a"},           // PDFDocEncoding = Latin-1 aquí
        {"€•ﬁ", 2, "\xA0\x80\x93"},                      // fuera de Latin-1
        {"пароль", 4, "пароль"},                          // no cabe: bytes UTF-8
        {std::string(40, 'a'), 4, std::string(32, 'a')},
        {"I\xC2\xADX", 6, "IX"},                          // guion suave: se quita
        {"\xE2\x85\xA8", 6, "IX"},                        // número romano nueve: NFKC
        {"a\xC2\xA0" "b", 6, "a b"},                      // espacio duro
        {"пароль", 6, "пароль"},
        {std::string(200, 'x'), 5, std::string(127, 'x')},
    };
    for (const auto& c : casos) {
        auto r = preparar_contrasena(c.entrada, c.revision);
        ASSERT_TRUE(r) << c.entrada;
        EXPECT_EQ(*r, c.esperada) << c.entrada;
    }
    // Revisions just outside the accepted range, 7 above and 1 below, give an error instead of
    // falling back to a neighbouring rule.
    EXPECT_EQ(preparar_contrasena("x", 7).error().texto(), "UnsupportedRevision");
    EXPECT_EQ(preparar_contrasena("x", 1).error().texto(), "UnsupportedRevision");
    EXPECT_EQ(preparar_contrasena("a\x07", 6).error().texto(), "SaslprepProhibited");
    // The bytes D8 A7 are an Arabic letter. SASLprep requires text with right-to-left letters to
    // begin and end with one, and here a digit comes last.
    EXPECT_EQ(preparar_contrasena("\xD8\xA7" "1", 6).error().texto(), "SaslprepProhibited");
    // 0xFF cannot appear in UTF-8, so the input is rejected as badly encoded before any character
    // rule matters.
    EXPECT_EQ(preparar_contrasena("\xFF", 6).error().texto(), "InvalidUtf8");
}

namespace {

// One encrypted file: its Encrypt values in hex, the passwords as typed, and the file key that
// both must lead to. O and U hold 32 bytes up to revision 4 and 48 from 5 on. The key has 5, 16 or
// 32 bytes, in step with longitud. A null propietario skips the owner checks.
struct Vector {
    const char* nombre;
    int v, r, longitud;
    bool aes;
    const char *o, *u, *oe, *ue, *perms;
    const char* usuario;
    const char* propietario;
    const char* clave;
};

// First element of the file's ID, common to the vectors. Up to revision 4 it takes part in
// deriving the key, so changing it would invalidate those expected keys.
const std::string kId = de_hex("31415926535897932384626433832795");

// Salidas de qpdf --static-id --encrypt sobre un PDF vacío.
const Vector kVectores[] = {
    {"R2", 1, 2, 40, false, "9b1c07e3d9c714f410e42bccc03e4581bcce8f53fa5f2a84231519d3482d418f",
     "713e63df36c27f8d8dfcf62a3c35be751d26c50681cb1169e2d0a06f9618a7ad", "", "", "", "usuario",
     "propietario", "06e53cee35"},
    {"R3", 2, 3, 128, false, "15bdbe111beeed0b1051fba0e1431e7fcec82fe063251a0a888163b3ee40e72d",
     "e011362cefc7143baabc9216c77aacc10122456a91bae5134273a6db134c87c4", "", "", "", "usuario",
     "propietario", "b33452ebb2fafc1390b58d18da8e13c4"},
    {"R4", 4, 4, 128, true, "d1957a3621aaa7097cef2e8afa7a35ea25ca796df9cdc27e4bf2949808774297",
     "ebff1832f73de3cae26584fe0a3429a20122456a91bae5134273a6db134c87c4", "", "", "",
     "contraseña", nullptr, "05d46cb95bf129d5089ecca192365408"},
    {"R5", 5, 5, 256, true,
     "eaaa6c75b490ed190b97d5d17add86479df3dfb3b16f465ada02e56606967a9cc6c6af2f0d2cda02420bf7ff55793ce0",
     "c721a258f65cc30906b110b2f3c8ddf5c3b6c29641ada83f50f7f4ac942fc0bb1c28bc2c92f9b69c64b4414cbea078b7",
     "94a27f13bf1ebd3362e74c3e2844e57be7fd12355bc93584ef67adcc9636f76b",
     "40dd55aae66e1d2866da053e4dfd15e093c932c4311eca2fb7bbe479bb3e46fb",
     "d196e9edeb5f253d3c1852afd0e6ecea", "contraseña", "пароль",
     "df9d3b2de7673708e5dfd983c99a48a45336538f884a0f579c2560da8775be3e"},
    {"R6", 5, 6, 256, true,
     "280b51de60077b8402161c68a3ce2326791c914c3de16b6e331cdb47639fb9c2a94d3a8bfdf963695ac3c2908e8a983f",
     "3eec47858cd0bc33a020b403e85e48226ac6df689648737168b51bc03408825b84ac744128d7bc628724414408e8618e",
     "7f16e6227cf89110cd7680f744f937abede1663ef5532ecfe317d62951959585",
     "b2f80613b5ef1eb1a555fb13fa5dcfe888cb4b61e16faf24a4a8ae1dd3ea3026",
     "e2147f52b8f57d4d339b65146eec8dba", "usuario", "propietario",
     "5082a90441fb41ecf20605d31cf6de5f1ae7f1dd1471ac1f5b4708ca0e958309"},
    {"R6 sin apertura", 5, 6, 256, true,
     "927ce435a5835e5bf11cdc9c5f0962f3ffea989b1a60b5442a44243c834b47a2f4ec2d3a99472de38398638256200f87",
     "c39227f8f1f404f46d0062f29b1f9a734325fa949e1b93d226329714ad0ac6cec1ac2c7e65e99b57d9924ac2e079357f",
     "afc66b9f682ad805539b64740132d6c8a8356891a641eedc1d3c4ec9b98e5652",
     "6c0d3f1899d2f01c7ef66b7f2a64e91a2de741d63df1aeeff36baf1c42f33e13",
     "311426cc10c280874f44971378c1cb36", "пароль", "contraseña",
     "3aa60b827ead2545b94bbd18ba75b545c3c660e6985109af04545739495c782a"},
};

// Builds the parameters as if they had been read from the file, with the hex already turned into
// bytes.
ParametrosCifrado parametros(const Vector& t) {
    ParametrosCifrado p;
    p.filtro = "Standard";
    p.v = t.v;
    p.r = t.r;
    p.longitud = t.longitud;
    p.o = de_hex(t.o);
    p.u = de_hex(t.u);
    p.oe = de_hex(t.oe);
    p.ue = de_hex(t.ue);
    p.perms = de_hex(t.perms);
    // P also enters the key derivation up to revision 4, so it must equal the value the files were
    // encrypted with. As 32 bits, -4 is 0xFFFFFFFC: every permission granted.
    p.p = -4;
    p.id0 = kId;
    return p;
}

}  // namespace

TEST(Claves, ArchivosDeQpdf) {
    for (const auto& t : kVectores) {
        SCOPED_TRACE(t.nombre);
        auto p = parametros(t);
        // The key functions receive the password already prepared, and the preparation depends on
        // the revision. The ñ of "contraseña" is the single byte F1 in the R4 vector but two UTF-8
        // bytes in R5.
        auto u = preparar_contrasena(t.usuario, t.r);
        ASSERT_TRUE(u);
        auto k = clave_de_usuario(p, *u);
        ASSERT_TRUE(k);
        EXPECT_EQ(a_hex(*k), t.clave);
        if (t.propietario) {
            auto o = preparar_contrasena(t.propietario, t.r);
            ASSERT_TRUE(o);
            // The owner password must reach the same file key as the user one, since the document
            // is encrypted only once.
            auto ko = clave_de_propietario(p, *o);
            ASSERT_TRUE(ko);
            EXPECT_EQ(a_hex(*ko), t.clave);
            // The two roles must not be mixed up: a password that is right for one is refused by
            // the other function.
            EXPECT_FALSE(clave_de_usuario(p, *o));
            EXPECT_FALSE(clave_de_propietario(p, *u));
        }
        EXPECT_FALSE(clave_de_usuario(p, "otra"));
        EXPECT_FALSE(clave_de_propietario(p, "otra"));
        // None of the vectors has an empty user password, so the empty one must not open them.
        EXPECT_FALSE(clave_de_usuario(p, ""));
    }
}

// Goes the other way round: generates the parameters for a chosen key and then recovers that key
// with the functions tested above.
TEST(Claves, EstadoR6) {
    const std::string clave(32, '\x5A');
    auto e = estado_r6("ábrete", "dueño", 292, clave);
    ASSERT_TRUE(e);
    const auto& p = e->parametros;
    // The reserved bits of P are set to one and the result is read as a signed number: 292 is
    // 0x124, which becomes 0xFFFFF1E4, that is -3612.
    EXPECT_EQ(p.p, 292 | static_cast<int32_t>(0xFFFFF0C0));
    EXPECT_EQ(p.o.size(), 48u);
    EXPECT_EQ(p.u.size(), 48u);
    EXPECT_EQ(*clave_de_usuario(p, *preparar_contrasena("ábrete", 6)), clave);
    EXPECT_EQ(*clave_de_propietario(p, *preparar_contrasena("dueño", 6)), clave);
    EXPECT_FALSE(clave_de_usuario(p, *preparar_contrasena("dueño", 6)));
    EXPECT_FALSE(clave_de_propietario(p, *preparar_contrasena("ábrete", 6)));
    // Perms: P en little-endian, 0xFFFFFFFF, T y "adb".
    auto x = aes_cbc_descifrar(clave, std::string(16, '\0') + p.perms);
    // Perms is a single block encrypted without chaining. Putting 16 zero bytes in front as the IV
    // makes CBC decryption leave that block unaltered after decrypting it. Perms has no padding,
    // so its last bytes may be taken for padding and dropped; hence only 12 are required.
    ASSERT_TRUE(x);
    ASSERT_GE(x->size(), 12u);
    EXPECT_EQ(x->substr(8, 4), "Tadb");
    // Low byte of P, first because of the little-endian order: 0x1E4 & 0xFF is 0xE4.
    EXPECT_EQ(static_cast<unsigned char>((*x)[0]), (292 | 0xC0) & 0xFF);

    auto vacia = estado_r6("", "dueño", 0, clave);
    ASSERT_TRUE(vacia);
    // With no permission granted only the reserved bits remain, 0xFFFFF0C0, which is -3904. At the
    // other end, 3900 sets all the permission bits and gives -4.
    EXPECT_EQ(vacia->parametros.p, -3904);
    EXPECT_TRUE(clave_de_usuario(vacia->parametros, ""));
    EXPECT_EQ(estado_r6("", "x", 3900, clave)->parametros.p, -4);
    // Revision 6 works with a 32-byte file key, so one of 16 is refused.
    EXPECT_FALSE(estado_r6("a", "b", 0, std::string(16, 'k')));
}

// Encrypts and decrypts data for a given object, identified by number and generation, with the
// three methods.
TEST(Claves, CifradoPorObjeto) {
    for (auto m : {MetodoCripta::RC4, MetodoCripta::AESV2, MetodoCripta::AESV3}) {
        EstadoCifrado e;
        // V, R and the key size have to agree with the method: RC4 uses V 2 and AESV2 uses V 4,
        // both with 16 bytes, while AESV3 uses V 5, R 6 and 32 bytes.
        e.parametros.v = m == MetodoCripta::RC4 ? 2 : (m == MetodoCripta::AESV2 ? 4 : 5);
        e.parametros.r = m == MetodoCripta::AESV3 ? 6 : 4;
        e.parametros.longitud = 128;
        e.clave = std::string(m == MetodoCripta::AESV3 ? 32 : 16, '\x11');
        const std::string plano = "BT /F1 12 Tf (Hola) Tj ET";
        auto c = cifrar_datos(e, {7, 0}, m, plano);
        ASSERT_TRUE(c);
        EXPECT_NE(*c, plano);
        EXPECT_EQ(*descifrar_datos(e, {7, 0}, m, *c), plano);
        // RC4 and AESV2 mix the object number into the key, so reading the data of object 7 as
        // object 8 must not return the text. AESV3 uses the file key directly, and the object
        // number would change nothing.
        if (m != MetodoCripta::AESV3) {
            EXPECT_NE(*descifrar_datos(e, {8, 0}, m, *c), plano);
        }
    }
}
