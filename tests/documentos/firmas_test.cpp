#include <gtest/gtest.h>

#include <cctype>

#include "tests/firma/openssl.hpp"
#include "util.hpp"

using namespace brevian;
using namespace brevian::app;
using prueba::Carpeta;
using prueba::comillas;
using prueba::shell;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReserva = 8192;  // bytes del valor de la primera firma

// PDF de una página con dos campos de firma: el primero firmado de verdad con `openssl cms`
// sobre su ByteRange; el segundo, sin motivo ni fecha y con un valor de dos bytes.
std::string pdf_firmado(const Carpeta& c) {
    const std::string& rango = prueba::kRangoPendiente;
    std::string contenido = "BT /F1 12 Tf 72 720 Td (Firmado) Tj ET";
    std::vector<std::string> cuerpos = {
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 7 0 R] /SigFlags 3 >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Annots [5 0 R 7 0 R] >>",
        prueba::flujo(contenido),
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Firma1) /Rect [0 0 0 0] /F 132 /P 3 0 R /V 6 0 R >>",
        "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
        "/Reason <FEFF004600690072006D00610020006400650020007000720075006500620061002000F1> "
        "/M (D:20240102030405+01'00') " + rango + " /Contents <" + std::string(2 * kReserva, '0') + "> >>",
        "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Firma2) /Rect [0 0 0 0] /F 132 /P 3 0 R /V 8 0 R >>",
        "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
        "/ByteRange [0 10 20 10] /Contents <3082> >>",
    };
    return prueba::firmar_con_openssl(prueba::armar_pdf(cuerpos), c.ruta);
}

}  // namespace

TEST(Firmas, ListaComoPdfsig) {
    Carpeta c;
    EstadoMotor e = prueba::estado_real();
    std::string pdf = pdf_firmado(c);
    fs::path ruta = c / "firmado.pdf";
    prueba::escribir(ruta, pdf);

    auto info = orden_abrir_pdf(e, ruta.string(), std::nullopt);
    ASSERT_TRUE(info) << info.error().texto();
    auto r = orden_firmas(e, info->id);
    ASSERT_TRUE(r) << r.error().texto();
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0].motivo, "Firma de prueba ñ");
    EXPECT_EQ((*r)[0].fecha, "D:20240102030405+01'00'");
    EXPECT_EQ((*r)[0].bytes, kReserva);
    EXPECT_EQ((*r)[1].motivo, std::nullopt);
    EXPECT_EQ((*r)[1].fecha, std::nullopt);
    EXPECT_EQ((*r)[1].bytes, 2u);

    // pdfsig ve las mismas firmas, y la primera es válida de verdad.
    std::string salida;
    try {
        salida = shell("pdfsig -nocert " + comillas(ruta));
    } catch (const std::runtime_error&) {
        // pdfsig termina mal por la segunda firma, que no es válida; la salida basta.
        salida = shell("pdfsig -nocert " + comillas(ruta) + " || true");
    }
    std::size_t firmas = 0;
    // Líneas "Signature #N:".
    for (std::size_t i = salida.find("Signature #"); i != std::string::npos;
         i = salida.find("Signature #", i + 1)) {
        std::size_t j = i + 11;
        while (j < salida.size() && std::isdigit(static_cast<unsigned char>(salida[j]))) ++j;
        if (j > i + 11 && j < salida.size() && salida[j] == ':') ++firmas;
    }
    EXPECT_EQ(firmas, r->size()) << salida;
    EXPECT_NE(salida.find("Signature is Valid"), std::string::npos) << salida;
    EXPECT_NE(salida.find("Total document signed"), std::string::npos) << salida;

    // Sin firmas: lista vacía; id desconocido: el error de búsqueda.
    auto otro = registrar_documento(e, prueba::pdf_simple(1), std::nullopt, "x.pdf", std::nullopt,
                                    std::nullopt);
    ASSERT_TRUE(otro);
    EXPECT_TRUE(orden_firmas(e, *otro)->empty());
    EXPECT_EQ(orden_firmas(e, 999).error().texto(), "no hay ningún documento abierto con id 999");
}

TEST(Firmas, NombreComun) {
    struct {
        const char* dn;
        const char* cn;
    } casos[] = {
        {"CN=Ana Pérez, O=Empresa", "Ana Pérez"},
        {"O=Empresa,  CN=Servidor  ", "Servidor"},
        {"O=Empresa, C=ES", "O=Empresa, C=ES"},
        {"CN=, O=Empresa", ""},
        {"cn=Ana", "cn=Ana"},
        {"", ""},
    };
    for (const auto& k : casos) EXPECT_EQ(nombre_comun(k.dn), k.cn) << k.dn;
}
