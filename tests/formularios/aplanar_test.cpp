// Aplanar formularios: colocación de cada apariencia, qué widgets se dibujan y qué queda de
// las páginas y del documento.
#include <gtest/gtest.h>

#include <filesystem>

#include "motor/formularios/aplanar.hpp"
#include "motor/formularios/crear.hpp"
#include "motor/formularios/rellenar.hpp"
#include "motor/formularios/vigencia.hpp"
#include "tests/formularios/util.hpp"

using namespace brevian;
using namespace brevian::motor::formularios;
using brevian::motor::DestinoAplanado;

namespace {

// Una página con un widget (objeto 4) cuya apariencia es el objeto 5.
std::string con_widget(const std::string& widget, const std::string& forma) {
    // The numbering is fixed by position: widget 4, appearance 5, page contents 6. `widget` adds
    // keys to the field and `forma` adds keys to the appearance's dictionary; the stream itself
    // has no /Type or /Subtype unless `forma` brings them.
    return prueba::armar_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> /NeedsRendering true >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] /Contents 6 0 R >>",
        "<< /FT /Tx /T (t) /Subtype /Widget " + widget + " >>",
        prueba::flujo("0 g 0 0 5 5 re f", forma),
        prueba::flujo("BT ET"),
    });
}

// El dibujo que el aplanado añadió a la primera página (su último flujo), o "" si no hay.
std::string dibujo(const pdf::Documento& doc, pdf::IdObjeto pagina = {3, 0}) {
    // Flattening puts a stream with q before the old contents and closes it at the start of its
    // own stream, so the old graphics state does not leak into the drawing. Fewer than two streams
    // therefore means that nothing was added.
    auto ids = doc.contenidos_pagina(pagina);
    if (ids.size() < 2) return "";
    std::string d = prueba::datos_flujo(doc, ids.back());
    // The leading Q is checked and removed. If it is missing, the text comes back between question
    // marks, so a comparison fails and shows what was there.
    return d.starts_with("\nQ\n") ? d.substr(3) : "¿" + d + "?";
}

// An error is recorded as a failure, but the document is returned all the same, in the state the
// call left it.
pdf::Documento aplanado(const std::string& pdf, DestinoAplanado destino = DestinoAplanado::Pantalla) {
    auto doc = prueba::abrir_pdf(pdf);
    auto r = aplanar_formulario(doc, destino);
    if (!r) ADD_FAILURE() << r.error().texto();
    return doc;
}

}  // namespace

