// Lectura de diccionarios de anotación al registro, valores por defecto y rutinas de valores.
#include <cmath>
#include <functional>

#include "tests/anotaciones/comun.hpp"

using namespace prueba;
using namespace brevian::motor;
using brevian::pdf::IdObjeto;

namespace {

// Builds a PDF whose one annotation is the given text and reads it back as object 6 0, the number
// the first entry of pdf_anotado receives. The 3 is a page index handed to the reader, which the
// "sin NM" case later finds again in anotacion.pagina.
std::optional<AnotacionLeida> leer(const std::string& dicc) {
    auto doc = cargar(pdf_anotado({dicc}));
    return leer_anotacion(doc, 3, {6, 0});
}

// One row of the table. A null comprobar means the reader must return nothing for dicc; otherwise
// it receives the filled result and can dereference it without checking.
struct Caso {
    const char* nombre;
    std::string dicc;
    std::function<void(const std::optional<AnotacionLeida>&)> comprobar;
};


}  // namespace

// The null rows come first: popups, links, form fields, a missing or non-name /Subtype and a
// non-dictionary all give an empty result. Rows without numbers of their own also pin rules: bit
// 128 of /F locks, so 132 (128 + 4) locks and 4 does not, while the real 128.0 is not taken as
// flags.
TEST(LecturaAnotacion, CasosDelDiccionario) {
    const std::vector<Caso> casos = {
        {"ventana", "<< /Type /Annot /Subtype /Popup /Rect [0 0 1 1] >>", nullptr},
        {"enlace", "<< /Subtype /Link >>", nullptr},
        {"campo", "<< /Subtype /Widget >>", nullptr},
        {"sin subtipo", "<< /Rect [0 0 1 1] >>", nullptr},
        {"subtipo cadena", "<< /Subtype (Text) >>", nullptr},
        {"no diccionario", "[1 2 3]", nullptr},
        {"rect al revés", "<< /Subtype /Square /Rect [100 200 50 20] >>",
         [](auto& r) { EXPECT_EQ(r->anotacion.rect, (Caja{50, 20, 100, 200})); }},
        {"rect de 3", "<< /Subtype /Square /Rect [1 2 3] >>",
         [](auto& r) { EXPECT_EQ(r->anotacion.rect, (Caja{0, 0, 0, 0})); }},
        {"rect de 5", "<< /Subtype /Square /Rect [1 2 3 4 5] >>",
         [](auto& r) { EXPECT_EQ(r->anotacion.rect, (Caja{0, 0, 0, 0})); }},
        {"gris", "<< /Subtype /Text /C [0.5] /IC [0.5] >>",
         [](auto& r) {
             // A single component is grey and fills all three channels, but the same single value
             // in /IC gives no fill.
             EXPECT_EQ(r->anotacion.color, (Color{0.5f, 0.5f, 0.5f}));
             EXPECT_FALSE(r->anotacion.relleno);
         }},
        {"cmyk", "<< /Subtype /Text /C [0 0 0 1] /IC [1 0 0] >>",
         [](auto& r) {
             // Four components are CMYK, so full black ink becomes RGB 0, 0, 0.
             EXPECT_EQ(r->anotacion.color, (Color{0, 0, 0}));
             EXPECT_EQ(r->anotacion.relleno, (Color{1, 0, 0}));
         }},
        {"F 4", "<< /Subtype /Text /F 4 >>", [](auto& r) { EXPECT_FALSE(r->anotacion.bloqueada); }},
        {"F 132", "<< /Subtype /Text /F 132 >>", [](auto& r) { EXPECT_TRUE(r->anotacion.bloqueada); }},
        {"F real", "<< /Subtype /Text /F 128.0 >>", [](auto& r) { EXPECT_FALSE(r->anotacion.bloqueada); }},
        {"DA 14", "<< /Subtype /FreeText /DA (/Helv 14 Tf 0 g) /Contents (hola) >>",
         [](auto& r) {
             // The word template is needed because r is an auto parameter, which makes como a
             // dependent name.
             auto* t = r->anotacion.geometria.template como<Geometria::Texto>();
             ASSERT_TRUE(t);
             // The size is the number just before Tf. The rows below show 11 as the fallback when
             // Tf has no number ahead of it, even if one follows, or when /DA is absent.
             EXPECT_EQ(t->tamano, 14);
             EXPECT_EQ(t->texto, "hola");
             EXPECT_EQ(r->anotacion.tipo, Tipo::CuadroTexto);
         }},
        {"DA sin número", "<< /Subtype /FreeText /DA (0 g /Helv Tf) >>",
         [](auto& r) { EXPECT_EQ(r->anotacion.geometria.template como<Geometria::Texto>()->tamano, 11); }},
        {"DA Tf primero", "<< /Subtype /FreeText /DA (Tf 12) >>",
         [](auto& r) { EXPECT_EQ(r->anotacion.geometria.template como<Geometria::Texto>()->tamano, 11); }},
        {"sin DA", "<< /Subtype /FreeText >>",
         [](auto& r) { EXPECT_EQ(r->anotacion.geometria.template como<Geometria::Texto>()->tamano, 11); }},
        {"línea None None", "<< /Subtype /Line /L [0 0 10 10] /LE [/None /None] >>",
         [](auto& r) { EXPECT_EQ(r->anotacion.tipo, Tipo::Linea); }},
        {"flecha al final", "<< /Subtype /Line /L [0 0 10 10] /LE [/None /OpenArrow] >>",
         [](auto& r) {
             // An ending other than None turns a /Line into an arrow; with /None /None it stays a
             // plain line.
             EXPECT_EQ(r->anotacion.tipo, Tipo::Flecha);
             EXPECT_EQ(r->anotacion.extremos, (std::array{Extremo::Ninguno, Extremo::FlechaAbierta}));
             EXPECT_EQ(r->anotacion.geometria, Geometria(Geometria::Segmento{{0, 0}, {10, 10}}));
         }},
        {"flecha de un nombre", "<< /Subtype /Line /LE /OpenArrow >>",
         [](auto& r) {
             // A lone name in /LE still makes the type an arrow, yet both ends stay at Ninguno.
             // Without /L there is no segment either, so the geometry is a rectangle.
             EXPECT_EQ(r->anotacion.tipo, Tipo::Flecha);
             EXPECT_EQ(r->anotacion.extremos, (std::array{Extremo::Ninguno, Extremo::Ninguno}));
             EXPECT_TRUE(r->anotacion.geometria.template como<Geometria::Rectangulo>());
         }},
        {"llamada", "<< /Subtype /FreeText /IT /FreeTextCallout /LE /OpenArrow /Rect [0 0 100 50] /RD [10 5 2 1] "
                    "/CL [0 0 5 5 10 10] >>",
         [](auto& r) {
             EXPECT_EQ(r->anotacion.tipo, Tipo::Llamada);
             // Here, unlike in the /Line row above, a lone /LE name is applied, and it goes to the
             // first end.
             EXPECT_EQ(r->anotacion.extremos, (std::array{Extremo::FlechaAbierta, Extremo::Ninguno}));
             // /RD shrinks the rectangle by left, bottom, right and top: 0 + 10, 0 + 5, 100 - 2
             // and 50 - 1 give 10, 5, 98, 49.
             EXPECT_EQ(r->anotacion.rect, (Caja{10, 5, 98, 49}));
             auto* t = r->anotacion.geometria.template como<Geometria::Texto>();
             ASSERT_TRUE(t->llamada);
             EXPECT_EQ(t->llamada->size(), 3u);
             EXPECT_EQ(r->anotacion.intencion, "FreeTextCallout");
         }},
        {"máquina", "<< /Subtype /FreeText /IT /FreeTextTypeWriter >>",
         [](auto& r) { EXPECT_EQ(r->anotacion.tipo, Tipo::Maquina); }},
        {"nube discontinua", "<< /Subtype /Polygon /BE << /S /C >> /BS << /S /D /W 2 >> /Vertices [0 0 1 1 2 2 3] >>",
         [](auto& r) {
             // On a polygon the cloud effect decides the type, which leaves the style free to
             // carry the dashes from /BS.
             EXPECT_EQ(r->anotacion.tipo, Tipo::Nube);
             EXPECT_EQ(r->anotacion.estilo, Estilo::Discontinuo);
             EXPECT_EQ(r->anotacion.grosor, 2);
             // Seven numbers make three pairs; the unpaired 3 at the end is dropped.
             EXPECT_EQ(r->anotacion.geometria.template como<Geometria::Vertices>()->lista.size(), 3u);
         }},
        {"cuadrado nube", "<< /Subtype /Square /BE << /S /C >> /BS << /S /D >> >>",
         [](auto& r) {
             // A square has no cloud type of its own, so the cloud goes into the style and wins
             // over the dashed /BS.
             EXPECT_EQ(r->anotacion.tipo, Tipo::Rectangulo);
             EXPECT_EQ(r->anotacion.estilo, Estilo::Nube);
         }},
        {"sello por icono", "<< /Subtype /Stamp /Name /Approved >>",
         [](auto& r) { EXPECT_EQ(r->anotacion.geometria, Geometria(Geometria::Sello{"Approved"})); }},
        {"sello propio", "<< /Subtype /Stamp /Name /Brevian /Contents (c) /BrevianSello (APROBADO) >>",
         [](auto& r) { EXPECT_EQ(r->anotacion.geometria, Geometria(Geometria::Sello{"APROBADO"})); }},
        {"cuadriláteros", "<< /Subtype /Highlight /QuadPoints [1 2 3 4 5 6 7 8 9 10 11 12] >>",
         [](auto& r) {
             auto* q = r->anotacion.geometria.template como<Geometria::Cuadrilateros>();
             // A quadrilateral takes eight numbers, so twelve give one and the last four are
             // discarded.
             ASSERT_EQ(q->lista.size(), 1u);
             EXPECT_EQ(q->lista[0][7], 8);
         }},
        {"tinta", "<< /Subtype /Ink /InkList [[10 10 20 20] 5 [30 30]] >>",
         [](auto& r) {
             auto* t = r->anotacion.geometria.template como<Geometria::Trazos>();
             // The stray 5 is kept as an empty stroke instead of being skipped, so later strokes
             // keep their positions.
             ASSERT_EQ(t->lista.size(), 3u);
             EXPECT_EQ(t->lista[0].size(), 2u);
             EXPECT_EQ(t->lista[1].size(), 0u);
             EXPECT_EQ(t->lista[2], (Trazo{{30, 30}}));
         }},
        {"sin NM", "<< /Subtype /Caret /CA 1.5 >>",
         [](auto& r) {
             // Without /NM the id is made from the object and generation numbers, here 6 and 0.
             EXPECT_EQ(r->anotacion.id, "obj-6-0");
             // Opacity is passed on as written, not clamped to 1.
             EXPECT_EQ(r->anotacion.opacidad, 1.5f);
             EXPECT_EQ(r->anotacion.pagina, 3u);
         }},
        {"textos", "<< /Subtype /Text /NM (n1) /T <FEFF00C1006E0061> /Contents (x) /Subj (s) /M (D:2024) "
                   "/IRT 9 0 R /State (Accepted) >>",
         [](auto& r) {
             EXPECT_EQ(r->anotacion.id, "n1");
             // The hex string starts with the FEFF mark, so it is decoded as UTF-16BE and comes
             // out as UTF-8.
             EXPECT_EQ(r->anotacion.autor, "Ána");
             EXPECT_EQ(r->anotacion.asunto, "s");
             EXPECT_EQ(r->anotacion.fecha, "D:2024");
             // The reply target and the state come back beside the annotation, not inside it.
             // Reading one dictionary does not build threads, hence the empty respuestas.
             EXPECT_EQ(r->objeto_irt, (IdObjeto{9, 0}));
             EXPECT_EQ(r->estado_leido, "Accepted");
             EXPECT_TRUE(r->anotacion.respuestas.empty());
         }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        auto r = leer(c.dicc);
        // This has to come before the call below, since invoking an empty std::function throws.
        if (!c.comprobar) {
            EXPECT_FALSE(r);
            continue;
        }
        // A failed ASSERT leaves the whole test, so the remaining rows would not run.
        ASSERT_TRUE(r);
        c.comprobar(r);
    }
}

TEST(LecturaAnotacion, IdConGeneracion) {
    auto doc = cargar(pdf_anotado({"<< /Subtype /Square >>"}));
    // Places the square from 6 0 under number 7, generation 2, to show that the generation reaches
    // the generated id.
    doc.fijar({7, 2}, *doc.objeto({6, 0}));
    EXPECT_EQ(leer_anotacion(doc, 0, {7, 2})->anotacion.id, "obj-7-2");
}

TEST(LecturaAnotacion, PorDefecto) {
    auto a = anotacion_por_defecto(Tipo::Resaltado, 2, Geometria::Cuadrilateros{}, {1, 2, 3, 4}, "Ana");
    EXPECT_EQ(a.color, (Color{1.0f, 0.85f, 0.2f}));
    EXPECT_EQ(a.opacidad, 0.6f);
    EXPECT_EQ(a.grosor, 1.5f);
    EXPECT_EQ(a.estilo, Estilo::Continuo);
    // The default annotation has no id yet; giving it one is left to a later step.
    EXPECT_TRUE(a.id.empty());
    EXPECT_EQ(a.autor, "Ana");
    EXPECT_EQ(anotacion_por_defecto(Tipo::Nota, 0, {}, {}, "").color, (Color{1.0f, 0.82f, 0.25f}));
    EXPECT_EQ(anotacion_por_defecto(Tipo::Sello, 0, {}, {}, "").color, (Color{0.75f, 0.1f, 0.1f}));
    // The arrow head goes at the second end of an arrow but at the first end of a callout.
    EXPECT_EQ(anotacion_por_defecto(Tipo::Flecha, 0, {}, {}, "").extremos,
              (std::array{Extremo::Ninguno, Extremo::FlechaAbierta}));
    EXPECT_EQ(anotacion_por_defecto(Tipo::Llamada, 0, {}, {}, "").extremos,
              (std::array{Extremo::FlechaAbierta, Extremo::Ninguno}));
    EXPECT_EQ(extremo_desde_nombre("ROpenArrow"), Extremo::FlechaAbiertaInv);
    // Ending names are matched with their exact case, and an unknown one gives Ninguno.
    EXPECT_EQ(extremo_desde_nombre("openarrow"), Extremo::Ninguno);
}

TEST(RutinasValores, NumerosYTextos) {
    // Incomplete groups are dropped: three numbers give one pair, and a single number gives none.
    EXPECT_EQ(pares_de_numeros({1, 2, 3}).size(), 1u);
    EXPECT_TRUE(pares_de_numeros({1}).empty());
    EXPECT_EQ(cuadrilateros(std::vector<float>(12, 1)).size(), 1u);
    EXPECT_EQ(numeros_de_texto("1, 2"), (std::vector<float>{1, 2}));
    EXPECT_EQ(numeros_de_texto("1 x 2"), (std::vector<float>{1, 2}));
    // The comma separates numbers and is never a decimal sign, so this is 1 and 5, not 1.5.
    EXPECT_EQ(numeros_de_texto("1,5"), (std::vector<float>{1, 5}));
    // The parser also accepts infinities, NaN, exponents, a leading plus and a missing integer
    // part, so callers can receive values that are not finite.
    auto raros = numeros_de_texto("inf;NaN;-Infinity;1e3;+2;.5");
    ASSERT_EQ(raros.size(), 6u);
    EXPECT_TRUE(std::isinf(raros[0]));
    EXPECT_TRUE(std::isnan(raros[1]));
    EXPECT_EQ(raros[3], 1000);
    EXPECT_EQ(raros[4], 2);
    EXPECT_EQ(raros[5], 0.5f);
    // Each line is trimmed, and those left blank disappear.
    EXPECT_EQ(trozos_no_vacios("  a  \n\n b\n   \n"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(lineas_gesture({{{1, 2}}, {{3, 4}, {5, 6}}}), "<gesture>1,2</gesture><gesture>3,4;5,6</gesture>");
    EXPECT_EQ(puntos_a_texto({{2, 0.25f}}), (std::vector<std::string>{"2,0.25"}));
    auto arco = puntos_de_arco(0, 0, 10, 0, 24);
    // 24 steps need 25 points because the last one closes the circle on the first; the tolerance
    // below absorbs rounding.
    ASSERT_EQ(arco.size(), 25u);
    EXPECT_NEAR(arco[24].x, arco[0].x, 1e-4);
    EXPECT_NEAR(arco[24].y, arco[0].y, 1e-4);
    brevian::pdf::Array a{brevian::pdf::Objeto::nombre("A"), brevian::pdf::Objeto(3),
                          brevian::pdf::Objeto::nombre("B")};
    // The number 3 between the two names is skipped without spoiling the rest.
    EXPECT_EQ(nombres_de_array(a), (std::vector<std::string>{"A", "B"}));
}

TEST(RutinasValores, FiltrosDeLaPagina) {
    auto doc = cargar(pdf_anotado({
        "<< /Subtype /Ink >>",                                    // 6
        "<< /Subtype /Popup /Parent 6 0 R >>",                    // 7
        "<< /Subtype /Square >>",                                 // 8
        "<< /Subtype /StrikeOut /IRT 8 0 R /RT /Group >>",        // 9
        "<< /Subtype /Text /IRT 8 0 R /RT /R >>",                 // 10
    }));
    std::vector<IdObjeto> ids{{6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 0}};
    // Taking out 6 also takes out 7, the popup whose /Parent it is. 9 and 10 hang from 8, which
    // stays, so they stay too.
    EXPECT_EQ(anotaciones_no_dependientes(doc, ids, {{6, 0}}),
              (std::vector<IdObjeto>{{8, 0}, {9, 0}, {10, 0}}));
    // Only /RT /Group makes a member: 10 is a plain reply with /RT /R, and 8 itself is not listed.
    EXPECT_EQ(miembros_de_grupo(doc, ids, {8, 0}), (std::vector<IdObjeto>{{9, 0}}));
}
