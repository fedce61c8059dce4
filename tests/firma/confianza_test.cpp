/*
 * Exercises the reading of trust certificates: one certificate as PEM or DER, a bundle, the list
 * that BREVIAN_RAICES points to, and Base64 decoding. The certificates come from the folder of the
 * process-wide revocation server, so the first use starts that server and builds its PKI.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "motor/comun/texto_pdf.hpp"
#include "motor/firma/confianza.hpp"
#include "tests/firma/comun.hpp"

using namespace brevian;
using namespace brevian::firma;
using prueba::texto_de;

TEST(Confianza, PemDerYRaicesDelSistema) {
    auto& srv = prueba::ServidorRevocacion::uno();
    const std::string pem = srv.leer("raiz.pem"), der = srv.leer("raiz.der");
    auto a = leer_certificado_confianza(pem);
    ASSERT_TRUE(a) << a.error().texto();
    EXPECT_EQ(a->der, der);
    EXPECT_EQ(leer_certificado_confianza(der).value().der, der);
    // The key is well-formed PEM, so it is the block label that gets it refused.
    EXPECT_EQ(texto_de(leer_certificado_confianza(srv.leer("raiz.key"))), "PEM: se esperaba CERTIFICATE y hay PRIVATE KEY");
    EXPECT_EQ(texto_de(leer_certificado_confianza("-----BEGIN CERTIFICATE-----\nAAA*\n-----END CERTIFICATE-----\n")),
              "PEM: Base64 no válido");
    EXPECT_EQ(texto_de(leer_certificado_confianza("-----BEGIN CERTIFICATE-----\nAAAA\n")), "PEM: bloque mal formado");
    // Text with no PEM marker is tried as DER; only the prefix is compared, which leaves the
    // decoder's own wording free.
    EXPECT_EQ(texto_de(leer_certificado_confianza("hola")).substr(0, 5), "DER: ");

    // Un paquete con una clave en medio: se leen los certificados, en orden.
    const std::string paquete = srv.leer("inter.pem") + srv.leer("raiz.key") + pem;
    auto lista = certificados_pem(paquete);
    ASSERT_EQ(lista.size(), 2u);
    EXPECT_EQ(cn_del_nombre(lista[0].sujeto), "Intermedia revocacion");
    EXPECT_EQ(lista[1].der, der);

    // The key in the bundle does not count, hence 2. A missing file gives an empty list rather
    // than an error.
    prueba::escribir(srv.dir() / "paquete.pem", paquete);
    ::setenv("BREVIAN_RAICES", (srv.dir() / "paquete.pem").c_str(), 1);
    EXPECT_EQ(raices_del_sistema().size(), 2u);
    ::setenv("BREVIAN_RAICES", (srv.dir() / "no-existe.pem").c_str(), 1);
    EXPECT_TRUE(raices_del_sistema().empty());
    ::unsetenv("BREVIAN_RAICES");

    // Base64: el inverso del codificador, con saltos de línea y sin nada tras el relleno.
    for (const std::string& s : std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xFF\x10", 3)})
        EXPECT_EQ(motor::decodificar_base64(motor::codificar_base64(s)).value_or("?"), s);
    EXPECT_EQ(motor::decodificar_base64("YW\nJj\r\n").value_or("?"), "abc");
    // Data after the padding is refused, and so is a last group of three characters.
    EXPECT_FALSE(motor::decodificar_base64("YQ==YQ=="));
    EXPECT_FALSE(motor::decodificar_base64("YQ="));
}
