// Información oculta: inspección, eliminación y contenido de las capas ocultas.
#include "motor/censura/oculto.hpp"
#include "motor/comun/documento.hpp"
#include "tests/censura/comun.hpp"

using namespace prueba;
using brevian::pdf::IdObjeto;
namespace bm = brevian::motor;

namespace {

// Last line of the removal report. quitar_oculto_pdf adds it even when no option is set, so each
// expected list of InformesPorOpciones ends with it.
const std::string kRevisiones = "Revisiones anteriores (el archivo se reescribe entero)";

// resto goes between /Type and /Rect and brings the /Subtype and the other keys. With an empty
// string the result is an annotation without /Subtype, a case that ExaminarOculto uses.
std::string annot(const std::string& resto) { return "<< /Type /Annot " + resto + " /Rect [10 10 20 20] >>"; }

// Documento con todo lo que se puede esconder. Objetos desde el 6:
// 6 Info, 7 XMP, 8 Names, 9 árbol de adjuntos, 10 descriptor, 11 archivo, 12 esquema, 13 marcador,
// 14 resaltado, 15 su ventana, 16 nota, 17 su ventana, 18 enlace (URI), 19 enlace (JavaScript
// por referencia), 20 acción JavaScript, 21 widget, 22 adjunto, 23 OCG oculto, 24 XObject de
// imagen bajo el OCG, 25 miniatura, 26 AcroForm, 27 acción URI con /Next a 20.
std::string pdf_completo() {
    // The position in this vector gives the object number: entry 0 is object 6 and entry 21 is
    // object 27. The references in the strings are written by hand, so a new entry goes at the
    // end; one put in the middle shifts those after it and breaks their references.
    std::vector<std::string> o = {
        "<< /Producer (secreto) >>",                                                              // 6
        flujo("<x:xmpmeta/>", "/Type /Metadata /Subtype /XML"),                                   // 7
        "<< /EmbeddedFiles 9 0 R /JavaScript << /Names [(a) 20 0 R] >> >>",                      // 8
        "<< /Names [(a.txt) 10 0 R] >>",                                                          // 9
        "<< /Type /Filespec /F (a.txt) /EF << /F 11 0 R >> >>",                                   // 10
        flujo("adjunto secreto", "/Type /EmbeddedFile"),                                          // 11
        "<< /Type /Outlines /First 13 0 R /Last 13 0 R /Count 1 >>",                              // 12
        "<< /Title (Uno) /Parent 12 0 R /Dest [4 0 R /Fit] >>",                                   // 13
        annot("/Subtype /Highlight /Popup 15 0 R"),                                               // 14
        annot("/Subtype /Popup /Parent 14 0 R"),                                                  // 15
        annot("/Subtype /Text /Popup 17 0 R"),                                                    // 16
        annot("/Subtype /Popup /Parent 16 0 R"),                                                  // 17
        annot("/Subtype /Link /A 27 0 R /AA << /E << /S /Launch /F (x.exe) >> >>"),               // 18
        annot("/Subtype /Link /A 20 0 R"),                                                        // 19
        "<< /S /JavaScript /JS (app.alert(1)) >>",                                                // 20
        annot("/Subtype /Widget /FT /Tx /T (campo) /V (valor) /AA << /K 20 0 R >>"),              // 21
        annot("/Subtype /FileAttachment /FS 10 0 R"),                                             // 22
        "<< /Type /OCG /Name (oculta) >>",                                                        // 23
        flujo("\x01", "/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray "
                      "/BitsPerComponent 8 /OC 23 0 R"),                                          // 24
        flujo("\x01", "/Width 1 /Height 1"),                                                      // 25
        "<< /Fields [21 0 R] >>",                                                                 // 26
        "<< /S /URI /URI (https://ejemplo.es) /Next 20 0 R >>",                                   // 27
    };
    // Group 23 is hidden because /D lists it in /OFF; with no such entry its content would count
    // as visible. /OpenAction and /AA both lead to object 20, as do other objects, so a removal
    // that looked only at /OpenAction would leave the script reachable.
    std::string c = "/Metadata 7 0 R /Names 8 0 R /Outlines 12 0 R /OpenAction 20 0 R /AA << /WC 20 0 R >> "
                    "/OCProperties << /OCGs [23 0 R] /D << /OFF [23 0 R] >> >> /PieceInfo << /App << >> >> "
                    "/AcroForm 26 0 R";
    // Content is hidden in two ways: the stroke sits in a BDC section tied to /L1, while the image
    // is drawn outside any section and its XObject carries /OC. The report's "4 operaciones" are
    // m, l, S and Do; the BDC and EMC marks are not counted.
    std::string contenido = "/OC /L1 BDC 0 0 m 10 10 l S EMC q 1 0 0 1 0 0 cm /Im1 Do Q "
                            "BT /F1 12 Tf 72 700 Td (visible) Tj ET";
    // /Annots has nine entries: eight references and a Square written in place. The Square has no
    // object number, so it can only be found by walking the array. Nine is the starting figure for
    // the annots column of InformesPorOpciones.
    std::string pdf = pdf_censura(contenido, "/Properties << /L1 23 0 R >> /XObject << /Im1 24 0 R >>", o,
                                  "/Annots [14 0 R 15 0 R 16 0 R 17 0 R 18 0 R 19 0 R 21 0 R 22 0 R "
                                  "<< /Subtype /Square /Rect [1 1 2 2] >>] /Thumb 25 0 R /PieceInfo << >> "
                                  "/AA << /O 20 0 R >>",
                                  c);
    // /Info en el trailer.
    auto pos = pdf.find("/Root 1 0 R");
    // 11 is the length of "/Root 1 0 R", which is put back with /Info behind it; if the catalog's
    // number changed, the search text and this length would have to change with it.
    return pdf.replace(pos, 11, "/Root 1 0 R /Info 6 0 R");
}

// The ten values are positional. A field added at the end of Opciones would keep its default here,
// and the tests that ask for everything would not exercise it until another true is added.
bc::Opciones todas() { return {true, true, true, true, true, true, true, true, true, true}; }

}  // namespace

