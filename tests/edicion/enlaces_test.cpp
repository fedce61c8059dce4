// Enlaces de un párrafo que se edita: siguen a sus palabras (también partidas entre dos
// líneas), se quedan y se dice cuando sus palabras desaparecen, y los de debajo bajan con lo
// que se recoloca. Las palabras, según pdftotext.
#include <gtest/gtest.h>

#include <regex>

#include "motor/edicion/parrafo.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "motor/formularios/enlaces.hpp"
#include "motor/pdf/documento.hpp"
#include "tests/edicion/comun.hpp"

using namespace brevian;
using namespace brevian::motor;
using namespace prueba;
namespace fm = brevian::motor::formularios;

namespace {

struct PalabraVista {
    std::string texto;
    float x0, y0, x1, y1;  // espacio PDF
    float cx() const { return (x0 + x1) / 2; }
    float cy() const { return (y0 + y1) / 2; }
};

std::vector<PalabraVista> palabras_vistas(const std::string& pdf) {
    auto [rc, html] = con_archivo("pdftotext -bbox -f 1 -l 1", pdf, "bbox.pdf", " -");
    EXPECT_EQ(rc, 0) << html;
    std::vector<PalabraVista> r;
    std::regex re(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator(); ++it) {
        auto v = [&](int i) { return std::stof((*it)[i].str()); };
        r.push_back({(*it)[5], v(1), 792 - v(4), v(3), 792 - v(2)});
    }
    return r;
}

// Zonas de cada enlace de la primera página.
std::vector<std::vector<fm::Caja>> zonas_de_enlaces(const std::string& pdf) {
    auto doc = pdf::cargar(pdf);
    EXPECT_TRUE(doc);
    std::vector<std::vector<fm::Caja>> r;
    if (!doc) return r;
    for (const pdf::Objeto& e : fm::entradas_de_annots(*doc, ids_de_paginas_documento(*doc).at(0))) {
        if (!fm::es_enlace(*doc, e)) continue;
        r.push_back(fm::zonas_de_enlace(*doc, *doc->objeto(*e.como_referencia())->como_diccionario()));
    }
    return r;
}

bool en_zonas(const std::vector<fm::Caja>& zs, float x, float y) {
    return std::any_of(zs.begin(), zs.end(), [&](const fm::Caja& z) { return x >= z[0] && x <= z[2] && y >= z[1] && y <= z[3]; });
}

// Las palabras de pdftotext cuyo centro cae en el enlace, seguidas.
std::string cubiertas(const std::vector<PalabraVista>& ps, const std::vector<fm::Caja>& zs) {
    std::string s;
    for (const auto& p : ps)
        if (en_zonas(zs, p.cx(), p.cy())) s += (s.empty() ? "" : " ") + p.texto;
    return s;
}

// Enlace sobre esas palabras seguidas (de la misma línea), con un punto de margen.
fm::Caja caja_sobre(const std::vector<PalabraVista>& ps, const std::vector<std::string>& textos) {
    for (std::size_t i = 0; i + textos.size() <= ps.size(); ++i) {
        bool igual = true;
        for (std::size_t k = 0; k < textos.size(); ++k) igual = igual && ps[i + k].texto == textos[k];
        if (!igual) continue;
        const auto& a = ps[i];
        const auto& b = ps[i + textos.size() - 1];
        return {a.x0 - 1, std::min(a.y0, b.y0) - 1, b.x1 + 1, std::max(a.y1, b.y1) + 1};
    }
    ADD_FAILURE() << "no está " << textos.front();
    return {};
}

const char* kLinea1 = "Consulta el catálogo en la sede o visita nuestra web para más datos.";
const char* kLinea2 = "Los pedidos se atienden de lunes a viernes.";
const char* kAbajo = "Escríbenos a la dirección de siempre.";

// Un párrafo de dos líneas con enlaces en «web» y en «lunes a viernes», y otro debajo con uno
// en «dirección».
std::string con_enlaces() {
    std::string ps = R"(%!PS
<< /PageSize [612 792] >> setpagedevice
/reenc { findfont dup length dict begin {1 index /FID ne {def} {pop pop} ifelse} forall
  /Encoding ISOLatin1Encoding def currentdict end definefont pop } def
/Cuerpo /LiberationSerif-Regular reenc
/Cuerpo findfont 11 scalefont setfont
)";
    ps += "72 700 moveto " + prueba::ps(kLinea1) + " show\n";
    ps += "72 686 moveto " + prueba::ps(kLinea2) + " show\n";
    ps += "72 650 moveto " + prueba::ps(kAbajo) + " show\nshowpage\n";
    std::string pdf = pdf_de_postscript("enlaces", ps);
    auto ws = palabras_vistas(pdf);
    auto con = [&](const std::string& b, fm::Caja c, fm::Destino d) {
        auto r = fm::crear_enlace_pdf(b, 0, c, d);
        EXPECT_TRUE(r) << r.error().texto();
        return r ? *r : b;
    };
    pdf = con(pdf, caja_sobre(ws, {"web"}), {fm::Destino::Url{"https://ejemplo.es/"}});
    pdf = con(pdf, caja_sobre(ws, {"lunes", "a", "viernes."}), {fm::Destino::Pagina{0, std::nullopt}});
    pdf = con(pdf, caja_sobre(ws, {"dirección"}), {fm::Destino::Url{"mailto:ana@ejemplo.es"}});
    return pdf;
}

}  // namespace

