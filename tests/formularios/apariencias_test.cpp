// Apariencias de los valores de campo y de las casillas y botones de opción nuevos.
#include <gtest/gtest.h>

#include "motor/formularios/apariencias.hpp"
#include "motor/paginas/capas.hpp"
#include "tests/formularios/util.hpp"

using namespace brevian;
using namespace brevian::motor::formularios;

namespace {

// Campo y widget en un solo diccionario (objeto 4) con esas claves; `formulario` va en /AcroForm.
pdf::Documento con_campo(const std::string& claves, const std::string& formulario = "") {
    // Objects are numbered by their position in this list, which the references 2 0 R, 3 0 R and 4
    // 0 R rely on. Numbers from 5 up stay free, so a test can add object 5 itself with fijar.
    return prueba::abrir_pdf(prueba::armar_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] " + formulario + " >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
        "<< /FT /Tx /T (t) /Subtype /Widget " + claves + " >>",
    }));
}

// `dic` is a plain pointer obtained from the document given to dibujar, so it is used only while
// that document is alive. It stays null when drawing failed.
struct Apariencia {
    std::string contenido;
    const pdf::Diccionario* dic = nullptr;
};

// Passes {4, 0} as both field and widget because con_campo merges the two in one object. An error
// is recorded as a test failure and an empty Apariencia comes back, so the calling test keeps
// running.
Apariencia dibujar(pdf::Documento& doc, const std::string& texto, bool multilinea = false) {
    auto id = apariencia_valor_campo(doc, {4, 0}, {4, 0}, texto, multilinea);
    if (!id) {
        ADD_FAILURE() << id.error().texto();
        return {};
    }
    return {prueba::datos_flujo(doc, *id), doc.diccionario(*id)};
}

std::string cuerpo(const std::string& contenido) {
    // Lo que va entre el color y ET: las líneas de texto.
    auto i = contenido.find("Tf\n");
    // i + 3 skips "Tf\n" and lands on the colour line; the line break after it marks where the
    // text starts. With size, colour, one Tm line and ET, only the Tm line is returned, its final
    // line break included.
    i = contenido.find('\n', i + 3) + 1;
    return contenido.substr(i, contenido.find("ET\n") - i);
}

}  // namespace

TEST(Apariencias, AnchoHelvetica) {
    // Three capitals at 0.68 each give 2.04; the second argument is the font size and scales the
    // sum.
    EXPECT_FLOAT_EQ(ancho_texto_helvetica("ABC", 1), 2.04f);
    EXPECT_FLOAT_EQ(ancho_texto_helvetica("", 12), 0);
    EXPECT_FLOAT_EQ(ancho_texto_helvetica("Il1 ", 10), (0.32f + 0.24f + 0.556f + 0.32f) * 10);
    // Widths go by character, not by byte: É and é take two bytes each in UTF-8 but add a single
    // term.
    EXPECT_FLOAT_EQ(ancho_texto_helvetica("MwÉé", 1), 0.85f + 0.85f + 0.68f + 0.54f);
}

TEST(Apariencias, EstructuraDelFlujo) {
    auto doc = con_campo("/Rect [0 0 100 20]");
    Apariencia a = dibujar(doc, "");
    // The clip leaves 1 unit free on each side, so 100 × 20 becomes 98 × 18. With no /DA the size
    // is automatic: (20 − 4) / 1.15 is about 13.9, held at 12. The baseline is then 20 / 2 − 0.36
    // × 12 = 5.68.
    EXPECT_EQ(a.contenido,
              "/Tx BMC\nq\n1 1 98 18 re W n\nBT\n/BrvHelv 12 Tf\n0 g\n1 0 0 1 2 5.68 Tm () Tj\nET\nQ\nEMC\n");
    ASSERT_TRUE(a.dic);
    std::vector<std::string> claves;
    for (const auto& [k, v] : *a.dic) claves.push_back(k);
    // The vector compares order as well as presence. An unrotated field carries no /Matrix.
    EXPECT_EQ(claves, (std::vector<std::string>{"Type", "Subtype", "BBox", "Resources", "Length"}));
    const auto& bbox = *a.dic->obtener("BBox")->como_array();
    EXPECT_TRUE(bbox[0].es_entero());
    EXPECT_TRUE(bbox[2].es_real());
    const auto* fuente = a.dic->obtener("Resources")->como_diccionario()->obtener("Font")->como_diccionario()->obtener("BrvHelv");
    EXPECT_EQ(*fuente->como_diccionario(), recursos_fuente_campo());
}

