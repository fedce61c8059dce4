// Recolocación de lo que hay debajo de un párrafo, sustitución de sus operadores y
// rectángulos de subrayado, sobre páginas con el contenido escrito a mano.
#include <gtest/gtest.h>

#include <cmath>

#include "motor/pdf/contenido.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/edicion/analisis/parrafos.hpp"
#include "motor/edicion/cirugia/flujos.hpp"
#include "motor/edicion/cirugia/reflujo.hpp"
#include "motor/edicion/cirugia/sustitucion.hpp"
#include "motor/comun/documento.hpp"
#include "motor/edicion/parrafo.hpp"
#include "motor/edicion/rectangulos.hpp"
#include "motor/base/formato.hpp"
#include "tests/edicion/comun.hpp"
#include "tests/edicion/hechura.hpp"

using namespace brevian;
using namespace brevian::motor;

namespace {

using T = TipoObjetoPagina;

using prueba::cargar;
using prueba::pagina_con;

// El contenido de la página 1 en una línea: operadores y operandos separados por espacios.
std::string contenido(const std::string& bytes) {
    pdf::Documento d = cargar(bytes);
    auto ops = operaciones_de_pagina(d, 1);
    EXPECT_TRUE(ops) << ops.error().texto();
    std::vector<pdf::Operacion> v;
    for (auto& o : *ops) v.push_back(o.operacion);
    // Writing the operations back through the encoder gives one normalised spelling of numbers and
    // spacing, so two contents can be compared as text even if their raw bytes differ. All the
    // page's streams end up in one string.
    std::string s = pdf::codificar_contenido(v), r;
    for (char c : s) {
        if (c == '\n' || c == '\r') c = ' ';
        // A space is dropped at the start of the text or after another space, so runs shrink to
        // one and at most one space is left at the end for the loop below. This also acts inside
        // string literals, so test strings should not depend on double spaces.
        if (c == ' ' && (r.empty() || r.back() == ' ')) continue;
        r += c;
    }
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
}

// Returns the object boxes as PDFium reports them, in its own object order, which is the order the
// tests index by. The page index here is 0, while the functions working on pdf::Documento call the
// same page 1.
std::vector<CajaObjeto> cajas_de(const std::string& bytes) {
    auto doc = pdfium::Documento::abrir(prueba::pdfium(), std::make_shared<const std::string>(bytes));
    EXPECT_TRUE(doc);
    auto pg = pdfium::Pagina::cargar(*doc, 0);
    EXPECT_TRUE(pg);
    return recoger_cajas_de_pagina(*pg);
}

TEST(Reflujo, EmparejaCadaDibujoConSusObjetos) {
    // Operation indices run across the page: q is 0, cm 1, BT 2, Tf 3, Td 4, Tj 5, ' 6 and ET 7,
    // which is where the 2 and 7 checked below come from. The second stream continues the count.
    std::string b = pagina_con({"q 2 0 0 2 0 0 cm BT /F1 12 Tf 10 300 Td (a) Tj (b) ' ET Q "
                                "0 0 m 10 10 l S 0 0 10 10 re W n 5 5 m 6 6 l W f /Im1 Do",
                                "BT /F1 9 Tf (c) Tj ET"});
    pdf::Documento d = cargar(b);
    // The type list plays the part of PDFium's object list: two shown strings, a stroke, a filled
    // path, an image and the text of the second stream. The path ended by n has no entry, because
    // it paints nothing.
    auto ds = emparejar_dibujos_pdfium(d, 1, {T::Texto, T::Texto, T::Trazado, T::Trazado, T::Imagen, T::Texto});
    ASSERT_TRUE(ds) << ds.error().texto();
    ASSERT_EQ(ds->size(), 6u);
    const auto& tx = (*ds)[0];
    // A whole BT … ET is one drawing, even though PDFium makes one object for each of its two
    // shown strings. It therefore carries two object indices and two text ordinals.
    EXPECT_EQ(tx.objetos, (std::vector<uint64_t>{0, 1}));
    EXPECT_EQ(tx.ordinales, (std::vector<uint64_t>{0, 1}));
    EXPECT_EQ(tx.primera_operacion, 2u);
    EXPECT_EQ(tx.ultima_operacion, 7u);
    // The matrix is the CTM in force at the drawing. Td does not enter into it, so the 10 300
    // displacement is absent and just the scale of 2 from cm remains.
    EXPECT_EQ(tx.matriz, (std::array<float, 6>{2, 0, 0, 2, 0, 0}));
    EXPECT_EQ((*ds)[1].objetos, (std::vector<uint64_t>{2}));
    EXPECT_EQ((*ds)[1].matriz, (std::array<float, 6>{1, 0, 0, 1, 0, 0}));  // tras el Q
    EXPECT_TRUE((*ds)[2].objetos.empty());  // recorte con n: no pinta
    EXPECT_TRUE((*ds)[2].recorte);
    // W followed by f both clips and paints, so this drawing is marked as a clip and still owns
    // object 3. Code that tests for clips cannot assume their object list is empty.
    EXPECT_TRUE((*ds)[3].recorte);
    EXPECT_EQ((*ds)[3].objetos, (std::vector<uint64_t>{3}));
    EXPECT_EQ((*ds)[4].objetos, (std::vector<uint64_t>{4}));
    // An image is a single Do, so its first and last operation coincide; the range is inclusive at
    // both ends.
    EXPECT_EQ((*ds)[4].primera_operacion, (*ds)[4].ultima_operacion);
    // Ordinals count text-showing operations alone: (a) and (b) take 0 and 1, so (c) is 2 although
    // its object index is 5.
    EXPECT_EQ((*ds)[5].ordinales, (std::vector<uint64_t>{2}));  // el segundo flujo sigue al primero

    // Los tipos de PDFium de la misma página casan.
    auto cajas = cajas_de(b);
    std::vector<T> tipos;
    for (const auto& c : cajas) tipos.push_back(c.tipo);
    EXPECT_EQ(tipos, (std::vector<T>{T::Texto, T::Texto, T::Trazado, T::Trazado, T::Imagen, T::Texto}));
    // The hand-written list above could hide a disagreement with the library, so the pairing is
    // repeated with the types PDFium really returns for these bytes.
    EXPECT_TRUE(emparejar_dibujos_pdfium(d, 1, tipos));
}

// Pairing has to consume both sequences completely and in order. Too many drawings, too many
// objects or a type clash each give an error instead of a partial result, since a shifted index
// would make later steps move the wrong thing.
TEST(Reflujo, ErroresDelEmparejamiento) {
    struct Caso {
        std::vector<std::string> contenido;
        std::vector<T> tipos;
        std::string error;
    };
    // Object numbers in the messages start at 0. In the fourth case the stroke takes object 0 and
    // the clash appears at object 1; a Do admits two types, Imagen or Forma, so both are listed.
    std::vector<Caso> casos = {
        {{"0 0 m 1 1 l S 0 0 m 2 2 l S"}, {T::Trazado}, "hay más dibujos en el contenido que objetos en PDFium"},
        {{"/Im1 Do"}, {T::Imagen, T::Texto}, "PDFium ve 2 objetos y el contenido dibuja 1"},
        {{"BT (a) Tj ET"}, {T::Trazado}, "el objeto 0 de PDFium es Trazado y el contenido dibuja [Texto]"},
        {{"0 0 m S /Im1 Do"}, {T::Trazado, T::Sombreado},
         "el objeto 1 de PDFium es Sombreado y el contenido dibuja [Imagen, Forma]"},
        {{"/Sh1 sh"}, {T::Otro}, "el objeto 0 de PDFium es Otro y el contenido dibuja [Sombreado]"},
    };
    for (const auto& c : casos) {
        pdf::Documento d = cargar(pagina_con(c.contenido));
        auto r = emparejar_dibujos_pdfium(d, 1, c.tipos);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error().texto(), c.error);
    }
    pdf::Documento d = cargar(pagina_con({"BT ET"}));
    // Page numbers start at 1 here, so 2 is the first one past the end of this one-page document.
    auto r = emparejar_dibujos_pdfium(d, 2, {});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "página inexistente");
}