TEST(EnlacesDelParrafo, SiguenASusPalabras) {
    fijar_entorno_fuentes();
    const std::string pdf = con_enlaces();
    const auto zonas_antes = zonas_de_enlaces(pdf);
    {
        auto ws = palabras_vistas(pdf);
        auto zs = zonas_de_enlaces(pdf);
        ASSERT_EQ(zs.size(), 3u);
        ASSERT_EQ(cubiertas(ws, zs[0]), "web");
        ASSERT_EQ(cubiertas(ws, zs[1]), "lunes a viernes.");
        ASSERT_EQ(cubiertas(ws, zs[2]), "dirección");
    }
    struct Caso {
        const char* nombre;
        std::string texto;
        std::vector<std::string> esperadas;  // lo que cubre cada enlace después; "=": no se mueve
        std::size_t zonas_segundo;           // zonas del enlace partido
        std::vector<std::string> avisos;
    } casos[] = {
        // Más palabras delante: «web» se corre y «lunes a viernes.» se parte entre dos líneas;
        // el párrafo crece una línea y «dirección» baja con él.
        {"se corren y se parten",
         "Consulta el catálogo completo de este año en la sede o visita nuestra web para más datos. Los pedidos "
         "se atienden de lunes a viernes.",
         {"web", "lunes a viernes.", "dirección"}, 2, {}},
        // Sin «web»: ese enlace se queda donde estaba y se dice; el otro sigue a los suyos.
        {"sin sus palabras",
         "Consulta el catálogo en la sede o visita nuestra tienda para más datos. Los pedidos se atienden de "
         "lunes a viernes.",
         {"=", "lunes a viernes.", "dirección"}, 1,
         {"el enlace a https://ejemplo.es/ ya no tiene sus palabras («web»): sigue donde estaban"}},
        {"parte de sus palabras",
         "Consulta el catálogo en la sede o visita nuestra web para más datos. Los pedidos se atienden de lunes a "
         "jueves.",
         {"web", "lunes a", "dirección"}, 1, {"el enlace a la página 1 ha perdido parte de sus palabras («viernes.»)"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        auto r = editar_parrafo_pdf(prueba::pdfium(), pdf, 0, 0, c.texto, {});
        ASSERT_TRUE(r) << r.error().texto();
        EXPECT_EQ(r->second.avisos, c.avisos);
        auto ws = palabras_vistas(r->first);
        auto zs = zonas_de_enlaces(r->first);
        ASSERT_EQ(zs.size(), 3u);
        for (std::size_t k = 0; k < 3; ++k) {
            if (c.esperadas[k] == "=")
                EXPECT_EQ(zs[k], zonas_antes[k]) << k;
            else
                EXPECT_EQ(cubiertas(ws, zs[k]), c.esperadas[k]) << k;
        }
        EXPECT_EQ(zs[1].size(), c.zonas_segundo);
        auto [rc, check] = con_archivo("qpdf --check", r->first, "check.pdf");
        EXPECT_EQ(rc, 0) << check;
    }
}