// The lists are compared whole, so order, wording and counts matter. Popup windows are left out of
// the comment count: the full PDF gives 4, from 14, 16, 22 and the Square, and not from 15 and 17.
TEST(ExaminarOculto, Tabla) {
    struct Caso {
        const char* nombre;
        std::string pdf;
        std::vector<std::string> textos;
    } casos[] = {
        {"nada", pdf_censura(""), {}},
        {"solo Info", [] {
             // Object 6 is an empty dictionary: having /Info in the trailer is enough to report
             // "Metadatos", whatever it holds.
             std::string p = pdf_censura("", "", {"<< >>"});
             return p.replace(p.find("/Root 1 0 R"), 11, "/Root 1 0 R /Info 6 0 R");
         }(), {"Metadatos"}},
        {"marcas con ventanas, sin subtipo, dentro del array y widgets sin formulario",
         pdf_censura("", "",
                     {annot("/Subtype /Highlight"), annot("/Subtype /Popup"), annot(""), annot("/Subtype /Widget"),
                      annot("/Subtype /Widget")},
                     "/Annots [6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 99 0 R << /Subtype /Text >>] /AA << /O 6 0 R >>"),
         {"Comentarios y marcas (3)", "Campos de formulario (2)"}},  // la escrita dentro cuenta
        {"todo", pdf_completo(),
         {"Metadatos", "Archivos adjuntos (1)", "Marcadores", "Comentarios y marcas (4)", "Campos de formulario (1)",
          "Enlaces (2)", "Miniaturas de página", "JavaScript o acciones", "Capas (contenido opcional)",
          "Datos privados de aplicaciones"}},
    };
    // In the case about marks, reference 99 leads to no object and must not stop the inspection.
    // The page's /AA points to object 6, an annotation with no /S, so no line about actions is
    // expected, and the two widgets count as fields although there is no /AcroForm.
    for (const Caso& c : casos) {
        auto r = bc::examinar_oculto_pdf(c.pdf);
        ASSERT_TRUE(r) << c.nombre << ": " << r.error().texto();
        EXPECT_EQ(*r, c.textos) << c.nombre;
    }
    // An encrypted document has to give an error; an empty list would read as a document with
    // nothing hidden in it.
    auto r = bc::examinar_oculto_pdf(cifrado(pdf_censura("")));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().texto(), "el documento está protegido: ábrelo con su contraseña antes de modificarlo");
}

