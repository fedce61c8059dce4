/*
 * Checks the reading and rewriting of document properties, which live in two places: the Info
 * dictionary and the XMP packet that the catalog points to. PDFs built in memory go through
 * `escribir_propiedades`, and the result is read back by `leer_propiedades`, by the project's own
 * parser, and by pdfinfo and xmllint as outside judges. In a write, an absent value keeps the
 * field, an empty one removes it and any other replaces it. The cases cover text encodings,
 * repeated writes, values inherited from an earlier packet, and documents that must be rejected.
 */
#include <gtest/gtest.h>

#include <map>

#include "motor/comun/texto_pdf.hpp"
#include "motor/pdf/documento.hpp"
#include "motor/servicios/propiedades.hpp"
#include "tests/servicios/armar.hpp"

using namespace brevian;
using namespace brevian::motor;

namespace {

// Campos de `pdfinfo` (Clave: valor).
std::map<std::string, std::string> pdfinfo(const std::string& bytes) {
    // The bytes go to a temporary file because pdfinfo works on paths. A key that is missing from
    // the output is missing from the map too.
    auto ruta = prueba::guardar_temporal("prop.pdf", bytes);
    std::map<std::string, std::string> r;
    std::string s = prueba::ejecutar("pdfinfo '" + ruta + "' 2>/dev/null");
    std::size_t i = 0;
    while (i < s.size()) {
        auto fin = s.find('\n', i);
        // A last line without a newline still counts; it ends where the text ends.
        if (fin == std::string::npos) fin = s.size();
        std::string l = s.substr(i, fin - i);
        i = fin + 1;
        // Cuts at the first colon only, so a value with colons of its own, such as a time, stays
        // whole.
        auto p = l.find(':');
        if (p == std::string::npos) continue;
        auto v = l.find_first_not_of(' ', p + 1);
        // A value made only of spaces becomes an empty string, which still differs from an absent
        // key.
        r[l.substr(0, p)] = v == std::string::npos ? "" : l.substr(v);
    }
    return r;
}

// Paquete XMP según `pdfinfo -meta`, y si `xmllint` lo acepta.
std::string xmp_valido(const std::string& bytes, bool* valido) {
    // Extracts the packet first and then validates it from a second file. The text is returned
    // even when it is not valid, so that a failing check can print it.
    auto ruta = prueba::guardar_temporal("meta.pdf", bytes);
    std::string xmp = prueba::ejecutar("pdfinfo -meta '" + ruta + "' 2>/dev/null");
    auto rx = prueba::guardar_temporal("meta.xml", xmp);
    // Starts at a failing value, so a command whose exit code is never filled in does not pass as
    // valid.
    int codigo = -1;
    prueba::ejecutar("xmllint --noout '" + rx + "' 2>&1", &codigo);
    *valido = codigo == 0;
    return xmp;
}

// Takes the document out of the result by moving it; callers keep it in a local while they use the
// pointers obtained from it.
pdf::Documento cargar(const std::string& s) {
    auto d = pdf::cargar(s);
    EXPECT_TRUE(d.has_value());
    return std::move(*d);
}

// Stands for "leave this field alone". The arguments of `escribir_propiedades` are title, author,
// subject and keywords, in that order.
const std::optional<std::string> nada;

}  // namespace

