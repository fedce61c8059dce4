// Crear campos de cada tipo y eliminarlos.
#include <gtest/gtest.h>

#include "motor/formularios/crear.hpp"
#include "motor/formularios/rellenar.hpp"
#include "motor/comun/texto_pdf.hpp"
#include "tests/formularios/util.hpp"

using namespace brevian;
using namespace brevian::motor::formularios;

namespace {

// With no arguments beyond name and type, the box is 100 by 20 points, so tests that check
// something else do not trip over the size limit.
CampoNuevo nuevo(std::string nombre, TipoCampo tipo, std::vector<std::string> opciones = {},
                 std::array<float, 4> caja = {100, 600, 200, 620}) {
    CampoNuevo c;
    c.nombre = std::move(nombre);
    c.tipo = tipo;
    c.caja = caja;
    c.opciones = std::move(opciones);
    return c;
}

// A failure is recorded without stopping the test, and the input PDF comes back unchanged so that
// chained calls still have a document to work on.
std::string crear(const std::string& pdf, const CampoNuevo& c) {
    auto r = crear_campo_pdf(pdf, c);
    if (!r) ADD_FAILURE() << c.nombre << ": " << r.error().texto();
    return r ? *r : pdf;
}

// El widget de un campo listado, como diccionario del documento ya cargado.
const pdf::Diccionario* widget_de(const pdf::Documento& doc, const std::string& nombre) {
    // The pointer leads into doc, so doc must outlive it. Only the first widget is looked at, and
    // a name that is not found gives nullptr.
    auto c = buscar_campo(doc, nombre);
    return c ? doc.diccionario(c->widgets.at(0)) : nullptr;
}

// A missing object or one that is not a name gives "?", which matches none of the expected names,
// so the comparison fails instead of dereferencing null.
std::string nombre_de(const pdf::Objeto* o) { return o && o->como_nombre() ? o->como_nombre()->bytes : "?"; }

}  // namespace

// Besides each message, the table fixes which check wins when a field breaks two rules. An empty
// name on page 5 reports the name, and a second «x» in a 1 × 1 box reports the duplicate, not the
// size.
TEST(Crear, RechazosEnSuOrden) {
    std::string pdf = crear(prueba::pdf_simple(1), nuevo("x", TipoCampo::Casilla));
    struct Caso {
        CampoNuevo campo;
        std::string error;
    };
    auto c_pagina = nuevo("y", TipoCampo::Texto);
    // Pages count from zero here and from one in the messages: 1 is the second page of a one-page
    // file, hence «la página 2 no existe».
    c_pagina.pagina = 1;
    auto c_nombre_y_pagina = nuevo("", TipoCampo::Texto);
    c_nombre_y_pagina.pagina = 5;
    // The size limit is 2 points on each side: 1.99 fails in either direction. A box with its
    // corners swapped, from x = 10 to x = 0, counts as too small and is not turned round, while
    // NAN has an error of its own.
    const Caso casos[] = {
        {nuevo("   ", TipoCampo::Texto), "el nombre del campo no puede estar vacío ni contener puntos"},
        {c_nombre_y_pagina, "el nombre del campo no puede estar vacío ni contener puntos"},
        {nuevo("a.b", TipoCampo::Texto), "el nombre del campo no puede estar vacío ni contener puntos"},
        {c_pagina, "la página 2 no existe"},
        {nuevo("x", TipoCampo::Casilla, {}, {0, 0, 1, 1}), "ya existe un campo llamado «x»"},
        {nuevo("y", TipoCampo::Texto, {}, {0, 0, 1.99f, 10}), "el campo es demasiado pequeño"},
        {nuevo("y", TipoCampo::Texto, {}, {0, 0, 10, 1.99f}), "el campo es demasiado pequeño"},
        {nuevo("y", TipoCampo::Texto, {}, {10, 0, 0, 10}), "el campo es demasiado pequeño"},
        {nuevo("y", TipoCampo::Texto, {}, {0, 0, NAN, 10}), "la caja del campo no es válida"},
        {nuevo("y", TipoCampo::Boton, {"Ir", "uri:javascript:alert(1)"}),
         "solo se admiten direcciones http, https o mailto: «javascript:alert(1)» no lo es"},
        {nuevo("y", TipoCampo::Boton, {"Ir", "uri:"}), "la dirección del enlace está vacía"},
    };
    for (const auto& c : casos) {
        // All the cases start from the same pdf, which already holds «x», so no case depends on
        // the one before.
        auto r = crear_campo_pdf(pdf, c.campo);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error().texto(), c.error);
    }
    // Un espacio delante vale (y se guarda); 2 × 2 puntos, también.
    std::string con = crear(pdf, nuevo(" y", TipoCampo::Texto, {}, {0, 0, 2, 2}));
    // The lookup uses the name with its space, so a trimmed name would not be found. The blank
    // name in the table fails all the same, because nothing but spaces counts as empty.
    EXPECT_TRUE(prueba::campo(prueba::listar(con), " y"));
}