// Removal counts differently from inspection: popup windows go as entries of their own, so the
// same PDF that is inspected as 4 comments reports 6 removed (14, 15, 16, 17, 22 and the Square).
TEST(QuitarOculto, InformesPorOpciones) {
    bc::Opciones comentarios_enlaces;
    comentarios_enlaces.comentarios = comentarios_enlaces.enlaces = true;
    bc::Opciones solo_adjuntos;
    solo_adjuntos.adjuntos = true;
    bc::Opciones miniaturas;
    miniaturas.miniaturas = true;
    struct Caso {
        const char* nombre;
        bc::Opciones op;
        std::vector<std::string> textos;
        // Starting from 9, comments and links take 6 + 2 and leave the widget, 1. Attachments
        // alone take the FileAttachment annotation 22 and leave 8. With every option the widget is
        // flattened into the page as well, which leaves 0.
        std::size_t annots;  // entradas que quedan en /Annots
    } casos[] = {
        {"ninguna", {}, {}, 9},
        {"comentarios y enlaces", comentarios_enlaces, {"Comentarios y marcas (6)", "Enlaces (2)"}, 1},
        {"solo adjuntos", solo_adjuntos, {"Archivos adjuntos"}, 8},
        {"miniaturas", miniaturas, {"Miniaturas"}, 9},
        {"todas", todas(),
         {"Campos de formulario (aplanados)",
          "Capas: contenido oculto eliminado (4 operaciones) y capas fusionadas", "Metadatos", "Archivos adjuntos",
          "Marcadores", "JavaScript y acciones", "Comentarios y marcas (6)", "Enlaces (2)", "Miniaturas",
          "Datos privados de aplicaciones"},
         0},
    };
    for (const Caso& c : casos) {
        // The PDF is built anew for each case, so what one set of options removes does not affect
        // the next.
        auto r = bc::quitar_oculto_pdf(pdf_completo(), c.op);
        ASSERT_TRUE(r) << c.nombre << ": " << r.error().texto();
        // La última línea, siempre: el archivo se reescribe entero.
        std::vector<std::string> textos = c.textos;
        textos.push_back(kRevisiones);
        EXPECT_EQ(r->second, textos) << c.nombre;
        auto doc = bp::cargar(r->first);
        // Object 4 is the page. It is looked up by its original number, so this check relies on
        // the rewrite keeping object numbers.
        const bp::Diccionario& pag = *doc->diccionario(IdObjeto{4, 0});
        const bp::Objeto* a = pag.obtener("Annots");
        // A page without /Annots counts as 0, so dropping the key and leaving an empty array are
        // both accepted.
        EXPECT_EQ(a ? a->como_array()->size() : 0u, c.annots) << c.nombre;
        EXPECT_TRUE(qpdf_correcto(r->first)) << c.nombre;
    }
}

