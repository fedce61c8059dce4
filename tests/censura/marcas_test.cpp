// Marcas de censura: la anotación que se escribe y la lectura de las pendientes.
#include "motor/comun/documento.hpp"
#include "motor/comun/objetos_comunes.hpp"
#include "tests/censura/comun.hpp"

using namespace prueba;
using brevian::pdf::IdObjeto;

namespace {

// A missing key, or a value that is not an array, yields an empty vector, so the comparison in the
// calling test fails instead of dereferencing null.
std::vector<float> nums(const bp::Documento& doc, const bp::Diccionario& d, const char* k) {
    const bp::Objeto* o = d.obtener(k);
    return o && o->como_array() ? brevian::motor::numeros_de_array(doc, *o->como_array()) : std::vector<float>{};
}

// Relies on pdf_censura making the page object 4, and dereferences with no check, so the page
// needs an /Annots array by then. The reference points into doc, which must outlive it.
const bp::Array& annots(const bp::Documento& doc) {
    return *doc.diccionario(IdObjeto{4, 0})->obtener("Annots")->como_array();
}

}  // namespace

TEST(MarcarCensura, EscribeLaAnotacionYLaAnadeTrasLasQueHabia) {
    // The extra objects are numbered from 6: the existing note is 6 and the array that lists it is
    // 7.
    std::string pdf = pdf_censura("", "", {"<< /Type /Annot /Subtype /Text /Rect [0 0 1 1] >>", "[6 0 R]"},
                                  "/Annots 7 0 R");
    bc::ZonaCensura a{0, {{10, 20, 30, 40}, {5, 50, 25, 60}}, "Núñez"};
    bc::ZonaCensura b{0, {{1, 2, 3, 4}}, std::nullopt};
    // Each colour component is out of range in its own way: above 1, below 0 and not a number.
    bc::Apariencia ap{{2.0f, -1.0f, NAN}, "CENSURADO", 10.5f};
    auto r = bc::marcar_censura_pdf(pdf, {a, b}, ap, "José");
    ASSERT_TRUE(r) << r.error().texto();
    auto doc = bp::cargar(*r);
    ASSERT_TRUE(doc);
    // El /Annots indirecto pasa a ser directo: la nota de antes y las dos marcas, en orden.
    const bp::Array& lista = annots(*doc);
    ASSERT_EQ(lista.size(), 3u);
    EXPECT_EQ(lista[0].como_referencia(), (IdObjeto{6, 0}));
    const bp::Diccionario& m = *doc->diccionario(lista[1]);
    std::vector<std::string> claves;
    for (const auto& [k, v] : m) claves.push_back(k);
    // The vector comparison fixes the order of the keys as well as their presence.
    EXPECT_EQ(claves, (std::vector<std::string>{"Type", "Subtype", "Rect", "QuadPoints", "IC", "C", "T", "M", "F",
                                                "P", "OverlayText", "DA", "Contents"}));
    // The smallest rectangle around both boxes: x from min(10, 5) to max(30, 25), y from min(20,
    // 50) to max(40, 60).
    EXPECT_EQ(nums(*doc, m, "Rect"), (std::vector<float>{5, 20, 30, 60}));
    // Eight numbers per box, with corners in the order top left, top right, bottom left, bottom
    // right. Box {10, 20, 30, 40} gives 10 40, 30 40, 10 20, 30 20.
    EXPECT_EQ(nums(*doc, m, "QuadPoints"),
              (std::vector<float>{10, 40, 30, 40, 10, 20, 30, 20, 5, 60, 25, 60, 5, 50, 25, 50}));
    EXPECT_EQ(nums(*doc, m, "IC"), (std::vector<float>{1, 0, 0}));  // colores acotados a 0..1
    EXPECT_EQ(m.obtener("DA")->como_cadena()->bytes, "/Helv 10.5 Tf 1 1 1 rg");
    // FE FF is the byte order mark that opens a UTF-16BE text string in PDF.
    EXPECT_TRUE(m.obtener("T")->como_cadena()->bytes.starts_with("\xFE\xFF"));
    EXPECT_EQ(m.obtener("P")->como_referencia(), (IdObjeto{4, 0}));
    const bp::Diccionario& m2 = *doc->diccionario(lista[2]);
    // The second zone carries no text, so the key is left out rather than written empty.
    EXPECT_FALSE(m2.contiene("Contents"));

    // Se leen tal como se escribieron, con la caja de cada cuadrilátero.
    auto zonas = bc::zonas_marcadas_pdf(*r);
    ASSERT_TRUE(zonas);
    ASSERT_EQ(zonas->size(), 2u);
    EXPECT_EQ((*zonas)[0], a);
    EXPECT_EQ((*zonas)[1], b);

    // Sin texto de tapa no hay OverlayText ni DA.
    auto s = bc::marcar_censura_pdf(pdf, {b}, bc::Apariencia{}, "x");
    auto d2 = bp::cargar(*s);
    const bp::Diccionario& m3 = *d2->diccionario(annots(*d2).back());
    EXPECT_FALSE(m3.contiene("OverlayText"));
    EXPECT_FALSE(m3.contiene("DA"));
}

