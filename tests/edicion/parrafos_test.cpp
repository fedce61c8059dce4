// Análisis de párrafos y edición de un párrafo sobre páginas hechas con Ghostscript.
#include <gtest/gtest.h>

#include <cmath>

#include "motor/edicion/analisis/parrafos.hpp"
#include "motor/edicion/parrafo.hpp"
#include "tests/edicion/comun.hpp"
#include "tests/motor/pdf_prueba.hpp"
#include "tests/oficina/tramos_prueba.hpp"

using namespace brevian;
using namespace brevian::motor;
using namespace prueba;

namespace {

// Checks how the lines of a page are grouped into paragraphs and how one paragraph is rewritten
// while the rest of the page is kept. A PostScript page built from these strings is converted once
// for the suite; the tests then analyse it, edit a paragraph by index and analyse the returned
// bytes to compare both states. The indices follow the order title, justified, left-aligned, left
// column, right column, footer, so adding a block to the page shifts them. Command-line PDF tools
// give an independent view of several results, and the grouping rules are also tested on hand-made
// lines.
const char* kJustificado[] = {
    "La compañía presentó ayer su informe anual, en el que se detallan los resultados",
    "obtenidos durante el ejercicio y las líneas maestras de la estrategia para los próximos",
    "años, con especial atención a la expansión internacional y a la mejora de la eficiencia",
    "en todas las áreas de negocio.",
};
// Only the second string is drawn from here. The first is drawn piece by piece in several fonts,
// and those pieces must spell the same text because tests compare against this array.
const char* kIzquierda[] = {
    "El consejo de administración aprobó también la propuesta de dividendo,",
    "que se someterá a la junta general de accionistas en junio.",
};
const char* kColIzq[] = {"Columna izquierda con", "texto breve en tres", "líneas de ejemplo."};
const char* kColDer[] = {"Columna derecha con", "otro texto que ocupa", "también tres líneas."};

// Página densa: título centrado, párrafo justificado, párrafo a la izquierda con negrita y
// cursiva, dos columnas y un pie centrado. Fuentes: Liberation Serif (TrueType incrustada
// en subconjunto), Times y Helvetica (las de Ghostscript).
std::string pagina_densa() {
    // reenc copies a font without its FID and gives it a Latin-1 encoding, so accented letters can
    // be shown. jline shares the missing width among the spaces: a text 440 pt wide with 14
    // spaces, set to 468, gets 2 pt more at each. It divides by the number of spaces, so the
    // string needs at least one. cline starts half the text's width left of the given centre.
    std::string s = R"(%!PS
<< /PageSize [612 792] >> setpagedevice
/reenc { findfont dup length dict begin {1 index /FID ne {def} {pop pop} ifelse} forall
  /Encoding ISOLatin1Encoding def currentdict end definefont pop } def
/Cuerpo /LiberationSerif-Regular reenc
/Negra /LiberationSerif-Bold reenc
/Cursiva /Times-Italic reenc
/Titulo /Helvetica-Bold reenc
/Pie /Helvetica reenc
% x y ancho cadena jline: línea justificada al ancho
/jline { /s exch def /w exch def moveto /n 0 def s { 32 eq { /n n 1 add def } if } forall
  w s stringwidth pop sub n div 0 32 s widthshow } def
% x_centro y cadena cline
/cline { /s exch def exch s stringwidth pop 2 div sub exch moveto s show } def
/Titulo findfont 16 scalefont setfont
306 740 )" + ps("Informe anual de la compañía") + R"( cline
/Cuerpo findfont 11 scalefont setfont
)";
    // Baselines run 700, 686, 672 and 658, which is the 14 pt spacing the tests expect. The last
    // line is not stretched, as is usual in justified text.
    for (int i = 0; i < 4; ++i) {
        int y = 700 - 14 * i;
        if (i < 3)
            s += "72 " + std::to_string(y) + " 468 " + ps(kJustificado[i]) + " jline\n";
        else
            s += "72 " + std::to_string(y) + " moveto " + ps(kJustificado[i]) + " show\n";
    }
    // Each show carries on where the previous one ended, so the five pieces share a baseline and
    // make one line with regular, bold and italic runs.
    s += "72 620 moveto " + ps("El consejo de ") + " show /Negra findfont 11 scalefont setfont " +
         ps("administración") + " show /Cuerpo findfont 11 scalefont setfont " + ps(" aprobó también la ") +
         " show /Cursiva findfont 11 scalefont setfont " + ps("propuesta") +
         " show /Cuerpo findfont 11 scalefont setfont " + ps(" de dividendo,") + " show\n";
    s += "72 606 moveto " + ps(kIzquierda[1]) + " show\n";
    // Both columns use the same baselines, 560, 546 and 532, so only their horizontal position can
    // keep them apart as two paragraphs.
    for (int i = 0; i < 3; ++i) {
        int y = 560 - 14 * i;
        s += "72 " + std::to_string(y) + " moveto " + ps(kColIzq[i]) + " show\n";
    }
    for (int i = 0; i < 3; ++i) {
        int y = 560 - 14 * i;
        s += "340 " + std::to_string(y) + " moveto " + ps(kColDer[i]) + " show\n";
    }
    s += "/Pie findfont 9 scalefont setfont 306 100 " + ps("Página 1 de 1") + " cline\nshowpage\n";
    return s;
}