// Tamaño, color, alineación, peine, varias líneas, contraseña y giro.
TEST(Apariencias, Casos) {
    // Height 10 gives the automatic size (10 − 4) / 1.15 = 5.217, and height 0 stops at the
    // minimum of 4. In single-line rows the baseline is half the height minus 0.36 times the size:
    // 10 − 0.36 × 9 = 6.76 for size 9.
    struct Caso {
        // The /DA is looked for in the field, then its ancestors, then the form. The last colour
        // operator in it counts, so 0.5 g loses to 0 0 1 rg. A size that is not a number falls
        // back to the automatic one, and the font is replaced by BrvHelv in every row.
        std::string claves, formulario, texto;
        // With several lines the first baseline is height − 2 − size, 50 − 2 − 10 = 38, and each
        // next one drops 1.15 × size, 11.5. An empty paragraph still takes its line.
        bool multilinea;
        std::string tf;      // línea del tamaño
        std::string color;   // línea del color
        // "ABC" at size 10 measures 20.4, so /Q 2 starts at 100 − 2 − 20.4 = 77.6 and /Q 1 at (100
        // − 20.4) / 2 = 39.8. "ABCDE" measures 34 and in a box of 20 starts at 20 − 2 − 34 = −16.
        std::string lineas;  // líneas de texto
    };
    // In the comb row, 50 / 5 gives cells of 10 and each 6.8 wide letter is centred at 1.6 from
    // the cell's edge; /MaxLen drops F and G. A password draws one asterisk per character. A
    // character the font's encoding lacks, such as the arrow, becomes a question mark, while the
    // euro is written as \200.
    const Caso casos[] = {
        {"/Rect [0 0 100 10]", "", "", false, "/BrvHelv 5.217 Tf", "0 g", "1 0 0 1 2 3.122 Tm () Tj\n"},
        {"/Rect [0 0 100 20] /DA (0.5 g /Helv 9 Tf 0 0 1 rg)", "", "ABC", false, "/BrvHelv 9 Tf", "0 0 1 rg",
         "1 0 0 1 2 6.76 Tm (ABC) Tj\n"},
        {"/Rect [0 0 100 20]", "/DA (/Helv 11 Tf 1 0 0 0 k)", "x", false, "/BrvHelv 11 Tf", "1 0 0 0 k",
         "1 0 0 1 2 6.04 Tm (x) Tj\n"},
        // El /DA que no es cadena se salta; el del antecesor gana al del formulario.
        {"/Rect [0 0 100 20] /DA 5", "/DA (/Helv 11 Tf)", "", false, "/BrvHelv 11 Tf", "0 g",
         "1 0 0 1 2 6.04 Tm () Tj\n"},
        {"/Rect [0 0 100 20] /Parent 5 0 R", "/DA (/Helv 11 Tf)", "", false, "/BrvHelv 7 Tf", "0 g",
         "1 0 0 1 2 7.48 Tm () Tj\n"},
        {"/Rect [0 0 100 20] /DA (/Helv x Tf)", "", "", false, "/BrvHelv 12 Tf", "0 g", "1 0 0 1 2 5.68 Tm () Tj\n"},
        {"/Rect [0 0 100 20] /DA (/Helv 10 Tf) /Q 2", "", "ABC", false, "/BrvHelv 10 Tf", "0 g",
         "1 0 0 1 77.6 6.4 Tm (ABC) Tj\n"},
        {"/Rect [0 0 100 20] /DA (/Helv 10 Tf) /Q 1", "", "ABC", false, "/BrvHelv 10 Tf", "0 g",
         "1 0 0 1 39.8 6.4 Tm (ABC) Tj\n"},
        // Más ancho que la caja a la derecha: x negativa, la recorta el W n.
        {"/Rect [0 0 20 20] /DA (/Helv 10 Tf) /Q 2", "", "ABCDE", false, "/BrvHelv 10 Tf", "0 g",
         "1 0 0 1 -16 6.4 Tm (ABCDE) Tj\n"},
        {"/Rect [0 0 50 20] /DA (/Helv 10 Tf) /Ff 16777216 /MaxLen 5", "", "ABCDEFG", false, "/BrvHelv 10 Tf", "0 g",
         "1 0 0 1 1.6 6.4 Tm (A) Tj\n1 0 0 1 11.6 6.4 Tm (B) Tj\n1 0 0 1 21.6 6.4 Tm (C) Tj\n"
         "1 0 0 1 31.6 6.4 Tm (D) Tj\n1 0 0 1 41.6 6.4 Tm (E) Tj\n"},
        {"/Rect [0 0 100 50]", "", "a\n\nb", true, "/BrvHelv 10 Tf", "0 g",
         "1 0 0 1 2 38 Tm (a) Tj\n1 0 0 1 2 26.5 Tm () Tj\n1 0 0 1 2 15 Tm (b) Tj\n"},
        // Palabras juntadas mientras caben en 100 − 4; la primera de cada línea sin mirar.
        {"/Rect [0 0 100 50] /DA (/Helv 10 Tf)", "", "uno dos tres cuatro cinco seis", true, "/BrvHelv 10 Tf",
         "0 g", "1 0 0 1 2 38 Tm (uno dos tres cuatro) Tj\n1 0 0 1 2 26.5 Tm (cinco seis) Tj\n"},
        {"/Rect [0 0 100 20] /DA (/Helv 10 Tf) /Ff 8192", "", "abc", false, "/BrvHelv 10 Tf", "0 g",
         "1 0 0 1 2 6.4 Tm (***) Tj\n"},
        {"/Rect [0 0 100 20] /DA (/Helv 10 Tf)", "", "€→", false, "/BrvHelv 10 Tf", "0 g",
         "1 0 0 1 2 6.4 Tm (\\200?) Tj\n"},
        {"", "", "", false, "/BrvHelv 4 Tf", "0 g", "1 0 0 1 2 -1.44 Tm () Tj\n"},
    };
    for (const auto& c : casos) {
        auto doc = con_campo(c.claves, c.formulario);
        // The parent is not among the objects con_campo writes, so it has to be added before
        // drawing.
        if (c.claves.find("/Parent 5 0 R") != std::string::npos) {
            pdf::Diccionario padre;
            padre.fijar("DA", pdf::Objeto::literal("/Helv 7 Tf"));
            doc.fijar({5, 0}, pdf::Objeto(padre));
        }
        Apariencia a = dibujar(doc, c.texto, c.multilinea);
        EXPECT_NE(a.contenido.find("\n" + c.tf + "\n" + c.color + "\n"), std::string::npos) << c.claves << "\n" << a.contenido;
        EXPECT_EQ(cuerpo(a.contenido), c.lineas) << c.claves;
    }
    auto vacio = con_campo("");
    // With no /Rect the box is 0 × 0 and taking 1 from each side leaves −2.
    EXPECT_NE(dibujar(vacio, "").contenido.find("1 1 -2 -2 re W n"), std::string::npos);
}

