// Datos de formulario: exportar a XFDF y leer JSON.
#include <gtest/gtest.h>

#include "motor/formularios/datos.hpp"
#include "tests/formularios/util.hpp"

using namespace brevian;
using namespace brevian::motor::formularios;

namespace {

const std::string kCabecera =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" xml:space=\"preserve\">\n"
    "<fields>\n";
const std::string kPie = "</fields>\n</xfdf>\n";

std::string con_campos(const std::vector<std::string>& campos) {
    std::vector<std::string> o = {"", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"};
    std::string fields;
    for (std::size_t i = 0; i < campos.size(); ++i) {
        fields += std::to_string(4 + i) + " 0 R ";
        o.push_back(campos[i]);
    }
    o[0] = "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [" + fields + "] >> >>";
    return prueba::armar_pdf(o);
}

bool xmllint_acepta(const std::string& xml) {
    prueba::Temporal t(xml, ".xfdf");
    int rc = -1;
    prueba::salida("xmllint --noout '" + t.ruta.string() + "'", &rc);
    return rc == 0;
}

}  // namespace

TEST(ExportarDatos, FormularioSinCamposYEscapes) {
    auto vacio = exportar_datos_formulario_pdf(prueba::pdf_simple(1));
    ASSERT_TRUE(vacio);
    EXPECT_EQ(*vacio, kCabecera + kPie);

    std::string pdf = con_campos({
        "<< /FT /Tx /T (t) /V (a & b < c > d\nsegunda\tcon\\rretorno\x01!) >>",
        "<< /FT /Tx /T <22636f6d696c6c617322> >>",
        "<< /FT /Btn /T (c) /V /Off >>",
        "<< /FT /Btn /Ff 65536 /T (b) >>",
        "<< /FT /Sig /T (s) >>",
        "<< /FT /Ch /T (l) /Opt [(x) (y)] /V [(x) (y)] >>",
        "<< /FT /Btn /Ff 49152 /T (r) /V /Dos >>",
    });
    auto x = exportar_datos_formulario_pdf(pdf);
    ASSERT_TRUE(x);
    EXPECT_EQ(*x, kCabecera +
                      "<field name=\"t\"><value>a &amp; b &lt; c &gt; d&#10;segunda&#9;con&#13;retorno!</value></field>\n"
                      "<field name=\"&quot;comillas&quot;\"><value></value></field>\n"
                      "<field name=\"c\"><value></value></field>\n"
                      "<field name=\"l\"><value>x&#10;y</value></field>\n"
                      "<field name=\"r\"><value>Dos</value></field>\n" +
                      kPie);
    EXPECT_TRUE(xmllint_acepta(*x));
    EXPECT_FALSE(exportar_datos_formulario_pdf("no es un PDF"));
}

// La exportación de los formularios del corpus es XML bien formado con el que pdftk devuelve
// sus valores a una copia vaciada del mismo formulario.
TEST(ExportarDatos, LaUsaPdftk) {
    for (const char* nombre : {"qpdf_qpdf_field-types.pdf", "qpdf_qpdf_form-filled-by-acrobat.pdf", "qpdf_storage_form.pdf"}) {
        std::string bytes = prueba::leer_archivo(std::string(BREVIAN_CORPUS) + "/" + nombre);
        if (bytes.empty()) continue;
        auto x = exportar_datos_formulario_pdf(bytes);
        ASSERT_TRUE(x);
        EXPECT_TRUE(xmllint_acepta(*x)) << nombre;
        auto vacio = borrar_formulario_pdf(bytes);
        ASSERT_TRUE(vacio) << vacio.error().texto();
        prueba::Temporal entrada(*vacio), datos(*x, ".xfdf"), salida_pdf("");
        int rc = -1;
        std::string s = prueba::salida("pdftk '" + entrada.ruta.string() + "' fill_form '" + datos.ruta.string() +
                                           "' output '" + salida_pdf.ruta.string() + "'",
                                       &rc);
        ASSERT_EQ(rc, 0) << s;
        std::map<std::string, std::string> suyos;
        for (const auto& c : prueba::campos_pdftk(prueba::leer_archivo(salida_pdf.ruta.string())))
            suyos[c.nombre] = c.valor.value_or("") == "Off" ? "" : c.valor.value_or("");
        for (const auto& c : prueba::listar(bytes).campos)
            if (c.tipo != TipoCampo::Lista && suyos.count(c.nombre)) {
                EXPECT_EQ(suyos[c.nombre], c.valor.value_or("")) << nombre << ": " << c.nombre;
            }
    }
}

TEST(Json, LecturaConMangaAncha) {
    using Mapa = std::map<std::string, std::string>;
    struct Caso {
        std::string texto;
        Mapa mapa;
        std::string error;
    };
    const Caso casos[] = {
        {R"({"a": "x", "zz": "y"})", {{"a", "x"}, {"zz", "y"}}, ""},
        {"\xEF\xBB\xBF  {\"a\":\"x\"}", {{"a", "x"}}, ""},
        {R"({"a" "x" "b" "y")", {{"a", "x"}, {"b", "y"}}, ""},
        {R"({,,"a"::"x",,})", {{"a", "x"}}, ""},
        {R"({"a": "1", "a": "2"} basura)", {{"a", "2"}}, ""},
        {R"({"a": "\u00e9\u+041\n\t\r\b\f\"\\\/\q"})", {{"a", "éA\n\t\r\b\f\"\\/q"}}, ""},
        {R"({"a": "\ud83d\ude00"})", {{"a", "😀"}}, ""},
        {R"({"a": "\ud83dx"})", {{"a", "\xEF\xBF\xBDx"}}, ""},
        {R"({"a": "\ude00"})", {{"a", "\xEF\xBF\xBD"}}, ""},
        {R"({"a": "\ud83d\u0041"})", {{"a", "\xEF\xBF\xBD" "A"}}, ""},
        {"{\"a\": \"dos\nlíneas\"}", {{"a", "dos\nlíneas"}}, ""},
        {"", {}, "JSON no válido"},
        {"  \n ", {}, "JSON no válido"},
        {R"(["a"])", {}, "JSON no válido"},
        {R"({"a": 1})", {}, "JSON no válido: se esperaba una cadena"},
        {R"({"a": null})", {}, "JSON no válido: se esperaba una cadena"},
        {R"({"a"})", {}, "JSON no válido: se esperaba una cadena"},
        {R"({"a": "x)", {}, "JSON no válido: cadena sin cerrar"},
        {R"({"a": "x\)", {}, "JSON no válido: cadena sin cerrar"},
        {R"({"a": "\u00g9"})", {}, "invalid digit found in string"},
        {R"({"a": "\u)", {}, "cannot parse integer from empty string"},
    };
    for (const auto& c : casos) {
        auto r = leer_json_formulario(c.texto);
        if (c.error.empty()) {
            ASSERT_TRUE(r) << c.texto << ": " << r.error().texto();
            EXPECT_EQ(*r, c.mapa) << c.texto;
        } else {
            ASSERT_FALSE(r) << c.texto;
            EXPECT_EQ(r.error().texto(), c.error) << c.texto;
        }
    }
}