// Quita las etiquetas de subconjunto "ABCDEF+" de una lista de nombres.
std::string sin_etiquetas(std::string s) {
    // A plus sign closes a tag only if six characters come before it, they start the string or
    // follow a space, and the last of them is not a space. "ABCDEF+Times + GHIJKL+Arial" first
    // becomes "Times + GHIJKL+Arial"; the separator is kept because a space precedes it, and the
    // second tag then goes too. After an erase the position moves back with the text.
    for (std::size_t p = s.find('+'); p != std::string::npos; p = s.find('+', p + 1))
        if (p >= 6 && (p == 6 || s[p - 7] == ' ') && s[p - 1] != ' ') {
            s.erase(p - 6, 7);
            p -= 6;
        }
    return s;
}

// Joins lines with a single space, which is how the analysis is expected to join the lines of a
// paragraph. n must not exceed the length of the array.
std::string juntar(const char* const* l, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += (i ? " " : "") + std::string(l[i]);
    return r;
}

// Líneas de cuerpo 10 e interlineado 12 en la columna 72–300, un tramo cada una.
struct LineaCaso {
    const char* texto;
    // Left edge, right edge and baseline in points. Baselines fall going down the page, as in 700
    // and then 688.
    float x, derecha, base;
};

// Returns the number of lines in each paragraph found, so {2, 2} means four lines split in the
// middle. Widths are taken as given and not measured, which lets a case choose freely how much
// room a line leaves.
std::vector<std::size_t> lineas_por_parrafo(const std::vector<LineaCaso>& ls) {
    std::vector<LineaTexto> lineas;
    for (const auto& c : ls) {
        LineaTexto l;
        l.tramos.push_back(prueba::tramo_texto(c.texto, c.x, c.derecha, c.base, 10));
        l.base = c.base;
        l.izquierda = c.x;
        l.derecha = c.derecha;
        l.tamano = 10;
        lineas.push_back(std::move(l));
    }
    std::vector<std::size_t> r;
    for (const auto& p : agrupar_parrafos(std::move(lineas))) r.push_back(p.lineas.size());
    return r;
}

class Edicion : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. All tests read the same bytes and leave them
    // alone, since an edit returns its result as a new string.
    static void SetUpTestSuite() {
        fijar_entorno_fuentes();
        densa_ = new std::string(pdf_de_postscript("densa", pagina_densa()));
    }
    static void TearDownTestSuite() { delete densa_; }
    static const std::string& densa() { return *densa_; }

    // Lo que debe cumplir toda salida: estructura sana, fuente nueva incrustada en
    // subconjunto con ToUnicode, y el texto copiado igual al que se escribió.
    static void comprobar_salida(const std::string& bytes) {
        auto [rc, check] = con_archivo("qpdf --check", bytes);
        EXPECT_EQ(rc, 0) << check;
        auto [rc2, fuentes] = con_archivo("pdffonts", bytes);
        EXPECT_EQ(rc2, 0);
        bool hay = false;
        std::istringstream in(fuentes);
        // pdffonts prints the name first, so a plus sign at position 6 marks a subset tag such as
        // "ABCDEF+Name". The three "yes" stand for embedded, subset and ToUnicode. One matching
        // line is enough, because the page keeps its older fonts too.
        for (std::string l; std::getline(in, l);)
            if (l.find("CID TrueType") != std::string::npos && l.find("Identity-H       yes yes yes") != std::string::npos &&
                l.size() > 7 && l[6] == '+')
                hay = true;
        EXPECT_TRUE(hay) << fuentes;
    }

private:
    static inline std::string* densa_ = nullptr;
};

