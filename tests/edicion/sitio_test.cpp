// El texto nuevo de un párrafo editado se pinta donde se pintaba el viejo: en su sitio del
// orden del contenido, sin heredar el estado de texto ni la CTM que rigen allí.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "motor/base/formato.hpp"
#include "motor/edicion/analisis/parrafos.hpp"
#include "motor/edicion/parrafo.hpp"
#include "tests/edicion/a_mano.hpp"
#include "tests/edicion/comun.hpp"

using namespace brevian;
using namespace brevian::motor;
using namespace prueba;

namespace {

const char* kRecursos = "<< /Font << /F1 5 0 R >> >>";
const char* kHelvetica = "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";

std::string pagina(const std::string& contenido, const std::string& recursos = kRecursos) {
    auto cuerpos = pagina_a_mano(recursos, contenido);
    cuerpos.push_back(kHelvetica);
    return armar_pdf(cuerpos);
}

std::vector<ParrafoTexto> parrafos(const std::string& bytes) {
    auto doc = pdfium::Documento::abrir(prueba::pdfium(), std::make_shared<const std::string>(bytes));
    if (!doc) {
        ADD_FAILURE() << doc.error().texto();
        return {};
    }
    auto pg = pdfium::Pagina::cargar(*doc, 0);
    if (!pg) {
        ADD_FAILURE() << pg.error().texto();
        return {};
    }
    auto ps = parrafos_de_pagina(*pg);
    if (!ps) ADD_FAILURE() << ps.error().texto();
    return ps.value_or(std::vector<ParrafoTexto>{});
}

// Grises (0 negro, 255 blanco) de un recorte de la página a 72 ppp; (x, y) arriba a la
// izquierda en puntos desde la esquina superior.
std::vector<uint8_t> grises(const std::string& bytes, int x, int y, int w, int h) {
    fs::path base = carpeta_temporal() / "sitio";
    auto [rc, out] = con_archivo("pdftoppm -r 72 -gray -singlefile" + formatear(" -x {} -y {} -W {} -H {}", x, y, w, h),
                                 bytes, "sitio.pdf", " " + base.string());
    EXPECT_EQ(rc, 0) << out;
    std::string pgm = leer(base.string() + ".pgm");
    // P5\n<w> <h>\n255\n<datos>
    std::size_t p = 0;
    for (int campos = 0; campos < 4 && p < pgm.size(); ++p)
        if (pgm[p] == '\n' || pgm[p] == ' ') ++campos;
    if (pgm.size() < p + static_cast<std::size_t>(w * h)) {
        ADD_FAILURE() << "recorte incompleto";
        return {};
    }
    return {pgm.begin() + static_cast<std::ptrdiff_t>(p), pgm.begin() + static_cast<std::ptrdiff_t>(p + w * h)};
}

int oscuros(const std::vector<uint8_t>& g) {
    int n = 0;
    for (uint8_t v : g) n += v < 128;
    return n;
}

class Sitio : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fijar_entorno_fuentes(); }
};

