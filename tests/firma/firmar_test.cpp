/*
 * Signs small generated PDFs and checks the result both with the project's own reader and with
 * external tools, so qpdf, pdfsig, openssl and cmp must be runnable. The helpers build the input,
 * optionally rewritten by qpdf, and comprobar takes input and signed output together and hands
 * back the signatures it read for closer checks. The tests then cover key types and
 * cross-reference forms, a second signature on top of a certification, and the error texts for bad
 * requests.
 */
#include <gtest/gtest.h>

#include "motor/firma/cms.hpp"
#include "motor/firma/firmar.hpp"
#include "motor/firma/firmas_documento.hpp"
#include "motor/pdf/documento.hpp"
#include "tests/firma/comun.hpp"
#include "tests/motor/pdf_prueba.hpp"

using namespace brevian;
using namespace brevian::firma;
using prueba::ejecutar;
using prueba::q;
using prueba::texto_de;

namespace {

std::string pdf_base(int paginas = 1) {
    std::vector<prueba::PaginaPrueba> p(static_cast<std::size_t>(paginas));
    return prueba::pdf_prueba(p);
}

// La misma base con un flujo de referencias cruzadas (qpdf la reescribe).
std::string con_flujo_xref(const std::string& pdf) {
    // Both files live in the temporary directory t, so the result is read into a string before t
    // goes out of scope.
    prueba::Temporal t;
    prueba::escribir(t / "a.pdf", pdf);
    auto s = ejecutar("qpdf --object-streams=generate " + q((t / "a.pdf").string()) + " " + q((t / "b.pdf").string()));
    EXPECT_EQ(s.rc, 0) << s.texto;
    return prueba::leer(t / "b.pdf");
}

struct Comprobacion {
    std::string pdfsig;
    std::vector<FirmaDocumento> firmas;
};

// Lo que todo archivo firmado cumple: la entrada es su prefijo, qpdf no ve fallos, pdfsig
// da todas las firmas por válidas y la última cubre todo el documento, OpenSSL verifica el
// CMS de la última sobre sus rangos y el CMS no lleva signing-time.
Comprobacion comprobar(const std::string& entrada, const std::string& salida, std::size_t firmas) {
    Comprobacion c;
    prueba::Temporal t;
    prueba::escribir(t / "in.pdf", entrada);
    prueba::escribir(t / "out.pdf", salida);
    const std::string out = q((t / "out.pdf").string());
    // Comparing only the first entrada.size() bytes proves the signer appended and rewrote
    // nothing, which is what keeps earlier signatures intact.
    EXPECT_EQ(ejecutar("cmp -n " + std::to_string(entrada.size()) + " " + q((t / "in.pdf").string()) + " " + out).rc, 0);
    auto check = ejecutar("qpdf --check " + out);
    EXPECT_EQ(check.rc, 0) << check.texto;
    c.pdfsig = ejecutar("pdfsig " + out).texto;
    std::size_t validas = 0;
    for (std::size_t p = c.pdfsig.find("Signature is Valid."); p != std::string::npos;
         p = c.pdfsig.find("Signature is Valid.", p + 1))
        ++validas;
    EXPECT_EQ(validas, firmas) << c.pdfsig;
    // One match is enough: after a second signature the first no longer reaches the end of the
    // file.
    EXPECT_NE(c.pdfsig.find("Total document signed"), std::string::npos) << c.pdfsig;
    auto doc = pdf::cargar(salida);
    EXPECT_TRUE(doc);
    // EXPECT does not stop the function, so these early returns prevent bad accesses. The caller
    // may then get an empty list, which is why the tests index it with at().
    if (!doc) return c;
    c.firmas = firmas_del_documento(*doc);
    EXPECT_EQ(c.firmas.size(), firmas);
    if (c.firmas.empty()) return c;
    const auto& f = c.firmas.back();
    EXPECT_EQ(f.rango.size(), 4u);
    if (f.rango.size() != 4) return c;
    // The range holds two offset and length pairs. Starting at 0 and ending at rango[2] + rango[3]
    // == salida.size() leaves only the gap between the pairs unsigned.
    EXPECT_EQ(f.rango[0], 0);
    EXPECT_EQ(static_cast<std::size_t>(f.rango[2] + f.rango[3]), salida.size());
    // Rebuilds the signed content by joining the bytes before and after the gap; the second substr
    // runs to the end of the file, which the check above expects to match rango[3].
    prueba::escribir(t / "rangos.bin", salida.substr(0, static_cast<std::size_t>(f.rango[1])) +
                                           salida.substr(static_cast<std::size_t>(f.rango[2])));
    prueba::escribir(t / "cms.der", f.cms);
    // The CMS is detached, so the content is passed separately. Without -binary openssl could
    // translate line endings and change the digest, and -purpose any skips the certificate purpose
    // check.
    auto v = ejecutar("openssl cms -verify -binary -inform DER -in " + q((t / "cms.der").string()) + " -content " +
                      q((t / "rangos.bin").string()) + " -CAfile " + q((prueba::pki() / "raices.pem").string()) +
                      " -purpose any -out /dev/null");
    EXPECT_EQ(v.rc, 0) << v.texto;
    auto asn = ejecutar("openssl asn1parse -inform DER -in " + q((t / "cms.der").string()));
    EXPECT_EQ(asn.rc, 0);
    EXPECT_EQ(asn.texto.find("signingTime"), std::string::npos);
    EXPECT_NE(asn.texto.find("id-smime-aa-signingCertificateV2"), std::string::npos) << asn.texto;
    return c;
}

}  // namespace