// Donde el productor acaba un párrafo sin dejar espacio (última línea corta, hueco algo mayor,
// sangría de primera línea) empieza otro; donde solo parte una línea, no.
TEST(Parrafos, CortesDelProductor) {
    // The column ends at 300. A line ending at 150 leaves room for the next word, "uno", so a new
    // paragraph starts. One ending at 270 leaves 30 pt, too little for "extraordinariamente", so
    // the text goes on. A final hyphen also means it goes on, even with 100 pt free.
    const char* lleno = "uno dos tres cuatro cinco seis siete ocho nueve diez once doce trece catorce";
    // In the gap case the step from 688 to 673 is 15 pt against the usual 12, enough to split. In
    // the indent cases the line before ends at 296, nearly full, so only the start at 90 instead
    // of 72 can cause the break. The centred lines all have their middle at 186, as (150 + 222) /
    // 2, and stay together although they are short.
    struct Caso {
        const char* nombre;
        std::vector<LineaCaso> lineas;
        std::vector<std::size_t> esperado;
    } casos[] = {
        {"última línea corta",
         {{lleno, 72, 300, 700}, {"fin del primero.", 72, 150, 688}, {lleno, 72, 300, 676}, {"fin.", 72, 100, 664}},
         {2, 2}},
        {"palabra que no cabía",
         {{lleno, 72, 300, 700}, {lleno, 72, 270, 688}, {"extraordinariamente largo", 72, 200, 676}},
         {3}},
        {"partida con guion",
         {{lleno, 72, 300, 700}, {"uno dos tres cuatro cinco sei-", 72, 200, 688}, {"s siete", 72, 110, 676}},
         {3}},
        {"hueco mayor",
         {{lleno, 72, 300, 700}, {lleno, 72, 300, 688}, {lleno, 72, 300, 673}, {lleno, 72, 300, 661}},
         {2, 2}},
        {"sangría de primera línea",
         {{lleno, 72, 300, 700}, {"extraordinariamente extraordinariamente", 72, 296, 688},
          {lleno, 90, 300, 676}, {lleno, 72, 300, 664}},
         {2, 2}},
        {"sangría tras una sola línea",
         {{"extraordinariamente extraordinariamente", 72, 296, 700}, {lleno, 90, 300, 688}, {lleno, 72, 300, 676}},
         {1, 2}},
        {"centradas", {{"título", 150, 222, 700}, {"de tres líneas", 120, 252, 688}, {"centradas", 160, 212, 676}}, {3}},
    };
    for (const auto& c : casos) EXPECT_EQ(lineas_por_parrafo(c.lineas), c.esperado) << c.nombre;
}

TEST_F(Edicion, ListaLosParrafosConSuTextoYAlineacion) {
    auto a = analizar(densa());
    auto t = a.textos;
    // Fatal, because the checks below index up to the sixth paragraph.
    ASSERT_EQ(t.size(), 6u) << ::testing::PrintToString(t);
    EXPECT_EQ(t[0], "Informe anual de la compañía");
    EXPECT_EQ(t[1], juntar(kJustificado, 4));
    EXPECT_EQ(t[2], juntar(kIzquierda, 2));
    EXPECT_EQ(t[3], juntar(kColIzq, 3));
    EXPECT_EQ(t[4], juntar(kColDer, 3));
    EXPECT_EQ(t[5], "Página 1 de 1");
    EXPECT_EQ(a.parrafos[0].alineacion, Alineacion::Centrada);
    EXPECT_EQ(a.parrafos[1].alineacion, Alineacion::Justificada);
    EXPECT_EQ(a.parrafos[2].alineacion, Alineacion::Izquierda);
    EXPECT_EQ(a.parrafos[5].alineacion, Alineacion::Centrada);
    EXPECT_EQ(a.parrafos[1].lineas.size(), 4u);
    EXPECT_NEAR(interlineado_de_parrafo(a.parrafos[1]), 14.0f, 0.01f);
    // Negrita y cursiva de los tramos del tercer párrafo.
    bool negrita = false, cursiva = false;
    // Both flags start false and are read from the run that holds the word, so a run that is
    // missing fails the test just as one with the wrong style does.
    for (const auto& t2 : a.parrafos[2].lineas[0].tramos) {
        if (t2.texto.find("administración") != std::string::npos) negrita = t2.negrita;
        if (t2.texto.find("propuesta") != std::string::npos) cursiva = t2.cursiva;
    }
    EXPECT_TRUE(negrita);
    EXPECT_TRUE(cursiva);
}