TEST(Aplanar, ColocacionDeLaApariencia) {
    // Each row gives the widget's /Rect, the keys of its appearance and the exact line expected on
    // the page; an empty line means that nothing is drawn.
    struct Caso {
        std::string rect, forma, linea;
    };
    // The box, once turned by /Matrix, is scaled and moved onto /Rect, whose corners may come in
    // either order. A /BBox starting at 5 5 shifts by 50 − 5 = 45, and one 30 wide in a /Rect of
    // 10 scales by 0.333. The turned box spans −20 to 0 in x, so it moves by 10 + 20 = 30. An
    // empty side counts as 0.001, hence 10 / 0.001 = 10000. A /Matrix without exactly six numbers
    // is ignored. In the last row 1e38 × 100 overflows a float.
    const Caso casos[] = {
        {"/Rect [50 700 150 720]", "/BBox [0 0 100 20]", "q 1 0 0 1 50 700 cm /BrvCampo0 Do Q\n"},
        {"/Rect [150 720 50 700]", "/BBox [0 0 100 20]", "q 1 0 0 1 50 700 cm /BrvCampo0 Do Q\n"},
        {"/Rect [50 700 150 720]", "/BBox [5 5 105 25]", "q 1 0 0 1 45 695 cm /BrvCampo0 Do Q\n"},
        {"/Rect [100 100 200 120]", "/BBox [0 0 50 10]", "q 2 0 0 2 100 100 cm /BrvCampo0 Do Q\n"},
        {"/Rect [0 0 10 10]", "/BBox [0 0 30 10]", "q 0.333 0 0 1 0 0 cm /BrvCampo0 Do Q\n"},
        {"/Rect [10 10 30 110]", "/BBox [0 0 100 20] /Matrix [0 1 -1 0 0 0]", "q 1 0 0 1 30 10 cm /BrvCampo0 Do Q\n"},
        {"/Rect [0 0 10 10]", "/BBox [0 0 0 0]", "q 10000 0 0 10000 0 0 cm /BrvCampo0 Do Q\n"},
        {"/Rect [50 700 150 720]", "/BBox [0 0 100 20] /Matrix [2 0 0 2 0]", "q 1 0 0 1 50 700 cm /BrvCampo0 Do Q\n"},
        {"/Rect [50 700 150 720]", "/BBox [0 0 100 20] /Matrix [2 0 0 2 0 0 0]", "q 1 0 0 1 50 700 cm /BrvCampo0 Do Q\n"},
        {"", "/BBox [0 0 100 20]", "q 0 0 0 0 0 0 cm /BrvCampo0 Do Q\n"},
        // Sin cuatro números en /BBox, o con números que no caben, no se dibuja.
        {"/Rect [0 0 10 10]", "/BBox [0 0 100]", ""},
        {"/Rect [0 0 10 10]", "/BBox [0 0 100 20 5]", ""},
        {"/Rect [0 0 10 10]", "/BBox [0 0 /X 20]", ""},
        {"/Rect [0 0 10 10]", "/BBox [0 0 1e38 1e38] /Matrix [100 0 0 100 0 0]", ""},
    };
    for (const auto& c : casos) {
        auto doc = aplanado(con_widget(c.rect + " /AP << /N 5 0 R >>", c.forma));
        EXPECT_EQ(dibujo(doc), c.linea) << c.rect << " " << c.forma;
        // These checks run for every row, also when nothing is drawn: the widget, the form and
        // /NeedsRendering go away regardless of whether the appearance could be placed.
        EXPECT_FALSE(doc.diccionario(pdf::IdObjeto{3, 0})->contiene("Annots"));
        EXPECT_FALSE(doc.catalogo()->contiene("AcroForm"));
        EXPECT_FALSE(doc.catalogo()->contiene("NeedsRendering"));
        EXPECT_FALSE(doc.existe(pdf::IdObjeto{4, 0}));
        if (!c.linea.empty()) {
            // The appearance was written without /Type and /Subtype, and Do needs a stream marked
            // as a form XObject, so flattening has to add them.
            const auto* f = doc.diccionario(pdf::IdObjeto{5, 0});
            EXPECT_TRUE(f->es_tipo("XObject") && f->es_tipo("Form", "Subtype"));
            const auto* xo = doc.diccionario(pdf::IdObjeto{3, 0})->obtener("Resources")->como_diccionario()->obtener("XObject");
            // The name points at the original object 5; the appearance is reused and not copied.
            EXPECT_EQ(xo->como_diccionario()->obtener("BrvCampo0")->como_referencia(), (pdf::IdObjeto{5, 0}));
            // [q, el contenido que había, el dibujo]
            EXPECT_EQ(doc.contenidos_pagina(pdf::IdObjeto{3, 0}).size(), 3u);
            // The old contents keep their own object between the two new streams, so they are not
            // rewritten.
            EXPECT_EQ(doc.contenidos_pagina(pdf::IdObjeto{3, 0})[1], (pdf::IdObjeto{6, 0}));
        }
    }
}

// Estado de apariencia por /AS y banderas /F: lo oculto nunca; NoView no en pantalla; al
// imprimir solo lo que lleva Print.
TEST(Aplanar, QueWidgetSeDibuja) {
    const std::string forma = "/BBox [0 0 100 20]";
    // Object 5 is the face for Yes and object 7 the one for Off. Both have the same box, so the
    // expected line is identical and only the object behind the name tells them apart.
    const std::string estados = "/Rect [0 0 100 20] /AP << /N << /Yes 5 0 R /Off 7 0 R >> >>";
    struct Caso {
        // With no /AS the Off face is taken. An /AS naming a state that /N does not have draws
        // nothing and does not fall back to another face. The same goes for a state that is a
        // dictionary instead of a stream, and for an /AP that is not a plain dictionary of faces.
        std::string widget;
        // /F is a sum of bits: 2 is Hidden, 4 is Print and 32 is NoView. So 6 is hidden even
        // though it may print, while 36 does not show on screen but does print. A missing /F acts
        // as 0: drawn on screen, left out of the printout.
        DestinoAplanado destino;
        // Holds the number of the object that BrvCampo0 must refer to, kept as text so that empty
        // can stand for no drawing.
        std::string dibuja;  // "" si no se dibuja
    };
    const Caso casos[] = {
        {estados + " /AS /Yes", DestinoAplanado::Pantalla, "5"},
        {estados + " /AS /Off", DestinoAplanado::Pantalla, "7"},
        {estados, DestinoAplanado::Pantalla, "7"},
        {"/Rect [0 0 100 20] /AP << /N << /Off 7 0 R >> >> /AS /Yes", DestinoAplanado::Pantalla, ""},
        {"/Rect [0 0 100 20] /AP << /N << /Yes << >> >> >> /AS /Yes", DestinoAplanado::Pantalla, ""},
        {"/Rect [0 0 100 20] /AP << /N 6 0 R >>", DestinoAplanado::Pantalla, ""},  // /N no es un flujo
        {"/Rect [0 0 100 20] /AP 5 0 R", DestinoAplanado::Pantalla, ""},
        {estados + " /AS /Yes /F 2", DestinoAplanado::Pantalla, ""},
        {estados + " /AS /Yes /F 6", DestinoAplanado::Impresion, ""},
        {estados + " /AS /Yes /F 32", DestinoAplanado::Pantalla, ""},
        {estados + " /AS /Yes /F 36", DestinoAplanado::Impresion, "5"},
        {estados + " /AS /Yes /F 0", DestinoAplanado::Pantalla, "5"},
        {estados + " /AS /Yes /F 0", DestinoAplanado::Impresion, ""},
        {estados + " /AS /Yes", DestinoAplanado::Impresion, ""},
        {estados + " /AS /Yes /F 4", DestinoAplanado::Impresion, "5"},
    };
    for (const auto& c : casos) {
        std::string pdf = con_widget(c.widget, forma);
        // This page has no /Contents, so it also shows that a page without any gets both the
        // opening q and the drawing.
        pdf = prueba::armar_pdf({
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R] >>",
            "<< /FT /Btn /T (c) /Subtype /Widget " + c.widget + " >>",
            prueba::flujo("0 g 0 0 5 5 re f", forma),
            "<< /Yes 5 0 R >>",
            prueba::flujo("1 g 0 0 5 5 re f", forma),
        });
        auto doc = aplanado(pdf, c.destino);
        std::string d = dibujo(doc);
        if (c.dibuja.empty()) {
            EXPECT_EQ(d, "") << c.widget;
            continue;
        }
        EXPECT_EQ(d, "q 1 0 0 1 0 0 cm /BrvCampo0 Do Q\n") << c.widget;
        const auto* xo = doc.diccionario(pdf::IdObjeto{3, 0})->obtener("Resources")->como_diccionario()->obtener("XObject");
        // The line drawn is the same for both faces, so the choice is checked through the object
        // number in the page's resources.
        EXPECT_EQ(xo->como_diccionario()->obtener("BrvCampo0")->como_referencia()->numero,
                  static_cast<uint32_t>(std::stoi(c.dibuja)))
            << c.widget;
    }
}

