// Comparación: el diff de palabras, la extracción de palabras, las diferencias de texto e
// imagen (con pares hechos con LibreOffice, contra pdftotext -bbox) y las copias anotadas.
#include <chrono>
#include <cmath>
#include <random>
#include <regex>
#include <sstream>

#include "motor/anotaciones/comparar.hpp"
#include "motor/anotaciones/diferencias.hpp"
#include "motor/comun/imagen.hpp"
#include "motor/comun/texto_pdf.hpp"
#include "tests/anotaciones/comun.hpp"
#include "tests/configuracion_regional.hpp"
#include "tests/motor/carpeta_compartida.hpp"

using namespace prueba;
using namespace brevian::motor;
namespace fs = std::filesystem;
using C = OperacionDiff::Clase;

namespace {

// The views point into the strings of v, so v has to outlive the result; passing a temporary and
// keeping the views would leave them dangling.
std::vector<std::string_view> palabras(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

// Runs the diff with its default limits. A missing result fails the expectation and becomes an
// empty list, which reconstruye then rejects unless both inputs are empty.
std::vector<OperacionDiff> diff(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    auto pa = palabras(a), pb = palabras(b);
    auto r = diferencias_paciencia(pa, pb);
    EXPECT_TRUE(r);
    return r ? *r : std::vector<OperacionDiff>{};
}

// Splits on white space, so "" gives no words at all; the cases with an empty side depend on that.
std::vector<std::string> trozos(const std::string& s) {
    std::vector<std::string> r;
    std::istringstream in(s);
    for (std::string w; in >> w;) r.push_back(w);
    return r;
}

// Aplica las operaciones a `a` y comprueba que dan `b`.
bool reconstruye(const std::vector<std::string>& a, const std::vector<std::string>& b, const std::vector<OperacionDiff>& ops) {
    std::vector<std::string> r;
    std::size_t ia = 0, ib = 0;
    for (const auto& o : ops) {
        // Operations must be contiguous on both sides: each starts exactly where the previous one
        // ended, so a gap or an overlap is rejected.
        if (o.a != ia || o.b != ib) return false;
        // Equal words are copied from a and the others from b, so an operation wrongly marked as
        // equal shows up in the result. A deletion has nb = 0 and adds nothing.
        for (std::size_t k = 0; k < o.nb; ++k) r.push_back(o.clase == C::Igual ? a[o.a + k] : b[o.b + k]);
        // The lengths are compared first, because std::equal takes na elements from b without
        // knowing where they end.
        if (o.clase == C::Igual && (o.na != o.nb || !std::equal(a.begin() + o.a, a.begin() + o.a + o.na, b.begin() + o.b)))
            return false;
        ia += o.na;
        ib += o.nb;
    }
    // r == b does not notice words of a left over at the end, so the index into a must also have
    // reached its size.
    return ia == a.size() && r == b;
}

}  // namespace

TEST(DiffPalabras, OperacionesYCompactacion) {
    struct Caso {
        std::string a, b;
        std::vector<C> clases;
    };
    // In "el gato el perro el" any "el" could be the one kept. Keeping the first leaves one
    // deletion of four words; keeping the middle one would give two separate deletions.
    const std::vector<Caso> casos = {
        {"a b c", "a b c", {C::Igual}},
        {"uno dos tres", "uno DOS tres", {C::Igual, C::Reemplazar, C::Igual}},
        {"uno dos", "uno dos tres cuatro", {C::Igual, C::Insertar}},
        {"x uno dos tres y", "x y", {C::Igual, C::Borrar, C::Igual}},
        {"", "a", {C::Insertar}},
        {"a", "", {C::Borrar}},
        // Borrados e inserciones contiguos: un reemplazo.
        {"p a b q", "p c d q", {C::Igual, C::Reemplazar, C::Igual}},
        // Dos borrados separados por una palabra repetida: se juntan deslizándose.
        {"el gato el perro el", "el", {C::Igual, C::Borrar}},
        {"a x a", "a", {C::Igual, C::Borrar}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.a + " → " + c.b);
        auto a = trozos(c.a), b = trozos(c.b);
        auto ops = diff(a, b);
        std::vector<C> clases;
        for (const auto& o : ops) clases.push_back(o.clase);
        EXPECT_EQ(clases, c.clases);
        EXPECT_TRUE(reconstruye(a, b, ops));
    }
    // Secuencias al azar: siempre una transformación válida.
    std::mt19937 gen(7);
    // The generator has a fixed seed, so a failing round can be repeated by its number.
    for (int vuelta = 0; vuelta < 200; ++vuelta) {
        std::vector<std::string> a, b;
        // Lengths go from 0 to 29, so empty sequences come up too. With five letters there are
        // many repeated words, which is where joining and sliding changes is hardest.
        int na = gen() % 30, nb = gen() % 30;
        for (int i = 0; i < na; ++i) a.push_back(std::string(1, char('a' + gen() % 5)));
        for (int i = 0; i < nb; ++i) b.push_back(std::string(1, char('a' + gen() % 5)));
        auto ops = diff(a, b);
        ASSERT_TRUE(reconstruye(a, b, ops)) << vuelta;
        // A deletion next to an insertion must come out as one replacement, so two neighbouring
        // operations can't both be changes.
        for (std::size_t i = 1; i < ops.size(); ++i)
            EXPECT_FALSE(ops[i].clase != C::Igual && ops[i - 1].clase != C::Igual) << "cambios contiguos sin unir";
    }
    // Sin anclas y con más distancia que el tope: nada.
    std::vector<std::string> x(4000), y(4000);
    // x alternates a and b, y alternates c and d. With no word in common the distance is 4000
    // deletions plus 4000 insertions, far above the limit of 100, and the function has to return
    // nothing instead of going on.
    for (int i = 0; i < 4000; ++i) {
        x[i] = std::string(1, char('a' + i % 2));
        y[i] = std::string(1, char('c' + i % 2));
    }
    auto px = palabras(x), py = palabras(y);
    EXPECT_FALSE(diferencias_paciencia(px, py, {.max_d = 100}));
}

namespace {

// Página de texto Helvetica con líneas (x, y, tamaño, texto); el texto va en WinAnsi.
std::string pagina_texto(const std::vector<std::tuple<float, float, float, std::string>>& lineas, float ancho = 612,
                         float alto = 792, const std::string& extra = "") {
    // Every line gets its own BT and ET, which resets the text matrix, so Td works as an absolute
    // position. The text arrives with its parentheses already written, and extra is drawn after
    // the text.
    std::string c;
    for (const auto& [x, y, t, s] : lineas)
        c += "BT /F1 " + formatear_numero(t) + " Tf " + formatear_numero(x) + " " + formatear_numero(y) + " Td " + s +
             " Tj ET\n";
    PaginaPrueba p;
    p.ancho = ancho;
    p.alto = alto;
    p.contenido = c + extra;
    return pdf_prueba({p});
}

std::vector<std::string> textos(const std::vector<Palabra>& p) {
    std::vector<std::string> r;
    for (const auto& w : p) r.push_back(w.texto);
    return r;
}

}  // namespace

TEST(ExtraerPalabras, OrdenDeLecturaYEspacios) {
    auto p = pdf_prueba({});
    // Dos líneas escritas al revés, una palabra de la misma línea antes que otra, un espacio
    // duro y un exponente que forma línea propia.
    auto pdf = pagina_texto({{72, 600, 12, "(abajo)"},
                             {200, 700, 12, "(derecha)"},
                             {72, 700, 12, "(izquierda uno)"},
                             {72, 650, 12, "(con\xA0" "duro)"},
                             {300, 709, 6, "(2)"}});
    auto w = extraer_pagina_comparable(motor_pdfium(), pdf);
    ASSERT_TRUE(w) << w.error().texto();
    // The exponent sits on a baseline 9 points higher, so it forms a line and is read first.
    // Within the line at 700 the order goes by x and not by the order of writing, and the hard
    // space separates "con" from "duro".
    EXPECT_EQ(textos(*w), (std::vector<std::string>{"2", "izquierda", "uno", "derecha", "con", "duro", "abajo"}));
    const auto& uno = (*w)[2];
    EXPECT_LT(uno.caja[0], uno.caja[2]);
    // A box holds left, bottom, right and top, with y growing upwards, so index 1 lies close to
    // the baseline at 700.
    EXPECT_NEAR(uno.caja[1], 700, 4);

    // Skips the exponent and takes five words: three from the line at 700 and two from the line at
    // 650. That gives two boxes, the first running from "izquierda" at 72 past the start of
    // "derecha" at 200.
    auto lineas = unir_cajas_en_lineas(std::span(*w).subspan(1, 5));
    ASSERT_TRUE(lineas);
    EXPECT_EQ(lineas->pagina, 0u);
    ASSERT_EQ(lineas->cajas.size(), 2u);
    EXPECT_NEAR(lineas->cajas[0][0], 72, 2);
    EXPECT_GT(lineas->cajas[0][2], 200);
    // With no words there is no page to refer to, so the result is empty and not a mark without
    // boxes.
    EXPECT_FALSE(unir_cajas_en_lineas({}));

    // A page with a drawing and no text is a valid result with zero words, not an error.
    EXPECT_TRUE(extraer_pagina_comparable(motor_pdfium(), pdf_prueba({PaginaPrueba{612, 792, 0, "0 0 m 10 10 l S"}}))->empty());
    auto malo = extraer_pagina_comparable(motor_pdfium(), "no es un PDF");
    ASSERT_FALSE(malo);
    EXPECT_EQ(malo.error().mensaje(), "no se pudo abrir el PDF");

    // Una página que PDFium no carga no acorta el documento en silencio.
    std::string roto = armar_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 3 0 R 4 0 R] /Count 3 >>",
                                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>", "(no soy una página)"});
    // The third entry of /Kids is a string instead of a page. The whole extraction fails although
    // the first two entries load, and the message counts pages from 1.
    auto e = extraer_pagina_comparable(motor_pdfium(), roto);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().mensaje(), "no se pudo cargar la página 3");
}