TEST(Firmar, InvisibleConCadaClaveYCadaReferenciaCruzada) {
    struct Caso {
        std::string clave;
        bool flujo;
        std::string basura;
    };
    // The last two cases put 9 and 10 bytes before the PDF header, the latter with no newline, so
    // file positions and header-relative positions differ.
    for (const Caso& c : std::vector<Caso>{{"rsa", false, ""}, {"p256", true, ""}, {"p384", false, "basura!!\n"},
                                           {"rsa", true, "0123456789"}}) {
        SCOPED_TRACE(c.clave + (c.flujo ? " flujo" : " tabla") + (c.basura.empty() ? "" : " con basura"));
        std::string base = pdf_base(2);
        if (c.flujo) base = con_flujo_xref(base);
        // The junk goes on after the qpdf rewrite and counts as part of the input, so the prefix
        // check and base.size() below include it.
        base = c.basura + base;
        auto f = prueba::firmante(c.clave);
        OpcionesFirma op;
        op.motivo = "Visto (1)";
        op.ubicacion = "Logroño";
        auto r = firmar_pdf(base, *f, op);
        // A failure here leaves the whole test, remaining cases included, since *r must not be
        // read without a value.
        ASSERT_TRUE(r) << r.error().texto();
        auto k = comprobar(base, *r, 1);
        // Looks only at the appended bytes, so nothing already in the base can satisfy or spoil
        // the searches. The new section must use the same cross-reference form as the input.
        std::string cola = r->substr(base.size());
        EXPECT_EQ(cola.find("\nxref\n") != std::string::npos, !c.flujo);
        EXPECT_EQ(cola.find("/Type /XRef") != std::string::npos, c.flujo);
        EXPECT_NE(cola.find("/Reason (Visto \\(1\\))"), std::string::npos);
        // The ñ is outside ASCII, so the text is expected as UTF-16BE hex after the FEFF mark,
        // with ñ as 00F1; the plain ASCII reason stays a literal with its parentheses escaped.
        EXPECT_NE(cola.find("/Location <FEFF004C006F00670072006F00F1006F>"), std::string::npos);
        EXPECT_NE(cola.find("/Rect [0 0 0 0]"), std::string::npos);
        EXPECT_EQ(cola.find("/AP"), std::string::npos);
        // SHA-384 con P-384; SHA-256 con las demás.
        auto cms = leer_cms(k.firmas.at(0).cms);
        ASSERT_TRUE(cms);
        EXPECT_EQ(cms->algoritmos.at(0), c.clave == "p384" ? "2.16.840.1.101.3.4.2.2" : "2.16.840.1.101.3.4.2.1");
    }
}