// Cada tipo creado: lo ven pdftk, qpdf y PDFium, con sus banderas, y luego se rellena.
TEST(Crear, CadaTipoLoVenOtrosYSeRellena) {
    std::string pdf = prueba::pdf_simple(1);
    auto multilinea = nuevo("texto", TipoCampo::Texto, {}, {50, 700, 250, 740});
    multilinea.multilinea = true;
    multilinea.obligatorio = true;
    multilinea.info = "Escribe aquí";
    pdf = crear(pdf, multilinea);
    pdf = crear(pdf, nuevo("casilla", TipoCampo::Casilla, {}, {50, 650, 62, 662}));
    pdf = crear(pdf, nuevo("opcion", TipoCampo::Opcion, {"uno"}, {50, 600, 62, 612}));
    // Repeating a name is allowed for Opcion: the second call adds a widget to the existing group
    // instead of failing as a duplicate, as the Casilla «x» does in the test above.
    pdf = crear(pdf, nuevo("opcion", TipoCampo::Opcion, {"dos"}, {80, 600, 92, 612}));
    pdf = crear(pdf, nuevo("combo", TipoCampo::Combo, {"rojo", "verde"}, {50, 550, 150, 570}));
    pdf = crear(pdf, nuevo("lista", TipoCampo::Lista, {"a", "b", "c"}, {50, 480, 150, 540}));
    pdf = crear(pdf, nuevo("boton", TipoCampo::Boton, {"Enviar", "restablecer"}, {50, 440, 150, 460}));
    pdf = crear(pdf, nuevo("firma", TipoCampo::Firma, {}, {50, 380, 200, 430}));
    EXPECT_TRUE(prueba::qpdf_correcto(pdf));

    std::map<std::string, prueba::CampoPdftk> pdftk;
    // Indexed by name because the checks below ask for fields one by one. A field pdftk did not
    // report would give an empty entry, and its comparison of type would fail.
    for (auto& c : prueba::campos_pdftk(pdf)) pdftk[c.nombre] = c;
    EXPECT_EQ(pdftk["texto"].tipo, "Text");
    // 4096 is the multiline flag of /Ff and 2 the required one, set by multilinea and obligatorio.
    EXPECT_EQ(pdftk["texto"].banderas, 4096u + 2u);
    EXPECT_EQ(pdftk["casilla"].tipo, "Button");
    EXPECT_EQ(pdftk["casilla"].banderas, 0u);
    // 49152 is 32768 + 16384: the radio flag plus the one that keeps a chosen button from being
    // switched off by a second click.
    EXPECT_EQ(pdftk["opcion"].banderas, 49152u);
    EXPECT_EQ(pdftk["combo"].tipo, "Choice");
    EXPECT_EQ(pdftk["combo"].banderas, 131072u);
    EXPECT_EQ(pdftk["lista"].banderas, 0u);
    EXPECT_EQ(pdftk["boton"].banderas, 65536u);
    EXPECT_EQ(pdftk["firma"].tipo, "Signature");

    std::vector<int> tipos;
    for (const auto& w : prueba::widgets_pdfium(pdf)) tipos.push_back(w.tipo);
    // One number per widget, in order of creation. The group «opcion» has two widgets, so its 3
    // appears twice and seven fields give eight entries.
    EXPECT_EQ(tipos, (std::vector<int>{6, 2, 3, 3, 4, 5, 1, 7}));
    EXPECT_EQ(prueba::widgets_pdfium(pdf).at(0).banderas, 4096 + 2);

    Formulario f = prueba::listar(pdf);
    EXPECT_EQ(prueba::campo(f, "texto")->info, "Escribe aquí");
    // The group's options are gathered from its widgets, in the order in which they were added.
    EXPECT_EQ(prueba::campo(f, "opcion")->opciones, (std::vector<std::string>{"uno", "dos"}));
    // The box was created with no options, so its "on" state takes the default name «Sí». That is
    // the value that must be sent below to tick it.
    EXPECT_EQ(prueba::campo(f, "casilla")->opciones, std::vector<std::string>{"Sí"});
    EXPECT_EQ(prueba::campo(f, "lista")->opciones, (std::vector<std::string>{"a", "b", "c"}));

    auto lleno = rellenar_campos_pdf(pdf, {{"texto", "dos\nlíneas"}, {"casilla", "Sí"}, {"opcion", "dos"},
                                           {"combo", "verde"}, {"lista", "b"}});
    ASSERT_TRUE(lleno) << lleno.error().texto();
    EXPECT_TRUE(prueba::qpdf_correcto(*lleno));
    std::map<std::string, std::string> valores;
    for (auto& c : prueba::campos_pdftk(*lleno)) valores[c.nombre] = c.valor.value_or("");
    // pdftk lee los bytes UTF-8 del nombre /Sí como Latin-1.
    EXPECT_EQ(valores["casilla"], "S\xC3\x83\xC2\xAD");
    // Our own listing gives the name whole. In UTF-8 the í is C3 AD; pdftk takes each byte for a
    // character and encodes it again, so C3 becomes C3 83 and AD becomes C2 AD.
    EXPECT_EQ(prueba::campo(prueba::listar(*lleno), "casilla")->valor, "Sí");
    EXPECT_EQ(valores["opcion"], "dos");
    EXPECT_EQ(valores["combo"], "verde");
    EXPECT_EQ(valores["lista"], "b");
    // La casilla encendida y el texto se ven.
    auto d = prueba::dibujar_con_formulario(*lleno);
    // The rectangles are the boxes given when the two fields were created, so the marks must fall
    // inside the field itself and not just somewhere on the page.
    EXPECT_GT(prueba::oscuros(d, 50, 650, 62, 662), 5);
    EXPECT_GT(prueba::oscuros(d, 50, 700, 250, 740), 20);
}