// Other programs read the result here, so a leftover that this library's own reader overlooked can
// still show up.
TEST(QuitarOculto, TodasConLosOraculos) {
    auto r = bc::quitar_oculto_pdf(pdf_completo(), todas());
    ASSERT_TRUE(r) << r.error().texto();
    Temporal t(r->first);
    EXPECT_EQ(salida("pdfinfo -meta '" + t.ruta.string() + "'").find("xmpmeta"), std::string::npos);
    EXPECT_EQ(salida("pdfinfo '" + t.ruta.string() + "'").find("secreto"), std::string::npos);
    EXPECT_NE(salida("pdfdetach -list '" + t.ruta.string() + "'").find("0 embedded files"), std::string::npos);
    // The names and strings are searched as plain text, which needs the QDF form: in a compressed
    // stream the search would find nothing and prove nothing.
    std::string q = qdf(r->first);
    for (const char* nada : {"app.alert", "adjunto secreto", "/Outlines", "/OpenAction", "/OCProperties", "/PieceInfo",
                             "/Thumb", "/AcroForm", "/Launch", "/JavaScript", "/Metadata"})
        EXPECT_EQ(q.find(nada), std::string::npos) << nada;
    EXPECT_NE(texto_plano(r->first).find("visible"), std::string::npos);
    // The image's Do lies outside any BDC section, so it goes only if the filter also looks at the
    // /OC of the XObject being drawn.
    EXPECT_EQ(q.find("/Im1 Do"), std::string::npos);
}

TEST(QuitarOculto, AccionesDondeEsten) {
    // Solo JavaScript y acciones: el enlace URI sigue sin su /Next a JavaScript; el que lo
    // llevaba por referencia pierde /A; el widget pierde /AA.
    bc::Opciones op;
    op.javascript_y_acciones = true;
    auto r = bc::quitar_oculto_pdf(pdf_completo(), op);
    ASSERT_TRUE(r) << r.error().texto();
    // Cutting an action out of a link or a widget is not reported as removing it: neither
    // "Enlaces" nor the form fields appear in the list.
    EXPECT_EQ(r->second, (std::vector<std::string>{"JavaScript y acciones", kRevisiones}));
    std::string q = qdf(r->first);
    EXPECT_EQ(q.find("app.alert"), std::string::npos);
    EXPECT_NE(q.find("https://ejemplo.es"), std::string::npos);
    auto doc = bp::cargar(r->first);
    // The /A of object 18 is a reference to 27, hence the two lookups. The URI action itself has
    // to survive and lose only /Next, which led to the script.
    const bp::Diccionario& uri = *doc->diccionario(*doc->diccionario(IdObjeto{18, 0})->obtener("A"));
    EXPECT_FALSE(uri.contiene("Next"));
    // This /AA held a Launch action and no JavaScript, so the option covers actions that start
    // programs too.
    EXPECT_FALSE(doc->diccionario(IdObjeto{18, 0})->contiene("AA"));
    EXPECT_FALSE(doc->diccionario(IdObjeto{19, 0})->contiene("A"));
    EXPECT_FALSE(doc->diccionario(IdObjeto{21, 0})->contiene("AA"));
    // La anotación escrita dentro de /Annots sigue ahí.
    const bp::Array& a = *doc->diccionario(IdObjeto{4, 0})->obtener("Annots")->como_array();
    // The Square was the last of the nine entries. Being a dictionary still, it was neither
    // dropped nor turned into a reference to a new object.
    EXPECT_TRUE(a.back().es_diccionario());
}