// El estado de texto y la CTM que rigen en el sitio del párrafo no cambian dónde ni cómo se
// pinta el texto nuevo, y el texto de después, que sí los usa, sigue igual.
TEST_F(Sitio, ElTextoNuevoCaeDondeLoPusoLaMaquetacion) {
    const std::string kNuevo = "Texto nuevo del primer parrafo";
    struct Caso {
        const char* nombre;
        std::string contenido;
    };
    const std::string primero = "(Primer parrafo de prueba con algunas palabras.) Tj ET ";
    const std::string segundo = "BT /F1 10 Tf 72 600 Td (Otro parrafo de abajo.) Tj ET";
    const Caso casos[] = {
        {"limpio", "BT /F1 10 Tf 72 700 Td " + primero + segundo},
        {"estado de texto", "2 Tc 6 Tw 150 Tz 5 Ts 3 Tr BT /F1 10 Tf 72 700 Td " + primero + segundo},
        {"ctm", "q 2 0 0 2 0 0 cm BT /F1 5 Tf 36 350 Td " + primero + "BT /F1 5 Tf 36 300 Td (Otro parrafo de abajo.) Tj ET Q"},
        {"ctm girada y estado", "q 0 1 -1 0 612 0 cm 1 0 0 1 0 0 cm 4 Tc 80 Tz 2 Tr q 0 -1 1 0 0 612 cm "
                                "BT /F1 10 Tf 72 700 Td " + primero + segundo + " Q Q"},
    };
    std::optional<LineaTexto> referencia;
    int tinta_referencia = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        std::string b = pagina(c.contenido);
        auto antes = parrafos(b);
        ASSERT_EQ(antes.size(), 2u);
        auto r = editar_parrafo_pdf(prueba::pdfium(), b, 0, 0, kNuevo, {});
        ASSERT_TRUE(r) << r.error().texto();
        auto [rc, check] = con_archivo("qpdf --check", r->first, "sitio-check.pdf");
        EXPECT_EQ(rc, 0) << check;
        auto despues = parrafos(r->first);
        ASSERT_EQ(despues.size(), 2u);
        EXPECT_EQ(cadena_de_parrafo(despues[0]), kNuevo);
        ASSERT_EQ(despues[0].lineas.size(), 1u);
        const LineaTexto& l = despues[0].lineas[0];
        EXPECT_NEAR(l.base, r->second.primera_base, 0.05f);
        EXPECT_NEAR(l.base, antes[0].lineas[0].base, 0.05f);  // la elevación del viejo se ve
        EXPECT_NEAR(l.izquierda, 72, 0.3f);
        EXPECT_NEAR(l.tamano, 10, 0.05f);
        // El de abajo, con su estado, no cambia.
        EXPECT_EQ(cadena_de_parrafo(despues[1]), cadena_de_parrafo(antes[1]));
        EXPECT_NEAR(despues[1].lineas[0].base, antes[1].lineas[0].base, 0.01f);
        EXPECT_NEAR(despues[1].lineas[0].izquierda, antes[1].lineas[0].izquierda, 0.01f);
        EXPECT_NEAR(despues[1].lineas[0].derecha, antes[1].lineas[0].derecha, 0.01f);
        // Mismo ancho y misma tinta que sin nada en el sitio (sin Tz, Tc, Tw ni Tr de allí).
        int tinta = oscuros(grises(r->first, 70, 792 - 720, 300, 28));
        if (!referencia) {
            referencia = l;
            tinta_referencia = tinta;
            ASSERT_GT(tinta, 100);
            continue;
        }
        EXPECT_NEAR(l.derecha, referencia->derecha, 0.3f);
        EXPECT_NEAR(static_cast<double>(tinta), tinta_referencia, 0.1 * tinta_referencia);
    }
}

