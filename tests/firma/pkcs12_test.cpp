/*
 * Builds PKCS #12 files with the openssl command and a Python script, opens them through the
 * signer library and compares the outcome with an exact text. The commands run in the shared PKI
 * folder and leave their files there, so each file has to be produced before the step that edits
 * or opens it. Failures are compared by their full message, which makes the wording of the
 * library's errors part of what is tested. The later tests check the order of the certificate
 * chain and the key type, and then compare signatures with those of OpenSSL in both directions.
 */
#include <gtest/gtest.h>

#include "motor/firma/firmante.hpp"
#include "motor/firma/pkcs12.hpp"
#include "tests/firma/comun.hpp"

using namespace brevian::firma;
using prueba::ejecutar;
using prueba::q;
using prueba::texto_de;

namespace {

const std::string kNoAdmitido =
    " (se admiten PBES2 y PBE-SHA1-3DES; RC2 y RC4 son inseguros)";

// Ejecuta en la carpeta de la PKI; la prueba falla si la orden falla.
void en_pki(const std::string& orden) {
    // The command is joined with &&, so a failed cd or any failed link of a longer chain gives a
    // nonzero code. ASSERT_EQ leaves only this helper: the test is marked as failed, but its
    // following lines still run.
    auto s = ejecutar("cd " + q(prueba::pki().string()) + " && " + orden);
    ASSERT_EQ(s.rc, 0) << orden << "\n" << s.texto;
}

// Reduces opening a file to one string, "ok" or the error text, so that good and bad files can
// share one table of cases.
std::string abrir(const std::string& archivo, const std::string& contrasena = "clave") {
    auto f = abrir_firmante_archivo(prueba::leer(prueba::pki() / archivo), contrasena);
    return texto_de(f);
}

}  // namespace