// The five empty objects at the front only take up numbers 1 to 5, so that the groups start at 6.
TEST(ContenidoOculto, GruposYVisibilidad) {
    // 6 A, 7 B, 8 OCMD AllOn [A B], 9 OCMD AnyOn [A B], 10 OCMD AllOff [A B], 11 OCMD AnyOff, 12 OCMD vacío.
    auto doc = bp::cargar(armar_pdf({"<< >>", "<< >>", "<< >>", "<< >>", "<< >>",
                                     "<< /Type /OCG >>", "<< /Type /OCG >>",
                                     "<< /Type /OCMD /OCGs [6 0 R 7 0 R] /P /AllOn >>",
                                     "<< /Type /OCMD /OCGs [6 0 R 7 0 R] >>",
                                     "<< /Type /OCMD /OCGs [6 0 R 7 0 R] /P /AllOff >>",
                                     "<< /Type /OCMD /OCGs [6 0 R 7 0 R] /P /AnyOff >>",
                                     "<< /Type /OCMD /OCGs [] /P /AllOn >>"}));
    ASSERT_TRUE(doc);
    // Parses a loose dictionary by making it object 1 of a tiny PDF. The lambda returns a copy,
    // which outlives that temporary document; the references inside it are resolved later against
    // doc.
    auto ocp = [&](const std::string& s) { return *bp::cargar(armar_pdf({s}))->objeto(IdObjeto{1, 0}); };
    // With /BaseState /OFF the groups of /OCGs start hidden and /ON takes some out: {6, 7} less 6
    // leaves {7}. Group 6 is in /OFF as well, yet stays visible, so /OFF adds nothing when the
    // base is already off.
    auto con_base_off = bc::grupos_ocultos(*doc, ocp("<< /OCGs [6 0 R 7 0 R] /D << /BaseState /OFF /ON [6 0 R] /OFF [6 0 R] >> >>"));
    EXPECT_EQ(con_base_off, (bc::GruposOcultos{IdObjeto{7, 0}}));
    // Without /BaseState groups start visible and /OFF decides. Group 6 is hidden although /OCGs
    // does not list it.
    auto sin_base = bc::grupos_ocultos(*doc, ocp("<< /OCGs [7 0 R] /D << /OFF [6 0 R] /ON [7 0 R] >> >>"));
    EXPECT_EQ(sin_base, (bc::GruposOcultos{IdObjeto{6, 0}}));
    EXPECT_TRUE(bc::grupos_ocultos(*doc, bp::Objeto(5)).empty());

    // With A hidden and B visible, AllOn and AllOff both fail, while AnyOff and the membership
    // dictionary without /P, taken as AnyOn, both hold. An empty /OCGs, an empty dictionary and a
    // reference to nothing count as visible, so content is hidden only when a group says so.
    bc::GruposOcultos a_oculto{IdObjeto{6, 0}};
    struct Caso {
        bp::Objeto valor;
        bool visible;
    } casos[] = {{bp::Objeto(IdObjeto{6, 0}), false}, {bp::Objeto(IdObjeto{7, 0}), true},
                 {bp::Objeto(IdObjeto{8, 0}), false}, {bp::Objeto(IdObjeto{9, 0}), true},
                 {bp::Objeto(IdObjeto{10, 0}), false}, {bp::Objeto(IdObjeto{11, 0}), true},
                 {bp::Objeto(IdObjeto{12, 0}), true}, {bp::Objeto(bp::Diccionario{}), true},
                 {bp::Objeto(IdObjeto{99, 0}), true}};
    for (const Caso& c : casos)
        EXPECT_EQ(bc::contenido_opcional_visible(*doc, c.valor, a_oculto), c.visible);

    // Filtro: una sección visible dentro de una oculta se va entera; un EMC suelto se queda.
    bp::Diccionario props;
    props.fijar("Oc", bp::Objeto(IdObjeto{6, 0}));
    props.fijar("Vi", bp::Objeto(IdObjeto{7, 0}));
    // The filter has to follow nesting: the EMC after S closes the inner /Vi and the next one
    // closes /Oc, where output resumes. Stopping at the first EMC would leave the second one
    // unpaired. /Falta is not in props, so its section stays.
    auto ops = bp::analizar_contenido("EMC /OC /Vi BDC 1 0 0 RG /OC /Oc BDC 0 0 m 1 1 l /OC /Vi BDC S EMC EMC "
                                      "/Tag BMC n EMC EMC /OC /Falta BDC f EMC");
    auto f = bc::filtrar_operaciones_ocultas(std::move(*ops), props, {}, *doc, a_oculto);
    // The three are m, l and S. The marks of the hidden sections also go, but are not counted.
    EXPECT_EQ(f.quitadas, 3u);
    EXPECT_TRUE(f.cambio);
    EXPECT_EQ(bp::codificar_contenido(f.operaciones),
              "EMC\n/OC /Vi BDC\n1 0 0 RG\n/Tag BMC\nn\nEMC\nEMC\n/OC /Falta BDC\nf\nEMC\n");
}