TEST(Apariencias, Giro) {
    // A quarter turn draws in a box with the sides swapped, 20 × 100, and the matrix turns it back
    // to 100 × 20. At 180 the sides stay and (x, y) goes to (100 − x, 20 − y). −90 and 270 must
    // give the same result.
    struct Caso {
        int r;
        std::string bbox, matriz;
    };
    const Caso casos[] = {
        {90, "[0 0 20 100]", "[0 1 -1 0 20 0]"},
        {180, "[0 0 100 20]", "[-1 0 0 -1 100 20]"},
        {-90, "[0 0 20 100]", "[0 -1 1 0 0 100]"},
        {270, "[0 0 20 100]", "[0 -1 1 0 0 100]"},
    };
    // Formatting each element as a number makes 20 and 20.0 compare equal, whichever type the
    // array holds.
    auto texto = [](const pdf::Objeto& o) {
        std::string s = "[";
        for (const auto& x : *o.como_array()) s += (s.size() > 1 ? " " : "") + motor::formatear_numero(static_cast<float>(*x.como_numero()));
        return s + "]";
    };
    for (const auto& c : casos) {
        auto doc = con_campo("/Rect [0 0 100 20] /DA (/Helv 10 Tf) /MK << /R " + std::to_string(c.r) + " >>");
        Apariencia a = dibujar(doc, "x");
        EXPECT_EQ(texto(*a.dic->obtener("BBox")), c.bbox) << c.r;
        EXPECT_EQ(texto(*a.dic->obtener("Matrix")), c.matriz) << c.r;
        bool de_lado = c.r != 180;
        EXPECT_NE(a.contenido.find(de_lado ? "1 1 18 98 re" : "1 1 98 18 re"), std::string::npos) << c.r;
    }
}