TEST(Aplanar, PaginasRecursosYAnotaciones) {
    // All four widgets share appearance 9, so one object is reached through several names and two
    // pages.
    const std::string ap = " /AP << /N 9 0 R >>";
    // Page 3 mixes a link, two fields, a widget written directly inside /Annots and a note. Its q
    // and Q sit in separate streams, 10 and 11, so the contents only balance when read together.
    // The fonts hang from the page tree node, not from the pages.
    std::string pdf = prueba::armar_pdf({
        /* 1 */ "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 7 0 R] /XFA 12 0 R >> >>",
        /* 2 */ "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Resources << /Font << /F1 13 0 R >> >> >>",
        /* 3 */ "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [8 0 R 5 0 R 6 0 R "
                "<< /Subtype /Widget /Rect [0 0 50 10]" + ap + " >> << /Subtype /Text /Rect [0 0 1 1] >>] "
                "/Contents [10 0 R 11 0 R] >>",
        /* 4 */ "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [7 0 R] >>",
        /* 5 */ "<< /FT /Tx /T (a) /Subtype /Widget /Rect [0 0 100 20]" + ap + " >>",
        /* 6 */ "<< /FT /Tx /T (b) /Subtype /Widget /Rect [0 20 100 40]" + ap + " >>",
        /* 7 */ "<< /FT /Tx /T (c) /Subtype /Widget /Rect [0 0 100 20]" + ap + " >>",
        /* 8 */ "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] >>",
        /* 9 */ prueba::flujo("0 g 0 0 5 5 re f", "/BBox [0 0 100 20]"),
        /* 10 */ prueba::flujo("q"),
        /* 11 */ prueba::flujo("Q"),
        /* 12 */ "<< /Datos (xfa) >>",
        /* 13 */ "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    });
    auto doc = aplanado(pdf);
    // Names and drawing follow the order of /Annots. The inline widget is 50 × 10 for a box of 100
    // × 20, hence the scale of 0.5.
    EXPECT_EQ(dibujo(doc), "q 1 0 0 1 0 0 cm /BrvCampo0 Do Q\nq 1 0 0 1 0 20 cm /BrvCampo1 Do Q\n"
                           "q 0.5 0 0 0.5 0 0 cm /BrvCampo2 Do Q\n");
    // Numbering starts again at 0 because names only have to be unique within the resources of one
    // page.
    EXPECT_EQ(dibujo(doc, {4, 0}), "q 1 0 0 1 0 0 cm /BrvCampo0 Do Q\n");
    const auto* p3 = doc.diccionario(pdf::IdObjeto{3, 0});
    // El enlace y la nota en línea se quedan; los widgets (también el que iba en línea), no.
    const auto& annots = *p3->obtener("Annots")->como_array();
    ASSERT_EQ(annots.size(), 2u);
    EXPECT_EQ(annots[0].como_referencia(), (pdf::IdObjeto{8, 0}));
    EXPECT_TRUE(annots[1].como_diccionario()->es_tipo("Text", "Subtype"));
    // When no annotation is left the key is removed, instead of leaving an empty array.
    EXPECT_FALSE(doc.diccionario(pdf::IdObjeto{4, 0})->contiene("Annots"));
    // [q, 10, 11, dibujo]; recursos heredados copiados en la página, el padre igual.
    EXPECT_EQ(doc.contenidos_pagina(pdf::IdObjeto{3, 0}).size(), 4u);
    const auto* rec = p3->obtener("Resources")->como_diccionario();
    EXPECT_TRUE(rec->contiene("Font"));
    // Three names for one object: each widget gets its own entry even when the appearance is
    // shared.
    EXPECT_EQ(rec->obtener("XObject")->como_diccionario()->size(), 3u);
    // Adding the names to the shared dictionary would have changed the resources of page 4 as
    // well.
    EXPECT_FALSE(doc.diccionario(pdf::IdObjeto{2, 0})->obtener("Resources")->como_diccionario()->contiene("XObject"));
    // The fields and the XFA data are deleted as objects, not merely unlinked from the catalog.
    for (uint32_t n : {5u, 6u, 7u, 12u}) EXPECT_FALSE(doc.existe(pdf::IdObjeto{n, 0})) << n;

    // Otra vez, con un campo nuevo en la página ya aplanada: los nombres que su contenido ya
    // dibuja no se reutilizan.
    CampoNuevo t;
    t.nombre = "nuevo";
    t.caja = {0, 0, 100, 20};
    ASSERT_TRUE(crear_campo(doc, t));
    ASSERT_TRUE(aplanar_formulario(doc));
    // Names 0 to 2 are still used by the stream of the first pass. Reusing one would make the old
    // drawing show the new field, so numbering goes on at 3 and the dictionary grows to 4.
    EXPECT_EQ(dibujo(doc), "q 1 0 0 1 0 0 cm /BrvCampo3 Do Q\n");
    EXPECT_EQ(doc.diccionario(pdf::IdObjeto{3, 0})->obtener("Resources")->como_diccionario()->obtener("XObject")
                  ->como_diccionario()->size(), 4u);
}

TEST(Aplanar, ErroresYDocumentoSinCambios) {
    // /Annots points at object 99, which does not exist, so flattening fails while reading the
    // page's annotations.
    std::string pdf = prueba::armar_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [99 0 R] >>",
    });
    auto r = aplanar_formulario_pdf(pdf);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "object ID 99 0 not found");
    auto doc = prueba::abrir_pdf(pdf);
    ASSERT_FALSE(aplanar_formulario(doc));
    // The call that works on an open document must fail without having dropped the form, because
    // the caller keeps that same document.
    EXPECT_TRUE(doc.catalogo()->contiene("AcroForm"));
    // With an encrypted file the call stops at the protection and does not reach the broken
    // annotation, so the message asks for the password.
    r = aplanar_formulario_pdf(prueba::cifrado(pdf));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "el documento está protegido: ábrelo con su contraseña antes de modificarlo");
}

