// XFDF: exportación (contra xmllint), importación y idas y vueltas.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "motor/anotaciones/edicion.hpp"
#include "motor/anotaciones/xfdf.hpp"
#include "motor/comun/texto_pdf.hpp"
#include "motor/sesion/sesion.hpp"
#include "tests/anotaciones/comun.hpp"
#include "tests/configuracion_regional.hpp"

using namespace prueba;
using namespace brevian::motor;
using brevian::pdf::IdObjeto;

namespace {

// One MedidorTexto for the whole program, built on the first call and handed out by reference. The
// engine calls that add, answer or change annotations here take it from this function, so the
// tests share the same object.
MedidorTexto& med() {
    static MedidorTexto m = medidor();
    return m;
}

::testing::AssertionResult xml_valido(const std::string& x) {
    // The text goes to a temporary file because xmllint is run as a command on a path. With
    // --noout it prints only its complaints, which then join the XML in the failure message. rc
    // starts at -1, so if no exit code is ever stored the result counts as invalid.
    Temporal t(x, ".xfdf");
    int rc = -1;
    auto s = salida("xmllint --noout '" + t.ruta.string() + "'", &rc);
    if (rc != 0) return ::testing::AssertionFailure() << s << "\n" << x;
    return ::testing::AssertionSuccess();
}

// Uses EXPECT and not ASSERT because a function that returns a value cannot use the fatal macros.
// If the export fails, the caller goes on with an empty string. xmllint rejects that string too,
// so a second failure appears beside the first.
std::string exportar(const std::string& pdf) {
    auto x = exportar_xfdf_pdf(pdf);
    EXPECT_TRUE(x) << x.error().texto();
    EXPECT_TRUE(xml_valido(x ? *x : ""));
    return x ? *x : "";
}

// When the import fails this returns the PDF it was given, so later lines can still load
// something. A comparison with the input would then succeed by itself; the EXPECT_TRUE is what
// makes the test fail.
std::string importar(const std::string& pdf, const std::string& xfdf) {
    guardar_semilla(xfdf, ".xfdf");
    auto r = importar_xfdf_pdf(motor_pdfium(), pdf, xfdf);
    EXPECT_TRUE(r) << r.error().texto();
    return r ? *r : pdf;
}

// Puts hand-written elements inside the smallest envelope. Everything is on one line with no line
// breaks, so elementos() finds nothing in this text; that helper is for exported XFDF, with its
// element per line.
std::string xfdf(const std::string& anots) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xfdf xmlns=\"http://ns.adobe.com/xfdf/\"><annots>" + anots +
           "</annots></xfdf>";
}

// Las líneas de elementos de anotación de un XFDF exportado.
std::vector<std::string> elementos(const std::string& x) {
    // The text between two consecutive line breaks is one line, and the break that closes it opens
    // the next. The XML declaration has no break before it and so never gets in. This works
    // because the export writes a line break inside a comment as &#10;, which keeps the annotation
    // on a single line.
    std::vector<std::string> r;
    std::size_t i = 0;
    while ((i = x.find('\n', i)) != std::string::npos) {
        std::size_t j = x.find('\n', i + 1);
        if (j == std::string::npos) break;
        std::string l = x.substr(i + 1, j - i - 1);
        // The envelope is dropped by exact text except for the opening xfdf tag, which carries
        // attributes and is matched by its prefix. For the empty export nothing remains and the
        // result is an empty list.
        if (l != "<annots>" && l != "</annots>" && l.rfind("<xfdf", 0) != 0 && l != "</xfdf>") r.push_back(l);
        i = j - 1 + 1;
        i = j;
    }
    return r;
}

// Documento con anotaciones del motor.
struct Doc {
    // Two blank pages to work on. agregar returns the name under which the annotation was stored,
    // which later calls use to find it or answer it. bytes() writes the document, loads it again
    // and saves that, so the tests see what survives being written, not the state in memory.
    brevian::pdf::Documento doc = cargar(pdf_simple(2));
    std::string agregar(Anotacion a) { return *agregar_anotacion(doc, med(), a); }
    std::string bytes() { return *guardar_documento(cargar(guardar(doc))); }
};

}  // namespace