TEST(Crear, Estructura) {
    std::string pdf = crear(prueba::pdf_simple(1), nuevo("t", TipoCampo::Texto));
    auto doc = prueba::abrir_pdf(pdf);
    const pdf::Objeto* af_ref = doc.catalogo()->obtener("AcroForm");
    // The new /AcroForm has to be an object of its own, with the catalog holding only a reference
    // to it.
    ASSERT_TRUE(af_ref && af_ref->como_referencia());
    const pdf::Diccionario* af = doc.diccionario(*af_ref);
    // Size 0 in /DA means that the viewer picks the font size to fit the box.
    EXPECT_EQ(af->obtener("DA")->como_cadena()->bytes, "/Helv 0 Tf 0 g");
    const auto* helv = af->obtener("DR")->como_diccionario()->obtener("Font")->como_diccionario()->obtener("Helv");
    ASSERT_TRUE(helv);
    const pdf::Diccionario* w = widget_de(doc, "t");
    std::vector<std::string> claves;
    for (const auto& [k, v] : *w) claves.push_back(k);
    // The comparison covers the order of the keys as well as their presence, so adding, dropping
    // or moving a key of a text widget breaks this line.
    EXPECT_EQ(claves, (std::vector<std::string>{"Type", "Subtype", "Rect", "P", "F", "MK", "FT", "DA", "T", "Ff", "AP"}));
    // /Ff is written even when no flag is set.
    EXPECT_EQ(w->obtener("Ff")->como_entero(), 0);
    // 4 is the print flag of an annotation; without it the field would show on screen but be left
    // out on paper.
    EXPECT_EQ(w->obtener("F")->como_entero(), 4);

    // /DA y Helv que ya había se quedan; /Annots referenciado pasa a directo con lo que tenía.
    std::string con_form = prueba::armar_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [] /DA (/Helv 9 Tf 1 g) /DR << /Font << /Helv 6 0 R >> >> >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots 4 0 R >>",
        "[5 0 R]",
        "<< /Type /Annot /Subtype /Text /Rect [0 0 10 10] >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
    });
    auto t = nuevo("t", TipoCampo::Texto);
    // A negative size does not cause an error: the widget's /DA, checked below, ends up with 0,
    // the automatic size.
    t.tamano = -3;
    auto d2 = prueba::abrir_pdf(crear(con_form, t));
    const pdf::Diccionario* af2 = d2.diccionario(*d2.catalogo()->obtener("AcroForm"));
    // The form's own 9 point white default stays, and the new widget does not depend on it because
    // it carries a /DA of its own.
    EXPECT_EQ(af2->obtener("DA")->como_cadena()->bytes, "/Helv 9 Tf 1 g");
    // The name Helv still leads to object 6, a Courier font: an existing entry is reused by name,
    // whatever font it holds.
    EXPECT_EQ(af2->obtener("DR")->como_diccionario()->obtener("Font")->como_diccionario()->obtener("Helv")->como_referencia(),
              (pdf::IdObjeto{6, 0}));
    const auto* annots = d2.diccionario(pdf::IdObjeto{3, 0})->obtener("Annots")->como_array();
    ASSERT_TRUE(annots);
    // Two entries: the note that was there, still first, and the new widget after it.
    ASSERT_EQ(annots->size(), 2u);
    EXPECT_EQ((*annots)[0].como_referencia(), (pdf::IdObjeto{5, 0}));
    EXPECT_EQ(widget_de(d2, "t")->obtener("DA")->como_cadena()->bytes, "/Helv 0 Tf 0 g");

    // Lista: /Opt y /DA, sin /AP; firma: /FT /Sig, /Ff y nada más.
    std::string mas = crear(crear(pdf, nuevo("l", TipoCampo::Lista, {"uno", "dós"})), nuevo("f", TipoCampo::Firma));
    auto d3 = prueba::abrir_pdf(mas);
    const auto* l = widget_de(d3, "l");
    EXPECT_TRUE(l->contiene("Opt") && l->contiene("DA"));
    EXPECT_FALSE(l->contiene("AP"));
    // The option is decoded before comparing because «ó» may be stored in a PDF encoding whose
    // bytes differ from the UTF-8 of the literal.
    EXPECT_EQ(motor::decodificar_texto_pdf(l->obtener("Opt")->como_array()->at(1)), "dós");
    const auto* f = widget_de(d3, "f");
    EXPECT_EQ(nombre_de(f->obtener("FT")), "Sig");
    EXPECT_TRUE(f->contiene("Ff"));
    // No /V means that the signature field is still unsigned.
    EXPECT_FALSE(f->contiene("V") || f->contiene("AP"));
}