namespace {

// Píxeles que cambian de verdad (más de 64 en algún canal) entre dos dibujos del mismo tamaño.
int distintos(const prueba::Dibujo& a, const prueba::Dibujo& b) {
    // Images of different sizes cannot be compared pixel by pixel; the value returned is one more
    // than the pixels `a` has.
    if (a.ancho != b.ancho || a.alto != b.alto) return a.ancho * a.alto + 1;
    int n = 0;
    // Four bytes per pixel, of which only the three colours are looked at. The break makes a pixel
    // count once even when several channels differ.
    for (std::size_t i = 0; i + 3 < a.bgra.size(); i += 4)
        for (int k = 0; k < 3; ++k)
            if (std::abs(a.bgra[i + k] - b.bgra[i + k]) > 64) {
                ++n;
                break;
            }
    return n;
}

// The casts matter where char is signed: a grey of 200 would read as −56, and its distance to 100
// would come out as 156 instead of 100. The comparison adds 1 or 0 to the count.
int distintos(const prueba::Gris& a, const prueba::Gris& b) {
    if (a.ancho != b.ancho || a.alto != b.alto || a.pixeles.empty()) return a.ancho * a.alto + 1;
    int n = 0;
    for (std::size_t i = 0; i < a.pixeles.size(); ++i)
        n += std::abs(static_cast<unsigned char>(a.pixeles[i]) - static_cast<unsigned char>(b.pixeles[i])) > 64;
    return n;
}

}  // namespace