TEST(MarcarCensura, TodoONada) {
    // The integer 12 serves as a sentinel: if it is still there after a failed call, the page was
    // not touched.
    std::string pdf = pdf_censura("", "", {}, "/Annots 12");
    struct Caso {
        std::vector<bc::ZonaCensura> zonas;
        bool tamano_nan;
        std::string error;
    } casos[] = {
        {{zona(0, {1, 1, 2, 2}), zona(1, {1, 1, 2, 2})}, false, "la página 2 no existe"},
        {{bc::ZonaCensura{1, {}, {}}}, false, "la página 2 no existe"},
        {{zona(0, {1, 1, INFINITY, 2})}, false, "la zona 1 tiene una caja con coordenadas no válidas"},
        {{zona(0, {NAN, 1, 2, 2})}, false, "la zona 1 tiene una caja con coordenadas no válidas"},
        {{zona(0, {1, 1, 2, 2})}, true, "el tamaño del texto de las marcas no es un número válido"},
    };
    // The first case puts a valid zone before the bad one, so marking zones as they are checked
    // would leave a trace. Pages count from 0 in the zone but from 1 in the message.
    for (const Caso& c : casos) {
        // Reloaded for each case, so one failure cannot affect the next.
        auto doc = brevian::motor::cargar_documento(pdf);
        ASSERT_TRUE(doc);
        bc::Apariencia ap;
        if (c.tamano_nan) ap = bc::Apariencia{{0, 0, 0}, "X", NAN};
        auto r = bc::marcar_censura(*doc, c.zonas, ap, "a");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().texto(), c.error);
        EXPECT_EQ(doc->diccionario(IdObjeto{4, 0})->obtener("Annots")->como_entero(), 12);
        // The base document ends at object 5; a higher number would mean an annotation had been
        // created before the error.
        EXPECT_EQ(doc->numero_mas_alto(), 5u);
    }
    // Un /Annots que no es un array se sustituye; una zona sin cajas no añade nada.
    auto r = bc::marcar_censura_pdf(pdf, {bc::ZonaCensura{0, {}, {}}, zona(0, {1, 1, 2, 2})}, {}, "a");
    ASSERT_TRUE(r);
    auto doc = bp::cargar(*r);
    EXPECT_EQ(annots(*doc).size(), 1u);
}

TEST(ZonasMarcadas, LecturaTolerante) {
    auto redact = [](const std::string& resto) { return "<< /Type /Annot /Subtype /Redact " + resto + " >>"; };
    // Objects 11, 12 and 13 are the bare values at the end of the list. Reference 99 points to
    // nothing and must be skipped without failing the read.
    std::string pdf = pdf_censura(
        "", "",
        {redact("/QuadPoints [0 10 10 10 0 0 10 0 1 2 3 4] /Contents 5"),  // 6: 12 números, una caja
         redact("/QuadPoints [1 2 3 4 5 6 7] /Rect [30 40 10 20] /Contents 13 0 R"),  // 7
         redact(""),                                                                   // 8
         "<< /Subtype 11 0 R /Rect [0 0 1 1] >>",                                       // 9
         "<< /Subtype /Highlight /Rect [0 0 1 1] >>",                                   // 10
         "/Redact", "(no)", "(ref)"},
        "/Annots [6 0 R << /Subtype /Redact /Rect [0 0 1 1] >> 7 0 R 8 0 R 9 0 R 10 0 R 99 0 R]");
    auto z = bc::zonas_marcadas_pdf(pdf);
    ASSERT_TRUE(z) << z.error().texto();
    // Objects 6, 7 and 8 count, plus the inline one. Object 9, whose subtype is a reference, and
    // the highlight in 10 do not.
    ASSERT_EQ(z->size(), 4u);
    // The first eight numbers make the box and the last four, short of a full quadrilateral, are
    // dropped. A numeric /Contents gives no text.
    EXPECT_EQ((*z)[0], (bc::ZonaCensura{0, {{0, 0, 10, 10}}, std::nullopt}));
    EXPECT_EQ((*z)[1], (bc::ZonaCensura{0, {{0, 0, 1, 1}}, std::nullopt}));  // la escrita dentro del array
    // Seven numbers do not complete a quadrilateral, so /Rect is used, with its swapped corners
    // put in order: 30 40 10 20 becomes 10, 20, 30, 40.
    EXPECT_EQ((*z)[2], (bc::ZonaCensura{0, {{10, 20, 30, 40}}, std::nullopt}));
    // With neither /QuadPoints nor /Rect the mark is still reported, with no boxes.
    EXPECT_EQ((*z)[3], (bc::ZonaCensura{0, {}, std::nullopt}));
    // A page without /Annots is a successful read with no zones.
    EXPECT_TRUE(bc::zonas_marcadas_pdf(pdf_censura(""))->empty());
}