TEST(Apariencias, ErrorSinWidget) {
    auto doc = con_campo("/Rect [0 0 10 10]");
    auto r = apariencia_valor_campo(doc, {4, 0}, {40, 0}, "x", false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "object ID 40 0 not found");
    // Here the object exists but is an integer, so the error must name the type found instead of a
    // missing object.
    doc.fijar({5, 0}, pdf::Objeto(int64_t{3}));
    r = apariencia_valor_campo(doc, {4, 0}, {5, 0}, "x", false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "object has wrong type; expected type Dictionary but found type Integer");
}

TEST(Apariencias, CamposNuevos) {
    auto doc = prueba::abrir_pdf(prueba::pdf_simple(1));
    auto contenido = [&](float w, float h, bool opcion, bool on) {
        return prueba::datos_flujo(doc, apariencia_campo_nuevo(doc, w, h, opcion, on));
    };
    EXPECT_EQ(contenido(12, 12, false, true),
              "q 0.4 G 0.8 w 0.5 0.5 11 11 re S\n0 G 1.6 w 1 J 2.4 6 m 5.04 3 l 9.6 9.36 l S\nQ\n");
    EXPECT_EQ(contenido(12, 12, false, false), "q 0.4 G 0.8 w 0.5 0.5 11 11 re S\nQ\n");
    std::string radio = contenido(12, 12, true, true);
    // Radius 12 / 2 − 1 = 5 around (6, 6) starts the circle at x = 11; the curve's control point
    // is 6 + 5 × 0.5523 = 8.761. The dot has 0.45 of that radius, 2.25, and starts at 8.25.
    EXPECT_TRUE(radio.starts_with("q 0.4 G 0.8 w 11 6 m 11 8.761 8.761 11 6 11 c")) << radio;
    EXPECT_NE(radio.find("\n0 g 8.25 6 m 8.25 7.243 7.243 8.25 6 8.25 c"), std::string::npos) << radio;
    EXPECT_TRUE(radio.ends_with(" c f\nQ\n"));
    // The fill operator belongs to the dot alone, so its absence shows that the button is off.
    EXPECT_EQ(contenido(12, 12, true, false).find(" f\n"), std::string::npos);
    // Más ancho que alto: radio 0.5 h − 1 centrado; 2 × 2: todo en el centro.
    EXPECT_TRUE(contenido(40, 10, true, false).starts_with("q 0.4 G 0.8 w 24 5 m"));
    EXPECT_TRUE(contenido(2, 2, true, false).starts_with("q 0.4 G 0.8 w 1 1 m 1 1 1 1 1 1 c"));
    auto a = apariencia_campo_nuevo(doc, 12, 12, false, true);
    auto b = apariencia_campo_nuevo(doc, 12, 12, false, true);
    // Two equal calls must create two objects, so changing one appearance cannot alter another
    // field.
    EXPECT_NE(a, b);
    std::vector<std::string> claves;
    for (const auto& [k, v] : *doc.diccionario(a)) claves.push_back(k);
    EXPECT_EQ(claves, (std::vector<std::string>{"Type", "Subtype", "BBox", "Length"}));
}