TEST(ExportarXfdf, DocumentoVacioYElementos) {
    std::string vacio = exportar(pdf_simple(1));
    EXPECT_EQ(vacio,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xfdf xmlns=\"http://ns.adobe.com/xfdf/\" "
              "xml:space=\"preserve\">\n<annots>\n</annots>\n</xfdf>\n");
    // The offset is the sum of the three lines before it: 39 bytes for the XML declaration, 62 for
    // the xfdf tag and 9 for the annots tag, line breaks included, which gives 110.
    EXPECT_EQ(vacio.find("</annots>"), 110u);

    Doc d;
    auto res = anotacion_por_defecto(Tipo::Resaltado, 0,
                                     Geometria::Cuadrilateros{{{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}}},
                                     {}, "Ana & Co");
    res.bloqueada = true;
    res.id = "res";
    res.asunto = "di \"sí\" y 'no'";
    // Half of 255 is 127.5, and the export must round it up to 128, hence the 80 at the end of
    // #00FF80.
    res.color = {0, 1, 0.5f};
    // Components outside 0 to 1 are clamped when written: -0.2 becomes 00 and 1.7 becomes FF, so
    // the expected interior colour is #00FF00.
    res.relleno = Color{-0.2f, 1.7f, 0};
    // Line break, tab and return must come out as numeric references, since an XML reader would
    // turn a bare return into a line break. The \x01 has no valid form in XML 1.0, so the export
    // leaves it out and the words around it join up.
    res.contenido = "línea\n\tcon\rcontrol\x01";
    res.fecha = "D:20240101000000Z";
    d.agregar(res);
    // The reply becomes an element of its own, written just after the comment it answers. That is
    // why it is el[1] and the arrow, added next, is el[2].
    ASSERT_TRUE(responder_anotacion(d.doc, med(), "res", "Bea", "ok"));
    auto flecha = anotacion_por_defecto(Tipo::Flecha, 0, Geometria::Segmento{{0, 0}, {10, 10}}, {}, "");
    flecha.extremos = {Extremo::FlechaAbierta, Extremo::Ninguno};
    d.agregar(flecha);
    d.agregar(anotacion_por_defecto(Tipo::Linea, 0, Geometria::Segmento{{0, 0}, {10, 10}}, {}, ""));
    d.agregar(anotacion_por_defecto(Tipo::Nube, 0, Geometria::Vertices{{{0, 0}, {5, 5}, {9, 0}}}, {}, ""));
    d.agregar(anotacion_por_defecto(Tipo::Poligono, 0, Geometria::Vertices{{{0, 0}, {5, 5}}}, {}, ""));
    d.agregar(anotacion_por_defecto(Tipo::Dibujo, 0, Geometria::Trazos{}, {}, ""));
    d.agregar(anotacion_por_defecto(Tipo::CuadroTexto, 1, Geometria::Texto{"t", 10.5f, {}}, {0, 0, 50, 50}, ""));

    auto x = exportar(d.bytes());
    auto el = elementos(x);
    // Seven annotations added plus one reply. It has to be an ASSERT because the lines below index
    // up to el[7].
    ASSERT_EQ(el.size(), 8u) << x;
    const std::string& h = el[0];
    EXPECT_EQ(h.rfind("<highlight page=\"0\" rect=\"", 0), 0u) << h;
    // One long string, so the order of the attributes is fixed as well as their values. The
    // opacity 0.6 and the width 1.5 are not set above: they are what anotacion_por_defecto gives a
    // highlight.
    EXPECT_NE(h.find(" color=\"#00FF80\" opacity=\"0.6\" title=\"Ana &amp; Co\" name=\"res\" width=\"1.5\" "
                     "date=\"D:20240101000000Z\" subject=\"di &quot;sí&quot; y 'no'\" interior-color=\"#00FF00\" "
                     "flags=\"print,locked\" coords=\"1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16\">"),
              std::string::npos)
        << h;
    EXPECT_NE(h.find("<contents>línea&#10;&#9;con&#13;control</contents></highlight>"), std::string::npos) << h;
    EXPECT_NE(el[1].find(" inreplyto=\"res\" replyType=\"reply\""), std::string::npos) << el[1];
    EXPECT_EQ(el[1].rfind("<text ", 0), 0u);
    // La flecha dibujada en su inicio lleva la punta en head.
    EXPECT_NE(el[2].find(" start=\"0,0\" end=\"10,10\" head=\"OpenArrow\" tail=\"None\""), std::string::npos) << el[2];
    EXPECT_NE(el[3].find(" head=\"None\" tail=\"None\""), std::string::npos);
    // Nube and Poligono carry the same kind of geometry, a list of vertices, so the cloudy style
    // is what tells them apart in the file; the next check makes sure the plain polygon lacks it.
    // An empty comment still writes its contents element.
    EXPECT_NE(el[4].find(" style=\"cloudy\" intensity=\"1\"><contents></contents><vertices>0,0;5,5;9,0</vertices>"),
              std::string::npos)
        << el[4];
    EXPECT_EQ(el[5].find("cloudy"), std::string::npos);
    // A drawing with no strokes keeps its inklist element, though empty.
    EXPECT_NE(el[6].find("<inklist></inklist>"), std::string::npos);
    EXPECT_NE(el[7].find("page=\"1\""), std::string::npos);
    EXPECT_NE(el[7].find(" intent=\"FreeText\"><contents>t</contents><defaultappearance>/Helv 10.5 Tf</defaultappearance>"),
              std::string::npos)
        << el[7];
    EXPECT_EQ(color_xfdf({0.5f, 1, 0}), "#80FF00");
}

TEST(ImportarXfdf, IdaYVueltaEnElMismoDocumento) {
    Doc d;
    auto nota = anotacion_por_defecto(Tipo::Nota, 0, {}, {100, 100, 200, 200}, "Ana");
    nota.contenido = "original";
    std::string n = d.agregar(nota);
    ASSERT_TRUE(responder_anotacion(d.doc, med(), n, "Bea", "respuesta"));
    auto bloq = anotacion_por_defecto(Tipo::Rectangulo, 0, {}, {10, 10, 50, 50}, "");
    bloq.bloqueada = true;
    std::string b = d.agregar(bloq);
    auto r = anotacion_por_defecto(Tipo::Rectangulo, 0, {}, {300, 300, 350, 350}, "");
    r.estilo = Estilo::Discontinuo;
    std::string rd = d.agregar(r);
    auto ll = anotacion_por_defecto(Tipo::Llamada, 0, Geometria::Texto{"c", 9, std::vector<Punto>{{1, 1}, {20, 20}}},
                                    {50, 50, 150, 90}, "");
    ll.extremos = {Extremo::Circulo, Extremo::Ninguno};
    d.agregar(ll);
    std::string pdf = d.bytes();
    // x1 is the reference for the rest of the test: it is imported into the document it came from,
    // then with edited text, and then into a different document.
    std::string x1 = exportar(pdf);

    std::string pdf2 = importar(pdf, x1);
    auto doc2 = cargar(pdf2);
    auto lista = listar_anotaciones(doc2);
    // Entries are matched with existing annotations by name, so the import updates these four
    // instead of adding four more. The reply is not counted here because it hangs from the note in
    // lista[0].
    ASSERT_EQ(lista.size(), 4u) << "sin duplicados";
    EXPECT_EQ(lista[0].respuestas.size(), 1u) << "la respuesta que ya estaba no se repite";
    EXPECT_EQ(lista[2].estilo, Estilo::Discontinuo) << "lo que el XFDF no lleva se conserva";
    EXPECT_EQ(lista[3].extremos[0], Extremo::Circulo);
    // The object identifier is the same before and after, which shows that the note was rewritten
    // in place and not deleted and created again.
    EXPECT_EQ(buscar_anotacion(doc2, n)->anotacion, buscar_anotacion(cargar(pdf), n)->anotacion);
    EXPECT_EQ(exportar(pdf2), x1) << "exportar, importar, exportar no cambia nada";

    // Cambiar el archivo: el desbloqueado se reescribe, el bloqueado no.
    std::string x2 = x1;
    // The 21 characters are the length of the empty contents element. Both rectangles have no
    // text, so both get the new one; the note, its reply and the callout already have theirs. The
    // loop ends because the replacement does not contain the text being searched for.
    for (std::size_t i; (i = x2.find("<contents></contents>")) != std::string::npos;)
        x2.replace(i, 21, "<contents>cambiado</contents>");
    auto doc3 = cargar(importar(pdf, x2));
    EXPECT_EQ(leer_anotacion(doc3, 0, buscar_anotacion(doc3, rd)->anotacion)->anotacion.contenido, "cambiado");
    EXPECT_EQ(leer_anotacion(doc3, 0, buscar_anotacion(doc3, b)->anotacion)->anotacion.contenido, "");

    // En otro documento todo entra como nuevo, también las respuestas, con sus nombres.
    auto otro = importar(pdf_simple(1), x1);
    auto l3 = listar_anotaciones(cargar(otro));
    ASSERT_EQ(l3.size(), 4u);
    ASSERT_EQ(l3[0].respuestas.size(), 1u);
    EXPECT_EQ(l3[0].id, n);
    // A second import of the same file into the document it has just filled: the reply is
    // recognised by its name, and the thread still has one.
    EXPECT_EQ(listar_anotaciones(cargar(importar(otro, x1)))[0].respuestas.size(), 1u);
    EXPECT_TRUE(qpdf_correcto(otro));
}