TEST(ContenidoOculto, ErroresSinCambios) {
    // Un flujo que no se puede analizar hace fallar la eliminación y no cambia nada.
    std::string pdf = pdf_censura("BT (sin cerrar", "", {}, "", "/OCProperties << /OCGs [] >> /Outlines 9 0 R");
    auto doc = bm::cargar_documento(pdf);
    ASSERT_TRUE(doc);
    // The whole document is written out before and after, so a change made anywhere before the
    // failure would show, such as losing /Outlines, which the options also ask to remove.
    std::string antes = *bp::escribir(*doc);
    auto r = bc::quitar_oculto(*doc, todas());
    ASSERT_FALSE(r);
    EXPECT_EQ(*bp::escribir(*doc), antes);
}

// Los textos alternativos de la estructura se van con los metadatos, estén los elementos en
// objetos propios o escritos dentro de otros: un /K de la raíz que es un solo diccionario, un
// array con elementos dentro y, dentro de ellos, otro /K; o la raíz misma dentro del catálogo.
TEST(QuitarOculto, TextosAlternativosDeLaEstructura) {
    struct {
        const char* que;
        std::string catalogo;
        std::vector<std::string> otros;
        // Counts elements, not texts: a Figure with both /Alt and /E adds one, and a Sect with no
        // text of its own adds none. That makes the array case 2 although it holds three secrets.
        uint64_t cuantos;
    } casos[] = {
        {"/K un diccionario", "/StructTreeRoot 6 0 R",
         {"<< /Type /StructTreeRoot /K << /S /Figure /Alt (secreto uno) /Pg 4 0 R /K 0 >> >>"}, 1},
        {"/K una referencia", "/StructTreeRoot 6 0 R",
         {"<< /Type /StructTreeRoot /K 7 0 R >>", "<< /S /Figure /Alt (secreto uno) /Pg 4 0 R /K 0 >>"}, 1},
        {"/K un array con elementos dentro", "/StructTreeRoot 6 0 R",
         {"<< /Type /StructTreeRoot /K [<< /S /Sect /K << /S /Span /ActualText (secreto dos) /K 0 >> >> "
          "<< /S /Figure /Alt (secreto uno) /E (secreto tres) >>] >>"},
         2},
        {"/K en un array indirecto", "/StructTreeRoot 6 0 R",
         {"<< /Type /StructTreeRoot /K 7 0 R >>", "[<< /S /Figure /Alt (secreto uno) >> 8 0 R]",
          "<< /S /P /ActualText (secreto dos) >>"},
         2},
        {"raíz dentro del catálogo", "/StructTreeRoot << /Type /StructTreeRoot /K << /S /Figure /Alt (secreto uno) >> >>",
         {}, 1},
    };
    bc::Opciones op;
    op.metadatos = true;
    for (const auto& k : casos) {
        SCOPED_TRACE(k.que);
        auto r = bc::quitar_oculto_pdf(pdf_censura("BT /F1 12 Tf 72 700 Td (visible) Tj ET", "", k.otros, "", k.catalogo),
                                       op);
        ASSERT_TRUE(r) << r.error().texto();
        const std::string texto = brevian::formatear("Textos alternativos ({})", k.cuantos);
        EXPECT_NE(std::find(r->second.begin(), r->second.end(), texto), r->second.end()) << texto;
        std::string q = qdf(r->first);
        EXPECT_EQ(q.find("secreto"), std::string::npos);
        // Only the texts go; the structure tree itself must stay in the document.
        EXPECT_NE(q.find("/StructTreeRoot"), std::string::npos);
        EXPECT_TRUE(qpdf_correcto(r->first));
    }
}