// Rellenado con peine, varias líneas, contraseña y giro de 90: aplanado se ve igual (PDFium y
// pdftoppm) y pdftotext lee los valores en la página.
TEST(Aplanar, SeVeIgualYSeLeeElTexto) {
    // None of the widgets has an /AP, so what is compared later was drawn by the fill. The /Ff
    // values are comb (16777216, with six cells), multiline (4096) and password (8192). /F 4 marks
    // them as printable, and the rotated field is 30 wide and 300 high.
    std::string pdf = prueba::armar_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] /DA (/Helv 0 Tf 0 g) >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] >>",
        "<< /FT /Tx /T (simple) /Subtype /Widget /F 4 /Rect [50 700 300 724] >>",
        "<< /FT /Tx /T (peine) /Subtype /Widget /F 4 /Ff 16777216 /MaxLen 6 /Rect [50 650 230 674] >>",
        "<< /FT /Tx /T (lineas) /Subtype /Widget /F 4 /Ff 4096 /Rect [50 520 300 620] /DA (/Helv 12 Tf 0 g) >>",
        "<< /FT /Tx /T (clave) /Subtype /Widget /F 4 /Ff 8192 /Rect [50 470 300 494] >>",
        "<< /FT /Tx /T (girado) /Subtype /Widget /F 4 /MK << /R 90 >> /Rect [400 300 430 600] >>",
    });
    auto lleno = rellenar_campos_pdf(pdf, {{"simple", "Hola mundo"},
                                           {"peine", "ABC123"},
                                           {"lineas", "primera línea\nsegunda línea"},
                                           {"clave", "secreta"},
                                           {"girado", "Texto girado"}});
    ASSERT_TRUE(lleno) << lleno.error().texto();
    auto plano = aplanar_formulario_pdf(*lleno);
    ASSERT_TRUE(plano) << plano.error().texto();
    // The result must be well formed for qpdf and list no fields, before any look at the drawing.
    EXPECT_TRUE(prueba::qpdf_correcto(*plano));
    EXPECT_TRUE(prueba::listar(*plano).campos.empty());

    auto antes = prueba::dibujar_con_formulario(*lleno);
    auto despues = prueba::dibujar_con_formulario(*plano);
    // Checks that the value was really drawn. Without it, two blank pages would pass the
    // comparison that follows.
    EXPECT_GT(prueba::oscuros(antes, 50, 700, 300, 724), 50);
    EXPECT_LT(distintos(antes, despues), 20);
    // The second renderer compares the same pair on its own, so a drawing that only one of them
    // accepts does not go unnoticed.
    EXPECT_LT(distintos(prueba::pdftoppm_gris(*lleno), prueba::pdftoppm_gris(*plano)), 20);

    std::string texto = prueba::pdftotext(*plano);
    // The password appears as seven asterisks, one for each letter of "secreta".
    for (const char* t : {"Hola mundo", "primera línea", "segunda línea", "*******", "Texto girado"})
        EXPECT_NE(texto.find(t), std::string::npos) << t << "\n" << texto;
    // Comb letters stand apart and may be extracted with spaces between them, so the spaces are
    // removed before looking for the value.
    std::string sin_espacios;
    for (char c : texto)
        if (c != ' ') sin_espacios += c;
    EXPECT_NE(sin_espacios.find("ABC123"), std::string::npos) << texto;
    // The real password must not reach the page, where it could be selected as plain text.
    EXPECT_EQ(texto.find("secreta"), std::string::npos);
}

// Los formularios del corpus: aplanados, sin /AcroForm, se ven como antes y qpdf los da por
// buenos. Con /NeedAppearances los visores redibujan los campos: ahí no se compara el dibujo.
// (Tampoco con PDFium: su entorno de formulario dibuja casillas a las que el archivo no da
// apariencia para su estado.)
TEST(Aplanar, FormulariosDelCorpus) {
    namespace fs = std::filesystem;
    // With an error_code, is_directory returns false on failure instead of throwing, so a missing
    // corpus skips the test.
    std::error_code ec;
    if (!fs::is_directory(BREVIAN_CORPUS, ec)) GTEST_SKIP() << "sin corpus en " << BREVIAN_CORPUS;
    int vistos = 0;
    for (const char* nombre : {"qpdf_qpdf_field-types.pdf", "qpdf_qpdf_form-filled-by-acrobat.pdf",
                               "qpdf_qpdf_fields-two-pages.pdf", "qpdf_qpdf_sample-form.pdf", "qpdf_storage_form.pdf"}) {
        fs::path ruta = fs::path(BREVIAN_CORPUS) / nombre;
        // A missing file is passed over here; the count at the end demands at least three of the
        // five, so the test cannot pass with almost nothing examined.
        if (!fs::exists(ruta)) continue;
        ++vistos;
        std::string bytes = prueba::leer_archivo(ruta.string());
        auto plano = aplanar_formulario_pdf(bytes);
        ASSERT_TRUE(plano) << nombre << ": " << plano.error().texto();
        EXPECT_TRUE(prueba::qpdf_correcto(*plano)) << nombre;
        auto doc = prueba::abrir_pdf(*plano);
        EXPECT_FALSE(doc.catalogo()->contiene("AcroForm")) << nombre;
        auto original = prueba::abrir_pdf(bytes);
        const auto* af = original.diccionario(*original.catalogo()->obtener("AcroForm"));
        // Placed after the structural checks, so these files still go through flattening, qpdf and
        // the /AcroForm check. A value that is not a boolean does not equal true, and the drawing
        // is then compared.
        if (af && af->obtener("NeedAppearances") && af->obtener("NeedAppearances")->como_bool() == true) continue;
        EXPECT_LT(distintos(prueba::pdftoppm_gris(bytes), prueba::pdftoppm_gris(*plano)), 20) << nombre;
    }
    EXPECT_GT(vistos, 2);
}