TEST_F(Edicion, CambiarUnaPalabraConservaElRestoDelTexto) {
    auto antes = analizar(densa());
    // The font listing of the untouched page, used below to show that an edit which keeps the font
    // adds none.
    auto [rc0, fuentes_antes] = con_archivo("pdffonts", densa(), "e.pdf");
    struct Caso {
        const char* palabra;
        bool conserva;  // la fuente del párrafo ya muestra todos sus caracteres
        const char* motivo;
    };
    // The first word uses only letters the embedded subset already has. The second brings three
    // characters it lacks, which forces a substitute for the regular runs while the bold and
    // italic ones keep their fonts.
    const Caso casos[] = {
        {"reparto,", true, nullptr},
        {"¡güisqui!", false, "la fuente incrustada (subconjunto) no contiene: !¡ü"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.palabra);
        std::string nuevo = "El consejo de administración aprobó también la propuesta de " + std::string(c.palabra) +
                            " que se someterá a la junta general de accionistas en junio.";
        auto r = editar_parrafo_pdf(prueba::pdfium(), densa(), 0, 2, nuevo, {});
        ASSERT_TRUE(r) << r.error().texto();
        EXPECT_TRUE(r->second.avisos.empty()) << ::testing::PrintToString(r->second.avisos);
        EXPECT_EQ(r->second.lineas_antes, 2u);
        // Lo que la página aún no mostraba en la fuente del párrafo, en orden.
        const std::vector<char32_t> ausentes = c.conserva ? std::vector<char32_t>() : std::vector<char32_t>{U'!', U'¡', U'ü'};
        // The order is by code point, U+0021, U+00A1 and U+00FC, and the text of the motive lists
        // them the same way.
        EXPECT_EQ(r->second.glifos_ausentes, ausentes);
        EXPECT_EQ(quitar_prefijo_subconjunto(r->second.fuente_original), "LiberationSerif-Regular");
        EXPECT_EQ(r->second.sustituida, !c.conserva);
        // Las palabras que siguen conservan su estilo (y con él su fuente).
        if (c.conserva) {
            EXPECT_EQ(sin_etiquetas(r->second.fuente_usada), "LiberationSerif-Regular + LiberationSerif-Bold + Times-Italic");
            EXPECT_FALSE(r->second.motivo);
            auto [rc, check] = con_archivo("qpdf --check", r->first);
            EXPECT_EQ(rc, 0) << check;
            auto [rc2, fuentes] = con_archivo("pdffonts", r->first);
            // Compares the complete listing, so a font that was added, dropped or renamed would
            // show up here.
            EXPECT_EQ(fuentes, fuentes_antes);  // ninguna fuente nueva
        } else {
            comprobar_salida(r->first);
            EXPECT_EQ(r->second.motivo.value_or(""), c.motivo);
            EXPECT_EQ(sin_etiquetas(r->second.fuente_usada),
                      "Liberation Serif Regular [LiberationSerif-Regular.ttf] + LiberationSerif-Bold + Times-Italic");
        }

        auto despues = analizar(r->first);
        auto ta = antes.textos, td = despues.textos;
        ASSERT_EQ(td.size(), ta.size()) << ::testing::PrintToString(td);
        for (std::size_t i = 0; i < ta.size(); ++i) {
            if (i != 2) {
                EXPECT_EQ(td[i], ta[i]) << i;
            }
        }
        EXPECT_EQ(td[2], nuevo);
        bool negrita = false, cursiva = false;
        // Each word must have its own style and not the other, which would catch styles that
        // slipped onto neighbouring words during the rewrite.
        for (const auto& t : despues.parrafos[2].lineas[0].tramos) {
            if (t.texto.find("administración") != std::string::npos) negrita = t.negrita && !t.cursiva;
            if (t.texto.find("propuesta") != std::string::npos) cursiva = t.cursiva && !t.negrita;
        }
        EXPECT_TRUE(negrita);
        EXPECT_TRUE(cursiva);
        // Segunda opinión: pdftotext ve las mismas palabras, con la nueva en lugar de la vieja.
        auto [rc1, txt_antes] = con_archivo("pdftotext -enc UTF-8 -nopgbrk", densa(), "a.pdf", " -");
        auto [rc2, txt_despues] = con_archivo("pdftotext -enc UTF-8 -nopgbrk", r->first, "b.pdf", " -");
        auto pa = palabras(txt_antes), pd = palabras(txt_despues);
        pa["dividendo,"]--;
        pa[c.palabra]++;
        // Counting the old word down can leave an entry at zero. Such entries must go, since map
        // equality also compares keys and the map of the output has no entry for a word it lacks.
        for (auto it = pa.begin(); it != pa.end();) it = it->second == 0 ? pa.erase(it) : std::next(it);
        EXPECT_EQ(pd, pa);
        // pdftotext -bbox: las palabras de las columnas no se han movido.
        auto [rc3, cajas_a] = con_archivo("pdftotext -bbox -f 1 -l 1", densa(), "c.pdf", " -");
        auto [rc4, cajas_d] = con_archivo("pdftotext -bbox -f 1 -l 1", r->first, "d.pdf", " -");
        // Returns the opening word tag, which carries the coordinates, for the first place where
        // the word appears, or an empty string if it is not there.
        auto linea_de = [](const std::string& html, const std::string& palabra) {
            auto p = html.find(">" + palabra + "<");
            if (p == std::string::npos) return std::string();
            auto a2 = html.rfind("<word", p);
            return html.substr(a2, p - a2);
        };
        EXPECT_EQ(linea_de(cajas_a, "Columna"), linea_de(cajas_d, "Columna"));
        // Two missing words would give two equal empty strings, so the comparison above proves
        // something only if this one is not empty.
        EXPECT_FALSE(linea_de(cajas_d, "Columna").empty());
    }
}