// Qué se mueve: con el párrafo de x 72 a 300 y su última base en 600 (cuerpo 12), el
// umbral es 597,5 y el suelo, 47,52.
TEST(Reflujo, EligeLoQueQuedaDebajoDelParrafo) {
    // The fields are the last baseline, the body size, the left and right edges and the text
    // ordinals of the paragraph. The floor in the comment above is 6 % of the page height: 792 ×
    // 0.06 = 47.52.
    ParrafoARecolocar par{600, 12, 72, 300, {0, 1}};
    // Builds a drawing with just the fields the choice looks at in this test; operation range and
    // matrix keep their defaults, so the boxes and ordinals decide the result.
    auto dibujo = [](std::vector<uint64_t> objetos, std::vector<uint64_t> ordinales = {}, bool recorte = false) {
        DibujoContenido d;
        d.objetos = std::move(objetos);
        d.ordinales = std::move(ordinales);
        d.recorte = recorte;
        return d;
    };
    // Boxes are left, bottom, right, top, and the top edge settles the vertical limits. Box 8
    // reaches 598, above 597.5, and stays. Box 5 overlaps the paragraph horizontally but tops out
    // at 40, under the 47.52 floor, and stays. Box 7 reaches 60, so it counts as content even
    // though its lower edge is at 5.
    std::vector<CajaObjeto> cajas = {
        {T::Texto, 72, 600, 200, 610},   // 0: el párrafo
        {T::Texto, 72, 560, 200, 570},   // 1: el párrafo también (otra línea del bloque)
        {T::Texto, 72, 540, 200, 550},   // 2: texto de debajo en el bloque del párrafo
        {T::Imagen, 100, 400, 200, 500}, // 3: imagen debajo
        {T::Trazado, 310, 400, 400, 500},  // 4: a la derecha del párrafo
        {T::Texto, 280, 20, 330, 40},    // 5: número de página, en el 6 % de abajo
        {T::Trazado, 72, 300, 300, 301}, // 6: recorte
        {T::Trazado, 72, 5, 300, 60},    // 7: saldrá por abajo
        {T::Trazado, 72, 590, 300, 598}, // 8: justo por encima del umbral
        {T::Texto, 72, 500, 100, 510},   // 9: otro bloque que comparte
    };
    // The first drawing holds the paragraph's ordinals 0 and 1 plus a line below it, and the
    // eighth holds ordinal 1, so both count as shared. The last one has no objects and must be
    // passed over without looking up a box.
    std::vector<DibujoContenido> ds = {dibujo({0, 1, 2}, {0, 1, 2}), dibujo({3}), dibujo({4}), dibujo({5}, {3}),
                                       dibujo({6}, {}, true), dibujo({7}), dibujo({8}), dibujo({9}, {1}),
                                       dibujo({})};
    // With a shift of -14, box 7 goes from a lower edge of 5 to -9. It is moved all the same, and
    // the result is the first warning below.
    auto e = elegir_contenido_inferior(ds, cajas, 792, par, -14);
    ASSERT_EQ(e.mover.size(), 2u);
    EXPECT_EQ(e.mover[0].objetos, (std::vector<uint64_t>{3}));
    EXPECT_EQ(e.mover[1].objetos, (std::vector<uint64_t>{7}));
    EXPECT_EQ(e.compartidos.size(), 2u);
    // The whole vector is compared, so the order of the warnings matters as well as their text,
    // and a repeated warning would fail the test.
    EXPECT_EQ(e.avisos, (std::vector<std::string>{
                            "el contenido recolocado sale por la parte inferior de la página",
                            "hay un recorte debajo del párrafo que no se ha movido",
                            "parte del contenido de debajo comparte bloque de texto con el párrafo y no se ha movido",
                        }));
}