TEST(Pkcs12, ArchivosYResultados) {
    // Common start of the export commands. The password is the same for all of them, and the
    // trailing space lets each call append its own options.
    const std::string exportar = "openssl pkcs12 -export -inkey firmante-rsa.key -in firmante-rsa.pem "
                                 "-certfile cadena-rsa.pem -passout pass:clave ";
    en_pki(exportar + "-certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -macalg sha1 -out t-3des.p12");
    // This file also serves as the source of t-iter-pbes2.p12 further down. Having no MAC, its
    // iteration count can be altered there without any MAC ceasing to match.
    en_pki(exportar + "-nomac -out t-nomac.p12");
    // With -legacy, OpenSSL encrypts the certificates with 40-bit RC2, whose identifier is the one
    // the expected error ends up naming.
    en_pki(exportar + "-legacy -out t-legacy.p12");
    en_pki(exportar + "-macalg sha224 -out t-sha224.p12");
    // Loose PKCS #8 keys from which the script assembles its files: two in clear and three
    // encrypted with "clave". The last one uses a single iteration because the script raises that
    // count afterwards.
    en_pki("openssl pkcs8 -topk8 -in firmante-rsa.key -outform DER -nocrypt -out clave-rsa.der && "
           "openssl pkcs8 -topk8 -in firmante-p256.key -outform DER -nocrypt -out clave-p256.der && "
           "openssl pkcs8 -topk8 -in firmante-rsa.key -outform DER -v2 aes-256-cbc -v2prf hmacWithSHA1 "
           "-passout pass:clave -out clave-sha1.der && "
           "openssl pkcs8 -topk8 -in firmante-rsa.key -outform DER -scrypt -scrypt_N 16384 -scrypt_r 8 "
           "-scrypt_p 1 -passout pass:clave -out clave-scrypt.der && "
           "openssl pkcs8 -topk8 -in firmante-rsa.key -outform DER -v2 aes-256-cbc -v2prf hmacWithSHA256 -iter 1 "
           "-passout pass:clave -out clave-pbes2.der");
    const std::string py = prueba::kPython + " " + q(prueba::kFuente + "/tests/firma/p12.py") + " ";
    // Two private keys in one file: there is no single signer to choose, so opening must fail even
    // though one key has its certificate.
    en_pki(py + "armar t-dos.p12 --clave clave-rsa.der --clave clave-p256.der --cert firmante-rsa.pem");
    en_pki(py + "armar t-sin-cert.p12 --clave clave-rsa.der");
    // Neither certificate belongs to the RSA key: one is for the P-256 key and the other is the
    // intermediate. This is a different error from having no certificates at all.
    en_pki(py + "armar t-otro-cert.p12 --clave clave-rsa.der --cert firmante-p256.pem --cert inter-rsa.pem");
    // The root goes before the signer's certificate on purpose: the expected "ok" would not hold
    // if the first certificate were simply taken as the signer's.
    en_pki(py + "armar t-sha1prf.p12 --cifrada clave-sha1.der --cert raiz-rsa.pem --cert firmante-rsa.pem");
    en_pki(py + "armar t-scrypt.p12 --cifrada clave-scrypt.der --cert firmante-rsa.pem");
    // Raises r from 8 to 127. scrypt needs about 128 * N * r bytes, so 128 * 16384 * 8 is 16 MiB
    // and 128 * 16384 * 127 is 254 MiB. The file has to be refused for its parameters, before that
    // memory is requested.
    en_pki(py + "scrypt t-scrypt.p12 t-scrypt-r.p12 127");
    // 2147483647 is the largest signed 32-bit value. The expected error quotes the count and not a
    // wrong password, so the limit has to act before the MAC is computed.
    en_pki(py + "iter-mac firmante-rsa.p12 t-iter-mac.p12 2147483647");
    en_pki(py + "iter-pbes2 t-nomac.p12 t-iter-pbes2.p12 2000000000");
    // Tres claves cifradas de 9 millones de iteraciones cada una: cada una cabe, juntas no.
    en_pki(py + "armar t-muchas.p12 --cifrada clave-pbes2.der --cifrada clave-pbes2.der --cifrada clave-pbes2.der "
                "--cert firmante-rsa.pem && " + py + "iter-pbes2 t-muchas.p12 t-muchas-iter.p12 9000000");
    // Two files that are wrong as a whole: a good one with one extra byte at the end, and 5000000
    // zero bytes, above the limit of 4194304 (4 MiB).
    en_pki("cp firmante-rsa.p12 t-cola.p12 && printf x >> t-cola.p12 && head -c 5000000 /dev/zero > t-grande.p12");

    struct Caso {
        std::string archivo, contrasena, esperado;
    };
    const std::string iter = "el PKCS #12 pide {} iteraciones y se admiten como mucho 10000000: archivo no admitido";
    // Fills the {} of the template. The text is taken by value, so iter stays intact for the next
    // case; a template without {} would make replace throw.
    auto con = [](std::string t, const char* n) { return t.replace(t.find("{}"), 2, n); };
    // In t-muchas-iter.p12 each key asks for 9000000 iterations, under the limit of 10000000 for
    // one derivation, but the three add up to 27000000, over the total of 25000000. That file also
    // has more than one key, and the expected error is still the one about iterations: the total
    // has to be stopped before the keys are counted.
    for (const Caso& c : std::vector<Caso>{
             {"firmante-rsa.p12", "clave", "ok"},
             {"firmante-p384.p12", "clave", "ok"},
             {"firmante-rsa.p12", "otra", "contraseña incorrecta (el MAC del archivo no coincide)"},
             {"firmante-rsa.p12", "", "contraseña incorrecta (el MAC del archivo no coincide)"},
             {"t-3des.p12", "clave", "ok"},
             {"t-nomac.p12", "clave", "ok"},
             {"t-legacy.p12", "clave", "cifrado del PKCS #12 no admitido: 1.2.840.113549.1.12.1.6" + kNoAdmitido},
             {"t-sha224.p12", "clave", "algoritmo de MAC del PKCS #12 no admitido: 2.16.840.1.101.3.4.2.4"},
             {"t-dos.p12", "x", "el archivo debe contener exactamente una clave privada y tiene 2"},
             {"t-sin-cert.p12", "x", "el archivo no contiene certificados"},
             {"t-otro-cert.p12", "x", "el archivo no contiene el certificado de su clave privada"},
             // PBKDF2 con hmacWithSHA1, el PRF por omisión de RFC 8018, se admite.
             {"t-sha1prf.p12", "clave", "ok"},
             {"t-scrypt.p12", "clave", "ok"},
             {"t-scrypt-r.p12", "clave", "parámetros scrypt desmedidos (N 16384, r 127, p 1): archivo no admitido"},
             {"t-iter-mac.p12", "clave", con(iter, "2147483647")},
             {"t-iter-pbes2.p12", "clave", con(iter, "2000000000")},
             {"t-grande.p12", "clave", "el archivo PKCS #12 ocupa 5000000 bytes y se admiten como mucho 4194304"},
             {"t-muchas-iter.p12", "clave",
              "el PKCS #12 pide más de 25000000 iteraciones para derivar sus claves: archivo no admitido"},
         })
        EXPECT_EQ(abrir(c.archivo, c.contrasena), c.esperado) << c.archivo;
    // Only the beginning is compared, because the detail after "DER: " comes from the parser.
    EXPECT_TRUE(abrir("t-cola.p12").starts_with("no es un archivo PKCS #12 (.p12/.pfx) válido: DER: "));
}

