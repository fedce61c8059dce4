/*
 * Tests time stamps from a TSA, first the exchange itself and then their use inside a signed PDF.
 * A local server answers well or badly according to the path requested, and each reply must end in
 * "ok" or in a specific error. Afterwards a PDF is signed with a stamp and sealed twice, and the
 * results are handed to openssl, pdfsig and qpdf so that programs other than the library confirm
 * them. The bytes for those programs are extracted from the finished PDF into the shared PKI
 * folder.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "motor/firma/cms.hpp"
#include "motor/firma/firmar.hpp"
#include "motor/firma/firmas_documento.hpp"
#include "motor/firma/http.hpp"
#include "motor/firma/tsa.hpp"
#include "motor/pdf/documento.hpp"
#include "tests/firma/comun.hpp"
#include "tests/motor/pdf_prueba.hpp"

using namespace brevian;
using namespace brevian::firma;
using prueba::ejecutar;
using prueba::q;
using prueba::texto_de;

namespace {

// The mode becomes the path of the address, and with it the server chooses its reply. The wait is
// short only in the test where nobody answers.
ConfigTsa tsa(const prueba::ServidorTsa& s, const std::string& modo, int segundos = 20) {
    ConfigTsa c;
    c.url = s.url(modo);
    c.espera = std::chrono::seconds(segundos);
    return c;
}

}  // namespace

TEST(Tsa, RespuestasBuenasYMalas) {
    prueba::ServidorTsa servidor;
    const std::string datos = "valor de una firma";
    struct Caso {
        std::string modo;
        std::string esperado;  // "ok", o el principio del error
    };
    // Status 1 is a stamp granted with modifications and still counts as granted; 2 is a
    // rejection. The algorithm in "otro-algoritmo" is SHA3-256, whose digest is 32 bytes like that
    // of SHA-256, so the length would not give it away. The limit in "grande" is 1 MiB.
    for (const Caso& c : std::vector<Caso>{
             {"ok", "ok"},
             {"estado1", "ok"},
             {"estado2", "la TSA rechaza la petición (estado 2)"},
             {"sin-nonce", "el nonce del sello no coincide con el de la petición"},
             {"otra-huella", "el sello de la TSA no corresponde a los datos enviados"},
             {"otro-algoritmo", "el sello de la TSA usa el resumen 2.16.840.1.101.3.4.2.8 y se pidió SHA-256"},
             {"html", "respuesta de la TSA ilegible: DER: "},
             {"grande", "the response body is larger than request limit: 1048576"},
             {"desfasado", "la hora del sello ("},
             {"firma-mala", "el sello de la TSA no es válido: la firma RSA no corresponde"},
             {"nada", "TSA " + servidor.url("nada") + ": http status: 404"},
         }) {
        auto r = pedir_sello(tsa(servidor, c.modo), AlgoritmoResumen::Sha256, datos);
        EXPECT_TRUE(texto_de(r).starts_with(c.esperado)) << c.modo << ": " << texto_de(r);
        // The error cases end here: they have no stamp to verify.
        if (!r) continue;
        // The data is passed in two pieces that together make up datos, as happens with a PDF,
        // where the signed bytes lie on both sides of the signature.
        auto v = verificar_sello(*r, {"valor de ", "una firma"});
        ASSERT_TRUE(v) << v.error().texto();
        EXPECT_EQ(cn_del_nombre(v->tsa.sujeto), "TSA de pruebas");
        const int64_t ahora = segundos_desde_1970(std::chrono::system_clock::now());
        EXPECT_LT(std::abs(v->gen_time - ahora), 60);
        // A valid stamp proves nothing about other data, so the digest has to be compared as well
        // as the signature.
        EXPECT_EQ(texto_de(verificar_sello(*r, {"otros datos"})), "el sello de tiempo no corresponde a los datos");
    }
    ConfigTsa con_usuario = tsa(servidor, "auth");
    // The same configuration is tried without a user and then with one, so the user name is the
    // only thing that separates the 401 from the "ok".
    EXPECT_TRUE(texto_de(pedir_sello(con_usuario, AlgoritmoResumen::Sha256, datos)).ends_with("http status: 401"));
    con_usuario.usuario = "usuario";
    EXPECT_EQ(texto_de(pedir_sello(con_usuario, AlgoritmoResumen::Sha384, datos)), "ok");

    // El cliente de revocación: sus contextos y los estados de error.
    const ClienteHttp local{15, 0, true};
    // The server answers 501 to a GET and 415 to a POST with another content type. Both must reach
    // the caller as errors with the method and the address in front.
    EXPECT_EQ(texto_de(descargar_http(local, servidor.url("ok"))), "GET " + servidor.url("ok") + ": http status: 501");
    EXPECT_EQ(texto_de(enviar_http(local, servidor.url("ok"), "text/plain", "x")),
              "POST " + servidor.url("ok") + ": http status: 415");
    EXPECT_EQ(texto_de(enviar_http(local, "file:///etc/passwd", "text/plain", "x")),
              "POST file:///etc/passwd: solo se admiten direcciones http y https");
    // Lo que dice libcurl va tras una frase en español.
    ConfigTsa ftp;
    ftp.url = "ftp://127.0.0.1/tsa";
    EXPECT_TRUE(texto_de(pedir_sello(ftp, AlgoritmoResumen::Sha256, datos))
                    .starts_with("TSA ftp://127.0.0.1/tsa: la dirección usa un protocolo que no se admite ("));

    // Un servidor que acepta y no contesta: el límite de tiempo corta el intercambio entero.
    auto antes = std::chrono::steady_clock::now();
    auto r = pedir_sello(tsa(servidor, "silencio", 1), AlgoritmoResumen::Sha256, datos);
    EXPECT_LT(std::chrono::steady_clock::now() - antes, std::chrono::seconds(5));
    EXPECT_TRUE(texto_de(r).starts_with("TSA " + servidor.url("silencio") + ": ")) << texto_de(r);
}

TEST(Tsa, FirmaConSelloYSelloDeDocumento) {
    prueba::ServidorTsa servidor;
    const auto& d = prueba::pki();
    auto f = prueba::firmante("p256");
    std::string base = prueba::pdf_prueba({prueba::PaginaPrueba{}});
    ConfigTsa c = tsa(servidor, "ok");
    OpcionesFirma op;
    // Only the address of the configuration is kept, so c has to stay alive while op is used for
    // signing.
    op.tsa = &c;
    auto firmado = firmar_pdf(base, *f, op);
    ASSERT_TRUE(firmado) << firmado.error().texto();
    auto doc = pdf::cargar(*firmado);
    auto firmas = firmas_del_documento(*doc);
    ASSERT_EQ(firmas.size(), 1u);
    auto cms = leer_cms(firmas[0].cms);
    ASSERT_TRUE(cms);
    const auto& si = cms->firmantes.at(0);
    ASSERT_EQ(si.no_firmados.size(), 1u);
    // This is the identifier of the time stamp token attribute. It goes among the unsigned
    // attributes because the stamp covers the signature value, which does not exist until the
    // signed ones are closed.
    EXPECT_EQ(si.no_firmados[0].oid, "1.2.840.113549.1.9.16.2.14");
    // El sello cubre el valor de la firma: openssl ts lo verifica contra él.
    prueba::escribir(d / "valor.bin", std::string(si.firma));
    prueba::escribir(d / "sello-firma.der", std::string(si.no_firmados[0].valores.at(0).completo));
    auto v = ejecutar("cd " + q(d.string()) + " && openssl ts -verify -data valor.bin -in sello-firma.der -token_in "
                      "-CAfile raiz-rsa.pem -untrusted tsa.pem");
    EXPECT_EQ(v.rc, 0) << v.texto;

    // Dos sellos de documento encima: la firma sigue valiendo y cada sello cubre su revisión.
    auto uno = sellar_documento_pdf(*firmado, c, OpcionesSello{});
    ASSERT_TRUE(uno) << uno.error().texto();
    auto dos = sellar_documento_pdf(*uno, c, OpcionesSello{});
    ASSERT_TRUE(dos) << dos.error().texto();
    // Each step may only add bytes at the end. Changing one byte of an earlier revision would
    // break the signatures that already cover it.
    EXPECT_TRUE(dos->starts_with(*uno) && uno->starts_with(*firmado));
    auto doc2 = pdf::cargar(*dos);
    auto todas = firmas_del_documento(*doc2);
    ASSERT_EQ(todas.size(), 3u);
    EXPECT_EQ(todas[1].nombre, "SelloTiempo1");
    EXPECT_EQ(todas[2].nombre, "SelloTiempo2");
    EXPECT_EQ(leer_docmdp(todas[2].diccionario).clase, TipoFirma::SelloDocumento);
    const auto& r = todas[2].rango;
    ASSERT_EQ(r.size(), 4u);
    // The range is two pairs of start and length, so r[2] + r[3] is where the second stretch ends.
    // Being equal to the file size, it shows that the last seal leaves nothing after it uncovered.
    EXPECT_EQ(static_cast<std::size_t>(r[2] + r[3]), dos->size());
    // Rebuilds the bytes that were stamped: the first r[1] and everything from r[2] on, leaving
    // out the gap that holds the stamp itself.
    prueba::escribir(d / "rangos.bin", dos->substr(0, static_cast<std::size_t>(r[1])) +
                                           dos->substr(static_cast<std::size_t>(r[2])));
    prueba::escribir(d / "sello-doc.der", todas[2].cms);
    v = ejecutar("cd " + q(d.string()) + " && openssl ts -verify -data rangos.bin -in sello-doc.der -token_in "
                 "-CAfile raiz-rsa.pem -untrusted tsa.pem");
    EXPECT_EQ(v.rc, 0) << v.texto;
    prueba::escribir(d / "sellado.pdf", *dos);
    auto sig = ejecutar("pdfsig " + q((d / "sellado.pdf").string()));
    EXPECT_NE(sig.texto.find("Signature is Valid."), std::string::npos) << sig.texto;
    EXPECT_EQ(ejecutar("qpdf --check " + q((d / "sellado.pdf").string())).rc, 0);

    OpcionesSello poca;
    // 100 bytes are not enough for a stamp. It must fail with the size needed, which varies and is
    // therefore not compared, and not write a truncated stamp.
    poca.reserva = 100;
    auto fallo = sellar_documento_pdf(*firmado, c, poca);
    EXPECT_TRUE(texto_de(fallo).ends_with(" bytes y solo se reservaron 100: aumenta la reserva")) << texto_de(fallo);
    // Un sello rechazado no deja firma sin él.
    ConfigTsa mala = tsa(servidor, "estado2");
    // The options are the same as in the good signature and only the TSA changes, so the rejection
    // of the stamp is the sole cause of the error.
    op.tsa = &mala;
    EXPECT_EQ(texto_de(firmar_pdf(base, *f, op)),
              "no se pudo obtener el sello de tiempo: la TSA rechaza la petición (estado 2)");
}