TEST(ImportarXfdf, LecturaDeAtributos) {
    // Reads a single element with leer_xfdf alone, with no PDF involved. Only parsing and default
    // values are tested here, so page 3 is accepted without asking whether it exists; that check
    // comes when the import is applied to a document.
    auto leer = [](const std::string& el) {
        auto e = leer_xfdf(xfdf(el));
        EXPECT_TRUE(e) << e.error().texto();
        EXPECT_EQ(e->size(), 1u) << el;
        return e->empty() ? Anotacion{} : (*e)[0].anotacion;
    };
    // Pages count from zero in the file. A plus sign is accepted, while a negative number or
    // something that is not a number falls back to the first page without an error.
    for (auto [p, esperado] : std::vector<std::pair<std::string, uint64_t>>{{"3", 3}, {"+3", 3}, {"-1", 0}, {"x", 0}})
        EXPECT_EQ(leer("<square page=\"" + p + "\"/>").pagina, esperado) << p;
    EXPECT_EQ(leer("<square/>").pagina, 0u);
    // Space, comma and semicolon all separate numbers. With three numbers instead of four, as in
    // the next check, the rectangle stays at zeros and is not half filled.
    for (std::string r : {"10 20 30 40", "10,20,30,40", "10;20;30;40"})
        EXPECT_EQ(leer("<square rect=\"" + r + "\"/>").rect, (Caja{10, 20, 30, 40}));
    EXPECT_EQ(leer("<square rect=\"1,2,3\"/>").rect, (Caja{0, 0, 0, 0}));
    // Six hexadecimal digits are what counts, in either case, and the leading # may be missing or
    // repeated. The short form #F00 is not expanded: like a colour name, it leaves the default
    // colour of the type.
    for (std::string c : {"#FF0000", "ff0000", "##ff0000"})
        EXPECT_EQ(leer("<square color=\"" + c + "\"/>").color, (Color{1, 0, 0})) << c;
    for (std::string c : {"#F00", "red"})
        EXPECT_EQ(leer("<square color=\"" + c + "\"/>").color, color_por_defecto(Tipo::Rectangulo)) << c;
    EXPECT_TRUE(leer("<square flags=\"print,locked\"/>").bloqueada);
    EXPECT_TRUE(leer("<square flags=\"locked\"/>").bloqueada);
    // Only the word locked in the flags locks the annotation; other flags in the same list do not.
    EXPECT_FALSE(leer("<square flags=\"print,hidden\"/>").bloqueada);

    // XFDF has one line element for both Linea and Flecha, and the endings decide: an OpenArrow at
    // either end makes it an arrow. head goes to extremos[0], the start, and tail to extremos[1],
    // the end.
    auto l = leer("<line tail=\"OpenArrow\" start=\"0,0\" end=\"1,1\"/>");
    EXPECT_EQ(l.tipo, Tipo::Flecha);
    EXPECT_EQ(l.extremos, (std::array{Extremo::Ninguno, Extremo::FlechaAbierta}));
    l = leer("<line tail=\"None\" head=\"OpenArrow\"/>");
    EXPECT_EQ(l.tipo, Tipo::Flecha) << "la punta en head es una flecha en el inicio";
    EXPECT_EQ(l.extremos, (std::array{Extremo::FlechaAbierta, Extremo::Ninguno}));
    EXPECT_EQ(leer("<line/>").tipo, Tipo::Linea);
    // A point needs exactly two numbers. With three in start there is no segment to build, and the
    // geometry stays as the plain rectangle.
    EXPECT_TRUE(leer("<line start=\"0,0,1\" end=\"1,1\"/>").geometria.como<Geometria::Rectangulo>());
    EXPECT_EQ(leer("<freetext/>").tipo, Tipo::CuadroTexto);
    // callout counts only on a freetext; on a square it must not turn the geometry into text.
    EXPECT_FALSE(leer("<square callout=\"1,2,3,4\"/>").geometria.como<Geometria::Texto>());
    EXPECT_EQ(leer("<stamp/>").geometria, Geometria(Geometria::Sello{"Aprobado"}));
    // Four ways of writing characters in one text: a named entity, a numeric reference (65 is A),
    // a CDATA block whose angle brackets are literal, and a return that must arrive as a return.
    EXPECT_EQ(leer("<square><contents>a &amp; b &#65;<![CDATA[<c>]]>&#13;</contents></square>").contenido, "a & b A<c>\r");
    // The intent is what makes it a callout. The four numbers are two points, and the font size is
    // the number just before Tf, here 14.
    auto ft = leer("<freetext intent=\"FreeTextCallout\" callout=\"1,2,3,4\"><defaultappearance>/Helv 14 Tf</defaultappearance></freetext>");
    EXPECT_EQ(ft.tipo, Tipo::Llamada);
    EXPECT_EQ(ft.geometria.como<Geometria::Texto>()->tamano, 14);
    EXPECT_EQ(ft.geometria.como<Geometria::Texto>()->llamada->size(), 2u);
    // No size before Tf gives the default of 11. In the first string the 0 belongs to the g
    // operator, so a reader that took the first number it found would give 0.
    for (std::string da : {"0 g /Helv Tf", "/Helv Tf"})
        EXPECT_EQ(leer("<freetext><defaultappearance>" + da + "</defaultappearance></freetext>")
                      .geometria.como<Geometria::Texto>()->tamano,
                  11);
    auto pol = leer("<polygon><vertices>0,0;1,1</vertices><vertices>5,5;6,6;7,7</vertices></polygon>");
    // When vertices is repeated the last one replaces the earlier one: three points, not two and
    // not the five of both lists together.
    EXPECT_EQ(pol.geometria.como<Geometria::Vertices>()->lista.size(), 3u);
    // El gesto vacío no es un trazo.
    auto ink = leer("<ink><inklist><gesture>1,1;2,2</gesture><gesture></gesture><gesture>3,3</gesture></inklist></ink>");
    EXPECT_EQ(ink.geometria.como<Geometria::Trazos>()->lista.size(), 2u);
}