TEST(Pkcs12, ContrasenaNoAscii) {
    // Una contraseña del plano básico sirve para el MAC (BMPString) y para PBES2 (UTF-8);
    // una de fuera del plano no cabe en el BMPString del MAC.
    en_pki("openssl pkcs12 -export -inkey firmante-p256.key -in firmante-p256.pem -passout pass:año "
           "-out t-ano.p12");
    // The ñ is U+00F1: bytes 00 F1 in the BMPString and C3 B1 in UTF-8. Opening the file needs
    // both conversions right, since the MAC uses one and the decryption the other.
    EXPECT_EQ(abrir("t-ano.p12", "año"), "ok");
    EXPECT_EQ(abrir("t-ano.p12", "ano"), "contraseña incorrecta (el MAC del archivo no coincide)");
    // The four bytes are the UTF-8 form of U+1F600, above U+FFFF. The error must speak of the
    // characters and not of a wrong password.
    EXPECT_TRUE(abrir("t-ano.p12", "a\xF0\x9F\x98\x80").starts_with("la contraseña tiene caracteres fuera"));
}

TEST(Firmantes, CadenaYTipoDeClave) {
    // Certificados de la raíz hacia abajo en el archivo, y uno ajeno: la cadena sale del
    // emisor hacia arriba y lo ajeno al final.
    en_pki("cat raiz-rsa.pem inter-rsa.pem raiz-p256.pem > mezcla.pem && openssl pkcs12 -export "
           "-inkey firmante-rsa.key -in firmante-rsa.pem -certfile mezcla.pem -passout pass:clave -out t-mezcla.p12");
    // Opened directly and not through abrir, which would keep only the text and lose the signer
    // needed below.
    auto f = abrir_firmante_archivo(prueba::leer(prueba::pki() / "t-mezcla.p12"), "clave");
    ASSERT_TRUE(f) << f.error().texto();
    std::vector<std::string> cadena;
    for (const auto& c : (*f)->cadena()) cadena.push_back(cn_del_nombre(c.sujeto));
    // The file was given root, intermediate and foreign root; the chain must come out as
    // intermediate, root, foreign root. The signer's own certificate is not part of this list and
    // is checked apart.
    EXPECT_EQ(cadena, (std::vector<std::string>{"Intermedia rsa", "Raiz rsa", "Raiz p256"}));
    EXPECT_EQ(cn_del_nombre((*f)->certificado().sujeto), "Ana Garcia rsa");
    EXPECT_EQ((*f)->tipo_clave(), TipoClave::Rsa);
    EXPECT_EQ(prueba::firmante("p256")->tipo_clave(), TipoClave::P256);
    EXPECT_EQ(prueba::firmante("p384")->tipo_clave(), TipoClave::P384);

    // Self-signed certificates with keys of kinds that are not admitted. The files themselves are
    // well formed, so the refusal can only come from the key.
    en_pki("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-521 -nodes -keyout p521.key -subj /CN=x "
           "-out p521.pem 2>/dev/null && openssl pkcs12 -export -inkey p521.key -in p521.pem -passout pass:clave "
           "-out t-p521.p12 && openssl req -x509 -newkey ed25519 -nodes -keyout ed.key -subj /CN=x -out ed.pem "
           "2>/dev/null && openssl pkcs12 -export -inkey ed.key -in ed.pem -passout pass:clave -out t-ed.p12");
    EXPECT_EQ(abrir("t-p521.p12"),
              "curva elíptica no admitida: Some(ObjectIdentifier(1.3.132.0.35)) (se admiten P-256 y P-384)");
    EXPECT_EQ(abrir("t-ed.p12"), "tipo de clave no admitido: 1.3.101.112");
}