TEST(Crear, GruposDeOpciones) {
    std::string pdf = crear(prueba::pdf_simple(1), nuevo("g", TipoCampo::Opcion, {"a"}, {10, 10, 22, 22}));
    auto doc = prueba::abrir_pdf(pdf);
    auto g = buscar_campo(doc, "g");
    ASSERT_TRUE(g);
    // For a group, id is the parent that holds the name, type, flags and value, while widgets
    // lists its buttons. Even a group with a single button is built this way, so a second one can
    // join without restructuring it.
    const auto* padre = doc.diccionario(g->id);
    EXPECT_EQ(padre->obtener("Ff")->como_entero(), 49152);
    EXPECT_EQ(nombre_de(padre->obtener("V")), "Off");
    EXPECT_EQ(nombre_de(padre->obtener("FT")), "Btn");
    const auto* w = doc.diccionario(g->widgets[0]);
    // A /T here would turn the button into a named child field, «g.algo», instead of one more
    // widget of «g».
    EXPECT_FALSE(w->contiene("T"));
    EXPECT_EQ(w->obtener("Parent")->como_referencia(), g->id);

    auto lleno = rellenar_campos_pdf(pdf, {{"g", "a"}});
    ASSERT_TRUE(lleno);
    // The second button is added after the group has been filled in, and with no options, so its
    // state falls back to «Sí».
    auto d2 = prueba::abrir_pdf(crear(*lleno, nuevo("g", TipoCampo::Opcion, {}, {30, 10, 42, 22})));
    auto g2 = buscar_campo(d2, "g");
    ASSERT_EQ(g2->widgets.size(), 2u);
    EXPECT_EQ(nombre_de(d2.diccionario(g2->id)->obtener("V")), "a");  // el valor del grupo se queda
    const auto* w2 = d2.diccionario(g2->widgets[1]);
    // The group's value is «a» and the new button's state is «Sí», so it has to start switched
    // off.
    EXPECT_EQ(nombre_de(w2->obtener("AS")), "Off");
    EXPECT_TRUE(w2->obtener("AP")->como_diccionario()->obtener("N")->como_diccionario()->contiene("Sí"));
    // A radio group is listed as a single field, not as a parent plus its button.
    EXPECT_EQ(prueba::listar(*lleno).campos.size(), 1u);

    // Un nombre que solo tiene un campo no terminal (todos sus hijos son campos) no cuenta.
    std::string padre_solo = prueba::armar_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>",
        "<< /T (p) /Kids [5 0 R] >>",
        "<< /T (h) /FT /Tx /Parent 4 0 R >>",
    });
    // The child has its own /T, so the only full name in use is «p.h» and «p» is free for a new
    // field.
    EXPECT_TRUE(crear_campo_pdf(padre_solo, nuevo("p", TipoCampo::Texto)));
}