// Starts from a PDF with no Info at all, so everything found afterwards was put there by the
// write.
TEST(Propiedades, SinInfoYEscrituraDeTitulo) {
    std::string original = prueba::pdf_simple(2);
    auto p = leer_propiedades(original);
    ASSERT_TRUE(p) << p.error().texto();
    // Going through pointers to the optional fields lets one check require that all eight are
    // absent, not merely empty.
    for (auto* campo : {&p->titulo, &p->autor, &p->asunto, &p->palabras_clave, &p->creador,
                        &p->productor, &p->creacion, &p->modificacion})
        EXPECT_FALSE(*campo);
    EXPECT_EQ(p->version_pdf, "1.7");
    EXPECT_EQ(p->paginas, 2u);
    EXPECT_FALSE(p->cifrado);

    auto nuevo = escribir_propiedades(original, std::string("Informe & <prueba>"), nada, nada, nada);
    ASSERT_TRUE(nuevo) << nuevo.error().texto();
    auto info = pdfinfo(*nuevo);
    // Info holds the text as it is; the escaping of `&`, `<` and `>` belongs to the XML packet
    // only and is checked further down.
    EXPECT_EQ(info["Title"], "Informe & <prueba>");
    EXPECT_EQ(info["Producer"], "Brevian");
    EXPECT_EQ(info["Pages"], "2");
    EXPECT_EQ(info["Metadata Stream"], "yes");

    auto doc = cargar(*nuevo);
    const pdf::Objeto* ref_info = doc.trailer.obtener("Info");
    // Info must be an object of its own, referenced from the trailer, even though the source had
    // none.
    ASSERT_TRUE(ref_info && ref_info->es_referencia());
    const pdf::Diccionario* d = doc.diccionario(*ref_info);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->size(), 3u);  // Title, ModDate, Producer
    const pdf::Objeto* fecha = d->obtener("ModDate");
    ASSERT_TRUE(fecha && fecha->como_cadena());
    // "D:" plus fourteen digits plus "Z" is 2 + 14 + 1 = 17 bytes, so the date is in UTC and
    // without an offset.
    EXPECT_EQ(fecha->como_cadena()->bytes.size(), 17u);

    bool valido = false;
    std::string xmp = xmp_valido(*nuevo, &valido);
    EXPECT_TRUE(valido) << xmp;
    EXPECT_NE(xmp.find(">Informe &amp; &lt;prueba&gt;</rdf:li>"), std::string::npos) << xmp;
    EXPECT_NE(xmp.find("<pdf:Producer>Brevian</pdf:Producer>"), std::string::npos);
    // La fecha XMP es la de ModDate.
    std::string f = fecha->como_cadena()->bytes;
    // Rebuilds the XMP form from the PDF form: D:20261214142205Z is cut at positions 2, 6, 8, 10,
    // 12 and 14 and becomes 2026-12-14T14:22:05Z. Deriving it from the written date avoids
    // comparing against the clock.
    std::string fx = f.substr(2, 4) + "-" + f.substr(6, 2) + "-" + f.substr(8, 2) + "T" +
                     f.substr(10, 2) + ":" + f.substr(12, 2) + ":" + f.substr(14, 2) + "Z";
    EXPECT_NE(xmp.find("<xmp:ModifyDate>" + fx + "</xmp:ModifyDate><xmp:MetadataDate>" + fx),
              std::string::npos);

    auto p2 = leer_propiedades(*nuevo);
    ASSERT_TRUE(p2);
    EXPECT_EQ(p2->titulo, std::optional<std::string>("Informe & <prueba>"));
    EXPECT_EQ(p2->productor, std::optional<std::string>("Brevian"));
    // The reader returns the date in its raw PDF form, not in the XMP one.
    EXPECT_EQ(p2->modificacion, std::optional<std::string>(f));
}

// Fixes the packet byte by byte, including element order, line breaks and the byte order mark
// inside `begin`. The date is passed in as an argument, which is what makes an exact comparison
// possible.
TEST(Propiedades, PaqueteXmpExacto) {
    std::string p = paquete_xmp("T", "A", "S", "K", "D:20261214142205Z");
    EXPECT_EQ(p,
              "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
              "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
              "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
              "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
              "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
              "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">T</rdf:li></rdf:Alt></dc:title>\n"
              "<dc:creator><rdf:Seq><rdf:li>A</rdf:li></rdf:Seq></dc:creator>\n"
              "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">S</rdf:li></rdf:Alt>"
              "</dc:description>\n"
              "<pdf:Keywords>K</pdf:Keywords><pdf:Producer>Brevian</pdf:Producer>"
              "<xmp:ModifyDate>2026-12-14T14:22:05Z</xmp:ModifyDate>"
              "<xmp:MetadataDate>2026-12-14T14:22:05Z</xmp:MetadataDate>\n"
              "</rdf:Description></rdf:RDF></x:xmpmeta>\n"
              "<?xpacket end=\"w\"?>");
}

// Here Info is written inside the trailer and not as a separate object. Reading it works the same,
// but a write replaces it with a new dictionary and does not merge the old fields.
TEST(Propiedades, InfoDirectoSeSustituye) {
    std::string original = prueba::pdf_simple(1, "", {}, "/Root 1 0 R /Info << /Author (Viejo) >>");
    auto p = leer_propiedades(original);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->autor, std::optional<std::string>("Viejo"));
    auto nuevo = escribir_propiedades(original, std::string("Nuevo"), nada, nada, nada);
    ASSERT_TRUE(nuevo) << nuevo.error().texto();
    auto info = pdfinfo(*nuevo);
    EXPECT_EQ(info["Title"], "Nuevo");
    // Uses `count` because indexing the map would create the missing key and could not tell absent
    // from empty.
    EXPECT_EQ(info.count("Author"), 0u);
}