TEST(CompararDocumentos, DiferenciasVisuales) {
    auto base = pagina_texto({{72, 700, 12, "(Hola mundo)"}});
    // Un píxel distinto: una celda de 8 × 8.
    auto punto = pagina_texto({{72, 700, 12, "(Hola mundo)"}}, 612, 792, "0 0 0 rg 100 700 1 1 re f");
    // The last argument asks for text alone; with false the pages are also drawn and compared as
    // images.
    auto r = comparar_archivos_pdf(motor_pdfium(), base, punto, false);
    ASSERT_TRUE(r) << r.error().texto();
    ASSERT_EQ(r->cambios.size(), 1u);
    EXPECT_EQ(r->visuales, 1u);
    // The dot covers x 100 to 101, in column 100 / 8 = 12, which spans 96 to 104. From the top it
    // covers 91 to 92, in row 11, which spans 88 to 96; turned upwards from 792, that is 696 to
    // 704.
    EXPECT_EQ(r->cambios[0].antes->cajas, (std::vector<Caja>{{96, 696, 104, 704}}));
    EXPECT_EQ(comparar_archivos_pdf(motor_pdfium(), base, punto, true)->cambios.size(), 0u);

    // Un cambio gráfico pegado a una palabra cambiada lo explica el texto.
    auto junto = pagina_texto({{72, 700, 12, "(Hola mundos)"}}, 612, 792, "0 0 0 rg 150 702 2 2 re f");
    r = comparar_archivos_pdf(motor_pdfium(), base, junto, false);
    ASSERT_TRUE(r);
    // The square at x = 150 lies beside the end of the changed word, so it adds no visual change
    // of its own and the pair counts as one substitution.
    EXPECT_EQ(r->sustituidos, 1u);
    EXPECT_EQ(r->visuales, 0u);

    // Tamaños: 1 punto es el mismo, 1,5 no; con solo texto no se mira.
    for (auto [ancho, distinto] : std::vector<std::pair<float, bool>>{{613, false}, {613.5f, true}}) {
        auto otro = pagina_texto({{72, 700, 12, "(Hola mundo)"}}, ancho);
        auto c = comparar_archivos_pdf(motor_pdfium(), base, otro, false);
        ASSERT_TRUE(c);
        // The notice about the size travels in texto_antes, so the test looks for that text and
        // compares the finding with what the width should give: 613 - 612 = 1 is accepted, 613.5 -
        // 612 = 1.5 is reported.
        EXPECT_EQ(c->cambios.size() == 1 && c->cambios[0].texto_antes == "Tamaño de página distinto", distinto);
        EXPECT_EQ(comparar_archivos_pdf(motor_pdfium(), base, otro, true)->visuales, 0u);
    }

    // Páginas de 1e7 puntos: se dibujan dentro del tope de píxeles.
    auto enorme = pagina_texto({{72, 700, 12, "(Hola)"}}, 1e7f, 1e7f);
    auto enorme2 = pagina_texto({{72, 700, 12, "(Hola)"}}, 1e7f, 1e7f, "0 0 0 rg 0 0 5e6 5e6 re f");
    // At one pixel per point this page would need 1e14 pixels. The time limit makes the test fail
    // if the drawing stops being scaled down.
    auto t0 = std::chrono::steady_clock::now();
    auto e = comparar_archivos_pdf(motor_pdfium(), enorme, enorme2, false);
    ASSERT_TRUE(e) << e.error().texto();
    EXPECT_GE(e->visuales, 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
}

// El progreso pasa por cada página de cada fase, en orden; si pide parar, la comparación
// falla con CANCELADO en esa página y no llega más lejos.
TEST(CompararDocumentos, ProgresoYCancelacion) {
    std::vector<PaginaPrueba> ps(3), qs(3);
    for (int i = 0; i < 3; ++i) {
        ps[i].contenido = "BT /F1 12 Tf 72 700 Td (Hola " + std::to_string(i) + ") Tj ET";
        qs[i].contenido = "BT /F1 12 Tf 72 700 Td (Adios " + std::to_string(i) + ") Tj ET";
    }
    const std::string a = pdf_prueba(ps), b = pdf_prueba(qs);
    std::vector<std::tuple<FaseComparacion, uint64_t, uint64_t>> vistos;
    // Returning true asks the work to go on, so this callback records without interfering.
    auto anotar = [&](FaseComparacion f, uint64_t p, uint64_t n) {
        vistos.emplace_back(f, p, n);
        return true;
    };
    auto r = comparar_archivos_pdf(motor_pdfium(), a, b, false, anotar);
    ASSERT_TRUE(r) << r.error().texto();
    // Uses the same recorder as the comparison, so its calls follow in the same list and the
    // fourth phase can be checked against the other three.
    auto copias = anotar_diferencias_pdf(motor_pdfium(), a, b, r->cambios, anotar);
    ASSERT_TRUE(copias) << copias.error().texto();
    using F = FaseComparacion;
    // Four phases of three pages make twelve calls, with pages counted from 1 and the total of 3
    // repeated in each call.
    std::vector<std::tuple<FaseComparacion, uint64_t, uint64_t>> esperados;
    for (F f : {F::TextoAntes, F::TextoDespues, F::Imagenes, F::Anotaciones})
        for (uint64_t p = 1; p <= 3; ++p) esperados.emplace_back(f, p, 3);
    EXPECT_EQ(vistos, esperados);

    // The values fall in different phases: 0 stops at the first page of TextoAntes, 4 at the
    // second page of TextoDespues (three calls before it, then one) and 7 at the second page of
    // Imagenes.
    for (std::size_t parar : {0u, 4u, 7u}) {
        SCOPED_TRACE(parar);
        std::size_t n = 0;
        // n++ returns the old value, so the callback accepts the first "parar" calls and refuses
        // the next one.
        auto hasta = [&](FaseComparacion, uint64_t, uint64_t) { return n++ < parar; };
        auto c = comparar_archivos_pdf(motor_pdfium(), a, b, false, hasta);
        ASSERT_FALSE(c);
        EXPECT_EQ(c.error().texto(), "CANCELADO");
        // The refused call is counted as well, hence the + 1. A larger number would mean that the
        // work went on after being told to stop.
        EXPECT_EQ(n, parar + 1);
    }
}

TEST(CompararDocumentos, DocumentosSinRelacionTerminanPronto) {
    // Cincuenta páginas de palabras al azar contra otras cincuenta: sin anclas que valgan,
    // el diff va página a página y termina en segundos.
    std::mt19937 gen(3);
    // The generator is captured by reference, so the second call continues the sequence and gives
    // a different document with the same shape.
    auto hacer = [&] {
        std::vector<PaginaPrueba> ps(50);
        for (auto& p : ps) {
            p.contenido.clear();
            // Forty lines of ten words on fifty pages make 20,000 words per document. They come
            // from three letters, so no word is unique enough to act as an anchor. The last line
            // falls at 760 - 18 × 39 = 58, still inside the page.
            for (int l = 0; l < 40; ++l) {
                std::string linea;
                for (int k = 0; k < 10; ++k) linea += std::string(1, char('a' + gen() % 3)) + " ";
                p.contenido += "BT /F1 9 Tf 40 " + std::to_string(760 - 18 * l) + " Td (" + linea + ") Tj ET\n";
            }
        }
        return pdf_prueba(ps);
    };
    auto a = hacer(), b = hacer();
    auto t0 = std::chrono::steady_clock::now();
    auto r = comparar_archivos_pdf(motor_pdfium(), a, b, true);
    ASSERT_TRUE(r) << r.error().texto();
    // Checks time and not quality: a diff over the whole sequences at once could take far longer
    // than this limit.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
    EXPECT_FALSE(r->cambios.empty());
}

namespace {

// The 60 × 40 pixels keep the 3:2 proportion of the 3 × 2 cm frame in fodt, so the picture isn't
// stretched. Two colours give two images that differ in every pixel and in nothing else.
std::string png_color(uint8_t r, uint8_t g, uint8_t b) {
    auto img = crear_imagen(60, 40, 3);
    for (std::size_t i = 0; i < img->pixeles.size(); i += 3) {
        img->pixeles[i] = r;
        img->pixeles[i + 1] = g;
        img->pixeles[i + 2] = b;
    }
    return *codificar_png(*img, 6);
}

// Documento de LibreOffice: párrafos (los que empiezan por "^" abren página nueva) y, si se da,
// una imagen PNG de 3 × 2 cm tras el primero.
std::string fodt(const std::vector<std::string>& parrafos, const std::string& ancho = "21cm",
                 const std::string& alto = "29.7cm", const std::string& png = "") {
    // The document is one flat XML file built by joining strings. Paragraphs go in without
    // escaping, so a text with & or < would break it.
    std::string s = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" xmlns:xlink="http://www.w3.org/1999/xlink"
 office:version="1.3" office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
 <style:page-layout style:name="pm1"><style:page-layout-properties fo:page-width=")" + ancho + R"(" fo:page-height=")" + alto +
                    R"(" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/></style:page-layout>
 <style:style style:name="P1" style:family="paragraph"><style:paragraph-properties fo:break-before="page"/></style:style>
 <style:style style:name="fr1" style:family="graphic"><style:graphic-properties style:wrap="none" style:vertical-pos="top" style:horizontal-pos="left"/></style:style>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="pm1"/></office:master-styles>
<office:body><office:text>
)";
    for (std::size_t i = 0; i < parrafos.size(); ++i) {
        std::string p = parrafos[i];
        bool salto = !p.empty() && p[0] == '^';
        // The mark is removed before writing, so it never appears in the page text; it just picks
        // the style P1, which breaks the page before the paragraph.
        if (salto) p = p.substr(1);
        s += salto ? "<text:p text:style-name=\"P1\">" : "<text:p>";
        s += p + "</text:p>\n";
        // The image is anchored as a character inside its own paragraph, so it moves the following
        // text down instead of covering it.
        if (i == 0 && !png.empty())
            s += "<text:p><draw:frame draw:style-name=\"fr1\" draw:name=\"img\" text:anchor-type=\"as-char\" svg:width=\"3cm\" "
                 "svg:height=\"2cm\"><draw:image><office:binary-data>" +
                 codificar_base64(png) + "</office:binary-data></draw:image></draw:frame></text:p>\n";
    }
    return s + "</office:text></office:body></office:document>\n";
}

// The order matters, because pares changes these paragraphs by index. Numbers 3 and 4 sit on
// either side of the page break, which lets a single deletion run from one page into the next.
std::vector<std::string> texto_base() {
    return {
        "Informe anual sobre la cuenca del río Tajo y sus afluentes principales en Madrid.",
        "La montaña que domina el valle recibe nieve cada invierno desde noviembre hasta abril.",
        "Los agricultores siembran trigo cebada y centeno en las vegas más fértiles del territorio.",
        "Este párrafo cierra la primera hoja con palabras finales que luego desaparecen juntas.",
        "^Continúa aquí la segunda hoja cuyo comienzo también se borra en la versión posterior.",
        "Por último se describen las conclusiones generales del estudio.",
    };
}

// Los pares, convertidos una sola vez por contenido (como las demás pruebas con LibreOffice).
const fs::path& pares() {
    // The static is initialised on the first call and lives until the program ends, so the
    // returned reference stays valid and later calls don't convert again.
    static fs::path dir = [] {
        auto base = texto_base();
        auto palabra = base;
        palabra[1] = "La colina que domina el valle recibe nieve cada invierno desde noviembre hasta abril.";
        auto mayuscula = base;
        mayuscula[0] = "Informe anual sobre la cuenca del río Tajo y sus afluentes principales en madrid.";
        auto parrafo = base;
        parrafo.push_back("Se añade al final un párrafo nuevo bastante largo para que ocupe más de una línea completa "
                          "en la página, con palabras distintas como alcornoque, zarzamora y golondrina.");
        // Cuts the last six words of the first page and the first seven of the second. They are
        // consecutive in reading order, so the diff should see one deletion of thirteen words.
        auto borrado = base;
        borrado[3] = "Este párrafo cierra la primera hoja con";
        borrado[4] = "^también se borra en la versión posterior.";
        std::vector<std::pair<std::string, std::string>> docs = {
            {"base", fodt(base)},
            {"palabra", fodt(palabra)},
            {"mayuscula", fodt(mayuscula)},
            {"parrafo", fodt(parrafo)},
            {"borrado", fodt(borrado)},
            {"carta", fodt(base, "21.59cm", "27.94cm")},
            {"imagen_a", fodt({"Texto con una imagen debajo.", "Fin."}, "21cm", "29.7cm", png_color(20, 20, 20))},
            {"imagen_b", fodt({"Texto con una imagen debajo.", "Fin."}, "21cm", "29.7cm", png_color(230, 230, 230))},
        };
        // Names and contents all go into the hash, so changing any text gives another key and the
        // old converted PDFs are not reused.
        std::string todo;
        for (const auto& [n, c] : docs) todo += n + c;
        return carpeta_compartida("brevian-comparar", huella(todo), [&](const fs::path& d) {
            std::string lista;
            for (const auto& [n, c] : docs) {
                // The stream is a temporary and closes at the end of the statement, so the file is
                // complete on disk before LibreOffice opens it.
                std::ofstream(d / (n + ".fodt")) << c;
                lista += " " + n + ".fodt";
            }
            // Starts at a value that means failure, so an order that never sets it is not taken
            // for a good conversion.
            int rc = -1;
            auto s = salida(orden_libreoffice_pdf(d, lista), &rc);
            EXPECT_EQ(rc, 0) << s;
            return rc == 0;
        });
    }();
    return dir;
}

std::string leer_pdf(const std::string& n) {
    // Binary mode keeps the bytes exact, which the byte for byte comparisons of the copies need. A
    // file that can't be opened gives an empty string.
    std::ifstream f(pares() / (n + ".pdf"), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
}

// Cajas de pdftotext -bbox de una palabra, en el espacio de la página (y hacia arriba).
std::vector<std::pair<int, Caja>> cajas_pdftotext(const std::string& pdf, const std::string& palabra) {
    Temporal t(pdf);
    std::string html = salida("pdftotext -bbox '" + t.ruta.string() + "' -");
    std::vector<std::pair<int, Caja>> r;
    std::regex pagina("<page width=\"([0-9.]+)\" height=\"([0-9.]+)\">");
    std::regex word("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
    // Each page element adds one before its words are read, so the first page becomes 0, the same
    // numbering as in the comparison results.
    int p = -1;
    float alto = 0;
    std::istringstream in(html);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (std::regex_search(l, m, pagina)) {
            ++p;
            // The word must match whole, punctuation included: "alcornoque," is found with its
            // comma and not without it.
            alto = static_cast<float>(prueba::real_de(m[2].str()));
        } else if (std::regex_search(l, m, word) && m[5] == palabra) {
            auto f = [&](int i) { return static_cast<float>(prueba::real_de(m[i].str())); };
            // pdftotext measures y from the top, so yMax becomes the bottom edge. On a page 792
            // high, yMin 80 and yMax 92 turn into 700 to 712.
            r.push_back({p, {f(1), alto - f(4), f(3), alto - f(2)}});
        }
    }
    return r;
}

// One line box has to hold the whole word, with a margin of 2 points per side; a word covered half
// by one box and half by another does not count.
bool dentro(const Caja& palabra, const std::vector<Caja>& lineas, float holgura = 2) {
    for (const auto& l : lineas)
        if (palabra[0] >= l[0] - holgura && palabra[2] <= l[2] + holgura && palabra[1] >= l[1] - holgura &&
            palabra[3] <= l[3] + holgura)
            return true;
    return false;
}

// Takes the names of the converted documents, not their bytes. After a failure it returns an empty
// result, so the caller's counts fail without reading a missing value.
ResultadoComparacion comparar(const std::string& a, const std::string& b, bool solo_texto = false) {
    auto r = comparar_archivos_pdf(motor_pdfium(), leer_pdf(a), leer_pdf(b), solo_texto);
    EXPECT_TRUE(r) << r.error().texto();
    return r ? *r : ResultadoComparacion{};
}

}  // namespace

TEST(CompararLibreOffice, PalabraMayusculaParrafoYBorrado) {
    auto igual = comparar("base", "base");
    EXPECT_TRUE(igual.cambios.empty());
    EXPECT_EQ(igual.paginas_antes, 2u);
    auto copias = anotar_diferencias_pdf(motor_pdfium(), leer_pdf("base"), leer_pdf("base"), igual.cambios);
    ASSERT_TRUE(copias);
    // With no changes the copy must be the same bytes as the input, not a rewritten PDF that
    // merely looks the same.
    EXPECT_EQ(copias->first, leer_pdf("base"));

    auto w = comparar("base", "palabra");
    ASSERT_EQ(w.cambios.size(), 1u);
    EXPECT_EQ(w.sustituidos, 1u);
    const auto& d = w.cambios[0];
    EXPECT_EQ(d.tipo, TipoDiferencia::Sustituido);
    EXPECT_EQ(d.texto_antes, "montaña");
    EXPECT_EQ(d.texto_despues, "colina");
    auto ref = cajas_pdftotext(leer_pdf("palabra"), "colina");
    ASSERT_EQ(ref.size(), 1u);
    ASSERT_EQ(d.despues->cajas.size(), 1u);
    // The reference comes from another program with its own idea of letter height, so each edge
    // may be off by 2.5 points.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(d.despues->cajas[0][k], ref[0].second[k], 2.5) << k;
    EXPECT_TRUE(dentro(cajas_pdftotext(leer_pdf("base"), "montaña")[0].second, d.antes->cajas));

    // Copias anotadas: resaltado azul en la nueva, tachado rojo en la vieja, el mismo texto.
    auto an = anotar_diferencias_pdf(motor_pdfium(), leer_pdf("base"), leer_pdf("palabra"), w.cambios);
    ASSERT_TRUE(an) << an.error().texto();
    // The first copy is the old document and the second the new one, in the order of the
    // arguments.
    auto la = listar_anotaciones_pdf(an->first), lb = listar_anotaciones_pdf(an->second);
    ASSERT_EQ(la->size(), 1u);
    ASSERT_EQ(lb->size(), 1u);
    EXPECT_EQ((*la)[0].tipo, Tipo::Tachado);
    EXPECT_EQ((*lb)[0].tipo, Tipo::Resaltado);
    EXPECT_EQ((*lb)[0].color, (Color{0.15f, 0.4f, 0.9f}));
    EXPECT_EQ((*lb)[0].contenido, "«montaña» → «colina»");
    // Both copies carry the same note, so the change can be read in full from either side.
    EXPECT_EQ((*la)[0].contenido, (*lb)[0].contenido);
    EXPECT_EQ((*lb)[0].autor, "Comparar");
    EXPECT_TRUE(qpdf_correcto(an->first) && qpdf_correcto(an->second));

    auto m = comparar("base", "mayuscula");
    ASSERT_EQ(m.cambios.size(), 1u);
    // Case counts as a difference, and the full stop belongs to the word because words are split
    // at spaces.
    EXPECT_EQ(m.cambios[0].texto_antes, "Madrid.");

    auto p = comparar("base", "parrafo");
    ASSERT_EQ(p.cambios.size(), 1u);
    EXPECT_EQ(p.insertados, 1u);
    const auto& ins = p.cambios[0];
    // An insertion has no place in the old document, so "antes" is empty and must be checked
    // before use.
    EXPECT_FALSE(ins.antes);
    EXPECT_GE(ins.despues->cajas.size(), 2u) << "una caja por línea";
    // These two words lie far apart in the paragraph, so finding both inside the boxes shows that
    // the mark reaches beyond its first line.
    for (std::string x : {"alcornoque,", "golondrina."}) {
        auto c = cajas_pdftotext(leer_pdf("parrafo"), x);
        ASSERT_EQ(c.size(), 1u) << x;
        EXPECT_TRUE(dentro(c[0].second, ins.despues->cajas)) << x;
    }
    auto ap = anotar_diferencias_pdf(motor_pdfium(), leer_pdf("base"), leer_pdf("parrafo"), p.cambios);
    EXPECT_EQ(ap->first, leer_pdf("base")) << "la vieja no recibe nada";
    EXPECT_EQ((*listar_anotaciones_pdf(ap->second))[0].color, (Color{0.1f, 0.65f, 0.3f}));

    // Un borrado que cruza de la primera página a la segunda solo se marca en la primera.
    // (El texto de la segunda hoja se corre y eso se ve como cambio de imagen: solo texto.)
    auto b = comparar("base", "borrado", true);
    ASSERT_EQ(b.cambios.size(), 1u);
    EXPECT_EQ(b.eliminados, 1u);
    EXPECT_EQ(b.cambios[0].antes->pagina, 0u);
    // The text keeps the words from the second page even though the boxes stay on the first, so
    // the note tells the whole deletion.
    EXPECT_NE(b.cambios[0].texto_antes.find("Continúa"), std::string::npos);
    auto finales = cajas_pdftotext(leer_pdf("base"), "finales");
    EXPECT_TRUE(dentro(finales[0].second, b.cambios[0].antes->cajas));
    auto ab = anotar_diferencias_pdf(motor_pdfium(), leer_pdf("base"), leer_pdf("borrado"), b.cambios);
    auto tach = *listar_anotaciones_pdf(ab->first);
    ASSERT_EQ(tach.size(), 1u);
    EXPECT_EQ(tach[0].pagina, 0u);
}

TEST(CompararLibreOffice, ImagenYTamanoDePagina) {
    auto i = comparar("imagen_a", "imagen_b");
    EXPECT_EQ(i.insertados + i.eliminados + i.sustituidos, 0u);
    ASSERT_GE(i.visuales, 1u);
    EXPECT_EQ(i.cambios[0].tipo, TipoDiferencia::Visual);
    // El área cubre la imagen: 3 × 2 cm, unos 85 × 57 puntos.
    const Caja& c = i.cambios[0].despues->cajas[0];
    // 3 cm are 3 / 2.54 × 72 = 85 points. The tolerance of 12 leaves room for the area growing to
    // whole cells of 8.
    EXPECT_NEAR(c[2] - c[0], 85, 12);
    EXPECT_NEAR(c[3] - c[1], 57, 12);
    auto an = anotar_diferencias_pdf(motor_pdfium(), leer_pdf("imagen_a"), leer_pdf("imagen_b"), i.cambios);
    auto l = *listar_anotaciones_pdf(an->second);
    // Each visual change becomes one rectangle in the new copy, while the old copy comes back
    // untouched.
    ASSERT_EQ(l.size(), i.visuales);
    EXPECT_EQ(l[0].tipo, Tipo::Rectangulo);
    EXPECT_EQ(l[0].contenido, "Cambio en imagen o gráfico");
    EXPECT_EQ(an->first, leer_pdf("imagen_a"));
    EXPECT_EQ(comparar("imagen_a", "imagen_b", true).visuales, 0u);

    auto t = comparar("base", "carta");
    // The text is the same and the paper differs on both pages, A4 against Letter, so there is one
    // notice per page.
    EXPECT_EQ(t.visuales, 2u);
    for (const auto& d : t.cambios)
        if (d.tipo == TipoDiferencia::Visual) {
            EXPECT_EQ(d.texto_antes, "Tamaño de página distinto");
            // A size change concerns the whole page, so it has a page number but no area to mark.
            // Code that reads the first box has to allow for this empty list.
            EXPECT_TRUE(d.antes->cajas.empty());
        }
    EXPECT_EQ(comparar("base", "carta", true).visuales, 0u);
}