TEST(Firmantes, FirmasComoLasDeOpenssl) {
    // datos.bin must hold the same bytes that are passed to firmar, final newline included, or the
    // comparisons with OpenSSL would fail.
    const auto& d = prueba::pki();
    prueba::escribir(d / "datos.bin", "datos que se firman\n");
    // RSA PKCS #1 v1.5 es determinista: el cegado no cambia el resultado.
    auto rsa = prueba::firmante("rsa");
    auto f1 = rsa->firmar(AlgoritmoResumen::Sha256, "datos que se firman\n");
    ASSERT_TRUE(f1) << f1.error().texto();
    EXPECT_EQ(*f1, *rsa->firmar(AlgoritmoResumen::Sha256, "datos que se firman\n"));
    en_pki("openssl dgst -sha256 -sign firmante-rsa.key -out datos.rsa datos.bin");
    // Byte for byte the same signature as OpenSSL, which covers the padding and the digest prefix
    // as well as the key.
    EXPECT_EQ(*f1, prueba::leer(d / "datos.rsa"));
    // P-256 con SHA-512: la firma es sobre los 256 bits de la izquierda y OpenSSL la acepta.
    for (std::string t : {"p256", "p384"}) {
        auto ec = prueba::firmante(t);
        auto f = ec->firmar(AlgoritmoResumen::Sha512, "datos que se firman\n");
        ASSERT_TRUE(f) << f.error().texto();
        // Signing twice must give identical bytes. ECDSA with a random nonce would give a
        // different signature each time, so this requires a deterministic one.
        EXPECT_EQ(*f, *ec->firmar(AlgoritmoResumen::Sha512, "datos que se firman\n"));
        prueba::escribir(d / ("datos." + t), *f);
        // OpenSSL verifies with the public key taken from the certificate, which also proves that
        // the certificate and the private key belong together.
        en_pki("openssl x509 -in firmante-" + t + ".pem -pubkey -noout > pub-" + t + ".pem && "
               "openssl dgst -sha512 -verify pub-" + t + ".pem -signature datos." + t + " datos.bin");
        // No digest is passed because the algorithm identifier, ecdsa-with-SHA512, already names
        // it. With the plain RSA identifier further down it has to be given separately.
        EXPECT_EQ(texto_de(verificar_firma_clave(ec->certificado().spki,
                                                 der::secuencia({der::oid_de("1.2.840.10045.4.3.4")}), std::nullopt,
                                                 "datos que se firman\n", *f)),
                  "ok");
    }
    EXPECT_EQ(texto_de(verificar_firma_clave(rsa->certificado().spki,
                                             der::secuencia({der::oid_de("1.2.840.113549.1.1.1"), der::nulo()}),
                                             AlgoritmoResumen::Sha256, "datos que se firman\n", *f1)),
              "ok");
    // The same good signature declared with another digest must fail: the digest is part of what
    // an RSA signature of this kind proves.
    EXPECT_EQ(texto_de(verificar_firma_clave(rsa->certificado().spki,
                                             der::secuencia({der::oid_de("1.2.840.113549.1.1.1"), der::nulo()}),
                                             AlgoritmoResumen::Sha384, "datos que se firman\n", *f1)),
              "la firma RSA no corresponde");
    // RSASSA-PSS de OpenSSL: con sus parámetros (SHA-256, MGF1 con SHA-256, sal de 32) y
    // sin ellos (los de omisión: SHA-1 y sal de 20).
    en_pki("openssl dgst -sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -sign firmante-rsa.key "
           "-out datos.pss datos.bin && openssl dgst -sha1 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:20 "
           "-sign firmante-rsa.key -out datos.pss1 datos.bin");
    const auto sha256 = der::secuencia({der::oid_de("2.16.840.1.101.3.4.2.1"), der::nulo()});
    // params is DER already encoded. An empty string leaves the parameters out altogether, while
    // der::secuencia({}) gives an empty SEQUENCE; both mean the default values and both are tried
    // below.
    const auto pss = [&](const std::string& params) {
        return der::secuencia({der::oid_de("1.2.840.113549.1.1.10"), params});
    };
    // Tag 0 carries the digest, tag 1 the mask function with its own digest, and tag 2 the salt
    // length. The trailer field, tag 3, is left out because its default value is the one in use.
    const std::string con_params = pss(der::secuencia(
        {der::tlv(der::contexto(0, true), sha256),
         der::tlv(der::contexto(1, true), der::secuencia({der::oid_de("1.2.840.113549.1.1.8"), sha256})),
         der::tlv(der::contexto(2, true), der::entero_de(32))}));
    struct Caso {
        std::string alg, firma, esperado;
    };
    // The case with only tag 2 keeps SHA-1 by default and changes the salt from 20 to 32, so just
    // the salt length makes it fail. The last case carries a signature that is good under the
    // defaults, so its error comes from the trailer field alone.
    for (const Caso& c : std::vector<Caso>{
             {con_params, prueba::leer(d / "datos.pss"), "ok"},
             {pss(""), prueba::leer(d / "datos.pss1"), "ok"},
             {pss(der::secuencia({})), prueba::leer(d / "datos.pss1"), "ok"},
             // Otra sal, u otra firma: no corresponde.
             {pss(der::secuencia({der::tlv(der::contexto(2, true), der::entero_de(32))})), prueba::leer(d / "datos.pss1"),
              "la firma RSA no corresponde"},
             {con_params, *f1, "la firma RSA no corresponde"},
             {pss(der::secuencia({der::tlv(der::contexto(3, true), der::entero_de(2))})), prueba::leer(d / "datos.pss1"),
              "trailerField de RSASSA-PSS no admitido: 2"},
         }) {
        EXPECT_EQ(texto_de(verificar_firma_clave(rsa->certificado().spki, c.alg, std::nullopt, "datos que se firman\n", c.firma)),
                  c.esperado);
    }
}