TEST(Propiedades, SinArgumentosYVaciosYDosVeces) {
    // The extra objects are numbered from 4, so the dictionary is 4 and "(referido)" is 5. The
    // title uses an octal escape, where \355 is í, and the author is UTF-16 with its mark, where
    // 0391 is the Greek capital alpha.
    std::string original = prueba::pdf_simple(
        1, "", {"<< /Title (Viejo t\\355tulo) /Author <FEFF0391> /Keywords (a,b) /Creator (Ed) "
                "/Subject 5 0 R /CreationDate (D:20200101000000Z) >>",
                "(referido)"},
        "/Root 1 0 R /Info 4 0 R");
    auto p = leer_propiedades(original);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->titulo, std::optional<std::string>("Viejo título"));
    EXPECT_EQ(p->autor, std::optional<std::string>("Α"));
    // Reading follows the reference to object 5.
    EXPECT_EQ(p->asunto, std::optional<std::string>("referido"));
    EXPECT_EQ(p->creacion, std::optional<std::string>("D:20200101000000Z"));

    // With all four arguments absent the write still happens, and it builds a packet from what
    // Info already says.
    auto uno = escribir_propiedades(original, nada, nada, nada, nada);
    ASSERT_TRUE(uno) << uno.error().texto();
    bool valido = false;
    std::string xmp = xmp_valido(*uno, &valido);
    EXPECT_TRUE(valido);
    EXPECT_NE(xmp.find(">Viejo título</rdf:li>"), std::string::npos) << xmp;
    EXPECT_NE(xmp.find("<rdf:li>Α</rdf:li>"), std::string::npos);
    // Subject guardado por referencia: el paquete no lo lleva.
    EXPECT_EQ(xmp.find("dc:description"), std::string::npos) << xmp;
    auto info = pdfinfo(*uno);
    EXPECT_EQ(info["Creator"], "Ed");
    EXPECT_EQ(info["Producer"], "Brevian");

    // The second write works on the output of the first. It removes title and keywords with empty
    // strings, sets the author and leaves the subject alone.
    auto dos = escribir_propiedades(*uno, std::string(""), std::string("Ana"), nada,
                                    std::string(""));
    ASSERT_TRUE(dos);
    auto p2 = leer_propiedades(*dos);
    ASSERT_TRUE(p2);
    EXPECT_FALSE(p2->titulo);
    EXPECT_FALSE(p2->palabras_clave);
    EXPECT_EQ(p2->autor, std::optional<std::string>("Ana"));
    // Creator is not among the arguments, so it has to survive both writes.
    EXPECT_EQ(p2->creador, std::optional<std::string>("Ed"));
    xmp = xmp_valido(*dos, &valido);
    EXPECT_TRUE(valido);
    // Lo quitado tampoco queda en el paquete, ni vacío.
    EXPECT_EQ(xmp.find("dc:title"), std::string::npos) << xmp;
    EXPECT_EQ(xmp.find("pdf:Keywords"), std::string::npos) << xmp;
    EXPECT_NE(xmp.find("<dc:creator><rdf:Seq><rdf:li>Ana</rdf:li>"), std::string::npos) << xmp;

    // Dos flujos de metadatos en el archivo; el catálogo apunta al segundo.
    auto doc = cargar(*dos);
    // Each write adds its own metadata stream and leaves the earlier one in the bytes, hence two
    // after two writes.
    int flujos = 0;
    std::optional<pdf::IdObjeto> ultimo;
    for (auto id : doc.ids()) {
        const pdf::Objeto* o = doc.objeto(id);
        if (o && o->es_flujo() && o->como_flujo()->dic.es_tipo("Metadata")) {
            ++flujos;
            ultimo = id;
        }
    }
    EXPECT_EQ(flujos, 2);
    ASSERT_TRUE(doc.catalogo());
    // `ultimo` is the last metadata stream that `ids()` delivers, and the catalog must name that
    // one; pointing at the older stream would show stale properties.
    EXPECT_EQ(doc.catalogo()->obtener("Metadata")->como_referencia(), ultimo);
}

