/*
 * Builds packages in memory with the ZIP writer and checks their bytes, reading them back with
 * leer_zip where the entries matter. Files are added one by one to an EscritorZip, which is then
 * moved into terminar_zip to obtain the package or an error. Going over the entry limit while
 * adding shows up in that final result. The last case looks at the two property parts as plain
 * XML, without packing them.
 */
#include "motor/oficina/zip.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "tests/oficina/paquete.hpp"

using namespace brevian;
using namespace brevian::motor::oficina;

TEST(OficinaZip, VacioEsSoloElRegistroFinal) {
    auto z = terminar_zip(EscritorZip{});
    ASSERT_TRUE(z);
    ASSERT_EQ(z->size(), 22u);
    // After the signature, the counts, sizes, offset and comment length are zero.
    EXPECT_EQ(z->substr(0, 4), "PK\x05\x06");
    EXPECT_EQ(z->substr(4), std::string(18, '\0'));
}

TEST(OficinaZip, EntradasGuardadasYComprimidas) {
    auto hacer = [] {
        EscritorZip zip;
        anadir_archivo_zip(zip, "a/guardado.png", "datos tal cual", false);
        anadir_archivo_zip(zip, "b.xml", std::string(5000, 'x'), true);
        anadir_archivo_zip(zip, "vacio", "", false);
        anadir_archivo_zip(zip, "vacio_comprimido", "", true);
        anadir_archivo_zip(zip, "año.xml", "ñ", true);
        return terminar_zip(std::move(zip));
    };
    auto z = hacer();
    ASSERT_TRUE(z);
    EXPECT_EQ(*z, *hacer());  // nada depende de la hora
    auto es = prueba::leer_zip(*z);
    ASSERT_EQ(es.size(), 5u);
    EXPECT_EQ(es[0].nombre, "a/guardado.png");
    EXPECT_EQ(es[0].metodo, 0);
    EXPECT_EQ(es[0].comprimido, es[0].tamano);
    // The first local header takes 30 bytes plus the 14 of the name, so the stored data starts at
    // byte 44.
    EXPECT_EQ(z->substr(30 + es[0].nombre.size(), 14), "datos tal cual");
    EXPECT_EQ(es[1].metodo, 8);
    EXPECT_LT(es[1].comprimido, 100u);
    EXPECT_EQ(es[1].datos, std::string(5000, 'x'));
    EXPECT_EQ(es[2].crc, 0u);
    EXPECT_EQ(es[2].tamano, 0u);
    EXPECT_EQ(es[3].metodo, 8);
    EXPECT_EQ(es[3].tamano, 0u);
    // Deflating nothing still writes a closing block, so the compressed size exceeds the original
    // zero.
    EXPECT_GT(es[3].comprimido, 0u);
    EXPECT_EQ(es[4].nombre, "año.xml");
}

TEST(OficinaZip, MasDe65535ArchivosNoSeTruncan) {
    EscritorZip zip;
    // The entry count is a 16-bit field, so 65,535 files still fit and the next one must fail
    // instead of wrapping to zero.
    for (int i = 0; i < 65535; ++i) anadir_archivo_zip(zip, "f", "", false);
    EXPECT_FALSE(zip.error);
    anadir_archivo_zip(zip, "otro", "", false);
    auto z = terminar_zip(std::move(zip));
    ASSERT_FALSE(z);
    EXPECT_EQ(z.error().texto(), "el paquete tendría más de 65.535 archivos, el tope del formato ZIP");
}

TEST(OficinaZip, PropiedadesDelPaquete) {
    auto [nucleo, app] = escribir_propiedades_nucleo(std::string("Cuentas <2024> & más"), "Brevian");
    EXPECT_NE(nucleo.find("<dc:title>Cuentas &lt;2024&gt; &amp; más</dc:title><dcterms:created"), std::string::npos);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(nucleo, m,
                                  std::regex("W3CDTF\">(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ)</dcterms:created>"
                                             "<dcterms:modified xsi:type=\"dcterms:W3CDTF\">(.*)</dcterms:modified>")));
    EXPECT_EQ(m[1], m[2]);
    EXPECT_NE(app.find("<Application>Brevian</Application></Properties>"), std::string::npos);
    // Without a title the element is left out altogether, not written empty: the creation date
    // directly follows the root tag.
    auto [sin, _] = escribir_propiedades_nucleo(std::nullopt, "Brevian");
    EXPECT_NE(sin.find("XMLSchema-instance\"><dcterms:created"), std::string::npos);
}