TEST(ImportarXfdf, ArchivosEscritosAMano) {
    // Como los muestra la norma: prefijos, retorno como referencia, CDATA, hijo popup y un
    // DOCTYPE que nombra un archivo de fuera (no se lee).
    std::string x =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE xfdf SYSTEM \"/etc/passwd\">\n"
        "<x:xfdf xmlns:x=\"http://ns.adobe.com/xfdf/\" xml:space=\"preserve\">\n"
        "<x:fields><x:field name=\"a\"><x:value>1</x:value></x:field></x:fields>\n"
        "<x:annots>\n"
        "<x:text page=\"0\" rect=\"10,10,30,30\" name=\"iso1\" title=\"Ana\" x:color=\"#00FF00\">"
        "<x:contents>uno&#13;dos<![CDATA[ <tres> ]]></x:contents>"
        "<x:popup page=\"0\" rect=\"40,40,200,120\" open=\"no\"/></x:text>\n"
        "<x:text page=\"0\" rect=\"10,10,30,30\" inreplyto=\"iso1\" title=\"Bea\" name=\"iso2\"><x:contents>re</x:contents></x:text>\n"
        "<x:text page=\"0\" inreplyto=\"nadie\"><x:contents>huérfana</x:contents></x:text>\n"
        "</x:annots></x:xfdf>\n";
    // Elements are recognised with the x: prefix, and so is the prefixed color attribute. The
    // popup child adds no comment of its own, and the fields block before the annotations is
    // passed over.
    auto doc = cargar(importar(pdf_simple(1), x));
    auto l = listar_anotaciones(doc);
    // La respuesta a un comentario que no está entra como nota suelta.
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].contenido, "uno\rdos <tres> ");
    EXPECT_EQ(l[0].color, (Color{0, 1, 0}));
    ASSERT_EQ(l[0].respuestas.size(), 1u);
    EXPECT_EQ(l[0].respuestas[0].autor, "Bea");
    EXPECT_EQ(l[1].contenido, "huérfana");
    EXPECT_TRUE(l[1].respuestas.empty());

    // Sin anotaciones, o solo con campos: los mismos bytes.
    std::string base = pdf_simple(1);
    // The comparison is byte by byte, so with nothing to import the document must come back as it
    // was and not saved again.
    EXPECT_EQ(importar(base, xfdf("")), base);
    EXPECT_EQ(importar(base, "<xfdf><fields><field name=\"f\"/></fields></xfdf>"), base);

    // Mal formado, página que no existe, números infinitos: error y nada aplicado.
    auto mal = importar_xfdf_pdf(motor_pdfium(), base, "<xfdf><annots><text></annots></xfdf>");
    ASSERT_FALSE(mal);
    EXPECT_EQ(mal.error().mensaje(), "XFDF mal formado");
    // The first square is good and the second asks for page index 4, so the whole import fails and
    // no document with half the annotations is returned. The message counts pages from one, hence
    // page 5.
    auto pag = importar_xfdf_pdf(motor_pdfium(), base, xfdf("<square rect=\"0,0,1,1\"/><square page=\"4\"/>"));
    ASSERT_FALSE(pag);
    EXPECT_EQ(pag.error().texto(), "la página 5 no existe");
    // One case for each way a number can enter: rectangle, quadrilaterals, strokes and line width.
    // inf and nan do not fall back to a default as a bad page number does; they stop the import.
    for (std::string inf : {"<square rect=\"0,0,inf,10\"/>", "<squiggly coords=\"0,10,inf,10,0,0,inf,0\"/>",
                            "<ink><inklist><gesture>0,0;nan,1</gesture></inklist></ink>", "<square width=\"inf\"/>"}) {
        auto e = importar_xfdf_pdf(motor_pdfium(), base, xfdf(inf));
        ASSERT_FALSE(e) << inf;
        EXPECT_EQ(e.error().texto(), "el comentario tiene números no válidos (infinitos o indefinidos)");
    }

    // Un nombre que es el de un enlace no convierte el enlace en comentario.
    auto enlace = pdf_anotado({"<< /Subtype /Link /Rect [0 0 5 5] >>"});
    auto d2 = cargar(importar(enlace, xfdf("<square name=\"obj-6-0\" rect=\"1,1,2,2\"/>")));
    EXPECT_TRUE(dic(d2, {6, 0}).obtener("Subtype")->es_nombre("Link"));
    EXPECT_EQ(listar_anotaciones(d2).size(), 1u);
}

namespace {

// Builds a text element by joining strings, with no escaping, so name and text must be free of
// markup characters. Without a value in responde the inreplyto attribute is left out altogether,
// and the note is the head of a thread.
std::string nota_xfdf(const std::string& nombre, const std::optional<std::string>& responde, const std::string& texto) {
    std::string r = "<text page=\"0\" rect=\"10,10,30,30\" name=\"" + nombre + "\" title=\"Ana\"";
    if (responde) r += " inreplyto=\"" + *responde + "\"";
    return r + "><contents>" + texto + "</contents></text>";
}

}  // namespace

// Un hilo r0 ← r1 ← … ← r9 entra entero (en cualquier orden del archivo), se lista con cada
// respuesta en el hilo y diciendo a cuál responde, y se exporta igual.
TEST(ImportarXfdf, HilosDeRespuestasAProfundidad) {
    std::string anots = nota_xfdf("r0", std::nullopt, "raíz");
    // Written from r9 down to r1, so that from r9 to r2 the comment being answered comes later in
    // the file. An import that resolved parents in a single forward pass would take those replies
    // for orphans.
    for (int k = 9; k >= 1; --k) anots += nota_xfdf("r" + std::to_string(k), "r" + std::to_string(k - 1), "t" + std::to_string(k));
    auto pdf = importar(pdf_simple(1), xfdf(anots));
    auto l = listar_anotaciones(cargar(pdf));
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].id, "r0");
    // The thread is flat: all nine hang from r0 at the same level, and the depth survives only in
    // responde_a. They are listed from the nearest to the root outwards, although the file had
    // them the other way round.
    ASSERT_EQ(l[0].respuestas.size(), 9u);
    for (int k = 1; k <= 9; ++k) {
        const auto& r = l[0].respuestas[static_cast<std::size_t>(k - 1)];
        EXPECT_EQ(r.id, "r" + std::to_string(k));
        EXPECT_EQ(r.contenido, "t" + std::to_string(k));
        EXPECT_EQ(r.responde_a, "r" + std::to_string(k - 1));
    }
    std::string x = exportar(pdf);
    EXPECT_EQ(elementos(x).size(), 10u) << x;
    for (const auto& linea : elementos(x)) {
        // The export must name the direct parent, r8, and not the root of the thread, or the depth
        // would be lost on the next import.
        if (linea.find("name=\"r9\"") != std::string::npos) {
            EXPECT_NE(linea.find("inreplyto=\"r8\""), std::string::npos) << linea;
        }
    }
    // Importar lo exportado en otro documento y volver a exportar no pierde nada.
    auto hilo = [](const std::vector<Anotacion>& v) {
        std::vector<std::string> r;
        for (const auto& a : v) {
            r.push_back(a.id + "<" + a.responde_a.value_or("-") + ":" + a.contenido);
            for (const auto& x : a.respuestas) r.push_back(x.id + "<" + x.responde_a.value_or("-") + ":" + x.contenido);
        }
        return r;
    };
    auto otro = importar(pdf_simple(1), x);
    EXPECT_EQ(hilo(listar_anotaciones(cargar(otro))), hilo(l));
    EXPECT_EQ(elementos(exportar(otro)).size(), 10u);
    // Y en el mismo, nada se repite.
    EXPECT_EQ(listar_anotaciones(cargar(importar(pdf, x)))[0].respuestas.size(), 9u);
}