// La traslación en las coordenadas del dibujo, y el estado de un bloque movido repetido
// tras su Q.
TEST(Reflujo, DesplazaConQCmQ) {
    // Three scales are covered: 100 for the image, 2 for the stroke and 1 for the text. The shift
    // is written inside the existing cm, so it must be divided by the scale: -14 / 100 = -0.14,
    // -14 / 2 = -7 and -14.
    std::string b = pagina_con({"q 100 0 0 100 72 300 cm /Im1 Do Q", "q 2 0 0 2 0 0 cm 10 10 m 20 10 l S Q "
                                "BT /F1 10 Tf 1 0 0 rg 72 200 Td (abajo) Tj ET BT (sigue) Tj ET"});
    pdf::Documento d = cargar(b);
    auto cajas = cajas_de(b);
    std::vector<T> tipos;
    for (const auto& c : cajas) tipos.push_back(c.tipo);
    auto ds = emparejar_dibujos_pdfium(d, 1, tipos);
    ASSERT_TRUE(ds) << ds.error().texto();
    ASSERT_EQ(ds->size(), 4u);
    auto ops = operadores_de_pagina(d, 1);
    ASSERT_TRUE(ops);
    // The fourth drawing, (sigue), is left out of the list on purpose. It takes its font and
    // colour from the block before it, which makes it the witness that wrapping that block in q …
    // Q does not change what follows.
    auto r = desplazar_contenido_inferior(b, 1, {(*ds)[0], (*ds)[1], (*ds)[2]}, -14, *ops);
    ASSERT_TRUE(r) << r.error().texto();
    std::string c = contenido(*r);
    EXPECT_NE(c.find("q 100 0 0 100 72 300 cm q 1 0 0 1 0 -0.14 cm /Im1 Do Q Q"), std::string::npos) << c;
    EXPECT_NE(c.find("q 2 0 0 2 0 0 cm q 1 0 0 1 0 -7 cm 10 10 m 20 10 l S Q Q"), std::string::npos) << c;
    // The closing Q undoes the Tf and rg set inside the moved block, so they are written again
    // after it. Td is not repeated, because the next BT resets the text position anyway.
    EXPECT_NE(c.find("q 1 0 0 1 0 -14 cm BT /F1 10 Tf 1 0 0 rg 72 200 Td (abajo) Tj ET Q /F1 10 Tf 1 0 0 rg BT (sigue)"),
              std::string::npos)
        << c;
    auto despues = cajas_de(*r);
    // The inserted operators draw nothing, so the object count must not change; the loop below
    // relies on this to compare boxes by index.
    ASSERT_EQ(despues.size(), cajas.size());
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(despues[i].abajo, cajas[i].abajo - 14, 0.02) << i;
        EXPECT_NEAR(despues[i].izquierda, cajas[i].izquierda, 0.02) << i;
    }
    EXPECT_NEAR(despues[3].abajo, cajas[3].abajo, 0.02);

    // Si el contenido ya no empieza como se emparejó, no se toca.
    std::vector<std::string> otros = *ops;
    // Operator 1 of the page is cm. Changing its name in the expected list simulates a content
    // that was altered between the pairing and the move, when the stored operation indices would
    // no longer point at the right places.
    otros[1] = "Tf";
    auto mal = desplazar_contenido_inferior(b, 1, {(*ds)[0]}, -14, otros);
    ASSERT_FALSE(mal);
    EXPECT_EQ(mal.error().texto(), "el contenido de la página ha cambiado de forma inesperada: no se recoloca");
    otros = *ops;
    // Here the expected list has one operator more than the content. The check fails even with no
    // drawings to move, so it does not depend on the list of drawings.
    otros.push_back("Q");
    EXPECT_FALSE(desplazar_contenido_inferior(b, 1, {}, -14, otros));

    // Un dibujo con matriz degenerada o repartido entre dos flujos se queda donde está.
    DibujoContenido degenerado = (*ds)[0];
    // An all-zero matrix has no inverse, so no local translation can produce a shift of -14 on the
    // page.
    degenerado.matriz = {0, 0, 0, 0, 0, 0};
    DibujoContenido partido = (*ds)[0];
    // This range starts in the first stream and ends in the second. Such drawings are skipped
    // without an error, and the content comes out unchanged.
    partido.ultima_operacion = (*ds)[1].ultima_operacion;
    auto quieto = desplazar_contenido_inferior(b, 1, {degenerado, partido}, -14, *ops);
    ASSERT_TRUE(quieto);
    EXPECT_EQ(contenido(*quieto), contenido(b));
}