TEST(Firmar, SegundaFirmaYCertificacion) {
    auto rsa = prueba::firmante("rsa");
    auto ec = prueba::firmante("p256");
    std::string base = pdf_base();
    OpcionesFirma cert;
    cert.certificar = 2;
    auto uno = firmar_pdf(base, *rsa, cert);
    ASSERT_TRUE(uno) << uno.error().texto();
    auto k = comprobar(base, *uno, 1);
    EXPECT_NE(uno->find("/Reference [<</Type /SigRef/TransformMethod /DocMDP/DigestMethod /SHA256/TransformParams "
                        "<</Type /TransformParams/P 2/V /1.2>>>>] >>"),
              std::string::npos);
    EXPECT_EQ(leer_docmdp(k.firmas.at(0).diccionario), (TipoFirma{TipoFirma::Certificacion, 2}));
    EXPECT_NE(uno->find("/Perms <</DocMDP "), std::string::npos);

    // Una firma de aprobación más: la certificación sigue valiendo.
    auto dos = firmar_pdf(*uno, *ec, OpcionesFirma{});
    ASSERT_TRUE(dos) << dos.error().texto();
    // The input is now the already signed file, so this also proves the first signature's bytes
    // are untouched.
    auto k2 = comprobar(*uno, *dos, 2);
    EXPECT_EQ(k2.firmas.at(0).nombre, "Firma1");
    EXPECT_EQ(k2.firmas.at(1).nombre, "Firma2");

    // cert still asks for level 2, but uno already carries a signature, so certifying is refused
    // whichever key signs.
    EXPECT_EQ(texto_de(firmar_pdf(*uno, *ec, cert)), "no se puede certificar un documento que ya tiene firmas");
    // Certificado con nivel 1: ninguna firma más.
    cert.certificar = 1;
    // Starts again from the unsigned base, because certifying uno would fail for the reason above.
    auto p1 = firmar_pdf(base, *rsa, cert);
    ASSERT_TRUE(p1);
    EXPECT_EQ(texto_de(firmar_pdf(*p1, *ec, OpcionesFirma{})),
              "el documento está certificado sin permitir cambios: otra firma invalidaría la certificación");
}

TEST(Firmar, ReservaYErroresDelLugar) {
    auto rsa = prueba::firmante("rsa");
    std::string base = pdf_base(2);
    OpcionesFirma op;
    // Far too small for a CMS with its certificate. The real size depends on the key and
    // certificates, so only the text around that number is compared.
    op.reserva = 100;
    auto r = firmar_pdf(base, *rsa, op);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().texto().starts_with("la firma ocupa ")) << r.error().texto();
    EXPECT_TRUE(r.error().texto().ends_with(" bytes y solo se reservaron 100: aumenta la reserva"));

    struct Caso {
        LugarFirma lugar;
        std::string esperado;
    };
    // The page index counts from 0 while the message counts from 1: index 3 is reported as page 4
    // of a 2-page document.
    for (const Caso& c : std::vector<Caso>{
             {LugarNuevo{std::nullopt, 3, std::nullopt}, "el documento tiene 2 páginas; no existe la 4"},
             {LugarExistente{"nada"}, "no existe el campo «nada»"},
         }) {
        OpcionesFirma o;
        o.lugar = c.lugar;
        EXPECT_EQ(texto_de(firmar_pdf(base, *rsa, o)), c.esperado);
    }
    // The fixed prefix is 24 characters long; the reader's own detail after it is left out of the
    // comparison.
    EXPECT_EQ(texto_de(firmar_pdf("no es un pdf", *rsa, OpcionesFirma{})).substr(0, 24), "no se pudo leer el PDF: ");
}