// Lo que dice una apariencia: líneas por su línea base, TJ, T* y ', Type0 con ToUnicode; nada
// si una fuente no se puede leer o hay un XObject dentro. Y si eso dice el valor del campo.
TEST(Aplanar, LoQueDiceUnaApariencia) {
    // Each row pairs the operators of an appearance with a field value. An appearance that cannot
    // be read is kept apart from one that says something else.
    struct Caso {
        std::string contenido, valor;
        bool multilinea;
        // For 1 the whole value must be there: "Hola" does not say "Hola mundo", though a double
        // space counts as one. An appearance without text says the empty value and gives 0 for
        // "x".
        int dice;  // -1 no se puede leer, 0 no lo dice, 1 lo dice
    };
    // In "uno\r\ndos tres" the second paragraph starts at "dos", but "dos" was drawn behind "uno"
    // on the same line, so the answer is 0. CR, LF and the pair each count as one break. In the
    // /F0 rows 0001 maps to H and 0002 to i; 000a has no mapping, and that single unknown code
    // makes the whole appearance unreadable. /F1 has no /ToUnicode and /Nada is not defined at
    // all.
    const Caso casos[] = {
        {"BT /Helv 9 Tf 2 5 Td (Hola mundo) Tj ET", "Hola  mundo", false, 1},
        {"BT /Helv 9 Tf 2 5 Td [(Ho) -20 (la) ( mundo)] TJ ET", "Hola mundo", false, 1},
        {"BT /Helv 9 Tf 2 5 Td (Hola) Tj ET", "Hola mundo", false, 0},
        {"BT /Helv 9 Tf 2 5 Td (Espa\\361a \\200) Tj ET", "España €", false, 1},
        // Peine: una celda por carácter, en la misma línea.
        {"BT /Helv 9 Tf 1 0 0 1 2 5 Tm (A) Tj 1 0 0 1 22 5 Tm (B) Tj ET", "AB", false, 1},
        // Varias líneas: un párrafo puede ocupar varias, pero cada uno empieza en la suya.
        {"BT /Helv 10 Tf 2 40 Td (uno dos) Tj 0 -12 Td (tres) Tj ET", "uno dos tres", true, 1},
        {"BT /Helv 10 Tf 2 40 Td (uno dos) Tj 0 -12 Td (tres) Tj ET", "uno dos\ntres", true, 1},
        {"BT /Helv 10 Tf 2 40 Td (uno dos) Tj 0 -12 Td (tres) Tj ET", "uno\r\ndos tres", true, 0},
        {"BT /Helv 10 Tf 2 40 Td (uno dos tres) Tj ET", "uno dos\ntres", true, 0},
        {"BT /Helv 10 Tf 12 TL 2 40 Td (uno) Tj T* (dos) Tj (tres) ' ET", "uno\rdos\ntres", true, 1},
        {"BT /F0 9 Tf 2 5 Td <00010002> Tj ET", "Hi", false, 1},
        {"BT /F0 9 Tf 2 5 Td <0001000a> Tj ET", "Hi", false, -1},
        {"BT /F1 9 Tf 2 5 Td <00010002> Tj ET", "Hi", false, -1},
        {"BT /Nada 9 Tf 2 5 Td (Hi) Tj ET", "Hi", false, -1},
        {"/Fm0 Do", "", false, -1},
        {"0 g 0 0 5 5 re f BT /Helv 9 Tf () Tj ET", "", false, 1},
        {"0 g 0 0 5 5 re f", "x", false, 0},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.contenido + " / " + c.valor);
        // The appearance is object 7 and has no /Resources, so its fonts can only be found through
        // the form's /DR.
        auto doc = prueba::abrir_pdf(prueba::armar_pdf({
            "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /DR << /Font << /Helv 3 0 R /F0 4 0 R "
            "/F1 6 0 R >> >> >> >>",
            "<< /Type /Pages /Kids [] /Count 0 >>",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
            "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H /ToUnicode 5 0 R >>",
            prueba::flujo("begincmap 1 begincodespacerange <0000> <FFFF> endcodespacerange 2 beginbfchar "
                          "<0001> <0048> <0002> <0069> endbfchar endcmap"),
            "<< /Type /Font /Subtype /Type0 /BaseFont /X /Encoding /Identity-H >>",
            prueba::flujo(c.contenido, "/Type /XObject /Subtype /Form /BBox [0 0 100 50]"),
        }));
        auto lineas = lineas_de_apariencia(doc, {7, 0});
        // The first test covers the unreadable case, so `lineas` is dereferenced only when it
        // holds a value.
        const int dice = !lineas ? -1 : lineas_dicen(*lineas, c.valor, c.multilinea) ? 1 : 0;
        EXPECT_EQ(dice, c.dice);
    }
}