TEST(Reflujo, RecolocaDeExtremoAExtremo) {
    // Párrafo en 700 y 686; debajo una raya, una imagen y un texto en otro bloque; el pie
    // (y 20) no se mueve.
    std::string b = pagina_con({"BT /F1 12 Tf 72 700 Td (Primera linea) Tj 0 -14 Td (segunda) Tj ET "
                                "72 650 m 300 650 l S q 50 0 0 50 72 560 cm /Im1 Do Q "
                                "BT /F1 12 Tf 72 500 Td (Texto de abajo) Tj ET BT /F1 9 Tf 300 20 Td (1) Tj ET"});
    pdf::Documento d = cargar(b);
    auto cajas = cajas_de(b);
    // The baseline is that of the last line, 686, not the first. Ordinals 0 and 1 are the two Tj
    // of the paragraph's block.
    ParrafoARecolocar par{686, 12, 72, 300, {0, 1}};
    auto r = recolocar_contenido_inferior(d, 1, cajas, 792, par, b, -28);
    ASSERT_TRUE(r) << r.error().texto();
    // The stroke, the image and the lower text block are the three drawings. The page number at y
    // 20 lies in the foot area and is not counted.
    EXPECT_EQ(r->dibujos_movidos, 3u);
    EXPECT_TRUE(r->avisos.empty());
    auto despues = cajas_de(r->pdf);
    ASSERT_EQ(despues.size(), cajas.size());
    // One entry per PDFium object: two paragraph lines, stroke, image, lower text, page number.
    // The zeros at both ends matter as much as the shifts.
    std::vector<float> esperado = {0, 0, -28, -28, -28, 0};
    for (std::size_t i = 0; i < cajas.size(); ++i)
        EXPECT_NEAR(despues[i].arriba, cajas[i].arriba + esperado[i], 0.02) << i;

    // Sin nada debajo, nada se mueve y el contenido sigue igual.
    auto nada = recolocar_contenido_inferior(d, 1, cajas, 792, {300, 12, 72, 300, {}}, b, -28);
    ASSERT_TRUE(nada);
    EXPECT_EQ(nada->dibujos_movidos, 0u);
    EXPECT_EQ(contenido(nada->pdf), contenido(b));
}

// Página con /F1, /Im1 y el degradado radial /Sh1 (centro 150 560, radio 50).
std::string pagina_con_degradado(const std::string& contenido_pagina) {
    auto num = [](std::initializer_list<double> v) {
        pdf::Array a;
        for (double x : v) a.emplace_back(x);
        return pdf::Objeto(std::move(a));
    };
    pdf::Diccionario funcion;
    funcion.fijar("FunctionType", pdf::Objeto(2));
    funcion.fijar("Domain", num({0, 1}));
    funcion.fijar("C0", num({1, 0, 0}));
    funcion.fijar("C1", num({0, 0, 1}));
    funcion.fijar("N", pdf::Objeto(1));
    pdf::Diccionario sombreado;
    sombreado.fijar("ShadingType", pdf::Objeto(3));
    sombreado.fijar("ColorSpace", pdf::Objeto::nombre("DeviceRGB"));
    // Both circles share the centre 150 560 and the radius grows from 0 to 50. These are page
    // coordinates, which is why the test content undoes its own translation before painting the
    // shading.
    sombreado.fijar("Coords", num({150, 560, 0, 150, 560, 50}));
    sombreado.fijar("Function", pdf::Objeto(std::move(funcion)));
    // Extending past both ends makes the gradient cover everything outside the circle too, so its
    // visible extent is set by the clip in force and not by the shading itself.
    sombreado.fijar("Extend", pdf::Array{pdf::Objeto(true), pdf::Objeto(true)});
    pdf::Documento d = cargar(pagina_con({contenido_pagina}));
    auto ids = d.ids();
    for (auto id : ids) {
        auto* o = d.objeto_mut(id);
        auto* dic = o ? o->como_diccionario() : nullptr;
        // The page dictionary is recognised by its MediaBox. Objects that are not dictionaries are
        // skipped, as como_diccionario gives null for them.
        if (!dic || !dic->obtener("MediaBox")) continue;
        pdf::Diccionario sombreados;
        sombreados.fijar("Sh1", pdf::Objeto(std::move(sombreado)));
        // This needs Resources to be a dictionary written directly in the page, as there is no
        // null check and no step that follows a reference.
        dic->obtener("Resources")->como_diccionario()->fijar("Shading", pdf::Objeto(std::move(sombreados)));
        // The loop has to stop here, because sombreado has been moved from and a second match
        // would store an emptied shading.
        break;
    }
    auto bytes = guardar_documento(std::move(d));
    EXPECT_TRUE(bytes);
    return bytes.value_or(std::string());
}