// Respuestas en un ciclo o a un comentario que no está: ni se pierden ni entran calladas.
TEST(ImportarXfdf, CiclosYHuerfanasEntranComoNotasYSeCuentan) {
    auto doc = cargar(pdf_simple(1));
    // Three situations in one file: c1 and c2 answer each other, o2 answers o1 whose own parent
    // does not exist, and ra is an ordinary reply to a.
    auto entradas = leer_xfdf(xfdf(nota_xfdf("c1", "c2", "uno") + nota_xfdf("c2", "c1", "dos") +
                                   nota_xfdf("o2", "o1", "hija") + nota_xfdf("o1", "nadie", "huérfana") +
                                   nota_xfdf("a", std::nullopt, "normal") + nota_xfdf("ra", "a", "re")));
    ASSERT_TRUE(entradas) << entradas.error().texto();
    auto r = aplicar_xfdf(doc, med(), *entradas);
    ASSERT_TRUE(r) << r.error().texto();
    // The two loose ones are c1, where the cycle is cut at its first entry in the file, and o1,
    // whose parent is missing. With a they make the three top-level comments expected below.
    EXPECT_EQ(r->sueltas, 2u);
    EXPECT_EQ(r->respuestas, 3u);  // ra, c2 y o2, en el hilo de la suelta
    EXPECT_EQ(r->omitidas, 0u);
    auto l = listar_anotaciones(doc);
    ASSERT_EQ(l.size(), 3u);
    // Groups the replies by the name of their comment, so the checks do not depend on the order of
    // the list.
    std::map<std::string, std::vector<std::string>> hilos;
    for (const auto& a : l)
        for (const auto& r : a.respuestas) hilos[a.id].push_back(r.id);
    EXPECT_EQ(hilos["a"], (std::vector<std::string>{"ra"}));
    EXPECT_EQ(hilos["c1"], (std::vector<std::string>{"c2"}));
    EXPECT_EQ(hilos["o1"], (std::vector<std::string>{"o2"}));
}

// Un ciclo de /IRT en el documento: sus anotaciones salen como de primer nivel (con su
// responde_a), se cuentan, y el XFDF las lleva.
TEST(ListarAnotaciones, CicloDeRespuestasEnElDocumento) {
    // The annotations are objects 6 to 10 in this order. So x and y point at each other, w answers
    // z, and v answers w, which puts both w and v in the thread of z.
    auto pdf = pdf_anotado({"<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /NM (x) /Contents (x) /IRT 7 0 R >>",
                            "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /NM (y) /Contents (y) /IRT 6 0 R >>",
                            "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /NM (z) /Contents (z) >>",
                            "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /NM (w) /Contents (w) /IRT 8 0 R >>",
                            "<< /Type /Annot /Subtype /Text /Rect [0 0 9 9] /NM (v) /Contents (v) /IRT 9 0 R >>"});
    auto doc = cargar(pdf);
    auto l = listar_anotaciones_con_hilos(doc);
    EXPECT_EQ(l.en_ciclo, 2u);
    ASSERT_EQ(l.anotaciones.size(), 3u);
    EXPECT_EQ(l.anotaciones[0].id, "x");
    EXPECT_EQ(l.anotaciones[0].responde_a, "y");
    EXPECT_EQ(l.anotaciones[1].id, "y");
    EXPECT_EQ(l.anotaciones[2].id, "z");
    ASSERT_EQ(l.anotaciones[2].respuestas.size(), 2u);
    EXPECT_EQ(l.anotaciones[2].respuestas[1].id, "v");
    EXPECT_EQ(l.anotaciones[2].respuestas[1].responde_a, "w");
    std::string x = exportar(pdf);
    EXPECT_EQ(elementos(x).size(), 5u) << x;
    // The link from x to y closes the cycle, so it is not written and x goes out as an ordinary
    // comment. The link from v to w is a sound one and stays.
    EXPECT_EQ(x.find("inreplyto=\"y\""), std::string::npos) << x;
    EXPECT_NE(x.find("inreplyto=\"w\""), std::string::npos) << x;
}

// Un <gesture/> vacío no añade un trazo vacío.
TEST(ImportarXfdf, GestoVacioNoEsUnTrazo) {
    // Two forms of empty gesture, the self-closed one and one with only a space. Both must vanish
    // and leave the single stroke of two points.
    auto e = leer_xfdf(xfdf("<ink rect=\"0,0,9,9\"><inklist><gesture/><gesture>1,1;2,2</gesture><gesture> </gesture>"
                            "</inklist></ink>"));
    ASSERT_TRUE(e) << e.error().texto();
    ASSERT_EQ(e->size(), 1u);
    const auto* t = (*e)[0].anotacion.geometria.como<Geometria::Trazos>();
    ASSERT_TRUE(t);
    ASSERT_EQ(t->lista.size(), 1u);
    EXPECT_EQ(t->lista[0].size(), 2u);
}

// Más anotaciones que el tope: un error que lo dice, no horas de trabajo.
TEST(ImportarXfdf, TopeDeAnotaciones) {
    std::string muchas;
    muchas.reserve((kMaxAnotacionesXfdf + 1) * 10);
    // The loop includes the limit itself, so it writes one element too many: 200001 squares of 9
    // characters.
    for (std::size_t i = 0; i <= kMaxAnotacionesXfdf; ++i) muchas += "<square/>";
    auto e = leer_xfdf(xfdf(muchas));
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().texto(), "el XFDF tiene más de 200000 anotaciones, lo más que se importa de una vez");
    // Nine characters are exactly one square, so this removes the last one and leaves the file
    // right at the limit, which must be accepted.
    muchas.resize(muchas.size() - 9);
    auto bien = leer_xfdf(xfdf(muchas));
    ASSERT_TRUE(bien) << bien.error().texto();
    EXPECT_EQ(bien->size(), kMaxAnotacionesXfdf);
}