TEST_F(Edicion, AlargarUnParrafoBajaLoDeDebajo) {
    auto antes = analizar(densa());
    std::string largo = juntar(kJustificado, 4) +
                        " Además, la dirección anunció nuevas inversiones en investigación, formación y "
                        "tecnología, que se desarrollarán a lo largo de los próximos ejercicios.";
    auto r = editar_parrafo_pdf(prueba::pdfium(), densa(), 0, 1, largo, {});
    ASSERT_TRUE(r) << r.error().texto();
    comprobar_salida(r->first);
    EXPECT_EQ(r->second.lineas_antes, 4u);
    // Fatal, because the subtraction below is unsigned and would wrap around if the paragraph had
    // shrunk.
    ASSERT_GT(r->second.lineas_despues, 4u);
    EXPECT_TRUE(r->second.avisos.empty()) << ::testing::PrintToString(r->second.avisos);
    // Each added line pushes what lies below down by one line spacing; growing from 4 lines to 6
    // would give 28 pt.
    float dy = 14.0f * static_cast<float>(r->second.lineas_despues - 4);
    auto despues = analizar(r->first);
    auto ta = antes.textos, td = despues.textos;
    ASSERT_EQ(td.size(), ta.size()) << ::testing::PrintToString(td);
    EXPECT_EQ(td[1], largo);
    EXPECT_EQ(despues.parrafos[1].alineacion, Alineacion::Justificada);
    EXPECT_EQ(td[0], ta[0]);
    // The title lies above the edited paragraph, so it must stay where it was.
    EXPECT_NEAR(despues.parrafos[0].lineas[0].base, antes.parrafos[0].lineas[0].base, 0.01f);
    for (std::size_t i = 2; i < ta.size(); ++i) {
        EXPECT_EQ(td[i], ta[i]) << i;
        // Everything under the paragraph moves by the same distance, including both columns and
        // the footer, and keeps its left edge.
        EXPECT_NEAR(despues.parrafos[i].lineas[0].base, antes.parrafos[i].lineas[0].base - dy, 0.05f) << i;
        EXPECT_NEAR(despues.parrafos[i].lineas[0].izquierda, antes.parrafos[i].lineas[0].izquierda, 0.05f) << i;
    }
    // Las líneas justificadas llegan al borde derecho del marco.
    const auto& p1 = despues.parrafos[1];
    // Leaves out the last line, which need not reach the edge. Writing k + 1 < size also avoids an
    // unsigned wrap when there are no lines.
    for (std::size_t k = 0; k + 1 < p1.lineas.size(); ++k)
        EXPECT_NEAR(p1.lineas[k].derecha, antes.parrafos[1].marco_derecha, 1.0f) << k;
}

// Los dibujos de debajo (una raya y un recuadro) bajan con el texto; los de arriba no.
TEST_F(Edicion, AlargarMueveTambienLosDibujosDeDebajo) {
    // The paragraph has baselines 700 and 688, so its spacing is 12 pt. One rule lies above it at
    // 730; another at 660, a box from 560 to 620 and a text at 540 lie below.
    std::string bytes = pdf_de_postscript("dibujos", R"(%!PS
<< /PageSize [612 792] >> setpagedevice
/Helvetica findfont 10 scalefont setfont
0.5 setlinewidth 72 730 moveto 540 730 lineto stroke
72 700 moveto (Un parrafo corto de dos lineas que luego se alarga bastante) show
72 688 moveto (con mas texto para que ocupe mas renglones.) show
72 660 moveto 540 660 lineto stroke
0.8 setgray 72 560 200 60 rectfill 0 setgray
72 540 moveto (Texto de abajo) show
showpage
)");
    // Returns left, bottom, right and top of each path object in page order, skipping text. The
    // lock is held during the raw calls and, being declared last, is released before the page and
    // the document are destroyed.
    auto caminos = [](const std::string& b) {
        std::vector<std::array<float, 4>> r;
        auto d = pdfium::Documento::abrir(prueba::pdfium(), std::make_shared<const std::string>(b));
        auto pg = pdfium::Pagina::cargar(*d, 0);
        auto g = prueba::pdfium().bloquear();
        for (int i = 0; i < g->FPDFPage_CountObjects(pg->crudo(g)); ++i) {
            auto o = g->FPDFPage_GetObject(pg->crudo(g), i);
            if (g->FPDFPageObj_GetType(o) != pdfium::FPDF_PAGEOBJ_PATH) continue;
            std::array<float, 4> c;
            g->FPDFPageObj_GetBounds(o, &c[0], &c[1], &c[2], &c[3]);
            r.push_back(c);
        }
        return r;
    };
    auto antes = caminos(bytes);
    // The order is the upper rule, the lower rule and the box, and the checks by index below rely
    // on it.
    ASSERT_EQ(antes.size(), 3u);
    std::string largo = "Un parrafo corto de dos lineas que luego se alarga bastante con mas texto para que ocupe "
                        "mas renglones, y todavia unas cuantas palabras mas para llegar a la tercera linea y a la cuarta "
                        "tambien, que es lo que se busca aqui.";
    auto r = editar_parrafo_pdf(prueba::pdfium(), bytes, 0, 0, largo, {});
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_TRUE(r->second.avisos.empty()) << ::testing::PrintToString(r->second.avisos);
    ASSERT_GT(r->second.lineas_despues, 2u);
    // With 12 pt spacing, growing from 2 lines to 4 would move the drawings down by 24 pt.
    float dy = 12.0f * static_cast<float>(r->second.lineas_despues - 2);
    auto despues = caminos(r->first);
    ASSERT_EQ(despues.size(), 3u);
    EXPECT_NEAR(despues[0][1], antes[0][1], 0.01);       // la raya de arriba
    EXPECT_NEAR(despues[1][1], antes[1][1] - dy, 0.01);  // la de debajo
    EXPECT_NEAR(despues[2][1], antes[2][1] - dy, 0.01);  // el recuadro
    // The move is purely vertical, so the left edge of the box stays the same.
    EXPECT_NEAR(despues[2][0], antes[2][0], 0.01);
    auto texto = analizar(r->first);
    ASSERT_EQ(texto.parrafos.size(), 2u);
    EXPECT_NEAR(texto.parrafos[1].lineas[0].base, 540 - dy, 0.05);
    auto [rc, check] = con_archivo("qpdf --check", r->first);
    EXPECT_EQ(rc, 0) << check;
}