// Lo recortado se mueve con su recorte: el grupo q … Q que lo acota se mueve entero. Si el
// grupo dibuja algo que no va debajo, o el recorte no tiene grupo, no se mueve ni lo uno ni
// lo otro. Un recorte rectangular que contiene el dibujo antes y después no cuenta.
TEST(Reflujo, LoRecortadoSeMueveConSuRecorte) {
    const std::string parrafo = "BT /F1 12 Tf 72 700 Td (Primera linea) Tj 0 -14 Td (segunda) Tj ET ";
    // The path is centred on the origin, so it needs a cm before it to land on the page. The
    // handles are about 0.552 × 50 = 27.6, the usual Bézier approximation of a quarter circle.
    const std::string circulo =  // radio 50 alrededor del origen
        "50 0 m 50 27.6 27.6 50 0 50 c -27.6 50 -50 27.6 -50 0 c -50 -27.6 -27.6 -50 0 -50 c "
        "27.6 -50 50 -27.6 50 0 c h W n ";
    ParrafoARecolocar par{686, 12, 72, 300, {0, 1}};

    // The page-wide clip contains everything before and after the move, so it blocks nothing. The
    // circle and the 200 × 50 rectangle fit their drawings tightly: moved by -28 on its own, the
    // image would span 372 to 422 under a clip that starts at 400 and would lose its lower part.
    // Hence the groups must move whole.
    std::string b = pagina_con_degradado("0 0 612 792 re W n " + parrafo +
                                         "q 1 0 0 1 150 560 cm " + circulo + "q 1 0 0 1 -150 -560 cm /Sh1 sh Q Q "
                                         "q 72 400 200 50 re W n q 200 0 0 50 72 400 cm /Im1 Do Q Q "
                                         "BT /F1 12 Tf 72 300 Td (Texto de abajo) Tj ET");
    pdf::Documento d = cargar(b);
    auto cajas = cajas_de(b);
    ASSERT_EQ(cajas.size(), 5u);
    ASSERT_EQ(cajas[2].tipo, T::Sombreado);
    // The top is the centre plus the radius, 560 + 50 = 610. If PDFium reported the unclipped
    // gradient, the choice of what lies below the paragraph would start from a much larger box.
    EXPECT_NEAR(cajas[2].arriba, 610, 0.5);  // PDFium lo acota con el círculo
    auto r = recolocar_contenido_inferior(d, 1, cajas, 792, par, b, -28);
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_EQ(r->dibujos_movidos, 3u);  // los dos grupos y el texto suelto
    EXPECT_TRUE(r->avisos.empty()) << ::testing::PrintToString(r->avisos);
    auto despues = cajas_de(r->pdf);
    ASSERT_EQ(despues.size(), cajas.size());
    std::vector<float> esperado = {0, 0, -28, -28, -28};
    for (std::size_t i = 0; i < cajas.size(); ++i) {
        // Top and bottom are both checked: a clip left behind would cut one edge of the box and
        // leave the other in its expected place.
        EXPECT_NEAR(despues[i].arriba, cajas[i].arriba + esperado[i], 0.05) << i;
        EXPECT_NEAR(despues[i].abajo, cajas[i].abajo + esperado[i], 0.05) << i;
    }
    std::string c = contenido(r->pdf);
    // The shift is placed before the group's own q, where the CTM is still the identity, so it is
    // a plain -28 and it carries the clipping path along with the painting.
    EXPECT_NE(c.find("q 1 0 0 1 0 -28 cm q 1 0 0 1 150 560 cm 50 0 m"), std::string::npos) << c;
    // Of the three Q in a row, two close the group's own levels and the third closes the added
    // wrapper.
    EXPECT_NE(c.find("/Sh1 sh Q Q Q q 1 0 0 1 0 -28 cm q 72 400 200 50 re W n"), std::string::npos) << c;

    // Se quedan los dos: un grupo que también dibuja algo fuera de debajo (texto a la derecha
    // del párrafo) y un recorte sin grupo que cortaría la imagen movida.
    struct Caso {
        const char* que;
        std::string contenido;
    };
    // In the first case the text starts at x 150 + 300 = 450, right of the paragraph's edge at
    // 300, so the group cannot move whole. In the second, the clip has no q before it and would go
    // on acting on whatever follows, so there is no closed range to shift together with the image.
    std::vector<Caso> quietos = {
        {"grupo con algo que no va debajo",
         parrafo + "q 1 0 0 1 150 560 cm " + circulo + "/Sh1 sh BT /F1 12 Tf 300 0 Td (al lado) Tj ET Q"},
        {"recorte sin grupo", parrafo + "72 400 200 50 re W n q 200 0 0 50 72 400 cm /Im1 Do Q"},
    };
    for (const auto& k : quietos) {
        std::string bq = pagina_con_degradado(k.contenido);
        pdf::Documento dq = cargar(bq);
        auto cq = cajas_de(bq);
        auto rq = recolocar_contenido_inferior(dq, 1, cq, 792, par, bq, -28);
        ASSERT_TRUE(rq) << k.que << ": " << rq.error().texto();
        EXPECT_EQ(rq->dibujos_movidos, 0u) << k.que;
        EXPECT_EQ(rq->avisos, (std::vector<std::string>{"hay un recorte debajo del párrafo que no se ha movido"})) << k.que;
        // Staying put means that the content is untouched, with no empty wrappers added around
        // drawings that were considered and rejected.
        EXPECT_EQ(contenido(rq->pdf), contenido(bq)) << k.que;
    }
}

// Runs the substitution on page 1 and returns the content as one line. par holds the ordinals of
// the old text operations, total the expected number of them on the page, primer the ordinal of
// the first new one and primera_op the operation index where the new content begins. A failure
// gives an empty string and fills error; on success error keeps its previous value.
std::string sustituir(const std::string& b, std::set<uint64_t> par, uint64_t total, uint64_t primer,
                      uint64_t primera_op, std::string* error = nullptr) {
    auto r = sustituir_operadores_parrafo(b, 1, par, total, primer, primera_op);
    if (!r) {
        if (error) *error = r.error().texto();
        return {};
    }
    return contenido(*r);
}