// Propiedades de un enlace o de un campo: tipo no admitido, no «no existe».
TEST(PropiedadesAnotaciones, EnlaceOCampoNoAdmitidos) {
    auto doc = cargar(pdf_anotado({"<< /Type /Annot /Subtype /Link /Rect [0 0 5 5] /NM (enl) >>",
                                   "<< /Type /Annot /Subtype /Widget /FT /Tx /T (c) /Rect [0 0 5 5] /NM (wid) >>"}));
    Cambios c;
    c.opacidad = 0.5f;
    // Both names are found in the document, so the error has to speak of the type. The unknown
    // name further down gets the other message.
    for (std::string id : {"enl", "wid"}) {
        auto r = propiedades_anotaciones(doc, med(), {id}, c);
        ASSERT_FALSE(r) << id;
        EXPECT_EQ(r.error().texto(), "tipo de comentario no admitido") << id;
    }
    auto r = propiedades_anotaciones(doc, med(), {"otro"}, c);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "no existe el comentario otro");
}

// Los estados de revisión van y vuelven como las respuestas con state y statemodel que lleva
// el XFDF: todos, en orden, y el último de revisión es el estado. Lo que entra se cuenta.
TEST(ImportarXfdf, EstadosDeRevision) {
    Doc d;
    auto nota = anotacion_por_defecto(Tipo::Nota, 0, {}, {100, 100, 120, 120}, "Ana");
    nota.contenido = "Revisar la cifra";
    std::string n = d.agregar(nota);
    ASSERT_TRUE(responder_anotacion(d.doc, med(), n, "Bea", "De acuerdo"));
    ASSERT_TRUE(estado_anotacion(d.doc, med(), n, "Bea", "Rejected"));
    ASSERT_TRUE(estado_anotacion(d.doc, med(), n, "Ana", "Accepted"));
    std::string pdf = d.bytes();

    std::string x = exportar(pdf);
    auto el = elementos(x);
    // A change of state is stored as one more reply. The four elements are the note, the written
    // reply and the two changes, in the order in which they were made.
    ASSERT_EQ(el.size(), 4u) << x;
    EXPECT_EQ(el[1].find(" state="), std::string::npos) << el[1];
    EXPECT_NE(el[2].find(" inreplyto=\"" + n + "\" replyType=\"reply\" state=\"Rejected\" statemodel=\"Review\""),
              std::string::npos)
        << el[2];
    EXPECT_NE(el[3].find(" title=\"Ana\""), std::string::npos) << el[3];
    EXPECT_NE(el[3].find(" state=\"Accepted\" statemodel=\"Review\"><contents>Ana ha cambiado el estado a Aceptado"),
              std::string::npos)
        << el[3];
    EXPECT_EQ(el[0].find(" state="), std::string::npos) << "el comentario no lleva su estado: lo dicen sus respuestas";

    // Applies the entries directly on a document, because importar() returns only bytes and this
    // test also needs the counts. The summary in r is overwritten only if the import succeeds.
    auto aplicar = [](const std::string& bytes, const std::string& xfdf_texto, ResumenXfdf& r) {
        auto doc = cargar(bytes);
        auto entradas = leer_xfdf(xfdf_texto);
        EXPECT_TRUE(entradas) << entradas.error().texto();
        auto hecho = aplicar_xfdf(doc, med(), *entradas);
        EXPECT_TRUE(hecho) << hecho.error().texto();
        if (hecho) r = *hecho;
        return *guardar_documento(std::move(doc));
    };
    // The order of the four counts is new, updated, replies and skipped; the expected lists below
    // are written in that order.
    auto cuenta = [](const ResumenXfdf& r) {
        return std::vector<uint64_t>{r.nuevas, r.actualizadas, r.respuestas, r.omitidas};
    };
    ResumenXfdf r;
    std::string otro = aplicar(pdf_simple(1), x, r);
    EXPECT_EQ(cuenta(r), (std::vector<uint64_t>{1, 0, 3, 0}));
    auto l = listar_anotaciones(cargar(otro));
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0].estado, "Accepted");
    // On reading, the three imported replies are split: the one with plain text stays in
    // respuestas and the two changes of state go to estados. The last one, Accepted, gives the
    // state of the comment.
    ASSERT_EQ(l[0].respuestas.size(), 1u);
    ASSERT_EQ(l[0].estados.size(), 2u);
    EXPECT_EQ(l[0].estados[0].estado, "Rejected");
    EXPECT_EQ(l[0].estados[0].autor, "Bea");
    EXPECT_EQ(l[0].estados[1].modelo_estado, "Review");
    EXPECT_TRUE(qpdf_correcto(otro));
    auto el2 = elementos(exportar(otro));
    ASSERT_EQ(el2.size(), 4u);
    EXPECT_NE(el2[3].find(" state=\"Accepted\" statemodel=\"Review\""), std::string::npos) << el2[3];

    // Otra vez en el mismo: el comentario se reescribe, sus respuestas ya estaban.
    aplicar(otro, x, r);
    EXPECT_EQ(cuenta(r), (std::vector<uint64_t>{0, 1, 0, 3}));

    // Escrito a mano: sin statemodel vale el del estado; las marcas de visto (Marked) van y
    // vuelven sin ser el estado de revisión; un estado que no es de su modelo, o que no existe,
    // deja una respuesta sin más.
    std::string a_mano = xfdf(
        "<text page=\"0\" rect=\"10,10,30,30\" name=\"m\"/>"
        "<text page=\"0\" inreplyto=\"m\" name=\"m1\" state=\"Completed\"><contents>hecho</contents></text>"
        "<text page=\"0\" inreplyto=\"m\" name=\"m2\" state=\"Marked\" statemodel=\"Marked\"/>"
        "<text page=\"0\" inreplyto=\"m\" name=\"m3\" state=\"Accepted\" statemodel=\"Marked\"/>"
        "<text page=\"0\" inreplyto=\"m\" name=\"m4\" state=\"Aceptado\"/>"
        "<text page=\"0\" inreplyto=\"nadie\" state=\"Accepted\"/>");
    std::string pdf2 = aplicar(pdf_simple(1), a_mano, r);
    // m is the new comment and m1 to m4 are its replies. The skipped one is the state addressed to
    // nadie: unlike an orphan with text, a state without its comment does not come in as a loose
    // note.
    EXPECT_EQ(cuenta(r), (std::vector<uint64_t>{1, 0, 4, 1}));
    auto doc2 = cargar(pdf2);
    l = listar_anotaciones(doc2);
    ASSERT_EQ(l.size(), 1u);
    // m2 comes after m1 but belongs to the Marked model, so it does not replace Completed. It is
    // still listed in estados, while m3 and m4 lose their invalid state and count as the two plain
    // replies.
    EXPECT_EQ(l[0].estado, "Completed");
    ASSERT_EQ(l[0].estados.size(), 2u);
    EXPECT_EQ(l[0].estados[1].estado, "Marked");
    EXPECT_EQ(l[0].respuestas.size(), 2u);
    EXPECT_EQ(decodificar_texto_pdf(*anotacion(doc2, "m2").obtener("StateModel")), "Marked");
    EXPECT_FALSE(anotacion(doc2, "m3").contiene("State"));
    auto x2 = exportar(pdf2);
    EXPECT_NE(x2.find(" state=\"Marked\" statemodel=\"Marked\""), std::string::npos) << x2;
}

