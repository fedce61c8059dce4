/*
 * Exercises the structure of signed PDFs: small documents are built as text, changed through an
 * incremental update, and the resulting bytes compared with exact fragments. In the update tests
 * abrir borrows the base string, objects are set or numbers reserved, and the writing call
 * consumes the update and returns the old bytes plus a new section, so the base must outlive the
 * update. Other tests load a finished document and read its fields, signatures and validation
 * data, or build a CMS message and parse it back. The qpdf command has to be installed for part of
 * this.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "motor/firma/actualizacion.hpp"
#include "motor/firma/campos.hpp"
#include "motor/firma/cms.hpp"
#include "motor/firma/firmas_documento.hpp"
#include "motor/firma/huecos.hpp"
#include "motor/firma/objetos_pdf.hpp"
#include "tests/firma/comun.hpp"
#include "tests/motor/pdf_prueba.hpp"

using namespace brevian;
using namespace brevian::firma;
using prueba::texto_de;
using pdf::Objeto;

namespace {

// PDF de una página con los objetos extra numerados desde 6 y el catálogo ampliado.
std::string pdf_con(const std::string& catalogo, const std::vector<std::string>& objetos) {
    // The fixed part of the document uses numbers 1 to 5, with the catalogue as 1 and the page as
    // 4. Seven extra objects therefore run from 6 to 12, and references such as 6 0 R inside the
    // test strings depend on that.
    return prueba::pdf_prueba({prueba::PaginaPrueba{}}, catalogo, objetos);
}

// The serializer appends to the string it receives, so a fresh one per call leaves just the text
// of this object.
std::string texto(const Objeto& o) {
    std::string s;
    escribir_objeto_pdf(o, s);
    return s;
}

// La actualización toma prestados los bytes: nada de temporales.
ActualizacionIncremental abrir(std::string&&) = delete;
// A failed opening becomes an exception, which GoogleTest reports with its message. When a test
// expects an error text from a later step, this guarantees that the error did not come from
// opening.
ActualizacionIncremental abrir(const std::string& base) {
    auto u = abrir_actualizacion(base);
    if (!u) throw std::runtime_error(u.error().texto());
    return std::move(*u);
}

}  // namespace

TEST(Serializacion, TextoDeCadaClase) {
    pdf::Diccionario con_largo;
    // This length disagrees with the five bytes of data on purpose. The expected text has /Length
    // 5 in the same first position, so the value is corrected in place rather than added again
    // after /Filter.
    con_largo.anadir("Length", Objeto(0));
    con_largo.anadir("Filter", Objeto::nombre("X"));
    pdf::Diccionario anidado;
    // With no /Length of its own, this dictionary gets one appended after its entries when it
    // heads a stream, and stays as it is when written as a plain dictionary inside an array.
    anidado.anadir("A", Objeto(1));
    struct Caso {
        Objeto o;
        std::string esperado;
    };
    // Reals are rounded to four decimals and lose trailing zeros: 1.23456 gives 1.2346 and 3.0
    // gives 3. The sign survives rounding, so -0.00001 gives -0, while a true negative zero gives
    // 0. In text, plain ASCII stays a literal, but an accent or a tab switches the whole string to
    // hexadecimal UTF-16 with the FEFF mark, and a character outside the basic plane becomes a
    // surrogate pair.
    for (const Caso& c : std::vector<Caso>{
             {Objeto(pdf::Flujo(con_largo, std::string("12345"))), "<</Length 5/Filter /X>>\nstream\n12345\nendstream"},
             {Objeto(pdf::Flujo(anidado, std::string("ab"))), "<</A 1/Length 2>>\nstream\nab\nendstream"},
             {Objeto::literal("a(b)c\\d"), "(a\\(b\\)c\\\\d)"},
             {Objeto::literal("x\ty\nz\r"), "(x\ty\\nz\\r)"},
             {Objeto::hex(""), "<>"},
             {Objeto::hex("\x01\xAB"), "<01AB>"},
             {Objeto(pdf::Array{Objeto(pdf::Array{Objeto(1), Objeto(2)}), Objeto(anidado)}), "[[1 2] <</A 1>>]"},
             {Objeto(pdf::Array{}), "[]"},
             {Objeto(pdf::Diccionario{}), "<<>>"},
             {Objeto(-7), "-7"},
             {Objeto(-2.5), "-2.5"},
             {Objeto(-0.00001), "-0"},
             {Objeto(-0.0), "0"},
             {Objeto(3.0), "3"},
             {Objeto(612.25), "612.25"},
             {Objeto(1.23456), "1.2346"},
             {Objeto(0.00004), "0"},
             {Objeto(1e10), "10000000000"},
             {Objeto::nombre("A B"), "/A#20B"},
             {Objeto::nombre("\xE9(#"), "/#E9#28#23"},
             {Objeto(pdf::IdObjeto{5, 0}), "5 0 R"},
             {Objeto(), "null"},
             {texto_pdf_firma("Hola 12"), "(Hola 12)"},
             {texto_pdf_firma(""), "()"},
             {texto_pdf_firma("ó\t"), "<FEFF00F30009>"},
             {texto_pdf_firma("\xF0\x9F\x98\x80"), "<FEFFD83DDE00>"},
         })
        EXPECT_EQ(texto(c.o), c.esperado);
}

// Follows one document through three writings: a classic table, a second update on top of that
// result, and a base whose references live in a stream. The new section has to take the same form
// as the one it continues.
TEST(Actualizacion, SeccionesDeCadaClase) {
    // Objetos 5, 6, 7 y 12: dos tramos en la tabla; con flujo, S = 13 e /Index [5 3 12 2].
    std::vector<std::string> extra(7, "<< /Extra true >>");  // 6..12
    std::string base = pdf_con("", extra);
    base.pop_back();  // sin salto de línea tras %%EOF
    auto u = abrir(base);
    // The highest object in the base is 12, so the next free number is 13.
    EXPECT_EQ(u.siguiente, 13u);
    for (uint32_t n : {5u, 6u, 7u, 12u}) fijar_objeto(u, {n, 0}, Objeto(pdf::Diccionario{}));
    // Object 7 already holds an empty dictionary from the loop above. Setting it again replaces
    // that content, and the raw text is written as given, inner spaces included.
    fijar_crudo(u, 7, "<< /Crudo true >>");
    auto e = escribir_actualizacion(std::move(u));
    ASSERT_TRUE(e) << e.error().texto();
    // Cutting off the base leaves the appended part alone, so the searches below cannot be
    // satisfied by text that was already in the original.
    std::string cola = e->bytes.substr(base.size());
    // The leading line break is added by the writer because the base ends right at %%EOF. Without
    // it the first object header would be glued to that marker.
    EXPECT_TRUE(cola.starts_with("\n5 0 obj\n<<>>\nendobj\n6 0 obj\n"));
    EXPECT_NE(cola.find("7 0 obj\n<< /Crudo true >>\nendobj\n12 0 obj"), std::string::npos);
    // Numbers 5, 6 and 7 are consecutive and share one subsection, "5 3". The jump to 12 opens
    // another, "12 1", directly after the last entry of the first.
    EXPECT_NE(cola.find("xref\n5 3\n"), std::string::npos);
    // Table entries have a fixed width, so the two-byte line ending is part of the format. The
    // search also shows that nothing comes between the two subsections.
    EXPECT_NE(cola.find(" 00000 n\r\n12 1\n"), std::string::npos);
    EXPECT_NE(cola.find("/Size 13"), std::string::npos);
    EXPECT_NE(cola.find("/Prev "), std::string::npos);
    // Guards against the replaced object being written twice: the raw version must not be followed
    // by another object 7.
    EXPECT_EQ(cola.find("/Crudo true >>\nendobj\n7 0 obj"), std::string::npos);
    // Sin /ID en la base: dos cadenas nuevas de 16 bytes.
    auto doc = pdf::cargar(e->bytes);
    ASSERT_TRUE(doc) << doc.error().texto();
    const auto* id = doc->trailer.obtener("ID");
    ASSERT_TRUE(id && id->es_array());
    // Two properties are checked: the length of the first string, and that the two strings of a
    // new /ID are different from each other.
    EXPECT_EQ(id->como_array()->at(0).como_cadena()->bytes.size(), 16u);
    EXPECT_NE(id->como_array()->at(0), id->como_array()->at(1));
    // Positions count from the start of the whole result. Object 5 comes first, one byte after the
    // base because of the added line break.
    EXPECT_EQ(e->posiciones.at(5), base.size() + 1);

    // La siguiente continúa con tabla, guarda el primer /ID y no baja /Size.
    std::string segunda = e->bytes;
    // The copy in segunda is what u2 borrows, so it has to stay alive and unchanged until the
    // second writing ends.
    auto u2 = abrir(segunda);
    // The reserved number is 13, which raises /Size to 14.
    fijar_objeto(u2, {nuevo_numero(u2), 0}, Objeto(1));
    auto e2 = escribir_actualizacion(std::move(u2));
    ASSERT_TRUE(e2);
    auto doc2 = pdf::cargar(e2->bytes);
    EXPECT_EQ(doc2->trailer.obtener("ID")->como_array()->at(0), id->como_array()->at(0));
    // The search starts where the earlier revision ends, so a match can come only from the new
    // section.
    EXPECT_NE(e2->bytes.find("/Size 14", segunda.size()), std::string::npos);

    // Base con flujo de referencias: la sección sigue con flujo.
    prueba::Temporal t;
    prueba::escribir(t / "a.pdf", pdf_con("", extra));
    // Asking qpdf for object streams forces a cross-reference stream in the output, since
    // compressed objects cannot be listed in a classic table.
    ASSERT_EQ(prueba::ejecutar("qpdf --object-streams=generate " + prueba::q((t / "a.pdf").string()) + " " +
                               prueba::q((t / "b.pdf").string()))
                  .rc,
              0);
    std::string flujo = prueba::leer(t / "b.pdf");
    auto u3 = abrir(flujo);
    // Números nuevos con un hueco: 3 seguidos, dos reservados sin guardar y uno más.
    const uint32_t n0 = u3.siguiente;
    // Six numbers are reserved, n0 to n0+5, but n0+3 and n0+4 never receive an object. They must
    // not appear in the index.
    for (int i = 0; i < 6; ++i) nuevo_numero(u3);
    for (uint32_t n : {n0, n0 + 1, n0 + 2, n0 + 5}) fijar_objeto(u3, {n, 0}, Objeto(pdf::Diccionario{}));
    auto e3 = escribir_actualizacion(std::move(u3));
    ASSERT_TRUE(e3);
    std::string c3 = e3->bytes.substr(flujo.size());
    // The reference stream takes the next number, n0+6, and lists itself. That gives two runs, n0
    // to n0+2 and n0+5 to n0+6, and /Size n0+7. Five entries of 1+4+2 bytes make the 35 of
    // /Length.
    EXPECT_NE(c3.find(formatear("/Type /XRef/Size {}/Index [{} 3 {} 2]/W [1 4 2]/Length 35>>", n0 + 7, n0, n0 + 5)),
              std::string::npos)
        << c3;
    prueba::escribir(t / "c.pdf", e3->bytes);
    // An independent reader walks the entire chain of sections, so offsets that merely look right
    // in the text would still be caught here.
    auto check = prueba::ejecutar("qpdf --check " + prueba::q((t / "c.pdf").string()));
    EXPECT_EQ(check.rc, 0) << check.texto;

    std::string sin = pdf_con("", {});
    // The replacement has the same nine bytes of length, so the offsets in the file stay correct
    // and the missing keyword is the sole difference. Opening still works, and it is the writing
    // step that needs the keyword to link to the previous section.
    sin.replace(sin.rfind("startxref"), 9, "startxxxx");
    EXPECT_EQ(texto_de(escribir_actualizacion(abrir(sin))), "no se encuentra «startxref» en el PDF original");
}

TEST(Actualizacion, BasuraDelanteYFlujosCompartidos) {
    // Desplazamientos que cuentan desde la cabecera: los nuevos también; las posiciones, no.
    const std::string basura = "0123456789";
    std::string base = basura + pdf_con("", {});
    auto u = abrir(base);
    fijar_objeto(u, {1, 0}, Objeto(pdf::Diccionario{}));
    auto e = escribir_actualizacion(std::move(u));
    ASSERT_TRUE(e);
    std::size_t sx = e->bytes.rfind("startxref\n");
    // The 10 skips "startxref" and its line break. The number that follows counts from the PDF
    // header, so the length of the leading junk is added to reach the real byte.
    std::size_t xref = std::stoul(e->bytes.substr(sx + 10));
    EXPECT_EQ(e->bytes.substr(xref + basura.size(), 4), "xref");
    // The table holds the offset from the header in ten digits, whereas posiciones holds the real
    // byte. An object at byte 1010 of the file would be listed as 0000001000.
    EXPECT_NE(e->bytes.find(formatear("{} 00000 n", [&] {
                  char b[16];
                  std::snprintf(b, sizeof b, "%010zu", e->posiciones.at(1) - basura.size());
                  return std::string(b);
              }())),
              std::string::npos);

    const std::string otra = pdf_con("", {});
    auto u2 = abrir(otra);
    CacheFlujos cache;
    pdf::Diccionario dss;
    // The two contents are identical, so both results refer to one object and the /Certs array
    // gains a single entry. The caller still gets one reference per content, in the order given.
    auto refs = anadir_flujos(u2, cache, dss, "Certs", {std::string(100, 'a'), std::string(100, 'a')});
    ASSERT_EQ(refs.size(), 2u);
    EXPECT_EQ(refs[0], refs[1]);
    EXPECT_EQ(dss.obtener("Certs")->como_array()->size(), 1u);
    EXPECT_TRUE(u2.objetos.at(refs[0].numero).second.como_flujo()->dic.contiene("Filter"));
    const uint32_t antes = u2.siguiente;
    // The cache carries over between calls: content stored earlier is found again and no new
    // number is used up.
    anadir_flujos(u2, cache, dss, "Certs", {std::string(100, 'a')});
    EXPECT_EQ(u2.siguiente, antes);
}

TEST(Huecos, DiccionarioYRelleno) {
    // The opening text arrives without its closing brackets, and the function adds the gaps and
    // closes it. Each reserved byte takes two hexadecimal digits, so 1 gives <00>, 0 gives <> and
    // 2 gives <0000>. Extra entries go after /Contents.
    EXPECT_EQ(diccionario_firma_con_huecos("<< /Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161", 1, {}),
              "<< /Type /DocTimeStamp /Filter /Adobe.PPKLite /SubFilter /ETSI.RFC3161 "
              "/ByteRange [0 ********** ********** **********] /Contents <00> >>");
    EXPECT_NE(diccionario_firma_con_huecos("<<", 0, {}).find("/Contents <> >>"), std::string::npos);
    EXPECT_NE(diccionario_firma_con_huecos("<<", 2, {{"M", Objeto::literal("D:1")}}).find("<0000> /M (D:1) >>"),
              std::string::npos);

    std::string base = pdf_con("", {});
    auto u = abrir(base);
    const uint32_t n = nuevo_numero(u);
    fijar_crudo(u, n, diccionario_firma_con_huecos("<< /Type /Sig", 8, {}));
    auto h = escribir_y_fijar_byterange(std::move(u), n);
    ASSERT_TRUE(h) << h.error().texto();
    // Eight reserved bytes are 16 digits, plus the two angle brackets: the gap includes its
    // delimiters.
    EXPECT_EQ(h->fin - h->inicio, 18u);
    // A copy with the gap still empty, used at the end to insert a shorter signature into the same
    // positions.
    std::string antes = h->bytes;
    EXPECT_EQ(texto_de(insertar_contents(h->bytes, h->inicio, h->fin, std::string(9, 'x'))),
              "la firma ocupa 9 bytes y solo se reservaron 8: aumenta la reserva");
    ASSERT_TRUE(insertar_contents(h->bytes, h->inicio, h->fin, std::string(8, '\xAB')));
    // Insertion overwrites and never shifts. If the size changed, the /ByteRange already written
    // would point at the wrong bytes.
    EXPECT_EQ(h->bytes.size(), antes.size());
    EXPECT_EQ(h->bytes.substr(h->inicio, 18), "<ABABABABABABABAB>");
    std::string br = formatear("/ByteRange [0 {} {} {}]", h->inicio, h->fin, h->bytes.size() - h->fin);
    std::size_t p = h->bytes.find(br);
    ASSERT_NE(p, std::string::npos);
    // The placeholder is 47 characters long: 14 up to the first gap, three gaps of ten, two spaces
    // and the bracket. Shorter real numbers leave spaces after the closing bracket, which keeps
    // the total at 47.
    EXPECT_EQ(h->bytes.substr(p, 47), br + std::string(47 - br.size(), ' '));
    // One byte fills two of the sixteen digits and the rest remain zeros, which a reader of the
    // signature has to tolerate.
    ASSERT_TRUE(insertar_contents(antes, h->inicio, h->fin, "\x01"));
    EXPECT_EQ(antes.substr(h->inicio, 18), "<0100000000000000>");
}

TEST(Campos, ArbolNombresYPreparacion) {
    // datos.firma es hijo de datos; Firma1 y Firma3 ya existen; /FT solo en el padre.
    std::string base = pdf_con("/AcroForm << /Fields [6 0 R 8 0 R 9 0 R] /SigFlags 4 >>",
                               {"<< /T (datos) /FT /Sig /Kids [7 0 R] >>",
                                "<< /T (firma) /Parent 6 0 R /Subtype /Widget /Rect [10 10 110 60] >>",
                                "<< /T (Firma1) /FT /Sig /V null /Subtype /Widget >>",
                                "<< /T (Firma3) /FT /Tx /Kids [] >>"});
    auto doc = pdf::cargar(base);
    auto campos = campos_del_documento(*doc);
    // The parent "datos" is not counted: it contributes just the first part of its child's full
    // name.
    ASSERT_EQ(campos.size(), 3u);
    EXPECT_EQ(campos[0].nombre, "datos.firma");
    // Object 7 has no /FT, so the type is found by climbing to its parent, object 6.
    EXPECT_EQ(tipo_campo_heredado(*doc, {7, 0}), std::optional<std::string>("Sig"));
    // Firma1 and Firma3 are taken, so the first gap in the numbering wins, whatever the type of
    // the fields that hold those names.
    EXPECT_EQ(nombre_campo_libre(*doc, "Firma"), "Firma2");

    struct Caso {
        LugarFirma lugar;
        std::string esperado;
    };
    // An existing field is looked up by its full name, so "firma" alone does not find
    // "datos.firma". A /V entry counts as signed even when its value is null. The size comes from
    // /Rect: 110-10 by 60-10 gives 100x50, and a new field with no box gives 0x0.
    for (const Caso& c : std::vector<Caso>{
             {LugarExistente{"datos.firma"}, "ok 100x50"},
             {LugarExistente{"firma"}, "no existe el campo «firma»"},
             {LugarExistente{"Firma1"}, "el campo «Firma1» ya está firmado"},
             {LugarExistente{"Firma3"}, "el campo «Firma3» no es de firma"},
             {LugarNuevo{std::string("Firma1"), 0, std::nullopt}, "ya existe un campo «Firma1»"},
             {LugarNuevo{std::nullopt, 0, std::nullopt}, "ok 0x0"},
         }) {
        // A fresh update per case, since preparing a field modifies it and a later case would
        // otherwise see the earlier changes.
        auto u = abrir(base);
        auto r = preparar_campo_firma(u, c.lugar, 99, "Firma");
        EXPECT_EQ(r ? formatear("ok {}x{}", r->ancho, r->alto) : r.error().texto(), c.esperado);
        if (!r) continue;
    }

    // Un formulario en el catálogo se pasa a su propio objeto; /SigFlags queda con 3 o más.
    auto u = abrir(base);
    auto r = preparar_campo_firma(u, LugarNuevo{}, 50, "Firma");
    ASSERT_TRUE(r);
    auto cat = diccionario_de(u, {1, 0});
    auto af = cat->obtener("AcroForm")->como_referencia();
    ASSERT_TRUE(af);
    auto form = diccionario_de(u, *af);
    // The original 4 is kept and bits 1 and 2 are added: 4 | 3 = 7.
    EXPECT_EQ(*form->obtener("SigFlags")->como_entero(), 7);
    // The three fields that were there, plus the new one.
    EXPECT_EQ(form->obtener("Fields")->como_array()->size(), 4u);
    auto w = diccionario_de(u, r->widget);
    // The widget doubles as the field, so it carries both /T and /Rect. Its /V already points to
    // number 50, the signature object the caller announced, and /F 132 is 128 + 4, locked and
    // printable.
    EXPECT_EQ(texto(Objeto(*w)), formatear("<</Type /Annot/Subtype /Widget/FT /Sig/T (Firma2)/Rect [0 0 0 0]/F 132/P 4 0 "
                                           "R/V 50 0 R>>"));
    auto pagina = diccionario_de(u, {4, 0});
    EXPECT_EQ(pagina->obtener("Annots")->como_array()->size(), 1u);

    // Sin formulario: uno nuevo con /Fields [W] y /SigFlags 3.
    const std::string sin_form = pdf_con("", {});
    auto u2 = abrir(sin_form);
    auto r2 = preparar_campo_firma(u2, LugarNuevo{}, 50, "SelloTiempo");
    ASSERT_TRUE(r2);
    auto af2 = diccionario_de(u2, {1, 0})->obtener("AcroForm")->como_referencia();
    EXPECT_EQ(texto(Objeto(*diccionario_de(u2, *af2))), formatear("<</Fields [{} 0 R]/SigFlags 3>>", r2->widget.numero));
    // The base name gets a number even when no field exists yet, hence the 1.
    EXPECT_EQ(texto(*diccionario_de(u2, r2->widget)->obtener("T")), "(SelloTiempo1)");
}

TEST(Campos, ArbolesCompartidosYProfundos) {
    // Cada nodo lista dos veces al mismo hijo: sin recordar lo visto, 30 niveles serían 2^30
    // caminos. Ninguna profundidad deja el árbol sin campos, y un ciclo no se repite.
    for (int niveles : {30, 40, 2000}) {
        std::vector<std::string> objetos;
        // Level i is object 6+i, its child 7+i and its parent 5+i. With 30 levels the objects go
        // from 6 to 35, the last one being the leaf. Each inner node also lists object 6, the
        // root, which closes the cycle.
        for (int i = 0; i < niveles; ++i) {
            const std::string hijo = std::to_string(7 + i) + " 0 R";
            const std::string padre = i ? " /Parent " + std::to_string(5 + i) + " 0 R" : "";
            objetos.push_back(i + 1 == niveles ? "<< /T (hoja) /FT /Sig" + padre + " >>"
                                               : "<< /T (n" + std::to_string(i) + ")" + padre + " /Kids [" + hijo + " " +
                                                     hijo + " 6 0 R] >>");
        }
        auto doc = pdf::cargar(pdf_con("/AcroForm << /Fields [6 0 R] >>", objetos));
        auto campos = campos_del_documento(*doc);
        ASSERT_EQ(campos.size(), 1u) << niveles;
        EXPECT_TRUE(campos[0].nombre.starts_with("n0.n1.n2.")) << niveles;
        EXPECT_TRUE(campos[0].nombre.ends_with(".n" + std::to_string(niveles - 2) + ".hoja")) << niveles;
        // The name built going down through /Kids must match the one obtained by climbing /Parent
        // from the leaf.
        EXPECT_EQ(nombre_completo_campo(*doc, campos[0].id), campos[0].nombre);
    }

    // Cuarenta padres sin /FT, y una cadena de /Parent en ciclo.
    std::vector<std::string> cadena;
    // Objects 6 to 46 form a chain in which the last alone has /FT, 40 steps above the first. The
    // next two, 47 and 48, are each other's parent.
    for (int i = 0; i < 41; ++i)
        cadena.push_back(i == 40 ? "<< /FT /Sig >>" : "<< /Parent " + std::to_string(7 + i) + " 0 R >>");
    cadena.push_back("<< /Parent 48 0 R >>");
    cadena.push_back("<< /Parent 47 0 R >>");
    auto doc2 = pdf::cargar(pdf_con("", cadena));
    EXPECT_EQ(tipo_campo_heredado(*doc2, {6, 0}), std::optional<std::string>("Sig"));
    // A cycle without a type has to end with no answer instead of looping.
    EXPECT_EQ(tipo_campo_heredado(*doc2, {47, 0}), std::nullopt);
}

TEST(FirmasDocumento, ListaClaseYAlmacen) {
    std::string ceros(3000, '0');
    // Field C points to an array instead of a dictionary, so it is not listed as a signature. In
    // /DSS, object 13 is not a stream and is skipped, and /OCSPs reaches its array through a
    // reference.
    std::string base = pdf_con(
        "/AcroForm << /Fields [6 0 R 8 0 R 10 0 R] >> /DSS << /Certs [12 0 R 13 0 R] /OCSPs 14 0 R >>",
        {"<< /T (B) /FT /Sig /V 7 0 R >>",
         "<< /Type /Sig /Contents <" + ceros + ceros + "> /ByteRange [0 100.0 200 300] "
         "/Reference [<< /TransformMethod /DocMDP /TransformParams << /P 7 >> >>] >>",
         "<< /T (A) /FT /Sig /V << /Contents <3003020101FFFF> /ByteRange [0 10 20 100] >> >>", "<< >>",
         "<< /T (C) /FT /Sig /V 11 0 R >>", "[1 2]",
         "<< /Length 3 >>\nstream\nabc\nendstream", "<< >>", "[15 0 R]", "<< /Length 2 >>\nstream\nxy\nendstream"});
    auto doc = pdf::cargar(base);
    ASSERT_TRUE(doc) << doc.error().texto();
    auto f = firmas_del_documento(*doc);
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].nombre, "A");  // termina en 120; B en 500
    // The DER header declares three content bytes, so the message is five bytes long and the FFFF
    // behind it is dropped as filler.
    EXPECT_EQ(f[0].cms, std::string("\x30\x03\x02\x01\x01", 5));
    // The real number 100.0 is left out of the list, which keeps the three integers. The end used
    // for sorting is still 500.
    EXPECT_EQ(f[1].rango, (std::vector<int64_t>{0, 200, 300}));
    // A gap full of zeros reads as an empty element, tag 0 and length 0, hence two bytes. The full
    // 3000 remain available in contenido.
    EXPECT_EQ(f[1].cms, std::string(2, '\0'));
    EXPECT_EQ(f[1].contenido.size(), 3000u);
    // Permission 7 is brought down to the maximum, 3.
    EXPECT_EQ(leer_docmdp(f[1].diccionario), (TipoFirma{TipoFirma::Certificacion, 3}));

    // Returns a copy of the dictionary, because the loaded document is a temporary that disappears
    // with the statement.
    auto dic = [](const std::string& s) { return *pdf::cargar(pdf_con("", {s}))->objeto({6, 0})->como_diccionario(); };
    struct Caso {
        std::string d;
        TipoFirma t;
    };
    // A level of 0 is raised to 1, and absent parameters mean 2. The method has to be a name: the
    // string (DocMDP) does not certify. A document timestamp keeps its class even if it carries a
    // DocMDP reference.
    for (const Caso& c : std::vector<Caso>{
             {"<< /Reference [<< /TransformMethod /DocMDP /TransformParams << /P 0 >> >>] >>", {TipoFirma::Certificacion, 1}},
             {"<< /Reference [<< /TransformMethod /DocMDP /TransformParams << /P 2.5 >> >>] >>", {TipoFirma::Certificacion, 2}},
             {"<< /Reference [<< /TransformMethod /DocMDP >>] >>", {TipoFirma::Certificacion, 2}},
             {"<< /Reference [7 0 R] >>", {TipoFirma::Aprobacion}},
             {"<< /Reference [<< /TransformMethod (DocMDP) >>] >>", {TipoFirma::Aprobacion}},
             {"<< /Type /DocTimeStamp /Reference [<< /TransformMethod /DocMDP >>] >>", {TipoFirma::SelloDocumento}},
             {"<< /SubFilter /ETSI.RFC3161 >>", {TipoFirma::SelloDocumento}},
         })
        EXPECT_EQ(leer_docmdp(dic(c.d)), c.t) << c.d;

    // Un /ByteRange cuyo final no cabe en 64 bits va al final (saturado), no al principio; y
    // una firma que solo está en los /Annots de la página también se lista.
    auto doc2 = pdf::cargar(prueba::pdf_prueba(
        {prueba::PaginaPrueba{.extra = "/Annots [8 0 R]"}}, "/AcroForm << /Fields [6 0 R 7 0 R] >>",
        {"<< /T (Grande) /FT /Sig /V << /Contents <30> /ByteRange [0 1 9223372036854775807 9223372036854775807] >> >>",
         "<< /T (Normal) /FT /Sig /V << /Contents <30> /ByteRange [0 10 20 100] >> >>",
         "<< /T (Suelta) /FT /Sig /Subtype /Widget /Rect [0 0 0 0] /V << /Contents <30> /ByteRange [0 10 20 50] >> >>"}));
    std::string orden;
    for (const auto& x : firmas_del_documento(*doc2)) orden += x.nombre + " ";
    // Sorted by where each range ends: Suelta at 20+50=70, Normal at 20+100=120, and Grande at the
    // saturated maximum.
    EXPECT_EQ(orden, "Suelta Normal Grande ");

    auto dss = leer_dss(*doc);
    EXPECT_EQ(dss.certificados, std::vector<std::string>{"abc"});
    EXPECT_EQ(dss.ocsps, std::vector<std::string>{"xy"});
    EXPECT_TRUE(dss.crls.empty());
}

TEST(Cms, LecturaYVerificacion) {
    auto f = prueba::firmante("p384");
    const std::string resumen = resumen_de(AlgoritmoResumen::Sha384, "documento");
    // The null pointer means no timestamp, which is why the signer has no unsigned attributes
    // further down.
    auto cms = construir_cms(*f, AlgoritmoResumen::Sha384, resumen, nullptr);
    ASSERT_TRUE(cms) << cms.error().texto();
    // Determinista: nada de horas ni azar dentro.
    EXPECT_EQ(*cms, *construir_cms(*f, AlgoritmoResumen::Sha384, resumen, nullptr));
    // The zeros imitate the unused part of a reserved /Contents: the parser has to stop where the
    // message ends.
    auto d = leer_cms(*cms + std::string(5000, '\0'));
    ASSERT_TRUE(d) << d.error().texto();
    ASSERT_EQ(d->firmantes.size(), 1u);
    EXPECT_TRUE(d->firmantes[0].no_firmados.empty());
    auto certs = certificados_de_cms(*d->certificados);
    EXPECT_EQ(certs.size(), 3u);
    const Certificado* c = certificado_del_firmante(d->firmantes[0].sid, certs);
    ASSERT_TRUE(c);
    EXPECT_EQ(cn_del_nombre(c->sujeto), "Ana Garcia p384");
    EXPECT_EQ(texto_de(verificar_atributos_firmados(d->firmantes[0], *c, resumen, kOidData)), "ok");
    EXPECT_EQ(texto_de(verificar_atributos_firmados(d->firmantes[0], *c, resumen_de(AlgoritmoResumen::Sha384, "otro"),
                                                    kOidData)),
              "el resumen firmado no coincide con el del documento: el contenido ha cambiado");
    EXPECT_EQ(texto_de(verificar_atributos_firmados(d->firmantes[0], *c, resumen, kOidTstInfo)),
              "content-type 1.2.840.113549.1.7.1 y se esperaba 1.2.840.113549.1.9.16.1.4");
    // Picks a certificate that is not the signer's without assuming the order of the list: if the
    // first has the signer's subject, the second is used.
    EXPECT_EQ(texto_de(verificar_atributos_firmados(d->firmantes[0], certs[0].sujeto == c->sujeto ? certs[1] : certs[0],
                                                    resumen, kOidData)),
              "el atributo signing-certificate-v2 no corresponde al certificado del firmante");

    // Well-formed DER with the wrong content type gives a different message from bytes that are
    // not DER, tested just after.
    EXPECT_EQ(texto_de(leer_cms(der::secuencia({der::oid_de(kOidData), der::tlv(der::contexto(0, true), der::octetos("x"))}))),
              "el CMS no es SignedData (1.2.840.113549.1.7.1)");
    EXPECT_TRUE(texto_de(leer_cms("basura")).starts_with("el contenido de la firma no es CMS: DER: "));

    // RSA con SHA-512: rsaEncryption con NULL, sea cual sea el resumen.
    auto rsa = prueba::firmante("rsa");
    auto cr = construir_cms(*rsa, AlgoritmoResumen::Sha512, resumen_de(AlgoritmoResumen::Sha512, "x"), nullptr);
    auto dr = leer_cms(*cr);
    EXPECT_EQ(std::string(dr->firmantes[0].alg_firma), der::secuencia({der::oid_de("1.2.840.113549.1.1.1"), der::nulo()}));
    EXPECT_EQ(dr->firmantes[0].alg_resumen, "2.16.840.1.101.3.4.2.3");
    // Un sello con bytes detrás no entra.
    SelladorFirma sellador = [&](std::string_view) -> Resultado<std::string> { return *cms + "x"; };
    EXPECT_TRUE(texto_de(construir_cms(*rsa, AlgoritmoResumen::Sha256, resumen, &sellador)).starts_with("DER: "));
}