TEST_F(Edicion, EstiloDelParrafoYAlineacionNueva) {
    // El título en negrita sin serifa se sustituye por una cara negrita sin serifa.
    OpcionesParrafo op;
    op.alineacion = Alineacion::Derecha;
    auto r = editar_parrafo_pdf(prueba::pdfium(), densa(), 0, 0, "Memoria de la compañía, año 2025", op);
    ASSERT_TRUE(r) << r.error().texto();
    comprobar_salida(r->first);
    // Only the weight is checked, so any bold face will do as the substitute.
    EXPECT_NE(r->second.fuente_usada.find("Bold"), std::string::npos) << r->second.fuente_usada;
    auto despues = analizar(r->first);
    ASSERT_FALSE(despues.parrafos.empty());
    EXPECT_EQ(cadena_de_parrafo(despues.parrafos[0]), "Memoria de la compañía, año 2025");
    EXPECT_TRUE(despues.parrafos[0].lineas[0].tramos[0].negrita);
    auto antes = analizar(densa());
    // No box was passed, so the new text is aligned to the right edge of the frame the title had
    // before.
    EXPECT_NEAR(despues.parrafos[0].lineas[0].derecha, antes.parrafos[0].marco_derecha, 1.5f);
}

TEST_F(Edicion, EditarConTramosDeEstilo) {
    auto antes = analizar(densa());
    const auto& l0 = antes.parrafos[2].lineas[0];
    // These hold the page object index of a regular and a bold run, which the new runs name as
    // their model. Both start at 0, so the assertion below also fails if neither word is found.
    uint64_t normal = 0, negrita = 0;
    for (const auto& t : l0.tramos) {
        if (t.texto.find("consejo") != std::string::npos) normal = t.indice_objeto;
        if (t.texto.find("administración") != std::string::npos) negrita = t.indice_objeto;
    }
    ASSERT_NE(normal, negrita);
    // Every run keeps the 11 pt size of the paragraph, so only font, style and colour vary between
    // them.
    auto tramo = [](std::string texto, std::optional<uint64_t> modelo, bool n, bool c) {
        TramoNuevo t;
        t.texto = std::move(texto);
        t.modelo = modelo;
        t.negrita = n;
        t.cursiva = c;
        t.tam = 11;
        return t;
    };
    std::vector<TramoNuevo> tramos = {
        tramo("La junta ", normal, false, false),
        // Sin modelo: toma el primer tramo en negrita del párrafo, cuyas letras ya tiene.
        tramo("admitió", std::nullopt, true, false),
        tramo(" la propuesta ", normal, false, true),  // cursiva que la fuente no tiene: sustituta
        tramo("sin cambios.", normal, false, false),
    };
    tramos[2].color = {0, 0, 200, 255};
    tramos[3].subrayado = true;
    // This run has neither a model nor bold or italic; its font comes from the family set on the
    // next line.
    tramos.push_back(tramo(" Nota final", std::nullopt, false, false));
    tramos.back().familia = "Noto Sans";
    auto r = editar_parrafo_rico_pdf(prueba::pdfium(), densa(), 0, 2, tramos, {});
    ASSERT_TRUE(r) << r.error().texto();
    comprobar_salida(r->first);
    EXPECT_TRUE(r->second.sustituida);
    EXPECT_EQ(r->second.motivo.value_or(""), "el texto nuevo pide un estilo que no tiene la fuente original");
    EXPECT_EQ(sin_etiquetas(r->second.fuente_usada),
              "LiberationSerif-Regular + LiberationSerif-Bold + Liberation Serif Italic [LiberationSerif-Italic.ttf] + "
              "Noto Sans Regular [NotoSans-Regular.ttf]");
    // Five runs give four reports because the first and the fourth share the regular font. Reports
    // follow the order of first use: regular, bold, italic, chosen family.
    ASSERT_EQ(r->second.informes_fuente.size(), 4u);
    const auto& inf = r->second.informes_fuente;
    EXPECT_EQ(inf[1].estilo, "negrita");
    EXPECT_EQ(inf[2].estilo, "cursiva");
    EXPECT_TRUE(inf[2].sustituida);
    // Una familia elegida del catálogo y hallada no cuenta como sustitución.
    EXPECT_EQ(inf[3].motivo.value_or(""), "fuente elegida: Noto Sans");
    EXPECT_FALSE(inf[3].sustituida);
    // The regular runs keep their original font, so there is no motive to report.
    EXPECT_FALSE(inf[0].motivo);
    auto despues = analizar(r->first);
    ASSERT_EQ(despues.parrafos.size(), antes.parrafos.size());
    EXPECT_EQ(cadena_de_parrafo(despues.parrafos[2]), "La junta admitió la propuesta sin cambios. Nota final");
    bool vista_negrita = false, vista_cursiva = false, azul = false;
    // Looks only at the first line, so the new text has to be short enough for both words to fall
    // on it.
    for (const auto& t : despues.parrafos[2].lineas[0].tramos) {
        if (t.texto.find("admitió") != std::string::npos) vista_negrita = t.negrita;
        if (t.texto.find("propuesta") != std::string::npos) {
            vista_cursiva = t.cursiva;
            azul = t.color == std::array<uint8_t, 4>{0, 0, 200, 255};
        }
    }
    EXPECT_TRUE(vista_negrita);
    EXPECT_TRUE(vista_cursiva);
    EXPECT_TRUE(azul);
    for (std::size_t i = 0; i < antes.parrafos.size(); ++i) {
        if (i != 2) {
            EXPECT_EQ(cadena_de_parrafo(despues.parrafos[i]), cadena_de_parrafo(antes.parrafos[i])) << i;
        }
    }
    auto [rc, copiado] = con_archivo("pdftotext -enc UTF-8 -nopgbrk", r->first, "rico.pdf", " -");
    // The phrase is searched for as a whole, so a line break or a lost space between two runs
    // would make this fail.
    EXPECT_NE(copiado.find("La junta admitió la propuesta sin cambios. Nota final"), std::string::npos) << copiado;
}