// Las apariencias que dibuja el propio relleno ya dicen su valor: aplanar no las rehace.
TEST(Aplanar, LoRellenadoNoSeRedibuja) {
    // One field for each way of drawing a value that does not copy it literally: wrapped lines,
    // comb cells, asterisks, and a choice whose /Opt pairs the stored A1 with the visible Alfa.
    auto doc = prueba::abrir_pdf(prueba::armar_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R 6 0 R 7 0 R 8 0 R] >>",
        "<< /FT /Tx /T (texto) /Subtype /Widget /P 3 0 R /Rect [10 700 200 720] >>",
        "<< /FT /Tx /T (notas) /Ff 4096 /Subtype /Widget /P 3 0 R /Rect [10 600 80 680] >>",
        "<< /FT /Tx /T (peine) /Ff 16777216 /MaxLen 4 /Subtype /Widget /P 3 0 R /Rect [10 560 200 580] >>",
        "<< /FT /Tx /T (clave) /Ff 8192 /Subtype /Widget /P 3 0 R /Rect [10 530 200 550] >>",
        "<< /FT /Ch /T (combo) /Ff 131072 /Opt [[(A1) (Alfa)] (B)] /Subtype /Widget /P 3 0 R /Rect [10 500 200 520] >>",
    }));
    // The arrow has no place in the font's encoding and is drawn as a question mark, which must
    // still count as saying the value. The notes box is 70 wide, so its first paragraph wraps, and
    // the blank line adds an empty paragraph.
    ASSERT_TRUE(rellenar_campos(doc, {{"texto", "Flecha → y € al final"},
                                      {"notas", "Una línea bastante larga que se parte\n\nY otra después"},
                                      {"peine", "ABCD"},
                                      {"clave", "secreta"},
                                      {"combo", "A1"}}));
    auto r = renovar_apariencias(doc);
    ASSERT_TRUE(r) << r.error().texto();
    // The result tells whether anything was redrawn. True here would mean that a value just filled
    // in is not recognised in its own appearance.
    EXPECT_FALSE(*r);
}

// Un formulario con /NeedAppearances y sin ninguna /AP: una casilla marcada, tres botones de
// opción (el del valor lo dice su /AS, o el /Opt del grupo) y una lista. Aplanado, cada uno
// se ve con su valor: la marca, un solo punto y la opción elegida resaltada.
TEST(Aplanar, BotonesYListasSinApariencia) {
    // Both rounds expect the same page. In the first, each button names its state in /AS; in the
    // second there is no /AS, and the position in /Opt decides: "verde" is the second entry, so it
    // belongs to the second child.
    for (const bool por_opt : {false, true}) {
        SCOPED_TRACE(por_opt ? "estados por /Opt" : "estados por /AS");
        const std::string as_verde = por_opt ? "" : "/AS /verde";
        const std::string as_off = por_opt ? "" : "/AS /Off";
        std::string pdf = prueba::armar_pdf({
            "<< /Type /Catalog /Pages 2 0 R /AcroForm 4 0 R >>",
            "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Annots [5 0 R 7 0 R 8 0 R 9 0 R 10 0 R] >>",
            "<< /Fields [5 0 R 6 0 R 10 0 R] /NeedAppearances true /DA (/Helv 0 Tf 0 g) >>",
            "<< /FT /Btn /T (acepto) /V /Yes /Subtype /Widget /F 4 /Rect [20 215 38 233] >>",
            "<< /FT /Btn /Ff 49152 /T (color) /V /verde /Kids [7 0 R 8 0 R 9 0 R]" +
                std::string(por_opt ? " /Opt [(rojo) (verde) (azul)]" : "") + " >>",
            "<< /Subtype /Widget /Parent 6 0 R " + as_off + " /F 4 /Rect [20 180 36 196] >>",
            "<< /Subtype /Widget /Parent 6 0 R " + as_verde + " /F 4 /Rect [60 180 76 196] >>",
            "<< /Subtype /Widget /Parent 6 0 R " + as_off + " /F 4 /Rect [100 180 116 196] >>",
            "<< /FT /Ch /T (idioma) /V (Espa\\361ol) /Opt [(Ingl\\351s) (Espa\\361ol) (Franc\\351s)] /Subtype /Widget "
            "/F 4 /Rect [20 80 160 150] /DA (/Helv 10 Tf 0 g) >>",
        });
        // La ventana sabe qué botón lleva el valor.
        auto f = prueba::listar(pdf);
        // Checks the reading of the states before the drawing, so a wrong button is told apart
        // from a badly drawn one.
        const auto* color = prueba::campo(f, "color");
        ASSERT_TRUE(color);
        EXPECT_EQ(color->valor, "verde");
        ASSERT_EQ(color->widgets.size(), 3u);
        EXPECT_EQ(color->widgets[1].estado_on, "verde");

        auto plano = aplanar_formulario_pdf(pdf);
        ASSERT_TRUE(plano) << plano.error().texto();
        EXPECT_TRUE(prueba::qpdf_correcto(*plano));
        auto d = prueba::dibujar_con_formulario(*plano);
        // The area is the 18 × 18 box less 3 on each side, which keeps the border out of the
        // count; only the mark can darken it.
        EXPECT_GT(prueba::oscuros(d, 23, 218, 35, 230), 8) << "la marca de la casilla";
        // The button's centre is (68, 188) and the area is the 6 × 6 square around it, too small
        // to touch the circle.
        EXPECT_GT(prueba::oscuros(d, 65, 185, 71, 191), 10) << "el punto del botón verde";
        // The same central square in the other two buttons must be completely clear: one extra dot
        // would mean two options chosen at once.
        EXPECT_EQ(prueba::oscuros(d, 25, 185, 31, 191), 0);
        EXPECT_EQ(prueba::oscuros(d, 105, 185, 111, 191), 0);
        // Here the area takes in the whole button, so what is counted is the outline: being off
        // must not leave the button undrawn.
        EXPECT_GT(prueba::oscuros(d, 20, 176, 37, 200), 10) << "el círculo del botón apagado";
        // Segundo renglón de la lista (de 11,5 pt): resaltado; el primero, no.
        auto azulado = [&](float x, float y) {
            // PDF measures y from the bottom and the image from the top, hence the subtraction.
            // One point is taken as one pixel.
            auto c = d.rgb(static_cast<int>(x), static_cast<int>(d.alto - y));
            return c[2] > c[0] + 40;
        };
        // Counting down from the top at 150 with a margin of 1, the middle of the second line is
        // 150 − 1 − 17.25 = 131.75 and that of the first is 143.25. At x = 120 the sample falls to
        // the right of the words, on the background.
        EXPECT_TRUE(azulado(120, 150 - 1 - 11.5f * 1.5f));
        EXPECT_FALSE(azulado(120, 150 - 1 - 11.5f * 0.5f));
        std::string texto = prueba::pdftotext(*plano);
        // The list becomes page text with all its visible options, not just the chosen one.
        for (const char* t : {"Inglés", "Español", "Francés"}) EXPECT_NE(texto.find(t), std::string::npos) << t;
    }
}