TEST(Crear, Botones) {
    // An empty en_cara leaves the face unchecked, and an empty uri leaves the address unchecked.
    struct Caso {
        std::array<float, 4> caja;
        std::vector<std::string> opciones;
        std::string en_cara;  // trozo de la cara
        std::string accion;   // /S de la acción, o vacío
        std::string uri;
    };
    const Caso casos[] = {
        {{0, 0, 100, 20}, {"OK"}, "BT /Helv 10 Tf 0 g 1 0 0 1 43.2 6.4 Tm (OK) Tj ET", "", ""},
        {{0, 0, 100, 8}, {"OK"}, "/Helv 6 Tf", "", ""},
        {{0, 0, 100, 60}, {"OK"}, "/Helv 14 Tf", "", ""},
        {{0, 0, 20, 20}, {"Un rótulo muy largo"}, "1 0 0 1 2 6.4 Tm", "", ""},
        {{0, 0, 100, 20}, {"  "}, "(Bot\\363n)", "", ""},
        {{0, 0, 100, 20}, {"x", " restablecer "}, "", "ResetForm", ""},
        {{0, 0, 100, 20}, {"x", "Restablecer"}, "", "", ""},
        {{0, 0, 100, 20}, {"x", "  uri:  ejemplo.es/a b "}, "", "URI", "https://ejemplo.es/a%20b"},
        {{0, 0, 100, 20}, {"x", "uri:ana@ejemplo.es"}, "", "URI", "mailto:ana@ejemplo.es"},
    };
    for (const auto& c : casos) {
        auto doc = prueba::abrir_pdf(crear(prueba::pdf_simple(1), nuevo("b", TipoCampo::Boton, c.opciones, c.caja)));
        const auto* w = widget_de(doc, "b");
        ASSERT_TRUE(w);
        // The face is a stream, and streams are always indirect objects, so /N has to be a
        // reference. The text searched for is its drawing operators.
        auto cara = w->obtener("AP")->como_diccionario()->obtener("N")->como_referencia();
        std::string datos = prueba::datos_flujo(doc, *cara);
        if (!c.en_cara.empty()) {
            EXPECT_NE(datos.find(c.en_cara), std::string::npos) << datos;
        }
        const auto* a = w->obtener("A");
        // An empty accion demands that there be no /A at all: an /A without a valid /S would give
        // "?", which differs from the empty string.
        EXPECT_EQ(a ? nombre_de(a->como_diccionario()->obtener("S")) : "", c.accion) << c.opciones.back();
        if (!c.uri.empty()) {
            EXPECT_EQ(a->como_diccionario()->obtener("URI")->como_cadena()->bytes, c.uri);
        }
    }
}

