// Lector de XML por eventos: lo que entrega, lo que decodifica y lo que nunca lee.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "motor/comun/xml.hpp"

using namespace brevian::motor;

namespace {

// Anota cada evento como una línea de texto.
struct Registro : xml::Receptor {
    std::vector<std::string> ev;
    std::string texto_total;
    void inicio(std::string_view n, const std::vector<xml::Atributo>& a) override {
        std::string s = "<" + std::string(n);
        for (const auto& x : a) s += " " + x.nombre + "=" + x.valor;
        ev.push_back(s);
    }
    void fin(std::string_view n, bool vacia) override { ev.push_back("</" + std::string(n) + (vacia ? " vacía" : "")); }
    void texto(std::string_view d) override {
        texto_total += d;
        ev.push_back("t:" + std::string(d));
    }
    void cdata(bool abre) override { ev.push_back(abre ? "cdata[" : "]cdata"); }
    void comentario(std::string_view d) override { ev.push_back("!" + std::string(d)); }
    void declaracion(std::string_view v, std::string_view c) override { ev.push_back("?xml " + std::string(v) + " " + std::string(c)); }
    void instruccion(std::string_view d, std::string_view x) override { ev.push_back("?" + std::string(d) + " " + std::string(x)); }
    void tipo_documento(std::string_view n) override { ev.push_back("!DOCTYPE " + std::string(n)); }
    void entidad(std::string_view n) override { ev.push_back("&" + std::string(n)); }
};

bool hay(const Registro& r, const std::string& e) { return std::find(r.ev.begin(), r.ev.end(), e) != r.ev.end(); }

}  // namespace

TEST(LectorXml, Eventos) {
    Registro r;
    ASSERT_TRUE(xml::leer("<?xml version=\"1.0\" encoding=\"UTF-8\"?><!-- c --><?pi datos?>"
                          "<x:a k=\"a &amp; b &#65;\"><b/>l1\r\nl2\rl3<![CDATA[<no> &amp;]]>&#13;&#xE9;</x:a>",
                          r));
    EXPECT_TRUE(hay(r, "?xml 1.0 UTF-8"));
    EXPECT_TRUE(hay(r, "! c "));
    EXPECT_TRUE(hay(r, "?pi datos"));
    EXPECT_TRUE(hay(r, "<x:a k=a & b A"));
    EXPECT_TRUE(hay(r, "</b vacía"));
    EXPECT_TRUE(hay(r, "</x:a"));
    EXPECT_TRUE(hay(r, "cdata[") && hay(r, "]cdata"));
    EXPECT_EQ(r.texto_total, "l1\nl2\nl3<no> &amp;\r\xC3\xA9");
    EXPECT_EQ(xml::nombre_local("x:y:z"), "y:z");
}

TEST(LectorXml, NadaDeFueraNiEntidades) {
    // Un DTD externo con una entidad: no se lee, y la referencia queda sin expandir.
    auto dtd = std::filesystem::temp_directory_path() / ("brv_xml_" + std::to_string(getpid()) + ".dtd");
    std::ofstream(dtd) << "<!ENTITY secreto \"SECRETO\">";
    Registro r;
    auto ok = xml::leer("<!DOCTYPE a SYSTEM \"" + dtd.string() + "\"><a>x&secreto;y</a>", r);
    std::filesystem::remove(dtd);
    ASSERT_TRUE(ok) << ok.error().texto();
    EXPECT_TRUE(hay(r, "!DOCTYPE a"));
    EXPECT_EQ(r.texto_total, "xy");
    EXPECT_TRUE(hay(r, "&secreto"));

    // Entidades declaradas dentro: rechazadas al momento, sin expandir nada.
    std::string bomba = "<!DOCTYPE a [<!ENTITY a0 \"ja\">";
    for (int i = 1; i < 12; ++i) {
        bomba += "<!ENTITY a" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) bomba += "&a" + std::to_string(i - 1) + ";";
        bomba += "\">";
    }
    bomba += "]><a>&a11;</a>";
    auto t0 = std::chrono::steady_clock::now();
    Registro b;
    auto e = xml::leer(bomba, b);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().texto(), "el XML declara entidades, que no se admiten");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));

    for (std::string malo : {"<a><b></a>", "<a>\xFF\xFE</a>", "", "<a>&nada;</a>"}) {
        Registro m;
        EXPECT_FALSE(xml::leer(malo, m)) << malo;
    }
}

// Un atributo o un texto seguido más largos que su tope se rechazan con un texto que lo dice;
// hasta el tope se leen (de una vez: expat no vuelve a mirar la pieza abierta a cada trozo).
TEST(LectorXml, TopesDeAtributoYDeTexto) {
    struct Cuenta : xml::Receptor {
        std::size_t atributo = 0, largo = 0;
        void inicio(std::string_view, const std::vector<xml::Atributo>& a) override {
            for (const auto& x : a) atributo = std::max(atributo, x.valor.size());
        }
        void texto(std::string_view d) override { largo += d.size(); }
    };
    {
        Cuenta c;
        auto r = xml::leer("<a v=\"" + std::string(xml::kMaxAtributo, 'x') + "\"/>", c);
        ASSERT_TRUE(r) << r.error().texto();
        EXPECT_EQ(c.atributo, xml::kMaxAtributo);
    }
    {
        Cuenta c;
        auto r = xml::leer("<raiz><a v=\"" + std::string(xml::kMaxAtributo + 1, 'x') + "\"/></raiz>", c);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().texto(), "el atributo v de <a> pasa de 16 MiB, lo más que se lee");
    }
    {
        // Dos textos por debajo del tope separados por una etiqueta: cada uno cuenta aparte.
        Cuenta c;
        std::string mitad(xml::kMaxTexto - 10, 'y');
        auto r = xml::leer("<a>" + mitad + "<b/>" + mitad + "</a>", c);
        ASSERT_TRUE(r) << r.error().texto();
        EXPECT_EQ(c.largo, 2 * mitad.size());
    }
    {
        Cuenta c;
        auto r = xml::leer("<a>" + std::string(xml::kMaxTexto - 5, 'y') + "&amp;<![CDATA[123456]]></a>", c);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().texto(), "un texto seguido pasa de 64 MiB, lo más que se lee");
    }
}
