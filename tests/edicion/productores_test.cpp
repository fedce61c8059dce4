// Edición de texto de punta a punta sobre el mismo documento hecho por cuatro productores:
// LibreOffice (desde un .fodt), Ghostscript, cairo y reportlab. Cada operación se prueba con
// cada productor y se comprueba con los oráculos (qpdf, pdffonts, pdftotext) y con PDFium.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>

#include "motor/base/formato.hpp"
#include "motor/edicion/analisis/parrafos.hpp"
#include "motor/edicion/parrafo.hpp"
#include "motor/fuentes/catalogo.hpp"
#include "tests/configuracion_regional.hpp"
#include "tests/edicion/comun.hpp"
#include "tests/edicion/productores.hpp"

using namespace brevian;
using namespace brevian::motor;
using namespace prueba;

namespace {

// El texto que escriben las fuentes de tests/edicion/productores, párrafo a párrafo.
const std::vector<std::string> kParrafos = {
    "Informe anual de la compañía",
    "La compañía presentó ayer su informe anual, en el que se detallan los resultados obtenidos durante el "
    "ejercicio y las líneas maestras de la estrategia para los próximos años, con especial atención a la "
    "expansión internacional, a la mejora de la eficiencia en todas las áreas de negocio y a la formación de "
    "los equipos técnicos que trabajarán en las nuevas sedes de Málaga, Córdoba y Jaén.",
    "El consejo de administración aprobó también la propuesta de dividendo, que se someterá a la junta "
    "general de accionistas en junio.",
    "Columna izquierda: el área de investigación creció un doce por ciento y abrió dos laboratorios nuevos.",
    "Columna derecha: la división comercial logró acuerdos en Perú, México y Argentina durante el año.",
    "Sevilla, diciembre de 2025. Fin del informe.",
};
// These are positions in kParrafos and also the paragraph indices handed to editar_parrafo_pdf.
// The two agree because the tests first require that the analysis of page one returns exactly
// kParrafos, in that order.
constexpr std::size_t kJustificado = 1, kEstilos = 2;
// La segunda página.
const std::string kAnexo =
    "Anexo: las cuentas del ejercicio y la memoria de sostenibilidad se publican aparte, junto con el informe de "
    "auditoría. Los dos documentos estarán disponibles en la sede social y en la página de la compañía desde el "
    "lunes.";
// Tres notas seguidas bajo el anexo, sin espacio entre ellas; la tercera, con sangría.
const std::vector<std::string> kNotas = {
    "Nota primera: la reunión de otoño se celebrará en la sede de Sevilla, con las mismas fechas del año pasado.",
    "Nota segunda: las cuotas de los socios no cambian y se cobrarán en enero, como siempre, por domiciliación.",
    "Nota tercera: quien no pueda asistir podrá delegar su voto en otro socio con un escrito firmado y entregado.",
};

// Los párrafos de la segunda página: el anexo (o lo que lo sustituya) y las notas.
std::vector<std::string> segunda(const std::string& anexo, std::vector<std::string> notas = kNotas) {
    // The annex goes in front, so note k, counted from 1, sits at index k of the page. The tests
    // rely on this when they edit paragraph `nota` and change notas[nota - 1].
    notas.insert(notas.begin(), anexo);
    return notas;
}


// Rectángulo de un párrafo (espacio PDF), con holgura.
struct Zona {
    // PDF space grows upwards, so y0 is the bottom edge and y1 the top. Points on the border count
    // as inside.
    float x0, y0, x1, y1;
    bool contiene(float x, float y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// The top comes from the first line and the bottom from the last, so the paragraph must have at
// least one line. With 10-point text, a first base of 124 and a last base of 100, the zone runs
// from 100 - 4 - 1 = 95 up to 124 + 10 + 1 = 135. The 0.4 of the size leaves room for descenders.
Zona zona_de(const ParrafoTexto& p) {
    return {izquierda_de_parrafo(p) - 2, p.lineas.back().base - 0.4f * p.lineas.back().tamano - 1,
            derecha_de_parrafo(p) + 2, p.lineas.front().base + p.lineas.front().tamano + 1};
}

// Palabras de pdftotext -bbox con su caja pasada al espacio PDF.
struct Palabra {
    std::string texto;
    float x0, y0, x1, y1;
};

// Reads the first page only, so whatever is compared through these words says nothing about page
// two. The text between the tags is kept as pdftotext writes it, which is enough because both
// sides of a comparison come through here.
std::vector<Palabra> palabras_con_caja(const std::string& bytes) {
    auto [rc, html] = con_archivo("pdftotext -bbox -f 1 -l 1", bytes, "bbox.pdf", " -");
    EXPECT_EQ(rc, 0) << html;
    // Valor del atributo `nombre` en la etiqueta que empieza en `desde`.
    auto atributo = [&](std::size_t desde, const char* nombre) {
        // The leading space keeps the search on a whole attribute name. The offset skips that
        // space, the name, the equals sign and the quote: for xMin that is 4 + 3 = 7 characters,
        // which lands on the first digit. The 20 characters taken can run past the closing quote,
        // so this relies on real_de reading just the number at the start.
        auto p = html.find(std::string(" ") + nombre + "=\"", desde);
        return p == std::string::npos ? 0.0f : static_cast<float>(prueba::real_de(html.substr(p + std::strlen(nombre) + 3, 20)));
    };
    // The page height is needed to turn the y axis over. 792 stands in when the output has no page
    // tag.
    float alto = 792;
    if (auto p = html.find("<page "); p != std::string::npos) alto = atributo(p, "height");
    std::vector<Palabra> r;
    for (auto p = html.find("<word "); p != std::string::npos; p = html.find("<word ", p + 1)) {
        auto a = html.find('>', p), b = html.find("</word>", p);
        if (a == std::string::npos || b == std::string::npos) break;
        // pdftotext measures y downwards from the top, so yMax gives the lower edge and yMin the
        // upper one. On a page 792 high, a word with yMin 100 and yMax 112 ends up with y0 = 680
        // and y1 = 692.
        r.push_back({html.substr(a + 1, b - a - 1), atributo(p, "xMin"), alto - atributo(p, "yMax"),
                     atributo(p, "xMax"), alto - atributo(p, "yMin")});
    }
    return r;
}

// Lo que se copia de la página (o solo de un párrafo) con pdftotext, espacios normalizados.
std::string copiado(const std::string& bytes, std::optional<ParrafoTexto> parrafo = std::nullopt, int pagina = 0) {
    // `pagina` counts from 0, as in analizar, while pdftotext counts pages from 1.
    std::string recorte = formatear(" -f {} -l {}", pagina + 1, pagina + 1);
    if (parrafo) {
        Zona z = zona_de(*parrafo);
        // The crop is given from the top left corner in whole units, which are points at the
        // default resolution of pdftotext, and the 792 ties it to pages of that height. The casts
        // cut off decimals: a zone from 70.6 to 300.2 becomes x = 70 and W = 230, ending at 300.
        // The fraction lost is covered by the margin that zona_de adds.
        recorte += formatear(" -x {} -y {} -W {} -H {}", static_cast<int>(z.x0), static_cast<int>(792 - z.y1),
                            static_cast<int>(z.x1 - z.x0 + 1), static_cast<int>(z.y1 - z.y0 + 1));
    }
    auto [rc, t] = con_archivo("pdftotext -enc UTF-8 -nopgbrk" + recorte, bytes, "copia.pdf", " -");
    EXPECT_EQ(rc, 0) << t;
    return sin_saltos(t);
}

// Líneas de pdffonts sin la cabecera.
std::set<std::string> fuentes_de(const std::string& bytes) {
    auto [rc, t] = con_archivo("pdffonts", bytes, "fuentes.pdf");
    EXPECT_EQ(rc, 0) << t;
    std::set<std::string> r;
    std::istringstream in(t);
    std::string l;
    // pdffonts prints two lines before the first font, the column titles and a row of dashes. Both
    // are read and dropped.
    std::getline(in, l);
    std::getline(in, l);
    // The whole line is the key, including the object number at its end. A font therefore counts
    // as the same in two files only if its name, type, encoding, flags and object number all
    // match.
    while (std::getline(in, l))
        if (!l.empty()) r.insert(l);
    return r;
}

// Cajas (izq, abajo, der, arriba) de los trazados de la primera página según PDFium.
std::vector<std::array<float, 4>> cajas_de_trazados(const std::string& bytes) {
    std::vector<std::array<float, 4>> r;
    auto d = pdfium::Documento::abrir(prueba::pdfium(), std::make_shared<const std::string>(bytes));
    // A document or page that cannot be opened gives an empty list instead of a failure here. The
    // caller notices because its limits keep their starting values and its comparisons fail.
    if (!d) return r;
    auto pg = pdfium::Pagina::cargar(*d, 0);
    if (!pg) return r;
    // The raw PDFium calls below go through this lock, and it is taken after the document and page
    // are open. It is held until the function returns.
    auto g = prueba::pdfium().bloquear();
    for (int i = 0; i < g->FPDFPage_CountObjects(pg->crudo(g)); ++i) {
        auto o = g->FPDFPage_GetObject(pg->crudo(g), i);
        if (g->FPDFPageObj_GetType(o) != pdfium::FPDF_PAGEOBJ_PATH) continue;
        // The order is left, bottom, right, top, the same in which FPDFPageObj_GetBounds fills its
        // arguments. An object whose bounds cannot be read is left out.
        std::array<float, 4> c{};
        if (g->FPDFPageObj_GetBounds(o, &c[0], &c[1], &c[2], &c[3])) r.push_back(c);
    }
    return r;
}

// Each test runs once per producer, with the name of the PDF without its extension as the
// parameter. The usual path is to analyse original_, edit it in memory, analyse the result, and
// then pass it to comprobar_salida for the file itself and to conserva_el_resto for what had to
// stay as it was. original_ is not modified by the tests, so each one starts from the same bytes.
class Productores : public ::testing::TestWithParam<const char*> {
protected:
    // The first call to documentos() in the process prepares the folder. A missing or empty PDF is
    // a fatal failure in SetUp, so gtest skips the body of the test.
    void SetUp() override {
        original_ = leer(documentos() / (std::string(GetParam()) + ".pdf"));
        ASSERT_FALSE(original_.empty()) << "no se ha generado " << GetParam();
    }

    // La salida es sana y cada fuente nueva es un subconjunto Type0 incrustado con ToUnicode;
    // con `nueva`, tiene que haber alguna.
    void comprobar_salida(const std::string& bytes, bool nueva) {
        // qpdf ends with 0 only when it finds neither errors nor warnings; warnings alone give 3.
        // A file that opens but needs repairs fails here too.
        auto [rc, check] = con_archivo("qpdf --check", bytes, "check.pdf");
        EXPECT_EQ(rc, 0) << check;
        // The comparison is with original_ and not with the previous step. In a chain of edits,
        // the fonts added by earlier steps are checked again and count as new.
        auto antes = fuentes_de(original_);
        int nuevas = 0;
        for (const auto& l : fuentes_de(bytes)) {
            if (antes.count(l)) continue;
            ++nuevas;
            // A subset name carries six letters and a plus sign in front, as in
            // ABCDEF+NotoSans-Regular, so the plus is at position 6.
            EXPECT_TRUE(l.size() > 7 && l[6] == '+') << l;
            // The spaces copy the column widths of pdffonts. The three yes values mean embedded,
            // subset and with a ToUnicode map, the last being what makes the text copyable.
            EXPECT_NE(l.find("CID TrueType      Identity-H       yes yes yes"), std::string::npos) << l;
        }
        // With `nueva` false, new fonts are still accepted, and they have to pass the checks above
        // just the same.
        if (nueva) {
            EXPECT_GT(nuevas, 0);
        }
    }

    // Todo el texto salvo el párrafo `editado` (y, en la salida, `nuevo`) sigue igual: los
    // mismos párrafos según PDFium, y las mismas palabras en el mismo sitio según pdftotext;
    // `bajada` dice cuántos puntos ha bajado cada párrafo de antes.
    void conserva_el_resto(const std::string& bytes_antes, const Analisis& antes, const std::string& bytes,
                           std::optional<std::size_t> editado,
                           std::optional<std::string> nuevo = std::nullopt,
                           const std::function<float(std::size_t)>& bajada = [](std::size_t) { return 0.0f; }) {
        // Two separate comparisons follow, both on the first page: paragraphs by text and base
        // line, then words by text and position. The ASSERT lines leave this helper only, so the
        // calling test goes on after a fatal failure here.
        auto despues = analizar(bytes);
        std::vector<Zona> zonas_antes, fuera_despues;
        std::vector<std::pair<std::string, float>> ta, td;
        for (std::size_t i = 0; i < antes.parrafos.size(); ++i) {
            zonas_antes.push_back(zona_de(antes.parrafos[i]));
            // An empty `editado` is equal to no index, so in that case nothing is skipped and all
            // the paragraphs are compared. The zone is stored before this line because the word
            // pass needs the zones to line up with the paragraph indices.
            if (i == editado) continue;
            // y grows upwards, so going down means subtracting. A base of 500 with a drop of 28 is
            // expected at 472, and a negative drop expects the paragraph higher up.
            ta.emplace_back(antes.textos[i], antes.parrafos[i].lineas[0].base - bajada(i));
        }
        for (std::size_t i = 0; i < despues.parrafos.size(); ++i) {
            // The edited paragraph is recognised by its index, which must be the same in the
            // output, while an added text box is recognised by its text because its index is not
            // known beforehand.
            if (i == editado || (nuevo && despues.textos[i] == *nuevo)) {
                fuera_despues.push_back(zona_de(despues.parrafos[i]));
                continue;
            }
            td.emplace_back(despues.textos[i], despues.parrafos[i].lineas[0].base);
        }
        // The lists are matched by position, so paragraphs that split, merge or change reading
        // order fail here or in the loop, even if all their words are still on the page.
        ASSERT_EQ(td.size(), ta.size()) << ::testing::PrintToString(despues.textos);
        for (std::size_t i = 0; i < ta.size(); ++i) {
            EXPECT_EQ(td[i].first, ta[i].first);
            EXPECT_NEAR(td[i].second, ta[i].second, 0.05f) << ta[i].first;
        }
        // Segunda opinión: pdftotext -bbox, cada palabra de antes en el sitio de su párrafo.
        auto centro = [](const Palabra& w) { return std::pair((w.x0 + w.x1) / 2, (w.y0 + w.y1) / 2); };
        std::vector<Palabra> pa, pd;
        for (auto w : palabras_con_caja(bytes_antes)) {
            auto [cx, cy] = centro(w);
            auto dentro = [&](const Zona& z) { return z.contiene(cx, cy); };
            // The centre of a word decides which paragraph it belongs to, and if two padded zones
            // overlap the first one wins. A word outside all the zones is a failure, since there
            // would be no drop to apply to it.
            auto zona = std::find_if(zonas_antes.begin(), zonas_antes.end(), dentro);
            ASSERT_NE(zona, zonas_antes.end()) << w.texto;
            std::size_t i = static_cast<std::size_t>(zona - zonas_antes.begin());
            if (i == editado) continue;
            // Only the lower edge is moved, because the comparison at the end looks at x0 and y0
            // and not at the upper edge.
            w.y0 -= bajada(i);
            pa.push_back(w);
        }
        for (const auto& w : palabras_con_caja(bytes)) {
            auto [cx, cy] = centro(w);
            auto dentro = [&](const Zona& z) { return z.contiene(cx, cy); };
            // Words inside the edited or added paragraph are left out of the output side. If
            // another paragraph had ended up underneath it, its words would be dropped too and the
            // counts below would differ.
            if (std::none_of(fuera_despues.begin(), fuera_despues.end(), dentro)) pd.push_back(w);
        }
        // Sorting by text and then by position removes any dependence on the order in which
        // pdftotext lists the words. Repeated words are paired from left to right, and from bottom
        // to top when x is the same.
        auto orden = [](const Palabra& a, const Palabra& b) {
            return std::tuple(a.texto, a.x0, a.y0) < std::tuple(b.texto, b.x0, b.y0);
        };
        std::sort(pa.begin(), pa.end(), orden);
        std::sort(pd.begin(), pd.end(), orden);
        // Without a minimum, two empty lists would match and the comparison would pass without
        // having looked at anything.
        ASSERT_GT(pa.size(), 20u);
        ASSERT_EQ(pd.size(), pa.size());
        for (std::size_t i = 0; i < pa.size(); ++i) {
            EXPECT_EQ(pd[i].texto, pa[i].texto);
            EXPECT_NEAR(pd[i].x0, pa[i].x0, 0.06f) << pa[i].texto;
            EXPECT_NEAR(pd[i].y0, pa[i].y0, 0.06f) << pa[i].texto;
        }
    }

    std::string original_;
};

// The parameter doubles as the test name suffix, where gtest accepts only letters, digits and
// underscores. A producer added here also needs its own PDF in documentos() and an entry in the
// `un_bloque` map of the last test.
INSTANTIATE_TEST_SUITE_P(Cuatro, Productores, ::testing::Values("libreoffice", "ghostscript", "cairo", "reportlab"),
                         [](const auto& i) { return std::string(i.param); });

// This sets the ground for the other tests, which use fixed indices and alignments. If it fails
// for a producer, look here first, because the edits start from the same analysis.
TEST_P(Productores, ListaLosParrafosComoElTextoFuente) {
    auto a = analizar(original_);
    ASSERT_EQ(a.textos, kParrafos);
    auto anexo = analizar(original_, 1);
    ASSERT_EQ(anexo.textos, segunda(kAnexo));
    EXPECT_EQ(anexo.parrafos[0].alineacion, Alineacion::Justificada);
    // Index 0 is the annex, so the notes are 1 to 3. There is no gap between them, so the analysis
    // has to separate them by something other than spacing.
    for (std::size_t i = 1; i <= 3; ++i) {
        EXPECT_EQ(anexo.parrafos[i].alineacion, Alineacion::Izquierda) << i;
        EXPECT_EQ(anexo.parrafos[i].lineas.size(), 2u) << i;
    }
    EXPECT_NEAR(anexo.parrafos[3].sangria, 18, 1);
    EXPECT_EQ(a.parrafos[0].alineacion, Alineacion::Centrada);
    EXPECT_EQ(a.parrafos[kJustificado].alineacion, Alineacion::Justificada);
    EXPECT_GE(a.parrafos[kJustificado].lineas.size(), 3u);
    EXPECT_EQ(a.parrafos[kEstilos].alineacion, Alineacion::Izquierda);
    EXPECT_EQ(a.parrafos[3].alineacion, Alineacion::Izquierda);
    EXPECT_EQ(a.parrafos[5].alineacion, Alineacion::Centrada);
    // Las dos columnas: la izquierda primero, las dos con la misma primera base.
    EXPECT_LT(derecha_de_parrafo(a.parrafos[3]), izquierda_de_parrafo(a.parrafos[4]));
    EXPECT_NEAR(a.parrafos[3].lineas[0].base, a.parrafos[4].lineas[0].base, 1.0f);
    // The flags start as false, so a word that is not found fails just like one with the wrong
    // style. Each check also demands that the other style be absent: bold italic does not pass as
    // bold.
    bool negrita = false, cursiva = false, normal = false;
    for (const auto& l : a.parrafos[kEstilos].lineas)
        for (const auto& t : l.tramos) {
            if (t.texto.find("administración") != std::string::npos) negrita = t.negrita && !t.cursiva;
            if (t.texto.find("propuesta") != std::string::npos) cursiva = t.cursiva && !t.negrita;
            if (t.texto.find("consejo") != std::string::npos) normal = !t.cursiva && !t.negrita;
        }
    EXPECT_TRUE(negrita);
    EXPECT_TRUE(cursiva);
    EXPECT_TRUE(normal);
}

TEST_P(Productores, CambiarUnaPalabra) {
    auto antes = analizar(original_);
    ASSERT_EQ(antes.textos, kParrafos);
    struct Caso {
        const char* vieja;
        const char* nueva;
        const char* negrita;  // la palabra que debe seguir en negrita
    };
    // "reparto" solo usa letras que ya están en la página; "güisqui" pide una ü que ningún
    // subconjunto tiene; "dirección" ocupa el sitio de la palabra en negrita y toma su estilo.
    const Caso casos[] = {
        {"dividendo", "reparto", "administración"},
        {"dividendo", "¡güisqui!", "administración"},
        {"administración", "dirección", "dirección"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nueva);
        std::string nuevo = kParrafos[kEstilos];
        // Both find and size work in bytes, so accented letters cause no trouble: "administración"
        // has 14 letters but takes 15 bytes, and all 15 are replaced.
        nuevo.replace(nuevo.find(c.vieja), std::string_view(c.vieja).size(), c.nueva);
        // Each case edits original_ again, so the cases do not build on one another.
        auto r = editar_parrafo_pdf(prueba::pdfium(), original_, 0, kEstilos, nuevo, {});
        ASSERT_TRUE(r) << r.error().texto();
        EXPECT_TRUE(r->second.avisos.empty()) << ::testing::PrintToString(r->second.avisos);
        // The replacement must not change the number of lines. That is why conserva_el_resto is
        // called below without a drop: the rest of the page has to stay exactly where it was.
        EXPECT_EQ(r->second.lineas_antes, r->second.lineas_despues);
        // `sustituida` decides how strict the font check is: if the edit reports a substitute
        // font, the output must contain at least one font that was not there before.
        comprobar_salida(r->first, r->second.sustituida);
        auto despues = analizar(r->first);
        ASSERT_GT(despues.textos.size(), kEstilos);
        EXPECT_EQ(despues.textos[kEstilos], nuevo);
        // PDFium has already given the text through analizar. This asks pdftotext for the same
        // paragraph, so an encoding that only one of them understands is noticed.
        EXPECT_EQ(copiado(r->first, despues.parrafos[kEstilos]), nuevo);
        // Las palabras que no cambian guardan su estilo.
        bool negrita = false, cursiva = false, normal = false;
        for (const auto& l : despues.parrafos[kEstilos].lineas)
            for (const auto& t : l.tramos) {
                if (t.texto.find(c.negrita) != std::string::npos) negrita = t.negrita && !t.cursiva;
                if (t.texto.find("propuesta") != std::string::npos) cursiva = t.cursiva && !t.negrita;
                if (t.texto.find("consejo") != std::string::npos) normal = !t.negrita && !t.cursiva;
            }
        EXPECT_TRUE(normal);
        EXPECT_TRUE(negrita);
        EXPECT_TRUE(cursiva);
        conserva_el_resto(original_, antes, r->first, kEstilos);
    }
}

TEST_P(Productores, AlargarUnParrafoBajaLoDeDebajo) {
    auto antes = analizar(original_);
    ASSERT_EQ(antes.textos, kParrafos);
    std::string largo = kParrafos[kJustificado] +
                        " Además, la dirección anunció nuevas inversiones en investigación, formación y tecnología, "
                        "que se desarrollarán a lo largo de los próximos ejercicios en toda la región.";
    auto r = editar_parrafo_pdf(prueba::pdfium(), original_, 0, kJustificado, largo, {});
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_TRUE(r->second.avisos.empty()) << ::testing::PrintToString(r->second.avisos);
    const auto& p = antes.parrafos[kJustificado];
    EXPECT_EQ(r->second.lineas_antes, p.lineas.size());
    ASSERT_GT(r->second.lineas_despues, r->second.lineas_antes);
    comprobar_salida(r->first, r->second.sustituida);
    // The paragraph keeps its first base line, so what follows drops by one line spacing for each
    // added line. Going from 5 to 7 lines at 14 points gives 28. The ASSERT_GT above makes sure
    // the difference is positive.
    float dy = interlineado_de_parrafo(p) * static_cast<float>(r->second.lineas_despues - r->second.lineas_antes);
    auto despues = analizar(r->first);
    ASSERT_GT(despues.textos.size(), kJustificado);
    EXPECT_EQ(despues.textos[kJustificado], largo);
    EXPECT_EQ(copiado(r->first, despues.parrafos[kJustificado]), largo);
    const auto& q = despues.parrafos[kJustificado];
    EXPECT_EQ(q.alineacion, Alineacion::Justificada);
    EXPECT_NEAR(q.lineas[0].base, p.lineas[0].base, 0.05f);
    // The last line is left out because a justified paragraph does not stretch it. The others must
    // reach the right edge of the original frame, which shows that the new text was wrapped to the
    // same width.
    for (std::size_t k = 0; k + 1 < q.lineas.size(); ++k) EXPECT_NEAR(q.lineas[k].derecha, p.marco_derecha, 1.0f) << k;
    conserva_el_resto(original_, antes, r->first, kJustificado, std::nullopt,
                      [&](std::size_t i) { return i > kJustificado ? dy : 0.0f; });
}

TEST_P(Productores, TituloCentradoSigueCentrado) {
    auto antes = analizar(original_);
    ASSERT_EQ(antes.textos, kParrafos);
    const std::string nuevo = "Informe anual de la compañía, año 2025";
    auto r = editar_parrafo_pdf(prueba::pdfium(), original_, 0, 0, nuevo, {});
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_TRUE(r->second.avisos.empty()) << ::testing::PrintToString(r->second.avisos);
    comprobar_salida(r->first, r->second.sustituida);
    auto despues = analizar(r->first);
    ASSERT_FALSE(despues.parrafos.empty());
    EXPECT_EQ(despues.textos[0], nuevo);
    EXPECT_EQ(copiado(r->first, despues.parrafos[0]), nuevo);
    const auto &a = antes.parrafos[0].lineas[0], &d = despues.parrafos[0].lineas[0];
    EXPECT_EQ(despues.parrafos[0].alineacion, Alineacion::Centrada);
    // The middle of the line must stay put while its width grows. The next check rules out a pass
    // in which the line was not really made longer.
    EXPECT_NEAR((d.izquierda + d.derecha) / 2, (a.izquierda + a.derecha) / 2, 1.0f);
    EXPECT_GT(d.derecha - d.izquierda, a.derecha - a.izquierda);
    EXPECT_NEAR(d.base, a.base, 0.05f);
    EXPECT_TRUE(d.tramos[0].negrita);
    conserva_el_resto(original_, antes, r->first, 0);
}

// Editar en la segunda página no toca la primera.
TEST_P(Productores, EditarEnLaSegundaPagina) {
    auto antes = analizar(original_);
    ASSERT_EQ(antes.textos, kParrafos);
    std::string nuevo = kAnexo;
    // The 11 is a count of bytes: "auditoría." has 10 characters and its í takes two bytes. With
    // 10, the old full stop would remain after the new text.
    nuevo.replace(nuevo.find("auditoría."), 11, "auditoría independiente, ¡ya disponible!");
    auto antes_anexo = analizar(original_, 1);
    ASSERT_EQ(antes_anexo.textos, segunda(kAnexo));
    auto r = editar_parrafo_pdf(prueba::pdfium(), original_, 1, 0, nuevo, {});
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_TRUE(r->second.avisos.empty()) << ::testing::PrintToString(r->second.avisos);
    // The added ¡ and ! appear in none of the source texts, so a subset font made from them lacks
    // those glyphs. The edit must report a substitute and the output must carry a new font.
    EXPECT_TRUE(r->second.sustituida);
    comprobar_salida(r->first, true);
    auto anexo = analizar(r->first, 1);
    ASSERT_EQ(anexo.textos, segunda(nuevo));
    EXPECT_EQ(copiado(r->first, anexo.parrafos[0], 1), nuevo);
    EXPECT_EQ(anexo.parrafos[0].alineacion, Alineacion::Justificada);
    EXPECT_NEAR(anexo.parrafos[0].lineas[0].base, antes_anexo.parrafos[0].lineas[0].base, 0.05f);
    // The edit was on page two and this helper looks at page one, so no paragraph is exempt and
    // none may move.
    conserva_el_resto(original_, antes, r->first, std::nullopt);
}

// Editar una de las notas seguidas no la une a la de al lado: cada una sigue siendo su párrafo,
// en su sitio.
TEST_P(Productores, EditarUnaNotaNoLaUneALaSiguiente) {
    auto antes = analizar(original_, 1);
    ASSERT_EQ(antes.textos, segunda(kAnexo));
    // These are the two notes that have another one right below, where a merge with the next could
    // happen.
    for (std::size_t nota : {1u, 2u}) {
        SCOPED_TRACE(nota);
        auto notas = kNotas;
        // A reference into the copy, so that changing it also updates the list used below as the
        // expected result for the whole page.
        std::string& nuevo = notas[nota - 1];
        nuevo.replace(nuevo.find("Nota"), 4, "Aviso");
        auto r = editar_parrafo_pdf(prueba::pdfium(), original_, 1, nota, nuevo, {});
        ASSERT_TRUE(r) << r.error().texto();
        EXPECT_TRUE(r->second.avisos.empty()) << ::testing::PrintToString(r->second.avisos);
        auto despues = analizar(r->first, 1);
        // Comparing the full list catches a merge: two joined notes would leave three entries
        // instead of four.
        ASSERT_EQ(despues.textos, segunda(kAnexo, notas));
        for (std::size_t i = 0; i < despues.parrafos.size(); ++i)
            EXPECT_NEAR(despues.parrafos[i].lineas[0].base, antes.parrafos[i].lineas[0].base, 0.05f) << i;
        EXPECT_EQ(copiado(r->first, despues.parrafos[nota], 1), nuevo);
    }
}

// El mismo texto con otro interlineado u otra alineación.
TEST_P(Productores, InterlineadoYAlineacionNuevos) {
    auto antes = analizar(original_);
    ASSERT_EQ(antes.textos, kParrafos);
    const auto& p = antes.parrafos[kJustificado];
    struct Caso {
        std::optional<float> interlineado;
        std::optional<Alineacion> alineacion;
    };
    // Each case changes one setting and leaves the other empty, which must keep what the paragraph
    // had. The fallbacks in the checks below express this: justified alignment and the original
    // line spacing.
    const Caso casos[] = {
        {18.0f, std::nullopt},
        {std::nullopt, Alineacion::Derecha},
        {std::nullopt, Alineacion::Centrada},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.interlineado.value_or(0));
        SCOPED_TRACE(c.alineacion ? nombre_alineacion(*c.alineacion) : "-");
        OpcionesParrafo op;
        op.interlineado = c.interlineado;
        op.alineacion = c.alineacion;
        auto r = editar_parrafo_pdf(prueba::pdfium(), original_, 0, kJustificado, kParrafos[kJustificado], op);
        ASSERT_TRUE(r) << r.error().texto();
        EXPECT_TRUE(r->second.avisos.empty()) << ::testing::PrintToString(r->second.avisos);
        // The text and the width are the same, so neither the spacing nor the alignment may change
        // where the lines break.
        EXPECT_EQ(r->second.lineas_despues, p.lineas.size());
        comprobar_salida(r->first, r->second.sustituida);
        auto despues = analizar(r->first);
        ASSERT_GT(despues.textos.size(), kJustificado);
        const auto& q = despues.parrafos[kJustificado];
        EXPECT_EQ(despues.textos[kJustificado], kParrafos[kJustificado]);
        EXPECT_EQ(q.alineacion, c.alineacion.value_or(Alineacion::Justificada));
        float inter = c.interlineado.value_or(interlineado_de_parrafo(p));
        EXPECT_NEAR(interlineado_de_parrafo(q), inter, 0.01f);
        for (const auto& l : q.lineas) {
            // An empty alignment equals neither value, so the line spacing case goes through the
            // loop without checking edges.
            if (c.alineacion == Alineacion::Derecha) {
                // La línea se alinea por el avance de sus glifos y el análisis mide su tinta:
                // un punto final acaba casi una décima de cuerpo antes del marco.
                EXPECT_NEAR(l.derecha, p.marco_derecha, 0.15f * l.tamano);
            } else if (c.alineacion == Alineacion::Centrada) {
                EXPECT_NEAR((l.izquierda + l.derecha) / 2, (p.marco_izquierda + p.marco_derecha) / 2, 1.0f);
            }
        }
        // The first base stays fixed and only the gaps between lines change, so the last line
        // moves by one gap less than the number of lines. With 5 lines going from 14 to 18 points,
        // the drop is 4 × 4 = 16. In the alignment cases the spacing is unchanged and the drop is
        // 0.
        float dy = static_cast<float>(p.lineas.size() - 1) * (inter - interlineado_de_parrafo(p));
        conserva_el_resto(original_, antes, r->first, kJustificado, std::nullopt,
                          [&](std::size_t i) { return i > kJustificado ? dy : 0.0f; });
    }
}

// Alargar la columna izquierda baja lo que queda debajo de ella, no la columna de al lado.
TEST_P(Productores, AlargarUnaColumna) {
    auto antes = analizar(original_);
    ASSERT_EQ(antes.textos, kParrafos);
    const std::string largo = kParrafos[3] + " También contrató a treinta investigadores en Valencia y Bilbao.";
    auto r = editar_parrafo_pdf(prueba::pdfium(), original_, 0, 3, largo, {});
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_TRUE(r->second.avisos.empty()) << ::testing::PrintToString(r->second.avisos);
    ASSERT_GT(r->second.lineas_despues, r->second.lineas_antes);
    comprobar_salida(r->first, r->second.sustituida);
    auto despues = analizar(r->first);
    ASSERT_GT(despues.textos.size(), 3u);
    EXPECT_EQ(despues.textos[3], largo);
    EXPECT_EQ(copiado(r->first, despues.parrafos[3]), largo);
    // The added text must wrap inside the original column. Otherwise it could run into the column
    // on the right.
    EXPECT_LE(derecha_de_parrafo(despues.parrafos[3]), antes.parrafos[3].marco_derecha + 1);
    float dy = interlineado_de_parrafo(antes.parrafos[3]) *
               static_cast<float>(r->second.lineas_despues - r->second.lineas_antes);
    // Index 5 is the closing line below the columns, the only one expected to drop. Index 4 is the
    // right column, which comes later in reading order but lies beside the edited one, so a plain
    // i > 3 would be wrong here.
    conserva_el_resto(original_, antes, r->first, 3, std::nullopt, [&](std::size_t i) { return i == 5 ? dy : 0.0f; });
}

TEST_P(Productores, EditarConEstilos) {
    auto antes = analizar(original_);
    ASSERT_EQ(antes.textos, kParrafos);
    // These hold the object index of an existing run with the wanted style, which is then passed
    // as `modelo` for the new runs. Both words are looked for in the first line only, and the
    // ASSERT below stops the test if either is missing.
    std::optional<uint64_t> normal, negrita;
    for (const auto& t : antes.parrafos[kEstilos].lineas[0].tramos) {
        if (t.texto.find("consejo") != std::string::npos) normal = t.indice_objeto;
        if (t.texto.find("administración") != std::string::npos) negrita = t.indice_objeto;
    }
    ASSERT_TRUE(normal && negrita);
    auto tramo = [](std::string texto, std::optional<uint64_t> modelo, bool n, bool c) {
        TramoNuevo t;
        t.texto = std::move(texto);
        t.modelo = modelo;
        t.negrita = n;
        t.cursiva = c;
        return t;
    };
    // The spaces between words belong to the runs themselves, so the texts joined one after
    // another must give `esperado` exactly. The second and third runs ask for bold and italic, and
    // the last one has no model and depends on the family set below.
    std::vector<TramoNuevo> tramos = {
        tramo("La junta ", normal, false, false),
        tramo("aprobó", negrita, true, false),
        tramo(" la propuesta ", normal, false, true),
        tramo("sin cambios", normal, false, false),
        tramo(" y con reparto.", std::nullopt, false, false),
    };
    tramos[2].color = {0, 0, 200, 255};
    tramos[3].subrayado = true;
    tramos[4].familia = "Noto Sans";
    const std::string esperado = "La junta aprobó la propuesta sin cambios y con reparto.";
    auto r = editar_parrafo_rico_pdf(prueba::pdfium(), original_, 0, kEstilos, tramos, {});
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_TRUE(r->second.avisos.empty()) << ::testing::PrintToString(r->second.avisos);
    comprobar_salida(r->first, true);
    EXPECT_NE(r->second.fuente_usada.find("Noto Sans Regular"), std::string::npos) << r->second.fuente_usada;
    auto fuentes = fuentes_de(r->first);
    // The plus sign at position 6 follows the six letters of the subset tag, and the space after
    // the name stops a longer font name from matching.
    EXPECT_TRUE(std::any_of(fuentes.begin(), fuentes.end(),
                            [](const std::string& l) { return l.find("+NotoSans-Regular ") == 6; }))
        << ::testing::PrintToString(fuentes);
    auto despues = analizar(r->first);
    ASSERT_GT(despues.textos.size(), kEstilos);
    EXPECT_EQ(despues.textos[kEstilos], esperado);
    EXPECT_EQ(copiado(r->first, despues.parrafos[kEstilos]), esperado);
    bool vista_negrita = false, vista_cursiva = false, azul = false, noto = false;
    // Only the first line is examined, so the flags also depend on the whole sentence fitting in
    // it.
    for (const auto& t : despues.parrafos[kEstilos].lineas[0].tramos) {
        if (t.texto.find("aprobó") != std::string::npos) vista_negrita = t.negrita && !t.cursiva;
        if (t.texto.find("propuesta") != std::string::npos) {
            vista_cursiva = t.cursiva && !t.negrita;
            azul = t.color == std::array<uint8_t, 4>{0, 0, 200, 255};
        }
        if (t.texto.find("reparto") != std::string::npos) noto = t.fuente.find("NotoSans") != std::string::npos;
    }
    EXPECT_TRUE(vista_negrita);
    EXPECT_TRUE(vista_cursiva);
    EXPECT_TRUE(azul);
    EXPECT_TRUE(noto);
    // El párrafo baja de dos líneas a una: lo de debajo sube.
    float dy = 0;
    // Each count is converted before subtracting because the result can be negative. From two
    // lines to one at 14 points, dy is -14, and conserva_el_resto then expects what is below 14
    // points higher.
    if (r->second.lineas_despues != r->second.lineas_antes)
        dy = interlineado_de_parrafo(antes.parrafos[kEstilos]) *
             (static_cast<float>(r->second.lineas_despues) - static_cast<float>(r->second.lineas_antes));
    conserva_el_resto(original_, antes, r->first, kEstilos, std::nullopt,
                      [&](std::size_t i) { return i > kEstilos ? dy : 0.0f; });
}

// Desactivada: la barra de la última palabra subrayada sigue bajo el espacio que la separa
// de la palabra siguiente, que no va subrayada (llega hasta la x de "y").
TEST_P(Productores, SubrayadoSoloBajoSusPalabras) {
    auto tramo = [](std::string texto, bool subrayado) {
        TramoNuevo t;
        t.texto = std::move(texto);
        t.subrayado = subrayado;
        return t;
    };
    std::vector<TramoNuevo> tramos = {tramo("La junta ", false), tramo("sin cambios", true),
                                      tramo(" y con reparto.", false)};
    auto r = editar_parrafo_rico_pdf(prueba::pdfium(), original_, 0, kEstilos, tramos, {});
    ASSERT_TRUE(r) << r.error().texto();
    auto despues = analizar(r->first);
    ASSERT_GT(despues.textos.size(), kEstilos);
    ASSERT_EQ(despues.textos[kEstilos], "La junta sin cambios y con reparto.");
    const LineaTexto& linea = despues.parrafos[kEstilos].lineas[0];
    // Las palabras de la línea según pdftotext, con el avance de sus glifos.
    std::optional<Palabra> sin, cambios, y;
    for (const auto& w : palabras_con_caja(r->first)) {
        // Keeps the words whose box crosses the base line of the edited line. Short words such as
        // "y" also occur in other paragraphs and would otherwise overwrite the one wanted.
        if (!(w.y0 < linea.base && w.y1 > linea.base)) continue;
        if (w.texto == "sin") sin = w;
        if (w.texto == "cambios") cambios = w;
        if (w.texto == "y") y = w;
    }
    ASSERT_TRUE(sin && cambios && y);
    // Las barras bajo la línea, juntas, van de "sin" al final de "cambios", sin huecos, y no
    // llegan a "y".
    float izq = 1e9f, der = -1e9f, cubierto = 0;
    // A path counts as a bar if it lies completely within the strip below the base line, three
    // tenths of the size high. With 10-point text on a base of 400, that is between 397 and 400.
    for (const auto& c : cajas_de_trazados(r->first))
        if (c[3] < linea.base && c[1] > linea.base - 0.3f * linea.tamano) {
            izq = std::min(izq, c[0]);
            der = std::max(der, c[2]);
            cubierto += c[2] - c[0];
        }
    EXPECT_NEAR(izq, sin->x0, 0.6f);
    EXPECT_NEAR(der, cambios->x1, 0.6f) << "la x de \"y\" es " << y->x0;
    EXPECT_LT(der, y->x0 - 1);
    // The sum of the widths equals the total span only if the bars neither overlap nor leave gaps.
    // Bars from 100 to 118 and from 118 to 160 add up to 60, the full span; a gap of 3 would give
    // 57 and fail.
    EXPECT_NEAR(cubierto, der - izq, 0.6f);
}

// Cada edición parte de la salida de la anterior: el párrafo movido, la fuente que puso la
// primera edición y un cuadro al final.
TEST_P(Productores, EdicionesEncadenadas) {
    // `bytes` and `esperados` advance together: the first is the latest output and the second the
    // list of paragraphs it must contain.
    std::string bytes = original_;
    std::vector<std::string> esperados = kParrafos;
    // An ASSERT inside this lambda leaves the lambda and not the test, and `bytes` is not updated
    // in that case. This is why HasFatalFailure is checked after the steps.
    auto paso = [&](std::size_t indice, const std::string& nuevo) {
        SCOPED_TRACE(nuevo);
        auto antes = analizar(bytes);
        auto r = editar_parrafo_pdf(prueba::pdfium(), bytes, 0, indice, nuevo, {});
        ASSERT_TRUE(r) << r.error().texto();
        EXPECT_TRUE(r->second.avisos.empty()) << ::testing::PrintToString(r->second.avisos);
        comprobar_salida(r->first, r->second.sustituida);
        esperados[indice] = nuevo;
        auto despues = analizar(r->first);
        ASSERT_EQ(despues.textos, esperados);
        EXPECT_EQ(copiado(r->first, despues.parrafos[indice]), nuevo);
        float dy = interlineado_de_parrafo(antes.parrafos[indice]) *
                   (static_cast<float>(r->second.lineas_despues) - static_cast<float>(r->second.lineas_antes));
        // The reference is the input of this step, not the original file, so the drop covers just
        // the lines gained or lost now.
        conserva_el_resto(bytes, antes, r->first, indice, std::nullopt,
                          [&](std::size_t i) { return i > indice ? dy : 0.0f; });
        bytes = r->first;
    };
    std::string p1 = kParrafos[kJustificado] + " Además, la dirección anunció nuevas inversiones en tecnología.";
    paso(kJustificado, p1);
    std::string p2 = kParrafos[kEstilos];
    p2.replace(p2.find("dividendo"), 9, "reparto");
    paso(kEstilos, p2);
    // "Jaén" takes 5 bytes, since the é needs two. The full stop after it is kept.
    p1.replace(p1.find("Jaén"), 5, "Huelva (¿quizá también Zaragoza?)");
    paso(kJustificado, p1);
    // Going back to the original text makes the paragraph shorter again, so this step also checks
    // that the rest of the page moves up.
    paso(kJustificado, kParrafos[kJustificado]);
    if (HasFatalFailure()) return;
    auto r = anadir_cuadro_texto_pdf(bytes, 0, 72, 200, std::nullopt, "Nota añadida al final", {}, std::nullopt,
                                     std::nullopt);
    ASSERT_TRUE(r) << r.error().texto();
    esperados.push_back("Nota añadida al final");
    auto fin = analizar(r->first);
    auto ordenados = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    // The lists are sorted because the place of the new box in the reading order is not part of
    // what is being checked.
    EXPECT_EQ(ordenados(fin.textos), ordenados(esperados));
    comprobar_salida(r->first, true);
}

TEST_P(Productores, CuadroNuevoConCadaFamilia) {
    auto antes = analizar(original_);
    ASSERT_EQ(antes.textos, kParrafos);
    // The catalogue can list one family several times, once per style. The set leaves one pass per
    // family, and the minimum below stops a nearly empty catalogue from passing.
    std::set<std::string> familias;
    for (const auto& f : catalogo_fuentes()) familias.insert(f.familia);
    ASSERT_GE(familias.size(), 7u) << ::testing::PrintToString(familias);
    const std::string texto = "Añadido: ¿qué tal? Ñandú, pingüino, €uro";
    for (const auto& familia : familias) {
        SCOPED_TRACE(familia);
        EstiloCuadro e;
        e.familia = familia;
        e.tamano = 12;
        // Italic is requested for the serif families and upright for the rest, so both forms are
        // tried in one loop.
        e.cursiva = familia.find("Serif") != std::string::npos;
        auto r = anadir_cuadro_texto_pdf(original_, 0, 72, 200, std::nullopt, texto, e, std::nullopt, std::nullopt);
        ASSERT_TRUE(r) << r.error().texto();
        // The family was asked for by name and must cover the whole text itself, including ¿, Ñ, ü
        // and €, without resorting to another one.
        EXPECT_FALSE(r->second.sustituida) << r->second.fuente_usada;
        EXPECT_EQ(r->second.fuente_usada.rfind(familia + " ", 0), 0u) << r->second.fuente_usada;
        comprobar_salida(r->first, true);
        auto despues = analizar(r->first);
        // The box is looked up by its text, since its index among the existing paragraphs is not
        // fixed.
        auto p = std::find(despues.textos.begin(), despues.textos.end(), texto);
        ASSERT_NE(p, despues.textos.end()) << ::testing::PrintToString(despues.textos);
        const auto& cuadro = despues.parrafos[static_cast<std::size_t>(p - despues.textos.begin())];
        // 200 is the y passed when adding the box and refers to the base line of its first line.
        // The left edge has a wider tolerance because the analysis measures ink, and a glyph does
        // not start exactly at its origin.
        EXPECT_NEAR(cuadro.lineas[0].base, 200, 0.01f);
        EXPECT_NEAR(cuadro.lineas[0].izquierda, 72, 0.5f);
        EXPECT_EQ(cuadro.lineas[0].tramos[0].cursiva, e.cursiva);
        EXPECT_EQ(copiado(r->first, cuadro), texto);
        conserva_el_resto(original_, antes, r->first, std::nullopt, texto);
    }
}

}  // namespace

// El párrafo editado se sigue pintando en su sitio del orden de la página: donde el texto va
// en bloques por línea o párrafo, entre los mismos párrafos que antes; donde la página es un
// solo bloque de texto, justo tras ese bloque.
TEST_P(Productores, ElParrafoEditadoConservaSuSitioEnElOrden) {
    // Says for each producer whether the page is a single text block. The lookup uses at(), so a
    // producer without an entry makes the test fail instead of taking a default.
    const std::map<std::string, bool> un_bloque = {
        {"libreoffice", false}, {"ghostscript", true}, {"cairo", true}, {"reportlab", false}};
    auto antes = analizar(original_);
    ASSERT_EQ(antes.textos, kParrafos);
    // Gives the lowest and highest object index of the paragraph's runs. Page objects are painted
    // in index order, so comparing these ranges compares painting order.
    auto rango = [](const ParrafoTexto& p) {
        uint64_t a = UINT64_MAX, b = 0;
        for (const auto& l : p.lineas)
            for (const auto& t : l.tramos) a = std::min(a, t.indice_objeto), b = std::max(b, t.indice_objeto);
        return std::pair(a, b);
    };
    std::string nuevo = kParrafos[kEstilos];
    nuevo.replace(nuevo.find("dividendo"), 9, "reparto");
    auto r = editar_parrafo_pdf(prueba::pdfium(), original_, 0, kEstilos, nuevo, {});
    ASSERT_TRUE(r) << r.error().texto();
    comprobar_salida(r->first, r->second.sustituida);
    auto despues = analizar(r->first);
    ASSERT_EQ(despues.textos.size(), kParrafos.size());
    EXPECT_EQ(despues.textos[kEstilos], nuevo);
    EXPECT_NEAR(despues.parrafos[kEstilos].lineas[0].base, antes.parrafos[kEstilos].lineas[0].base, 0.05f);
    EXPECT_NEAR(despues.parrafos[kEstilos].lineas[0].izquierda, antes.parrafos[kEstilos].lineas[0].izquierda, 0.3f);
    auto [a, b] = rango(despues.parrafos[kEstilos]);
    for (std::size_t i = 0; i < kParrafos.size(); ++i) {
        if (i == kEstilos) continue;
        SCOPED_TRACE(i);
        auto [pa, pb] = rango(despues.parrafos[i]);
        // Paragraphs before the edited one must end before it starts. In a single block page the
        // same holds for the later ones, as the new text comes after the block. If the edited
        // paragraph takes objects 40 to 45, paragraph 3 must start above 45 with libreoffice but
        // end below 40 with cairo.
        if (i < kEstilos || un_bloque.at(GetParam())) {
            EXPECT_LT(pb, a);
        } else {
            EXPECT_GT(pa, b);
        }
    }
    conserva_el_resto(original_, antes, r->first, kEstilos);
}