TEST(Sustitucion, LlevaElTextoNuevoAlSitioDelParrafo) {
    struct Caso {
        const char* nombre;
        std::vector<std::string> flujos;  // el último es el contenido nuevo
        std::set<uint64_t> parrafo;
        // total counts old and new text operations together. In the first case that is 1 + 2 + 1 =
        // 4, and the new one has ordinal 3.
        uint64_t total, primer;
        std::string esperado;
    };
    // The new block lands before the paragraph's BT if the paragraph opens it, or after its ET if
    // other text comes first. The cm cancels the CTM of the place: with 2 0 0 2 10 20 the inverse
    // is 0.5 0 0 0.5 -5 -10, since 2 × (0.5x - 5) + 10 = x. State set before a block is copied
    // into its wrapper and also left where it was. A removed ' leaves T*, and a removed \" leaves
    // its Tw, Tc and T*, so later lines keep their position and spacing.
    std::vector<Caso> casos = {
        {"el párrafo abre su bloque",
         {"BT (arriba) Tj ET BT (viejo) Tj (viejo2) Tj ET", "/F1 9 Tf 0 g BT (nuevo) Tj ET"}, {1, 2}, 4, 3,
         "BT (arriba) Tj ET q 1 0 0 1 0 0 cm /F1 9 Tf 0 g BT (nuevo) Tj ET Q BT ET /F1 9 Tf 0 g"},
        {"el párrafo sigue a otro texto de su bloque",
         {"BT (otro) Tj (viejo) Tj ET (fuera) Tj", "BT (nuevo) Tj ET"}, {1}, 4, 3,
         "BT (otro) Tj ET q 1 0 0 1 0 0 cm BT (nuevo) Tj ET Q (fuera) Tj"},
        {"sin BT antes del párrafo no se mueve nada",
         {"(viejo) Tj BT (otro) Tj ET", "BT (nuevo) Tj ET"}, {0}, 3, 2, "BT (otro) Tj ET BT (nuevo) Tj ET"},
        {"CTM del sitio compensada",
         {"q 2 0 0 2 10 20 cm BT (viejo) Tj ET Q", "BT (nuevo) Tj ET"}, {0}, 2, 1,
         "q 2 0 0 2 10 20 cm q 0.5 0 0 0.5 -5 -10 cm BT (nuevo) Tj ET Q BT ET Q"},
        {"la envoltura q … Q generada viaja con el bloque",
         {"BT (viejo) Tj ET", "q /F1 9 Tf 0 g BT (nuevo) Tj ET Q"}, {0}, 2, 1,
         "q 1 0 0 1 0 0 cm /F1 9 Tf 0 g q /F1 9 Tf 0 g BT (nuevo) Tj ET Q Q BT ET"},
        {"cada bloque lleva el estado visto antes que él",
         {"BT (viejo) Tj ET", "1 0 0 rg BT (n1) Tj ET 0 1 0 rg BT (n2) Tj ET"}, {0}, 3, 1,
         "q 1 0 0 1 0 0 cm 1 0 0 rg BT (n1) Tj ET Q q 1 0 0 1 0 0 cm 1 0 0 rg 0 1 0 rg BT (n2) Tj ET Q BT ET 1 0 0 rg "
         "0 1 0 rg"},
        {"un bloque nuevo con solo texto viejo no se mueve",
         {"BT (viejo) Tj ET", "BT (otro) Tj ET BT (nuevo) Tj ET"}, {0}, 3, 2,
         "q 1 0 0 1 0 0 cm BT (nuevo) Tj ET Q BT ET BT (otro) Tj ET"},
        {"un BT sin ET corta la búsqueda",
         {"BT (viejo) Tj ET", "BT (n1) Tj ET BT (n2) Tj"}, {0}, 3, 1,
         "q 1 0 0 1 0 0 cm BT (n1) Tj ET Q BT ET BT (n2) Tj"},
        {"' y \" del párrafo conservan su paso de línea",
         {"BT (a) Tj (viejo) ' 2 1 (viejo) \" ET 0 g", "BT (nuevo) Tj ET"}, {1, 2}, 4, 3,
         "BT (a) Tj T* 2 Tw 1 Tc T* ET q 1 0 0 1 0 0 cm BT (nuevo) Tj ET Q 0 g"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        std::string b = pagina_con(c.flujos);
        pdf::Documento d = cargar(b);
        auto ops = operaciones_de_pagina(d, 1);
        ASSERT_TRUE(ops);
        // Counts the operations of the first stream. As these cases have exactly two streams and
        // the second is the new content, the count is also the index of its first operation; the
        // first case gives 7.
        uint64_t primera = 0;
        for (const auto& o : *ops)
            if (o.flujo == ops->front().flujo) ++primera;
        std::string error;
        EXPECT_EQ(sustituir(b, c.parrafo, c.total, c.primer, primera, &error), c.esperado) << error;
    }
}

TEST(Sustitucion, Errores) {
    std::string error;
    // Eight text operations against an expected total of 9. The count is checked so that ordinals
    // computed elsewhere are not applied to a content with a different structure.
    std::string b = pagina_con({"BT (a) Tj (b) Tj (c) Tj (d) Tj (e) Tj (f) Tj (g) Tj (h) Tj ET"});
    EXPECT_EQ(sustituir(b, {0}, 9, 8, 3, &error), "");
    EXPECT_EQ(error, "el contenido tiene 8 operaciones de texto y se esperaban 9: estructura aún no soportada");
    // The zero cm makes it impossible to cancel the CTM at the paragraph's place. The first stream
    // has four operations, so 4 is where the new content starts.
    std::string deg = pagina_con({"0 0 0 0 0 0 cm BT (viejo) Tj ET", "BT (nuevo) Tj ET"});
    EXPECT_EQ(sustituir(deg, {0}, 2, 1, 4, &error), "");
    EXPECT_EQ(error, "CTM degenerada en el sitio del párrafo");
    // Un sitio dentro del contenido nuevo no mueve nada (y no mira la CTM).
    EXPECT_EQ(sustituir(deg, {0}, 2, 1, 1, &error), "0 0 0 0 0 0 cm BT ET BT (nuevo) Tj ET");
    // Here primer equals total, so there is no new text and the call just deletes (a). The 12
    // characters compared are enough to see that (b) now comes first.
    EXPECT_EQ(sustituir(b, {0}, 8, 8, 0, &error).substr(0, 12), "BT (b) Tj (c");
    auto r = sustituir_operadores_parrafo(b, 3, {}, 0, 0, 0);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "página inexistente");
}