// Lo que se dibujaba encima del párrafo sigue encima del texto nuevo; el párrafo viejo ya no
// se ve y el texto de debajo del rectángulo sigue igual.
TEST_F(Sitio, UnRectanguloPintadoDespuesLoSigueTapando) {
    struct Caso {
        const char* nombre;
        std::string contenido;
    };
    const std::string rect = " 0.8 g 60 690 300 25 re f 0 g ";
    const Caso casos[] = {
        // El párrafo abre su bloque: el texto nuevo entra justo antes de ese BT.
        {"bloque propio", "BT /F1 10 Tf 72 700 Td (Primer parrafo tapado por un rectangulo.) Tj ET" + rect +
                              "BT /F1 10 Tf 72 600 Td (Otro parrafo de abajo.) Tj ET"},
        // Otro texto antes en el mismo bloque: entra tras su ET, antes del rectángulo.
        {"bloque compartido", "BT /F1 10 Tf 72 740 Td (Titulo de arriba) Tj 0 -40 Td "
                              "(Primer parrafo tapado por un rectangulo.) Tj ET" + rect +
                              "BT /F1 10 Tf 72 600 Td (Otro parrafo de abajo.) Tj ET"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        std::string b = pagina(c.contenido);
        auto antes = parrafos(b);
        std::size_t indice = antes.size() == 3 ? 1 : 0;
        ASSERT_EQ(cadena_de_parrafo(antes.at(indice)), "Primer parrafo tapado por un rectangulo.");
        // El rectángulo tapa el párrafo: dentro todo es el gris del rectángulo.
        auto dentro = grises(b, 62, 792 - 713, 296, 21);
        ASSERT_FALSE(dentro.empty());
        EXPECT_EQ(*std::min_element(dentro.begin(), dentro.end()), 204);

        auto r = editar_parrafo_pdf(prueba::pdfium(), b, 0, indice, "Otro texto que sigue tapado", {});
        ASSERT_TRUE(r) << r.error().texto();
        auto [rc, check] = con_archivo("qpdf --check", r->first, "sitio-check.pdf");
        EXPECT_EQ(rc, 0) << check;
        auto despues = parrafos(r->first);
        ASSERT_EQ(despues.size(), antes.size());
        EXPECT_EQ(cadena_de_parrafo(despues[indice]), "Otro texto que sigue tapado");
        EXPECT_NEAR(despues[indice].lineas[0].base, 700, 0.05f);
        EXPECT_NEAR(despues[indice].lineas[0].izquierda, 72, 0.3f);
        for (std::size_t i = 0; i < antes.size(); ++i)
            if (i != indice) {
                EXPECT_EQ(cadena_de_parrafo(despues[i]), cadena_de_parrafo(antes[i]));
                EXPECT_NEAR(despues[i].lineas[0].base, antes[i].lineas[0].base, 0.01f);
            }
        dentro = grises(r->first, 62, 792 - 713, 296, 21);
        ASSERT_FALSE(dentro.empty());
        EXPECT_EQ(*std::min_element(dentro.begin(), dentro.end()), 204);
        // Fuera del rectángulo, el texto de debajo se sigue viendo.
        EXPECT_GT(oscuros(grises(r->first, 70, 792 - 612, 150, 16)), 50);
    }
}

// Con la CTM del sitio sin inversa (aquí anulada por un Q dentro del bloque, que PDFium
// respeta), el texto nuevo se queda al final de la página, visible y en su sitio.
TEST_F(Sitio, SinSitioUtilElTextoQuedaAlFinal) {
    std::string b = pagina("q 0 0 0 0 0 0 cm BT Q /F1 10 Tf 72 700 Td (Primer parrafo de prueba.) Tj ET "
                           "BT /F1 10 Tf 72 600 Td (Otro parrafo de abajo.) Tj ET");
    ASSERT_EQ(parrafos(b).size(), 2u);
    auto r = editar_parrafo_pdf(prueba::pdfium(), b, 0, 0, "Texto nuevo en su sitio", {});
    ASSERT_TRUE(r) << r.error().texto();
    auto [rc, check] = con_archivo("qpdf --check", r->first, "sitio-check.pdf");
    EXPECT_EQ(rc, 0) << check;
    auto despues = parrafos(r->first);
    ASSERT_EQ(despues.size(), 2u);
    EXPECT_EQ(cadena_de_parrafo(despues[0]), "Texto nuevo en su sitio");
    EXPECT_NEAR(despues[0].lineas[0].base, 700, 0.05f);
    EXPECT_NEAR(despues[0].lineas[0].izquierda, 72, 0.3f);
    EXPECT_EQ(cadena_de_parrafo(despues[1]), "Otro parrafo de abajo.");
    EXPECT_GT(oscuros(grises(r->first, 70, 792 - 712, 200, 16)), 100);
}

// Un texto nuevo opaco en un sitio donde rige una opacidad de 0,3 se pinta opaco; el texto
// de después sigue con la suya.
TEST_F(Sitio, LaOpacidadDelSitioNoSeHereda) {
    std::string b = pagina("/GS1 gs BT /F1 10 Tf 72 700 Td (Primer parrafo casi transparente.) Tj ET "
                           "BT /F1 10 Tf 72 600 Td (Otro parrafo de abajo.) Tj ET",
                           "<< /Font << /F1 5 0 R >> /ExtGState << /GS1 << /Type /ExtGState /ca 0.3 /CA 0.3 >> >> >>");
    EXPECT_EQ(oscuros(grises(b, 70, 792 - 712, 300, 16)), 0);
    TramoNuevo t;
    t.texto = "Texto nuevo bien opaco";
    t.modelo = 0;
    t.color = {0, 0, 0, 255};
    auto r = editar_parrafo_rico_pdf(prueba::pdfium(), b, 0, 0, {t}, {});
    ASSERT_TRUE(r) << r.error().texto();
    auto [rc, check] = con_archivo("qpdf --check", r->first, "sitio-check.pdf");
    EXPECT_EQ(rc, 0) << check;
    auto despues = parrafos(r->first);
    ASSERT_EQ(despues.size(), 2u);
    EXPECT_EQ(cadena_de_parrafo(despues[0]), "Texto nuevo bien opaco");
    EXPECT_GT(oscuros(grises(r->first, 70, 792 - 712, 300, 16)), 100);
    EXPECT_EQ(oscuros(grises(r->first, 70, 792 - 612, 300, 16)), 0);
}

}  // namespace