TEST_F(Edicion, RechazosSinTocarNada) {
    struct Caso {
        std::size_t indice;
        std::string texto;
        OpcionesParrafo op;
        std::string error;
    };
    OpcionesParrafo nan;
    // Every ordered comparison with NaN is false, so a check that only refuses values below a
    // minimum or above a maximum would let it through.
    nan.interlineado = std::nanf("");
    OpcionesParrafo estrecha;
    // The first two numbers are the left and right edges: 110 - 100 gives the 10.0 pt in the
    // message, below the 22.0 pt minimum, which is twice the 11 pt body.
    estrecha.caja = std::array<float, 3>{100, 110, 700};
    OpcionesParrafo caja_nan;
    caja_nan.caja = std::array<float, 3>{72, 540, std::nanf("")};
    OpcionesParrafo bajo;
    // Paragraph 1 has an 11 pt body. This spacing is refused as too tight, and 33.1, just over
    // three times the body, as too loose.
    bajo.interlineado = 7.9f;
    OpcionesParrafo alto;
    alto.interlineado = 33.1f;
    // The index is checked against the six paragraphs of the page, text made only of white space
    // counts as empty, and characters that no substitute font has are named in the error.
    std::vector<Caso> casos = {
        {9, "x", {}, "la página tiene 6 párrafos; no existe el 9"},
        {1, " \n\t ", {}, "el texto nuevo está vacío"},
        {1, "x", nan, "el interlineado nan pt no es válido para un cuerpo de 11.0 pt"},
        {1, "x", bajo, "el interlineado 7.9 pt no es válido para un cuerpo de 11.0 pt"},
        {1, "x", alto, "el interlineado 33.1 pt no es válido para un cuerpo de 11.0 pt"},
        {1, "x", estrecha, "la caja de texto es demasiado estrecha: 10.0 pt (mínimo 22.0 pt)"},
        {1, "x", caja_nan, "la caja de texto nueva no es válida"},
        {1, "\u4e2d\u6587", {}, "no hay ninguna fuente de sustitución con los caracteres ['\u4e2d', '\u6587', ' ']"},
    };
    for (const auto& c : casos) {
        auto r = editar_parrafo_pdf(prueba::pdfium(), densa(), 0, c.indice, c.texto, c.op);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error().texto(), c.error);
    }
    // Pages count from 0 here and the document has one, so 3 must be refused.
    auto r = editar_parrafo_pdf(prueba::pdfium(), densa(), 3, 0, "x", {});
    ASSERT_FALSE(r);
}

}  // namespace