// Un flujo que solo tenía el párrafo queda vacío; uno comprimido se vuelve a comprimir.
TEST(Sustitucion, FlujosQueQuedanVaciosYCompresion) {
    std::string relleno;
    for (int i = 0; i < 40; ++i) relleno += "0 0 m 1 1 l S ";
    std::string b = pagina_con({relleno, "BT (viejo) Tj ET", "BT (nuevo) Tj ET"}, true);
    // The filler is 40 × 3 = 120 operations and the old block adds 3, so the new content starts at
    // index 123.
    auto r = sustituir_operadores_parrafo(b, 1, {0}, 2, 1, 120 + 3);
    ASSERT_TRUE(r) << r.error().texto();
    pdf::Documento d = cargar(*r);
    auto ps = d.paginas();
    auto ids = d.contenidos_pagina(ps.at(1));
    // Removing or moving all the text of a stream does not remove the stream from the page's list,
    // so the three identifiers are still there.
    ASSERT_EQ(ids.size(), 3u);
    const pdf::Flujo* f0 = d.objeto(ids[0])->como_flujo();
    EXPECT_TRUE(f0->dic.contiene("Filter"));
    auto c = contenido(*r);
    EXPECT_EQ(c.find("viejo"), std::string::npos) << c;
    EXPECT_NE(c.find("q 1 0 0 1 0 0 cm BT (nuevo) Tj ET Q BT ET"), std::string::npos) << c;
}

TEST(Rectangulos, RellenaEncimaDeLaPagina) {
    std::string b = pagina_con({"BT /F1 12 Tf 72 700 Td (hola) Tj ET"});
    // With nothing to draw, the very same bytes come back, without a reload and save that could
    // alter them.
    auto igual = rellenar_rectangulos(b, 1, {});
    ASSERT_TRUE(igual);
    EXPECT_EQ(*igual, b);
    // Rectangles are given by their edges and written as x, y, width and height: 110 - 10 = 100
    // and 22 - 20 = 2. Numbers are rounded to three decimals, so 128 / 255 becomes 0.502 and
    // 1.23456 becomes 1.235. The fourth colour component does not show in the output: values 255
    // and 0 both give a plain fill.
    auto r = rellenar_rectangulos(b, 1, {{10, 20, 110, 22, {255, 0, 0, 255}}, {0, 0, 1.23456f, 1, {128, 0, 0, 0}}});
    ASSERT_TRUE(r) << r.error().texto();
    std::string c = contenido(*r);
    EXPECT_NE(c.find("q 1 0 0 rg 10 20 100 2 re f Q q 0.502 0 0 rg 0 0 1.235 1 re f Q"), std::string::npos) << c;
    auto cajas = cajas_de(*r);
    // The existing text is object 0 and the rectangles come after it, so they are painted on top.
    ASSERT_EQ(cajas.size(), 3u);
    EXPECT_NEAR(cajas[1].izquierda, 10, 0.01);
    EXPECT_NEAR(cajas[1].arriba, 22, 0.01);
    auto mal = rellenar_rectangulos(b, 2, {{0, 0, 1, 1, {}}});
    ASSERT_FALSE(mal);
    EXPECT_EQ(mal.error().texto(), "página inexistente");
}

}  // namespace

