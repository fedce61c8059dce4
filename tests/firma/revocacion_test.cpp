/*
 * Checks how certificate revocation is consulted: the HTTP client with its limits, the download
 * and verification of CRLs, OCSP requests and replies, and the building of certificate chains.
 * Certificates, CRLs and stored replies come from the folder of a shared local server, srv(),
 * which also keeps a log of the paths requested. That log is shared state, so the tests that count
 * requests read it once to discard what came before. Each verdict or error is reduced to text and
 * compared, and some of the results are contrasted with the openssl command.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "motor/firma/cadena.hpp"
#include "motor/firma/certificado.hpp"
#include "motor/firma/http.hpp"
#include "motor/firma/revocacion.hpp"
#include "tests/firma/comun.hpp"

using namespace brevian;
using namespace brevian::firma;
using prueba::ejecutar;
using prueba::q;
using prueba::kLocal;
using prueba::srv;
using prueba::texto_de;

namespace {

// Throws when the certificate cannot be decoded, so that a broken test file stops the test with
// its name and not with a strange verdict later on.
Certificado cert(const std::string& nombre) {
    auto c = decodificar_certificado(srv().leer(nombre + ".der"));
    if (!c) throw std::runtime_error(nombre + ": " + c.error().texto());
    return *c;
}


// Seconds since 1970, the unit of the freshness times below, where one day is 86400.
int64_t ahora() { return static_cast<int64_t>(std::time(nullptr)); }

// Puts errors and verdicts into the same kind of text so that one comparison covers them all. A
// revocation shows source, reason and date, with "-" when there is no reason, as in "revocado CRL
// - 2025-01-01 00:00:00 UTC". The order matters: the last line takes the verdict as unknown, which
// holds only once good and revoked have been ruled out.
std::string veredicto(const Resultado<EstadoRevocacion>& r) {
    if (!r) return r.error().texto();
    if (r->bueno()) return "bueno " + std::get<Bueno>(r->veredicto).fuente;
    if (const Revocado* v = r->revocado())
        return "revocado " + v->fuente + " " + v->causa.value_or("-") + " " + fecha_utc_texto(static_cast<int64_t>(v->momento));
    return "desconocido: " + std::get<Desconocido>(r->veredicto).detalle;
}

}  // namespace

TEST(ClienteRevocacion, LimitesRedireccionesYDestinos) {
    const std::string crl = srv().leer("crl/inter.crl");
    EXPECT_EQ(texto_de(descargar_http(kLocal, srv().url("/nada"))), "GET " + srv().url("/nada") + ": http status: 404");
    // 33554432 bytes are 32 MiB. This error arrives without the "GET address: " in front that the
    // other failures here carry.
    EXPECT_EQ(texto_de(descargar_http(kLocal, srv().url("/grande"))),
              "the response body is larger than request limit: 33554432");
    // Ten redirections are followed and the eleventh is an error. With value_or a failed download
    // becomes an empty text, which does not match the CRL.
    EXPECT_EQ(descargar_http(kLocal, srv().url("/redir/10")).value_or(""), crl);
    EXPECT_TRUE(texto_de(descargar_http(kLocal, srv().url("/redir/11"))).starts_with("GET " + srv().url("/redir/11") + ": "));
    auto archivo = descargar_http(kLocal, srv().url("/redir-file"));
    EXPECT_TRUE(texto_de(archivo).starts_with("GET " + srv().url("/redir-file") + ": ")) << texto_de(archivo);
    EXPECT_EQ(texto_de(descargar_http(kLocal, "ftp://127.0.0.1/x")), "GET ftp://127.0.0.1/x: solo se admiten direcciones http y https");
    // Changes the first four letters of the address to capitals: the scheme of a URL does not
    // distinguish case, so the filter of admitted schemes must not either.
    EXPECT_EQ(descargar_http(kLocal, "HTTP" + srv().url("/crl/inter.crl").substr(4)).value_or(""), crl);

    // Sin el permiso de las pruebas no se conecta con el bucle local, ni siquiera tras una
    // redirección; tampoco con el enlace local.
    const ClienteHttp normal;
    EXPECT_EQ(texto_de(descargar_http(normal, srv().url("/crl/inter.crl"))),
              "GET " + srv().url("/crl/inter.crl") + ": destino no permitido: 127.0.0.1");
    EXPECT_EQ(texto_de(descargar_http(normal, "http://[::ffff:127.0.0.1]:1/")),
              "GET http://[::ffff:127.0.0.1]:1/: destino no permitido: ::ffff:127.0.0.1");
    EXPECT_EQ(texto_de(enviar_http(normal, "http://169.254.169.254/x", "text/plain", "x")),
              "POST http://169.254.169.254/x: destino no permitido: 169.254.169.254");

    // Un servidor que no contesta: el límite corta la petición entera, con su contexto.
    auto antes = std::chrono::steady_clock::now();
    auto r = descargar_http(ClienteHttp{1, 0, true}, srv().url("/silencio"));
    // Five seconds leave a margin over the limit of one on a slow machine. The clock is the steady
    // one, so a change of the system time does not disturb the measurement.
    EXPECT_LT(std::chrono::steady_clock::now() - antes, std::chrono::seconds(5));
    EXPECT_TRUE(texto_de(r).starts_with("GET " + srv().url("/silencio") + ": ")) << texto_de(r);
}

TEST(Crl, DescargaYComprobacion) {
    const Certificado firmante = cert("firmante"), revocado = cert("revocado"), inter = cert("inter"),
                      raiz = cert("raiz");
    // Reading the log also empties it. The result is discarded here so that the next reading shows
    // only the requests of this test.
    srv().visitas();
    // Solo LDAP: ninguna petición.
    EXPECT_EQ(texto_de(obtener_crl(kLocal, cert("sin-aia"))), "el certificado no indica CRL");
    EXPECT_EQ(srv().visitas(), "");
    // LDAP y luego HTTP: solo se pide la segunda.
    EXPECT_EQ(obtener_crl(kLocal, inter).value_or(""), srv().leer("crl/raiz.crl"));
    // A CRL is published by the issuer of the certificate, so asking for that of the intermediate
    // brings the root's.
    EXPECT_EQ(srv().visitas(), "/crl/raiz.crl\n");
    auto crl = obtener_crl(kLocal, firmante);
    // Without a CRL the lines below would dereference an empty result, so the test has to stop
    // here.
    ASSERT_TRUE(crl) << crl.error().texto();
    EXPECT_EQ(*crl, srv().leer("crl/inter.crl"));

    EXPECT_EQ(veredicto(verificar_crl(*crl, firmante, inter)), "bueno CRL");
    // The CRL was issued by the intermediate, while the issuer of the certificate tested is now
    // the root. Accepting it would give as good a certificate on which that CRL says nothing.
    EXPECT_EQ(veredicto(verificar_crl(*crl, inter, raiz)), "la CRL es de otro emisor");
    // El motivo de la entrada no se lee en una CRL.
    EXPECT_EQ(veredicto(verificar_crl(*crl, revocado, inter)), "revocado CRL - 2025-01-01 00:00:00 UTC");
    // The error speaks of the signature and not of another issuer: the name matches and only the
    // key differs, so comparing names is not enough.
    auto otra = verificar_crl(srv().leer("crl/otra-inter.crl"), firmante, inter);
    EXPECT_TRUE(texto_de(otra).starts_with("la CRL no está firmada por el emisor: ")) << texto_de(otra);
    auto idp = verificar_crl(srv().leer("crl/inter-idp.crl"), firmante, inter);
    EXPECT_EQ(texto_de(idp), "la CRL tiene una extensión crítica que no se trata (2.5.29.28)");
    EXPECT_EQ(texto_de(verificar_crl("no es DER", firmante, inter)).substr(0, 5), "DER: ");

    // Fechas: una CRL caducada vale sin reglas de frescura; con ellas solo si cubre el momento
    // que se prueba. La que dice «revocado» vale siempre.
    const std::string vieja = srv().leer("crl/inter-vieja.crl");
    EXPECT_EQ(veredicto(verificar_crl(vieja, firmante, inter)), "bueno CRL");
    // The first value is the moment to be proved, the second the current time, the third tells
    // whether the data was obtained online and the last is the expected nonce, which a CRL does
    // not use.
    const Frescura hoy{ahora(), ahora(), false, {}};
    EXPECT_TRUE(texto_de(verificar_crl(vieja, firmante, inter, &hoy)).starts_with("la CRL es anterior al momento que debe probar"));
    // Being out of date matters only for saying "good". A revocation already recorded is still
    // reported under the same rules that reject this CRL for the other certificate.
    EXPECT_EQ(veredicto(verificar_crl(vieja, revocado, inter, &hoy)), "revocado CRL - 2025-01-01 00:00:00 UTC");
    const Frescura hace_50_dias{ahora() - 50 * 86400, ahora(), false, {}};
    // The same old CRL and the same current time as before: only the moment to be proved moves
    // back 50 days, to a date the CRL does cover.
    EXPECT_EQ(veredicto(verificar_crl(vieja, firmante, inter, &hace_50_dias)), "bueno CRL");
    EXPECT_EQ(veredicto(verificar_crl(*crl, firmante, inter, &hoy)), "bueno CRL");
    const Frescura en_linea{ahora(), ahora(), true, {}};
    // When the data comes from the network the CRL has to be in force now, and the reason given is
    // a different one from that of a stored CRL.
    EXPECT_TRUE(texto_de(verificar_crl(vieja, firmante, inter, &en_linea)).starts_with("la CRL no está vigente"));
    // Both times go back 90 days. Seen from there, the current CRL was issued in the future and
    // cannot be accepted.
    const Frescura pasado{ahora() - 90 * 86400, ahora() - 90 * 86400, false, {}};
    EXPECT_TRUE(texto_de(verificar_crl(*crl, firmante, inter, &pasado)).starts_with("la CRL tiene fecha futura"));

    // Lo que aceptamos, OpenSSL también lo acepta.
    const auto& d = srv().dir();
    auto o = ejecutar("openssl crl -inform DER -in " + q((d / "crl/inter.crl").string()) + " -CAfile " +
                      q((d / "inter.pem").string()) + " -noout");
    EXPECT_EQ(o.rc, 0) << o.texto;
}

TEST(Ocsp, PeticionYRespuestas) {
    const Certificado firmante = cert("firmante"), revocado = cert("revocado"), inter = cert("inter"),
                      raiz = cert("raiz");
    // Empties the log again, since earlier tests used the same server.
    srv().visitas();
    EXPECT_EQ(texto_de(pedir_ocsp(kLocal, cert("sin-aia"), inter)), "el certificado no indica respondedor OCSP");
    EXPECT_EQ(texto_de(pedir_ocsp(kLocal, raiz, raiz)), "el certificado no indica respondedor OCSP");
    // Without a responder in the certificate the function has to return its error before making
    // any connection.
    EXPECT_EQ(srv().visitas(), "");

    // En línea, con nonce: el respondedor lo devuelve y se comprueba.
    auto r = pedir_ocsp(kLocal, firmante, inter);
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(srv().visitas(), "/ocsp/inter\n");  // la segunda dirección no se pide
    Frescura f{ahora(), ahora(), true, r->nonce};
    EXPECT_EQ(veredicto(verificar_ocsp(r->bytes, firmante, inter, &f)), "bueno OCSP");
    Frescura otro_nonce = f;
    // The nonce is kept with its DER header: 04 is an OCTET STRING and 10 is its length in
    // hexadecimal, 16 bytes. The false one has the right form, so only its content can cause the
    // rejection.
    otro_nonce.nonce = std::string("\x04\x10", 2) + std::string(16, 'x');
    EXPECT_EQ(texto_de(verificar_ocsp(r->bytes, firmante, inter, &otro_nonce)),
              "el nonce de la respuesta OCSP no es el de la petición");
    auto rv = pedir_ocsp(kLocal, revocado, inter);
    ASSERT_TRUE(rv);
    // Here the reason for the revocation is shown, unlike with the CRL, where "-" appears in its
    // place.
    EXPECT_EQ(veredicto(verificar_ocsp(rv->bytes, revocado, inter)), "revocado OCSP KeyCompromise 2025-01-01 00:00:00 UTC");
    // The reply is authentic and says "good", but about another certificate. Without this check it
    // could be used to clear a revoked one.
    EXPECT_EQ(texto_de(verificar_ocsp(r->bytes, revocado, inter)), "la respuesta OCSP no se refiere a este certificado");
    auto ri = pedir_ocsp(kLocal, inter, raiz);
    ASSERT_TRUE(ri) << ri.error().texto();
    EXPECT_EQ(veredicto(verificar_ocsp(ri->bytes, inter, raiz)), "bueno OCSP");

    // Respuestas guardadas.
    struct Caso {
        std::string archivo, esperado;
    };
    // These cases pass no freshness rules, so only the signature, the signer's authority and the
    // certificate referred to decide. A delegate needs the extended key usage for signing OCSP,
    // besides being issued by the same authority.
    for (const Caso& c : std::vector<Caso>{
             {"ocsp-firmante.der", "bueno OCSP"},
             {"ocsp-revocado.der", "la respuesta OCSP no se refiere a este certificado"},
             {"ocsp-delegado.der", "bueno OCSP"},
             {"ocsp-sin-eku.der", "la respuesta OCSP no está firmada por el emisor ni por un respondedor autorizado"},
             // El delegado caducó en 2021: lo que firmó después no vale; lo de 2020, sí.
             {"ocsp-delegado-caducado.der", "la respuesta OCSP no está firmada por el emisor ni por un respondedor autorizado"},
             {"ocsp-delegado-2020.der", "bueno OCSP"},
             {"ocsp-otra.der", "la respuesta OCSP no está firmada por el emisor ni por un respondedor autorizado"},
             {"ocsp-sha256.der", "la respuesta OCSP no se refiere a este certificado"},
             {"ocsp-vieja.der", "bueno OCSP"},  // caducada, sin reglas de frescura
         })
        EXPECT_EQ(veredicto(verificar_ocsp(srv().leer(c.archivo), firmante, inter)), c.esperado) << c.archivo;

    // Guardada y caducada: no prueba nada de después de su vigencia.
    const Frescura hoy{ahora(), ahora(), false, {}};
    EXPECT_TRUE(texto_de(verificar_ocsp(srv().leer("ocsp-vieja.der"), firmante, inter, &hoy))
                    .starts_with("la respuesta OCSP es anterior al momento que debe probar"));
    // Three days ago the stored reply was still in force, so it proves that moment even though it
    // does not prove today.
    const Frescura hace_3_dias{ahora() - 3 * 86400, ahora(), false, {}};
    EXPECT_EQ(veredicto(verificar_ocsp(srv().leer("ocsp-vieja.der"), firmante, inter, &hace_3_dias)), "bueno OCSP");
    // En línea y sin nonce devuelto tiene que estar vigente.
    const Frescura en_linea{ahora(), ahora(), true, {}};
    EXPECT_TRUE(texto_de(verificar_ocsp(srv().leer("ocsp-vieja.der"), firmante, inter, &en_linea))
                    .starts_with("la respuesta OCSP no está vigente"));

    // Estados de la respuesta y cuerpos que no son OCSP.
    EXPECT_EQ(texto_de(verificar_ocsp(std::string("\x30\x03\x0a\x01\x03", 5), firmante, inter)),
              "respuesta OCSP no satisfactoria (TryLater)");
    // The five bytes are a SEQUENCE with an ENUMERATED holding the status. The value 4 is not used
    // in the OCSP standard, so it fails as DER and not as a known status.
    EXPECT_EQ(texto_de(verificar_ocsp(std::string("\x30\x03\x0a\x01\x04", 5), firmante, inter)).substr(0, 5), "DER: ");
    // Status 0 means success, but no reply follows it. The explicit length 5 is necessary because
    // the last byte is zero and a plain C string would end before it.
    EXPECT_EQ(texto_de(verificar_ocsp(std::string("\x30\x03\x0a\x01\x00", 5), firmante, inter)), "respuesta OCSP vacía");
    // The HTTP exchange succeeds; it is the verification that has to reject a body that is not
    // OCSP.
    auto html = enviar_http(kLocal, srv().url("/ocsp/html"), "application/ocsp-request", "x");
    ASSERT_TRUE(html);
    EXPECT_EQ(texto_de(verificar_ocsp(*html, firmante, inter)).substr(0, 5), "DER: ");

    // OpenSSL acepta la respuesta del delegado que aceptamos.
    const auto& d = srv().dir();
    auto o = ejecutar("cd " + q(d.string()) + " && openssl ocsp -respin ocsp-delegado.der -issuer inter.pem -cert firmante.pem "
                      "-CAfile raiz.pem -verify_other inter.pem -no_nonce");
    // The verdict is looked for in the text that the command prints; its exit code is not
    // examined.
    EXPECT_NE(o.texto.find("firmante.pem: good"), std::string::npos) << o.texto;
    // Y rechaza, como nosotros, la del delegado caducado.
    o = ejecutar("cd " + q(d.string()) + " && openssl ocsp -respin ocsp-delegado-caducado.der -issuer inter.pem "
                 "-cert firmante.pem -CAfile raiz.pem -verify_other inter.pem -no_nonce");
    EXPECT_NE(o.texto.find("certificate has expired"), std::string::npos) << o.texto;
}

TEST(Cadena, ConstruccionYMotivos) {
    const Certificado firmante = cert("firmante"), inter = cert("inter"), raiz = cert("raiz"), otra = cert("otra-inter");
    // Joins the names from the certificate to the last link and adds either the confidence or the
    // reason for lacking it. A "?" would show an untrusted chain that gives no reason.
    auto nombres = [](const CadenaValidada& c) {
        std::string s;
        for (const auto& n : nombres_de_certificados(c.certificados)) s += (s.empty() ? "" : " > ") + n;
        return s + (c.confiable ? " (confiable)" : " | " + c.motivo.value_or("?"));
    };
    // La intermedia con el mismo nombre y otra clave se salta.
    EXPECT_EQ(nombres(construir_cadena(firmante, {otra, inter}, {raiz})),
              "Firmante vigente > Intermedia revocacion > Raiz revocacion (confiable)");
    EXPECT_EQ(nombres(construir_cadena(raiz, {}, {raiz})), "Raiz revocacion (confiable)");
    // La raíz como candidata y como raíz: se toma la de las raíces, y solo ella da confianza.
    auto c = construir_cadena(inter, {raiz}, {raiz});
    EXPECT_TRUE(c.confiable);
    // The chain is complete, but the root came only as a candidate. Candidates serve to build the
    // path and never to grant trust.
    EXPECT_EQ(nombres(construir_cadena(firmante, {inter, raiz}, {})),
              "Firmante vigente > Intermedia revocacion > Raiz revocacion | «Raiz revocacion» es autofirmado y no está entre las raíces de confianza");
    // The only candidate has the issuer's name but another key, so the issuer is reported as
    // missing and the chain stops at the first certificate.
    EXPECT_EQ(nombres(construir_cadena(firmante, {otra}, {raiz})),
              "Firmante vigente | falta el certificado del emisor de «Firmante vigente»");
    EXPECT_EQ(nombres(construir_cadena(firmante, {inter}, {})),
              "Firmante vigente > Intermedia revocacion | falta el certificado del emisor de «Intermedia revocacion»");
    // Dos certificados que se certifican el uno al otro: 13 eslabones alternos.
    const Certificado a = cert("cruz-a"), b = cert("cruz-b");
    auto larga = construir_cadena(a, {a, b}, {});
    // The length is asserted first because the next lines read positions 11 and 12. Starting at A,
    // even positions hold A and odd ones B, so 12 is A and 11 is B. The limit is what ends a
    // search that would otherwise go round forever.
    ASSERT_EQ(larga.certificados.size(), 13u);
    EXPECT_EQ(cn_del_nombre(larga.certificados[12].sujeto), "Cruz A");
    EXPECT_EQ(cn_del_nombre(larga.certificados[11].sujeto), "Cruz B");
    EXPECT_FALSE(larga.confiable);
    EXPECT_EQ(larga.motivo.value_or(""), "cadena de certificados demasiado larga");

    // Lo mismo que dice OpenSSL.
    const auto& d = srv().dir();
    EXPECT_EQ(ejecutar("cd " + q(d.string()) + " && openssl verify -CAfile raiz.pem -untrusted inter.pem firmante.pem").rc, 0);
}