// Rellenar botones sin caras: se les dan (así su estado no se pierde al apagarlos) y se
// pueden volver a encender.
TEST(Aplanar, RellenarBotonesSinCaras) {
    // No widget has an /AP, and the names rojo and verde of the buttons appear only in /AS. Once a
    // button is switched off its /AS says Off, so the name survives only if the fill has stored it
    // in a face.
    std::string pdf = prueba::armar_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] /NeedAppearances true >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /Annots [4 0 R 6 0 R 7 0 R] >>",
        "<< /FT /Btn /T (acepto) /V /Off /Subtype /Widget /Rect [20 215 38 233] >>",
        "<< /FT /Btn /Ff 49152 /T (color) /V /verde /Kids [6 0 R 7 0 R] >>",
        "<< /Subtype /Widget /Parent 5 0 R /AS /rojo /Rect [20 180 36 196] >>",
        "<< /Subtype /Widget /Parent 5 0 R /AS /verde /Rect [60 180 76 196] >>",
    });
    // Choosing "rojo" switches off object 7, the one that held "verde". The checkbox has neither
    // /AS nor faces, and "Yes" must be accepted for it all the same.
    auto uno = rellenar_campos_pdf(pdf, {{"acepto", "Yes"}, {"color", "rojo"}});
    ASSERT_TRUE(uno) << uno.error().texto();
    // Works on the output of the first fill, so "verde" has to be found in what was written there.
    auto dos = rellenar_campos_pdf(*uno, {{"color", "verde"}});
    ASSERT_TRUE(dos) << dos.error().texto();
    auto f = prueba::listar(*dos);
    EXPECT_EQ(prueba::campo(f, "acepto")->valor, "Yes");
    EXPECT_EQ(prueba::campo(f, "color")->valor, "verde");
    // Both names are still listed, in the order of the children, after each button has been off
    // once.
    EXPECT_EQ(prueba::campo(f, "color")->opciones, (std::vector<std::string>{"rojo", "verde"}));
    auto doc = prueba::abrir_pdf(*dos);
    EXPECT_EQ(*doc.diccionario(pdf::IdObjeto{6, 0})->nombre("AS"), "Off");
    EXPECT_EQ(*doc.diccionario(pdf::IdObjeto{7, 0})->nombre("AS"), "verde");
    // The second fill did not mention the checkbox, so its state from the first one must remain.
    EXPECT_EQ(*doc.diccionario(pdf::IdObjeto{4, 0})->nombre("AS"), "Yes");
}