// Una respuesta con su propio estado (una respuesta de estado que apunta a ella): la lista lo
// pone en la respuesta, el XFDF lo escribe colgando de ella y al importarlo vuelve ahí.
TEST(ImportarXfdf, EstadoDeUnaRespuesta) {
    // The objects are 6, 7 and 8: r answers the note and s, which carries the state, answers r.
    // The state therefore belongs one level below the comment.
    std::string pdf = pdf_anotado({
        "<< /Type /Annot /Subtype /Text /NM (n) /Rect [100 100 120 120] /T (Ana) /Contents (Cifra) >>",
        "<< /Type /Annot /Subtype /Text /NM (r) /Rect [100 100 120 120] /IRT 6 0 R /T (Bea) /Contents (Mira) /F 38 >>",
        "<< /Type /Annot /Subtype /Text /NM (s) /Rect [100 100 120 120] /IRT 7 0 R /T (Ana) /F 38 "
        "/State (Rejected) /StateModel (Review) /Contents (Ana ha cambiado el estado a Rechazado) >>"});
    auto l = listar_anotaciones(cargar(pdf));
    ASSERT_EQ(l.size(), 1u);
    EXPECT_FALSE(l[0].estado) << "el estado es de la respuesta, no del comentario";
    ASSERT_EQ(l[0].respuestas.size(), 1u);
    EXPECT_EQ(l[0].respuestas[0].estado, "Rejected");
    ASSERT_EQ(l[0].respuestas[0].estados.size(), 1u);

    std::string x = exportar(pdf);
    auto el = elementos(x);
    ASSERT_EQ(el.size(), 3u) << x;
    EXPECT_NE(el[2].find(" name=\"s\""), std::string::npos) << el[2];
    EXPECT_NE(el[2].find(" inreplyto=\"r\" replyType=\"reply\" state=\"Rejected\" statemodel=\"Review\""),
              std::string::npos)
        << el[2];

    // In a new document the object numbers may differ, so the state finds its way back to the
    // reply through the name r written in inreplyto.
    std::string otro = importar(pdf_simple(1), x);
    auto l2 = listar_anotaciones(cargar(otro));
    ASSERT_EQ(l2.size(), 1u);
    ASSERT_EQ(l2[0].respuestas.size(), 1u);
    EXPECT_EQ(l2[0].respuestas[0].estado, "Rejected");
    EXPECT_EQ(elementos(exportar(otro)).size(), 3u);
}

TEST(Xfdf, ConComaDecimalEnElProceso) {
    // Un escritorio español: el XFDF lleva puntos y se vuelve a leer igual.
    ComaDecimal coma;
    // From here on everything runs with the decimal comma in force: building the PDF, exporting
    // and importing. A number written as 72,5 would break the lists, since the comma also
    // separates values and it would be read as two numbers.
    Doc d;
    // These fractions are halves and quarters, which a float holds exactly. That allows comparing
    // the values read back with plain equality.
    auto r = anotacion_por_defecto(Tipo::Rectangulo, 0, {}, {72.5f, 100.25f, 200.75f, 300.5f}, "");
    r.opacidad = 0.5f;
    r.grosor = 2.5f;
    r.id = "r";
    d.agregar(r);
    auto sub = anotacion_por_defecto(Tipo::Subrayado, 0, Geometria::Cuadrilateros{{{1.5f, 2, 3, 4, 5, 6, 7, 8.25f}}}, {}, "");
    sub.id = "s";
    d.agregar(sub);
    std::string pdf = d.bytes();
    std::string x = exportar(pdf);
    EXPECT_NE(x.find(" rect=\"72.5,100.25,200.75,300.5\""), std::string::npos) << x;
    EXPECT_NE(x.find(" opacity=\"0.5\""), std::string::npos) << x;
    EXPECT_NE(x.find(" width=\"2.5\""), std::string::npos) << x;
    EXPECT_NE(x.find(" coords=\"1.5,2,3,4,5,6,7,8.25\""), std::string::npos) << x;
    auto otro = cargar(importar(pdf_simple(1), x));
    auto leida = leer_anotacion(otro, 0, buscar_anotacion(otro, "r")->anotacion);
    ASSERT_TRUE(leida);
    EXPECT_EQ(leida->anotacion.rect, r.rect);
    EXPECT_EQ(leida->anotacion.opacidad, 0.5f);
    EXPECT_EQ(leida->anotacion.grosor, 2.5f);
    // The annotations are on the first page, so a document with another number of pages gives the
    // same XFDF, character for character.
    EXPECT_EQ(exportar(importar(pdf_simple(2), x)), x);
    // Fuera del alcance de float con decimales: infinito, que no vale.
    auto e = importar_xfdf_pdf(motor_pdfium(), pdf_simple(1), xfdf("<square rect=\"0,0,10,10\" width=\"1.5e39\"/>"));
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error().texto(), "el comentario tiene números no válidos (infinitos o indefinidos)");
}

namespace {

// Draws the first page at 72 dots per inch, one pixel per point, and returns the bytes of the
// image. With -singlefile the output name has no page number, so it can be built here. If the
// drawing fails there is no file to open and the result is empty.
std::string ppm(const std::string& pdf) {
    Temporal t(pdf);
    std::string base = t.ruta.string() + ".pp";
    salida("pdftoppm -r 72 -singlefile '" + t.ruta.string() + "' '" + base + "'");
    std::ifstream f(base + ".ppm", std::ios::binary);
    std::string r((std::istreambuf_iterator<char>(f)), {});
    std::filesystem::remove(base + ".ppm");
    return r;
}

}  // namespace