namespace {

// Dos páginas; el campo "dos" tiene un widget en cada una, entre otras anotaciones.
std::string para_eliminar() {
    // Object numbers come from the position in this list, and the references and the tests below
    // rely on them, so new objects go at the end. The square 12 is on both pages, the appearance
    // 14 is used only by «uno», and nothing refers to 15.
    return prueba::armar_pdf({
        /* 1 */ "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 9 0 R] /DA (/Helv 0 Tf 0 g) "
                "/DR << >> >> >>",
        /* 2 */ "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        /* 3 */ "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [12 0 R 7 0 R 13 0 R 11 0 R] >>",
        /* 4 */ "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [8 0 R 12 0 R] >>",
        /* 5 */ "<< /T (uno) /FT /Tx /Subtype /Widget /Rect [0 0 10 10] /AP << /N 14 0 R >> >>",
        /* 6 */ "<< /T (dos) /FT /Btn /Ff 49152 /Kids [7 0 R 8 0 R] >>",
        /* 7 */ "<< /Parent 6 0 R /Subtype /Widget /Rect [0 0 10 10] >>",
        /* 8 */ "<< /Parent 6 0 R /Subtype /Widget /Rect [0 0 10 10] >>",
        /* 9 */ "<< /T (p) /Kids [10 0 R] >>",
        /* 10 */ "<< /T (h) /FT /Tx /Parent 9 0 R /Subtype /Widget /Rect [0 0 10 10] >>",
        /* 11 */ "<< /Type /Annot /Subtype /Text /Rect [0 0 5 5] >>",
        /* 12 */ "<< /Type /Annot /Subtype /Square /Rect [0 0 5 5] >>",
        /* 13 */ "<< /Type /Annot /Subtype /Circle /Rect [0 0 5 5] >>",
        /* 14 */ prueba::flujo("q Q"),
        /* 15 */ "<< /Suelto true >>",
    });
}

std::vector<uint32_t> anotaciones(const pdf::Documento& doc, uint32_t pagina) {
    std::vector<uint32_t> r;
    // No /Annots gives an empty list. The entries must all be references, as they are in these
    // documents, because each one is dereferenced without a check.
    const auto* a = doc.diccionario(pdf::IdObjeto{pagina, 0})->obtener("Annots");
    if (a && a->como_array())
        for (const auto& e : *a->como_array()) r.push_back(e.como_referencia()->numero);
    return r;
}

}  // namespace