// Lo que el usuario no toca sigue en los dos sitios: la herramienta y la fecha de creación del
// paquete que había (como elemento o como atributo) o, sin paquete, las de Info.
TEST(Propiedades, ConservaHerramientaYFechaDeCreacion) {
    auto flujo = [](const std::string& xmp) {
        // Length counts just the bytes of the packet; the newline before endstream stays outside.
        return "<< /Type /Metadata /Subtype /XML /Length " + std::to_string(xmp.size()) + " >>\nstream\n" + xmp +
               "\nendstream";
    };
    // Placed first in `mas`, so it becomes object 4, and the packet, where there is one, becomes
    // object 5.
    const std::string info = "<< /Creator (Writer) /CreationDate (D:20240305101112+01'00') /Title (T) >>";
    struct Caso {
        std::string nombre, catalogo;
        std::vector<std::string> mas;
        // What the packet must contain after the write, in plain text; the XML escaping is applied
        // when searching.
        std::string herramienta, creacion;
    };
    // A usable packet wins over Info, even with a fraction of a second that the PDF date lacks.
    // The `xap` prefix is bound to the same namespace as `xmp` and must be understood too. Without
    // a packet, or with a broken one, D:20240305101112+01'00' from Info becomes
    // 2024-03-05T10:11:12+01:00.
    const Caso casos[] = {
        {"sin paquete", "", {info}, "Writer", "2024-03-05T10:11:12+01:00"},
        {"elementos", "/Metadata 5 0 R",
         {info, flujo("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                      "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"><xmp:CreatorTool>Writer &amp; Calc</xmp:CreatorTool>"
                      "<xmp:CreateDate>2024-03-05T10:11:12.5+01:00</xmp:CreateDate></rdf:Description></rdf:RDF>"
                      "</x:xmpmeta><?xpacket end=\"w\"?>")},
         "Writer & Calc", "2024-03-05T10:11:12.5+01:00"},
        {"atributos", "/Metadata 5 0 R",
         {info, flujo("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                      "<rdf:Description rdf:about=\"\" xmlns:xap=\"http://ns.adobe.com/xap/1.0/\" xap:CreatorTool=\"Otro\" "
                      "xap:CreateDate=\"2020-01-01T00:00:00Z\"/></rdf:RDF></x:xmpmeta>")},
         "Otro", "2020-01-01T00:00:00Z"},
        {"paquete roto", "/Metadata 5 0 R", {info, flujo("<x:xmpmeta><sin cerrar")}, "Writer", "2024-03-05T10:11:12+01:00"},
    };
    for (const auto& c : casos) {
        std::string original = prueba::pdf_simple(1, c.catalogo, c.mas, "/Root 1 0 R /Info 4 0 R");
        auto nuevo = escribir_propiedades(original, std::string("Nuevo"), nada, nada, nada);
        ASSERT_TRUE(nuevo) << c.nombre << ": " << nuevo.error().texto();
        bool valido = false;
        std::string xmp = xmp_valido(*nuevo, &valido);
        EXPECT_TRUE(valido) << c.nombre << "\n" << xmp;
        EXPECT_NE(xmp.find("<xmp:CreatorTool>" + escapar_xml_xmp(c.herramienta) + "</xmp:CreatorTool>"), std::string::npos)
            << c.nombre << "\n" << xmp;
        EXPECT_NE(xmp.find("<xmp:CreateDate>" + c.creacion + "</xmp:CreateDate>"), std::string::npos)
            << c.nombre << "\n" << xmp;
        auto p = leer_propiedades(*nuevo);
        ASSERT_TRUE(p);
        // Info keeps its own creator and creation date even where the packet holds different ones:
        // a write does not copy them from one place to the other.
        EXPECT_EQ(p->creador, std::optional<std::string>("Writer")) << c.nombre;
        EXPECT_EQ(p->creacion, std::optional<std::string>("D:20240305101112+01'00'")) << c.nombre;
        EXPECT_EQ(p->titulo, std::optional<std::string>("Nuevo")) << c.nombre;
    }
    // Sin nada de eso, el paquete no lo lleva.
    auto nuevo = escribir_propiedades(prueba::pdf_simple(1), std::string("x"), nada, nada, nada);
    ASSERT_TRUE(nuevo);
    bool valido = false;
    std::string xmp = xmp_valido(*nuevo, &valido);
    EXPECT_EQ(xmp.find("CreatorTool"), std::string::npos) << xmp;
    EXPECT_EQ(xmp.find("CreateDate"), std::string::npos) << xmp;
}