// Lo importado con los mismos recursos de apariencia los comparte en un solo objeto, y se
// ve igual que con una copia de ellos en cada apariencia.
TEST(ImportarXfdf, RecursosIgualesCompartidos) {
    // c1 and c2 differ in colour but share the opacity, c3 has no opacity of its own, and t1 needs
    // a font. These are the three different sets of resources expected below.
    std::string x = xfdf(
        "<square page=\"0\" rect=\"10,10,60,60\" name=\"c1\" color=\"#FF0000\" opacity=\"0.5\"/>"
        "<square page=\"0\" rect=\"40,40,90,90\" name=\"c2\" color=\"#0000FF\" opacity=\"0.5\"/>"
        "<square page=\"0\" rect=\"70,20,120,70\" name=\"c3\" color=\"#00FF00\"/>"
        "<freetext page=\"0\" rect=\"10,100,150,130\" name=\"t1\"><contents>hola</contents></freetext>");
    std::string importado = importar(pdf_simple(1), x);
    auto doc = cargar(importado);
    // Follows the path from the annotation to its AP, to the normal appearance N and to the
    // Resources of that stream. It gives a value only when Resources is a reference to another
    // object; a missing step or a dictionary written in place gives nullopt.
    auto recursos = [&](std::string_view id) -> std::optional<IdObjeto> {
        const auto* ap = anotacion(doc, id).obtener("AP");
        auto n = ap ? doc.diccionario(*ap) : nullptr;
        auto f = n && n->obtener("N") ? doc.resolver(*n->obtener("N")) : nullptr;
        auto r = f && f->como_flujo() ? f->como_flujo()->dic.obtener("Resources") : nullptr;
        return r ? r->como_referencia() : std::nullopt;
    };
    auto r1 = recursos("c1"), r2 = recursos("c2"), r3 = recursos("c3"), r4 = recursos("t1");
    ASSERT_TRUE(r1 && r2 && r3 && r4);
    // The colour does not separate c1 from c2, so both must point at the same object, not at two
    // equal ones.
    EXPECT_EQ(*r1, *r2);
    EXPECT_NE(*r1, *r3);
    EXPECT_NE(*r3, *r4);
    EXPECT_TRUE(dic(doc, *r4).contiene("Font"));

    // Con una copia directa en cada apariencia, los mismos píxeles.
    auto copia = cargar(importado);
    for (std::string_view id : {"c1", "c2", "c3", "t1"}) {
        auto u = buscar_anotacion(copia, id);
        ASSERT_TRUE(u);
        const auto* ap = dic(copia, u->anotacion).obtener("AP");
        auto fid = copia.diccionario(*ap)->obtener("N")->como_referencia();
        ASSERT_TRUE(fid);
        brevian::pdf::Objeto f = *copia.objeto(*fid);
        auto rid = f.como_flujo()->dic.obtener("Resources")->como_referencia();
        // The reference is replaced by the dictionary it pointed to. The change is made on the
        // local f, so it has to be stored again under the same identifier, where the AP entry of
        // the annotation still points.
        f.como_flujo()->dic.fijar("Resources", *copia.objeto(*rid));
        copia.fijar(*fid, std::move(f));
    }
    std::string directo = guardar(copia);
    auto a = ppm(importado), b = ppm(directo);
    // Two failed drawings would both be empty and therefore equal, so the size is checked before
    // the comparison.
    EXPECT_GT(a.size(), 1000u);
    EXPECT_EQ(a, b);
}

// En la sesión, lo importado queda compacto y se lee de la sección que lo confirmó: deshacer,
// rehacer, guardar y exportar dan lo mismo que la importación escrita entera.
TEST(ImportarXfdf, EnUnaSesionDeshacerRehacerYGuardarDanLoEscrito) {
    Doc d;
    auto nota = anotacion_por_defecto(Tipo::Nota, 0, {}, {100, 100, 200, 200}, "Ana");
    nota.contenido = "original";
    std::string n = d.agregar(nota);
    ASSERT_TRUE(responder_anotacion(d.doc, med(), n, "Bea", "respuesta"));
    auto r = anotacion_por_defecto(Tipo::Rectangulo, 1, {}, {300, 300, 350, 350}, "Eva");
    r.estilo = Estilo::Discontinuo;
    d.agregar(r);
    auto ll = anotacion_por_defecto(Tipo::Llamada, 1, Geometria::Texto{"c", 9, std::vector<Punto>{{1, 1}, {20, 20}}},
                                    {50, 50, 150, 90}, "");
    d.agregar(ll);
    const std::string x = exportar(d.bytes());
    const std::string base = pdf_simple(2);
    // The yardstick for the session: the same XFDF imported into the same base in one go, without
    // a session.
    const std::string entero = exportar(importar(base, x));

    auto s = brevian::sesion::Sesion::abrir(motor_pdfium(), brevian::pdf::Bytes(base), nullptr);
    ASSERT_TRUE(s) << s.error().texto();
    auto entradas = leer_xfdf(x);
    ASSERT_TRUE(entradas);
    {
        // The order matters: empezar() gives the document to work on, the entries are applied to
        // it and confirmar() closes the step with its label. What is exported afterwards is asked
        // of the session again and not read from this doc.
        auto doc = s->empezar();
        ASSERT_TRUE(doc);
        auto hecho = aplicar_xfdf(**doc, med(), *entradas);
        ASSERT_TRUE(hecho) << hecho.error().texto();
        // The note, the rectangle and the callout; the reply is counted apart.
        EXPECT_EQ(hecho->nuevas, 3u);
        ASSERT_TRUE(s->confirmar("Importar comentarios"));
    }
    // Asks the session for its document on each call, so the same lambda shows the state after
    // confirming, after undoing and after redoing.
    auto exportado = [&] { return exportar_xfdf(**s->documento()); };
    EXPECT_EQ(elementos(exportado()), elementos(entero));
    auto guardado = s->bytes_guardado();
    ASSERT_TRUE(guardado);
    EXPECT_EQ(elementos(exportar(*guardado)), elementos(entero));
    EXPECT_TRUE(qpdf_correcto(s->bytes()));

    // true undoes and false redoes. After undoing, the session's bytes must be the original ones
    // exactly, not just a document without comments.
    ASSERT_TRUE(s->deshacer_rehacer(true));
    EXPECT_EQ(s->bytes(), base);
    EXPECT_TRUE(elementos(exportado()).empty());
    ASSERT_TRUE(s->deshacer_rehacer(false));
    EXPECT_EQ(elementos(exportado()), elementos(entero));
    // Saving after the redo gives the same bytes as saving before the undo, so going back and
    // forth leaves no trace in the file.
    EXPECT_EQ(*s->bytes_guardado(), *guardado);
    EXPECT_EQ(s->vista().paginas(), 2);
}