namespace {

// The font environment is set once, before the first test of the suite. These tests edit real
// paragraphs, and where their lines break depends on the font measurements.
class EdicionRecolocada : public ::testing::Test {
protected:
    static void SetUpTestSuite() { prueba::fijar_entorno_fuentes(); }
};

// Long enough to need more than the two lines of the paragraph it replaces. It also serves as a
// lookup key further down, so the text read back from the page has to match it exactly.
const char* kLargo =
    "Un parrafo corto de dos lineas que luego se alarga bastante con mas texto para que ocupe mas renglones, y "
    "todavia unas cuantas palabras mas para llegar a la tercera linea y a la cuarta tambien.";

// Sin recolocar, el párrafo que crece avisa de que pisa el siguiente; recolocando, lo de
// debajo baja lo que crece y se informa.
TEST_F(EdicionRecolocada, DesplazamientoOAvisoDeSolape) {
    // The line spacing is 700 - 688 = 12 and the next text sits at 671. A third line would have
    // its baseline at 676, just 5 above that text, so any growth causes an overlap.
    std::string b = prueba::pdf_de_postscript("solape", R"(%!PS
<< /PageSize [612 792] >> setpagedevice
/Helvetica findfont 10 scalefont setfont
72 700 moveto (Un parrafo corto de dos lineas que luego se alarga bastante) show
72 688 moveto (con mas texto para que ocupe mas renglones.) show
72 671 moveto (Texto de abajo) show
72 650 moveto 540 650 lineto stroke
showpage
)");
    OpcionesParrafo quieto;
    quieto.recolocar = false;
    auto r = editar_parrafo_pdf(prueba::pdfium(), b, 0, 0, kLargo, quieto);
    ASSERT_TRUE(r) << r.error().texto();
    // Guards the rest of the test: without growth there would be neither an overlap warning nor a
    // shift to check.
    ASSERT_GT(r->second.lineas_despues, 2u);
    EXPECT_FALSE(r->second.desplazamiento);
    EXPECT_EQ(r->second.avisos, (std::vector<std::string>{formatear(
                                    "el párrafo pasa de 2 a {} líneas y se solapa con el siguiente",
                                    r->second.lineas_despues)}));

    auto m = editar_parrafo_pdf(prueba::pdfium(), b, 0, 0, kLargo, {});
    ASSERT_TRUE(m) << m.error().texto();
    EXPECT_TRUE(m->second.avisos.empty()) << ::testing::PrintToString(m->second.avisos);
    ASSERT_TRUE(m->second.desplazamiento);
    // The shift is the line spacing times the lines gained; with four lines it would be -12 × 2 =
    // -24. The exact number of lines is not fixed, as it depends on how the text wraps.
    EXPECT_NEAR(*m->second.desplazamiento, -12.0f * static_cast<float>(m->second.lineas_despues - 2), 0.01);
    EXPECT_EQ(m->second.objetos_movidos, 2u);  // la raya y el bloque de texto
}

// Un bloque de texto con una línea encima del párrafo y otra debajo no se mueve entero:
// baja solo la de debajo, y el título se queda donde estaba.
TEST_F(EdicionRecolocada, BloqueConTextoEncimaYDebajo) {
    // The first block shows the title at 740 and then goes down 69 to 671, so it surrounds the
    // paragraph at 700 and 688, which is drawn later. Drawing order and reading order differ: the
    // paragraph is number 1 in the call below, after the title.
    std::string b = pagina_con({"BT /F1 10 Tf 72 740 Td (Titulo de arriba) Tj 0 -69 Td (Texto de abajo) Tj ET "
                                "BT /F1 10 Tf 72 700 Td (Un parrafo corto de dos lineas que luego se alarga) Tj "
                                "0 -12 Td (con mas texto.) Tj ET"});
    auto m = editar_parrafo_pdf(prueba::pdfium(), b, 0, 1, kLargo, {});
    ASSERT_TRUE(m) << m.error().texto();
    EXPECT_TRUE(m->second.avisos.empty()) << ::testing::PrintToString(m->second.avisos);
    ASSERT_TRUE(m->second.desplazamiento);
    float dy = *m->second.desplazamiento;
    EXPECT_NEAR(dy, -12.0f * static_cast<float>(m->second.lineas_despues - 2), 0.01);
    EXPECT_EQ(m->second.objetos_movidos, 1u);
    auto doc = pdfium::Documento::abrir(prueba::pdfium(), std::make_shared<const std::string>(m->first));
    ASSERT_TRUE(doc);
    auto pg = pdfium::Pagina::cargar(*doc, 0);
    ASSERT_TRUE(pg);
    auto ps = parrafos_de_pagina(*pg);
    ASSERT_TRUE(ps) << ps.error().texto();
    // Indexing baselines by full text avoids relying on the paragraph order after the edit. The
    // size check that follows proves that the three texts are still separate paragraphs with
    // distinct contents.
    std::map<std::string, float> bases;
    for (const auto& p : *ps) bases[cadena_de_parrafo(p)] = p.lineas.front().base;
    ASSERT_EQ(bases.size(), 3u) << ::testing::PrintToString(bases);
    EXPECT_NEAR(bases["Titulo de arriba"], 740, 0.01);
    EXPECT_NEAR(bases["Texto de abajo"], 671 + dy, 0.01);
    // The edited paragraph keeps its first baseline and grows downwards, which is why what was
    // above it needs no change.
    EXPECT_NEAR(bases[kLargo], 700, 0.01);
}

// Un contenido que PDFium no ve igual (un trazado dentro de BT … ET) no se recoloca, pero
// el párrafo se edita.
TEST_F(EdicionRecolocada, SinEmparejarSeAvisaYSeEdita) {
    std::string b = pagina_con({"BT /F1 10 Tf 72 700 Td (Un parrafo corto de dos lineas que luego se alarga) Tj "
                                "0 -12 Td (con mas texto.) Tj ET BT 72 650 m 300 650 l S ET "
                                "BT /F1 10 Tf 72 600 Td (Texto de abajo) Tj ET"});
    auto cajas = cajas_de(b);
    // The four objects are two paragraph lines, the path and the lower text. The pairing does not
    // count the path inside BT … ET as a drawing, so at object 2 it expects text and finds a
    // Trazado.
    ASSERT_EQ(cajas.size(), 4u);  // PDFium ve el trazado
    auto r = editar_parrafo_pdf(prueba::pdfium(), b, 0, 0, kLargo, {});
    ASSERT_TRUE(r) << r.error().texto();
    // A failed pairing becomes a warning in a successful result, with the reason appended. It is
    // the one warning given, and the empty displacement below tells the caller that nothing was
    // shifted.
    ASSERT_EQ(r->second.avisos.size(), 1u);
    EXPECT_EQ(r->second.avisos[0], "no se ha podido recolocar el contenido de debajo: el objeto 2 de PDFium es "
                                   "Trazado y el contenido dibuja [Texto]");
    EXPECT_FALSE(r->second.desplazamiento);
}

}  // namespace