TEST(Eliminar, CamposYSusWidgets) {
    std::string pdf = para_eliminar();
    // Names are compared exactly: neither case nor outer spaces are forgiven, which fits with
    // creation keeping a leading space.
    for (std::string mal : {"DOS", " dos", "dos "}) {
        auto r = eliminar_campo_pdf(pdf, mal);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().texto(), "no existe el campo «" + mal + "»");
    }
    auto r = eliminar_campo_pdf(pdf, "dos");
    ASSERT_TRUE(r) << r.error().texto();
    EXPECT_TRUE(prueba::qpdf_correcto(*r));
    auto doc = prueba::abrir_pdf(*r);
    // Page 3 had 12, 7, 13 and 11. Only the widget 7 leaves, and the other annotations keep their
    // order.
    EXPECT_EQ(anotaciones(doc, 3), (std::vector<uint32_t>{12, 13, 11}));
    EXPECT_EQ(anotaciones(doc, 4), (std::vector<uint32_t>{12}));
    // The field 6 goes with its widgets 7 and 8. Object 15 goes too, because nothing refers to it
    // and it is not carried into the result.
    for (uint32_t n : {6u, 7u, 8u, 15u}) EXPECT_FALSE(doc.existe(pdf::IdObjeto{n, 0})) << n;
    Formulario f = prueba::listar(*r);
    // What remains is «uno» and «p.h»; the parent «p» does not count as a field.
    ASSERT_EQ(f.campos.size(), 2u);
    EXPECT_EQ(f.campos[0].nombre, "uno");

    // Un hijo con nombre con puntos sale de los /Kids de su padre, que se queda.
    auto h = eliminar_campo_pdf(*r, "p.h");
    // From here each deletion works on the result of the previous one, so the form is emptied step
    // by step.
    ASSERT_TRUE(h);
    auto d2 = prueba::abrir_pdf(*h);
    EXPECT_TRUE(d2.diccionario(pdf::IdObjeto{9, 0})->obtener("Kids")->como_array()->empty());
    EXPECT_FALSE(d2.existe(pdf::IdObjeto{10, 0}));

    // El último: /Fields vacío; /AcroForm, /DA y /DR se quedan; la apariencia se va.
    auto u = eliminar_campo_pdf(*h, "uno");
    ASSERT_TRUE(u);
    auto d3 = prueba::abrir_pdf(*u);
    const auto* af = d3.diccionario(*d3.catalogo()->obtener("AcroForm"));
    ASSERT_TRUE(af);
    EXPECT_EQ(af->obtener("Fields")->como_array()->size(), 1u);  // el padre p sin hijos
    EXPECT_TRUE(af->contiene("DA") && af->contiene("DR"));
    // Object 14 was the appearance of «uno» and nothing else used it, so it cannot survive its
    // field.
    EXPECT_FALSE(d3.existe(pdf::IdObjeto{14, 0}));
    // The parent «p» is still in /Fields, but with no children it adds nothing to the listing.
    EXPECT_TRUE(prueba::listar(*u).campos.empty());
}

// Un campo del orden de cálculo sale también de /CO: si no, su valor seguiría en el archivo.
TEST(Eliminar, SaleDelOrdenDeCalculo) {
    const std::string pdf = prueba::armar_pdf({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] /CO [5 0 R 4 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Annots [4 0 R 5 0 R] >>",
        "<< /T (a) /FT /Tx /V (1) /Subtype /Widget /Rect [0 0 10 10] /P 3 0 R >>",
        "<< /T (total) /FT /Tx /V (VALORCALCULADO) /Subtype /Widget /Rect [0 20 10 30] /P 3 0 R >>",
    });
    // Both turns start from the same pdf, so /CO always begins with two entries and must end with
    // one: deleting «total» (object 5) leaves 4, and deleting «a» (object 4) leaves 5.
    for (const char* nombre : {"total", "a"}) {
        SCOPED_TRACE(nombre);
        auto r = eliminar_campo_pdf(pdf, nombre);
        ASSERT_TRUE(r) << r.error().texto();
        auto doc = prueba::abrir_pdf(*r);
        const auto* af = doc.diccionario(*doc.catalogo()->obtener("AcroForm"));
        ASSERT_TRUE(af);
        const auto* co = af->obtener("CO")->como_array();
        ASSERT_TRUE(co);
        ASSERT_EQ(co->size(), 1u);
        EXPECT_EQ((*co)[0].como_referencia(), (pdf::IdObjeto{std::string_view(nombre) == "a" ? 5u : 4u, 0}));
        // The search runs over the bytes of the file, not over the parsed fields, so it would also
        // find the value in an object that is no longer listed. Deleting «a» must leave it there,
        // which shows that the text can be found when it exists.
        EXPECT_EQ(r->find("VALORCALCULADO") == std::string::npos, std::string_view(nombre) == "total");
    }
}