// The same strings have to pass through two encodings with different rules: PDF strings accept
// control characters, XML does not.
TEST(Propiedades, TextosNoAsciiYControles) {
    std::string original = prueba::pdf_simple(1);
    auto nuevo = escribir_propiedades(original, std::string("Ελληνικά"),
                                      std::string("ctl\x01\x1Fx \"q\" 'a'"), nada, nada);
    ASSERT_TRUE(nuevo) << nuevo.error().texto();
    auto doc = cargar(*nuevo);
    const pdf::Diccionario* info = doc.diccionario(*doc.trailer.obtener("Info"));
    ASSERT_TRUE(info);
    const pdf::Cadena* t = info->obtener("Title")->como_cadena();
    ASSERT_TRUE(t);
    // FE FF is the mark of big-endian UTF-16, needed because Greek does not fit in PDFDocEncoding.
    EXPECT_EQ(t->bytes.substr(0, 2), "\xFE\xFF");
    EXPECT_EQ(pdfinfo(*nuevo)["Title"], "Ελληνικά");
    auto p = leer_propiedades(*nuevo);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->titulo, std::optional<std::string>("Ελληνικά"));
    EXPECT_EQ(p->autor, std::optional<std::string>("ctl\x01\x1Fx \"q\" 'a'"));
    // Los controles no llegan al paquete: sigue siendo XML válido.
    bool valido = false;
    std::string xmp = xmp_valido(*nuevo, &valido);
    EXPECT_TRUE(valido) << xmp;
    // Bytes 01 and 1F disappear from the packet, double quotes are escaped and apostrophes stay as
    // they are. Info keeps all of them, as checked above.
    EXPECT_NE(xmp.find("<rdf:li>ctlx &quot;q&quot; 'a'</rdf:li>"), std::string::npos) << xmp;
}

TEST(Propiedades, CadenasSinMarcaComoPdfDocEncoding) {
    // 0x93 es la ligadura fi y 0x8D/0x8E comillas tipográficas en PDFDocEncoding.
    std::string original = prueba::pdf_simple(
        1, "", {"<< /Title (\x93n \x8D" "a\x8E) >>"}, "/Root 1 0 R /Info 4 0 R");
    auto p = leer_propiedades(original);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->titulo, std::optional<std::string>("\uFB01n \u201Ca\u201D"));
    // Compares with pdfinfo, so the decoding table is not judged only by an expectation written
    // here.
    EXPECT_EQ(pdfinfo(original)["Title"], *p->titulo);
}

TEST(Propiedades, VersionPaginasYErrores) {
    // A page tree with no pages at all and another version in the header: neither of them is a
    // reading error.
    std::string v14 = prueba::armar_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                         "<< /Type /Pages /Kids [] /Count 0 >>"},
                                        "/Root 1 0 R", "1.4");
    auto p = leer_propiedades(v14);
    ASSERT_TRUE(p) << p.error().texto();
    EXPECT_EQ(p->version_pdf, "1.4");
    EXPECT_EQ(p->paginas, 0u);

    auto basura = leer_propiedades("esto no es un PDF");
    ASSERT_FALSE(basura);
    // `rfind` with position 0 only tests the start of the text, since the detail after the colon
    // depends on the parser.
    EXPECT_EQ(basura.error().texto().rfind("no se pudo leer el PDF: ", 0), 0u);

    // An encryption dictionary with dummy keys. The write may fail on recognising the protection
    // or earlier, while reading, so both messages are accepted; returning bytes is not.
    std::string cifrado = prueba::pdf_simple(
        1, "", {"<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>"},
        "/Root 1 0 R /Encrypt 4 0 R /ID [<01> <01>]");
    auto e = escribir_propiedades(cifrado, std::string("x"), nada, nada, nada);
    ASSERT_FALSE(e);
    std::string t = e.error().texto();
    EXPECT_TRUE(t == "el documento está protegido: ábrelo con su contraseña antes de modificarlo" ||
                t.rfind("no se pudo leer el PDF: ", 0) == 0)
        << t;

    // Info que apunta a algo que no es un diccionario: error, sin bytes.
    std::string info_mala = prueba::pdf_simple(1, "", {"[1 2]"}, "/Root 1 0 R /Info 4 0 R");
    // Writing needs a dictionary to merge into and refuses the array, while reading accepts the
    // same document.
    EXPECT_FALSE(escribir_propiedades(info_mala, std::string("x"), nada, nada, nada));
    EXPECT_TRUE(leer_propiedades(info_mala));
}
