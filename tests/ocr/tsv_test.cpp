// Lectura del TSV, paso a puntos, idiomas instalados y resolución aceptada.
#include <cmath>
#include <limits>

#include "tests/ocr/comun.hpp"

namespace {

using namespace prueba;

TEST(Tsv, SoloFilasDePalabraConTexto) {
    std::string tsv = cabecera_tsv();
    // This row has level 4 instead of 5, so it gives no word; a row also needs at least twelve
    // columns and text that is not blank, which leaves two of the five.
    tsv += "4\t1\t1\t1\t1\t0\t10\t10\t100\t20\t-1\t\n";                 // línea
    tsv += "5\t1\t1\t1\t1\t1\t10\t10\t100\t20\t91.5\n";                // 11 columnas
    tsv += "5\t1\t1\t1\t1\t2\t10\t10\t100\t20\t90\t   \n";             // solo espacios
    // The left edge abc is not a number and becomes 0. The text is column twelve, trimmed at both
    // ends; the thirteenth column is dropped and takes the carriage return with it.
    tsv += "5\t1\t2\t3\t4\t3\tabc\t7\t8\t9\t59.99\t  Año \textra\r\n";  // 13 columnas, CRLF
    // Block +7 reads as 7, while 99999999999 is too large for its field and x is no number, so
    // paragraph and line become 0. The stray byte FF comes back as U+FFFD.
    tsv += "5\t1\t+7\t99999999999\tx\t4\t1.5\t2\t3\t4\t60\tpe\xffz";     // sin \n final
    auto v = bo::palabras_de_tsv(tsv);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0], (bo::PalabraOcr{"Año", 0, 7, 8, 9, 59.99f, 2, 3, 4}));
    EXPECT_EQ(v[1], (bo::PalabraOcr{"pe\xEF\xBF\xBDz", 1.5f, 2, 3, 4, 60, 7, 0, 0}));
    // La primera línea se descarta sea lo que sea.
    EXPECT_TRUE(bo::palabras_de_tsv(fila_tsv("uno", 1, 1, 1, 1)).empty());
    EXPECT_EQ(bo::palabras_de_tsv(fila_tsv("uno", 1, 1, 1, 1) + fila_tsv("dos", 1, 1, 1, 1)).size(), 1u);
    EXPECT_TRUE(bo::palabras_de_tsv("").empty());
}

TEST(Tsv, PixelesAPuntos) {
    // Página de 612 × 792 vista a 1275 × 1650 píxeles (150 ppp): 0.48 puntos por píxel.
    std::vector<bo::PalabraOcr> p{{"Hola", 150, 150, 300, 50, 88, 1, 2, 3}};
    auto v = bo::palabras_a_puntos(p, 612.0f / 1275, 792.0f / 1650, 792);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].texto, "Hola");
    EXPECT_NEAR(v[0].caja[0], 72, 1e-3);
    // Pixels count down from the top, points up from the bottom: the word ends at pixel row 150 +
    // 50 = 200, or 96 points down, so its lower edge is 696.
    EXPECT_NEAR(v[0].caja[1], 792 - 96, 1e-3);
    EXPECT_NEAR(v[0].caja[2], 216, 1e-3);
    EXPECT_NEAR(v[0].caja[3], 720, 1e-3);
    EXPECT_EQ(v[0].bloque, 1u);
    EXPECT_EQ(v[0].parrafo, 2u);
    EXPECT_EQ(v[0].linea, 3u);
    EXPECT_EQ(v[0].confianza, 88);
}

TEST(Idiomas, CodigosDeUnaLista) {
    // The suffix match is case sensitive, osd is left out and a name that is not valid UTF-8 is
    // dropped. A bare suffix still yields an empty code.
    EXPECT_EQ(bo::idiomas_ocr({"spa.traineddata", "osd.traineddata", "eng.traineddata", "LEEME", "fra.TRAINEDDATA",
                               ".traineddata", "x\xff.traineddata", "configs"}),
              (std::vector<std::string>{"spa", "eng", ""}));
}

TEST(Idiomas, DelDirectorioDeModelos) {
    Banco b;
    fs::path d = b.raiz / "modelos";
    // A directory counts as a model too, since only the ending of the name matters.
    fs::create_directories(d / "dir.traineddata");
    for (auto n : {"spa.traineddata", "osd.traineddata", "ell.traineddata"}) escribir_archivo_prueba(d / n, "x");
    setenv("BREVIAN_TESSDATA", d.c_str(), 1);
    auto v = bo::idiomas_instalados();
    std::sort(v.begin(), v.end());
    EXPECT_EQ(v, (std::vector<std::string>{"dir", "ell", "spa"}));
    setenv("BREVIAN_TESSDATA", (b.raiz / "no-existe").c_str(), 1);
    EXPECT_TRUE(bo::idiomas_instalados().empty());
    unsetenv("BREVIAN_TESSDATA");
    EXPECT_EQ(bo::directorio_tessdata(), fs::path("/usr/share/tesseract-ocr/5/tessdata"));
}

TEST(Resolucion, SeRechazaLoNoPositivoYSeAcotaElResto) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // NaN needs its own case: it fails ordered comparisons, so a plain v <= 0 check would let it
    // through.
    for (float v : {0.0f, -1.0f, nan, inf, -inf}) {
        auto r = bo::acotar_ppp(v);
        ASSERT_FALSE(r) << v;
        EXPECT_EQ(r.error().texto(), "la resolución del OCR debe ser un número mayor que 0 (ppp)");
    }
    struct Caso {
        float pedido, usado;
    } casos[] = {{300, 300}, {300.9f, 300.9f}, {1e5f, bo::kPppMaximo}, {10, bo::kPppMinimo}, {0.001f, bo::kPppMinimo}};
    for (auto c : casos) {
        auto r = bo::acotar_ppp(c.pedido);
        ASSERT_TRUE(r) << c.pedido;
        EXPECT_EQ(*r, c.usado) << c.pedido;
    }
}

TEST(Resolucion, TiempoSegunPixeles) {
    EXPECT_EQ(bo::tiempo_para_pixeles(0), std::chrono::seconds(60));
    // 40 million pixels add 800 seconds to the base of 60, which is one second per 50,000 pixels.
    EXPECT_EQ(bo::tiempo_para_pixeles(40'000'000), std::chrono::seconds(60 + 800));
}

}  // namespace