// El texto de cada tramo sale de una sola pasada por los caracteres de la página; debe ser el
// mismo que PDFium da objeto a objeto (FPDFTextObj_GetText), también con espacios propios y
// ajenos, objetos partidos en varias líneas y letras sueltas de una en una.
TEST_F(Edicion, TextoDeLosTramosComoElDePdfiumObjetoAObjeto) {
    // Gives every character, spaces included, its own text object, so that runs made of a single
    // letter are covered.
    std::string sueltas = "BT /F1 10 Tf 72 700 Td ";
    for (char c : std::string("Letras sueltas, una por objeto")) {
        sueltas += std::string("(") + c + ") Tj 5.5 0 Td ";
    }
    // The string " espacios " carries its own spaces at both ends. In the array, -9000 at 10 pt
    // opens a gap of 9000 / 1000 × 10 = 90 pt inside one object. The last block puts text on
    // different lines within one text section.
    sueltas += "ET BT /F1 10 Tf 72 650 Td (Dos) Tj 30 0 Td ( espacios ) Tj 60 0 Td (juntos) Tj ET "
               "BT /F1 10 Tf 72 600 Td [(Partido)-9000(lejos)] TJ ET "
               "BT /F1 10 Tf 72 560 Td (Arriba) Tj 0 -12 Td (Abajo) Tj T* (Luego) Tj ET";
    PaginaPrueba p;
    p.contenido = sueltas;
    for (const std::string& bytes : {densa(), pdf_prueba({p})}) {
        auto doc = brevian::pdfium::Documento::abrir(prueba::pdfium(), std::make_shared<const std::string>(bytes));
        ASSERT_TRUE(doc);
        auto pg = brevian::pdfium::Pagina::cargar(*doc, 0);
        ASSERT_TRUE(pg);
        auto tramos = tramos_de_pagina(*pg, nullptr);
        ASSERT_TRUE(tramos) << tramos.error().texto();
        std::vector<std::pair<uint64_t, std::string>> esperados;
        {
            auto g = prueba::pdfium().bloquear();
            auto* pagina = pg->crudo(g);
            auto* tp = g->FPDFText_LoadPage(pagina);
            ASSERT_TRUE(tp);
            for (int i = 0; i < g->FPDFPage_CountObjects(pagina); ++i) {
                auto* obj = g->FPDFPage_GetObject(pagina, i);
                if (g->FPDFPageObj_GetType(obj) != brevian::pdfium::FPDF_PAGEOBJ_TEXT) continue;
                // Called without a buffer, this returns the size needed in bytes, terminator
                // included; the second call fills a buffer of that size.
                unsigned long n = g->FPDFTextObj_GetText(obj, tp, nullptr, 0);
                std::string buf(n, '\0');
                g->FPDFTextObj_GetText(obj, tp, reinterpret_cast<brevian::pdfium::FPDF_WCHAR*>(buf.data()), n);
                auto u = brevian::pdfium::utf16le_a_utf8(buf);
                ASSERT_TRUE(u);
                while (!u->empty() && u->back() == '\0') u->pop_back();
                // Objects without text are left out here because the runs being compared have no
                // entry for them. The index still counts every page object, text or not, to match
                // indice_objeto.
                if (!u->empty()) esperados.emplace_back(static_cast<uint64_t>(i), *u);
            }
            // The text page is closed while the lock is still held; the end of this block then
            // releases it.
            g->FPDFText_ClosePage(tp);
        }
        std::vector<std::pair<uint64_t, std::string>> obtenidos;
        for (const auto& t : *tramos) obtenidos.emplace_back(t.indice_objeto, t.texto);
        // Compares object index, text and order together, so a character credited to a
        // neighbouring object fails even if the joined text is right.
        EXPECT_EQ(obtenidos, esperados);
        // Keeps the test from passing on two empty lists.
        EXPECT_GT(esperados.size(), 5u);
    }
}
